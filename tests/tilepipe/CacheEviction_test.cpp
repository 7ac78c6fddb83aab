// The bounded cache: least recently used tiles go down to 90 %, pinned
// regions and files that are not tiles stay, and the control's stored
// tiles start the sweep in the background.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <set>
#include <string>

#include <platform/core/Exceptions.h>
#include <tests/velkmap/MapFixture.h>
#include <tilepipe/CacheEviction.h>

namespace VelkoraTest {
namespace {

using Tilepipe::EvictCache;
using Tilepipe::TRegion;

TRegion Paris() { return {2.2, 48.8, 2.5, 48.9, 0, 0}; }

// A file of size bytes last read at atime.
void Aged(const std::string& path, std::size_t size, std::time_t atime) {
    WriteFile(path, std::string(size, 'x'));
    const timespec times[2] = {{atime, 0}, {atime, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

std::string Tile(const TTempDir& d, int z, int x, int y) {
    return d.File(std::to_string(z) + "_" + std::to_string(x) + "_" + std::to_string(y) + ".png");
}

TEST(CacheEvictionTest, RemovesTheLeastRecentlyUsedDownToNinetyPercentSparingPinsAndOtherFiles) {
    TTempDir dir;
    const std::time_t base = std::time(nullptr) - 100000;
    // Twenty 1000-byte tiles at zoom 12, row 1000, used one after another:
    // column c was last read at base + c.
    for (int c = 0; c < 20; ++c) Aged(Tile(dir, 12, c, 1000), 1000, base + c);
    // The two oldest columns lie in a pinned region: never removed.
    TRegion pin;
    pin.West = -180;
    pin.East = -179.9;  // columns 0 and 1 at zoom 12
    pin.North = 85;
    pin.South = -85;
    pin.MinZoom = 12;
    pin.MaxZoom = 12;
    Tilepipe::PinRegion(dir.Path(), pin);
    // Not tiles, all older than any tile: kept whatever their age.
    const char* others[] = {"readme.txt", "12_3_1000.png.part", ".12_4_1000.png.77.part", "12_5_1000.PNG",
                            "12_x_1000.png", "-1_2_3.png", "13_99999_1.png", "1_2_3_4.png"};
    for (const char* name : others) Aged(dir.File(name), 5000, base - 1000);
    ASSERT_EQ(::mkdir(dir.File("7_1_1.png").c_str(), 0755), 0);
    Aged(dir.File("outside.bin"), 1000, base - 1000);
    ASSERT_EQ(::symlink(dir.File("outside.bin").c_str(), dir.File("7_2_2.png").c_str()), 0);

    // 20,000 bytes against a bound of 15,000: down to 13,500, so the seven
    // oldest unpinned tiles go (columns 2..8), leaving 13,000.
    const Tilepipe::TEvictionResult r = EvictCache(dir.Path(), 15000);
    EXPECT_FALSE(r.Busy);
    EXPECT_EQ(r.Tiles, 20u);
    EXPECT_EQ(r.Pinned, 2u);
    EXPECT_EQ(r.BytesBefore, 20000u);
    EXPECT_EQ(r.BytesAfter, 13000u);
    EXPECT_EQ(r.Removed, 7u);
    for (int c = 0; c < 20; ++c) {
        const bool kept = c < 2 || c >= 9;
        EXPECT_EQ(Exists(Tile(dir, 12, c, 1000)), kept) << "column " << c;
    }
    for (const char* name : others) EXPECT_TRUE(Exists(dir.File(name))) << name;
    EXPECT_TRUE(Exists(dir.File("7_1_1.png")));
    EXPECT_TRUE(Exists(dir.File("7_2_2.png")));
    EXPECT_TRUE(Exists(dir.File("outside.bin")));

    // Under the bound now: a second sweep removes nothing; 0 never does.
    EXPECT_EQ(EvictCache(dir.Path(), 15000).Removed, 0u);
    EXPECT_EQ(EvictCache(dir.Path(), 0).Removed, 0u);
}

TEST(CacheEvictionTest, WhileAnotherProcessSweepsTheFolderASecondSweepDoesNothing) {
    TTempDir dir;
    const std::time_t base = std::time(nullptr) - 100000;
    for (int c = 0; c < 4; ++c) Aged(Tile(dir, 3, c, 0), 1000, base + c);
    // Another process holds the folder's sweep lock: this one does nothing.
    const int fd = ::open(dir.File(".velkora-evict.lock").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    const auto busy = EvictCache(dir.Path(), 2500);
    EXPECT_TRUE(busy.Busy);
    EXPECT_EQ(busy.Removed, 0u);
    ::close(fd);
    EXPECT_EQ(EvictCache(dir.Path(), 2500).Removed, 2u);
    EXPECT_FALSE(Exists(Tile(dir, 3, 1, 0)));
    EXPECT_TRUE(Exists(Tile(dir, 3, 2, 0)));
}

TEST(CacheEvictionTest, InputFromOutsideIsCheckedAtTheBoundary) {
    int z = 0;
    std::int32_t x = 0, y = 0;
    const struct {
        const char* Name;
        bool Tile;
    } names[] = {{"0_0_0.png", true},     {"18_262143_0.png", true}, {"2_4_0.png", false},
                 {"1__1.png", false},     {"1_1.png", false},        {"+1_0_0.png", false},
                 {"31_0_0.png", false},   {"1_0_0.png.part", false}, {"1_0_0png", false},
                 {"99999999999_0_0.png", false}, {"3_7_0@2x.png", true},
                 {"3_8_0@2x.png", false},  {"3_7_0@3x.png", false},     {"3_7_0@2x@2x.png", false},
                 {"@2x.png", false},       {"3_7_0.png@2x", false}};
    for (const auto& n : names) EXPECT_EQ(Tilepipe::ParseTileName(n.Name, z, x, y), n.Tile) << n.Name;

    const TRegion r = Paris();

    // A pin file written by hand that does not read back is no pin.
    TTempDir dir;
    WriteFile(dir.File("velkora-pin-bad.txt"), "velkora-pin 1\nbbox 1,2,3\nzooms 1-2\n");
    WriteFile(dir.File("velkora-pin-long.txt"), "velkora-pin 1\nbbox 1,2,3,4\nzooms 1-2\nmore\n");
    EXPECT_TRUE(Tilepipe::ReadPins(dir.Path()).empty());
    TRegion pin = r;
    pin.MinZoom = 3;
    pin.MaxZoom = 9;
    Tilepipe::PinRegion(dir.Path(), pin);
    Tilepipe::PinRegion(dir.Path(), pin);  // the same region: one file
    const auto pins = Tilepipe::ReadPins(dir.Path());
    ASSERT_EQ(pins.size(), 1u);
    EXPECT_EQ(pins[0].MinZoom, 3);
    EXPECT_EQ(pins[0].MaxZoom, 9);
    EXPECT_DOUBLE_EQ(pins[0].South, 48.8);
}

TEST(CacheEvictionTest, TileRangesOfARegion) {
    // Paris at zoom 10: columns 518..519, row 352.
    TRegion r = Paris();
    const auto t = Tilepipe::TileRangeOf(r, 10);
    EXPECT_EQ(t.X0, 518);
    EXPECT_EQ(t.X1, 519);
    EXPECT_EQ(t.Y0, 352);
    EXPECT_EQ(t.Y1, 352);
    r = {-180, -85.0511, 180, 85.0511, 0, 0};
    r.MinZoom = 0;
    r.MaxZoom = 3;
    EXPECT_EQ(Tilepipe::TileCountOf(r), 1u + 4u + 16u + 64u);

    // The world's edges stay inside it at every zoom a region may name: the
    // poles, and both sides of the antimeridian.
    const double edge = Tilepipe::MercatorEdgeLatitude();
    for (const int z : {0, 1, 10, 18, Tilepipe::kMaxRegionZoom}) {
        const std::int32_t last = (std::int32_t{1} << z) - 1;
        const auto world = Tilepipe::TileRangeOf({-180, -edge, 180, edge, z, z}, z);
        EXPECT_EQ(world.X0, 0) << z;
        EXPECT_EQ(world.Y0, 0) << z;
        EXPECT_EQ(world.X1, last) << z;
        EXPECT_EQ(world.Y1, last) << z;
        const auto eastEdge = Tilepipe::TileRangeOf({179.99999, 80, 180, edge, z, z}, z);
        EXPECT_EQ(eastEdge.X0, last) << z;
        EXPECT_EQ(eastEdge.Y0, 0) << z;
        const auto westEdge = Tilepipe::TileRangeOf({-180, -edge, -179.99999, -80, z, z}, z);
        EXPECT_EQ(westEdge.X1, 0) << z;
        EXPECT_EQ(westEdge.Y1, last) << z;
    }
}

class CacheBoundTest : public MapTest {};

TEST_F(CacheBoundTest, AnOfflineLoadOverTheBoundRemovesNothingAndOnlineSweepsAgain) {
    const std::time_t base = std::time(nullptr) - 1000000;
    for (int c = 0; c < 20; ++c) Aged(CacheFile(14, c, 5000), 2000, base + c);
    Tilepipe::TCacheEvictor::Process().Forget();
    auto& map = NewMap(256, 256);
    map.SetCacheMaxBytes(4000);
    map.SetOffline(true);
    map.LoadMap(-55.75578, 37.615149);
    Tilepipe::TCacheEvictor::Process().WaitIdle();
    EXPECT_EQ(FileNames(cache_->Path()).size(), 20u) << "an offline user keeps every tile";
    EXPECT_TRUE(server_->Requests().empty());

    map.SetOffline(false);
    map.LoadMap(-55.75578, 37.615149);
    Tilepipe::TCacheEvictor::Process().WaitIdle();
    int old = 0;
    for (int c = 0; c < 20; ++c) old += Exists(CacheFile(14, c, 5000)) ? 1 : 0;
    EXPECT_LT(old, 20) << "online, the bound holds again";
}

TEST_F(CacheBoundTest, TheControlsStoredTilesStartASweepThatKeepsTheViewAndPins) {
    // 200 old tiles of 2000 bytes far from the view, ten of them pinned.
    const std::time_t base = std::time(nullptr) - 1000000;
    for (int c = 0; c < 200; ++c) Aged(CacheFile(14, c, 5000), 2000, base + c);
    TRegion pin;
    pin.West = -180;
    pin.East = -180 + 360.0 / 16384 * 9.5;  // columns 0..9 at zoom 14
    pin.South = -85;
    pin.North = 85;
    pin.MinZoom = 14;
    pin.MaxZoom = 14;
    Tilepipe::PinRegion(cache_->Path(), pin);
    Tilepipe::TCacheEvictor::Process().Forget();

    auto& map = NewMap(256, 256);
    EXPECT_EQ(map.CacheMaxBytes(), Tilepipe::kDefaultCacheMaxBytes);
    map.SetCacheMaxBytes(200000);
    map.LoadMap(-55.75578, 37.615149);
    Tilepipe::TCacheEvictor::Process().WaitIdle();
    ASSERT_GT(map.LastLoadStats().Downloaded, 0);

    std::uint64_t total = 0;
    for (const auto& name : FileNames(cache_->Path())) {
        int z = 0;
        std::int32_t x = 0, y = 0;
        struct stat st {};
        if (Tilepipe::ParseTileName(name, z, x, y) && ::stat(cache_->File(name).c_str(), &st) == 0) {
            total += static_cast<std::uint64_t>(st.st_size);
        }
    }
    // Swept to 90 % once past the bound; the tiles stored after the sweep
    // stay under the bound, so no second one was due.
    EXPECT_LE(total, 200000u);
    // Every tile the view downloaded is the most recent: all kept.
    for (const auto& req : server_->Requests()) {
        int z = 0, x = 0, y = 0;
        ASSERT_EQ(std::sscanf(req.Path.c_str(), "/%d/%d/%d.png", &z, &x, &y), 3);
        EXPECT_TRUE(Exists(CacheFile(z, x, y))) << req.Path;
    }
    for (int c = 0; c < 10; ++c) EXPECT_TRUE(Exists(CacheFile(14, c, 5000))) << "pinned " << c;
    // The oldest unpinned ones went first: what is left is a newest run.
    bool gone = false;
    for (int c = 199; c >= 10; --c) {
        if (!Exists(CacheFile(14, c, 5000))) gone = true;
        else EXPECT_FALSE(gone) << "column " << c << " kept after an older one went";
    }
    EXPECT_TRUE(gone);
}

}  // namespace
}  // namespace VelkoraTest
