// The navigation overlay, the buttons' hit rectangles, dragging, cursors and
// the position events.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <tileosm/Tileosm.h>
#include <velkmap/Velkmap.h>

#include "MapFixture.h"

namespace VelkoraTest {
namespace {

using Platform::mbLeft;
using Platform::mbRight;
using Platform::ssCtrl;
using Platform::ssDouble;
using Platform::ssLeft;
using Platform::TShiftState;

// The button state of a plain left press or drag. Tests add ssDouble or ssCtrl to it to get a
// press that the control ignores.
const TShiftState kLeft{ssLeft};

TEST(ScaleTextTest, FollowsTheZoomWithAStrictKilometreThreshold) {
    // Each zoom level halves the distance: 7827 km / 1024 is 7.64, shown as "8 km". Kilometres
    // give way to metres between zoom 12 (1.91 km, "2 km") and zoom 13 (0.955 km, "955 m"), so a
    // value below one kilometre is not rounded up to "1 km".
    const struct {
        int zoom;
        const char* text;
    } kCases[] = {{0, "7827 km"}, {10, "8 km"}, {12, "2 km"}, {13, "955 m"}, {17, "60 m"}, {18, "30 m"}};
    for (const auto& c : kCases) {
        EXPECT_EQ(Velkmap::ScaleText(c.zoom), c.text) << c.zoom;
        EXPECT_EQ(Velkmap::ScaleText(c.zoom, 0), c.text) << "the equator is the table, zoom " << c.zoom;
    }
}

TEST(ScaleTextTest, AwayFromTheEquatorTheBarShrinksWithTheCosineOfTheLatitude) {
    // At 60 degrees the cosine is 0.5, which halves the equator's figures: 955 m at zoom 13
    // becomes 478 m. The cosine is even, so 60 and -60 must give the same text, whichever sign
    // stands for north.
    const struct {
        int zoom;
        double lat;
        const char* text;
    } kCases[] = {{0, 60, "3914 km"}, {10, 60, "4 km"},    {10, -60, "4 km"},  {13, 60, "478 m"},
                  {18, 60, "15 m"},   {10, -55.75578, "4 km"}, {13, 55.75578, "538 m"}};
    for (const auto& c : kCases) EXPECT_EQ(Velkmap::ScaleText(c.zoom, c.lat), c.text) << c.zoom << " at " << c.lat;
}

// An offline control with nothing cached: loads touch no network.
class NavigationTest : public MapTest {
protected:
    // Offline mode is set before the first load, so that load already stays off the network. The
    // counter is cleared after it, so a test sees just the loads its own actions cause.
    Velkmap::TVelkMap& OfflineMap(int w = 400, int h = 400) {
        auto& map = NewMap(w, h);
        map.SetOffline(true);
        map.SetOnBeginMapLoad([this](int) { ++loads; });
        map.LoadMap(0, 0);
        loads = 0;
        return map;
    }
    int loads = 0;
};

TEST_F(NavigationTest, SliderSitsBesideTheTickOfItsZoomAndTheScaleBarFollowsTheHeight) {
    auto& map = OfflineMap(400, 400);
    const auto& view = map.Picture().Bitmap();
    // The slider moves up 10 pixels per zoom level: its white line is at y 289 for zoom 0, 189 for
    // zoom 10 and 109 for zoom 18, with the navy bar three pixels above.
    for (int z : {0, 10, 18}) {
        map.zoom = z;
        map.Prepare();
        EXPECT_EQ(PixelOf(view, 44, 289 - 10 * z), Platform::clWhite) << "slider line, zoom " << z;
        EXPECT_EQ(PixelOf(view, 44, 286 - 10 * z), Platform::RGB(0, 0, 128)) << "slider bar, zoom " << z;
    }
    // The bracket's base at H - 10, its ends rising 5 pixels at x 10 and 60.
    EXPECT_EQ(PixelOf(view, 35, 390), Platform::clBlack);
    EXPECT_EQ(PixelOf(view, 10, 386), Platform::clBlack);
    // Above the bracket's base and between its ends the overlay paints nothing, so the map shows
    // through. 311 and 636 are 55 and 380 plus 256, the window's place in the layer at zero
    // offsets.
    EXPECT_EQ(PixelOf(view, 55, 380), PixelOf(map.MapLayer().Picture().Bitmap(), 311, 636));
}

TEST_F(NavigationTest, ButtonHitRectanglesAreTheImagesLessTheirFirstRowAndColumn) {
    auto& map = OfflineMap();
    // These points straddle two opposite corners of the plus button. Presses count for x 31 to 47
    // and y 81 to 97, both ends included; one pixel outside on either axis misses.
    const struct {
        int x;
        int y;
        bool zooms;
    } kCases[] = {{31, 81, true},  {30, 81, false}, {31, 80, false},
                  {47, 97, true},  {48, 97, false}, {47, 98, false}};
    for (const auto& c : kCases) {
        // A hit leaves the zoom at 11, so each case starts again from 10.
        map.zoom = 10;
        map.MouseDown(mbLeft, kLeft, c.x, c.y);
        EXPECT_EQ(map.zoom, c.zooms ? 11 : 10) << c.x << "," << c.y;
        map.MouseUp(mbLeft, kLeft, c.x, c.y);
    }
}

TEST_F(NavigationTest, EachButtonRunsItsOperation) {
    auto& map = OfflineMap();
    const double lat = map.LAT;
    const double lon = map.LON;
    map.MouseDown(mbLeft, kLeft, 40, 20);  // north
    EXPECT_LT(map.LAT, lat) << "north is more negative";
    map.MouseDown(mbLeft, kLeft, 40, 60);  // south
    EXPECT_NEAR(map.LAT, lat, 1e-3) << "back, snapped to a whole pixel";
    map.MouseDown(mbLeft, kLeft, 20, 40);  // west
    EXPECT_LT(map.LON, lon);
    map.MouseDown(mbLeft, kLeft, 60, 40);  // east
    // At zoom 10 a pixel spans 360 / 262144 = 0.00137 degrees of longitude, so this tolerance
    // allows less than one pixel of rounding.
    EXPECT_NEAR(map.LON, lon, 1e-3);
    map.MouseDown(mbLeft, kLeft, 40, 310);  // minus
    EXPECT_EQ(map.zoom, 9);
    // Each of the five presses starts exactly one load, and none needs a release before the next.
    EXPECT_EQ(loads, 5);
}

TEST_F(NavigationTest, OnlyTheLeftButtonAlonePresses) {
    auto& map = OfflineMap();
    int clicks = 0;
    map.SetOnMapMouseClick([&](Platform::TMouseButton, TShiftState, double, double, int, int) { ++clicks; });
    // The first three presses land on the plus button and would zoom if accepted. The fourth lands
    // on the open map, where an accepted press would raise the click event.
    map.MouseDown(mbLeft, TShiftState{ssLeft, ssDouble}, 40, 90);
    map.MouseDown(mbLeft, TShiftState{ssLeft, ssCtrl}, 40, 90);
    map.MouseDown(mbRight, TShiftState{Platform::ssRight}, 40, 90);
    map.MouseDown(mbLeft, TShiftState{ssLeft, ssCtrl}, 200, 200);
    EXPECT_EQ(map.zoom, 10);
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(map.Cursor(), Platform::crDefault) << "an ignored press changes no cursor";
    map.SetShowSet(false);
    map.MouseDown(mbLeft, kLeft, 40, 90);  // buttons act unseen
    EXPECT_EQ(map.zoom, 11);
}

TEST_F(NavigationTest, MovesAfterADoubleClickDragFromItsSecondPress) {
    auto& map = OfflineMap();
    const int rest = map.OffsetX;
    map.MouseDown(mbLeft, kLeft, 300, 150);
    map.MouseUp(mbLeft, kLeft, 300, 150);
    // The second press elsewhere, as a quick pointer gives it, then a drag.
    map.MouseDown(mbLeft, TShiftState{ssLeft, ssDouble}, 100, 150);
    EXPECT_EQ(map.Cursor(), Platform::crHandPoint) << "the double press itself changes nothing";
    // A drag keeps OffsetX = StartX - X, with StartX set to X + OffsetX at the press. From the
    // second press this gives 100 + rest - 90 = rest + 10; an anchor left at the first press would
    // give rest + 210.
    map.MouseMove(kLeft, 90, 150);
    EXPECT_EQ(map.OffsetX, rest + 10) << "the map follows the pointer from the second press";
}

TEST_F(NavigationTest, ZoomLimitsDoNothingAtAll) {
    auto& map = OfflineMap();
    // Assigning zoom starts no load, so the count checked below covers just the zoom calls.
    map.zoom = 18;
    const double lat = map.LAT;
    map.ZoomIn();
    map.ZoomInPos(-10, 10);
    EXPECT_EQ(map.zoom, 18);
    // An unchanged latitude shows that ZoomInPos stops at the limit before it moves the centre to
    // the given position.
    EXPECT_EQ(map.LAT, lat);
    map.zoom = 0;
    map.ZoomOut();
    map.ZoomOutPos(-10, 10);
    EXPECT_EQ(map.zoom, 0);
    EXPECT_EQ(loads, 0);
    map.zoom = 5;
    map.ZoomInPos(0, 37.6);
    EXPECT_EQ(map.zoom, 6);
    EXPECT_EQ(map.LAT, lat) << "a zero latitude keeps the centre's";
    EXPECT_DOUBLE_EQ(map.LON, 37.6);
}

TEST_F(NavigationTest, DraggingFoldsWholeTilesIntoTheCentre) {
    auto& map = OfflineMap();
    // Gives the centre's global x pixel at zoom 10, where a folded tile shows as a shift of
    // exactly 256. The y pixel is computed too but not used.
    const auto centrePx = [&] {
        double mx = 0;
        double my = 0;
        Tileosm::LatLonToMeters(map.LAT, map.LON, mx, my);
        std::int32_t px = 0;
        std::int32_t py = 0;
        Tileosm::MetersToPixels(mx, my, 10, px, py);
        return px;
    };
    const std::int32_t px0 = centrePx();
    // The load left the centre's sub-tile remainder in the offset.
    const int rest = map.OffsetX;
    ASSERT_LE(rest, 0);
    ASSERT_GT(rest, -256);
    map.MouseDown(mbLeft, kLeft, 400, 150);
    EXPECT_EQ(map.Cursor(), Platform::crSizeAll);
    map.MouseMove(kLeft, 390, 150);
    EXPECT_EQ(map.OffsetX, rest + 10);
    EXPECT_EQ(loads, 0) << "a drag within a tile loads nothing";
    // The offset reaches 256: one tile folds into the centre.
    const int fold = 400 - (256 - rest);
    // The anchor is 400 + rest and the pointer is at 144 + rest, so the offset is exactly 256.
    // That already folds: the offset drops to 0 and StartX falls by 256 to the pointer's own x, so
    // the drag goes on without a jump.
    map.MouseMove(kLeft, fold, 150);
    EXPECT_EQ(map.OffsetX, 0);
    EXPECT_EQ(map.StartX, fold);
    EXPECT_EQ(centrePx(), px0 + 256);
    EXPECT_EQ(loads, 1);
    // The way back folds in the other direction: 144 + rest - 400 is rest - 256, which is at or
    // below -256, so a tile is added back and the offset is rest again.
    map.MouseMove(kLeft, 400, 150);
    EXPECT_EQ(map.OffsetX, rest);
    EXPECT_EQ(centrePx(), px0);
    EXPECT_EQ(loads, 2);

    // One move of 600 pixels folds every whole tile at once: the window
    // stays inside the layer.
    map.MouseDown(mbLeft, kLeft, 700, 150);
    map.MouseMove(kLeft, 100, 150);
    // With rest above -256 and at most 0, this is 1 or 2. For rest = -100, 500 / 256 gives one
    // fold and leaves 244; for rest = 0 there are two folds and 88 is left. Either way there is a
    // single load.
    const int folds = (rest + 600) / 256;
    EXPECT_EQ(map.OffsetX, rest + 600 - 256 * folds);
    EXPECT_LT(std::abs(map.OffsetX), 256);
    EXPECT_EQ(centrePx(), px0 + 256 * folds);
    EXPECT_EQ(loads, 3);
}

TEST_F(NavigationTest, CursorsShowWhatThePointerWouldDo) {
    auto& map = OfflineMap();
    map.MouseMove(TShiftState{}, 200, 200);
    EXPECT_EQ(map.Cursor(), Platform::crHandPoint);
    map.MouseMove(kLeft, 40, 90);  // over plus, even while dragging
    EXPECT_EQ(map.Cursor(), Platform::crDefault);
    map.MouseDown(mbLeft, kLeft, 200, 200);
    EXPECT_EQ(map.Cursor(), Platform::crSizeAll);
    map.MouseUp(mbLeft, TShiftState{}, 200, 200);
    EXPECT_EQ(map.Cursor(), Platform::crHandPoint);
    // The cursor after a release depends on where the pointer is: the plus button lies here, so it
    // is the default one and not the hand.
    map.MouseUp(mbLeft, TShiftState{}, 40, 90);
    EXPECT_EQ(map.Cursor(), Platform::crDefault);
}

TEST_F(NavigationTest, PositionEventsReportThePointUnderThePointer) {
    auto& map = OfflineMap();
    std::vector<double> moved;
    map.SetonMapMouseMove([&](double lat, double lon, int x, int y) {
        moved = {lat, lon, double(x), double(y)};
    });
    map.MouseMove(TShiftState{}, 0, 0);
    ASSERT_EQ(moved.size(), 4u);
    // The view's pixel (0, 0) shows global pixel (cx + 256 + OffsetX,
    // cy + 256 + OffsetY): the load put the centre's remainder in the offsets.
    double mx = 0;
    double my = 0;
    // FirstLAT and FirstLON mark the layer's top left corner; the view's window starts 256 pixels
    // in from it, plus the offsets.
    Tileosm::LatLonToMeters(map.FirstLAT, map.FirstLON, mx, my);
    std::int32_t cx = 0;
    std::int32_t cy = 0;
    Tileosm::MetersToPixels(mx, my, 10, cx, cy);
    Tileosm::PixelsToMeters(cx + 256 + map.OffsetX, cy + 256 + map.OffsetY, 10, mx, my);
    double lat = 0;
    double lon = 0;
    Tileosm::MetersToLatLon(mx, my, lat, lon);
    EXPECT_DOUBLE_EQ(moved[0], lat);
    EXPECT_DOUBLE_EQ(moved[1], lon);
    EXPECT_LT(moved[0], -55) << "north is negative";
    EXPECT_GT(moved[1], 37);

    std::vector<double> clicked;
    map.SetOnMapMouseClick([&](Platform::TMouseButton b, TShiftState s, double la, double lo, int x, int y) {
        EXPECT_EQ(b, mbLeft);
        EXPECT_EQ(s, kLeft);
        clicked = {la, lo, double(x), double(y)};
    });
    map.MouseDown(mbLeft, kLeft, 200, 100);
    ASSERT_EQ(clicked.size(), 4u);
    // The two points are 200 pixels apart, and 256 << 10 is the world's width in pixels at zoom
    // 10, so the difference is about 0.2747 degrees.
    EXPECT_NEAR(clicked[1] - moved[1], 200 * 360.0 / (256 << 10), 1e-9);

    // Far outside the world no event is raised, but the drag anchor is set.
    map.zoom = 0;
    // At zoom 0 the whole world is 256 pixels wide, which puts pixel 5000 far beyond its edge.
    // Both vectors are emptied after this load, so anything found in them later must come from the
    // calls below.
    map.LoadMap(0, 0);
    clicked.clear();
    moved.clear();
    map.MouseDown(mbLeft, kLeft, 5000, 5000);
    map.MouseMove(TShiftState{}, 5000, 5000);
    EXPECT_TRUE(clicked.empty());
    EXPECT_TRUE(moved.empty());
    EXPECT_EQ(map.StartX, 5000 + map.OffsetX);
}

TEST_F(NavigationTest, AnApplicationsOwnMouseHandlerReplacesTheNavigation) {
    auto& map = OfflineMap();
    int mine = 0;
    map.OnMouseDown = [&](Platform::TComponent*, Platform::TMouseButton, TShiftState, int, int) { ++mine; };
    // This point is on the plus button, so an unchanged zoom proves that the built-in handling did
    // not run as well.
    map.MouseDown(mbLeft, kLeft, 40, 90);
    EXPECT_EQ(mine, 1);
    EXPECT_EQ(map.zoom, 10);
}

}  // namespace
}  // namespace VelkoraTest
