// BitBlt: clipping once, then whole-row memory operations.
#include <platform/graphics/BitBlt.h>

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstdint>
#include <cstring>
#include <vector>

#include <platform/graphics/Bitmap.h>

namespace Platform {
namespace {

// Clips one axis of a transfer: the block [d, d + n) in a destination of
// size dn, read from [s, s + n) of a source of size sn. 64-bit, so that no
// argument of any size overflows.
bool ClipAxis(std::int64_t& d, std::int64_t& s, std::int64_t& n, std::int64_t dn, std::int64_t sn) {
    if (d < 0) {
        s -= d;
        n += d;
        d = 0;
    }
    if (s < 0) {
        d -= s;
        n += s;
        s = 0;
    }
    n = std::min({n, dn - d, sn - s});
    return n > 0;
}

// The two rows do not overlap; written so the compiler vectorises it, once
// for any x86-64 and once for AVX2, which the processor is asked for at run
// time (not through an ifunc, whose resolver runs before sanitizers start).
#if defined(__x86_64__)
__attribute__((target("avx2"))) void AndRowAvx2(std::uint32_t* __restrict dst, const std::uint32_t* __restrict src,
                                                std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) dst[i] &= src[i];
}
#endif

void AndRowPlain(std::uint32_t* __restrict dst, const std::uint32_t* __restrict src, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) dst[i] &= src[i];
}

void AndRow(std::uint32_t* dst, const std::uint32_t* src, std::size_t n) {
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) {
        AndRowAvx2(dst, src, n);
        return;
    }
#endif
    AndRowPlain(dst, src, n);
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) void CopyAndRowAvx2(std::uint32_t* __restrict dst, const std::uint32_t* __restrict a,
                                                    const std::uint32_t* __restrict b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) dst[i] = a[i] & b[i];
}
#endif

void CopyAndRowPlain(std::uint32_t* __restrict dst, const std::uint32_t* __restrict a,
                     const std::uint32_t* __restrict b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) dst[i] = a[i] & b[i];
}

void CopyAndRow(std::uint32_t* dst, const std::uint32_t* a, const std::uint32_t* b, std::size_t n) {
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) {
        CopyAndRowAvx2(dst, a, b, n);
        return;
    }
#endif
    CopyAndRowPlain(dst, a, b, n);
}

}  // namespace

void CopyAnd(TBitmap& dest, int w, int h, const TBitmap& src, int sx, int sy, const TBitmap* const* ands,
             const TInk* inks, std::size_t count) {
    if (w <= 0 || h <= 0) return;
    assert(w <= dest.Width() && h <= dest.Height());
    assert(sx >= 0 && sy >= 0 && sx + w <= src.Width() && sy + h <= src.Height());
    // Each layer's box clipped to the window, in window coordinates.
    std::vector<TRect> parts(count);
    for (std::size_t k = 0; k < count; ++k) {
        assert(ands[k] != &dest);
        const TRect& b = inks[k].Box;
        assert(b.IsEmpty() || (b.Left >= inks[k].OriginX && b.Top >= inks[k].OriginY &&
                               b.Right <= inks[k].OriginX + ands[k]->Width() &&
                               b.Bottom <= inks[k].OriginY + ands[k]->Height()));
        parts[k] = TRect{b.Left - sx, b.Top - sy, b.Right - sx, b.Bottom - sy}.Intersected(TRect{0, 0, w, h});
    }
    const std::size_t n = std::size_t(w);
    for (int y = 0; y < h; ++y) {
        std::uint32_t* d = dest.ScanLine(y);
        const std::uint32_t* s = src.ScanLine(sy + y) + sx;
        bool copied = false;
        for (std::size_t k = 0; k < count; ++k) {
            const TRect& p = parts[k];
            if (p.IsEmpty() || y < p.Top || y >= p.Bottom) continue;
            int left = p.Left;
            int right = p.Right;
            if (inks[k].Rows != nullptr) {
                const TInkSpan& span = inks[k].Rows[sy + y];
                left = std::max(left, span.Left - sx);
                right = std::min(right, span.Right - sx);
                if (left >= right) continue;
            }
            // a[x] is the layer's pixel at window column x; only columns in
            // the ink box, which lies within the bitmap, are read.
            const std::uint32_t* a = ands[k]->ScanLine(sy + y - inks[k].OriginY) + (std::ptrdiff_t(sx) - inks[k].OriginX);
            // The first layer of the row: the map row is copied around its
            // runs and combined within them, one write per pixel.
            std::size_t cursor = 0;
            bool any = false;
            const auto run = [&](int l, int r) {
                if (!copied) {
                    std::memcpy(d + cursor, s + cursor, (std::size_t(l) - cursor) * 4);
                    CopyAndRow(d + l, s + l, a + l, std::size_t(r - l));
                    cursor = std::size_t(r);
                } else {
                    AndRow(d + l, a + l, std::size_t(r - l));
                }
                any = true;
            };
            if (inks[k].Blocks == nullptr) {
                run(left, right);
            } else {
                const int shift = inks[k].BlockShift;
                std::uint64_t m = inks[k].Blocks[sy + y];
                while (m != 0) {
                    const int first = std::countr_zero(m);
                    const int count = std::countr_one(m >> first);
                    m = first + count >= 64 ? 0 : m & ~((std::uint64_t(1) << (first + count)) - 1);
                    const std::int64_t l = std::max<std::int64_t>(left, (std::int64_t(first) << shift) - sx);
                    const std::int64_t r = std::min<std::int64_t>(right, (std::int64_t(first + count) << shift) - sx);
                    if (l < r) run(int(l), int(r));
                }
            }
            if (any && !copied) {
                std::memcpy(d + cursor, s + cursor, (n - cursor) * 4);
                copied = true;
            }
        }
        if (!copied) std::memcpy(d, s, n * 4);
    }
}

void BitBlt(TBitmap& dest, int x, int y, int w, int h, const TBitmap& src, int sx, int sy, TRasterOp rop) {
    if (w <= 0 || h <= 0) return;
    std::int64_t dx = x, dy = y, cw = w, ch = h;
    std::int64_t ox = sx, oy = sy;
    if (rop == WHITENESS) {
        // The source is not read, so it bounds nothing.
        std::int64_t ux = 0, uy = 0;
        if (!ClipAxis(dx, ux, cw, dest.Width(), cw)) return;
        if (!ClipAxis(dy, uy, ch, dest.Height(), ch)) return;
        for (std::int64_t row = dy; row < dy + ch; ++row) {
            std::memset(dest.ScanLine(int(row)) + dx, 0xFF, std::size_t(cw) * 4);
        }
        return;
    }
    if (!ClipAxis(dx, ox, cw, dest.Width(), src.Width())) return;
    if (!ClipAxis(dy, oy, ch, dest.Height(), src.Height())) return;

    const bool same = &dest == &src;
    const bool wholeRows = !same && dx == 0 && ox == 0 && cw == dest.Width() && cw == src.Width();
    const std::size_t n = std::size_t(cw);
    const int rows = int(ch);
    // Within one bitmap a block moving down is walked bottom up, so that no
    // source row is overwritten before it is read.
    const bool bottomUp = same && dy > oy;

    if (rop == SRCCOPY) {
        if (wholeRows) {
            std::memcpy(dest.ScanLine(int(dy)), src.ScanLine(int(oy)), n * 4 * std::size_t(rows));
            return;
        }
        for (int k = 0; k < rows; ++k) {
            const int r = bottomUp ? rows - 1 - k : k;
            std::memmove(dest.ScanLine(int(dy) + r) + dx, src.ScanLine(int(oy) + r) + ox, n * 4);
        }
        return;
    }

    if (wholeRows) {
        AndRow(dest.ScanLine(int(dy)), src.ScanLine(int(oy)), n * std::size_t(rows));
        return;
    }
    // A block shifted only sideways reads and writes the same rows; each
    // source row is copied out first.
    std::vector<std::uint32_t> scratch(same && dy == oy ? n : 0);
    for (int k = 0; k < rows; ++k) {
        const int r = bottomUp ? rows - 1 - k : k;
        std::uint32_t* d = dest.ScanLine(int(dy) + r) + dx;
        const std::uint32_t* s = src.ScanLine(int(oy) + r) + ox;
        if (!scratch.empty()) {
            std::memcpy(scratch.data(), s, n * 4);
            s = scratch.data();
        }
        AndRow(d, s, n);
    }
}

}  // namespace Platform
