// A real HTTP proxy for the tests: Debian's tinyproxy, optionally with Basic
// authentication, on a free port of 127.0.0.1 with its own configuration.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include <tests/support/ServerProcess.h>

namespace VelkoraTest {

class TTinyproxy {
public:
    struct TOptions {
        // Empty: no authentication. Otherwise the one user the proxy admits.
        // tinyproxy's configuration takes printable ASCII without spaces.
        std::string User;
        std::string Password;
        // Listen on a port above 32767 (from 61000 on) instead of one below.
        bool HighPort = false;
    };

    // Writes the configuration into a temporary folder (credentials go into
    // that file only, never on a command line), starts the proxy in the
    // foreground and waits until it accepts connections; raises
    // std::runtime_error when it does not come up.
    TTinyproxy();
    explicit TTinyproxy(TOptions options);
    TTinyproxy(const TTinyproxy&) = delete;
    TTinyproxy& operator=(const TTinyproxy&) = delete;

    std::uint16_t Port() const { return server_.Port(); }
    pid_t Pid() const { return server_.Pid(); }
    // "http://127.0.0.1:PORT".
    std::string Url() const;
    // The request lines the proxy received, oldest first, as
    // "GET http://127.0.0.1:1234/1/2/3.png HTTP/1.1" or "CONNECT host:443 HTTP/1.1".
    std::vector<std::string> Requests() const;

private:
    // Stops the proxy by its PID when the object goes.
    TServerProcess server_;
};

}  // namespace VelkoraTest
