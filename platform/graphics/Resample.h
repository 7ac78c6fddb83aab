// Smooth resampling of BGRA8888 pixels: the enlargement a picture made for
// one pixel density gets when it is shown at another.
#pragma once

#include <cstddef>

#include <platform/graphics/Color.h>

namespace Platform {

// Writes the dw × dh picture that shows the sw × sh picture src (rows
// srcStride pixels apart) over the same area, each pixel the bilinear mean
// of the four source pixels around its centre, weighted by their alpha (a
// transparent pixel's colour is no colour); edges repeat the outer pixels.
// An integer enlargement n keeps the picture's alignment: destination pixel
// block [n·x, n·x + n) is centred on source pixel x. All sizes positive.
void ResampleBilinear(const TPixel* src, std::ptrdiff_t srcStride, int sw, int sh, TPixel* dst,
                      std::ptrdiff_t dstStride, int dw, int dh);

}  // namespace Platform
