// Shorelines, lakes and rivers cut into cells of a Mercator grid, as the
// extract in data/gshhg holds them (scripts/make-water-extract writes it).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace TileServer {

// A point in a layer's units: a world is 2^UnitBits units across, X east
// from 180° W, Y south from the north edge of the tile square.
struct TWaterPoint {
    std::int64_t X = 0;
    std::int64_t Y = 0;
};

// One stored cell; Offset indexes the layer's Data.
struct TWaterCell {
    std::uint32_t Index = 0;  // row · 2^CellZoom + column
    std::uint32_t Offset = 0;
    bool OutsideIsLand = false;  // what the cell holds outside all its rings
    std::uint16_t Rings = 0;
    std::uint16_t Rivers = 0;
};

// The cell's shapes, decoded from the layer's bytes on demand: a tile reads
// the few cells it covers and nothing is kept between tiles.
struct TCellShapes {
    // Shoreline rings of every level; by the even-odd rule, together with
    // the cell's square unless OutsideIsLand, they fill the water.
    std::vector<std::vector<TWaterPoint>> Rings;
    struct TRiver {
        int Class = 0;  // 1 double-lined, 2 major .. 4 minor
        std::vector<TWaterPoint> Points;
    };
    std::vector<TRiver> Rivers;
};

struct TWaterLayer {
    int MinZoom = 0;
    int MaxZoom = 0;
    int CellZoom = 0;
    int UnitBits = 0;
    std::vector<TWaterCell> Cells;  // sorted by Index; missing cells are open water
    std::string Data;

    std::int64_t CellSide() const { return std::int64_t(1) << (UnitBits - CellZoom); }
    // The stored cell or nullptr.
    const TWaterCell* Find(std::uint32_t index) const;
    // Decodes a stored cell into `out` (cleared first).
    void Decode(const TWaterCell& cell, TCellShapes& out) const;
};

struct TWaterMap {
    std::vector<TWaterLayer> Layers;
    // The layer that draws a zoom, or nullptr below every layer.
    const TWaterLayer* ForZoom(int zoom) const;
};

// Reads the extract; raises Platform::EConvertError naming `what` for bytes
// that are not a well-formed extract (a cut file, offsets out of range).
TWaterMap ParseWaterMap(std::string bytes, const std::string& what);
// The file's bytes through ParseWaterMap; file errors as ReadFileBytes.
TWaterMap LoadWaterMap(const std::string& path);

}  // namespace TileServer
