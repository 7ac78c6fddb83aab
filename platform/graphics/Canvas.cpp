// TCanvas: construction, pixels, rectangle fills and Draw of pictures.
#include <platform/graphics/Canvas.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include <platform/core/Exceptions.h>
#include <platform/core/Text.h>

#include <platform/graphics/BitBlt.h>
#include <platform/graphics/Bitmap.h>
#include <platform/graphics/Raster.h>
#include <platform/graphics/Resample.h>

namespace Platform {

// Writes fills, single pixels and pictures into a bitmap held by reference, which must therefore
// outlive the canvas. The scale picks the path: at 1 coordinates are used as they are, above 1
// they are multiplied in 64 bits before they are clipped. Draw first enlarges a picture where the
// scale asks for it and hands it to DrawDevice, which converts the position and passes it on to
// DrawAt. There the picture is clipped, and each row is skipped, copied or blended according to
// its kind.
TCanvas::TCanvas(TBitmap& bitmap) : bitmap_(bitmap) {}

TRect TCanvas::ClipRect() const {
    // Rounding up keeps a last block that is only partly on the bitmap: 101 device pixels at scale
    // 2 give (101 + 1) / 2 = 51.
    return {0, 0, (bitmap_.Width() + scale_ - 1) / scale_, (bitmap_.Height() + scale_ - 1) / scale_};
}

void TCanvas::SetScale(int scale) {
    if (scale < 1 || scale > 4) throw EGraphicsError(Format("canvas scale %d: 1 to 4 device pixels a pixel", scale));
    scale_ = scale;
}

TFont TCanvas::DeviceFont() const {
    TFont font = Font;
    font.PixelsPerInch *= scale_;
    return font;
}

namespace {

// A logical rectangle's device pixels, clipped to the bitmap, in 64 bits so
// that no corner overflows.
TRect DeviceRect(const TRect& r, int scale, const TBitmap& bitmap) {
    const auto side = [scale](int v, int limit) {
        // The clamp is also the clipping: at scale 2 on a bitmap 100 wide, sides -5 and 60 become
        // 0 and 100. A rectangle wholly outside ends with two equal sides, so FillRect leaves
        // early.
        return int(std::clamp<std::int64_t>(std::int64_t(v) * scale, 0, limit));
    };
    return {side(r.Left, bitmap.Width()), side(r.Top, bitmap.Height()), side(r.Right, bitmap.Width()),
            side(r.Bottom, bitmap.Height())};
}

}  // namespace

void TCanvas::FillRect(const TRect& rect) {
    if (Brush.Style == bsClear) return;
    const TRect r = scale_ == 1 ? rect.Normalized().Intersected(ClipRect())
                                : DeviceRect(rect.Normalized(), scale_, bitmap_);
    if (r.IsEmpty()) return;
    const TPixel value = ColorToPixel(Brush.Color);
    for (int y = r.Top; y < r.Bottom; ++y) {
        std::fill(bitmap_.ScanLine(y) + r.Left, bitmap_.ScanLine(y) + r.Right, value);
    }
}

TColor TCanvas::Pixels(int x, int y) const {
    if (scale_ != 1) {
        const std::int64_t dx = std::int64_t(x) * scale_;
        const std::int64_t dy = std::int64_t(y) * scale_;
        if (dx < 0 || dy < 0 || dx >= bitmap_.Width() || dy >= bitmap_.Height()) return kInvalidColor;
        return PixelToColor(bitmap_.ScanLine(int(dy))[dx]);
    }
    // As unsigned, a negative coordinate is larger than any width or height, so one comparison
    // checks both ends.
    if (unsigned(x) >= unsigned(bitmap_.Width()) || unsigned(y) >= unsigned(bitmap_.Height())) {
        return kInvalidColor;
    }
    return PixelToColor(bitmap_.ScanLine(y)[x]);
}

void TCanvas::SetPixels(int x, int y, TColor color) {
    if (scale_ == 1) {
        Raster::PutPixel(bitmap_, x, y, ColorToPixel(color));
        return;
    }
    // FillRect paints with the canvas's own Brush, so it is borrowed and put back afterwards. The
    // style must be bsSolid, as FillRect draws nothing with bsClear.
    const TBrush brush = Brush;
    Brush = {color, bsSolid};
    // At INT32_MAX adding 1 in int would overflow; the capped corner equals x or y, which makes an
    // empty rectangle.
    FillRect({x, y, int(std::min<std::int64_t>(std::int64_t(x) + 1, INT32_MAX)),
              int(std::min<std::int64_t>(std::int64_t(y) + 1, INT32_MAX))});
    Brush = brush;
}

namespace {

// A picture enlarged for a scaled canvas; a bitmap's rows stay copied as
// they stand, a PNG image's are blended.
class TEnlarged : public TGraphic {
public:
    TEnlarged(const TPixel* pixels, int w, int h, int scale, bool copied) : width_(w * scale), height_(h * scale) {
        pixels_.resize(std::size_t(width_) * std::size_t(height_));
        ResampleBilinear(pixels, w, w, h, pixels_.data(), width_, width_, height_);
        // Rows begin as Opaque, so a copied picture is finished here and its alpha bytes play no
        // part in DrawAt.
        rows_.resize(std::size_t(height_), TRowKind::Opaque);
        if (copied) return;
        // Kinds are worked out from the enlarged pixels, not carried over, because a row
        // interpolated between an opaque and a transparent one can be Mixed.
        for (int y = 0; y < height_; ++y) {
            const TPixel* row = PixelRow(y);
            bool opaque = true;
            bool transparent = true;
            for (int x = 0; x < width_; ++x) {
                opaque = opaque && (row[x] >> 24) == 0xFF;
                transparent = transparent && (row[x] >> 24) == 0;
            }
            rows_[std::size_t(y)] = opaque ? TRowKind::Opaque : (transparent ? TRowKind::Transparent : TRowKind::Mixed);
        }
    }
    int Width() const override { return width_; }
    int Height() const override { return height_; }

protected:
    const TPixel* PixelRow(int y) const override { return pixels_.data() + std::size_t(y) * std::size_t(width_); }
    TRowKind RowKind(int y) const override { return rows_[std::size_t(y)]; }

private:
    int width_;
    int height_;
    std::vector<TPixel> pixels_;
    std::vector<TRowKind> rows_;
};

}  // namespace

void TCanvas::Draw(int x, int y, const TGraphic& graphic) {
    if (scale_ == 1 || graphic.Empty()) {
        DrawAt(x, y, graphic);
        return;
    }
    // The source's pixels in one block, and whether every row is copied (a
    // bitmap) rather than blended.
    const int w = graphic.Width();
    const int h = graphic.Height();
    // Since the source is copied out in full before anything is written, the canvas's own bitmap
    // can be drawn here too.
    std::vector<TPixel> source(std::size_t(w) * std::size_t(h));
    bool copied = true;
    for (int row = 0; row < h; ++row) {
        std::memcpy(&source[std::size_t(row) * std::size_t(w)], graphic.PixelRow(row), std::size_t(w) * 4);
        // A single row that is not Opaque makes the whole picture take the blended path.
        copied = copied && graphic.RowKind(row) == TRowKind::Opaque;
    }
    const TEnlarged enlarged(source.data(), w, h, scale_, copied);
    DrawDevice(x, y, enlarged);
}

void TCanvas::DrawDevice(int x, int y, const TGraphic& graphic) {
    const auto device = [this](int v) {
        // Clamping keeps a far position off the bitmap instead of wrapping it back: 1000000000 at
        // scale 4 becomes INT32_MAX.
        return int(std::clamp<std::int64_t>(std::int64_t(v) * scale_, INT32_MIN, INT32_MAX));
    };
    DrawAt(device(x), device(y), graphic);
}

void TCanvas::DrawAt(int x, int y, const TGraphic& graphic) {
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
    // Columns cut off on the left are skipped in the source: x = -3 with a picture 10 wide gives
    // Left 0, Right at most 7 and sx 3.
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
                    // Only alphas 1 to 254 need Blend; 255 replaces the pixel and 0 leaves it.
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
