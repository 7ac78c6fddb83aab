// The per-host back-off shared by the process.
#include <tileosm/HostBackoff.h>

#include <algorithm>
#include <cctype>

namespace Tileosm {

std::string HostOfUrl(std::string_view url) {
    std::string scheme = "http";
    const auto mark = url.find("://");
    if (mark != std::string_view::npos) {
        scheme = std::string(url.substr(0, mark));
        url.remove_prefix(mark + 3);
    }
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::string_view authority = url.substr(0, url.find_first_of("/?#"));
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    if (authority.empty()) return {};
    std::string host(authority);
    std::transform(host.begin(), host.end(), host.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // A port after the last colon, unless that colon is inside [IPv6].
    const auto colon = host.rfind(':');
    const auto bracket = host.rfind(']');
    const bool hasPort = colon != std::string::npos && (bracket == std::string::npos || colon > bracket);
    if (!hasPort) host += scheme == "https" ? ":443" : ":80";
    return host;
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
    if (state.Until > now && !asked) {
        return std::chrono::ceil<std::chrono::seconds>(state.Until - now);
    }
    std::chrono::seconds wait = kDefaultBackoff;
    for (int k = 0; k < state.Streak && wait < kMaxBackoff; ++k) wait *= 2;
    if (asked) wait = *asked;
    wait = std::clamp(wait, std::chrono::seconds(0), kMaxBackoff);
    ++state.Streak;
    state.Until = std::max(state.Until, now + wait);
    return std::chrono::ceil<std::chrono::seconds>(state.Until - now);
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
