// velkora-tiles prefetch and evict as processes against the loopback tile
// server: what they request, what lands in the cache folder and the MBTiles
// file, and what the control then reads from them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <thread>
#include <tuple>
#include <sstream>

#include <platform/core/Thread.h>
#include <tests/support/FaultTileServer.h>
#include <tests/support/Fixtures.h>
#include <tests/support/Process.h>
#include <tileosm/HostBackoff.h>
#include <tileosm/HttpCache.h>
#include <velkmap/TilePipeline.h>
#include <velkmap/Velkmap.h>

#include "TilesRun.h"

namespace VelkoraTest {
namespace {

using namespace std::chrono_literals;

TRun RunTiles(const TTempDir& logs, std::vector<std::string> args) {
    args.insert(args.begin(), VELKORA_TILES);
    static int n = 0;
    const std::string out = logs.File("out" + std::to_string(++n)), err = logs.File("err" + std::to_string(n));
    return RunToFiles(args, out, err);
}

std::string TileName(const TTempDir& d, int z, int x, int y) {
    return d.File(std::to_string(z) + "_" + std::to_string(x) + "_" + std::to_string(y) + ".png");
}


class PrefetchTest : public ::testing::Test {
protected:
    void SetUp() override { Tileosm::THostBackoff::Process().Clear(); }
    TFaultTileServer server_;
    TTempDir cache_, logs_;
};

TEST_F(PrefetchTest, DownloadsTheRegionPinsItAndASecondRunRequestsNothingFresh) {
    const std::vector<std::string> args = {"prefetch", "--bbox", kSmallBox, "--zooms", "9-10", "--server",
                                           server_.BaseUrl(), "--cache", cache_.Path(), "--connections", "3"};
    const TRun first = RunTiles(logs_, args);
    ASSERT_EQ(first.Exit, 0) << first.Out << first.Err;
    EXPECT_EQ(server_.Requests().size(), 5u);
    for (const auto& [z, x, y] : {std::tuple{9, 309, 160}, {10, 618, 320}, {10, 619, 320}, {10, 618, 321},
                                  {10, 619, 321}}) {
        const std::string path = std::to_string(z) + "/" + std::to_string(x) + "/" + std::to_string(y) + ".png";
        EXPECT_EQ(ReadFile(TileName(cache_, z, x, y)), TFaultTileServer::ExpectedBody(path)) << path;
        EXPECT_EQ(server_.RequestsFor(path).size(), 1u) << path;
        EXPECT_EQ(server_.RequestsFor(path)[0].Header("User-Agent")->rfind("velkora-tiles/", 0), 0u);
    }
    // Not a terminal: plain lines, the last count complete, no bar.
    EXPECT_EQ(first.Out.find('\r'), std::string::npos);
    EXPECT_EQ(first.Out.find("\033"), std::string::npos);
    EXPECT_NE(first.Out.find("prefetch: 5 tiles, zooms 9-10"), std::string::npos) << first.Out;
    EXPECT_NE(first.Out.find("\nprefetch: 5/5 tiles, "), std::string::npos) << first.Out;
    EXPECT_NE(first.Out.find("tiles/s, 0 s left"), std::string::npos) << first.Out;
    EXPECT_NE(first.Out.find("done: 5 downloaded, 0 fresh in the cache, 0 failed"), std::string::npos) << first.Out;
    const auto pins = Velkmap::ReadPins(cache_.Path());
    ASSERT_EQ(pins.size(), 1u);
    EXPECT_EQ(pins[0].MinZoom, 9);
    EXPECT_EQ(pins[0].MaxZoom, 10);
    EXPECT_DOUBLE_EQ(pins[0].West, 37.3);

    // Resumed: every tile is fresh, nothing is asked for; one made stale is
    // the only request.
    server_.ClearRequests();
    const TRun second = RunTiles(logs_, args);
    ASSERT_EQ(second.Exit, 0) << second.Out << second.Err;
    EXPECT_TRUE(server_.Requests().empty());
    EXPECT_NE(second.Out.find("done: 0 downloaded, 5 fresh in the cache"), std::string::npos) << second.Out;
    ASSERT_TRUE(Tileosm::WriteTileMeta(TileName(cache_, 10, 619, 321), {"", "", std::time(nullptr) - 10}));
    const TRun third = RunTiles(logs_, args);
    ASSERT_EQ(third.Exit, 0) << third.Out << third.Err;
    ASSERT_EQ(server_.Requests().size(), 1u);
    EXPECT_EQ(server_.Requests()[0].Path, "/10/619/321.png");
}

TEST_F(PrefetchTest, ThePublicServersCapRefusesByTheHostNameWithoutConnecting) {
    // Any connection would go to the loopback server as a proxy request.
    const std::string proxy = server_.BaseUrl();
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) {
        ::setenv(name, proxy.c_str(), 1);
    }
    ::unsetenv("no_proxy");
    ::unsetenv("NO_PROXY");
    // Paris at zooms 10-15: far more than the cap.
    const char* box = "2.2,48.8,2.5,48.9";
    // Every spelling of the host, and every host a template expands to.
    for (const char* url : {"https://tile.openstreetmap.org", "https://{s}.tile.openstreetmap.org/{z}/{x}/{y}.png",
                            "http://A.Tile.OpenStreetMap.org:80", "https://tile.openstreetmap.org./",
                            "https://{s:tile}.openstreetmap.org/{z}/{x}/{y}.png",
                            "https://tile.openstreetmap.{s:org}/{z}/{x}/{y}.png",
                            "https://{s:x,y,tile}.openstreetmap.org/{z}/{x}/{y}.png",
                            "https://tile%2eopenstreetmap.org/", "https://me:pw@tile.openstreetmap.org:443/",
                            "https://TILE.openstreetmap.org../"}) {
        const TRun r = RunTiles(logs_, {"prefetch", "--bbox", box, "--zooms", "10-15", "--server", url, "--cache",
                                        cache_.File("osm")});
        EXPECT_EQ(r.Exit, 2) << url;
        EXPECT_NE(r.Err.find("usage policy forbids bulk downloads"), std::string::npos) << url << r.Err;
        EXPECT_TRUE(server_.Connections().empty()) << url;
    }
    // A look-alike host is no public server: it is fetched (through the
    // proxy, which shows the route above would have been seen).
    const TRun other = RunTiles(logs_, {"prefetch", "--bbox", kSmallBox, "--zooms", "9", "--server",
                                        "http://tile.openstreetmap.org.example.invalid", "--cache",
                                        cache_.File("other")});
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"}) ::unsetenv(name);
    EXPECT_EQ(other.Exit, 0) << other.Out << other.Err;
    ASSERT_EQ(server_.Requests().size(), 1u);
    EXPECT_EQ(server_.Requests()[0].Target, "http://tile.openstreetmap.org.example.invalid/9/309/160.png");
}

TEST_F(PrefetchTest, BadArgumentsAreRefusedWithTheirReason) {
    const struct {
        std::vector<std::string> Args;
        const char* Message;
    } cases[] = {
        {{"--bbox", "1,2,3", "--zooms", "1", "--server", "http://x", "--cache", "c"}, "not four numbers"},
        {{"--bbox", "3,2,1,4", "--zooms", "1", "--server", "http://x", "--cache", "c"}, "west must lie below east"},
        {{"--bbox", "1,2,3,4", "--zooms", "9-2", "--server", "http://x", "--cache", "c"}, "zoom levels"},
        {{"--bbox", "1,2,3,4", "--zooms", "1", "--server", "nohost", "--cache", "c"}, "names no host"},
        {{"--bbox", "1,2,3,4", "--zooms", "1", "--server", "http://x", "--cache", "c", "--connections", "0"},
         "--connections"},
        {{"--bbox", "1,2,3,4", "--zooms", "1", "--server", "http://x"}, "--cache is needed"},
        // Header text: a line break would add a header of its own.
        {{"--bbox", "1,2,3,4", "--zooms", "1", "--server", "http://x", "--cache", "c", "--user-agent",
          "evil\r\nX-Injected: yes"},
         "--user-agent: the user agent holds a control character (0x0d at byte 5)"},
        // A template short of a placeholder would fetch one URL for many tiles.
        {{"--bbox", "1,2,3,4", "--zooms", "1", "--server", "http://x/{z}/{x}.png", "--cache", "c"},
         "--server: tile URL template 'http://x/{z}/{x}.png' lacks {y}"},
        {{"--bbox", "1,2,3,4", "--zooms", "1", "--server", "http://x/{Z}/{X}/{X}", "--cache", "c"},
         "lacks {y} and repeats {x}"},
        {{"--bbox", "1,2,3,4", "--zooms", "1", "--server", "http://x", "--cache", "c", "--max-tiles", "0"},
         "--max-tiles: '0' is not a number of tiles"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"prefetch"};
        args.insert(args.end(), c.Args.begin(), c.Args.end());
        const TRun r = RunTiles(logs_, args);
        EXPECT_EQ(r.Exit, 2) << c.Message;
        EXPECT_NE(r.Err.find(c.Message), std::string::npos) << r.Err;
    }
    EXPECT_TRUE(server_.Requests().empty());
}

// The count comes from the region's ranges before anything is allocated:
// the whole world to zoom 22 (23 trillion tiles) is refused at once with
// its count, as is anything over the limit, which --max-tiles raises.
TEST_F(PrefetchTest, RegionsOverTheTileLimitAreRefusedWithTheirCount) {
    const struct {
        const char* Name;
        std::vector<std::string> Args;
        int Exit;
        const char* Message;
    } cases[] = {
        {"the world to zoom 22", {"--bbox", "-180,-85,180,85", "--zooms", "0-22"}, 2,
         "refused: the region has 23379423337813 tiles, more than the limit of 1000000"},
        {"the world to zoom 13", {"--bbox", "-180,-85,180,85", "--zooms", "0-13"}, 2,
         "tiles, more than the limit of 1000000; name fewer zooms or a smaller box, or raise the limit with "
         "--max-tiles 8"},
        {"five tiles over a limit of four", {"--bbox", kSmallBox, "--zooms", "9-10", "--max-tiles", "4"}, 2,
         "the region has 5 tiles, more than the limit of 4"},
        {"five tiles at a limit of five", {"--bbox", kSmallBox, "--zooms", "9-10", "--max-tiles", "5"}, 0,
         "done: 5 downloaded"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::string> args = {"prefetch", "--server", server_.BaseUrl(), "--cache", cache_.Path()};
        args.insert(args.end(), c.Args.begin(), c.Args.end());
        const TRun r = RunTiles(logs_, args);
        EXPECT_EQ(r.Exit, c.Exit) << r.Out << r.Err;
        EXPECT_NE((c.Exit == 0 ? r.Out : r.Err).find(c.Message), std::string::npos) << r.Out << r.Err;
    }
    EXPECT_EQ(server_.Requests().size(), 5u);
}

// A target that cannot be written is found before the first download, not
// after the whole region has come.
TEST_F(PrefetchTest, EveryTargetIsCheckedBeforeTheFirstDownload) {
    WriteFile(cache_.File("a-file"), "x");
    ASSERT_EQ(::mkfifo(cache_.File("pipe.mbtiles").c_str(), 0600), 0);
    const struct {
        const char* Name;
        std::string Cache, MBTiles;
        std::string Message;
    } cases[] = {
        {"a cache that is a file", cache_.File("a-file"), "", "cache folder '" + cache_.File("a-file") + "' is not a folder"},
        {"MBTiles that is a folder", cache_.File("tiles"), cache_.Path(),
         "cannot create MBTiles file '" + cache_.Path() + "': not a regular file"},
        {"MBTiles that is a pipe", cache_.File("tiles"), cache_.File("pipe.mbtiles"),
         "cannot create MBTiles file '" + cache_.File("pipe.mbtiles") + "': not a regular file"},
        {"MBTiles in a missing folder", cache_.File("tiles"), cache_.File("none/region.mbtiles"),
         "cannot create MBTiles file '" + cache_.File("none/region.mbtiles") + "'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::string> args = {"prefetch", "--bbox", kSmallBox, "--zooms", "9-10", "--server",
                                         server_.BaseUrl(), "--cache", c.Cache};
        if (!c.MBTiles.empty()) args.insert(args.end(), {"--mbtiles", c.MBTiles});
        const TRun r = RunTiles(logs_, args);
        EXPECT_EQ(r.Exit, 1) << r.Out << r.Err;
        EXPECT_NE(r.Err.find(c.Message), std::string::npos) << r.Err;
    }
    EXPECT_TRUE(server_.Requests().empty());
}

// Only tiles this prefetch holds as good 256x256 PNG files go into the
// MBTiles file: not a file of another kind left under a tile's name, nor
// through a link the contents of a file outside the cache, nor a pipe.
TEST_F(PrefetchTest, TheMBTilesFileHoldsOnlyTheTilesThisPrefetchGot) {
    const TTempDir outside;
    WriteFile(outside.File("secret.png"), TFaultTileServer::ExpectedBody("1/0/0.png"));
    const std::string tiles = cache_.File("tiles");
    ASSERT_EQ(::mkdir(tiles.c_str(), 0700), 0);
    WriteFile(tiles + "/9_309_160.png", "<html>not a tile</html>");
    ASSERT_EQ(::symlink(outside.File("secret.png").c_str(), (tiles + "/10_618_320.png").c_str()), 0);
    ASSERT_EQ(::mkfifo((tiles + "/10_619_320.png").c_str(), 0600), 0);
    const std::string file = cache_.File("region.mbtiles");
    const auto rows = [&file] {
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, "SELECT count(*) FROM tiles", -1, &s, nullptr);
        const int n = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int(s, 0) : -1;
        sqlite3_finalize(s);
        sqlite3_close(db);
        return n;
    };

    // Every download fails: nothing of what lay in the folder is written.
    const TRun failed = RunTiles(logs_, {"prefetch", "--bbox", kSmallBox, "--zooms", "9-10", "--server",
                                         server_.Url("status/500"), "--cache", tiles, "--mbtiles", file});
    EXPECT_EQ(failed.Exit, 3) << failed.Out << failed.Err;
    EXPECT_NE(failed.Out.find("5 failed"), std::string::npos) << failed.Out;
    EXPECT_NE(failed.Out.find("0 tiles written to"), std::string::npos) << failed.Out;
    EXPECT_EQ(rows(), 0);

    // The server mends: every tile arrives, takes the place of what was
    // under its name, and is written.
    const TRun good = RunTiles(logs_, {"prefetch", "--bbox", kSmallBox, "--zooms", "9-10", "--server",
                                       server_.BaseUrl(), "--cache", tiles, "--mbtiles", file});
    EXPECT_EQ(good.Exit, 0) << good.Out << good.Err;
    EXPECT_NE(good.Out.find("5 tiles written to"), std::string::npos) << good.Out;
    EXPECT_EQ(rows(), 5);
    EXPECT_EQ(ReadFile(outside.File("secret.png")), TFaultTileServer::ExpectedBody("1/0/0.png"));
}

// A folder that is not there, or a file, is no cache to sweep; a pipe under
// a pin file's name is skipped, not waited on.
TEST_F(PrefetchTest, EvictRefusesWhatIsNoFolderAndSkipsAPipeForAPin) {
    WriteFile(cache_.File("a-file"), "x");
    for (const auto& [folder, why] : {std::pair{cache_.File("missing"), std::string("No such file or directory")},
                                      std::pair{cache_.File("a-file"), std::string("not a folder")}}) {
        const TRun r = RunTiles(logs_, {"evict", "--cache", folder, "--max-bytes", "1000"});
        EXPECT_EQ(r.Exit, 2) << folder;
        EXPECT_EQ(r.Err, "velkora-tiles evict: cannot sweep cache folder '" + folder + "': " + why + "\n");
        EXPECT_EQ(r.Out, "");
    }
    const std::string tiles = cache_.File("tiles");
    ASSERT_EQ(::mkdir(tiles.c_str(), 0700), 0);
    for (int x = 0; x < 4; ++x) WriteFile(tiles + "/2_" + std::to_string(x) + "_0.png", std::string(1000, 'x'));
    ASSERT_EQ(::mkfifo((tiles + "/velkora-pin-0000000000000000.txt").c_str(), 0600), 0);
    const TRun r = RunTiles(logs_, {"evict", "--cache", tiles, "--max-bytes", "2500"});
    EXPECT_EQ(r.Exit, 0) << r.Err;
    EXPECT_NE(r.Out.find("evict: 4 tiles, 0 pinned, 2 removed, 4000 -> 2000 bytes"), std::string::npos) << r.Out;
}

// The metadata of an MBTiles file, by name, and its count of tiles.
std::map<std::string, std::string> MetadataOf(const std::string& file, int* tiles = nullptr) {
    std::map<std::string, std::string> meta;
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT name, value FROM metadata", -1, &s, nullptr) == SQLITE_OK) {
        while (sqlite3_step(s) == SQLITE_ROW) {
            meta[reinterpret_cast<const char*>(sqlite3_column_text(s, 0))] =
                reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
        }
    }
    sqlite3_finalize(s);
    if (tiles != nullptr && sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM tiles", -1, &s, nullptr) == SQLITE_OK &&
        sqlite3_step(s) == SQLITE_ROW) {
        *tiles = sqlite3_column_int(s, 0);
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
    return meta;
}

TEST_F(PrefetchTest, RegionsAddedToOneMBTilesFileLeaveMetadataCoveringAllOfThem) {
    const std::string file = cache_.File("two.mbtiles");
    const auto prefetch = [&](const char* box, const char* zooms) {
        const TRun r = RunTiles(logs_, {"prefetch", "--bbox", box, "--zooms", zooms, "--server", server_.BaseUrl(),
                                        "--cache", cache_.File("tiles"), "--mbtiles", file});
        EXPECT_EQ(r.Exit, 0) << r.Out << r.Err;
    };
    prefetch(kSmallBox, "9-10");  // 5 tiles
    prefetch("2.2,48.8,2.4,48.9", "11-12");  // 13 tiles, west and south of the first, deeper
    int tiles = 0;
    auto meta = MetadataOf(file, &tiles);
    EXPECT_EQ(tiles, 18);
    EXPECT_EQ(meta["bounds"], "2.2,48.8,37.9,55.7");
    EXPECT_EQ(meta["minzoom"], "9");
    EXPECT_EQ(meta["maxzoom"], "12");
    // A region inside what the file covers narrows nothing.
    prefetch("37.5,55.5,37.6,55.6", "10");
    meta = MetadataOf(file, &tiles);
    EXPECT_EQ(tiles, 18);
    EXPECT_EQ(meta["bounds"], "2.2,48.8,37.9,55.7");
    EXPECT_EQ(meta["minzoom"], "9");
    EXPECT_EQ(meta["maxzoom"], "12");

    // A file of tiles whose metadata says nothing of them: their ground and
    // zooms are kept, here zoom 1's north-east quarter of the world.
    const std::string bare = cache_.File("bare.mbtiles");
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(bare.c_str(), &db), SQLITE_OK);
        const std::string png = TFaultTileServer::ExpectedBody("1/1/0.png");
        sqlite3_exec(db,
                     "CREATE TABLE metadata (name TEXT, value TEXT);"
                     "CREATE TABLE tiles (zoom_level INTEGER, tile_column INTEGER, tile_row INTEGER, tile_data BLOB);",
                     nullptr, nullptr, nullptr);
        sqlite3_stmt* s = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "INSERT INTO tiles VALUES (1, 1, 1, ?1)", -1, &s, nullptr), SQLITE_OK);
        sqlite3_bind_blob(s, 1, png.data(), int(png.size()), SQLITE_STATIC);
        ASSERT_EQ(sqlite3_step(s), SQLITE_DONE);
        sqlite3_finalize(s);
        sqlite3_close(db);
    }
    const TRun r = RunTiles(logs_, {"prefetch", "--bbox", kSmallBox, "--zooms", "9", "--server", server_.BaseUrl(),
                                    "--cache", cache_.File("tiles"), "--mbtiles", bare});
    ASSERT_EQ(r.Exit, 0) << r.Out << r.Err;
    meta = MetadataOf(bare, &tiles);
    EXPECT_EQ(tiles, 2);
    EXPECT_EQ(meta["minzoom"], "1");
    EXPECT_EQ(meta["maxzoom"], "9");
    EXPECT_EQ(meta["bounds"], "0,0,180,85.05112878");
}

TEST_F(PrefetchTest, CopiesARegionOutOfAnMBTilesFileAskingNoServer) {
    const std::string source = cache_.File("source.mbtiles");
    ASSERT_EQ(RunTiles(logs_, {"prefetch", "--bbox", kSmallBox, "--zooms", "9-10", "--server", server_.BaseUrl(),
                               "--cache", cache_.File("tiles"), "--mbtiles", source})
                  .Exit,
              0);
    server_.ClearRequests();
    TTempDir copy;
    // Zoom 8 is not in the file: its one tile fails, the others are copied.
    const TRun r = RunTiles(logs_, {"prefetch", "--bbox", kSmallBox, "--zooms", "8-10", "--server",
                                    "mbtiles:" + source, "--cache", copy.Path(), "--mbtiles", copy.File("copy.mbtiles")});
    EXPECT_EQ(r.Exit, 3) << r.Out << r.Err;
    EXPECT_NE(r.Out.find("done: 5 copied, 0 fresh in the cache, 1 failed"), std::string::npos) << r.Out;
    EXPECT_NE(r.Out.find("first failure: no tile 8/154/80 in " + source), std::string::npos) << r.Out;
    for (const auto& [z, x, y] : {std::tuple{9, 309, 160}, {10, 618, 320}, {10, 619, 321}}) {
        const std::string path = std::to_string(z) + "/" + std::to_string(x) + "/" + std::to_string(y) + ".png";
        EXPECT_EQ(ReadFile(TileName(copy, z, x, y)), TFaultTileServer::ExpectedBody(path)) << path;
    }
    EXPECT_EQ(Velkmap::ReadPins(copy.Path()).size(), 1u);
    int tiles = 0;
    auto meta = MetadataOf(copy.File("copy.mbtiles"), &tiles);
    EXPECT_EQ(tiles, 5);
    EXPECT_EQ(meta["minzoom"], "9") << "a zoom the source lacked is not claimed";
    EXPECT_TRUE(server_.Requests().empty());

    const struct {
        std::vector<std::string> Args;
        std::string Message;
    } refused[] = {
        {{"--server", "mbtiles:" + source, "--mbtiles", source}, "--mbtiles: '" + source + "' is the file the tiles come from"},
        {{"--server", "mbtiles:"}, "--server: mbtiles: needs a file"},
        {{"--server", "mbtiles:" + cache_.File("none.mbtiles")}, "--server: "},
    };
    for (const auto& c : refused) {
        std::vector<std::string> args = {"prefetch", "--bbox", kSmallBox, "--zooms", "9", "--cache", copy.Path()};
        args.insert(args.end(), c.Args.begin(), c.Args.end());
        const TRun bad = RunTiles(logs_, args);
        EXPECT_EQ(bad.Exit, 2) << c.Message;
        EXPECT_NE(bad.Err.find(c.Message), std::string::npos) << bad.Err;
    }
    struct stat st {};
    EXPECT_NE(::stat(cache_.File("none.mbtiles").c_str(), &st), 0) << "a missing source is not created";
}

TEST_F(PrefetchTest, TheExpiryFallbackDecidesWhenTilesThatSayNothingAreAskedAgain) {
    // The test server sends no max-age and no Expires: a tile stays fresh
    // for the fallback in force when it was fetched.
    TTempDir shortLived, longLived;
    const auto run = [&](const TTempDir& cache, const char* fallback) {
        std::vector<std::string> args = {"prefetch", "--bbox", kSmallBox, "--zooms", "9-10", "--server",
                                         server_.BaseUrl(), "--cache", cache.Path()};
        if (fallback != nullptr) args.insert(args.end(), {"--expiry-fallback", fallback});
        const TRun r = RunTiles(logs_, args);
        EXPECT_EQ(r.Exit, 0) << r.Out << r.Err;
        const std::size_t asked = server_.Requests().size();
        server_.ClearRequests();
        return asked;
    };
    EXPECT_EQ(run(shortLived, "1"), 5u);
    EXPECT_EQ(run(longLived, nullptr), 5u);
    std::this_thread::sleep_for(2100ms);
    EXPECT_EQ(run(shortLived, "3600"), 5u) << "past their second, all five are asked again";
    EXPECT_EQ(run(longLived, nullptr), 0u) << "under the default of 7 days they are fresh";
    EXPECT_EQ(run(shortLived, nullptr), 0u) << "fetched again under an hour, they are fresh";
    const TRun bad = RunTiles(logs_, {"prefetch", "--bbox", kSmallBox, "--zooms", "9", "--server", server_.BaseUrl(),
                                      "--cache", cache_.Path(), "--expiry-fallback", "-5"});
    EXPECT_EQ(bad.Exit, 2);
    EXPECT_NE(bad.Err.find("--expiry-fallback: '-5' is not a number 0 .. "), std::string::npos) << bad.Err;
}

// Pixels of the control's whole map layer after a blocking load.
std::vector<std::uint32_t> LayerPixels(Velkmap::TVelkMap& map) {
    const auto& b = map.MapLayer().Picture().Bitmap();
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < b.Height(); ++y) {
        for (int x = 0; x < b.Width(); ++x) pixels.push_back(b.ScanLine(y)[x]);
    }
    return pixels;
}

TEST_F(PrefetchTest, ItsMBTilesFileIsReadByTheControlPixelForPixelAsTheServersTiles) {
    const std::string file = cache_.File("region.mbtiles");
    // Zoom 10 columns 615..622, rows 317..324: every cell of the layers below.
    const TRun r = RunTiles(logs_, {"prefetch", "--bbox", "36.2209375,54.7853458,39.0134375,56.3552501", "--zooms",
                                    "10", "--server", server_.BaseUrl(), "--cache", cache_.File("tiles"),
                                    "--mbtiles", file});
    ASSERT_EQ(r.Exit, 0) << r.Out << r.Err;
    EXPECT_NE(r.Out.find("64 tiles written to"), std::string::npos) << r.Out;

    // The file counts rows from the south, and says what it holds.
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* s = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT tile_row FROM tiles WHERE zoom_level = 10 AND tile_column = 618 "
                                         "ORDER BY tile_row", -1, &s, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
        EXPECT_EQ(sqlite3_column_int(s, 0), 1023 - 324);
        sqlite3_finalize(s);
        ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT value FROM metadata WHERE name = 'format'", -1, &s, nullptr),
                  SQLITE_OK);
        ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
        EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)), "png");
        sqlite3_finalize(s);
        sqlite3_close(db);
    }

    server_.ClearRequests();
    TTempDir otherCache;
    std::vector<std::uint32_t> fromFile, fromServer;
    {
        Velkmap::TVelkMap map(nullptr);
        map.SetWidth(400);
        map.SetHeight(300);
        map.SiteOSM = "mbtiles:" + file;
        map.SetCachePath(otherCache.Path() + "/");
        map.MapResize();
        map.LoadMap(-55.75578, 37.615149);
        EXPECT_EQ(map.LastLoadStats().FromCache, map.LastLoadStats().Cells);
        fromFile = LayerPixels(map);
        // A zoom the file lacks: placeholders, never a request.
        map.zoom = 11;
        map.LoadMap(-55.75578, 37.615149);
        EXPECT_EQ(map.LastLoadStats().OfflineMissing, map.LastLoadStats().Cells);
    }
    EXPECT_TRUE(server_.Requests().empty());
    EXPECT_TRUE(FileNames(otherCache.Path()).empty());
    {
        TTempDir serverCache;
        Velkmap::TVelkMap map(nullptr);
        map.SetWidth(400);
        map.SetHeight(300);
        map.SiteOSM = server_.BaseUrl();
        map.SetCachePath(serverCache.Path() + "/");
        map.MapResize();
        map.LoadMap(-55.75578, 37.615149);
        EXPECT_EQ(map.LastLoadStats().Downloaded, map.LastLoadStats().Cells);
        fromServer = LayerPixels(map);
    }
    ASSERT_FALSE(fromFile.empty());
    EXPECT_TRUE(fromFile == fromServer);
    while (Platform::CheckSynchronize(0)) {
    }
}

// At 512 the prefetch asks for the @2x tiles, keeps them under their own
// names beside the 256 ones, records the side in the MBTiles file, and a
// control declaring 512 reads that file; one declaring 256 refuses it.
TEST_F(PrefetchTest, A512PrefetchKeepsItsTilesApartAndItsMBTilesFileSaysSo) {
    const std::string file = cache_.File("region@2x.mbtiles");
    const auto prefetch = [&](std::vector<std::string> extra) {
        std::vector<std::string> args = {"prefetch", "--bbox", kSmallBox, "--zooms", "10", "--server",
                                         server_.BaseUrl() + "/{z}/{x}/{y}{r}.png", "--cache", cache_.File("tiles")};
        args.insert(args.end(), extra.begin(), extra.end());
        return RunTiles(logs_, args);
    };
    const TRun plain = prefetch({});
    ASSERT_EQ(plain.Exit, 0) << plain.Out << plain.Err;
    const TRun doubled = prefetch({"--tile-size", "512", "--mbtiles", file});
    ASSERT_EQ(doubled.Exit, 0) << doubled.Out << doubled.Err;
    EXPECT_NE(doubled.Out.find("done: 4 downloaded, 0 fresh in the cache"), std::string::npos) << doubled.Out;
    EXPECT_EQ(server_.RequestsFor("10/618/320@2x.png").size(), 1u);
    EXPECT_EQ(server_.RequestsFor("10/618/320.png").size(), 1u);
    const std::string base = cache_.File("tiles/10_618_320");
    EXPECT_EQ(ReadFile(base + "@2x.png"), TFaultTileServer::ExpectedBody("10/618/320@2x.png"));
    EXPECT_EQ(ReadFile(base + ".png"), TFaultTileServer::ExpectedBody("10/618/320.png"));
    // Resumed: the 512 tiles are fresh under their names.
    server_.ClearRequests();
    const TRun again = prefetch({"--tile-size", "512"});
    ASSERT_EQ(again.Exit, 0) << again.Out << again.Err;
    EXPECT_TRUE(server_.Requests().empty());

    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* st = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT value FROM metadata WHERE name = 'tilesize'", -1, &st, nullptr),
                  SQLITE_OK);
        ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
        EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "512");
        sqlite3_finalize(st);
        sqlite3_close(db);
    }
    for (const int side : {512, 256}) {
        TTempDir otherCache;
        Velkmap::TVelkMap map(nullptr);
        map.SetWidth(256);
        map.SetHeight(256);
        map.SiteOSM = "mbtiles:" + file;
        map.SetTileSize(side);
        map.SetCachePath(otherCache.Path() + "/");
        map.MapResize();
        map.LoadMap(-55.75578, 37.615149);
        const Velkmap::TLoadStats& stats = map.LastLoadStats();
        // The small box's four tiles are in the file; the grid's other cells are not.
        EXPECT_EQ(side == 512 ? stats.FromCache : stats.Refused, 4) << side << " " << stats.FirstFailure;
    }
    const TRun bad = RunTiles(logs_, {"prefetch", "--bbox", kSmallBox, "--zooms", "10", "--server",
                                      server_.BaseUrl(), "--cache", cache_.Path(), "--tile-size", "384"});
    EXPECT_EQ(bad.Exit, 2);
    EXPECT_NE(bad.Err.find("--tile-size: '384' is neither 256 nor 512"), std::string::npos) << bad.Err;
    while (Platform::CheckSynchronize(0)) {
    }
}

TEST_F(PrefetchTest, AFileThatIsNoMBTilesShowsPlaceholdersWithTheReason) {
    WriteFile(cache_.File("text.mbtiles"), "not a database at all, just some text that is long enough");
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(cache_.File("empty.mbtiles").c_str(), &db), SQLITE_OK);
        sqlite3_exec(db, "CREATE TABLE other (a INTEGER)", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    for (const char* name : {"text.mbtiles", "empty.mbtiles", "missing.mbtiles"}) {
        Velkmap::TVelkMap map(nullptr);
        map.SetWidth(256);
        map.SetHeight(256);
        map.SiteOSM = "mbtiles:" + cache_.File(name);
        map.SetCachePath(cache_.File("tiles") + "/");
        map.MapResize();
        map.LoadMap(-55.75578, 37.615149);
        const auto stats = map.LastLoadStats();
        EXPECT_EQ(stats.FailedStore, stats.Cells) << name;
        EXPECT_NE(Velkmap::DescribeLoadStats(stats).find(name), std::string::npos)
            << Velkmap::DescribeLoadStats(stats);
        while (Platform::CheckSynchronize(0)) {
        }
    }
    EXPECT_TRUE(server_.Requests().empty());
    struct stat st {};
    EXPECT_NE(::stat(cache_.File("missing.mbtiles").c_str(), &st), 0);  // read-only: never created
}

TEST_F(PrefetchTest, SweepersInOtherProcessesShareTheFolderWithALoadingControl) {
    // 3000 old tiles of 1000 bytes, far from the view; the first 100 pinned.
    const std::time_t base = std::time(nullptr) - 1000000;
    for (int c = 0; c < 3000; ++c) {
        const std::string path = TileName(cache_, 16, c, 30000);
        WriteFile(path, std::string(1000, 'x'));
        const timespec times[2] = {{base + c, 0}, {base + c, 0}};
        ::utimensat(AT_FDCWD, path.c_str(), times, 0);
    }
    Velkmap::TRegion pin;
    pin.West = -180;
    pin.East = -180 + 360.0 / 65536 * 99.5;
    pin.South = -85;
    pin.North = 85;
    pin.MinZoom = pin.MaxZoom = 16;
    Velkmap::PinRegion(cache_.Path(), pin);

    std::vector<std::unique_ptr<TChildProcess>> sweepers;
    for (int k = 0; k < 3; ++k) {
        sweepers.push_back(std::make_unique<TChildProcess>(
            std::vector<std::string>{VELKORA_TILES, "evict", "--cache", cache_.Path(), "--max-bytes", "1000000"},
            logs_.File("evict" + std::to_string(k)), logs_.File("evict-err" + std::to_string(k))));
    }
    Velkmap::TVelkMap map(nullptr);
    map.SetWidth(400);
    map.SetHeight(300);
    map.SiteOSM = server_.BaseUrl();
    map.SetCachePath(cache_.Path() + "/");
    map.SetCacheMaxBytes(0);  // only the other processes sweep
    map.MapResize();
    map.LoadMap(-55.75578, 37.615149);
    for (auto& s : sweepers) EXPECT_EQ(s->Wait(30s), 0);
    const auto stats = map.LastLoadStats();
    EXPECT_EQ(stats.Downloaded, stats.Cells) << Velkmap::DescribeLoadStats(stats);

    // One sweep removed the oldest down to 900,000 bytes of old tiles; the
    // others found the folder under its bound. The view's tiles are the
    // newest and the pinned ones are spared.
    int left = 0;
    for (int c = 0; c < 3000; ++c) {
        struct stat st {};
        const bool kept = ::stat(TileName(cache_, 16, c, 30000).c_str(), &st) == 0;
        if (c < 100) {
            EXPECT_TRUE(kept) << c;
        }
        left += kept ? 1 : 0;
    }
    EXPECT_GE(left, 800);
    EXPECT_LE(left, 900);
    while (Platform::CheckSynchronize(0)) {
    }
}

}  // namespace
}  // namespace VelkoraTest
