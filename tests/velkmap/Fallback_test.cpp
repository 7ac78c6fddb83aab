// Fallback pixels on the non-blocking path: while the loaders wait for a new
// level's tiles, its cells show the parent scaled up, the children scaled
// down, or the plain placeholder, checked with tiles whose pixels tell
// where they are.
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <string>

#include <platform/core/Exceptions.h>
#include <platform/core/Thread.h>
#include <platform/graphics/Color.h>
#include <platform/graphics/PngImage.h>
#include <tileosm/HttpCache.h>
#include <tileosm/Tileosm.h>
#include <velkmap/Velkmap.h>

#include "MapFixture.h"

namespace VelkoraTest {
namespace {

// The colour the "pos" tiles give global pixel (gx, gy).
Platform::TColor PositionColour(std::int64_t gx, std::int64_t gy) {
    const auto tile = static_cast<std::uint8_t>((((gx / 256) & 15) << 4) | ((gy / 256) & 15));
    return Platform::RGB(static_cast<std::uint8_t>(gx % 256), static_cast<std::uint8_t>(gy % 256), tile);
}

constexpr double kLat = -55.75578;
constexpr double kLon = 37.615149;

// View pixels spread over the view, none on a tile's first row or column
// (where the placeholder has its faint line).
struct TPoint {
    int X, Y;
};
constexpr TPoint kPoints[] = {{3, 5}, {200, 100}, {399, 199}, {137, 59}, {310, 170}};

class FallbackTest : public MapTest {
protected:
    Velkmap::TVelkMap& PositionMap() {
        Velkmap::TVelkMap& map = NewMap(400, 200);
        map.SiteOSM = server_->Url("pos");
        map.SetShowSet(false);
        map.SetLoadMode(Velkmap::TLoadMode::Progressive);
        return map;
    }
    static void LoadFully(Velkmap::TVelkMap& map) {
        map.RequestLoad(kLat, kLon);
        for (int waited = 0; waited < 20000 && map.Loading(); waited += 5) Platform::CheckSynchronize(5);
        ASSERT_FALSE(map.Loading());
    }
    // From now on no tile arrives: what the layer shows is fallback.
    void Stall(Velkmap::TVelkMap& map) { map.SiteOSM = server_->Url("delay/60000/pos"); }

    // The global pixel view pixel (x, y) shows at the current zoom.
    static void Global(const Velkmap::TVelkMap& map, int x, int y, std::int64_t& gx, std::int64_t& gy) {
        double lat = 0, lon = 0;
        ASSERT_TRUE(map.ViewToLatLon(x, y, lat, lon));
        double mx = 0, my = 0;
        Tileosm::LatLonToMeters(lat, lon, mx, my);
        std::int32_t px = 0, py = 0;
        Tileosm::MetersToPixels(mx, my, static_cast<std::uint8_t>(map.zoom), px, py);
        gx = px;
        gy = py;
    }
    static Platform::TColor Shown(const Velkmap::TVelkMap& map, int x, int y) {
        // Workers may still draw a cell from the disk cache; they do so
        // under the map layer's canvas lock.
        Platform::TCanvasLock lock(const_cast<Velkmap::TLayer&>(map.MapLayer()).Canvas());
        return PixelOf(map.MapLayer().Picture().Bitmap(), 256 + map.OffsetX + x, 256 + map.OffsetY + y);
    }
};

TEST_F(FallbackTest, AZoomInShowsTheParentScaledUpAndAZoomBackTheTilesThemselves) {
    Velkmap::TVelkMap& map = PositionMap();
    LoadFully(map);
    Stall(map);
    map.ZoomIn();
    ASSERT_TRUE(map.Loading());
    for (const TPoint& p : kPoints) {
        std::int64_t gx = 0, gy = 0;
        Global(map, p.X, p.Y, gx, gy);
        EXPECT_EQ(Shown(map, p.X, p.Y), PositionColour(gx >> 1, gy >> 1)) << p.X << "," << p.Y;
    }
    // Back to a level memory holds: every pixel is the level's own, at once.
    map.ZoomOut();
    for (const TPoint& p : kPoints) {
        std::int64_t gx = 0, gy = 0;
        Global(map, p.X, p.Y, gx, gy);
        EXPECT_EQ(Shown(map, p.X, p.Y), PositionColour(gx, gy)) << p.X << "," << p.Y;
    }
}

TEST_F(FallbackTest, TwoLevelsInShowTheGrandparentAndAParentComesFromTheDiskWhenMemoryLacksIt) {
    Velkmap::TVelkMap& map = PositionMap();
    LoadFully(map);
    Stall(map);
    map.ZoomAbout(200, 100, 2);
    ASSERT_EQ(map.zoom, 12);
    for (const TPoint& p : kPoints) {
        std::int64_t gx = 0, gy = 0;
        Global(map, p.X, p.Y, gx, gy);
        EXPECT_EQ(Shown(map, p.X, p.Y), PositionColour(gx >> 2, gy >> 2)) << p.X << "," << p.Y;
    }
    // Memory emptied: level 10 is read back from the disk cache.
    map.SetTileMemoryBytes(0);
    map.SetTileMemoryBytes(std::int64_t{64} << 20);
    map.ZoomAbout(200, 100, -1);
    ASSERT_EQ(map.zoom, 11);
    for (const TPoint& p : kPoints) {
        std::int64_t gx = 0, gy = 0;
        Global(map, p.X, p.Y, gx, gy);
        EXPECT_EQ(Shown(map, p.X, p.Y), PositionColour(gx >> 1, gy >> 1)) << p.X << "," << p.Y;
    }
}

TEST_F(FallbackTest, AZoomOutShowsTheChildrenScaledDown) {
    Velkmap::TVelkMap& map = PositionMap();
    map.zoom = 11;
    LoadFully(map);
    Stall(map);
    map.ZoomOut();
    // The middle of the view lies in cells whose four children were loaded.
    for (const TPoint& p : {TPoint{200, 100}, TPoint{150, 80}, TPoint{260, 130}}) {
        std::int64_t gx = 0, gy = 0;
        Global(map, p.X, p.Y, gx, gy);
        // Each pixel takes the child's pixel at the middle of the two it covers.
        EXPECT_EQ(Shown(map, p.X, p.Y), PositionColour(2 * gx + 1, 2 * gy + 1)) << p.X << "," << p.Y;
    }
}

TEST_F(FallbackTest, ACellNoLevelHasShowsThePlainPlaceholder) {
    Velkmap::TVelkMap& map = PositionMap();
    Stall(map);
    map.RequestLoad(kLat, kLon);
    const Platform::TColor plain = Platform::PixelToColor(Velkmap::kPlaceholderPixel);
    for (const TPoint& p : kPoints) {
        std::int64_t gx = 0, gy = 0;
        Global(map, p.X, p.Y, gx, gy);
        if (gx % 256 == 0 || gy % 256 == 0) continue;
        EXPECT_EQ(Shown(map, p.X, p.Y), plain) << p.X << "," << p.Y;
    }
}

TEST_F(FallbackTest, AParentOnDiskThatMustBeAskedFirstIsNotShownOnceStale) {
    const Platform::TColor plain = Platform::PixelToColor(Velkmap::kPlaceholderPixel);
    for (const bool stale : {false, true}) {
        Velkmap::TVelkMap& map = PositionMap();
        LoadFully(map);
        // Every level-10 tile must-revalidate, fresh for an hour or an hour past.
        for (const std::string& name : FileNames(cache_->Path())) {
            const std::time_t expires = std::time(nullptr) + (stale ? -3600 : 3600);
            ASSERT_TRUE(Tileosm::WriteTileMeta(cache_->File(name), {"", "", expires, true})) << name;
        }
        map.SetTileMemoryBytes(0);
        map.SetTileMemoryBytes(std::int64_t{64} << 20);
        Stall(map);
        map.ZoomIn();
        for (const TPoint& p : kPoints) {
            std::int64_t gx = 0, gy = 0;
            Global(map, p.X, p.Y, gx, gy);
            if (gx % 256 == 0 || gy % 256 == 0) continue;
            EXPECT_EQ(Shown(map, p.X, p.Y), stale ? plain : PositionColour(gx >> 1, gy >> 1))
                << (stale ? "stale " : "fresh ") << p.X << "," << p.Y;
        }
        map_.reset();
    }
}

// An application's placeholder tile of `side` pixels in 32 × 32 blocks,
// each saying where it is: block (bx, by) is RGB(8 bx, 8 by, 200).
void BlockTile(Platform::TBitmap& tile, int side) {
    tile.SetSize(side, side);
    const int block = side / 32;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            tile.ScanLine(y)[x] = Platform::ColorToPixel(Platform::RGB(
                static_cast<std::uint8_t>(x / block * 8), static_cast<std::uint8_t>(y / block * 8), 200));
        }
    }
}

// The colour of device pixel (dx, dy) of a cell showing the block tile at
// device scale s.
Platform::TColor BlockColour(int dx, int dy, int s) {
    return Platform::RGB(static_cast<std::uint8_t>(dx / (8 * s) * 8), static_cast<std::uint8_t>(dy / (8 * s) * 8),
                         200);
}

class PlaceholderTileTest : public FallbackTest {
protected:
    // A load that never gets a tile, on a fresh map and memory: every cell
    // shows the placeholder.
    Velkmap::TVelkMap& WaitingMap(const Platform::TGraphic* tile, double ratio = 1) {
        Velkmap::TVelkMap& map = PositionMap();
        if (tile != nullptr) map.SetPlaceholderTile(*tile);
        map.SetDevicePixelRatio(ratio);
        Stall(map);
        map.RequestLoad(kLat, kLon);
        return map;
    }
    // Cell (1, 1) of the layer, wholly inside it, shows the block tile:
    // every pixel when it is drawn as it is, else the middle of each block,
    // where resampling has nothing else to mix in.
    static void ExpectBlockCell(const Velkmap::TVelkMap& map, bool asItIs) {
        const int s = map.DeviceScale();
        const int cell = 256 * s;
        const Platform::TBitmap& layer = map.MapLayer().Picture().Bitmap();
        int wrong = 0;
        for (int dy = 0; dy < cell; ++dy) {
            for (int dx = 0; dx < cell; ++dx) {
                const int mid = 4 * s;
                if (!asItIs && (dx % (8 * s) != mid || dy % (8 * s) != mid)) continue;
                if (PixelOf(layer, cell + dx, cell + dy) == BlockColour(dx, dy, s)) continue;
                if (++wrong <= 3) ADD_FAILURE() << "device pixel " << dx << "," << dy << " of the cell";
            }
        }
        EXPECT_EQ(wrong, 0);
    }
};

TEST_F(PlaceholderTileTest, AnApplicationsTileShowsInCellsNoLevelHasAtEveryDeviceScale) {
    const struct {
        int Side;
        int Ratio;
        bool AsItIs;  // else resampled to the cell
    } cases[] = {
        {256, 1, true}, {512, 2, true}, {512, 1, false}, {256, 2, false}, {512, 3, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.Side) + " at ratio " + std::to_string(c.Ratio));
        Platform::TBitmap tile;
        BlockTile(tile, c.Side);
        // Set before the ratio: the cell is made again for the new scale.
        ExpectBlockCell(WaitingMap(&tile, c.Ratio), c.AsItIs);
        map_.reset();
    }
}

TEST_F(PlaceholderTileTest, OtherSizesAreRefusedAPngIsDrawnOverThePlainColourAndAnEmptyPictureRestoresTheDefault) {
    Platform::TBitmap tile;
    BlockTile(tile, 256);
    Velkmap::TVelkMap& map = WaitingMap(&tile);
    const struct {
        int W, H;
    } refused[] = {{255, 255}, {257, 257}, {256, 512}, {512, 256}, {128, 128}, {384, 384}, {1024, 1024}};
    for (const auto& r : refused) {
        Platform::TBitmap wrong(r.W, r.H);
        try {
            map.SetPlaceholderTile(wrong);
            ADD_FAILURE() << r.W << "x" << r.H << " taken";
        } catch (const Platform::EArgumentError& e) {
            EXPECT_NE(std::string(e.what()).find("placeholder tile of " + std::to_string(r.W) + " x " +
                                                 std::to_string(r.H) + " pixels"),
                      std::string::npos)
                << e.what();
        }
    }
    // Nothing changed: the next load's cells still show the application's tile.
    map.RequestLoad(kLat, kLon);
    ExpectBlockCell(map, true);

    // A PNG image: its transparent pixels show the default's colour.
    Platform::TBitmap holed;
    BlockTile(holed, 256);
    for (int y = 0; y < 256; ++y) holed.ScanLine(y)[100] = 0x00000000u;
    const std::string bytes = holed.EncodePng(Platform::TPngFormat::Rgba);
    Platform::TPngImage png;
    png.LoadFromMemory(bytes.data(), bytes.size());
    map.SetPlaceholderTile(png);
    map.RequestLoad(kLat, kLon);
    const Platform::TBitmap& layer = map.MapLayer().Picture().Bitmap();
    const Platform::TColor plain = Platform::PixelToColor(Velkmap::kPlaceholderPixel);
    EXPECT_EQ(PixelOf(layer, 256 + 100, 256 + 7), plain);
    EXPECT_EQ(PixelOf(layer, 256 + 99, 256 + 7), BlockColour(99, 7, 1));
    EXPECT_EQ(PixelOf(layer, 256 + 101, 256 + 250), BlockColour(101, 250, 1));

    map.SetPlaceholderTile(Platform::TBitmap());
    map.RequestLoad(kLat, kLon);
    EXPECT_EQ(PixelOf(layer, 256 + 1, 256 + 1), plain);
    EXPECT_EQ(PixelOf(layer, 256 + 255, 256 + 255), plain);
    EXPECT_NE(PixelOf(layer, 256, 256 + 100), plain) << "the default's faint edge";
}

// The blocking path keeps the package's "LOAD" picture for a cell without
// its tile, whatever the application's tile is.
TEST_F(PlaceholderTileTest, TheBlockingPathStillShowsTheLoadPicture) {
    Platform::TBitmap tile;
    BlockTile(tile, 256);
    Velkmap::TVelkMap& map = NewMap(400, 200);
    map.SetPlaceholderTile(tile);
    map.SetOffline(true);  // nothing cached: no cell gets its tile
    map.LoadMap(kLat, kLon);
    const Platform::TBitmap& layer = map.MapLayer().Picture().Bitmap();
    for (const int d : {1, 100, 200}) {
        EXPECT_TRUE(IsPlaceholder(layer, 256 + d, 256 + d)) << d;
        EXPECT_NE(PixelOf(layer, 256 + d, 256 + d), BlockColour(d, d, 1)) << d;
    }
}

}  // namespace
}  // namespace VelkoraTest
