// TPngImage: a decoded PNG picture, drawn with its alpha.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string_view>
#include <vector>

#include <platform/graphics/Color.h>
#include <platform/graphics/Graphic.h>
#include <platform/graphics/PngCodec.h>

namespace Platform {

// Pixels are BGRA8888 with straight (not premultiplied) alpha. Every load
// replaces the whole image, or, when it raises, leaves it as it was. Copies
// are independent.
class TPngImage : public TGraphic {
public:
    TPngImage() = default;

    // Raises EFOpenError or EReadError when the file cannot be read, and
    // EGraphicsError naming the file when it is no valid PNG.
    void LoadFromFile(std::string_view path);
    // Reads the stream to its end; EReadError on a stream failure.
    void LoadFromStream(std::istream& stream);
    void LoadFromMemory(const void* data, std::size_t size);
    // A resource of the table (Resources.h); EResNotFound when it is absent.
    void LoadFromResourceName(std::string_view name);
    void Assign(const TPngImage& source) { *this = source; }
    // Halves both sides, each pixel the alpha-weighted mean of the 2×2 it
    // covers, so a tile made at twice the resolution fills a cell with no
    // sampling steps; an odd side drops its last row or column.
    void Halve();
    // Gives the picture a new size, smoothly (ResampleBilinear): a tile made
    // for one pixel density enlarged for another. Positive sizes only; the
    // same size changes nothing.
    void Resize(int width, int height);

    int Width() const override { return width_; }
    int Height() const override { return height_; }

    // Row y, 0 <= y < Height().
    const TPixel* ScanLine(int y) const { return pixels_.data() + std::size_t(y) * std::size_t(width_); }
    // The pixel at (x, y) inside the image.
    TPixel Pixel(int x, int y) const { return ScanLine(y)[x]; }
    TColor Pixels(int x, int y) const { return PixelToColor(Pixel(x, y)); }
    std::uint8_t Alpha(int x, int y) const { return PixelAlpha(Pixel(x, y)); }

protected:
    const TPixel* PixelRow(int y) const override { return ScanLine(y); }
    TRowKind RowKind(int y) const override { return rows_[std::size_t(y)]; }

private:
    void Decode(const void* data, std::size_t size, std::string_view what);

    int width_ = 0;
    int height_ = 0;
    TPixelVector pixels_;
    std::vector<TRowKind> rows_;
};

}  // namespace Platform
