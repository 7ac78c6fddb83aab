// TVelkMap: sizing, the composing pass and redraw requests.
#include <velkmap/VelkMap.h>

#include <malloc.h>

#include <algorithm>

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
    const int s = fDeviceScale;
    const int W = Width();
    const int H = Height();
    Platform::TBitmap& picture = Picture().Bitmap();
    const bool resized = picture.Width() != W * s || picture.Height() != H * s;
    picture.SetSize(W * s, H * s);
    picture.Canvas().SetScale(s);

    fMapLayer->SetWidth(W + 512);
    fMapLayer->SetHeight(H + 512);
    {
        Platform::TCanvasLock lock(fMapLayer->Canvas());
        fMapLayer->Picture().Bitmap().SetSize((W + 512) * s, (H + 512) * s);
    }

    const int count = Capped(ListLayers.Count());
    for (int i = 0; i < count; ++i) {
        TLayer* layer = ListLayers.Items(i);
        if (layer == nullptr || !layer->Visible()) continue;
        layer->ClearLayer();
        layer->fChanged = true;
        layer->fInkWhole = true;
        if (fCustomDrawEvent) fCustomDrawEvent(layer);
        // Not held: white, nothing to blend.
        layer->AndInto(picture, layer->fPixelWidth, layer->fPixelHeight, 0, 0);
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
    // Device pixels from here on: the picture and every layer hold
    // DeviceScale() of them per logical pixel.
    const int s = fDeviceScale;
    const int W = Width() * s;
    const int H = Height() * s;
    const int sx = (256 + OffsetX) * s;
    const int sy = (256 + OffsetY) * s;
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
    // True when the layer was drawn again.
    const auto bringUpToDate = [&](TLayer& layer) {
        if (!fCustomDrawEvent && !layer.fChanged && layer.fDrawn == now) return false;
        layer.fDrawn.Valid = false;
        DrawLayer(layer);
        layer.fDrawn = now;
        layer.fChanged = false;
        return true;
    };

    if (fCustomDrawEvent) {
        DropComposed();
        // A handler may look at the view: each layer is drawn right before it
        // is blended, as it always was.
        copyWindow();
        for (int i = 0; i < layerCount; ++i) {
            TLayer* layer = ListLayers.Items(i);
            if (layer == nullptr || !layer->Visible()) continue;
            bringUpToDate(*layer);
            layer->AndInto(picture, W, H, sx, sy);
        }
    } else {
        std::vector<const TLayer*> of;
        std::vector<const Platform::TBitmap*> blend;
        // Each layer's size in device pixels, whatever part of it its bitmap
        // holds.
        std::vector<std::pair<int, int>> sizes;
        std::vector<Platform::TInk> inks;
        bool redrawn = false;
        for (int i = 0; i < layerCount; ++i) {
            TLayer* layer = ListLayers.Items(i);
            if (layer == nullptr || !layer->Visible()) continue;
            redrawn = bringUpToDate(*layer) || redrawn;
            const Platform::TBitmap& b = layer->Held();
            // All white: changes nothing.
            if (!layer->fHeld || (!layer->fInkWhole && layer->fInk.IsEmpty())) continue;
            of.push_back(layer);
            blend.push_back(&b);
            inks.push_back(layer->Ink());
            sizes.emplace_back(layer->fPixelWidth, layer->fPixelHeight);
        }
        if (blend.empty()) {
            // The window of the map layer is the picture: one copy already.
            DropComposed();
            copyWindow();
        } else {
            Platform::TCanvas& mapCanvas = fMapLayer->Canvas();
            Platform::TCanvasLock lock(mapCanvas);
            const Platform::TBitmap& map = fMapLayer->Picture().Bitmap();
            bool sized = W <= picture.Width() && H <= picture.Height();
            for (const auto& [lw, lh] : sizes) sized = sized && lw == map.Width() && lh == map.Height();
            const bool inside = sized && sx >= 0 && sy >= 0 && sx + W <= map.Width() && sy + H <= map.Height();
            // Nested in a holder of the lock that may draw after this pass,
            // the count cannot tell; such a pass neither keeps nor uses it.
            const bool alone = mapCanvas.LockDepth() == 1;
            const std::uint64_t locks = mapCanvas.Locks();
            const bool steady = alone && sized && !redrawn;
            bool keep = steady && fComposedValid && locks == fComposedLocks + 1 && of == fComposedOf &&
                        fComposed->Width() == map.Width() && fComposed->Height() == map.Height();
            if (!keep) fComposedValid = false;
            if (!keep && steady && locks == fSeenLocks + 1 && of == fSeenOf) {
                if (!fComposed) fComposed = std::make_unique<Platform::TBitmap>();
                fComposed->SetWidth(map.Width());
                fComposed->SetHeight(map.Height());
                Platform::CopyAnd(*fComposed, map.Width(), map.Height(), map, 0, 0, blend.data(), inks.data(),
                                  blend.size());
                fComposedValid = true;
                fComposedOf = of;
                fComposedBytes.store(std::size_t(map.Width()) * std::size_t(map.Height()) * 4,
                                     std::memory_order_relaxed);
                keep = true;
            }
            if (keep) fComposedLocks = locks;
            fSeenLocks = locks;
            fSeenOf = std::move(of);
            if (keep) {
                // Outside the layer the window shows white, as a blend would.
                if (!inside) Platform::BitBlt(picture, 0, 0, W, H, picture, 0, 0, Platform::WHITENESS);
                Platform::BitBlt(picture, 0, 0, W, H, *fComposed, sx, sy, Platform::SRCCOPY);
            } else if (inside) {
                Platform::CopyAnd(picture, W, H, map, sx, sy, blend.data(), inks.data(), blend.size());
            } else {
                copyWindow();
                for (const TLayer* layer : fSeenOf) layer->AndInto(picture, W, H, sx, sy);
            }
        }
    }

    KeepMapPicture();
    if (fShowSet) DrawSet();
    DrawAttribution();
    Repaint();
}

void TVelkMap::DropComposed() {
    fComposed.reset();
    fComposedValid = false;
    fComposedOf.clear();
    fSeenOf.clear();
    fComposedBytes.store(0, std::memory_order_relaxed);
}

std::size_t TVelkMap::ComposedBytes() const { return fComposedBytes.load(std::memory_order_relaxed); }

void TVelkMap::DrawLayer(TLayer& layer) {
    const auto drawObjects = [&] {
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
    };
    const int s = fDeviceScale;
    const int grain = 64 * s;
    // The box of what the objects reached, rounded out to 64 logical pixels
    // (a marker moving a little keeps its box), within the layer.
    const auto rounded = [&](const Platform::TRect& m) {
        return Platform::TRect{std::max(0, m.Left) / grain * grain, std::max(0, m.Top) / grain * grain,
                               std::min(layer.fPixelWidth, (m.Right + grain - 1) / grain * grain),
                               std::min(layer.fPixelHeight, (m.Bottom + grain - 1) / grain * grain)};
    };
    // White after ClearInk: a bitmap of the same size serves another box as
    // it is.
    const auto useBox = [&](const Platform::TRect& box) {
        if (layer.fHeld && (layer.fBox.Width() != box.Width() || layer.fBox.Height() != box.Height())) layer.Release();
        layer.fBox = box;
        layer.fReach = {};
        layer.fOverflow = false;
    };
    std::int32_t cx = 0;
    std::int32_t cy = 0;
    OriginPixel(cx, cy);
    if (fCustomDrawEvent) {
        layer.ClearLayer();
        useBox(layer.Whole());
    } else {
        layer.ClearInk();
        Platform::TRect box = layer.Whole();
        if (!layer.fWholeAsked) {
            // The box the last redraw found, moved with the layer's corner;
            // after a zoom, none: the first round only finds it.
            box = {};
            if (layer.fNextZoom == ShownZoom() && !layer.fNextBox.IsEmpty()) {
                const std::int64_t dx = (std::int64_t(layer.fNextX) - cx) * s;
                const std::int64_t dy = (std::int64_t(layer.fNextY) - cy) * s;
                const Platform::TRect& n = layer.fNextBox;
                const std::int64_t l = std::max<std::int64_t>(0, n.Left + dx);
                const std::int64_t t = std::max<std::int64_t>(0, n.Top + dy);
                const std::int64_t r = std::min<std::int64_t>(layer.fPixelWidth, n.Right + dx);
                const std::int64_t b = std::min<std::int64_t>(layer.fPixelHeight, n.Bottom + dy);
                if (l < r && t < b) box = rounded({int(l), int(t), int(r), int(b)});
            }
        }
        useBox(box);
    }
    drawObjects();
    if (!fCustomDrawEvent && layer.fOverflow) {
        // Something reached outside the box: drawn again in the box of all
        // of it, which holds everything the same objects draw.
        layer.ClearInk();
        const Platform::TRect reach = layer.fReach;
        useBox(rounded(reach));
        drawObjects();
        if (layer.fOverflow) {
            layer.ClearInk();
            useBox(layer.Whole());
            drawObjects();
        }
    }
    if (fCustomDrawEvent) {
        layer.fInkWhole = true;
        fCustomDrawEvent(&layer);
    } else if (layer.fInk.IsEmpty()) {
        // Nothing of it shows: its bitmap goes back until an object does.
        layer.Release();
        layer.fNextBox = {};
    } else {
        layer.fNextBox = rounded(layer.fReach);
        layer.fNextX = cx;
        layer.fNextY = cy;
        layer.fNextZoom = ShownZoom();
    }
}

void TVelkMap::ReDraw() {
    fLayersChanged.store(true, std::memory_order_release);
    Platform::SetEvent(hDraw);
}

void TVelkMap::RequestPass() { Platform::SetEvent(hDraw); }

}  // namespace Velkmap
