// TCanvas at a device scale: logical pixels drawn as whole blocks of device
// pixels, text at the device's density, pictures enlarged smoothly, and the
// bilinear resampling under it.
#include <platform/graphics/Canvas.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <platform/core/Exceptions.h>
#include <platform/graphics/Bitmap.h>
#include <platform/graphics/FontEngine.h>
#include <platform/graphics/PngImage.h>
#include <platform/graphics/Resample.h>

namespace Platform {
namespace {

constexpr TColor kPen = RGB(200, 30, 40);
constexpr TColor kBrush = RGB(20, 160, 60);

TColor At(const TBitmap& b, int x, int y) { return PixelToColor(b.ScanLine(y)[x]); }

// Axis-aligned drawing: at scale s, device pixel (x, y) is exactly what the
// same calls at scale 1 drew at (x / s, y / s), so a one-pixel line is s
// device pixels wide with no half-tone fringe beside it.
TEST(CanvasScaleTest, AxisAlignedDrawingIsTheUnscaledDrawingWithEachPixelAsItsBlock) {
    const struct {
        const char* Name;
        std::function<void(TCanvas&)> Draw;
    } kCases[] = {
        {"horizontal line", [](TCanvas& c) { c.MoveTo(2, 5); c.LineTo(15, 5); }},
        {"vertical line", [](TCanvas& c) { c.MoveTo(7, 1); c.LineTo(7, 14); }},
        {"line leftwards, up", [](TCanvas& c) { c.MoveTo(17, 9); c.LineTo(3, 9); c.LineTo(3, 2); }},
        // Wide pens' round ends are traced at device resolution; their
        // bodies (ends beyond the bitmap) cover whole blocks.
        {"pen 2", [](TCanvas& c) { c.Pen.Width = 2; c.MoveTo(-5, 6); c.LineTo(26, 6); }},
        {"pen 3", [](TCanvas& c) { c.Pen.Width = 3; c.MoveTo(9, -4); c.LineTo(9, 21); }},
        {"polyline", [](TCanvas& c) {
             const TPoint pts[] = {{12, 3}, {12, 12}, {4, 12}};
             c.MoveTo(4, 3);
             c.PolylineTo(pts, 3);
         }},
        {"dashed", [](TCanvas& c) { c.Pen.Style = psDash; c.MoveTo(0, 4); c.LineTo(20, 4); }},
        {"dotted", [](TCanvas& c) { c.Pen.Style = psDot; c.MoveTo(1, 0); c.LineTo(1, 16); }},
        {"rectangle", [](TCanvas& c) { c.Rectangle(3, 2, 14, 11); }},
        {"fill", [](TCanvas& c) { c.FillRect({-3, 4, 9, 30}); }},
        {"pixel", [](TCanvas& c) { c.SetPixels(19, 15, kPen); c.SetPixels(0, 0, kBrush); }},
        {"past the edges", [](TCanvas& c) { c.MoveTo(-5, 15); c.LineTo(40, 15); c.MoveTo(19, -9); c.LineTo(19, 30); }},
    };
    for (const int s : {2, 3}) {
        for (const auto& k : kCases) {
            SCOPED_TRACE(std::string(k.Name) + " at scale " + std::to_string(s));
            TBitmap reference(20, 16);
            TBitmap scaled(20 * s, 16 * s);
            scaled.Canvas().SetScale(s);
            for (TCanvas* c : {&reference.Canvas(), &scaled.Canvas()}) {
                c->Pen.Color = kPen;
                c->Brush.Color = kBrush;
                k.Draw(*c);
            }
            int wrong = 0;
            for (int y = 0; y < scaled.Height(); ++y) {
                for (int x = 0; x < scaled.Width(); ++x) {
                    if (At(scaled, x, y) != At(reference, x / s, y / s) && ++wrong <= 3) {
                        ADD_FAILURE() << "device pixel " << x << "," << y;
                    }
                }
            }
            EXPECT_EQ(wrong, 0);
        }
    }
}

// A slanted line steps in device pixels: no pixel but the pen's, none
// outside the blocks the unscaled line covers or touches, and every block
// of the unscaled line inked.
TEST(CanvasScaleTest, ASlantedLineStepsInDevicePixelsNearTheUnscaledOne) {
    const struct {
        int X0, Y0, X1, Y1, Width;
    } kLines[] = {{1, 1, 18, 9, 1}, {2, 14, 11, 1, 1}, {3, 3, 17, 12, 3}};
    for (const auto& l : kLines) {
        SCOPED_TRACE(std::to_string(l.X0) + "," + std::to_string(l.Y0) + " to " + std::to_string(l.X1) + "," +
                     std::to_string(l.Y1));
        TBitmap reference(20, 16);
        TBitmap scaled(40, 32);
        scaled.Canvas().SetScale(2);
        for (TCanvas* c : {&reference.Canvas(), &scaled.Canvas()}) {
            c->Pen.Color = kPen;
            c->Pen.Width = l.Width;
            c->MoveTo(l.X0, l.Y0);
            c->LineTo(l.X1, l.Y1);
        }
        const auto nearInk = [&](int bx, int by) {
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    const int x = bx + dx, y = by + dy;
                    if (x >= 0 && y >= 0 && x < 20 && y < 16 && At(reference, x, y) == kPen) return true;
                }
            }
            return false;
        };
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 40; ++x) {
                const TColor c = At(scaled, x, y);
                ASSERT_TRUE(c == kPen || c == clWhite) << x << "," << y;
                if (c == kPen) {
                    EXPECT_TRUE(nearInk(x / 2, y / 2)) << x << "," << y;
                }
            }
        }
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 20; ++x) {
                if (At(reference, x, y) != kPen) continue;
                const bool inked = At(scaled, 2 * x, 2 * y) == kPen || At(scaled, 2 * x + 1, 2 * y) == kPen ||
                                   At(scaled, 2 * x, 2 * y + 1) == kPen || At(scaled, 2 * x + 1, 2 * y + 1) == kPen;
                EXPECT_TRUE(inked) << "block " << x << "," << y;
            }
        }
    }
}

// Text at scale 2 is the text of the same font rendered at twice the
// density, not an enlargement; its logical sizes round the device ones up.
TEST(CanvasScaleTest, TextIsRenderedAtTheDeviceDensity) {
    for (const int s : {2, 3}) {
        SCOPED_TRACE(s);
        TBitmap scaled(120 * s, 30 * s);
        TCanvas& c = scaled.Canvas();
        c.SetScale(s);
        c.Font.Style = {fsBold};
        c.Brush.Color = kBrush;
        c.TextOut(7, 5, "8 km Москва");

        TBitmap reference(120 * s, 30 * s);
        TCanvas& r = reference.Canvas();
        r.Font.Style = {fsBold};
        r.Font.PixelsPerInch = 96 * s;
        r.Brush.Color = kBrush;
        const TTextRun run = TFontEngine::Instance().Layout(r.Font, "8 km Москва");
        // The brush box is whole logical pixels.
        r.FillRect({7 * s, 5 * s, 7 * s + (run.Width + s - 1) / s * s, 5 * s + (run.Metrics.Height + s - 1) / s * s});
        r.TextOut(7 * s, 5 * s, run);
        int differing = 0;
        for (int y = 0; y < scaled.Height(); ++y) {
            for (int x = 0; x < scaled.Width(); ++x) differing += At(scaled, x, y) != At(reference, x, y);
        }
        EXPECT_EQ(differing, 0);
        EXPECT_EQ(c.TextWidth("8 km Москва"), (run.Width + s - 1) / s);
        EXPECT_EQ(c.TextHeight("x"), (run.Metrics.Height + s - 1) / s);
        EXPECT_EQ(c.DeviceFont().PixelsPerInch, 96 * s);
        EXPECT_EQ(c.Font.PixelsPerInch, 96);
    }
}

// Draw enlarges a picture smoothly (a blend between two pixels, not a
// copy of the nearer one); DrawDevice puts a device-resolution picture one
// to one at the logical position.
TEST(CanvasScaleTest, DrawEnlargesSmoothlyAndDrawDevicePutsPixelsAsTheyAre) {
    TBitmap source(2, 1);
    source.ScanLine(0)[0] = ColorToPixel(RGB(0, 0, 0));
    source.ScanLine(0)[1] = ColorToPixel(RGB(255, 255, 255));
    TBitmap b(20, 10);
    TCanvas& c = b.Canvas();
    c.SetScale(2);
    c.Draw(3, 2, source);
    // Device columns 6..9 on rows 4 and 5; the outer ones keep the ends.
    const TColor row[4] = {At(b, 6, 4), At(b, 7, 4), At(b, 8, 4), At(b, 9, 4)};
    EXPECT_EQ(row[0], RGB(0, 0, 0));
    EXPECT_EQ(row[3], RGB(255, 255, 255));
    EXPECT_EQ(row[1], RGB(64, 64, 64));
    EXPECT_EQ(row[2], RGB(191, 191, 191));
    EXPECT_EQ(At(b, 7, 5), row[1]);
    EXPECT_EQ(At(b, 5, 4), clWhite);
    EXPECT_EQ(At(b, 7, 6), clWhite);

    TBitmap device(3, 2);
    device.Fill(ColorToPixel(kPen));
    c.DrawDevice(4, 1, device);
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 20; ++x) {
            const bool inside = x >= 8 && x < 11 && y >= 2 && y < 4;
            if (inside) {
                EXPECT_EQ(At(b, x, y), kPen) << x << "," << y;
            }
        }
    }
    EXPECT_EQ(At(b, 11, 2), clWhite);
}

TEST(CanvasScaleTest, ScaleOneToFourAndLogicalBounds) {
    TBitmap b(41, 20);
    TCanvas& c = b.Canvas();
    for (const int bad : {0, -1, 5, 100}) {
        try {
            c.SetScale(bad);
            ADD_FAILURE() << bad;
        } catch (const EGraphicsError& e) {
            EXPECT_NE(std::string(e.what()).find("canvas scale " + std::to_string(bad)), std::string::npos) << e.what();
        }
        EXPECT_EQ(c.Scale(), 1);
    }
    c.SetScale(2);
    EXPECT_EQ(c.ClipRect().Right, 21);
    EXPECT_EQ(c.ClipRect().Bottom, 10);
    c.SetPixels(20, 9, kPen);
    EXPECT_EQ(c.Pixels(20, 9), kPen);
    EXPECT_EQ(At(b, 40, 19), kPen);
    EXPECT_EQ(At(b, 40, 18), kPen);
    EXPECT_EQ(c.Pixels(21, 0), kInvalidColor);
    EXPECT_EQ(c.Pixels(-1, 0), kInvalidColor);
}

// The mean is weighted by alpha: a transparent pixel lends no colour, only
// its transparency.
TEST(CanvasScaleTest, ResamplingWeighsColoursByTheirAlpha) {
    const TPixel source[2] = {0xFFFF0000u, 0x0000FF00u};  // opaque red, transparent green
    TPixel out[4] = {};
    ResampleBilinear(source, 2, 2, 1, out, 4, 4, 1);
    EXPECT_EQ(out[0], 0xFFFF0000u);
    EXPECT_EQ(out[1] & 0x00FFFFFFu, 0x00FF0000u);
    EXPECT_EQ(out[1] >> 24, 191u);
    EXPECT_EQ(out[2] & 0x00FFFFFFu, 0x00FF0000u);
    EXPECT_EQ(out[2] >> 24, 64u);
    EXPECT_EQ(out[3], 0u);

    // A PNG image resized takes the same path and keeps its rows' kinds.
    TPngImage image;
    const std::string bytes = [] {
        TBitmap b(2, 2);
        b.Fill(ColorToPixel(kBrush));
        return b.EncodePng(TPngFormat::Rgba);
    }();
    image.LoadFromMemory(bytes.data(), bytes.size());
    image.Resize(5, 3);
    ASSERT_EQ(image.Width(), 5);
    ASSERT_EQ(image.Height(), 3);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) EXPECT_EQ(image.Pixels(x, y), kBrush);
    }
}

}  // namespace
}  // namespace Platform
