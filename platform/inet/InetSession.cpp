// Sessions of the Internet client: user agent, proxy list and time limits.
#include <platform/inet/Inet.h>
#include <platform/core/Text.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <utility>

namespace Platform {

namespace {

// Turns a session's settings and one URL into a started request. The OpenUrl overloads funnel into
// StartUrl, which checks the extra header lines, picks a proxy through ProxyFor and hands the
// complete setup to TInetRequest::Start. OpenUrl then waits for the response headers, while
// StartUrl returns without that wait. A process-wide CA file setting sits beside the sessions
// under its own lock; the constructor itself uses just the path it is passed.
bool IsListSeparator(char c) { return c == ' ' || c == ';' || c == '\t'; }

std::mutex& CaFileLock() {
    static std::mutex lock;
    return lock;
}

// Unset: the environment decides, read when a session is made.
std::optional<std::string>& CaFileSetting() {
    static std::optional<std::string> setting;
    return setting;
}

}  // namespace

// A set path wins even when it is empty, since the test is for presence, not text. The result is a
// copy, so a later SetDefaultInetCaFile cannot change it under the caller.
std::string DefaultInetCaFile() {
    {
        const std::lock_guard<std::mutex> guard(CaFileLock());
        if (CaFileSetting()) return *CaFileSetting();
    }
    const char* bundle = std::getenv("CURL_CA_BUNDLE");
    return bundle != nullptr ? std::string(bundle) : std::string();
}

void SetDefaultInetCaFile(std::optional<std::string> path) {
    const std::lock_guard<std::mutex> guard(CaFileLock());
    CaFileSetting() = std::move(path);
}

TInetSession::TInetSession(std::string agent, std::string proxyList, TInetTimeouts timeouts,
                           std::string caFile)
    : agent_(std::move(agent)),
      proxyList_(std::move(proxyList)),
      timeouts_(timeouts),
      caFile_(std::move(caFile)) {
    // Checks the member, because the parameter has already been moved from. A throw here means no
    // session comes into being.
    CheckHeaderText("the user agent", agent_);
}

void CheckHeaderText(std::string_view what, std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Plain char may be signed: byte 0xC3 would then be negative, fall below 0x20 and get
        // UTF-8 text refused.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) {
            char code[8];
            std::snprintf(code, sizeof code, "0x%02x", c);
            // The position counts from one: "a\nb" is reported as 0x0a at byte 2.
            throw EArgumentError(std::string(what) + " holds a control character (" + code + " at byte " +
                                 std::to_string(i + 1) + "); it goes into a request header");
        }
    }
}

// An entry for the wanted scheme wins wherever it stands; the first entry without a scheme is the
// fallback. With "proxy:8080 https=sec:3128", https gets sec:3128 and ftp gets proxy:8080. Without
// either, the result is empty.
std::string TInetSession::ProxyFor(std::string_view scheme) const {
    const std::string wanted = LowerAscii(scheme);
    std::string anyScheme;
    std::size_t i = 0;
    while (i < proxyList_.size()) {
        while (i < proxyList_.size() && IsListSeparator(proxyList_[i])) ++i;
        std::size_t end = i;
        while (end < proxyList_.size() && !IsListSeparator(proxyList_[end])) ++end;
        const std::string_view entry = std::string_view(proxyList_).substr(i, end - i);
        i = end;
        // Separators at the end of the list leave an empty last entry.
        if (entry.empty()) continue;
        const auto equals = entry.find('=');
        const auto colon = entry.find(':');
        // "http://host:port" has a colon before any '=', "http=..." has none.
        if (equals == std::string_view::npos || (colon != std::string_view::npos && colon < equals)) {
            if (anyScheme.empty()) anyScheme = std::string(entry);
            continue;
        }
        if (LowerAscii(entry.substr(0, equals)) == wanted) return std::string(entry.substr(equals + 1));
    }
    return anyScheme;
}

TInetRequest TInetSession::OpenUrl(std::string_view url, TInetOpenFlags flags,
                                   std::uint64_t maxBodySize, TInetAbort* abort) const {
    return OpenUrl(url, flags, maxBodySize, abort, TInetRequestHeaders{});
}

TInetRequest TInetSession::OpenUrl(std::string_view url, TInetOpenFlags flags,
                                   std::uint64_t maxBodySize, TInetAbort* abort,
                                   const std::vector<std::string>& headers) const {
    return OpenUrl(url, flags, maxBodySize, abort, TInetRequestHeaders{headers, {}});
}

TInetRequest TInetSession::OpenUrl(std::string_view url, TInetOpenFlags flags,
                                   std::uint64_t maxBodySize, TInetAbort* abort,
                                   const TInetRequestHeaders& headers) const {
    TInetRequest request = StartUrl(url, flags, maxBodySize, abort, headers, nullptr);
    request.AwaitHeaders();
    return request;
}

TInetRequest TInetSession::StartUrl(std::string_view url, TInetOpenFlags flags,
                                    std::uint64_t maxBodySize, TInetAbort* abort,
                                    const TInetRequestHeaders& headers,
                                    std::function<void()> ready, std::int64_t order) const {
    // The joined copy serves the check alone; the setup below keeps server and proxy headers
    // apart.
    std::vector<std::string> lines = headers.Server;
    lines.insert(lines.end(), headers.Proxy.begin(), headers.Proxy.end());
    // A header value comes from a server (an ETag) or a cache file: a line
    // break in it would smuggle a header of its own into the request.
    for (const std::string& line : lines) {
        // The explicit length 3 keeps the NUL in the searched set; a view made from the bare
        // literal would end before it.
        const bool broken = line.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos;
        const auto colon = line.find(':');
        if (broken || colon == std::string::npos || colon == 0) {
            throw EInetError("cannot request '" + std::string(url) +
                             "': a request header is not one 'Name: value' line");
        }
    }
    std::string scheme = "http";
    const auto mark = url.find("://");
    if (mark != std::string_view::npos) scheme = LowerAscii(url.substr(0, mark));
    // A list that names proxies but has none for this scheme still gives Named, with an empty
    // proxy, not Environment.
    TInetRequest::TSetup setup{std::string(url), agent_, flags, timeouts_,
                               NamesProxies() ? TInetRequest::TProxyMode::Named
                                              : TInetRequest::TProxyMode::Environment,
                               NamesProxies() ? ProxyFor(scheme) : std::string(), maxBodySize,
                               caFile_, abort, headers.Server, headers.Proxy, order};
    return TInetRequest::Start(setup, std::move(ready));
}

}  // namespace Platform
