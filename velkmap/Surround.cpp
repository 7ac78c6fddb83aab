// TVelkMap::CopySurround: the map beyond the view, for a host to show while
// a frame of a larger size is made.
#include <velkmap/VelkMap.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "Fallback.h"

namespace Velkmap {

namespace {

// Floor division for the global pixels left and above the world's corner.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

void TVelkMap::CopySurround(Platform::TPixel* out, int width, int height, std::ptrdiff_t stride, int left, int top,
                            Platform::TPixel fill) {
    const int s = fDeviceScale;
    // The view's corner in the layer, in device pixels.
    const int sx = (256 + OffsetX) * s;
    const int sy = (256 + OffsetY) * s;
    Platform::TCanvasLock lock(fMapLayer->Canvas());
    const Platform::TBitmap& map = fMapLayer->Picture().Bitmap();
    // The composed picture carries the overlays too, where it is current;
    // the map layer alone is what the last pass copied from otherwise.
    const Platform::TBitmap& from =
        fComposedValid && fComposed && fComposed->Width() == map.Width() && fComposed->Height() == map.Height()
            ? *fComposed
            : map;
    const int dx = sx - left;
    const int dy = sy - top;
    // The layer's box in `out`: x + dx in [0, from.Width()), y + dy likewise.
    const int x0 = std::clamp(-dx, 0, width);
    const int x1 = std::clamp(from.Width() - dx, x0, width);
    const int y0 = std::clamp(-dy, 0, height);
    const int y1 = std::clamp(from.Height() - dy, y0, height);
    for (int y = 0; y < height; ++y) {
        Platform::TPixel* row = out + std::ptrdiff_t(y) * stride;
        if (y < y0 || y >= y1) {
            std::fill(row, row + width, fill);
        } else {
            std::fill(row, row + x0, fill);
            std::fill(row + x1, row + width, fill);
        }
    }
    // Beyond the layer (its margin is thin on the side the view's corner
    // sits near), the tiles the memory still holds from where the view was.
    std::int32_t gx = 0;
    std::int32_t gy = 0;
    if ((x0 > 0 || x1 < width || y0 > 0 || y1 < height) && ViewPixel(0, 0, gx, gy)) {
        const int cell = CellSide();
        const int z = ShownZoom();
        const std::int64_t world = std::int64_t(1) << z;
        // The global device pixel of out's (0, 0).
        const std::int64_t ox = std::int64_t(gx) * s - left;
        const std::int64_t oy = std::int64_t(gy) * s - top;
        const std::string_view scale = CurrentTileSettings().NameScale();
        for (std::int64_t ty = std::max<std::int64_t>(FloorDiv(oy, cell), 0);
             ty <= std::min(FloorDiv(oy + height - 1, cell), world - 1); ++ty) {
            for (std::int64_t tx = std::max<std::int64_t>(FloorDiv(ox, cell), 0);
                 tx <= std::min(FloorDiv(ox + width - 1, cell), world - 1); ++tx) {
                const int cx0 = int(std::max<std::int64_t>(tx * cell - ox, 0));
                const int cy0 = int(std::max<std::int64_t>(ty * cell - oy, 0));
                const int cx1 = int(std::min<std::int64_t>(tx * cell - ox + cell, width));
                const int cy1 = int(std::min<std::int64_t>(ty * cell - oy + cell, height));
                if (cx0 >= x0 && cx1 <= x1 && cy0 >= y0 && cy1 <= y1) continue;
                const Tilepipe::TTilePixels pixels =
                    fTileMemory.Get(TileFileName(fCachePath, z, std::int32_t(tx), std::int32_t(ty), scale));
                if (!pixels || pixels->size() != std::size_t(cell) * std::size_t(cell)) continue;
                for (int y = cy0; y < cy1; ++y) {
                    const std::int64_t ry = oy + y - ty * cell;
                    const std::int64_t rx = ox + cx0 - tx * cell;
                    std::memcpy(out + std::ptrdiff_t(y) * stride + cx0,
                                pixels->data() + std::size_t(ry) * std::size_t(cell) + std::size_t(rx),
                                std::size_t(cx1 - cx0) * sizeof(Platform::TPixel));
                }
            }
        }
    }
    for (int y = y0; y < y1; ++y) {
        std::memcpy(out + std::ptrdiff_t(y) * stride + x0, from.ScanLine(y + dy) + x0 + dx,
                    std::size_t(x1 - x0) * sizeof(Platform::TPixel));
    }
}

}  // namespace Velkmap
