// CopySurround: the map around the view (the layer, then the tiles in
// memory), as a host shows it beyond the view while the frame of a larger
// size is made.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include <platform/core/Thread.h>
#include <velkmap/Velkmap.h>

#include "MapFixture.h"
#include "PositionTiles.h"

namespace VelkoraTest {
namespace {

class SurroundTest : public MapTest {
  protected:
    // A 400 × 200 view of "pos" tiles, loaded with its margin and dragged
    // off the tile grid, so the view's corner sits inside a tile.
    Velkmap::TVelkMap& Loaded() {
        Velkmap::TVelkMap& map = NewMap(400, 200);
        map.SiteOSM = server_->Url("pos");
        map.SetShowSet(false);
        map.SetLoadMode(Velkmap::TLoadMode::Progressive);
        map.zoom = 10;
        map.RequestLoad(-55.75578, 37.615149);
        for (int waited = 0; waited < 20000 && map.Loading(); waited += 5) Platform::CheckSynchronize(5);
        EXPECT_FALSE(map.Loading());
        map.MouseDown(Platform::TMouseButton::mbLeft, {Platform::ssLeft}, 200, 100);
        map.MouseMove({Platform::ssLeft}, 163, 121);
        map.MouseUp(Platform::TMouseButton::mbLeft, {}, 163, 121);
        map.Prepare();
        return map;
    }

    // TearDown frees the control first, as objects must outlive it.
    std::unique_ptr<Velkmap::TBMPObject> marker_;
};

TEST_F(SurroundTest, GivesTheLayersPixelsAroundTheViewThenTheTilesInMemoryThenTheFill) {
    auto& map = Loaded();
    std::int64_t cornerX = 0, cornerY = 0;
    ASSERT_TRUE(ViewGlobal(map, 0, 0, cornerX, cornerY));
    // The layer's extent in global pixels.
    const std::int64_t layerLeft = cornerX - 256 - map.OffsetX;
    const std::int64_t layerTop = cornerY - 256 - map.OffsetY;
    const std::int64_t layerRight = layerLeft + map.MapLayer().Picture().Bitmap().Width();
    const std::int64_t layerBottom = layerTop + map.MapLayer().Picture().Bitmap().Height();
    constexpr Platform::TPixel kFill = 0xFF123456;
    // Inside the layer's margin, and reaching past it on every side; rows
    // with slack past the width.
    const struct {
        int Left, Top, Width, Height, Stride;
    } kCases[] = {{100, 80, 600, 360, 600}, {400, 380, 1200, 960, 1210}};
    for (const auto& c : kCases) {
        std::vector<Platform::TPixel> out(std::size_t(c.Stride) * std::size_t(c.Height), 0);
        map.CopySurround(out.data(), c.Width, c.Height, c.Stride, c.Left, c.Top, kFill);
        int wrong = 0;
        int filled = 0;
        int remembered = 0;
        for (int y = 0; y < c.Height; y += 3) {
            for (int x = 0; x < c.Width; x += 3) {
                const std::int64_t gx = cornerX + x - c.Left;
                const std::int64_t gy = cornerY + y - c.Top;
                const Platform::TPixel got = out[std::size_t(y) * std::size_t(c.Stride) + std::size_t(x)];
                const bool held = gx >= layerLeft && gx < layerRight && gy >= layerTop && gy < layerBottom;
                const bool tile = Platform::PixelToColor(got) == PosColour(gx, gy);
                // Past the layer: a tile the memory holds, or the fill.
                if (!held) ++(tile ? remembered : filled);
                const bool right = tile || (!held && got == kFill);
                if (!right && ++wrong <= 3) ADD_FAILURE() << "pixel " << x << "," << y << " of " << c.Width;
            }
        }
        EXPECT_EQ(wrong, 0);
        if (c.Width > 800) {
            EXPECT_GT(filled, 0) << "the second case reaches past what the layer and the memory hold";
            EXPECT_GT(remembered, 0) << "cells the layer holds in part are whole in the memory";
        }
        // The slack past each row is left alone.
        if (c.Stride > c.Width) {
            EXPECT_EQ(out[std::size_t(c.Width)], 0u);
        }
    }
}

TEST_F(SurroundTest, CarriesTheOverlaysOnceTheyAreComposed) {
    auto& map = Loaded();
    constexpr int kLeft = 200;
    constexpr int kTop = 100;
    const auto surround = [&map] {
        std::vector<Platform::TPixel> out(std::size_t(800) * 400);
        map.CopySurround(out.data(), 800, 400, 800, kLeft, kTop, 0);
        return out;
    };
    const auto before = surround();
    Velkmap::TLayer* layer = map.AddLayer();
    // A red marker right of the view, in the layer's margin (at least 256
    // pixels on that side).
    double lat = 0, lon = 0;
    ASSERT_TRUE(map.ViewToLatLon(520, 100, lat, lon));
    marker_.reset(layer->AddBitmap(lat, lon, "", false, 0, 0));
    marker_->BitMap->SetSize(9, 9);
    marker_->BitMap->Canvas().Brush.Color = Platform::clRed;
    marker_->BitMap->Canvas().FillRect(Platform::Rect(0, 0, 9, 9));
    layer->Changed();
    // The composed picture is kept from the second steady pass on.
    map.Prepare();
    for (int i = 0; i < 3; ++i) map.Compose();
    ASSERT_GT(map.ComposedBytes(), 0u);
    const auto after = surround();
    // The marker, blended into the tiles, and nothing else changed.
    int inside = 0;
    int outside = 0;
    for (int y = 0; y < 400; ++y) {
        for (int x = 0; x < 800; ++x) {
            if (before[std::size_t(y) * 800 + std::size_t(x)] == after[std::size_t(y) * 800 + std::size_t(x)]) continue;
            const bool near = x >= kLeft + 520 - 16 && x < kLeft + 520 + 16 && y >= kTop + 100 - 16 && y < kTop + 100 + 16;
            ++(near ? inside : outside);
        }
    }
    EXPECT_GT(inside, 0) << "the marker beyond the view";
    EXPECT_EQ(outside, 0);
}

}  // namespace
}  // namespace VelkoraTest
