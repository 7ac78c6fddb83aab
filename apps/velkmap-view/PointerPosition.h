// The geographic position under a view pixel of the map control.
#pragma once

#include <velkmap/Velkmap.h>

namespace VelkmapView {

// The position shown at view pixel (x, y), found as the control finds the
// positions it reports: from the map layer's corner, the drag offsets and
// the zoom. lat is in the control's convention (north negative). False, with
// lat and lon unspecified, when the pixel lies outside the world.
bool PositionAt(const Velkmap::TVelkMap& map, int x, int y, double& lat, double& lon);

}  // namespace VelkmapView
