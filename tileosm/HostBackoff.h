// The process's memory of servers that asked to be left alone (HTTP 429 or
// 503): every download to such a host waits until the time they gave.
#pragma once

#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace Tileosm {

// @option kDefaultBackoff = 60 s: the wait after a 429 or 503 that names no
// time; it doubles with every further one, up to kMaxBackoff.
inline constexpr std::chrono::seconds kDefaultBackoff{60};
// @option kMaxBackoff = 1 h: the longest wait, also for a Retry-After that
// asks for more, so a hostile header cannot silence a host for days.
inline constexpr std::chrono::seconds kMaxBackoff{3600};

// "host:port" of a URL, the host in lower case and the port the scheme's
// default when none is given ("http://A.org/x" gives "a.org:80"); empty when
// the URL has no host.
std::string HostOfUrl(std::string_view url);

// Thread-safe; one per process (Process()), shared by every control and tool
// of it, so that five loaders and a prefetch alike stop at once.
class THostBackoff {
public:
    using Clock = std::chrono::steady_clock;

    static THostBackoff& Process();

    // The time until which host is to be left alone; nullopt when it may be
    // asked now.
    std::optional<Clock::time_point> BlockedUntil(const std::string& host,
                                                  Clock::time_point now = Clock::now()) const;
    // The host answered 429 or 503: blocked for asked (capped at
    // kMaxBackoff) or, without it, for the default doubled once per refusal
    // in a row. A refusal without a time while a wait runs (requests that
    // were on their way together) leaves that wait as it is. A wait already
    // running that ends later is kept. Returns the wait left.
    std::chrono::seconds Refused(const std::string& host, std::optional<std::chrono::seconds> asked,
                                 Clock::time_point now = Clock::now());
    // The host answered something else: the next refusal starts again at the
    // default.
    void Answered(const std::string& host);
    // Forgets every host (tests).
    void Clear();

private:
    struct TState {
        Clock::time_point Until{};
        int Streak = 0;
    };
    mutable std::mutex lock_;
    std::map<std::string, TState, std::less<>> hosts_;
};

}  // namespace Tileosm
