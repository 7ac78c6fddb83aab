// TVelkMap::CopySurround: the map beyond the view, for a host to show while
// a frame of a larger size is made.
#include <velkmap/VelkMap.h>

#include <algorithm>
#include <cstring>

namespace Velkmap {

void TVelkMap::CopySurround(Platform::TPixel* out, int width, int height, std::ptrdiff_t stride, int left, int top,
                            Platform::TPixel fill) const {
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
    // Columns of `out` that the layer reaches: x + dx in [0, from.Width()).
    const int x0 = std::clamp(-dx, 0, width);
    const int x1 = std::clamp(from.Width() - dx, x0, width);
    for (int y = 0; y < height; ++y) {
        Platform::TPixel* row = out + std::ptrdiff_t(y) * stride;
        const int ly = y + dy;
        if (ly < 0 || ly >= from.Height()) {
            std::fill(row, row + width, fill);
            continue;
        }
        std::fill(row, row + x0, fill);
        std::memcpy(row + x0, from.ScanLine(ly) + x0 + dx, std::size_t(x1 - x0) * sizeof(Platform::TPixel));
        std::fill(row + x1, row + width, fill);
    }
}

}  // namespace Velkmap
