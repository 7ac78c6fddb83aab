// TPngImage: decoding of every PNG kind against known pixels, bad input,
// and the load paths.
#include <platform/graphics/PngImage.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <platform/core/Exceptions.h>
#include <platform/graphics/Bitmap.h>
#include <platform/graphics/Canvas.h>
#include <platform/graphics/Resources.h>

#include "PngFixture.h"

namespace Platform {
namespace {

using Fixture::TPngKind;
using Fixture::TRgba;

// Decodes PNG files made by the fixture writer and compares them with pixels known in advance,
// then feeds in damaged files, tries the other load paths, and checks copying and halving. Most
// tests go through LoadExact and read the result with At, which unpacks a TPixel from alpha, red,
// green, blue order into the fixture's RGBA. The damaged files start from the valid picture of
// SmallRgba, and where a fault should be met behind the checksum the chunk's CRC is rewritten
// after the edit. One image object is kept across all failures to show that a failed load leaves
// the former picture in place.
TRgba At(const TPngImage& image, int x, int y) {
    const TPixel p = image.Pixel(x, y);
    return {std::uint8_t(p >> 16), std::uint8_t(p >> 8), std::uint8_t(p), PixelAlpha(p)};
}

// Decodes from an exactly sized heap copy, so that a sanitizer sees any read
// past the end.
void LoadExact(TPngImage& image, const std::string& bytes) {
    // For an empty string data() may be null, so the zero-length case can hand the decoder a null
    // pointer with size 0.
    std::vector<unsigned char> copy(bytes.begin(), bytes.end());
    image.LoadFromMemory(copy.data(), copy.size());
}

class PngKindTest : public testing::TestWithParam<TPngKind> {};

// Runs once per entry of kKinds. ASSERT stops at the first wrong pixel, so a broken kind gives one
// message rather than 35.
TEST_P(PngKindTest, DecodesToTheKnownPixels) {
    const TPngKind kind = GetParam();
    // 7 × 5: odd sides leave partial bytes at low depths and partial Adam7 passes.
    const Fixture::TPngFile file = Fixture::MakePng(kind, 7, 5);
    TPngImage image;
    LoadExact(image, file.Bytes);
    ASSERT_EQ(image.Width(), 7);
    ASSERT_EQ(image.Height(), 5);
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 7; ++x) {
            const TRgba want = file.Expected[std::size_t(y * 7 + x)];
            const TRgba got = At(image, x, y);
            ASSERT_EQ(got, want) << "pixel (" << x << ", " << y << "): got " << int(got.R) << "," << int(got.G)
                                 << "," << int(got.B) << "," << int(got.A) << " want " << int(want.R) << ","
                                 << int(want.G) << "," << int(want.B) << "," << int(want.A);
        }
    }
}

// Fields are name, colour type, bit depth, tRNS and Adam7. A new row is a new test; the depth must
// be one that PNG allows for the colour type, or the fixture writer throws.
const TPngKind kKinds[] = {
    {"gray1", 0, 1, false, false},        {"gray2", 0, 2, false, false},
    {"gray4", 0, 4, false, false},        {"gray8", 0, 8, false, false},
    {"gray16", 0, 16, false, false},      {"gray8_trns", 0, 8, true, false},
    {"gray2_trns", 0, 2, true, false},    {"gray16_trns", 0, 16, true, false},
    {"rgb8", 2, 8, false, false},         {"rgb16", 2, 16, false, false},
    {"rgb8_trns", 2, 8, true, false},     {"rgb16_trns", 2, 16, true, false},
    {"palette1", 3, 1, false, false},     {"palette2_trns", 3, 2, true, false},
    {"palette4_trns", 3, 4, true, false}, {"palette8_trns", 3, 8, true, false},
    {"palette8", 3, 8, false, false},     {"grayalpha8", 4, 8, false, false},
    {"grayalpha16", 4, 16, false, false}, {"rgba8", 6, 8, false, false},
    {"rgba16", 6, 16, false, false},      {"gray1_adam7", 0, 1, false, true},
    {"gray16_adam7", 0, 16, false, true}, {"rgb8_adam7", 2, 8, false, true},
    {"palette4_trns_adam7", 3, 4, true, true}, {"grayalpha8_adam7", 4, 8, false, true},
    {"rgba16_adam7", 6, 16, false, true},
};
// The name becomes part of the test's name, so it has to be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(AllKinds, PngKindTest, testing::ValuesIn(kKinds),
                         [](const testing::TestParamInfo<TPngKind>& info) { return std::string(info.param.Name); });

// Red encodes the position as (y * 4 + x) * 20, so a single pixel shows whether the picture is
// intact: (1, 0) has 20, (2, 1) has 120 and (3, 2) has 220.
std::string SmallRgba() {
    std::vector<TRgba> pixels;
    for (int i = 0; i < 4 * 3; ++i) pixels.push_back({std::uint8_t(i * 20), 10, 200, 255});
    return Fixture::WriteRgbaPng(pixels, 4, 3);
}

// Takes the offset of the chunk type, as FindChunk returns it; the big-endian length is the four
// bytes before it.
std::size_t ChunkLength(const std::string& png, std::size_t typeOffset) {
    const auto* p = reinterpret_cast<const unsigned char*>(png.data() + typeOffset - 4);
    return (std::size_t(p[0]) << 24) | (std::size_t(p[1]) << 16) | (std::size_t(p[2]) << 8) | p[3];
}

// Changes only the declared size; the image data still belongs to a 4 x 3 picture. The CRC is
// redone so that the decoder gets as far as judging the size.
std::string WithIhdrSize(std::uint32_t w, std::uint32_t h) {
    std::string png = SmallRgba();
    const std::size_t ihdr = Fixture::FindChunk(png, "IHDR");
    for (int i = 0; i < 4; ++i) {
        // Width follows the 4-byte type and height follows the width, both high byte first: 9000
        // becomes 00 00 23 28.
        png[ihdr + 4 + std::size_t(i)] = char(w >> (24 - 8 * i));
        png[ihdr + 8 + std::size_t(i)] = char(h >> (24 - 8 * i));
    }
    Fixture::FixChunkCrc(png, ihdr);
    return png;
}

TEST(PngImageTest, BadInputRaisesAGraphicsErrorAndKeepsTheImage) {
    const std::string good = SmallRgba();
    const std::size_t idat = Fixture::FindChunk(good, "IDAT");
    auto flip = [&](std::size_t at) {
        std::string s = good;
        s[at] = char(s[at] ^ 0x01);
        return s;
    };
    std::string garbageIdat = good;
    // Overwrites the start of the compressed stream. With the CRC corrected afterwards, it is
    // decompression that has to notice.
    for (std::size_t i = idat + 4; i < idat + 12; ++i) garbageIdat[i] = char(0xEE);
    Fixture::FixChunkCrc(garbageIdat, idat);
    // FindChunk points at the type, so going back 4 cuts at the length field and removes
    // everything from IDAT up to IEND as whole chunks.
    std::string noIdat = good.substr(0, idat - 4) + good.substr(Fixture::FindChunk(good, "IEND") - 4);

    // Offsets in the flipped cases count from the chunk type: 4 skips the type and 13 the IHDR
    // data, so that flip hits the first CRC byte. The image data CRC case adds 1 and hits the
    // second. `message` is a fragment looked for anywhere in the error text.
    const struct {
        const char* name;
        std::string bytes;
        const char* message;
    } kCases[] = {
        {"zero-length", "", "no data"},
        {"half a signature", good.substr(0, 4), "bad signature"},
        {"wrong signature", flip(1), "bad signature"},
        {"signature only", good.substr(0, 8), ""},
        {"truncated header", good.substr(0, 20), ""},
        {"truncated image data", good.substr(0, idat + 10), ""},
        {"bad header crc", flip(Fixture::FindChunk(good, "IHDR") + 4 + 13), ""},
        {"bad image data crc", flip(idat + 4 + ChunkLength(good, idat) + 1), ""},
        {"flipped image data byte", flip(idat + 4 + ChunkLength(good, idat) / 2), ""},
        {"garbage image data", garbageIdat, ""},
        {"no image data", noIdat, ""},
        {"zero width", WithIhdrSize(0, 3), "invalid size 0 x 3"},
        {"zero height", WithIhdrSize(4, 0), "invalid size 4 x 0"},
        {"huge", WithIhdrSize(9000, 9000), "size 9000 x 9000 exceeds 8192 x 8192"},
        {"width past 2^31", WithIhdrSize(0x80000001u, 1), "exceeds 8192 x 8192"},
    };
    // Loaded once with the good picture and never reloaded, so each failure is checked against
    // what the earlier ones left.
    TPngImage image;
    LoadExact(image, good);
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        try {
            LoadExact(image, c.bytes);
            ADD_FAILURE() << "no error";
        } catch (const EGraphicsError& e) {
            const std::string text = e.what();
            // Searching backwards from position 0 can only match at the very start, which makes
            // this a prefix test.
            EXPECT_EQ(text.rfind("cannot decode png image from memory: ", 0), 0u) << text;
            EXPECT_NE(text.find(c.message), std::string::npos) << text;
        }
        ASSERT_EQ(image.Width(), 4);
        // The last pixel, number 11, has red 11 * 20 = 220.
        EXPECT_EQ(image.Pixels(3, 2), RGB(220, 10, 200));
    }
}

TEST(PngImageTest, LoadsFromFileStreamAndResourceAlike) {
    const std::string bytes = SmallRgba();
    const std::string path = testing::TempDir() + "velkora_png_test.png";
    {
        // The inner scope closes the file, so its bytes are written out before LoadFromFile opens
        // it.
        std::ofstream out(path, std::ios::binary);
        out << bytes;
    }
    TPngImage fromFile, fromStream, fromResource;
    fromFile.LoadFromFile(path);
    std::istringstream stream(bytes);
    fromStream.LoadFromStream(stream);
    RegisterResource("PngImageTest_Small", bytes);
    // Registered in mixed case and looked up in lower case: resource names match regardless of
    // case.
    fromResource.LoadFromResourceName("pngimagetest_small");
    for (const TPngImage* image : {&fromFile, &fromStream, &fromResource}) {
        EXPECT_EQ(image->Width(), 4);
        EXPECT_EQ(image->Pixels(1, 0), RGB(20, 10, 200));
    }
    std::remove(path.c_str());
    // The file has just been removed. This image already holds a picture, and neither failed load
    // may disturb it, as the width check below confirms.
    EXPECT_THROW(fromFile.LoadFromFile(path), EFOpenError);
    EXPECT_THROW(fromFile.LoadFromResourceName("PngImageTest_Absent"), EResNotFound);
    EXPECT_EQ(fromFile.Width(), 4);
}

TEST(PngImageTest, AssignCopiesIndependently) {
    TPngImage a, b;
    LoadExact(a, SmallRgba());
    b.Assign(a);
    // Reloading the source with a smaller picture would change the copy too if the two shared
    // their pixels.
    LoadExact(a, Fixture::MakePng({"gray8", 0, 8, false, false}, 2, 2).Bytes);
    EXPECT_EQ(a.Width(), 2);
    ASSERT_EQ(b.Width(), 4);
    ASSERT_EQ(b.Height(), 3);
    EXPECT_EQ(b.Pixels(2, 1), RGB(120, 10, 200));
}

}  // namespace
}  // namespace Platform

namespace Platform {
namespace {

// Each 2×2 block of a 4×4 picture becomes one pixel: the mean of its
// colours weighted by alpha, and the mean alpha; an odd side's last row and
// column go. Row kinds follow the new pixels, so Draw blends what it must.
TEST(PngImageHalveTest, EachBlockIsItsAlphaWeightedMean) {
    // Opaque black everywhere, so pixels not set below still count: the top-left block is two
    // white and two black pixels, and its mean of 127.5 rounds to 128.
    std::vector<TRgba> pixels(5 * 5, TRgba{0, 0, 0, 255});
    const auto set = [&](int x, int y, TRgba p) { pixels[std::size_t(y * 5 + x)] = p; };
    // Top-left: black and white opaque -> mid grey, rounded.
    set(0, 0, {255, 255, 255, 255});
    set(1, 1, {255, 255, 255, 255});
    // Top-right: one opaque red among transparent pixels of another colour
    // -> red at a quarter alpha, never tinted by the invisible green.
    set(2, 0, {255, 0, 0, 255});
    set(3, 0, {0, 255, 0, 0});
    set(2, 1, {0, 255, 0, 0});
    set(3, 1, {0, 255, 0, 0});
    // Bottom row of blocks: wholly transparent.
    for (int y = 2; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) set(x, y, {9, 9, 9, 0});
    }
    // The fifth row and column are dropped: a bright marker there must not leak.
    for (int i = 0; i < 5; ++i) {
        set(4, i, {255, 255, 255, 255});
        set(i, 4, {255, 255, 255, 255});
    }
    TPngImage image;
    LoadExact(image, Fixture::WriteRgbaPng(pixels, 5, 5));
    // Works in place; 5 / 2 drops the odd side, leaving 2 x 2.
    image.Halve();
    ASSERT_EQ(image.Width(), 2);
    ASSERT_EQ(image.Height(), 2);
    EXPECT_EQ(At(image, 0, 0), (TRgba{128, 128, 128, 255}));
    // One opaque pixel in four gives alpha 255 / 4 = 63.75, so 64. It carries all the weight,
    // which keeps the red at a full 255.
    EXPECT_EQ(At(image, 1, 0), (TRgba{255, 0, 0, 64}));
    // With a total alpha of 0 there is no weighted colour, so only the alpha is checked.
    EXPECT_EQ(PixelAlpha(image.Pixel(0, 1)), 0);
    EXPECT_EQ(PixelAlpha(image.Pixel(1, 1)), 0);

    // Drawn over white: the half-transparent row blends, the clear row
    // leaves the white alone.
    TBitmap target(2, 2);
    target.Fill(kWhitePixel);
    target.Canvas().Draw(0, 0, image);
    EXPECT_EQ(PixelToColor(target.ScanLine(0)[0]), RGB(128, 128, 128));
    // Green 0 at alpha 64 over white leaves 255 * (255 - 64) / 255 = 191.
    EXPECT_EQ(GetGValue(PixelToColor(target.ScanLine(0)[1])), 191);
    EXPECT_EQ(target.ScanLine(1)[0], kWhitePixel);
    EXPECT_EQ(target.ScanLine(1)[1], kWhitePixel);
}

}  // namespace
}  // namespace Platform
