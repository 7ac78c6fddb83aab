// TPngImage: loading from files, streams, memory and resources.
#include <platform/graphics/PngImage.h>

#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <platform/core/Exceptions.h>
#include <platform/core/Files.h>
#include <platform/core/Text.h>
#include <platform/graphics/PngCodec.h>
#include <platform/graphics/Bitmap.h>
#include <platform/graphics/Resample.h>
#include <platform/graphics/Resources.h>

namespace Platform {

// The four loaders end here. DecodePng builds a separate, complete image first, so if it raises,
// none of the four members has changed. `what` only names the source in the error text.
void TPngImage::Decode(const void* data, std::size_t size, std::string_view what) {
    TDecodedPng image = DecodePng(data, size, what);
    width_ = image.Width;
    height_ = image.Height;
    pixels_ = std::move(image.Pixels);
    rows_ = std::move(image.Rows);
}

// Works into new buffers and swaps them in at the end. A 5×3 image becomes 2×1, and a side of 1
// becomes 0, which leaves an image without pixels.
void TPngImage::Halve() {
    const int w = width_ / 2;
    const int h = height_ / 2;
    // These elements start uninitialised, so the loops have to store a value in each one; that is
    // why out[x] is written even for a transparent result.
    TPixelVector half(std::size_t(w) * std::size_t(h));
    std::vector<TRowKind> rows(std::size_t(h), TRowKind::Transparent);
    for (int y = 0; y < h; ++y) {
        const TPixel* top = ScanLine(2 * y);
        const TPixel* bottom = ScanLine(2 * y + 1);
        TPixel* out = half.data() + std::size_t(y) * std::size_t(w);
        bool opaque = true;
        bool transparent = true;
        for (int x = 0; x < w; ++x) {
            const TPixel q[4] = {top[2 * x], top[2 * x + 1], bottom[2 * x], bottom[2 * x + 1]};
            TPixel result = 0;
            // The AND keeps 0xFF in the top byte only when all four alphas are 255.
            if ((q[0] & q[1] & q[2] & q[3]) >> 24 == 0xFF) {
                // Opaque, as nearly every pixel of a map tile is: the plain
                // mean, red and blue at once (each sum fits its 16 bits).
                const std::uint32_t rb = (q[0] & 0xFF00FF) + (q[1] & 0xFF00FF) + (q[2] & 0xFF00FF) +
                                         (q[3] & 0xFF00FF) + 0x020002;
                // The added 2 rounds the division by four to nearest: greens 10, 10, 11, 11 sum to
                // 42, and 44 >> 2 gives 11. 0x020002 does the same for red and blue.
                const std::uint32_t g = ((q[0] >> 8) & 0xFF) + ((q[1] >> 8) & 0xFF) + ((q[2] >> 8) & 0xFF) +
                                        ((q[3] >> 8) & 0xFF) + 2;
                // Shifting rb pushes red's two lowest sum bits below bit 16; the mask removes
                // them.
                result = 0xFF000000u | ((rb >> 2) & 0xFF00FF) | (((g >> 2) & 0xFF) << 8);
            } else {
                // One pixel of alpha 255 and red 200 beside three clear ones gives a = 255 and r =
                // 51000: alpha (255 + 2) / 4 = 64, red (51000 + 127) / 255 = 200. A plain mean
                // would darken the red to 50.
                std::uint32_t a = 0, r = 0, g = 0, b = 0;
                // Weighted by alpha: a transparent pixel's colour is no colour.
                for (const TPixel p : q) {
                    const std::uint32_t pa = p >> 24;
                    a += pa;
                    r += ((p >> 16) & 0xFF) * pa;
                    g += ((p >> 8) & 0xFF) * pa;
                    b += (p & 0xFF) * pa;
                }
                // Guards the divisions by a. A sum of 1 still rounds to alpha 0, so the row flags
                // below test the result and not a.
                if (a > 0) {
                    result = (((a + 2) / 4) << 24) | (((r + a / 2) / a) << 16) | (((g + a / 2) / a) << 8) |
                             ((b + a / 2) / a);
                }
            }
            out[x] = result;
            opaque = opaque && (result >> 24) == 0xFF;
            transparent = transparent && (result >> 24) == 0;
        }
        rows[std::size_t(y)] = opaque ? TRowKind::Opaque : (transparent ? TRowKind::Transparent : TRowKind::Mixed);
    }
    // ScanLine steps through pixels_ by width_, so neither may change before the last source row
    // has been read.
    width_ = w;
    height_ = h;
    pixels_ = std::move(half);
    rows_ = std::move(rows);
}

void TPngImage::Resize(int width, int height) {
    if (width == width_ && height == height_) return;
    // Comes before the casts below, where a negative int would turn into a huge size.
    CheckPixelSize(width, height, "png image");
    TPixelVector resized(std::size_t(width) * std::size_t(height));
    if (width_ > 0 && height_ > 0) {
        // Rows are packed on both sides, so each stride, counted in pixels, equals its width.
        ResampleBilinear(pixels_.data(), width_, width_, height_, resized.data(), width, width, height);
    }
    // The old row kinds cannot be carried over: a new row blended from an opaque and a transparent
    // one is Mixed. They are worked out again from the resized pixels.
    std::vector<TRowKind> rows(std::size_t(height), TRowKind::Transparent);
    for (int y = 0; y < height; ++y) {
        const TPixel* row = resized.data() + std::size_t(y) * std::size_t(width);
        bool opaque = true;
        bool transparent = true;
        for (int x = 0; x < width; ++x) {
            opaque = opaque && (row[x] >> 24) == 0xFF;
            transparent = transparent && (row[x] >> 24) == 0;
        }
        rows[std::size_t(y)] = opaque ? TRowKind::Opaque : (transparent ? TRowKind::Transparent : TRowKind::Mixed);
    }
    width_ = width;
    height_ = height;
    pixels_ = std::move(resized);
    rows_ = std::move(rows);
}

void TPngImage::LoadFromFile(std::string_view path) {
    const std::string bytes = ReadFileBytes(path);
    // The quoted path becomes the `what` of the decoder's message, as in "cannot decode png image
    // 'a.png': ...".
    Decode(bytes.data(), bytes.size(), Format("'%s'", path));
}

void TPngImage::LoadFromStream(std::istream& stream) {
    // Stream buffer iterators take raw bytes and skip no whitespace. The extra parentheses keep
    // the line from being parsed as a function declaration.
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
