// What overlay objects keep between passes: the decimated line stays within
// half a pixel of every vertex it drops, and the projection is made again
// for the changes it notices or is told of.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include <velkmap/OverlayCache.h>

namespace VelkoraTest {
namespace {

using Platform::TPoint;

double SegmentDistance(const TPoint& p, const TPoint& a, const TPoint& b) {
    const double vx = b.X - a.X, vy = b.Y - a.Y;
    const double wx = p.X - a.X, wy = p.Y - a.Y;
    const double len2 = vx * vx + vy * vy;
    const double t = len2 == 0 ? 0 : std::clamp((wx * vx + wy * vy) / len2, 0.0, 1.0);
    return std::hypot(wx - t * vx, wy - t * vy);
}

// Checks that `kept` indexes `points` in order from the first to the last,
// and that every dropped vertex lies within half a pixel of the kept segment
// that replaces it.
void CheckDecimation(const std::vector<TPoint>& points, const std::vector<std::size_t>& kept) {
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(kept.front(), 0u);
    EXPECT_EQ(kept.back(), points.size() - 1);
    for (std::size_t k = 0; k + 1 < kept.size(); ++k) {
        ASSERT_LT(kept[k], kept[k + 1]);
        for (std::size_t i = kept[k] + 1; i < kept[k + 1]; ++i) {
            const double d = SegmentDistance(points[i], points[kept[k]], points[kept[k + 1]]);
            EXPECT_LE(d, 0.5 + 1e-9) << "vertex " << i << " (" << points[i].X << ", " << points[i].Y << ")";
        }
    }
}

std::vector<TPoint> At(const std::vector<TPoint>& points, const std::vector<std::size_t>& kept) {
    std::vector<TPoint> out;
    for (std::size_t i : kept) out.push_back(points[i]);
    return out;
}

std::vector<TPoint> Merged(const std::vector<TPoint>& in) {
    std::vector<TPoint> out;
    for (const TPoint& p : in) {
        if (out.empty() || !(out.back() == p)) out.push_back(p);
    }
    return out;
}

TEST(DecimatePolyline, RandomWalksKeepEveryDroppedVertexWithinHalfAPixel) {
    std::mt19937 rng(11);
    for (const double step : {0.3, 1.0, 3.0, 20.0}) {
        std::normal_distribution<double> d(0, step);
        std::vector<TPoint> walk;
        double x = 1000, y = 1000;
        for (int i = 0; i < 20000; ++i) {
            x += d(rng);
            y += d(rng);
            walk.push_back({int(std::lround(x)), int(std::lround(y))});
        }
        const std::vector<TPoint> points = Merged(walk);
        SCOPED_TRACE(step);
        CheckDecimation(points, Velkmap::DecimatePolyline(points));
    }
}

TEST(DecimatePolyline, StraightRunsCollapseAndSpikesAndTurnsStay) {
    std::vector<TPoint> line;
    for (int x = 0; x <= 1000; ++x) line.push_back({x, int(std::lround(x / 3.0))});
    const auto straight = Velkmap::DecimatePolyline(line);
    CheckDecimation(line, straight);
    // A rasterised line: its vertices lie within a third of a pixel of the
    // ideal line, so the ends alone (or nearly) will do.
    EXPECT_LT(straight.size(), 6u);
    // Along a row or a diagonal nothing between the ends is needed.
    std::vector<TPoint> row;
    for (int x = 0; x <= 1000; ++x) row.push_back({x, 3});
    EXPECT_EQ(Velkmap::DecimatePolyline(row).size(), 2u);

    // A spike of one pixel may go, one of five pixels must stay.
    std::vector<TPoint> spikes;
    for (int x = 0; x <= 200; ++x) spikes.push_back({x, x == 50 ? 1 : (x == 150 ? 5 : 0)});
    const auto kept = Velkmap::DecimatePolyline(spikes);
    CheckDecimation(spikes, kept);
    EXPECT_NE(std::find(kept.begin(), kept.end(), 150u), kept.end());
}

TEST(DecimatePolyline, BackAndForthKeepsTheFarEnds) {
    // Out to 100 and back again, five times, along one row: no segment
    // from an end to the next point back may swallow the far end.
    std::vector<TPoint> track;
    for (int lap = 0; lap < 5; ++lap) {
        for (int x = 0; x < 100; ++x) track.push_back({x, 7});
        for (int x = 100; x > 0; --x) track.push_back({x, 7});
    }
    track.push_back({0, 7});
    const auto kept = Velkmap::DecimatePolyline(track);
    CheckDecimation(track, kept);
    const auto line = At(track, kept);
    EXPECT_EQ(std::count(line.begin(), line.end(), TPoint{100, 7}), 5);

    // A closed loop back onto its first vertex.
    const std::vector<TPoint> loop = {{0, 0}, {40, 0}, {40, 40}, {0, 40}, {0, 0}};
    EXPECT_EQ(At(loop, Velkmap::DecimatePolyline(loop)), loop);
}

TEST(DecimatePolyline, ShapesNearTheWorldsEdgesAtLowZoom) {
    // At zoom 1 the world is 512 pixels wide: a track along the antimeridian
    // hugs x = 0 and x = 511, and one crossing it jumps between them.
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> jitter(-1, 1);
    std::vector<TPoint> edge;
    for (int i = 0; i < 2000; ++i) {
        const bool east = (i / 100) % 2 == 1;
        edge.push_back({east ? 511 + std::min(0, jitter(rng)) : std::max(0, jitter(rng)), 100 + i / 20});
    }
    const std::vector<TPoint> points = Merged(edge);
    const auto kept = At(points, Velkmap::DecimatePolyline(points));
    CheckDecimation(points, Velkmap::DecimatePolyline(points));
    // Every jump across the world stays a segment of its own.
    int jumps = 0;
    for (std::size_t i = 1; i < kept.size(); ++i) jumps += std::abs(kept[i].X - kept[i - 1].X) > 400;
    EXPECT_EQ(jumps, 19);
}

// What a cached projection notices by itself and what it is told: a new
// array, a count, an end point, any point of a short array, and any edit
// announced by a new version; the zoom; nothing when nothing changed.
TEST(ShapeCache, NoticesWhatChangedAndWhatItIsTold) {
    std::vector<Velkmap::TLATLON> points(1001);
    for (std::size_t i = 0; i < points.size(); ++i) points[i] = {55.7 + i * 1e-4, 37.6 + i * 1e-4};
    Velkmap::TShapeCache cache;
    ASSERT_TRUE(cache.Update(points, 0, 18, true));
    EXPECT_FALSE(cache.Update(points, 0, 18, true));
    EXPECT_TRUE(cache.Update(points, 0, 17, true));
    EXPECT_TRUE(cache.Update(points, 0, 18, true));
    // At this zoom every point is a vertex of its own.
    ASSERT_EQ(cache.Dots.Points.size(), points.size());

    for (const std::size_t i : {std::size_t(0), std::size_t(1000)}) {
        points[i].LON += 1e-3;
        EXPECT_TRUE(cache.Update(points, 0, 18, true)) << i;
        EXPECT_FALSE(cache.Update(points, 0, 18, true)) << i;
    }
    // Any point in the middle, once announced, is projected again.
    const Platform::TPoint before = cache.Dots.Points[500];
    points[500].LAT += 0.05;
    EXPECT_TRUE(cache.Update(points, 1, 18, true));
    EXPECT_NE(cache.Dots.Points[500], before);
    points.push_back({56, 38});
    EXPECT_TRUE(cache.Update(points, 1, 18, true));
    // Another array with the same contents is another array.
    const std::vector<Velkmap::TLATLON> copy = points;
    EXPECT_TRUE(cache.Update(copy, 1, 18, true));

    // A short array is compared whole, order included.
    std::vector<Velkmap::TLATLON> shortOne(66, {-55.7, 37.6});
    ASSERT_TRUE(cache.Update(shortOne, 1, 10, true));
    for (const std::size_t i : {std::size_t(3), std::size_t(33), std::size_t(64)}) {
        shortOne[i].LON += 1e-9;
        EXPECT_TRUE(cache.Update(shortOne, 1, 10, true)) << i;
    }
    shortOne[3] = {-55.8, 37.6};
    ASSERT_TRUE(cache.Update(shortOne, 1, 10, true));
    std::swap(shortOne[3], shortOne[4]);
    EXPECT_TRUE(cache.Update(shortOne, 1, 10, true));
}

}  // namespace
}  // namespace VelkoraTest
