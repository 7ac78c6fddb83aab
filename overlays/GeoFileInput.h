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

// The text as a stream to read, without a copy; it must outlive the stream.
TFilePtr OpenInputText(std::string_view text, const std::string& name);

// What a message quotes of a text from the file: all of it when short,
// else its first kQuoteBytes (whole UTF-8 characters) and "...".
inline constexpr std::size_t kQuoteBytes = 40;
std::string Excerpt(std::string_view text);

// The whole text as a finite number, or nothing.
std::optional<double> ParseNumber(std::string_view text);

// Bytes read at a time: the readers never hold more of the file than this.
inline constexpr std::size_t kReadChunk = 64 * 1024;

}  // namespace Overlays::Detail
