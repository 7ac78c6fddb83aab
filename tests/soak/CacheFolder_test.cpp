// The cache folder deleted or made read-only while a load's workers download
// into it: the load still ends, cells whose tiles could not be stored show
// the placeholder, a deleted folder comes back with the next tile stored,
// nothing temporary is left, and once the folder is back a load fills it.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <platform/core/Event.h>
#include <tests/support/FaultTileServer.h>
#include <tests/support/Fixtures.h>
#include <velkmap/Velkmap.h>

#include "FrozenFolder.h"
#include "SoakSupport.h"

namespace VelkoraTest {
namespace {

// Removes a folder with all it holds, again while workers still create
// files in it, until it is gone.
void RemoveFolder(const std::string& path) {
    for (int attempt = 0; attempt < 1000 && std::filesystem::exists(path); ++attempt) {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
}

// Waits up to 10 s until the first tile body is on its way, then long enough
// for its first kilobyte (which carries the PNG marker) to arrive: from then
// on a worker holds an open, not yet stored file in the cache folder. (Such
// files have no name there, so the folder shows nothing of them.)
bool WaitForBodiesInFlight(const TFaultTileServer& server) {
    for (int waited = 0; waited < 10000; ++waited) {
        if (!server.Requests().empty()) {
            Platform::Sleep(100);
            return true;
        }
        Platform::Sleep(1);
    }
    return false;
}

// Tile bodies of 3000 bytes trickling in 64-byte pieces: a worker keeps its
// unfinished file open for a good while before the body ends. They carry the
// PNG marker, so they are stored, but do not decode.
constexpr const char* kSlowBodies = "trickle/4/blob/3000";
// Real tiles, each answered after 100 ms: when the load reaches cell 10,
// five tiles are stored and drawn and five are on their way.
constexpr const char* kSlowTiles = "delay/100";

// A 300 x 300 control: a grid of 4 x 4 cells, each of them inside the map
// layer (812 x 812), so every cell can be looked at.
constexpr int kCells = 16;

class CacheFolderSoak : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = std::make_unique<TTempDir>();
        cache_ = root_->File("cache");
        map_ = std::make_unique<Velkmap::TVelkMap>(nullptr);
        map_->SetWidth(300);
        map_->SetHeight(300);
        map_->SetCachePath(cache_ + "/");
        map_->MapResize();
        map_->SetOnEndMapLoad([this] { ++ends_; });
    }
    void TearDown() override { map_.reset(); }

    void Serve(const std::string& modifiers) {
        map_->SiteOSM = modifiers.empty() ? server_.BaseUrl() : server_.Url(modifiers);
    }

    // Cells from load index 10 on were handed out after the folder went.
    void ExpectPlaceholdersFromCellTen() {
        for (int index = 10; index < kCells; ++index) {
            EXPECT_EQ(CellIsPlaceholder(*map_, index), true) << "cell " << index;
        }
    }

    // The folder back in place, the same load fills it with all its tiles.
    void ExpectTheRestoredFolderWorks() {
        map_->SetOnMapLoad({});
        Serve("");
        map_->SetCachePath(cache_ + "/");
        map_->LoadMap(0, 0);
        EXPECT_TRUE(GridIsComplete(*map_));
        int files = 0;
        EXPECT_TRUE(HoldsOnlyCompleteTiles(cache_, &files));
        EXPECT_EQ(files, kCells);
    }

    TFaultTileServer server_;
    std::unique_ptr<TTempDir> root_;
    std::string cache_;
    std::unique_ptr<Velkmap::TVelkMap> map_;
    int ends_ = 0;
};

TEST_F(CacheFolderSoak, DeletedFromALoadEventTheNextTileMakesItAgain) {
    Serve(kSlowTiles);
    map_->SetOnMapLoad([&](int index) {
        if (index == 10) RemoveFolder(cache_);
    });
    map_->LoadMap(0, 0);
    EXPECT_EQ(ends_, 1);
    int tiles = 0;
    EXPECT_TRUE(CellsAreTilesOrPlaceholders(*map_, &tiles));
    // Cells handed out after the removal make the folder again and store.
    for (int index = 10; index < kCells; ++index) {
        EXPECT_EQ(CellIsPlaceholder(*map_, index), false) << "cell " << index;
    }
    int files = 0;
    EXPECT_TRUE(HoldsOnlyCompleteTiles(cache_, &files));
    EXPECT_GE(files, kCells - 10);
    ExpectTheRestoredFolderWorks();
}

TEST_F(CacheFolderSoak, DeletedByAnotherThreadWhileUnfinishedFilesAreOpen) {
    Serve(kSlowBodies);
    bool bodiesInFlight = false;
    std::thread remover([&] {
        bodiesInFlight = WaitForBodiesInFlight(server_);
        RemoveFolder(cache_);
    });
    map_->LoadMap(0, 0);
    remover.join();
    ASSERT_TRUE(bodiesInFlight);
    EXPECT_EQ(ends_, 1);
    int tiles = -1;
    EXPECT_TRUE(CellsAreTilesOrPlaceholders(*map_, &tiles));
    EXPECT_EQ(tiles, 0);
    EXPECT_EQ(FilesUnder(root_->Path()), std::vector<std::string>{});
    ExpectTheRestoredFolderWorks();
}

TEST_F(CacheFolderSoak, MadeReadOnlyFromALoadEventTheRestOfTheLoadShowsPlaceholders) {
    if (!TFrozenFolder::Works(root_->Path())) {
        GTEST_SKIP() << "this process cannot make a folder read-only here (root on a file "
                        "system without the immutable attribute)";
    }
    Serve(kSlowTiles);
    TFrozenFolder frozen(cache_);
    bool froze = false;
    map_->SetOnMapLoad([&](int index) {
        if (index == 10) froze = frozen.Freeze();
    });
    map_->LoadMap(0, 0);
    ASSERT_TRUE(froze);
    EXPECT_EQ(ends_, 1);
    int tiles = 0;
    EXPECT_TRUE(CellsAreTilesOrPlaceholders(*map_, &tiles));
    EXPECT_GE(tiles, 5);
    ExpectPlaceholdersFromCellTen();
    int files = 0;
    EXPECT_TRUE(HoldsOnlyCompleteTiles(cache_, &files));
    EXPECT_GE(files, 5);
    frozen.Thaw();
    ExpectTheRestoredFolderWorks();
}

TEST_F(CacheFolderSoak, MadeReadOnlyByAnotherThreadWhileUnfinishedFilesAreOpen) {
    if (!TFrozenFolder::Works(root_->Path())) {
        GTEST_SKIP() << "this process cannot make a folder read-only here (root on a file "
                        "system without the immutable attribute)";
    }
    Serve(kSlowBodies);
    TFrozenFolder frozen(cache_);
    bool bodiesInFlight = false;
    bool froze = false;
    std::thread freezer([&] {
        bodiesInFlight = WaitForBodiesInFlight(server_);
        froze = frozen.Freeze();
    });
    map_->LoadMap(0, 0);
    freezer.join();
    ASSERT_TRUE(bodiesInFlight);
    ASSERT_TRUE(froze);
    EXPECT_EQ(ends_, 1);
    int tiles = -1;
    EXPECT_TRUE(CellsAreTilesOrPlaceholders(*map_, &tiles));
    EXPECT_EQ(tiles, 0);
    EXPECT_EQ(FilesUnder(cache_), std::vector<std::string>{});
    frozen.Thaw();
    ExpectTheRestoredFolderWorks();
}

TEST_F(CacheFolderSoak, DeletedAtRandomMomentsOfManyLoadsTheWorkersGoOnServing) {
    ExpectTheRestoredFolderWorks();
    const TProcessCounts baseline = TProcessCounts::Now();
    const char* const kServes[] = {"", "delay/20", "trickle/2", kSlowBodies};
    std::mt19937 random(424242u);
    const auto pick = [&](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    TSoakLoop loop(8);
    while (loop.Next()) {
        SCOPED_TRACE("load " + std::to_string(loop.Cycles()));
        // Somewhere new, so that the load downloads.
        map_->zoom = pick(3, 15);
        map_->LAT = -55.75578 + pick(-300, 300) / 100.0;
        map_->LON = 37.615149 + pick(-300, 300) / 100.0;
        Serve(kServes[pick(0, 3)]);
        const int endsBefore = ends_;
        const int delayMs = pick(0, 120);
        std::thread remover([&, delayMs] {
            Platform::Sleep(static_cast<std::uint32_t>(delayMs));
            RemoveFolder(cache_);
        });
        map_->LoadMap(0, 0);
        remover.join();
        EXPECT_EQ(ends_, endsBefore + 1);
        EXPECT_TRUE(CellsAreTilesOrPlaceholders(*map_));
        // Tiles stored after the removal made the folder again; nothing
        // unfinished is left beside them.
        EXPECT_TRUE(HoldsOnlyCompleteTiles(cache_));
        EXPECT_EQ(SettledCounts(baseline), baseline) << "every download's file and socket closed";
        ExpectTheRestoredFolderWorks();
        if (HasFailure()) break;
    }
    std::cout << "[ soak     ] " << loop.Cycles() << " loads with the folder deleted\n";
}

}  // namespace
}  // namespace VelkoraTest
