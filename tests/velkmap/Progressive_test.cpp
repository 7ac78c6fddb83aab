// The non-blocking load: it returns at once, fills in as tiles arrive, hands
// out the visible cells nearest the middle first, gives way to a newer
// request, and keeps the pixels of a pan.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <platform/core/Event.h>
#include <platform/core/Thread.h>
#include <tileosm/Tileosm.h>
#include <velkmap/Velkmap.h>

#include "MapFixture.h"

namespace VelkoraTest {
namespace {

int CellX(int c) { return (c - 1) * 256 + 128; }
int CellY(int r) { return (r - 1) * 256 + 128; }

class ProgressiveTest : public MapTest {
protected:
    Velkmap::TVelkMap& ProgressiveMap(int w = 400, int h = 200) {
        auto& map = NewMap(w, h);
        map.SetLoadMode(Velkmap::TLoadMode::Progressive);
        map.SetOnEndMapLoad([this] { ++ends_; });
        return map;
    }
    // Serves the main thread's queue until the running load has ended.
    bool ServeUntilEnded(int endsBefore, int ms = 20000) {
        for (int waited = 0; waited < ms && ends_ == endsBefore; waited += 5) Platform::CheckSynchronize(5);
        return ends_ > endsBefore;
    }
    // The grid a 400 × 200 view has around (lat, lon) at zoom z.
    static void FirstTile(double lat, double lon, int z, int w, int h, std::int32_t& tx0, std::int32_t& ty0) {
        double mx = 0, my = 0;
        Tileosm::LatLonToMeters(lat, lon, mx, my);
        std::int32_t px = 0, py = 0;
        Tileosm::MetersToPixels(mx, my, static_cast<std::uint8_t>(z), px, py);
        Tileosm::PixelsToTile(px - w / 2, py - h / 2, tx0, ty0);
    }
    static void ExpectGrid(const Velkmap::TVelkMap& map, int z, std::int32_t tx0, std::int32_t ty0) {
        const auto& layer = map.MapLayer().Picture().Bitmap();
        for (int c = 1; c * 256 - 128 < layer.Width(); ++c) {
            for (int r = 1; r * 256 - 128 < layer.Height(); ++r) {
                EXPECT_EQ(PixelOf(layer, CellX(c), CellY(r)), TileColor(z, tx0 + c - 1, ty0 + r - 1))
                    << "cell " << c << "," << r;
            }
        }
    }
    // Requests tiles that take a minute to come, and returns once each of
    // the five workers is waiting for one.
    bool RequestMinuteLongTiles(Velkmap::TVelkMap& map) {
        map.SiteOSM = server_->Url("delay/60000");
        map.RequestLoad(-55.75578, 37.615149);
        for (int waited = 0; waited < 10000 && server_->Requests().size() < 5; waited += 5) Platform::Sleep(5);
        return server_->Requests().size() == 5u;
    }
    int ends_ = 0;
};

TEST_F(ProgressiveTest, ReturnsAtOnceFillsInAsTilesArriveAndEndsWithTheGridOfLoadMap) {
    auto& map = ProgressiveMap();
    map.SiteOSM = server_->Url("delay/150");
    int drawnEvents = 0;
    map.SetOnMapLoad([&](int) { ++drawnEvents; });
    map.RequestLoad(-55.75578, 37.615149);
    EXPECT_TRUE(map.Loading()) << "the call returned before the 150 ms tiles";
    EXPECT_EQ(drawnEvents, 0) << "tile events come through the main thread's queue";
    // Part of the grid while the load runs: the first five tiles, not all.
    for (int waited = 0; waited < 5000 && drawnEvents < 5; waited += 5) Platform::CheckSynchronize(5);
    EXPECT_GE(drawnEvents, 5);
    EXPECT_LT(drawnEvents, 20);
    EXPECT_TRUE(map.Loading());
    ASSERT_TRUE(ServeUntilEnded(0));
    EXPECT_FALSE(map.Loading());
    EXPECT_EQ(drawnEvents, 20);
    EXPECT_EQ(map.LastLoadStats().Downloaded, 20);
    EXPECT_GE(map.RefreshThreadInfo().Passes(), 1);

    // The same centre through LoadMap gives the same layer, pixel for pixel.
    Velkmap::TVelkMap blocking(nullptr);
    blocking.SetWidth(400);
    blocking.SetHeight(200);
    blocking.SiteOSM = server_->BaseUrl();
    blocking.SetCachePath(cache_->Path() + "/");
    blocking.MapResize();
    blocking.LoadMap(-55.75578, 37.615149);
    EXPECT_EQ(blocking.MapLayer().Picture().Bitmap().ScanLine(0)[0], map.MapLayer().Picture().Bitmap().ScanLine(0)[0]);
    const auto& a = blocking.MapLayer().Picture().Bitmap();
    const auto& b = map.MapLayer().Picture().Bitmap();
    int differing = 0;
    for (int y = 0; y < a.Height(); ++y) {
        for (int x = 0; x < a.Width(); ++x) differing += a.ScanLine(y)[x] != b.ScanLine(y)[x];
    }
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(blocking.OffsetX, map.OffsetX);
    EXPECT_EQ(blocking.OffsetY, map.OffsetY);
    EXPECT_DOUBLE_EQ(blocking.FirstLON, map.FirstLON);
    while (Platform::CheckSynchronize(0)) {
    }
}

TEST_F(ProgressiveTest, VisibleCellsNearestTheMiddleGoFirst) {
    auto& map = ProgressiveMap(1024, 512);
    map.SiteOSM = server_->Url("delay/30");
    map.zoom = 12;
    map.RequestLoad(-48.8566, 2.3522);
    ASSERT_TRUE(ServeUntilEnded(0));
    std::int32_t tx0 = 0, ty0 = 0;
    FirstTile(-48.8566, 2.3522, 12, 1024, 512, tx0, ty0);
    // Which requested tiles the view shows, in the order they reached the server.
    const int left = 256 + map.OffsetX;
    const int top = 256 + map.OffsetY;
    std::vector<bool> visible;
    std::vector<std::string> paths;
    for (const TRecordedRequest& r : server_->Requests()) {
        int z = 0, x = 0, y = 0;
        ASSERT_EQ(std::sscanf(r.Path.c_str(), "/delay/30/%d/%d/%d.png", &z, &x, &y), 3) << r.Path;
        const int cx = (x - tx0) * 256;
        const int cy = (y - ty0) * 256;
        visible.push_back(cx + 256 > left && cx < left + 1024 && cy + 256 > top && cy < top + 512);
        paths.push_back(r.Path);
    }
    ASSERT_EQ(visible.size(), 7u * 5u);
    const auto firstMargin = std::find(visible.begin(), visible.end(), false) - visible.begin();
    const auto lastVisible = visible.rend() - std::find(visible.rbegin(), visible.rend(), true) - 1;
    // Five workers: a visible tile may reach the server at most four places
    // after the first margin tile, never later.
    EXPECT_LE(lastVisible, firstMargin + 4);
    // The tile under the middle is among the first five asked for.
    double lat = 0, lon = 0;
    ASSERT_TRUE(map.ViewToLatLon(512, 256, lat, lon));
    std::int32_t mtx = 0, mty = 0;
    Tileosm::LatLonToTile(lat, lon, 12, mtx, mty);
    const std::string middle = "/delay/30/12/" + std::to_string(mtx) + "/" + std::to_string(mty) + ".png";
    EXPECT_NE(std::find(paths.begin(), paths.begin() + 5, middle), paths.begin() + 5) << middle;
}

TEST_F(ProgressiveTest, ANewerRequestReplacesTheOlderAndNoStaleTileIsLeft) {
    auto& map = ProgressiveMap();
    map.SiteOSM = server_->Url("delay/40");
    // Rapid requests at other zooms and places, each replacing the one before.
    const struct {
        int zoom;
        double lat, lon;
    } kRequests[] = {{5, -40, 10}, {9, 33.86, 151.2}, {13, -48.8566, 2.3522}, {3, 0.1, 0.1},
                     {11, -51.5, -0.12}, {13, -48.8566, 2.3522}, {10, -59.93, 30.31}};
    for (const auto& r : kRequests) {
        map.zoom = r.zoom;
        map.RequestLoad(r.lat, r.lon);
        Platform::CheckSynchronize(15);
    }
    ASSERT_TRUE(ServeUntilEnded(0));
    EXPECT_EQ(ends_, 1) << "only the last request ends";
    // Let any tile still in flight for an older grid arrive.
    ServeFor(300);
    std::int32_t tx0 = 0, ty0 = 0;
    FirstTile(-59.93, 30.31, 10, 400, 200, tx0, ty0);
    ExpectGrid(map, 10, tx0, ty0);
}

TEST_F(ProgressiveTest, APanByWholeTilesKeepsThePixelsAndLoadsOnlyTheCellsComingIn) {
    auto& map = ProgressiveMap();
    map.RequestLoad(-55.75578, 37.615149);
    ASSERT_TRUE(ServeUntilEnded(0));
    std::int32_t tx0 = 0, ty0 = 0;
    FirstTile(-55.75578, 37.615149, 10, 400, 200, tx0, ty0);
    server_->ClearRequests();
    map.ShiftRight();  // one column comes in on the east
    ASSERT_TRUE(ServeUntilEnded(1));
    const Velkmap::TLoadStats& stats = map.LastLoadStats();
    // The 912-pixel layer holds columns 0 and 1 whole after the move: they
    // keep their pixels. Columns it held in part come again from the disk
    // cache; only the new column is downloaded.
    EXPECT_EQ(stats.Kept, 8);
    EXPECT_EQ(stats.FromCache, 8);
    EXPECT_EQ(stats.Downloaded, 4);
    EXPECT_EQ(server_->Requests().size(), 4u);
    std::string eastColumn = "/10/";
    eastColumn += std::to_string(tx0 + 5);
    eastColumn += "/";
    for (const TRecordedRequest& r : server_->Requests()) {
        EXPECT_EQ(r.Path.rfind(eastColumn, 0), 0u) << r.Path;
    }
    ExpectGrid(map, 10, tx0 + 1, ty0);

    server_->ClearRequests();
    map.ShiftUp();
    map.ShiftLeft();
    ASSERT_TRUE(ServeUntilEnded(2));
    ExpectGrid(map, 10, tx0, ty0 - 1);
    // The row that came in on the north, and nothing of the east column
    // that the move to the west dropped again.
    EXPECT_EQ(map.LastLoadStats().Kept + map.LastLoadStats().Downloaded + map.LastLoadStats().FromCache, 20);
    std::string northRow = "/";
    northRow += std::to_string(ty0 - 1);
    northRow += ".png";
    for (const TRecordedRequest& r : server_->Requests()) {
        EXPECT_NE(r.Path.find(northRow), std::string::npos) << r.Path;
    }
}

// A host that points the control at another source and loads again must see
// that source's tiles, not the cells the last grid drew from the old one.
TEST_F(ProgressiveTest, ALoadFromAnotherSourceKeepsNoCellOfTheOldOne) {
    auto& map = ProgressiveMap();
    map.RequestLoad(-55.75578, 37.615149);
    ASSERT_TRUE(ServeUntilEnded(0));
    server_->ClearRequests();
    map.SiteOSM = server_->Url("status/404");
    map.RequestLoad(0, 0);
    ASSERT_TRUE(ServeUntilEnded(1));
    const Velkmap::TLoadStats& stats = map.LastLoadStats();
    EXPECT_EQ(stats.Kept, 0);
    // The cache folder is the same: its tiles serve the new source's cells.
    EXPECT_EQ(stats.FromCache, 20);

    TTempDir other;
    map.SetCachePath(other.Path() + "/");
    map.RequestLoad(0, 0);
    ASSERT_TRUE(ServeUntilEnded(2));
    EXPECT_EQ(map.LastLoadStats().Kept, 0);
    EXPECT_EQ(map.LastLoadStats().FromCache, 0);
    EXPECT_TRUE(IsPlaceholder(map.MapLayer().Picture().Bitmap(), CellX(2), CellY(1)));
}

TEST_F(ProgressiveTest, DestroyingTheControlAbortsTransfersThatWouldTakeAMinute) {
    auto& map = ProgressiveMap();
    ASSERT_TRUE(RequestMinuteLongTiles(map));
    map_.reset();
    EXPECT_FALSE(Platform::CheckSynchronize(0));
}

TEST_F(ProgressiveTest, ARequestElsewhereAbortsTheTransfersNoGridWants) {
    auto& map = ProgressiveMap();
    ASSERT_TRUE(RequestMinuteLongTiles(map));
    // Far away: the five workers drop their minute-long answers at once
    // and fetch the new grid's tiles.
    map.SiteOSM = server_->BaseUrl();
    map.zoom = 4;
    map.RequestLoad(-10, -60);
    ASSERT_TRUE(ServeUntilEnded(0, 30000));
    EXPECT_EQ(map.LastLoadStats().Downloaded, 20);
}

TEST_F(ProgressiveTest, AControlDestroyedMidLoadLeavesNothingBehind) {
    for (int round = 0; round < 5; ++round) {
        auto& map = ProgressiveMap();
        map.SiteOSM = server_->Url("delay/" + std::to_string(20 * round));
        bool destroying = false;
        int lateEvents = 0;
        map.SetOnMapLoad([&](int) { lateEvents += destroying; });
        map.SetOnEndMapLoad([&] { lateEvents += destroying; });
        map.RequestLoad(-55.75578 + round, 37.615149);
        Platform::CheckSynchronize(round * 10);
        // Tiles keep landing while the control goes; the waits of its
        // destruction serve the main thread's queue, but raise no load event.
        destroying = true;
        map_.reset();
        EXPECT_EQ(lateEvents, 0);
        // Its queued events are gone with it.
        EXPECT_FALSE(Platform::CheckSynchronize(20));
    }
}

}  // namespace
}  // namespace VelkoraTest
