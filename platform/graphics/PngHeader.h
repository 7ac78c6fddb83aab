// The size a PNG file declares, read from its header alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Platform {

struct TPngSize {
    std::uint32_t Width = 0;
    std::uint32_t Height = 0;
};

// The width and height of the file's IHDR chunk, read from its first 24
// bytes without decoding anything: a caller can refuse an image by its
// declared size before a decoder allocates for it. Empty when the file cannot
// be read, is no regular file (never waited on: see ReadPngFileOfSize), or
// does not start with the PNG signature and an IHDR chunk.
std::optional<TPngSize> ReadPngSize(std::string_view path);
// The same for bytes in memory.
std::optional<TPngSize> PngSizeOf(const void* data, std::size_t size);

enum class TPngFileRead { Missing, NotRegular, TooLarge, NotPng, WrongSize, Read };
// Whether the last part of a path may be a symbolic link to follow.
enum class TPngLinks { Follow, Refuse };
// Opens path once without waiting (a pipe with no writer would hold the
// open for ever), reads its header and, only when that declares width ×
// height, the whole file into bytes: Missing when it cannot be opened for
// reading (or is a link and links are refused), NotRegular for a folder,
// pipe, device or socket (nothing of it read), TooLarge for a file longer
// than maxBytes (refused by its length, or when it grows past it while
// read), NotPng when it does not begin with a PNG header (or cannot be
// read), WrongSize for another declared size. A file is refused by its
// length and first 24 bytes before anything of its size is read.
TPngFileRead ReadPngFileOfSize(std::string_view path, std::uint32_t width, std::uint32_t height,
                               std::uint64_t maxBytes, std::string& bytes,
                               TPngLinks links = TPngLinks::Follow);

}  // namespace Platform
