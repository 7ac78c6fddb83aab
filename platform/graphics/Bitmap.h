// TBitmap: an off-screen BGRA8888 picture with its canvas.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <platform/graphics/Color.h>
#include <platform/graphics/Graphic.h>

namespace Platform {

// Byte order of a pixel in memory: blue, green, red, alpha.
enum class TPixelFormat { BGRA8888 };

// How SavePng stores a bitmap: 8-bit RGBA, or an indexed image of at most
// 256 colours (with a transparency chunk when some alpha is below 255).
enum class TPngFormat { Rgba, Palette };

// 32 bits per pixel, rows top to bottom, Stride() bytes apart. Pixels of a
// new bitmap and the area that a size change adds are opaque white, the
// colour an overlay layer treats as empty. Alpha is kept as written: block
// transfers and Draw of a bitmap copy it along; the canvas primitives write
// opaque pixels.
//
// A bitmap is used by one thread at a time (its canvas lock serialises
// drawing threads); its canvas lives as long as the bitmap.
// Storage for pixels: blocks of 256 KiB and more get a mapping of their own,
// so that a freed layer or picture goes back to the system at once instead
// of staying in the allocator's heap; smaller ones come from operator new.
template <class T>
struct TPixelAllocator {
    using value_type = T;
    static constexpr std::size_t kMappedBytes = std::size_t(256) << 10;
    TPixelAllocator() = default;
    template <class U>
    TPixelAllocator(const TPixelAllocator<U>&) noexcept {}
    T* allocate(std::size_t n);
    void deallocate(T* p, std::size_t n) noexcept;
    template <class U>
    bool operator==(const TPixelAllocator<U>&) const noexcept { return true; }
};

class TBitmap : public TGraphic {
public:
    static constexpr TPixelFormat PixelFormat = TPixelFormat::BGRA8888;
    // Largest side length a bitmap accepts.
    static constexpr int kMaxSide = 1 << 20;

    TBitmap();
    // Raises EGraphicsError for a negative or too large size.
    TBitmap(int width, int height);
    ~TBitmap() override;
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    int Width() const override { return width_; }
    int Height() const override { return height_; }
    // Bytes from one row to the next.
    std::ptrdiff_t Stride() const { return std::ptrdiff_t(width_) * 4; }

    // Resizing keeps the pixels that lie inside both sizes and makes the
    // rest white. A negative size, a side above kMaxSide or a byte count that
    // cannot be allocated raises EGraphicsError and changes nothing.
    void SetWidth(int width) { SetSize(width, height_); }
    void SetHeight(int height) { SetSize(width_, height); }
    void SetSize(int width, int height);

    // Row y, 0 <= y < Height().
    TPixel* ScanLine(int y) { return pixels_.data() + std::size_t(y) * std::size_t(width_); }
    const TPixel* ScanLine(int y) const { return pixels_.data() + std::size_t(y) * std::size_t(width_); }

    // Fills the whole bitmap with one pixel value.
    void Fill(TPixel value);
    // Copies size and pixels of another bitmap; the canvas state stays.
    void Assign(const TBitmap& source);

    // The canvas that draws on this bitmap.
    TCanvas& Canvas() { return *canvas_; }

    // The bitmap as a PNG file's bytes. Palette raises EGraphicsError when
    // the bitmap has more than 256 distinct pixel values; an empty bitmap
    // cannot be stored as PNG and raises EGraphicsError too.
    std::string EncodePng(TPngFormat format) const;
    // Writes EncodePng(format) to a file through a temporary file and a
    // rename; raises EGraphicsError or a file error, and an existing file
    // stays as it was.
    void SavePng(std::string_view path, TPngFormat format) const;

protected:
    const TPixel* PixelRow(int y) const override { return ScanLine(y); }
    TRowKind RowKind(int) const override { return TRowKind::Opaque; }

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<TPixel, TPixelAllocator<TPixel>> pixels_;
    std::unique_ptr<TCanvas> canvas_;
};

// Raises EGraphicsError unless width × height is a size a bitmap or image can
// hold; `what` names the object in the message ("bitmap", "png image").
void CheckPixelSize(int width, int height, const char* what);

}  // namespace Platform
