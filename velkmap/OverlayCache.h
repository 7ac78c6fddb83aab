// Private to the map unit: what overlay objects keep between passes (global
// pixels per zoom, merged and decimated vertices with their chunk boxes, the
// hint's layout), and the stamp that draws a shape's vertex dot.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <platform/graphics/Canvas.h>
#include <platform/graphics/FontEngine.h>
#include <platform/graphics/Geometry.h>
#include <velkmap/Types.h>

namespace Velkmap {

// A box of global pixels, both ends included; empty when Left > Right.
struct TPixelBox {
    std::int64_t Left = 1;
    std::int64_t Top = 1;
    std::int64_t Right = 0;
    std::int64_t Bottom = 0;

    bool Meets(const TPixelBox& other) const {
        return Left <= other.Right && other.Left <= Right && Top <= other.Bottom && other.Top <= Bottom;
    }
    void Add(const Platform::TPoint& p) {
        if (Left > Right) {
            Left = Right = p.X;
            Top = Bottom = p.Y;
            return;
        }
        Left = p.X < Left ? p.X : Left;
        Right = p.X > Right ? p.X : Right;
        Top = p.Y < Top ? p.Y : Top;
        Bottom = p.Y > Bottom ? p.Y : Bottom;
    }
    TPixelBox Grown(std::int64_t by) const { return {Left - by, Top - by, Right + by, Bottom + by}; }
};

// Vertices in runs of this many, each run with its box: a pass walks the
// boxes and draws only the runs that meet the layer.
inline constexpr std::size_t kChunk = 64;

// Vertices with the box of every chunk; chunk i holds vertices
// [i·kChunk, (i+1)·kChunk] (the last one shared with the next chunk, so a
// chunk's segments are complete).
struct TChunkedPoints {
    std::vector<Platform::TPoint> Points;
    std::vector<TPixelBox> Boxes;
    void Build();
};

// The indices of the vertices of `points` that a line within half a pixel
// of it keeps: every vertex dropped lies within half a pixel of the segment
// joining the kept vertices around it; the first and last vertices stay.
// Consecutive equal points must be merged before.
std::vector<std::size_t> DecimatePolyline(const std::vector<Platform::TPoint>& points);

// A hash of the first and last points and of up to kSampledPoints spread
// evenly between them: cheap enough for every drawing whatever the count,
// it notices in place the edits a caller most often makes (the track's
// ends, or any point of a short array). Other edits in place are announced
// through TShapeObject::PointsChanged.
inline constexpr std::size_t kSampledPoints = 64;
std::uint64_t SamplePoints(const std::vector<TLATLON>& points);

struct TShapeCache {
    int Zoom = -1;
    const std::vector<TLATLON>* Array = nullptr;
    const TLATLON* Data = nullptr;
    std::size_t Size = 0;
    std::uint64_t Sample = 0;
    std::uint64_t Version = 0;
    bool Decimated = false;
    // The accepted vertices, consecutive equal pixels merged: the dots.
    TChunkedPoints Dots;
    // The line's vertices when decimated; otherwise the dots are the line.
    TChunkedPoints Line;

    const TChunkedPoints& LinePoints() const { return Decimated ? Line : Dots; }
    // Brings the copy up to date for these points, at this version of the
    // shape, at this zoom; true when it was made again.
    bool Update(const std::vector<TLATLON>& points, std::uint64_t version, int zoom, bool decimate);
};

struct TMarkerCache {
    // The marker's picture at a device scale above 1, made from the bitmap
    // (and scale) fingerprinted by Source*, kept while they stay.
    Platform::TBitmap Device;
    const Platform::TBitmap* DeviceSource = nullptr;
    int DeviceScale = 0;
    std::uint64_t DeviceFingerprint = 0;
    // Global pixel of (Lat, Lon) at Zoom.
    int Zoom = -1;
    double Lat = 0;
    double Lon = 0;
    std::int32_t X = 0;
    std::int32_t Y = 0;
    // The hint's bold layout in the font named; Empty when the trimmed hint
    // is empty (no balloon).
    bool HintKnown = false;
    std::string Hint;
    std::string FontName;
    int FontSize = 0;
    int FontPixelsPerInch = 0;
    bool Empty = true;
    // Laid out at the device's density (TCanvas::DeviceFont): Run's sizes
    // are device pixels.
    Platform::TTextRun Run;
    // The text's box as TextOut leaves it on the balloon's brush, for ink
    // of TextInk; empty when not made yet or when a glyph reaches out of
    // the box (then the text is drawn by TextOut).
    std::vector<Platform::TPixel> TextPixels;
    Platform::TColor TextInk = 0;
    bool TextTried = false;
};

// One run of pixels of a stamp, relative to its origin.
struct TStampSpan {
    int Dy;
    int Dx0;
    int Dx1;
    Platform::TPixel Value;
};

// The balloon's rounded rectangle for a text tw × th (logical pixels): pen
// black, brush the balloon's yellow, as spans in device pixels of `scale`
// from its top-left corner (ax − 5, ay − h − 2).
std::vector<TStampSpan> BalloonSpans(int tw, int th, int scale = 1);

// A layer's balloon outlines by text size (width << 32 | height).
struct TBalloons {
    int Scale = 1;  // the device scale the spans are made for
    std::map<std::uint64_t, std::vector<TStampSpan>> BySize;
};

// A shape's vertex dot as spans of one pixel value, made by drawing the dot
// once with the canvas's pen and brush; null spans for pens too wide to be
// worth a stamp (those dots are drawn one by one).
struct TDotStamp {
    struct TSpan {
        int Dy;
        int Dx0;
        int Dx1;
    };
    std::vector<TSpan> Spans;
    Platform::TPixel Value = 0;
    int Reach = 0;  // farthest pixel from the centre on any side
    bool Usable = false;
    // The dot Ellipse(x − 2, y − 2, x + 2, y + 2) would draw with canvas's
    // state, in device pixels from the first device pixel of (x, y)'s block
    // at the canvas's scale.
    static TDotStamp For(const Platform::TCanvas& canvas);
};

}  // namespace Velkmap
