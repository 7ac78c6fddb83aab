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
    Platform::TBitmap& bitmap = Picture().Bitmap();
    bitmap.SetSize(mapLayer.Width() * s, mapLayer.Height() * s);
    bitmap.Canvas().SetScale(s);
    Platform::BitBlt(bitmap, 0, 0, bitmap.Width(), bitmap.Height(), bitmap, 0, 0, Platform::WHITENESS);
    fInk = {};
    fInkWhole = true;
}

void TLayer::AddInk(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom) {
    if (fInkWhole) return;
    Platform::TBitmap& bitmap = Picture().Bitmap();
    // Given in logical pixels, kept in the bitmap's device pixels.
    const std::int64_t scale = bitmap.Canvas().Scale();
    left *= scale;
    top *= scale;
    right *= scale;
    bottom *= scale;
    left = std::max<std::int64_t>(left, 0);
    top = std::max<std::int64_t>(top, 0);
    right = std::min<std::int64_t>(right, bitmap.Width());
    bottom = std::min<std::int64_t>(bottom, bitmap.Height());
    if (left >= right || top >= bottom) return;
    const Platform::TRect r{int(left), int(top), int(right), int(bottom)};
    fInk = fInk.IsEmpty() ? r : Platform::TRect{std::min(fInk.Left, r.Left), std::min(fInk.Top, r.Top),
                                                std::max(fInk.Right, r.Right), std::max(fInk.Bottom, r.Bottom)};
    if (!fInkRowsKept) return;
    fInkRowUpdates += r.Height();
    if (fInkRowUpdates > 64 * std::int64_t(bitmap.Height())) {
        fInkRowsKept = false;
        return;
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
}

Platform::TInk TLayer::Ink() const {
    const Platform::TBitmap& b = Picture().Bitmap();
    if (fInkWhole) return {Platform::TRect{0, 0, b.Width(), b.Height()}, nullptr};
    if (!fInkRowsKept) return {fInk, nullptr};
    return {fInk, fInkRows.data(), fInkBlocks.data(), fInkShift};
}

void TLayer::ClearInk() {
    const TLayer& mapLayer = *Map->fMapLayer;
    Platform::TBitmap& pixels = Picture().Bitmap();
    const int s = Map->DeviceScale();
    if (fInkWhole || pixels.Width() != mapLayer.Width() * s || pixels.Height() != mapLayer.Height() * s ||
        pixels.Canvas().Scale() != s ||
        Width() != mapLayer.Width() || Height() != mapLayer.Height()) {
        ClearLayer();
    } else if (!fInk.IsEmpty()) {
        for (int y = fInk.Top; y < fInk.Bottom; ++y) {
            const Platform::TInkSpan span =
                fInkRowsKept ? fInkRows[std::size_t(y)] : Platform::TInkSpan{fInk.Left, fInk.Right};
            if (span.Left < span.Right) {
                std::fill(pixels.ScanLine(y) + span.Left, pixels.ScanLine(y) + span.Right, Platform::kWhitePixel);
            }
        }
    }
    fInk = {};
    fInkWhole = false;
    fInkRows.assign(std::size_t(pixels.Height()), Platform::TInkSpan{});
    fInkBlocks.assign(std::size_t(pixels.Height()), 0);
    fInkShift = 0;
    while (std::int64_t(pixels.Width() - 1) >> fInkShift >= 64) ++fInkShift;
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
