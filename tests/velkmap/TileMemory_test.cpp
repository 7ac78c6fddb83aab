// What the loaders put into the memory of decoded tiles, up to its bound.
#include <gtest/gtest.h>

#include <platform/core/Files.h>
#include <velkmap/Velkmap.h>

#include "MapFixture.h"

namespace VelkoraTest {
namespace {

TEST_F(MapTest, TheLoadersFillTheTileMemoryUpToItsBound) {
    Velkmap::TVelkMap& map = NewMap(400, 200);
    map.SetLoadMode(Velkmap::TLoadMode::Progressive);
    EXPECT_EQ(map.TileMemoryBytes(), std::int64_t{64} << 20);
    map.SetTileMemoryBytes(std::int64_t(5 * Velkmap::kTileBytes));
    map.RequestLoad(-55.75578, 37.615149);
    for (int waited = 0; waited < 20000 && map.Loading(); waited += 5) Platform::CheckSynchronize(5);
    ASSERT_FALSE(map.Loading());
    // 20 tiles came, 5 fit.
    EXPECT_EQ(map.TileMemory().Count(), 5u);
    map.SetTileMemoryBytes(-1);
    EXPECT_EQ(map.TileMemoryBytes(), 0);
    EXPECT_EQ(map.TileMemory().Count(), 0u);
}

// What a server says a tile may be kept for decides the memory too: a tile
// that must be asked before it is shown again is not shown from memory once
// stale, and one not to be kept is not kept there either.
TEST_F(MapTest, TheTileMemoryKeepsWhatTheServerLetsBeReusedOnly) {
    const struct {
        const char* path;
        bool onDisk;
        bool inMemory;
    } kCases[] = {
        {"cache/max-age%3D60", true, true},
        {"cache/max-age%3D0", true, true},  // stale: shown while revalidated behind
        {"cache/max-age%3D60%2Cmust-revalidate", true, true},
        {"cache/max-age%3D0%2Cmust-revalidate", true, false},
        {"cache/no-cache", true, false},
        {"cache/no-store", false, false},
    };
    for (const auto& c : kCases) {
        Velkmap::TVelkMap& map = NewMap(256, 256);
        map.SiteOSM = server_->Url(c.path);
        map.LoadMap(-55.75578, 37.615149);
        const auto& stats = map.LastLoadStats();
        const int cells = stats.Cells - stats.OutsideWorld;
        ASSERT_EQ(stats.Downloaded, cells) << c.path;
        EXPECT_EQ(FileNames(cache_->Path()).size(), c.onDisk ? std::size_t(cells) : 0u) << c.path;
        // What FillCell draws from while a later load is on its way.
        EXPECT_EQ(map.TileMemory().Count(), c.inMemory ? std::size_t(cells) : 0u) << c.path;
        map_.reset();
        for (const std::string& name : FileNames(cache_->Path())) Platform::DeleteFile(cache_->File(name));
    }

    // A tile kept before, downloaded again as no-store, leaves memory too.
    Velkmap::TVelkMap& map = NewMap(256, 256);
    map.SiteOSM = server_->Url("cache/max-age%3D60");
    map.LoadMap(-55.75578, 37.615149);
    ASSERT_GT(map.TileMemory().Count(), 0u);
    for (const std::string& name : FileNames(cache_->Path())) Platform::DeleteFile(cache_->File(name));
    map.SiteOSM = server_->Url("cache/no-store");
    map.LoadMap(-55.75578, 37.615149);
    EXPECT_EQ(map.TileMemory().Count(), 0u);
}

}  // namespace
}  // namespace VelkoraTest
