// Marker clustering: who joins which cluster, what a zoom change and a
// marker added or removed do, what is drawn, and markers past the 32767 a
// list draws unclustered.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <tileosm/Tileosm.h>
#include <velkmap/Velkmap.h>

#include "MapFixture.h"

namespace VelkoraTest {
namespace {

using Velkmap::TLATLON;

const Platform::TColor kRed = Platform::RGB(200, 40, 40);

class LayerClusterTest : public MapTest {
protected:
    void SetUp() override {
        MapTest::SetUp();
        map = &NewMap();
        map->SetShowSet(false);
        map->LoadMap(0, 0);
        map->OffsetX = 0;
        map->OffsetY = 0;
        layer = map->AddLayer();
        layer->SetClusterMode(Velkmap::TClusterMode::Grouped);
        layer->SetClusterRadius(40);
    }
    void TearDown() override {
        MapTest::TearDown();
        markers.clear();
    }
    // The position of global pixel (cx + x, cy + y) at zoom 10, where (cx, cy)
    // is the default grid's corner.
    static TLATLON At(double x, double y) {
        double mx = 0, my = 0;
        Tileosm::PixelsToMeters(618 * 256 + x, 319 * 256 + y, 10, mx, my);
        TLATLON p;
        Tileosm::MetersToLatLon(mx, my, p.LAT, p.LON);
        return p;
    }
    Velkmap::TBMPObject* Marker(TLATLON p) {
        auto* m = layer->AddBitmap(p.LAT, p.LON, "", false, 0, 0);
        m->BitMap->SetSize(8, 8);
        m->BitMap->Fill(Platform::ColorToPixel(kRed));
        markers.emplace_back(m);
        return m;
    }
    std::vector<std::size_t> Sizes() {
        std::vector<std::size_t> sizes;
        for (const auto& c : layer->Clusters()) sizes.push_back(c.Members.size());
        return sizes;
    }
    Platform::TColor View(int x, int y) const { return PixelOf(map->Picture().Bitmap(), x, y); }
    // Whether the view shows the marker red over the map at view pixel (x, y).
    bool RedAt(int x, int y) const {
        const Platform::TBitmap& tiles = map->MapLayer().Picture().Bitmap();
        const Platform::TPixel under = tiles.ScanLine(y + 256 + map->OffsetY)[x + 256 + map->OffsetX];
        return map->Picture().Bitmap().ScanLine(y)[x] == (under & Platform::ColorToPixel(kRed));
    }

    Velkmap::TVelkMap* map = nullptr;
    Velkmap::TLayer* layer = nullptr;
    std::vector<std::unique_ptr<Velkmap::TBMPObject>> markers;
};

TEST_F(LayerClusterTest, MarkersJoinTheFirstClusterWithinTheRadius) {
    auto* a = Marker(At(400, 300));
    auto* b = Marker(At(430, 300));  // 30 px from a
    auto* c = Marker(At(460, 300));  // 60 px from a, 30 from b: a cluster of its own
    auto* d = Marker(At(400, 339));  // 39 px from a
    auto* far = Marker(At(800, 600));
    auto* hidden = Marker(At(401, 300));
    hidden->Visible = false;
    const auto& clusters = layer->Clusters();
    ASSERT_EQ(clusters.size(), 3u);
    EXPECT_EQ(clusters[0].Members, (std::vector<Velkmap::TBMPObject*>{a, b, d}));
    EXPECT_EQ(clusters[1].Members, (std::vector<Velkmap::TBMPObject*>{c}));
    EXPECT_EQ(clusters[2].Members, (std::vector<Velkmap::TBMPObject*>{far}));
    EXPECT_EQ(clusters[0].X, 618 * 256 + 400);
    EXPECT_DOUBLE_EQ(clusters[0].LatLon.LON, a->LatLon.LON);

    layer->SetClusterMode(Velkmap::TClusterMode::Off);
    EXPECT_TRUE(layer->Clusters().empty());
}

TEST_F(LayerClusterTest, ZoomChangesAndListChangesMakeThemAgain) {
    Marker(At(400, 300));
    Marker(At(415, 300));
    Marker(At(435, 300));
    EXPECT_EQ(Sizes(), (std::vector<std::size_t>{3}));
    // Twice the pixels apart at zoom 11 (30 and 70 px from the first), four
    // times at zoom 12 (60 and 140).
    map->zoom = 11;
    map->LoadMap(0, 0);
    EXPECT_EQ(Sizes(), (std::vector<std::size_t>{2, 1}));
    map->zoom = 12;
    map->LoadMap(0, 0);
    EXPECT_EQ(Sizes(), (std::vector<std::size_t>{1, 1, 1}));
    map->zoom = 10;
    map->LoadMap(0, 0);
    EXPECT_EQ(Sizes(), (std::vector<std::size_t>{3}));

    Marker(At(405, 305));
    EXPECT_EQ(Sizes(), (std::vector<std::size_t>{4}));
    layer->BitMapList.Delete(0);
    EXPECT_EQ(layer->Clusters().size(), 1u);
    EXPECT_EQ(layer->Clusters()[0].Members.front(), markers[1].get());
    markers[2]->LatLon = At(700, 300);  // moved away
    EXPECT_EQ(Sizes(), (std::vector<std::size_t>{2, 1}));
    layer->SetClusterRadius(400);
    EXPECT_EQ(Sizes(), (std::vector<std::size_t>{3}));
}

TEST_F(LayerClusterTest, ClustersDrawACountedDiscAndSingleMarkersThemselves) {
    for (int i = 0; i < 5; ++i) Marker(At(400 + i, 330 + i));
    Marker(At(600, 400));
    map->Prepare();
    // The disc is centred on the cluster's first member: yellow inside its
    // left edge, beside the count, and white past it.
    const Platform::TBitmap& drawn = layer->Picture().Bitmap();
    EXPECT_EQ(PixelOf(drawn, 392, 330), Platform::TColor(0x0080FFFF));
    EXPECT_EQ(PixelOf(drawn, 380, 330), Platform::clWhite);
    // No member's own bitmap shows under the disc or beside it.
    int red = 0;
    for (int y = 300; y < 360; ++y) {
        for (int x = 370; x < 430; ++x) red += PixelOf(drawn, x, y) == kRed;
    }
    EXPECT_EQ(red, 0);
    // The lone marker is its own 8×8 bitmap.
    EXPECT_EQ(PixelOf(drawn, 600, 400), kRed);
    EXPECT_EQ(PixelOf(drawn, 596, 396), kRed);
    EXPECT_EQ(PixelOf(drawn, 604, 400), Platform::clWhite);
}

TEST_F(LayerClusterTest, GroupedLayersDrawMarkersPastTheListCap) {
    // 32767 markers far outside the view, then one inside it: unclustered it
    // is past what a pass draws, clustered it is a cluster of its own.
    for (int i = 0; i < 32767; ++i) Marker(At(-5000 - (i % 100) * 50, -5000 - (i / 100) * 50));
    Marker(At(450, 350));
    layer->SetClusterMode(Velkmap::TClusterMode::Off);
    map->Prepare();
    EXPECT_FALSE(RedAt(450 - 256, 350 - 256));
    layer->SetClusterMode(Velkmap::TClusterMode::Grouped);
    map->Prepare();
    EXPECT_TRUE(RedAt(450 - 256, 350 - 256));
    EXPECT_EQ(layer->Clusters().back().Members.size(), 1u);
}

}  // namespace
}  // namespace VelkoraTest
