// A bitmap as rows of characters, so that tests can state shapes as pictures.
#pragma once

#include <string>
#include <vector>

#include <platform/graphics/Bitmap.h>

namespace Fixture {

// '.' for white, '#' for black, 'o' for any other colour.
inline std::vector<std::string> Art(const Platform::TBitmap& b) {
    std::vector<std::string> rows;
    for (int y = 0; y < b.Height(); ++y) {
        std::string row;
        for (int x = 0; x < b.Width(); ++x) {
            const Platform::TColor c = Platform::PixelToColor(b.ScanLine(y)[x]);
            row += c == Platform::clWhite ? '.' : (c == Platform::clBlack ? '#' : 'o');
        }
        rows.push_back(row);
    }
    return rows;
}

// Number of pixels whose colour differs from white.
inline int Ink(const Platform::TBitmap& b, int x0 = 0, int y0 = 0, int x1 = -1, int y1 = -1) {
    if (x1 < 0) x1 = b.Width();
    if (y1 < 0) y1 = b.Height();
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) n += Platform::PixelToColor(b.ScanLine(y)[x]) != Platform::clWhite;
    return n;
}

}  // namespace Fixture
