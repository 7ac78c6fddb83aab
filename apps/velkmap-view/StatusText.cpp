// The texts of the viewer's status line and attribution.
#include "StatusText.h"

#include <cmath>
#include <cstdio>

#include <velkmap/Velkmap.h>

namespace VelkmapView {

// Builds the viewer's texts from plain values; StatusLineText starts with PositionText's result
// when there is a position, and a latitude of -55.75578 reads as 55.75578 N because the sign is
// turned first.
std::string PositionText(double LAT, double LON) {
    const double north = -LAT;
    char text[64];
    std::snprintf(text, sizeof text, "%.5f\u00B0 %c  %.5f\u00B0 %c", std::fabs(north),
                  north < 0 ? 'S' : 'N', std::fabs(LON), LON < 0 ? 'W' : 'E');
    return text;
}

std::string StatusLineText(const TStatus& status) {
    std::string text;
    if (status.HasPosition) text = PositionText(status.LAT, status.LON) + "  ";
    text += "zoom " + std::to_string(status.Zoom);
    // Progress takes the place of the failure text, so a failure shows only while no load is
    // running.
    if (status.Loading) {
        text += "  loading " + std::to_string(status.Loaded) + "/" + std::to_string(status.Cells);
    } else if (!status.Failure.empty()) {
        text += "  " + status.Failure;
    }
    return text;
}

std::string AttributionText(const std::string& siteOSM) {
    std::string required = Velkmap::RequiredAttribution(siteOSM);
    // An empty credit falls back to naming the server.
    return required.empty() ? "tiles: " + siteOSM : required;
}

}  // namespace VelkmapView
