// libpng writer for test fixtures; knows nothing of the decoder under test.
#include "PngFixture.h"

#include <png.h>
#include <zlib.h>

#include <csetjmp>
#include <cstring>
#include <stdexcept>

namespace Fixture {
namespace {

// Builds PNG files whose correct decoding is known beforehand, and patches the bytes of finished
// ones. MakePng computes each sample from its position, packs it for the wanted colour type and
// depth, and notes the expected RGBA in the same pass; WriteRgbaPng takes its pixels from the
// caller. Both hand packed rows to Write, which drives libpng and gathers its output in a string
// through Append. To alter a chunk, a caller finds its type with FindChunk, changes the data and
// then calls FixChunkCrc, so that the checksum matches again.
void Append(png_structp png, png_bytep data, png_size_t size) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), size);
}
// Append stores bytes at once, so there is nothing to flush. A null pointer in its place could
// make libpng use its default flush, which treats the io pointer as a FILE.
void Flush(png_structp) {}

// Writes rows already packed for the kind; returns false on a libpng error.
bool Write(std::string& out, int width, int height, int colorType, int depth, bool interlaced,
           std::vector<std::vector<png_byte>>& rows, const std::vector<png_color>* palette,
           const std::vector<png_byte>* paletteAlpha, const png_color_16* trnsColor) {
    // With null error handlers libpng reports an error by jumping to the setjmp point below.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // Filled before setjmp: a jump back then skips no destructor and finds the vector as it was.
    std::vector<png_bytep> pointers;
    for (auto& r : rows) pointers.push_back(r.data());
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &out, Append, Flush);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), depth, colorType,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (palette != nullptr) png_set_PLTE(png, info, palette->data(), int(palette->size()));
    // A palette image stores one alpha per entry, while gray and RGB images name a single
    // transparent colour. MakePng passes at most one of the two.
    if (paletteAlpha != nullptr) {
        png_set_tRNS(png, info, paletteAlpha->data(), int(paletteAlpha->size()), nullptr);
    }
    if (trnsColor != nullptr) png_set_tRNS(png, info, nullptr, 0, const_cast<png_color_16p>(trnsColor));
    png_write_info(png, info);
    // Takes whole rows even for Adam7; libpng splits them into passes itself.
    png_write_image(png, pointers.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

// Packs samples of `depth` bits (1, 2, 4, 8 or 16) into a row.
struct TRowPacker {
    int depth;
    std::vector<png_byte> bytes;
    // Bits already used in the last byte; 0 means that the next low-depth sample opens a new byte.
    int bitPos = 0;
    // The value must fit in `depth` bits, or it would spill into its neighbours. PNG puts the
    // leftmost sample in the high bits: at depth 2, the values 3 and 1 give 0xC0, then 0xD0.
    // 16-bit samples go high byte first.
    void Put(unsigned value) {
        if (depth == 16) {
            bytes.push_back(png_byte(value >> 8));
            bytes.push_back(png_byte(value));
        } else if (depth == 8) {
            bytes.push_back(png_byte(value));
        } else {
            if (bitPos == 0) bytes.push_back(0);
            bytes.back() |= png_byte(value << (8 - depth - bitPos));
            bitPos = (bitPos + depth) % 8;
        }
    }
};

// Different factors for x, y and channel make swapped axes or channels show: (1, 0, 0) gives 48,
// (0, 1, 0) gives 102 and (0, 0, 1) gives 64.
std::uint8_t Sample8(int x, int y, int channel) { return std::uint8_t((x * 37 + y * 91 + channel * 53 + 11) & 0xFF); }

}  // namespace

TPngFile MakePng(const TPngKind& kind, int width, int height) {
    TPngFile file;
    std::vector<std::vector<png_byte>> rows;
    const int d = kind.BitDepth;
    const unsigned maxLow = (1u << (d >= 8 ? 8 : d)) - 1;
    // A 16-bit sample v8·256 + low keeps v8 in its high byte; the low byte
    // differs from v8, so a decoder that takes the low byte fails.
    auto wide = [](std::uint8_t v) { return unsigned(v) << 8 | unsigned(v ^ 0x5A); };
    // Returns the sample as stored in the file and sets `as8` to the 8-bit value expected from a
    // decoder.
    auto sample = [&](int x, int y, int c, std::uint8_t& as8) -> unsigned {
        const std::uint8_t v = Sample8(x, y, c);
        if (d < 8) {
            const unsigned low = v % (maxLow + 1);
            // Exact, because 255 divides evenly by 1, 3 and 15. At depth 4, pixel (0, 0) has v =
            // 11, which is stored as 11 and expected as 187.
            as8 = std::uint8_t(low * 255 / maxLow);
            return low;
        }
        as8 = v;
        return d == 16 ? wide(v) : v;
    };

    std::vector<png_color> palette;
    std::vector<png_byte> paletteAlpha;
    png_color_16 trnsColor{};
    if (kind.ColorType == PNG_COLOR_TYPE_PALETTE) {
        const int entries = 1 << d;
        for (int i = 0; i < entries; ++i) {
            // The casts wrap modulo 256: entry 20 has red 267 - 256 = 11.
            palette.push_back({png_byte(i * 13 + 7), png_byte(255 - i * 5), png_byte(i * 31)});
            // Cycles through clear, partial and opaque entries. The partial alpha is 129 for entry
            // 1 and wraps from entry 130 on, which gets 2.
            paletteAlpha.push_back(png_byte(i % 3 == 0 ? 0 : (i % 3 == 1 ? 128 + i : 255)));
        }
    }
    // The transparent colour of gray and RGB images: pixel (1, 0)'s value.
    const bool trnsSet = kind.Trns;
    if (kind.Trns && kind.ColorType != PNG_COLOR_TYPE_PALETTE) {
        std::uint8_t ignored = 0;
        // Drawn from the same function as the pixels, so an image at least two pixels wide has a
        // match. At low depths others match too.
        trnsColor.gray = png_uint_16(sample(1, 0, 0, ignored));
        trnsColor.red = png_uint_16(sample(1, 0, 0, ignored));
        trnsColor.green = png_uint_16(sample(1, 0, 1, ignored));
        trnsColor.blue = png_uint_16(sample(1, 0, 2, ignored));
    }
    for (int y = 0; y < height; ++y) {
        TRowPacker packer{d, {}};
        for (int x = 0; x < width; ++x) {
            TRgba e{0, 0, 0, 255};
            std::uint8_t s8 = 0;
            switch (kind.ColorType) {
                case PNG_COLOR_TYPE_GRAY: {
                    const unsigned g = sample(x, y, 0, s8);
                    packer.Put(g);
                    e = {s8, s8, s8, 255};
                    // Compares stored samples, not the 8-bit ones, as tRNS is given at the image's
                    // own depth.
                    if (kind.Trns && trnsSet && g == trnsColor.gray) e.A = 0;
                    break;
                }
                case PNG_COLOR_TYPE_GRAY_ALPHA: {
                    std::uint8_t a8 = 0;
                    packer.Put(sample(x, y, 0, s8));
                    packer.Put(sample(x, y, 3, a8));
                    e = {s8, s8, s8, a8};
                    break;
                }
                case PNG_COLOR_TYPE_RGB:
                case PNG_COLOR_TYPE_RGB_ALPHA: {
                    std::uint8_t c8[4] = {0, 0, 0, 255};
                    unsigned raw[3];
                    const int channels = kind.ColorType == PNG_COLOR_TYPE_RGB ? 3 : 4;
                    for (int c = 0; c < channels; ++c) {
                        const unsigned v = sample(x, y, c, c8[c]);
                        if (c < 3) raw[c] = v;
                        packer.Put(v);
                    }
                    e = {c8[0], c8[1], c8[2], c8[3]};
                    if (kind.Trns && trnsSet && raw[0] == trnsColor.red && raw[1] == trnsColor.green &&
                        raw[2] == trnsColor.blue) {
                        e.A = 0;
                    }
                    break;
                }
                case PNG_COLOR_TYPE_PALETTE: {
                    // The remainder keeps the index inside the palette: pixel (6, 4) gives 38 at
                    // depth 8 and 6 at depth 4.
                    const unsigned i = (unsigned(x) * 3 + unsigned(y) * 5) % unsigned(1 << d);
                    packer.Put(i);
                    e = {palette[i].red, palette[i].green, palette[i].blue, kind.Trns ? paletteAlpha[i] : png_byte(255)};
                    break;
                }
            }
            // Row by row, so pixel (x, y) sits at y * width + x.
            file.Expected.push_back(e);
        }
        // A fresh packer per row makes each row start on a byte boundary, as PNG requires; seven
        // 1-bit pixels fill one byte with a spare low bit.
        rows.push_back(std::move(packer.bytes));
    }
    const bool paletteTrns = kind.ColorType == PNG_COLOR_TYPE_PALETTE && kind.Trns;
    const bool colorTrns = kind.Trns && !paletteTrns;
    if (!Write(file.Bytes, width, height, kind.ColorType, d, kind.Interlaced, rows,
               kind.ColorType == PNG_COLOR_TYPE_PALETTE ? &palette : nullptr, paletteTrns ? &paletteAlpha : nullptr,
               colorTrns ? &trnsColor : nullptr)) {
        throw std::runtime_error(std::string("libpng could not write fixture ") + kind.Name);
    }
    return file;
}

std::string WriteRgbaPng(const std::vector<TRgba>& pixels, int width, int height) {
    std::vector<std::vector<png_byte>> rows;
    for (int y = 0; y < height; ++y) {
        std::vector<png_byte> row;
        for (int x = 0; x < width; ++x) {
            // The caller must supply at least width * height pixels.
            const TRgba& p = pixels[std::size_t(y * width + x)];
            row.insert(row.end(), {p.R, p.G, p.B, p.A});
        }
        rows.push_back(std::move(row));
    }
    std::string out;
    if (!Write(out, width, height, PNG_COLOR_TYPE_RGB_ALPHA, 8, false, rows, nullptr, nullptr, nullptr)) {
        throw std::runtime_error("libpng could not write an RGBA fixture");
    }
    return out;
}

std::size_t FindChunk(const std::string& png, const char* type) {
    // Skips the 8-byte signature. Each chunk is length, type, data and CRC, so a step is 12 bytes
    // plus the data: IHDR starts at 8, holds 13 bytes, and the next chunk starts at 33.
    std::size_t pos = 8;
    while (pos + 8 <= png.size()) {
        const auto* p = reinterpret_cast<const unsigned char*>(png.data() + pos);
        const std::size_t length = (std::size_t(p[0]) << 24) | (std::size_t(p[1]) << 16) | (std::size_t(p[2]) << 8) | p[3];
        if (std::memcmp(png.data() + pos + 4, type, 4) == 0) return pos + 4;
        pos += 12 + length;
    }
    return std::string::npos;
}

void FixChunkCrc(std::string& png, std::size_t typeOffset) {
    const auto* p = reinterpret_cast<const unsigned char*>(png.data() + typeOffset - 4);
    const std::size_t length = (std::size_t(p[0]) << 24) | (std::size_t(p[1]) << 16) | (std::size_t(p[2]) << 8) | p[3];
    // The CRC covers type and data but not the length field, hence length + 4 bytes from the type.
    // The length must already be right, as it also locates the CRC.
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(png.data() + typeOffset), uInt(length + 4));
    const std::size_t at = typeOffset + 4 + length;
    png[at] = char(crc >> 24);
    png[at + 1] = char(crc >> 16);
    png[at + 2] = char(crc >> 8);
    png[at + 3] = char(crc);
}

}  // namespace Fixture
