// Putting what the GPX and GeoJSON readers found onto a map overlay layer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <overlays/GeoFiles.h>
#include <platform/graphics/Bitmap.h>
#include <platform/graphics/Color.h>
#include <velkmap/Layer.h>

namespace Overlays {

// How the objects look. MarkerPicture draws a marker's bitmap (white is
// transparent on a layer); empty: a 12 × 12 blue dot.
struct TGeoStyle {
    Platform::TColor LineColor = Platform::RGB(0, 90, 200);
    std::int16_t LineWidth = 3;
    std::function<void(Platform::TBitmap&)> MarkerPicture;
};

// The layer's objects; the application owns them and must keep them while
// the layer may draw them (declare this before the map control).
struct TGeoObjects {
    std::vector<std::unique_ptr<Velkmap::TShapeObject>> Shapes;
    std::vector<std::unique_ptr<Velkmap::TBMPObject>> Markers;
};

// Adds a polyline for every line and a marker, its name as the shown hint,
// for every marker of data; requests no redraw.
void AddGeoData(Velkmap::TLayer& layer, const TGeoData& data, TGeoObjects& objects,
                const TGeoStyle& style = {});

}  // namespace Overlays
