// Reading --bbox and --zooms, with messages that say what is wrong.
#include "RegionArgs.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include <platform/core/Exceptions.h>

namespace VelkoraTiles {

namespace {

bool ParseNumber(std::string_view text, double& value) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

bool ParseInt(std::string_view text, int& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

std::string Printed(const char* format, auto... args) {
    char text[512];
    std::snprintf(text, sizeof text, format, args...);
    return text;
}

}  // namespace

Tilepipe::TRegion ParseBbox(std::string_view text) {
    double v[4] = {};
    std::size_t start = 0;
    for (int k = 0; k < 4; ++k) {
        const std::size_t comma = k < 3 ? text.find(',', start) : text.size();
        if (comma == std::string_view::npos || !ParseNumber(text.substr(start, comma - start), v[k])) {
            throw Platform::EArgumentError(Printed("bounding box '%s' is not four numbers W,S,E,N", std::string(text).c_str()));
        }
        start = comma + 1;
    }
    Tilepipe::TRegion r;
    r.West = v[0];
    r.South = v[1];
    r.East = v[2];
    r.North = v[3];
    const std::string problem = Tilepipe::BoxProblem(r);
    if (!problem.empty()) throw Platform::EArgumentError("bounding box '" + std::string(text) + "': " + problem);
    return r;
}

std::pair<int, int> ParseZooms(std::string_view text) {
    const auto dash = text.find('-');
    int a = 0, b = 0;
    const bool ok = dash == std::string_view::npos
                        ? ParseInt(text, a) && (b = a, true)
                        : ParseInt(text.substr(0, dash), a) && ParseInt(text.substr(dash + 1), b);
    if (!ok || a < 0 || b > Tilepipe::kMaxRegionZoom || a > b) {
        throw Platform::EArgumentError(Printed("zoom levels '%s' are not FROM-TO within 0 .. %d",
                                               std::string(text).c_str(), Tilepipe::kMaxRegionZoom));
    }
    return {a, b};
}

}  // namespace VelkoraTiles
