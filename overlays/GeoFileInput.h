// What both readers share: opening the file at the boundary, and the
// checks of a position. Private to the unit.
#pragma once

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <overlays/GeoFiles.h>

namespace Overlays::Detail {

struct TFileClose {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using TFilePtr = std::unique_ptr<std::FILE, TFileClose>;

// Opens path for reading; EGeoFileError (line 0) when it is missing,
// unreadable, or a folder, device, pipe or socket.
TFilePtr OpenInputFile(const std::string& path);

// The whole text as a finite number, or nothing.
std::optional<double> ParseNumber(std::string_view text);

// Bytes read at a time: the readers never hold more of the file than this.
inline constexpr std::size_t kReadChunk = 64 * 1024;

}  // namespace Overlays::Detail
