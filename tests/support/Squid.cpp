// squid for the tests, configured for loopback only and no name servers.
#include <tests/support/Squid.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace VelkoraTest {

namespace {

// Runs squid as a loopback proxy from a generated configuration and reads back what it logged. The
// constructor first writes the password file for the chosen scheme, where Output captures the hash
// printed by the openssl command, without its line end. It then starts the server through server_,
// whose Command writes squid.conf for each port tried. Requests returns the access log's lines
// once the log has stopped growing.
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

TSquid::TSquid(TOptions options) {
    const TTempDir& folder = server_.Folder();
    // squid drops to its own user: it must read its files and write its logs.
    ::chmod(folder.Path().c_str(), 0777);
    const std::string config = folder.File("squid.conf");
    // The digest helper gets the password as plain text, the basic helper an Apache-style MD5
    // hash. Neither file depends on the port, so they are written once, outside Command.
    if (options.Auth == TAuth::Digest) {
        WriteFile(folder.File("digest.pw"), options.User + ":" + options.Password + "\n");
    } else if (options.Auth == TAuth::Basic) {
        const std::string hash = Output(std::string(VELKORA_TEST_OPENSSL) + " passwd -apr1 '" + options.Password + "'");
        WriteFile(folder.File("basic.pw"), options.User + ":" + hash + "\n");
    }
    TServerProcess::TLaunch launch;
    launch.Name = "squid";
    launch.FailureLogs = {"cache.log", "stderr"};
    launch.Patience = std::chrono::seconds(10);
    launch.Poll = std::chrono::milliseconds(20);
    launch.Command = [&](std::uint16_t port) {
        {
            // The block closes the file before squid reads it. With shutdown_lifetime at 0, squid
            // does not linger for open connections on SIGTERM, and so can end within the time Stop
            // allows before SIGKILL.
            std::ofstream out(config, std::ios::trunc);
            out << "http_port 127.0.0.1:" << port << "\n"
                << "pid_filename " << folder.File("squid.pid") << "\n"
                << "logformat velkora %rm %ru %>Hs %Ss\n"
                << "access_log stdio:" << folder.File("access.log") << " velkora\n"
                << "cache_log " << folder.File("cache.log") << "\n"
                << "cache_store_log none\n"
                << "coredump_dir " << folder.Path() << "\n"
                << "dns_nameservers 127.0.0.1\n"
                << "shutdown_lifetime 0 seconds\n"
                << "cache_mem 16 MB\n"
                << "maximum_object_size_in_memory 1 MB\n";
            if (!options.Cache) out << "cache deny all\n";
            if (options.Auth == TAuth::Digest) {
                out << "auth_param digest program /usr/lib/squid/digest_file_auth " << folder.File("digest.pw") << "\n"
                    << "auth_param digest realm velkora-tests\n"
                    << "auth_param digest children 2\n";
            } else if (options.Auth == TAuth::Basic) {
                out << "auth_param basic program /usr/lib/squid/basic_ncsa_auth " << folder.File("basic.pw") << "\n"
                    << "auth_param basic realm velkora-tests\n"
                    << "auth_param basic children 2\n";
            }
            if (options.Auth != TAuth::None) {
                // The first matching http_access rule decides, so the order matters: users who log
                // in are allowed, and the rest meet the deny.
                out << "acl users proxy_auth REQUIRED\n"
                    << "http_access allow users\n"
                    << "http_access deny all\n";
            } else {
                out << "http_access allow all\n";
            }
        }
        ::chmod(config.c_str(), 0644);
        // At most one of these files exists, depending on Auth; chmod on a missing one just fails,
        // and the result is ignored.
        for (const char* name : {"digest.pw", "basic.pw"}) ::chmod(folder.File(name).c_str(), 0644);
        // -N keeps squid in the foreground, so the spawned PID is the one to stop.
        return std::vector<std::string>{VELKORA_TEST_SQUID, "-N", "-f", config};
    };
    server_.Start(launch);
}

std::vector<std::string> TSquid::Requests() const {
    const auto read = [this] {
        std::vector<std::string> lines;
        std::ifstream in(server_.Folder().File("access.log"));
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty()) lines.push_back(line);
        }
        return lines;
    };
    // Reads until two readings 50 ms apart agree, for at most 40 rounds or about 2 s, then returns
    // the latest. An idle log costs one round, and a missing one gives an empty list.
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
