// The map beyond a window's right and bottom edges, held by the X server for
// the moment the window grows.
#include "X11Surround.h"

#include <QGuiApplication>
#include <QWidget>

#include <cstring>
#include <vector>

#include <velkmap/Velkmap.h>

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

namespace Velkora {

namespace {

// How long the view must have shown no new frame before the surround is
// sent again: a few milliseconds of copying, spent once the user stopped.
constexpr int kSettleMs = 150;
// The grey of the strips where the map has no pixels.
constexpr Platform::TPixel kGreyPixel = 0xFF808080;

}  // namespace

struct TX11Surround::TState {
    Display* d = nullptr;
    QWidget* map = nullptr;
    Velkmap::TVelkMap* control = nullptr;
    Window top = 0;
    Visual* visual = nullptr;
    int depth = 0;
    Window strips = 0;
    GC gc = nullptr;
    Pixmap background = 0;
    int pixmapWidth = 0;
    int pixmapHeight = 0;
    // The top-level window's size the strips lie beyond.
    int width = 0;
    int height = 0;
    std::vector<Platform::TPixel> pixels;

    ~TState() {
        if (strips != 0) XDestroyWindow(d, strips);
        if (background != 0) XFreePixmap(d, background);
        if (gc != nullptr) XFreeGC(d, gc);
        XFlush(d);
    }

    void TopSize(int& w, int& h) const {
        Window root = 0;
        int x = 0;
        int y = 0;
        unsigned tw = 0;
        unsigned th = 0;
        unsigned border = 0;
        unsigned depthOf = 0;
        XGetGeometry(d, top, &root, &x, &y, &tw, &th, &border, &depthOf);
        w = int(tw);
        h = int(th);
    }

    // Two margins beyond each edge: a growth by up to one is still covered
    // by the pixmap's own pixels, which would otherwise tile.
    void Place() {
        XMoveResizeWindow(d, strips, 0, 0, unsigned(width + 2 * kMargin), unsigned(height + 2 * kMargin));
        XRectangle beyond[2] = {
            {short(width), 0, static_cast<unsigned short>(2 * kMargin),
             static_cast<unsigned short>(height + 2 * kMargin)},
            {0, short(height), static_cast<unsigned short>(width), static_cast<unsigned short>(2 * kMargin)},
        };
        XShapeCombineRectangles(d, strips, ShapeBounding, 0, 0, beyond, 2, ShapeSet, Unsorted);
    }
};

TX11Surround::TX11Surround(std::unique_ptr<TState> state) : x_(std::move(state)) {
    due_.setSingleShot(true);
    QObject::connect(&due_, &QTimer::timeout, [this] { Refresh(); });
}

TX11Surround::~TX11Surround() = default;

std::unique_ptr<TX11Surround> TX11Surround::Make(QWidget* map, Velkmap::TVelkMap& control) {
#if QT_CONFIG(xcb)
    if (map == nullptr || QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 == nullptr || x11->display() == nullptr) return nullptr;
    Display* d = x11->display();
    int eventBase = 0;
    int errorBase = 0;
    if (!XShapeQueryExtension(d, &eventBase, &errorBase)) return nullptr;
    const Window top = Window(map->window()->winId());
    XWindowAttributes a{};
    if (top == 0 || !XGetWindowAttributes(d, top, &a) || a.visual == nullptr) return nullptr;
    if (a.visual->red_mask != 0xFF0000 || a.visual->green_mask != 0x00FF00 || a.visual->blue_mask != 0x0000FF) {
        return nullptr;
    }
    auto x = std::make_unique<TState>();
    x->d = d;
    x->map = map;
    x->control = &control;
    x->top = top;
    x->visual = a.visual;
    x->depth = a.depth;
    x->width = a.width;
    x->height = a.height;
    XSetWindowAttributes s{};
    s.background_pixel = kGreyPixel & 0xFFFFFF;
    x->strips = XCreateWindow(d, top, 0, 0, unsigned(a.width + 2 * kMargin), unsigned(a.height + 2 * kMargin), 0,
                              a.depth, InputOutput, a.visual, CWBackPixel, &s);
    if (x->strips == 0) return nullptr;
    // No input: the pointer goes to Qt's window as if the strips were not
    // there (they only show outside its old size, until Qt paints it).
    XShapeCombineRectangles(d, x->strips, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
    x->gc = XCreateGC(d, x->strips, 0, nullptr);
    x->Place();
    XMapWindow(d, x->strips);
    XFlush(d);
    return std::unique_ptr<TX11Surround>(new TX11Surround(std::move(x)));
#else
    (void)map;
    (void)control;
    return nullptr;
#endif
}

bool TX11Surround::Follow() {
    int w = 0;
    int h = 0;
    x_->TopSize(w, h);
    if (w == x_->width && h == x_->height) return false;
    x_->width = w;
    x_->height = h;
    // The strips stay where the growth uncovered them until Qt's frame of
    // the new size goes out (Painted): moved now, they would leave the band
    // bare while the widget still composes.
    moveDue_ = true;
    stale_ = true;
    return true;
}

void TX11Surround::Painted() {
    if (moveDue_) {
        moveDue_ = false;
        // Not flushed here: Xlib's requests go out ahead of the next ones Qt
        // sends on the same connection, its frame of the new size among them.
        x_->Place();
    }
    due_.start(stale_ ? 0 : kSettleMs);
}

void TX11Surround::Refresh() {
    stale_ = false;
    Velkmap::TVelkMap& map = *x_->control;
    const int w = x_->width + 2 * kMargin;
    const int h = x_->height + 2 * kMargin;
    const double ratio = x_->map->devicePixelRatioF();
    const QPoint corner = x_->map->mapTo(x_->map->window(), QPoint(0, 0));
    // The map's device pixels are whole ones at the control's scale; the
    // widget shows them 1:1 at whole ratios, which is where this matches.
    const int left = int(corner.x() * ratio + 0.5);
    const int top = int(corner.y() * ratio + 0.5);
    x_->pixels.resize(std::size_t(w) * std::size_t(h));
    map.CopySurround(x_->pixels.data(), w, h, w, left, top, kGreyPixel);
    if (x_->background == 0 || x_->pixmapWidth != w || x_->pixmapHeight != h) {
        if (x_->background != 0) XFreePixmap(x_->d, x_->background);
        x_->background = XCreatePixmap(x_->d, x_->strips, unsigned(w), unsigned(h), unsigned(x_->depth));
        x_->pixmapWidth = w;
        x_->pixmapHeight = h;
    }
    XImage* image = XCreateImage(x_->d, x_->visual, unsigned(x_->depth), ZPixmap, 0,
                                 reinterpret_cast<char*>(x_->pixels.data()), unsigned(w), unsigned(h), 32, w * 4);
    if (image == nullptr) return;
    // Only the strips show: the right one, then the bottom one.
    XPutImage(x_->d, x_->background, x_->gc, image, x_->width, 0, x_->width, 0, unsigned(2 * kMargin), unsigned(h));
    XPutImage(x_->d, x_->background, x_->gc, image, 0, x_->height, 0, x_->height, unsigned(x_->width),
              unsigned(2 * kMargin));
    // The pixels are ours, not Xlib's to free.
    image->data = nullptr;
    XDestroyImage(image);
    XSetWindowBackgroundPixmap(x_->d, x_->strips, x_->background);
    XFlush(x_->d);
}

}  // namespace Velkora
