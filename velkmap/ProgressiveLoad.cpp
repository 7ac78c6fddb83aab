// TVelkMap::RequestLoad: the non-blocking load. Cells go to the tile queue,
// visible ones nearest the middle first; each tile drawn asks for a pass; a
// newer request replaces an older one; a pan by whole tiles keeps the pixels
// the layer already holds.
#include <velkmap/VelkMap.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include <platform/core/Numbers.h>
#include <platform/core/Text.h>
#include <platform/core/Thread.h>
#include <platform/graphics/BitBlt.h>
#include <platform/graphics/Canvas.h>
#include <velkmap/Fallback.h>
#include <velkmap/GeoPixel.h>

namespace Velkmap {

namespace {

// Moves the layer's pixels by (dx, dy) pixels; what moves out is lost, what
// comes in keeps the old pixels until its cell is drawn.
void MovePixels(Platform::TBitmap& b, int dx, int dy) {
    const int w = b.Width();
    const int h = b.Height();
    if (std::abs(dx) >= w || std::abs(dy) >= h) return;
    const int span = w - std::abs(dx);
    const int from = dx < 0 ? -dx : 0;
    const int to = dx < 0 ? 0 : dx;
    const auto moveRow = [&](int src, int dst) {
        std::memmove(b.ScanLine(dst) + to, b.ScanLine(src) + from, std::size_t(span) * sizeof(Platform::TPixel));
    };
    if (dy > 0) {
        for (int y = h - 1; y >= dy; --y) moveRow(y - dy, y);
    } else {
        for (int y = 0; y < h + dy; ++y) moveRow(y - dy, y);
    }
}

// Whether cell index's part of a layer `size` pixels long (cells of `cell`
// pixels) lies wholly in what a move by `shift` pixels brought: new pixel p
// came from old p - shift.
bool Covered(int index, int cell, int shift, int size) {
    const int from = index * cell;
    const int to = std::min((index + 1) * cell, size);
    return from >= std::max(0, shift) && to <= std::min(size, size + shift);
}

// Parent tiles a load may read from the disk cache for cells memory cannot
// fill: a parent covers 4 to 1024 cells, so a few fill a whole view.
constexpr int kDiskParentsPerLoad = 8;

struct TCell {
    int Column;  // from 0
    int Row;
    bool Visible;
    std::int64_t Distance;  // squared, from the view's middle to the cell's
};

}  // namespace

void TVelkMap::RequestLoad(double LatMap, double LonMap) {
    StopMotion();
    RequestGrid(LatMap, LonMap, TViewPlacement::Centre);
}

void TVelkMap::Load(double LatMap, double LonMap, TViewPlacement placement) {
    if (fLoadMode == TLoadMode::Progressive) {
        RequestGrid(LatMap, LonMap, placement);
    } else {
        LoadGrid(LatMap, LonMap, placement);
    }
}

TLoadProgress TVelkMap::LoadProgress() const {
    const std::lock_guard<std::mutex> guard(fQueue.Lock());
    const TGridState& grid = fQueue.Grid();
    TLoadProgress p;
    p.Cells = grid.Cells;
    p.Done = grid.Cells - grid.Remaining;
    p.VisibleCells = grid.VisibleCells;
    p.VisibleDone = grid.VisibleCells - grid.VisibleRemaining;
    return p;
}

bool TVelkMap::Loading() const {
    const std::lock_guard<std::mutex> guard(fQueue.Lock());
    return fQueue.Grid().Remaining > 0;
}

void TVelkMap::RequestGrid(double LatMap, double LonMap, TViewPlacement placement) {
    RequireFinite("RequestLoad", LatMap, LonMap);
    const std::uint64_t generation = ++fLoadGeneration;
    fHostStalls = std::make_shared<Tilepipe::THostStalls>();
    const std::int32_t dragX = placement == TViewPlacement::KeepDrag ? OffsetX - fRestX : 0;
    const std::int32_t dragY = placement == TViewPlacement::KeepDrag ? OffsetY - fRestY : 0;
    const TGridPlan plan = PlanGrid(LatMap, LonMap);
    const int cells = plan.Columns * plan.Rows;
    fProgressIndex = 0;
    {
        // Raised ahead of the new grid, so the old one stops being drawn first.
        Platform::TCanvasLock lock(fMapLayer->Canvas());
        const std::lock_guard<std::mutex> guard(fQueue.Lock());
        // With the generation, under the queue's lock: a tile of the old
        // load counts under that lock while its generation is current, so
        // it is counted before the reset or not at all.
        fStats.Reset(cells, fTileSize);
        fQueue.Waiting().clear();
        fQueue.Grid().Generation = generation;
        fQueue.Grid().Remaining = 0;
        fQueue.Grid().VisibleRemaining = 0;
        fQueue.Grid().FirstShown = false;
    }
    if (fBeginLoadEvent) {
        fBeginLoadEvent(cells);
        if (fLoadGeneration != generation) return;
    }
    PlaceCorner(plan, dragX, dragY);
    const TTileSettings settings = CurrentTileSettings();
    // Pixels and transfers of another source (another server or MBTiles
    // file, another cache folder, offline or not) are not this grid's: a
    // host that changes the source and loads again gets every cell anew.
    std::string source = settings.SiteOSM + '\n' + fCachePath + (settings.Offline ? "\noffline" : "") + '\n' +
                         std::to_string(settings.TileSize) + settings.ScaleSuffix + '\n' +
                         std::to_string(settings.CellSide);
    const bool sameSource = source == fGridSource;
    fGridSource = std::move(source);

    int remaining = 0;
    {
        Platform::TCanvasLock lock(fMapLayer->Canvas());
        std::unique_lock<std::mutex> guard(fQueue.Lock());
        TGridState& grid = fQueue.Grid();
        const TGridState old = grid;
        Platform::TBitmap& layer = fMapLayer->Picture().Bitmap();
        const int cellSide = CellSide();
        grid.Place(plan.Zoom, plan.tx0, plan.ty0, plan.Columns, plan.Rows, layer.Width(), layer.Height(), false, cellSide);
        const int dx = plan.tx0 - old.tx0;
        const int dy = plan.ty0 - old.ty0;
        if (sameSource && old.SameShape(grid) && std::abs(dx) < plan.Columns && std::abs(dy) < plan.Rows) {
            // A pan by whole tiles: the pixels move, drawn cells stay drawn.
            if (dx != 0 || dy != 0) MovePixels(layer, -dx * cellSide, -dy * cellSide);
            for (int c = 0; c < plan.Columns; ++c) {
                for (int r = 0; r < plan.Rows; ++r) {
                    const std::int32_t tx = plan.tx0 + c;
                    const std::int32_t ty = plan.ty0 + r;
                    // Kept only when every pixel of the cell that the layer holds
                    // came along: a cell the old layer held only in part is
                    // loaded again.
                    const bool whole = Covered(c, cellSide, -dx * cellSide, layer.Width()) &&
                                       Covered(r, cellSide, -dy * cellSide, layer.Height());
                    if (whole && old.Holds(plan.Zoom, tx, ty) && old.Drawn[std::size_t(old.Index(tx, ty))]) {
                        grid.Drawn[std::size_t(grid.Index(tx, ty))] = true;
                    }
                }
            }
        }

        // The view's window in the layer, for the order of the cells.
        const std::int64_t midX = 256 + OffsetX + Width() / 2;
        const std::int64_t midY = 256 + OffsetY + Height() / 2;
        const std::int64_t viewLeft = 256 + OffsetX;
        const std::int64_t viewTop = 256 + OffsetY;
        const auto inView = [&](int c, int r) {
            return c * 256 + 256 > viewLeft && c * 256 < viewLeft + Width() && r * 256 + 256 > viewTop &&
                   r * 256 < viewTop + Height();
        };

        // Tiles in flight that the new grid still wants are taken over: they
        // land in their new cell. The others are aborted.
        std::vector<bool> claimed(std::size_t(cells), false);
        std::vector<TCell> taken;
        for (const TTileQueue::TJobPtr& job : fQueue.InFlight()) {
            // An aborted transfer cannot be taken over: its cell gets a new job.
            if (job->Abort.Aborted()) continue;
            const bool wanted = sameSource && grid.Holds(job->zoom, job->xtile, job->ytile) &&
                                !grid.Drawn[std::size_t(grid.Index(job->xtile, job->ytile))] &&
                                !claimed[std::size_t(grid.Index(job->xtile, job->ytile))];
            if (!wanted) {
                // No grid shows it any more: its transfer ends now.
                if (job->Generation != generation) job->Abort.Abort();
                continue;
            }
            const auto i = std::size_t(grid.Index(job->xtile, job->ytile));
            claimed[i] = true;
            job->Generation = generation;
            job->x = (job->xtile - plan.tx0) * cellSide;
            job->y = (job->ytile - plan.ty0) * cellSide;
            job->Visible = inView(job->xtile - plan.tx0, job->ytile - plan.ty0);
            taken.push_back({job->xtile - plan.tx0, job->ytile - plan.ty0, job->Visible, 0});
            ++remaining;
        }

        std::vector<TCell> wanted;
        for (int c = 0; c < plan.Columns; ++c) {
            for (int r = 0; r < plan.Rows; ++r) {
                const std::int32_t tx = plan.tx0 + c;
                const std::int32_t ty = plan.ty0 + r;
                const auto i = std::size_t(grid.Index(tx, ty));
                if (grid.Drawn[i]) {
                    fStats.Add(TTileOutcome::Kept);
                    continue;
                }
                if (claimed[i]) continue;
                if (tx < 0 || ty < 0) {
                    fMapLayer->Canvas().Draw(c * cellSide, r * cellSide, *fEmptyMapOf[std::size_t(fDeviceScale)]);
                    grid.Drawn[i] = true;
                    fStats.Add(TTileOutcome::OutsideWorld);
                    continue;
                }
                const std::int64_t cellX = c * 256 + 128 - midX;
                const std::int64_t cellY = r * 256 + 128 - midY;
                wanted.push_back({c, r, inView(c, r), cellX * cellX + cellY * cellY});
            }
        }
        std::stable_sort(wanted.begin(), wanted.end(), [](const TCell& a, const TCell& b) {
            if (a.Visible != b.Visible) return a.Visible;
            return a.Distance < b.Distance;
        });
        std::int64_t order = 0;
        for (const TCell& cell : wanted) {
            auto job = std::make_shared<TTileJob>();
            job->xtile = plan.tx0 + cell.Column;
            job->ytile = plan.ty0 + cell.Row;
            job->zoom = static_cast<std::uint8_t>(plan.Zoom);
            job->filename = TileFileName(fCachePath, plan.Zoom, job->xtile, job->ytile, settings.NameScale());
            job->Settings = settings;
            job->Generation = generation;
            job->x = cell.Column * cellSide;
            job->y = cell.Row * cellSide;
            job->Visible = cell.Visible;
            job->Order = order++;
            fQueue.Waiting().push_back(std::move(job));
        }
        remaining += static_cast<int>(wanted.size());
        grid.Remaining = remaining;
        grid.Cells = cells;
        grid.VisibleCells = 0;
        for (int c = 0; c < plan.Columns; ++c) {
            for (int r = 0; r < plan.Rows; ++r) grid.VisibleCells += inView(c, r) ? 1 : 0;
        }
        grid.VisibleRemaining = 0;
        for (const TCell& cell : wanted) grid.VisibleRemaining += cell.Visible ? 1 : 0;
        for (const TCell& cell : taken) grid.VisibleRemaining += cell.Visible ? 1 : 0;

        // The loaders start on their transfers while the cells get the best
        // pixels other levels have; the canvas lock keeps any tile from being
        // drawn before the pixels it replaces.
        guard.unlock();
        fQueue.Wake();
        TFallbackSources sources{&fTileMemory, fCachePath, kDiskParentsPerLoad, settings.TileSize, cellSide};
        const auto fill = [&](const TCell& c) {
            FillCell(layer, c.Column * cellSide, c.Row * cellSide, plan.Zoom, plan.tx0 + c.Column,
                     plan.ty0 + c.Row, sources, fPlaceholder);
        };
        // Visible cells first: they take the disk budget.
        for (const TCell& cell : wanted) fill(cell);
        for (const TCell& cell : taken) fill(cell);
    }
    // The view changed: its first picture goes out without waiting a frame.
    fUrgentPass.store(true, std::memory_order_release);
    RequestPass();
    if (remaining == 0) TileArrived(generation, true, false, false);
}

void TVelkMap::TileArrived(std::uint64_t generation, bool ended, bool visible, bool urgent) {
    // Safe on any thread: the pass request is an event, the load events go
    // to the main thread, where a newer load makes them moot. A margin tile
    // changes nothing on the picture: no pass for it. The first tile a view
    // shows and the one that completes it are composed at once, the others
    // at most one pass a frame.
    if (urgent) fUrgentPass.store(true, std::memory_order_release);
    if (visible || ended) Platform::SetEvent(fWorkerDrawEvent);
    Platform::QueueOnMainThread(this, [this, generation, ended] {
        if (generation != fLoadGeneration) return;
        if (fLoadEvent) fLoadEvent(fProgressIndex++);
        if (generation != fLoadGeneration || !ended) return;
        fLastLoadStats = fStats.Snapshot();
        if (fEndLoadEvent) fEndLoadEvent();
    });
}

}  // namespace Velkmap
