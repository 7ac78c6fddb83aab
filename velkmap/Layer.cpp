// TLayer: construction, visibility, clearing and adding objects; and the
// control's AddLayer and DelLayer.
#include <velkmap/Layer.h>

#include <malloc.h>

#include <algorithm>

#include <platform/core/Exceptions.h>
#include <platform/graphics/BitBlt.h>
#include <velkmap/OverlayCache.h>
#include <velkmap/VelkMap.h>

namespace Velkmap {

TLayer::TLayer(Platform::TComponent* AOwner) : TImage(AOwner) {
    Map = dynamic_cast<TVelkMap*>(AOwner);
    if (Map != nullptr) {
        SetWidth(Map->Width());
        SetHeight(Map->Height());
    }
}

TLayer::~TLayer() = default;

void TLayer::SetVisible(bool value) {
    fVisible = value;
    fChanged = true;
    if (Map != nullptr) Map->ReDraw();
}

TBMPObject* TLayer::AddBitmap(double LAT, double LON, const std::string& Hint, bool ShowHint,
                              std::int32_t offset_x, std::int32_t offset_y) {
    auto* obj = new TBMPObject(Map);
    obj->offset_x = offset_x;
    obj->offset_y = offset_y;
    obj->LatLon = TLATLON{LAT, LON};
    obj->Hint = Hint;
    obj->Visible = true;
    obj->ShowHint = ShowHint;
    BitMapList.Add(obj);
    fChanged = true;
    return obj;
}

TShapeObject* TLayer::AddShape(TArrayLatLon Points, std::int16_t width, Platform::TColor color,
                               Platform::TPenStyle PenStyle) {
    auto* shape = new TShapeObject(Map);
    shape->Points = std::move(Points);
    shape->width = width;
    shape->color = color;
    shape->PenStyle = PenStyle;
    shape->Visible = true;
    ShapeList.Add(shape);
    fChanged = true;
    return shape;
}

void TLayer::ClearLayer() {
    const TLayer& mapLayer = *Map->fMapLayer;
    SetWidth(mapLayer.Width());
    SetHeight(mapLayer.Height());
    // Device pixels, as the map layer's: its canvas takes logical ones.
    const int s = Map->DeviceScale();
    // A box holds only what the objects drew: white again, it is nothing.
    if (fHeld && !(fBox == Whole())) Release();
    fPixelWidth = mapLayer.Width() * s;
    fPixelHeight = mapLayer.Height() * s;
    fBox = Whole();
    Platform::TBitmap& bitmap = Held();
    bitmap.Canvas().SetScale(s);
    if (fHeld) {
        // Held, it stays: whoever drew on it since may draw on it again.
        bitmap.SetSize(fPixelWidth, fPixelHeight);
        Platform::BitBlt(bitmap, 0, 0, bitmap.Width(), bitmap.Height(), bitmap, 0, 0, Platform::WHITENESS);
    }
    fInk = {};
    fInkWhole = true;
}

std::size_t TLayer::LayerBytes() const {
    if (!fHeld) return 0;
    return std::size_t(Held().Width()) * std::size_t(Held().Height()) * 4;
}

Platform::TPicture& TLayer::Picture() {
    Materialise();
    return TImage::Picture();
}

const Platform::TPicture& TLayer::Picture() const {
    // Reading counts too: the layer's white is only in the bitmap once made.
    const_cast<TLayer*>(this)->Materialise();
    return TImage::Picture();
}

Platform::TRect TLayer::Bounds() {
    const int s = Held().Canvas().Scale();
    // The box starts on whole logical pixels.
    const int left = fBox.Left / s;
    const int top = fBox.Top / s;
    return {-left, -top, (fPixelWidth + s - 1) / s - left, (fPixelHeight + s - 1) / s - top};
}

void TLayer::Materialise() {
    // The map layer holds its whole bitmap from the start, and the loader
    // workers ask for its canvas from their threads: nothing to write here.
    if (fMapPixels) return;
    if (fHeld && fBox == Whole()) {
        fWholeAsked = true;
        return;
    }
    Platform::TBitmap& bitmap = Held();
    std::vector<Platform::TPixel> kept;
    const Platform::TRect box = fBox;
    if (fHeld) {
        kept.resize(std::size_t(box.Width()) * std::size_t(box.Height()));
        for (int y = 0; y < box.Height(); ++y) {
            std::copy(bitmap.ScanLine(y), bitmap.ScanLine(y) + box.Width(), &kept[std::size_t(y) * box.Width()]);
        }
    }
    // 0 × 0 first: the new size is all white.
    bitmap.SetSize(0, 0);
    bitmap.SetSize(fPixelWidth, fPixelHeight);
    for (int y = 0; y < box.Height() && !kept.empty(); ++y) {
        const Platform::TPixel* from = &kept[std::size_t(y) * box.Width()];
        std::copy(from, from + box.Width(), bitmap.ScanLine(box.Top + y) + box.Left);
    }
    fBox = Whole();
    fHeld = true;
    fWholeAsked = true;
}

void TLayer::MaterialiseBox() {
    if (fHeld) return;
    Platform::TBitmap& bitmap = Held();
    bitmap.SetSize(0, 0);
    bitmap.SetSize(fBox.Width(), fBox.Height());
    fHeld = true;
}

void TLayer::Release() {
    if (!fHeld || fMapPixels) return;
    Held().SetSize(0, 0);
    fHeld = false;
    fWholeAsked = false;
    fBox = Whole();
}

void TLayer::AndInto(Platform::TBitmap& dest, int w, int h, int sx, int sy) const {
    if (!fHeld) return;
    // Outside the box the layer is white: nothing to combine there.
    const Platform::TRect part = fBox.Intersected({sx, sy, sx + w, sy + h});
    if (part.IsEmpty()) return;
    Platform::BitBlt(dest, part.Left - sx, part.Top - sy, part.Width(), part.Height(), Held(), part.Left - fBox.Left,
                     part.Top - fBox.Top, Platform::SRCAND);
}

bool TLayer::AddInk(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom) {
    Platform::TBitmap& bitmap = Held();
    // Given in the drawing's logical pixels, kept in the layer's device
    // pixels.
    const std::int64_t scale = bitmap.Canvas().Scale();
    left = std::max<std::int64_t>(left * scale + fBox.Left, 0);
    top = std::max<std::int64_t>(top * scale + fBox.Top, 0);
    right = std::min<std::int64_t>(right * scale + fBox.Left, fPixelWidth);
    bottom = std::min<std::int64_t>(bottom * scale + fBox.Top, fPixelHeight);
    if (left >= right || top >= bottom) return true;
    {
        const Platform::TRect r{int(left), int(top), int(right), int(bottom)};
        fReach = fReach.IsEmpty() ? r
                                  : Platform::TRect{std::min(fReach.Left, r.Left), std::min(fReach.Top, r.Top),
                                                    std::max(fReach.Right, r.Right), std::max(fReach.Bottom, r.Bottom)};
        // Outside the box: the redraw is done again in a box of it all, so
        // from here on the objects only say where they would draw.
        if (fOverflow || r.Left < fBox.Left || r.Top < fBox.Top || r.Right > fBox.Right || r.Bottom > fBox.Bottom) {
            fOverflow = true;
            return false;
        }
    }
    // Every object announces its ink before it draws: the first one makes
    // the bitmap.
    MaterialiseBox();
    if (fInkWhole) return true;
    const Platform::TRect r{int(left), int(top), int(right), int(bottom)};
    fInk = fInk.IsEmpty() ? r : Platform::TRect{std::min(fInk.Left, r.Left), std::min(fInk.Top, r.Top),
                                                std::max(fInk.Right, r.Right), std::max(fInk.Bottom, r.Bottom)};
    if (!fInkRowsKept) return true;
    fInkRowUpdates += r.Height();
    if (fInkRowUpdates > 64 * std::int64_t(fPixelHeight)) {
        fInkRowsKept = false;
        return true;
    }
    const int lo = r.Left >> fInkShift;
    const int hi = (r.Right - 1) >> fInkShift;
    const std::uint64_t blocks =
        (hi >= 63 ? ~std::uint64_t(0) : (std::uint64_t(1) << (hi + 1)) - 1) & ~((std::uint64_t(1) << lo) - 1);
    for (int y = r.Top; y < r.Bottom; ++y) {
        fInkBlocks[std::size_t(y)] |= blocks;
        Platform::TInkSpan& span = fInkRows[std::size_t(y)];
        if (span.Left >= span.Right) {
            span = {r.Left, r.Right};
        } else {
            span.Left = std::min(span.Left, r.Left);
            span.Right = std::max(span.Right, r.Right);
        }
    }
    return true;
}

Platform::TInk TLayer::Ink() const {
    Platform::TInk ink;
    ink.Box = fInkWhole ? fBox : fInk;
    if (!fInkWhole && fInkRowsKept) {
        ink.Rows = fInkRows.data();
        ink.Blocks = fInkBlocks.data();
        ink.BlockShift = fInkShift;
    }
    ink.OriginX = fBox.Left;
    ink.OriginY = fBox.Top;
    return ink;
}

void TLayer::ClearInk() {
    const TLayer& mapLayer = *Map->fMapLayer;
    Platform::TBitmap& pixels = Held();
    const int s = Map->DeviceScale();
    if (fInkWhole || fPixelWidth != mapLayer.Width() * s || fPixelHeight != mapLayer.Height() * s ||
        (fHeld && (pixels.Width() != fBox.Width() || pixels.Height() != fBox.Height())) ||
        pixels.Canvas().Scale() != s || Width() != mapLayer.Width() || Height() != mapLayer.Height()) {
        // Given back rather than made white: the redraw makes it again if
        // it puts ink on it.
        Release();
        ClearLayer();
    } else if (fHeld && !fInk.IsEmpty()) {
        for (int y = fInk.Top; y < fInk.Bottom; ++y) {
            const Platform::TInkSpan span =
                fInkRowsKept ? fInkRows[std::size_t(y)] : Platform::TInkSpan{fInk.Left, fInk.Right};
            if (span.Left < span.Right) {
                Platform::TPixel* row = pixels.ScanLine(y - fBox.Top) - fBox.Left;
                std::fill(row + span.Left, row + span.Right, Platform::kWhitePixel);
            }
        }
    }
    fInk = {};
    fInkWhole = false;
    fInkRows.assign(std::size_t(fPixelHeight), Platform::TInkSpan{});
    fInkBlocks.assign(std::size_t(fPixelHeight), 0);
    fInkShift = 0;
    while (std::int64_t(fPixelWidth - 1) >> fInkShift >= 64) ++fInkShift;
    fInkShift = std::max(fInkShift, 5);
    fInkRowsKept = true;
    fInkRowUpdates = 0;
}

TLayer* TVelkMap::AddLayer() {
    // The loops over the layers count with 16-bit signed integers.
    if (ListLayers.Count() >= 32767) {
        throw Platform::ERangeError("cannot add a layer: the control holds 32767 layers already");
    }
    auto* layer = new TLayer(this);
    layer->LayerIndex = static_cast<std::int16_t>(ListLayers.Count());
    layer->SetVisible(true);
    ListLayers.Add(layer);
    MapResize();
    return layer;
}

void TVelkMap::DelLayer(std::int32_t index) {
    TLayer* layer = ListLayers.Items(index);  // raises before anything is freed
    delete layer;
    ListLayers.Delete(index);
    // Its bitmap went back at once; what its caches freed on the heap goes
    // back too, instead of staying with the process.
    ::malloc_trim(0);
}

}  // namespace Velkmap
