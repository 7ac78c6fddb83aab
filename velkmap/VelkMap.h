// TVelkMap: the slippy-map control.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>
#include <string>

#include <platform/core/Event.h>
#include <platform/core/List.h>
#include <platform/core/Thread.h>
#include <platform/graphics/Image.h>
#include <platform/graphics/PngImage.h>
#include <velkmap/Kinetic.h>
#include <velkmap/Layer.h>
#include <velkmap/RefreshThread.h>
#include <velkmap/TilePipeline.h>
#include <velkmap/Types.h>
#include <velkmap/ZoomAnimation.h>

namespace Velkmap {

// The default tile source: the public OpenStreetMap standard tile server.
inline constexpr const char* kDefaultSiteOSM = "http://tile.openstreetmap.org";
// The default cache folder, relative to the current folder.
inline constexpr const char* kDefaultCachePath = ".\\Cache\\";
// The credit the public OpenStreetMap servers require on every map that
// shows their tiles.
inline constexpr const char* kOsmAttribution = "\u00A9 OpenStreetMap contributors";

// The attribution a tile source requires: kOsmAttribution for the public
// OpenStreetMap servers (any subdomain, http or https, base URL or
// template), empty for any other source.
std::string RequiredAttribution(const std::string& siteOSM);

// The scale bar's text for a zoom: the ground length of 50 pixels at the
// equator, "%.f km" above 1000 m, else "%.f m".
std::string ScaleText(int zoom);
// The same at a latitude (degrees, either sign convention): the equator's
// length times cos(latitude), so the bar tells the truth away from it.
std::string ScaleText(int zoom, double latitude);

// A map control: the picture of this image control shows the tile mosaic
// around a centre, the application's overlay layers and the navigation
// overlay. Latitudes are north negative throughout its interface.
//
// Geometry: the map layer is the view plus a 256-pixel margin on each side,
// and its top-left corner is the corner of a tile (FirstLAT, FirstLON). A
// load places the view's window in the layer so that the centre (LAT, LON)
// shows at the view's middle pixel (Width()/2, Height()/2): the centre's
// sub-tile remainder goes into OffsetX and OffsetY, in (-256, 0], and a drag
// adds to them until a whole tile folds into a new grid.
//
// Threads: five loader workers and a redraw thread run from construction to
// destruction. Every method, setter and event runs on the main thread (the
// one that started the platform), which must serve Platform::CheckSynchronize
// in its event loop for redraw passes to run; only ReDraw may be called from
// any thread, and threads that call it must stop before the control is
// destroyed. Destroy the control on the main thread.
class TVelkMap : public Platform::TImage, private Tilepipe::TTileSink {
public:
    explicit TVelkMap(Platform::TComponent* AOwner);
    ~TVelkMap() override;
    std::string ClassName() const override { return "TVelkMap"; }

    // Sets the centre (a zero argument keeps the stored value), clamps centre
    // and zoom, fills the map layer with the tile grid around the centre and
    // returns when every tile is drawn; the centre then shows at the view's
    // middle pixel. A NaN or infinite argument raises EArgumentError and
    // changes nothing. Called from one of its own load event handlers, the
    // inner load runs and the outer one returns at once, handing out no
    // more cells and raising no OnEndMapLoad: the layer holds the inner grid.
    void LoadMap(double LatMap, double LonMap);
    // What became of the cells of the last load that ran to its end; ready
    // when OnEndMapLoad is raised.
    const TLoadStats& LastLoadStats() const { return fLastLoadStats; }

    // The non-blocking load: clamps and places the centre and the grid as
    // LoadMap does, raises OnBeginMapLoad, hands the cells to the loaders
    // and returns at once. The cells the view shows go first, nearest the
    // middle first, then the margin; a cell shows the "LOAD" picture until
    // its tile is drawn, and each tile drawn requests a pass. OnMapLoad (a
    // running count of the tiles drawn) and at the end OnEndMapLoad come on
    // the main thread through CheckSynchronize. A newer request or LoadMap
    // replaces it: its waiting cells are dropped, and its tiles in flight are
    // drawn only into a newer grid that holds them. A pan by whole tiles at
    // the same zoom keeps the pixels already drawn and loads only the cells
    // that come in. NaN or infinity raise EArgumentError.
    void RequestLoad(double LatMap, double LonMap);
    // Gives the view a new size and loads it, as the load mode says, with
    // what its middle showed kept at the new middle (a drag included); a
    // view never loaded is loaded around the stored centre.
    void ResizeView(int width, int height);
    // Zooms by `levels` (negative: out; the result is kept in 0..18) so that
    // the map point under view pixel (X, Y) stays under that pixel, within
    // the pixel the new level rounds it to; loads as the load mode says. In
    // and out again at the same pixel returns the view to within a pixel.
    // Where the centre would leave the world (a point at its edge held far
    // from the middle), the centre is clamped and the point moves.
    void ZoomAbout(int X, int Y, int levels);
    // How far the current (or last) non-blocking load has come, the cells
    // the view shows told apart from the margin. Any thread.
    TLoadProgress LoadProgress() const;
    // True while a non-blocking load has cells to draw. Once false, its last
    // events are queued: CheckSynchronize raises them.
    bool Loading() const;
    // How zooming, the arrows and dragging load: Blocking (the default)
    // through LoadMap, Progressive through RequestLoad.
    TLoadMode LoadMode() const { return fLoadMode; }
    void SetLoadMode(TLoadMode mode) { fLoadMode = mode; }
    // Motion of the non-blocking path (both Off by default; the blocking
    // path never moves). Eased: ZoomIn, ZoomOut and ZoomAbout scale the
    // picture about the kept point over kZoomAnimationMs while the new level
    // loads underneath, ending on the new level's picture exactly; a zoom
    // during the transition retargets it. Glide: a drag let go with speed
    // goes on and slows down; a press stops it. Frames come from the redraw
    // thread, one a frame while something moves and none after.
    TZoomAnimation ZoomAnimation() const { return fZoomAnimation; }
    void SetZoomAnimation(TZoomAnimation value);
    TKineticPan KineticPan() const { return fKineticPan; }
    void SetKineticPan(TKineticPan value);
    // True while a zoom transition or a glide is under way.
    bool Moving() const;
    // The clock motion is timed by, in milliseconds (default: the steady
    // clock); for tests. An empty function restores the default.
    void SetMotionClock(std::function<double()> clock) { fMotionClock = std::move(clock); }
    // Creates a visible overlay layer, appends it to ListLayers, MapResize.
    TLayer* AddLayer();
    // Frees the layer at index and removes it; EListError outside the list.
    void DelLayer(std::int32_t index);
    // The layer at index, or null when index is not below the count; a
    // negative index raises EListError.
    TLayer* Layers(std::int32_t index) const;

    // One zoom level in or out about the position at the view's middle.
    void ZoomIn();
    void ZoomOut();
    // One zoom level in or out with (LAT, LON) brought to the middle (a zero
    // argument keeps the stored value); NaN or infinity raise EArgumentError.
    void ZoomInPos(double LAT, double LON);
    void ZoomOutPos(double LAT, double LON);
    // Move the map by exactly one tile.
    void ShiftUp();
    void ShiftDown();
    void ShiftLeft();
    void ShiftRight();

    // The position (north negative) shown at view pixel (X, Y), as the
    // position events report it; false when it lies outside the valid range
    // (latitude -85.0511 up to but not including 85.0511, longitude ±180).
    bool ViewToLatLon(int X, int Y, double& lat, double& lon) const;

    // Requests a composing pass that redraws every visible overlay layer
    // from its objects; returns at once; safe on any thread. Requests
    // before the redraw thread wakes give one pass.
    void ReDraw();
    // Composes the view now, on the caller's (main) thread, redrawing every
    // visible overlay layer from its objects.
    void Prepare();
    // Composes the view now, redrawing only the overlay layers that need it
    // (see TLayer): the pass that tiles, drags and the navigation ask for.
    void Compose();
    // Sizes the picture, the map layer and the visible overlay layers.
    void MapResize();

    // The screen's device pixels per logical pixel, 1 to 4 (default 1): the
    // picture and the layers hold DeviceScale() device pixels per logical
    // pixel, so Picture().Bitmap() is Width() * DeviceScale() by Height() *
    // DeviceScale(), and tiles, overlay objects, text and the navigation
    // overlay are drawn at that resolution rather than enlarged. Everything
    // else stays in logical pixels: Width and Height, the offsets, mouse
    // events and their coordinates, ViewToLatLon, ZoomAbout, the 256-pixel
    // cells of the grid, object offsets and the layers' canvases (each
    // scaled, see Platform::TCanvas).
    // An integer ratio draws exactly. A fractional one draws at the next
    // integer (DeviceScale() = ceil(ratio)), and the host shows the picture
    // smoothly reduced by ratio / DeviceScale(): every drawing routine stays
    // on whole device pixels and the reduction keeps it crisp.
    // A ratio outside [1, 4] or not finite raises Platform::EArgumentError
    // and changes nothing. A new device scale sizes the bitmaps anew and,
    // once the view has been loaded, loads it again as ResizeView does (as
    // the load mode says), its middle kept; the tile memory then holds
    // cells of the new size, its default bound (not one set) growing with
    // the square of the scale.
    void SetDevicePixelRatio(double ratio);
    double DevicePixelRatio() const { return fDevicePixelRatio; }
    int DeviceScale() const { return fDeviceScale; }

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
    // The user name, password and user agent go into request headers: a
    // control character in any of them raises Platform::EArgumentError and
    // leaves the property as it was.
    const std::string& proxyuser() const { return fproxyuser; }
    void Setproxyuser(const std::string& value);
    // Never written to a form file; set it at run time.
    const std::string& proxypassword() const { return fproxypassword; }
    void Setproxypassword(const std::string& value);
    bool proxyuse() const { return fproxyuse; }
    void Setproxyuse(bool value) { fproxyuse = value; }
    bool proxyauth() const { return fproxyauth; }
    void Setproxyauth(bool value) { fproxyauth = value; }
    // 16 bits, read as an unsigned port number: ports 1..65535 all work.
    std::int16_t proxyport() const { return fproxyport; }
    void Setproxyport(std::int16_t value) { fproxyport = value; }
    // The User-Agent header of tile requests; empty (the default) sends the
    // executable's file name. Public servers ask for one that names the
    // application, such as "myapp/2.1 Velkora/1.0.0.0".
    const std::string& UserAgent() const { return fUserAgent; }
    void SetUserAgent(const std::string& value);
    // The shortest time a downloaded tile counts as fresh, whatever its
    // server says (default 7 days); a stale tile is drawn and revalidated in
    // the background. Negative values count as 0.
    // Through the proxy, every tile request forbids cached answers on the
    // way ("Cache-Control: no-cache", "Pragma: no-cache"); true by default.
    // Set it false to let a caching proxy answer, and to keep the usage
    // policies of public tile servers, which ask clients not to send these
    // headers (the shipped tools and the Qt widget do). Direct requests never
    // carry them.
    bool ProxyReload() const { return fProxyReload; }
    void SetProxyReload(bool value) { fProxyReload = value; }
    std::int64_t ExpiryFloorSeconds() const { return fExpiryFloorSeconds; }
    void SetExpiryFloorSeconds(std::int64_t value) { fExpiryFloorSeconds = value < 0 ? 0 : value; }
    // The cache folder's bound (default 1 GiB; 0 or less: unbounded). Past
    // it, a background sweep removes the least recently used tiles down to
    // 90 %, sparing pinned regions (see tilepipe/CacheEviction.h).
    std::int64_t CacheMaxBytes() const { return fCacheMaxBytes; }
    void SetCacheMaxBytes(std::int64_t value) { fCacheMaxBytes = value < 0 ? 0 : value; }
    // The bound of the memory of decoded tiles (default 64 MiB, 256 tiles,
    // times DeviceScale() squared while not set, so that it holds as many
    // cells at any scale; 0 keeps none). Zooms, pans and resizes of the
    // non-blocking path fill a cell from it (the tile, its children scaled
    // down or a parent scaled up) until the loaders bring the tile; lowering
    // the bound evicts at once.
    std::int64_t TileMemoryBytes() const { return static_cast<std::int64_t>(fTileMemory.MaxBytes()); }
    void SetTileMemoryBytes(std::int64_t value) {
        fTileMemorySet = true;
        fTileMemory.SetMaxBytes(value < 0 ? 0 : std::size_t(value));
    }
    TTileMemory& TileMemory() { return fTileMemory; }
    // The picture of a waiting cell on the non-blocking path (RequestLoad,
    // and the zooms, pans and resizes of the Progressive mode) for which no
    // zoom level has pixels; by default a plain light tile with a faint line
    // along its top and left edges. `tile` is a cell's picture: 256 × 256,
    // or 512 × 512 for a cell at device scale 2, where it goes as it is; at
    // another scale it is resampled smoothly to the cell (256 × scale), as
    // tiles are. A PNG's transparent pixels show the default's plain colour;
    // a bitmap's pixels are taken as opaque. An empty picture (a 0 × 0
    // bitmap) restores the default. Any other size raises
    // Platform::EArgumentError naming it and changes nothing. Cells filled
    // from then on show it; cells already waiting keep what they show until
    // their tile comes. The blocking path (LoadMap) and the cells whose tile
    // failed or that lie outside the world show the "LOAD" picture as
    // before.
    void SetPlaceholderTile(const Platform::TGraphic& tile);
    // The side of the source's tiles in pixels: 256 (the default) or 512 (a
    // server's "@2x" tiles, or a source made of 512 tiles); any other value
    // raises EArgumentError and changes nothing. A tile of any other side
    // than the one set is refused. A 512 tile covers the ground of a cell:
    // at device scale 1 it fills its 256 pixels scaled down smoothly, at 2
    // its 512 device pixels as it is; a 256 tile at a device scale above 1
    // is enlarged smoothly, as is a 512 one at 3 or 4. It is cached as
    // "z_x_y@2x.png", so the two sizes of one source never share a file.
    // The next load uses it.
    int TileSize() const { return fTileSize; }
    void SetTileSize(int value);
    // What "{r}" in a URL template becomes with 512 tiles (default "@2x";
    // empty for a server whose plain URLs give 512 tiles); with 256 tiles
    // it is always empty. A base URL asks for "/z/x/y" + it + ".png". A
    // control character raises Platform::EArgumentError.
    const std::string& ScaleSuffix() const { return fScaleSuffix; }
    void SetScaleSuffix(const std::string& value);
    // The credit of the map's data, drawn over the view's bottom-right
    // corner (dark text on a light box) by every pass; empty, the
    // default, draws nothing. Hosts set it, usually to
    // RequiredAttribution(SiteOSM). Setting it requests a pass.
    const std::string& Attribution() const { return fAttribution; }
    void SetAttribution(const std::string& value);
    // Background fetches (revalidations, retries after a back-off) waiting
    // or running; for tests and benchmarks.
    int PendingRefreshes() const { return fRefresher ? fRefresher->Pending() : 0; }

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
    // Bytes held by the composed picture: the map layer with every shown
    // overlay layer ANDed in, kept at the map layer's size while neither a
    // tile nor a layer changes, so that a drag inside the grid copies the
    // view's window out of it once instead of blending every layer again.
    // One more bitmap of the map layer's size ((Width + 512) × (Height +
    // 512) × 4 bytes) while overlay layers are shown; 0 without a shown
    // layer that inks, or with OnCustomDraw set (its handler may look at
    // the view each pass, so layers are blended each pass as before).
    std::size_t ComposedBytes() const;
    // The map around the view as the last pass saw it, for a host that
    // shows something beyond the view while its frame of a larger size is
    // made: the device pixel (x, y) of `out` (width × height BGRA8888
    // pixels, rows `stride` pixels apart) gets the view's device pixel (x −
    // left, y − top), taken from the layer's margin (with the overlays
    // where they are composed), past it from the tiles the tile memory
    // still holds (a use of them: they count as recently used), and `fill`
    // where neither has pixels. Main thread; takes the map layer's lock.
    void CopySurround(Platform::TPixel* out, int width, int height, std::ptrdiff_t stride, int left, int top,
                      Platform::TPixel fill);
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

    // Geometry state, public because applications read it to place their
    // own drawing (see the geometry note above the class).
    double FirstLAT = 0;
    double FirstLON = 0;
    std::int32_t StartX = 0;
    std::int32_t StartY = 0;
    std::int32_t OffsetX = 0;
    std::int32_t OffsetY = 0;

private:
    friend class TLayer;
    friend class TBMPObject;
    friend class TRefreshThread;

    void Close();
    // Device pixels of a grid cell's side: 256 * DeviceScale().
    int CellSide() const { return 256 * fDeviceScale; }
    // The package's pictures and the empty cell at the device scale.
    void LoadScaledImages();
    // fPlaceholder at the device scale, from fPlaceholderTile or the default.
    void MakePlaceholder();
    void DrawSet();
    void DrawAttribution();
    // Signals hDraw for a pass that keeps the drawn layers; any thread.
    void RequestPass();
    // Frees the composed picture (see ComposedBytes).
    void DropComposed();
    // Clears a layer, draws its objects and hands it to OnCustomDraw.
    void DrawLayer(TLayer& layer);
    // Motion (velkmap/Motion.cpp). Begin before a zoom changes the view, Aim
    // once the new grid is placed.
    double MotionNow() const;
    bool MotionAllowed() const;
    void BeginZoomMotion();
    void AimZoomMotion();
    void PressMotion(int X, int Y);
    void TrackMotion(int X, int Y);
    void ReleaseMotion();
    // The application places the view: what moved stops where it is.
    void StopMotion();
    // At the start of a pass: moves a glide on; composes a zoom transition's
    // frame and returns true, or false for the ordinary pass.
    bool StepMotion();
    // The ordinary pass's picture before the navigation overlay, kept as a
    // zoom transition's starting picture.
    void KeepMapPicture();
    void ShiftOffset();
    void MyMouseDown(Platform::TComponent* Sender, Platform::TMouseButton Button,
                     Platform::TShiftState Shift, int X, int Y);
    void MyMouseMove(Platform::TComponent* Sender, Platform::TShiftState Shift, int X, int Y);
    void MyMouseUp(Platform::TComponent* Sender, Platform::TMouseButton Button,
                   Platform::TShiftState Shift, int X, int Y);

    // Origin pixel: the global pixel of the map layer's corner.
    void OriginPixel(std::int32_t& cx, std::int32_t& cy) const;
    // The global pixel under view pixel (X, Y); false beyond 32 bits.
    bool ViewPixel(std::int64_t X, std::int64_t Y, std::int32_t& gx, std::int32_t& gy) const;
    // The position shown at the view's middle pixel.
    void MiddlePosition(double& lat, double& lon) const;
    void ShiftCentre(int dx, int dy);
    TTileSettings CurrentTileSettings() const;
    // Returns when every worker's slot is free, polling every millisecond.
    void WaitForWorkers() const;
    void HandOver(int column, int row, std::int32_t tx, std::int32_t ty, int z);
    // Where a load puts the view's window: the centre at the middle, or that
    // plus the drag displacement the offsets hold (a fold, a shift).
    enum class TViewPlacement { Centre, KeepDrag };
    void LoadGrid(double LatMap, double LonMap, TViewPlacement placement);
    void RequestGrid(double LatMap, double LonMap, TViewPlacement placement);
    // LoadGrid or RequestGrid, as the load mode says.
    void Load(double LatMap, double LonMap, TViewPlacement placement);
    // Where a grid goes: the clamped centre's view corner and first tile.
    struct TGridPlan {
        int Zoom = 0;
        std::int32_t Left = 0;  // the view's top-left global pixel
        std::int32_t Top = 0;
        std::int32_t tx0 = 0;
        std::int32_t ty0 = 0;
        int Columns = 0;
        int Rows = 0;
    };
    // Stores the clamped centre and zoom and plans the grid around them.
    TGridPlan PlanGrid(double LatMap, double LonMap);
    // Records the grid's corner and puts the view's window in the layer.
    void PlaceCorner(const TGridPlan& plan, std::int32_t dragX, std::int32_t dragY);
    // A worker drew a tile of a non-blocking load; any thread. visible: the
    // tile's cell meets the view's window; first: it is the first such tile
    // of its load.
    void TileArrived(std::uint64_t generation, bool ended, bool visible, bool urgent) override;
    // zoom pulled into 0..18: a value an application set directly never
    // reaches the tile arithmetic.
    void ClampZoom() { zoom = zoom < 0 ? 0 : (zoom > 18 ? 18 : zoom); }
    int ShownZoom() const { return zoom < 0 ? 0 : (zoom > 18 ? 18 : zoom); }

    std::string fCachePath;
    std::unique_ptr<Platform::TPngImage> fEmptyMap;
    // The empty cell by device scale (1..4; [1] is fEmptyMap), each made on
    // this thread before the first job of its scale and kept until the end:
    // workers read the one of their job's cell side.
    std::array<std::unique_ptr<Platform::TPngImage>, 5> fEmptyMaps;
    std::array<const Platform::TPngImage*, 5> fEmptyMapOf{};
    double fDevicePixelRatio = 1;
    int fDeviceScale = 1;
    bool fTileMemorySet = false;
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
    // The offsets and zoom the last load left, before any drag.
    std::int32_t fRestX = 0;
    std::int32_t fRestY = 0;
    std::int32_t fRestZoom = -1;
    std::uint64_t fLoadGeneration = 0;
    TLoadStatsCollector fStats;
    TLoadStats fLastLoadStats;
    TLoadMode fLoadMode = TLoadMode::Blocking;
    // Guarded by its own lock; the workers sleep on it.
    mutable TTileQueue fQueue;
    int fProgressIndex = 0;
    // What the last non-blocking grid was loaded from (source, cache folder,
    // offline): a grid of another source keeps none of its cells.
    std::string fGridSource;
    // What the non-blocking path draws where no zoom level has pixels: a
    // plain cell of the device scale's size.
    Platform::TBitmap fPlaceholder{256, 256};
    // The application's tile for it as it was given (256 or 512 square), or
    // empty for the default.
    Platform::TBitmap fPlaceholderTile;
    static constexpr std::size_t kDefaultTileMemoryBytes = std::size_t{64} << 20;
    TTileMemory fTileMemory{kDefaultTileMemoryBytes};
    // hDraw as the workers see it: set once, before they are handed anything.
    Platform::THandle fWorkerDrawEvent = 0;
    // The next pass shows a load's first tile: the redraw thread runs it
    // without waiting for the frame.
    std::atomic<bool> fUrgentPass{false};
    // Set by ReDraw: the next pass redraws every layer.
    std::atomic<bool> fLayersChanged{true};
    Platform::TThreadPtr<TRefreshThread> RefreshThread;
    std::string fUserAgent;
    std::string fAttribution;
    // The current load's hosts given up on after a stall; made anew by
    // every load, on the thread that loads.
    std::shared_ptr<Tilepipe::THostStalls> fHostStalls = std::make_shared<Tilepipe::THostStalls>();
    std::int64_t fExpiryFloorSeconds = 7 * 24 * 3600;
    bool fProxyReload = true;
    std::int64_t fCacheMaxBytes = std::int64_t{1} << 30;
    int fTileSize = 256;
    std::string fScaleSuffix = "@2x";
    // Stopped in Close, before the layer it draws into goes.
    std::unique_ptr<TTileRefresher> fRefresher;
    TZoomAnimation fZoomAnimation = TZoomAnimation::Off;
    TKineticPan fKineticPan = TKineticPan::Off;
    std::function<double()> fMotionClock;
    TZoomTransition fZoomTransition;
    TPanGlide fGlide;
    // The last ordinary picture without the overlay, and the one a running
    // transition scales: its level and the global pixel of its corner.
    Platform::TBitmap fMapPicture;
    Platform::TBitmap fZoomPicture;
    // See ComposedBytes. Valid while the map layer's canvas lock was taken
    // by nobody but Compose since (fComposedLocks: Locks() as Compose last
    // saw it, holding the lock alone) and no layer was redrawn; fComposedOf
    // is what was ANDed in, in order.
    std::unique_ptr<Platform::TBitmap> fComposed;
    bool fComposedValid = false;
    std::uint64_t fComposedLocks = 0;
    std::vector<const TLayer*> fComposedOf;
    // The state the previous pass saw, composed or not: the whole layer is
    // composed only once a pass finds it unchanged, so that tiles streaming
    // in cost no more than before.
    std::uint64_t fSeenLocks = 0;
    std::vector<const TLayer*> fSeenOf;
    std::atomic<std::size_t> fComposedBytes{0};
    int fZoomPictureLevel = 0;
    double fZoomPictureLeft = 0;
    double fZoomPictureTop = 0;
    bool fZoomBegun = false;
    TViewMap fZoomFrom;
    // Where the transition ends: its level and view corner; a view placed
    // anywhere else ends it.
    int fZoomTargetLevel = 0;
    std::int32_t fZoomTargetLeft = 0;
    std::int32_t fZoomTargetTop = 0;
};

}  // namespace Velkmap
