// Eased zoom: the transition's arithmetic, its frame's pixels, and the
// control's transition ending on exactly the picture a jump would give.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include <platform/core/Thread.h>
#include <velkmap/Velkmap.h>

#include "MapFixture.h"
#include "PositionTiles.h"

namespace VelkoraTest {
namespace {

using Velkmap::TViewMap;
using Velkmap::TZoomTransition;

// Where a transition's map puts picture pixel q.
double Apply(double scale, double shift, double q) { return scale * q + shift; }

TEST(ZoomTransitionTest, KeepsThePointBothEndsAgreeOnAndEndsOnTheTarget) {
    // Zoom in and out about a few points: the pointed picture pixel stays
    // under the pointer at every instant.
    const struct {
        double X, Y, Scale;
    } kCases[] = {{0, 0, 2}, {137, 59, 2}, {399.5, 10, 4}, {200, 100, 0.5}, {3, 197, 0.25}};
    for (const auto& c : kCases) {
        const TViewMap to{c.Scale, c.X - c.Scale * c.X, c.Y - c.Scale * c.Y};
        TZoomTransition t;
        t.Start(TViewMap{}, to, 1000);
        double lastScale = 1;
        for (double ms = 1000; ms <= 1250; ms += 25) {
            const TViewMap m = t.At(ms);
            EXPECT_NEAR(Apply(m.Scale, m.ShiftX, c.X), c.X, 1e-9) << c.X << " at " << ms;
            EXPECT_NEAR(Apply(m.Scale, m.ShiftY, c.Y), c.Y, 1e-9) << c.Y << " at " << ms;
            // The scale goes one way only.
            EXPECT_TRUE(c.Scale > 1 ? m.Scale >= lastScale : m.Scale <= lastScale) << ms;
            lastScale = m.Scale;
        }
        EXPECT_TRUE(t.Active(1249));
        EXPECT_FALSE(t.Active(1250));
        const TViewMap end = t.At(1250);
        EXPECT_EQ(end.Scale, to.Scale);
        EXPECT_EQ(end.ShiftX, to.ShiftX);
        EXPECT_EQ(end.ShiftY, to.ShiftY);
    }
}

TEST(ZoomTransitionTest, ARetargetCarriesOnFromWhereThePictureIsAndAPanEasesAtOneScale) {
    TZoomTransition t;
    t.Start(TViewMap{}, TViewMap{2, -100, -50}, 0);
    const TViewMap now = t.At(100);
    t.Start(now, TViewMap{4, -300, -150}, 100);
    const TViewMap after = t.At(100);
    EXPECT_DOUBLE_EQ(after.Scale, now.Scale);
    EXPECT_NEAR(after.ShiftX, now.ShiftX, 1e-9);
    EXPECT_NEAR(after.ShiftY, now.ShiftY, 1e-9);
    EXPECT_EQ(t.At(350).Scale, 4);

    // Same scale at both ends: the shift eases, the scale stays.
    t.Start(TViewMap{1, 0, 0}, TViewMap{1, 40, -20}, 0);
    const TViewMap mid = t.At(125);
    EXPECT_EQ(mid.Scale, 1);
    EXPECT_GT(mid.ShiftX, 20);  // eased out: more than half the way at half the time
    EXPECT_LT(mid.ShiftX, 40);
    EXPECT_NEAR(mid.ShiftY, mid.ShiftX * -0.5, 1e-9);
}

TEST(ZoomFrameTest, ThePictureScalesAboutThePointAndTheLayerFillsWhatItLeaves) {
    // A 4×4 picture whose pixels name themselves, over a layer of one colour.
    Platform::TBitmap picture(4, 4);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) picture.ScanLine(y)[x] = 0xFF000000u | std::uint32_t(y * 4 + x);
    }
    Platform::TBitmap layer(12, 12);
    for (int y = 0; y < 12; ++y) {
        for (int x = 0; x < 12; ++x) layer.ScanLine(y)[x] = 0xFF100000u | std::uint32_t(y * 16 + x);
    }
    Platform::TBitmap out(4, 4);

    // In by 2 about (0, 0): each picture pixel covers 2×2.
    Velkmap::DrawZoomFrame(out, picture, {2, 0, 0}, layer, 4, 4, {2, 0, 0}, 0xFFFFFFFFu);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) EXPECT_EQ(out.ScanLine(y)[x], picture.ScanLine(y / 2)[x / 2]) << x << "," << y;
    }

    // Out by 2 about (4, 4): the picture shrinks into the bottom-right
    // quarter; the rest is the layer at the final view's scale (1:1 at the
    // end, the final view's (0, 0) at layer (4, 4)).
    const TViewMap half{0.5, 2, 2};
    Velkmap::DrawZoomFrame(out, picture, half, layer, 4, 4, half, 0xFFFFFFFFu);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            const std::uint32_t want = x >= 2 && y >= 2 ? picture.ScanLine((y - 2) * 2 + 1)[(x - 2) * 2 + 1]
                                                        : layer.ScanLine(y + 4)[x + 4];
            EXPECT_EQ(out.ScanLine(y)[x], want) << x << "," << y;
        }
    }

    // Where neither reaches: the background.
    Velkmap::DrawZoomFrame(out, picture, {0.25, 3, 3}, layer, 0, 0, {1, -20, -20}, 0xFFFFFFFFu);
    EXPECT_EQ(out.ScanLine(0)[0], 0xFFFFFFFFu);
    EXPECT_EQ(out.ScanLine(3)[3], picture.ScanLine(2)[2]);
}

constexpr double kLat = -55.75578;
constexpr double kLon = 37.615149;

class ZoomAnimationTest : public MapTest {
protected:
    Velkmap::TVelkMap& PositionMap(std::unique_ptr<Velkmap::TVelkMap>& holder) {
        holder = std::make_unique<Velkmap::TVelkMap>(nullptr);
        Velkmap::TVelkMap& map = *holder;
        map.SetWidth(400);
        map.SetHeight(200);
        map.SetCachePath(cache_->Path() + "/");
        map.MapResize();
        map.SiteOSM = server_->Url("pos");
        map.SetShowSet(false);
        map.SetLoadMode(Velkmap::TLoadMode::Progressive);
        map.zoom = 10;
        return map;
    }
    static void LoadFully(Velkmap::TVelkMap& map) {
        for (int waited = 0; waited < 20000 && map.Loading(); waited += 5) Platform::CheckSynchronize(5);
        ASSERT_FALSE(map.Loading());
    }
    static bool SamePicture(const Platform::TBitmap& a, const Platform::TBitmap& b) {
        if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
        for (int y = 0; y < a.Height(); ++y) {
            if (std::memcmp(a.ScanLine(y), b.ScanLine(y), std::size_t(a.Width()) * 4) != 0) return false;
        }
        return true;
    }
    void TearDown() override {
        animated_.reset();
        MapTest::TearDown();
    }
    std::unique_ptr<Velkmap::TVelkMap> animated_;
};

TEST_F(ZoomAnimationTest, WheelStepsRetargetOneTransitionThatEndsOnTheJumpsPicture) {
    Velkmap::TVelkMap& plain = PositionMap(map_);
    Velkmap::TVelkMap& moving = PositionMap(animated_);
    EXPECT_EQ(moving.ZoomAnimation(), Velkmap::TZoomAnimation::Off);
    double now = 0;
    moving.SetMotionClock([&] { return now; });
    moving.SetZoomAnimation(Velkmap::TZoomAnimation::Eased);
    plain.RequestLoad(kLat, kLon);
    moving.RequestLoad(kLat, kLon);
    LoadFully(plain);
    LoadFully(moving);
    moving.Prepare();

    constexpr int kX = 137;
    constexpr int kY = 59;
    const Platform::TColor pointed = PixelOf(moving.Picture().Bitmap(), kX, kY);
    moving.ZoomAbout(kX, kY, 1);
    now = 100;
    moving.Prepare();
    EXPECT_TRUE(moving.Moving());
    // Mid-way the picture is the old one scaled about the pointer: the same
    // place under it, and not yet the new level's pixels.
    EXPECT_EQ(PixelOf(moving.Picture().Bitmap(), kX, kY), pointed);
    // A second step during the transition: one target two levels in.
    moving.ZoomAbout(kX, kY, 1);
    EXPECT_EQ(moving.zoom, 12);
    now = 200;
    moving.Prepare();
    EXPECT_TRUE(moving.Moving());
    EXPECT_EQ(PixelOf(moving.Picture().Bitmap(), kX, kY), pointed);

    plain.ZoomAbout(kX, kY, 1);
    plain.ZoomAbout(kX, kY, 1);
    LoadFully(plain);
    LoadFully(moving);
    plain.Prepare();
    now = 350;  // the second step's 250 ms are over
    moving.Prepare();
    EXPECT_FALSE(moving.Moving());
    EXPECT_TRUE(SamePicture(moving.Picture().Bitmap(), plain.Picture().Bitmap()));
    // And the picture is the new level's own pixels at the right place.
    std::int64_t gx = 0, gy = 0;
    ASSERT_TRUE(ViewGlobal(moving, 200, 100, gx, gy));
    EXPECT_EQ(PixelOf(moving.Picture().Bitmap(), 200, 100), PosColour(gx, gy));

    // Once over, no pass runs by itself: the idle control stays idle.
    ServeFor(100);
    const int passes = moving.RefreshThreadInfo().Passes();
    ServeFor(150);
    EXPECT_EQ(moving.RefreshThreadInfo().Passes(), passes);
}

// At a device pixel ratio of 2 the frames move device pixels: the pointed
// place stays under the pointer's block, and the end is the jump's picture.
TEST_F(ZoomAnimationTest, AtRatio2TheFramesKeepThePointedBlockAndEndOnTheJumpsPicture) {
    Velkmap::TVelkMap& plain = PositionMap(map_);
    Velkmap::TVelkMap& moving = PositionMap(animated_);
    double now = 0;
    moving.SetMotionClock([&] { return now; });
    moving.SetZoomAnimation(Velkmap::TZoomAnimation::Eased);
    for (Velkmap::TVelkMap* m : {&plain, &moving}) {
        m->SetDevicePixelRatio(2);
        m->RequestLoad(kLat, kLon);
        LoadFully(*m);
    }
    moving.Prepare();
    constexpr int kX = 137;
    constexpr int kY = 59;
    const Platform::TBitmap& shown = moving.Picture().Bitmap();
    const Platform::TColor pointed = PixelOf(shown, 2 * kX, 2 * kY);
    moving.ZoomAbout(kX, kY, 1);
    for (const double ms : {60.0, 150.0}) {
        now = ms;
        moving.Prepare();
        ASSERT_TRUE(moving.Moving());
        EXPECT_EQ(shown.Width(), 800);
        EXPECT_EQ(PixelOf(shown, 2 * kX, 2 * kY), pointed) << ms;
        EXPECT_EQ(PixelOf(shown, 2 * kX + 1, 2 * kY + 1), pointed) << ms;
    }
    plain.ZoomAbout(kX, kY, 1);
    LoadFully(plain);
    LoadFully(moving);
    plain.Prepare();
    now = 400;
    moving.Prepare();
    EXPECT_FALSE(moving.Moving());
    EXPECT_TRUE(SamePicture(shown, plain.Picture().Bitmap()));
}

TEST_F(ZoomAnimationTest, APressOrAMoveOfTheViewEndsTheTransitionOnTheOrdinaryPicture) {
    Velkmap::TVelkMap& moving = PositionMap(map_);
    double now = 0;
    moving.SetMotionClock([&] { return now; });
    moving.SetZoomAnimation(Velkmap::TZoomAnimation::Eased);
    moving.RequestLoad(kLat, kLon);
    LoadFully(moving);
    moving.Prepare();

    moving.ZoomIn();
    EXPECT_TRUE(moving.Moving());
    moving.MouseDown(Platform::TMouseButton::mbLeft, {Platform::ssLeft}, 200, 150);
    EXPECT_FALSE(moving.Moving());

    moving.ZoomOut();
    EXPECT_TRUE(moving.Moving());
    moving.ShiftLeft();
    moving.Prepare();
    EXPECT_FALSE(moving.Moving());
    // The ordinary pass: the layer's window, as it is without motion.
    const Platform::TBitmap& layer = moving.MapLayer().Picture().Bitmap();
    EXPECT_EQ(PixelOf(moving.Picture().Bitmap(), 200, 100),
              PixelOf(layer, 256 + moving.OffsetX + 200, 256 + moving.OffsetY + 100));
}

}  // namespace
}  // namespace VelkoraTest
