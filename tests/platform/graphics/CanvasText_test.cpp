// TCanvas text: metrics of the default font, ink inside the text box, the
// brush behind it, Cyrillic, styles and errors.
#include <platform/graphics/Canvas.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include <platform/core/Exceptions.h>
#include <platform/graphics/Bitmap.h>

#include "Art.h"

namespace Platform {
namespace {

using Fixture::Ink;

// Checks text by measuring it and then counting or comparing the pixels drawn, without stored
// reference pictures. The measured width and height define the box that the ink and the brush must
// respect, so measuring and drawing have to agree. Both follow the canvas font as it stands at the
// call, which is why the tests set style, size and resolution first. Unusable font values raise an
// error when text is measured, not when they are assigned.
TEST(CanvasTextTest, DefaultFontIsAboutThirteenPixelsHigh) {
    // Measuring does not depend on the bitmap's size, so one pixel is enough.
    TBitmap b(1, 1);
    TCanvas& c = b.Canvas();
    EXPECT_EQ(c.TextHeight("8 km"), 13);
    // Height comes from the font and not from the characters, so an empty string is as high as any
    // other.
    EXPECT_EQ(c.TextHeight(""), 13);
    EXPECT_EQ(c.TextWidth(""), 0);
    const int regular = c.TextWidth("8 km");
    c.Font.Style = {fsBold};
    EXPECT_GT(c.TextWidth("8 km"), regular);
    // Holds only while widths are sums of whole-pixel advances, with no adjustment where the two
    // halves meet.
    EXPECT_EQ(c.TextWidth("8 km8 km"), 2 * c.TextWidth("8 km"));
    c.Font.Size = 16;
    EXPECT_GT(c.TextHeight("x"), 20);
}

TEST(CanvasTextTest, InkLiesInsideTheTextBoxAndNowhereElse) {
    for (const char* text : {"8 km", "955 m", "Hint Balloon", "Москва", "Яблоко"}) {
        for (bool bold : {false, true}) {
            TBitmap b(200, 40);
            TCanvas& c = b.Canvas();
            // With no brush box behind the text, all ink counted below comes from the glyphs.
            c.Brush.Style = bsClear;
            if (bold) c.Font.Style = {fsBold};
            // Measured after the style is set, because bold text is wider.
            const int tw = c.TextWidth(text), th = c.TextHeight(text);
            c.TextOut(20, 10, text);
            EXPECT_GT(Ink(b, 20, 10, 20 + tw, 10 + th), tw) << text;
            // The count over the whole bitmap equals the count in the box only if nothing was
            // drawn outside.
            EXPECT_EQ(Ink(b), Ink(b, 20, 10, 20 + tw, 10 + th)) << text << " has ink outside its box";
        }
    }
}

TEST(CanvasTextTest, SolidBrushFillsExactlyTheBox) {
    TBitmap b(80, 30);
    TCanvas& c = b.Canvas();
    c.Brush.Color = 0x0080FFFF;
    c.Font.Style = {fsBold};
    c.TextOut(5, 4, "8 km");
    const int tw = c.TextWidth("8 km"), th = c.TextHeight("8 km");
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 80; ++x) {
            // The box is half-open: its last column is 5 + tw - 1, the one probed after the loop.
            const bool inBox = x >= 5 && x < 5 + tw && y >= 4 && y < 4 + th;
            if (!inBox) {
                ASSERT_EQ(c.Pixels(x, y), clWhite) << x << "," << y;
            }
        }
    }
    EXPECT_EQ(c.Pixels(5, 4), TColor(0x0080FFFF));      // corner: background, no ink
    EXPECT_EQ(c.Pixels(5 + tw - 1, 4), TColor(0x0080FFFF));
    int black = 0;
    for (int y = 4; y < 4 + th; ++y)
        for (int x = 5; x < 5 + tw; ++x) black += c.Pixels(x, y) == clBlack;
    EXPECT_GT(black, 10) << "bold black ink is drawn over the brush";
}

TEST(CanvasTextTest, TextClipsAtTheEdges) {
    TBitmap b(10, 6);
    TCanvas& c = b.Canvas();
    // A black brush makes the visible part of each box count as ink, even where no glyph falls.
    c.Brush.Color = clBlack;
    c.TextOut(-30, -8, "Москва 8 km");
    c.TextOut(8, 4, "WWW");
    const int ink = Ink(b);
    EXPECT_GT(ink, 0);
    // Underline and strike-out draw lines of their own, which need the same clipping as the
    // glyphs.
    c.Font.Style = {fsUnderline, fsStrikeOut};
    // The right edge of this text, and the bottom edge of the one at INT_MAX - 1, lie beyond the
    // int range. A sum that wrapped round could bring them back into the bitmap.
    c.TextOut(INT_MAX - 3, 0, "8 km");
    c.TextOut(INT_MIN, INT_MIN + 2, "8 km");
    c.TextOut(0, INT_MAX - 1, "8 km");
    EXPECT_EQ(Ink(b), ink) << "text far away draws nothing";
}

TEST(CanvasTextTest, ItalicUnderlineAndColourChangeTheInk) {
    // A fresh bitmap for each call leaves style and colour as the only differences between the
    // pictures.
    auto render = [](TFontStyles style, TColor color) {
        TBitmap b(60, 20);
        b.Canvas().Brush.Style = bsClear;
        b.Canvas().Font.Style = style;
        b.Canvas().Font.Color = color;
        b.Canvas().TextOut(2, 2, "lill");
        return Fixture::Art(b);
    };
    const auto plain = render({}, clBlack);
    EXPECT_NE(render({fsItalic}, clBlack), plain);
    EXPECT_NE(render({fsUnderline}, clBlack), plain);
    const auto red = render({}, clRed);
    // The text box spans rows 2 to 14, so row 10 crosses it. Art prints # for black, which red
    // text must not produce.
    EXPECT_EQ(std::count(red[10].begin(), red[10].end(), '#'), 0);
    TBitmap b(1, 1);
    b.Canvas().Font.Size = 0;
    EXPECT_THROW(b.Canvas().TextWidth("x"), EGraphicsError);
}

// The text's pixels, drawn black on white with its brush box.
std::vector<TPixel> TextPixels(int size, int pixelsPerInch, TFontStyles style, const char* text) {
    // The size is the same for each call, so two results can be compared element by element.
    TBitmap b(220, 60);
    TCanvas& c = b.Canvas();
    c.Font.Size = size;
    c.Font.PixelsPerInch = pixelsPerInch;
    c.Font.Style = style;
    c.Brush.Color = 0x00E0F0FF;
    c.TextOut(3, 2, text);
    std::vector<TPixel> pixels;
    for (int y = 0; y < b.Height(); ++y) pixels.insert(pixels.end(), b.ScanLine(y), b.ScanLine(y) + b.Width());
    return pixels;
}

TEST(CanvasTextTest, TextForADevicePixelRatioIsRenderedAtTheScaledSize) {
    // A screen of ratio r gets the glyphs FreeType makes at r times the
    // size, pixel for pixel, never an enlargement of the small ones.
    const struct {
        // SizeAt96 is Size * PixelsPerInch / 96: 7 points at 288 give 21, and 8 points at 144 give
        // 12.
        int Size, PixelsPerInch, SizeAt96;
    } kCases[] = {{8, 192, 16}, {8, 144, 12}, {7, 288, 21}, {14, 192, 28}};
    for (const auto& k : kCases) {
        for (const TFontStyles style : {TFontStyles{}, TFontStyles{fsBold}, TFontStyles{fsUnderline}}) {
            EXPECT_EQ(TextPixels(k.Size, k.PixelsPerInch, style, "8 km Москва"),
                      TextPixels(k.SizeAt96, 96, style, "8 km Москва"))
                << k.Size << " points at " << k.PixelsPerInch;
        }
    }
    TBitmap b(1, 1);
    TCanvas& c = b.Canvas();
    const int width = c.TextWidth("Hint Balloon");
    c.Font.PixelsPerInch = 192;
    // Exactly twice the 13 pixels at 96 per inch, unlike the width below.
    EXPECT_EQ(c.TextHeight("x"), 26);
    // Hinting rounds each advance at its own size: about, not exactly, twice.
    EXPECT_NEAR(c.TextWidth("Hint Balloon"), 2 * width, 2 * width / 10);
    // A point is 1/72 inch, so 501 * 192 / 72 = 1336 pixels per em, just over the limit. The check
    // needs size and resolution together: at 96 per inch the same size gives 668.
    c.Font.Size = 501;
    try {
        c.TextWidth("x");
        ADD_FAILURE() << "501 points at 192: no error";
    } catch (const EGraphicsError& e) {
        EXPECT_STREQ(e.what(), "invalid font size 501 at 192 pixels per inch: more than 1333 pixels per em");
    }
    // Back to a valid size, so that the resolution alone is at fault in the loop.
    c.Font.Size = 8;
    // 23 and 961 lie one step outside the accepted range at either end.
    for (const int bad : {0, 23, 961}) {
        c.Font.PixelsPerInch = bad;
        try {
            c.TextWidth("x");
            ADD_FAILURE() << bad << ": no error";
        } catch (const EGraphicsError& e) {
            EXPECT_EQ(std::string(e.what()),
                      "invalid font resolution " + std::to_string(bad) + ": expected 24 to 960 pixels per inch");
        }
    }
}

}  // namespace
}  // namespace Platform
