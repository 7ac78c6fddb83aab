// Servers of the tests started on a free loopback port and stopped by PID.
#include <tests/support/ServerProcess.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <thread>

namespace VelkoraTest {

// Brings a server up by trying ports until one accepts a connection. For each attempt Start picks
// a port, has Command prepare the files and command line, spawns the process and probes with
// AcceptsOnLoopback; port_ is set on success, which also ends the attempts.
bool AcceptsOnLoopback(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

// Members are destroyed after this body, so the server is gone before its folder is removed.
TServerProcess::~TServerProcess() { process_.Stop(); }

void TServerProcess::Start(const TLaunch& launch) {
    std::string failure;
    for (int attempt = 0; attempt < 5 && port_ == 0; ++attempt) {
        const std::uint16_t port = launch.FreePort();
        process_ = TChildProcess(launch.Command(port), folder_.File("stdout"), folder_.File("stderr"));
        const auto deadline = std::chrono::steady_clock::now() + launch.Patience;
        // A server that exits early, for instance because its port was taken, ends the attempt
        // without waiting out Patience.
        while (std::chrono::steady_clock::now() < deadline && process_.Running()) {
            if (AcceptsOnLoopback(port)) {
                port_ = port;
                break;
            }
            std::this_thread::sleep_for(launch.Poll);
        }
        if (port_ == 0) {
            failure.clear();
            // A log that was not written counts as empty text.
            for (const std::string& log : launch.FailureLogs) failure += ReadFile(folder_.File(log)).value_or("");
            process_.Stop();
        }
    }
    if (port_ == 0) throw std::runtime_error(launch.Name + " did not start: " + failure);
}

}  // namespace VelkoraTest
