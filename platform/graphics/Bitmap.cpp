// TBitmap: pixel storage, resizing and copying.
#include <platform/graphics/Bitmap.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include <sys/mman.h>

#include <platform/core/Exceptions.h>
#include <platform/core/Text.h>
#include <platform/graphics/Canvas.h>

namespace Platform {

// Checks bitmap sizes and manages the pixel memory behind TBitmap. SetSize and Assign both build
// the new pixels in a separate vector, turn a failed allocation into EGraphicsError, and swap the
// result in as the last step, so a failure leaves the bitmap as it was. The vector takes its
// memory from TPixelAllocator, which chooses between the heap and a mapping by block size.
void CheckPixelSize(int width, int height, const char* what) {
    if (width < 0 || height < 0) {
        throw EGraphicsError(Format("invalid %s size %d x %d: negative", what, width, height));
    }
    if (width > TBitmap::kMaxSide || height > TBitmap::kMaxSide) {
        throw EGraphicsError(Format("invalid %s size %d x %d: a side exceeds %d", what, width, height,
                                    TBitmap::kMaxSide));
    }
    // Both sides are at most 2^20, so the product of the 64-bit values cannot
    // overflow; what remains is whether the address space holds it.
    const std::uint64_t bytes = std::uint64_t(width) * std::uint64_t(height) * 4;
    // The largest accepted size needs 2^20 * 2^20 * 4 = 2^42 bytes, so this can fail only where
    // pointers are narrower than 64 bits.
    if (bytes > std::uint64_t(PTRDIFF_MAX)) {
        throw EGraphicsError(Format("invalid %s size %d x %d: too many bytes", what, width, height));
    }
}

template <class T>
T* TPixelAllocator<T>::allocate(std::size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
    const std::size_t bytes = n * sizeof(T);
    // At 4 bytes a pixel, 256 x 256 is exactly 256 KiB and gets a mapping; 256 x 255 stays on the
    // heap.
    if (bytes < kMappedBytes) return static_cast<T*>(::operator new(bytes));
    // Populated at once: every pixel is written right after (a fill or a
    // copy), and faulting a view-sized bitmap in page by page took about
    // half as long again.
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    return static_cast<T*>(p);
}

template <class T>
void TPixelAllocator<T>::deallocate(T* p, std::size_t n) noexcept {
    // Must apply the same test as allocate, since the size alone tells where the block came from.
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kMappedBytes) {
        ::operator delete(p);
        return;
    }
    ::munmap(p, bytes);
}

// The member templates are defined in this source file, so other files link against this
// instantiation.
template struct TPixelAllocator<TPixel>;

TBitmap::TBitmap() : canvas_(std::make_unique<TCanvas>(*this)) {}

TBitmap::TBitmap(int width, int height) : TBitmap() { SetSize(width, height); }

// Defined here because destroying the unique_ptr needs TCanvas as a complete type.
TBitmap::~TBitmap() = default;

void TBitmap::SetSize(int width, int height) {
    if (width == width_ && height == height_) return;
    CheckPixelSize(width, height, "bitmap");
    std::vector<TPixel, TPixelAllocator<TPixel>> next;
    try {
        next.assign(std::size_t(width) * std::size_t(height), kWhitePixel);
    } catch (const std::bad_alloc&) {
        throw EGraphicsError(Format("cannot allocate a bitmap of %d x %d pixels", width, height));
    }
    const int keepW = std::min(width, width_);
    const int keepH = std::min(height, height_);
    // Rows are copied one by one as their lengths differ. From 4 x 3 to 6 x 2, two rows of 4
    // pixels are kept and columns 4 and 5 stay white.
    for (int y = 0; keepW > 0 && y < keepH; ++y) {
        std::memcpy(next.data() + std::size_t(y) * std::size_t(width), ScanLine(y), std::size_t(keepW) * 4);
    }
    pixels_.swap(next);
    width_ = width;
    height_ = height;
}

void TBitmap::Fill(TPixel value) { std::fill(pixels_.begin(), pixels_.end(), value); }

void TBitmap::Assign(const TBitmap& source) {
    if (&source == this) return;
    std::vector<TPixel, TPixelAllocator<TPixel>> copy;
    try {
        copy = source.pixels_;
    } catch (const std::bad_alloc&) {
        throw EGraphicsError(Format("cannot allocate a bitmap of %d x %d pixels", source.width_, source.height_));
    }
    pixels_.swap(copy);
    width_ = source.width_;
    height_ = source.height_;
}

}  // namespace Platform
