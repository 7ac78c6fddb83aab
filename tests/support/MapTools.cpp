/*
 * Builds a map tool's command line in a fixed order, choosing by the tool's name how the run is
 * made to end.
 */
#include <tests/support/MapTools.h>

namespace VelkoraTest {

std::vector<std::string> MapToolArgv(const TMapTool& tool, const TTempDir& dir,
                                     const std::vector<std::string>& common, int exitAfterMs,
                                     const std::vector<std::string>& extra) {
    std::vector<std::string> argv = {tool.path};
    argv.insert(argv.end(), common.begin(), common.end());
    // Converted to std::string so that the text is compared, not the two pointers.
    if (std::string(tool.name) == "velkmap-render") {
        argv.insert(argv.end(), {"--output", dir.File("out.png")});
    } else {
        argv.insert(argv.end(), {"--exit-after", std::to_string(exitAfterMs)});
    }
    argv.insert(argv.end(), extra.begin(), extra.end());
    return argv;
}

}  // namespace VelkoraTest
