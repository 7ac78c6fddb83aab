// The map control in a Qt widget: the widget's events handed to the shared
// host, and its signals passed on.
#include "QMapWidget.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QWheelEvent>

#include "MapHost.h"
#include "X11Surround.h"

namespace Velkora {

// Puts a TMapHost behind an ordinary QWidget: the public methods forward to it, the event handlers
// translate Qt events into its calls, and the constructor connects its signals to the widget's
// own. The first load happens in showEvent(), after the device pixel ratio has been handed over;
// later sizes arrive through resizeEvent(). The host asks for repaints by signal and draws only
// when paintEvent() calls it. A second helper, surround_, is created at show time from the same
// control and is told of resizes and finished paints.
QMapWidget::QMapWidget(QWidget* parent) : QWidget(parent), host_(std::make_unique<TMapHost>()) {
    // Qt then does not erase the background before paintEvent(), which avoids flicker but relies
    // on Paint() covering the whole exposed area, white where there is no picture.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, moves would arrive only while a button is held, and the host could not
    // follow a free pointer.
    setMouseTracking(true);
    // Focus comes by Tab, click or wheel, and keyPressEvent() needs it.
    setFocusPolicy(Qt::WheelFocus);
    TMapHost* h = host_.get();
    // QWidget::update has several overloads; qOverload<> picks the one without arguments, which
    // schedules a repaint of the whole widget and lets Qt merge repeated requests.
    connect(h, &TMapHost::repaintNeeded, this, qOverload<>(&QWidget::update));
    connect(h, &TMapHost::centerChanged, this, &QMapWidget::centerChanged);
    connect(h, &TMapHost::zoomChanged, this, &QMapWidget::zoomChanged);
    connect(h, &TMapHost::tileServerChanged, this, &QMapWidget::tileServerChanged);
    connect(h, &TMapHost::cacheFolderChanged, this, &QMapWidget::cacheFolderChanged);
    connect(h, &TMapHost::attributionChanged, this, &QMapWidget::attributionChanged);
    connect(h, &TMapHost::clicked, this, &QMapWidget::clicked);
    connect(h, &TMapHost::positionChanged, this, &QMapWidget::positionChanged);
    connect(h, &TMapHost::positionLeft, this, &QMapWidget::positionLeft);
    connect(h, &TMapHost::loadStarted, this, &QMapWidget::loadStarted);
    connect(h, &TMapHost::loadProgress, this, &QMapWidget::loadProgress);
    connect(h, &TMapHost::loadFinished, this, &QMapWidget::loadFinished);
    connect(h, &TMapHost::viewProgress, this, &QMapWidget::viewProgress);
}

QMapWidget::~QMapWidget() {
    // The host's last passes must not reach a widget that is going away.
    host_->disconnect(this);
    host_.reset();
}

Velkmap::TVelkMap& QMapWidget::map() { return host_->Map(); }
const Velkmap::TVelkMap& QMapWidget::map() const { return host_->Map(); }

double QMapWidget::latitude() const { return host_->Latitude(); }
double QMapWidget::longitude() const { return host_->Longitude(); }
// SetCenter() takes both coordinates, so each single setter reads the other one back from the host
// and passes it on.
void QMapWidget::setLatitude(double lat) { host_->SetCenter(lat, host_->Longitude()); }
void QMapWidget::setLongitude(double lon) { host_->SetCenter(host_->Latitude(), lon); }
void QMapWidget::setCenter(double lat, double lon) { host_->SetCenter(lat, lon); }
int QMapWidget::zoom() const { return host_->Zoom(); }
void QMapWidget::setZoom(int zoom) { host_->SetZoom(zoom); }
QString QMapWidget::tileServer() const { return host_->TileServer(); }
void QMapWidget::setTileServer(const QString& server) { host_->SetTileServer(server); }
QString QMapWidget::cacheFolder() const { return host_->CacheFolder(); }
void QMapWidget::setCacheFolder(const QString& folder) { host_->SetCacheFolder(folder); }
QString QMapWidget::attribution() const { return host_->Attribution(); }
void QMapWidget::setAttribution(const QString& text) { host_->SetAttribution(text); }
int QMapWidget::tileSize() const { return host_->TileSizeChoice(); }
void QMapWidget::setTileSize(int size) { host_->SetTileSizeChoice(size); }
QImage QMapWidget::placeholderTile() const { return host_->PlaceholderTile(); }
// The host's true or false is dropped here. After a refused size placeholderTile() still gives the
// kept tile, as it reads from the host.
void QMapWidget::setPlaceholderTile(const QImage& tile) { host_->SetPlaceholderTile(tile); }

int QMapWidget::addMarker(double lat, double lon, const QString& text, const QImage& picture) {
    return host_->AddMarker(lat, lon, text, picture);
}
bool QMapWidget::removeMarker(int id) { return host_->RemoveMarker(id); }
int QMapWidget::markerClusterRadius() const { return host_->MarkerClusterRadius(); }
void QMapWidget::setMarkerClusterRadius(int pixels) { host_->SetMarkerClusterRadius(pixels); }
int QMapWidget::addTrack(const QList<GeoPoint>& points, const QColor& color, int width) {
    return host_->AddTrack(points, color, width);
}
bool QMapWidget::removeTrack(int id) { return host_->RemoveTrack(id); }
int QMapWidget::addGeoFile(const QString& path) { return host_->AddGeoFile(path); }
bool QMapWidget::removeGeoFile(int id) { return host_->RemoveGeoFile(id); }
QString QMapWidget::errorString() const { return host_->ErrorString(); }

void QMapWidget::fitBounds(double south, double west, double north, double east) {
    host_->FitBounds(south, west, north, east, width(), height());
}

void QMapWidget::reload() { host_->Reload(width(), height()); }

// The F variant keeps fractions such as 1.5, which the integer devicePixelRatio() would lose.
void QMapWidget::FollowDevicePixelRatio() { host_->SetDevicePixelRatio(devicePixelRatioF()); }

bool QMapWidget::event(QEvent* event) {
    // Sent to every widget of a window that moved to another screen.
    if (event->type() == QEvent::ScreenChangeInternal) FollowDevicePixelRatio();
#if QT_VERSION >= QT_VERSION_CHECK(6, 6, 0)
    // A screen whose scale changes under a window that stays on it.
    if (event->type() == QEvent::DevicePixelRatioChange) FollowDevicePixelRatio();
#endif
    // Both event types are only observed above; they still go to QWidget, so its own handling is
    // not cut off.
    return QWidget::event(event);
}

void QMapWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Made at show time and kept for later shows. While surround_ is empty, the next show tries
    // again, and resizeEvent() and paintEvent() pass it by.
    if (!surround_) surround_ = TX11Surround::Make(this, map());
    // The first load is made for the screen the widget shows on.
    FollowDevicePixelRatio();
    // Showing a hidden widget again finds the host loaded and keeps the view as it was.
    if (!host_->Loaded()) reload();
}

void QMapWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (surround_) surround_->Follow();
    // Qt delivers a pending resize before the show event, so this can run before the first load
    // and before surround_ exists.
    host_->Resize(width(), height());
}

void QMapWidget::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // Only the exposed rectangle is drawn, in logical pixels.
    host_->Paint(painter, event->rect());
    // Called after the drawing but with the painter still open on the widget, since it ends when
    // this method returns.
    if (surround_) surround_->Painted();
}

void QMapWidget::Press(QMouseEvent* event, bool doubleClick) {
    host_->Press(event->button(), event->buttons(), event->modifiers(), event->position().toPoint(), doubleClick);
    setCursor(host_->Cursor());
}

void QMapWidget::mousePressEvent(QMouseEvent* event) { Press(event, false); }
// For widgets Qt sends the double click in place of the second press, so it must reach the host as
// a press, or the release after it would have none to match.
void QMapWidget::mouseDoubleClickEvent(QMouseEvent* event) { Press(event, true); }

void QMapWidget::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    // Qt keeps sending moves to the widget a press went to, outside it too,
    // as the control's drag expects.
    host_->Move(event->buttons(), event->modifiers(), p, rect().contains(p));
    setCursor(host_->Cursor());
}

void QMapWidget::mouseReleaseEvent(QMouseEvent* event) {
    host_->Release(event->button(), event->buttons(), event->modifiers(), event->position().toPoint());
    setCursor(host_->Cursor());
}

void QMapWidget::wheelEvent(QWheelEvent* event) {
    // Keeps an enclosing scroll area from scrolling while the map uses the wheel.
    event->accept();
    const QPoint p = event->position().toPoint();
    // Only the vertical turn is passed, in Qt's eighths of a degree: one notch of a common wheel
    // is 120.
    host_->Wheel(event->angleDelta().y(), event->inverted(), p, rect().contains(p));
}

void QMapWidget::keyPressEvent(QKeyEvent* event) {
    // The base handler ignores the event, so keys the map does not use travel on to the parent
    // widget.
    if (!host_->Key(event->key())) return QWidget::keyPressEvent(event);
    event->accept();
}

void QMapWidget::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    // With no button held, moves stop once the pointer is outside, so this is how the host learns
    // that it has gone.
    host_->Leave();
}

}  // namespace Velkora
