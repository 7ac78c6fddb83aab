// velkora-tiles prefetch and evict: a region into a cache folder (and an
// MBTiles file), and a cache folder swept down to a size.
#pragma once

#include <cstdint>
#include <string>

namespace VelkoraTiles {

// @option kPublicOsmTileCap = 250 tiles: the most a prefetch takes from the
// public OpenStreetMap servers, whose usage policy forbids bulk downloads.
inline constexpr std::uint64_t kPublicOsmTileCap = 250;

// @option kDefaultMaxTiles = 1,000,000 tiles: the most a prefetch takes
// unless --max-tiles raises it (a million tiles are some 15 GB and, at 20
// tiles a second, half a day).
inline constexpr std::uint64_t kDefaultMaxTiles = 1000000;

// argv[0] is the subcommand's name; returns the exit status.
int RunPrefetch(int argc, char** argv);
int RunEvict(int argc, char** argv);

}  // namespace VelkoraTiles
