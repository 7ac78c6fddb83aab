// Block transfers between bitmaps with the raster operations the map uses.
#pragma once

namespace Platform {

class TBitmap;

enum TRasterOp {
    SRCCOPY,    // destination := source
    SRCAND,     // destination := destination AND source, on all 32 bits
    WHITENESS,  // destination := opaque white; the source is not read
};

// Transfers the w × h block at (sx, sy) of src to (x, y) of dest. The block
// is clipped against both bitmaps: destination pixels whose source pixel
// lies outside src stay as they are. src and dest may be the same bitmap,
// with the two blocks overlapping. A non-positive w or h does nothing.
void BitBlt(TBitmap& dest, int x, int y, int w, int h, const TBitmap& src, int sx, int sy, TRasterOp rop);

}  // namespace Platform
