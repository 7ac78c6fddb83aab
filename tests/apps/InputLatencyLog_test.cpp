// The viewer's input latency log: which present answers an input, and what
// a driver reads from the file.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include <platform/graphics/Bitmap.h>

#include <tests/support/Fixtures.h>

#include "InputLatencyLog.h"

namespace {

using namespace VelkmapView;

std::vector<std::string> Lines(const std::string& path) {
    std::vector<std::string> out;
    std::istringstream in(VelkoraTest::ReadFile(path).value_or(""));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

TEST(InputLatencyLog, OffWithoutTheVariable) {
    const VelkoraTest::TScopedEnv unset("VELKMAP_VIEW_INPUT_LOG", std::nullopt);
    TInputLatencyLog log;
    EXPECT_FALSE(log.Enabled());
}

TEST(InputLatencyLog, AnInputIsAnsweredByTheFirstFrameWhoseMapRowsDiffer) {
    VelkoraTest::TTempDir dir;
    const std::string path = dir.File("latency.log");
    {
        const VelkoraTest::TScopedEnv set("VELKMAP_VIEW_INPUT_LOG", path);
        TInputLatencyLog log;
        ASSERT_TRUE(log.Enabled());
        // 8 rows of map, 2 of status strip.
        Platform::TBitmap frame(6, 10);
        frame.Fill(0xFF102030u);
        log.Presented(frame, 8);

        log.Note(TInputKind::Wheel, SDL_GetTicks());
        log.Note(TInputKind::Key, SDL_GetTicks());
        log.Handled();
        log.Presenting();
        log.Presented(frame, 8);  // the same frame
        frame.ScanLine(9)[3] = 0xFF000000u;
        log.Presented(frame, 8);  // only the strip changed
        EXPECT_EQ(Lines(path).size(), 0u);

        frame.ScanLine(7)[5] = 0xFF000000u;  // the map's last row
        log.Presented(frame, 8);
        log.Note(TInputKind::DragStep, SDL_GetTicks());
        log.Presented(frame, 8);  // nothing new: the drag step still waits
    }
    const std::vector<std::string> lines = Lines(path);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].rfind("wheel changed event_ms=", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("key changed event_ms=", 0), 0u) << lines[1];
    for (const char* field : {" arrival_ms=", " handler_ms=", " present_ms=", " arrived_at="}) {
        EXPECT_NE(lines[1].find(field), std::string::npos) << field;
    }
}

}  // namespace
