// Tile-grid loading against the loopback tile server: the grid, its events,
// clamping, placeholders, the cache and offline work.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <stdexcept>
#include <vector>

#include <platform/core/Files.h>
#include <tileosm/Tileosm.h>
#include <velkmap/Velkmap.h>

#include "MapFixture.h"

namespace VelkoraTest {
namespace {

// The map layer pixel at the centre of grid cell (c, r), both from 1.
int CellX(int c) { return (c - 1) * 256 + 128; }
// Column 4 gives 3 × 256 + 128 = 896 and row 3 gives 640, both inside a 912 × 712 layer; column 5
// and row 4 have their middles outside it.
int CellY(int r) { return (r - 1) * 256 + 128; }

TEST_F(MapTest, A400By200ControlLoadsTwentyCellsColumnByColumn) {
    auto& map = NewMap();
    // One tile of margin on each side: 400 + 2 × 256 = 912, and 200 + 2 × 256 = 712.
    EXPECT_EQ(map.MapLayer().Width(), 912);
    EXPECT_EQ(map.MapLayer().Height(), 712);
    std::vector<std::string> events;
    map.SetOnBeginMapLoad([&](int count) { events.push_back("begin " + std::to_string(count)); });
    map.SetOnMapLoad([&](int index) { events.push_back(std::to_string(index)); });
    map.SetOnEndMapLoad([&] { events.push_back("end"); });

    map.LoadMap(0, 0);

    // One begin, 20 cells and one end. The check is fatal because the lines below index into the
    // vector.
    ASSERT_EQ(events.size(), 22u);
    EXPECT_EQ(events.front(), "begin 20");
    // The index runs down a column before moving on: with 4 rows, cell (c, r) has index (c − 1) *
    // 4 + (r − 1).
    for (int i = 0; i < 20; ++i) EXPECT_EQ(events[1 + i], std::to_string(i));
    EXPECT_EQ(events.back(), "end");

    // The default centre (55.75578 N, 37.615149 E) lies at global pixel
    // (158463, 81947) at zoom 10: the first cell holds tile (618, 319). The
    // grid reaches beyond the layer: column 5 and row 4 lie outside it and
    // are fetched all the same.
    const auto& layer = map.MapLayer().Picture().Bitmap();
    for (int c = 1; c <= 4; ++c) {
        for (int r = 1; r <= 3; ++r) {
            // Half the control's size comes off the centre: (158463 − 200) / 256 gives tile column
            // 618 and (81947 − 100) / 256 gives row 319.
            EXPECT_EQ(PixelOf(layer, CellX(c), CellY(r)), TileColor(10, 617 + c, 318 + r))
                << "cell " << c << "," << r;
        }
    }
    EXPECT_EQ(PixelOf(layer, 911, 711), TileColor(10, 621, 321));
    // The tile of column 5, row 4. No pixel of the layer shows it, so the request is what proves
    // it was loaded.
    EXPECT_EQ(server_->RequestsFor("10/622/322.png").size(), 1u);
    EXPECT_DOUBLE_EQ(map.FirstLON, Tileosm::x2lon(618, 10));
    // The map keeps latitude with the opposite sign to y2lat.
    EXPECT_DOUBLE_EQ(map.FirstLAT, -Tileosm::y2lat(319, 10));
    EXPECT_TRUE(Platform::FileExists(CacheFile(10, 618, 320)));
    EXPECT_EQ(server_->Requests().size(), 20u);
}

TEST_F(MapTest, LoadClampsCentreAndZoomAndStoresThem) {
    auto& map = NewMap();
    map.SetOffline(true);
    map.zoom = 25;
    // −90 is pulled in to the Mercator limit and 200 to the date line. The clamped values are
    // stored, not just used for this load.
    map.LoadMap(-90, 200);
    EXPECT_DOUBLE_EQ(map.LAT, -85.0511);
    EXPECT_DOUBLE_EQ(map.LON, 180);
    EXPECT_EQ(map.zoom, 18);
    map.zoom = -3;
    map.LoadMap(0, 0);
    EXPECT_EQ(map.zoom, 0);
    EXPECT_DOUBLE_EQ(map.LAT, -85.0511) << "a zero argument keeps the stored value";
}

TEST_F(MapTest, CellsOutsideTheWorldGetThePlaceholder) {
    auto& map = NewMap();
    // At zoom 0 the world is one 256-pixel tile with the centre near pixel (154, 80). Taking off
    // (200, 100) goes negative, so the first cell holds tile (−1, −1) and tile (0, 0) lands in
    // cell (2, 2).
    map.zoom = 0;
    map.LoadMap(0, 0);
    const auto& layer = map.MapLayer().Picture().Bitmap();
    // West and north of the world: the first column and row, drawn by the load.
    for (int r = 1; r <= 3; ++r) EXPECT_TRUE(IsPlaceholder(layer, CellX(1), CellY(r))) << r;
    for (int c = 1; c <= 4; ++c) EXPECT_TRUE(IsPlaceholder(layer, CellX(c), CellY(1))) << c;
    // The one tile of zoom 0, then cells beyond the east and south edges.
    EXPECT_EQ(PixelOf(layer, CellX(2), CellY(2)), TileColor(0, 0, 0));
    EXPECT_TRUE(IsPlaceholder(layer, CellX(3), CellY(2)));
    EXPECT_TRUE(IsPlaceholder(layer, CellX(2), CellY(3)));
    // The other 19 cells have no tile in the world and must not reach the server.
    EXPECT_EQ(server_->Requests().size(), 1u);
    EXPECT_EQ(FileNames(cache_->Path()), (std::vector<std::string>{"0_0_0.png"}));
}

TEST_F(MapTest, OfflineDrawsCachedTilesAndPlaceholdersWithoutDownloading) {
    auto& map = NewMap();
    WriteFile(CacheFile(10, 618, 319), TFaultTileServer::ExpectedBody("10/618/319.png"));
    map.SetOffline(true);
    map.LoadMap(0, 0);
    const auto& layer = map.MapLayer().Picture().Bitmap();
    EXPECT_EQ(PixelOf(layer, CellX(1), CellY(1)), TileColor(10, 618, 319));
    EXPECT_TRUE(IsPlaceholder(layer, CellX(2), CellY(1)));
    EXPECT_TRUE(server_->Requests().empty());
    EXPECT_EQ(FileNames(cache_->Path()).size(), 1u);
}

TEST_F(MapTest, BadCacheFilesStayOfflineAndAreReplacedOnline) {
    auto& map = NewMap();
    WriteFile(CacheFile(10, 618, 319), "");
    // This one starts with a valid PNG signature, so looking at the first bytes is not enough:
    // decoding has to fail before it is refused.
    WriteFile(CacheFile(10, 619, 319), "\x89PNG\r\n\x1a\n garbage");
    map.SetOffline(true);
    for (int pass = 0; pass < 2; ++pass) {
        map.LoadMap(0, 0);
        const auto& layer = map.MapLayer().Picture().Bitmap();
        EXPECT_TRUE(IsPlaceholder(layer, CellX(1), CellY(1)));
        EXPECT_TRUE(IsPlaceholder(layer, CellX(2), CellY(1)));
        // Still 2 in the second pass: the count starts again with each load, and the refused files
        // are still there to be refused.
        EXPECT_EQ(map.LastLoadStats().Refused, 2);
    }
    EXPECT_EQ(ReadFile(CacheFile(10, 618, 319)).value_or("?"), "");
    EXPECT_TRUE(server_->Requests().empty());

    // Online, each is fetched again and replaced by a tile that decodes.
    map.SetOffline(false);
    map.LoadMap(0, 0);
    const auto& layer = map.MapLayer().Picture().Bitmap();
    EXPECT_EQ(PixelOf(layer, CellX(1), CellY(1)), TileColor(10, 618, 319));
    EXPECT_EQ(PixelOf(layer, CellX(2), CellY(1)), TileColor(10, 619, 319));
    EXPECT_EQ(ReadFile(CacheFile(10, 619, 319)), TFaultTileServer::ExpectedBody("10/619/319.png"));
    // 18 cells had no file and 2 had a bad one, so all 20 are downloaded.
    EXPECT_EQ(map.LastLoadStats().Downloaded, 20);
}

TEST_F(MapTest, AReadOnlyCacheShowsItsTiles) {
    auto& map = NewMap();
    const std::string file = CacheFile(10, 618, 319);
    WriteFile(file, TFaultTileServer::ExpectedBody("10/618/319.png"));
    // Without write permission, a load that opened the file for writing could fail and turn to the
    // server; the request check below would show that.
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
    map.LoadMap(0, 0);
    EXPECT_EQ(PixelOf(map.MapLayer().Picture().Bitmap(), CellX(1), CellY(1)),
              TileColor(10, 618, 319));
    EXPECT_TRUE(server_->RequestsFor("10/618/319.png").empty());
}

TEST_F(MapTest, ANonPngAnswerIsNotCachedAndIsFetchedAgainNextTime) {
    auto& map = NewMap();
    map.SiteOSM = server_->Url("first-html");
    map.LoadMap(0, 0);
    // Used again after the second load, so the check there relies on the map layer keeping the
    // same bitmap object.
    const auto& layer = map.MapLayer().Picture().Bitmap();
    EXPECT_TRUE(IsPlaceholder(layer, CellX(1), CellY(1)));
    EXPECT_TRUE(FileNames(cache_->Path()).empty());
    map.LoadMap(0, 0);
    EXPECT_EQ(PixelOf(layer, CellX(1), CellY(1)), TileColor(10, 618, 319));
    EXPECT_EQ(FileNames(cache_->Path()).size(), 20u);
}

TEST_F(MapTest, ACacheFolderThatCannotBeMadeGivesPlaceholdersAndSaysWhy) {
    auto& map = NewMap();
    // A file where the folder should be.
    WriteFile(cache_->Path() + "/blocked", "");
    // A folder cannot be made under a plain file. The path mixes separators; the failure text
    // checked below has forward slashes.
    map.SetCachePath(cache_->Path() + "/blocked\\deeper\\");
    map.LoadMap(0, 0);
    EXPECT_TRUE(IsPlaceholder(map.MapLayer().Picture().Bitmap(), CellX(1), CellY(1)));
    const Velkmap::TLoadStats& stats = map.LastLoadStats();
    EXPECT_EQ(stats.FailedStore, 20);
    EXPECT_NE(stats.FirstFailure.find("cannot create cache folder"), std::string::npos) << stats.FirstFailure;
    EXPECT_NE(stats.FirstFailure.find("blocked/deeper"), std::string::npos) << stats.FirstFailure;
    // The workers still serve: a good folder gives tiles again.
    map.SetCachePath(cache_->Path());
    map.LoadMap(0, 0);
    EXPECT_EQ(PixelOf(map.MapLayer().Picture().Bitmap(), CellX(1), CellY(1)),
              TileColor(10, 618, 319));
    // The earlier 20 failures are gone: the figures are those of the latest load.
    EXPECT_EQ(map.LastLoadStats().Failed(), 0);
}

TEST_F(MapTest, AnExceptionFromALoadEventEndsTheLoadWithoutItsEndEvent) {
    auto& map = NewMap();
    bool ended = false;
    map.SetOnMapLoad([](int index) {
        if (index == 5) throw std::runtime_error("handler failed");
    });
    map.SetOnEndMapLoad([&] { ended = true; });
    EXPECT_THROW(map.LoadMap(0, 0), std::runtime_error);
    EXPECT_FALSE(ended);
    map.SetOnMapLoad({});
    map.LoadMap(0, 0);
    EXPECT_TRUE(ended);
    // Cell (4, 3) has index 3 * 4 + 2 = 14, past the 5 where the first load stopped, so this tile
    // comes from the second.
    EXPECT_EQ(PixelOf(map.MapLayer().Picture().Bitmap(), CellX(4), CellY(3)),
              TileColor(10, 621, 321));
}

TEST_F(MapTest, SettingsChangedByALoadEventDoNotReachTilesHandedOverEarlier) {
    auto& map = NewMap();
    map.SetOnMapLoad([&](int index) {
        // The event for a cell comes before the cell is handed over, so index 10, which is column
        // 3, row 3, is already drawn offline.
        if (index == 10) map.SetOffline(true);
    });
    map.LoadMap(0, 0);
    // Cells 0..9 (two columns and a half) were handed over online, the rest
    // offline.
    const auto& layer = map.MapLayer().Picture().Bitmap();
    EXPECT_EQ(PixelOf(layer, CellX(3), CellY(2)), TileColor(10, 620, 320));
    EXPECT_TRUE(IsPlaceholder(layer, CellX(3), CellY(3)));
    EXPECT_TRUE(IsPlaceholder(layer, CellX(4), CellY(1)));
    EXPECT_EQ(server_->Requests().size(), 10u);
}

}  // namespace
}  // namespace VelkoraTest
