// squid for the tests, configured for loopback only and no name servers.
#include <tests/support/Squid.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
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

std::string Output(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
        ::pclose(pipe);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

}  // namespace

TSquid::TSquid(TOptions options) : folder_(std::make_unique<TTempDir>()) {
    // squid drops to its own user: it must read its files and write its logs.
    ::chmod(folder_->Path().c_str(), 0777);
    const std::string config = folder_->File("squid.conf");
    if (options.Auth == TAuth::Digest) {
        WriteFile(folder_->File("digest.pw"), options.User + ":" + options.Password + "\n");
    } else if (options.Auth == TAuth::Basic) {
        const std::string hash = Output(std::string(VELKORA_TEST_OPENSSL) + " passwd -apr1 '" + options.Password + "'");
        WriteFile(folder_->File("basic.pw"), options.User + ":" + hash + "\n");
    }
    std::string failure;
    for (int attempt = 0; attempt < 5 && port_ == 0; ++attempt) {
        const std::uint16_t port = FreeLoopbackPort();
        {
            std::ofstream out(config, std::ios::trunc);
            out << "http_port 127.0.0.1:" << port << "\n"
                << "pid_filename " << folder_->File("squid.pid") << "\n"
                << "logformat velkora %rm %ru %>Hs %Ss\n"
                << "access_log stdio:" << folder_->File("access.log") << " velkora\n"
                << "cache_log " << folder_->File("cache.log") << "\n"
                << "cache_store_log none\n"
                << "coredump_dir " << folder_->Path() << "\n"
                << "dns_nameservers 127.0.0.1\n"
                << "shutdown_lifetime 0 seconds\n"
                << "cache_mem 16 MB\n"
                << "maximum_object_size_in_memory 1 MB\n";
            if (!options.Cache) out << "cache deny all\n";
            if (options.Auth == TAuth::Digest) {
                out << "auth_param digest program /usr/lib/squid/digest_file_auth " << folder_->File("digest.pw") << "\n"
                    << "auth_param digest realm velkora-tests\n"
                    << "auth_param digest children 2\n";
            } else if (options.Auth == TAuth::Basic) {
                out << "auth_param basic program /usr/lib/squid/basic_ncsa_auth " << folder_->File("basic.pw") << "\n"
                    << "auth_param basic realm velkora-tests\n"
                    << "auth_param basic children 2\n";
            }
            if (options.Auth != TAuth::None) {
                out << "acl users proxy_auth REQUIRED\n"
                    << "http_access allow users\n"
                    << "http_access deny all\n";
            } else {
                out << "http_access allow all\n";
            }
        }
        ::chmod(config.c_str(), 0644);
        for (const char* name : {"digest.pw", "basic.pw"}) ::chmod(folder_->File(name).c_str(), 0644);
        process_ = TChildProcess({VELKORA_TEST_SQUID, "-N", "-f", config}, folder_->File("stdout"),
                                 folder_->File("stderr"));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < deadline && process_.Running()) {
            if (Accepts(port)) {
                port_ = port;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (port_ == 0) {
            failure = ReadFile(folder_->File("cache.log")).value_or("") + ReadFile(folder_->File("stderr")).value_or("");
            process_.Stop();
        }
    }
    if (port_ == 0) throw std::runtime_error("squid did not start: " + failure);
}

TSquid::~TSquid() { process_.Stop(); }

std::vector<std::string> TSquid::Requests() const {
    const auto read = [this] {
        std::vector<std::string> lines;
        std::ifstream in(folder_->File("access.log"));
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty()) lines.push_back(line);
        }
        return lines;
    };
    auto lines = read();
    for (int k = 0; k < 40; ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        auto again = read();
        if (again == lines) break;
        lines = std::move(again);
    }
    return lines;
}

}  // namespace VelkoraTest
