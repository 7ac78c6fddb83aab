// The texts of the viewer's status line and attribution.
#pragma once

#include <string>

namespace VelkmapView {

// What the status line shows.
struct TStatus {
    bool HasPosition = false;
    double LAT = 0;  // control's convention, north negative
    double LON = 0;
    int Zoom = 0;
    bool Loading = false;
    int Loaded = 0;  // cells handed out so far
    int Cells = 0;   // cells of the running load
    // What failed in the last load ("3 tiles failed: HTTP 404"), or empty.
    std::string Failure;
};

// "55.75578° N  37.61515° E": north-positive degrees, as a person reads
// them, from a latitude in the control's convention.
std::string PositionText(double LAT, double LON);

// "<position>  zoom Z", with "  loading I/N" during a load and the last
// load's failure after it; the position is left out while the pointer is not
// over the map.
std::string StatusLineText(const TStatus& status);

// The credit a tile source requires ("© OpenStreetMap contributors" for the
// public OpenStreetMap servers), else "tiles: <server>".
std::string AttributionText(const std::string& siteOSM);

}  // namespace VelkmapView
