// Reading --bbox and --zooms, with messages that say what is wrong.
#include "RegionArgs.h"

#include <cstdio>
#include <string>

#include <platform/core/Exceptions.h>

namespace VelkoraTiles {

namespace {

// Hands each argument's text to a Tilepipe reader and raises Platform::EArgumentError when the
// reader refuses it. Messages built here are cut at 511 characters, so an overlong argument
// shortens the text instead of overrunning the buffer.
std::string Printed(const char* format, auto... args) {
    char text[512];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

}  // namespace

Tilepipe::TRegion ParseBbox(std::string_view text) {
    Tilepipe::TRegion r;
    if (!Tilepipe::ReadBoxText(text, r)) {
        throw Platform::EArgumentError(Printed("bounding box '%s' is not four numbers W,S,E,N", std::string(text).c_str()));
    }
    // Four readable numbers need not make a usable box, so this second check adds its own reason
    // to the message.
    const std::string problem = Tilepipe::BoxProblem(r);
    if (!problem.empty()) throw Platform::EArgumentError("bounding box '" + std::string(text) + "': " + problem);
    return r;
}

std::pair<int, int> ParseZooms(std::string_view text) {
    // Only the two zoom fields of this region are used.
    Tilepipe::TRegion r;
    if (!Tilepipe::ReadZoomText(text, r)) {
        throw Platform::EArgumentError(Printed("zoom levels '%s' are not FROM-TO within 0 .. %d",
                                               std::string(text).c_str(), Tilepipe::kMaxRegionZoom));
    }
    return {r.MinZoom, r.MaxZoom};
}

}  // namespace VelkoraTiles
