// Draws the package's images with our own canvas and writes them as PNG
// files into a folder (package/res by default). The output is deterministic,
// so running it again reproduces the committed files byte for byte.
#include <cstdio>
#include <cstdlib>
#include <string>

#include <platform/core/Exceptions.h>
#include <platform/graphics/Bitmap.h>
#include <platform/graphics/Canvas.h>
#include <platform/graphics/Color.h>

namespace {

using Platform::TBitmap;
using Platform::TCanvas;
using Platform::TColor;

constexpr TColor kButtonBlue = Platform::RGB(0, 0, 139);
constexpr TColor kSliderNavy = Platform::RGB(0, 0, 128);
constexpr TColor kTileGrey = Platform::RGB(237, 236, 230);
constexpr Platform::TPixel kTransparent = 0x00000000;

enum class Side { Top, Bottom, Left, Right };

void Solid(TCanvas& c, TColor color) {
    c.Pen.Color = color;
    c.Pen.Width = 1;
    c.Brush.Color = color;
    c.Brush.Style = Platform::bsSolid;
}

// An 18×18 dark blue button rounded on one side, the other corners square.
void Button(TBitmap& b, Side rounded) {
    b.SetSize(18, 18);
    b.Fill(kTransparent);
    TCanvas& c = b.Canvas();
    Solid(c, kButtonBlue);
    c.RoundRect(0, 0, 18, 18, 10, 10);
    switch (rounded) {
        case Side::Top: c.Rectangle(0, 9, 18, 18); break;
        case Side::Bottom: c.Rectangle(0, 0, 18, 9); break;
        case Side::Left: c.Rectangle(9, 0, 18, 18); break;
        case Side::Right: c.Rectangle(0, 0, 9, 18); break;
    }
}

// A white triangle pointing towards `tip`: its apex two pixels wide, its
// base ten, centred on the button, drawn one line per step.
void Arrow(TBitmap& b, Side tip) {
    TCanvas& c = b.Canvas();
    Solid(c, Platform::clWhite);
    for (int i = 0; i <= 4; ++i) {
        // LineTo leaves out its end point: each line covers 8 - i .. 9 + i.
        switch (tip) {
            case Side::Top: c.MoveTo(8 - i, 5 + i); c.LineTo(10 + i, 5 + i); break;
            case Side::Bottom: c.MoveTo(8 - i, 12 - i); c.LineTo(10 + i, 12 - i); break;
            case Side::Left: c.MoveTo(5 + i, 8 - i); c.LineTo(5 + i, 10 + i); break;
            case Side::Right: c.MoveTo(12 - i, 8 - i); c.LineTo(12 - i, 10 + i); break;
        }
    }
}

void PlusMinus(TBitmap& b, bool plus) {
    TCanvas& c = b.Canvas();
    Solid(c, Platform::clWhite);
    c.Rectangle(4, 8, 14, 10);
    if (plus) c.Rectangle(8, 4, 10, 14);
}

void Slider(TBitmap& b) {
    b.SetSize(20, 9);
    b.Fill(kTransparent);
    TCanvas& c = b.Canvas();
    Solid(c, kSliderNavy);
    c.RoundRect(0, 0, 20, 9, 6, 6);
    Solid(c, Platform::clWhite);
    c.MoveTo(3, 4);
    c.LineTo(17, 4);
}

void EmptyTile(TBitmap& b) {
    b.SetSize(256, 256);
    b.Fill(Platform::ColorToPixel(kTileGrey));
    TCanvas& c = b.Canvas();
    c.Pen.Color = Platform::clBlack;
    c.Pen.Width = 1;
    c.MoveTo(0, 0);
    c.LineTo(256, 256);
    c.MoveTo(255, 0);
    c.LineTo(-1, 256);
}

void LoadTile(TBitmap& b) {
    b.SetSize(256, 256);
    b.Fill(Platform::ColorToPixel(kTileGrey));
    TCanvas& c = b.Canvas();
    c.Brush.Style = Platform::bsClear;
    c.Font.Size = 14;
    c.Font.Color = Platform::RGB(96, 96, 96);
    c.Font.Style = Platform::TFontStyles{Platform::fsBold};
    const std::string word = "\xD0\x97\xD0\xB0\xD0\xB3\xD1\x80\xD1\x83\xD0\xB7\xD0\xBA\xD0\xB0";
    c.TextOut((256 - c.TextWidth(word)) / 2, (256 - c.TextHeight(word)) / 2, word);
}

// The palette image of the map control: a small map sheet with a pin.
void PaletteImage(TBitmap& b, int size) {
    b.SetSize(size, size);
    b.Fill(Platform::ColorToPixel(Platform::RGB(170, 211, 223)));
    TCanvas& c = b.Canvas();
    Solid(c, Platform::RGB(242, 239, 233));
    c.Rectangle(size / 6, size / 4, size - size / 5, size - size / 6);
    Solid(c, kButtonBlue);
    const int r = size / 6;
    c.Ellipse(size / 2 - r, size / 3 - r, size / 2 + r, size / 3 + r);
    c.Pen.Width = 2;
    c.MoveTo(size / 2, size / 3);
    c.LineTo(size / 2, size - size / 4);
}

void Save(const TBitmap& b, const std::string& folder, const char* name, Platform::TPngFormat f) {
    const std::string path = folder + "/" + name + ".png";
    b.SavePng(path, f);
    std::printf("wrote %s (%dx%d)\n", path.c_str(), b.Width(), b.Height());
}

}  // namespace

int main(int argc, char** argv) {
    const std::string folder = argc > 1 ? argv[1] : ".";
    try {
        using Platform::TPngFormat;
        const struct {
            const char* name;
            Side rounded;
            Side arrow;
        } kArrows[] = {{"north", Side::Top, Side::Top},
                       {"south", Side::Bottom, Side::Bottom},
                       {"west", Side::Left, Side::Left},
                       {"east", Side::Right, Side::Right}};
        for (const auto& a : kArrows) {
            TBitmap b;
            Button(b, a.rounded);
            Arrow(b, a.arrow);
            Save(b, folder, a.name, TPngFormat::Rgba);
        }
        TBitmap plus;
        Button(plus, Side::Top);
        PlusMinus(plus, true);
        Save(plus, folder, "plus", TPngFormat::Rgba);
        TBitmap minus;
        Button(minus, Side::Bottom);
        PlusMinus(minus, false);
        Save(minus, folder, "minus", TPngFormat::Rgba);
        TBitmap slider;
        Slider(slider);
        Save(slider, folder, "slider", TPngFormat::Rgba);
        TBitmap empty;
        EmptyTile(empty);
        Save(empty, folder, "EMPTY", TPngFormat::Palette);
        TBitmap load;
        LoadTile(load);
        Save(load, folder, "LOAD", TPngFormat::Palette);
        TBitmap palette;
        PaletteImage(palette, 24);
        Save(palette, folder, "TVELKMAP", TPngFormat::Rgba);
        TBitmap icon;
        PaletteImage(icon, 32);
        Save(icon, folder, "MAINICON", TPngFormat::Rgba);
    } catch (const Platform::Exception& e) {
        std::fprintf(stderr, "velkora-resgen: %s\n", e.what());
        return 1;
    }
    return 0;
}
