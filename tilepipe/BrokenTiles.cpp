// Tiles that arrived broken, remembered for the fallback expiry.
#include <tilepipe/BrokenTiles.h>

#include <algorithm>

namespace Tilepipe {

// Maps each URL to the moment its hold ends, under one mutex. Broken sets or renews that moment,
// and Remembered compares it with now and drops the entry if it has expired. Expired entries
// nobody asks about stay until a new URL finds the map full.
TBrokenTiles& TBrokenTiles::Process() {
    static TBrokenTiles tiles;
    return tiles;
}

void TBrokenTiles::Broken(const std::string& url, std::chrono::seconds hold, Clock::time_point now) {
    if (hold.count() <= 0) return;
    const std::lock_guard<std::mutex> guard(lock_);
    // Renewing a URL already held needs no room, so it pushes nothing out. An unexpired entry is
    // dropped only when the sweep freed no place.
    if (until_.size() >= kMostRemembered && until_.find(url) == until_.end()) {
        std::erase_if(until_, [now](const auto& entry) { return entry.second <= now; });
        if (until_.size() >= kMostRemembered) {
            until_.erase(std::min_element(until_.begin(), until_.end(),
                                          [](const auto& a, const auto& b) { return a.second < b.second; }));
        }
    }
    // A duration of years would overflow the clock: a year is long enough.
    until_[url] = now + std::min<std::chrono::seconds>(hold, std::chrono::hours(24 * 366));
}

bool TBrokenTiles::Remembered(const std::string& url, Clock::time_point now) {
    const std::lock_guard<std::mutex> guard(lock_);
    const auto it = until_.find(url);
    if (it == until_.end()) return false;
    // A hold ending exactly at now is over, as in Broken's sweep.
    if (it->second > now) return true;
    until_.erase(it);
    return false;
}

void TBrokenTiles::Clear() {
    const std::lock_guard<std::mutex> guard(lock_);
    until_.clear();
}

}  // namespace Tilepipe
