// Sources of 512-pixel tiles: "{r}" in the request, the size check that takes
// exactly the declared side, and cache files kept apart from the 256 ones.
#include <gtest/gtest.h>

#include <string>

#include <platform/core/Exceptions.h>
#include <platform/core/Files.h>
#include <velkmap/Velkmap.h>

#include "MapFixture.h"

namespace VelkoraTest {
namespace {

int CellX(int c) { return (c - 1) * 256 + 128; }
int CellY(int r) { return (r - 1) * 256 + 128; }

// The test server's 512 tile of (z, x, y): its blue is z + 128.
Platform::TColor TileColor2x(int z, int x, int y) {
    const TTileColour c = TileColour(z, x, y);
    return Platform::RGB(c.R, c.G, (z + 128) & 255);
}

class TileSizeTest : public MapTest {
protected:
    std::string CacheFile2x(int z, int x, int y) const {
        return cache_->Path() + "/" + std::to_string(z) + "_" + std::to_string(x) + "_" + std::to_string(y) +
               "@2x.png";
    }

    // Loads the default centre at zoom 10 as the mode says and waits for the end.
    void Load(Velkmap::TVelkMap& map, Velkmap::TLoadMode mode) {
        map.SetLoadMode(mode);
        map.zoom = 10;
        if (mode == Velkmap::TLoadMode::Blocking) {
            map.LoadMap(0, 0);
            return;
        }
        map.RequestLoad(0, 0);
        for (int waited = 0; waited < 10000 && map.Loading(); waited += 5) Platform::CheckSynchronize(5);
        ASSERT_FALSE(map.Loading());
        while (Platform::CheckSynchronize(0)) {
        }
    }

    // Every cell of the view (4 × 3 from the first) shows `color(z, x, y)`.
    template <class F>
    void ExpectCells(const Velkmap::TVelkMap& map, F color) {
        const auto& layer = map.MapLayer().Picture().Bitmap();
        for (int c = 1; c <= 4; ++c) {
            for (int r = 1; r <= 3; ++r) {
                EXPECT_EQ(PixelOf(layer, CellX(c), CellY(r)), color(10, 617 + c, 318 + r))
                    << "cell " << c << "," << r;
                EXPECT_EQ(PixelOf(layer, CellX(c) - 128, CellY(r) - 128), color(10, 617 + c, 318 + r))
                    << "cell " << c << "," << r << ": its first pixel";
                if (c < 4 && r < 3) {
                    EXPECT_EQ(PixelOf(layer, CellX(c) + 127, CellY(r) + 127), color(10, 617 + c, 318 + r))
                        << "cell " << c << "," << r << ": its last pixel";
                }
            }
        }
    }
};

TEST_F(TileSizeTest, BothSizesOfOneSourceAreFetchedDrawnAndCachedApart) {
    for (const auto mode : {Velkmap::TLoadMode::Blocking, Velkmap::TLoadMode::Progressive}) {
        SCOPED_TRACE(mode == Velkmap::TLoadMode::Blocking ? "blocking" : "progressive");
        cache_ = std::make_unique<TTempDir>();
        auto& map = NewMap();
        map.SetTileSize(512);
        Load(map, mode);
        EXPECT_EQ(map.LastLoadStats().Downloaded, 20) << map.LastLoadStats().FirstFailure;
        ExpectCells(map, TileColor2x);
        EXPECT_EQ(server_->RequestsFor("10/620/320@2x.png").size(), 1u);
        EXPECT_TRUE(Platform::FileExists(CacheFile2x(10, 620, 320)));
        EXPECT_FALSE(Platform::FileExists(CacheFile(10, 620, 320)));

        // The same source at 256 in the same folder: its own files, its own tiles.
        map.SetTileSize(256);
        Load(map, mode);
        EXPECT_EQ(map.LastLoadStats().Downloaded, 20);
        ExpectCells(map, TileColor);
        EXPECT_TRUE(Platform::FileExists(CacheFile(10, 620, 320)));
        EXPECT_TRUE(Platform::FileExists(CacheFile2x(10, 620, 320)));

        // Offline, each size reads back its own file.
        map.SetOffline(true);
        map.SetTileSize(512);
        Load(map, mode);
        EXPECT_EQ(map.LastLoadStats().FromCache, 20);
        ExpectCells(map, TileColor2x);
        map.SetTileSize(256);
        Load(map, mode);
        EXPECT_EQ(map.LastLoadStats().FromCache, 20);
        ExpectCells(map, TileColor);
        server_->ClearRequests();
    }
}

// A tile whose side is not the one the source declares is refused, whichever
// way round, from the server and from the cache folder; refused at one side,
// the same URL is still asked for at the other.
TEST_F(TileSizeTest, ATileOfTheOtherSideIsRefused) {
    const struct {
        int Declared;
        const char* Template;  // the server's answer is of the other side
    } cases[] = {
        {512, "/{z}/{x}/{y}.png"},
        {256, "/{z}/{x}/{y}@2x.png"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Template);
        cache_ = std::make_unique<TTempDir>();
        auto& map = NewMap();
        map.SiteOSM = server_->BaseUrl() + c.Template;
        map.SetTileSize(c.Declared);
        Load(map, Velkmap::TLoadMode::Blocking);
        EXPECT_EQ(map.LastLoadStats().Refused, 20);
        EXPECT_EQ(map.LastLoadStats().Downloaded, 0);
        const std::string side = std::to_string(c.Declared);
        EXPECT_NE(map.LastLoadStats().FirstFailure.find("not a " + side + "x" + side + " PNG"), std::string::npos)
            << map.LastLoadStats().FirstFailure;
        // The load's line names the side the source declares too.
        const std::string line = Velkmap::DescribeLoadStats(map.LastLoadStats());
        EXPECT_NE(line.find("20 refused (not a " + side + "x" + side + " PNG)"), std::string::npos) << line;
        EXPECT_TRUE(IsPlaceholder(map.MapLayer().Picture().Bitmap(), CellX(2), CellY(2)));

        map.SetTileSize(768 - c.Declared);
        Load(map, Velkmap::TLoadMode::Blocking);
        EXPECT_EQ(map.LastLoadStats().Downloaded, 20) << map.LastLoadStats().FirstFailure;
    }

    // A 256 tile put under a 512 tile's name is no 512 tile: refused, and
    // removed, since it can never become one.
    cache_ = std::make_unique<TTempDir>();
    auto& map = NewMap();
    map.SetOffline(true);
    Load(map, Velkmap::TLoadMode::Blocking);  // nothing cached: placeholders
    map.SetOffline(false);
    Load(map, Velkmap::TLoadMode::Blocking);
    ASSERT_TRUE(Platform::FileExists(CacheFile(10, 620, 320)));
    ASSERT_TRUE(Platform::RenameFile(CacheFile(10, 620, 320), CacheFile2x(10, 620, 320)));
    map.SetOffline(true);
    map.SetTileSize(512);
    Load(map, Velkmap::TLoadMode::Blocking);
    EXPECT_EQ(map.LastLoadStats().Refused, 1);
    EXPECT_FALSE(Platform::FileExists(CacheFile2x(10, 620, 320)));
}

TEST_F(TileSizeTest, OnlyTheTwoSidesAreSettingsAndTheSuffixIsHeaderSafe) {
    auto& map = NewMap();
    for (const int bad : {0, 255, 257, 384, 1024, -256}) {
        EXPECT_THROW(map.SetTileSize(bad), Platform::EArgumentError) << bad;
        EXPECT_EQ(map.TileSize(), 256);
    }
    map.SetTileSize(512);
    EXPECT_EQ(map.TileSize(), 512);
    EXPECT_THROW(map.SetScaleSuffix("@2x\r\nX: y"), Platform::EArgumentError);
    EXPECT_EQ(map.ScaleSuffix(), "@2x");
    map.SetScaleSuffix("");
    map.SiteOSM = server_->BaseUrl() + "/{z}/{x}/{y}{r}.png";
    Load(map, Velkmap::TLoadMode::Blocking);
    // An empty suffix asks for the plain path, which gives 256 tiles here.
    EXPECT_EQ(server_->RequestsFor("10/620/320.png").size(), 1u);
    EXPECT_EQ(map.LastLoadStats().Refused, 20);
}

}  // namespace
}  // namespace VelkoraTest
