// The control as a client of tile servers: its User-Agent, URL templates,
// back-off on 429 and 503, 403s counted, and stale tiles revalidated.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <thread>

#include <platform/core/Exceptions.h>
#include <tests/velkmap/MapFixture.h>
#include <tileosm/HostBackoff.h>
#include <tileosm/HttpCache.h>
#include <tilepipe/BrokenTiles.h>

#include <set>

namespace VelkoraTest {
namespace {

using namespace std::chrono_literals;

class ServerCitizenTest : public MapTest {
protected:
    void SetUp() override {
        MapTest::SetUp();
        Tileosm::THostBackoff::Process().Clear();
    }
    void TearDown() override {
        MapTest::TearDown();
        Tileosm::THostBackoff::Process().Clear();
    }
    // Waits until the control's background fetches are done.
    bool ServeUntilRefreshed(int ms = 5000) {
        for (int waited = 0; waited < ms; waited += 5) {
            if (map_->PendingRefreshes() == 0) return true;
            Platform::CheckSynchronize(5);
        }
        return false;
    }
    bool ServeUntilEnded(int ms = 5000) {
        for (int waited = 0; waited < ms; waited += 5) {
            if (!map_->Loading()) {
                // The end event, with the load's counts, is queued by now.
                while (Platform::CheckSynchronize(0)) {
                }
                return true;
            }
            Platform::CheckSynchronize(5);
        }
        return false;
    }
    // A cached tile whose record expired an hour ago.
    void StaleTile(int z, int x, int y, const std::string& body, const std::string& etag) {
        WriteFile(CacheFile(z, x, y), body);
        ASSERT_TRUE(Tileosm::WriteTileMeta(CacheFile(z, x, y),
                                           {etag, "Sun, 06 Nov 1994 08:49:37 GMT", std::time(nullptr) - 3600}));
    }
};

TEST(TileUrlTest, TemplatesAndThePlainBaseUrl) {
    const struct {
        const char* Site;
        int Z, X, Y;
        const char* Expected;
    } cases[] = {
        {"http://t.org", 10, 618, 320, "http://t.org/10/618/320.png"},
        {"http://t.org/{z}/{x}/{y}.png", 10, 618, 320, "http://t.org/10/618/320.png"},
        {"http://{s}.t.org/{z}/{x}/{y}.png?key=k", 3, 1, 1, "http://c.t.org/3/1/1.png?key=k"},
        {"http://{s}.t.org/{z}/{x}/{y}.png", 3, 1, 0, "http://b.t.org/3/1/0.png"},
        {"http://{s}.t.org/{z}/{x}/{y}.png", 3, 2, 1, "http://a.t.org/3/2/1.png"},
        {"http://{s:one,two}.t.org/{z}/{x}/{y}.png", 3, 2, 1, "http://two.t.org/3/2/1.png"},
        {"http://t.org/{y}/{x}/{z}/{unknown}", 1, 0, 1, "http://t.org/1/0/1/{unknown}"},
        {"http://t.org/{Z}/{X}/{Y}.png", 10, 618, 320, "http://t.org/10/618/320.png"},
    };
    for (const auto& c : cases) EXPECT_EQ(Velkmap::TileUrl(c.Site, c.Z, c.X, c.Y), c.Expected) << c.Site;
}

// "{r}" is the tile's scale: nothing for 256 tiles, the suffix the settings
// give for 512 ones; a base URL puts it before ".png".
TEST(TileUrlTest, TheScalePlaceholderFollowsTheTileSize) {
    const struct {
        const char* Site;
        int TileSize;
        const char* Suffix;
        const char* Expected;
    } cases[] = {
        {"http://t.org/{z}/{x}/{y}{r}.png", 256, "@2x", "http://t.org/3/1/2.png"},
        {"http://t.org/{z}/{x}/{y}{r}.png", 512, "@2x", "http://t.org/3/1/2@2x.png"},
        {"http://t.org/{z}/{x}/{y}{R}.png", 512, "@2x", "http://t.org/3/1/2@2x.png"},
        {"http://t.org/{z}/{x}/{y}{r}.png", 512, "_hd", "http://t.org/3/1/2_hd.png"},
        {"http://t.org/512/{z}/{x}/{y}{r}.png", 512, "", "http://t.org/512/3/1/2.png"},
        {"http://t.org/{z}/{x}/{y}.png", 512, "@2x", "http://t.org/3/1/2.png"},
        {"http://t.org", 256, "@2x", "http://t.org/3/1/2.png"},
        {"http://t.org", 512, "@2x", "http://t.org/3/1/2@2x.png"},
    };
    for (const auto& c : cases) {
        Velkmap::TTileJob job;
        job.zoom = 3;
        job.xtile = 1;
        job.ytile = 2;
        job.Settings.SiteOSM = c.Site;
        job.Settings.TileSize = c.TileSize;
        job.Settings.ScaleSuffix = c.Suffix;
        EXPECT_EQ(Tilepipe::TileUrlOf(job), c.Expected) << c.Site << " " << c.TileSize;
    }
}

TEST_F(ServerCitizenTest, SendsItsUserAgentAndFetchesThroughATemplateWithSubdomains) {
    auto& map = NewMap(256, 256);
    map.SiteOSM = server_->BaseUrl() + "/sub/{s}/{z}/{x}/{y}.png";
    map.SetUserAgent("velkmap-test/2.0 Velkora/1.0.0.0");
    map.LoadMap(-55.75578, 37.615149);
    const auto requests = server_->Requests();
    ASSERT_FALSE(requests.empty());
    for (const auto& r : requests) {
        EXPECT_EQ(r.Header("User-Agent"), "velkmap-test/2.0 Velkora/1.0.0.0");
        int z = 0, x = 0, y = 0;
        char s = 0;
        ASSERT_EQ(std::sscanf(r.Path.c_str(), "/sub/%c/%d/%d/%d.png", &s, &z, &x, &y), 4) << r.Path;
        EXPECT_EQ(s, "abc"[(x + y) % 3]) << r.Path;
    }
    EXPECT_EQ(map.LastLoadStats().Downloaded, static_cast<int>(requests.size()));
    // The tile itself came: the template reached the generated tile.
    EXPECT_EQ(ReadFile(CacheFile(10, 618, 320)), TFaultTileServer::ExpectedBody("10/618/320.png"));
}

// A template missing a placeholder would fetch one URL for many cells, a
// silently wrong map: every cell fails with the reason and nothing is asked.
// Header text with a line break is refused by the setter, which keeps the
// value it had.
TEST_F(ServerCitizenTest, ABrokenTemplateFailsEveryCellAndHeaderTextIsChecked) {
    auto& map = NewMap(256, 256);
    map.SiteOSM = server_->BaseUrl() + "/{z}/{x}.png";
    map.LoadMap(-55.75578, 37.615149);
    const auto& stats = map.LastLoadStats();
    EXPECT_EQ(stats.FailedNetwork, stats.Cells - stats.OutsideWorld);
    EXPECT_EQ(stats.FirstFailure, "cannot download: tile URL template '" + map.SiteOSM +
                                      "' lacks {y} (a template holds each of {z} {x} {y} once; a base URL none)");
    EXPECT_TRUE(server_->Requests().empty());

    map.SetUserAgent("good/1.0");
    EXPECT_THROW(map.SetUserAgent("evil\r\nX-Injected: yes"), Platform::EArgumentError);
    EXPECT_THROW(map.Setproxyuser("u\n"), Platform::EArgumentError);
    EXPECT_THROW(map.Setproxypassword(std::string("p\0w", 3)), Platform::EArgumentError);
    EXPECT_EQ(map.UserAgent(), "good/1.0");
    EXPECT_EQ(map.proxyuser(), "");
}

TEST_F(ServerCitizenTest, A403IsCountedWithTheServersReason) {
    auto& map = NewMap(256, 256);
    map.SiteOSM = server_->Url("status/403");
    map.LoadMap(-55.75578, 37.615149);
    const auto& stats = map.LastLoadStats();
    EXPECT_EQ(stats.Forbidden, stats.Cells - stats.OutsideWorld);
    EXPECT_NE(stats.ForbiddenReason.find("HTTP 403 Forbidden"), std::string::npos) << stats.ForbiddenReason;
    EXPECT_NE(Velkmap::DescribeLoadStats(stats).find("refused by the server (HTTP 403)"), std::string::npos);
}

TEST_F(ServerCitizenTest, TheBlockingLoadDoesNotWaitForABackoffAndShowsCachedTiles) {
    auto& map = NewMap(256, 256);
    // One tile of the view is in the cache already.
    WriteFile(CacheFile(10, 618, 320), TFaultTileServer::ExpectedBody("10/618/320.png"));
    map.SiteOSM = server_->Url("status/503");
    const auto start = std::chrono::steady_clock::now();
    map.LoadMap(-55.75578, 37.615149);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    const auto& stats = map.LastLoadStats();
    EXPECT_EQ(stats.FromCache, 1);
    EXPECT_EQ(stats.BackedOff, stats.Cells - stats.OutsideWorld - 1);
    EXPECT_EQ(stats.BackoffSeconds, 60);
    // Loaders that asked before the first 503 came each got one; no more.
    EXPECT_LE(server_->Requests().size(), 5u) << "one 503 per loader, then the host is left alone";
    EXPECT_NE(Velkmap::DescribeLoadStats(stats).find("server asks to wait 60 s"), std::string::npos);
}

TEST_F(ServerCitizenTest, TheNonBlockingLoadFetchesWaitingCellsOnceTheWaitIsOver) {
    auto& map = NewMap(256, 256);
    map.SetLoadMode(Velkmap::TLoadMode::Progressive);
    // The first request gets 429 with a one-second wait, every later one its tile.
    map.SiteOSM = server_->Url("once-429/1");
    map.RequestLoad(-55.75578, 37.615149);
    ASSERT_TRUE(ServeUntilEnded());
    const auto stats = map.LastLoadStats();
    const int cells = stats.Cells - stats.OutsideWorld;
    // Workers that asked before the 429 came got their tiles.
    EXPECT_GE(stats.BackedOff, 1);
    EXPECT_EQ(server_->Requests().size(), static_cast<std::size_t>(cells - stats.BackedOff + 1))
        << Velkmap::DescribeLoadStats(stats);
    const auto refused = std::chrono::steady_clock::now();
    ASSERT_TRUE(ServeUntilRefreshed(10000));
    EXPECT_GE(std::chrono::steady_clock::now() - refused, 800ms) << "not before the time the server gave";
    EXPECT_EQ(server_->Requests().size(), static_cast<std::size_t>(cells + 1));
    const auto& layer = map.MapLayer().Picture().Bitmap();
    // Every cell the layer holds now shows its tile, none the placeholder.
    int sampled = 0;
    for (int y = 128; y < layer.Height(); y += 256) {
        for (int x = 128; x < layer.Width(); x += 256) {
            ++sampled;
            EXPECT_FALSE(IsPlaceholder(layer, x, y)) << x << "," << y;
        }
    }
    EXPECT_GT(sampled, 0);
}

TEST_F(ServerCitizenTest, AStaleTileIsDrawnAtOnceAndRevalidated) {
    const std::string v1 = TFaultTileServer::ExpectedBody("10/618/320.png");
    const std::string other = TFaultTileServer::ExpectedBody("10/1/1.png");
    const struct {
        const char* Name;
        const char* Site;        // the server's answer
        const char* CachedETag;  // in the stale sidecar
        bool Replaced;           // the tile file holds the server's tile after
        bool Renewed;            // the sidecar's expiry moved on
        bool BackedOff;          // the revalidation waits for a retry
    } cases[] = {
        {"304 on a matching ETag", "etag/v1", "\"v1\"", false, true, false},
        {"200 on a changed ETag", "etag/v2", "\"v1\"", true, true, false},
        {"a failure keeps the tile", "status/500", "\"v1\"", false, false, false},
        {"a back-off keeps the tile", "status/429", "\"v1\"", false, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Tileosm::THostBackoff::Process().Clear();
        cache_ = std::make_unique<TTempDir>();
        server_->ClearRequests();
        auto& map = NewMap(256, 256);
        map.SiteOSM = server_->Url(c.Site);
        // The cached tile has another tile's colour, so a replacement shows.
        StaleTile(10, 618, 320, other, c.CachedETag);
        map.LoadMap(-55.75578, 37.615149);
        const auto stats = map.LastLoadStats();
        EXPECT_GE(stats.Revalidating, 1);
        if (c.BackedOff) {
            // Asked once, then left alone for 60 s: the task stays pending.
            for (int waited = 0; waited < 5000 && server_->Requests().empty(); waited += 5) ServeFor(5);
            ServeFor(200);
            EXPECT_EQ(map.PendingRefreshes(), 1);
        } else {
            ASSERT_TRUE(ServeUntilRefreshed());
        }
        const auto requests = server_->RequestsFor(std::string(c.Site) + "/10/618/320.png");
        // Behind a back-off the question may never have been sent: another
        // cell's 429 can come first.
        if (!c.BackedOff) {
            ASSERT_GE(requests.size(), 1u);
            EXPECT_EQ(requests.back().Header("If-None-Match"), c.CachedETag);
            EXPECT_EQ(requests.back().Header("If-Modified-Since"), "Sun, 06 Nov 1994 08:49:37 GMT");
        }
        EXPECT_EQ(ReadFile(CacheFile(10, 618, 320)), c.Replaced ? v1 : other);
        const auto meta = Tileosm::ReadTileMeta(CacheFile(10, 618, 320));
        ASSERT_TRUE(meta);
        // Renewed to now + the 7-day floor at least (the server sends no max-age).
        EXPECT_EQ(meta->Expires >= std::time(nullptr) + 7 * 24 * 3600 - 60, c.Renewed) << meta->Expires;
        map_.reset();
    }
}

// The revalidation of a stale cell answers while the blocking load still
// downloads the others: its new tile shows in the cell all the same.
TEST_F(ServerCitizenTest, ARevalidationAnsweredDuringTheLoadShowsItsNewTile) {
    auto& map = NewMap(256, 256);
    map.SiteOSM = server_->Url("delay/100/etag/v2");
    StaleTile(10, 618, 320, TFaultTileServer::ExpectedBody("10/1/1.png"), "\"v1\"");
    map.LoadMap(-55.75578, 37.615149);
    ASSERT_GE(map.LastLoadStats().Revalidating, 1);
    ASSERT_GE(map.LastLoadStats().Downloaded, 8);  // three rounds of five workers, or more
    ASSERT_TRUE(ServeUntilRefreshed());
    EXPECT_EQ(ReadFile(CacheFile(10, 618, 320)), TFaultTileServer::ExpectedBody("10/618/320.png"));
    // The cell of 618/320 is the grid's first column (it holds the view's
    // left edge), the row below the first.
    const Platform::TBitmap& layer = map.MapLayer().Picture().Bitmap();
    bool found = false;
    for (int r = 0; r < 4; ++r) found = found || PixelOf(layer, 128, r * 256 + 128) == TileColor(10, 618, 320);
    EXPECT_TRUE(found);
    for (int r = 0; r < 4; ++r) EXPECT_NE(PixelOf(layer, 128, r * 256 + 128), TileColor(10, 1, 1)) << r;
}

TEST_F(ServerCitizenTest, NoStoreIsShownNotKeptAndMustRevalidateIsAskedBeforeItIsShown) {
    auto& map = NewMap(256, 256);
    map.SiteOSM = server_->Url("cache/no-store");
    map.LoadMap(-55.75578, 37.615149);
    const auto& stats = map.LastLoadStats();
    EXPECT_EQ(stats.Downloaded, stats.Cells - stats.OutsideWorld);
    EXPECT_FALSE(IsPlaceholder(map.MapLayer().Picture().Bitmap(), 256 + 128, 256 + 128));
    EXPECT_TRUE(FileNames(cache_->Path()).empty()) << "no-store: nothing kept";

    // Stale with must-revalidate: the load itself asks (a 304 here), and
    // draws the stored tile; nothing is left for the background.
    const std::string v1 = TFaultTileServer::ExpectedBody("10/618/320.png");
    map.SiteOSM = server_->Url("etag/v1/cache/max-age%3D60%2Cmust-revalidate");
    map.LoadMap(-55.75578, 37.615149);
    ASSERT_GT(map.LastLoadStats().Downloaded, 0);
    const auto meta = Tileosm::ReadTileMeta(CacheFile(10, 618, 320));
    ASSERT_TRUE(meta);
    EXPECT_TRUE(meta->MustRevalidate);
    EXPECT_LE(meta->Expires, std::time(nullptr) + 60) << "max-age=60 holds, not seven days";
    ASSERT_TRUE(Tileosm::WriteTileMeta(CacheFile(10, 618, 320), {"\"v1\"", "", std::time(nullptr) - 10, true}));
    server_->ClearRequests();
    map.LoadMap(-55.75578, 37.615149);
    EXPECT_EQ(map.PendingRefreshes(), 0);
    const auto asked = server_->RequestsFor("etag/v1/cache/max-age%3D60%2Cmust-revalidate/10/618/320.png");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].Header("If-None-Match"), "\"v1\"");
    EXPECT_EQ(ReadFile(CacheFile(10, 618, 320)), v1);
    EXPECT_GT(Tileosm::ReadTileMeta(CacheFile(10, 618, 320))->Expires, std::time(nullptr)) << "renewed by the 304";
}

TEST_F(ServerCitizenTest, ATileThatArrivesBrokenIsAskedForOnceOverTwoLoads) {
    Tilepipe::TBrokenTiles::Process().Clear();
    auto& map = NewMap(256, 256);
    map.SiteOSM = server_->Url("blob/3000");
    for (int pass = 0; pass < 2; ++pass) {
        map.LoadMap(-55.75578, 37.615149);
        const auto& stats = map.LastLoadStats();
        EXPECT_EQ(stats.Refused, stats.Cells - stats.OutsideWorld) << "pass " << pass;
    }
    const auto requests = server_->Requests();
    std::set<std::string> paths;
    for (const auto& r : requests) paths.insert(r.Path);
    EXPECT_EQ(paths.size(), requests.size()) << "each cell asked once";
    EXPECT_FALSE(requests.empty());
    EXPECT_TRUE(FileNames(cache_->Path()).empty());
    Tilepipe::TBrokenTiles::Process().Clear();
}

// A link in the cache named like a tile: its revalidation never writes the
// record or the time of the file it points to, outside the cache; the
// fetched tile takes the link's place.
TEST_F(ServerCitizenTest, ALinkInTheCacheNeverCarriesWritesOutOfIt) {
    const TTempDir outside;
    const std::string victim = outside.File("precious.png");
    WriteFile(victim, TFaultTileServer::ExpectedBody("10/1/1.png"));
    const Tileosm::TTileMeta before{"\"v1\"", "Sun, 06 Nov 1994 08:49:37 GMT", std::time(nullptr) - 3600};
    ASSERT_TRUE(Tileosm::WriteTileMeta(victim, before));
    const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, victim.c_str(), old, 0), 0);
    ASSERT_EQ(::symlink(victim.c_str(), CacheFile(10, 618, 320).c_str()), 0);
    // The link cannot carry a record either.
    EXPECT_FALSE(Tileosm::WriteTileMeta(CacheFile(10, 618, 320), before));
    EXPECT_FALSE(Tileosm::ReadTileMeta(CacheFile(10, 618, 320)));

    auto& map = NewMap(256, 256);
    map.SiteOSM = server_->Url("etag/v1");
    map.LoadMap(-55.75578, 37.615149);
    ASSERT_TRUE(ServeUntilRefreshed());
    map_.reset();

    const auto after = Tileosm::ReadTileMeta(victim);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->Expires, before.Expires);
    struct stat st {};
    ASSERT_EQ(::stat(victim.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1000000000);
    EXPECT_EQ(ReadFile(victim), TFaultTileServer::ExpectedBody("10/1/1.png"));
    ASSERT_EQ(::lstat(CacheFile(10, 618, 320).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(ReadFile(CacheFile(10, 618, 320)), TFaultTileServer::ExpectedBody("etag/v1/10/618/320.png"));
}

TEST_F(ServerCitizenTest, TheServersExpiryHoldsAndTheFallbackOnlyWhenItSaysNothing) {
    const struct {
        const char* Path;
        std::int64_t Floor;
        bool AskedAgain;
    } cases[] = {{"etag/v1/max-age/0", 7 * 24 * 3600, true},
                 {"etag/v1", 7 * 24 * 3600, false},
                 {"etag/v1", 0, true}};
    for (const auto& c : cases) {
        cache_ = std::make_unique<TTempDir>();
        auto& map = NewMap(256, 256);
        map.SetExpiryFloorSeconds(c.Floor);
        map.SiteOSM = server_->Url(c.Path);
        map.LoadMap(-55.75578, 37.615149);
        ASSERT_EQ(map.LastLoadStats().Downloaded, map.LastLoadStats().Cells - map.LastLoadStats().OutsideWorld);
        server_->ClearRequests();
        map.LoadMap(-55.75578, 37.615149);
        EXPECT_EQ(map.LastLoadStats().Revalidating > 0, c.AskedAgain) << c.Path << " " << c.Floor;
        ASSERT_TRUE(ServeUntilRefreshed());
        EXPECT_EQ(!server_->Requests().empty(), c.AskedAgain) << c.Path << " " << c.Floor;
        for (const auto& r : server_->Requests()) EXPECT_EQ(r.Header("If-None-Match"), "\"v1\"");
        map_.reset();
    }
}

}  // namespace
}  // namespace VelkoraTest
