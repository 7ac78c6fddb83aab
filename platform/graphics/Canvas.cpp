// TCanvas: construction, pixels, rectangle fills and Draw of pictures.
#include <platform/graphics/Canvas.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <platform/graphics/BitBlt.h>
#include <platform/graphics/Bitmap.h>
#include <platform/graphics/Raster.h>

namespace Platform {

TCanvas::TCanvas(TBitmap& bitmap) : bitmap_(bitmap) {}

TRect TCanvas::ClipRect() const { return {0, 0, bitmap_.Width(), bitmap_.Height()}; }

void TCanvas::FillRect(const TRect& rect) {
    if (Brush.Style == bsClear) return;
    const TRect r = rect.Normalized().Intersected(ClipRect());
    if (r.IsEmpty()) return;
    const TPixel value = ColorToPixel(Brush.Color);
    for (int y = r.Top; y < r.Bottom; ++y) {
        std::fill(bitmap_.ScanLine(y) + r.Left, bitmap_.ScanLine(y) + r.Right, value);
    }
}

TColor TCanvas::Pixels(int x, int y) const {
    if (unsigned(x) >= unsigned(bitmap_.Width()) || unsigned(y) >= unsigned(bitmap_.Height())) {
        return kInvalidColor;
    }
    return PixelToColor(bitmap_.ScanLine(y)[x]);
}

void TCanvas::SetPixels(int x, int y, TColor color) { Raster::PutPixel(bitmap_, x, y, ColorToPixel(color)); }

void TCanvas::Draw(int x, int y, const TGraphic& graphic) {
    if (&graphic == &bitmap_) {
        // Drawing a bitmap onto itself may overlap; the block transfer
        // orders its rows for that.
        BitBlt(bitmap_, x, y, bitmap_.Width(), bitmap_.Height(), bitmap_, 0, 0, SRCCOPY);
        return;
    }
    // The far edges are clamped in 64 bits, so that no position overflows.
    const TRect target{std::max(x, 0), std::max(y, 0),
                       int(std::min<std::int64_t>(std::int64_t(x) + graphic.Width(), bitmap_.Width())),
                       int(std::min<std::int64_t>(std::int64_t(y) + graphic.Height(), bitmap_.Height()))};
    if (target.IsEmpty()) return;
    const int sx = target.Left - x;
    const int w = target.Width();
    for (int dy = target.Top; dy < target.Bottom; ++dy) {
        const int sy = dy - y;
        const TPixel* src = graphic.PixelRow(sy) + sx;
        TPixel* dst = bitmap_.ScanLine(dy) + target.Left;
        switch (graphic.RowKind(sy)) {
            case TRowKind::Transparent:
                break;
            case TRowKind::Opaque:
                std::memcpy(dst, src, std::size_t(w) * 4);
                break;
            case TRowKind::Mixed:
                for (int i = 0; i < w; ++i) {
                    const std::uint32_t a = PixelAlpha(src[i]);
                    if (a == 255) {
                        dst[i] = src[i];
                    } else if (a != 0) {
                        dst[i] = Raster::Blend(dst[i], src[i], a);
                    }
                }
                break;
        }
    }
}

}  // namespace Platform
