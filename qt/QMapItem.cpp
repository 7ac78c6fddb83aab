// The map control as a Qt Quick item: the item's events handed to the shared
// host, its picture painted into the item's texture.
#include "QMapItem.h"

#include <QCursor>
#include <QHoverEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QQuickWindow>
#include <QUrl>
#include <QWheelEvent>
#include <QtQml/qqml.h>

#include "MapHost.h"

// Made by the build from the types the module declares; the plugin calls it too.
void qml_register_types_Velkora();

namespace Velkora {

// Adapts a QQuickPaintedItem to a TMapHost that the item owns: property writes, QML calls and
// input events go down into the host, and the host's signals come back through the connections
// made in the constructor. A repaintNeeded from the host schedules update(), and the scene graph
// later calls paint(), which lets the host draw. The first load waits for a queued
// LoadWhenSized(), while later geometry changes go straight to Resize(). File names and point
// lists from QML become QImage and GeoPoint values before the host gets them.
void registerQmlTypes() { qml_register_types_Velkora(); }

QMapItem::QMapItem(QQuickItem* parent) : QQuickPaintedItem(parent), host_(std::make_unique<TMapHost>()) {
    setOpaquePainting(true);
    // A Quick item accepts no mouse buttons by default; without this the press, move and release
    // handlers would not be called.
    setAcceptedMouseButtons(Qt::AllButtons);
    // mouseMoveEvent() comes only while a button is held, so the position of a free pointer
    // depends on hover events.
    setAcceptHoverEvents(true);
    setFlag(ItemAcceptsInputMethod, false);
    // Lets Tab reach the map, so that keyPressEvent() works without a click first.
    setActiveFocusOnTab(true);
    TMapHost* h = host_.get();
    // A lambda, because update() has a defaulted QRect parameter that the signal cannot supply.
    // update() only schedules a paint, so several requests before a frame cost one.
    connect(h, &TMapHost::repaintNeeded, this, [this] { update(); });
    connect(h, &TMapHost::centerChanged, this, &QMapItem::centerChanged);
    connect(h, &TMapHost::zoomChanged, this, &QMapItem::zoomChanged);
    connect(h, &TMapHost::tileServerChanged, this, &QMapItem::tileServerChanged);
    connect(h, &TMapHost::cacheFolderChanged, this, &QMapItem::cacheFolderChanged);
    connect(h, &TMapHost::attributionChanged, this, &QMapItem::attributionChanged);
    // The QML signal carries the button as an int: a right click arrives as 2, which equals
    // Qt.RightButton in QML.
    connect(h, &TMapHost::clicked, this,
            [this](double lat, double lon, Qt::MouseButton button) { emit clicked(lat, lon, int(button)); });
    connect(h, &TMapHost::positionChanged, this, &QMapItem::positionChanged);
    connect(h, &TMapHost::positionLeft, this, &QMapItem::positionLeft);
    connect(h, &TMapHost::loadStarted, this, &QMapItem::loadStarted);
    connect(h, &TMapHost::loadProgress, this, &QMapItem::loadProgress);
    connect(h, &TMapHost::loadFinished, this, &QMapItem::loadFinished);
    connect(h, &TMapHost::viewProgress, this, &QMapItem::viewProgress);
}

QMapItem::~QMapItem() {
    // Disconnecting comes first, so that signals the host emits while it is torn down do not reach
    // an item already in its destructor.
    host_->disconnect(this);
    host_.reset();
}

Velkmap::TVelkMap& QMapItem::map() { return host_->Map(); }

double QMapItem::latitude() const { return host_->Latitude(); }
double QMapItem::longitude() const { return host_->Longitude(); }
// The host takes the centre only as a pair, so the other coordinate is read back. Setting latitude
// and then longitude in QML thus makes two SetCenter() calls, the first with the old longitude.
void QMapItem::setLatitude(double lat) { host_->SetCenter(lat, host_->Longitude()); }
void QMapItem::setLongitude(double lon) { host_->SetCenter(host_->Latitude(), lon); }
void QMapItem::setCenter(double lat, double lon) { host_->SetCenter(lat, lon); }
int QMapItem::zoom() const { return host_->Zoom(); }
void QMapItem::setZoom(int zoom) { host_->SetZoom(zoom); }
QString QMapItem::tileServer() const { return host_->TileServer(); }
void QMapItem::setTileServer(const QString& server) { host_->SetTileServer(server); }
QString QMapItem::cacheFolder() const { return host_->CacheFolder(); }
void QMapItem::setCacheFolder(const QString& folder) { host_->SetCacheFolder(folder); }
QString QMapItem::attribution() const { return host_->Attribution(); }
void QMapItem::setAttribution(const QString& text) { host_->SetAttribution(text); }
QString QMapItem::errorString() const { return host_->ErrorString(); }
int QMapItem::tileSize() const { return host_->TileSizeChoice(); }
void QMapItem::setTileSize(int size) { host_->SetTileSizeChoice(size); }
QString QMapItem::placeholderTile() const { return placeholderTile_; }

// An empty string leaves the image null, which the host takes as the request for its default tile.
void QMapItem::setPlaceholderTile(const QString& picture) {
    QImage image;
    if (!picture.isEmpty()) {
        const QUrl url(picture);
        const QString file = url.isLocalFile() ? url.toLocalFile() : picture;
        if (!image.load(file)) {
            qWarning("velkora-qml: cannot read the placeholder tile '%s'; the tile is kept", qPrintable(file));
            return;
        }
    }
    // Stored only once the host has accepted the image, so after a refusal the property still
    // names the tile in use.
    if (host_->SetPlaceholderTile(image)) placeholderTile_ = picture;
}

int QMapItem::addMarker(double lat, double lon, const QString& text, const QString& picture) {
    QImage image;
    if (!picture.isEmpty()) {
        const QUrl url(picture);
        const QString file = url.isLocalFile() ? url.toLocalFile() : picture;
        if (!image.load(file)) {
            // No return here, unlike in setPlaceholderTile(): a failed load leaves the image null,
            // and the marker is still added.
            qWarning("velkora-qml: cannot read the marker picture '%s'; the pin is shown", qPrintable(file));
        }
    }
    return host_->AddMarker(lat, lon, text, image);
}

bool QMapItem::removeMarker(int id) { return host_->RemoveMarker(id); }

// The whole list is converted before the host is called, so one bad element gives -1 and adds
// nothing. The two point forms may be mixed in one list.
int QMapItem::addTrack(const QVariantList& points, const QColor& color, int width) {
    QList<GeoPoint> track;
    for (const QVariant& v : points) {
        // An object gives an empty list here and falls through to the lat and lon test; a list of
        // three numbers fails both tests and ends in the warning.
        const QVariantList pair = v.toList();
        if (pair.size() == 2) {
            track.append({pair[0].toDouble(), pair[1].toDouble()});
            continue;
        }
        const QVariantMap object = v.toMap();
        if (object.contains("lat") && object.contains("lon")) {
            track.append({object["lat"].toDouble(), object["lon"].toDouble()});
            continue;
        }
        qWarning("velkora-qml: addTrack takes [lat, lon] pairs or {lat, lon} objects");
        return -1;
    }
    return host_->AddTrack(track, color, width);
}

bool QMapItem::removeTrack(int id) { return host_->RemoveTrack(id); }

int QMapItem::addGeoFile(const QString& path) {
    const QUrl url(path);
    return host_->AddGeoFile(url.isLocalFile() ? url.toLocalFile() : path);
}

bool QMapItem::removeGeoFile(int id) { return host_->RemoveGeoFile(id); }

void QMapItem::fitBounds(double south, double west, double north, double east) {
    // Item sizes are fractional in Qt Quick and the host takes whole pixels, so a width of 300.7
    // is passed as 300.
    host_->FitBounds(south, west, north, east, int(width()), int(height()));
}

void QMapItem::reload() { host_->Reload(int(width()), int(height())); }

// Several geometry changes may queue several calls; once the host is loaded, the remaining ones
// return at once. With a side below 1 nothing is loaded, and the next geometry change queues
// another try.
void QMapItem::LoadWhenSized() {
    if (host_->Loaded() || width() < 1 || height() < 1) return;
    // The first load is made for the window the item shows in.
    if (window() != nullptr) host_->SetDevicePixelRatio(window()->effectiveDevicePixelRatio());
    reload();
}

void QMapItem::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickPaintedItem::itemChange(change, value);
    if (change == ItemDevicePixelRatioHasChanged) {
        host_->SetDevicePixelRatio(value.realValue);
    } else if (change == ItemSceneChange && value.window != nullptr) {
        // When the item leaves its window, value.window is null and the host keeps the last ratio.
        host_->SetDevicePixelRatio(value.window->effectiveDevicePixelRatio());
    }
}

// Qt calls this for a change of position too, so Resize() may be given the size it already has.
void QMapItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    if (!host_->Loaded()) {
        // A size set in QML comes before the item is complete: load once
        // the rest of its properties are in.
        QMetaObject::invokeMethod(this, &QMapItem::LoadWhenSized, Qt::QueuedConnection);
        return;
    }
    host_->Resize(int(newGeometry.width()), int(newGeometry.height()));
}

void QMapItem::paint(QPainter* painter) { host_->Paint(*painter, QRect(0, 0, int(width()), int(height()))); }

void QMapItem::mousePressEvent(QMouseEvent* event) {
    forceActiveFocus(Qt::MouseFocusReason);
    host_->Press(event->button(), event->buttons(), event->modifiers(), event->position().toPoint(), false);
    setCursor(host_->Cursor());
    // An accepted press makes this item the mouse grabber, so the moves and the release of a drag
    // come here even from outside its bounds.
    event->accept();
}

void QMapItem::mouseDoubleClickEvent(QMouseEvent* event) {
    host_->Press(event->button(), event->buttons(), event->modifiers(), event->position().toPoint(), true);
    event->accept();
}

void QMapItem::mouseMoveEvent(QMouseEvent* event) {
    const QPoint p = event->position().toPoint();
    // A grabbed drag can run past the edge, so the host is told whether the point is still within
    // the item.
    host_->Move(event->buttons(), event->modifiers(), p, contains(event->position()));
    setCursor(host_->Cursor());
}

void QMapItem::mouseReleaseEvent(QMouseEvent* event) {
    host_->Release(event->button(), event->buttons(), event->modifiers(), event->position().toPoint());
    setCursor(host_->Cursor());
}

void QMapItem::hoverMoveEvent(QHoverEvent* event) {
    // Hover moves stand for a pointer with no button held, inside the item by definition.
    host_->Move(Qt::NoButton, event->modifiers(), event->position().toPoint(), true);
    setCursor(host_->Cursor());
}

void QMapItem::hoverLeaveEvent(QHoverEvent*) { host_->Leave(); }

void QMapItem::wheelEvent(QWheelEvent* event) {
    // Accepting keeps a Flickable or other item below from scrolling along with the map.
    event->accept();
    const QPoint p = event->position().toPoint();
    host_->Wheel(event->angleDelta().y(), event->inverted(), p, contains(event->position()));
}

void QMapItem::keyPressEvent(QKeyEvent* event) {
    // The base handler ignores the event, so a key the map has no use for goes on to the parent
    // item.
    if (!host_->Key(event->key())) return QQuickPaintedItem::keyPressEvent(event);
    event->accept();
}

}  // namespace Velkora
