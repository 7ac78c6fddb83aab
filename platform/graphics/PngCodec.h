// PNG decoding to BGRA8888 and encoding from it, on libspng.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <string_view>
#include <vector>

#include <platform/graphics/Color.h>
#include <platform/graphics/Graphic.h>

namespace Platform {

// Largest side of a PNG image that is decoded.
inline constexpr int kMaxPngSide = 8192;

// Leaves elements that are made without a value uninitialised, so that a
// buffer the decoder fills completely is not cleared first.
template <class T>
struct TUninitializedAllocator : std::allocator<T> {
    using value_type = T;
    template <class U>
    struct rebind {
        using other = TUninitializedAllocator<U>;
    };
    TUninitializedAllocator() = default;
    template <class U>
    TUninitializedAllocator(const TUninitializedAllocator<U>&) noexcept {}
    template <class U, class... Args>
    void construct(U* p, Args&&... args) {
        if constexpr (sizeof...(Args) == 0) {
            ::new (static_cast<void*>(p)) U;
        } else {
            ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
        }
    }
};
using TPixelVector = std::vector<TPixel, TUninitializedAllocator<TPixel>>;

struct TDecodedPng {
    int Width = 0;
    int Height = 0;
    TPixelVector Pixels;         // BGRA8888, straight alpha, Width per row
    std::vector<TRowKind> Rows;  // what each row holds for Draw
};

// Decodes any PNG colour type and bit depth, palette transparency and
// interlacing to 8-bit straight-alpha pixels; 16-bit samples keep their
// high byte, low bit depths are scaled to 0..255. Raises EGraphicsError
// "cannot decode png image <what>: <reason>" for bad input, never reading
// past `size` bytes.
TDecodedPng DecodePng(const void* data, std::size_t size, std::string_view what);

// Encodes rows of BGRA8888 pixels, `stride` pixels apart. Indexed raises
// EGraphicsError when there are more than 256 distinct pixel values.
std::string EncodePngRgba(const TPixel* pixels, int width, int height, std::size_t stride);
std::string EncodePngIndexed(const TPixel* pixels, int width, int height, std::size_t stride);

}  // namespace Platform
