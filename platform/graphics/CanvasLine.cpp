// TCanvas::LineTo: aliased lines, clipped by their step range before drawing.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include <platform/graphics/Bitmap.h>
#include <platform/graphics/Canvas.h>
#include <platform/graphics/Raster.h>

namespace Platform {
namespace {

__extension__ typedef __int128 TWide;

// On and off run lengths of the dashed styles, in pixels.
struct TDashPattern {
    int Runs[6];
    int Count;
};

const TDashPattern* DashPattern(TPenStyle style) {
    static const TDashPattern kDash{{18, 6}, 2};
    static const TDashPattern kDot{{3, 3}, 2};
    static const TDashPattern kDashDot{{9, 6, 3, 6}, 4};
    static const TDashPattern kDashDotDot{{9, 3, 3, 3, 3, 3}, 6};
    switch (style) {
        case psDash: return &kDash;
        case psDot: return &kDot;
        case psDashDot: return &kDashDot;
        case psDashDotDot: return &kDashDotDot;
        default: return nullptr;
    }
}

bool DashOn(const TDashPattern& p, std::int64_t step) {
    int period = 0;
    for (int k = 0; k < p.Count; ++k) period += p.Runs[k];
    int pos = int(step % period);
    for (int k = 0; k < p.Count; ++k) {
        if (pos < p.Runs[k]) return k % 2 == 0;
        pos -= p.Runs[k];
    }
    return false;
}

// A line of n steps along its major axis; step i lies at major0 + sMajor·i
// and minor0 + sMinor·Q(i), where Q(i) rounds i·dMinor/n to nearest.
struct TLineSteps {
    std::int64_t major0, minor0;
    int sMajor, sMinor;
    std::int64_t dMinor, n;

    std::int64_t Q(std::int64_t i) const {
        return std::int64_t((TWide(2) * dMinor * i + n) / (TWide(2) * n));
    }
    std::int64_t Major(std::int64_t i) const { return major0 + sMajor * i; }
    std::int64_t Minor(std::int64_t i) const { return minor0 + sMinor * Q(i); }
};

// Narrows [i0, i1] to the steps whose major coordinate lies in [lo, hi].
void ClipMajor(const TLineSteps& l, std::int64_t lo, std::int64_t hi, std::int64_t& i0, std::int64_t& i1) {
    if (l.sMajor > 0) {
        i0 = std::max(i0, lo - l.major0);
        i1 = std::min(i1, hi - l.major0);
    } else {
        i0 = std::max(i0, l.major0 - hi);
        i1 = std::min(i1, l.major0 - lo);
    }
}

// Narrows [i0, i1] to the steps whose minor coordinate lies in [lo, hi]; Q is
// non-decreasing, so both ends are found by bisection.
void ClipMinor(const TLineSteps& l, std::int64_t lo, std::int64_t hi, std::int64_t& i0, std::int64_t& i1) {
    if (i0 > i1) return;
    const std::int64_t qlo = l.sMinor > 0 ? lo - l.minor0 : l.minor0 - hi;
    const std::int64_t qhi = l.sMinor > 0 ? hi - l.minor0 : l.minor0 - lo;
    std::int64_t a = i0, b = i1 + 1;  // first i with Q(i) >= qlo
    while (a < b) {
        const std::int64_t m = a + (b - a) / 2;
        if (l.Q(m) >= qlo) b = m; else a = m + 1;
    }
    const std::int64_t first = a;
    a = i0 - 1;
    b = i1;  // last i with Q(i) <= qhi
    while (a < b) {
        const std::int64_t m = b - (b - a) / 2;
        if (l.Q(m) <= qhi) a = m; else b = m - 1;
    }
    i0 = first;
    i1 = a;
}

}  // namespace

void TCanvas::LineTo(int x, int y) {
    const TPoint to{x, y};
    PolylineTo(&to, 1);
}

void TCanvas::PolylineTo(const TPoint* points, std::size_t count) {
    if (count == 0) return;
    if (Pen.Style == psClear) {
        penPos_ = points[count - 1];
        return;
    }
    const int logicalWidth = std::max(1, Pen.Width);
    const int width = logicalWidth * scale_;
    const int reach = Raster::TipReach(width);
    const std::int64_t xLo = -reach, xHi = std::int64_t(bitmap_.Width()) - 1 + reach;
    const std::int64_t yLo = -reach, yHi = std::int64_t(bitmap_.Height()) - 1 + reach;
    const TPixel value = ColorToPixel(Pen.Color);
    // Styled pens dash only at width 1; wider ones draw solid.
    const TDashPattern* dash = logicalWidth == 1 ? DashPattern(Pen.Style) : nullptr;
    // Made once for the whole run: a track of many short segments would
    // otherwise spend its time building tips.
    const auto tip = Raster::PenTip(width);

    for (std::size_t k = 0; k < count; ++k) {
        // Device pixels from here on; at scale 1 the points themselves.
        const TPoint logicalFrom = penPos_;
        penPos_ = points[k];
        const struct {
            std::int64_t X, Y;
        } from{DeviceCentre(logicalFrom.X, logicalWidth), DeviceCentre(logicalFrom.Y, logicalWidth)};
        const std::int64_t x = DeviceCentre(points[k].X, logicalWidth);
        const std::int64_t y = DeviceCentre(points[k].Y, logicalWidth);

        const std::int64_t dx = x - from.X;
        const std::int64_t dy = y - from.Y;
        const bool xMajor = std::llabs(dx) >= std::llabs(dy);
        TLineSteps l{};
        l.n = std::max(std::llabs(dx), std::llabs(dy));
        if (l.n == 0) continue;
        l.major0 = xMajor ? from.X : from.Y;
        l.minor0 = xMajor ? from.Y : from.X;
        l.sMajor = (xMajor ? dx : dy) < 0 ? -1 : 1;
        l.sMinor = (xMajor ? dy : dx) < 0 ? -1 : 1;
        l.dMinor = std::llabs(xMajor ? dy : dx);

        // The end point's block is not drawn: at a scale the last s steps
        // lie in it.
        std::int64_t i0 = 0, i1 = l.n - scale_;
        // Both ends within reach of the bitmap: so is every step between.
        const bool inside = from.X >= xLo && from.X <= xHi && x >= xLo && x <= xHi && from.Y >= yLo &&
                            from.Y <= yHi && y >= yLo && y <= yHi;
        if (!inside) {
            ClipMajor(l, xMajor ? xLo : yLo, xMajor ? xHi : yHi, i0, i1);
            ClipMinor(l, xMajor ? yLo : xLo, xMajor ? yHi : xHi, i0, i1);
            if (i0 > i1) continue;
        }

        // Q(i) stepped without dividing: q and rem are the quotient and
        // remainder of 2·dMinor·i + n by 2n.
        const TWide start = TWide(2) * l.dMinor * i0 + l.n;
        const std::int64_t twoN = 2 * l.n;
        const std::int64_t twoD = 2 * l.dMinor;
        std::int64_t q = std::int64_t(start / twoN);
        std::int64_t rem = std::int64_t(start % twoN);
        std::int64_t major = l.Major(i0);
        // Every tip whole inside the bitmap: stamped without clipping.
        const bool unclipped = dash == nullptr && from.X >= reach && x >= reach && from.Y >= reach && y >= reach &&
                               from.X + reach < bitmap_.Width() && x + reach < bitmap_.Width() &&
                               from.Y + reach < bitmap_.Height() && y + reach < bitmap_.Height();
        if (unclipped) {
            const std::ptrdiff_t stride = bitmap_.Stride() / 4;
            TPixel* base = bitmap_.ScanLine(0);
            for (std::int64_t i = i0; i <= i1; ++i) {
                const std::int64_t minor = l.minor0 + l.sMinor * q;
                const std::ptrdiff_t px = xMajor ? major : minor;
                const std::ptrdiff_t py = xMajor ? minor : major;
                for (const Raster::TTipRow& row : tip) {
                    TPixel* p = base + (py + row.Dy) * stride + px;
                    for (int dx = row.Dx0; dx <= row.Dx1; ++dx) p[dx] = value;
                }
                major += l.sMajor;
                rem += twoD;
                if (rem >= twoN) {
                    rem -= twoN;
                    ++q;
                }
            }
            continue;
        }
        for (std::int64_t i = i0; i <= i1; ++i) {
            // At a scale a dash takes every s-th step, each stamping its
            // whole block: steps between would reach into the gap's.
            if (dash == nullptr || (i % scale_ == 0 && DashOn(*dash, i / scale_))) {
                const std::int64_t minor = l.minor0 + l.sMinor * q;
                const int px = int(xMajor ? major : minor);
                const int py = int(xMajor ? minor : major);
                if (width == 1) {
                    Raster::PutPixel(bitmap_, px, py, value);
                } else {
                    Raster::StampTip(bitmap_, px, py, tip, value);
                }
            }
            major += l.sMajor;
            rem += twoD;
            if (rem >= twoN) {
                rem -= twoN;
                ++q;
            }
        }
    }
}

}  // namespace Platform
