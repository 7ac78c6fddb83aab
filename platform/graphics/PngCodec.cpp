// The libspng calls behind TPngImage and TBitmap::SavePng.
#include <platform/graphics/PngCodec.h>

#include <spng.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>

#include <platform/core/Exceptions.h>
#include <platform/core/Text.h>

namespace Platform {
namespace {

struct TSpngDeleter {
    void operator()(spng_ctx* ctx) const noexcept { spng_ctx_free(ctx); }
};
using TSpngContext = std::unique_ptr<spng_ctx, TSpngDeleter>;

// Ancillary chunks beyond these sizes are refused rather than buffered.
constexpr std::size_t kMaxChunkBytes = 16u << 20;
constexpr std::size_t kMaxChunkCache = 64u << 20;

constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// PNG stores its integers with the highest byte first: 00 00 01 02 is 258. Each shifted byte is
// widened to unsigned first, so a high first byte cannot run into a sign bit.
std::uint32_t BigEndian32(const unsigned char* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

[[noreturn]] void Fail(std::string_view what, std::string_view reason) {
    throw EGraphicsError(Format("cannot decode png image %s: %s", what, reason));
}

// One row of RGBA8 in byte order to BGRA8888 in place; gives the row's kind.
TRowKind RowToBgra(TPixel* row, int width) {
    // andAlpha stays 0xFF only if every pixel is opaque, and orAlpha stays 0 only if every pixel
    // is fully transparent. A row with alphas 255 and 0 ends with 0 and 255, and is Mixed.
    std::uint32_t andAlpha = 0xFF, orAlpha = 0;
    for (int x = 0; x < width; ++x) {
        const TPixel p = row[x];  // the little-endian word of R, G, B, A: 0xAABBGGRR
        // Alpha and green are already in place; red and blue trade places: 0x80332211 becomes
        // 0x80112233.
        row[x] = (p & 0xFF00FF00u) | ((p & 0xFFu) << 16) | ((p >> 16) & 0xFFu);
        andAlpha &= p >> 24;
        orAlpha |= p >> 24;
    }
    return andAlpha == 0xFF ? TRowKind::Opaque : (orAlpha == 0 ? TRowKind::Transparent : TRowKind::Mixed);
}

// Writes one image to memory with libspng and returns the file's bytes. A null palette or trns
// leaves that chunk out. The caller's structures are const while the setters take plain pointers,
// hence the local copies.
std::string Encode(const spng_ihdr& header, const spng_plte* palette, const spng_trns* trns, const void* image,
                   std::size_t bytes) {
    TSpngContext ctx(spng_ctx_new(SPNG_CTX_ENCODER));
    if (!ctx) throw EGraphicsError("cannot encode png image: out of memory");
    auto check = [](int rc) {
        if (rc != 0) throw EGraphicsError(Format("cannot encode png image: %s", spng_strerror(rc)));
    };
    spng_ihdr ihdr = header;
    check(spng_set_option(ctx.get(), SPNG_ENCODE_TO_BUFFER, 1));
    check(spng_set_ihdr(ctx.get(), &ihdr));
    if (palette != nullptr) {
        spng_plte plte = *palette;
        check(spng_set_plte(ctx.get(), &plte));
    }
    if (trns != nullptr) {
        spng_trns t = *trns;
        check(spng_set_trns(ctx.get(), &t));
    }
    // SPNG_FMT_PNG means that the pixels are already in the layout the header describes, so image
    // and header must agree. Finalizing writes the end chunk, without which the file would be
    // incomplete.
    check(spng_encode_image(ctx.get(), image, bytes, SPNG_FMT_PNG, SPNG_ENCODE_FINALIZE));
    std::size_t length = 0;
    int error = 0;
    // The caller takes ownership of the buffer, which libspng allocated with malloc, so it is
    // released with free once its bytes are in the string.
    std::unique_ptr<void, decltype(&std::free)> out(spng_get_png_buffer(ctx.get(), &length, &error), &std::free);
    // If no error code came with the null buffer, an internal error is reported, so check throws
    // in either case and the null pointer never reaches the string.
    if (!out) check(error != 0 ? error : SPNG_EINTERNAL);
    return std::string(static_cast<const char*>(out.get()), length);
}

// Both encoders call this before sizing their buffers: a negative side cast to size_t would ask
// for an enormous amount of memory.
void CheckEncodable(int width, int height) {
    if (width <= 0 || height <= 0) {
        throw EGraphicsError(Format("cannot encode png image of %d x %d pixels: it is empty", width, height));
    }
}

}  // namespace

// Checks the signature and the size, lets libspng decode to RGBA8, and turns each row into BGRA in
// place while noting its kind for drawing. Every failure reported through Fail becomes an
// EGraphicsError that names the image by what.
TDecodedPng DecodePng(const void* data, std::size_t size, std::string_view what) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (size == 0) Fail(what, "no data");
    if (size < sizeof kSignature || std::memcmp(bytes, kSignature, sizeof kSignature) != 0) {
        Fail(what, "not a png image (bad signature)");
    }
    // The header is read here for the size checks, so that their messages
    // give the size; the decoder checks the chunk itself and its CRC.
    if (size >= 24 && std::memcmp(bytes + 12, "IHDR", 4) == 0) {
        // The signature takes 8 bytes and the chunk length 4, so the chunk name is at 12, the
        // width at 16 and the height at 20. That is why 24 bytes must be present.
        const std::uint32_t w = BigEndian32(bytes + 16);
        const std::uint32_t h = BigEndian32(bytes + 20);
        if (w == 0 || h == 0) Fail(what, Format("invalid size %d x %d", std::int64_t(w), std::int64_t(h)));
        // The comparison is unsigned, so a side too large for an int is also refused instead of
        // turning negative.
        if (w > std::uint32_t(kMaxPngSide) || h > std::uint32_t(kMaxPngSide)) {
            Fail(what, Format("size %d x %d exceeds %d x %d", std::int64_t(w), std::int64_t(h), kMaxPngSide,
                              kMaxPngSide));
        }
    }
    TSpngContext ctx(spng_ctx_new(0));
    if (!ctx) Fail(what, "out of memory");
    auto check = [&](int rc) {
        if (rc != 0) Fail(what, spng_strerror(rc));
    };
    // The limits go in before any data is read. They also cover input whose header the check above
    // did not recognise.
    check(spng_set_image_limits(ctx.get(), kMaxPngSide, kMaxPngSide));
    check(spng_set_chunk_limits(ctx.get(), kMaxChunkBytes, kMaxChunkCache));
    check(spng_set_png_buffer(ctx.get(), data, size));
    spng_ihdr ihdr{};
    check(spng_get_ihdr(ctx.get(), &ihdr));
    std::size_t length = 0;
    check(spng_decoded_image_size(ctx.get(), SPNG_FMT_RGBA8, &length));

    TDecodedPng image;
    image.Width = int(ihdr.width);
    image.Height = int(ihdr.height);
    // Rows are located by Width alone, so the buffer must hold exactly Width × Height pixels of 4
    // bytes: 3 × 2 pixels need 24.
    if (length != std::size_t(image.Width) * std::size_t(image.Height) * 4) Fail(what, "unexpected decoded size");
    try {
        image.Pixels.resize(length / 4);
    } catch (const std::bad_alloc&) {
        // Running out of memory for the pixels is reported like any other decoding failure, with
        // the image's name.
        Fail(what, "out of memory");
    }
    image.Rows.resize(std::size_t(image.Height));
    const std::size_t rowBytes = std::size_t(image.Width) * 4;
    auto row = [&](int y) { return image.Pixels.data() + std::size_t(y) * std::size_t(image.Width); };
    if (ihdr.interlace_method == SPNG_INTERLACE_NONE) {
        // Row by row, so that each row is converted while it is in cache.
        check(spng_decode_image(ctx.get(), nullptr, 0, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS | SPNG_DECODE_PROGRESSIVE));
        for (int y = 0; y < image.Height; ++y) {
            const int rc = spng_decode_row(ctx.get(), row(y), rowBytes);
            // libspng signals the end of the image together with the last row, which is success.
            // The same code on an earlier row means that rows are missing, and is raised as an
            // error.
            if (rc != 0 && !(rc == SPNG_EOI && y == image.Height - 1)) check(rc);
            image.Rows[std::size_t(y)] = RowToBgra(row(y), image.Width);
        }
    } else {
        // Interlaced passes scatter pixels over the whole image, so no row is complete, or can be
        // converted, until everything is decoded.
        check(spng_decode_image(ctx.get(), image.Pixels.data(), length, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS));
        for (int y = 0; y < image.Height; ++y) image.Rows[std::size_t(y)] = RowToBgra(row(y), image.Width);
    }
    // The decoder stops once the compressed stream ends; reading on to the
    // end chunk also checks the CRC of the last image data chunk.
    check(spng_decode_chunks(ctx.get()));
    return image;
}

// stride is the distance between rows in pixels, not bytes, and may exceed the width. The pixels
// are rewritten in PNG's byte order: 0x80112233 goes out as 11 22 33 80.
std::string EncodePngRgba(const TPixel* pixels, int width, int height, std::size_t stride) {
    CheckEncodable(width, height);
    std::vector<unsigned char> rgba(std::size_t(width) * std::size_t(height) * 4);
    unsigned char* out = rgba.data();
    for (int y = 0; y < height; ++y) {
        const TPixel* row = pixels + std::size_t(y) * stride;
        for (int x = 0; x < width; ++x) {
            const TPixel p = row[x];
            *out++ = std::uint8_t(p >> 16);
            *out++ = std::uint8_t(p >> 8);
            *out++ = std::uint8_t(p);
            *out++ = std::uint8_t(p >> 24);
        }
    }
    // 8 bits per channel; the zeros are the compression, filter and interlace methods, so the
    // image is not interlaced.
    const spng_ihdr ihdr{std::uint32_t(width), std::uint32_t(height), 8, SPNG_COLOR_TYPE_TRUECOLOR_ALPHA, 0, 0, 0};
    return Encode(ihdr, nullptr, nullptr, rgba.data(), rgba.size());
}

// Gives each distinct pixel value the next palette index in order of first appearance, row by row.
// The whole pixel is the key, so one colour with two different alphas takes two entries.
std::string EncodePngIndexed(const TPixel* pixels, int width, int height, std::size_t stride) {
    CheckEncodable(width, height);
    spng_plte palette{};
    spng_trns trns{};
    bool translucent = false;
    std::unordered_map<TPixel, std::uint8_t> index;
    std::vector<unsigned char> indices(std::size_t(width) * std::size_t(height));
    unsigned char* out = indices.data();
    for (int y = 0; y < height; ++y) {
        const TPixel* row = pixels + std::size_t(y) * stride;
        for (int x = 0; x < width; ++x) {
            const TPixel p = row[x];
            auto it = index.find(p);
            if (it == index.end()) {
                // Tested before an entry is added: the 257th colour is refused, and the index
                // below is at most 255 and fits its byte.
                if (index.size() == 256) {
                    throw EGraphicsError(
                        Format("cannot encode a %d x %d bitmap as a palette png image: it has more than 256 colours",
                               width, height));
                }
                const auto i = std::uint8_t(index.size());
                // A PNG palette holds only red, green and blue. The alpha goes to the separate
                // transparency table at the same index.
                palette.entries[i] = {std::uint8_t(p >> 16), std::uint8_t(p >> 8), std::uint8_t(p), 0};
                trns.type3_alpha[i] = std::uint8_t(p >> 24);
                translucent = translucent || PixelAlpha(p) != 255;
                it = index.emplace(p, i).first;
            }
            *out++ = it->second;
        }
    }
    palette.n_entries = std::uint32_t(index.size());
    trns.n_type3_entries = std::uint32_t(index.size());
    const spng_ihdr ihdr{std::uint32_t(width), std::uint32_t(height), 8, SPNG_COLOR_TYPE_INDEXED, 0, 0, 0};
    // The transparency table is written only if some pixel is not fully opaque; without it,
    // readers take every palette entry as opaque.
    return Encode(ihdr, &palette, translucent ? &trns : nullptr, indices.data(), indices.size());
}

}  // namespace Platform
