// BitBlt: the three raster operations, clipping against both bitmaps, and
// transfers within one bitmap.
#include <platform/graphics/BitBlt.h>

#include <gtest/gtest.h>

#include <vector>

#include <platform/graphics/Bitmap.h>

namespace Platform {
namespace {

// A w × h bitmap whose pixel (x, y) is 0xFF00yyxx plus a base.
void Number(TBitmap& b, int w, int h, TPixel base) {
    b.SetSize(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) b.ScanLine(y)[x] = base + TPixel(y << 8 | x);
}

std::vector<TPixel> Pixels(const TBitmap& b) {
    std::vector<TPixel> v;
    for (int y = 0; y < b.Height(); ++y) v.insert(v.end(), b.ScanLine(y), b.ScanLine(y) + b.Width());
    return v;
}

// The transfer done pixel by pixel from a snapshot of the source.
std::vector<TPixel> Reference(const TBitmap& dest, int x, int y, int w, int h, const std::vector<TPixel>& src,
                              int srcW, int srcH, int sx, int sy, TRasterOp rop) {
    std::vector<TPixel> out = Pixels(dest);
    for (int j = 0; j < h; ++j) {
        for (int i = 0; i < w; ++i) {
            const int dx = x + i, dy = y + j, ox = sx + i, oy = sy + j;
            if (dx < 0 || dy < 0 || dx >= dest.Width() || dy >= dest.Height()) continue;
            TPixel& d = out[std::size_t(dy * dest.Width() + dx)];
            if (rop == WHITENESS) {
                d = 0xFFFFFFFF;
                continue;
            }
            if (ox < 0 || oy < 0 || ox >= srcW || oy >= srcH) continue;
            const TPixel s = src[std::size_t(oy * srcW + ox)];
            d = rop == SRCCOPY ? s : (d & s);
        }
    }
    return out;
}

TEST(BitBltTest, RasterOperationsOnSeparateBitmaps) {
    TBitmap dest, src;
    Number(src, 6, 4, 0xFF000000);
    src.ScanLine(1)[1] = 0x00FF00F0;
    const struct {
        int x, y, w, h, sx, sy;
    } kBlocks[] = {
        {1, 1, 3, 2, 2, 1},    // inside both
        {-2, -1, 5, 4, 0, 0},  // off the destination's top-left
        {4, 3, 5, 5, 0, 0},    // off its bottom-right
        {0, 0, 5, 5, -2, -3},  // source block starts outside the source
        {0, 0, 8, 8, 3, 2},    // source block ends outside it
        {0, 0, 8, 8, 0, 0},    // whole rows
        {0, 0, 0, 3, 0, 0},    // empty
        {9, 0, 2, 2, 0, 0},    // wholly outside
    };
    for (TRasterOp rop : {SRCCOPY, SRCAND, WHITENESS}) {
        for (const auto& b : kBlocks) {
            Number(dest, 5, 5, 0xFFF0F000);
            dest.ScanLine(2)[2] = 0x0F0F0F0F;
            const auto want = Reference(dest, b.x, b.y, b.w, b.h, Pixels(src), 6, 4, b.sx, b.sy, rop);
            BitBlt(dest, b.x, b.y, b.w, b.h, src, b.sx, b.sy, rop);
            EXPECT_EQ(Pixels(dest), want) << "rop " << rop << " block " << b.x << "," << b.y << " " << b.w << "x"
                                          << b.h << " from " << b.sx << "," << b.sy;
        }
    }
}

TEST(BitBltTest, SemanticsOfAndAndWhiteness) {
    TBitmap dest(2, 1), layer(2, 1);
    dest.ScanLine(0)[0] = 0xFF336699;
    dest.ScanLine(0)[1] = 0xFF336699;
    layer.ScanLine(0)[0] = 0xFFFFFFFF;  // white leaves the map
    layer.ScanLine(0)[1] = 0xFF0F0FF0;
    BitBlt(dest, 0, 0, 2, 1, layer, 0, 0, SRCAND);
    EXPECT_EQ(dest.ScanLine(0)[0], 0xFF336699u);
    EXPECT_EQ(dest.ScanLine(0)[1], 0xFF030690u);
    BitBlt(layer, 0, 0, 2, 1, layer, 0, 0, WHITENESS);
    EXPECT_EQ(layer.ScanLine(0)[1], 0xFFFFFFFFu);
}

TEST(BitBltTest, OverlappingBlocksWithinOneBitmap) {
    for (TRasterOp rop : {SRCCOPY, SRCAND}) {
        for (int dy = -2; dy <= 2; ++dy) {
            for (int dx = -2; dx <= 2; ++dx) {
                TBitmap b;
                Number(b, 7, 6, 0xFF000000);
                b.ScanLine(3)[3] = 0xF0F0F0F0;
                const auto snapshot = Pixels(b);
                const auto want = Reference(b, 2 + dx, 2 + dy, 4, 3, snapshot, 7, 6, 2, 2, rop);
                BitBlt(b, 2 + dx, 2 + dy, 4, 3, b, 2, 2, rop);
                EXPECT_EQ(Pixels(b), want) << "rop " << rop << " shift " << dx << "," << dy;
            }
        }
    }
}

// CopyAnd gives what a copy and one AND per layer give, reading only the
// layers' ink: the pixels outside it are made black here, so reading them
// would show.
TEST(BitBltTest, CopyAndEqualsACopyAndAnAndPerLayerWithinTheirInk) {
    TBitmap map, a, b, want(6, 4), got(6, 4);
    Number(map, 10, 8, 0xFF000000);
    Number(a, 10, 8, 0xF0F0F000);
    Number(b, 10, 8, 0x0FFFFF0F);
    // a: ink in rows 2..5, spans per row; b: a box, no rows.
    std::vector<TInkSpan> rows(8);
    rows[2] = {3, 6};
    rows[3] = {1, 9};
    rows[5] = {4, 5};
    const TInk inks[] = {{TRect{1, 2, 9, 6}, rows.data()}, {TRect{5, 0, 7, 8}, nullptr}};
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 10; ++x) {
            if (y < 2 || y >= 6 || x < rows[y].Left || x >= rows[y].Right) a.ScanLine(y)[x] = kWhitePixel;
            if (x < 5 || x >= 7) b.ScanLine(y)[x] = kWhitePixel;
        }
    }
    BitBlt(want, 0, 0, 6, 4, map, 3, 2, SRCCOPY);
    BitBlt(want, 0, 0, 6, 4, a, 3, 2, SRCAND);
    BitBlt(want, 0, 0, 6, 4, b, 3, 2, SRCAND);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 10; ++x) {
            if (a.ScanLine(y)[x] == kWhitePixel) a.ScanLine(y)[x] = 0;
            if (b.ScanLine(y)[x] == kWhitePixel) b.ScanLine(y)[x] = 0;
        }
    }
    const TBitmap* layers[] = {&a, &b};
    CopyAnd(got, 6, 4, map, 3, 2, layers, inks, 2);
    EXPECT_EQ(Pixels(got), Pixels(want));
    CopyAnd(got, 6, 4, map, 3, 2, layers, inks, 0);
    BitBlt(want, 0, 0, 6, 4, map, 3, 2, SRCCOPY);
    EXPECT_EQ(Pixels(got), Pixels(want));
}

// With block masks a layer is read only in its rows' marked blocks, also
// when the window starts inside a block and when a later layer's runs meet
// the first one's in the same row.
TEST(BitBltTest, CopyAndReadsOnlyTheMarkedBlocks) {
    TBitmap map, a, b, want(7, 3), got(7, 3);
    Number(map, 12, 4, 0xFF000000);
    Number(a, 12, 4, 0xF0F0F000);
    Number(b, 12, 4, 0x0FFFFF0F);
    // Blocks of 2 columns: a marks columns 2..3 and 8..11 of row 1, 0..1
    // of row 2; b all of row 2 but columns 4..5.
    std::vector<TInkSpan> rows(4, TInkSpan{0, 12});
    const std::uint64_t aBlocks[] = {0, 0b110010, 0b000001, 0};
    const std::uint64_t bBlocks[] = {0, 0, 0b111011, 0};
    const TInk inks[] = {{TRect{0, 0, 12, 4}, rows.data(), aBlocks, 1}, {TRect{0, 0, 12, 4}, rows.data(), bBlocks, 1}};
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 12; ++x) {
            if (!(aBlocks[y] >> (x / 2) & 1)) a.ScanLine(y)[x] = kWhitePixel;
            if (!(bBlocks[y] >> (x / 2) & 1)) b.ScanLine(y)[x] = kWhitePixel;
        }
    }
    BitBlt(want, 0, 0, 7, 3, map, 3, 1, SRCCOPY);
    BitBlt(want, 0, 0, 7, 3, a, 3, 1, SRCAND);
    BitBlt(want, 0, 0, 7, 3, b, 3, 1, SRCAND);
    for (TBitmap* layer : {&a, &b}) {
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 12; ++x) {
                if (layer->ScanLine(y)[x] == kWhitePixel) layer->ScanLine(y)[x] = 0;
            }
        }
    }
    const TBitmap* layers[] = {&a, &b};
    CopyAnd(got, 7, 3, map, 3, 1, layers, inks, 2);
    EXPECT_EQ(Pixels(got), Pixels(want));
}

}  // namespace
}  // namespace Platform
