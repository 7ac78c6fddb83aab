// The process's memory of tiles that arrived but did not decode: not asked
// for again until their time is up.
#pragma once

#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>

namespace Tilepipe {

// Thread-safe; one per process (Process()), shared by every control and tool
// of it. Keyed by the tile's URL, so a server that mends its tiles under
// another URL, or a control pointed elsewhere, is asked at once.
class TBrokenTiles {
public:
    using Clock = std::chrono::steady_clock;
    // @option kMostRemembered = 4096: tiles held at once; past it the one
    // whose time ends first goes.
    static constexpr std::size_t kMostRemembered = 4096;

    static TBrokenTiles& Process();

    // url answered with a body that is no PNG of the declared side; remembered for hold
    // (nothing is remembered for 0 or less).
    void Broken(const std::string& url, std::chrono::seconds hold, Clock::time_point now = Clock::now());
    // True while url is not to be asked for.
    bool Remembered(const std::string& url, Clock::time_point now = Clock::now());
    // Forgets every tile (tests).
    void Clear();

private:
    std::mutex lock_;
    std::map<std::string, Clock::time_point, std::less<>> until_;
};

}  // namespace Tilepipe
