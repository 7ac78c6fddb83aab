// Velkora::GeoPoint: a position in ordinary degrees, for the Qt interface.
#pragma once

namespace Velkora {

// North and east positive, as maps and GPS receivers give them: Paris is
// {48.8566, 2.3522}. (The control underneath keeps latitudes north
// negative; the widget and the item turn them around.)
struct GeoPoint {
    double lat = 0;
    double lon = 0;
};

}  // namespace Velkora
