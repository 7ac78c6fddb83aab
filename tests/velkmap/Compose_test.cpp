// Sizing, the composing pass and redraw requests.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include <platform/graphics/BitBlt.h>
#include <velkmap/Velkmap.h>

#include "MapFixture.h"

namespace VelkoraTest {
namespace {

// The window starts at layer pixel (256 + OffsetX, 256 + OffsetY), since the layer has a 256-pixel
// margin on each side of the view. A 400x200 view thus has a 912x712 layer.
TEST_F(MapTest, PrepareCopiesTheViewWindowWithItsOffsets) {
    auto& map = NewMap();
    map.SetShowSet(false);
    map.LoadMap(0, 0);
    const auto& layer = map.MapLayer().Picture().Bitmap();
    const auto& view = map.Picture().Bitmap();
    const struct {
        int offsetX;
        // The extremes stay inside the layer: at -256 the view's first pixel is layer pixel 0, and
        // at 255 its last column is 399 + 256 + 255 = 910, one short of the layer's last, 911.
        int offsetY;
    } kCases[] = {{0, 0}, {-100, 0}, {37, -200}, {255, 255}, {-256, -256}};
    for (const auto& c : kCases) {
        map.OffsetX = c.offsetX;
        map.OffsetY = c.offsetY;
        map.Prepare();
        for (const auto& [x, y] : {std::pair{0, 0}, {399, 199}, {200, 100}}) {
            EXPECT_EQ(view.ScanLine(y)[x], layer.ScanLine(y + 256 + c.offsetY)[x + 256 + c.offsetX])
                << c.offsetX << "," << c.offsetY << " at " << x << "," << y;
        }
    }
}

TEST_F(MapTest, AWindowBeyondTheLayerShowsWhiteThere) {
    auto& map = NewMap();
    map.SetShowSet(false);
    map.LoadMap(0, 0);
    // View column x reads layer column x + 856, so only columns 0 to 55 still lie on the 912-pixel
    // layer and the rest have no source.
    map.OffsetX = 600;  // a drag of more than two tiles before its fold
    map.OffsetY = 0;    // the load put the centre's remainder here
    map.Prepare();
    const auto& view = map.Picture().Bitmap();
    EXPECT_EQ(PixelOf(view, 0, 0), PixelOf(map.MapLayer().Picture().Bitmap(), 856, 256));
    EXPECT_EQ(PixelOf(view, 399, 0), Platform::clWhite);  // layer pixel 1255 does not exist
}

TEST_F(MapTest, ShowSetComposesAtOnceWithAndWithoutTheOverlay) {
    auto& map = NewMap();
    map.LoadMap(0, 0);
    // Counted after the load, so that only the passes of SetShowSet are compared. Nothing is
    // served between a call and its check, so the pass has to run inside the call itself.
    const int before = map.RepaintCount();
    map.SetShowSet(false);
    EXPECT_EQ(map.RepaintCount(), before + 1);
    const auto& view = map.Picture().Bitmap();
    // Kept by value, because view refers to the live bitmap that the next pass draws over.
    const Platform::TColor plain = PixelOf(view, 39, 155);  // on the slider track
    map.SetShowSet(true);
    EXPECT_EQ(map.RepaintCount(), before + 2);
    EXPECT_NE(PixelOf(view, 39, 155), plain);
    EXPECT_EQ(PixelOf(view, 39, 155), Platform::clBlack);
}

TEST_F(MapTest, RedrawRequestsCoalesce) {
    auto& map = NewMap();
    // Lets passes still pending from the setup finish before the count is taken.
    ServeFor(20);
    const int before = map.RepaintCount();
    map.ReDraw();
    map.ReDraw();
    map.ReDraw();
    ServeFor(100);
    const int passes = map.RepaintCount() - before;
    // Three requests may take two passes: the first can already be under way when the others
    // arrive, and those then share one more.
    EXPECT_GE(passes, 1);
    EXPECT_LE(passes, 2);
}

TEST_F(MapTest, AFailedPassDoesNotEndTheRedrawThread) {
    auto& map = NewMap();
    Velkmap::TLayer* layer = map.AddLayer();
    bool fail = true;
    // The flag is captured by reference, so clearing it below lets the next pass succeed without
    // setting the handler again.
    map.SetOnCustomDraw([&](Velkmap::TLayer*) {
        if (fail) throw std::runtime_error("custom drawing failed");
    });
    ServeFor(20);
    const int before = map.RepaintCount();
    map.ReDraw();
    ServeFor(50);
    EXPECT_EQ(map.RepaintCount(), before) << "a failing pass ends before its repaint";
    fail = false;
    map.ReDraw();
    ServeFor(50);
    // Exactly one more: the failed request is not made up for later, and the new one is still
    // served.
    EXPECT_EQ(map.RepaintCount(), before + 1);
    EXPECT_TRUE(layer->Visible());
}

TEST_F(MapTest, MapResizeSizesTheImagesAndClearsVisibleLayers) {
    auto& map = NewMap();
    Velkmap::TLayer* shown = map.AddLayer();
    Velkmap::TLayer* hidden = map.AddLayer();
    // Hidden before MapResize runs, so it keeps the size it was created with, 400 + 512 = 912
    // wide.
    hidden->SetVisible(false);
    map.SetWidth(100);
    map.SetHeight(50);
    map.MapResize();
    EXPECT_EQ(map.Picture().Bitmap().Width(), 100);
    EXPECT_EQ(map.Picture().Bitmap().Height(), 50);
    // The new view plus 256 on each side: 100 + 512 = 612 and 50 + 512 = 562.
    EXPECT_EQ(map.MapLayer().Picture().Bitmap().Width(), 612);
    EXPECT_EQ(map.MapLayer().Picture().Bitmap().Height(), 562);
    EXPECT_EQ(shown->Picture().Bitmap().Width(), 612);
    EXPECT_EQ(PixelOf(shown->Picture().Bitmap(), 611, 561), Platform::clWhite);
    EXPECT_EQ(hidden->Picture().Bitmap().Width(), 912) << "hidden layers keep their size";
}

// The credit sits in the bottom-right corner on a light box, the text
// darker, and nothing outside the box changes; without a credit the picture is the
// layer's window, untouched.
TEST_F(MapTest, TheAttributionIsDrawnInTheBottomRightCornerOnlyWhenSet) {
    auto& map = NewMap();
    map.SetShowSet(false);
    map.LoadMap(0, 0);
    const auto& view = map.Picture().Bitmap();
    const auto& layer = map.MapLayer().Picture().Bitmap();
    // Reads the offsets at each call, so it gives what the view would show at (x, y) with nothing
    // drawn over the layer.
    const auto layerPixel = [&](int x, int y) { return PixelOf(layer, x + 256 + map.OffsetX, y + 256 + map.OffsetY); };
    EXPECT_EQ(map.Attribution(), "");
    map.Prepare();
    for (const auto& [x, y] : {std::pair{399, 199}, {300, 190}, {0, 199}}) {
        EXPECT_EQ(PixelOf(view, x, y), layerPixel(x, y)) << x << "," << y;
    }

    map.SetAttribution(Velkmap::kOsmAttribution);
    map.Prepare();
    // Taken from the layer, which the credit leaves alone, so it can still be compared after the
    // credit is removed.
    const Platform::TColor tile = layerPixel(399, 199);
    const Platform::TColor box = Platform::RGB(248, 248, 244);
    EXPECT_EQ(PixelOf(view, 399, 199), box);
    // Text pixels are darker than the box; changed pixels stay in a block
    // about as wide as the credit.
    int text = 0;
    // Both start just past the view, at 400 and 200, so if no pixel changed the upper bound on
    // leftmost fails.
    int leftmost = 400;
    int topmost = 200;
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 400; ++x) {
            const Platform::TColor c = PixelOf(view, x, y);
            if (c == layerPixel(x, y)) continue;
            leftmost = std::min(leftmost, x);
            topmost = std::min(topmost, y);
            // The box has green 248, so a level below 150 counts the dark strokes and leaves out
            // faint edge pixels.
            if (c != box && Platform::GetGValue(c) < 150) ++text;
        }
    }
    EXPECT_GT(text, 40);
    // Together these bounds make the changed block 101 to 249 pixels wide, and the next one at
    // most 29 rows high (171 to 199).
    EXPECT_GT(leftmost, 150);
    EXPECT_LT(leftmost, 300);
    EXPECT_GT(topmost, 170);
    EXPECT_EQ(PixelOf(view, 0, 199), layerPixel(0, 199));
    EXPECT_EQ(PixelOf(view, 399, 150), layerPixel(399, 150));

    map.SetAttribution("");
    map.Prepare();
    EXPECT_EQ(PixelOf(view, 399, 199), tile);
}

TEST(RequiredAttribution, OnlyThePublicOpenStreetMapServersRequireTheirCredit) {
    const struct {
        const char* site;
        bool osm;
    } kCases[] = {
        // The spellings of the host are the public-server check's own table.
        {Velkmap::kDefaultSiteOSM, true},
        {"", true},  // the default server
        {"https://{s:a,b}.tile.openstreetmap.org/{z}/{x}/{y}.png", true},
        {"http://127.0.0.1:8123", false},
        {"mbtiles:/data/paris.mbtiles", false},
    };
    for (const auto& c : kCases) {
        // A site that needs no credit gives the empty string, the same value that makes
        // SetAttribution draw none.
        EXPECT_EQ(Velkmap::RequiredAttribution(c.site), c.osm ? Velkmap::kOsmAttribution : "") << c.site;
    }
}

}  // namespace
}  // namespace VelkoraTest
