// The HTTP tile download that says why it stored nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Platform {
class TInetAbort;
}

namespace Tileosm {

enum class TFetchOutcome {
    // The body landed under the file name.
    Stored,
    // A 2xx answer whose body has no 1024-byte chunk with the PNG marker.
    NotPng,
    // A body longer than kMaxTileBytes (16 MiB), announced or found so.
    TooLarge,
    // A final answer outside 2xx (a proxy's own refusal, such as 407, too).
    HttpStatus,
    // No answer, or a transfer that failed: refused connection, timeout,
    // reset, a body cut short, a redirect refused.
    Network,
    // The answer was good, but the file could not be created, written or
    // put in place.
    CannotStore,
    // A conditional request answered 304: the stored tile is still good and
    // filename was not touched.
    NotModified,
    // Nothing stored because the host asked to be left alone: it answered
    // 429 or 503 now (Status says which), or did so earlier and its wait has
    // not ended (Status 0, nothing sent). Wait is the time left.
    BackedOff,
};

struct TFetchResult {
    TFetchOutcome Outcome = TFetchOutcome::Network;
    // The final HTTP status; 0 when no answer arrived.
    int Status = 0;
    // One line for people, empty when stored: "HTTP 404 Not Found",
    // "cannot create tile file './Cache/10_1_2.png': Permission denied", the
    // transfer's error text. Never holds the proxy password.
    std::string Reason;
    // The answer's caching headers as sent (empty when absent), for the
    // tile's sidecar; the ETag only when IsValidETag accepts it.
    std::string ETag;
    std::string LastModified;
    std::string CacheControl;
    std::string Expires;
    // BackedOff: how long the host is to be left alone from now.
    std::chrono::seconds Wait{0};
    // Network: the transfer was given up for time (no connection within
    // the connect limit, or no byte within the stall time).
    bool TimedOut = false;
    bool Stored() const { return Outcome == TFetchOutcome::Stored; }
};

// What a download may add to the basic one.
struct TFetchOptions {
    // The User-Agent header; empty for the executable's file name.
    std::string UserAgent;
    // Sent as If-None-Match and If-Modified-Since when not empty; a value
    // that IsValidETag or ParseHttpDate refuses is not sent.
    std::string IfNoneMatch;
    std::string IfModifiedSince;
    // Consult and feed the process's per-host back-off (THostBackoff): a
    // host that asked to wait is not asked, and a 429 or 503 makes it wait.
    bool Backoff = true;
    // With Backoff: the folder the wait is also kept with (the cache folder),
    // so other processes using it wait too; empty for this process alone.
    std::string BackoffFolder;
    // Through the named proxy, forbid cached answers on the way
    // ("Cache-Control: no-cache", "Pragma: no-cache"), as GetInetFile
    // always does. Off, a caching proxy may answer, and public tile servers
    // that ask clients not to send these headers are obeyed. Direct requests
    // never carry them.
    bool ProxyReload = true;
    // Ends the transfer early, as for the overload taking it; may be null.
    Platform::TInetAbort* Abort = nullptr;
    // Of the downloads waiting for a turn at their server, the lowest order
    // goes first.
    std::int64_t Order = 0;
};

// Through the named proxy (proxyuse), http and https alike go through it,
// https by CONNECT. With proxyauth, the first 407 of a proxy teaches the
// process its challenge (Digest preferred, else Basic); from then on every
// request to that proxy carries the credentials up front, so a tile costs
// one request. A 407 that remains is reported as HttpStatus 407, "the proxy
// refused the credentials ...". A proxy that cannot be reached is named in
// the Network reason.
//
// Fetches url into filename as GetInetFile does (same proxy rules, same
// landing only after a complete transfer, same 16 MiB cap and PNG marker;
// only a 2xx answer is stored), and reports why nothing was stored. The
// folder of filename must exist: it is not created here. An existing
// filename is replaced only by a stored body. Blocking; callable from any
// number of threads at once, which then share open connections.
TFetchResult FetchInetFile(const std::string& url, const std::string& filename,
                           const std::string& proxyserver, const std::string& proxyuser,
                           const std::string& proxypassword, std::uint16_t proxyport,
                           bool proxyuse, bool proxyauth);
// The same, ended early (Network, "aborted") once abort is aborted: a
// caller that gives up on a tile does not wait for its transfer. abort may
// be null and must outlive the call.
TFetchResult FetchInetFile(const std::string& url, const std::string& filename,
                           const std::string& proxyserver, const std::string& proxyuser,
                           const std::string& proxypassword, std::uint16_t proxyport,
                           bool proxyuse, bool proxyauth, Platform::TInetAbort* abort);
// The same with options: the agent, a conditional request and the back-off.
// The overloads above are this one with the executable's name as agent, no
// conditions and no back-off, so GetInetFile answers as it always has.
TFetchResult FetchInetFile(const std::string& url, const std::string& filename,
                           const std::string& proxyserver, const std::string& proxyuser,
                           const std::string& proxypassword, std::uint16_t proxyport,
                           bool proxyuse, bool proxyauth, const TFetchOptions& options);

// A download started ahead of its storing (StartFetch): its transfer runs on
// the process's transfer engine while the caller does other work, and
// FinishFetch stores it. Move-only; dropping it unfinished ends the transfer.
class TPendingFetch {
public:
    TPendingFetch();
    ~TPendingFetch();
    TPendingFetch(TPendingFetch&&) noexcept;
    TPendingFetch& operator=(TPendingFetch&&) noexcept;
    TPendingFetch(const TPendingFetch&) = delete;
    TPendingFetch& operator=(const TPendingFetch&) = delete;

private:
    struct TState;
    friend TPendingFetch StartFetch(const std::string&, const std::string&, const std::string&,
                                    const std::string&, std::uint16_t, bool, bool, const TFetchOptions&,
                                    std::function<void()>);
    friend TFetchResult FinishFetch(TPendingFetch&, const std::string&);
    std::unique_ptr<TState> state_;
};

// Starts the download that FetchInetFile with these arguments makes, and
// returns at once. ready, when given, runs once when FinishFetch would no
// longer wait for the network: on the transfer engine's thread once the
// transfer has ended or holds as much of the body as a request keeps, or on
// this thread before StartFetch returns when nothing was sent (the host's
// back-off, a request refused). ready must be quick and must not touch the
// download. options.Abort must outlive the download.
TPendingFetch StartFetch(const std::string& url, const std::string& proxyserver, const std::string& proxyuser,
                         const std::string& proxypassword, std::uint16_t proxyport, bool proxyuse,
                         bool proxyauth, const TFetchOptions& options, std::function<void()> ready);
// Stores what a started download brings into filename, as FetchInetFile
// does, and says why nothing was stored. Waits only for what has not
// arrived: a body longer than a request keeps, a second request for a
// proxy asking for credentials. Once per download.
TFetchResult FinishFetch(TPendingFetch& fetch, const std::string& filename);

}  // namespace Tileosm
