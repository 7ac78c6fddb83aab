// The tile server under hostile clients: a normal client's tile time alone,
// beside 100 clients that drip their header a line every 2 s, and beside
// 10,000 connections that send nothing; and a client revalidating its
// tiles with their ETags, answered 304, beside the same tiles sent whole. The server is velkora-tileserver as a
// process on loopback, its tiles already rendered, so the time is serving.
//
// Each of the 50 iterations is a batch of 100 requests, each on a fresh connection (as a
// tile loader makes when its keep-alive is gone: connect, GET, read the whole
// answer, reset) and the iteration's time is the batch's median request; the
// p99_ms counter is the 99th percentile over every request of the run.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <tests/support/Fixtures.h>
#include <tests/support/Process.h>

namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

constexpr int kBatch = 100;

// A connected socket, closed with a reset so that no TIME_WAIT is left to
// use up the loopback's ports over many runs.
class TConnection {
public:
    explicit TConnection(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(std::uint16_t(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ < 0 || ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            if (fd_ >= 0) ::close(fd_);
            throw std::runtime_error("cannot connect to the tile server");
        }
    }
    ~TConnection() {
        const linger reset{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        ::close(fd_);
    }
    TConnection(const TConnection&) = delete;
    TConnection& operator=(const TConnection&) = delete;

    void Send(const std::string& bytes) const { (void)::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    // Reads one answer of `status` to its last body byte; false when it does
    // not come. The answer's bytes, header included, in Received().
    bool ReadAnswer(const char* status = "200") {
        std::string& got = received_;
        got.clear();
        char buffer[16384];
        std::size_t headerEnd = std::string::npos, length = 0;
        for (;;) {
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) return false;
            got.append(buffer, std::size_t(n));
            if (headerEnd == std::string::npos && (headerEnd = got.find("\r\n\r\n")) != std::string::npos) {
                const auto at = got.find("Content-Length: ");
                if (at == std::string::npos || got.compare(0, 12, std::string("HTTP/1.1 ") + status) != 0) return false;
                length = std::strtoul(got.c_str() + at + 16, nullptr, 10);
            }
            if (headerEnd != std::string::npos && got.size() >= headerEnd + 4 + length) return true;
        }
    }

    const std::string& Received() const { return received_; }

private:
    int fd_;
    std::string received_;
};

// velkora-tileserver with room for every connection of the runs and time-outs
// longer than the runs, so the hostile clients stay for the whole of them.
class TServerProcess {
public:
    TServerProcess() {
        process_ = VelkoraTest::TChildProcess({VELKORA_TILESERVER, "--quiet", "--max-connections", "12000",
                                               "--client-timeout-ms", "600000"},
                                              dir_.File("out"), dir_.File("err"));
        const std::string marker = "listening on http://127.0.0.1:";
        for (const auto deadline = TClock::now() + 30s; TClock::now() < deadline;) {
            const std::string out = VelkoraTest::ReadFile(dir_.File("out")).value_or("");
            if (const auto at = out.find(marker); at != std::string::npos && out.find('\n', at) != std::string::npos) {
                port_ = std::atoi(out.c_str() + at + marker.size());
                return;
            }
            std::this_thread::sleep_for(20ms);
        }
        throw std::runtime_error("the tile server did not listen");
    }
    int Port() const { return port_; }
    std::size_t Descriptors() const {
        const auto folder = "/proc/" + std::to_string(process_.Pid()) + "/fd";
        return std::size_t(std::distance(std::filesystem::directory_iterator(folder), {}));
    }

private:
    VelkoraTest::TTempDir dir_;
    VelkoraTest::TChildProcess process_;
    int port_ = 0;
};

TServerProcess& Server() {
    static TServerProcess server;
    return server;
}

std::string TilePath(int i) {
    // The demo's view: 30 tiles around Moscow at zoom 10.
    return "/10/" + std::to_string(616 + i % 6) + "/" + std::to_string(317 + i / 6 % 5) + ".png";
}

// Renders the tiles once, so every measured request is served from memory;
// their ETags, by TilePath's index.
const std::vector<std::string>& WarmTiles() {
    static const std::vector<std::string> tags = [] {
        std::vector<std::string> found;
        for (int i = 0; i < 30; ++i) {
            TConnection c(Server().Port());
            c.Send("GET " + TilePath(i) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
            if (!c.ReadAnswer()) throw std::runtime_error("the tile server did not answer " + TilePath(i));
            const std::string& got = c.Received();
            const auto at = got.find("ETag: ");
            if (at == std::string::npos) throw std::runtime_error("the tile server sent no ETag");
            found.push_back(got.substr(at + 6, got.find("\r\n", at) - at - 6));
        }
        return found;
    }();
    return tags;
}

enum class TAsk { Whole, Revalidate };

void MeasureNormalClient(benchmark::State& state, TAsk ask = TAsk::Whole) {
    const std::vector<std::string>& tags = WarmTiles();
    std::vector<double> all;
    double received = 0;
    int next = 0;
    for (auto _ : state) {
        std::vector<double> batch;
        for (int i = 0; i < kBatch; ++i, ++next) {
            const std::string condition =
                ask == TAsk::Revalidate ? "If-None-Match: " + tags[std::size_t(next % 30)] + "\r\n" : "";
            const auto start = TClock::now();
            TConnection c(Server().Port());
            c.Send("GET " + TilePath(next) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + condition + "\r\n");
            if (!c.ReadAnswer(ask == TAsk::Revalidate ? "304" : "200")) {
                state.SkipWithError("a tile was not answered as asked");
                return;
            }
            received += double(c.Received().size());
            batch.push_back(std::chrono::duration<double>(TClock::now() - start).count());
        }
        all.insert(all.end(), batch.begin(), batch.end());
        std::nth_element(batch.begin(), batch.begin() + kBatch / 2, batch.end());
        state.SetIterationTime(batch[kBatch / 2]);
    }
    std::sort(all.begin(), all.end());
    state.counters["p99_ms"] = 1e3 * all[std::min(all.size() - 1, all.size() * 99 / 100)];
    state.counters["p50_ms"] = 1e3 * all[all.size() / 2];
    state.counters["server_fds"] = double(Server().Descriptors());
    state.counters["answer_bytes"] = received / double(all.size());
}

void BM_TileAlone(benchmark::State& state) { MeasureNormalClient(state); }

// The same tiles asked with their ETags: 304, header only.
void BM_TileRevalidated(benchmark::State& state) { MeasureNormalClient(state, TAsk::Revalidate); }

// 100 clients each send a request line, then one header line every 2 s
// and never the end of the header.
void BM_TileBesideSlowClients(benchmark::State& state) {
    std::vector<std::unique_ptr<TConnection>> slow;
    for (int i = 0; i < 100; ++i) {
        slow.push_back(std::make_unique<TConnection>(Server().Port()));
        slow.back()->Send("GET " + TilePath(i) + " HTTP/1.1\r\n");
    }
    std::atomic<bool> done{false};
    std::thread drip([&] {
        for (int line = 0; !done; ++line) {
            for (const auto& c : slow) c->Send("X-Line-" + std::to_string(line) + ": slow\r\n");
            for (int i = 0; i < 20 && !done; ++i) std::this_thread::sleep_for(100ms);
        }
    });
    MeasureNormalClient(state);
    done = true;
    drip.join();
}

// 10,000 connections that send nothing, opened once and kept to the end of
// the program: reopening them for every run would only measure connecting.
void BM_TileBesideIdleConnections(benchmark::State& state) {
    static std::vector<std::unique_ptr<TConnection>> idle;
    if (idle.empty()) {
        rlimit files{};
        ::getrlimit(RLIMIT_NOFILE, &files);
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
        if (files.rlim_cur < 10000 + 256) {
            state.SkipWithError("fewer than 10,256 descriptors allowed (ulimit -Hn)");
            return;
        }
        for (int i = 0; i < 10000; ++i) idle.push_back(std::make_unique<TConnection>(Server().Port()));
        // Measured once the server holds them all, not while it accepts.
        for (const auto deadline = TClock::now() + 30s; Server().Descriptors() < 10000 && TClock::now() < deadline;) {
            std::this_thread::sleep_for(20ms);
        }
    }
    MeasureNormalClient(state);
}

}  // namespace

// A fixed count: the framework would size the run by the median alone and
// make a hundred times the requests it means to.
BENCHMARK(BM_TileAlone)->UseManualTime()->Iterations(50)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TileRevalidated)->UseManualTime()->Iterations(50)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TileBesideSlowClients)->UseManualTime()->Iterations(50)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TileBesideIdleConnections)->UseManualTime()->Iterations(50)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
