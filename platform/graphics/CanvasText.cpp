// TCanvas text: TextOut, TextWidth and TextHeight through the font engine.
#include <algorithm>
#include <cstdint>

#include <platform/graphics/Bitmap.h>
#include <platform/graphics/Canvas.h>
#include <platform/graphics/FontEngine.h>
#include <platform/graphics/Raster.h>

namespace Platform {

namespace {

// Rounds device pixels up to whole logical ones, so that a partly used logical pixel still counts:
// 21 at scale 2 gives 11. Zero and negative values come back unchanged, without being divided.
int RoundUp(int v, int scale) { return v <= 0 ? v : (v + scale - 1) / scale; }

}  // namespace

void TCanvas::TextOut(int x, int y, std::string_view text) {
    // The other overload adds glyph offsets and advances to device positions without scaling them,
    // so at any scale but 1 the run has to be laid out with DeviceFont().
    TextOut(x, y, TFontEngine::Instance().Layout(scale_ == 1 ? Font : DeviceFont(), text));
}

void TCanvas::TextOut(int logicalX, int logicalY, const TTextRun& run) {
    const TFontMetrics& m = run.Metrics;
    const int s = scale_;
    // The product is formed in 64 bits and then clamped: 2000000000 at scale 2 becomes 2147483647
    // rather than overflowing into a negative position.
    const int x = int(std::clamp<std::int64_t>(std::int64_t(logicalX) * s, INT32_MIN, INT32_MAX));
    const int y = int(std::clamp<std::int64_t>(std::int64_t(logicalY) * s, INT32_MIN, INT32_MAX));
    if (Brush.Style != bsClear) {
        // The box in whole logical pixels, as TextWidth and TextHeight give it.
        const std::int64_t bw = std::int64_t(RoundUp(run.Width, s)) * s;
        const std::int64_t bh = std::int64_t(RoundUp(m.Height, s)) * s;
        // Left and top are raised to 0, right and bottom lowered to the bitmap's size. The sums
        // are made in 64 bits because x may already sit at the end of the int range.
        const TRect r{std::max(x, 0), std::max(y, 0), int(std::min<std::int64_t>(std::int64_t(x) + bw, bitmap_.Width())),
                      int(std::min<std::int64_t>(std::int64_t(y) + bh, bitmap_.Height()))};
        const TPixel value = ColorToPixel(Brush.Color);
        // The rectangle excludes its right edge, while the span is given its last pixel, hence
        // Right - 1.
        for (int row = r.Top; row < r.Bottom; ++row) Raster::FillSpan(bitmap_, row, r.Left, r.Right - 1, value);
    }
    const TPixel ink = ColorToPixel(Font.Color);
    // 64-bit positions: a text placed near the ends of the integer range
    // is clipped, not wrapped around.
    const std::int64_t baseline = std::int64_t(y) + m.Ascent;
    const std::int64_t w = bitmap_.Width();
    const std::int64_t h = bitmap_.Height();
    std::int64_t penX = x;
    for (const auto& glyph : run.Glyphs) {
        const std::int64_t gx = penX + glyph->Left;
        const std::int64_t gy = baseline - glyph->Top;
        // The glyph box is cut to the bitmap, keeping x0, x1, y0 and y1 within it. A glyph 10 wide
        // at gx = -3 gives x0 = 0 and x1 = 7, and its coverage is then read from column 3, as px -
        // gx.
        const int x0 = int(std::clamp<std::int64_t>(gx, 0, w));
        const int x1 = int(std::clamp<std::int64_t>(gx + glyph->Width, 0, w));
        const int y0 = int(std::clamp<std::int64_t>(gy, 0, h));
        const int y1 = int(std::clamp<std::int64_t>(gy + glyph->Height, 0, h));
        for (int py = y0; py < y1; ++py) {
            // Coverage rows are packed Width bytes apart, and py is at least gy here, so the row
            // offset is not negative.
            const std::uint8_t* cov = glyph->Coverage.data() + std::size_t(py - gy) * std::size_t(glyph->Width);
            TPixel* dst = bitmap_.ScanLine(py);
            for (int px = x0; px < x1; ++px) {
                const std::uint32_t a = cov[px - gx];
                // Full coverage stores the ink without reading the old pixel, and zero coverage
                // leaves the pixel alone. Only the edge values between them need blending.
                if (a == 255) {
                    dst[px] = ink;
                } else if (a != 0) {
                    dst[px] = Raster::Blend(dst[px], ink, a);
                }
            }
        }
        // The pen advances even when the glyph had no visible pixels, so spaces and clipped glyphs
        // still shift what follows.
        penX += glyph->Advance;
    }
    if (Font.Style.Contains(fsUnderline) || Font.Style.Contains(fsStrikeOut)) {
        const int thick = m.UnderlineThickness;
        const int right = int(std::min<std::int64_t>(std::int64_t(x) + run.Width - 1, w));
        auto bar = [&](std::int64_t top) {
            // top may lie outside the int range. Starting no higher than row -1 and stopping at
            // the bitmap's height keeps the cast of row to int exact.
            for (std::int64_t row = std::max<std::int64_t>(top, -1); row < std::min(top + thick, h); ++row) {
                Raster::FillSpan(bitmap_, int(row), x, right, ink);
            }
        };
        // The position is the middle of the bar, so half the thickness is taken off to get its
        // top: with the baseline at 20, position 2 and thickness 3, rows 21 to 23 are filled.
        if (Font.Style.Contains(fsUnderline)) bar(baseline + m.UnderlinePosition - thick / 2);
        if (Font.Style.Contains(fsStrikeOut)) bar(baseline - m.Ascent / 3 - thick / 2);
    }
}

// Measures with the same font choice as TextOut, then converts to logical pixels. TextOut
// multiplies the same rounded value by the scale for its background box, so the two must be
// changed together.
int TCanvas::TextWidth(std::string_view text) {
    if (scale_ == 1) return TFontEngine::Instance().Layout(Font, text).Width;
    return RoundUp(TFontEngine::Instance().Layout(DeviceFont(), text).Width, scale_);
}

// The text is ignored: the result is the font's line height, the same for an empty string as for
// any other.
int TCanvas::TextHeight(std::string_view) {
    if (scale_ == 1) return TFontEngine::Instance().Metrics(Font).Height;
    return RoundUp(TFontEngine::Instance().Metrics(DeviceFont()).Height, scale_);
}

}  // namespace Platform
