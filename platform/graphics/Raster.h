// Private pixel helpers of the canvas: spans, pen tips and blending. The
// callers pass coordinates in any range; each helper clips to the bitmap.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include <platform/graphics/Bitmap.h>
#include <platform/graphics/Color.h>

namespace Platform::Raster {

// Fills pixels x0..x1 (both included) of row y, clipped.
inline void FillSpan(TBitmap& bitmap, int y, int x0, int x1, TPixel value) {
    if (y < 0 || y >= bitmap.Height()) return;
    x0 = std::max(x0, 0);
    x1 = std::min(x1, bitmap.Width() - 1);
    if (x0 > x1) return;
    std::fill(bitmap.ScanLine(y) + x0, bitmap.ScanLine(y) + x1 + 1, value);
}

inline void PutPixel(TBitmap& bitmap, int x, int y, TPixel value) {
    if (unsigned(x) < unsigned(bitmap.Width()) && unsigned(y) < unsigned(bitmap.Height())) {
        bitmap.ScanLine(y)[x] = value;
    }
}

// One row of a pen tip: pixels dx0..dx1 of the row dy away from the centre.
struct TTipRow {
    int Dy;
    int Dx0;
    int Dx1;
};

// The round tip of a pen `width` pixels wide, centred on its pixel; for an
// even width the extra row and column lie above and left of the centre.
inline std::vector<TTipRow> PenTip(int width) {
    std::vector<TTipRow> rows;
    const int lo = -(width / 2);
    const int hi = (width - 1) / 2;
    const double c = (hi + lo) / 2.0;
    const double r2 = (width / 2.0) * (width / 2.0);
    for (int dy = lo; dy <= hi; ++dy) {
        int dx0 = hi + 1;
        int dx1 = lo - 1;
        for (int dx = lo; dx <= hi; ++dx) {
            if ((dx - c) * (dx - c) + (dy - c) * (dy - c) <= r2) {
                dx0 = std::min(dx0, dx);
                dx1 = std::max(dx1, dx);
            }
        }
        if (dx0 <= dx1) rows.push_back({dy, dx0, dx1});
    }
    return rows;
}

// How far a tip reaches from its centre on any side.
inline int TipReach(int width) { return width / 2; }

inline void StampTip(TBitmap& bitmap, int x, int y, const std::vector<TTipRow>& tip, TPixel value) {
    for (const TTipRow& row : tip) FillSpan(bitmap, y + row.Dy, x + row.Dx0, x + row.Dx1, value);
}

// round(v / 255) for v in 0..65025, without a division.
inline std::uint32_t Div255(std::uint32_t v) {
    v += 128;
    return (v + (v >> 8)) >> 8;
}

// Source over destination with coverage or alpha a (0..255); the result keeps
// the combined alpha.
inline TPixel Blend(TPixel dst, TPixel src, std::uint32_t a) {
    const std::uint32_t na = 255 - a;
    const std::uint32_t b = Div255((src & 0xFF) * a + (dst & 0xFF) * na);
    const std::uint32_t g = Div255(((src >> 8) & 0xFF) * a + ((dst >> 8) & 0xFF) * na);
    const std::uint32_t r = Div255(((src >> 16) & 0xFF) * a + ((dst >> 16) & 0xFF) * na);
    const std::uint32_t al = a + Div255((dst >> 24) * na);
    return (al << 24) | (r << 16) | (g << 8) | b;
}

}  // namespace Platform::Raster
