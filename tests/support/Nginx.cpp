// nginx run in the foreground for the tests, with its own prefix.
#include <tests/support/Nginx.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace VelkoraTest {

// Runs nginx from a generated configuration and measures its traffic from the access log. The
// constructor hands server_ a launch whose Command writes nginx.conf for the port it is given, so
// a retry on another port gets a fresh file. The lambda captures locals by reference, which holds
// because Start finishes before the constructor returns. Requests parses the log anew on each
// call, and AwaitRequests, MostAtOnce and ConnectionsUsed are built on it, so call AwaitRequests
// before relying on the figures.
TNginx::TNginx(TOptions options) {
    if (options.Certificate == nullptr) throw std::runtime_error("the test nginx needs a certificate");
    const TTempDir& folder = server_.Folder();
    const std::string root = options.Root.empty() ? folder.File("root") : options.Root;
    if (options.Root.empty()) ::mkdir(root.c_str(), 0700);
    ::mkdir(folder.File("tmp").c_str(), 0700);
    const std::string config = folder.File("nginx.conf");
    TServerProcess::TLaunch launch;
    launch.Name = "nginx";
    launch.FailureLogs = {"stderr", "error.log"};
    launch.Command = [&](std::uint16_t port) {
        {
            // The inner block closes the stream, and so flushes the file, before the command line
            // is returned and nginx reads it.
            const std::string tmp = folder.File("tmp");
            std::ofstream out(config, std::ios::trunc);
            out << "load_module " << VELKORA_TEST_NGINX_ECHO << ";\n"
                << "worker_processes 1;\n"
                << "pid " << folder.File("nginx.pid") << ";\n"
                << "error_log " << folder.File("error.log") << ";\n"
                << "events { worker_connections 1024; }\n"
                << "http {\n"
                << "  log_format tiles '$connection $server_protocol $status $request_uri $msec $request_time';\n"
                << "  access_log " << folder.File("access.log") << " tiles;\n"
                << "  client_body_temp_path " << tmp << "; proxy_temp_path " << tmp << ";\n"
                << "  fastcgi_temp_path " << tmp << "; uwsgi_temp_path " << tmp << "; scgi_temp_path " << tmp
                << ";\n";
            if (options.KeepaliveRequests > 0) out << "  keepalive_requests " << options.KeepaliveRequests << ";\n";
            if (options.MaxConcurrentStreams > 0) {
                out << "  http2_max_concurrent_streams " << options.MaxConcurrentStreams << ";\n";
            }
            // For "/sleep/0.02/a.png" the regex takes seconds = 0.02 and rest = "/a.png", and
            // echo_exec then serves "/a.png" internally. The log's $request_uri still shows the
            // path as the client sent it.
            out << "  server {\n"
                << "    listen 127.0.0.1:" << port << " ssl"
                << (options.Http2 == THttp2Offer::Offered ? " http2" : "") << ";\n"
                << "    ssl_certificate " << options.Certificate->CertFile() << ";\n"
                << "    ssl_certificate_key " << options.Certificate->KeyFile() << ";\n"
                << "    root " << root << ";\n"
                << "    location ~ ^/sleep/(?<seconds>[0-9.]+)(?<rest>/.*)$ { echo_sleep $seconds; echo_exec $rest; }\n"
                << "    location /reset/ { return 444; }\n"
                << "  }\n"
                << "}\n";
        }
        // Without a daemon or a master process, the spawned PID is the server itself, so stopping
        // that PID stops nginx.
        return std::vector<std::string>{VELKORA_TEST_NGINX, "-p", folder.Path(), "-c", config, "-g",
                                        "daemon off; master_process off;"};
    };
    server_.Start(launch);
}

std::string TNginx::BaseUrl() const { return "https://127.0.0.1:" + std::to_string(server_.Port()); }

std::string TNginx::Url(const std::string& path) const {
    // Both "a" and "/a" become "/a", and an empty path becomes "/".
    return BaseUrl() + (path.rfind('/', 0) == 0 ? path : "/" + path);
}

std::vector<TNginx::TLogLine> TNginx::Requests() const {
    std::vector<TLogLine> lines;
    std::ifstream in(server_.Folder().File("access.log"));
    std::string text;
    while (std::getline(in, text)) {
        std::istringstream fields(text);
        TLogLine line;
        double took = 0;
        // The fields must stay in the order of log_format above. nginx logs the end time and the
        // duration, so End 100.520 with took 0.020 gives Start 100.500. A line that does not parse
        // is left out.
        if (fields >> line.Connection >> line.Protocol >> line.Status >> line.Uri >> line.End >> took) {
            line.Start = line.End - took;
            lines.push_back(line);
        }
    }
    return lines;
}

bool TNginx::AwaitRequests(std::size_t count) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (Requests().size() < count) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

int TNginx::MostAtOnce(long connection) const {
    std::vector<std::pair<double, int>> edges;
    for (const TLogLine& line : Requests()) {
        if (connection >= 0 && line.Connection != connection) continue;
        // The cut-off keeps the shortened span positive: a 6 ms request still has 2 ms, so its +1
        // comes before its -1.
        if (line.End - line.Start < 0.005) continue;
        edges.emplace_back(line.Start + 0.002, +1);
        edges.emplace_back(line.End - 0.002, -1);
    }
    // At equal times -1 sorts before +1, so requests that merely touch do not count as
    // overlapping. Spans of 0 to 20 ms and 10 to 30 ms give +1 at 2, +1 at 12, -1 at 18 and -1 at
    // 28: at most two at once.
    std::sort(edges.begin(), edges.end());
    int now = 0;
    int most = 0;
    for (const auto& [at, step] : edges) most = std::max(most, now += step);
    return most;
}

int TNginx::ConnectionsUsed() const {
    std::set<long> connections;
    for (const TLogLine& line : Requests()) connections.insert(line.Connection);
    return static_cast<int>(connections.size());
}

}  // namespace VelkoraTest
