// Bilinear resampling with 8-bit fixed-point weights per axis.
#include <platform/graphics/Resample.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace Platform {

namespace {

// For each destination index, the two source indices and the weight of the
// second one (0..256).
struct TTap {
    int I0;
    int I1;
    std::uint32_t W;
};

// Both sizes must be at least 1; a sourceSize of 0 would yield index -1.
std::vector<TTap> Taps(int sourceSize, int size) {
    std::vector<TTap> taps(static_cast<std::size_t>(size));
    const double ratio = double(sourceSize) / size;
    for (int d = 0; d < size; ++d) {
        // Maps the destination pixel's centre to source units in which whole numbers are pixel
        // centres. From 2 pixels to 4, u is -0.25, 0.25, 0.75 and 1.25: the first is held at 0,
        // the next two get weights 64 and 192, and the last uses pixel 1 alone.
        const double u = (d + 0.5) * ratio - 0.5;
        const double f = u < 0 ? 0 : u;
        int i0 = int(f);
        if (i0 > sourceSize - 1) i0 = sourceSize - 1;
        const int i1 = std::min(i0 + 1, sourceSize - 1);
        auto w = std::uint32_t((f - i0) * 256 + 0.5);
        if (w > 256) w = 256;
        taps[std::size_t(d)] = {i0, i1, i1 == i0 ? 0u : w};
    }
    return taps;
}

// Opaque pixels: red and blue interpolated at once in one word (each
// product fits its 16 bits), green apart.
inline TPixel MixOpaque(TPixel a, TPixel b, std::uint32_t w) {
    // v and w sum to 256, so a channel reaches at most 255 * 256 + 128 = 65408 and never carries
    // into its neighbour. Mixing 100 and 200 with w = 64 gives 32128 >> 8 = 125.
    const std::uint32_t v = 256 - w;
    const std::uint32_t rb = ((a & 0xFF00FF) * v + (b & 0xFF00FF) * w + 0x800080) >> 8;
    const std::uint32_t g = (((a >> 8) & 0xFF) * v + ((b >> 8) & 0xFF) * w + 0x80) >> 8;
    return 0xFF000000u | (rb & 0xFF00FF) | (g << 8);
}

// Colours are weighted by alpha as well as by distance and divided by the summed a, so clear
// pixels do not tint the result.
TPixel MixWeighted(const TPixel q[4], const std::uint32_t wt[4]) {
    // wt sums to 65536.
    std::uint64_t a = 0, r = 0, g = 0, b = 0;
    for (int k = 0; k < 4; ++k) {
        const std::uint64_t pa = std::uint64_t(q[k] >> 24) * wt[k];
        a += pa;
        r += ((q[k] >> 16) & 0xFF) * pa;
        g += ((q[k] >> 8) & 0xFF) * pa;
        b += (q[k] & 0xFF) * pa;
    }
    // Also reached when the only visible pixels have weight 0; the divisions below need a nonzero
    // a.
    if (a == 0) return 0;
    // Half of 65536 is added to round: alphas 255 and 0 weighted equally give 128.
    const std::uint32_t alpha = std::uint32_t((a + 32768) >> 16);
    return (alpha << 24) | std::uint32_t((r + a / 2) / a) << 16 | std::uint32_t((g + a / 2) / a) << 8 |
           std::uint32_t((b + a / 2) / a);
}

}  // namespace

// Strides count pixels, not bytes. dst must not overlap src, which is still being read while rows
// are written.
void ResampleBilinear(const TPixel* src, std::ptrdiff_t srcStride, int sw, int sh, TPixel* dst,
                      std::ptrdiff_t dstStride, int dw, int dh) {
    // Column taps are the same for each row, so both axes are computed once up front.
    const std::vector<TTap> cols = Taps(sw, dw);
    const std::vector<TTap> rows = Taps(sh, dh);
    for (int y = 0; y < dh; ++y) {
        const TTap& ty = rows[std::size_t(y)];
        const TPixel* r0 = src + std::ptrdiff_t(ty.I0) * srcStride;
        const TPixel* r1 = src + std::ptrdiff_t(ty.I1) * srcStride;
        TPixel* out = dst + std::ptrdiff_t(y) * dstStride;
        for (int x = 0; x < dw; ++x) {
            const TTap& tx = cols[std::size_t(x)];
            const TPixel q[4] = {r0[tx.I0], r0[tx.I1], r1[tx.I0], r1[tx.I1]};
            if ((q[0] & q[1] & q[2] & q[3]) >> 24 == 0xFF) {
                // Blends along x in both source rows, then along y between the two results.
                out[x] = MixOpaque(MixOpaque(q[0], q[1], tx.W), MixOpaque(q[2], q[3], tx.W), ty.W);
                continue;
            }
            // In the order of q. With tx.W = 64 and ty.W = 128 they are 24576, 8192, 24576 and
            // 8192, together 65536.
            const std::uint32_t wt[4] = {(256 - tx.W) * (256 - ty.W), tx.W * (256 - ty.W), (256 - tx.W) * ty.W,
                                         tx.W * ty.W};
            out[x] = MixWeighted(q, wt);
        }
    }
}

}  // namespace Platform
