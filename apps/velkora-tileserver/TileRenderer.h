// Drawing one map tile from the projected world, 256 × 256 pixels or denser.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <platform/graphics/Bitmap.h>

#include "Places.h"
#include "TileKey.h"
#include "TileStyle.h"
#include "WaterMap.h"
#include "WorldMap.h"

namespace TileServer {

// Sea, land, countries in their fills, a graticule, then coasts and borders.
// Zooms below `detailZoom` draw from the coarse map, the others from the fine
// one; past the data's detail a tile simply magnifies it. Where a water layer
// covers the zoom, its shorelines draw the sea, the lakes and the coasts and
// its rivers are drawn; place names go on top. Any number of threads may
// render at once; the only shared state is each zoom's label placement,
// made once by the first tile of the zoom.
class TTileRenderer {
public:
    TTileRenderer(TWorldMap coarse, TWorldMap fine, int detailZoom, TTileStyle style = {});

    // Set before the first Render, not while rendering.
    void SetWater(TWaterMap water) { water_ = std::move(water); }
    void SetPlaces(std::vector<TPlace> places);

    // The densest tile drawn: Scale 1 .. kMaxScale.
    static constexpr int kMaxScale = 4;

    // Makes `tile` 256 × 256 and draws the tile on it, or at Scale 2 (and
    // on) 512 × 512 for the same ground, drawn at that density: lines, dots
    // and text twice the size, not an enlarged 256-pixel tile. The key must
    // satisfy Tileosm::CheckTile.
    void Render(const TTileKey& key, Platform::TBitmap& tile) const;
    // The tile as a PNG file's bytes: indexed, or RGBA in the rare tile of
    // more than 256 colours.
    std::string RenderPng(const TTileKey& key) const;

    const TTileStyle& Style() const { return style_; }
    int DetailZoom() const { return detailZoom_; }
    const TWaterMap& Water() const { return water_; }
    // nullptr without places.
    const TPlaceLabels* Labels() const { return labels_.get(); }

private:
    TWorldMap coarse_;
    TWorldMap fine_;
    int detailZoom_;
    TTileStyle style_;
    TWaterMap water_;
    std::unique_ptr<TPlaceLabels> labels_;
};

}  // namespace TileServer
