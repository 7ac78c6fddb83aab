// Keeping a tile cache folder under its size: the least recently used tiles
// go first, the tiles of pinned regions never.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Tilepipe {

// @option kDefaultCacheMaxBytes = 1 GiB: the cache folder's default bound.
inline constexpr std::int64_t kDefaultCacheMaxBytes = std::int64_t{1} << 30;

// "z_x_y.png" or "z_x_y@2x.png" with decimal numbers only: the only names
// eviction deletes (a pinned region spares both).
bool ParseTileName(std::string_view name, int& z, std::int32_t& x, std::int32_t& y);

struct TEvictionResult {
    // Another process held the folder's eviction lock: nothing was done.
    bool Busy = false;
    std::uint64_t BytesBefore = 0;  // of the tile files found
    std::uint64_t BytesAfter = 0;
    std::uint64_t Tiles = 0;        // tile files found
    std::uint64_t Removed = 0;
    std::uint64_t Pinned = 0;       // tile files of pinned regions
};

// Once over maxBytes (sizes of the tile files, by their length), deletes
// the least recently used tiles (access time, then modification time) not
// in a pinned region until at most 90 % of maxBytes is left. Other
// processes may read, write and evict in the same folder meanwhile: one
// eviction at a time holds the folder's lock file (flock), a tile whose
// file was replaced or used since the scan is spared, and one that is
// already gone counts as removed. maxBytes 0: nothing is deleted.
TEvictionResult EvictCache(const std::string& folder, std::uint64_t maxBytes);

}  // namespace Tilepipe
