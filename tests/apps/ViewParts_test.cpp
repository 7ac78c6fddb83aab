// The viewer's translation of window input, its status texts, and the
// position it finds under a pixel, checked without a window.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include <platform/core/Thread.h>
#include <velkmap/Velkmap.h>

#include "DisplayScale.h"
#include "InputTranslation.h"
#include "StatusText.h"

namespace {

using Platform::TShiftState;
using namespace VelkmapView;

// Hand-built SDL events and plain numbers go straight into the viewer's translation functions, and
// the results are compared with expected values, so none of these tests opens a window. Button,
// key, scale and position checks run as tables, where a failure names its case or input. The last
// test instead drives a real map control and compares two routes to the same position: the event
// raised by a mouse move and a direct query.
SDL_MouseButtonEvent ButtonEvent(Uint8 button, Uint8 state, Uint8 clicks) {
    SDL_MouseButtonEvent e{};
    // The type follows from the state, so the two cannot disagree; fields not set here stay zero
    // from the braces above.
    e.type = state == SDL_PRESSED ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button = button;
    e.state = state;
    e.clicks = clicks;
    return e;
}

// A press must add its own button to those already held, and a release must take its own away:
// left released with left and right held leaves right. The click count adds ssDouble from 2
// upwards on a press, but a release with 2 clicks leaves the set empty.
TEST(ViewInput, PressesAndReleasesCarryTheButtonsModifiersAndDoubleClick) {
    using enum Platform::TShiftFlag;
    const struct {
        const char* name;
        Uint8 button;
        Uint8 state;
        Uint8 clicks;
        // The buttons held before the event, so a release row still includes the button being let
        // go, while a press row leaves out the one going down.
        Uint32 heldBefore;
        Uint16 mods;
        TShiftState expected;
    } kCases[] = {
        // clang-format off
        {"left press", SDL_BUTTON_LEFT, SDL_PRESSED, 1, 0, KMOD_NONE, {ssLeft}},
        {"second press of a double-click", SDL_BUTTON_LEFT, SDL_PRESSED, 2, 0, KMOD_NONE,
         {ssLeft, ssDouble}},
        {"third press still double", SDL_BUTTON_LEFT, SDL_PRESSED, 3, 0, KMOD_NONE,
         {ssLeft, ssDouble}},
        {"left, right Ctrl", SDL_BUTTON_LEFT, SDL_PRESSED, 1, 0, KMOD_RCTRL, {ssLeft, ssCtrl}},
        {"left press, Shift and Alt", SDL_BUTTON_LEFT, SDL_PRESSED, 1, 0,
         Uint16(KMOD_LSHIFT | KMOD_RALT), {ssLeft, ssShift, ssAlt}},
        {"right press, left held", SDL_BUTTON_RIGHT, SDL_PRESSED, 1, SDL_BUTTON_LMASK, KMOD_NONE,
         {ssLeft, ssRight}},
        {"middle press", SDL_BUTTON_MIDDLE, SDL_PRESSED, 1, 0, KMOD_NONE, {ssMiddle}},
        {"caps lock is no modifier", SDL_BUTTON_LEFT, SDL_PRESSED, 1, 0, KMOD_CAPS, {ssLeft}},
        {"left release alone", SDL_BUTTON_LEFT, SDL_RELEASED, 1, SDL_BUTTON_LMASK, KMOD_NONE, {}},
        {"left release, right held", SDL_BUTTON_LEFT, SDL_RELEASED, 1,
         SDL_BUTTON_LMASK | SDL_BUTTON_RMASK, KMOD_NONE, {ssRight}},
        {"release of a double-click", SDL_BUTTON_LEFT, SDL_RELEASED, 2, SDL_BUTTON_LMASK,
         KMOD_NONE, {}},
        // clang-format on
    };
    for (const auto& c : kCases) {
        const SDL_MouseButtonEvent e = ButtonEvent(c.button, c.state, c.clicks);
        const TShiftState got = c.state == SDL_PRESSED ? PressShiftState(e, c.heldBefore, c.mods)
                                                       : ReleaseShiftState(e, c.heldBefore, c.mods);
        EXPECT_EQ(got.Bits(), c.expected.Bits()) << c.name;
    }
}

TEST(ViewInput, MotionMasksButtonsAndCursorsMap) {
    EXPECT_EQ(ShiftStateOf(SDL_BUTTON_LMASK, KMOD_NONE).Bits(),
              TShiftState{Platform::ssLeft}.Bits());
    // The outer parentheses are needed because the preprocessor splits macro arguments at commas
    // that stand inside braces alone.
    EXPECT_EQ(ShiftStateOf(SDL_BUTTON_LMASK | SDL_BUTTON_MMASK, KMOD_LCTRL).Bits(),
              (TShiftState{Platform::ssLeft, Platform::ssMiddle, Platform::ssCtrl}.Bits()));
    // An extra button has no flag of its own, so holding it must look like holding nothing.
    EXPECT_TRUE(ShiftStateOf(SDL_BUTTON_X1MASK, KMOD_NONE).Empty());

    EXPECT_EQ(MouseButtonOf(SDL_BUTTON_LEFT), Platform::mbLeft);
    EXPECT_EQ(MouseButtonOf(SDL_BUTTON_RIGHT), Platform::mbRight);
    EXPECT_EQ(MouseButtonOf(SDL_BUTTON_MIDDLE), Platform::mbMiddle);
    // The extra button gives no value, so a caller has to test the result before using it.
    EXPECT_FALSE(MouseButtonOf(SDL_BUTTON_X1).has_value());

    EXPECT_EQ(SystemCursorOf(Platform::crDefault), SDL_SYSTEM_CURSOR_ARROW);
    EXPECT_EQ(SystemCursorOf(Platform::crHandPoint), SDL_SYSTEM_CURSOR_HAND);
    EXPECT_EQ(SystemCursorOf(Platform::crSizeAll), SDL_SYSTEM_CURSOR_SIZEALL);
    // A number without a cursor of its own falls back to the arrow, the same answer as crDefault.
    EXPECT_EQ(SystemCursorOf(12345), SDL_SYSTEM_CURSOR_ARROW);
}

TEST(ViewInput, WheelNotchesAndKeys) {
    // Takes y and preciseY separately so a case can make them differ, as a fine-grained wheel
    // does.
    const auto wheel = [](Sint32 x, Sint32 y, float preciseY, Uint32 direction) {
        SDL_MouseWheelEvent e{};
        e.x = x;
        e.y = y;
        e.preciseY = preciseY;
        e.direction = direction;
        return WheelNotches(e);
    };
    // Exact comparison is sound here: 1, 2 and 0.25 have no rounding error in float or double.
    EXPECT_EQ(wheel(0, 1, 1.0f, SDL_MOUSEWHEEL_NORMAL), 1.0);
    EXPECT_EQ(wheel(0, -2, -2.0f, SDL_MOUSEWHEEL_NORMAL), -2.0);
    // A flipped direction means SDL reports the opposite sign, so one notch up comes out as -1.
    EXPECT_EQ(wheel(0, 1, 1.0f, SDL_MOUSEWHEEL_FLIPPED), -1.0);
    EXPECT_EQ(wheel(4, 0, 0.0f, SDL_MOUSEWHEEL_NORMAL), 0.0);
    // A trackpad's quarter notch, which y rounds to nothing.
    EXPECT_EQ(wheel(0, 0, 0.25f, SDL_MOUSEWHEEL_NORMAL), 0.25);

    // SDL's key codes ignore Shift, so where plus is typed as Shift and the equals key, the event
    // carries SDLK_EQUALS; hence both zoom in.
    const struct {
        SDL_Keycode key;
        TKeyCommand command;
    } kKeys[] = {
        {SDLK_UP, TKeyCommand::ShiftUp},       {SDLK_DOWN, TKeyCommand::ShiftDown},
        {SDLK_LEFT, TKeyCommand::ShiftLeft},   {SDLK_RIGHT, TKeyCommand::ShiftRight},
        {SDLK_PLUS, TKeyCommand::ZoomIn},      {SDLK_EQUALS, TKeyCommand::ZoomIn},
        {SDLK_KP_PLUS, TKeyCommand::ZoomIn},   {SDLK_MINUS, TKeyCommand::ZoomOut},
        {SDLK_KP_MINUS, TKeyCommand::ZoomOut}, {SDLK_ESCAPE, TKeyCommand::Quit},
        {SDLK_q, TKeyCommand::Quit},           {SDLK_a, TKeyCommand::None},
    };
    for (const auto& k : kKeys)
        EXPECT_EQ(KeyCommandOf(k.key), k.command) << SDL_GetKeyName(k.key);
}

TEST(ViewScale, WindowCoordinatesDrawablePixelsAndLogicalPixels) {
    const struct {
        const char* name;
        int windowSide, drawableSide;
        // When present, this replaces the measured ratio but leaves the window factor alone: 400
        // to 800 with scale 1 still gives a window factor of 2.
        std::optional<double> scale;
        // Drawable pixels per window coordinate, then drawable pixels per logical pixel. The first
        // is not clamped, the second is held to 1 .. 4.
        double window, ratio;
        // A pointer at window coordinate 301, 601 drawable pixels, and the
        // window coordinates of 300 logical pixels.
        int logicalAt301, logicalIn601, windowFor300;
    } kCases[] = {
        {"X11, no scale", 800, 800, std::nullopt, 1, 1, 301, 601, 300},
        {"X11, --scale 2", 800, 800, 2.0, 1, 2, 150, 300, 600},
        {"X11, --scale 1.5", 800, 800, 1.5, 1, 1.5, 200, 400, 450},
        {"X11, --scale 3", 800, 800, 3.0, 1, 3, 100, 200, 900},
        {"points at 2", 400, 800, std::nullopt, 2, 2, 301, 300, 300},
        {"points at 2, --scale 1", 400, 800, 1.0, 2, 1, 602, 601, 150},
        {"points at 1.5", 400, 600, std::nullopt, 1.5, 1.5, 301, 400, 300},
        // The control draws at 1 .. 4 whatever the display says.
        {"points at 0.5", 800, 400, std::nullopt, 0.5, 1, 150, 601, 600},
        {"points at 5", 100, 500, std::nullopt, 5, 4, 376, 150, 240},
        {"no size yet", 0, 0, std::nullopt, 1, 1, 301, 601, 300},
    };
    for (const auto& k : kCases) {
        SCOPED_TRACE(k.name);
        // With both sides 0 the factors must come out as 1, not as a division by zero.
        const TDisplayScale s = MeasureDisplayScale(k.windowSide, k.drawableSide, k.scale);
        EXPECT_DOUBLE_EQ(s.Window, k.window);
        EXPECT_DOUBLE_EQ(s.Ratio, k.ratio);
        // Fractions are dropped: at a window factor of 5 and a ratio of 4, 301 × 5 / 4 is 376.25
        // and gives 376.
        EXPECT_EQ(s.ToLogical(301), k.logicalAt301);
        EXPECT_EQ(s.LogicalFromPixels(601), k.logicalIn601);
        // For the same case 300 × 4 / 5 is 240 window coordinates; back again, 240 × 5 / 4 is 300.
        EXPECT_EQ(s.WindowFromLogical(300), k.windowFor300);
        // A window made from a logical size holds that size again.
        EXPECT_EQ(s.LogicalFromPixels(int(s.WindowFromLogical(300) * s.Window)), 300);
    }
}

TEST(ViewStatus, TextsSpeakNorthPositiveDegrees) {
    // Latitude is stored south positive, so the negative value reads as N, while longitude is east
    // positive. Five decimals are rounded, not cut: 37.615149 becomes 37.61515.
    EXPECT_EQ(PositionText(-55.75578, 37.615149), "55.75578\u00B0 N  37.61515\u00B0 E");
    EXPECT_EQ(PositionText(33.45, -70.66667), "33.45000\u00B0 S  70.66667\u00B0 W");

    // One status is filled in step by step, so the order of the assignments matters: each expected
    // text builds on the fields set before it. Without HasPosition the coordinates are left out
    // altogether.
    TStatus s;
    s.Zoom = 3;
    EXPECT_EQ(StatusLineText(s), "zoom 3");
    s.HasPosition = true;
    s.LAT = -55.75578;
    s.LON = 37.615149;
    s.Zoom = 10;
    EXPECT_EQ(StatusLineText(s), "55.75578\u00B0 N  37.61515\u00B0 E  zoom 10");
    s.Loading = true;
    s.Loaded = 12;
    s.Cells = 20;
    EXPECT_EQ(StatusLineText(s), "55.75578\u00B0 N  37.61515\u00B0 E  zoom 10  loading 12/20");

    // The default site gets its contributors' credit; the other address is shown as it stands.
    EXPECT_EQ(AttributionText(Velkmap::kDefaultSiteOSM), "\u00A9 OpenStreetMap contributors");
    EXPECT_EQ(AttributionText("http://127.0.0.1:8123"), "tiles: http://127.0.0.1:8123");
}

// The wheel zooms about the position ViewToLatLon finds; it must be the one
// the control's own position event reports for the same pixel.
TEST(ViewPosition, AgreesWithTheControlsOwnPositionEvent) {
    {
        // The inner block destroys the map before the loop at the end of the test runs.
        Velkmap::TVelkMap map(nullptr);
        map.SetWidth(400);
        map.SetHeight(300);
        bool raised = false;
        double evLat = 0;
        double evLon = 0;
        // The flag is needed beside the coordinates, because 0, 0 is itself a valid position and
        // could not stand for "no event".
        map.SetonMapMouseMove([&](double lat, double lon, int, int) {
            raised = true;
            evLat = lat;
            evLon = lon;
        });
        const struct {
            int zoom;
            double firstLat, firstLon;
            int offsetX, offsetY;
            int x, y;
        } kCases[] = {
            {10, -56.17002, 36.91406, 0, 0, 200, 150},
            {10, -56.17002, 36.91406, -120, 37, 399, 299},
            {3, -79.17133, -45.0, 0, 0, 350, 120},
            {16, 33.8, -70.9, 200, -200, 90, 250},
            // Above the north edge of the world: neither reports a position.
            {0, -85.0511, -180, -250, -300, 100, 0},
        };
        for (const auto& c : kCases) {
            map.zoom = c.zoom;
            map.FirstLAT = c.firstLat;
            map.FirstLON = c.firstLon;
            map.OffsetX = c.offsetX;
            map.OffsetY = c.offsetY;
            // Without this reset the last case, which expects no event, would still see the flag
            // from the case before.
            raised = false;
            map.MouseMove({}, c.x, c.y);
            double lat = 0;
            double lon = 0;
            const bool found = map.ViewToLatLon(c.x, c.y, lat, lon);
            // Both must find a position or neither; a mismatch ends the test, as there would be no
            // pair of coordinates to compare.
            ASSERT_EQ(found, raised) << "zoom " << c.zoom << " at " << c.x << "," << c.y;
            if (found) {
                EXPECT_DOUBLE_EQ(lat, evLat);
                EXPECT_DOUBLE_EQ(lon, evLon);
            }
        }
    }
    // Repeats until CheckSynchronize returns false.
    while (Platform::CheckSynchronize(0)) {
    }
}

}  // namespace
