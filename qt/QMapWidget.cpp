// The map control in a Qt widget: painting, input, and the main-thread
// queue served from Qt's event loop.
#include "QMapWidget.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QWheelEvent>
#include <QtGlobal>

#include <platform/core/Thread.h>

#include "QtInput.h"

namespace Velkora {

namespace {

// Serves Platform::CheckSynchronize while any widget lives. The platform's
// wake-up runs on whatever thread queued a call, possibly just after it was
// removed, so it reaches the pump only through this guarded pointer and
// posts a queued call (safe from any thread; Qt drops it if the pump goes).
// One post is outstanding at a time: a burst of tiles is one drain.
struct TPumpLink {
    std::mutex Lock;
    QObject* Receiver = nullptr;
    std::atomic<bool> Posted{false};
};

TPumpLink& Link() {
    // Outlives every thread that may still hold the wake-up.
    static TPumpLink* link = new TPumpLink;
    return *link;
}

void Drain() {
    Link().Posted.store(false, std::memory_order_release);
    try {
        Platform::CheckSynchronize(0);
    } catch (const std::exception& e) {
        // A queued call that failed must not take Qt's event loop down.
        qWarning("velkora-qt: a call queued for the main thread failed: %s", e.what());
    }
}

void Post() {
    TPumpLink& link = Link();
    if (link.Posted.exchange(true, std::memory_order_acq_rel)) return;
    std::lock_guard<std::mutex> lock(link.Lock);
    if (link.Receiver == nullptr) {
        link.Posted.store(false, std::memory_order_release);
        return;
    }
    QMetaObject::invokeMethod(link.Receiver, &Drain, Qt::QueuedConnection);
}

int gWidgets = 0;

void AttachPump() {
    if (gWidgets++ > 0) return;
    auto* receiver = new QObject;
    {
        std::lock_guard<std::mutex> lock(Link().Lock);
        Link().Receiver = receiver;
    }
    Platform::SetMainThreadWakeup(&Post);
    // Calls queued before the wake-up was there.
    if (Platform::HasQueuedForMainThread()) Post();
}

void DetachPump() {
    if (--gWidgets > 0) return;
    Platform::SetMainThreadWakeup({});
    QObject* receiver = nullptr;
    {
        std::lock_guard<std::mutex> lock(Link().Lock);
        receiver = Link().Receiver;
        Link().Receiver = nullptr;
    }
    delete receiver;
    Link().Posted.store(false, std::memory_order_release);
}

}  // namespace

QMapWidget::QMapWidget(QWidget* parent) : QWidget(parent) {
    AttachPump();
    map_ = std::make_unique<Velkmap::TVelkMap>(nullptr);
    map_->SetLoadMode(Velkmap::TLoadMode::Progressive);
    // Caching proxies may answer, and public servers get no no-cache headers.
    map_->SetProxyReload(false);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
    setFocusPolicy(Qt::WheelFocus);
    map_->SetRepaintHook([this](Platform::TImage&) { Repainted(); });
    map_->SetonMapMouseMove([this](double lat, double lon, int, int) { emit positionChanged(-lat, lon); });
    map_->SetOnBeginMapLoad([this](int count) {
        cells_ = count;
        emit loadStarted(count);
    });
    map_->SetOnMapLoad([this](int index) {
        emit loadProgress(index + 1, cells_);
        const Velkmap::TLoadProgress p = map_->LoadProgress();
        emit viewProgress(p.VisibleDone, p.VisibleCells);
    });
    map_->SetOnEndMapLoad([this] { emit loadFinished(); });
}

QMapWidget::~QMapWidget() {
    // The control's last passes, while it stops its threads, must not reach
    // a widget that is going away.
    map_->SetRepaintHook({});
    map_->SetonMapMouseMove({});
    map_->SetOnBeginMapLoad({});
    map_->SetOnMapLoad({});
    map_->SetOnEndMapLoad({});
    map_.reset();
    DetachPump();
}

void QMapWidget::reload() {
    ApplySize();
    loadedOnce_ = true;
    map_->RequestLoad(0, 0);
}

void QMapWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!loadedOnce_) reload();
}

void QMapWidget::ApplySize() {
    const int w = std::max(width(), 1);
    const int h = std::max(height(), 1);
    if (w == map_->Width() && h == map_->Height() && map_->Picture().Width() == w) return;
    map_->SetWidth(w);
    map_->SetHeight(h);
    map_->MapResize();
}

void QMapWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (!loadedOnce_) return;  // the first show loads at the final size
    if (width() == map_->Width() && height() == map_->Height()) return;
    // What the middle shows stays there; the control is in progressive mode.
    map_->ResizeView(std::max(width(), 1), std::max(height(), 1));
}

void QMapWidget::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const Platform::TBitmap& picture = map_->Picture().Bitmap();
    const QRect area = event->rect();
    if (picture.Width() <= 0 || picture.Height() <= 0) {
        painter.fillRect(area, Qt::white);
        return;
    }
    // BGRA bytes in memory are 0xAARRGGBB words on a little-endian machine:
    // Qt's RGB32 reads them in place.
    static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "the picture's bytes are read as 32-bit words");
    const QImage image(reinterpret_cast<const uchar*>(picture.ScanLine(0)), picture.Width(),
                       picture.Height(), qsizetype(picture.Stride()), QImage::Format_RGB32);
    // The backing store of a HiDPI screen (or a grab at its ratio) has more
    // pixels than the picture: scale smoothly rather than in blocks.
    if (painter.device()->devicePixelRatioF() > 1) painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect shown = area & image.rect();
    if (!shown.isEmpty()) painter.drawImage(shown, image, shown);
    // A widget larger than the picture between a resize and its load.
    const QRegion rest = QRegion(area) - QRegion(image.rect());
    for (const QRect& r : rest) painter.fillRect(r, Qt::white);
}

void QMapWidget::Repainted() {
    update();
    ReportPointer();
}

void QMapWidget::ReportPointer() {
    if (!pointerInside_) return;
    // The view moved under a pointer that stayed: name what is under it now.
    double lat = 0;
    double lon = 0;
    if (map_->ViewToLatLon(pointer_.x(), pointer_.y(), lat, lon)) {
        emit positionChanged(-lat, lon);
    } else {
        emit positionLeft();
    }
}

void QMapWidget::UpdateCursor() { setCursor(QtInput::CursorShapeOf(map_->Cursor())); }

void QMapWidget::Press(QMouseEvent* event, bool doubleClick) {
    const auto button = QtInput::MouseButtonOf(event->button());
    if (!button) return QWidget::mousePressEvent(event);
    const QPoint p = event->position().toPoint();
    pointer_ = p;
    Platform::TShiftState shift = QtInput::ShiftStateOf(event->buttons(), event->modifiers());
    if (doubleClick) shift.Include(Platform::ssDouble);
    map_->MouseDown(*button, shift, p.x(), p.y());
    UpdateCursor();
}

void QMapWidget::mousePressEvent(QMouseEvent* event) { Press(event, false); }
void QMapWidget::mouseDoubleClickEvent(QMouseEvent* event) { Press(event, true); }

void QMapWidget::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    pointer_ = p;
    pointerInside_ = rect().contains(p);
    // Qt keeps sending moves to the widget a press went to, outside it too,
    // as the control's drag expects.
    map_->MouseMove(QtInput::ShiftStateOf(event->buttons(), event->modifiers()), p.x(), p.y());
    if (!pointerInside_) emit positionLeft();
    UpdateCursor();
}

void QMapWidget::mouseReleaseEvent(QMouseEvent* event) {
    const auto button = QtInput::MouseButtonOf(event->button());
    if (!button) return QWidget::mouseReleaseEvent(event);
    const QPoint p = event->position().toPoint();
    map_->MouseUp(*button, QtInput::ShiftStateOf(event->buttons(), event->modifiers()), p.x(), p.y());
    UpdateCursor();
}

void QMapWidget::wheelEvent(QWheelEvent* event) {
    const int steps = QtInput::WheelSteps(event->angleDelta().y(), event->inverted(), wheelRest_);
    event->accept();
    if (steps == 0) return;
    const QPoint p = event->position().toPoint();
    // The point under the pointer stays there; off the widget, the middle does.
    if (rect().contains(p)) {
        map_->ZoomAbout(p.x(), p.y(), steps);
    } else {
        map_->ZoomAbout(map_->Width() / 2, map_->Height() / 2, steps);
    }
}

void QMapWidget::keyPressEvent(QKeyEvent* event) {
    switch (QtInput::KeyCommandOf(event->key())) {
        case QtInput::TKeyCommand::ShiftUp:
            map_->ShiftUp();
            break;
        case QtInput::TKeyCommand::ShiftDown:
            map_->ShiftDown();
            break;
        case QtInput::TKeyCommand::ShiftLeft:
            map_->ShiftLeft();
            break;
        case QtInput::TKeyCommand::ShiftRight:
            map_->ShiftRight();
            break;
        case QtInput::TKeyCommand::ZoomIn:
            map_->ZoomIn();
            break;
        case QtInput::TKeyCommand::ZoomOut:
            map_->ZoomOut();
            break;
        case QtInput::TKeyCommand::None:
            QWidget::keyPressEvent(event);
            return;
    }
    event->accept();
}

void QMapWidget::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    pointerInside_ = false;
    emit positionLeft();
}

}  // namespace Velkora
