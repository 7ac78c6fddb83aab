// The viewer's side of a window manager's resize that waits for its frames.
#include "X11ResizeSync.h"

#include <algorithm>
#include <cstring>

#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/sync.h>

namespace VelkmapView {

namespace {

// Answers a window manager's resize requests through an X sync counter. The constructor sets
// everything up or returns early with counter_ at 0, and then Handle and the destructor do
// nothing. A request puts its number in pending_, the ConfigureNotify after it puts the new size
// in wanted_, and Presented compares the frame just shown with that size. On a match Answer sets
// the counter and clears both. Only the order request, configure, frame leads to an answer from
// Presented.
Display* AsDisplay(void* d) { return static_cast<Display*>(d); }

}  // namespace

TX11ResizeSync::TX11ResizeSync(SDL_Window* window) {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (window == nullptr || driver == nullptr || std::strcmp(driver, "x11") != 0) return;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    Display* d = info.info.x11.display;
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    if (!XSyncQueryExtension(d, &eventBase, &errorBase) || !XSyncInitialize(d, &major, &minor)) return;

    XSyncValue zero;
    XSyncIntToValue(&zero, 0);
    const XSyncCounter counter = XSyncCreateCounter(d, zero);
    if (counter == 0) return;
    display_ = d;
    window_ = info.info.x11.window;
    counter_ = counter;
    protocolsAtom_ = XInternAtom(d, "WM_PROTOCOLS", False);
    syncRequestAtom_ = XInternAtom(d, "_NET_WM_SYNC_REQUEST", False);

    // Xlib takes format 32 property data as an array of C long, even where long has 64 bits, so
    // the id is widened first.
    const long id = long(counter);
    XChangeProperty(d, window_, XInternAtom(d, "_NET_WM_SYNC_REQUEST_COUNTER", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&id), 1);
    // SDL's own protocols (closing, pinging) stay; the request joins them.
    Atom* atoms = nullptr;
    int count = 0;
    if (XGetWMProtocols(d, window_, &atoms, &count) == 0) count = 0;
    bool listed = false;
    for (int i = 0; i < count; ++i) listed = listed || atoms[i] == syncRequestAtom_;
    if (!listed) {
        Atom all[32];
        int n = 0;
        // At most 31 of the listed atoms are copied, which leaves a place in the array for the
        // request.
        for (int i = 0; i < count && n < 31; ++i) all[n++] = atoms[i];
        all[n++] = syncRequestAtom_;
        XSetWMProtocols(d, window_, all, n);
    }
    if (atoms != nullptr) XFree(atoms);
    XFlush(d);
    // The request reaches the viewer only as a raw X event.
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

TX11ResizeSync::~TX11ResizeSync() {
    if (counter_ == 0) return;
    XSyncDestroyCounter(AsDisplay(display_), counter_);
    XFlush(AsDisplay(display_));
}

void TX11ResizeSync::Handle(const SDL_SysWMmsg& message) {
    if (counter_ == 0 || message.subsystem != SDL_SYSWM_X11) return;
    const XEvent& e = message.msg.x11.event;
    if (e.type == ClientMessage && e.xclient.window == window_ && e.xclient.message_type == protocolsAtom_ &&
        e.xclient.format == 32 && static_cast<unsigned long>(e.xclient.data.l[0]) == syncRequestAtom_) {
        // A newer request stands for every older one: the counter only rises.
        pending_ = std::int64_t(std::uint64_t(std::uint32_t(e.xclient.data.l[2])) |
                                (std::uint64_t(std::uint32_t(e.xclient.data.l[3])) << 32));
        // A size configured before this request does not count for it.
        wanted_.reset();
        return;
    }
    if (e.type == ConfigureNotify && e.xconfigure.window == window_ && pending_) {
        wanted_ = std::pair{e.xconfigure.width, e.xconfigure.height};
        // A configure that keeps the size (a move) has its frame up already.
        if (shownWidth_ == e.xconfigure.width && shownHeight_ == e.xconfigure.height) Answer();
    }
}

void TX11ResizeSync::Presented(int width, int height, int slack) {
    // With slack 2 and 801 wanted, 800 and 801 fit, 799 and 802 do not. Slack 0 or 1 asks for the
    // exact size.
    const auto fits = [slack](int got, int want) { return got <= want && got > want - std::max(slack, 1); };
    shownWidth_ = width;
    shownHeight_ = height;
    if (pending_ && wanted_ && fits(width, wanted_->first) && fits(height, wanted_->second)) {
        // The wanted size is kept, not the frame's, so that a later configure of the same size
        // compares equal in Handle and is answered without a new frame.
        shownWidth_ = wanted_->first;
        shownHeight_ = wanted_->second;
        Answer();
    }
}

void TX11ResizeSync::Answer() {
    XSyncValue value;
    // The low half goes in unsigned and the high half signed, as XSyncValue holds them.
    XSyncIntsToValue(&value, unsigned(std::uint64_t(*pending_) & 0xFFFFFFFFu), int(*pending_ >> 32));
    XSyncSetCounter(AsDisplay(display_), counter_, value);
    XFlush(AsDisplay(display_));
    pending_.reset();
    wanted_.reset();
}

}  // namespace VelkmapView
