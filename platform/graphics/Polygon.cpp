// FillPolygons: an even-odd scanline fill sampled at pixel centres.
#include <platform/graphics/Polygon.h>

#include <algorithm>
#include <cmath>

#include <platform/core/Exceptions.h>
#include <platform/graphics/Bitmap.h>
#include <platform/graphics/Canvas.h>

namespace Platform {
namespace {

// A non-horizontal edge and the rows whose centres it crosses.
struct TEdge {
    // Both rows are inclusive and already clipped to the bitmap, while TopX and TopY keep the
    // unclipped vertex.
    int FirstRow;
    int LastRow;
    double TopX;
    double TopY;
    double DxDy;

    // Worked out from the top vertex for each row, so rounding errors do not add up down a long
    // edge. An edge from (2, 1) to (6, 3) has DxDy 2 and crosses row 1 at 2 + 0.5 * 2 = 3.
    double XAtRow(int row) const { return TopX + (row + 0.5 - TopY) * DxDy; }
};

// ceil(v - 0.5) for a coordinate, first held within [lo - 1, hi + 1] so that
// far-away vertices convert safely: the first pixel whose centre is at or
// after v.
int FirstCentreAtOrAfter(double v, int lo, int hi) {
    // 2.5 gives 2 and 2.6 gives 3. The result can lie one outside lo..hi, so callers clamp it
    // again.
    return int(std::ceil(std::clamp(v, double(lo) - 1, double(hi) + 1) - 0.5));
}

}  // namespace

// Edges of all rings go into one list, so holes come out of the crossing count alone and the
// direction of a ring does not matter.
void FillPolygons(TCanvas& canvas, const std::vector<TRingF>& rings, TColor color) {
    for (const TRingF& ring : rings) {
        for (const TPointF& p : ring) {
            if (!std::isfinite(p.X) || !std::isfinite(p.Y)) {
                throw EGraphicsError("cannot fill a polygon with a vertex that is not finite");
            }
        }
    }
    TBitmap& bitmap = canvas.Bitmap();
    const int width = bitmap.Width();
    const int height = bitmap.Height();
    if (width <= 0 || height <= 0) return;

    std::vector<TEdge> edges;
    for (const TRingF& ring : rings) {
        if (ring.size() < 3) continue;
        for (std::size_t i = 0; i < ring.size(); ++i) {
            const TPointF& a = ring[i];
            const TPointF& b = ring[(i + 1) % ring.size()];
            // A horizontal edge would make the slope below divide by zero.
            if (a.Y == b.Y) continue;
            const TPointF& top = a.Y < b.Y ? a : b;
            const TPointF& bottom = a.Y < b.Y ? b : a;
            // Rows r with top.Y <= r + 0.5 < bottom.Y, within the bitmap.
            const int first = std::max(FirstCentreAtOrAfter(top.Y, 0, height), 0);
            // The bottom is exclusive so that a vertex on a row centre counts once: an edge from y
            // 1 to 3.5 covers rows 1 and 2, and its successor from 3.5 starts at row 3. Counting
            // it twice would upset the pairing of crossings.
            const int last = std::min(FirstCentreAtOrAfter(bottom.Y, 0, height) - 1, height - 1);
            if (first > last) continue;
            edges.push_back({first, last, top.X, top.Y, (bottom.X - top.X) / (bottom.Y - top.Y)});
        }
    }
    if (edges.empty()) return;
    // Sorted by first row, the edges can be activated in one pass by `next`.
    std::sort(edges.begin(), edges.end(), [](const TEdge& l, const TEdge& r) { return l.FirstRow < r.FirstRow; });

    const TPixel value = ColorToPixel(color);
    // Points into `edges`, which must not grow or be reordered from here on.
    std::vector<const TEdge*> active;
    std::vector<double> crossings;
    std::size_t next = 0;
    for (int row = edges.front().FirstRow; row < height; ++row) {
        while (next < edges.size() && edges[next].FirstRow == row) active.push_back(&edges[next++]);
        std::erase_if(active, [row](const TEdge* e) { return e->LastRow < row; });
        if (active.empty()) {
            if (next == edges.size()) break;
            // Jumps over rows without edges; the loop's ++row makes up for the - 1.
            row = edges[next].FirstRow - 1;
            continue;
        }
        crossings.clear();
        for (const TEdge* e : active) crossings.push_back(e->XAtRow(row));
        std::sort(crossings.begin(), crossings.end());
        TPixel* line = bitmap.ScanLine(row);
        // Crossings at 1, 3, 5 and 7 fill 1 to 3 and 5 to 7, leaving the hole between.
        for (std::size_t k = 0; k + 1 < crossings.size(); k += 2) {
            const int x0 = std::max(FirstCentreAtOrAfter(crossings[k], 0, width), 0);
            // x1 is exclusive: crossings at 1.5 and 3.5 fill pixels 1 and 2.
            const int x1 = std::min(FirstCentreAtOrAfter(crossings[k + 1], 0, width), width);
            if (x0 < x1) std::fill(line + x0, line + x1, value);
        }
    }
}

}  // namespace Platform
