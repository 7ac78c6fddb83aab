// TCanvas::LineTo: the end point, clipping, wide pens and styles.
#include <platform/graphics/Canvas.h>

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdlib>
#include <random>
#include <vector>

#include <platform/graphics/Bitmap.h>

#include "Art.h"

namespace Platform {
namespace {

using Fixture::Art;
using Rows = std::vector<std::string>;

Rows Line(int w, int h, int x0, int y0, int x1, int y1, int width = 1, TPenStyle style = psSolid) {
    TBitmap b(w, h);
    b.Canvas().Pen.Width = width;
    b.Canvas().Pen.Style = style;
    b.Canvas().MoveTo(x0, y0);
    b.Canvas().LineTo(x1, y1);
    EXPECT_EQ(b.Canvas().PenPos(), (TPoint{x1, y1}));
    return Art(b);
}

TEST(CanvasLineTest, TheEndPointIsNotDrawn) {
    EXPECT_EQ(Line(5, 1, 0, 0, 4, 0), (Rows{"####."}));
    EXPECT_EQ(Line(5, 1, 4, 0, 0, 0), (Rows{".####"}));
    EXPECT_EQ(Line(1, 4, 0, 3, 0, 0), (Rows{".", "#", "#", "#"}));
    EXPECT_EQ(Line(3, 3, 1, 1, 1, 1), (Rows{"...", "...", "..."}));
    EXPECT_EQ(Line(4, 4, 0, 0, 3, 3), (Rows{"#...", ".#..", "..#.", "...."}));
    // A polyline draws every vertex but the last.
    TBitmap b(3, 3);
    b.Canvas().MoveTo(0, 0);
    b.Canvas().LineTo(2, 0);
    b.Canvas().LineTo(2, 2);
    b.Canvas().LineTo(0, 2);
    EXPECT_EQ(Art(b), (Rows{"###", "..#", ".##"}));
}

TEST(CanvasLineTest, ShallowAndSteepLinesStepOnePixelAtATime) {
    EXPECT_EQ(Line(7, 3, 0, 0, 6, 2), (Rows{"##.....", "..###..", ".....#."}));
    EXPECT_EQ(Line(3, 7, 2, 6, 0, 0), (Rows{"...", "#..", ".#.", ".#.", ".#.", "..#", "..#"}));
}

TEST(CanvasLineTest, ClipsAtEveryEdgeAndFromFarAway) {
    EXPECT_EQ(Line(4, 3, -10, 1, 10, 1), (Rows{"....", "####", "...."}));
    EXPECT_EQ(Line(4, 3, 2, -10, 2, 10), (Rows{"..#.", "..#.", "..#."}));
    EXPECT_EQ(Line(4, 3, -3, -3, 10, 10), (Rows{"#...", ".#..", "..#."}));
    EXPECT_EQ(Line(4, 3, 10, 5, 0, 0), (Rows{".#..", "..##", "...."}));  // entering from outside
    // Coordinates at the ends of the integer range: no overflow, no endless loop.
    EXPECT_EQ(Line(4, 3, INT_MIN, 1, INT_MAX, 1), (Rows{"....", "####", "...."}));
    EXPECT_EQ(Line(4, 3, INT_MIN, INT_MIN, INT_MIN + 5, INT_MAX), (Rows{"....", "....", "...."}));
    // Wholly outside on each side.
    for (auto [x0, y0, x1, y1] : {std::array{-5, -1, 9, -1}, {-5, 3, 9, 3}, {-1, -5, -1, 9}, {4, -5, 4, 9}}) {
        EXPECT_EQ(Line(4, 3, x0, y0, x1, y1), (Rows{"....", "....", "...."})) << x0 << "," << y0;
    }
}

TEST(CanvasLineTest, WidePensAreCentredOnTheLine) {
    // Width 2: the extra row and column lie above and left of each pixel of
    // the centre line, whose end point is left out.
    EXPECT_EQ(Line(6, 4, 1, 2, 5, 2, 2), (Rows{"......", "#####.", "#####.", "......"}));
    // Width 3 reaches one pixel to each side, also past the last step.
    EXPECT_EQ(Line(5, 6, 2, 0, 2, 4, 3), (Rows{".###.", ".###.", ".###.", ".###.", ".###.", "....."}));
    // Clipped at the top edge, the pen still shows the part inside.
    EXPECT_EQ(Line(4, 2, 0, 0, 3, 0, 2), (Rows{"###.", "...."}));
    EXPECT_EQ(Line(4, 2, 0, -1, 4, -1, 3), (Rows{"####", "...."}));
}

TEST(CanvasLineTest, TwoPixelPenDrawsALogicalPixelLineAtRatioTwo) {
    // A line through logical pixels (x, y) drawn at ratio 2 from device
    // points (2x + 1, 2y + 1) fills the device pixels 2x, 2x + 1 across it:
    // two whole pixels, aliased, on the grid of its logical pixels.
    EXPECT_EQ(Line(8, 4, 1, 1, 7, 1, 2), (Rows{"#######.", "#######.", "........", "........"}));
    // Drawn upwards, the pen's extra row reaches into the end point's pixel.
    EXPECT_EQ(Line(4, 8, 3, 7, 3, 1, 2), (Rows{"....", "..##", "..##", "..##", "..##", "..##", "..##", "..##"}));
    EXPECT_EQ(Line(8, 8, 1, 1, 7, 7, 2),
              (Rows{"##......", "###.....", ".###....", "..###...", "...###..", "....###.", ".....##.", "........"}));
    TBitmap b(9, 9);
    b.Fill(ColorToPixel(clWhite));
    b.Canvas().Pen.Width = 2;
    b.Canvas().Pen.Color = RGB(200, 40, 40);
    b.Canvas().MoveTo(1, 1);
    b.Canvas().LineTo(8, 5);
    b.Canvas().LineTo(3, 8);
    int pen = 0;
    for (int y = 0; y < 9; ++y) {
        for (int x = 0; x < 9; ++x) {
            const TColor c = b.Canvas().Pixels(x, y);
            EXPECT_TRUE(c == clWhite || c == RGB(200, 40, 40)) << x << "," << y << ": a half-tone";
            pen += c != clWhite;
        }
    }
    EXPECT_GE(pen, 2 * (7 + 5));
}

TEST(CanvasLineTest, StylesAndClearPen) {
    EXPECT_EQ(Line(12, 1, 0, 0, 12, 0, 1, psDot), (Rows{"###...###..."}));
    EXPECT_EQ(Line(12, 1, 0, 0, 12, 0, 1, psDashDot), (Rows{"#########..."}));
    EXPECT_EQ(Line(5, 1, 0, 0, 5, 0, 1, psClear), (Rows{"....."}));
    EXPECT_EQ(Line(12, 1, 0, 0, 12, 0, 2, psDot)[0], "############") << "wide styled pens draw solid";
}

// Step i of a line of n steps lies at major0 + i along its major axis and
// at minor0 + round(i·dMinor/n) across it (a half rounds up); the end point
// is left out. Drawn here one step at a time with a division each, beside
// the canvas's run of many segments through PolylineTo.
void ReferenceSegment(TBitmap& b, TPoint from, TPoint to, int width) {
    const long long dx = (long long)to.X - from.X, dy = (long long)to.Y - from.Y;
    const bool xMajor = std::llabs(dx) >= std::llabs(dy);
    const long long n = std::max(std::llabs(dx), std::llabs(dy));
    const long long dMinor = std::llabs(xMajor ? dy : dx);
    const int sMajor = (xMajor ? dx : dy) < 0 ? -1 : 1;
    const int sMinor = (xMajor ? dy : dx) < 0 ? -1 : 1;
    for (long long i = 0; i < n; ++i) {
        const long long q = (2 * dMinor * i + n) / (2 * n);
        const long long major = (xMajor ? from.X : from.Y) + sMajor * i;
        const long long minor = (xMajor ? from.Y : from.X) + sMinor * q;
        const long long px = xMajor ? major : minor, py = xMajor ? minor : major;
        const int lo = -(width / 2), hi = (width - 1) / 2;
        const double c = (hi + lo) / 2.0, r2 = (width / 2.0) * (width / 2.0);
        for (int ty = lo; ty <= hi; ++ty) {
            for (int tx = lo; tx <= hi; ++tx) {
                if ((tx - c) * (tx - c) + (ty - c) * (ty - c) > r2) continue;
                const long long x = px + tx, y = py + ty;
                if (x >= 0 && y >= 0 && x < b.Width() && y < b.Height()) b.ScanLine(int(y))[x] = 0xFF000000;
            }
        }
    }
}

TEST(CanvasLineTest, APolylineOfRandomSegmentsStepsLikeTheFormula) {
    std::mt19937 rng(21);
    std::uniform_int_distribution<int> coord(-40, 140);
    std::uniform_int_distribution<int> shortStep(-3, 3);
    for (int width : {1, 2, 3, 6}) {
        TBitmap drawn(100, 80), want(100, 80);
        std::vector<TPoint> points;
        TPoint at{50, 40};
        for (int i = 0; i < 400; ++i) {
            // Short steps inside, long ones crossing the edges from outside.
            at = i % 10 == 9 ? TPoint{coord(rng), coord(rng)} : TPoint{at.X + shortStep(rng), at.Y + shortStep(rng)};
            points.push_back(at);
        }
        drawn.Canvas().Pen.Width = width;
        drawn.Canvas().Pen.Color = clBlack;
        drawn.Canvas().MoveTo(50, 40);
        drawn.Canvas().PolylineTo(points.data(), points.size());
        EXPECT_EQ(drawn.Canvas().PenPos(), points.back());
        TPoint from{50, 40};
        for (const TPoint& p : points) {
            ReferenceSegment(want, from, p, width);
            from = p;
        }
        EXPECT_EQ(Art(drawn), Art(want)) << "width " << width;
    }
}

}  // namespace
}  // namespace Platform
