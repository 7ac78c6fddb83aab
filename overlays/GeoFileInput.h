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

// A line's or a marker's name longer than this is cut (at a whole UTF-8
// character): it becomes a hint balloon.
inline constexpr std::size_t kMaxNameBytes = 1024;

// The most either reader lets its parser hold of one token: a GPX tag with
// its attributes, a comment or a section; a GeoJSON string. Both parsers
// keep a token whole until it ends (the XML one reads it again from its
// start with every chunk that does not end it), so an unbounded one costs
// its size in memory and, for XML, its size squared in time. Real files'
// tokens are a few hundred bytes.
inline constexpr std::size_t kMaxTokenBytes = 1024 * 1024;

// Text cut to at most max bytes, never inside a UTF-8 character.
void CutText(std::string& text, std::size_t max);

}  // namespace Overlays::Detail
