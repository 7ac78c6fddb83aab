// Block transfers between bitmaps with the raster operations the map uses.
#pragma once

#include <cstdint>

#include <cstddef>

#include <platform/graphics/Geometry.h>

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

// Where a bitmap may hold pixels other than white: a box and, when Rows is
// set, for every row y of the box the span [Rows[y].Left, Rows[y].Right)
// (Rows indexed by the bitmap's row; an empty span: a white row).
struct TInkSpan {
    int Left = 0;
    int Right = 0;
};
struct TInk {
    TRect Box;
    const TInkSpan* Rows = nullptr;
    // When set, also for every row y a mask of the columns that may hold
    // ink, a bit per block of 1 << BlockShift columns (bit i: columns
    // [i << BlockShift, (i + 1) << BlockShift)): a thin track crossing the
    // view leaves most of every row's span white.
    const std::uint64_t* Blocks = nullptr;
    int BlockShift = 0;
    // Where the bitmap's pixel (0, 0) lies in the coordinates of Box, Rows
    // and Blocks: a bitmap may hold only the part of its layer around the
    // ink, and Box then lies within it.
    int OriginX = 0;
    int OriginY = 0;
};

// The same pixels as a SRCCOPY of src's w × h block at (sx, sy) to (0, 0) of
// dest followed by a SRCAND of the block at (sx, sy) of each of the count
// bitmaps of ands, in order; done row by row, so that each row of dest is
// written while it is in the cache. inks[k] holds every pixel of ands[k]
// that is not white; the rest is not read. The block must lie inside src
// and each ink box inside its bitmap (asserted); callers whose blocks may
// reach outside use BitBlt.
void CopyAnd(TBitmap& dest, int w, int h, const TBitmap& src, int sx, int sy, const TBitmap* const* ands,
             const TInk* inks, std::size_t count);

}  // namespace Platform
