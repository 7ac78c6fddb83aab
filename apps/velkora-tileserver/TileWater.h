// The water of one tile: the cells of a water layer that touch it, decoded
// once, then filled, their rivers and their shores drawn.
#pragma once

#include <vector>

#include <platform/graphics/Canvas.h>
#include <platform/graphics/Polygon.h>

#include "TileKey.h"
#include "WaterMap.h"

namespace TileServer {

class TTileWater {
public:
    // Decodes the cells within a few pixels of the tile, across 180° too.
    TTileWater(const TWaterLayer& layer, const TTileKey& key);

    // Paints the water (sea, lakes, ponds) of the tile.
    void FillWater(Platform::TCanvas& canvas, Platform::TColor color) const;
    // Rivers as lines whose width grows with the zoom and the river's size;
    // widths and the shores' one pixel are tile pixels, times the key's Scale.
    void DrawRivers(Platform::TCanvas& canvas, Platform::TColor color) const;
    // Shorelines of the sea and the lakes, one pixel wide.
    void DrawShores(Platform::TCanvas& canvas, Platform::TColor color) const;

private:
    struct TCell {
        std::int64_t X0 = 0, Y0 = 0;  // north-west corner, units
        std::int64_t Shift = 0;       // whole worlds east, in units, for copies across 180°
        bool Stored = false;
        bool OutsideIsLand = false;
        TCellShapes Shapes;
    };
    Platform::TPointF ToPixel(const TCell& c, const TWaterPoint& p) const;

    const TWaterLayer& layer_;
    int zoom_;
    int scale_;  // device pixels per tile pixel
    double unitsPerPixel_;
    double left_, top_;  // the tile's north-west corner, units
    std::vector<TCell> cells_;
};

// Pen width of a river of `riverClass` (1 double-lined, 2 major .. 4
// minor) at a zoom, 0 where it is not drawn.
int RiverWidth(int riverClass, int zoom);

}  // namespace TileServer
