// The per-host back-off shared by the process and kept with the cache folder.
#include <tileosm/HostBackoff.h>
#include <platform/core/Text.h>

#include <sys/xattr.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>

namespace Tileosm {

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string PercentDecoded(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            const int hi = HexValue(s[i + 1]);
            const int lo = HexValue(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

constexpr const char* kBackoffAttribute = "user.velkora.backoff.";

struct TKeptWait {
    std::time_t Until = 0;
    int Streak = 0;
};

std::optional<TKeptWait> ReadKept(const std::string& folder, const std::string& host) {
    char buffer[64];
    const std::string name = kBackoffAttribute + host;
    const ssize_t n = ::getxattr(folder.c_str(), name.c_str(), buffer, sizeof buffer - 1);
    if (n <= 0) return std::nullopt;
    buffer[n] = '\0';
    long long until = 0;
    int streak = 0;
    if (std::sscanf(buffer, "%lld %d", &until, &streak) != 2 || streak < 0 || streak > 64) return std::nullopt;
    return TKeptWait{static_cast<std::time_t>(until), streak};
}

}  // namespace

std::string HostOfUrl(std::string_view url) {
    std::string scheme = "http";
    const auto mark = url.find("://");
    if (mark != std::string_view::npos) {
        scheme = std::string(url.substr(0, mark));
        url.remove_prefix(mark + 3);
    }
    scheme = Platform::LowerAscii(scheme);
    std::string_view authority = url.substr(0, url.find_first_of("/?#"));
    // User info ends at the last raw '@'; an encoded one is part of the host.
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    if (authority.empty()) return {};
    // The client decodes the host before it resolves it: "tile%2eexample.org"
    // is tile.example.org.
    std::string host = PercentDecoded(authority);
    host = Platform::LowerAscii(host);
    // A port after the last colon, unless that colon is inside [IPv6].
    const auto colon = host.rfind(':');
    const auto bracket = host.rfind(']');
    const bool hasPort = colon != std::string::npos && (bracket == std::string::npos || colon > bracket);
    std::string port = hasPort ? host.substr(colon) : (scheme == "https" ? ":443" : ":80");
    if (hasPort) host.resize(colon);
    // "a.org." is a.org to DNS.
    while (!host.empty() && host.back() == '.') host.pop_back();
    if (host.empty()) return {};
    if (port == ":") port = scheme == "https" ? ":443" : ":80";
    return host + port;
}

THostBackoff& THostBackoff::Process() {
    static THostBackoff registry;
    return registry;
}

std::optional<THostBackoff::Clock::time_point> THostBackoff::BlockedUntil(const std::string& host,
                                                                         Clock::time_point now) const {
    const std::lock_guard<std::mutex> guard(lock_);
    const auto it = hosts_.find(host);
    if (it == hosts_.end() || it->second.Until <= now) return std::nullopt;
    return it->second.Until;
}

std::chrono::seconds THostBackoff::Refused(const std::string& host,
                                           std::optional<std::chrono::seconds> asked,
                                           Clock::time_point now) {
    const std::lock_guard<std::mutex> guard(lock_);
    TState& state = hosts_[host];
    // Answers to requests that were on their way together are one refusal:
    // five loaders refused at once do not make the wait 32 times longer.
    if (state.Until > now) {
        if (asked) state.Until = std::max(state.Until, now + std::min(*asked, kMaxBackoff));
        return std::chrono::ceil<std::chrono::seconds>(state.Until - now);
    }
    const auto doubled = [&state](std::chrono::seconds wait) {
        for (int k = 0; k < state.Streak && wait < kMaxBackoff; ++k) wait *= 2;
        return wait;
    };
    // A Retry-After of 0 (or in the past) would have us ask again at once,
    // for ever: it gets the floor, and the floor doubles as the refusals go on.
    const std::chrono::seconds wait =
        std::min(asked ? std::max(*asked, doubled(kMinBackoff)) : doubled(kDefaultBackoff), kMaxBackoff);
    ++state.Streak;
    state.Until = now + wait;
    return std::chrono::ceil<std::chrono::seconds>(state.Until - now);
}

std::optional<THostBackoff::Clock::time_point> THostBackoff::BlockedUntil(const std::string& host,
                                                                         const std::string& folder) {
    const Clock::time_point now = Clock::now();
    if (!folder.empty()) {
        if (const auto kept = ReadKept(folder, host)) {
            const std::time_t wallNow = std::time(nullptr);
            if (kept->Until <= wallNow) {
                // Ended: it goes, so folders do not collect the hosts of years.
                ::removexattr(folder.c_str(), (kBackoffAttribute + host).c_str());
            } else {
                const std::lock_guard<std::mutex> guard(lock_);
                TState& state = hosts_[host];
                state.Until = std::max(state.Until, now + std::chrono::seconds(kept->Until - wallNow));
                state.Streak = std::max(state.Streak, kept->Streak);
            }
        }
    }
    return BlockedUntil(host, now);
}

std::chrono::seconds THostBackoff::Refused(const std::string& host, std::optional<std::chrono::seconds> asked,
                                           const std::string& folder) {
    if (!folder.empty()) {
        // Another process's streak counts: its refusals were ours too.
        if (const auto kept = ReadKept(folder, host)) {
            const std::lock_guard<std::mutex> guard(lock_);
            TState& state = hosts_[host];
            state.Streak = std::max(state.Streak, kept->Streak);
        }
    }
    const std::chrono::seconds wait = Refused(host, asked, Clock::now());
    if (!folder.empty()) {
        int streak = 0;
        {
            const std::lock_guard<std::mutex> guard(lock_);
            streak = hosts_[host].Streak;
        }
        const std::string text = std::to_string(static_cast<long long>(std::time(nullptr) + wait.count())) + " " +
                                 std::to_string(streak);
        ::setxattr(folder.c_str(), (kBackoffAttribute + host).c_str(), text.data(), text.size(), 0);
    }
    return wait;
}

void THostBackoff::Answered(const std::string& host, const std::string& folder) {
    Answered(host);
    if (!folder.empty() && ReadKept(folder, host)) ::removexattr(folder.c_str(), (kBackoffAttribute + host).c_str());
}

void THostBackoff::Answered(const std::string& host) {
    const std::lock_guard<std::mutex> guard(lock_);
    const auto it = hosts_.find(host);
    if (it != hosts_.end()) it->second.Streak = 0;
}

void THostBackoff::Clear() {
    const std::lock_guard<std::mutex> guard(lock_);
    hosts_.clear();
}

}  // namespace Tileosm
