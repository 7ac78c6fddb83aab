// TVelkMap: the slippy-map control.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include <platform/core/Event.h>
#include <platform/core/List.h>
#include <platform/core/Thread.h>
#include <platform/graphics/Image.h>
#include <platform/graphics/PngImage.h>
#include <velkmap/Layer.h>
#include <velkmap/LoadThread.h>
#include <velkmap/RefreshThread.h>
#include <velkmap/Types.h>

namespace Velkmap {

// The default tile source: the public OpenStreetMap standard tile server.
inline constexpr const char* kDefaultSiteOSM = "http://tile.openstreetmap.org";
// The default cache folder, relative to the current folder.
inline constexpr const char* kDefaultCachePath = ".\\Cache\\";

// The scale bar's text for a zoom: the ground length of 50 pixels at the
// equator, "%.f km" above 1000 m, else "%.f m".
std::string ScaleText(int zoom);

// A map control: the picture of this image control shows the tile mosaic
// around a centre, the application's overlay layers and the navigation
// overlay. Latitudes are north negative throughout its interface.
//
// Threads: five loader workers and a redraw thread run from construction to
// destruction. Every method, setter and event runs on the main thread (the
// one that started the platform), which must serve Platform::CheckSynchronize
// in its event loop for redraw passes to run; only ReDraw may be called from
// any thread, and threads that call it must stop before the control is
// destroyed. Destroy the control on the main thread.
class TVelkMap : public Platform::TImage {
public:
    explicit TVelkMap(Platform::TComponent* AOwner);
    ~TVelkMap() override;
    std::string ClassName() const override { return "TVelkMap"; }

    // Sets the centre (a zero argument keeps the stored value), clamps centre
    // and zoom, fills the map layer with the tile grid around the centre and
    // returns when every tile is drawn.
    void LoadMap(double LatMap, double LonMap);
    // Creates a visible overlay layer, appends it to ListLayers, MapResize.
    TLayer* AddLayer();
    // Frees the layer at index and removes it; EListError outside the list.
    void DelLayer(std::int32_t index);
    // The layer at index, or null when index is not below the count; a
    // negative index raises EListError.
    TLayer* Layers(std::int32_t index) const;

    void ZoomIn();
    void ZoomOut();
    void ZoomInPos(double LAT, double LON);
    void ZoomOutPos(double LAT, double LON);
    void ShiftUp();
    void ShiftDown();
    void ShiftLeft();
    void ShiftRight();

    // The position (north negative) shown at view pixel (X, Y), as the
    // position events report it; false when it lies outside the valid range
    // (latitude -85.0511 up to but not including 85.0511, longitude ±180).
    bool ViewToLatLon(int X, int Y, double& lat, double& lon) const;

    // Requests a composing pass; returns at once; safe on any thread.
    // Requests before the redraw thread wakes give one pass.
    void ReDraw();
    // Composes the view now, on the caller's (main) thread.
    void Prepare();
    // Sizes the picture, the map layer and the visible overlay layers.
    void MapResize();

    // Published properties.
    bool Offline() const { return fWorkOffline; }
    void SetOffline(bool value) { fWorkOffline = value; }
    bool ShowSet() const { return fShowSet; }
    void SetShowSet(bool Value);
    const std::string& CachePath() const { return fCachePath; }
    void SetCachePath(const std::string& Value);
    TStyleMap TypeMap() const { return fStyleMap; }
    void SetTypeMap(TStyleMap value) { fStyleMap = value; }
    const std::string& proxyserver() const { return fproxyserver; }
    void Setproxyserver(const std::string& value) { fproxyserver = value; }
    const std::string& proxyuser() const { return fproxyuser; }
    void Setproxyuser(const std::string& value) { fproxyuser = value; }
    // Never written to a form file; set it at run time.
    const std::string& proxypassword() const { return fproxypassword; }
    void Setproxypassword(const std::string& value) { fproxypassword = value; }
    bool proxyuse() const { return fproxyuse; }
    void Setproxyuse(bool value) { fproxyuse = value; }
    bool proxyauth() const { return fproxyauth; }
    void Setproxyauth(bool value) { fproxyauth = value; }
    std::int16_t proxyport() const { return fproxyport; }
    void Setproxyport(std::int16_t value) { fproxyport = value; }

    // Events (bound callbacks; unassigned ones are skipped).
    const TCustomDrawEvent& OnCustomDraw() const { return fCustomDrawEvent; }
    void SetOnCustomDraw(TCustomDrawEvent e) { fCustomDrawEvent = std::move(e); }
    const TBeginLoadEvent& OnBeginMapLoad() const { return fBeginLoadEvent; }
    void SetOnBeginMapLoad(TBeginLoadEvent e) { fBeginLoadEvent = std::move(e); }
    const TEndLoadEvent& OnEndMapLoad() const { return fEndLoadEvent; }
    void SetOnEndMapLoad(TEndLoadEvent e) { fEndLoadEvent = std::move(e); }
    const TLoadEvent& OnMapLoad() const { return fLoadEvent; }
    void SetOnMapLoad(TLoadEvent e) { fLoadEvent = std::move(e); }
    const TMapMouseClickEvent& OnMapMouseClick() const { return fMapMouseClickEvent; }
    void SetOnMapMouseClick(TMapMouseClickEvent e) { fMapMouseClickEvent = std::move(e); }
    const TMapMouseMoveEvent& onMapMouseMove() const { return fMapMouseMoveEvent; }
    void SetonMapMouseMove(TMapMouseMoveEvent e) { fMapMouseMoveEvent = std::move(e); }

    // The map layer (tile mosaic). Workers draw into it during loads only.
    const TLayer& MapLayer() const { return *fMapLayer; }
    // The redraw thread, for tests and statistics.
    const TRefreshThread& RefreshThreadInfo() const { return *RefreshThread; }

    // Public fields.
    Platform::THandle hDraw = 0;
    Platform::TList<TLayer*> ListLayers;
    std::int32_t zoom = 0;
    double LAT = 0;
    double LON = 0;
    std::string SiteOSM;
    // Indexed 1 to 5; entry 0 stays empty.
    std::array<Platform::TThreadPtr<TLoadThread>, 6> LoadThread;

    // Geometry state (public in the original design: applications read it).
    double FirstLAT = 0;
    double FirstLON = 0;
    std::int32_t StartX = 0;
    std::int32_t StartY = 0;
    std::int32_t OffsetX = 0;
    std::int32_t OffsetY = 0;

private:
    friend class TLayer;
    friend class TBMPObject;

    void Close();
    void DrawSet();
    void ShiftOffset();
    void MyMouseDown(Platform::TComponent* Sender, Platform::TMouseButton Button,
                     Platform::TShiftState Shift, int X, int Y);
    void MyMouseMove(Platform::TComponent* Sender, Platform::TShiftState Shift, int X, int Y);
    void MyMouseUp(Platform::TComponent* Sender, Platform::TMouseButton Button,
                   Platform::TShiftState Shift, int X, int Y);

    // Origin pixel: the global pixel of the map layer's corner.
    void OriginPixel(std::int32_t& cx, std::int32_t& cy) const;
    void ShiftCentre(int dx, int dy);
    TTileSettings CurrentTileSettings() const;
    // Returns when every worker's slot is free, polling every millisecond.
    void WaitForWorkers() const;
    void HandOver(int column, int row, std::int32_t tx, std::int32_t ty);

    std::string fCachePath;
    std::unique_ptr<Platform::TPngImage> fEmptyMap;
    std::unique_ptr<Platform::TPngImage> fSlider;
    std::unique_ptr<Platform::TPngImage> fPlus;
    std::unique_ptr<Platform::TPngImage> fMinus;
    std::unique_ptr<Platform::TPngImage> fNorth;
    std::unique_ptr<Platform::TPngImage> fSouth;
    std::unique_ptr<Platform::TPngImage> fWest;
    std::unique_ptr<Platform::TPngImage> fEast;
    bool fWorkOffline = false;
    TLayer* fMapLayer = nullptr;
    bool fShowSet = false;
    TStyleMap fStyleMap = TStyleMap::OpenStreetMap;
    TCustomDrawEvent fCustomDrawEvent;
    TBeginLoadEvent fBeginLoadEvent;
    TEndLoadEvent fEndLoadEvent;
    TLoadEvent fLoadEvent;
    TMapMouseClickEvent fMapMouseClickEvent;
    TMapMouseMoveEvent fMapMouseMoveEvent;
    std::string fproxyserver;
    std::string fproxyuser;
    std::string fproxypassword;
    bool fproxyuse = false;
    bool fproxyauth = false;
    std::int16_t fproxyport = 0;
    Platform::TThreadPtr<TRefreshThread> RefreshThread;
};

}  // namespace Velkmap
