// TCanvas: pixels, rectangle fills, Draw of bitmaps and blended PNG images,
// and the lock.
#include <platform/graphics/Canvas.h>

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <thread>

#include <platform/graphics/Bitmap.h>
#include <platform/graphics/PngImage.h>

#include "Art.h"
#include "PngFixture.h"

namespace Platform {
namespace {

using Fixture::Art;
using Rows = std::vector<std::string>;

// Draws on small bitmaps through TCanvas and checks the result as colours read back with Pixels,
// as raw words from ScanLine, or as a whole picture through the fixture helpers Art and Ink. Each
// test builds its own bitmaps, so no pixels or brush settings carry over between tests. Within a
// test the steps do build on one another: later expectations include what earlier draws left
// behind. The last test leaves drawing aside and probes the canvas lock from a second thread.
TEST(CanvasTest, PixelsOutsideTheBitmapReadInvalidAndWriteNothing) {
    TBitmap b(3, 2);
    TCanvas& c = b.Canvas();
    c.SetPixels(2, 1, RGB(10, 20, 30));
    EXPECT_EQ(c.Pixels(2, 1), RGB(10, 20, 30));
    EXPECT_EQ(b.ScanLine(1)[2], 0xFF0A141Eu) << "BGRA8888: blue in the low byte";
    for (auto [x, y] : {std::pair{-1, 0}, {3, 0}, {0, -1}, {0, 2}}) {
        c.SetPixels(x, y, clBlack);
        EXPECT_EQ(c.Pixels(x, y), kInvalidColor);
    }
    EXPECT_EQ(Fixture::Ink(b), 1);
}

TEST(CanvasTest, FillRectClipsAtEveryEdgeAndHonoursTheBrush) {
    TBitmap b(4, 3);
    TCanvas& c = b.Canvas();
    c.Brush.Color = clBlack;
    // Right and bottom are exclusive, so this rectangle reaches only pixel (0, 0) and the next one
    // only (3, 2).
    c.FillRect({-5, -5, 1, 1});
    c.FillRect({3, 2, 99, 99});
    c.FillRect({2, 0, 2, 3});  // empty
    c.FillRect({3, 0, 2, 1});  // reversed: column 2 of row 0
    EXPECT_EQ(Art(b), (Rows{"#.#.", "....", "...#"}));
    c.Brush.Style = bsClear;
    c.FillRect({0, 0, 4, 3});
    // Still the three pixels of the earlier fills: the clear brush painted nothing.
    EXPECT_EQ(Fixture::Ink(b), 3);
}

TEST(CanvasTest, DrawCopiesABitmapClipped) {
    TBitmap dest(4, 4), src(3, 2);
    src.Fill(0x00000000);  // black with alpha 0: a bitmap is copied as it stands
    // Source row 1 lands on row 0, and its columns 0 and 1 on columns 2 and 3; the rest falls
    // outside.
    dest.Canvas().Draw(2, -1, src);
    dest.Canvas().Draw(-2, 3, src);
    EXPECT_EQ(Art(dest), (Rows{"..##", "....", "....", "#..."}));
    EXPECT_EQ(dest.ScanLine(0)[3], 0x00000000u);
    dest.Canvas().Draw(INT_MAX - 1, INT_MIN + 1, src);  // far away: nothing, and no overflow
    EXPECT_EQ(Art(dest), (Rows{"..##", "....", "....", "#..."}));
    // Source and target share memory. Row 3 is "#...", and a plain left-to-right copy would read
    // back pixels it had just written and smear the mark over the whole row instead of giving
    // "##..".
    dest.Canvas().Draw(1, 0, dest);  // onto itself, overlapping
    EXPECT_EQ(Art(dest), (Rows{"...#", "....", "....", "##.."}));
}

TEST(CanvasTest, DrawBlendsAPngImageByItsAlpha) {
    const std::uint8_t alphas[4] = {0, 1, 128, 255};
    std::vector<Fixture::TRgba> px;
    for (int y = 0; y < 3; ++y)  // row 0 mixed, row 1 opaque, row 2 transparent
        for (int x = 0; x < 4; ++x)
            px.push_back({200, 100, 10, y == 0 ? alphas[x] : (y == 1 ? std::uint8_t(255) : std::uint8_t(0))});
    TPngImage image;
    const std::string bytes = Fixture::WriteRgbaPng(px, 4, 3);
    image.LoadFromMemory(bytes.data(), bytes.size());

    TBitmap b(6, 4);
    const TColor under = RGB(20, 40, 250);
    b.Canvas().Brush.Color = under;
    b.Canvas().FillRect({0, 0, 6, 4});
    b.Canvas().Draw(1, 1, image);
    // Rounds to nearest: red 200 over 20 at alpha 1 is 5280 / 255 = 20.7, so 21 is expected where
    // truncation would give 20.
    auto mix = [](int s, int d, int a) { return std::uint8_t(std::lround((s * a + d * (255 - a)) / 255.0)); };
    for (int x = 0; x < 4; ++x) {
        const int a = alphas[x];
        EXPECT_EQ(b.Canvas().Pixels(1 + x, 1), RGB(mix(200, 20, a), mix(100, 40, a), mix(10, 250, a))) << "alpha " << a;
        EXPECT_EQ(b.Canvas().Pixels(1 + x, 2), RGB(200, 100, 10));
        EXPECT_EQ(b.Canvas().Pixels(1 + x, 3), under);
    }
    EXPECT_EQ(b.Canvas().Pixels(0, 1), under);
    EXPECT_EQ(b.Canvas().Pixels(5, 2), under);
    b.Canvas().Draw(-3, -2, image);  // only the image's last column of row 2: transparent
    b.Canvas().Draw(5, 0, image);    // its first column of rows 0, 1 at x 5: alpha 0 then opaque
    EXPECT_EQ(b.Canvas().Pixels(0, 0), under);
    EXPECT_EQ(b.Canvas().Pixels(5, 0), under);
    EXPECT_EQ(b.Canvas().Pixels(5, 1), RGB(200, 100, 10));
}

TEST(CanvasTest, LockGuardSerialisesDrawingThreads) {
    TBitmap b(1, 1);
    TCanvas& c = b.Canvas();
    {
        TCanvasLock lock(c);
        TCanvasLock again(c);  // recursive on the same thread
        // Starts as true so that only a TryLock that really failed can turn it false. The attempt
        // needs another thread because the owner may lock again.
        bool other = true;
        std::thread t([&] { other = c.TryLock(); });
        t.join();
        EXPECT_FALSE(other);
    }
    bool after = false;
    std::thread t([&] {
        after = c.TryLock();
        if (after) c.Unlock();
    });
    t.join();
    EXPECT_TRUE(after);
}

}  // namespace
}  // namespace Platform
