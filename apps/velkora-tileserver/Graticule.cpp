// Graticule lines and labels.
#include "Graticule.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <platform/core/Exceptions.h>
#include <platform/graphics/Bitmap.h>
#include <platform/graphics/Canvas.h>
#include <tileosm/Tileosm.h>

#include "WorldMap.h"

namespace TileServer {
namespace {

using Platform::TPixel;

constexpr int kSize = Tileosm::kTileSize;

TPixel Darken(TPixel p, int shade) {
    const auto channel = [&](int shift) {
        const TPixel c = (p >> shift) & 0xFF;
        return ((c * TPixel(256 - shade)) >> 8) << shift;
    };
    return (p & 0xFF000000u) | channel(16) | channel(8) | channel(0);
}

// Fewest decimals that show a multiple of the step exactly.
int Decimals(double step) {
    int d = 0;
    for (double scaled = step; d < 6 && std::abs(scaled - std::round(scaled)) > 1e-9; scaled *= 10) ++d;
    return d;
}

std::string Degrees(double value, int decimals, char positive, char negative) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f\u00B0%c", decimals, std::abs(value),
                  value > 0 ? positive : (value < 0 ? negative : ' '));
    std::string s = text;
    if (s.back() == ' ') s.pop_back();
    return s;
}

// Draws `text` in `font` with its coverage rounded to quarters.
void DrawInkInSteps(Platform::TBitmap& tile, Platform::TBitmap& mask, const Platform::TFont& font, int x, int y,
                    const std::string& text) {
    Platform::TCanvas& m = mask.Canvas();
    m.Font = font;
    mask.SetSize(m.TextWidth(text), m.TextHeight(text));
    mask.Fill(Platform::ColorToPixel(Platform::clBlack));
    m.Font.Color = Platform::clWhite;
    m.Brush.Style = Platform::bsClear;
    m.TextOut(0, 0, text);
    const TPixel ink = Platform::ColorToPixel(font.Color);
    const auto mix = [](TPixel p, TPixel c, int step) {
        const auto channel = [&](int shift) {
            const int from = int((p >> shift) & 0xFF), to = int((c >> shift) & 0xFF);
            return TPixel((from * (4 - step) + to * step) / 4) << shift;
        };
        return (p & 0xFF000000u) | channel(16) | channel(8) | channel(0);
    };
    const int x0 = std::max(0, -x), y0 = std::max(0, -y);
    const int x1 = std::min(mask.Width(), tile.Width() - x), y1 = std::min(mask.Height(), tile.Height() - y);
    for (int cy = y0; cy < y1; ++cy) {
        TPixel* row = tile.ScanLine(y + cy) + x;
        const TPixel* cover = mask.ScanLine(cy);
        for (int cx = x0; cx < x1; ++cx) {
            const int step = (int(cover[cx] & 0xFF) * 4 + 127) / 255;  // 0 .. 4
            if (step > 0) row[cx] = mix(row[cx], ink, step);
        }
    }
}

struct TLabel {
    int X;
    int Y;
    std::string Text;
};

}  // namespace

void DrawGraticule(Platform::TBitmap& tile, const TTileKey& key, const TTileStyle& style) {
    const double step = GraticuleStep(key.Z);
    const int decimals = Decimals(step);
    const auto z = std::uint8_t(key.Z);
    const int s = key.Scale;
    const int size = kSize * s;
    const double scale = size * std::ldexp(1.0, key.Z);
    // A line is s pixels wide, centred where it falls: the first of them.
    const auto firstPixel = [&](double at) { return int(std::floor(at - (s - 1) / 2.0)); };
    std::vector<int> columns, rows;
    std::vector<double> longitudes, latitudes;

    const double west = Tileosm::x2lon(key.X, z);
    const double east = Tileosm::x2lon(key.X + 1, z);
    for (long long k = std::llround(std::ceil(west / step)); double(k) * step <= east; ++k) {
        const double lon = double(k) * step;
        if (std::abs(lon) >= 180) continue;
        const int column = firstPixel(Project({lon, 0}).X * scale - double(key.X) * size);
        if (column + s <= 0 || column >= size) continue;
        for (int x = std::max(column, 0); x < std::min(column + s, size); ++x) {
            for (int y = 0; y < size; ++y) tile.ScanLine(y)[x] = Darken(tile.ScanLine(y)[x], style.GraticuleShade);
        }
        columns.push_back(column);
        longitudes.push_back(lon);
    }
    const double south = Tileosm::y2lat(key.Y + 1, z);
    const double north = Tileosm::y2lat(key.Y, z);
    for (long long k = std::llround(std::ceil(south / step)); double(k) * step <= north; ++k) {
        const double lat = double(k) * step;
        const int row = firstPixel(Project({0, lat}).Y * scale - double(key.Y) * size);
        if (row + s <= 0 || row >= size) continue;
        for (int y = std::max(row, 0); y < std::min(row + s, size); ++y) {
            TPixel* line = tile.ScanLine(y);
            for (int x = 0; x < size; ++x) line[x] = Darken(line[x], style.GraticuleShade);
        }
        rows.push_back(row);
        latitudes.push_back(lat);
    }

    Platform::TCanvas& canvas = tile.Canvas();
    canvas.Font.Size = style.LabelSize;
    canvas.Font.PixelsPerInch = 96 * s;
    canvas.Font.Color = style.Label;
    canvas.Brush.Style = Platform::bsClear;
    try {
        const int height = canvas.TextHeight("0");
        // Parallels are labelled in the tile's left strip and meridians along
        // its top, so neither label may reach into the other's place.
        const int leftStrip = canvas.TextWidth(Degrees(-88.8888, decimals, 'N', 'S')) + 4 * s;
        // Every other tile row labels its meridians and every other column
        // its parallels: the labels then repeat every 512 pixels, not 256.
        std::vector<TLabel> labels;
        for (std::size_t i = 0; key.Y % 2 == 0 && i < columns.size(); ++i) {
            const std::string text = Degrees(longitudes[i], decimals, 'E', 'W');
            const int x = columns[i] + 3 * s;
            if (x >= leftStrip && x + canvas.TextWidth(text) <= size - 2 * s) labels.push_back({x, s, text});
        }
        for (std::size_t i = 0; key.X % 2 == 0 && i < rows.size(); ++i) {
            const int y = rows[i] - height;
            if (y >= height + 2 * s && y >= 0) labels.push_back({3 * s, y, Degrees(latitudes[i], decimals, 'N', 'S')});
        }
        if (s == 1) {
            for (const TLabel& label : labels) canvas.TextOut(label.X, label.Y, label.Text);
        } else {
            // At the density the text's edges hold four times the pixels, and
            // blended in every shade over every fill they pass the 256
            // colours of a palette PNG: a dense tile takes the ink in
            // quarters, which the eye cannot tell apart at that size.
            Platform::TBitmap mask;
            for (const TLabel& label : labels) DrawInkInSteps(tile, mask, canvas.Font, label.X, label.Y, label.Text);
        }
    } catch (const Platform::EGraphicsError&) {
        // No font file: a tile without labels is still a good tile.
    }
}

}  // namespace TileServer
