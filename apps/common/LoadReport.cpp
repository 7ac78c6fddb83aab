// What the tools tell a person when tiles of a load failed.
#include "LoadReport.h"

#include <platform/core/Files.h>

namespace VelkoraApp {

std::string BackoffText(const Velkmap::TLoadStats& stats) {
    if (stats.BackedOff == 0) return {};
    return "server asks to wait " + std::to_string(stats.BackoffSeconds) + " s";
}

std::string LoadFailureText(const Velkmap::TLoadStats& stats, const std::string& cachePath) {
    if (stats.Failed() == 0) {
        if (stats.BackedOff == 0) return {};
        return std::to_string(stats.BackedOff) + " of " + std::to_string(stats.Cells) +
               " tiles are not loaded yet: the " + BackoffText(stats);
    }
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
        case Velkmap::TTileOutcome::Forbidden:
            return of + "were forbidden by the tile server (" + stats.ForbiddenReason + ")";
        case Velkmap::TTileOutcome::Refused:
            return of + "were refused: not " + std::to_string(stats.TileSize) + "x" + std::to_string(stats.TileSize) +
                   " PNG tiles (" + stats.FirstFailure + ")";
        default:
            return of + "could not be downloaded (" + stats.FirstFailure + ")";
    }
}

std::string LoadFailureShort(const Velkmap::TLoadStats& stats) {
    std::string text;
    if (stats.Failed() > 0) text = std::to_string(stats.Failed()) + " tiles failed: " + stats.FirstFailure;
    if (stats.BackedOff > 0) text += (text.empty() ? "" : "; ") + BackoffText(stats);
    return text;
}

}  // namespace VelkoraApp
