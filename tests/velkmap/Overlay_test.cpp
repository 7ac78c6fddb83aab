// Overlay layers and their objects: the layer list, clearing and blending,
// markers with hint balloons, polylines with vertex dots.
#include <gtest/gtest.h>

#include <stdexcept>

#include <platform/core/Exceptions.h>
#include <tileosm/Tileosm.h>
#include <velkmap/Velkmap.h>

#include "MapFixture.h"

namespace VelkoraTest {
namespace {

using Velkmap::TLATLON;

// A loaded default view (zoom 10, corner tile (618, 319)) whose layer pixel
// (x, y) is the global pixel (618·256 + x, 319·256 + y), and whose view
// pixel (x, y) is layer pixel (256 + x, 256 + y).
class OverlayTest : public MapTest {
protected:
    void SetUp() override {
        MapTest::SetUp();
        map = &NewMap();
        map->SetShowSet(false);
        map->LoadMap(0, 0);
        // The view's window at its resting place (256, 256), whatever
        // remainder of the centre the load put into the offsets.
        map->OffsetX = 0;
        map->OffsetY = 0;
        layer = map->AddLayer();
    }
    void TearDown() override {
        // The control first: its last pass may still draw the objects.
        MapTest::TearDown();
        for (auto* m : markers) delete m;
        for (auto* s : shapes) delete s;
    }
    // The position, in the control's convention, of layer pixel (x, y).
    static TLATLON At(int x, int y) {
        double mx = 0;
        double my = 0;
        Tileosm::PixelsToMeters(618 * 256 + x, 319 * 256 + y, 10, mx, my);
        TLATLON p;
        Tileosm::MetersToLatLon(mx, my, p.LAT, p.LON);
        return p;
    }
    Velkmap::TBMPObject* Marker(int x, int y, const std::string& hint, int w = 16, int h = 16) {
        const TLATLON p = At(x, y);
        auto* m = layer->AddBitmap(p.LAT, p.LON, hint, true, 0, 0);
        m->BitMap->SetSize(w, h);
        m->BitMap->Fill(Platform::ColorToPixel(Platform::clRed));
        markers.push_back(m);
        return m;
    }
    const Platform::TBitmap& Layer() { return layer->Picture().Bitmap(); }

    Velkmap::TVelkMap* map = nullptr;
    Velkmap::TLayer* layer = nullptr;
    std::vector<Velkmap::TBMPObject*> markers;
    std::vector<Velkmap::TShapeObject*> shapes;
};

TEST_F(OverlayTest, LayersKeepTheirIndexWhenEarlierOnesGo) {
    Velkmap::TLayer* second = map->AddLayer();
    Velkmap::TLayer* third = map->AddLayer();
    EXPECT_EQ(third->LayerIndex, 2);
    map->DelLayer(0);
    ASSERT_EQ(map->ListLayers.Count(), 2);
    EXPECT_EQ(map->Layers(0), second);
    EXPECT_EQ(map->Layers(1)->LayerIndex, 2);
    EXPECT_THROW(map->DelLayer(2), Platform::EListError);
    EXPECT_EQ(map->ListLayers.Count(), 2);
    layer = second;  // the fixture's layer is gone
}

TEST_F(OverlayTest, ANewLayerIsVisibleWhiteAndAsLargeAsTheMapLayer) {
    EXPECT_TRUE(layer->Visible());
    EXPECT_EQ(Layer().Width(), 912);
    EXPECT_EQ(Layer().Height(), 712);
    EXPECT_EQ(PixelOf(Layer(), 0, 0), Platform::clWhite);
    EXPECT_EQ(PixelOf(Layer(), 911, 711), Platform::clWhite);
    // An empty layer leaves the view equal to the map window.
    map->Prepare();
    EXPECT_EQ(PixelOf(map->Picture().Bitmap(), 10, 10),
              PixelOf(map->MapLayer().Picture().Bitmap(), 266, 266));
}

TEST_F(OverlayTest, SettingVisibleRequestsARedrawEveryTime) {
    ServeFor(30);
    const int before = map->RepaintCount();
    layer->SetVisible(true);
    ServeFor(60);
    EXPECT_EQ(map->RepaintCount(), before + 1);
}

TEST_F(OverlayTest, ObjectsOutliveTheirLayer) {
    Velkmap::TBMPObject* m = Marker(300, 300, "");
    Velkmap::TArrayLatLon points = Velkmap::NewArrayLatLon({At(1, 1), At(2, 2)});
    shapes.push_back(layer->AddShape(points, 1, Platform::clBlue, Platform::psSolid));
    map->DelLayer(0);
    EXPECT_EQ(m->BitMap->Width(), 16);
    EXPECT_EQ(shapes[0]->Points->size(), 2u);
    layer = map->AddLayer();
}

TEST_F(OverlayTest, AMarkerIsCentredOnItsPositionAndBlendedByAnd) {
    Velkmap::TBMPObject* m = Marker(300, 400, "");
    Velkmap::TBMPObject* odd = Marker(500, 500, "", 17, 17);
    map->Prepare();
    // 16 wide: drawn from 292; 17 wide at 500: 491.5 goes to 492.
    EXPECT_EQ(PixelOf(Layer(), 292, 392), Platform::clRed);
    EXPECT_EQ(PixelOf(Layer(), 307, 407), Platform::clRed);
    EXPECT_EQ(PixelOf(Layer(), 291, 400), Platform::clWhite);
    EXPECT_EQ(PixelOf(Layer(), 308, 400), Platform::clWhite);
    EXPECT_EQ(PixelOf(Layer(), 492, 492), Platform::clRed);
    EXPECT_EQ(PixelOf(Layer(), 491, 500), Platform::clWhite);
    const Platform::TColor under = PixelOf(map->MapLayer().Picture().Bitmap(), 300, 400);
    EXPECT_EQ(PixelOf(map->Picture().Bitmap(), 300 - 256, 400 - 256), under & Platform::clRed);

    m->Visible = false;
    odd->LatLon.LON = 181;  // outside the valid range
    map->Prepare();
    EXPECT_EQ(PixelOf(Layer(), 300, 400), Platform::clWhite);
    EXPECT_EQ(PixelOf(Layer(), 500, 500), Platform::clWhite);
}

TEST_F(OverlayTest, AnOffsetMovesTheMarkerAndItsBalloon) {
    const TLATLON p = At(300, 300);
    auto* m = layer->AddBitmap(p.LAT, p.LON, "", false, 10, 0);
    markers.push_back(m);
    m->BitMap->SetSize(16, 16);
    m->BitMap->Fill(Platform::ColorToPixel(Platform::clRed));
    map->Prepare();
    EXPECT_EQ(PixelOf(Layer(), 302, 300), Platform::clRed);
    EXPECT_EQ(PixelOf(Layer(), 301, 300), Platform::clWhite);
}

TEST_F(OverlayTest, AHintBalloonSitsAboveTheAnchor) {
    Velkmap::TBMPObject* m = Marker(300, 400, "Hint");
    map->Prepare();
    auto& canvas = layer->Canvas();
    const int th = canvas.TextHeight("Hint");
    const int tw = canvas.TextWidth("Hint");
    // The balloon spans (ax − 5, ay − h − 2) .. (ax + tw + 5, ay − h + th + 2).
    const Platform::TColor yellow = Platform::RGB(255, 255, 128);
    EXPECT_EQ(PixelOf(Layer(), 297, 400 - 16 + th / 2), yellow);
    EXPECT_EQ(PixelOf(Layer(), 300 + tw + 3, 400 - 16 + th / 2), yellow);
    EXPECT_EQ(PixelOf(Layer(), 300 + tw + 7, 400 - 16 + th / 2), Platform::clWhite);
    EXPECT_EQ(PixelOf(Layer(), 300 + tw / 2, 400 - 16 - 4), Platform::clWhite);
    // After a hint the canvas keeps the balloon's settings for the next object.
    EXPECT_TRUE(canvas.Font.Style.Contains(Platform::fsBold));
    EXPECT_EQ(canvas.Brush.Color, 0x0080FFFFu);

    m->Hint = "    ";
    map->Prepare();
    EXPECT_EQ(PixelOf(Layer(), 297, 400 - 16 + th / 2), Platform::clWhite) << "a blank hint has no balloon";
}

TEST_F(OverlayTest, AShapeIsAPolylineThroughItsAcceptedPointsWithDots) {
    Velkmap::TArrayLatLon points = Velkmap::NewArrayLatLon(
        {At(300, 300), TLATLON{0, 0}, TLATLON{-85.06, 37.6}, At(500, 300)});
    shapes.push_back(layer->AddShape(points, 1, Platform::clBlue, Platform::psSolid));
    map->Prepare();
    EXPECT_EQ(PixelOf(Layer(), 400, 300), Platform::clBlue) << "skipped points leave no gap";
    EXPECT_EQ(PixelOf(Layer(), 400, 302), Platform::clWhite);
    EXPECT_EQ(PixelOf(Layer(), 298, 300), Platform::clBlue) << "a dot on the first vertex";
    EXPECT_EQ(PixelOf(Layer(), 297, 300), Platform::clWhite);
    EXPECT_EQ(PixelOf(Layer(), 499, 298), Platform::clBlue) << "a dot on the last vertex";

    // The caller's array is the shape's: a change shows at the next pass.
    (*points)[3] = At(300, 500);
    map->Prepare();
    EXPECT_EQ(PixelOf(Layer(), 400, 300), Platform::clWhite);
    EXPECT_EQ(PixelOf(Layer(), 300, 400), Platform::clBlue);
}

TEST_F(OverlayTest, ASinglePointShapeDrawsOneDotAndAnEmptyOneNothing) {
    shapes.push_back(layer->AddShape(Velkmap::NewArrayLatLon({At(200, 200)}), 1, Platform::clBlue,
                                     Platform::psSolid));
    shapes.push_back(layer->AddShape(Velkmap::NewArrayLatLon(), 1, Platform::clBlue, Platform::psSolid));
    map->Prepare();
    EXPECT_EQ(PixelOf(Layer(), 200, 200), Platform::clBlue);
    EXPECT_EQ(PixelOf(Layer(), 205, 200), Platform::clWhite);
}

TEST_F(OverlayTest, NilEntriesAndFailingObjectsArePassedOver) {
    Marker(300, 300, "");
    layer->BitMapList.SetItems(0, nullptr);
    Marker(400, 300, "");
    int customDraws = 0;
    map->SetOnCustomDraw([&](Velkmap::TLayer*) { ++customDraws; });
    map->Prepare();
    EXPECT_EQ(PixelOf(Layer(), 300, 300), Platform::clWhite);
    EXPECT_EQ(PixelOf(Layer(), 400, 300), Platform::clRed);

    // At an unsupported zoom every object's conversion fails; the pass still
    // raises OnCustomDraw and blends the layer.
    map->zoom = 25;
    const int repaints = map->RepaintCount();
    map->Prepare();
    EXPECT_EQ(PixelOf(Layer(), 400, 300), Platform::clWhite);
    EXPECT_EQ(customDraws, 2);
    EXPECT_EQ(map->RepaintCount(), repaints + 1);
    map->zoom = 10;
}

TEST_F(OverlayTest, HiddenLayersAreNeitherClearedNorDrawn) {
    Marker(300, 300, "");
    map->Prepare();
    layer->SetVisible(false);
    markers[0]->LatLon = At(600, 300);
    int customDraws = 0;
    map->SetOnCustomDraw([&](Velkmap::TLayer*) { ++customDraws; });
    map->Prepare();
    EXPECT_EQ(PixelOf(Layer(), 300, 300), Platform::clRed) << "left as it was";
    EXPECT_EQ(PixelOf(Layer(), 600, 300), Platform::clWhite);
    EXPECT_EQ(customDraws, 0);
    EXPECT_EQ(PixelOf(map->Picture().Bitmap(), 300 - 256, 300 - 256),
              PixelOf(map->MapLayer().Picture().Bitmap(), 300, 300));
}

TEST_F(OverlayTest, APassDrawsTheFirst32767EntriesOfAList) {
    // The loops count with 16-bit signed integers; entries past them are
    // kept in the list but not drawn.
    for (int i = 0; i < 32767; ++i) Marker(300, 300, "", 1, 1);
    Marker(600, 300, "", 1, 1);
    ASSERT_EQ(layer->BitMapList.Count(), 32768);
    map->Prepare();
    EXPECT_EQ(PixelOf(Layer(), 300, 300), Platform::clRed);
    EXPECT_EQ(PixelOf(Layer(), 600, 300), Platform::clWhite);
}

TEST(MarkerSizeTest, GpsWidthMeasuresLatitudeAndGpsHeightLongitude) {
    Velkmap::TVelkMap map(nullptr);
    Velkmap::TBMPObject marker(&map);
    marker.LatLon = {-55.75578, 37.615149};
    marker.BitMap->SetSize(16, 32);
    EXPECT_NEAR(marker.GPSWidth(), 0.012402, 5e-7);
    EXPECT_NEAR(marker.GPSHeight(), 0.011319, 5e-7);
    marker.BitMap->SetSize(32, 32);
    EXPECT_NEAR(marker.GPSWidth(), 0.012402, 5e-7);
    EXPECT_NEAR(marker.GPSHeight(), 0.022305, 5e-7);
}

}  // namespace
}  // namespace VelkoraTest
