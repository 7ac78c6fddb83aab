// Keeping a tile cache folder under its size: the least recently used tiles
// go first, the tiles of pinned regions never.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace Velkmap {

// @option kDefaultCacheMaxBytes = 1 GiB: the cache folder's default bound.
inline constexpr std::int64_t kDefaultCacheMaxBytes = std::int64_t{1} << 30;

// A box of the world in ordinary degrees (north positive, unlike the
// control's LAT) and a range of zoom levels.
struct TRegion {
    double West = 0, South = 0, East = 0, North = 0;
    int MinZoom = 0, MaxZoom = 0;
};

// The highest zoom a region may name.
inline constexpr int kMaxRegionZoom = 22;

// "W,S,E,N": four finite numbers, longitudes within -180..180, latitudes
// within the map's ±85.0511..., West < East and South < North. Raises
// Platform::EArgumentError naming what is wrong.
TRegion ParseBbox(std::string_view text);
// "8-12" or "10"; raises Platform::EArgumentError outside 0..kMaxRegionZoom
// or when the first is above the second.
std::pair<int, int> ParseZooms(std::string_view text);

// The tiles a region covers at one zoom, bounds included.
struct TTileRange {
    std::int32_t X0 = 0, Y0 = 0, X1 = 0, Y1 = 0;
    std::uint64_t Count() const {
        return std::uint64_t(X1 - X0 + 1) * std::uint64_t(Y1 - Y0 + 1);
    }
    bool Holds(std::int32_t x, std::int32_t y) const { return x >= X0 && x <= X1 && y >= Y0 && y <= Y1; }
};
TTileRange TileRangeOf(const TRegion& region, int zoom);
// Tiles over all the region's zooms.
std::uint64_t TileCountOf(const TRegion& region);

// Pin files are small text files in the cache folder, one per region,
// named "velkora-pin-<16 hex digits>.txt" after the region, so pinning the
// same region twice leaves one file. Written whole under a temporary name
// and renamed, so an eviction in another process reads all or nothing.
// Returns the pin file's path; raises Platform::EFCreateError.
std::string PinRegion(const std::string& folder, const TRegion& region);
// The regions pinned in folder; a pin file that does not read back as
// PinRegion writes it (or names a region ParseBbox refuses) is ignored.
std::vector<TRegion> ReadPins(const std::string& folder);

// "z_x_y.png" with decimal numbers only: the only names eviction deletes.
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

// The process's background eviction: one thread for every folder, one
// eviction at a time, never on a loader's path, and only while there is
// work. Thread-safe.
class TCacheEvictor {
public:
    static TCacheEvictor& Process();
    ~TCacheEvictor();

    // A tile of folder was used (addedBytes 0) or stored (its size). The
    // first note of a folder, or one after the last scan is five minutes
    // old, scans it; a note that brings the bytes counted since the last
    // scan over maxBytes evicts. maxBytes <= 0: nothing.
    void Note(const std::string& folder, std::int64_t maxBytes, std::uint64_t addedBytes);
    // Waits until no eviction runs or waits (tests, benchmarks).
    void WaitIdle();
    // Evictions run so far (tests).
    std::uint64_t Runs() const;
    // Forgets what is known of every folder, so the next note scans again.
    void Forget();

private:
    TCacheEvictor() = default;
    struct TFolder {
        bool Known = false;
        std::uint64_t Bytes = 0;
        std::uint64_t AddedWhileRunning = 0;
        std::int64_t MaxBytes = 0;
        std::int64_t ScannedAt = 0;  // steady seconds
        bool Queued = false;
        bool Running = false;
    };
    void Run();

    mutable std::mutex lock_;
    std::condition_variable idle_;
    std::map<std::string, TFolder, std::less<>> folders_;
    std::vector<std::string> queue_;
    std::thread thread_;
    bool threadAlive_ = false;  // thread_ runs its loop
    bool stopping_ = false;
    std::uint64_t runs_ = 0;
};

}  // namespace Velkmap
