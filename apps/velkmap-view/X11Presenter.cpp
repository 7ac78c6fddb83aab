// Frames onto an X11 window through shared memory, with the map around them
// kept ready on the server for the moment the window grows.
#include "X11Presenter.h"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstring>

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <platform/core/Exceptions.h>

namespace VelkmapView {

namespace {

// Pixels the X server reads from a shared memory segment: a frame goes up
// without passing through the socket. The segment is kept while the images
// fit in it, so a window resized under the user's hand makes no new one
// (and touches no fresh pages) for each size; the image on it is a header
// that Xlib makes without asking the server.
class TShmImage {
  public:
    TShmImage(Display* d, Visual* visual, int depth) : d_(d), visual_(visual), depth_(depth) {
        info_.shmaddr = nullptr;
    }
    ~TShmImage() {
        DropImage();
        Detach();
    }
    TShmImage(const TShmImage&) = delete;
    TShmImage& operator=(const TShmImage&) = delete;

    // An image of width × height on the segment, made larger first when it
    // does not fit; false when the server cannot attach one.
    bool Fit(int width, int height) {
        if (image_ != nullptr && image_->width == width && image_->height == height) return true;
        DropImage();
        image_ = XShmCreateImage(d_, visual_, unsigned(depth_), ZPixmap, nullptr, &info_, unsigned(width),
                                 unsigned(height));
        if (image_ == nullptr || image_->bits_per_pixel != 32) return false;
        const std::size_t bytes = std::size_t(image_->bytes_per_line) * std::size_t(height);
        if (bytes > capacity_ && !Attach(bytes + bytes / 4)) {
            DropImage();
            return false;
        }
        image_->data = info_.shmaddr;
        return true;
    }

    XImage* Image() const { return image_; }
    int Width() const { return image_->width; }
    int Height() const { return image_->height; }
    Platform::TPixel* Row(int y) const {
        return reinterpret_cast<Platform::TPixel*>(image_->data + std::size_t(y) * std::size_t(image_->bytes_per_line));
    }
    std::ptrdiff_t StridePixels() const { return image_->bytes_per_line / 4; }

    // Rows top .. top + count - 1 of a bitmap of the image's size.
    void Copy(const Platform::TBitmap& from, int top, int count) {
        const int end = std::min(top + count, Height());
        const std::size_t bytes = std::size_t(Width()) * sizeof(Platform::TPixel);
        for (int y = std::max(top, 0); y < end; ++y) std::memcpy(Row(y), from.ScanLine(y), bytes);
    }

  private:
    bool Attach(std::size_t bytes) {
        Detach();
        info_.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (info_.shmid < 0) return false;
        void* at = shmat(info_.shmid, nullptr, 0);
        // Gone once both sides detach, also if this process dies first.
        shmctl(info_.shmid, IPC_RMID, nullptr);
        if (at == reinterpret_cast<void*>(-1)) return false;
        info_.shmaddr = static_cast<char*>(at);
        info_.readOnly = True;
        if (!XShmAttach(d_, &info_)) {
            shmdt(info_.shmaddr);
            info_.shmaddr = nullptr;
            return false;
        }
        XSync(d_, False);
        capacity_ = bytes;
        return true;
    }
    void Detach() {
        if (capacity_ != 0) {
            XShmDetach(d_, &info_);
            XSync(d_, False);
            capacity_ = 0;
        }
        if (info_.shmaddr != nullptr) shmdt(info_.shmaddr);
        info_.shmaddr = nullptr;
    }
    void DropImage() {
        if (image_ == nullptr) return;
        // The pixels are the segment's, not Xlib's to free.
        image_->data = nullptr;
        XDestroyImage(image_);
        image_ = nullptr;
    }

    Display* d_;
    Visual* visual_;
    int depth_;
    XShmSegmentInfo info_{};
    XImage* image_ = nullptr;
    std::size_t capacity_ = 0;
};

bool IsLocal(Display* d) {
    const char* name = DisplayString(d);
    return name != nullptr && (name[0] == ':' || std::strncmp(name, "unix:", 5) == 0);
}

}  // namespace

struct TX11Presenter::TX11State {
    Display* d = nullptr;
    Window parent = 0;
    Visual* visual = nullptr;
    int depth = 0;
    Window child = 0;
    GC gc = nullptr;
    std::unique_ptr<TShmImage> frame;
    std::unique_ptr<TShmImage> surround;
    // A frame is on the frame image.
    bool framed = false;
    Pixmap background = 0;
    int backgroundWidth = 0;
    int backgroundHeight = 0;
    // The window's size when the child was last centred with kMargin on
    // every side.
    int centredWidth = 0;
    int centredHeight = 0;
    // The window's size that SurroundGeometry found.
    int wantedWidth = 0;
    int wantedHeight = 0;
    SDL_Window* window = nullptr;

    ~TX11State() {
        frame.reset();
        surround.reset();
        if (child != 0) XDestroyWindow(d, child);
        if (background != 0) XFreePixmap(d, background);
        if (gc != nullptr) XFreeGC(d, gc);
        XFlush(d);
    }

    // A window's place in its parent and its size, from the server.
    void Geometry(Window w, int& x, int& y, int& width, int& height) const {
        Window root = 0;
        unsigned ww = 0;
        unsigned wh = 0;
        unsigned border = 0;
        unsigned depthOf = 0;
        XGetGeometry(d, w, &root, &x, &y, &ww, &wh, &border, &depthOf);
        width = int(ww);
        height = int(wh);
    }
    void WindowSize(int& width, int& height) const {
        int x = 0;
        int y = 0;
        Geometry(parent, x, y, width, height);
    }

    // Where a frame of fw × fh goes in the child: the window's top left
    // corner for a frame of the window's size, and about the window's
    // middle for one of another, as the viewer keeps the view's middle.
    void FramePlace(int fw, int fh, int& x, int& y) const {
        int sdlWidth = 0;
        int sdlHeight = 0;
        SDL_GetWindowSizeInPixels(window, &sdlWidth, &sdlHeight);
        int cx = -kMargin;
        int cy = -kMargin;
        int pw = centredWidth;
        int ph = centredHeight;
        if (sdlWidth != centredWidth || sdlHeight != centredHeight) {
            // The X server has moved the child by its gravity since: ask.
            int cw = 0;
            int ch = 0;
            Geometry(child, cx, cy, cw, ch);
            WindowSize(pw, ph);
        }
        x = -cx + pw / 2 - fw / 2;
        y = -cy + ph / 2 - fh / 2;
    }
};

TX11Presenter::TX11Presenter(std::unique_ptr<TX11State> state) : x_(std::move(state)) {}

TX11Presenter::~TX11Presenter() = default;

std::unique_ptr<TX11Presenter> TX11Presenter::Make(SDL_Window* window) {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (window == nullptr || driver == nullptr || std::strcmp(driver, "x11") != 0) return nullptr;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
    Display* d = info.info.x11.display;
    if (!IsLocal(d) || !XShmQueryExtension(d)) return nullptr;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(d, info.info.x11.window, &attributes) || attributes.visual == nullptr) return nullptr;
    const Visual* v = attributes.visual;
    if (v->red_mask != 0xFF0000 || v->green_mask != 0x00FF00 || v->blue_mask != 0x0000FF) return nullptr;

    auto x = std::make_unique<TX11State>();
    x->d = d;
    x->window = window;
    x->parent = info.info.x11.window;
    x->visual = attributes.visual;
    x->depth = attributes.depth;
    // A first image: a server that cannot attach our segments (another
    // machine's, despite the name) leaves the frames to SDL.
    x->frame = std::make_unique<TShmImage>(d, x->visual, x->depth);
    x->surround = std::make_unique<TShmImage>(d, x->visual, x->depth);
    if (!x->frame->Fit(1, 1)) return nullptr;
    x->WindowSize(x->centredWidth, x->centredHeight);

    XSetWindowAttributes a{};
    a.background_pixel = kGreyPixel & 0xFFFFFF;
    // Centred in the window through every resize the server makes, and
    // its pixels kept about its own middle when the viewer centres it again.
    a.win_gravity = CenterGravity;
    a.bit_gravity = CenterGravity;
    // Pointer and keys are left to the window SDL watches: they pass up
    // from a child that does not ask for them.
    a.event_mask = ExposureMask;
    x->child = XCreateWindow(d, x->parent, -kMargin, -kMargin, unsigned(x->centredWidth + 2 * kMargin),
                             unsigned(x->centredHeight + 2 * kMargin), 0, x->depth, InputOutput, x->visual,
                             CWBackPixel | CWWinGravity | CWBitGravity | CWEventMask, &a);
    if (x->child == 0) return nullptr;
    x->gc = XCreateGC(d, x->child, 0, nullptr);
    XMapWindow(d, x->child);
    XSync(d, False);
    // Exposures of the child reach the viewer only as raw X events.
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    return std::unique_ptr<TX11Presenter>(new TX11Presenter(std::move(x)));
}

void TX11Presenter::Present(const Platform::TBitmap& frame, int top, int count) {
    const int fw = frame.Width();
    const int fh = frame.Height();
    if (fw <= 0 || fh <= 0) return;
    top = std::clamp(top, 0, fh);
    count = std::clamp(count, 0, fh - top);
    if (!x_->framed || x_->frame->Width() != fw || x_->frame->Height() != fh) {
        // A new size: the whole frame goes up.
        x_->framed = false;
        if (!x_->frame->Fit(fw, fh)) {
            throw Platform::EGraphicsError("cannot share a frame of " + std::to_string(fw) + "x" +
                                           std::to_string(fh) + " pixels with the X server");
        }
        x_->framed = true;
        top = 0;
        count = fh;
    }
    if (count == 0) return;
    x_->frame->Copy(frame, top, count);
    int x = 0;
    int y = 0;
    x_->FramePlace(fw, fh, x, y);
    XShmPutImage(x_->d, x_->child, x_->gc, x_->frame->Image(), 0, top, x, y + top, unsigned(fw), unsigned(count),
                 False);
    // The segment is written again by the next frame: the server must have
    // read this one.
    XSync(x_->d, False);
}

bool TX11Presenter::SurroundStale() const {
    int w = 0;
    int h = 0;
    SDL_GetWindowSizeInPixels(x_->window, &w, &h);
    return w != x_->centredWidth || h != x_->centredHeight;
}

TX11Presenter::TSurround TX11Presenter::BeginSurround() {
    x_->WindowSize(x_->wantedWidth, x_->wantedHeight);
    TSurround s;
    s.Width = x_->wantedWidth + 2 * kMargin;
    s.Height = x_->wantedHeight + 2 * kMargin;
    s.Left = kMargin;
    s.Top = kMargin;
    if (!x_->surround->Fit(s.Width, s.Height)) return s;
    s.Stride = x_->surround->StridePixels();
    s.Pixels = x_->surround->Row(0);
    return s;
}

void TX11Presenter::ShowSurround() {
    const int w = x_->surround->Width();
    const int h = x_->surround->Height();
    if (w != x_->wantedWidth + 2 * kMargin || h != x_->wantedHeight + 2 * kMargin) return;
    if (x_->background == 0 || x_->backgroundWidth != w || x_->backgroundHeight != h) {
        if (x_->background != 0) XFreePixmap(x_->d, x_->background);
        x_->background = XCreatePixmap(x_->d, x_->child, unsigned(w), unsigned(h), unsigned(x_->depth));
        x_->backgroundWidth = w;
        x_->backgroundHeight = h;
    }
    XShmPutImage(x_->d, x_->background, x_->gc, x_->surround->Image(), 0, 0, 0, 0, unsigned(w), unsigned(h), False);
    XSetWindowBackgroundPixmap(x_->d, x_->child, x_->background);
    XMoveResizeWindow(x_->d, x_->child, -kMargin, -kMargin, unsigned(w), unsigned(h));
    x_->centredWidth = x_->wantedWidth;
    x_->centredHeight = x_->wantedHeight;
    // Where the centring put the frame, within a pixel of the server's
    // rounding: put it where it belongs.
    if (x_->framed) {
        int fx = 0;
        int fy = 0;
        x_->FramePlace(x_->frame->Width(), x_->frame->Height(), fx, fy);
        XShmPutImage(x_->d, x_->child, x_->gc, x_->frame->Image(), 0, 0, fx, fy, unsigned(x_->frame->Width()),
                     unsigned(x_->frame->Height()), False);
    }
    XSync(x_->d, False);
}

bool TX11Presenter::Handle(const SDL_SysWMmsg& message) {
    if (message.subsystem != SDL_SYSWM_X11) return false;
    const XEvent& e = message.msg.x11.event;
    return e.type == Expose && e.xexpose.window == x_->child && e.xexpose.count == 0;
}

}  // namespace VelkmapView
