// The viewer's window on a private X server: what a present puts on the
// screen, read back from the server, at the frame's size, after a strip of
// rows alone, between a resize and the next frame (the map around the view
// uncovered by a growth), and the answer to a window manager's resize that
// waits for the frame of the new size.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <platform/graphics/Bitmap.h>
#include <platform/graphics/Color.h>
#include <tests/support/Fixtures.h>
#include <tests/support/Process.h>

#include "SdlHandles.h"
#include "ViewWindow.h"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/sync.h>

namespace {

using VelkmapView::TViewWindow;

// A colour per pixel that tells where it came from, with red and blue apart
// so a swapped byte order shows.
Platform::TColor At(int x, int y, int salt) {
    return Platform::RGB(std::uint8_t((x * 7 + salt) & 0xFF), std::uint8_t((y * 5) & 0xFF),
                         std::uint8_t((x + y * 3 + 97) & 0xFF));
}

std::unique_ptr<Platform::TBitmap> Frame(int w, int h, int salt) {
    auto b = std::make_unique<Platform::TBitmap>(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) b->ScanLine(y)[x] = Platform::ColorToPixel(At(x, y, salt));
    }
    return b;
}

class ViewWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // -displayfd 1: the server picks a free display and names it on its output.
        xvfb_.emplace(std::vector<std::string>{"Xvfb", "-displayfd", "1", "-screen", "0", "800x600x24", "-nolisten",
                                               "tcp"},
                      dir_.File("display"), dir_.File("xvfb.err"));
        std::string number;
        for (int waited = 0; waited < 15000 && xvfb_->Running(); waited += 20) {
            const auto text = VelkoraTest::ReadFile(dir_.File("display"));
            if (text && text->find('\n') != std::string::npos) {
                number = text->substr(0, text->find('\n'));
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (number.empty()) GTEST_SKIP() << "Xvfb did not start here";
        display_.emplace("DISPLAY", ":" + number);
        driver_.emplace("SDL_VIDEODRIVER", "x11");
        video_.emplace();
    }

    // The window's pixels as the X server holds them, at the window's size.
    struct TShot {
        int Width = 0;
        int Height = 0;
        struct TFree {
            void operator()(XImage* i) const { XDestroyImage(i); }
        };
        std::unique_ptr<XImage, TFree> Image;
        Platform::TColor At(int x, int y) const {
            const unsigned long p = XGetPixel(Image.get(), x, y);
            const auto channel = [p](unsigned long mask) {
                unsigned long v = p & mask;
                while (mask != 0 && (mask & 1) == 0) {
                    mask >>= 1;
                    v >>= 1;
                }
                return std::uint8_t(v);
            };
            return Platform::RGB(channel(Image->red_mask), channel(Image->green_mask), channel(Image->blue_mask));
        }
    };

    TShot Shot(SDL_Window* window) {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        EXPECT_TRUE(SDL_GetWindowWMInfo(window, &info));
        Display* x = info.info.x11.display;
        XSync(x, False);
        XWindowAttributes a;
        XGetWindowAttributes(x, info.info.x11.window, &a);
        TShot s;
        s.Width = a.width;
        s.Height = a.height;
        s.Image.reset(XGetImage(x, info.info.x11.window, 0, 0, unsigned(a.width), unsigned(a.height), AllPlanes,
                                ZPixmap));
        return s;
    }

    // As the viewer meets a resize: SDL has seen the window's new size.
    static void Resize(SDL_Window* w, int width, int height) {
        SDL_SetWindowSize(w, width, height);
        for (int waited = 0; waited < 2000; waited += 5) {
            SDL_PumpEvents();
            int cw = 0;
            int ch = 0;
            SDL_GetWindowSize(w, &cw, &ch);
            if (cw == width && ch == height) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ADD_FAILURE() << "the window did not reach " << width << "x" << height;
    }

    // The first pixel of a box that differs from `want`, as text; empty when
    // all agree.
    template <class F>
    static std::string FirstDifference(const TShot& s, int left, int top, int right, int bottom, F want) {
        for (int y = top; y < bottom; ++y) {
            for (int x = left; x < right; ++x) {
                const Platform::TColor got = s.At(x, y);
                const Platform::TColor w = want(x, y);
                if (got != w) {
                    char text[96];
                    std::snprintf(text, sizeof text, "pixel (%d, %d) is %06X, expected %06X", x, y, unsigned(got),
                                  unsigned(w));
                    return text;
                }
            }
        }
        return {};
    }

    VelkoraTest::TTempDir dir_;
    std::optional<VelkoraTest::TChildProcess> xvfb_;
    std::optional<VelkoraTest::TScopedEnv> display_;
    std::optional<VelkoraTest::TScopedEnv> driver_;
    std::optional<VelkmapView::TSdlVideo> video_;
};

TEST_F(ViewWindowTest, PresentsTheFrameAsItIsAndRowsAloneLeaveTheRestAlone) {
    TViewWindow window("view-window-test", 320, 200, 100, 100, std::nullopt);
    SDL_Window* w = SDL_GetWindowFromID(window.Id());
    ASSERT_NE(w, nullptr);
    const auto first = Frame(320, 200, 0);
    window.Present(*first);
    TShot shot = Shot(w);
    ASSERT_EQ(shot.Width, 320);
    EXPECT_EQ(FirstDifference(shot, 0, 0, 320, 200, [](int x, int y) { return At(x, y, 0); }), "");

    // Rows 50-59 anew; every other row keeps the first frame.
    const auto second = Frame(320, 200, 40);
    window.PresentRows(*second, 50, 10);
    shot = Shot(w);
    EXPECT_EQ(FirstDifference(shot, 0, 50, 320, 60, [](int x, int y) { return At(x, y, 40); }), "");
    EXPECT_EQ(FirstDifference(shot, 0, 0, 320, 50, [](int x, int y) { return At(x, y, 0); }), "");
    EXPECT_EQ(FirstDifference(shot, 0, 60, 320, 200, [](int x, int y) { return At(x, y, 0); }), "");
}

TEST_F(ViewWindowTest, AFrameOfTheNewSizeFillsAResizedWindowAndTheMiddleStaysUntilThen) {
    TViewWindow window("view-window-test", 300, 200, 100, 100, std::nullopt);
    SDL_Window* w = SDL_GetWindowFromID(window.Id());
    ASSERT_NE(w, nullptr);
    window.Present(*Frame(300, 200, 0));

    // Smaller, no frame yet: what the server kept is the old frame about its
    // middle, as the viewer's next frame will show it.
    Resize(w, 200, 120);
    TShot shot = Shot(w);
    ASSERT_EQ(shot.Width, 200);
    ASSERT_EQ(shot.Height, 120);
    EXPECT_EQ(FirstDifference(shot, 0, 0, 200, 120, [](int x, int y) { return At(x + 50, y + 40, 0); }), "");

    // Larger, then the frame of that size: every pixel is the frame's, none
    // left from the old size or the window's background.
    Resize(w, 420, 260);
    int cw = 0;
    int ch = 0;
    window.ClientSize(cw, ch);
    EXPECT_EQ(cw, 420);
    EXPECT_EQ(ch, 260);
    window.Present(*Frame(420, 260, 9));
    shot = Shot(w);
    ASSERT_EQ(shot.Width, 420);
    EXPECT_EQ(FirstDifference(shot, 0, 0, 420, 260, [](int x, int y) { return At(x, y, 9); }), "");

    // The status strip of the last frame, redrawn before the viewer has
    // taken the new size, goes where that frame stands: about the middle.
    ASSERT_TRUE(window.HoldsSurround());
    Resize(w, 460, 300);
    const auto strip = Frame(420, 260, 33);
    window.PresentRows(*strip, 240, 20);
    shot = Shot(w);
    ASSERT_EQ(shot.Width, 460);
    EXPECT_EQ(FirstDifference(shot, 20, 20, 440, 280,
                              [](int x, int y) { return At(x - 20, y - 20, y - 20 >= 240 ? 33 : 9); }), "");
}

TEST_F(ViewWindowTest, AGrowthShowsTheMapAroundTheViewWhereTheNextFrameWillHaveIt) {
    TViewWindow window("view-window-test", 300, 200, 100, 100, std::nullopt);
    SDL_Window* w = SDL_GetWindowFromID(window.Id());
    ASSERT_NE(w, nullptr);
    ASSERT_TRUE(window.HoldsSurround()) << "frames do not go through shared memory here";
    window.Present(*Frame(300, 200, 0));
    // The surround in the view's own pixels: its (x, y) is the view's
    // (x - left, y - top), the frame's corner at (left, top).
    const auto showSurround = [&window](int wantWidth, int wantHeight) {
        const auto s = window.BeginSurround();
        ASSERT_NE(s.Pixels, nullptr);
        EXPECT_EQ(s.Width, wantWidth + 2 * s.Left);
        EXPECT_EQ(s.Height, wantHeight + 2 * s.Top);
        EXPECT_GE(s.Left, 128);
        EXPECT_GE(s.Top, 128);
        for (int y = 0; y < s.Height; ++y) {
            for (int x = 0; x < s.Width; ++x) {
                s.Pixels[y * s.Stride + x] = Platform::ColorToPixel(At(x - s.Left, y - s.Top, 50));
            }
        }
        window.ShowSurround();
    };
    showSurround(300, 200);
    EXPECT_FALSE(window.SurroundStale());

    // Grown by 120 × 60, no frame yet: the old frame about the middle and
    // the surround around it, each pixel where the view keeping its middle
    // puts it.
    Resize(w, 420, 260);
    EXPECT_TRUE(window.SurroundStale());
    TShot shot = Shot(w);
    ASSERT_EQ(shot.Width, 420);
    EXPECT_EQ(FirstDifference(shot, 0, 0, 420, 260,
                              [](int x, int y) {
                                  const int vx = x - 60;
                                  const int vy = y - 30;
                                  const bool framed = vx >= 0 && vy >= 0 && vx < 300 && vy < 200;
                                  return At(vx, vy, framed ? 0 : 50);
                              }),
              "");

    // The frame of the new size fills the window from its corner, and
    // centring the child again around it moves nothing on the screen.
    window.Present(*Frame(420, 260, 9));
    showSurround(420, 260);
    EXPECT_FALSE(window.SurroundStale());
    shot = Shot(w);
    EXPECT_EQ(FirstDifference(shot, 0, 0, 420, 260, [](int x, int y) { return At(x, y, 9); }), "");

    // Grown again on the new surround: around the frame, the surround's
    // pixels of the new view.
    Resize(w, 500, 300);
    shot = Shot(w);
    EXPECT_EQ(FirstDifference(shot, 0, 0, 500, 300,
                              [](int x, int y) {
                                  const int vx = x - 40;
                                  const int vy = y - 20;
                                  const bool framed = vx >= 0 && vy >= 0 && vx < 420 && vy < 260;
                                  return At(vx, vy, framed ? 9 : 50);
                              }),
              "");
}


// The window manager's side of a resize that waits for the client, on a
// connection of its own.
class TManager {
  public:
    explicit TManager(Window window) : display_(XOpenDisplay(nullptr)), window_(window) {}
    ~TManager() {
        if (display_ != nullptr) XCloseDisplay(display_);
    }
    TManager(const TManager&) = delete;
    TManager& operator=(const TManager&) = delete;
    Display* X() const { return display_; }

    std::vector<std::string> Protocols() const {
        std::vector<std::string> names;
        Atom* atoms = nullptr;
        int count = 0;
        if (XGetWMProtocols(display_, window_, &atoms, &count) == 0) return names;
        for (int i = 0; i < count; ++i) {
            char* name = XGetAtomName(display_, atoms[i]);
            names.emplace_back(name);
            XFree(name);
        }
        XFree(atoms);
        return names;
    }
    // The counter the window names, 0 when it names none.
    XSyncCounter Counter() const {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        XSyncCounter counter = 0;
        if (XGetWindowProperty(display_, window_, XInternAtom(display_, "_NET_WM_SYNC_REQUEST_COUNTER", False), 0, 1,
                               False, XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
            type == XA_CARDINAL && format == 32 && count == 1) {
            counter = XSyncCounter(*reinterpret_cast<unsigned long*>(data));
        }
        if (data != nullptr) XFree(data);
        return counter;
    }
    // The counter's value once every request `client` sent has been served.
    std::int64_t Value(Display* client, XSyncCounter counter) const {
        XSync(client, False);
        XSyncValue v;
        if (XSyncQueryCounter(display_, counter, &v) == 0) return -1;
        return std::int64_t((std::uint64_t(std::uint32_t(XSyncValueHigh32(v))) << 32) | XSyncValueLow32(v));
    }
    void Request(std::int64_t value) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = window_;
        e.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = long(XInternAtom(display_, "_NET_WM_SYNC_REQUEST", False));
        e.xclient.data.l[1] = CurrentTime;
        e.xclient.data.l[2] = long(std::uint64_t(value) & 0xFFFFFFFFu);
        e.xclient.data.l[3] = long(std::uint64_t(value) >> 32);
        XSendEvent(display_, window_, False, NoEventMask, &e);
        XFlush(display_);
    }
    void Resize(int width, int height) {
        XResizeWindow(display_, window_, unsigned(width), unsigned(height));
        XFlush(display_);
    }
    // What a manager sends after moving a window: the size unchanged.
    void ConfigureSameSize(int width, int height) {
        XEvent e{};
        e.xconfigure.type = ConfigureNotify;
        e.xconfigure.event = window_;
        e.xconfigure.window = window_;
        e.xconfigure.width = width;
        e.xconfigure.height = height;
        XSendEvent(display_, window_, False, StructureNotifyMask, &e);
        XFlush(display_);
    }

  private:
    Display* display_;
    Window window_;
};

Display* ClientOf(const SDL_SysWMinfo& info) { return info.info.x11.display; }

// As the viewer's loop: SDL's X events go to the window until SDL has seen
// the size (or a while has passed when `width` is 0).
void Pump(TViewWindow& window, SDL_Window* w, int width, int height) {
    for (int waited = 0; waited < 2000; waited += 5) {
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            if (e.type == SDL_SYSWMEVENT && e.syswm.msg != nullptr) window.HandleSystemEvent(*e.syswm.msg);
        }
        int cw = 0;
        int ch = 0;
        SDL_GetWindowSize(w, &cw, &ch);
        if (width > 0 && cw == width && ch == height) return;
        if (width == 0 && waited >= 100) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ADD_FAILURE() << "the window did not reach " << width << "x" << height;
}

TEST_F(ViewWindowTest, AnswersAManagersResizeRequestOnlyOnceAFrameOfTheNewSizeIsUp) {
    TViewWindow window("view-window-test", 300, 200, 100, 100, std::nullopt);
    SDL_Window* w = SDL_GetWindowFromID(window.Id());
    ASSERT_NE(w, nullptr);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(w, &info));
    Display* client = info.info.x11.display;
    window.Present(*Frame(300, 200, 0));

    TManager manager(info.info.x11.window);
    ASSERT_NE(manager.X(), nullptr);
    int eventBase = 0;
    int errorBase = 0;
    if (!XSyncQueryExtension(manager.X(), &eventBase, &errorBase)) GTEST_SKIP() << "no sync extension here";
    const auto protocols = manager.Protocols();
    EXPECT_NE(std::find(protocols.begin(), protocols.end(), "_NET_WM_SYNC_REQUEST"), protocols.end());
    // Closing the window by the manager still works.
    EXPECT_NE(std::find(protocols.begin(), protocols.end(), "WM_DELETE_WINDOW"), protocols.end());
    const XSyncCounter counter = manager.Counter();
    ASSERT_NE(counter, 0u);
    EXPECT_EQ(manager.Value(client, counter), 0);

    // A number past 32 bits: both halves of the request count.
    const std::int64_t first = (std::int64_t(1) << 32) + 7;
    manager.Request(first);
    manager.Resize(420, 260);
    Pump(window, w, 420, 260);
    EXPECT_EQ(manager.Value(client, counter), 0) << "answered before any frame";
    // The status strip or a frame made before the viewer took the new size.
    window.Present(*Frame(300, 200, 1));
    EXPECT_EQ(manager.Value(client, counter), 0) << "answered by a frame of the old size";
    window.Present(*Frame(420, 260, 2));
    EXPECT_EQ(manager.Value(client, counter), first);
    // Another frame of that size answers nothing new.
    window.Present(*Frame(420, 260, 3));
    EXPECT_EQ(manager.Value(client, counter), first);

    // A request followed by a configure that keeps the size: the frame on
    // screen is already the one asked for.
    manager.Request(first + 1);
    Pump(window, w, 0, 0);
    EXPECT_EQ(manager.Value(client, counter), first);
    manager.ConfigureSameSize(420, 260);
    Pump(window, w, 0, 0);
    EXPECT_EQ(manager.Value(client, counter), first + 1);

    // A shrink is answered by the frame of the smaller size.
    manager.Request(first + 2);
    manager.Resize(200, 150);
    Pump(window, w, 200, 150);
    EXPECT_EQ(manager.Value(client, counter), first + 1);
    window.Present(*Frame(200, 150, 4));
    EXPECT_EQ(manager.Value(client, counter), first + 2);
}

TEST_F(ViewWindowTest, AtScaleTwoTheFrameOfAnOddSizeAnswersThoughItIsAPixelShort) {
    // The viewer's frame for 421 × 261 pixels at 2 is 210 × 130 logical
    // pixels, 420 × 260: the size gets no other, so a manager waiting for an
    // exact match would wait for ever.
    TViewWindow window("view-window-test", 150, 100, 50, 50, 2.0);
    SDL_Window* w = SDL_GetWindowFromID(window.Id());
    ASSERT_NE(w, nullptr);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_TRUE(SDL_GetWindowWMInfo(w, &info));
    window.Present(*Frame(300, 200, 0));
    TManager manager(info.info.x11.window);
    ASSERT_NE(manager.X(), nullptr);
    const XSyncCounter counter = manager.Counter();
    if (counter == 0) GTEST_SKIP() << "no sync extension here";
    manager.Request(3);
    manager.Resize(421, 261);
    Pump(window, w, 421, 261);
    window.Present(*Frame(300, 200, 1));
    EXPECT_EQ(manager.Value(ClientOf(info), counter), 0);
    window.Present(*Frame(420, 260, 2));
    EXPECT_EQ(manager.Value(ClientOf(info), counter), 3);
}

}  // namespace
