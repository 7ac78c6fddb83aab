// Where the view shows the centre: at its middle pixel after every load,
// zoom, arrow and drag, checked against tiles whose pixels tell where they are.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

#include <platform/core/Thread.h>
#include <platform/graphics/Color.h>
#include <tileosm/Tileosm.h>
#include <velkmap/Velkmap.h>

#include "MapFixture.h"

namespace VelkoraTest {
namespace {

// The global pixel (continuous) of a position in the control's convention.
void Continuous(double lat, double lon, int zoom, double& x, double& y) {
    double mx = 0;
    double my = 0;
    Tileosm::LatLonToMeters(lat, lon, mx, my);
    const double r = Tileosm::Resolution(static_cast<std::uint8_t>(zoom));
    x = (mx + Tileosm::kOriginShift) / r;
    y = (my + Tileosm::kOriginShift) / r;
}

// The colour the "pos" tiles give global pixel (gx, gy).
Platform::TColor PositionColour(std::int64_t gx, std::int64_t gy) {
    const auto tile = static_cast<std::uint8_t>((((gx / 256) & 15) << 4) | ((gy / 256) & 15));
    return Platform::RGB(static_cast<std::uint8_t>(gx % 256), static_cast<std::uint8_t>(gy % 256), tile);
}

class CentreTest : public MapTest {
protected:
    Velkmap::TVelkMap& PositionMap(int w, int h) {
        Velkmap::TVelkMap& map = NewMap(w, h);
        map.SiteOSM = server_->Url("pos");
        map.SetShowSet(false);
        return map;
    }

    // The view pixel at the middle shows global pixel (gx, gy).
    static void ExpectMiddleShows(Velkmap::TVelkMap& map, std::int64_t gx, std::int64_t gy) {
        // A non-blocking load draws in the background; its end is awaited.
        for (int waited = 0; waited < 20000 && map.Loading(); waited += 5) Platform::CheckSynchronize(5);
        while (Platform::CheckSynchronize(0)) {
        }
        map.Prepare();
        const Platform::TBitmap& view = map.Picture().Bitmap();
        EXPECT_EQ(PixelOf(view, map.Width() / 2, map.Height() / 2), PositionColour(gx, gy))
            << "global pixel " << gx << "," << gy;
        // And the whole view around it, edges included, where it shows the world.
        const int w = map.Width();
        const int h = map.Height();
        const std::int64_t world = std::int64_t{256} << map.zoom;
        for (const int x : {0, w / 4, w - 1}) {
            for (const int y : {0, h / 3, h - 1}) {
                const std::int64_t px = gx - w / 2 + x;
                const std::int64_t py = gy - h / 2 + y;
                if (px < 0 || py < 0 || px >= world || py >= world) continue;
                EXPECT_EQ(PixelOf(view, x, y), PositionColour(px, py)) << "view pixel " << x << "," << y;
            }
        }
    }

    // The position reported at the middle lies within half a pixel of (lat, lon).
    static void ExpectMiddleIs(const Velkmap::TVelkMap& map, double lat, double lon) {
        double mlat = 0;
        double mlon = 0;
        ASSERT_TRUE(map.ViewToLatLon(map.Width() / 2, map.Height() / 2, mlat, mlon));
        double ex = 0, ey = 0, gx = 0, gy = 0;
        Continuous(lat, lon, map.zoom, ex, ey);
        Continuous(mlat, mlon, map.zoom, gx, gy);
        EXPECT_LE(std::abs(gx - ex), 0.5 + 1e-6);
        EXPECT_LE(std::abs(gy - ey), 0.5 + 1e-6);
    }

    void ArrowsAndDrags(Velkmap::TLoadMode mode);

    static void NearestPixel(double lat, double lon, int zoom, std::int64_t& gx, std::int64_t& gy) {
        double x = 0, y = 0;
        Continuous(lat, lon, zoom, x, y);
        gx = std::llround(x);
        gy = std::llround(y);
    }
};

struct TCentreCase {
    int w, h, zoom;
    double lat, lon;
};

TEST_F(CentreTest, TheCentreShowsAtTheMiddlePixelAfterALoad) {
    const TCentreCase cases[] = {
        {400, 200, 10, -55.75578, 37.615149},  // the default control at Moscow
        {401, 201, 10, -55.75578, 37.615149},  // odd sizes
        {257, 300, 3, 33.8688, 151.2093},      // Sydney, south of the equator
        {400, 200, 12, -64.8, 179.97},         // beside the antimeridian
        {400, 200, 12, 10.5, -179.97},
        {300, 300, 6, -84.9, 10.0},            // near the clamped north edge
        {300, 300, 6, 84.9, -20.0},
        {640, 480, 17, -48.85837, 2.294481},
        {1920, 1080, 12, -40.7128, -74.006},
    };
    for (const TCentreCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " z" + std::to_string(c.zoom) +
                     " at " + std::to_string(c.lat) + "," + std::to_string(c.lon));
        Velkmap::TVelkMap& map = PositionMap(c.w, c.h);
        map.zoom = c.zoom;
        map.LoadMap(c.lat, c.lon);
        std::int64_t gx = 0, gy = 0;
        NearestPixel(c.lat, c.lon, c.zoom, gx, gy);
        ExpectMiddleShows(map, gx, gy);
        ExpectMiddleIs(map, c.lat, c.lon);
        EXPECT_LE(map.OffsetX, 0);
        EXPECT_GT(map.OffsetX, -256);
    }
}

TEST_F(CentreTest, ZoomingKeepsTheMiddleAndZoomingAboutAPositionBringsItThere) {
    Velkmap::TVelkMap& map = PositionMap(400, 200);
    const double lat = -51.5007, lon = -0.1246;
    map.zoom = 9;
    map.LoadMap(lat, lon);
    for (int step = 0; step < 3; ++step) map.ZoomIn();
    EXPECT_EQ(map.zoom, 12);
    std::int64_t gx = 0, gy = 0;
    NearestPixel(lat, lon, 12, gx, gy);
    ExpectMiddleShows(map, gx, gy);
    map.ZoomOut();
    NearestPixel(lat, lon, 11, gx, gy);
    ExpectMiddleShows(map, gx, gy);
    ExpectMiddleIs(map, lat, lon);

    map.ZoomInPos(-48.8566, 2.3522);
    NearestPixel(-48.8566, 2.3522, 12, gx, gy);
    ExpectMiddleShows(map, gx, gy);
    map.ZoomOutPos(-52.52, 13.405);
    ExpectMiddleIs(map, -52.52, 13.405);
}

TEST_F(CentreTest, ArrowsMoveTheMapByOneTileAndDragsExactlyWithThePointer) {
    for (const auto mode : {Velkmap::TLoadMode::Blocking, Velkmap::TLoadMode::Progressive}) {
        SCOPED_TRACE(mode == Velkmap::TLoadMode::Blocking ? "blocking" : "progressive");
        ArrowsAndDrags(mode);
    }
}

void CentreTest::ArrowsAndDrags(Velkmap::TLoadMode mode) {
    Velkmap::TVelkMap& map = PositionMap(400, 200);
    map.SetLoadMode(mode);
    map.zoom = 11;
    map.LoadMap(-59.9386, 30.3141);
    std::int64_t gx = 0, gy = 0;
    NearestPixel(-59.9386, 30.3141, 11, gx, gy);

    map.ShiftRight();
    ExpectMiddleShows(map, gx + 256, gy);
    map.ShiftDown();
    ExpectMiddleShows(map, gx + 256, gy + 256);
    map.ShiftLeft();
    map.ShiftUp();
    ExpectMiddleShows(map, gx, gy);

    // A drag of 700 px left and 300 px up in uneven steps, then partly back:
    // several folds on both axes, the map following the pointer throughout.
    const Platform::TShiftState left{Platform::ssLeft};
    map.MouseDown(Platform::mbLeft, left, 300, 150);
    int x = 300, y = 150;
    const int steps[][2] = {{-37, -20}, {-120, -61}, {-255, -3}, {-1, -90}, {-287, -126}, {90, 41}};
    std::int64_t dx = 0, dy = 0;
    for (const auto& s : steps) {
        x += s[0];
        y += s[1];
        dx += s[0];
        dy += s[1];
        map.MouseMove(left, x, y);
        ExpectMiddleShows(map, gx - dx, gy - dy);
    }
    map.MouseUp(Platform::mbLeft, left, x, y);
    // Then an arrow moves on from where the drag left the map, by one tile.
    map.ShiftRight();
    ExpectMiddleShows(map, gx - dx + 256, gy - dy);
    // And zooming keeps what the drag brought to the middle.
    map.ZoomIn();
    ExpectMiddleShows(map, 2 * (gx - dx + 256), 2 * (gy - dy));
}

TEST_F(CentreTest, AResizeKeepsWhatTheMiddleShowedAtTheNewMiddle) {
    for (const auto mode : {Velkmap::TLoadMode::Blocking, Velkmap::TLoadMode::Progressive}) {
        SCOPED_TRACE(mode == Velkmap::TLoadMode::Blocking ? "blocking" : "progressive");
        Velkmap::TVelkMap& map = PositionMap(400, 200);
        map.SetLoadMode(mode);
        map.zoom = 13;
        map.LoadMap(-55.75578, 37.615149);
        std::int64_t gx = 0, gy = 0;
        NearestPixel(-55.75578, 37.615149, 13, gx, gy);
        // Unmoved since the load: growing and shrinking, odd sizes too, come
        // back to the same pixel without creeping.
        for (const auto& size : {std::pair{641, 481}, std::pair{120, 97}, std::pair{400, 200}}) {
            map.ResizeView(size.first, size.second);
            EXPECT_EQ(map.Picture().Width(), size.first);
            ExpectMiddleShows(map, gx, gy);
        }
        ExpectMiddleIs(map, -55.75578, 37.615149);
        // After a drag of more than a tile the middle shows what the drag
        // brought there, not the stored centre.
        const Platform::TShiftState left{Platform::ssLeft};
        map.MouseDown(Platform::mbLeft, left, 200, 100);
        map.MouseMove(left, 200 - 301, 100 + 45);
        map.MouseUp(Platform::mbLeft, left, 200 - 301, 100 + 45);
        map.ResizeView(1000, 700);
        ExpectMiddleShows(map, gx + 301, gy - 45);
        map.ResizeView(333, 222);
        ExpectMiddleShows(map, gx + 301, gy - 45);
    }
}

TEST_F(CentreTest, AQuickDragDuringANonBlockingLoadEndsOnTheRightPicture) {
    Velkmap::TVelkMap& map = PositionMap(640, 480);
    map.SiteOSM = server_->Url("delay/30/pos");
    map.SetLoadMode(Velkmap::TLoadMode::Progressive);
    map.zoom = 10;
    map.RequestLoad(-55.75578, 37.615149);
    Platform::CheckSynchronize(50);
    map.ZoomIn();
    std::int64_t gx = 0, gy = 0;
    NearestPixel(-55.75578, 37.615149, 11, gx, gy);
    const Platform::TShiftState left{Platform::ssLeft};
    for (int drag = 0; drag < 2; ++drag) {
        map.MouseDown(Platform::mbLeft, left, 400, 240);
        for (int x = 390; x >= 100; x -= 10) {
            map.MouseMove(left, x, 240);
            Platform::CheckSynchronize(1);
        }
        map.MouseUp(Platform::mbLeft, left, 100, 240);
        gx += 300;
    }
    ExpectMiddleShows(map, gx, gy);
}

}  // namespace
}  // namespace VelkoraTest
