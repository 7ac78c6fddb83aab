// velkmap-render against velkora-tileserver: once the tiles' max-age has
// passed, a second load revalidates every cell and gets 304s, not tiles.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <tests/support/Fixtures.h>
#include <tests/support/Process.h>

namespace {

using namespace std::chrono_literals;
using VelkoraTest::ReadFile;

// Runs the render tool twice against one tile server and checks the outcome from three sides: the
// tool's summary line, the server's request log and the two images. The test first polls the
// server's output for its port, since both runs need it in their URL. The runs share one cache
// folder, and the pause between them outlasts the max-age, so the second run finds the tiles
// stored but expired.
std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(TileServerRevalidationTest, ASecondLoadAfterExpiryGetsA304ForEveryCell) {
    VelkoraTest::TTempDir dir;
    VelkoraTest::TChildProcess server({VELKORA_TILESERVER, "--max-age", "1"}, dir.File("server.out"),
                                      dir.File("server.err"));
    int port = 0;
    const std::string marker = "listening on http://127.0.0.1:";
    for (const auto deadline = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < deadline;) {
        const std::string out = ReadFile(dir.File("server.out")).value_or("");
        // The newline after the marker shows that the line is complete. Without that check a
        // half-written port, such as 80 of 8080, could be parsed.
        if (const auto at = out.find(marker); at != std::string::npos && out.find('\n', at) != std::string::npos) {
            port = std::atoi(out.c_str() + at + marker.size());
            break;
        }
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_NE(port, 0) << ReadFile(dir.File("server.err")).value_or("");

    const auto render = [&](const char* name) {
        VelkoraTest::TChildProcess p({VELKMAP_RENDER, "--server", "http://127.0.0.1:" + std::to_string(port),
                                      "--cache", dir.File("cache"), "--size", "600x400", "--lat", "50", "--lon",
                                      "10", "--zoom", "5", "--output", dir.File(std::string(name) + ".png")},
                                     dir.File(std::string(name) + ".out"), dir.File(std::string(name) + ".err"));
        EXPECT_EQ(p.Wait(60s), 0) << ReadFile(dir.File(std::string(name) + ".err")).value_or("");
        return ReadFile(dir.File(std::string(name) + ".out")).value_or("");
    };
    EXPECT_NE(render("first").find("25 tiles: 0 cached, 25 downloaded"), std::string::npos);
    // Past the max-age of one second, by the second the server's dates count.
    std::this_thread::sleep_for(2100ms);
    EXPECT_NE(render("second").find("25 tiles: 25 cached, 0 downloaded, 25 of the cached ones being revalidated"),
              std::string::npos);
    // The revalidations run behind the blocking load; the server has them
    // all once the tool has ended.
    const std::string log = ReadFile(dir.File("server.out")).value_or("");
    // The leading newline ties the match to the start of a log line, and /5/ to the zoom asked
    // for. The log spans both runs, so a tile downloaded again by the second would lift this count
    // above 25.
    EXPECT_EQ(Count(log, "\n200 /5/"), 25u) << log;
    EXPECT_EQ(Count(log, "\n304 /5/"), 25u) << log;
    EXPECT_EQ(ReadFile(dir.File("first.png")), ReadFile(dir.File("second.png")));
}

}  // namespace
