// Small fixtures: temporary folders, file contents, descriptor counts and
// environment variables set for one scope, loopback ports.
#include <tests/support/Fixtures.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace VelkoraTest {

// Ties test resources to a scope: constructors acquire a folder, a bound socket or an environment
// setting, and destructors release it or put it back. The port helpers share one search that binds
// random loopback ports until one is free. The plain functions close that socket and return the
// number, while TClosedPort and TSilentListener keep it open so the port stays taken. The
// descriptor and thread counters list entries under Linux's /proc/self.
TTempDir::TTempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                          "/velkora-test-XXXXXX";
    // mkdtemp fills in the X's inside pattern itself, so path_ is copied from it after the call.
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary folder from " + pattern);
    }
    path_ = pattern;
}

TTempDir::~TTempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor, which
    // would end the program.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string TTempDir::File(std::string_view name) const { return path_ + "/" + std::string(name); }

std::vector<std::string> FileNames(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<std::string> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    // An empty file comes back as an empty string, distinct from the nullopt of one that cannot be
    // opened.
    out << in.rdbuf();
    return out.str();
}

void WriteFile(const std::string& path, std::string_view data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    if (!out) throw std::runtime_error("cannot write test file " + path);
}

int OpenFdCount() {
    int count = 0;
    // The iterator's own descriptor is counted too; it cancels out when two counts are compared.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        ++count;
    }
    return count;
}

int ThreadCount() {
    static const bool warmed = [] {
        std::thread([] {}).join();
        return true;
    }();
    (void)warmed;
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        ++count;
    }
    return count;
}

namespace {

// Binds a socket to a random port from low to high; -1 when none was free.
int BindPortIn(std::uint16_t& port, int low, int high) {
    std::random_device seed;
    std::mt19937 random(seed());
    std::uniform_int_distribution<int> pick(low, high);
    // Each try takes a new socket and overwrites port, so port is meaningful only when a
    // descriptor is returned.
    for (int attempt = 0; attempt < 500; ++attempt) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return -1;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        port = static_cast<std::uint16_t>(pick(random));
        address.sin_port = htons(port);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
        ::close(fd);
    }
    return -1;
}

int BindLowPort(std::uint16_t& port) { return BindPortIn(port, 20000, 32767); }

}  // namespace

std::uint16_t FreeLoopbackPort() {
    std::uint16_t port = 0;
    // Once the socket is closed another process may take the port before the caller binds it, so a
    // caller must be ready to try again.
    const int fd = BindLowPort(port);
    if (fd < 0) throw std::runtime_error("cannot find a free loopback port below 32768");
    ::close(fd);
    return port;
}

std::uint16_t FreeHighLoopbackPort() {
    std::uint16_t port = 0;
    const int fd = BindPortIn(port, 61000, 65535);
    if (fd < 0) throw std::runtime_error("cannot find a free loopback port from 61000 on");
    ::close(fd);
    return port;
}

TClosedPort::TClosedPort() {
    fd_ = BindLowPort(port_);
    if (fd_ < 0) throw std::runtime_error("cannot find a free loopback port below 32768");
}

TClosedPort::~TClosedPort() { ::close(fd_); }

TSilentListener::TSilentListener() {
    fd_ = BindLowPort(port_);
    if (fd_ < 0) throw std::runtime_error("cannot find a free loopback port below 32768");
    // No destructor runs for a constructor that throws, so the socket is closed by hand on this
    // path.
    if (::listen(fd_, 16) != 0) {
        ::close(fd_);
        throw std::runtime_error("cannot listen on a loopback port");
    }
}

TSilentListener::~TSilentListener() { ::close(fd_); }

bool TSilentListener::Contacted() const {
    // A listening socket polls readable while a connection waits in its backlog; the zero timeout
    // makes this a check, not a wait.
    pollfd p{fd_, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN) != 0;
}

TScopedEnv::TScopedEnv(std::string name, std::optional<std::string> value)
    : name_(std::move(name)) {
    // Copied before the change, since setenv may invalidate getenv's pointer. old_ stays empty for
    // an unset variable, which the destructor thereby tells from one set to an empty string.
    if (const char* old = std::getenv(name_.c_str())) old_ = old;
    if (value) {
        ::setenv(name_.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

TScopedEnv::~TScopedEnv() {
    if (old_) {
        ::setenv(name_.c_str(), old_->c_str(), 1);
    } else {
        ::unsetenv(name_.c_str());
    }
}

}  // namespace VelkoraTest
