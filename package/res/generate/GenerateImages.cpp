// Draws the package's images with our own canvas and writes them as PNG
// files into a folder (package/res by default). The output is deterministic,
// so running it again reproduces the committed files byte for byte. The
// navigation overlay's images and the placeholder tiles are drawn a second
// time at twice the size ("north@2x", "LOAD@2x"), for screens of twice the
// density: their shapes and text at that resolution, not enlarged.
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

// Every drawing below takes `s`, device pixels per image pixel: coordinates
// are the 1× image's times s, pens s pixels wide.

// An 18×18 dark blue button rounded on one side, the other corners square.
void Button(TBitmap& b, Side rounded, int s) {
    b.SetSize(18 * s, 18 * s);
    b.Fill(kTransparent);
    TCanvas& c = b.Canvas();
    Solid(c, kButtonBlue);
    c.RoundRect(0, 0, 18 * s, 18 * s, 10 * s, 10 * s);
    switch (rounded) {
        case Side::Top: c.Rectangle(0, 9 * s, 18 * s, 18 * s); break;
        case Side::Bottom: c.Rectangle(0, 0, 18 * s, 9 * s); break;
        case Side::Left: c.Rectangle(9 * s, 0, 18 * s, 18 * s); break;
        case Side::Right: c.Rectangle(0, 0, 9 * s, 18 * s); break;
    }
}

// A white triangle pointing towards `tip`: its apex 2·s pixels wide, its
// base about 10·s, centred on the button, drawn one line per pixel row. Its
// half-width grows from s by 4·s over its 5·s rows, so at 2× the sides step
// by single pixels where an enlargement would step by two.
void Arrow(TBitmap& b, Side tip, int s) {
    TCanvas& c = b.Canvas();
    Solid(c, Platform::clWhite);
    const int mid = 9 * s, rows = 5 * s;
    for (int j = 0; j < rows; ++j) {
        const int half = s + j * 4 * s / (rows - 1);
        const int near = 5 * s + j, far = 13 * s - 1 - j;
        // LineTo leaves out its end point: each line covers mid - half .. mid + half - 1.
        switch (tip) {
            case Side::Top: c.MoveTo(mid - half, near); c.LineTo(mid + half, near); break;
            case Side::Bottom: c.MoveTo(mid - half, far); c.LineTo(mid + half, far); break;
            case Side::Left: c.MoveTo(near, mid - half); c.LineTo(near, mid + half); break;
            case Side::Right: c.MoveTo(far, mid - half); c.LineTo(far, mid + half); break;
        }
    }
}

void PlusMinus(TBitmap& b, bool plus, int s) {
    TCanvas& c = b.Canvas();
    Solid(c, Platform::clWhite);
    c.Rectangle(4 * s, 8 * s, 14 * s, 10 * s);
    if (plus) c.Rectangle(8 * s, 4 * s, 10 * s, 14 * s);
}

void Slider(TBitmap& b, int s) {
    b.SetSize(20 * s, 9 * s);
    b.Fill(kTransparent);
    TCanvas& c = b.Canvas();
    Solid(c, kSliderNavy);
    c.RoundRect(0, 0, 20 * s, 9 * s, 6 * s, 6 * s);
    Solid(c, Platform::clWhite);
    c.FillRect({3 * s, 4 * s, 17 * s, 5 * s});
}

void EmptyTile(TBitmap& b, int s) {
    b.SetSize(256 * s, 256 * s);
    b.Fill(Platform::ColorToPixel(kTileGrey));
    TCanvas& c = b.Canvas();
    c.Pen.Color = Platform::clBlack;
    c.Pen.Width = s;
    // A pen s wide is centred on its pixel, s / 2 in from the pixels'
    // corner: the crosses of both sizes cover the same ground.
    const int o = s / 2;
    c.MoveTo(o, o);
    c.LineTo(256 * s + o, 256 * s + o);
    c.MoveTo(255 * s + o, o);
    c.LineTo(-s + o, 256 * s + o);
}

void LoadTile(TBitmap& b, int s) {
    b.SetSize(256 * s, 256 * s);
    b.Fill(Platform::ColorToPixel(kTileGrey));
    TCanvas& c = b.Canvas();
    c.Brush.Style = Platform::bsClear;
    c.Font.Size = 14;
    c.Font.PixelsPerInch = 96 * s;
    c.Font.Color = Platform::RGB(96, 96, 96);
    c.Font.Style = Platform::TFontStyles{Platform::fsBold};
    const std::string word = "\xD0\x97\xD0\xB0\xD0\xB3\xD1\x80\xD1\x83\xD0\xB7\xD0\xBA\xD0\xB0";
    c.TextOut((256 * s - c.TextWidth(word)) / 2, (256 * s - c.TextHeight(word)) / 2, word);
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

// "name.png", or "name@2x.png" for s = 2.
void Save(const TBitmap& b, const std::string& folder, const char* name, int s, Platform::TPngFormat f) {
    std::string path = folder + "/" + name;
    if (s != 1) path.append("@").append(std::to_string(s)).append("x");
    path.append(".png");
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
        for (const int s : {1, 2}) {
            for (const auto& a : kArrows) {
                TBitmap b;
                Button(b, a.rounded, s);
                Arrow(b, a.arrow, s);
                Save(b, folder, a.name, s, TPngFormat::Rgba);
            }
            TBitmap plus;
            Button(plus, Side::Top, s);
            PlusMinus(plus, true, s);
            Save(plus, folder, "plus", s, TPngFormat::Rgba);
            TBitmap minus;
            Button(minus, Side::Bottom, s);
            PlusMinus(minus, false, s);
            Save(minus, folder, "minus", s, TPngFormat::Rgba);
            TBitmap slider;
            Slider(slider, s);
            Save(slider, folder, "slider", s, TPngFormat::Rgba);
            TBitmap empty;
            EmptyTile(empty, s);
            Save(empty, folder, "EMPTY", s, TPngFormat::Palette);
            TBitmap load;
            LoadTile(load, s);
            Save(load, folder, "LOAD", s, TPngFormat::Palette);
        }
        // The palette's images stay at one size: a design host shows them.
        TBitmap palette;
        PaletteImage(palette, 24);
        Save(palette, folder, "TVELKMAP", 1, TPngFormat::Rgba);
        TBitmap icon;
        PaletteImage(icon, 32);
        Save(icon, folder, "MAINICON", 1, TPngFormat::Rgba);
    } catch (const Platform::Exception& e) {
        std::fprintf(stderr, "velkora-resgen: %s\n", e.what());
        return 1;
    }
    return 0;
}
