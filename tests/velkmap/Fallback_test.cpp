// Fallback pixels on the non-blocking path: while the loaders wait for a new
// level's tiles, its cells show the parent scaled up, the children scaled
// down, or the plain placeholder, checked with tiles whose pixels tell
// where they are.
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <string>

#include <platform/core/Thread.h>
#include <platform/graphics/Color.h>
#include <tileosm/HttpCache.h>
#include <tileosm/Tileosm.h>
#include <velkmap/Velkmap.h>

#include "MapFixture.h"

namespace VelkoraTest {
namespace {

// The colour the "pos" tiles give global pixel (gx, gy).
Platform::TColor PositionColour(std::int64_t gx, std::int64_t gy) {
    const auto tile = static_cast<std::uint8_t>((((gx / 256) & 15) << 4) | ((gy / 256) & 15));
    return Platform::RGB(static_cast<std::uint8_t>(gx % 256), static_cast<std::uint8_t>(gy % 256), tile);
}

constexpr double kLat = -55.75578;
constexpr double kLon = 37.615149;

// View pixels spread over the view, none on a tile's first row or column
// (where the placeholder has its faint line).
struct TPoint {
    int X, Y;
};
constexpr TPoint kPoints[] = {{3, 5}, {200, 100}, {399, 199}, {137, 59}, {310, 170}};

class FallbackTest : public MapTest {
protected:
    Velkmap::TVelkMap& PositionMap() {
        Velkmap::TVelkMap& map = NewMap(400, 200);
        map.SiteOSM = server_->Url("pos");
        map.SetShowSet(false);
        map.SetLoadMode(Velkmap::TLoadMode::Progressive);
        return map;
    }
    static void LoadFully(Velkmap::TVelkMap& map) {
        map.RequestLoad(kLat, kLon);
        for (int waited = 0; waited < 20000 && map.Loading(); waited += 5) Platform::CheckSynchronize(5);
        ASSERT_FALSE(map.Loading());
    }
    // From now on no tile arrives: what the layer shows is fallback.
    void Stall(Velkmap::TVelkMap& map) { map.SiteOSM = server_->Url("delay/60000/pos"); }

    // The global pixel view pixel (x, y) shows at the current zoom.
    static void Global(const Velkmap::TVelkMap& map, int x, int y, std::int64_t& gx, std::int64_t& gy) {
        double lat = 0, lon = 0;
        ASSERT_TRUE(map.ViewToLatLon(x, y, lat, lon));
        double mx = 0, my = 0;
        Tileosm::LatLonToMeters(lat, lon, mx, my);
        std::int32_t px = 0, py = 0;
        Tileosm::MetersToPixels(mx, my, static_cast<std::uint8_t>(map.zoom), px, py);
        gx = px;
        gy = py;
    }
    static Platform::TColor Shown(const Velkmap::TVelkMap& map, int x, int y) {
        return PixelOf(map.MapLayer().Picture().Bitmap(), 256 + map.OffsetX + x, 256 + map.OffsetY + y);
    }
};

TEST_F(FallbackTest, AZoomInShowsTheParentScaledUpAndAZoomBackTheTilesThemselves) {
    Velkmap::TVelkMap& map = PositionMap();
    LoadFully(map);
    Stall(map);
    map.ZoomIn();
    ASSERT_TRUE(map.Loading());
    for (const TPoint& p : kPoints) {
        std::int64_t gx = 0, gy = 0;
        Global(map, p.X, p.Y, gx, gy);
        EXPECT_EQ(Shown(map, p.X, p.Y), PositionColour(gx >> 1, gy >> 1)) << p.X << "," << p.Y;
    }
    // Back to a level memory holds: every pixel is the level's own, at once.
    map.ZoomOut();
    for (const TPoint& p : kPoints) {
        std::int64_t gx = 0, gy = 0;
        Global(map, p.X, p.Y, gx, gy);
        EXPECT_EQ(Shown(map, p.X, p.Y), PositionColour(gx, gy)) << p.X << "," << p.Y;
    }
}

TEST_F(FallbackTest, TwoLevelsInShowTheGrandparentAndAParentComesFromTheDiskWhenMemoryLacksIt) {
    Velkmap::TVelkMap& map = PositionMap();
    LoadFully(map);
    Stall(map);
    map.ZoomAbout(200, 100, 2);
    ASSERT_EQ(map.zoom, 12);
    for (const TPoint& p : kPoints) {
        std::int64_t gx = 0, gy = 0;
        Global(map, p.X, p.Y, gx, gy);
        EXPECT_EQ(Shown(map, p.X, p.Y), PositionColour(gx >> 2, gy >> 2)) << p.X << "," << p.Y;
    }
    // Memory emptied: level 10 is read back from the disk cache.
    map.SetTileMemoryBytes(0);
    map.SetTileMemoryBytes(std::int64_t{64} << 20);
    map.ZoomAbout(200, 100, -1);
    ASSERT_EQ(map.zoom, 11);
    for (const TPoint& p : kPoints) {
        std::int64_t gx = 0, gy = 0;
        Global(map, p.X, p.Y, gx, gy);
        EXPECT_EQ(Shown(map, p.X, p.Y), PositionColour(gx >> 1, gy >> 1)) << p.X << "," << p.Y;
    }
}

TEST_F(FallbackTest, AZoomOutShowsTheChildrenScaledDown) {
    Velkmap::TVelkMap& map = PositionMap();
    map.zoom = 11;
    LoadFully(map);
    Stall(map);
    map.ZoomOut();
    // The middle of the view lies in cells whose four children were loaded.
    for (const TPoint& p : {TPoint{200, 100}, TPoint{150, 80}, TPoint{260, 130}}) {
        std::int64_t gx = 0, gy = 0;
        Global(map, p.X, p.Y, gx, gy);
        // Each pixel takes the child's pixel at the middle of the two it covers.
        EXPECT_EQ(Shown(map, p.X, p.Y), PositionColour(2 * gx + 1, 2 * gy + 1)) << p.X << "," << p.Y;
    }
}

TEST_F(FallbackTest, ACellNoLevelHasShowsThePlainPlaceholder) {
    Velkmap::TVelkMap& map = PositionMap();
    Stall(map);
    map.RequestLoad(kLat, kLon);
    const Platform::TColor plain = Platform::PixelToColor(Velkmap::kPlaceholderPixel);
    for (const TPoint& p : kPoints) {
        std::int64_t gx = 0, gy = 0;
        Global(map, p.X, p.Y, gx, gy);
        if (gx % 256 == 0 || gy % 256 == 0) continue;
        EXPECT_EQ(Shown(map, p.X, p.Y), plain) << p.X << "," << p.Y;
    }
}

TEST_F(FallbackTest, AParentOnDiskThatMustBeAskedFirstIsNotShownOnceStale) {
    const Platform::TColor plain = Platform::PixelToColor(Velkmap::kPlaceholderPixel);
    for (const bool stale : {false, true}) {
        Velkmap::TVelkMap& map = PositionMap();
        LoadFully(map);
        // Every level-10 tile must-revalidate, fresh for an hour or an hour past.
        for (const std::string& name : FileNames(cache_->Path())) {
            const std::time_t expires = std::time(nullptr) + (stale ? -3600 : 3600);
            ASSERT_TRUE(Tileosm::WriteTileMeta(cache_->File(name), {"", "", expires, true})) << name;
        }
        map.SetTileMemoryBytes(0);
        map.SetTileMemoryBytes(std::int64_t{64} << 20);
        Stall(map);
        map.ZoomIn();
        for (const TPoint& p : kPoints) {
            std::int64_t gx = 0, gy = 0;
            Global(map, p.X, p.Y, gx, gy);
            if (gx % 256 == 0 || gy % 256 == 0) continue;
            EXPECT_EQ(Shown(map, p.X, p.Y), stale ? plain : PositionColour(gx >> 1, gy >> 1))
                << (stale ? "stale " : "fresh ") << p.X << "," << p.Y;
        }
        map_.reset();
    }
}

}  // namespace
}  // namespace VelkoraTest
