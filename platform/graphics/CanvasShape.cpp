// TCanvas shapes: rectangles, ellipses and rounded rectangles, drawn row by
// row from the span each row covers.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

#include <platform/graphics/Bitmap.h>
#include <platform/graphics/Canvas.h>
#include <platform/graphics/Raster.h>

namespace Platform {
namespace {

struct TSpan {
    int X0 = 0;
    int X1 = -1;  // X1 < X0: empty
    bool Empty() const { return X1 < X0; }
};

// The box [l, r) × [t, b) with corners cut by quarters of an ellipse
// ew × eh. A pixel belongs to the shape when its centre lies inside.
// Worked out relative to the box's corner, so that a shape moved by whole
// pixels covers the same pixels moved (a stamp made once stays exact).
struct TRoundShape {
    int l, t;
    double w, h, rx, ry;

    TSpan Row(int y) const {
        const double py = double(std::int64_t(y) - t) + 0.5;
        if (py < 0 || py > h) return {};
        double inset = 0;
        double dy = 0;
        if (ry > 0 && py < ry) dy = (ry - py) / ry;
        else if (ry > 0 && py > h - ry) dy = (py - (h - ry)) / ry;
        if (dy > 0) {
            if (dy > 1) return {};
            inset = rx * (1 - std::sqrt(1 - dy * dy));
        }
        TSpan s;
        s.X0 = int(std::ceil(inset - 0.5) + l);
        s.X1 = int(std::floor(w - inset - 0.5) + l);
        return s;
    }
};

}  // namespace

void TCanvas::Rectangle(int x1, int y1, int x2, int y2) { DrawShape(x1, y1, x2, y2, 0, 0); }

// Corner ellipses as large as the box, whatever its size (DrawShape takes any
// corner size beyond the box as the box).
void TCanvas::Ellipse(int x1, int y1, int x2, int y2) { DrawShape(x1, y1, x2, y2, INT_MAX, INT_MAX); }

void TCanvas::RoundRect(int x1, int y1, int x2, int y2, int w, int h) { DrawShape(x1, y1, x2, y2, w, h); }

void TCanvas::DrawShape(int x1, int y1, int x2, int y2, int w, int h) {
    const TRect logical = TRect{x1, y1, x2, y2}.Normalized();
    if (logical.IsEmpty()) return;
    const bool drawPen = Pen.Style != psClear;
    const bool drawBrush = Brush.Style != bsClear;
    if (!drawPen && !drawBrush) return;
    // At a scale the shape is traced at its device size; its outline is the
    // band of s device pixels along the edge that a 1-pixel pen covers, and
    // a wider pen reaches s device pixels further per pixel of width.
    const int s = scale_;
    const auto device = [s](int v) {
        return int(std::clamp<std::int64_t>(std::int64_t(v) * s, INT_MIN / 2, INT_MAX / 2));
    };
    const TRect box = s == 1 ? logical : TRect{device(logical.Left), device(logical.Top), device(logical.Right),
                                               device(logical.Bottom)};
    if (box.IsEmpty()) return;

    // Corner ellipses larger than the box are the box; a zero axis leaves
    // square corners.
    double ew = std::min(std::fabs(double(w)) * s, double(box.Right) - box.Left);
    double eh = std::min(std::fabs(double(h)) * s, double(box.Bottom) - box.Top);
    if (ew == 0 || eh == 0) ew = eh = 0;
    const TRoundShape shape{box.Left, box.Top, double(box.Right) - box.Left, double(box.Bottom) - box.Top, ew / 2,
                            eh / 2};

    const int width = (std::max(1, Pen.Width) - 1) * s + 1;
    const int reach = drawPen ? Raster::TipReach(width) : 0;
    const int yFirst = std::max(box.Top, -reach);
    const int yLast = std::min(box.Bottom - 1, bitmap_.Height() - 1 + reach);
    if (yFirst > yLast) return;

    const TPixel penValue = ColorToPixel(Pen.Color);
    const TPixel brushValue = ColorToPixel(Brush.Color);
    const auto tip = Raster::PenTip(width);
    const int xLo = -reach;
    const int xHi = bitmap_.Width() - 1 + reach;

    auto outline = [&](int y, int a, int b) {
        a = std::max(a, xLo);
        b = std::min(b, xHi);
        if (width == 1) {
            Raster::FillSpan(bitmap_, y, a, b, penValue);
            return;
        }
        for (int x = a; x <= b; ++x) Raster::StampTip(bitmap_, x, y, tip, penValue);
    };

    // Wide outlines reach into the neighbouring rows' interiors, so every
    // interior is filled before any outline is drawn.
    for (int pass = 0; pass < 2; ++pass) {
        TSpan prev = shape.Row(yFirst - s);
        TSpan cur = shape.Row(yFirst);
        for (int y = yFirst; y <= yLast; ++y) {
            const TSpan next = shape.Row(y + s);
            if (s != 1) prev = shape.Row(y - s);
            if (!cur.Empty()) {
                if (!drawPen) {
                    if (pass == 0) Raster::FillSpan(bitmap_, y, cur.X0, cur.X1, brushValue);
                } else {
                    // Interior: both horizontal neighbours and both vertical
                    // neighbours (s pixels away) are inside the shape.
                    TSpan in;
                    if (!prev.Empty() && !next.Empty()) {
                        in.X0 = std::max({cur.X0 + s, prev.X0, next.X0});
                        in.X1 = std::min({cur.X1 - s, prev.X1, next.X1});
                    }
                    if (pass == 0) {
                        if (drawBrush && !in.Empty()) Raster::FillSpan(bitmap_, y, in.X0, in.X1, brushValue);
                    } else if (in.Empty()) {
                        outline(y, cur.X0, cur.X1);
                    } else {
                        outline(y, cur.X0, in.X0 - 1);
                        outline(y, in.X1 + 1, cur.X1);
                    }
                }
            }
            prev = cur;
            cur = s == 1 ? next : shape.Row(y + 1);
        }
        if (!drawPen) break;
    }
}

}  // namespace Platform
