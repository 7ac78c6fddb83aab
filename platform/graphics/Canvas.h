// TCanvas: pen, brush and font, and the drawing primitives on a bitmap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include <platform/graphics/Color.h>
#include <platform/graphics/EnumSet.h>
#include <platform/graphics/Geometry.h>
#include <platform/graphics/Graphic.h>

namespace Platform {

class TBitmap;
struct TTextRun;

enum TPenStyle { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear };
enum TBrushStyle { bsSolid, bsClear };
enum TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using TFontStyles = TEnumSet<TFontStyle>;

struct TPen {
    TColor Color = clBlack;
    // Pixels; 0 and below draw as 1. A wider pen is centred on the line.
    int Width = 1;
    // Dashes and dots apply to lines of width 1; wider lines and shape
    // outlines are always solid.
    TPenStyle Style = psSolid;
};

struct TBrush {
    TColor Color = clWhite;
    TBrushStyle Style = bsSolid;
};

struct TFont {
    // Family name, looked up through fontconfig.
    std::string Name = "DejaVu Sans";
    // Points at PixelsPerInch (8 points = 10.67 pixels per em at 96); 1..1000.
    int Size = 8;
    // The bitmap's pixels per inch: 96 times the screen's device pixel
    // ratio, so that text drawn for a ratio-2 screen at 192 has the pixels of
    // twice the size at 96, rendered at that size, not enlarged; 24..960,
    // and Size × PixelsPerInch at most 1000 × 96.
    int PixelsPerInch = 96;
    TColor Color = clBlack;
    TFontStyles Style;
};

// Draws on its bitmap. Every primitive clips to the bitmap: coordinates may
// be negative or past the edges, and empty shapes draw nothing. Lines and
// outlines are aliased; text is anti-aliased. Rectangles exclude their right
// and bottom edges.
//
// Scale: a canvas may take coordinates in logical pixels of s × s device
// pixels each (SetScale; 1 by default, where nothing below changes). Logical
// pixel (x, y) is then the block of device pixels [s·x, s·x + s) × [s·y,
// s·y + s) of the bitmap, and every primitive draws what it would at scale
// 1, each pixel as its block, but at device resolution: lines step in
// device pixels between the blocks of their ends with pens s times as wide
// (a 1-pixel line covers whole blocks, no half-tone fringe), shapes are
// traced at the device size of their box, text is rendered at
// PixelsPerInch × s (DeviceFont), and Draw enlarges a picture smoothly
// s times (DrawDevice puts one made at device resolution as it stands).
// ClipRect, Pixels, SetPixels, TextWidth and TextHeight speak logical
// pixels; PenPos too.
//
// The canvas is not thread-safe by itself: threads that share one take its
// lock around their drawing (TCanvasLock). Text may be drawn by any number
// of canvases on different threads at once.
class TCanvas {
public:
    explicit TCanvas(TBitmap& bitmap);
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;

    TPen Pen;
    TBrush Brush;
    TFont Font;

    // The drawing lock; recursive, so a drawing helper may take it again.
    void Lock() {
        mutex_.lock();
        ++locks_;
        ++depth_;
    }
    void Unlock() {
        --depth_;
        mutex_.unlock();
    }
    bool TryLock() {
        if (!mutex_.try_lock()) return false;
        ++locks_;
        ++depth_;
        return true;
    }
    // Read by the lock's holder only. Every writer takes the lock, so a
    // holder that sees Locks() one above what it saw when it last held the
    // lock alone (LockDepth() 1) knows nobody has drawn since: a cheap
    // generation of the pixels without each writer having to report.
    std::uint64_t Locks() const { return locks_; }
    int LockDepth() const { return depth_; }

    TBitmap& Bitmap() { return bitmap_; }
    // The bitmap's bounds, the only area any primitive writes, in logical
    // pixels (a device size that is no multiple of the scale rounds up).
    TRect ClipRect() const;

    // Device pixels per logical pixel, 1..4; anything else raises
    // EGraphicsError and changes nothing.
    int Scale() const { return scale_; }
    void SetScale(int scale);
    // Font at the device's density: PixelsPerInch × Scale(). A text run that
    // TextOut(x, y, run) draws is laid out in it.
    TFont DeviceFont() const;

    TPoint PenPos() const { return penPos_; }
    void MoveTo(int x, int y) { penPos_ = {x, y}; }
    // Draws from the pen position to (x, y) without the end point, then
    // moves the pen there.
    void LineTo(int x, int y);
    // LineTo each point in turn: the same pixels, with the pen's tip made
    // once for the run.
    void PolylineTo(const TPoint* points, std::size_t count);

    // Outline with the pen, inside with the brush, within [x1, x2) × [y1, y2);
    // reversed corners are swapped.
    void Rectangle(int x1, int y1, int x2, int y2);
    // The rectangle with the brush only.
    void FillRect(const TRect& rect);
    // The ellipse inscribed in [x1, x2) × [y1, y2).
    void Ellipse(int x1, int y1, int x2, int y2);
    // A rectangle whose corners are quarters of an ellipse w wide and h high.
    void RoundRect(int x1, int y1, int x2, int y2, int w, int h);

    // Text with its top-left corner at (x, y) in the font; the box
    // TextWidth × TextHeight is first filled with the brush unless its style
    // is bsClear. Raises EGraphicsError when no font file is found.
    void TextOut(int x, int y, std::string_view text);
    // TextOut of a text laid out before in this canvas's font (the font
    // engine's Layout): the same pixels without laying it out again.
    void TextOut(int x, int y, const TTextRun& run);
    // Sum of the advances in pixels (at a scale, the device width divided
    // by it, rounded up).
    int TextWidth(std::string_view text);
    // Line height of the font in pixels (ascent plus descent), whatever the
    // text; rounded up to logical pixels at a scale.
    int TextHeight(std::string_view text);

    // A bitmap is copied as it stands; a PNG image is blended with its
    // alpha. At a scale the picture is first enlarged smoothly.
    void Draw(int x, int y, const TGraphic& graphic);
    // Draw of a picture made at device resolution: its top-left corner at
    // logical (x, y), its pixels one to one on the device's.
    void DrawDevice(int x, int y, const TGraphic& graphic);

    // The colour at (x, y) (the top-left device pixel of its block), or
    // kInvalidColor outside the bitmap.
    TColor Pixels(int x, int y) const;
    // Writes an opaque pixel (its whole block); outside the bitmap nothing
    // happens.
    void SetPixels(int x, int y, TColor color);

private:
    void DrawShape(int x1, int y1, int x2, int y2, int w, int h);
    // Draw at a device position.
    void DrawAt(int x, int y, const TGraphic& graphic);
    // The device centre of a pen of `width` device pixels drawing logical
    // coordinate v: its tip covers the blocks a logical pen would.
    std::int64_t DeviceCentre(int v, int logicalWidth) const {
        return std::int64_t(v) * scale_ - std::int64_t(logicalWidth / 2) * scale_ + (std::int64_t(logicalWidth) * scale_) / 2;
    }

    TBitmap& bitmap_;
    TPoint penPos_;
    int scale_ = 1;
    std::recursive_mutex mutex_;
    std::uint64_t locks_ = 0;
    int depth_ = 0;
};

// Holds a canvas's lock for a scope.
class TCanvasLock {
public:
    explicit TCanvasLock(TCanvas& canvas) : canvas_(canvas) { canvas_.Lock(); }
    ~TCanvasLock() { canvas_.Unlock(); }
    TCanvasLock(const TCanvasLock&) = delete;
    TCanvasLock& operator=(const TCanvasLock&) = delete;

private:
    TCanvas& canvas_;
};

}  // namespace Platform
