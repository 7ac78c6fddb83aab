// ResizeView on the non-blocking path: the first picture at the new size is
// already filled, at the right place, from what the margin held.
#include <gtest/gtest.h>

#include <cstdint>

#include <platform/core/Thread.h>
#include <velkmap/Velkmap.h>

#include "MapFixture.h"
#include "PositionTiles.h"

namespace VelkoraTest {
namespace {

class ResizeViewTest : public MapTest {};

TEST_F(ResizeViewTest, TheFirstPictureAtTheNewSizeIsFilledAtTheRightPlace) {
    // Growing past what the layer holds on one side or more, shrinking, odd
    // sizes: the layer's pixels where it held them, the parent level's
    // (loaded before) elsewhere, and no cell left blank.
    const struct {
        int W, H;
    } kSizes[] = {{700, 400}, {401, 201}, {260, 131}, {1100, 900}};
    for (const auto& size : kSizes) {
        Velkmap::TVelkMap& map = NewMap(400, 200);
        map.SiteOSM = server_->Url("pos");
        map.SetShowSet(false);
        map.SetLoadMode(Velkmap::TLoadMode::Progressive);
        map.zoom = 9;
        const auto loadFully = [&] {
            for (int waited = 0; waited < 20000 && map.Loading(); waited += 5) Platform::CheckSynchronize(5);
            ASSERT_FALSE(map.Loading());
        };
        map.RequestLoad(-55.75578, 37.615149);
        loadFully();
        map.ZoomIn();
        loadFully();
        // A drag first: the middle the resize keeps is the dragged one.
        map.MouseDown(Platform::TMouseButton::mbLeft, {Platform::ssLeft}, 200, 100);
        map.MouseMove({Platform::ssLeft}, 163, 121);
        map.MouseUp(Platform::TMouseButton::mbLeft, {}, 163, 121);
        std::int64_t mx = 0, my = 0;
        ASSERT_TRUE(ViewGlobal(map, 200, 100, mx, my));
        std::int64_t heldLeft = 0, heldTop = 0;
        ASSERT_TRUE(ViewGlobal(map, -256 - map.OffsetX, -256 - map.OffsetY, heldLeft, heldTop));
        const std::int64_t heldRight = heldLeft + map.MapLayer().Picture().Bitmap().Width();
        const std::int64_t heldBottom = heldTop + map.MapLayer().Picture().Bitmap().Height();
        // From now on no tile comes: what shows is what the control had.
        map.SiteOSM = server_->Url("delay/60000/pos");

        map.ResizeView(size.W, size.H);
        map.Prepare();
        const Platform::TBitmap& picture = map.Picture().Bitmap();
        ASSERT_EQ(picture.Width(), size.W);
        ASSERT_EQ(picture.Height(), size.H);
        std::int64_t nx = 0, ny = 0;
        ASSERT_TRUE(ViewGlobal(map, size.W / 2, size.H / 2, nx, ny));
        EXPECT_NEAR(double(nx), double(mx), 1) << size.W << "x" << size.H;
        EXPECT_NEAR(double(ny), double(my), 1) << size.W << "x" << size.H;
        int wrong = 0;
        int fromParent = 0;
        const auto check = [&](int x, int y) {
            std::int64_t gx = 0, gy = 0;
            ASSERT_TRUE(ViewGlobal(map, x, y, gx, gy));
            const Platform::TColor shown = PixelOf(picture, x, y);
            const bool held = gx >= heldLeft && gx < heldRight && gy >= heldTop && gy < heldBottom;
            if (held || shown == PosColour(gx, gy)) {
                wrong += shown != PosColour(gx, gy);
            } else {
                ++fromParent;
                wrong += shown != PosColour(gx >> 1, gy >> 1);
            }
        };
        // Every fifth column of every seventh row, the right and bottom edges.
        for (int y = 0; y < size.H; y += 7) {
            for (int x = 0; x < size.W; x += 5) check(x, y);
            check(size.W - 1, y);
        }
        for (int x = 0; x < size.W; ++x) check(x, size.H - 1);
        EXPECT_EQ(wrong, 0) << size.W << "x" << size.H;
        if (size.W >= 700) {
            EXPECT_GT(fromParent, 0) << "the size reaches past what the layer held";
        }
        map_.reset();
    }
}

}  // namespace
}  // namespace VelkoraTest
