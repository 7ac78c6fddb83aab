// A real HTTP proxy for the tests: tinyproxy run in the foreground.
#include <tests/support/Tinyproxy.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace VelkoraTest {

namespace {

bool Accepts(std::uint16_t port) {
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

}  // namespace

TTinyproxy::TTinyproxy() : TTinyproxy(TOptions{}) {}

TTinyproxy::TTinyproxy(TOptions options) : folder_(std::make_unique<TTempDir>()) {
    const std::string config = folder_->File("tinyproxy.conf");
    std::string failure;
    for (int attempt = 0; attempt < 5 && port_ == 0; ++attempt) {
        const std::uint16_t port = options.HighPort ? FreeHighLoopbackPort() : FreeLoopbackPort();
        {
            std::ofstream out(config, std::ios::trunc);
            out << "Port " << port << "\n"
                << "Listen 127.0.0.1\n"
                << "Timeout 120\n"
                << "MaxClients 64\n"
                << "LogFile \"" << folder_->File("tinyproxy.log") << "\"\n"
                << "LogLevel Connect\n";
            if (!options.User.empty()) {
                out << "BasicAuth " << options.User << " " << options.Password << "\n";
            }
        }
        ::chmod(config.c_str(), 0600);
        process_ = TChildProcess({VELKORA_TEST_TINYPROXY, "-d", "-c", config},
                                 folder_->File("stdout"), folder_->File("stderr"));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline && process_.Running()) {
            if (Accepts(port)) {
                port_ = port;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (port_ == 0) {
            failure = ReadFile(folder_->File("stderr")).value_or("") +
                      ReadFile(folder_->File("stdout")).value_or("");
            process_.Stop();
        }
    }
    if (port_ == 0) throw std::runtime_error("tinyproxy did not start: " + failure);
}

TTinyproxy::~TTinyproxy() { process_.Stop(); }

std::string TTinyproxy::Url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<std::string> TTinyproxy::Requests() const {
    std::vector<std::string> lines;
    std::ifstream in(folder_->File("tinyproxy.log"));
    std::string line;
    const std::string mark = "Request (file descriptor ";
    while (std::getline(in, line)) {
        const auto at = line.find(mark);
        if (at == std::string::npos) continue;
        const auto colon = line.find("): ", at);
        if (colon == std::string::npos) continue;
        lines.push_back(line.substr(colon + 3));
    }
    return lines;
}

}  // namespace VelkoraTest
