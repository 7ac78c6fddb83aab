// TLayer: construction, visibility, clearing and adding objects; and the
// control's AddLayer and DelLayer.
#include <velkmap/Layer.h>

#include <platform/core/Exceptions.h>
#include <platform/graphics/BitBlt.h>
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
    Platform::TBitmap& bitmap = Picture().Bitmap();
    bitmap.SetWidth(mapLayer.Width());
    bitmap.SetHeight(mapLayer.Height());
    Platform::BitBlt(bitmap, 0, 0, Width(), Height(), bitmap, 0, 0, Platform::WHITENESS);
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
}

}  // namespace Velkmap
