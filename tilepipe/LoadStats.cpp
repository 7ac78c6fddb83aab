// Counting the outcomes of a load and saying them in one line.
#include <tilepipe/LoadStats.h>

#include <platform/core/Text.h>

namespace Tilepipe {

// Tallies the outcomes of a load's cells under a mutex and puts such a tally into one line of
// text. Reset starts a count, the Add methods raise it, and Snapshot hands out a copy, which can
// be formatted without holding the lock.
std::string DescribeLoadStats(const TLoadStats& s) {
    std::string line = Platform::Format("%d tiles: %d cached, %d downloaded", s.Cells, s.FromCache,
                                        s.Downloaded);
    const auto part = [&line](std::int32_t n, const char* what) {
        // Zero counts are left out, so 12 cells all from the cache read "12 tiles: 12 cached, 0
        // downloaded".
        if (n > 0) line += Platform::Format(", %d %s", n, what);
    };
    part(s.Kept, "kept from the view before");
    part(s.OutsideWorld, "outside the world");
    part(s.OfflineMissing, "not cached (offline)");
    const std::string refused = Platform::Format("refused (not a %dx%d PNG)", s.TileSize, s.TileSize);
    part(s.Refused, refused.c_str());
    part(s.FailedNetwork, "failed (network)");
    part(s.FailedStatus, "failed (HTTP status)");
    part(s.FailedStore, "could not be stored");
    part(s.Forbidden, "refused by the server (HTTP 403)");
    if (s.BackedOff > 0) {
        line += Platform::Format(", %d waiting (server asks to wait %d s)", s.BackedOff,
                                 s.BackoffSeconds);
    }
    // These tiles are in the cached count already, so this number is not a further share of the
    // total.
    part(s.Revalidating, "of the cached ones being revalidated");
    if (!s.FirstFailure.empty()) line += "; first failure: " + s.FirstFailure;
    return line;
}

void TLoadStatsCollector::Reset(std::int32_t cells, std::int32_t tileSize) {
    const std::lock_guard<std::mutex> guard(lock_);
    // A fresh value also clears the reasons kept from the load before, which would otherwise block
    // the new load's first ones.
    stats_ = TLoadStats{};
    stats_.Cells = cells;
    stats_.TileSize = tileSize;
}

void TLoadStatsCollector::Add(TTileOutcome outcome, const std::string& reason) {
    const std::lock_guard<std::mutex> guard(lock_);
    TLoadStats& s = stats_;
    switch (outcome) {
        case TTileOutcome::OutsideWorld: ++s.OutsideWorld; break;
        case TTileOutcome::FromCache: ++s.FromCache; break;
        case TTileOutcome::Downloaded: ++s.Downloaded; break;
        case TTileOutcome::OfflineMissing: ++s.OfflineMissing; break;
        case TTileOutcome::Refused: ++s.Refused; break;
        case TTileOutcome::FailedNetwork: ++s.FailedNetwork; break;
        case TTileOutcome::FailedStatus: ++s.FailedStatus; break;
        case TTileOutcome::FailedStore: ++s.FailedStore; break;
        case TTileOutcome::Kept: ++s.Kept; break;
        case TTileOutcome::BackedOff: ++s.BackedOff; break;
        case TTileOutcome::Forbidden:
            ++s.Forbidden;
            if (s.ForbiddenReason.empty()) s.ForbiddenReason = reason;
            break;
    }
    // Asked after the switch, so s already includes this outcome when Failed() is called. An empty
    // reason leaves the place open for a later one.
    if (s.FirstFailure.empty() && !reason.empty() && s.Failed() > 0) {
        s.FirstFailure = reason;
        s.FirstFailureKind = outcome;
    }
}

void TLoadStatsCollector::AddBackedOff(std::int64_t waitSeconds, const std::string& reason) {
    // Add locks the same mutex, which is not recursive, so it must return before the guard below
    // is taken.
    Add(TTileOutcome::BackedOff, reason);
    const std::lock_guard<std::mutex> guard(lock_);
    // The longest wait wins: 30, 120 and 60 seconds leave 120.
    if (waitSeconds > stats_.BackoffSeconds) stats_.BackoffSeconds = waitSeconds;
}

void TLoadStatsCollector::AddRevalidating() {
    const std::lock_guard<std::mutex> guard(lock_);
    // Counts the cell as cached too, so a caller that also passed FromCache to Add would count it
    // twice.
    ++stats_.FromCache;
    ++stats_.Revalidating;
}

TLoadStats TLoadStatsCollector::Snapshot() const {
    const std::lock_guard<std::mutex> guard(lock_);
    return stats_;
}

}  // namespace Tilepipe
