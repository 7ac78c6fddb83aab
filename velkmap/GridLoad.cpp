// TVelkMap::LoadMap: the tile grid around the centre, handed to the workers.
#include <velkmap/VelkMap.h>

#include <platform/core/Event.h>
#include <platform/core/Numbers.h>
#include <platform/core/Text.h>
#include <platform/graphics/Canvas.h>
#include <tileosm/Tileosm.h>
#include <velkmap/Fallback.h>
#include <velkmap/GeoPixel.h>

namespace Velkmap {

namespace {

constexpr double kMaxLat = 85.0511;

std::int32_t Nearest(double v) { return Platform::NearestInt32(v, "LoadMap"); }

}  // namespace

void TVelkMap::HandOver(int column, int row, std::int32_t tx, std::int32_t ty, int z) {
    const TTileSettings settings = CurrentTileSettings();
    const std::string name = TileFileName(fCachePath, z, tx, ty, settings.NameScale());
    // First free slot from worker 1 on, scanning again without pause.
    for (;;) {
        for (int i = 1; i <= 5; ++i) {
            TLoadThread& w = *LoadThread[i];
            if (w.Active.load(std::memory_order_acquire)) continue;
            w.filename = name;
            w.x = (column - 1) * CellSide();
            w.y = (row - 1) * CellSide();
            w.xtile = tx;
            w.ytile = ty;
            w.zoom = static_cast<std::uint8_t>(z);
            w.Settings = settings;
            // Raised last: the worker reads the slot only after it sees Active.
            w.Active.store(true, std::memory_order_release);
            fQueue.Wake();
            return;
        }
    }
}

void TVelkMap::WaitForWorkers() const {
    for (int i = 1; i <= 5; ++i) {
        while (LoadThread[i]->Active.load(std::memory_order_acquire)) Platform::Sleep(1);
    }
}

void TVelkMap::LoadMap(double LatMap, double LonMap) {
    StopMotion();
    LoadGrid(LatMap, LonMap, TViewPlacement::Centre);
}

TVelkMap::TGridPlan TVelkMap::PlanGrid(double LatMap, double LonMap) {
    if (LatMap != 0) LAT = LatMap;
    if (LonMap != 0) LON = LonMap;
    if (LAT < -kMaxLat) LAT = -kMaxLat;
    if (LAT > kMaxLat) LAT = kMaxLat;
    if (LON < -180) LON = -180;
    if (LON > 180) LON = 180;
    ClampZoom();

    TGridPlan plan;
    plan.Zoom = zoom;
    std::int32_t px = 0;
    std::int32_t py = 0;
    GlobalPixel(LAT, LON, plan.Zoom, px, py);
    if (px < 0) px = 0;
    if (py < 0) py = 0;
    plan.Columns = Nearest(fMapLayer->Width() / 256.0) + 1;
    plan.Rows = Nearest(fMapLayer->Height() / 256.0) + 1;
    // The view's top-left global pixel, so that the centre lands on the
    // middle pixel (W/2, H/2); the grid starts at the tile holding it.
    plan.Left = px - Width() / 2;
    plan.Top = py - Height() / 2;
    Tileosm::PixelsToTile(plan.Left, plan.Top, plan.tx0, plan.ty0);
    return plan;
}

void TVelkMap::PlaceCorner(const TGridPlan& plan, std::int32_t dragX, std::int32_t dragY) {
    const auto z = static_cast<std::uint8_t>(plan.Zoom);
    // A first cell west or north of the world keeps its own (negative)
    // corner, so positions stay right when the layer is larger than the world.
    FirstLAT = -Tileosm::y2lat(plan.ty0, z);
    FirstLON = Tileosm::x2lon(plan.tx0, z);
    // The view's window inside the layer: the sub-tile remainder of the
    // centre, in (-256, 0], plus whatever drag the caller carries over.
    std::int32_t cx = 0;
    std::int32_t cy = 0;
    OriginPixel(cx, cy);
    fRestX = plan.Left - cx - 256;
    fRestY = plan.Top - cy - 256;
    fRestZoom = plan.Zoom;
    OffsetX = fRestX + dragX;
    OffsetY = fRestY + dragY;
}

void TVelkMap::LoadGrid(double LatMap, double LonMap, TViewPlacement placement) {
    RequireFinite("LoadMap", LatMap, LonMap);
    // A load started from one of this load's event handlers replaces it: this
    // one hands out nothing more once it sees the generation change. A
    // non-blocking load in progress ends here too: its waiting cells are
    // dropped and its tiles in flight are no longer drawn.
    const std::uint64_t generation = ++fLoadGeneration;
    fHostStalls = std::make_shared<Tilepipe::THostStalls>();
    {
        Platform::TCanvasLock lock(fMapLayer->Canvas());
        const std::lock_guard<std::mutex> guard(fQueue.Lock());
        fQueue.Waiting().clear();
        fQueue.Grid() = TGridState{};
        fQueue.Grid().Generation = generation;
    }
    // A load that an exception ended left tiles with the workers; they must
    // land before this grid's, or they would be drawn over it.
    WaitForWorkers();
    // The drag displacement that a fold or a shift carries over to the new grid.
    const std::int32_t dragX = placement == TViewPlacement::KeepDrag ? OffsetX - fRestX : 0;
    const std::int32_t dragY = placement == TViewPlacement::KeepDrag ? OffsetY - fRestY : 0;
    const TGridPlan plan = PlanGrid(LatMap, LonMap);
    const int z = plan.Zoom;
    const int nCols = plan.Columns;
    const auto probeX = [&](int c) { return plan.Left + (c - 1) * 256; };
    const auto probeY = [&](int r) { return plan.Top + (r - 1) * 256; };

    fStats.Reset(nCols * plan.Rows, fTileSize);
    if (fBeginLoadEvent) {
        fBeginLoadEvent(nCols * plan.Rows);
        if (fLoadGeneration != generation) return;
    }
    PlaceCorner(plan, dragX, dragY);
    {
        // Placed before the cells go out, each counted drawn: a stale tile's
        // revalidation that answers while this load still runs draws its new
        // tile into its cell, instead of finding no grid and being lost
        // until the next load.
        Platform::TCanvasLock lock(fMapLayer->Canvas());
        const std::lock_guard<std::mutex> guard(fQueue.Lock());
        fQueue.Grid().Place(z, plan.tx0, plan.ty0, nCols, plan.Rows, fMapLayer->Picture().Bitmap().Width(),
                            fMapLayer->Picture().Bitmap().Height(), true, CellSide());
    }

    int index = 0;
    for (int c = 1; c <= nCols; ++c) {
        const int nRows = Nearest(fMapLayer->Height() / 256.0) + 1;
        for (int r = 1; r <= nRows; ++r) {
            if (fLoadEvent) {
                fLoadEvent(index);
                if (fLoadGeneration != generation) return;
            }
            ++index;
            std::int32_t tx = 0;
            std::int32_t ty = 0;
            Tileosm::PixelsToTile(probeX(c), probeY(r), tx, ty);
            if (tx < 0 || ty < 0) {
                {
                    Platform::TCanvasLock lock(fMapLayer->Canvas());
                    fMapLayer->Canvas().Draw((c - 1) * CellSide(), (r - 1) * CellSide(),
                                             *fEmptyMapOf[std::size_t(fDeviceScale)]);
                }
                fStats.Add(TTileOutcome::OutsideWorld);
            } else {
                HandOver(c, r, tx, ty, z);
            }
        }
    }

    WaitForWorkers();
    {
        // The layer now holds this whole grid: a later non-blocking pan keeps it.
        const std::lock_guard<std::mutex> guard(fQueue.Lock());
        TGridState& grid = fQueue.Grid();
        grid.Generation = generation;
        grid.Place(z, plan.tx0, plan.ty0, nCols, plan.Rows, fMapLayer->Picture().Bitmap().Width(),
                   fMapLayer->Picture().Bitmap().Height(), true, CellSide());
        grid.Remaining = 0;
    }
    fLastLoadStats = fStats.Snapshot();
    if (fEndLoadEvent) fEndLoadEvent();
}

}  // namespace Velkmap
