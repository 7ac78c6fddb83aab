// What the loaders put into the memory of decoded tiles, up to its bound.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace VelkoraTest
