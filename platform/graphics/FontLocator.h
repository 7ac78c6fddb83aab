// Finding the font file for a family and style.
#pragma once

#include <string>
#include <string_view>

namespace Platform {

// The font file for a family in bold and/or italic. Asks fontconfig first;
// when it names no readable file, looks for the DejaVu Sans files of the
// requested style in these folders, in order:
//   /usr/share/fonts/truetype/dejavu, /usr/share/fonts/dejavu,
//   /usr/share/fonts/TTF, /usr/local/share/fonts.
// Raises EGraphicsError naming the family when neither finds one. The
// result may be a file of another style; the caller synthesises what is
// missing. Not thread-safe: the font engine calls it under its lock.
std::string FindFontFile(std::string_view family, bool bold, bool italic);

// Releases what fontconfig holds once no lookup can follow (the font
// engine's destruction at exit); a later lookup starts it again.
void ReleaseFontLookup() noexcept;

}  // namespace Platform
