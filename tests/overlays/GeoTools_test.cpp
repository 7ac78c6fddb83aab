// --gpx and --geojson in every map tool: files that are no input refused
// with status 2 and the reason, and a good file drawn into the picture.
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tests/support/Fixtures.h>
#include <tests/support/MapTools.h>
#include <tests/support/Process.h>

namespace {

using namespace std::chrono_literals;
using VelkoraTest::ReadFile;

using TTool = VelkoraTest::TMapTool;
// The paths come from macros set by the build. The two window tools are listed only when their
// macro is defined, so the tests cover whatever was built. The name also heads each tool's error
// messages.
const TTool kTools[] = {
    {"velkmap-render", velkmap_render},
#ifdef velkmap_view
    {"velkmap-view", velkmap_view},
#endif
#ifdef velkmap_qt
    {"velkmap-qt", velkmap_qt},
#endif
};

// Every run stays offline with a cache inside the test's own folder, so a picture depends on
// neither the network nor an earlier test. The options under test come through extra.
std::vector<std::string> Argv(const TTool& tool, const VelkoraTest::TTempDir& dir,
                              const std::vector<std::string>& extra) {
    return VelkoraTest::MapToolArgv(tool, dir, {"--offline", "--cache", dir.File("cache"), "--size", "300x200"},
                                    300, extra);
}

// The variables are set before each test body and inherited by the tools it starts. SDL's dummy
// driver and Qt's offscreen platform let the window tools run without a display.
class GeoToolsTest : public testing::Test {
protected:
    VelkoraTest::TScopedEnv video_{"SDL_VIDEODRIVER", "dummy"};
    VelkoraTest::TScopedEnv qt_{"QT_QPA_PLATFORM", "offscreen"};
};

TEST_F(GeoToolsTest, RefusesFilesThatAreNoGoodInputWithStatus2) {
    VelkoraTest::TTempDir dir;
    const std::string fifo = dir.File("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string badGpx = dir.File("bad.gpx");
    VelkoraTest::WriteFile(badGpx, "<gpx>\n<wpt lat='1'/></gpx>");
    const std::string badJson = dir.File("bad.geojson");
    VelkoraTest::WriteFile(badJson, "{\"type\": \"Point\",\n \"coordinates\": [1, \"x\"]}");
    struct TRow {
        std::string option;
        std::string file;
        std::string message;
    };
    // Each message is looked for after the tool's name and a colon. The row for the pipe gives
    // only the start of the reason.
    const std::vector<TRow> rows = {
        {"--gpx", dir.Path(), "--gpx: '" + dir.Path() + "' is a folder, not a file"},
        {"--geojson", fifo, "--geojson: '" + fifo + "' is not a regular file"},
        {"--gpx", dir.File("none.gpx"), "--gpx: cannot read '" + dir.File("none.gpx") + "': No such file or directory"},
        {"--gpx", badGpx, "--gpx: " + badGpx + " line 2: expected a lon attribute on <wpt>"},
        {"--geojson", badJson, "--geojson: " + badJson + " line 2: expected a number in \"coordinates\", found a string"},
    };
    for (const TTool& tool : kTools) {
        for (const TRow& row : rows) {
            VelkoraTest::TChildProcess p(Argv(tool, dir, {row.option, row.file}), dir.File("out"), dir.File("err"));
            // A tool that opened the pipe would block, and the time limit turns that into a
            // failure.
            EXPECT_EQ(p.Wait(20s), 2) << tool.name << " " << row.option << " " << row.file;
            const std::string err = ReadFile(dir.File("err")).value_or("");
            // Searched for rather than compared whole, so a tool may print other lines around it.
            EXPECT_NE(err.find(std::string(tool.name) + ": " + row.message), std::string::npos)
                << tool.name << ": " << err;
        }
    }
}

// The same view with and without the file: the track and the waypoint
// change the picture, so the option reached the layer in every tool.
TEST_F(GeoToolsTest, EveryToolDrawsGpxAndGeoJson) {
    VelkoraTest::TTempDir dir;
    const std::string gpx = dir.File("t.gpx");
    VelkoraTest::WriteFile(gpx, "<gpx><trk><trkseg><trkpt lat='55.7' lon='37.5'/><trkpt lat='55.8' lon='37.7'/>"
                                "</trkseg></trk><wpt lat='55.75' lon='37.6'><name>here</name></wpt></gpx>");
    const std::string geojson = dir.File("t.geojson");
    // Runs from north-west to south-east, across the GPX track, so the two files cannot give the
    // same picture.
    VelkoraTest::WriteFile(geojson, "{\"type\": \"LineString\", \"coordinates\": [[37.5, 55.8], [37.7, 55.7]]}");
    for (const TTool& tool : kTools) {
        SCOPED_TRACE(tool.name);
        // The renderer's picture is picked up as out.png without a further option, while the
        // others are told to save one with --screenshot.
        const bool render = std::string(tool.name) == "velkmap-render";
        const std::string picture = dir.File(render ? "out.png" : "shot.png");
        const auto run = [&](std::vector<std::string> extra) {
            if (!render) extra.insert(extra.end(), {"--screenshot", picture});
            // Without this, a run that wrote nothing would hand back the picture of the run
            // before.
            std::remove(picture.c_str());
            VelkoraTest::TChildProcess p(Argv(tool, dir, extra), dir.File("out"), dir.File("err"));
            EXPECT_EQ(p.Wait(30s), 0) << ReadFile(dir.File("err")).value_or("");
            return ReadFile(picture).value_or("");
        };
        const std::string plain = run({});
        const std::string withGpx = run({"--gpx", gpx});
        const std::string withGeoJson = run({"--geojson", geojson});
        // An empty plain picture would differ from any other, and the comparisons below would then
        // prove nothing.
        ASSERT_FALSE(plain.empty());
        EXPECT_NE(withGpx, plain);
        EXPECT_NE(withGeoJson, plain);
        // Shows that each option drew its own file, not merely that something changed.
        EXPECT_NE(withGeoJson, withGpx);
    }
}

}  // namespace
