// A real caching HTTP proxy for the tests: Debian's squid, with Basic or
// Digest authentication, on a free port of 127.0.0.1 with its own
// configuration, run in the foreground and stopped by its PID.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include <tests/support/ServerProcess.h>

namespace VelkoraTest {

class TSquid {
public:
    enum class TAuth { None, Basic, Digest };
    struct TOptions {
        TAuth Auth = TAuth::None;
        // The one user the proxy admits (printable ASCII, no colon).
        std::string User = "tileuser";
        std::string Password = "s3cret-pass";
        // Keep answers in memory and serve them again (a caching proxy).
        bool Cache = false;
    };

    // Raises std::runtime_error when squid does not come up.
    explicit TSquid(TOptions options);
    TSquid(const TSquid&) = delete;
    TSquid& operator=(const TSquid&) = delete;

    std::uint16_t Port() const { return server_.Port(); }
    // One line per request the proxy has finished, oldest first:
    // "GET http://127.0.0.1:1234/1/2/3.png 200 TCP_MISS" or
    // "CONNECT 127.0.0.1:4321 407 TCP_DENIED". Waits until the log has
    // been quiet for a moment, since squid writes a line once a request ends.
    std::vector<std::string> Requests() const;

private:
    // Stops the proxy by its PID when the object goes.
    TServerProcess server_;
};

}  // namespace VelkoraTest
