// A real HTTP proxy for the tests: tinyproxy run in the foreground.
#include <tests/support/Tinyproxy.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace VelkoraTest {

TTinyproxy::TTinyproxy() : TTinyproxy(TOptions{}) {}

TTinyproxy::TTinyproxy(TOptions options) {
    const TTempDir& folder = server_.Folder();
    const std::string config = folder.File("tinyproxy.conf");
    TServerProcess::TLaunch launch;
    launch.Name = "tinyproxy";
    launch.FreePort = options.HighPort ? FreeHighLoopbackPort : FreeLoopbackPort;
    launch.FailureLogs = {"stderr", "stdout"};
    // Start passes in the port, and the configuration has to name it, so the file is written here
    // and truncated on each call. The captures are references to constructor locals, so this must
    // not run after the constructor returns.
    launch.Command = [&](std::uint16_t port) {
        {
            // The inner block closes the stream, so the whole text is on disk before the command
            // is handed back.
            std::ofstream out(config, std::ios::trunc);
            // Requests() depends on LogFile and on the Connect level, at which tinyproxy logs
            // request lines.
            out << "Port " << port << "\n"
                << "Listen 127.0.0.1\n"
                << "Timeout 120\n"
                << "MaxClients 64\n"
                << "LogFile \"" << folder.File("tinyproxy.log") << "\"\n"
                << "LogLevel Connect\n";
            // The user name alone decides; a password without one is ignored.
            if (!options.User.empty()) {
                out << "BasicAuth " << options.User << " " << options.Password << "\n";
            }
        }
        ::chmod(config.c_str(), 0600);
        return std::vector<std::string>{VELKORA_TEST_TINYPROXY, "-d", "-c", config};
    };
    server_.Start(launch);
}

std::string TTinyproxy::Url() const { return "http://127.0.0.1:" + std::to_string(server_.Port()); }

// Rereads the whole log on each call, so results accumulate over the proxy's life; an unopenable
// log gives an empty list.
std::vector<std::string> TTinyproxy::Requests() const {
    std::vector<std::string> lines;
    std::ifstream in(server_.Folder().File("tinyproxy.log"));
    std::string line;
    const std::string mark = "Request (file descriptor ";
    while (std::getline(in, line)) {
        const auto at = line.find(mark);
        if (at == std::string::npos) continue;
        const auto colon = line.find("): ", at);
        if (colon == std::string::npos) continue;
        // Skips the three characters of "): ", so "Request (file descriptor 5): CONNECT host:443
        // HTTP/1.1" yields "CONNECT host:443 HTTP/1.1".
        lines.push_back(line.substr(colon + 3));
    }
    return lines;
}

}  // namespace VelkoraTest
