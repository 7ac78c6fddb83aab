// What the tools tell a person when tiles of a load failed.
#include "LoadReport.h"

#include <platform/core/Files.h>

namespace VelkoraApp {

std::string LoadFailureText(const Velkmap::TLoadStats& stats, const std::string& cachePath) {
    if (stats.Failed() == 0) return {};
    const std::string of = std::to_string(stats.Failed()) + " of " + std::to_string(stats.Cells) + " tiles ";
    const std::string folder = Platform::NativePath(cachePath);
    switch (stats.FirstFailureKind) {
        case Velkmap::TTileOutcome::FailedStore:
            if (stats.FirstFailure.rfind("cannot create cache folder", 0) == 0) {
                return of + "could not be stored: cache folder " + folder +
                       " cannot be created (a file in its way, or no permission)";
            }
            return of + "could not be stored: cache folder " + folder + " is not writable (" +
                   stats.FirstFailure + ")";
        case Velkmap::TTileOutcome::FailedStatus:
            return of + "failed: the tile server refused them (" + stats.FirstFailure + ")";
        case Velkmap::TTileOutcome::Refused:
            return of + "were refused: not 256x256 PNG tiles (" + stats.FirstFailure + ")";
        default:
            return of + "could not be downloaded (" + stats.FirstFailure + ")";
    }
}

std::string LoadFailureShort(const Velkmap::TLoadStats& stats) {
    if (stats.Failed() == 0) return {};
    return std::to_string(stats.Failed()) + " tiles failed: " + stats.FirstFailure;
}

}  // namespace VelkoraApp
