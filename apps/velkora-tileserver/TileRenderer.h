// Drawing one 256 × 256 map tile from the projected world.
#pragma once

#include <string>

#include <platform/graphics/Bitmap.h>

#include "TileKey.h"
#include "TileStyle.h"
#include "WorldMap.h"

namespace TileServer {

// Sea, land, countries in their fills, a graticule, then coasts and borders.
// Zooms below `detailZoom` draw from the coarse map, the others from the fine
// one; past the data's detail a tile simply magnifies it. Const and free of
// shared mutable state: any number of threads may render at once.
class TTileRenderer {
public:
    TTileRenderer(TWorldMap coarse, TWorldMap fine, int detailZoom, TTileStyle style = {});

    // Makes `tile` 256 × 256 and draws the tile on it. The key must satisfy
    // Tileosm::CheckTile.
    void Render(const TTileKey& key, Platform::TBitmap& tile) const;
    // The tile as a PNG file's bytes: indexed, or RGBA in the rare tile of
    // more than 256 colours.
    std::string RenderPng(const TTileKey& key) const;

    const TTileStyle& Style() const { return style_; }
    int DetailZoom() const { return detailZoom_; }

private:
    TWorldMap coarse_;
    TWorldMap fine_;
    int detailZoom_;
    TTileStyle style_;
};

}  // namespace TileServer
