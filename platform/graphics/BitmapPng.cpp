// TBitmap's PNG output.
#include <platform/graphics/Bitmap.h>

#include <platform/core/Files.h>
#include <platform/graphics/PngCodec.h>

namespace Platform {

// Encodes the bitmap as a palette or RGBA PNG in memory; SavePng passes those bytes to an atomic
// file.
std::string TBitmap::EncodePng(TPngFormat format) const {
    const TPixel* first = pixels_.data();
    return format == TPngFormat::Palette ? EncodePngIndexed(first, width_, height_, std::size_t(width_))
                                         : EncodePngRgba(first, width_, height_, std::size_t(width_));
}

void TBitmap::SavePng(std::string_view path, TPngFormat format) const {
    // Encoding ends before the file object exists, so an encoding exception never reaches the file
    // step.
    const std::string bytes = EncodePng(format);
    TAtomicFile file(path);
    file.Write(bytes.data(), bytes.size());
    file.Commit();
}

}  // namespace Platform
