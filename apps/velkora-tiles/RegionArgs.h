// velkora-tiles' region arguments: --bbox and --zooms.
#pragma once

#include <string_view>
#include <utility>

#include <tilepipe/TileRegion.h>

namespace VelkoraTiles {

// "W,S,E,N": four finite numbers making a box Tilepipe::BoxProblem takes
// (zooms left 0). Raises Platform::EArgumentError naming what is wrong.
Tilepipe::TRegion ParseBbox(std::string_view text);
// "8-12" or "10"; raises Platform::EArgumentError outside
// 0..Tilepipe::kMaxRegionZoom or when the first is above the second.
std::pair<int, int> ParseZooms(std::string_view text);

}  // namespace VelkoraTiles
