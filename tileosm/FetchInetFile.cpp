// The HTTP tile download: one URL into one file, kept only when a 2xx answer
// carries the PNG marker, stays within the size cap and ended cleanly.
#include <tileosm/FetchInetFile.h>

#include <cstddef>
#include <ctime>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <platform/core/Exceptions.h>
#include <platform/core/Files.h>
#include <platform/core/Text.h>
#include <platform/inet/Inet.h>
#include <tileosm/HostBackoff.h>
#include <tileosm/HttpCache.h>
#include <tileosm/InetBody.h>
#include <tileosm/ProxyAuth.h>

namespace Tileosm {

namespace {

// Downloads one URL into one file in two halves that share a heap-held state. StartFetch checks
// the host's back-off, builds the headers and proxy settings and sends the request; FinishFetch
// waits for the answer, settles a proxy's challenge, feeds the back-off and lets the body through
// to the file. The blocking overloads run both halves in turn. Platform exceptions inside either
// half's try block become a result with an outcome and a reason. FinishFetch needs the state
// StartFetch filled, because it may have to send the request again.
constexpr std::size_t kCredentialLength = 81;
constexpr int kProxyAuthenticationRequired = 407;

// Also builds the Stored and NotModified results, which pass an empty reason. The fields not set
// here keep their defaults, so callers add Wait, TimedOut or the caching headers afterwards.
TFetchResult Failed(TFetchOutcome outcome, int status, std::string reason) {
    TFetchResult r;
    r.Outcome = outcome;
    r.Status = status;
    r.Reason = std::move(reason);
    return r;
}

constexpr int kNotModified = 304;
constexpr int kTooManyRequests = 429;
constexpr int kServiceUnavailable = 503;

std::string StatusLine(const Platform::TInetRequest& request) {
    std::string line = "HTTP " + std::to_string(request.StatusCode());
    if (!request.StatusText().empty()) line += " " + request.StatusText();
    return line;
}

// ReadFailed leaves the switch and shares the Network return with a value outside the enumerators.
// There is no default label, so a compiler can warn when a new enumerator is not handled.
TFetchOutcome OutcomeOf(TBodyStoreOutcome stored) {
    switch (stored) {
    case TBodyStoreOutcome::Stored: return TFetchOutcome::Stored;
    case TBodyStoreOutcome::NoMarker: return TFetchOutcome::NotPng;
    case TBodyStoreOutcome::TooLarge: return TFetchOutcome::TooLarge;
    case TBodyStoreOutcome::CannotStore: return TFetchOutcome::CannotStore;
    case TBodyStoreOutcome::ReadFailed: break;
    }
    return TFetchOutcome::Network;
}

}  // namespace

TFetchResult FetchInetFile(const std::string& url, const std::string& filename,
                           const std::string& proxyserver, const std::string& proxyuser,
                           const std::string& proxypassword, std::uint16_t proxyport,
                           bool proxyuse, bool proxyauth) {
    return FetchInetFile(url, filename, proxyserver, proxyuser, proxypassword, proxyport, proxyuse,
                         proxyauth, nullptr);
}

TFetchResult FetchInetFile(const std::string& url, const std::string& filename,
                           const std::string& proxyserver, const std::string& proxyuser,
                           const std::string& proxypassword, std::uint16_t proxyport,
                           bool proxyuse, bool proxyauth, Platform::TInetAbort* abort) {
    TFetchOptions options;
    // With the back-off off, StartFetch leaves Host empty, which disables both the check before
    // sending and the report to THostBackoff after the answer.
    options.Backoff = false;
    options.Abort = abort;
    return FetchInetFile(url, filename, proxyserver, proxyuser, proxypassword, proxyport, proxyuse,
                         proxyauth, options);
}

// Holds what a repeated request needs, not only the running one. Session is declared before
// Request, so the request is destroyed first and never outlives its session.
struct TPendingFetch::TState {
    // Set when the download ended before anything was sent, or failed.
    std::optional<TFetchResult> Early;
    std::optional<Platform::TInetSession> Session;
    std::optional<Platform::TInetRequest> Request;
    std::string Url;
    std::string Host;
    std::string BackoffFolder;
    Platform::TInetOpenFlags Flags = Platform::TInetOpenFlags::None;
    Platform::TInetRequestHeaders Headers;
    Platform::TInetAbort* Abort = nullptr;
    bool ProxyUse = false;
    bool ProxyAuth = false;
    std::string Proxy;
    std::string User;
    std::string Password;
    // Whether the latest request carried a Proxy-Authorization line. FinishFetch uses it to judge
    // a 407 and to word the refusal.
    bool SentCredentials = false;

    // Puts the credentials a proxy asked for before into the proxy's lines;
    // whether it did.
    bool WithCredentials() {
        // Cleared first, so a repeated request carries one authorization line and not the outdated
        // one as well.
        Headers.Proxy.clear();
        if (!(ProxyUse && ProxyAuth)) return false;
        const auto authorization = TProxyAuthMemory::Process().Authorization(Proxy, User, Password, Url);
        if (authorization) Headers.Proxy.push_back("Proxy-Authorization: " + *authorization);
        return authorization.has_value();
    }
};

// TState is complete only in this source file, so the members that create or delete it are defined
// here. A moved-from object has a null state_ and must not be given to FinishFetch.
TPendingFetch::TPendingFetch() : state_(std::make_unique<TState>()) {}
TPendingFetch::~TPendingFetch() = default;
TPendingFetch::TPendingFetch(TPendingFetch&&) noexcept = default;
TPendingFetch& TPendingFetch::operator=(TPendingFetch&&) noexcept = default;

TPendingFetch StartFetch(const std::string& url, const std::string& proxyserver, const std::string& proxyuser,
                         const std::string& proxypassword, std::uint16_t proxyport, bool proxyuse,
                         bool proxyauth, const TFetchOptions& options, std::function<void()> ready) {
    TPendingFetch fetch;
    TPendingFetch::TState& f = *fetch.state_;
    // Early is set before ready runs, so the result is in place by the time the caller is told.
    const auto early = [&f, &ready](TFetchResult r) {
        f.Early = std::move(r);
        if (ready) ready();
    };
    THostBackoff& backoff = THostBackoff::Process();
    f.Url = url;
    f.Host = options.Backoff ? HostOfUrl(url) : std::string();
    f.BackoffFolder = options.BackoffFolder;
    if (!f.Host.empty()) {
        if (const auto until = backoff.BlockedUntil(f.Host, options.BackoffFolder)) {
            // Rounded up, so 2.3 s left is reported as 3 s; rounding down would invite a caller
            // back before the wait ended.
            const auto left = std::chrono::ceil<std::chrono::seconds>(*until - THostBackoff::Clock::now());
            TFetchResult r = Failed(TFetchOutcome::BackedOff, 0,
                                    "server asks to wait " + std::to_string(left.count()) + " s");
            r.Wait = left;
            early(std::move(r));
            return fetch;
        }
    }
    try {
        const std::string agent = options.UserAgent.empty()
                                      ? Platform::ExtractFileName(Platform::ExecutablePath())
                                      : options.UserAgent;
        std::vector<std::string> conditions;
        if (IsValidETag(options.IfNoneMatch)) conditions.push_back("If-None-Match: " + options.IfNoneMatch);
        if (ParseHttpDate(options.IfModifiedSince)) {
            conditions.push_back("If-Modified-Since: " + options.IfModifiedSince);
        }
        f.Proxy = proxyserver + ":" + std::to_string(proxyport);
        const std::string proxyList =
            proxyuse ? "http=http://" + f.Proxy + " https=http://" + f.Proxy : std::string();
        f.Session.emplace(agent, proxyList);
        f.Flags = proxyuse && options.ProxyReload ? Platform::TInetOpenFlags::Reload
                                                  : Platform::TInetOpenFlags::None;
        f.User = Platform::CodePointPrefix(proxyuser, kCredentialLength);
        f.Password = Platform::CodePointPrefix(proxypassword, kCredentialLength);
        f.ProxyUse = proxyuse;
        f.ProxyAuth = proxyauth;
        f.Abort = options.Abort;
        // This assignment replaces the proxy lines too, so it must come before WithCredentials,
        // which also reads the proxy, user and password set above.
        f.Headers = Platform::TInetRequestHeaders{conditions, {}};
        // A proxy that asked once gets the credentials up front; only the
        // first request to it goes without, so a tile costs one request.
        f.SentCredentials = f.WithCredentials();
        // A body announced longer than the cap is refused before it is read.
        f.Request = f.Session->StartUrl(url, f.Flags, kMaxTileBytes, f.Abort, f.Headers, std::move(ready),
                                        options.Order);
    } catch (const Platform::Exception& e) {
        early(Failed(TFetchOutcome::Network, 0, e.what()));
    }
    return fetch;
}

// The checks run in a fixed order: the proxy's 407, the host's 429 or 503, a 304, other statuses
// outside 2xx, and only then the body. A refused request therefore never reaches the code that
// writes the file.
TFetchResult FinishFetch(TPendingFetch& fetch, const std::string& filename) {
    TPendingFetch::TState& f = *fetch.state_;
    if (f.Early) return *f.Early;
    if (!f.Request) return Failed(TFetchOutcome::Network, 0, "the download was finished already");
    THostBackoff& backoff = THostBackoff::Process();
    const std::string& url = f.Url;
    const std::string& host = f.Host;
    // Declared outside the try so the handlers can report how far things got: 0 before an answer,
    // 200 when the body failed midway.
    int status = 0;
    try {
        Platform::TInetRequest& request = *f.Request;
        request.AwaitHeaders();
        status = request.StatusCode();
        std::string usedNonce;
        // At most two more: the answer to the first challenge, and one to a
        // nonce that ran out (or that a request racing this one used up).
        for (int retry = 0; retry < 2 && f.ProxyUse && f.ProxyAuth && status == kProxyAuthenticationRequired;
             ++retry) {
            const auto challenge = ParseProxyChallenge(request.ResponseHeaders("Proxy-Authenticate"));
            if (!challenge) break;
            // A 407 is worth another try only if it brings something new. After a request without
            // credentials, Digest nonce "a" is fresh; if the answer to it is again "a" and not
            // stale, the credentials themselves were refused and the loop ends. A new nonce "b"
            // earns the second and last retry.
            const bool fresh = !f.SentCredentials || challenge->Stale ||
                               (challenge->Scheme == TProxyChallenge::TScheme::Digest && challenge->Nonce != usedNonce);
            if (!fresh) break;
            // Learned before WithCredentials runs, which asks the same memory under the same
            // "host:port" key.
            TProxyAuthMemory::Process().Learn(f.Proxy, *challenge);
            usedNonce = challenge->Nonce;
            request.Close();
            // If the next request throws, the result says no answer arrived instead of repeating
            // the old 407.
            status = 0;
            f.SentCredentials = f.WithCredentials();
            request = f.Session->OpenUrl(url, f.Flags, kMaxTileBytes, f.Abort, f.Headers);
            status = request.StatusCode();
        }
        // Returns before the back-off is touched: a proxy's refusal says nothing about the tile
        // host and must not reset its streak.
        if (f.ProxyUse && status == kProxyAuthenticationRequired) {
            return Failed(TFetchOutcome::HttpStatus, status,
                          (f.SentCredentials ? "the proxy refused the credentials (" : "the proxy asks for credentials (") +
                              StatusLine(request) + ")");
        }
        const auto header = [&request](const char* name) {
            return request.ResponseHeader(name).value_or(std::string());
        };
        const auto withHeaders = [&](TFetchResult r) {
            r.ETag = header("ETag");
            if (!IsValidETag(r.ETag)) r.ETag.clear();
            r.LastModified = header("Last-Modified");
            r.CacheControl = header("Cache-Control");
            r.Expires = header("Expires");
            return r;
        };
        if (!host.empty()) {
            if (status == kTooManyRequests || status == kServiceUnavailable) {
                const auto asked = ParseRetryAfter(header("Retry-After"), std::time(nullptr));
                // Without a Retry-After the wait starts at the default and doubles per earlier
                // refusal in the streak: the third in a row, each after the previous wait ended,
                // gets four times the default, up to the maximum.
                const std::chrono::seconds wait = backoff.Refused(host, asked, f.BackoffFolder);
                TFetchResult r = Failed(TFetchOutcome::BackedOff, status,
                                        StatusLine(request) + "; server asks to wait " +
                                            std::to_string(wait.count()) + " s");
                r.Wait = wait;
                return r;
            }
            // Any other status counts as an answer, even 404 or 500. It zeroes the streak, so the
            // next refusal starts from the shortest wait again.
            backoff.Answered(host, f.BackoffFolder);
        }
        // A 304 counts only if a condition was sent; otherwise it falls through and is reported as
        // HttpStatus, since 304 / 100 is 3.
        if (status == kNotModified && !f.Headers.Server.empty()) {
            return withHeaders(Failed(TFetchOutcome::NotModified, status, {}));
        }
        if (status / 100 != 2) return Failed(TFetchOutcome::HttpStatus, status, StatusLine(request));

        // A failed read has only the one outcome ReadFailed, so these flags remember which
        // exception caused it.
        bool tooLarge = false;
        bool timedOut = false;
        TBodyStoreResult stored = StoreMarkedBodyReporting(
            [&request, &tooLarge, &timedOut](char* buffer, std::size_t size) {
                try {
                    return request.Read(buffer, size);
                } catch (const Platform::EInetTooLarge&) {
                    tooLarge = true;
                    throw;
                } catch (const Platform::EInetTimedOut&) {
                    timedOut = true;
                    throw;
                }
            },
            filename);
        // The file, if one was opened, is closed by now; the request after it.
        if (stored.Stored()) return withHeaders(Failed(TFetchOutcome::Stored, status, {}));
        TFetchResult r = Failed(tooLarge ? TFetchOutcome::TooLarge : OutcomeOf(stored.Outcome), status,
                                std::move(stored.Reason));
        // TimedOut belongs to Network results alone, so it stays false when another outcome was
        // chosen.
        r.TimedOut = timedOut && r.Outcome == TFetchOutcome::Network;
        return r;
    } catch (const Platform::EInetTooLarge& e) {
        // The first matching handler wins, so the narrow types stand before the general ones.
        // Caught as a plain Platform::Exception, an oversized body would be reported as Network
        // and a timeout would lose its flag.
        return Failed(TFetchOutcome::TooLarge, status, e.what());
    } catch (const Platform::EInetTimedOut& e) {
        TFetchResult r = Failed(TFetchOutcome::Network, status, e.what());
        r.TimedOut = true;
        return r;
    } catch (const Platform::EInetError& e) {
        return Failed(TFetchOutcome::Network, status, e.what());
    } catch (const Platform::EFileError& e) {
        return Failed(TFetchOutcome::CannotStore, status, e.what());
    } catch (const Platform::Exception& e) {
        return Failed(TFetchOutcome::Network, status, e.what());
    }
}

TFetchResult FetchInetFile(const std::string& url, const std::string& filename,
                           const std::string& proxyserver, const std::string& proxyuser,
                           const std::string& proxypassword, std::uint16_t proxyport,
                           bool proxyuse, bool proxyauth, const TFetchOptions& options) {
    // No ready callback is needed, because FinishFetch does the waiting on this same thread.
    TPendingFetch fetch =
        StartFetch(url, proxyserver, proxyuser, proxypassword, proxyport, proxyuse, proxyauth, options, nullptr);
    return FinishFetch(fetch, filename);
}

}  // namespace Tileosm
