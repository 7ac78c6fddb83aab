// GPX and GeoJSON content as a layer's shapes and markers.
#include "GeoLayer.h"

#include <platform/graphics/Canvas.h>

namespace Overlays {

namespace {

// Turns parsed lines and markers into objects of a map layer: a line becomes one solid polyline, a
// marker one bitmap that is painted right after the layer creates it. The pointers the layer
// returns go into the caller's TGeoObjects, whose unique_ptrs own them from then on. Repeated
// calls append and leave earlier objects in place.
void DrawDefaultMarker(Platform::TBitmap& bitmap) {
    bitmap.SetSize(12, 12);
    bitmap.Fill(Platform::kWhitePixel);
    Platform::TCanvas& c = bitmap.Canvas();
    c.Pen.Color = Platform::RGB(0, 40, 120);
    c.Pen.Width = 1;
    c.Brush.Color = Platform::RGB(30, 110, 230);
    c.Brush.Style = Platform::bsSolid;
    c.Ellipse(1, 1, 11, 11);
}

}  // namespace

void AddGeoData(Velkmap::TLayer& layer, const TGeoData& data, TGeoObjects& objects,
                const TGeoStyle& style) {
    for (const TGeoLine& line : data.Lines) {
        std::vector<Velkmap::TLATLON> points;
        points.reserve(line.Points.size());
        // The control keeps latitudes north negative.
        for (const TGeoPoint& p : line.Points) points.push_back({-p.Lat, p.Lon});
        objects.Shapes.emplace_back(layer.AddShape(Velkmap::NewArrayLatLon(std::move(points)),
                                                   style.LineWidth, style.LineColor,
                                                   Platform::psSolid));
    }
    for (const TGeoMarker& m : data.Markers) {
        // The hint flag follows the name, so a nameless marker asks for no hint instead of an
        // empty one.
        Velkmap::TBMPObject* marker =
            layer.AddBitmap(-m.Position.Lat, m.Position.Lon, m.Name, !m.Name.empty(), 0, 0);
        objects.Markers.emplace_back(marker);
        if (style.MarkerPicture) {
            style.MarkerPicture(*marker->BitMap);
        } else {
            DrawDefaultMarker(*marker->BitMap);
        }
    }
}

}  // namespace Overlays
