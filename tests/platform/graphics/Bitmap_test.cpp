// TBitmap: checked sizes, resizing, copying and PNG output.
#include <platform/graphics/Bitmap.h>

#include <gtest/gtest.h>

#include <cstdio>

#include <platform/core/Exceptions.h>
#include <platform/core/Files.h>
#include <platform/graphics/Canvas.h>
#include <platform/graphics/PngImage.h>

namespace Platform {
namespace {

// Exercises a bitmap through direct scan-line access, its canvas and PNG files read back from
// disk. The tests plant recognisable pixel values, run one operation, then look for those values,
// so a lost, moved or shared pixel shows up. Failure cases also check that what existed before the
// call, a bitmap or a file, is still intact. Each test builds its own bitmaps and removes its
// temporary file at the end.
TEST(BitmapTest, BadSizesRaiseAndChangeNothing) {
    const struct {
        int w, h;
        const char* message;
    } kCases[] = {
        {-1, 5, "invalid bitmap size -1 x 5: negative"},
        {5, -1, "invalid bitmap size 5 x -1: negative"},
        {TBitmap::kMaxSide + 1, 1, "invalid bitmap size 1048577 x 1: a side exceeds 1048576"},
        {1, 2147483647, "invalid bitmap size 1 x 2147483647: a side exceeds 1048576"},
    };
    TBitmap bitmap(3, 2);
    // A marker in the last pixel: resizing before the size check would lose it or change the
    // dimensions tested after each failure.
    bitmap.ScanLine(1)[2] = 0xFF123456;
    for (const auto& c : kCases) {
        try {
            bitmap.SetSize(c.w, c.h);
            ADD_FAILURE() << c.w << " x " << c.h << ": no error";
        } catch (const EGraphicsError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_EQ(bitmap.Width(), 3);
        EXPECT_EQ(bitmap.Height(), 2);
        EXPECT_EQ(bitmap.ScanLine(1)[2], 0xFF123456u);
    }
    EXPECT_THROW(TBitmap(-2, 0), EGraphicsError);
}

TEST(BitmapTest, ResizeKeepsWhatFitsAndWhitensTheRest) {
    TBitmap bitmap;
    EXPECT_TRUE(bitmap.Empty());
    bitmap.SetSize(3, 2);
    // Three pixels of four bytes each, with no padding.
    EXPECT_EQ(bitmap.Stride(), 12);
    // Each pixel encodes its own position, so (2, 1) holds 0xFF000012 and a shifted row cannot
    // pass unnoticed.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) bitmap.ScanLine(y)[x] = TPixel(0xFF000000u | unsigned(y * 16 + x));
    // Growing one axis at a time makes the pixels survive two resizes, the first of which changes
    // the row length.
    bitmap.SetWidth(4);
    bitmap.SetHeight(3);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x) {
            const TPixel want = (x < 3 && y < 2) ? TPixel(0xFF000000u | unsigned(y * 16 + x)) : kWhitePixel;
            EXPECT_EQ(bitmap.ScanLine(y)[x], want) << x << "," << y;
        }
    }
    bitmap.SetSize(2, 1);
    EXPECT_EQ(bitmap.ScanLine(0)[1], 0xFF000001u);
    // One zero side is enough to be empty and is no error. Growing again must give white, not the
    // old pixels.
    bitmap.SetSize(0, 7);
    EXPECT_TRUE(bitmap.Empty());
    bitmap.SetSize(1, 1);
    EXPECT_EQ(bitmap.ScanLine(0)[0], kWhitePixel);
}

TEST(BitmapTest, AssignCopiesPixelsAndSize) {
    TBitmap a(2, 2), b(5, 5);
    a.ScanLine(1)[1] = 0xFF010203;
    b.Assign(a);
    // Changing the source after the copy would show through if both bitmaps shared storage.
    a.ScanLine(1)[1] = 0;
    EXPECT_EQ(b.Width(), 2);
    EXPECT_EQ(b.ScanLine(1)[1], 0xFF010203u);
}

TEST(BitmapTest, PngOutputReadsBackInBothFormats) {
    TBitmap bitmap(5, 3);
    bitmap.Canvas().SetPixels(0, 0, clRed);
    bitmap.Canvas().SetPixels(4, 2, RGB(1, 2, 3));
    // The palette format must keep this alpha too, since both formats are compared pixel by pixel.
    bitmap.ScanLine(1)[2] = 0x80FF0000;  // half-transparent red
    const std::string path = testing::TempDir() + "velkora_bitmap_test.png";
    for (TPngFormat format : {TPngFormat::Rgba, TPngFormat::Palette}) {
        bitmap.SavePng(path, format);
        TPngImage image;
        image.LoadFromFile(path);
        ASSERT_EQ(image.Width(), 5);
        ASSERT_EQ(image.Height(), 3);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) EXPECT_EQ(image.Pixel(x, y), bitmap.ScanLine(y)[x]) << x << "," << y;
    }
    const std::string palette = bitmap.EncodePng(TPngFormat::Palette);
    // Offset 25 follows the 8-byte signature, 8 bytes of chunk length and type, 8 of width and
    // height, and the bit depth.
    EXPECT_EQ(palette[25], 3) << "colour type of an indexed image";
    std::remove(path.c_str());
}

TEST(BitmapTest, PngOutputRefusesWhatItCannotStore) {
    TBitmap many(300, 1);
    // 300 distinct colours exceed the 256 entries of a PNG palette, while RGBA has no such limit.
    for (int x = 0; x < 300; ++x) many.ScanLine(0)[x] = TPixel(0xFF000000u | unsigned(x));
    EXPECT_NO_THROW(many.EncodePng(TPngFormat::Rgba));
    EXPECT_THROW(many.EncodePng(TPngFormat::Palette), EGraphicsError);
    TBitmap empty;
    EXPECT_THROW(empty.EncodePng(TPngFormat::Rgba), EGraphicsError);
    const std::string path = testing::TempDir() + "velkora_bitmap_keep.png";
    {
        TFileWriter w(path);
        w.Write("old", 3);
        w.Close();
    }
    // Encoding must fail before the target is opened for writing, or the old contents would be
    // gone.
    EXPECT_THROW(many.SavePng(path, TPngFormat::Palette), EGraphicsError);
    EXPECT_EQ(ReadFileBytes(path), "old");
    std::remove(path.c_str());
}

}  // namespace
}  // namespace Platform
