// Filling polygons given by sub-pixel vertices, several rings at once.
#pragma once

#include <vector>

#include <platform/graphics/Color.h>

namespace Platform {

class TCanvas;

// A point in pixel units; (0, 0) is the top-left corner of pixel (0, 0), so
// the centre of pixel (x, y) is (x + 0.5, y + 0.5).
struct TPointF {
    double X = 0;
    double Y = 0;
    friend bool operator==(const TPointF&, const TPointF&) = default;
};

// One closed outline: the last vertex joins the first.
using TRingF = std::vector<TPointF>;

// Fills the area inside `rings` under the even-odd rule with an opaque
// `color`: a pixel is set when a ray from its centre crosses the rings an odd
// number of times, so holes and separate parts of one shape are given as
// further rings of the same call. A centre exactly on a left or top edge is
// inside, on a right or bottom edge outside, so rings that share an edge
// never both fill the pixels along it. Rings of fewer than three vertices and
// rings without area fill nothing; vertices may lie anywhere, the fill is
// clipped to the bitmap. Raises EGraphicsError, drawing nothing, when a vertex
// is not finite. The canvas's pen and brush are not used; the caller holds
// the canvas lock where threads share it.
void FillPolygons(TCanvas& canvas, const std::vector<TRingF>& rings, TColor color);

}  // namespace Platform
