// velkora-tiles prefetch against a server that asks it to wait (429 and 503
// with Retry-After), and its progress as the user sees it: a bar redrawn in
// place on a terminal, plain lines in a file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include <tests/support/FaultTileServer.h>
#include <tests/support/Fixtures.h>
#include <tests/support/Process.h>

#include "TilesRun.h"

namespace VelkoraTest {
namespace {

using namespace std::chrono_literals;

// The tiles of kSmallBox.
const std::vector<std::string> kSmallBoxTiles = {"9/309/160.png", "10/618/320.png", "10/619/320.png",
                                                 "10/618/321.png", "10/619/321.png"};

std::string CacheName(const TTempDir& cache, const std::string& tile) {
    std::string name = tile;
    for (char& c : name) {
        if (c == '/') c = '_';
    }
    return cache.File(name);
}

// The lines of text, each without its '\n'; a last piece without one is a
// line too.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

class PrefetchWaitTest : public ::testing::Test {
protected:
    // The five tiles of kSmallBox from server into cache.
    static std::vector<std::string> Args(const std::string& server, const char* connections,
                                         const TTempDir& cache) {
        return {VELKORA_TILES, "prefetch", "--bbox",  kSmallBox,    "--zooms",       "9-10",
                "--server",    server,     "--cache", cache.Path(), "--connections", connections};
    }

    // Standard output into a file.
    TRun RunToFile(const std::vector<std::string>& args) {
        return RunToFiles(args, logs_.File("out"), logs_.File("err"));
    }

    // Standard output on a pseudo-terminal, read as it comes. Raw, so the
    // bytes read are the bytes written: no '\n' turned into "\r\n".
    TRun RunOnTerminal(const std::vector<std::string>& args) {
        int master = -1, slave = -1;
        termios raw{};
        ::cfmakeraw(&raw);
        if (::openpty(&master, &slave, nullptr, &raw, nullptr) != 0) {
            ADD_FAILURE() << "openpty: " << std::strerror(errno);
            return {};
        }
        ::fcntl(master, F_SETFD, FD_CLOEXEC);
        ::fcntl(slave, F_SETFD, FD_CLOEXEC);
        const char* name = ::ttyname(slave);
        if (name == nullptr) {
            ADD_FAILURE() << "ttyname: " << std::strerror(errno);
            ::close(master);
            ::close(slave);
            return {};
        }
        const std::string terminal = name;
        const std::string err = logs_.File("err");
        TRun r;
        {
            TChildProcess child(args, terminal, err);
            // The child has its own descriptor by now; with ours closed, the
            // master reads EIO once the child's is gone and all is read.
            ::close(slave);
            const auto deadline = std::chrono::steady_clock::now() + 60s;
            char buffer[4096];
            for (;;) {
                pollfd p{master, POLLIN, 0};
                if (::poll(&p, 1, 50) > 0) {
                    const ssize_t n = ::read(master, buffer, sizeof buffer);
                    if (n > 0) {
                        r.Out.append(buffer, std::size_t(n));
                        continue;
                    }
                    if (n < 0 && errno == EINTR) continue;
                    break;  // EIO: no writer is left
                }
                if (std::chrono::steady_clock::now() >= deadline) break;
            }
            r.Exit = child.Wait(10s).value_or(-1);
        }
        ::close(master);
        r.Err = ReadFile(err).value_or("");
        return r;
    }

    TFaultTileServer server_;
    TTempDir cache_, logs_;
};

TEST_F(PrefetchWaitTest, WaitsOutEveryRefusalOfItsHostAndThenStoresEveryTile) {
    // Each tile's path is refused for a second from its first request:
    // a tool that waits asks for each exactly twice, one that gives up
    // once, one that hammers the host more often.
    for (const char* status : {"429", "503"}) {
        SCOPED_TRACE(status);
        TTempDir cache;
        server_.ClearRequests();
        const std::string base = server_.Url(std::string("hold-off/") + status + "/1");
        const TRun r = RunToFile(Args(base, "2", cache));
        ASSERT_EQ(r.Exit, 0) << r.Out << r.Err;
        EXPECT_NE(r.Out.find("prefetch: done: 5 downloaded, 0 fresh in the cache, 0 failed"), std::string::npos)
            << r.Out;
        EXPECT_EQ(r.Out.find("first failure"), std::string::npos) << r.Out;
        for (const std::string& tile : kSmallBoxTiles) {
            const std::string path = std::string("hold-off/") + status + "/1/" + tile;
            const auto requests = server_.RequestsFor(path);
            EXPECT_EQ(requests.size(), 2u) << path;
            EXPECT_EQ(ReadFile(CacheName(cache, tile)), TFaultTileServer::ExpectedBody(path)) << tile;
        }
        EXPECT_EQ(server_.Requests().size(), 2 * kSmallBoxTiles.size());
    }
}

TEST_F(PrefetchWaitTest, InAFileItWritesPlainLinesThatTellTheWait) {
    // The host's first request is refused for two seconds, so at least one
    // of the once-a-second lines falls inside the wait.
    const std::string base = server_.Url("once-429/2/delay/100");
    const TRun r = RunToFile(Args(base, "1", cache_));
    ASSERT_EQ(r.Exit, 0) << r.Out << r.Err;
    EXPECT_EQ(r.Out.find('\r'), std::string::npos) << r.Out;
    EXPECT_EQ(r.Out.find('\033'), std::string::npos) << r.Out;
    ASSERT_FALSE(r.Out.empty());
    EXPECT_EQ(r.Out.back(), '\n');

    const std::regex progress(R"(prefetch: (\d+)/5 tiles, .* tiles/s, .* left(, server asks to wait (\d+) s)?)");
    int lines = 0, waiting = 0;
    long last = -1;
    for (const std::string& line : Lines(r.Out)) {
        std::smatch m;
        if (!std::regex_match(line, m, progress)) continue;
        ++lines;
        const long done = std::stol(m[1]);
        EXPECT_GE(done, last) << line;
        last = done;
        if (m[2].matched) {
            // A wait still running is never "0 s", nor more than was asked.
            ++waiting;
            EXPECT_GE(std::stol(m[3]), 1) << line;
            EXPECT_LE(std::stol(m[3]), 2) << line;
            EXPECT_LT(done, 5) << line;
        }
    }
    EXPECT_GE(lines, 2) << r.Out;
    EXPECT_GE(waiting, 1) << r.Out;
    EXPECT_EQ(last, 5) << r.Out;
    EXPECT_NE(r.Out.find("\nprefetch: done: 5 downloaded, 0 fresh in the cache, 0 failed"), std::string::npos)
        << r.Out;
    EXPECT_EQ(server_.Requests().size(), 6u);
    for (const std::string& tile : kSmallBoxTiles) {
        EXPECT_EQ(ReadFile(CacheName(cache_, tile)), TFaultTileServer::ExpectedBody("once-429/2/delay/100/" + tile))
            << tile;
    }
}

TEST_F(PrefetchWaitTest, OnATerminalItRedrawsOneBarInPlaceUpToTheLastTile) {
    // A second's wait, then a tile every 300 ms: the bar is redrawn five
    // times a second, so it shows the wait and the region part done.
    const std::string base = server_.Url("once-429/1/delay/300");
    const TRun r = RunOnTerminal(Args(base, "1", cache_));
    ASSERT_EQ(r.Exit, 0) << r.Out << r.Err;

    // The heading, then frames each begun by '\r' and ended by erasing the
    // rest of the line, then one '\n' before the summary.
    const auto first = r.Out.find('\r');
    ASSERT_NE(first, std::string::npos) << r.Out;
    ASSERT_GT(first, 0u) << r.Out;
    EXPECT_EQ(r.Out.rfind("prefetch: 5 tiles, zooms 9-10, ", 0), 0u) << r.Out;
    EXPECT_EQ(r.Out[first - 1], '\n');
    const auto summary = r.Out.find("\nprefetch: done: ");
    ASSERT_NE(summary, std::string::npos) << r.Out;
    EXPECT_EQ(r.Out.find("\nprefetch: done: 5 downloaded, 0 fresh in the cache, 0 failed", summary), summary)
        << r.Out;
    const std::string frames = r.Out.substr(first, summary - first);
    EXPECT_EQ(frames.find('\n'), std::string::npos) << frames;

    const std::regex frame(
        R"(\[(#*)(-*)\] (\d+)/5 tiles, .* tiles/s, .* left(, server asks to wait (\d+) s)?\x1b\[K)");
    int count = 0, partial = 0, waiting = 0;
    long last = -1;
    std::string lastFrame;
    for (std::size_t at = 0; at < frames.size();) {
        ASSERT_EQ(frames[at], '\r');
        const auto next = frames.find('\r', at + 1);
        lastFrame = frames.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
        at = next == std::string::npos ? frames.size() : next;
        std::smatch m;
        ASSERT_TRUE(std::regex_match(lastFrame, m, frame)) << lastFrame;
        ++count;
        const long done = std::stol(m[3]);
        // The bar is 30 wide and filled in proportion to the count beside it.
        EXPECT_EQ(m[1].length() + m[2].length(), 30) << lastFrame;
        EXPECT_EQ(m[1].length(), 30 * done / 5) << lastFrame;
        EXPECT_GE(done, last) << lastFrame;
        last = done;
        if (done > 0 && done < 5) ++partial;
        if (m[4].matched) {
            ++waiting;
            EXPECT_EQ(m[5].str(), "1") << lastFrame;
        }
    }
    EXPECT_GE(count, 3) << frames;
    EXPECT_GE(partial, 1) << frames;
    EXPECT_GE(waiting, 1) << frames;
    EXPECT_EQ(lastFrame.rfind("[##############################] 5/5 tiles, ", 0), 0u) << lastFrame;
    EXPECT_EQ(lastFrame.find("server asks to wait"), std::string::npos) << lastFrame;

    EXPECT_EQ(server_.Requests().size(), 6u);
    for (const std::string& tile : kSmallBoxTiles) {
        const std::string path = "once-429/1/delay/300/" + tile;
        EXPECT_EQ(ReadFile(CacheName(cache_, tile)), TFaultTileServer::ExpectedBody(path)) << tile;
    }
}

}  // namespace
}  // namespace VelkoraTest
