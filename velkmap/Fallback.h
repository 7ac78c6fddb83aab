// Private to the map unit: pixels for a cell whose tile has not come yet,
// taken from other zoom levels.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <platform/graphics/Bitmap.h>
#include <velkmap/TilePipeline.h>

namespace Velkmap {

// What a cell was given.
enum class TFallbackKind {
    Exact,     // the tile itself, from memory
    Children,  // the tiles one or two levels down, scaled down (all or some)
    Parent,    // a tile up to five levels up, the cell's part scaled up
    None       // only the placeholder
};

// How far fallback looks: parents up to this many levels up, children down.
inline constexpr int kParentLevels = 5;
inline constexpr int kChildLevels = 2;

// The name a tile's cache file has, and its key in the tile memory; scale
// is TTileSettings::NameScale.
std::string TileFileName(const std::string& cachePath, int zoom, std::int32_t xtile, std::int32_t ytile,
                         std::string_view scale = {});

// Where fallback pixels come from. DiskDecodes: how many parent tiles may
// still be read from the disk cache (they go into memory, so cells that
// share a parent read it once); reading on the caller's thread costs about
// a millisecond each, so a load bounds it.
struct TFallbackSources {
    TTileMemory* Memory = nullptr;
    std::string CachePath;
    int DiskDecodes = 0;
    // The source's tile side (TTileSettings::TileSize).
    int TileSize = 256;
    // The side of a cell and of the tiles in memory (TTileSettings::CellSide).
    int CellSide = 256;
};

// Fills the cell (CellSide square) of `layer` at (x, y), clipped to the layer, for
// tile (zoom, xtile, ytile) with the best pixels available: the tile in
// memory, else its four children in memory, else the nearest parent in
// memory or on disk, else the children that are there over the
// placeholder, else the placeholder. Caller holds the layer's canvas lock.
TFallbackKind FillCell(Platform::TBitmap& layer, int x, int y, int zoom, std::int32_t xtile,
                       std::int32_t ytile, TFallbackSources& sources, const Platform::TBitmap& placeholder);

// The placeholder of the non-blocking path: a plain tile in kPlaceholderPixel
// with a faint line along its top and left edges (`scale` pixels wide), no
// words.
void PaintPlaceholder(Platform::TBitmap& tile, int scale = 1);

// The same from an application's tile (square, opaque): `cell` becomes
// cellSide square, the tile as it is when of that side, else resampled
// smoothly to it as tiles are fitted to cells.
void FitPlaceholder(const Platform::TBitmap& tile, Platform::TBitmap& cell, int cellSide);

}  // namespace Velkmap
