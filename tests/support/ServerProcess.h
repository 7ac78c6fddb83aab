// A server program the tests run in the foreground on a free port of
// 127.0.0.1, with a temporary folder of its own, stopped by its PID.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <tests/support/Fixtures.h>
#include <tests/support/Process.h>

namespace VelkoraTest {

class TServerProcess {
public:
    struct TLaunch {
        // Named in the error when the server does not come up.
        std::string Name;
        // Picks the port of each attempt.
        std::uint16_t (*FreePort)() = FreeLoopbackPort;
        // Writes what the server needs for port into Folder() and returns
        // its command line.
        std::function<std::vector<std::string>(std::uint16_t port)> Command;
        // Files of Folder() whose text, in this order, tells why a start
        // failed.
        std::vector<std::string> FailureLogs;
        // How long one attempt waits for the server to accept connections,
        // and how often it tries one.
        std::chrono::milliseconds Patience{5000};
        std::chrono::milliseconds Poll{10};
    };

    // Makes the folder; nothing runs before Start.
    TServerProcess() = default;
    // Stops the server by its PID, then removes the folder.
    ~TServerProcess();
    TServerProcess(const TServerProcess&) = delete;
    TServerProcess& operator=(const TServerProcess&) = delete;

    const TTempDir& Folder() const { return folder_; }
    // Starts the server with its output in Folder()'s "stdout" and "stderr"
    // and waits until it accepts connections on its port. Up to five ports
    // are tried, since another program can take a free port before the
    // server binds it. Raises std::runtime_error "NAME did not start: ..."
    // with the failure logs of the last attempt when none comes up.
    void Start(const TLaunch& launch);

    // 0 until Start has succeeded.
    std::uint16_t Port() const { return port_; }
    pid_t Pid() const { return process_.Pid(); }

private:
    TTempDir folder_;
    TChildProcess process_;
    std::uint16_t port_ = 0;
};

// Whether something accepts TCP connections on 127.0.0.1:port now.
bool AcceptsOnLoopback(std::uint16_t port);

}  // namespace VelkoraTest
