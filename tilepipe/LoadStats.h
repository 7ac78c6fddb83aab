// What became of the tiles of one load, counted by the loader workers.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

namespace Tilepipe {

// How one cell of a load was filled.
enum class TTileOutcome {
    OutsideWorld,    // beyond the world's edge: the placeholder, nothing asked for
    FromCache,       // decoded from the cache folder
    Downloaded,      // fetched, checked, stored and drawn
    OfflineMissing,  // offline and not in the cache: the placeholder
    Refused,         // a body or cache file that is not a PNG of the declared side
    FailedNetwork,   // no answer, a broken transfer or a body over the size cap
    FailedStatus,    // an answer other than 2xx
    FailedStore,     // the cache folder or file could not be written
    Kept,            // already in the layer from the grid before (a pan)
    BackedOff,       // the server asked to wait (429, 503): placeholder or cached
                     // tile now, fetched again once the wait is over
    Forbidden,       // the server refused the tile (403)
};

// Counts for one load: every cell lands in exactly one count.
struct TLoadStats {
    std::int32_t Cells = 0;
    // The side of the tiles the source declares (256 or 512): what a
    // refused tile was not.
    std::int32_t TileSize = 256;
    std::int32_t OutsideWorld = 0;
    std::int32_t FromCache = 0;
    std::int32_t Downloaded = 0;
    std::int32_t OfflineMissing = 0;
    std::int32_t Refused = 0;
    std::int32_t FailedNetwork = 0;
    std::int32_t FailedStatus = 0;
    std::int32_t FailedStore = 0;
    std::int32_t Kept = 0;
    std::int32_t BackedOff = 0;
    std::int32_t Forbidden = 0;
    // Of FromCache: tiles past their expiry, drawn and asked for again in
    // the background.
    std::int32_t Revalidating = 0;
    // The longest wait a server asked for in this load, in seconds.
    std::int64_t BackoffSeconds = 0;
    // The first 403's reason ("HTTP 403 Forbidden" and the URL).
    std::string ForbiddenReason;
    // The first failure's reason for people ("HTTP 404", "cannot create tile
    // file '...': Permission denied"); empty when nothing failed.
    std::string FirstFailure;
    // The outcome of that first failure.
    TTileOutcome FirstFailureKind = TTileOutcome::FromCache;

    std::int32_t Failed() const { return Refused + FailedNetwork + FailedStatus + FailedStore + Forbidden; }
};

// One line: "30 tiles: 12 cached, 18 downloaded" and each non-zero failure
// count with its cause.
std::string DescribeLoadStats(const TLoadStats& stats);

// The running counts of a load, shared by the workers and the dispatcher.
class TLoadStatsCollector {
public:
    // Starts a new load of cells cells of tileSize tiles.
    void Reset(std::int32_t cells, std::int32_t tileSize = 256);
    // Safe on any thread.
    void Add(TTileOutcome outcome, const std::string& reason = {});
    // A BackedOff cell with the wait its server asked for.
    void AddBackedOff(std::int64_t waitSeconds, const std::string& reason);
    // A FromCache cell that is being revalidated; counts it in FromCache.
    void AddRevalidating();
    TLoadStats Snapshot() const;

private:
    mutable std::mutex lock_;
    TLoadStats stats_;
};

}  // namespace Tilepipe
