// TVelkMap: sizing, the composing pass and redraw requests.
#include <velkmap/VelkMap.h>

#include <malloc.h>

#include <vector>

#include <platform/graphics/BitBlt.h>
#include <platform/graphics/Canvas.h>

namespace Velkmap {

namespace {

// Loops over layers and objects count with 16-bit signed integers: at most
// 32767 entries of a list take part in a pass; later ones are not drawn
// (clustered markers excepted, see TLayer).
constexpr int kMaxEntries = 32767;

int Capped(int count) { return count < kMaxEntries ? count : kMaxEntries; }

}  // namespace

void TVelkMap::MapResize() {
    const int W = Width();
    const int H = Height();
    Platform::TBitmap& picture = Picture().Bitmap();
    const bool resized = picture.Width() != W || picture.Height() != H;
    picture.SetWidth(W);
    picture.SetHeight(H);

    fMapLayer->SetWidth(W + 512);
    fMapLayer->SetHeight(H + 512);
    {
        Platform::TCanvasLock lock(fMapLayer->Canvas());
        fMapLayer->Picture().Bitmap().SetWidth(W + 512);
        fMapLayer->Picture().Bitmap().SetHeight(H + 512);
    }

    const int count = Capped(ListLayers.Count());
    for (int i = 0; i < count; ++i) {
        TLayer* layer = ListLayers.Items(i);
        if (layer == nullptr || !layer->Visible()) continue;
        layer->SetWidth(fMapLayer->Width());
        layer->SetHeight(fMapLayer->Height());
        layer->Picture().Bitmap().SetWidth(fMapLayer->Width());
        layer->Picture().Bitmap().SetHeight(fMapLayer->Height());
        layer->ClearLayer();
        layer->fChanged = true;
        layer->fInkWhole = true;
        if (fCustomDrawEvent) fCustomDrawEvent(layer);
        Platform::BitBlt(picture, 0, 0, layer->Width(), layer->Height(), layer->Picture().Bitmap(),
                         0, 0, Platform::SRCAND);
    }
    // A new size frees bitmaps (mapped, returned at once) and what was made
    // for the old size on the heap: that goes back to the system too.
    if (resized) ::malloc_trim(0);
}

void TVelkMap::Prepare() {
    fLayersChanged.store(true, std::memory_order_release);
    Compose();
}

void TVelkMap::Compose() {
    ClampZoom();
    if (StepMotion()) return;
    Platform::TBitmap& picture = Picture().Bitmap();
    const int W = Width();
    const int H = Height();
    const int sx = 256 + OffsetX;
    const int sy = 256 + OffsetY;
    const auto copyWindow = [&] {
        // A load event handler may compose while workers draw tiles.
        Platform::TCanvasLock lock(fMapLayer->Canvas());
        const Platform::TBitmap& map = fMapLayer->Picture().Bitmap();
        // A drag of more than a tile beyond the layer's margin shows white
        // where the window leaves the layer, never memory outside it.
        if (sx < 0 || sy < 0 || sx + W > map.Width() || sy + H > map.Height()) {
            Platform::BitBlt(picture, 0, 0, W, H, picture, 0, 0, Platform::WHITENESS);
        }
        Platform::BitBlt(picture, 0, 0, W, H, map, sx, sy, Platform::SRCCOPY);
    };

    const int layerCount = Capped(ListLayers.Count());
    // Handed to every layer first: a pass that ends early by an exception
    // leaves the rest marked for the next one.
    if (fLayersChanged.exchange(false, std::memory_order_acq_rel)) {
        for (int i = 0; i < layerCount; ++i) {
            if (TLayer* layer = ListLayers.Items(i)) layer->fChanged = true;
        }
    }
    std::int32_t cx = 0;
    std::int32_t cy = 0;
    OriginPixel(cx, cy);
    const TLayer::TDrawnFor now{true, ShownZoom(), cx, cy, fMapLayer->Width(), fMapLayer->Height()};
    const auto bringUpToDate = [&](TLayer& layer) {
        if (!fCustomDrawEvent && !layer.fChanged && layer.fDrawn == now) return;
        layer.fDrawn.Valid = false;
        DrawLayer(layer);
        layer.fDrawn = now;
        layer.fChanged = false;
    };

    if (fCustomDrawEvent) {
        // A handler may look at the view: each layer is drawn right before it
        // is blended, as it always was.
        copyWindow();
        for (int i = 0; i < layerCount; ++i) {
            TLayer* layer = ListLayers.Items(i);
            if (layer == nullptr || !layer->Visible()) continue;
            bringUpToDate(*layer);
            Platform::BitBlt(picture, 0, 0, W, H, layer->Picture().Bitmap(), sx, sy, Platform::SRCAND);
        }
    } else {
        std::vector<const Platform::TBitmap*> blend;
        std::vector<Platform::TInk> inks;
        for (int i = 0; i < layerCount; ++i) {
            TLayer* layer = ListLayers.Items(i);
            if (layer == nullptr || !layer->Visible()) continue;
            bringUpToDate(*layer);
            const Platform::TBitmap& b = layer->Picture().Bitmap();
            if (!layer->fInkWhole && layer->fInk.IsEmpty()) continue;  // all white: changes nothing
            blend.push_back(&b);
            inks.push_back(layer->Ink());
        }
        const Platform::TBitmap& map = fMapLayer->Picture().Bitmap();
        bool inside = !blend.empty() && sx >= 0 && sy >= 0 && sx + W <= map.Width() && sy + H <= map.Height() &&
                      W <= picture.Width() && H <= picture.Height();
        for (const Platform::TBitmap* b : blend) inside = inside && b->Width() == map.Width() && b->Height() == map.Height();
        if (inside) {
            Platform::TCanvasLock lock(fMapLayer->Canvas());
            Platform::CopyAnd(picture, W, H, map, sx, sy, blend.data(), inks.data(), blend.size());
        } else {
            copyWindow();
            for (const Platform::TBitmap* b : blend) Platform::BitBlt(picture, 0, 0, W, H, *b, sx, sy, Platform::SRCAND);
        }
    }

    KeepMapPicture();
    if (fShowSet) DrawSet();
    DrawAttribution();
    Repaint();
}

void TVelkMap::DrawLayer(TLayer& layer) {
    if (fCustomDrawEvent) {
        layer.ClearLayer();
    } else {
        layer.ClearInk();
    }
    const int shapes = Capped(layer.ShapeList.Count());
    for (int j = 0; j < shapes; ++j) {
        try {
            if (layer.ShapeList.Items(j) != nullptr) layer.DrawShapeObject(j);
        } catch (...) {
            // One object that fails to draw is passed over.
        }
    }
    if (layer.fClusterMode == TClusterMode::Grouped) {
        layer.UpdateClusters();
        for (std::size_t k = 0; k < layer.fClusters.size(); ++k) {
            try {
                if (layer.fClusterIndex[k].size() == 1) {
                    layer.DrawBMPObject(layer.fClusterIndex[k][0]);
                } else {
                    layer.DrawCluster(layer.fClusters[k]);
                }
            } catch (...) {
            }
        }
    } else {
        const int markers = Capped(layer.BitMapList.Count());
        for (int j = 0; j < markers; ++j) {
            try {
                if (layer.BitMapList.Items(j) != nullptr) layer.DrawBMPObject(j);
            } catch (...) {
            }
        }
    }
    if (fCustomDrawEvent) {
        layer.fInkWhole = true;
        fCustomDrawEvent(&layer);
    }
}

void TVelkMap::ReDraw() {
    fLayersChanged.store(true, std::memory_order_release);
    Platform::SetEvent(hDraw);
}

void TVelkMap::RequestPass() { Platform::SetEvent(hDraw); }

}  // namespace Velkmap
