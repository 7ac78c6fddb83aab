// TCanvas shapes: rectangles, ellipses and rounded rectangles inside their
// boxes, with pen and brush, clipped.
#include <platform/graphics/Canvas.h>

#include <gtest/gtest.h>

#include <climits>

#include <platform/graphics/Bitmap.h>

#include "Art.h"

namespace Platform {
namespace {

using Fixture::Art;
using Rows = std::vector<std::string>;

// Black pen, grey brush, on white.
struct Board {
    TBitmap b;
    // Sets the colours that Art turns into letters: the black pen shows as #, the grey brush as o
    // and untouched white as a dot.
    Board(int w, int h) : b(w, h) {
        b.Canvas().Pen.Color = clBlack;
        b.Canvas().Brush.Color = clGray;
    }
    TCanvas& c() { return b.Canvas(); }
};

TEST(CanvasShapeTest, RectangleOutlinesWithThePenAndFillsWithTheBrush) {
    Board t(6, 5);
    // Right and bottom are exclusive: the box covers columns 1 to 4 and rows 1 to 3, and the
    // outline lies inside it.
    t.c().Rectangle(1, 1, 5, 4);
    EXPECT_EQ(Art(t.b), (Rows{"......", ".####.", ".#oo#.", ".####.", "......"}));
    Board r(6, 5);
    // The corners are sorted before the exclusive edge is applied, so the same pixels are covered
    // as above.
    r.c().Rectangle(5, 4, 1, 1);  // corners reversed
    EXPECT_EQ(Art(r.b), Art(t.b));
    Board clear(4, 4);
    clear.c().Brush.Style = bsClear;
    clear.c().Rectangle(0, 0, 4, 4);
    EXPECT_EQ(Art(clear.b), (Rows{"####", "#..#", "#..#", "####"}));
    Board noPen(4, 3);
    noPen.c().Pen.Style = psClear;
    // Without a pen the brush also takes the border pixels, filling columns 1 and 2 of rows 0 and
    // 1.
    noPen.c().Rectangle(1, 0, 3, 2);
    EXPECT_EQ(Art(noPen.b), (Rows{".oo.", ".oo.", "...."}));
}

TEST(CanvasShapeTest, SmallEllipseIsTheMarkerDot) {
    Board t(6, 6);
    t.c().Ellipse(1, 1, 5, 5);  // as a vertex dot at (3, 3)
    EXPECT_EQ(Art(t.b), (Rows{"......", "..##..", ".#oo#.", ".#oo#.", "..##..", "......"}));
}

TEST(CanvasShapeTest, EllipsesAndRoundRectsStayInsideTheirBoxes) {
    // Includes boxes one pixel wide, a box of a single pixel, and corner ellipses of 40 x 40 in a
    // box of only 14 x 8.
    const struct {
        int l, t, r, b, w, h;  // w < 0: an ellipse
    } kShapes[] = {
        {2, 3, 19, 11, -1, 0}, {1, 1, 20, 14, -1, 0}, {3, 2, 4, 9, -1, 0}, {0, 0, 21, 15, 10, 6},
        {4, 4, 18, 12, 40, 40}, {5, 5, 6, 6, 3, 3},   {2, 1, 20, 3, 6, 2},
    };
    for (const auto& s : kShapes) {
        for (int width : {1, 2}) {
            Board t(21, 15);
            t.c().Pen.Width = width;
            if (s.w < 0) t.c().Ellipse(s.l, s.t, s.r, s.b); else t.c().RoundRect(s.l, s.t, s.r, s.b, s.w, s.h);
            // A width-1 pen stays in [l, r) × [t, b); a width-2 pen may reach
            // one pixel further up and left, where its centred tip lies.
            const int grow = width - 1;
            int inside = 0;
            for (int y = 0; y < 15; ++y) {
                for (int x = 0; x < 21; ++x) {
                    const bool ink = t.c().Pixels(x, y) != clWhite;
                    // Growth applies to the left and top only. With width 2 the first shape may
                    // ink from column 1 and row 2, but still not column 19 or row 11.
                    const bool inBox = x >= s.l - grow && x < s.r && y >= s.t - grow && y < s.b;
                    EXPECT_FALSE(ink && !inBox) << "shape " << s.l << "," << s.t << " width " << width << " at "
                                                << x << "," << y;
                    inside += ink;
                }
            }
            // A shape that drew nothing would satisfy the box check, so some ink is required.
            EXPECT_GT(inside, 0);
        }
    }
}

TEST(CanvasShapeTest, EllipseTouchesTheMiddleOfEachSideButNotTheCorners) {
    Board t(11, 7);
    t.c().Ellipse(0, 0, 11, 7);
    EXPECT_EQ(Art(t.b), (Rows{"...#####...", ".##ooooo##.", "#ooooooooo#", "#ooooooooo#", "#ooooooooo#",
                              ".##ooooo##.", "...#####..."}));
}

TEST(CanvasShapeTest, RoundRectCornersFollowTheirEllipses) {
    Board t(10, 6);
    // A corner ellipse of 4 x 4 has a radius of two pixels, which takes just one pixel off each
    // corner.
    t.c().RoundRect(0, 0, 10, 6, 4, 4);
    EXPECT_EQ(Art(t.b), (Rows{".########.", "#oooooooo#", "#oooooooo#", "#oooooooo#", "#oooooooo#", ".########."}));
    Board square(5, 4);
    // A zero corner width gives square corners, whatever the corner height is.
    square.c().RoundRect(0, 0, 5, 4, 0, 3);
    square.c().Brush.Style = bsClear;
    EXPECT_EQ(Art(square.b), (Rows{"#####", "#ooo#", "#ooo#", "#####"}));
}

TEST(CanvasShapeTest, ShapesClipAtEveryEdgeAndEmptyBoxesDrawNothing) {
    Board t(4, 4);
    // Only the lower right part of this box is visible: brush at (0, 0), pen in column 1 and row
    // 1.
    t.c().Rectangle(-2, -2, 2, 2);
    t.c().Rectangle(3, 3, 9, 9);
    // Two rows high, this ellipse is all outline, so rows 1 and 2 are pen across the whole bitmap.
    t.c().Ellipse(-100000, 1, 100000, 3);
    // Zero width here and zero height in the next call: neither may leave even an outline.
    t.c().Ellipse(2, 0, 2, 4);
    t.c().RoundRect(0, 1, 4, 1, 2, 2);
    EXPECT_EQ(Art(t.b), (Rows{"o#..", "####", "####", "...#"}));
    // Boxes spanning the integer range: the bitmap lies deep inside.
    Board huge(3, 2);
    // The box is 2^32 - 1 wide, more than an int holds. Its centre lies by the bitmap, so only
    // brush is seen.
    huge.c().Ellipse(INT_MIN, INT_MIN, INT_MAX, INT_MAX);
    EXPECT_EQ(Art(huge.b), (Rows{"ooo", "ooo"}));
    Board corner(3, 2);
    // The magnitude of INT_MIN does not fit an int either. Treating it as zero would give a square
    // corner and show pen along the top and left edges.
    corner.c().RoundRect(0, 0, INT_MAX, INT_MAX, INT_MIN, INT_MIN);
    EXPECT_EQ(Art(corner.b), (Rows{"...", "..."})) << "the corner's ellipse leaves its far corner empty";
}

}  // namespace
}  // namespace Platform
