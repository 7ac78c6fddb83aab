// The HTTP tile download that says why it stored nothing.
#pragma once

#include <cstdint>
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
};

struct TFetchResult {
    TFetchOutcome Outcome = TFetchOutcome::Network;
    // The final HTTP status; 0 when no answer arrived.
    int Status = 0;
    // One line for people, empty when stored: "HTTP 404 Not Found",
    // "cannot create tile file './Cache/10_1_2.png': Permission denied", the
    // transfer's error text. Never holds the proxy password.
    std::string Reason;
    bool Stored() const { return Outcome == TFetchOutcome::Stored; }
};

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

}  // namespace Tileosm
