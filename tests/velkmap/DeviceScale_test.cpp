// The control at a device pixel ratio: bitmaps of device pixels, tiles,
// overlays, text and the navigation overlay drawn at that resolution, and
// an interface that stays in logical pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ctime>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <platform/core/Exceptions.h>
#include <platform/core/Thread.h>
#include <platform/graphics/Bitmap.h>
#include <platform/graphics/Canvas.h>
#include <platform/graphics/FontEngine.h>
#include <platform/graphics/PngImage.h>
#include <tileosm/HttpCache.h>
#include <tileosm/Tileosm.h>
#include <velkmap/Velkmap.h>

#include "MapFixture.h"

namespace VelkoraTest {
namespace {

constexpr double kLat = -55.75578;
constexpr double kLon = 37.615149;

class DeviceScaleTest : public MapTest {
protected:
    // A control with the test server's solid tiles, loaded at zoom 10 as
    // the mode says, with the navigation overlay off.
    Velkmap::TVelkMap& Loaded(double ratio, Velkmap::TLoadMode mode = Velkmap::TLoadMode::Blocking) {
        Velkmap::TVelkMap& map = NewMap(400, 200);
        map.SetShowSet(false);
        map.SetDevicePixelRatio(ratio);
        map.SetLoadMode(mode);
        map.zoom = 10;
        Load(map, mode);
        return map;
    }
    static void Load(Velkmap::TVelkMap& map, Velkmap::TLoadMode mode) {
        if (mode == Velkmap::TLoadMode::Blocking) {
            map.LoadMap(kLat, kLon);
        } else {
            map.RequestLoad(kLat, kLon);
        }
        Settle(map);
    }
    // Waits until no tile is to come, then composes the view.
    static void Settle(Velkmap::TVelkMap& map) {
        for (int waited = 0; waited < 20000 && map.Loading(); waited += 5) Platform::CheckSynchronize(5);
        ASSERT_FALSE(map.Loading());
        while (Platform::CheckSynchronize(0)) {
        }
        map.Prepare();
    }
    std::string CacheFile2x(int z, int x, int y) const {
        return cache_->Path() + "/" + std::to_string(z) + "_" + std::to_string(x) + "_" + std::to_string(y) +
               "@2x.png";
    }
    // Objects of the tests' layers: TearDown frees the control first, as
    // objects must outlive it.
    std::vector<std::unique_ptr<Velkmap::TShapeObject>> shapes_;
    std::unique_ptr<Velkmap::TBMPObject> marker_;
    std::vector<std::unique_ptr<Velkmap::TBMPObject>> markers_;
    // Device pixel (x, y) of the overlay or map layer's bitmap.
    static Platform::TColor LayerPixel(const Velkmap::TLayer& layer, int x, int y) {
        return PixelOf(layer.Picture().Bitmap(), x, y);
    }
};

TEST_F(DeviceScaleTest, TheRatioSetsTheDeviceScaleAndTheBitmapSizesAndBadRatiosAreRefused) {
    auto& map = NewMap(400, 200);
    EXPECT_EQ(map.DevicePixelRatio(), 1);
    EXPECT_EQ(map.DeviceScale(), 1);
    const struct {
        double Ratio;
        int Scale;
    } kRatios[] = {{2, 2}, {1.5, 2}, {3, 3}, {2.25, 3}, {4, 4}, {1.0000000001, 1}, {1, 1}};
    for (const auto& r : kRatios) {
        SCOPED_TRACE(r.Ratio);
        map.SetDevicePixelRatio(r.Ratio);
        EXPECT_EQ(map.DevicePixelRatio(), r.Ratio);
        EXPECT_EQ(map.DeviceScale(), r.Scale);
        EXPECT_EQ(map.Picture().Bitmap().Width(), 400 * r.Scale);
        EXPECT_EQ(map.Picture().Bitmap().Height(), 200 * r.Scale);
        EXPECT_EQ(map.MapLayer().Picture().Bitmap().Width(), 912 * r.Scale);
        EXPECT_EQ(map.MapLayer().Picture().Bitmap().Height(), 712 * r.Scale);
        EXPECT_EQ(map.Width(), 400);
        EXPECT_EQ(map.MapLayer().Width(), 912);
        EXPECT_EQ(map.Canvas().Scale(), r.Scale);
    }
    map.SetDevicePixelRatio(2);
    const double inf = std::numeric_limits<double>::infinity();
    for (const double bad : {0.0, 0.5, 0.999, -2.0, 4.01, 8.0, inf, -inf, std::nan("")}) {
        SCOPED_TRACE(bad);
        try {
            map.SetDevicePixelRatio(bad);
            ADD_FAILURE() << "accepted";
        } catch (const Platform::EArgumentError& e) {
            EXPECT_NE(std::string(e.what()).find("device pixel ratio"), std::string::npos) << e.what();
        }
        EXPECT_EQ(map.DevicePixelRatio(), 2);
        EXPECT_EQ(map.Picture().Bitmap().Width(), 800);
    }
}

// Whatever the ratio, positions, events and the navigation overlay's
// buttons speak logical pixels, and logical pixel (x, y) of the picture is
// the block of device pixels that ratio 1 shows at (x, y).
TEST_F(DeviceScaleTest, EventsAndPositionsStayInLogicalPixels) {
    struct TSeen {
        double Lat, Lon;
        int X, Y;
    };
    const struct {
        int X, Y;
    } kPoints[] = {{0, 0}, {200, 100}, {399, 199}, {137, 61}, {311, 7}};
    std::vector<TSeen> reference;
    std::vector<Platform::TColor> colours;
    for (const double ratio : {1.0, 1.5, 2.0, 3.0}) {
        SCOPED_TRACE(ratio);
        auto& map = Loaded(ratio);
        const int s = map.DeviceScale();
        std::vector<TSeen> seen;
        map.SetOnMapMouseClick([&](Platform::TMouseButton, Platform::TShiftState, double lat, double lon, int x,
                                   int y) { seen.push_back({lat, lon, x, y}); });
        map.SetonMapMouseMove([&](double lat, double lon, int x, int y) { seen.push_back({lat, lon, x, y}); });
        for (const auto& p : kPoints) {
            double lat = 0, lon = 0;
            ASSERT_TRUE(map.ViewToLatLon(p.X, p.Y, lat, lon));
            seen.push_back({lat, lon, p.X, p.Y});
            map.MouseMove({}, p.X, p.Y);
            map.MouseDown(Platform::mbLeft, {Platform::ssLeft}, p.X, p.Y);
            map.MouseUp(Platform::mbLeft, {}, p.X, p.Y);
            const Platform::TColor c = PixelOf(map.Picture().Bitmap(), p.X * s + s - 1, p.Y * s + s - 1);
            if (ratio == 1) {
                colours.push_back(c);
            } else {
                EXPECT_EQ(c, colours[std::size_t(&p - kPoints)]) << p.X << "," << p.Y;
                EXPECT_EQ(PixelOf(map.Picture().Bitmap(), p.X * s, p.Y * s), c) << p.X << "," << p.Y;
            }
        }
        ASSERT_EQ(seen.size(), 3 * std::size(kPoints));
        if (ratio == 1) {
            reference = seen;
        } else {
            for (std::size_t i = 0; i < seen.size(); ++i) {
                EXPECT_EQ(seen[i].Lat, reference[i].Lat) << i;
                EXPECT_EQ(seen[i].Lon, reference[i].Lon) << i;
                EXPECT_EQ(seen[i].X, reference[i].X) << i;
                EXPECT_EQ(seen[i].Y, reference[i].Y) << i;
            }
        }
        // The "+" button sits where it sits at ratio 1.
        map.SetShowSet(true);
        map.SetOnMapMouseClick({});
        map.MouseDown(Platform::mbLeft, {Platform::ssLeft}, 39, 89);
        map.MouseUp(Platform::mbLeft, {}, 39, 89);
        EXPECT_EQ(map.zoom, 11);
    }
}

// A new ratio sizes the picture anew and loads the view again around what
// its middle showed, on both load paths.
TEST_F(DeviceScaleTest, ARatioChangeResizesThePictureAndKeepsTheMiddle) {
    for (const auto mode : {Velkmap::TLoadMode::Blocking, Velkmap::TLoadMode::Progressive}) {
        SCOPED_TRACE(mode == Velkmap::TLoadMode::Blocking ? "blocking" : "progressive");
        auto& map = Loaded(1, mode);
        double lat1 = 0, lon1 = 0;
        ASSERT_TRUE(map.ViewToLatLon(200, 100, lat1, lon1));
        const Platform::TColor middle = PixelOf(map.Picture().Bitmap(), 200, 100);
        const Platform::TColor corner = PixelOf(map.Picture().Bitmap(), 3, 197);

        map.SetDevicePixelRatio(2);
        Settle(map);
        EXPECT_EQ(map.Picture().Bitmap().Width(), 800);
        EXPECT_EQ(map.Picture().Bitmap().Height(), 400);
        double lat2 = 0, lon2 = 0;
        ASSERT_TRUE(map.ViewToLatLon(200, 100, lat2, lon2));
        EXPECT_EQ(lat2, lat1);
        EXPECT_EQ(lon2, lon1);
        EXPECT_EQ(PixelOf(map.Picture().Bitmap(), 401, 201), middle);
        EXPECT_EQ(PixelOf(map.Picture().Bitmap(), 6, 394), corner);
        EXPECT_EQ(map.LastLoadStats().Downloaded + map.LastLoadStats().FromCache, 20);
    }
}

// A 512 tile at scale 2 is the cell, every pixel as the file has it; a 256
// tile is enlarged smoothly (a one-pixel checkerboard turns to greys, as
// no copy of the nearer pixel would).
TEST_F(DeviceScaleTest, A512TileIsTheCellAtScale2AndA256TileIsEnlargedSmoothly) {
    Platform::TBitmap pattern(512, 512);
    for (int y = 0; y < 512; ++y) {
        for (int x = 0; x < 512; ++x) {
            pattern.ScanLine(y)[x] =
                Platform::ColorToPixel(Platform::RGB(x & 255, y & 255, 64 + 2 * (x >> 8) + (y >> 8)));
        }
    }
    pattern.SavePng(CacheFile2x(10, 620, 320), Platform::TPngFormat::Rgba);
    Platform::TBitmap checker(256, 256);
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) checker.ScanLine(y)[x] = (x + y) % 2 ? 0xFFFFFFFFu : 0xFF000000u;
    }
    checker.SavePng(CacheFile(10, 620, 320), Platform::TPngFormat::Rgba);

    auto& map = NewMap(400, 200);
    map.SetOffline(true);
    map.SetDevicePixelRatio(2);
    map.zoom = 10;
    map.SetTileSize(512);
    map.LoadMap(0, 0);
    EXPECT_EQ(map.LastLoadStats().FromCache, 1);
    // Cell (3, 2) of the grid: device corner (1024, 512).
    const Platform::TBitmap& layer = map.MapLayer().Picture().Bitmap();
    int wrong = 0;
    for (int y = 0; y < 512; ++y) {
        for (int x = 0; x < 512; ++x) wrong += layer.ScanLine(512 + y)[1024 + x] != pattern.ScanLine(y)[x];
    }
    EXPECT_EQ(wrong, 0);

    map.SetTileSize(256);
    map.LoadMap(0, 0);
    EXPECT_EQ(map.LastLoadStats().FromCache, 1);
    int pure = 0;
    for (int y = 1; y < 511; ++y) {
        for (int x = 1; x < 511; ++x) {
            const Platform::TColor c = PixelOf(layer, 1024 + x, 512 + y);
            pure += c == Platform::clBlack || c == Platform::clWhite;
        }
    }
    EXPECT_EQ(pure, 0);
    // Still in step with its pixels: a black one's block is the darker.
    EXPECT_LT(PixelOf(layer, 1024 + 20, 512 + 40) & 0xFF, PixelOf(layer, 1024 + 22, 512 + 40) & 0xFF);
}

// An overlay at ratio 2 is the ratio-1 overlay with each pixel as its block
// of device pixels, away from the vertices' round dots: a line one pixel
// wide is two device pixels wide with no fringe.
TEST_F(DeviceScaleTest, AShapeAtRatio2IsTheRatio1ShapeWithEachPixelAsItsBlock) {
    Platform::TBitmap reference;
    const auto track = [&](Velkmap::TVelkMap& map) {
        Velkmap::TLayer* layer = map.AddLayer();
        // Corners far from the view: the dots on them are not in sight.
        shapes_.emplace_back(layer->AddShape(Velkmap::NewArrayLatLon({{-56.2, 37.0}, {-55.757, 37.3}, {-55.757, 37.9},
                                                                    {-55.3, 38.2}}),
                                          1, Platform::RGB(0, 90, 200), Platform::psSolid));
        shapes_.emplace_back(layer->AddShape(Velkmap::NewArrayLatLon({{-54.0, 37.55}, {-57.0, 37.55}}), 3,
                                          Platform::RGB(200, 30, 0), Platform::psSolid));
        map.Prepare();
    };
    int inked = 0;
    {
        auto& map = Loaded(1);
        track(map);
        reference.Assign(map.Picture().Bitmap());
        for (int y = 0; y < 200; ++y) {
            for (int x = 0; x < 400; ++x) {
                inked += PixelOf(reference, x, y) !=
                         PixelOf(map.MapLayer().Picture().Bitmap(), 256 + map.OffsetX + x, 256 + map.OffsetY + y);
            }
        }
    }
    // Both lines cross the view.
    EXPECT_GT(inked, 400 + 3 * 200 - 50);
    auto& map = Loaded(2);
    track(map);
    const Platform::TBitmap& picture = map.Picture().Bitmap();
    // The pass that draws the layer, then the ones that keep the composed
    // picture and copy the view's window out of it.
    for (int pass = 0; pass < 3; ++pass) {
        SCOPED_TRACE(pass);
        if (pass > 0) map.Compose();
        int wrong = 0;
        for (int y = 0; y < 400; ++y) {
            for (int x = 0; x < 800; ++x) {
                const Platform::TColor want = PixelOf(reference, x / 2, y / 2);
                if (PixelOf(picture, x, y) != want && ++wrong <= 3) ADD_FAILURE() << "device pixel " << x << "," << y;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
    EXPECT_GT(map.ComposedBytes(), 0u);
}

// A hint's text at ratio 2 is the text drawn at ratio 1 at twice the size,
// rendered at that size.
TEST_F(DeviceScaleTest, AHintsTextIsDrawnAtTheDeviceDensity) {
    auto& map = Loaded(2);
    Velkmap::TLayer* layer = map.AddLayer();
    marker_.reset(layer->AddBitmap(kLat, kLon, "Hint Балун 42", true, 0, 0));
    marker_->BitMap->SetSize(9, 9);
    marker_->BitMap->Canvas().Brush.Color = Platform::clRed;
    marker_->BitMap->Canvas().FillRect({0, 0, 9, 9});
    map.Prepare();

    Platform::TBitmap box(1, 1);
    Platform::TCanvas& c = box.Canvas();
    c.Font.Size = 2 * layer->Canvas().Font.Size;
    c.Font.Style = {Platform::fsBold};
    c.Brush.Color = 0x0080FFFF;
    const int tw = c.TextWidth("Hint Балун 42");
    const int th = c.TextHeight("Hint Балун 42");
    box.SetSize(tw, th);
    c.TextOut(0, 0, "Hint Балун 42");
    // The marker shows at the view's middle; its text's corner is the
    // bitmap's height above it, in the layer whose window starts 256 + offset in.
    const int ax = 2 * (256 + map.OffsetX + 200);
    const int top = 2 * (256 + map.OffsetY + 100 - 9);
    int wrong = 0;
    for (int y = 0; y < th; ++y) {
        for (int x = 0; x < tw; ++x) wrong += LayerPixel(*layer, ax + x, top + y) != PixelOf(box, x, y);
    }
    EXPECT_EQ(wrong, 0);
}

// At ratio 2 a marker's 2x bitmap is put as it is; without one its bitmap
// is enlarged smoothly, and drawn into again, enlarged again.
TEST_F(DeviceScaleTest, AMarkerUsesIts2xBitmapOrIsEnlargedSmoothly) {
    auto& map = Loaded(2);
    Velkmap::TLayer* layer = map.AddLayer();
    marker_.reset(layer->AddBitmap(kLat, kLon, "", false, 0, 0));
    Platform::TBitmap& one = *marker_->BitMap;
    one.SetSize(10, 6);
    one.Canvas().Brush.Color = Platform::clRed;
    one.Canvas().FillRect({0, 0, 5, 6});
    one.Canvas().Brush.Color = Platform::clBlue;
    one.Canvas().FillRect({5, 0, 10, 6});
    marker_->BitMap2x = std::make_unique<Platform::TBitmap>(20, 12);
    marker_->BitMap2x->Fill(Platform::ColorToPixel(Platform::clGreen));
    marker_->BitMap2x->Canvas().SetPixels(7, 3, Platform::clFuchsia);
    // Centred on the view's middle: its corner 5 and 3 pixels up and left.
    const int left = 2 * (256 + map.OffsetX + 200 - 5);
    const int top = 2 * (256 + map.OffsetY + 100 - 3);
    const auto region = [&] {
        std::vector<Platform::TColor> r;
        for (int y = 0; y < 12; ++y) {
            for (int x = 0; x < 20; ++x) r.push_back(LayerPixel(*layer, left + x, top + y));
        }
        return r;
    };
    map.Prepare();
    std::vector<Platform::TColor> r = region();
    for (int i = 0; i < 240; ++i) {
        EXPECT_EQ(r[std::size_t(i)], i == 3 * 20 + 7 ? Platform::clFuchsia : Platform::clGreen) << i;
    }

    marker_->BitMap2x.reset();
    map.Prepare();
    r = region();
    EXPECT_EQ(r[0], Platform::clRed);
    EXPECT_EQ(r[19], Platform::clBlue);
    // The edge between the halves is blended, not stepped.
    EXPECT_NE(r[20 + 9], Platform::clRed);
    EXPECT_NE(r[20 + 10], Platform::clBlue);
    EXPECT_EQ(LayerPixel(*layer, left - 1, top), Platform::clWhite);

    one.Canvas().Brush.Color = Platform::clGreen;
    one.Canvas().FillRect({0, 0, 10, 6});
    map.Prepare();
    r = region();
    for (int i = 0; i < 240; ++i) EXPECT_EQ(r[std::size_t(i)], Platform::clGreen) << i;
}

// The navigation overlay's pictures at scale 2 are the package's @2x ones,
// put pixel for pixel where the 1x ones go at ratio 1.
TEST_F(DeviceScaleTest, TheNavigationOverlayUsesThe2xPictures) {
    auto& map = Loaded(2);
    Platform::TBitmap expected;
    expected.Assign(map.Picture().Bitmap());
    Platform::TPngImage north;
    north.LoadFromResourceName("north@2x");
    ASSERT_EQ(north.Width(), 36);
    expected.Canvas().Draw(60, 20, north);
    map.SetShowSet(true);
    int wrong = 0;
    for (int y = 20; y < 56; ++y) {
        for (int x = 60; x < 96; ++x) wrong += PixelOf(map.Picture().Bitmap(), x, y) != PixelOf(expected, x, y);
    }
    EXPECT_EQ(wrong, 0);
}

// A cluster disc and the credit's box at ratio 2 cover the device pixels
// of their ratio-1 areas, not the ratio-1 number of them.
TEST_F(DeviceScaleTest, ClusterDiscsAndTheCreditAreDrawnAtTheDeviceScale) {
    constexpr Platform::TColor kDisc = 0x0080FFFF;
    constexpr Platform::TColor kCreditBox = Platform::RGB(248, 248, 244);
    int discPixels[2] = {};
    int boxPixels[2] = {};
    for (const double ratio : {1.0, 2.0}) {
        SCOPED_TRACE(ratio);
        auto& map = Loaded(ratio);
        map.SetAttribution("Data: test credit");
        Velkmap::TLayer* layer = map.AddLayer();
        layer->SetClusterMode(Velkmap::TClusterMode::Grouped);
        for (int i = 0; i < 12; ++i) {
            markers_.emplace_back(layer->AddBitmap(kLat + i * 1e-4, kLon, "", false, 0, 0));
            markers_.back()->BitMap->SetSize(4, 4);
            markers_.back()->BitMap->Fill(Platform::ColorToPixel(Platform::clRed));
        }
        map.Prepare();
        ASSERT_EQ(layer->Clusters().size(), 1u);
        const Platform::TBitmap& b = layer->Picture().Bitmap();
        const int k = ratio == 1 ? 0 : 1;
        for (int y = 0; y < b.Height(); ++y) {
            for (int x = 0; x < b.Width(); ++x) discPixels[k] += PixelOf(b, x, y) == kDisc;
        }
        const Platform::TBitmap& picture = map.Picture().Bitmap();
        for (int y = 0; y < picture.Height(); ++y) {
            for (int x = 0; x < picture.Width(); ++x) boxPixels[k] += PixelOf(picture, x, y) == kCreditBox;
        }
        EXPECT_EQ(PixelOf(picture, picture.Width() - 1, picture.Height() - 1), kCreditBox);
        map_.reset();
        markers_.clear();
    }
    ASSERT_GT(discPixels[0], 200);
    ASSERT_GT(boxPixels[0], 500);
    // Four device pixels for each, within what the text's own density moves.
    EXPECT_NEAR(discPixels[1], 4 * discPixels[0], 0.15 * 4 * discPixels[0]);
    EXPECT_NEAR(boxPixels[1], 4 * boxPixels[0], 0.15 * 4 * boxPixels[0]);
}

TEST_F(DeviceScaleTest, TheTileMemoryHoldsCellsOfTheScaleAndItsDefaultBoundGrows) {
    auto& map = NewMap(400, 200);
    const std::int64_t base = map.TileMemoryBytes();
    map.SetDevicePixelRatio(2);
    EXPECT_EQ(map.TileMemoryBytes(), 4 * base);
    EXPECT_EQ(map.TileMemory().TileSide(), 512);
    map.SetTileMemoryBytes(base);
    map.SetDevicePixelRatio(3);
    EXPECT_EQ(map.TileMemoryBytes(), base);
    EXPECT_EQ(map.TileMemory().TileSide(), 768);
}

// A stale tile revalidated with a new one at ratio 2: the new tile lands on
// its cell's device pixels, where the tile's corner shows.
TEST_F(DeviceScaleTest, ARevalidatedTileReplacesItsCellAtTheDeviceScale) {
    auto& map = NewMap(256, 256);
    map.SetDevicePixelRatio(2);
    map.zoom = 10;
    map.LoadMap(kLat, kLon);
    // Every cell fresh in the cache but one, stale and of another tile's
    // colour, whose server answers after the next load has placed its grid.
    WriteFile(CacheFile(10, 619, 320), TFaultTileServer::ExpectedBody("10/1/1.png"));
    ASSERT_TRUE(Tileosm::WriteTileMeta(CacheFile(10, 619, 320), {"\"v1\"", "", std::time(nullptr) - 3600}));
    map.SiteOSM = server_->Url("delay/300/etag/v2");
    map.LoadMap(kLat, kLon);
    EXPECT_GE(map.LastLoadStats().Revalidating, 1);
    for (int waited = 0; waited < 5000 && map.PendingRefreshes() > 0; waited += 5) Platform::CheckSynchronize(5);
    ASSERT_EQ(map.PendingRefreshes(), 0);
    // The layer's device pixel of the tile's corner, from the global pixel
    // that view pixel (0, 0) shows.
    double lat = 0, lon = 0;
    ASSERT_TRUE(map.ViewToLatLon(0, 0, lat, lon));
    double mx = 0, my = 0;
    Tileosm::LatLonToMeters(lat, lon, mx, my);
    std::int32_t gx = 0, gy = 0;
    Tileosm::MetersToPixels(mx, my, 10, gx, gy);
    const int left = 2 * (619 * 256 - gx + 256 + map.OffsetX);
    const int top = 2 * (320 * 256 - gy + 256 + map.OffsetY);
    const Platform::TBitmap& layer = map.MapLayer().Picture().Bitmap();
    for (const auto& [dx, dy] : {std::pair{0, 0}, std::pair{511, 0}, std::pair{0, 511}, std::pair{511, 511}, std::pair{256, 300}}) {
        EXPECT_EQ(PixelOf(layer, left + dx, top + dy), TileColor(10, 619, 320)) << dx << "," << dy;
    }
    EXPECT_EQ(PixelOf(layer, left + 512, top + 10), TileColor(10, 620, 320));
    EXPECT_EQ(PixelOf(layer, left - 1, top + 10), TileColor(10, 618, 320));
    EXPECT_EQ(PixelOf(layer, left + 10, top - 1), TileColor(10, 619, 319));
}

// The colour the "pos" tiles give global pixel (gx, gy).
Platform::TColor PositionColour(std::int64_t gx, std::int64_t gy) {
    const auto tile = static_cast<std::uint8_t>((((gx / 256) & 15) << 4) | ((gy / 256) & 15));
    return Platform::RGB(static_cast<std::uint8_t>(gx % 256), static_cast<std::uint8_t>(gy % 256), tile);
}

// Fallback pixels at scale 2: a zoom in shows the parent, a zoom back the
// level's own tiles from memory, each logical pixel as its block.
TEST_F(DeviceScaleTest, FallbackPixelsFillDeviceCells) {
    auto& map = NewMap(400, 200);
    map.SiteOSM = server_->Url("pos");
    map.SetShowSet(false);
    map.SetLoadMode(Velkmap::TLoadMode::Progressive);
    map.SetDevicePixelRatio(2);
    map.RequestLoad(kLat, kLon);
    Settle(map);
    const auto expectLevel = [&](int up) {
        for (const auto& p : {std::pair{3, 5}, std::pair{200, 100}, std::pair{399, 199}, std::pair{137, 59}}) {
            double lat = 0, lon = 0;
            ASSERT_TRUE(map.ViewToLatLon(p.first, p.second, lat, lon));
            double mx = 0, my = 0;
            Tileosm::LatLonToMeters(lat, lon, mx, my);
            std::int32_t gx = 0, gy = 0;
            Tileosm::MetersToPixels(mx, my, static_cast<std::uint8_t>(map.zoom), gx, gy);
            const int dx = 2 * (256 + map.OffsetX + p.first);
            const int dy = 2 * (256 + map.OffsetY + p.second);
            for (const int k : {0, 1}) {
                EXPECT_EQ(PixelOf(map.MapLayer().Picture().Bitmap(), dx + k, dy + k),
                          PositionColour(gx >> up, gy >> up))
                    << p.first << "," << p.second;
            }
        }
    };
    expectLevel(0);
    map.SiteOSM = server_->Url("delay/60000/pos");
    map.ZoomIn();
    ASSERT_TRUE(map.Loading());
    expectLevel(1);
    map.ZoomOut();
    expectLevel(0);
}

}  // namespace
}  // namespace VelkoraTest
