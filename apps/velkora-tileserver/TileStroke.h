// Stroking paths given in a tile's pixels: segments wholly beside the tile
// lift the pen, so a long coast or river costs only the part near the tile.
#pragma once

#include <platform/graphics/Canvas.h>
#include <platform/graphics/Geometry.h>
#include <platform/graphics/Polygon.h>
#include <tileosm/Tileosm.h>

namespace TileServer {

// Pixel coordinates held well inside the int range; the canvas clips.
Platform::TPoint ToCanvas(const Platform::TPointF& p);

class TTileStroke {
public:
    // margin: how far outside the tile, `size` pixels square, a segment may
    // lie and still reach into it with the pen's width.
    TTileStroke(Platform::TCanvas& canvas, double margin, int size = Tileosm::kTileSize)
        : canvas_(canvas), margin_(margin), size_(size) {}

    // Draws a to b, going on from the last point drawn; a segment that lies
    // beyond one side of the tile and its margin, or that the caller skips
    // (a cut in the data, not a line), lifts the pen instead.
    void Segment(const Platform::TPointF& a, const Platform::TPointF& b, bool skip = false);
    // The next segment starts a new path.
    void Lift() { penDown_ = false; }

private:
    Platform::TCanvas& canvas_;
    double margin_;
    int size_;
    bool penDown_ = false;
};

}  // namespace TileServer
