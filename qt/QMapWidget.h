// Velkora::QMapWidget: the map control as a Qt 6 widget.
#pragma once

#include <memory>

#include <QColor>
#include <QImage>
#include <QList>
#include <QString>
#include <QWidget>

#include <qt/GeoPoint.h>
#include <velkmap/Velkmap.h>

namespace Velkora {

class TMapHost;
class TX11Surround;

// A slippy map in a widget, in ordinary degrees (north and east positive):
//
//     Velkora::QMapWidget map;
//     map.setCenter(48.8566, 2.3522);
//     map.setZoom(12);
//     map.addMarker(48.8584, 2.2945, "Eiffel Tower");
//     QObject::connect(&map, &Velkora::QMapWidget::clicked, [](double lat, double lon, Qt::MouseButton) {...});
//     map.show();
//
// The widget hosts one TVelkMap in non-blocking (progressive) load mode:
// zooms, drags, arrows and resizes never block the event loop, and tiles
// fill in as they arrive. Showing the widget loads the view; a change of a
// property afterwards loads it again (several changes in one turn of the
// event loop are one load). map() is the control itself, for what this
// interface does not cover (proxy, user agent, the navigation overlay,
// layers of your own); its latitudes are north negative.
//
// Input: the left button drags the map, the wheel zooms about the pointer,
// the arrow keys move by a tile, + = and - zoom (the widget takes focus on a
// click). A press and release of any button without a drag in between is a
// click, reported on the release by clicked(); a left press on the
// navigation overlay's buttons is theirs, not a click.
//
// Attribution: the credit drawn in the bottom-right corner. Left alone it
// follows the tile server: "© OpenStreetMap contributors" for the public
// OpenStreetMap servers (their usage policy requires it), nothing for other
// sources. Setting it keeps your text whatever the source.
//
// Motion: zooms ease to the new level and a drag let go with speed glides
// on; turn either off with map().SetZoomAnimation(Velkmap::TZoomAnimation::Off)
// or map().SetKineticPan(Velkmap::TKineticPan::Off).
//
// Painting: the picture is drawn straight from the control's pixels, with
// no copy per frame; its alpha byte is ignored, the map is opaque. The
// control draws at the screen's device pixel ratio (devicePixelRatioF(),
// followed when the window moves to another screen): at a ratio of 2 its
// picture holds twice the pixels each way and goes onto the screen 1:1, so
// lines, text and the overlay are as sharp as the rest of the window, while
// its interface (sizes, offsets, events, cells of 256) stays in the widget's
// logical pixels. At a fractional ratio (1.5) the control draws at the next
// whole one (2) and the picture is scaled down smoothly.
//
// Tiles on a HiDPI screen: see tileSize. With 256 tiles a cell shows each
// tile scaled up, smoothly.
//
// Threads: create, use and destroy the widget on the thread that runs the
// QApplication, which must be the one that loaded libvelkora (the main
// thread). While any widget or map item lives, they serve the control's
// calls for the main thread (Platform::CheckSynchronize) from Qt's event
// loop, woken when a call is queued, never by polling; an application that
// installs its own Platform::SetMainThreadWakeup must not do so meanwhile.
// The widget owns the control's repaint hook and its position, click and
// load events: use the signals below instead.
class QMapWidget : public QWidget {
    Q_OBJECT
    // The position at the view's middle, degrees; -85.0511..85.0511 and
    // -180..180 (values beyond are pulled in).
    Q_PROPERTY(double latitude READ latitude WRITE setLatitude NOTIFY centerChanged)
    Q_PROPERTY(double longitude READ longitude WRITE setLongitude NOTIFY centerChanged)
    // 0..18.
    Q_PROPERTY(int zoom READ zoom WRITE setZoom NOTIFY zoomChanged)
    // A base URL ("https://tiles.example.org"), a template
    // ("https://{s}.tiles.example.org/{z}/{x}/{y}.png") or "mbtiles:/path/file.mbtiles";
    // the public OpenStreetMap server by default.
    Q_PROPERTY(QString tileServer READ tileServer WRITE setTileServer NOTIFY tileServerChanged)
    // Where downloaded tiles are kept; made when the first tile is stored.
    Q_PROPERTY(QString cacheFolder READ cacheFolder WRITE setCacheFolder NOTIFY cacheFolderChanged)
    Q_PROPERTY(QString attribution READ attribution WRITE setAttribution NOTIFY attributionChanged)
    // The side of the tiles asked for: 0, the default, picks it: 512 at a
    // device pixel ratio of 1.5 or more when tileServer is a template
    // holding {r} ("http://host/{z}/{x}/{y}{r}.png" asks for y@2x.png), 256
    // otherwise; it follows the ratio as the window moves between screens.
    // 256 or 512 fix it (other values are refused with a warning). A size
    // set through map().SetTileSize stays until this is set.
    Q_PROPERTY(int tileSize READ tileSize WRITE setTileSize)
    // What a cell shows while neither its tile nor another zoom level's
    // pixels are there (default, a null image: a plain light tile). 256 ×
    // 256 pixels, or 512 × 512, shown as it is on a screen of ratio 2 and
    // smoothly scaled to the cell elsewhere; transparent pixels show the
    // default's colour. Other sizes are refused with a warning. Cells that
    // wait from then on show it; a tile that failed shows the control's
    // "LOAD" picture.
    Q_PROPERTY(QImage placeholderTile READ placeholderTile WRITE setPlaceholderTile)

public:
    explicit QMapWidget(QWidget* parent = nullptr);
    ~QMapWidget() override;
    QMapWidget(const QMapWidget&) = delete;
    QMapWidget& operator=(const QMapWidget&) = delete;

    // The control itself (latitudes north negative). Its size follows the
    // widget's.
    Velkmap::TVelkMap& map();
    const Velkmap::TVelkMap& map() const;

    QSize sizeHint() const override { return {800, 600}; }

    double latitude() const;
    double longitude() const;
    void setLatitude(double lat);
    void setLongitude(double lon);
    void setCenter(double lat, double lon);
    int zoom() const;
    void setZoom(int zoom);
    QString tileServer() const;
    void setTileServer(const QString& server);
    QString cacheFolder() const;
    void setCacheFolder(const QString& folder);
    QString attribution() const;
    void setAttribution(const QString& text);
    int tileSize() const;
    void setTileSize(int size);
    QImage placeholderTile() const;
    void setPlaceholderTile(const QImage& tile);

    // A marker standing on (lat, lon): the picture (default: a red pin) with
    // its bottom middle on the point and the text, if any, in a balloon over
    // it. White pixels of a picture are transparent, as are transparent
    // ones. A picture of devicePixelRatio() 2 (Qt's "@2x" images) is drawn
    // at half its pixel size, and as it is on a screen of ratio 2; the pin
    // has its own. Returns the marker's id (above 0), or -1 for a position
    // that is not one (errorString() says why).
    int addMarker(double lat, double lon, const QString& text = {}, const QImage& picture = {});
    // False when id names no marker of this widget.
    bool removeMarker(int id);
    // A polyline through the points, with a dot on each; returns its id or
    // -1 (errorString()).
    int addTrack(const QList<GeoPoint>& points, const QColor& color = QColor(0, 90, 200), int width = 3);
    bool removeTrack(int id);
    // The tracks, routes, lines and points of a GPX file (by its .gpx
    // suffix) or GeoJSON file (any other name); returns its id, or -1 with
    // the reader's error in errorString() ("FILE line N: expected ...").
    int addGeoFile(const QString& path);
    bool removeGeoFile(int id);
    // Why the last add returned -1.
    QString errorString() const;
    // Markers closer than this many pixels are drawn as one disc with their
    // count, grouped again at every zoom; 0 (the default) draws each marker
    // on its own. A layer draws at most 32767 markers unclustered.
    int markerClusterRadius() const;
    void setMarkerClusterRadius(int pixels);

    // Centres the box and takes the deepest zoom at which it fits the view
    // (at the widget's current size).
    void fitBounds(double south, double west, double north, double east);

public slots:
    // Loads the view around the current centre and zoom.
    void reload();

signals:
    void centerChanged();
    void zoomChanged();
    void tileServerChanged();
    void cacheFolderChanged();
    void attributionChanged();
    // A click (press and release without a drag) of any button at this
    // position, reported on the release.
    void clicked(double lat, double lon, Qt::MouseButton button);
    // The position under the pointer, in ordinary degrees (north positive),
    // whenever it changes: the pointer moved, or the map moved under it.
    void positionChanged(double lat, double lon);
    // The pointer left the widget, or points off the world.
    void positionLeft();
    // A load began with this many cells, has drawn `loaded` of them, ended.
    void loadStarted(int cells);
    void loadProgress(int loaded, int cells);
    void loadFinished();
    // With each tile drawn: how many of the cells the view shows are in
    // (the rest of a load is the margin a move may bring in); loaded ==
    // cells once the view is complete, which may be well before loadFinished.
    void viewProgress(int loaded, int cells);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void Press(QMouseEvent* event, bool doubleClick);
    void FollowDevicePixelRatio();

    std::unique_ptr<TMapHost> host_;
    // The map beyond the window's edges for a growth, on X11 (made when
    // the widget is first shown).
    std::unique_ptr<TX11Surround> surround_;
};

}  // namespace Velkora
