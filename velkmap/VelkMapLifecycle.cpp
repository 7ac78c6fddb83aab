// TVelkMap: construction, destruction, setters and the layer accessor.
#include <velkmap/VelkMap.h>

#include <cmath>
#include <cstdio>

#include <platform/core/Exceptions.h>
#include <platform/core/Files.h>
#include <platform/core/Text.h>
#include <platform/core/Thread.h>
#include <platform/graphics/Canvas.h>
#include <velkmap/Fallback.h>
#include <platform/inet/Inet.h>

namespace Velkmap {

TVelkMap::TVelkMap(Platform::TComponent* AOwner) : TImage(AOwner) {
    SiteOSM = kDefaultSiteOSM;
    SetWidth(400);
    SetHeight(200);
    OffsetX = 0;
    OffsetY = 0;
    // Directly, not through the setter: constructing creates no folder.
    fCachePath = kDefaultCachePath;
    fShowSet = true;
    ListLayers.Clear();
    OnMouseMove = Platform::TMouseMoveEvent(this, &TVelkMap::MyMouseMove);
    OnMouseDown = Platform::TMouseEvent(this, &TVelkMap::MyMouseDown);
    OnMouseUp = Platform::TMouseEvent(this, &TVelkMap::MyMouseUp);

    fMapLayer = new TLayer(this);
    fMapLayer->Map = this;
    fMapLayer->fMapPixels = true;
    fMapLayer->fHeld = true;

    fRefresher = std::make_unique<TTileRefresher>(fQueue, *fMapLayer, [this] { RequestPass(); });
    fEmptyMap = std::make_unique<Platform::TPngImage>();
    fNorth = std::make_unique<Platform::TPngImage>();
    fSouth = std::make_unique<Platform::TPngImage>();
    fWest = std::make_unique<Platform::TPngImage>();
    fEast = std::make_unique<Platform::TPngImage>();
    fMinus = std::make_unique<Platform::TPngImage>();
    fPlus = std::make_unique<Platform::TPngImage>();
    fSlider = std::make_unique<Platform::TPngImage>();
    fEmptyMap->LoadFromResourceName("EMPTY");
    fEmptyMapOf[1] = fEmptyMap.get();
    LoadScaledImages();

    for (int i = 1; i <= 5; ++i) {
        LoadThread[i] = Platform::CreateThread<TLoadThread>(Platform::TThreadStartMode::Running, i, fQueue);
        // The worker reads these only after a hand-off, which comes later.
        LoadThread[i]->Layer = fMapLayer;
        LoadThread[i]->Map = this;
        LoadThread[i]->fEmptyMaps = &fEmptyMapOf;
        LoadThread[i]->Stats = &fStats;
        LoadThread[i]->Refresher = fRefresher.get();
        LoadThread[i]->Memory = &fTileMemory;
    }

    LAT = -55.75578;
    LON = 37.615149;
    zoom = 10;
    fproxyport = 8080;

    hDraw = Platform::CreateEvent(Platform::TEventReset::Auto, false);
    fWorkerDrawEvent = hDraw;

    RefreshThread = Platform::CreateThread<TRefreshThread>(Platform::TThreadStartMode::Suspended);
    RefreshThread->Map = this;
    RefreshThread->Start();
}

TVelkMap::~TVelkMap() {
    Close();
    fEmptyMap.reset();
    const int count = ListLayers.Count();
    for (int i = 0; i < count; ++i) ListLayers.Delete(0);
    fNorth.reset();
    fSouth.reset();
    fWest.reset();
    fEast.reset();
    fMinus.reset();
    fPlus.reset();
    fSlider.reset();
    delete fMapLayer;
    fMapLayer = nullptr;
    // The inherited destruction frees the overlay layers still owned.
}

void TVelkMap::Close() {
    // Loads in progress end first: waiting cells are dropped, transfers are
    // aborted and the workers leave. No load event is raised from here on,
    // not even by the queued ones that the waits below serve: the handlers'
    // owner may be half gone already.
    ++fLoadGeneration;
    fQueue.Stop();
    Platform::RemoveQueued(this);
    fRefresher->Stop();
    ReDraw();
    // Freeing waits on this (main) thread, serving the last pass that the
    // redraw thread may be handing over.
    RefreshThread.reset();
    Platform::CloseHandle(hDraw);
    hDraw = Platform::INVALID_HANDLE_VALUE;
    for (int i = 1; i <= 5; ++i) LoadThread[i].reset();
    // Events of a non-blocking load that the main thread has not run yet.
    Platform::RemoveQueued(this);
}

void TVelkMap::SetShowSet(bool Value) {
    fShowSet = Value;
    Prepare();
}

void TVelkMap::SetCachePath(const std::string& Value) {
    fCachePath = Value;
    // On a form being designed the path is only a value: a form names paths
    // that must not be created on the designer's machine.
    if (ComponentState().Contains(Platform::TComponentStateFlag::csDesigning)) return;
    // The outcome is not examined: a tile that cannot be stored is counted
    // in the load's statistics with the reason.
    Platform::ForceDirectories(Value);
}

TLayer* TVelkMap::Layers(std::int32_t index) const {
    if (index < ListLayers.Count()) return ListLayers.Items(index);
    return nullptr;
}

TTileSettings TVelkMap::CurrentTileSettings() const {
    TTileSettings s;
    s.Offline = fWorkOffline;
    s.SiteOSM = SiteOSM;
    s.proxyserver = fproxyserver;
    s.proxyuser = fproxyuser;
    s.proxypassword = fproxypassword;
    s.proxyport = fproxyport;
    s.proxyuse = fproxyuse;
    s.proxyauth = fproxyauth;
    s.UserAgent = fUserAgent;
    s.ProxyReload = fProxyReload;
    s.ExpiryFloorSeconds = fExpiryFloorSeconds;
    s.CacheMaxBytes = fCacheMaxBytes;
    s.Stalls = fHostStalls;
    s.TileSize = fTileSize;
    s.ScaleSuffix = fScaleSuffix;
    s.CellSide = CellSide();
    return s;
}

void TVelkMap::Setproxyuser(const std::string& value) {
    Platform::CheckHeaderText("the proxy user name", value);
    fproxyuser = value;
}

void TVelkMap::Setproxypassword(const std::string& value) {
    Platform::CheckHeaderText("the proxy password", value);
    fproxypassword = value;
}

void TVelkMap::SetUserAgent(const std::string& value) {
    Platform::CheckHeaderText("the user agent", value);
    fUserAgent = value;
}

void TVelkMap::SetTileSize(int value) {
    if (value != 256 && value != 512) {
        throw Platform::EArgumentError(Platform::Format("tile size %d: a source has 256 or 512 pixel tiles", value));
    }
    fTileSize = value;
}

namespace {

// A package picture made for the device scale: the 1x one, the @2x one, or
// the @2x one enlarged smoothly for 3 and 4 (drawn at twice the density,
// it keeps more detail than the 1x one would).
void LoadScaled(Platform::TPngImage& image, const std::string& name, int scale) {
    if (scale == 1) {
        image.LoadFromResourceName(name);
        return;
    }
    image.LoadFromResourceName(name + "@2x");
    if (scale != 2) image.Resize(image.Width() * scale / 2, image.Height() * scale / 2);
}

}  // namespace

void TVelkMap::LoadScaledImages() {
    const int s = fDeviceScale;
    LoadScaled(*fNorth, "north", s);
    LoadScaled(*fSouth, "south", s);
    LoadScaled(*fWest, "west", s);
    LoadScaled(*fEast, "east", s);
    LoadScaled(*fMinus, "minus", s);
    LoadScaled(*fPlus, "plus", s);
    LoadScaled(*fSlider, "slider", s);
    if (!fEmptyMaps[std::size_t(s)] && s != 1) {
        auto empty = std::make_unique<Platform::TPngImage>();
        LoadScaled(*empty, "EMPTY", s);
        fEmptyMapOf[std::size_t(s)] = empty.get();
        fEmptyMaps[std::size_t(s)] = std::move(empty);
    }
    MakePlaceholder();
}

void TVelkMap::MakePlaceholder() {
    if (fPlaceholderTile.Empty()) {
        fPlaceholder.SetSize(CellSide(), CellSide());
        PaintPlaceholder(fPlaceholder, fDeviceScale);
    } else {
        FitPlaceholder(fPlaceholderTile, fPlaceholder, CellSide());
    }
}

void TVelkMap::SetPlaceholderTile(const Platform::TGraphic& tile) {
    const int w = tile.Width();
    const int h = tile.Height();
    if (tile.Empty()) {
        fPlaceholderTile.SetSize(0, 0);
    } else if (w != h || (w != 256 && w != 512)) {
        throw Platform::EArgumentError(
            Platform::Format("placeholder tile of %d x %d pixels: a cell's picture is 256 x 256, or 512 x 512 "
                             "for device scale 2",
                             w, h));
    } else {
        Platform::TBitmap copy(w, h);
        copy.Fill(kPlaceholderPixel);
        copy.Canvas().Draw(0, 0, tile);
        // The layer is opaque: a bitmap's alpha would otherwise ride along
        // into the map's pixels.
        for (int y = 0; y < h; ++y) {
            Platform::TPixel* row = copy.ScanLine(y);
            for (int x = 0; x < w; ++x) row[x] |= 0xFF000000u;
        }
        fPlaceholderTile.Assign(copy);
    }
    MakePlaceholder();
}

void TVelkMap::SetDevicePixelRatio(double ratio) {
    if (!std::isfinite(ratio) || ratio < 1 || ratio > 4) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", ratio);
        throw Platform::EArgumentError(
            Platform::Format("device pixel ratio %s: a screen has 1 to 4 device pixels per pixel", text));
    }
    fDevicePixelRatio = ratio;
    // Within a millionth of an integer counts as it: a ratio worked out by
    // a host from two sizes need not be exact.
    const int scale = int(std::ceil(ratio - 1e-6));
    if (scale == fDeviceScale) return;
    StopMotion();
    fDeviceScale = scale;
    LoadScaledImages();
    Picture().Bitmap().Canvas().SetScale(scale);
    fTileMemory.SetTileSide(CellSide());
    if (!fTileMemorySet) fTileMemory.SetMaxBytes(kDefaultTileMemoryBytes * std::size_t(scale) * std::size_t(scale));
    // The pictures kept for a zoom's start are of the old size.
    fMapPicture.SetSize(0, 0);
    fZoomPicture.SetSize(0, 0);
    DropComposed();
    fLayersChanged.store(true, std::memory_order_release);
    // A view that was loaded is loaded again at the new density; one never
    // loaded waits for its application's first load.
    if (fRestZoom >= 0) {
        ResizeView(Width(), Height());
    } else {
        MapResize();
    }
}

void TVelkMap::SetScaleSuffix(const std::string& value) {
    Platform::CheckHeaderText("the scale suffix", value);
    fScaleSuffix = value;
}

}  // namespace Velkmap
