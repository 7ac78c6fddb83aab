// The map tools run as processes by the tests: one command line for each
// tool that ends by itself and needs no display.
#pragma once

#include <string>
#include <vector>

#include <tests/support/Fixtures.h>

namespace VelkoraTest {

struct TMapTool {
    const char* name;
    const char* path;
};

// The tool, then `common`, then what makes it end by itself (the renderer
// writes dir/out.png; a windowed tool leaves after exitAfterMs), then
// `extra`.
std::vector<std::string> MapToolArgv(const TMapTool& tool, const TTempDir& dir,
                                     const std::vector<std::string>& common, int exitAfterMs,
                                     const std::vector<std::string>& extra);

}  // namespace VelkoraTest
