// The memory of servers that asked to be left alone (HTTP 429 or 503): every
// download to such a host waits until the time they gave, in this process
// and in every other one that shares the cache folder.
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
// @option kMinBackoff = 1 s: the shortest wait, also for a Retry-After of 0
// or in the past; it doubles with every refusal in a row, up to kMaxBackoff,
// so no answer of a server makes us ask more than a few times a minute.
inline constexpr std::chrono::seconds kMinBackoff{1};

// "host:port" of a URL as the client reaches it: the host percent-decoded,
// in lower case, without user info or trailing dots, and the port the
// scheme's default when none is given ("http://A.org./x" gives "a.org:80");
// empty when the URL has no host.
std::string HostOfUrl(std::string_view url);

// Thread-safe; one per process (Process()), shared by every control and tool
// of it, so that five loaders and a prefetch alike stop at once.
//
// With a folder (the cache folder), a wait is also kept with that folder, in
// an extended attribute of it per host ("user.velkora.backoff.HOST"), as the
// tile records are kept with the tiles: another process using the folder
// finds it and waits too. A kept wait holds its end as wall time and its
// streak; once ended it counts for nothing and is removed when next seen.
// Where the folder keeps no such attributes, the wait is this process's.
class THostBackoff {
public:
    using Clock = std::chrono::steady_clock;

    static THostBackoff& Process();

    // The time until which host is to be left alone; nullopt when it may be
    // asked now. A wait kept with folder is taken into this process's.
    std::optional<Clock::time_point> BlockedUntil(const std::string& host,
                                                  Clock::time_point now = Clock::now()) const;
    std::optional<Clock::time_point> BlockedUntil(const std::string& host, const std::string& folder);
    // The host answered 429 or 503: blocked for asked, but at least
    // kMinBackoff doubled once per refusal in a row, or, without a time, for
    // the default doubled likewise; never longer than kMaxBackoff. A refusal
    // while a wait runs (requests that were on their way together) adds no
    // step to the streak; it only lengthens the wait to a later time asked.
    // Returns the wait left. With a folder, the wait is kept there too.
    std::chrono::seconds Refused(const std::string& host, std::optional<std::chrono::seconds> asked,
                                 Clock::time_point now = Clock::now());
    std::chrono::seconds Refused(const std::string& host, std::optional<std::chrono::seconds> asked,
                                 const std::string& folder);
    // The host answered something else: the next refusal starts again at the
    // default, here and (with a folder) for the other processes.
    void Answered(const std::string& host);
    void Answered(const std::string& host, const std::string& folder);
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
