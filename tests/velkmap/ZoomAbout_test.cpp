// ZoomAbout keeps the map point under a view pixel at that pixel, for points
// all over views of odd sizes and near the world's edges, and in and out
// again returns the view.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <tileosm/Tileosm.h>
#include <velkmap/Velkmap.h>

#include "MapFixture.h"

namespace VelkoraTest {
namespace {

// The global pixel at a zoom of the position view pixel (x, y) shows.
bool PixelUnder(const Velkmap::TVelkMap& map, int x, int y, int zoom, std::int64_t& gx, std::int64_t& gy) {
    double lat = 0, lon = 0;
    if (!map.ViewToLatLon(x, y, lat, lon)) return false;
    double mx = 0, my = 0;
    Tileosm::LatLonToMeters(lat, lon, mx, my);
    const double r = Tileosm::Resolution(static_cast<std::uint8_t>(zoom));
    gx = static_cast<std::int64_t>(std::floor((mx + Tileosm::kOriginShift) / r + 1e-6));
    gy = static_cast<std::int64_t>(std::floor((my + Tileosm::kOriginShift) / r + 1e-6));
    return true;
}

struct TZoomCase {
    int W, H, Zoom;
    double Lat, Lon;
    int X, Y, Levels;
};

TEST_F(MapTest, ZoomAboutKeepsThePointUnderThePixel) {
    const TZoomCase cases[] = {
        {400, 200, 10, -55.75578, 37.615149, 200, 100, 1},  // the middle
        {400, 200, 10, -55.75578, 37.615149, 0, 0, 1},      // the corners
        {400, 200, 10, -55.75578, 37.615149, 399, 199, -1},
        {401, 203, 10, -55.75578, 37.615149, 17, 190, 1},   // odd sizes
        {1023, 767, 12, 33.8688, 151.2093, 1000, 3, -2},
        {1023, 767, 5, 33.8688, 151.2093, 511, 383, 3},
        {640, 480, 6, -80.0, -175.0, 320, 100, 1},  // near the north-west edge
        {640, 480, 6, 80.0, 175.0, 400, 300, -1},   // near the south-east edge
        {640, 480, 17, -48.85837, 2.294481, 600, 40, 1},  // up to the last level
    };
    for (const TZoomCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.W) + "x" + std::to_string(c.H) + " z" + std::to_string(c.Zoom) + " at " +
                     std::to_string(c.X) + "," + std::to_string(c.Y) + " by " + std::to_string(c.Levels));
        Velkmap::TVelkMap& map = NewMap(c.W, c.H);
        map.SetOffline(true);  // only the geometry matters here
        map.zoom = c.Zoom;
        map.LoadMap(c.Lat, c.Lon);
        const int target = c.Zoom + c.Levels;
        std::int64_t sx = 0, sy = 0;
        ASSERT_TRUE(PixelUnder(map, c.X, c.Y, c.Zoom, sx, sy));
        std::int64_t bx = 0, by = 0;
        ASSERT_TRUE(PixelUnder(map, c.X, c.Y, target, bx, by));
        map.ZoomAbout(c.X, c.Y, c.Levels);
        ASSERT_EQ(map.zoom, target);
        std::int64_t ax = 0, ay = 0;
        ASSERT_TRUE(PixelUnder(map, c.X, c.Y, target, ax, ay));
        // A zoom in lands on the very pixel; a zoom out on the pixel holding it.
        EXPECT_LE(std::abs(ax - bx), c.Levels > 0 ? 0 : 1);
        EXPECT_LE(std::abs(ay - by), c.Levels > 0 ? 0 : 1);

        // And back: in and out returns the very pixel; out and in the pixel
        // of the coarser level, 2^levels wide, that held it.
        map.ZoomAbout(c.X, c.Y, -c.Levels);
        std::int64_t rx = 0, ry = 0;
        ASSERT_TRUE(PixelUnder(map, c.X, c.Y, c.Zoom, rx, ry));
        const std::int64_t back = c.Levels > 0 ? 0 : (std::int64_t{1} << -c.Levels) - 1;
        EXPECT_LE(std::abs(rx - sx), back);
        EXPECT_LE(std::abs(ry - sy), back);
    }
}

TEST_F(MapTest, ZoomAboutStopsAtTheLevelsAndKeepsPointsAtTheWorldsEdgeWhereTheCentreMust) {
    Velkmap::TVelkMap& map = NewMap(400, 200);
    map.SetOffline(true);
    map.zoom = 17;
    map.LoadMap(-55.75578, 37.615149);
    map.ZoomAbout(10, 10, 5);
    EXPECT_EQ(map.zoom, 18);
    int ends = 0;
    map.SetOnEndMapLoad([&] { ++ends; });
    map.ZoomAbout(10, 10, 1);  // nothing above 18: no load either
    EXPECT_EQ(map.zoom, 18);
    EXPECT_EQ(ends, 0);

    // At zoom 1 the world is 512 pixels: a point at its west edge held at
    // the view's right edge would need a centre west of the world. The
    // centre stops at the edge and the zoom still happens.
    map.zoom = 2;
    map.LoadMap(-10.0, -179.0);
    map.ZoomAbout(399, 100, -1);
    EXPECT_EQ(map.zoom, 1);
    double lat = 0, lon = 0;
    ASSERT_TRUE(map.ViewToLatLon(200, 100, lat, lon));
    EXPECT_NEAR(lon, -180.0, 1.0);
}

}  // namespace
}  // namespace VelkoraTest
