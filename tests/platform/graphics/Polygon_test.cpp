// FillPolygons: pixel-centre sampling, the even-odd rule, clipping and
// degenerate rings, as exact pictures on tiny bitmaps.
#include <platform/graphics/Polygon.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include <platform/core/Exceptions.h>
#include <platform/graphics/Bitmap.h>
#include <platform/graphics/Canvas.h>

#include "Art.h"

namespace Platform {
namespace {

using Fixture::Art;
using Rows = std::vector<std::string>;

Rows Filled(int w, int h, const std::vector<TRingF>& rings) {
    TBitmap b(w, h);
    FillPolygons(b.Canvas(), rings, clBlack);
    return Art(b);
}

TRingF Box(double l, double t, double r, double b) { return {{l, t}, {r, t}, {r, b}, {l, b}}; }

TEST(PolygonTest, SquaresFillThePixelsWhoseCentresLieInside) {
    EXPECT_EQ(Filled(6, 5, {Box(1, 1, 4, 3)}), (Rows{"......", ".###..", ".###..", "......", "......"}));
    // Sub-pixel corners: centres 1.5 .. 3.5 across, only 1.5 down.
    EXPECT_EQ(Filled(5, 3, {Box(1.2, 0.7, 3.6, 2.4)}), (Rows{".....", ".###.", "....."}));
    // A centre on the left or top edge is inside, on the right or bottom
    // edge outside, so two squares meeting at x = 2.5 share no pixel.
    EXPECT_EQ(Filled(5, 3, {Box(0.5, 0.5, 2.5, 2.5)}), (Rows{"##...", "##...", "....."}));
    EXPECT_EQ(Filled(5, 3, {Box(2.5, 0.5, 5, 2.5)}), (Rows{"..###", "..###", "....."}));
}

TEST(PolygonTest, TriangleExcludesCentresOnItsSlantedRightEdge) {
    EXPECT_EQ(Filled(6, 6, {{{0, 0}, {6, 0}, {0, 6}}}),
              (Rows{"#####.", "####..", "###...", "##....", "#.....", "......"}));
    // The vertex order does not matter.
    EXPECT_EQ(Filled(6, 6, {{{0, 6}, {6, 0}, {0, 0}}}), Filled(6, 6, {{{0, 0}, {6, 0}, {0, 6}}}));
}

TEST(PolygonTest, InnerRingCutsAHoleWhateverItsDirection) {
    const Rows holed{"######", "######", "##..##", "##..##", "######", "######"};
    EXPECT_EQ(Filled(6, 6, {Box(0, 0, 6, 6), Box(2, 2, 4, 4)}), holed);
    const TRingF reversed{{2, 2}, {2, 4}, {4, 4}, {4, 2}};
    EXPECT_EQ(Filled(6, 6, {Box(0, 0, 6, 6), reversed}), holed);
    // An island in the hole fills again.
    EXPECT_EQ(Filled(7, 7, {Box(0, 0, 7, 7), Box(1, 1, 6, 6), Box(3, 3, 4, 4)}),
              (Rows{"#######", "#.....#", "#.....#", "#..#..#", "#.....#", "#.....#", "#######"}));
}

TEST(PolygonTest, OverlapOfTwoRingsAndTheBowTieFollowTheEvenOddRule) {
    // Both squares run the same way: a non-zero rule would fill the overlap.
    EXPECT_EQ(Filled(6, 4, {Box(0, 0, 4, 4), Box(2, 0, 6, 4)}), (Rows{"##..##", "##..##", "##..##", "##..##"}));
    // A ring crossing itself at (3, 3).
    EXPECT_EQ(Filled(6, 6, {{{0, 0}, {6, 6}, {6, 0}, {0, 6}}}),
              (Rows{".....#", "#...##", "##.###", "##.###", "#...##", ".....#"}));
}

TEST(PolygonTest, ClipsToTheBitmapAndKeepsTheParityOfEdgesOutsideIt) {
    EXPECT_EQ(Filled(4, 4, {Box(-3, -3, 2, 2)}), (Rows{"##..", "##..", "....", "...."}));
    EXPECT_EQ(Filled(4, 4, {Box(3, 3, 100, 100)}), (Rows{"....", "....", "....", "...#"}));
    // Far vertices on every side.
    EXPECT_EQ(Filled(3, 2, {{{-1e12, -1e12}, {1e12, -1e12}, {0, 1e12}}}), (Rows{"###", "###"}));
    // A ring wholly left of the bitmap, and one around it, in one call: the
    // outer ring's edges left of the bitmap must still count.
    EXPECT_EQ(Filled(4, 3, {Box(-10, 1, -5, 2), Box(-20, 0, 2, 3)}), (Rows{"##..", "##..", "##.."}));
    EXPECT_EQ(Filled(4, 3, {Box(-20, 0, 2, 3), Box(-10, 0, 1, 3)}), (Rows{".#..", ".#..", ".#.."}));
    EXPECT_EQ(Filled(4, 3, {Box(5, 0, 9, 3), Box(0, -9, 4, -1)}), (Rows{"....", "....", "...."}));
}

TEST(PolygonTest, DegenerateRingsFillNothingAndLeaveOthersIntact) {
    const Rows empty{"....", "....", "...."};
    EXPECT_EQ(Filled(4, 3, {}), empty);
    EXPECT_EQ(Filled(4, 3, {{}, {{1, 1}}, {{0, 0}, {4, 3}}}), empty);
    EXPECT_EQ(Filled(4, 3, {{{0, 0}, {2, 1.5}, {4, 3}}}), empty) << "collinear";
    EXPECT_EQ(Filled(4, 3, {Box(0, 1, 4, 1)}), empty) << "no height";
    EXPECT_EQ(Filled(4, 3, {Box(0, 1.6, 4, 2.4)}), empty) << "between two rows of centres";
    EXPECT_EQ(Filled(4, 3, {Box(1, 0, 3, 3), {{0, 0}, {2, 1.5}, {4, 3}}, {{0, 1}, {4, 1}, {2, 1}}}),
              (Rows{".##.", ".##.", ".##."}));
    TBitmap none(0, 0);
    FillPolygons(none.Canvas(), {Box(0, 0, 4, 4)}, clBlack);
}

TEST(PolygonTest, NonFiniteVertexRaisesAndDrawsNothing) {
    for (const double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
        TBitmap b(3, 3);
        try {
            FillPolygons(b.Canvas(), {Box(0, 0, 3, 3), {{0, 0}, {bad, 1}, {2, 2}}}, clBlack);
            ADD_FAILURE() << "no exception for " << bad;
        } catch (const EGraphicsError& e) {
            EXPECT_STREQ(e.what(), "cannot fill a polygon with a vertex that is not finite");
        }
        EXPECT_EQ(Art(b), (Rows{"...", "...", "..."}));
    }
}

TEST(PolygonTest, FillsWithTheGivenColourAndLeavesThePenAlone) {
    TBitmap b(2, 1);
    b.Canvas().Pen.Color = clRed;
    FillPolygons(b.Canvas(), {Box(0, 0, 1, 1)}, RGB(10, 20, 30));
    EXPECT_EQ(b.Canvas().Pixels(0, 0), RGB(10, 20, 30));
    EXPECT_EQ(b.Canvas().Pixels(1, 0), clWhite);
    EXPECT_EQ(b.Canvas().Pen.Color, clRed);
}

}  // namespace
}  // namespace Platform
