// Glides after a drag: release speed, deceleration, rest and stop, on the
// glide alone with made-up times and on the control with an injected clock.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include <platform/core/Thread.h>
#include <velkmap/Velkmap.h>

#include "MapFixture.h"

namespace VelkoraTest {
namespace {

using Velkmap::TPanGlide;

// A drag of `steps` moves of (dx, dy) every `everyMs`, from t = 0.
double Drag(TPanGlide& glide, int steps, int dx, int dy, double everyMs) {
    glide.Press(0, 0, 0);
    for (int i = 1; i <= steps; ++i) glide.Track(i * everyMs, i * dx, i * dy);
    return steps * everyMs;
}

TEST(PanGlideTest, AFastReleaseGlidesOnSlowingDownAndComesToRestWhereverTheFramesFall) {
    int totals[2][2] = {};
    const double frames[] = {16, 5};
    for (int f = 0; f < 2; ++f) {
        TPanGlide glide;
        const double released = Drag(glide, 10, 10, -5, 10);  // 1000 and -500 px/s
        ASSERT_TRUE(glide.Release(released));
        EXPECT_NEAR(glide.SpeedX(), 1000, 1e-6);
        EXPECT_NEAR(glide.SpeedY(), -500, 1e-6);
        // Slower and slower: what four frames add never grows (a single
        // frame rounds to whole pixels).
        int windowStart = 0;
        int lastWindow = 1 << 30;
        int frame = 0;
        for (double t = released + frames[f]; glide.Gliding() && t < released + 10000; t += frames[f]) {
            int dx = 0, dy = 0;
            glide.Advance(t, dx, dy);
            totals[f][0] += dx;
            totals[f][1] += dy;
            EXPECT_GE(dx, 0);
            EXPECT_LE(dy, 0);
            if (++frame % 4 == 0) {
                EXPECT_LE(totals[f][0] - windowStart, lastWindow + 1) << "frame " << frame;
                lastWindow = totals[f][0] - windowStart;
                windowStart = totals[f][0];
            }
        }
        EXPECT_FALSE(glide.Gliding());
    }
    // Rest where the speed fell below rest speed: speed × decay time less
    // what rest speed would still have gone.
    const double reach = (1 - TPanGlide::kRestSpeed / std::hypot(1000.0, 500.0)) * TPanGlide::kDecayMs / 1000;
    EXPECT_EQ(totals[0][0], std::lround(1000 * reach));
    EXPECT_EQ(totals[0][1], std::lround(-500 * reach));
    EXPECT_EQ(totals[1][0], totals[0][0]);
    EXPECT_EQ(totals[1][1], totals[0][1]);
}

TEST(PanGlideTest, TheSpeedComesFromTheLastMotionOnly) {
    TPanGlide glide;
    glide.Press(0, 0, 0);
    // Slow for a second, then 30 px every 10 ms for 100 ms.
    for (int i = 1; i <= 50; ++i) glide.Track(i * 20, i, 0);
    for (int i = 1; i <= 10; ++i) glide.Track(1000 + i * 10, 50 + 30 * i, 0);
    ASSERT_TRUE(glide.Release(1100));
    EXPECT_NEAR(glide.SpeedX(), 3000, 1e-6);
}

TEST(PanGlideTest, NoGlideWithoutSpeedAndAPressStopsOne) {
    const struct {
        const char* what;
        int steps, dx;
        double everyMs, releaseAfterMs;
    } kCases[] = {
        {"held still before letting go", 10, 10, 10, TPanGlide::kStillMs + 1},
        {"slower than the start speed", 10, 1, 10, 0},  // 100 px/s
        {"a click without a move", 0, 0, 10, 0},
    };
    for (const auto& c : kCases) {
        TPanGlide glide;
        const double last = Drag(glide, c.steps, c.dx, 0, c.everyMs);
        EXPECT_FALSE(glide.Release(last + c.releaseAfterMs)) << c.what;
        int dx = 0, dy = 0;
        glide.Advance(last + 100, dx, dy);
        EXPECT_EQ(dx, 0) << c.what;
    }

    TPanGlide glide;
    ASSERT_TRUE(glide.Release(Drag(glide, 10, 10, 0, 10)));
    int dx = 0, dy = 0;
    glide.Advance(150, dx, dy);
    EXPECT_GT(dx, 0);
    glide.Press(160, 300, 0);
    EXPECT_FALSE(glide.Gliding());
    glide.Advance(300, dx, dy);
    EXPECT_EQ(dx, 0);
    EXPECT_EQ(dy, 0);
}

class KineticMapTest : public MapTest {
protected:
    Velkmap::TVelkMap& GlideMap(Velkmap::TKineticPan mode) {
        Velkmap::TVelkMap& map = NewMap(400, 200);
        map.SetShowSet(false);
        map.SetLoadMode(Velkmap::TLoadMode::Progressive);
        map.SetMotionClock([this] { return now_; });
        map.SetKineticPan(mode);
        map.zoom = 10;
        map.RequestLoad(-55.75578, 37.615149);
        return map;
    }
    // A drag to the left at 2000 px/s, released where it last moved.
    void FlingLeft(Velkmap::TVelkMap& map) {
        const Platform::TShiftState left{Platform::ssLeft};
        map.MouseDown(Platform::TMouseButton::mbLeft, left, 300, 100);
        for (int i = 1; i <= 8; ++i) {
            now_ += 10;
            map.MouseMove(left, 300 - 20 * i, 100);
        }
        map.MouseUp(Platform::TMouseButton::mbLeft, {}, 140, 100);
    }
    // The view's middle in the control's position terms.
    static double MiddleLon(const Velkmap::TVelkMap& map) {
        double lat = 0, lon = 0;
        EXPECT_TRUE(map.ViewToLatLon(200, 100, lat, lon));
        return lon;
    }
    double now_ = 0;
};

TEST_F(KineticMapTest, AFlungMapGlidesOnSlowsAndRestsAndAPressStopsIt) {
    Velkmap::TVelkMap& map = GlideMap(Velkmap::TKineticPan::Glide);
    FlingLeft(map);
    ASSERT_TRUE(map.Moving());
    const double released = MiddleLon(map);
    double last = released;
    double lastStep = 1e9;
    for (int frame = 0; frame < 6; ++frame) {
        now_ += 50;
        map.Prepare();
        const double lon = MiddleLon(map);
        // The map goes on to the left: the middle shows places further east.
        EXPECT_GT(lon, last) << frame;
        EXPECT_LT(lon - last, lastStep) << frame;
        lastStep = lon - last;
        last = lon;
    }
    // Stopped by a press: later passes leave the view where it is.
    map.MouseDown(Platform::TMouseButton::mbLeft, {Platform::ssLeft}, 200, 100);
    EXPECT_FALSE(map.Moving());
    now_ += 100;
    map.Prepare();
    EXPECT_EQ(MiddleLon(map), last);

    // A second fling left alone comes to rest by itself.
    map.MouseUp(Platform::TMouseButton::mbLeft, {}, 200, 100);
    FlingLeft(map);
    for (int frame = 0; frame < 400 && map.Moving(); ++frame) {
        now_ += 16;
        map.Prepare();
    }
    EXPECT_FALSE(map.Moving());

    // The application placing the view, or a zoom, ends a glide too.
    FlingLeft(map);
    ASSERT_TRUE(map.Moving());
    map.RequestLoad(-55.75578, 37.615149);
    EXPECT_FALSE(map.Moving());
    FlingLeft(map);
    ASSERT_TRUE(map.Moving());
    map.ZoomIn();
    EXPECT_FALSE(map.Moving());
}

TEST_F(KineticMapTest, OffByDefaultAFlingStopsAtTheRelease) {
    Velkmap::TVelkMap& map = GlideMap(Velkmap::TKineticPan::Off);
    EXPECT_EQ(Velkmap::TVelkMap(nullptr).KineticPan(), Velkmap::TKineticPan::Off);
    FlingLeft(map);
    EXPECT_FALSE(map.Moving());
    const double released = MiddleLon(map);
    now_ += 200;
    map.Prepare();
    EXPECT_EQ(MiddleLon(map), released);
}

}  // namespace
}  // namespace VelkoraTest
