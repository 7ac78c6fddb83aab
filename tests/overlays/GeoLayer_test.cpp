// GPX and GeoJSON content on a map layer: shapes and markers in the
// control's convention, names as shown hints.
#include <gtest/gtest.h>

#include <overlays/GeoLayer.h>
#include <velkmap/Velkmap.h>

namespace {

TEST(GeoLayer, AddsShapesAndNamedMarkersNorthNegative) {
    Overlays::TGeoData data;
    data.Line({Overlays::TGeoLineKind::Track, "t", {{55.5, 37.25}, {55.75, 37.5}}});
    data.Marker({{48.85, 2.35}, "Paris"});
    data.Marker({{1, 2}, ""});
    Overlays::TGeoObjects objects;
    Velkmap::TVelkMap map(nullptr);
    Velkmap::TLayer* layer = map.AddLayer();
    Overlays::TGeoStyle style;
    style.LineWidth = 5;
    Overlays::AddGeoData(*layer, data, objects, style);

    ASSERT_EQ(objects.Shapes.size(), 1u);
    ASSERT_EQ(layer->ShapeList.Count(), 1);
    const auto& pts = *objects.Shapes[0]->Points;
    ASSERT_EQ(pts.size(), 2u);
    EXPECT_DOUBLE_EQ(pts[1].LAT, -55.75);
    EXPECT_DOUBLE_EQ(pts[1].LON, 37.5);
    EXPECT_EQ(objects.Shapes[0]->width, 5);

    ASSERT_EQ(objects.Markers.size(), 2u);
    EXPECT_DOUBLE_EQ(objects.Markers[0]->LatLon.LAT, -48.85);
    EXPECT_EQ(objects.Markers[0]->Hint, "Paris");
    EXPECT_TRUE(objects.Markers[0]->ShowHint);
    EXPECT_FALSE(objects.Markers[1]->ShowHint);
    // The default picture: a dot on white, white being transparent.
    const Platform::TBitmap& bmp = *objects.Markers[0]->BitMap;
    ASSERT_EQ(bmp.Width(), 12);
    EXPECT_EQ(bmp.ScanLine(0)[0], Platform::kWhitePixel);
    EXPECT_NE(bmp.ScanLine(6)[6], Platform::kWhitePixel);
    map.DelLayer(0);
    while (Platform::CheckSynchronize(0)) {
    }
}

}  // namespace
