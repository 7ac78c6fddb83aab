// Overlay drawing at scale: every picture equals the one drawn object by
// object through the canvas (projecting every point, a line segment and an
// ellipse per vertex, the balloon through RoundRect and TextOut), for shapes
// the eye can tell apart; culling at the layer's edges and across drags;
// kept layers and what makes a pass redraw them.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <platform/core/Text.h>
#include <platform/graphics/BitBlt.h>
#include <platform/graphics/Bitmap.h>
#include <platform/graphics/Canvas.h>
#include <tileosm/Tileosm.h>
#include <velkmap/Velkmap.h>

#include "MapFixture.h"

namespace VelkoraTest {
namespace {

using Platform::TPoint;
using Velkmap::TLATLON;

const Platform::TColor kRed = Platform::RGB(200, 40, 40);

void Global(const TLATLON& p, int zoom, std::int32_t& px, std::int32_t& py) {
    double mx = 0, my = 0;
    Tileosm::LatLonToMeters(p.LAT, p.LON, mx, my);
    Tileosm::MetersToPixels(mx, my, std::uint8_t(zoom), px, py);
}

bool InRange(const TLATLON& p) {
    return p.LAT >= -85.0511 && p.LAT <= 85.0511 && p.LON >= -180 && p.LON <= 180;
}

// The drawing of one shape and one marker exactly as a pass made it before
// anything was kept: every point projected, one LineTo per segment, one
// Ellipse per vertex, the balloon through RoundRect and TextOut.
void ReferenceShape(Platform::TCanvas& c, const Velkmap::TShapeObject& s, int zoom, int cx, int cy) {
    if (!s.Visible || !s.Points || s.Points->empty()) return;
    c.Brush.Color = s.color;
    c.Pen.Color = s.color;
    c.Pen.Width = s.width;
    c.Pen.Style = s.PenStyle;
    std::vector<TPoint> v;
    for (const TLATLON& p : *s.Points) {
        if (!InRange(p) || (p.LAT == 0 && p.LON == 0)) continue;
        std::int32_t px = 0, py = 0;
        Global(p, zoom, px, py);
        v.push_back({px - cx, py - cy});
    }
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (i == 0) c.MoveTo(v[i].X, v[i].Y); else c.LineTo(v[i].X, v[i].Y);
    }
    for (const TPoint& p : v) c.Ellipse(p.X - 2, p.Y - 2, p.X + 2, p.Y + 2);
}

void ReferenceMarker(Platform::TCanvas& c, const Velkmap::TBMPObject& o, int zoom, int cx, int cy) {
    if (!o.Visible || !o.BitMap || !InRange(o.LatLon)) return;
    std::int32_t px = 0, py = 0;
    Global(o.LatLon, zoom, px, py);
    const int ax = px - cx + o.OffsetX();
    const int ay = py - cy + o.OffsetY();
    const int w = o.BitMap->Width();
    const int h = o.BitMap->Height();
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

// A loaded default view (400×200 at zoom 10, layer 912×712 with its corner
// at global pixel (618·256, 319·256)), the window at rest, one layer.
class LayerDrawTest : public MapTest {
protected:
    void SetUp() override {
        MapTest::SetUp();
        map = &NewMap();
        map->SetShowSet(false);
        map->LoadMap(0, 0);
        map->OffsetX = 0;
        map->OffsetY = 0;
        layer = map->AddLayer();
    }
    void TearDown() override {
        MapTest::TearDown();
        for (auto* m : markers) delete m;
        for (auto* s : shapes) delete s;
    }
    void Corner(int& cx, int& cy) const {
        double mx = 0, my = 0;
        Tileosm::LatLonToMeters(map->FirstLAT, map->FirstLON, mx, my);
        std::int32_t x = 0, y = 0;
        Tileosm::MetersToPixels(mx, my, std::uint8_t(map->zoom), x, y);
        cx = x;
        cy = y;
    }
    // The position of layer pixel (x, y), for the current grid and zoom.
    TLATLON At(double x, double y) const {
        int cx = 0, cy = 0;
        Corner(cx, cy);
        double mx = 0, my = 0;
        Tileosm::PixelsToMeters(cx + x, cy + y, std::uint8_t(map->zoom), mx, my);
        TLATLON p;
        Tileosm::MetersToLatLon(mx, my, p.LAT, p.LON);
        return p;
    }
    Velkmap::TShapeObject* Shape(std::vector<TLATLON> points, int width, Platform::TColor color,
                                 Platform::TPenStyle style = Platform::psSolid) {
        auto* s = layer->AddShape(Velkmap::NewArrayLatLon(std::move(points)), std::int16_t(width), color, style);
        shapes.push_back(s);
        return s;
    }
    Velkmap::TBMPObject* Marker(TLATLON p, const std::string& hint, int w = 16, int h = 16, int ox = 0) {
        auto* m = layer->AddBitmap(p.LAT, p.LON, hint, true, ox, 0);
        m->BitMap->SetSize(w, h);
        m->BitMap->Fill(Platform::ColorToPixel(Platform::RGB(200, 40, 40)));
        markers.push_back(m);
        return m;
    }
    // The layer as the reference drawing makes it from the objects, on a
    // canvas in its starting state.
    std::unique_ptr<Platform::TBitmap> Reference() const {
        const Platform::TBitmap& drawn = layer->Picture().Bitmap();
        auto ref = std::make_unique<Platform::TBitmap>(drawn.Width(), drawn.Height());
        int cx = 0, cy = 0;
        Corner(cx, cy);
        for (auto* s : shapes) ReferenceShape(ref->Canvas(), *s, map->zoom, cx, cy);
        for (auto* m : markers) ReferenceMarker(ref->Canvas(), *m, map->zoom, cx, cy);
        return ref;
    }
    static int Differing(const Platform::TBitmap& a, const Platform::TBitmap& b) {
        EXPECT_EQ(a.Width(), b.Width());
        EXPECT_EQ(a.Height(), b.Height());
        int n = 0;
        for (int y = 0; y < a.Height(); ++y) {
            for (int x = 0; x < a.Width(); ++x) n += a.ScanLine(y)[x] != b.ScanLine(y)[x];
        }
        return n;
    }
    const Platform::TBitmap& Drawn() const { return layer->Picture().Bitmap(); }
    // The view's pixel at (x, y) of the last pass.
    Platform::TColor View(int x, int y) const { return PixelOf(map->Picture().Bitmap(), x, y); }
    // Whether the view shows the marker red over the map at view pixel (x, y).
    bool RedAt(int x, int y) const {
        const Platform::TBitmap& tiles = map->MapLayer().Picture().Bitmap();
        const Platform::TPixel under = tiles.ScanLine(y + 256 + map->OffsetY)[x + 256 + map->OffsetX];
        return map->Picture().Bitmap().ScanLine(y)[x] == (under & Platform::ColorToPixel(kRed));
    }

    Velkmap::TVelkMap* map = nullptr;
    Velkmap::TLayer* layer = nullptr;
    std::vector<Velkmap::TBMPObject*> markers;
    std::vector<Velkmap::TShapeObject*> shapes;
};

// Small shapes of every pen the description draws, with rejected points,
// points outside the layer on every side and segments crossing its edges.
TEST_F(LayerDrawTest, ShapesEqualTheirReferenceDrawing) {
    const struct {
        int width;
        Platform::TPenStyle style;
    } kPens[] = {{0, Platform::psSolid},   {1, Platform::psSolid}, {2, Platform::psSolid},
                 {5, Platform::psSolid},   {1, Platform::psDash},  {1, Platform::psDot},
                 {1, Platform::psDashDot}, {3, Platform::psDash},  {2, Platform::psClear}};
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> x(-300, 1200);
    std::uniform_real_distribution<double> y(-300, 1000);
    int k = 0;
    for (const auto& pen : kPens) {
        std::vector<TLATLON> points;
        for (int i = 0; i < 12; ++i) points.push_back(At(x(rng), y(rng)));
        points.insert(points.begin() + 3, TLATLON{0, 0});        // unset: skipped
        points.insert(points.begin() + 6, TLATLON{85.06, 10});   // outside: skipped
        points.push_back(TLATLON{std::numeric_limits<double>::quiet_NaN(), 1});
        Shape(points, pen.width, Platform::RGB(20 * k, 200 - 15 * k, 90), pen.style);
        ++k;
    }
    Shape({At(10, 700), At(900, 5)}, 1, Platform::clBlue);          // crosses the whole layer
    Shape({At(450, 350)}, 3, Platform::clGreen);                    // one point: one dot
    Shape({TLATLON{0, 0}, TLATLON{86, 0}}, 2, Platform::clRed);     // none accepted: nothing
    Shape({At(-3, 100), At(-1, 300), At(911, 711), At(913, 713)}, 2, Platform::clBlack);  // dots on the edges
    map->Prepare();
    EXPECT_EQ(Differing(Drawn(), *Reference()), 0);
    // The canvas is left as the last shape with points leaves it.
    EXPECT_EQ(layer->Canvas().Pen.Color, Platform::clBlack);
    EXPECT_EQ(layer->Canvas().Pen.Width, 2);
    EXPECT_EQ(layer->Canvas().Brush.Color, Platform::clBlack);
    EXPECT_EQ(layer->Canvas().PenPos(), Reference()->Canvas().PenPos());
}

TEST_F(LayerDrawTest, MarkersAndBalloonsEqualTheirReferenceDrawing) {
    Marker(At(300, 300), "Red Square");
    Marker(At(330, 310), "   leading spaces", 17, 17);
    Marker(At(500, 300), "    ");                          // spaces only: no balloon
    Marker(At(600, 400), "offset", 32, 32, 10);
    Marker(At(2, 5), "at the corner");                     // balloon cut by the edges
    Marker(At(905, 705), "far corner", 20, 8);
    Marker(At(-40, 300), "anchor left of the layer, text reaching in");
    Marker(TLATLON{-55.7, 181}, "outside the range");
    auto* hidden = Marker(At(450, 350), "hidden");
    hidden->Visible = false;
    auto* noHint = Marker(At(460, 360), "not shown");
    noHint->ShowHint = false;
    map->Prepare();
    EXPECT_EQ(Differing(Drawn(), *Reference()), 0);
    EXPECT_TRUE(layer->Canvas().Font.Style.Contains(Platform::fsBold));
    EXPECT_EQ(layer->Canvas().Brush.Color, Platform::TColor(0x0080FFFF));
}

// A dense track: the dots stay exact, the line may differ only where a
// dropped vertex moved it, within a pixel of the track's own line.
TEST_F(LayerDrawTest, ADecimatedTrackDiffersOnlyNextToItsLine) {
    std::mt19937 rng(3);
    std::normal_distribution<double> step(0, 0.7);
    std::vector<TLATLON> points;
    std::vector<std::pair<double, double>> pixels;
    double x = 450, y = 350;
    for (int i = 0; i < 20000; ++i) {
        x = std::clamp(x + step(rng) + 0.02, 0.0, 900.0);
        y = std::clamp(y + step(rng), 0.0, 700.0);
        points.push_back(At(x, y));
    }
    Shape(points, 1, Platform::clBlue);
    map->Prepare();
    const auto reference = Reference();
    const Platform::TBitmap& ref = *reference;
    int cx = 0, cy = 0;
    Corner(cx, cy);
    std::vector<TPoint> line;
    for (const TLATLON& p : points) {
        std::int32_t px = 0, py = 0;
        Global(p, map->zoom, px, py);
        line.push_back({px - cx, py - cy});
    }
    int differing = 0;
    for (int py = 0; py < ref.Height(); ++py) {
        for (int px = 0; px < ref.Width(); ++px) {
            if (ref.ScanLine(py)[px] == Drawn().ScanLine(py)[px]) continue;
            ++differing;
            double nearest = 1e9;
            for (std::size_t i = 1; i < line.size(); ++i) {
                const double vx = line[i].X - line[i - 1].X, vy = line[i].Y - line[i - 1].Y;
                const double wx = px - line[i - 1].X, wy = py - line[i - 1].Y;
                const double len2 = vx * vx + vy * vy;
                const double t = len2 == 0 ? 0 : std::clamp((wx * vx + wy * vy) / len2, 0.0, 1.0);
                nearest = std::min(nearest, std::hypot(wx - t * vx, wy - t * vy));
            }
            // Half a pixel of decimation plus half a pixel of rounding each way.
            EXPECT_LE(nearest, 1.5) << "pixel (" << px << ", " << py << ")";
        }
    }
    RecordProperty("differing_pixels", differing);
}

// The layer reaches 256 pixels past the view on every side: a shape there
// is drawn with the layer and comes in with a drag; one beyond the layer
// comes in when a fold moves the grid.
TEST_F(LayerDrawTest, ShapesInTheMarginComeInWithADragAndBeyondItWithAFold) {
    Shape({At(100, 300), At(200, 300)}, 3, Platform::clBlack);   // left margin
    Shape({At(-200, 330), At(-150, 330)}, 3, Platform::clBlack); // left of the layer
    map->Prepare();
    EXPECT_NE(Drawn().ScanLine(300)[150], Platform::kWhitePixel);
    const Platform::TShiftState left{Platform::ssLeft};
    map->MouseDown(Platform::mbLeft, left, 100, 50);
    map->MouseMove(left, 250, 50);                // the window moves 150 pixels left
    map->Compose();
    EXPECT_EQ(map->OffsetX, -150);
    // View x = layer x − 256 − OffsetX: layer 150 shows at view 44.
    EXPECT_EQ(View(44, 300 - 256), Platform::clBlack);

    map->MouseMove(left, 100 + 256 + 250, 50);   // past a whole tile: the grid folds
    map->Compose();
    ServeFor(50);
    EXPECT_EQ(Differing(Drawn(), *Reference()), 0);
    int cx = 0, cy = 0;
    Corner(cx, cy);
    std::int32_t px = 0, py = 0;
    Global(shapes[1]->Points->front(), map->zoom, px, py);
    const int vx = px - cx - 256 - map->OffsetX + 10;
    const int vy = py - cy - 256 - map->OffsetY;
    ASSERT_GE(vx, 0);
    ASSERT_LT(vx, 400);
    EXPECT_EQ(View(vx, vy), Platform::clBlack);
}

TEST_F(LayerDrawTest, ChangedPointsAndAnotherZoomAreProjectedAgain) {
    auto* s = Shape({At(100, 100), At(300, 100), At(300, 300)}, 2, Platform::clBlue);
    map->Prepare();
    ASSERT_EQ(Differing(Drawn(), *Reference()), 0);
    // In place: same array, same size.
    (*s->Points)[1] = At(600, 200);
    map->Prepare();
    EXPECT_EQ(Differing(Drawn(), *Reference()), 0);
    EXPECT_EQ(Drawn().ScanLine(100)[200], Platform::kWhitePixel);
    // A longer array, then another one.
    s->Points->push_back(At(700, 600));
    map->Prepare();
    EXPECT_EQ(Differing(Drawn(), *Reference()), 0);
    s->Points = Velkmap::NewArrayLatLon({At(50, 650), At(850, 650)});
    map->Prepare();
    EXPECT_EQ(Differing(Drawn(), *Reference()), 0);
    // A long track edited in the middle, in place, announced.
    std::vector<TLATLON> track;
    for (int i = 0; i < 400; ++i) track.push_back(At(100 + i * 2, 400 + (i % 2)));
    s->Points = Velkmap::NewArrayLatLon(track);
    map->Prepare();
    ASSERT_EQ(Differing(Drawn(), *Reference()), 0);
    (*s->Points)[201] = At(500, 700);
    s->PointsChanged();
    map->Prepare();
    EXPECT_EQ(Differing(Drawn(), *Reference()), 0);
    EXPECT_NE(Drawn().ScanLine(700)[500], Platform::kWhitePixel);

    map->zoom = 11;
    map->LoadMap(0, 0);
    map->Compose();
    EXPECT_EQ(Differing(Drawn(), *Reference()), 0);
}

TEST_F(LayerDrawTest, AKeptLayerIsRedrawnOnlyWhenItMayHaveChanged) {
    auto* m = Marker(At(400, 330), "");
    map->Prepare();
    ASSERT_TRUE(RedAt(400 - 256, 330 - 256));
    // Moved without a redraw request: a pass for a drag or a tile keeps the
    // layer drawn before.
    m->LatLon = At(500, 330);
    map->Compose();
    EXPECT_TRUE(RedAt(400 - 256, 330 - 256));
    EXPECT_FALSE(RedAt(500 - 256, 330 - 256));
    // Each of these makes the next pass redraw it.
    map->ReDraw();
    map->Compose();
    EXPECT_TRUE(RedAt(500 - 256, 330 - 256));
    m->LatLon = At(300, 330);
    layer->Changed();
    map->Compose();
    EXPECT_TRUE(RedAt(300 - 256, 330 - 256));
    m->LatLon = At(350, 330);
    map->Prepare();
    EXPECT_TRUE(RedAt(350 - 256, 330 - 256));
    EXPECT_FALSE(RedAt(300 - 256, 330 - 256));
}

TEST_F(LayerDrawTest, ACustomDrawingHandlerGetsEveryPassAsBefore) {
    Marker(At(400, 330), "");
    int calls = 0;
    map->SetOnCustomDraw([&](Velkmap::TLayer* l) {
        ++calls;
        // What a handler finds: the layer cleared and drawn this pass.
        EXPECT_EQ(PixelOf(l->Picture().Bitmap(), 400, 330), Platform::RGB(200, 40, 40));
        l->Canvas().SetPixels(256 + calls, 256, Platform::clBlack);
    });
    for (int i = 0; i < 3; ++i) map->Compose();
    EXPECT_EQ(calls, 3);
    // Cleared every pass: only the last pass's dot is there.
    EXPECT_EQ(View(3, 0), Platform::clBlack);
    EXPECT_NE(View(2, 0), Platform::clBlack);
    map->SetOnCustomDraw({});
}

// A layer holds a bitmap only while something of it may show, only about
// as large as the box its objects ink (rounded out to 64 pixels), and
// gives it back after a redraw that puts no ink on it.
TEST_F(LayerDrawTest, ALayerHoldsPixelsOnlyWhileItShowsSomething) {
    constexpr std::size_t kWhole = std::size_t(912) * 712 * 4;
    map->Prepare();
    EXPECT_EQ(layer->LayerBytes(), 0u) << "an empty layer";
    EXPECT_EQ(map->ComposedBytes(), 0u);
    auto* m = Marker(At(-400, 330), "far off");  // left of the layer, balloon too
    map->Prepare();
    EXPECT_EQ(layer->LayerBytes(), 0u) << "a marker outside the layer";

    // The 16 × 16 marker and its balloon fit in two or three blocks of 64
    // each way; the layer is 912 × 712.
    constexpr std::size_t kAtMost = std::size_t(3 * 64) * (3 * 64) * 4;
    m->LatLon = At(400, 330);
    map->Prepare();
    const std::size_t boxed = layer->LayerBytes();
    EXPECT_GT(boxed, 0u) << "a marker in view";
    EXPECT_LE(boxed, kAtMost);
    EXPECT_TRUE(RedAt(400 - 256, 330 - 256));
    // Moved far, the box follows: the same size of bitmap, the marker drawn
    // at its new place only.
    m->LatLon = At(600, 420);
    map->Prepare();
    EXPECT_GT(layer->LayerBytes(), 0u);
    EXPECT_LE(layer->LayerBytes(), kAtMost);
    EXPECT_TRUE(RedAt(600 - 256, 420 - 256));
    EXPECT_FALSE(RedAt(400 - 256, 330 - 256));
    // Asked for, the picture is the whole layer with the marker where it
    // was drawn in the box.
    const Platform::TBitmap& whole = layer->Picture().Bitmap();
    ASSERT_EQ(whole.Width(), 912);
    EXPECT_EQ(PixelOf(whole, 600, 420), Platform::RGB(200, 40, 40));
    EXPECT_EQ(PixelOf(whole, 400, 330), Platform::clWhite);
    EXPECT_EQ(layer->LayerBytes(), kWhole);
    map->Compose();
    EXPECT_TRUE(RedAt(600 - 256, 420 - 256)) << "the whole layer blended where the box was";
    m->LatLon = At(-400, 330);
    map->Prepare();
    EXPECT_EQ(layer->LayerBytes(), 0u) << "the marker moved off the layer";
    EXPECT_FALSE(RedAt(400 - 256, 330 - 256));

    m->LatLon = At(400, 330);
    Shape({At(100, 300), At(700, 420)}, 3, Platform::clBlue);
    map->Prepare();
    ASSERT_GT(layer->LayerBytes(), kAtMost) << "the track's box and the marker's";
    ASSERT_LT(layer->LayerBytes(), kWhole / 2);
    layer->BitMapList.Clear();
    layer->ShapeList.Clear();
    map->Prepare();
    EXPECT_EQ(layer->LayerBytes(), 0u) << "objects removed";
    const Platform::TBitmap& tiles = map->MapLayer().Picture().Bitmap();
    int differing = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 400; ++x) differing += View(x, y) != PixelOf(tiles, 256 + x, 256 + y);
    EXPECT_EQ(differing, 0) << "the view shows the map alone";
}

// Drawn in its box, after the objects left the box the redraw before found
// (moved, added), a layer shows what it shows drawn whole.
TEST_F(LayerDrawTest, ALayerDrawnInItsBoxShowsWhatTheWholeLayerShows) {
    auto* m = Marker(At(300, 300), "Hint");
    Shape({At(280, 290), At(330, 340), At(360, 300)}, 2, Platform::clBlue);
    map->Prepare();
    m->LatLon = At(620, 430);  // outside the first box: drawn again in a larger one
    Shape({At(500, 280), At(640, 450)}, 1, Platform::clBlack, Platform::psDash);
    map->Prepare();
    ASSERT_LT(layer->LayerBytes(), std::size_t(912) * 712 * 4);
    Platform::TBitmap boxed;
    boxed.Assign(map->Picture().Bitmap());
    (void)layer->Picture();  // whole from here on
    map->Prepare();
    ASSERT_EQ(layer->LayerBytes(), std::size_t(912) * 712 * 4);
    EXPECT_EQ(Differing(boxed, map->Picture().Bitmap()), 0);
    EXPECT_TRUE(RedAt(620 - 256, 430 - 256));
}

// The picture and the canvas, asked for or handed to a handler, are the
// whole layer, whether or not any object drew on it.
TEST_F(LayerDrawTest, ThePictureAndAHandlerGetTheWholeLayer) {
    constexpr std::size_t kWhole = std::size_t(912) * 712 * 4;
    map->Prepare();
    ASSERT_EQ(layer->LayerBytes(), 0u);
    const Platform::TBitmap& read = layer->Picture().Bitmap();
    EXPECT_EQ(read.Width(), 912);
    EXPECT_EQ(read.Height(), 712);
    EXPECT_EQ(PixelOf(read, 911, 711), Platform::clWhite);
    EXPECT_EQ(layer->LayerBytes(), kWhole);
    map->Prepare();
    EXPECT_EQ(layer->LayerBytes(), 0u) << "a redraw with nothing on it gives it back";

    // No object: the handler alone draws, in the view's far corner.
    map->SetOnCustomDraw([&](Velkmap::TLayer* l) {
        l->Canvas().Brush.Color = Platform::clBlack;
        l->Canvas().FillRect({650, 450, 656, 456});
    });
    map->Compose();
    EXPECT_EQ(View(399, 199), Platform::clBlack);
    EXPECT_EQ(layer->LayerBytes(), kWhole);
    map->SetOnCustomDraw({});
    map->Prepare();
    EXPECT_NE(View(399, 199), Platform::clBlack);
    EXPECT_EQ(layer->LayerBytes(), 0u);
}

// The view as blending every shown layer into the map layer's window makes it.
std::unique_ptr<Platform::TBitmap> Blended(Velkmap::TVelkMap& map) {
    const int w = map.Width();
    const int h = map.Height();
    auto view = std::make_unique<Platform::TBitmap>(w, h);
    const int sx = 256 + map.OffsetX;
    const int sy = 256 + map.OffsetY;
    Platform::BitBlt(*view, 0, 0, w, h, map.MapLayer().Picture().Bitmap(), sx, sy, Platform::SRCCOPY);
    for (int i = 0; i < map.ListLayers.Count(); ++i) {
        const Velkmap::TLayer* l = map.ListLayers.Items(i);
        if (l != nullptr && l->Visible()) Platform::BitBlt(*view, 0, 0, w, h, l->Picture().Bitmap(), sx, sy, Platform::SRCAND);
    }
    return view;
}

// What a worker does with a tile: draw into the map layer under its lock.
void DrawTile(const Velkmap::TVelkMap& map, int x, int y, Platform::TColor color) {
    // The control hands out the map layer read-only; its workers hold it
    // writable. The test stands in for one of them.
    Platform::TCanvas& c = const_cast<Velkmap::TLayer&>(map.MapLayer()).Canvas();
    Platform::TCanvasLock lock(c);
    c.Brush.Color = color;
    c.FillRect({x, y, x + 256, y + 256});
}

TEST_F(LayerDrawTest, ADragOverTheComposedPictureShowsWhatBlendingEveryLayerShows) {
    Shape({At(100, 300), At(700, 420), At(300, 600)}, 3, Platform::clBlue);
    Marker(At(400, 330), "a hint");
    Velkmap::TLayer* second = map->AddLayer();
    auto* ring = second->AddShape(Velkmap::NewArrayLatLon({At(200, 280), At(600, 280), At(600, 500)}), 5,
                                  kRed, Platform::psSolid);
    shapes.push_back(ring);  // deleted after the control, like the fixture's own
    const Platform::TShiftState left{Platform::ssLeft};
    int x = 200;
    int step = 0;
    const auto dragStep = [&](const std::string& after) {
        x += (++step % 3 == 0) ? -37 : 23;  // back and forth, within the grid
        map->MouseMove(left, x, 100 + step % 5);
        map->Compose();
        EXPECT_EQ(Differing(map->Picture().Bitmap(), *Blended(*map)), 0) << "step " << step << " after " << after;
    };
    const auto settle = [&](const std::string& after) {
        for (int i = 0; i < 3; ++i) dragStep(after);
        EXPECT_GT(map->ComposedBytes(), 0u) << after;  // the steps came out of the composed picture
    };
    const struct {
        const char* name;
        std::function<void()> event;
        bool composed;  // still held with the event's state
    } kEvents[] = {
        {"a tile in view", [&] { DrawTile(*map, 256, 256, Platform::RGB(10, 200, 10)); }, true},
        {"a tile in the margin", [&] { DrawTile(*map, 0, 512, Platform::RGB(90, 20, 160)); }, true},
        {"a layer redrawn", [&] { ring->Points->push_back(At(150, 450)); second->Changed(); }, true},
        {"a layer hidden", [&] { second->SetVisible(false); }, true},
        {"a layer shown", [&] { second->SetVisible(true); }, true},
        {"a layer added", [&] {
             Velkmap::TLayer* third = map->AddLayer();
             shapes.push_back(third->AddShape(Velkmap::NewArrayLatLon({At(100, 260), At(800, 650)}), 2,
                                              Platform::clBlack, Platform::psSolid));
         }, true},
        {"a layer removed", [&] { map->DelLayer(map->ListLayers.Count() - 1); }, true},
        {"ReDraw", [&] { map->ReDraw(); }, true},
        {"a resize", [&] {
             map->SetWidth(420);
             map->MapResize();
         }, true},
        {"OnCustomDraw set", [&] { map->SetOnCustomDraw([](Velkmap::TLayer*) {}); }, false},
        {"OnCustomDraw cleared", [&] { map->SetOnCustomDraw({}); }, true},
        {"every layer hidden", [&] {
             layer->SetVisible(false);
             second->SetVisible(false);
         }, false},
        {"layers shown again", [&] {
             layer->SetVisible(true);
             second->SetVisible(true);
         }, true},
    };
    map->MouseDown(Platform::mbLeft, left, x, 100);
    settle("the start");
    for (const auto& e : kEvents) {
        e.event();
        map->Compose();
        EXPECT_EQ(Differing(map->Picture().Bitmap(), *Blended(*map)), 0) << e.name;
        for (int i = 0; i < 3; ++i) dragStep(e.name);
        if (e.composed) {
            EXPECT_GT(map->ComposedBytes(), 0u) << e.name;
        } else {
            EXPECT_EQ(map->ComposedBytes(), 0u) << e.name;  // nothing kept that the pass does not use
        }
    }
    map->MouseUp(Platform::mbLeft, left, x, 100);
    // Another zoom: a new grid and layers drawn for it.
    map->zoom = 11;
    map->LoadMap(0, 0);
    // Its tiles arrive while the passes run; once they stop, a pass shows them.
    int differing = -1;
    for (int tries = 0; tries < 200 && differing != 0; ++tries) {
        ServeFor(10);
        map->Compose();
        map->Compose();
        differing = Differing(map->Picture().Bitmap(), *Blended(*map));
    }
    EXPECT_EQ(differing, 0) << "another zoom";
}

TEST_F(LayerDrawTest, TilesDrawnByAnotherThreadDuringADragShow) {
    Shape({At(100, 300), At(700, 420)}, 3, Platform::clBlue);
    const Platform::TShiftState left{Platform::ssLeft};
    map->MouseDown(Platform::mbLeft, left, 200, 100);
    for (int round = 0; round < 4; ++round) {
        std::thread worker([&, round] {
            for (int i = 0; i < 20; ++i) DrawTile(*map, 256 * (i % 3), 256 + 256 * (i % 2), Platform::RGB(round * 40, i * 10, 99));
        });
        for (int i = 0; i < 20; ++i) {
            map->MouseMove(left, 200 + (i % 2) * 30, 100);
            map->Compose();
        }
        worker.join();
        // The last tile came after the pass that may have composed: the next
        // pass shows it.
        map->Compose();
        EXPECT_EQ(Differing(map->Picture().Bitmap(), *Blended(*map)), 0) << "round " << round;
        map->Compose();
        EXPECT_EQ(Differing(map->Picture().Bitmap(), *Blended(*map)), 0) << "round " << round << ", kept";
    }
}

}  // namespace
}  // namespace VelkoraTest
