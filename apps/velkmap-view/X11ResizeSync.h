// The viewer's side of a window manager's resize that waits for its frames.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include <SDL.h>

namespace VelkmapView {

// A window manager that resizes a window under the user's hand can wait for
// the client's frame of each new size before it shows that size; without
// that the screen shows the grown area unpainted until the client's frame
// arrives. The manager asks before a resize (a client message naming a
// number) and the client answers by setting a counter of the X server's
// sync extension to that number once its frame of the new size is up.
// Active on SDL's x11 driver with the extension present, a no-op elsewhere.
// Main thread only, inside the window's life.
class TX11ResizeSync {
  public:
    // Advertises the protocol on the window, which must not be shown yet:
    // managers read what a window speaks when it is mapped.
    explicit TX11ResizeSync(SDL_Window* window);
    ~TX11ResizeSync();
    TX11ResizeSync(const TX11ResizeSync&) = delete;
    TX11ResizeSync& operator=(const TX11ResizeSync&) = delete;

    bool Active() const { return counter_ != 0; }
    // An X event as SDL passes it on (SDL_SYSWMEVENT): the manager's request
    // and the window's configure after it.
    void Handle(const SDL_SysWMmsg& message);
    // A frame filling width × height pixels of the window is on the server.
    // At a display scale above 1 the viewer's frame for a size may fall
    // short of it by less than `slack` pixels (whole logical pixels only):
    // that frame is the one the size gets, and the manager waits for it.
    void Presented(int width, int height, int slack);

  private:
    void Answer();

    // Xlib's types stay out of this header: their macros break others.
    void* display_ = nullptr;
    unsigned long window_ = 0;
    unsigned long counter_ = 0;
    unsigned long protocolsAtom_ = 0;
    unsigned long syncRequestAtom_ = 0;
    // The number the manager asked for, not yet answered.
    std::optional<std::int64_t> pending_;
    // The size the window was configured to after the request; none until
    // that configure arrives, so a frame of the old size answers nothing.
    std::optional<std::pair<int, int>> wanted_;
    int shownWidth_ = 0;
    int shownHeight_ = 0;
};

}  // namespace VelkmapView
