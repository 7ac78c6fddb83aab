// The in-memory tile cache: its bound and its least-recently-used order.
#include "TileCache.h"

#include <gtest/gtest.h>

namespace TileServer {
namespace {

// Fills small caches and checks through Find and Size which tiles are left. Find also marks a tile
// as the most recent, so the order of the Find calls decides what the next Insert drops. Tile
// bytes are shared pointers, which lets a caller keep them after the cache has let go.
TTileData Data(const char* text) { return std::make_shared<const std::string>(text); }

TEST(TileCacheTest, DropsTheLeastRecentlyUsedTileBeyondItsCapacity) {
    TTileCache cache(2);
    const TTileKey a{1, 0, 0}, b{1, 1, 0}, c{1, 0, 1};
    cache.Insert(a, Data("a"));
    cache.Insert(b, Data("b"));
    ASSERT_NE(cache.Find(a), nullptr);  // a is now the more recent
    cache.Insert(c, Data("c"));
    EXPECT_EQ(cache.Size(), 2u);
    EXPECT_EQ(cache.Find(b), nullptr);
    EXPECT_EQ(*cache.Find(a), "a");
    EXPECT_EQ(*cache.Find(c), "c");

    // Replacing keeps the count and makes the tile the most recent.
    cache.Insert(a, Data("a2"));
    // The Finds above left a older than c. Replacing a moved it ahead, so b now pushes out c; had
    // the replacement kept a's place, a would go instead.
    cache.Insert(b, Data("b"));
    EXPECT_EQ(cache.Size(), 2u);
    EXPECT_EQ(*cache.Find(a), "a2");
    EXPECT_EQ(cache.Find(c), nullptr);
}

TEST(TileCacheTest, KeepsATileAndItsDenserTwinApart) {
    TTileCache cache(4);
    cache.Insert({10, 618, 320}, Data("1x"));
    cache.Insert({10, 618, 320, 2}, Data("2x"));
    EXPECT_EQ(cache.Size(), 2u);
    EXPECT_EQ(*cache.Find({10, 618, 320}), "1x");
    EXPECT_EQ(*cache.Find({10, 618, 320, 2}), "2x");
    EXPECT_EQ(TTileKey({10, 618, 320, 2}).ToString(), "10/618/320@2x");
}

TEST(TileCacheTest, KeepsTheBytesOfADroppedTileForItsHolders) {
    TTileCache cache(1);
    cache.Insert({0, 0, 0}, Data("world"));
    const TTileData held = cache.Find({0, 0, 0});
    cache.Insert({1, 0, 0}, Data("other"));
    EXPECT_EQ(cache.Find({0, 0, 0}), nullptr);
    EXPECT_EQ(*held, "world");
}

TEST(TileCacheTest, CapacityZeroKeepsNothing) {
    TTileCache cache(0);
    cache.Insert({0, 0, 0}, Data("x"));
    EXPECT_EQ(cache.Size(), 0u);
    EXPECT_EQ(cache.Find({0, 0, 0}), nullptr);
}

}  // namespace
}  // namespace TileServer
