// Fuzz target: arbitrary bytes decoded by TPngImage, drawn with alpha and re-encoded.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <platform/core/Exceptions.h>
#include <platform/graphics/Bitmap.h>
#include <platform/graphics/Canvas.h>
#include <platform/graphics/PngCodec.h>
#include <platform/graphics/PngImage.h>

namespace {

// Only pictures up to this many pixels are re-encoded, to keep each run fast.
constexpr std::size_t kRoundTripPixels = 1 << 16;

[[noreturn]] void Broken(const char* what, int x, int y) {
    std::fprintf(stderr, "png fuzz: %s at (%d, %d)\n", what, x, y);
    std::abort();
}

// Reaches the row kinds that only a canvas sees.
class TCheckedPng : public Platform::TPngImage {
public:
    void CheckRows() const {
        if (Width() < 1 || Height() < 1 || Width() > Platform::kMaxPngSide || Height() > Platform::kMaxPngSide) {
            Broken("decoded size out of range", Width(), Height());
        }
        for (int y = 0; y < Height(); ++y) {
            bool allOpaque = true;
            bool allClear = true;
            for (int x = 0; x < Width(); ++x) {
                const std::uint8_t a = Alpha(x, y);
                allOpaque = allOpaque && a == 255;
                allClear = allClear && a == 0;
            }
            const Platform::TRowKind expected = allOpaque ? Platform::TRowKind::Opaque
                                                : allClear ? Platform::TRowKind::Transparent
                                                           : Platform::TRowKind::Mixed;
            if (RowKind(y) != expected) Broken("row kind does not match the row's alpha", 0, y);
        }
    }
};

void CheckRoundTrip(const TCheckedPng& image) {
    const int w = image.Width();
    const int h = image.Height();
    if (std::size_t(w) * std::size_t(h) > kRoundTripPixels) return;
    const std::string encoded = Platform::EncodePngRgba(image.ScanLine(0), w, h, std::size_t(w));
    Platform::TPngImage again;
    again.LoadFromMemory(encoded.data(), encoded.size());
    if (again.Width() != w || again.Height() != h) Broken("re-encoded image changed its size", again.Width(), again.Height());
    for (int y = 0; y < h; ++y) {
        if (std::memcmp(again.ScanLine(y), image.ScanLine(y), std::size_t(w) * sizeof(Platform::TPixel)) != 0) {
            Broken("re-encoded image changed its pixels", 0, y);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Loaded first, so that a failed load can be seen to leave it as it was.
    constexpr Platform::TPixel kBefore = 0x80402010u;
    static const std::string before = Platform::EncodePngRgba(&kBefore, 1, 1, 1);
    TCheckedPng image;
    image.LoadFromMemory(before.data(), before.size());
    try {
        image.LoadFromMemory(data, size);
    } catch (const Platform::EGraphicsError&) {
        if (image.Width() != 1 || image.Height() != 1 || image.Pixel(0, 0) != kBefore) {
            Broken("a failed load changed the image", image.Width(), image.Height());
        }
        return 0;
    }
    image.CheckRows();
    CheckRoundTrip(image);

    // Drawn with an offset that the input picks, so that clipping on every
    // side of a small target is reached.
    Platform::TBitmap target(48, 40);
    const int dx = size > 0 ? int(data[size - 1] % 97) - 48 : 0;
    const int dy = size > 1 ? int(data[size - 2] % 81) - 40 : 0;
    target.Fill(0xFFFFFFFFu);
    target.Canvas().Draw(dx, dy, image);
    // Blending is free to round in between, but the two ends are exact.
    for (int y = 0; y < target.Height(); ++y) {
        for (int x = 0; x < target.Width(); ++x) {
            const int sx = x - dx;
            const int sy = y - dy;
            const bool inside = sx >= 0 && sy >= 0 && sx < image.Width() && sy < image.Height();
            const std::uint8_t a = inside ? image.Alpha(sx, sy) : 0;
            const Platform::TPixel want = a == 255 ? image.Pixel(sx, sy) : 0xFFFFFFFFu;
            if ((a == 0 || a == 255) && ((target.ScanLine(y)[x] ^ want) & 0x00FFFFFFu) != 0) {
                Broken("drawn pixel differs from the image", x, y);
            }
        }
    }
    return 0;
}
