// Place names: which places a zoom labels, where each label stands in the
// zoom's world pixels, and drawing them into tiles.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <platform/graphics/Bitmap.h>
#include <platform/graphics/Canvas.h>

#include "TileKey.h"
#include "TileStyle.h"

namespace TileServer {

enum class TCapital { None, Region, Country };

struct TPlace {
    std::string Name;
    double Lat = 0;
    double Lon = 0;
    std::int64_t Population = 0;
    TCapital Capital = TCapital::None;
};

// Reads the tab-separated list of data/places (name, latitude, longitude,
// population, capital), most populous first. Raises Platform::EConvertError
// naming `what` and the line for a malformed line.
std::vector<TPlace> ParsePlaces(const std::string& text, const std::string& what);
std::vector<TPlace> LoadPlaces(const std::string& path);

// The fewest people a place needs to be labelled at a zoom.
std::int64_t MinPopulation(int zoom);

// One label in a zoom's world pixels (0 .. 256 · 2^zoom from the west and
// north edges).
struct TPlacedLabel {
    std::uint32_t Place = 0;  // index into the places
    std::int64_t DotX = 0, DotY = 0;
    std::int64_t TextX = 0, TextY = 0;  // top-left of the text
    std::int64_t Left = 0, Top = 0, Right = 0, Bottom = 0;  // dot, text and halo; right and bottom excluded
};

// The labels of every zoom. Each zoom is placed once, on its first tile, for
// the whole world: the places that zoom labels, most populous first, each
// taking the first of its spots (text right, then left of the dot) where it
// meets no label placed before it. A tile draws every label that overlaps
// it, so neighbouring tiles draw the same label, each its part, and no two
// labels of a zoom overlap. Const methods may run on any number of threads.
class TPlaceLabels {
public:
    static constexpr int kMaxZoom = 22;
    // A label's font and dot, by the size of its place.
    struct TLook;

    TPlaceLabels(std::vector<TPlace> places, TTileStyle style);

    // The zoom's labels (zooms past kMaxZoom label nothing). Raises
    // Platform::EGraphicsError when no font can be had.
    const std::vector<TPlacedLabel>& Placed(int zoom) const;
    // Draws the labels that overlap the tile onto it, at the key's Scale;
    // draws nothing without a font.
    void Draw(Platform::TBitmap& tile, const TTileKey& key) const;

    const std::vector<TPlace>& Places() const { return places_; }

private:
    struct TZoom {
        std::once_flag Once;
        std::vector<TPlacedLabel> Labels;
        // Labels by the tile of their top-left corner (x << 32 | y); none is
        // wider or higher than a tile, so a tile looks in itself and its
        // neighbours west, north and north-west.
        std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> ByTile;
    };
    // A placed label where a tile of `Scale` s draws it, in the zoom's world
    // pixels times s; the dot stays in the zoom's world pixels.
    struct TDrawnLabel {
        std::uint32_t Index = 0;  // into the zoom's labels
        std::int64_t DotX = 0, DotY = 0;
        std::int64_t TextX = 0, TextY = 0;
        std::int64_t Left = 0, Top = 0, Right = 0, Bottom = 0;
    };
    void Place(int zoom, TZoom& out) const;
    TDrawnLabel AtScale(std::uint32_t index, const TPlacedLabel& l, int s, Platform::TCanvas& measure) const;
    void DrawText(Platform::TBitmap& tile, int x, int y, const std::string& text, const TLook& look, int s,
                  Platform::TBitmap& mask, std::vector<std::uint8_t>& halo, std::vector<std::uint8_t>& spread) const;

    std::vector<TPlace> places_;
    TTileStyle style_;
    mutable std::array<TZoom, kMaxZoom + 1> zooms_;
};

}  // namespace TileServer
