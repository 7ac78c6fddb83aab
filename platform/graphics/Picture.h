// TPicture: the picture of an image control, holding its bitmap.
#pragma once

#include <platform/graphics/Bitmap.h>

namespace Platform {

class TPicture {
public:
    TPicture() = default;
    TPicture(const TPicture&) = delete;
    TPicture& operator=(const TPicture&) = delete;

    TBitmap& Bitmap() { return bitmap_; }
    const TBitmap& Bitmap() const { return bitmap_; }
    int Width() const { return bitmap_.Width(); }
    int Height() const { return bitmap_.Height(); }

private:
    TBitmap bitmap_;
};

}  // namespace Platform
