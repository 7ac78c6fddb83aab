// TPngImage: loading from files, streams, memory and resources.
#include <platform/graphics/PngImage.h>

#include <iterator>
#include <string>

#include <platform/core/Exceptions.h>
#include <platform/core/Files.h>
#include <platform/core/Text.h>
#include <platform/graphics/PngCodec.h>
#include <platform/graphics/Resources.h>

namespace Platform {

void TPngImage::Decode(const void* data, std::size_t size, std::string_view what) {
    TDecodedPng image = DecodePng(data, size, what);
    width_ = image.Width;
    height_ = image.Height;
    pixels_ = std::move(image.Pixels);
    rows_ = std::move(image.Rows);
}

void TPngImage::LoadFromFile(std::string_view path) {
    const std::string bytes = ReadFileBytes(path);
    Decode(bytes.data(), bytes.size(), Format("'%s'", path));
}

void TPngImage::LoadFromStream(std::istream& stream) {
    std::string bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    if (stream.bad()) throw EReadError("cannot read png image from stream");
    Decode(bytes.data(), bytes.size(), "from stream");
}

void TPngImage::LoadFromMemory(const void* data, std::size_t size) { Decode(data, size, "from memory"); }

void TPngImage::LoadFromResourceName(std::string_view name) {
    const std::string_view bytes = FindResource(name);
    Decode(bytes.data(), bytes.size(), Format("resource '%s'", name));
}

}  // namespace Platform
