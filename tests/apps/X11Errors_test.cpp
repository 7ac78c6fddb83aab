// The viewer's X error handler on a private X server: a client message to a
// window that is gone passes, every other error still reaches the handler
// that was there before.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include <tests/support/Fixtures.h>
#include <tests/support/Process.h>

#include "X11Errors.h"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <SDL.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>

namespace {

int gErrorsSeen = 0;
int gLastRequest = 0;

int RecordError(Display*, XErrorEvent* error) {
    ++gErrorsSeen;
    gLastRequest = error->request_code;
    return 0;
}

// A window id the server never handed out: every request naming it fails.
constexpr Window kNoWindow = 0x1fffff0;

TEST(X11ErrorsTest, AWakeupToAGoneWindowPassesAndOtherErrorsReachThePreviousHandler) {
    VelkoraTest::TTempDir dir;
    // -displayfd 1: the server picks a free display and names it on its output.
    VelkoraTest::TChildProcess xvfb({"Xvfb", "-displayfd", "1", "-screen", "0", "320x240x24", "-nolisten", "tcp"},
                                    dir.File("display"), dir.File("xvfb.err"));
    std::string number;
    for (int waited = 0; waited < 15000 && xvfb.Running(); waited += 20) {
        const auto text = VelkoraTest::ReadFile(dir.File("display"));
        if (text && text->find('\n') != std::string::npos) {
            number = text->substr(0, text->find('\n'));
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (number.empty()) GTEST_SKIP() << "Xvfb did not start here";
    VelkoraTest::TScopedEnv display("DISPLAY", ":" + number);
    VelkoraTest::TScopedEnv driver("SDL_VIDEODRIVER", "x11");
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();

    XSetErrorHandler(RecordError);
    VelkmapView::TolerateWakeupsToAGoneWindow();
    Display* x = XOpenDisplay(nullptr);
    ASSERT_NE(x, nullptr);
    XEvent wakeup{};
    wakeup.xclient.type = ClientMessage;
    wakeup.xclient.format = 8;
    XSendEvent(x, kNoWindow, False, NoEventMask, &wakeup);
    XSync(x, False);
    EXPECT_EQ(gErrorsSeen, 0) << "the stray wake-up was passed on";

    XMapWindow(x, kNoWindow);
    XSync(x, False);
    EXPECT_EQ(gErrorsSeen, 1);
    EXPECT_EQ(gLastRequest, X_MapWindow);

    XCloseDisplay(x);
    SDL_Quit();
}

}  // namespace
