// TCanvas text: TextOut, TextWidth and TextHeight through the font engine.
#include <algorithm>
#include <cstdint>

#include <platform/graphics/Bitmap.h>
#include <platform/graphics/Canvas.h>
#include <platform/graphics/FontEngine.h>
#include <platform/graphics/Raster.h>

namespace Platform {

void TCanvas::TextOut(int x, int y, std::string_view text) {
    TextOut(x, y, TFontEngine::Instance().Layout(Font, text));
}

void TCanvas::TextOut(int x, int y, const TTextRun& run) {
    const TFontMetrics& m = run.Metrics;
    if (Brush.Style != bsClear) {
        const TRect r{std::max(x, 0), std::max(y, 0),
                      int(std::min<std::int64_t>(std::int64_t(x) + run.Width, bitmap_.Width())),
                      int(std::min<std::int64_t>(std::int64_t(y) + m.Height, bitmap_.Height()))};
        const TPixel value = ColorToPixel(Brush.Color);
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
        const int x0 = int(std::clamp<std::int64_t>(gx, 0, w));
        const int x1 = int(std::clamp<std::int64_t>(gx + glyph->Width, 0, w));
        const int y0 = int(std::clamp<std::int64_t>(gy, 0, h));
        const int y1 = int(std::clamp<std::int64_t>(gy + glyph->Height, 0, h));
        for (int py = y0; py < y1; ++py) {
            const std::uint8_t* cov = glyph->Coverage.data() + std::size_t(py - gy) * std::size_t(glyph->Width);
            TPixel* dst = bitmap_.ScanLine(py);
            for (int px = x0; px < x1; ++px) {
                const std::uint32_t a = cov[px - gx];
                if (a == 255) {
                    dst[px] = ink;
                } else if (a != 0) {
                    dst[px] = Raster::Blend(dst[px], ink, a);
                }
            }
        }
        penX += glyph->Advance;
    }
    if (Font.Style.Contains(fsUnderline) || Font.Style.Contains(fsStrikeOut)) {
        const int thick = m.UnderlineThickness;
        const int right = int(std::min<std::int64_t>(std::int64_t(x) + run.Width - 1, w));
        auto bar = [&](std::int64_t top) {
            for (std::int64_t row = std::max<std::int64_t>(top, -1); row < std::min(top + thick, h); ++row) {
                Raster::FillSpan(bitmap_, int(row), x, right, ink);
            }
        };
        if (Font.Style.Contains(fsUnderline)) bar(baseline + m.UnderlinePosition - thick / 2);
        if (Font.Style.Contains(fsStrikeOut)) bar(baseline - m.Ascent / 3 - thick / 2);
    }
}

int TCanvas::TextWidth(std::string_view text) { return TFontEngine::Instance().Layout(Font, text).Width; }

int TCanvas::TextHeight(std::string_view) { return TFontEngine::Instance().Metrics(Font).Height; }

}  // namespace Platform
