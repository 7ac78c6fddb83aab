// The graticule of a tile: meridians and parallels, with their degrees.
#pragma once

#include <platform/graphics/Bitmap.h>

#include "TileKey.h"
#include "TileStyle.h"

namespace TileServer {

// Darkens the tile's pixels along each meridian and parallel of the zoom's
// step (GraticuleStep) and labels each line where its label fits inside the
// tile: meridians at the top of even rows of tiles, parallels at the left of
// even columns. Labels are left out when no font can be had; the lines are
// drawn all the same.
void DrawGraticule(Platform::TBitmap& tile, const TTileKey& key, const TTileStyle& style);

}  // namespace TileServer
