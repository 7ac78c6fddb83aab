// Puts a map control together from the programs' options: size, centre,
// tile source, cache, proxy, and an overlay layer with markers and tracks.
#pragma once

#include <memory>
#include <vector>

#include <overlays/GeoLayer.h>
#include <velkmap/Velkmap.h>

#include "ViewOptions.h"

namespace VelkoraApp {

// The objects of the programs' overlay layer, which the application owns.
struct TOverlay {
    std::vector<std::unique_ptr<Velkmap::TBMPObject>> Markers;
    std::vector<std::unique_ptr<Velkmap::TShapeObject>> Tracks;
    // What the --gpx and --geojson files hold.
    Overlays::TGeoObjects Geo;
};

// "TOOL/<version> Velkora/<version>": the User-Agent the tools send, so a
// tile server can tell them apart (the tool and the package share one
// version).
std::string ToolUserAgent(const std::string& tool);

// Applies the options to a new control (nothing loaded yet); raises EUsage
// for a track, GPX or GeoJSON file that cannot be read, naming the option,
// the file and the line.
void ConfigureMap(Velkmap::TVelkMap& map, const TViewOptions& options, TOverlay& overlay);

// The 16 × 16 marker picture: a red dot with a dark rim on white, white
// being the overlay's transparent colour.
void DrawMarkerPicture(Platform::TBitmap& bitmap);

}  // namespace VelkoraApp
