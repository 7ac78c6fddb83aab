// What a load does with what it gets: the cache folder made on the first
// store, answers other than 2xx, tiles of the wrong size, and the counts
// that say what failed.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <platform/core/Files.h>
#include <velkmap/Velkmap.h>

#include "MapFixture.h"

namespace VelkoraTest {
namespace {

int CellX(int c) { return (c - 1) * 256 + 128; }
int CellY(int r) { return (r - 1) * 256 + 128; }

// Runs the test body in another current folder, and goes back.
class TCurrentFolder {
public:
    explicit TCurrentFolder(const std::string& folder) {
        char buffer[4096];
        if (::getcwd(buffer, sizeof buffer) != nullptr) old_ = buffer;
        EXPECT_EQ(::chdir(folder.c_str()), 0);
    }
    ~TCurrentFolder() { (void)::chdir(old_.c_str()); }
    TCurrentFolder(const TCurrentFolder&) = delete;
    TCurrentFolder& operator=(const TCurrentFolder&) = delete;

private:
    std::string old_;
};

TEST_F(MapTest, TheDefaultCacheFolderAppearsWithTheFirstStoredTile) {
    TCurrentFolder here(cache_->Path());
    auto map = std::make_unique<Velkmap::TVelkMap>(nullptr);
    map->SiteOSM = server_->BaseUrl();
    map->MapResize();
    EXPECT_FALSE(Platform::DirectoryExists("Cache")) << "constructing creates nothing";
    map->LoadMap(0, 0);
    EXPECT_EQ(FileNames(cache_->Path() + "/Cache").size(), 20u);
    EXPECT_EQ(map->LastLoadStats().Downloaded, 20);
    // Every tile is now served from the folder.
    server_->ClearRequests();
    map->LoadMap(0, 0);
    EXPECT_TRUE(server_->Requests().empty());
    EXPECT_EQ(map->LastLoadStats().FromCache, 20);
}

TEST_F(MapTest, AnswersOtherThan2xxAreNeverStoredAndAreAskedForAgain) {
    // 503 (and 429) make the host wait instead: see Revalidation_test.cpp.
    for (const char* status : {"404", "500", "502"}) {
        SCOPED_TRACE(status);
        auto& map = NewMap();
        map.SiteOSM = server_->Url(std::string("status/") + status);
        // A good tile from before stays as it was.
        const std::string kept = CacheFile(10, 618, 319);
        WriteFile(kept, TFaultTileServer::ExpectedBody("10/1/1.png"));
        for (int pass = 0; pass < 2; ++pass) map.LoadMap(0, 0);
        EXPECT_EQ(FileNames(cache_->Path()), (std::vector<std::string>{"10_618_319.png"}));
        EXPECT_EQ(ReadFile(kept), TFaultTileServer::ExpectedBody("10/1/1.png"));
        EXPECT_EQ(server_->RequestsFor(std::string("status/") + status + "/10/619/319.png").size(), 2u);
        const Velkmap::TLoadStats& stats = map.LastLoadStats();
        EXPECT_EQ(stats.FailedStatus, 19);
        EXPECT_EQ(stats.FromCache, 1);
        EXPECT_NE(stats.FirstFailure.find(status), std::string::npos) << stats.FirstFailure;
        Platform::DeleteFile(kept);
    }
}

TEST_F(MapTest, TilesDeclaringAnotherSizeAreRefusedAndNotKept) {
    auto& map = NewMap();
    // From the server: a few KB that declare 8192 × 8192 pixels.
    map.SiteOSM = server_->Url("bomb/8192");
    // From the cache: a real PNG of another size.
    WriteFile(CacheFile(10, 618, 319), TFaultTileServer::ExpectedBody("bomb/300.png"));
    map.LoadMap(0, 0);
    const auto& layer = map.MapLayer().Picture().Bitmap();
    EXPECT_TRUE(IsPlaceholder(layer, CellX(1), CellY(1)));
    EXPECT_TRUE(IsPlaceholder(layer, CellX(3), CellY(2)));
    EXPECT_TRUE(FileNames(cache_->Path()).empty()) << "neither bomb stays in the cache";
    const Velkmap::TLoadStats& stats = map.LastLoadStats();
    EXPECT_EQ(stats.Refused, 20);
    EXPECT_EQ(stats.Failed(), 20);

    // The server mends its tiles: the next load stores and shows them.
    map.SiteOSM = server_->BaseUrl();
    map.LoadMap(0, 0);
    EXPECT_EQ(PixelOf(layer, CellX(1), CellY(1)), TileColor(10, 618, 319));
    EXPECT_EQ(map.LastLoadStats().Downloaded, 20);
}

// Whatever sits in the cache under a tile's name is looked at without
// waiting: a pipe or a folder is skipped with the reason (and left alone),
// a file longer than any download is removed unread and fetched again.
TEST_F(MapTest, CacheEntriesThatAreNoTileFilesNeitherHangNorAreRead) {
    const struct {
        const char* Name;
        void (*Make)(const std::string& path);
        bool Downloaded;  // else refused, and left as it was
    } cases[] = {
        {"a pipe nobody writes to", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, false},
        {"a folder", [](const std::string& p) { ASSERT_EQ(::mkdir(p.c_str(), 0700), 0); }, false},
        {"a 256x256 header with a 2 GiB tail",
         [](const std::string& p) {
             WriteFile(p, TFaultTileServer::ExpectedBody("10/1/1.png"));
             ASSERT_EQ(::truncate(p.c_str(), off_t(2) << 30), 0);
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        cache_ = std::make_unique<TTempDir>();
        auto& map = NewMap();
        const std::string path = CacheFile(10, 618, 319);
        c.Make(path);
        map.LoadMap(0, 0);
        const Velkmap::TLoadStats& stats = map.LastLoadStats();
        struct stat st {};
        ASSERT_EQ(::lstat(path.c_str(), &st), 0);
        if (c.Downloaded) {
            EXPECT_EQ(stats.Downloaded, 20);
            EXPECT_EQ(ReadFile(path), TFaultTileServer::ExpectedBody("10/618/319.png"));
            continue;
        }
        EXPECT_EQ(stats.Refused, 1);
        EXPECT_EQ(stats.Downloaded, 19);
        EXPECT_EQ(stats.FirstFailure,
                  "cache file '" + path + "' is not a regular file (a folder, pipe, device or socket)");
        EXPECT_FALSE(S_ISREG(st.st_mode));
        EXPECT_TRUE(server_->RequestsFor("10/618/319.png").empty());
        map_.reset();
    }
}

TEST_F(MapTest, TheCountsOfALoadAddUpAndNameEachCause) {
    auto& map = NewMap();
    map.zoom = 1;
    map.LoadMap(-80, -170);  // the world's north-west corner: cells outside it
    Velkmap::TLoadStats stats = map.LastLoadStats();
    EXPECT_EQ(stats.Cells, 20);
    EXPECT_GT(stats.OutsideWorld, 0);
    EXPECT_EQ(stats.OutsideWorld + stats.Downloaded, 20);
    EXPECT_EQ(stats.Failed(), 0);
    EXPECT_TRUE(stats.FirstFailure.empty());

    map.SiteOSM = "http://127.0.0.1:1";  // nothing listens there
    map.zoom = 10;
    map.LoadMap(-55.75578, 37.615149);
    stats = map.LastLoadStats();
    EXPECT_EQ(stats.FailedNetwork, 20);
    EXPECT_NE(stats.FirstFailure.find("127.0.0.1:1"), std::string::npos) << stats.FirstFailure;
    const std::string line = Velkmap::DescribeLoadStats(stats);
    EXPECT_NE(line.find("20 tiles"), std::string::npos) << line;
    EXPECT_NE(line.find("20 failed (network)"), std::string::npos) << line;

    map.SetOffline(true);
    map.LoadMap(0, 0);
    EXPECT_EQ(map.LastLoadStats().OfflineMissing, 20);
    EXPECT_EQ(map.LastLoadStats().Failed(), 0);
}

}  // namespace
}  // namespace VelkoraTest
