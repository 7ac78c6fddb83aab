// TLayer: an off-screen image as large as the map layer, with its markers
// and shapes; also the map control's own map layer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <platform/core/List.h>
#include <platform/graphics/BitBlt.h>
#include <platform/graphics/Image.h>
#include <velkmap/Objects.h>
#include <velkmap/Types.h>

namespace Velkmap {

class TVelkMap;

// A group of markers that a layer in TClusterMode::Grouped draws as one
// cluster marker.
struct TMarkerCluster {
    // The first member's position and its global pixel at the zoom the
    // clusters were made for; the cluster marker is centred there.
    TLATLON LatLon;
    std::int32_t X = 0;
    std::int32_t Y = 0;
    // In the order of BitMapList; one member is drawn as itself.
    std::vector<TBMPObject*> Members;
};

// Layers are used on the main thread only, except the map layer's canvas,
// which the loader workers draw into under its lock.
//
// Counts: a pass draws at most the first 32767 entries of ShapeList and of
// BitMapList (and the first 32767 layers); AddBitmap and AddShape accept
// more, and the later entries are not drawn. A layer in TClusterMode::Grouped
// draws every marker of its list, grouped, so clustering is the way to show
// more markers than that.
//
// Drawn layers are kept: a pass redraws a layer only when its objects may
// have changed (the control's ReDraw or Prepare, Changed, AddBitmap, AddShape,
// SetVisible, MapResize), or when the grid's corner, the zoom or the layer's
// size moved since it was drawn; otherwise the layer drawn before is blended
// again, so a drag inside the grid and a pass for a tile or the navigation
// overlay only move the view's window over it. While OnCustomDraw is
// assigned, every visible layer is cleared, drawn and handed to it in every
// pass, as without this keeping. An object changed without one of those
// calls shows at the next pass that redraws its layer; a shape's points
// changed in place are also announced to the shape (see TShapeObject's
// PointsChanged). Draw on a layer's canvas only from OnCustomDraw: what is
// drawn otherwise may stay.
//
// Pixels: an overlay layer holds its bitmap only while it may show
// something, and only as large as what it shows. A pass without
// OnCustomDraw draws into a bitmap of the box the last redraw found its
// objects ink (rounded out to 64 pixels, within the layer, moved with the
// layer's corner), made on the first object that puts ink on it, through
// the box's corner; an object announcing ink outside the box has the layer
// drawn again in the box of all of it. The bitmap goes back when a redraw
// puts no ink on the layer, so an empty layer, or one whose objects all
// lie elsewhere, holds no pixels and one marker holds about its own box. Picture() and Canvas() (also through
// TImage, also for reading) make the whole layer first, white where
// nothing was drawn, so an application or a handler can read or draw
// anywhere; a layer drawn on that way, and every layer while OnCustomDraw
// is assigned, stays whole until a redraw puts no ink on it. The map layer
// always holds its whole bitmap.
class TLayer : public Platform::TImage {
public:
    // AOwner is the map control; the layer takes the owner's current size.
    explicit TLayer(Platform::TComponent* AOwner);
    ~TLayer() override;
    std::string ClassName() const override { return "TLayer"; }

    // Whether the compositing draws the layer (declared default true; the
    // constructor leaves it false, AddLayer sets it).
    bool Visible() const { return fVisible; }
    // Stores the value and requests a redraw, also for the current value.
    void SetVisible(bool value);

    // A visible marker at (LAT, LON); the caller owns it. No redraw.
    TBMPObject* AddBitmap(double LAT, double LON, const std::string& Hint, bool ShowHint,
                          std::int32_t offset_x, std::int32_t offset_y);
    // A visible shape sharing Points; the caller owns it. No redraw.
    TShapeObject* AddShape(TArrayLatLon Points, std::int16_t width, Platform::TColor color,
                           Platform::TPenStyle PenStyle);
    // Gives the layer the map layer's size and makes it white (transparent).
    void ClearLayer();
    // Draw one object of the lists onto the layer; an index outside the list
    // raises EListError.
    void DrawBMPObject(std::int32_t index);
    void DrawShapeObject(std::int32_t index);

    // Marks the layer to be redrawn by the next pass; requests no pass (the
    // control's ReDraw marks every layer and requests one).
    void Changed() { fChanged = true; }

    // Bytes of pixels the layer holds: its bitmap's (the box's or the
    // whole layer's), 0 while it holds none. Makes nothing.
    std::size_t LayerBytes() const;

    // The picture, its bitmap made first (white, the layer's size) when the
    // layer holds none.
    Platform::TPicture& Picture() override;
    const Platform::TPicture& Picture() const override;

    // Marker clustering, off (TClusterMode::Off) by default. Grouped: every
    // marker of BitMapList that would be drawn (not nil, Visible, with a
    // bitmap, in the valid range) joins the first cluster, in list order,
    // whose first member lies within ClusterRadius pixels at the current
    // zoom, or starts one; a cluster of one is drawn as that marker, a
    // larger one as a yellow disc with its member count. The clusters are
    // made again when the zoom, the radius or the markers (entries, Visible,
    // bitmap, position) change. Setting either requests a redraw.
    TClusterMode ClusterMode() const { return fClusterMode; }
    void SetClusterMode(TClusterMode mode);
    // Pixels, 1 and more (smaller values count as 1); default 40.
    int ClusterRadius() const { return fClusterRadius; }
    void SetClusterRadius(int pixels);
    // The clusters at the control's current zoom, made first when stale;
    // empty when clustering is off.
    const std::vector<TMarkerCluster>& Clusters();

    TVelkMap* Map = nullptr;
    Platform::TList<TBMPObject*> BitMapList;
    Platform::TList<TShapeObject*> ShapeList;
    std::int16_t LayerIndex = 0;

private:
    friend class TVelkMap;
    // The control's origin pixel, worked out again only when the grid's
    // corner or the zoom moved: every object drawn asks for it.
    void Origin(std::int32_t& cx, std::int32_t& cy);
    // The global pixel of the marker's position at zoom, kept per marker.
    static void MarkerPixel(TBMPObject& obj, int zoom, std::int32_t& px, std::int32_t& py);
    // The marker's hint laid out in font, kept per marker.
    static TMarkerCache& HintLayout(TBMPObject& obj, const Platform::TFont& font);
    // Draws the balloon and its text of a marker whose hint is laid out
    // (logical position).
    void DrawBalloon(TMarkerCache& hint, int logicalX, int logicalTop);
    // Brings the clusters up to date; true when they were made again.
    bool UpdateClusters();
    void DrawCluster(const TMarkerCluster& cluster);
    // Widens fInk by the block [left, right) × [top, bottom) of the
    // drawing's logical pixels, clipped to the layer; true when the object
    // is to draw it, false once something reached outside the box.
    bool AddInk(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom);
    // Makes the layer white again: only the ink when it is known, else all.
    void ClearInk();
    // What of the layer the blend must read.
    Platform::TInk Ink() const;
    // The bitmap and its canvas as they are, made by nothing: the canvas
    // keeps the drawing state while the bitmap holds no pixels.
    Platform::TBitmap& Held() { return TImage::Picture().Bitmap(); }
    const Platform::TBitmap& Held() const { return TImage::Picture().Bitmap(); }
    Platform::TCanvas& StateCanvas() { return Held().Canvas(); }
    // The whole layer in the drawing's logical pixels (around the box's
    // corner), whether or not it holds them.
    Platform::TRect Bounds();
    // Makes the whole bitmap, white, of the size the layer was last given;
    // a box held keeps its pixels in it.
    void Materialise();
    // Makes the bitmap of fBox, white.
    void MaterialiseBox();
    // The whole layer in device pixels.
    Platform::TRect Whole() const { return {0, 0, fPixelWidth, fPixelHeight}; }
    // SRCAND of the layer's w × h block at (sx, sy), in device pixels, into
    // dest's corner; outside the layer nothing changes.
    void AndInto(Platform::TBitmap& dest, int w, int h, int sx, int sy) const;
    // Gives the bitmap back: the layer is all white.
    void Release();

    // The map layer: always holds its bitmap (the loader workers draw in it).
    bool fMapPixels = false;
    // Whether the bitmap holds the layer's pixels, and the device size it
    // has when it does.
    bool fHeld = false;
    int fPixelWidth = 0;
    int fPixelHeight = 0;
    // The part of the layer, in device pixels, its bitmap holds; drawing
    // goes through its corner (Origin, Bounds). The whole layer unless a
    // redraw found a smaller box.
    Platform::TRect fBox;
    // Set by Picture() and Canvas(): the layer stays whole.
    bool fWholeAsked = false;
    // What the objects drawn since the box was set reach, in device pixels
    // of the layer; whether any reached outside the box (they then draw no
    // more).
    Platform::TRect fReach;
    bool fOverflow = false;
    // The box the last redraw found, for the next one: where it was found
    // (the origin and zoom drawn for).
    Platform::TRect fNextBox;
    std::int32_t fNextX = 0;
    std::int32_t fNextY = 0;
    int fNextZoom = -1;
    bool fVisible = false;
    // What the layer's pixels were drawn for; a pass compares it.
    struct TDrawnFor {
        bool Valid = false;
        int Zoom = 0;
        std::int32_t OriginX = 0;
        std::int32_t OriginY = 0;
        int Width = 0;
        int Height = 0;
        friend bool operator==(const TDrawnFor&, const TDrawnFor&) = default;
    };
    TDrawnFor fDrawn;
    bool fChanged = true;
    struct TOriginFor {
        double Lat = 0;
        double Lon = 0;
        int Zoom = -1;
        std::int32_t X = 0;
        std::int32_t Y = 0;
    };
    TOriginFor fOrigin;
    // What the objects drawn since the layer was last white may have
    // touched, in layer pixels; fInkWhole when anything may have (a handler
    // or an application drawing on the canvas after ClearLayer).
    Platform::TRect fInk;
    bool fInkWhole = true;
    // Per row of the layer, the span of fInk that row's ink lies in; kept
    // until the rows updated pass 64 times the layer's height, then
    // dropped (fInkRowsKept false: every row of fInk spans all of it).
    std::vector<Platform::TInkSpan> fInkRows;
    // Kept with fInkRows: per row, the blocks of 1 << fInkShift columns
    // that ink may lie in.
    std::vector<std::uint64_t> fInkBlocks;
    int fInkShift = 0;
    // Balloon outlines by text size, shared by the layer's markers.
    std::unique_ptr<TBalloons> fBalloons;
    bool fInkRowsKept = false;
    std::int64_t fInkRowUpdates = 0;

    TClusterMode fClusterMode = TClusterMode::Off;
    int fClusterRadius = 40;
    std::vector<TMarkerCluster> fClusters;
    // The list index of every cluster's members, in the same order.
    std::vector<std::vector<std::int32_t>> fClusterIndex;
    int fClusterZoom = -1;
    int fClusteredRadius = 0;
    std::uint64_t fClusteredSignature = 0;
};

}  // namespace Velkmap
