// Overlays at scale on a 1920×1080 view with warm tiles: a pass that
// redraws the layer and a drag step for tracks of 10^4..10^6 points (in view
// and mostly out of it) and 10^3..10^5 markers (with and without hints,
// clustered and not), each beside the same objects drawn as a pass drew them
// before anything was kept (every point projected, one LineTo and one
// Ellipse per vertex, the balloon laid out each time) and beside a pass with
// no overlay; re-clustering on a zoom change; the memory a track's cache
// holds beside the points' own storage; and the process's memory after a
// soak of random operations beside its memory at the start; and what one
// layer holds with nothing, one marker, 1,000 markers or a track in it.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include <bench/MapBench.h>
#include <platform/core/Text.h>
#include <platform/core/Thread.h>
#include <platform/graphics/BitBlt.h>
#include <platform/graphics/Bitmap.h>
#include <platform/graphics/Canvas.h>
#include <tests/support/Fixtures.h>
#include <tileosm/Tileosm.h>
#include <velkmap/Velkmap.h>

namespace {

using VelkoraBench::Serve;
using Velkmap::TLATLON;
using VelkoraTest::TTempDir;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        long value = 0;
        if (key == "VmRSS:" && status >> value) return value;
    }
    return 0;
}

// The cache folder holding every tile of the default 1920×1080 view at zoom
// 10 (a plain ground with a road each, palette PNG as servers send).
struct TWarmCache {
    TTempDir folder;
    TWarmCache() {
        Velkmap::TVelkMap map(nullptr);
        map.SetWidth(kWidth);
        map.SetHeight(kHeight);
        map.SetCachePath(folder.Path() + "/");
        map.SetOffline(true);
        map.MapResize();
        map.LoadMap(0, 0);
        double mx = 0, my = 0;
        std::int32_t tx0 = 0, ty0 = 0;
        Tileosm::LatLonToMeters(map.FirstLAT, map.FirstLON, mx, my);
        Tileosm::MetersToTile(mx, my, 10, tx0, ty0);
        Platform::TBitmap tile(256, 256);
        for (int c = 0; c <= 12; ++c) {
            for (int r = 0; r <= 8; ++r) {
                tile.Fill(Platform::ColorToPixel(Platform::RGB(242, 239, 233 - (c + r) % 3)));
                tile.Canvas().Pen.Color = Platform::clWhite;
                tile.Canvas().Pen.Width = 5;
                tile.Canvas().MoveTo(0, 40 * (c % 5));
                tile.Canvas().LineTo(256, 40 * (r % 5) + 30);
                VelkoraTest::WriteFile(folder.File("10_" + std::to_string(tx0 + c) + "_" + std::to_string(ty0 + r) + ".png"),
                                       tile.EncodePng(Platform::TPngFormat::Palette));
            }
        }
        Serve();
    }
};

TWarmCache& WarmCache() {
    static TWarmCache cache;
    return cache;
}

std::unique_ptr<Velkmap::TVelkMap> LoadedMap() {
    auto map = std::make_unique<Velkmap::TVelkMap>(nullptr);
    map->SetWidth(kWidth);
    map->SetHeight(kHeight);
    map->SetCachePath(WarmCache().folder.Path() + "/");
    map->SetOffline(true);
    map->MapResize();
    map->LoadMap(0, 0);
    map->SetShowSet(false);
    map->OffsetX = 0;
    map->OffsetY = 0;
    return map;
}

// Position of the view's pixel (x, y) for a map loaded as above.
TLATLON ViewPosition(const Velkmap::TVelkMap& map, double x, double y) {
    double mx = 0, my = 0;
    Tileosm::LatLonToMeters(map.FirstLAT, map.FirstLON, mx, my);
    std::int32_t cx = 0, cy = 0;
    Tileosm::MetersToPixels(mx, my, 10, cx, cy);
    Tileosm::PixelsToMeters(cx + 256 + x, cy + 256 + y, 10, mx, my);
    TLATLON p;
    Tileosm::MetersToLatLon(mx, my, p.LAT, p.LON);
    return p;
}

// The tracks: kind 0 and 1 are GPS-like, a path turning gently whose length
// does not depend on the count of points (so more points mean denser
// sampling, as a longer log or a coarser zoom do): 20 view widths long
// inside the view (kind 0), or 100 view widths long over a box of 10 × 10
// views around it, so that about 1 % of it lies in the view (kind 1). Kind
// 2 is a scribble: a random walk of 1.5-pixel steps filling the view, the
// most ink a track of that count can put there.
enum TTrackKind { kInView = 0, kMostlyOut = 1, kScribble = 2 };

std::vector<TLATLON> Track(const Velkmap::TVelkMap& map, int n, TTrackKind kind) {
    std::mt19937 rng(42);
    const double span = kind == kMostlyOut ? 10 : 1;
    const double x0 = -(span - 1) / 2 * kWidth, x1 = x0 + span * kWidth;
    const double y0 = -(span - 1) / 2 * kHeight, y1 = y0 + span * kHeight;
    double x = (x0 + x1) / 2, y = (y0 + y1) / 2;
    std::vector<TLATLON> points;
    points.reserve(std::size_t(n));
    auto reflect = [](double v, double lo, double hi) { return v < lo ? 2 * lo - v : (v > hi ? 2 * hi - v : v); };
    if (kind == kScribble) {
        std::normal_distribution<double> step(0, 1.5);
        for (int i = 0; i < n; ++i) {
            x = reflect(x + step(rng), x0, x1 - 1);
            y = reflect(y + step(rng), y0, y1 - 1);
            points.push_back(ViewPosition(map, x, y));
        }
        return points;
    }
    const double length = (kind == kMostlyOut ? 100.0 : 20.0) * kWidth;
    const double step = length / n;
    std::normal_distribution<double> turn(0, 0.4 * std::sqrt(step / 10));
    double heading = 0.3;
    for (int i = 0; i < n; ++i) {
        heading += turn(rng);
        double nx = x + step * std::cos(heading);
        double ny = y + step * std::sin(heading);
        if (nx < x0 || nx > x1 - 1) heading = M_PI - heading;
        if (ny < y0 || ny > y1 - 1) heading = -heading;
        x = reflect(nx, x0, x1 - 1);
        y = reflect(ny, y0, y1 - 1);
        points.push_back(ViewPosition(map, x, y));
    }
    return points;
}

// The drawing of a pass before anything was kept, into a layer-sized bitmap.
void ReferenceShape(Platform::TCanvas& c, const std::vector<TLATLON>& points, int width, Platform::TColor color,
                    int cx, int cy) {
    c.Brush.Color = color;
    c.Pen.Color = color;
    c.Pen.Width = width;
    c.Pen.Style = Platform::psSolid;
    std::vector<Platform::TPoint> v;
    v.reserve(points.size());
    for (const TLATLON& p : points) {
        if (!(p.LAT >= -85.0511 && p.LAT <= 85.0511 && p.LON >= -180 && p.LON <= 180) || (p.LAT == 0 && p.LON == 0)) continue;
        double mx = 0, my = 0;
        std::int32_t px = 0, py = 0;
        Tileosm::LatLonToMeters(p.LAT, p.LON, mx, my);
        Tileosm::MetersToPixels(mx, my, 10, px, py);
        v.push_back({px - cx, py - cy});
    }
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (i == 0) c.MoveTo(v[i].X, v[i].Y); else c.LineTo(v[i].X, v[i].Y);
    }
    for (const auto& p : v) c.Ellipse(p.X - 2, p.Y - 2, p.X + 2, p.Y + 2);
}

void ReferenceMarker(Platform::TCanvas& c, const Velkmap::TBMPObject& o, int cx, int cy) {
    double mx = 0, my = 0;
    std::int32_t px = 0, py = 0;
    Tileosm::LatLonToMeters(o.LatLon.LAT, o.LatLon.LON, mx, my);
    Tileosm::MetersToPixels(mx, my, 10, px, py);
    const int ax = px - cx, ay = py - cy;
    const int w = o.BitMap->Width(), h = o.BitMap->Height();
    c.Draw(int(std::nearbyint(ax - w / 2.0)), int(std::nearbyint(ay - h / 2.0)), *o.BitMap);
    if (!o.ShowHint || Platform::Trim(o.Hint).empty()) return;
    c.Font.Style = Platform::TFontStyles{Platform::TFontStyle::fsBold};
    const int th = c.TextHeight(o.Hint);
    const int tw = c.TextWidth(o.Hint);
    c.Pen.Width = 1;
    c.Pen.Color = Platform::clBlack;
    c.Pen.Style = Platform::psSolid;
    c.Brush.Color = 0x0080FFFF;
    c.Brush.Style = Platform::bsSolid;
    c.RoundRect(ax - 5, ay - h - 2, ax + tw + 5, ay - h + th + 2, tw / 2, th / 2);
    c.TextOut(ax, ay - h, o.Hint);
}

void Corner(const Velkmap::TVelkMap& map, int& cx, int& cy) {
    double mx = 0, my = 0;
    Tileosm::LatLonToMeters(map.FirstLAT, map.FirstLON, mx, my);
    std::int32_t x = 0, y = 0;
    Tileosm::MetersToPixels(mx, my, 10, x, y);
    cx = x;
    cy = y;
}

// A reference pass: the map window, the layer cleared and drawn as before,
// and its window blended.
template <class Draw>
void ReferencePass(Velkmap::TVelkMap& map, Platform::TBitmap& layer, Platform::TBitmap& view, Draw draw) {
    Platform::BitBlt(view, 0, 0, kWidth, kHeight, map.MapLayer().Picture().Bitmap(), 256, 256, Platform::SRCCOPY);
    Platform::BitBlt(layer, 0, 0, layer.Width(), layer.Height(), layer, 0, 0, Platform::WHITENESS);
    draw();
    Platform::BitBlt(view, 0, 0, kWidth, kHeight, layer, 256, 256, Platform::SRCAND);
}

// --- no overlay -------------------------------------------------------------

void BM_NoOverlayPass(benchmark::State& state) {
    auto map = LoadedMap();
    for (auto _ : state) map->Compose();
    map.reset();
    Serve();
}

void BM_NoOverlayPrepare(benchmark::State& state) {
    auto map = LoadedMap();
    for (auto _ : state) map->Prepare();
    map.reset();
    Serve();
}

// --- tracks -----------------------------------------------------------------

enum TTrackMode { kPass = 0, kDrag = 1, kChanged = 2, kReference = 3 };

// range(0): points; range(1): TTrackKind; range(2): TTrackMode.
void BM_Track(benchmark::State& state) {
    const int n = int(state.range(0));
    const auto kind = TTrackKind(state.range(1));
    const auto mode = TTrackMode(state.range(2));
    auto map = LoadedMap();
    Velkmap::TArrayLatLon points = Velkmap::NewArrayLatLon(Track(*map, n, kind));
    Velkmap::TLayer* layer = map->AddLayer();
    std::unique_ptr<Velkmap::TShapeObject> shape;
    if (mode == kReference) {
        Platform::TBitmap ref(layer->Picture().Bitmap().Width(), layer->Picture().Bitmap().Height());
        Platform::TBitmap view(kWidth, kHeight);
        int cx = 0, cy = 0;
        Corner(*map, cx, cy);
        for (auto _ : state) {
            ReferencePass(*map, ref, view, [&] { ReferenceShape(ref.Canvas(), *points, 2, Platform::clBlue, cx, cy); });
        }
    } else {
        malloc_trim(0);
        const long before = ResidentKiB();
        shape.reset(layer->AddShape(points, 2, Platform::clBlue, Platform::psSolid));
        map->Prepare();
        // What the cache holds, not what making it left in the heap, nor
        // the layer's pixels (counted on their own).
        malloc_trim(0);
        state.counters["cache_per_point_storage"] =
            ((ResidentKiB() - before) * 1024.0 - double(layer->LayerBytes())) / (double(n) * sizeof(TLATLON));
        state.counters["layer_MiB"] = double(layer->LayerBytes()) / (1 << 20);
        if (mode == kPass) {
            // The pixels beside the drawing made point by point.
            Platform::TBitmap ref(layer->Picture().Bitmap().Width(), layer->Picture().Bitmap().Height());
            int cx = 0, cy = 0;
            Corner(*map, cx, cy);
            ReferenceShape(ref.Canvas(), *points, 2, Platform::clBlue, cx, cy);
            long differing = 0;
            const auto& drawn = layer->Picture().Bitmap();
            for (int y = 0; y < ref.Height(); ++y) {
                for (int x = 0; x < ref.Width(); ++x) differing += ref.ScanLine(y)[x] != drawn.ScanLine(y)[x];
            }
            state.counters["differing_px"] = double(differing);
        }
        const Platform::TShiftState left{Platform::ssLeft};
        map->MouseDown(Platform::mbLeft, left, 900, 500);
        int x = 900;
        for (auto _ : state) {
            switch (mode) {
                case kPass:
                    map->Prepare();
                    break;
                case kDrag:
                    x = x == 900 ? 880 : 900;  // within one tile: never folds
                    map->MouseMove(left, x, 500);
                    map->Compose();
                    break;
                case kChanged:
                    // One point moved in place and announced: the next pass
                    // projects again.
                    (*points)[std::size_t(n / 2)].LON += (x = -x) > 0 ? 1e-7 : -1e-7;
                    shape->PointsChanged();
                    map->Prepare();
                    break;
                default:
                    break;
            }
        }
    }
    state.counters["points"] = n;
    map.reset();
    Serve();
}

// --- markers ----------------------------------------------------------------

enum TMarkerMode { kMarkerPass = 0, kMarkerDrag = 1, kMarkerReference = 2 };

// range(0): markers; range(1): hints; range(2): clustered; range(3): mode;
// range(4): 1 spread over the view, 0 over the world with one in view.
void BM_Markers(benchmark::State& state) {
    const int n = int(state.range(0));
    const bool hints = state.range(1) != 0;
    const bool clustered = state.range(2) != 0;
    const auto mode = TMarkerMode(state.range(3));
    const bool inView = state.range(4) != 0;
    auto map = LoadedMap();
    Velkmap::TLayer* layer = map->AddLayer();
    if (clustered) layer->SetClusterMode(Velkmap::TClusterMode::Grouped);
    std::vector<std::unique_ptr<Velkmap::TBMPObject>> markers;
    std::mt19937 rng(9);
    std::uniform_real_distribution<double> vx(0, kWidth), vy(0, kHeight);
    std::uniform_real_distribution<double> lat(-80, 80), lon(-179, 179);
    for (int i = 0; i < n; ++i) {
        TLATLON p = inView || i == 0 ? ViewPosition(*map, vx(rng), vy(rng)) : TLATLON{lat(rng), lon(rng)};
        auto* m = layer->AddBitmap(p.LAT, p.LON, "Marker " + std::to_string(i), hints, 0, 0);
        m->BitMap->SetSize(16, 16);
        m->BitMap->Fill(Platform::ColorToPixel(Platform::clRed));
        markers.emplace_back(m);
    }
    if (mode == kMarkerReference) {
        Platform::TBitmap ref(layer->Picture().Bitmap().Width(), layer->Picture().Bitmap().Height());
        Platform::TBitmap view(kWidth, kHeight);
        int cx = 0, cy = 0;
        Corner(*map, cx, cy);
        const std::size_t drawn = std::min<std::size_t>(markers.size(), 32767);
        for (auto _ : state) {
            ReferencePass(*map, ref, view, [&] {
                for (std::size_t i = 0; i < drawn; ++i) ReferenceMarker(ref.Canvas(), *markers[i], cx, cy);
            });
        }
    } else {
        map->Prepare();
        state.counters["clusters"] = double(layer->Clusters().size());
        const Platform::TShiftState left{Platform::ssLeft};
        map->MouseDown(Platform::mbLeft, left, 900, 500);
        int x = 900;
        for (auto _ : state) {
            if (mode == kMarkerPass) {
                map->Prepare();
            } else {
                x = x == 900 ? 880 : 900;
                map->MouseMove(left, x, 500);
                map->Compose();
            }
        }
    }
    state.counters["markers"] = n;
    map.reset();
    Serve();
}

// Clustering 10^5 markers over the view again for another zoom.
void BM_Recluster(benchmark::State& state) {
    auto map = LoadedMap();
    Velkmap::TLayer* layer = map->AddLayer();
    layer->SetClusterMode(Velkmap::TClusterMode::Grouped);
    std::vector<std::unique_ptr<Velkmap::TBMPObject>> markers;
    std::mt19937 rng(9);
    std::uniform_real_distribution<double> vx(0, kWidth), vy(0, kHeight);
    for (int i = 0; i < int(state.range(0)); ++i) {
        const TLATLON p = ViewPosition(*map, vx(rng), vy(rng));
        auto* m = layer->AddBitmap(p.LAT, p.LON, "Marker " + std::to_string(i), true, 0, 0);
        m->BitMap->SetSize(16, 16);
        markers.emplace_back(m);
    }
    std::size_t clusters = 0;
    for (auto _ : state) {
        map->zoom = map->zoom == 10 ? 11 : 10;
        clusters += layer->Clusters().size();
    }
    map->zoom = 10;
    state.counters["clusters_per_zoom"] = double(clusters) / double(state.iterations());
    map.reset();
    Serve();
}

// --- memory -----------------------------------------------------------------

enum TLayerContent { kEmpty = 0, kOneMarker = 1, kMarkersSpread = 2, kTrack = 3 };

// The objects one layer of a content holds, owned by the benchmark.
struct TLayerObjects {
    std::vector<std::unique_ptr<Velkmap::TBMPObject>> Markers;
    std::unique_ptr<Velkmap::TShapeObject> Shape;
};

// Puts a content's objects on the layer. A track's points come made, so a
// benchmark of memory can make them before it starts counting.
void Populate(Velkmap::TVelkMap& map, Velkmap::TLayer& layer, TLayerContent content,
              const Velkmap::TArrayLatLon& points, TLayerObjects& objects) {
    std::mt19937 rng(4);
    std::uniform_real_distribution<double> vx(0, kWidth), vy(0, kHeight);
    const int count = content == kOneMarker ? 1 : content == kMarkersSpread ? 1000 : 0;
    for (int i = 0; i < count; ++i) {
        const TLATLON p = count == 1 ? ViewPosition(map, 900, 500) : ViewPosition(map, vx(rng), vy(rng));
        auto* m = layer.AddBitmap(p.LAT, p.LON, "", false, 0, 0);
        m->BitMap->SetSize(16, 16);
        m->BitMap->Fill(Platform::ColorToPixel(Platform::clRed));
        objects.Markers.emplace_back(m);
    }
    if (content == kTrack) objects.Shape.reset(layer.AddShape(points, 2, Platform::clBlue, Platform::psSolid));
}

// range(0): TLayerContent. What one layer holds at 1920×1080 once drawn and
// once a drag has made the composed picture: its own pixels, the composed
// picture, and the process's resident memory grown since before the layer
// was added (the heap trimmed on both sides).
void BM_LayerMemory(benchmark::State& state) {
    const auto content = TLayerContent(state.range(0));
    for (auto _ : state) {
        auto map = LoadedMap();
        map->Prepare();
        Serve();
        TLayerObjects objects;
        Velkmap::TArrayLatLon points;
        if (content == kTrack) points = Velkmap::NewArrayLatLon(Track(*map, 10000, kInView));
        malloc_trim(0);
        const long before = ResidentKiB();
        Velkmap::TLayer* layer = map->AddLayer();
        Populate(*map, *layer, content, points, objects);
        map->Prepare();
        const Platform::TShiftState left{Platform::ssLeft};
        map->MouseDown(Platform::mbLeft, left, 900, 500);
        for (int i = 0; i < 4; ++i) {
            map->MouseMove(left, 900 - 10 * (i % 2), 500);
            map->Compose();
        }
        map->MouseUp(Platform::mbLeft, left, 900, 500);
        malloc_trim(0);
        state.counters["rss_growth_MiB"] = double(ResidentKiB() - before) / 1024;
        state.counters["layer_MiB"] = double(layer->LayerBytes()) / (1 << 20);
        state.counters["composed_MiB"] = double(map->ComposedBytes()) / (1 << 20);
        map.reset();
        Serve();
    }
}

// range(0): TLayerContent, the layer of BM_LayerMemory; range(1): 0 a
// redrawing pass (Prepare), 1 a drag step inside the grid (the layer kept).
void BM_LayerTime(benchmark::State& state) {
    const auto content = TLayerContent(state.range(0));
    const bool drag = state.range(1) != 0;
    auto map = LoadedMap();
    TLayerObjects objects;
    Velkmap::TArrayLatLon points;
    if (content == kTrack) points = Velkmap::NewArrayLatLon(Track(*map, 10000, kInView));
    Populate(*map, *map->AddLayer(), content, points, objects);
    map->Prepare();
    const Platform::TShiftState left{Platform::ssLeft};
    map->MouseDown(Platform::mbLeft, left, 900, 500);
    int x = 900;
    for (auto _ : state) {
        if (!drag) {
            map->Prepare();
        } else {
            x = x == 900 ? 880 : 900;
            map->MouseMove(left, x, 500);
            map->Compose();
        }
    }
    map->MouseUp(Platform::mbLeft, left, x, 500);
    map.reset();
    Serve();
}

// A soak of random loads, zooms, drags, resizes and layers added and
// removed, ending in the state it started from: resident memory of the
// process at the start, at the end, and once the control is gone.
void BM_SoakMemory(benchmark::State& state) {
    for (auto _ : state) {
        WarmCache();
        const long baseline = ResidentKiB();
        auto map = LoadedMap();
        // Each layer's objects, freed with it: the end state holds what the
        // start held.
        struct TObjects {
            std::vector<std::unique_ptr<Velkmap::TBMPObject>> Markers;
            std::vector<std::unique_ptr<Velkmap::TShapeObject>> Shapes;
        };
        std::vector<TObjects> objects;
        auto populate = [&](Velkmap::TLayer* layer, int k) {
            TObjects& o = objects.emplace_back();
            for (int i = 0; i < 200; ++i) {
                const TLATLON p = ViewPosition(*map, (i * 37 + k * 11) % kWidth, (i * 53 + k * 7) % kHeight);
                auto* m = layer->AddBitmap(p.LAT, p.LON, "Soak " + std::to_string(i), true, 0, 0);
                m->BitMap->SetSize(16, 16);
                o.Markers.emplace_back(m);
            }
            o.Shapes.emplace_back(layer->AddShape(Velkmap::NewArrayLatLon(Track(*map, 20000, kInView)), 2,
                                                  Platform::clBlue, Platform::psSolid));
        };
        auto removeLast = [&] {
            map->DelLayer(map->ListLayers.Count() - 1);
            objects.pop_back();
        };
        populate(map->AddLayer(), 0);
        map->Prepare();
        Serve();
        const double lat0 = map->LAT, lon0 = map->LON;
        const long start = ResidentKiB();
        const double memoryAtStart = double(map->TileMemory().Bytes()) / 1024;
        std::mt19937 rng(1);
        const Platform::TShiftState left{Platform::ssLeft};
        for (int op = 0; op < int(state.range(0)); ++op) {
            switch (rng() % 6) {
                case 0: {
                    std::uniform_real_distribution<double> dl(-0.5, 0.5);
                    map->LoadMap(lat0 + dl(rng), lon0 + dl(rng));
                    break;
                }
                case 1:
                    if (rng() % 2 != 0 && map->zoom < 14) map->ZoomIn(); else if (map->zoom > 6) map->ZoomOut();
                    break;
                case 2:
                    map->MouseDown(Platform::mbLeft, left, 900, 500);
                    for (int s = 1; s <= 8; ++s) map->MouseMove(left, 900 + s * 70, 500 - s * 30);
                    map->MouseUp(Platform::mbLeft, left, 1460, 260);
                    break;
                case 3: {
                    std::uniform_int_distribution<int> w(640, 2560), h(480, 1440);
                    map->ResizeView(w(rng), h(rng));
                    break;
                }
                case 4:
                    if (map->ListLayers.Count() < 4) populate(map->AddLayer(), op);
                    break;
                case 5:
                    if (map->ListLayers.Count() > 1) removeLast();
                    break;
            }
            map->Prepare();
            Serve();
        }
        // Back to where it started: one layer, the first size, zoom and centre.
        while (map->ListLayers.Count() > 1) removeLast();
        map->zoom = 10;
        map->ResizeView(kWidth, kHeight);
        map->LoadMap(lat0, lon0);
        map->Prepare();
        Serve();
        const long end = ResidentKiB();
        // The decoded tiles kept for fallback fill up to their bound as the
        // soak visits other places and zooms: a cache by design, not part of
        // the state it returns to, so also given with it set apart.
        const double memoryAtEnd = double(map->TileMemory().Bytes()) / 1024;
        map.reset();
        Serve();
        objects.clear();
        const long destroyed = ResidentKiB();
        state.counters["baseline_KiB"] = double(baseline);
        state.counters["start_KiB"] = double(start);
        state.counters["end_KiB"] = double(end);
        state.counters["end_over_start"] = double(end) / double(start);
        state.counters["tile_memory_start_KiB"] = memoryAtStart;
        state.counters["tile_memory_end_KiB"] = memoryAtEnd;
        state.counters["end_over_start_without_tile_memory"] = (end - memoryAtEnd) / (start - memoryAtStart);
        state.counters["destroyed_KiB"] = double(destroyed);
    }
}

}  // namespace

BENCHMARK(BM_NoOverlayPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NoOverlayPrepare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Track)
    ->ArgsProduct({{10000, 100000, 1000000}, {kInView, kMostlyOut, kScribble}, {kPass, kDrag, kChanged, kReference}})
    ->ArgNames({"points", "kind", "mode"})
    ->Unit(benchmark::kMillisecond);
void MarkerCases(benchmark::internal::Benchmark* b) {
    for (long n : {1000, 10000, 100000}) {
        for (long hints : {0, 1}) {
            // The reference draws them one by one, as before clustering.
            b->Args({n, hints, 0, kMarkerReference, 1});
            for (long clustered : {0, 1}) {
                b->Args({n, hints, clustered, kMarkerPass, 1});
                b->Args({n, hints, clustered, kMarkerDrag, 1});
            }
        }
    }
    // Over the world, one in view.
    b->Args({100000, 1, 0, kMarkerReference, 0});
    b->Args({100000, 1, 0, kMarkerPass, 0});
    b->Args({100000, 1, 1, kMarkerPass, 0});
}
BENCHMARK(BM_Markers)
    ->Apply(MarkerCases)
    ->ArgNames({"markers", "hints", "clustered", "mode", "in_view"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Recluster)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayerMemory)
    ->DenseRange(kEmpty, kTrack)
    ->ArgNames({"content"})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayerTime)
    ->ArgsProduct({{kEmpty, kOneMarker, kMarkersSpread, kTrack}, {0, 1}})
    ->ArgNames({"content", "drag"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SoakMemory)->Arg(20)->Arg(2000)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
