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
// be read or does not start with the PNG signature and an IHDR chunk.
std::optional<TPngSize> ReadPngSize(std::string_view path);
// The same for bytes in memory.
std::optional<TPngSize> PngSizeOf(const void* data, std::size_t size);

enum class TPngFileRead { Missing, NotPng, WrongSize, Read };
// Opens path once, reads its header and, only when that declares width ×
// height, the whole file into bytes: Missing when it cannot be opened for
// reading, NotPng when it does not begin with a PNG header (or cannot be
// read), WrongSize for another declared size. A file is refused by its
// first 24 bytes before anything of its size is read.
TPngFileRead ReadPngFileOfSize(std::string_view path, std::uint32_t width, std::uint32_t height,
                               std::string& bytes);

}  // namespace Platform
