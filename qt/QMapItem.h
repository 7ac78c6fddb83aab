// Velkora::QMapItem: the map control as a Qt Quick item, "Map" in QML.
#pragma once

#include <memory>

#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <velkmap/Velkmap.h>

namespace Velkora {

class TMapHost;

// Makes `import Velkora` give the item as `Map` in an application linked
// with velkora-qml, whose engine need not find the installed module. Call it
// once, before the QML engine loads a file that imports it.
void registerQmlTypes();

// The QML face of the same map as QMapWidget, with the same properties,
// objects and signals, in ordinary degrees (north and east positive):
//
//     import QtQuick
//     import Velkora
//     Map {
//         anchors.fill: parent
//         latitude: 48.8566; longitude: 2.3522; zoom: 12
//         onClicked: (lat, lon, button) => console.log(lat, lon)
//         Component.onCompleted: addMarker(48.8584, 2.2945, "Eiffel Tower")
//     }
//
// The item loads its view when it first gets a size; later changes of a
// property load it again. Tracks take a list of [lat, lon] pairs or of
// {lat: ..., lon: ...} objects. Painted with QPainter into the item's
// texture, so any scene graph backend shows it (the software one too). The
// control draws at the window's device pixel ratio
// (effectiveDevicePixelRatio(), followed when it changes), and the texture,
// which Qt makes at that ratio, takes the picture 1:1 at whole ratios; see
// QMapWidget for fractional ones and for tileSize.
// Threads and the main-thread queue: as QMapWidget.
class QMapItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_NAMED_ELEMENT(Map)
    Q_PROPERTY(double latitude READ latitude WRITE setLatitude NOTIFY centerChanged)
    Q_PROPERTY(double longitude READ longitude WRITE setLongitude NOTIFY centerChanged)
    Q_PROPERTY(int zoom READ zoom WRITE setZoom NOTIFY zoomChanged)
    Q_PROPERTY(QString tileServer READ tileServer WRITE setTileServer NOTIFY tileServerChanged)
    Q_PROPERTY(QString cacheFolder READ cacheFolder WRITE setCacheFolder NOTIFY cacheFolderChanged)
    Q_PROPERTY(QString attribution READ attribution WRITE setAttribution NOTIFY attributionChanged)
    Q_PROPERTY(QString errorString READ errorString)
    Q_PROPERTY(int tileSize READ tileSize WRITE setTileSize)
    // As QMapWidget's, given as a file path or URL of the picture (empty: the
    // default); one that cannot be read, or of another size, is refused with
    // a warning and the tile kept.
    Q_PROPERTY(QString placeholderTile READ placeholderTile WRITE setPlaceholderTile)

public:
    explicit QMapItem(QQuickItem* parent = nullptr);
    ~QMapItem() override;

    // The control itself (latitudes north negative).
    Velkmap::TVelkMap& map();

    double latitude() const;
    double longitude() const;
    void setLatitude(double lat);
    void setLongitude(double lon);
    int zoom() const;
    void setZoom(int zoom);
    QString tileServer() const;
    void setTileServer(const QString& server);
    QString cacheFolder() const;
    void setCacheFolder(const QString& folder);
    QString attribution() const;
    void setAttribution(const QString& text);
    QString errorString() const;
    int tileSize() const;
    void setTileSize(int size);
    QString placeholderTile() const;
    void setPlaceholderTile(const QString& picture);

    Q_INVOKABLE void setCenter(double lat, double lon);
    // As QMapWidget's; picture is a file path or URL of an image (empty:
    // the red pin).
    Q_INVOKABLE int addMarker(double lat, double lon, const QString& text = {}, const QString& picture = {});
    Q_INVOKABLE bool removeMarker(int id);
    Q_INVOKABLE int addTrack(const QVariantList& points, const QColor& color = QColor(0, 90, 200), int width = 3);
    Q_INVOKABLE bool removeTrack(int id);
    Q_INVOKABLE int addGeoFile(const QString& path);
    Q_INVOKABLE bool removeGeoFile(int id);
    Q_INVOKABLE void fitBounds(double south, double west, double north, double east);
    Q_INVOKABLE void reload();

    void paint(QPainter* painter) override;

signals:
    void centerChanged();
    void zoomChanged();
    void tileServerChanged();
    void cacheFolderChanged();
    void attributionChanged();
    void clicked(double lat, double lon, int button);
    void positionChanged(double lat, double lon);
    void positionLeft();
    void loadStarted(int cells);
    void loadProgress(int loaded, int cells);
    void loadFinished();
    void viewProgress(int loaded, int cells);

protected:
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void hoverMoveEvent(QHoverEvent* event) override;
    void hoverLeaveEvent(QHoverEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void LoadWhenSized();

    std::unique_ptr<TMapHost> host_;
    QString placeholderTile_;
};

}  // namespace Velkora
