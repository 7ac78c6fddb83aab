// The renderer over a folder of world-atlas topologies.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "TileRenderer.h"

namespace TileServer {

// Zooms from here on draw the finer topology; below it the finer data's
// small islands and bays crowd into specks.
inline constexpr int kDetailZoom = 3;

// Reads countries-110m.json (zooms below kDetailZoom) and countries-50m.json
// from `folder`; each holds the objects "countries" and "land". Country fills
// are chosen on the finer topology, so a country keeps its colour across
// zooms. Beside the folder, where present, gshhg/water.bin gives the water
// and places/places.tsv the place names (the layout of the source tree's
// data folder); without them the map has Natural Earth's coasts and no
// names. Raises the file or EConvertError exceptions of the loaders.
std::unique_ptr<TTileRenderer> LoadWorldAtlas(const std::string& folder);

// The files LoadWorldAtlas(folder) reads, the optional ones where present:
// what the tiles' validators are made from.
std::vector<std::string> WorldAtlasFiles(const std::string& folder);

}  // namespace TileServer
