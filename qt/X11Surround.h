// The map beyond a window's right and bottom edges, held by the X server for
// the moment the window grows.
#pragma once

#include <memory>

#include <QTimer>

class QWidget;

namespace Velkmap {
class TVelkMap;
}

namespace Velkora {

// A window that grows shows its new area at once, before Qt has painted it:
// with no compositing window manager, a bare band for as long as the
// widget takes to draw the new size. This is a child window of the map's
// top-level window, shaped to lie just beyond that window's right and
// bottom edges (where nobody sees it) and taking no input, whose background
// is the map that lies there (TVelkMap::CopySurround). A growth uncovers
// it, and the server paints the map beside the old picture, which it keeps
// at the window's corner, until Qt's frame of the new size. On the xcb
// platform only. Main thread, inside the map widget's life.
class TX11Surround {
public:
    // nullptr off the xcb platform, or where the top-level window's pixels
    // are not 32-bit words of 8-bit red, green and blue.
    // `widget` shows `map`; both outlive the surround.
    static std::unique_ptr<TX11Surround> Make(QWidget* widget, Velkmap::TVelkMap& map);
    ~TX11Surround();
    TX11Surround(const TX11Surround&) = delete;
    TX11Surround& operator=(const TX11Surround&) = delete;

    // Device pixels the surround reaches beyond each edge.
    static constexpr int kMargin = 256;

    // The top-level window has a new size: the surround moves beyond its
    // new edges with the next frame. Returns whether the size changed.
    bool Follow();
    // The widget painted a frame, which Qt sends next: the surround moves
    // beyond the window's edges with it, and its pixels follow the frame at
    // once after a change of size and otherwise once the view has settled,
    // which costs a drag or an animation nothing.
    void Painted();
    // The map around the view as the control's last pass saw it, where the
    // map widget sits in its window now.
    void Refresh();

private:
    struct TState;
    explicit TX11Surround(std::unique_ptr<TState> state);
    std::unique_ptr<TState> x_;
    QTimer due_;
    bool stale_ = true;
    bool moveDue_ = false;
};

}  // namespace Velkora
