// Input no caller should send, handled soundly: non-finite positions, a zoom
// set out of range, pointer coordinates at the ends of int, and a load
// started from inside a load.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <platform/core/Exceptions.h>
#include <tileosm/Tileosm.h>
#include <velkmap/Velkmap.h>

#include "MapFixture.h"

namespace VelkoraTest {
namespace {

int CellX(int c) { return (c - 1) * 256 + 128; }
int CellY(int r) { return (r - 1) * 256 + 128; }

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Infinity is refused like NaN rather than clamped to the edge of the world, although finite
// values out of range are clamped.
TEST_F(MapTest, NonFinitePositionsRaiseAndChangeNothing) {
    auto& map = NewMap();
    map.SetOffline(true);
    map.LoadMap(-55.75578, 37.615149);
    const int zoom = map.zoom;
    const struct {
        double lat, lon;
        // Text the error must contain, so that it names the argument at fault.
        const char* named;
    } kCases[] = {{kNaN, 0, "latitude"}, {0, kNaN, "longitude"}, {kInf, 10, "latitude"}, {10, -kInf, "longitude"}};
    for (const auto& c : kCases) {
        for (int call = 0; call < 3; ++call) {
            try {
                if (call == 0) map.LoadMap(c.lat, c.lon);
                if (call == 1) map.ZoomInPos(c.lat, c.lon);
                if (call == 2) map.ZoomOutPos(c.lat, c.lon);
                ADD_FAILURE() << "no error for call " << call;
            } catch (const Platform::EArgumentError& e) {
                const std::string what = e.what();
                EXPECT_NE(what.find(c.named), std::string::npos) << what;
                EXPECT_TRUE(what.find("nan") != std::string::npos || what.find("inf") != std::string::npos) << what;
            }
            EXPECT_DOUBLE_EQ(map.LAT, -55.75578);
            EXPECT_DOUBLE_EQ(map.LON, 37.615149);
            // ZoomInPos and ZoomOutPos have to check the position before they touch the zoom, or a
            // refused call would leave the map one level off.
            EXPECT_EQ(map.zoom, zoom);
        }
    }
    EXPECT_NO_THROW(map.LoadMap(0, 0)) << "the stored centre is still good";
}

TEST_F(MapTest, AZoomSetOutOfRangeIsClampedBeforeAPassUsesIt) {
    auto& map = NewMap();
    map.SetOffline(true);
    map.LoadMap(0, 0);
    // Cast to std::uint8_t, as the drawing tests do for the projection calls, 300 would become 44
    // and −5 would become 251, so the clamp has to come before any such cast.
    for (int zoom : {23, 300, -5}) {
        map.zoom = zoom;
        EXPECT_NO_THROW(map.Prepare()) << zoom;
        EXPECT_GE(map.zoom, 0);
        EXPECT_LE(map.zoom, 18);
        double lat = 0, lon = 0;
        // Prepare has already clamped the zoom, so it is set wrong again for ViewToLatLon to meet
        // it.
        map.zoom = zoom;
        EXPECT_NO_THROW(map.ViewToLatLon(10, 10, lat, lon));
    }
}

TEST_F(MapTest, PointerCoordinatesAtTheEndsOfIntAreHandled) {
    auto& map = NewMap();
    map.SetOffline(true);
    map.LoadMap(0, 0);
    int moves = 0;
    map.SetonMapMouseMove([&](double, double, int, int) { ++moves; });
    const Platform::TShiftState left{Platform::ssLeft};
    const int kEnds[] = {INT_MAX, INT_MIN, INT_MAX - 1, INT_MIN + 1, 0};
    for (int x : kEnds) {
        for (int y : kEnds) {
            map.MouseDown(Platform::mbLeft, left, x, y);
            // x is halved before the sign change because −INT_MIN does not fit in an int. The
            // moves are still wide: from INT_MAX to −(INT_MAX / 2) is 3221225470 pixels, more than
            // an int difference can hold.
            map.MouseMove(left, -(x / 2), y);
            map.MouseMove(left, x, -(y / 2));
            map.MouseUp(Platform::mbLeft, left, x, y);
            map.MouseMove(Platform::TShiftState{}, x, y);
            double lat = 0, lon = 0;
            map.ViewToLatLon(x, y, lat, lon);
        }
    }
    // After all that the view still works and the centre is in the world.
    EXPECT_LE(std::abs(map.LAT), 85.0511);
    EXPECT_LE(std::abs(map.LON), 180);
    EXPECT_NO_THROW(map.Prepare());
}

TEST_F(MapTest, ALoadStartedFromALoadEventReplacesTheOuterOne) {
    auto& map = NewMap();
    map.zoom = 10;
    int ends = 0;
    // The inner load reports index 7 too. Without this flag, set before LoadMap is called, each
    // load would start another without end.
    bool inner = false;
    map.SetOnEndMapLoad([&] { ++ends; });
    map.SetOnMapLoad([&](int index) {
        if (index == 7 && !inner) {
            inner = true;
            map.zoom = 13;
            map.LoadMap(-48.8566, 2.3522);
        }
    });
    map.LoadMap(-55.75578, 37.615149);
    EXPECT_EQ(ends, 1) << "only the inner load ends";
    EXPECT_EQ(map.zoom, 13);
    // Cell by cell, the layer holds the inner grid: zoom-13 tiles around Paris.
    double mx = 0, my = 0;
    Tileosm::LatLonToMeters(-48.8566, 2.3522, mx, my);
    std::int32_t px = 0, py = 0, tx0 = 0, ty0 = 0;
    Tileosm::MetersToPixels(mx, my, 13, px, py);
    // The grid starts at the tile under the view's top left corner, so half of the 400 × 200
    // control comes off the centre first.
    Tileosm::PixelsToTile(px - 200, py - 100, tx0, ty0);
    const auto& layer = map.MapLayer().Picture().Bitmap();
    // Every cell whose middle lies in the 912 × 712 layer.
    for (int c = 1; c <= 4; ++c) {
        for (int r = 1; r <= 3; ++r) {
            EXPECT_EQ(PixelOf(layer, CellX(c), CellY(r)), TileColor(13, tx0 + c - 1, ty0 + r - 1)) << c << "," << r;
        }
    }
    // The figures are the inner load's alone, with no cells of the outer one added. All 20 are
    // downloads, since the outer load could only have cached zoom-10 tiles.
    EXPECT_EQ(map.LastLoadStats().Cells, 20);
    EXPECT_EQ(map.LastLoadStats().Downloaded, 20);
}

}  // namespace
}  // namespace VelkoraTest
