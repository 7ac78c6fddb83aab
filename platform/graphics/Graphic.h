// The drawable picture kinds a canvas's Draw accepts: bitmaps and PNG images.
#pragma once

#include <cstdint>

#include <platform/graphics/Color.h>

namespace Platform {

class TCanvas;

// How Draw treats one row of a picture.
enum class TRowKind : std::uint8_t {
    Transparent,  // every alpha 0: nothing to draw
    Opaque,       // copied as it stands
    Mixed,        // blended pixel by pixel with its alpha
};

// A picture with BGRA8888 rows that TCanvas::Draw puts onto a bitmap.
class TGraphic {
public:
    virtual ~TGraphic() = default;

    virtual int Width() const = 0;
    virtual int Height() const = 0;
    bool Empty() const { return Width() <= 0 || Height() <= 0; }

protected:
    friend class TCanvas;
    // Row y, 0 <= y < Height(), Width() pixels.
    virtual const TPixel* PixelRow(int y) const = 0;
    virtual TRowKind RowKind(int y) const = 0;
};

}  // namespace Platform
