// TVelkMap::LoadMap: the tile grid around the centre, handed to the workers.
#include <velkmap/VelkMap.h>

#include <platform/core/Event.h>
#include <platform/core/Numbers.h>
#include <platform/core/Text.h>
#include <platform/graphics/Canvas.h>
#include <tileosm/Tileosm.h>
#include <velkmap/GeoPixel.h>

namespace Velkmap {

namespace {

constexpr double kMaxLat = 85.0511;

std::int32_t Nearest(double v) { return Platform::NearestInt32(v, "LoadMap"); }

}  // namespace

void TVelkMap::HandOver(int column, int row, std::int32_t tx, std::int32_t ty) {
    const std::string name = Platform::Format("%s\\%d_%d_%d.png", fCachePath, zoom, tx, ty);
    // First free slot from worker 1 on, scanning again without pause.
    for (;;) {
        for (int i = 1; i <= 5; ++i) {
            TLoadThread& w = *LoadThread[i];
            if (w.Active.load(std::memory_order_acquire)) continue;
            w.filename = name;
            w.x = (column - 1) * 256;
            w.y = (row - 1) * 256;
            w.xtile = tx;
            w.ytile = ty;
            w.zoom = static_cast<std::uint8_t>(zoom);
            w.Settings = CurrentTileSettings();
            // Raised last: the worker reads the slot only after it sees Active.
            w.Active.store(true, std::memory_order_release);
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
    // A load that an exception ended left tiles with the workers; they must
    // land before this grid's, or they would be drawn over it.
    WaitForWorkers();
    if (LatMap != 0) LAT = LatMap;
    if (LonMap != 0) LON = LonMap;
    if (LAT < -kMaxLat) LAT = -kMaxLat;
    if (LAT > kMaxLat) LAT = kMaxLat;
    if (LON < -180) LON = -180;
    if (LON > 180) LON = 180;
    if (zoom < 0) zoom = 0;
    if (zoom > 18) zoom = 18;
    const auto z = static_cast<std::uint8_t>(zoom);

    std::int32_t px = 0;
    std::int32_t py = 0;
    GlobalPixel(LAT, LON, zoom, px, py);
    if (px < 0) px = 0;
    if (py < 0) py = 0;

    const int LW = fMapLayer->Width();
    const int nCols = Nearest(LW / 256.0) + 1;
    const auto probeX = [&](int c) { return Nearest((c * 256.0 + px) - fMapLayer->Width() / 2.0); };
    const auto probeY = [&](int r) { return Nearest((r * 256.0 + py) - fMapLayer->Height() / 2.0); };

    std::int32_t tx0 = 0;
    std::int32_t ty0 = 0;
    Tileosm::PixelsToTile(probeX(1), probeY(1), tx0, ty0);

    if (fBeginLoadEvent) {
        fBeginLoadEvent(nCols * (Nearest(fMapLayer->Height() / 256.0) + 1));
    }

    // A first cell west or north of the world keeps its own (negative)
    // corner, so positions stay right when the layer is larger than the world.
    FirstLAT = -Tileosm::y2lat(ty0, z);
    FirstLON = Tileosm::x2lon(tx0, z);

    int index = 0;
    for (int c = 1; c <= nCols; ++c) {
        const int nRows = Nearest(fMapLayer->Height() / 256.0) + 1;
        for (int r = 1; r <= nRows; ++r) {
            if (fLoadEvent) fLoadEvent(index);
            ++index;
            std::int32_t tx = 0;
            std::int32_t ty = 0;
            Tileosm::PixelsToTile(probeX(c), probeY(r), tx, ty);
            if (tx < 0 || ty < 0) {
                Platform::TCanvasLock lock(fMapLayer->Canvas());
                fMapLayer->Canvas().Draw((c - 1) * 256, (r - 1) * 256, *fEmptyMap);
            } else {
                HandOver(c, r, tx, ty);
            }
        }
    }

    WaitForWorkers();
    if (fEndLoadEvent) fEndLoadEvent();
}

}  // namespace Velkmap
