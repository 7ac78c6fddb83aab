// TMapHost: what the map widget and the map item share: the control, the
// ordinary-degree interface over it, the objects added through that
// interface, the input and the painting. Private to the library.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QColor>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QString>

#include <overlays/GeoLayer.h>
#include <velkmap/Velkmap.h>

#include "GeoPoint.h"

class QPainter;

namespace Velkora {

// North-positive degrees in, the control's north-negative ones out and back.
inline double ControlLatitude(double northPositive) { return -northPositive; }
inline double OrdinaryLatitude(double controlLat) { return -controlLat; }

// A marker's picture: a red pin whose tip is its position, 21 × 31 logical
// pixels at `scale` (1 or 2) device pixels each, drawn once per scale.
QImage DefaultMarkerImage(int scale);

// Main thread only, as the control. The front (widget or item) passes its
// size, input and paint calls on, and re-emits the signals.
class TMapHost : public QObject {
    Q_OBJECT

public:
    TMapHost();
    ~TMapHost() override;

    Velkmap::TVelkMap& Map() { return *map_; }
    const Velkmap::TVelkMap& Map() const { return *map_; }

    // The first load (at the front's size), and the later ones.
    bool Loaded() const { return loaded_; }
    void Reload(int width, int height);
    void Resize(int width, int height);

    double Latitude() const;
    double Longitude() const;
    void SetCenter(double lat, double lon);
    int Zoom() const;
    void SetZoom(int zoom);
    QString TileServer() const;
    void SetTileServer(const QString& server);
    QString CacheFolder() const;
    void SetCacheFolder(const QString& folder);
    QString Attribution() const;
    void SetAttribution(const QString& text);
    // 0: picked by the source and the ratio; 256 or 512: fixed.
    int TileSizeChoice() const { return tileSizeChoice_; }
    void SetTileSizeChoice(int size);
    // The picture of a cell no zoom level has pixels for yet, handed to
    // TVelkMap::SetPlaceholderTile (256 × 256, or 512 × 512 for a screen of
    // ratio 2) over the default's plain colour; a null image restores the
    // default. Another size is refused with a warning, the tile kept, and
    // false.
    const QImage& PlaceholderTile() const { return placeholderTile_; }
    bool SetPlaceholderTile(const QImage& tile);
    // The front's device pixel ratio, which the control draws at (taken
    // into 1..4: below 1, the ratio-1 picture is scaled down by the
    // painter; above 4, scaled up).
    void SetDevicePixelRatio(double ratio);

    int AddMarker(double lat, double lon, const QString& text, const QImage& picture);
    bool RemoveMarker(int id);
    int AddTrack(const QList<GeoPoint>& points, const QColor& color, int width);
    bool RemoveTrack(int id);
    int AddGeoFile(const QString& path);
    bool RemoveGeoFile(int id);
    QString ErrorString() const { return error_; }
    // Pixels; 0 draws every marker on its own.
    int MarkerClusterRadius() const;
    void SetMarkerClusterRadius(int pixels);
    void FitBounds(double south, double west, double north, double east, int viewWidth, int viewHeight);

    void Press(Qt::MouseButton button, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, QPoint p,
               bool doubleClick);
    void Move(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, QPoint p, bool inside);
    void Release(Qt::MouseButton button, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers, QPoint p);
    void Wheel(int angleDelta, bool inverted, QPoint p, bool inside);
    // False for a key the map does not use.
    bool Key(int qtKey);
    void Leave();
    Qt::CursorShape Cursor() const;

    // Draws the part `area` (logical pixels) of the picture; white where it
    // has none. 1:1 where the painter's ratio is the control's device
    // scale, smoothly scaled elsewhere (a ratio of 1.5 shows the picture
    // made for 2 at three quarters).
    void Paint(QPainter& painter, const QRect& area) const;

signals:
    void centerChanged();
    void zoomChanged();
    void tileServerChanged();
    void cacheFolderChanged();
    void attributionChanged();
    void clicked(double lat, double lon, Qt::MouseButton button);
    void positionChanged(double lat, double lon);
    void positionLeft();
    void loadStarted(int cells);
    void loadProgress(int loaded, int cells);
    void loadFinished();
    void viewProgress(int loaded, int cells);
    void repaintNeeded();

private:
    struct TEntry {
        enum class TKind { Marker, Track, GeoFile } Kind;
        std::unique_ptr<Velkmap::TBMPObject> Marker;
        std::unique_ptr<Velkmap::TShapeObject> Track;
        Overlays::TGeoObjects Geo;
    };
    struct TViewState {
        std::int32_t OffsetX, OffsetY, Zoom;
        double FirstLAT, FirstLON;
        bool operator==(const TViewState&) const = default;
    };
    TViewState State() const;
    void ScheduleLoad();
    void Load();
    void ApplySize(int width, int height);
    // Loads the view again where it is (its middle kept, as a resize does),
    // for other tiles of the same source.
    void ReloadInPlace();
    // Emits the change signals of what input or a load moved.
    void Sync();
    void ReportPointer();
    bool Remove(int id, TEntry::TKind kind);
    void AutoAttribution();
    // Sets the tile size the choice, the source and this ratio give; true
    // when it changed.
    bool AutoTileSize(double ratio);

    std::map<int, TEntry> entries_;
    int nextId_ = 1;
    QString error_;
    bool loaded_ = false;
    bool loadPosted_ = false;
    // The centre as set, exact until input or a resize moves the view.
    bool exact_ = true;
    TViewState loadedState_{};
    double lastLat_ = 0;
    double lastLon_ = 0;
    int lastZoom_ = 0;
    int width_ = 1;
    int height_ = 1;
    bool pointerInside_ = false;
    QPoint pointer_;
    int cells_ = 0;
    int wheelRest_ = 0;
    // The attribution the host set by itself for the source; replaced when
    // the source changes unless someone set another one.
    std::string autoAttribution_;
    int tileSizeChoice_ = 0;
    QImage placeholderTile_;
    // The tile size the host set by itself; one set through the control
    // stays, as the attribution.
    int autoTileSize_ = 256;
    // A press that may become a click: its button, point and position.
    struct TPress {
        Qt::MouseButton Button;
        QPoint Point;
        double Lat, Lon;
        bool Dragged = false;
    };
    std::optional<TPress> press_;
    bool controlClicked_ = false;
    Velkmap::TLayer* layer_ = nullptr;
    // Last: the control goes first, before the objects its last pass draws.
    std::unique_ptr<Velkmap::TVelkMap> map_;
};

}  // namespace Velkora
