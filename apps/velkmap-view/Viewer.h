// The viewer: one map control in a window, and the event loop that drives it.
#pragma once

#include <cstdint>
#include <string>

#include <SDL.h>

#include <velkmap/Velkmap.h>

#include "FrameComposer.h"
#include "InputLatencyLog.h"
#include "MapSetup.h"
#include "SdlHandles.h"
#include "StatusText.h"
#include "SystemCursors.h"
#include "ViewOptions.h"
#include "ViewWindow.h"

namespace VelkmapView {

// Hosts one TVelkMap in a resizable window: the window's input becomes the
// control's mouse events and the viewer's keys, the control's repaints put
// its picture on the screen, and the loop serves the redraw passes. Main
// thread only.
class TViewer {
  public:
    // Opens the window and sets the control up from the options (nothing
    // loaded yet). Raises Platform::EGraphicsError without a display, and
    // VelkoraApp::EUsage for an unreadable track file.
    explicit TViewer(const VelkoraApp::TViewOptions& options);
    ~TViewer();
    TViewer(const TViewer&) = delete;
    TViewer& operator=(const TViewer&) = delete;

    // Loads and shows the map, then runs until the window is closed, Escape
    // or q is pressed, or the --exit-after time is up; then writes the
    // --screenshot file, if one was asked for.
    void Run();

  private:
    void Handle(const SDL_Event& e);
    void OnMouseButton(const SDL_MouseButtonEvent& e);
    void OnMouseMotion(const SDL_MouseMotionEvent& e);
    void OnMouseWheel(const SDL_MouseWheelEvent& e);
    void OnKey(const SDL_KeyboardEvent& e);
    void OnWindow(const SDL_WindowEvent& e);
    // A size change and an exposure of the batch of events just handled.
    void ApplyPendingResize();
    // The window's ratio onto the control (and the tile size it picks), the
    // composer and the window's frame scale; true when the tile size changed
    // but the device scale did not.
    bool ApplyScale();
    void OnDisplayChanged();

    // The repaint hook: the picture, attribution and status onto the screen.
    void ShowPicture();
    // Only the status strip, drawn again and shown.
    void ShowStatus();
    // The map around the view onto the window's server side, for a growth.
    void ShowSurround();
    void OnMapLoad(int index);
    void ReadProgress();
    void UpdateCursor();
    bool InMap(int x, int y) const;

    const VelkoraApp::TViewOptions options_;
    TSdlVideo video_;
    TViewWindow window_;
    TSystemCursors cursors_;
    // Declared before the control: the control's last pass, while it is
    // destroyed, may still draw these objects.
    VelkoraApp::TOverlay overlay_;
    Velkmap::TVelkMap map_;
    TFrameComposer composer_;
    TStatus status_;
    TInputLatencyLog latency_;
    // The status line the window shows.
    std::string shownStatus_;

    Uint32 heldButtons_ = 0;
    // A press went to the control: moves and the release follow it even
    // outside the map, as a captured mouse does.
    bool captured_ = false;
    bool pointerInMap_ = false;
    int pointerX_ = 0;
    int pointerY_ = 0;
    Velkmap::TWheelZoom wheel_;
    bool resizePending_ = false;
    bool exposePending_ = false;
    Uint64 progressShownAt_ = 0;
    bool quit_ = false;
    // When the surround is next due (SDL ticks), 0 while it is current.
    Uint64 surroundDueAt_ = 0;
};

}  // namespace VelkmapView
