// A real HTTPS server for the transfer engine's tests and benchmarks:
// Debian's nginx with its echo module, on a free port of 127.0.0.1, with a
// configuration, prefix and certificate of its own.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include <tests/support/FaultTileServer.h>
#include <tests/support/Fixtures.h>
#include <tests/support/ServerProcess.h>

namespace VelkoraTest {

// Whether the server offers HTTP/2 in its TLS handshake.
enum class THttp2Offer { Offered, Refused };

// What the server answers:
//   "/PATH"                 the file PATH under the root (404 without one)
//   "/sleep/SECONDS/PATH"   the same after SECONDS (such as 0.02), without
//                           holding up any other request
//   "/reset/..."            no answer: the stream is reset (HTTP/2) or the
//                           connection closed (HTTP/1.1)
class TNginx {
public:
    struct TOptions {
        // Required: HTTPS with this certificate.
        const TTestCertificate* Certificate = nullptr;
        THttp2Offer Http2 = THttp2Offer::Offered;
        // The folder served; empty for an empty one of the server's own.
        std::string Root;
        // Answers on one connection before the server closes it (GOAWAY
        // over HTTP/2); 0 for nginx's default (1000).
        int KeepaliveRequests = 0;
        // Streams a client may have open at once on one HTTP/2 connection
        // (announced in SETTINGS); 0 for nginx's default (128).
        int MaxConcurrentStreams = 0;
    };

    // One answered request, from the access log.
    struct TLogLine {
        // nginx's serial number of the connection it came on.
        long Connection = 0;
        // "HTTP/2.0" or "HTTP/1.1".
        std::string Protocol;
        int Status = 0;
        std::string Uri;
        // When the server had read the request and when it had sent the
        // answer, in seconds of the Unix epoch, to the millisecond.
        double Start = 0;
        double End = 0;
    };

    // Writes the configuration, starts nginx in the foreground (one process,
    // no daemon) and waits until it accepts connections; raises
    // std::runtime_error when it does not come up.
    explicit TNginx(TOptions options);
    TNginx(const TNginx&) = delete;
    TNginx& operator=(const TNginx&) = delete;

    std::uint16_t Port() const { return server_.Port(); }
    pid_t Pid() const { return server_.Pid(); }
    // "https://127.0.0.1:PORT".
    std::string BaseUrl() const;
    // BaseUrl() + "/" + path (a leading slash of path is not doubled).
    std::string Url(const std::string& path) const;
    // Every request logged so far, oldest first. nginx logs a request once
    // it has sent the answer, so a client can have the answer a moment
    // before its line is here: see AwaitRequests.
    std::vector<TLogLine> Requests() const;
    // Waits until at least count requests are logged, for at most 5 s;
    // whether they are.
    bool AwaitRequests(std::size_t count) const;
    // The number of different connections those requests came on.
    int ConnectionsUsed() const;
    // The most requests that were in the server's hands at one moment, on
    // one connection or (connection < 0) on all. Requests shorter than 5 ms
    // are left out, and each is shortened by 2 ms at either end, so the
    // log's millisecond rounding never makes one request that followed
    // another look as if it overlapped it.
    int MostAtOnce(long connection = -1) const;

private:
    // Stops the server by its PID when the object goes.
    TServerProcess server_;
};

}  // namespace VelkoraTest
