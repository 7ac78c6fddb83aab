// The viewer: one map control in a window, and the event loop that drives it.
#include "Viewer.h"

#include <algorithm>
#include <cstdio>

#include <platform/core/Thread.h>
#include <tileosm/Tileosm.h>

#include "InputTranslation.h"
#include "LoadReport.h"
#include "X11Errors.h"

namespace VelkmapView {

namespace {

// How long the loop sleeps without an event when queued calls cannot wake
// it (no SDL user event could be registered).
constexpr int kWaitMs = 50;
// Progress shown during a load at most this often.
constexpr Uint64 kProgressEveryMs = 40;
// The surround follows a view that has shown no new frame for this long: a
// few milliseconds of copying, spent once the user has stopped.
constexpr Uint64 kSurroundSettleMs = 150;
constexpr int kMinMapWidth = 160;
constexpr int kMinMapHeight = 120;

}  // namespace

TViewer::TViewer(const VelkoraApp::TViewOptions& options)
    : options_(options),
      window_("velkmap-view", options.Width, options.Height + kStatusStripHeight, kMinMapWidth,
              kMinMapHeight + kStatusStripHeight, options.Scale),
      map_(nullptr) {
    SDL_StopTextInput();
    TolerateWakeupsToAGoneWindow();
    VelkoraApp::ConfigureMap(map_, options_, overlay_);
    // Zooms, arrows, drags and resizes never block the window.
    map_.SetLoadMode(Velkmap::TLoadMode::Progressive);
    if (options_.Attribution.empty()) map_.SetAttribution(AttributionText(map_.SiteOSM));
    ApplyScale();
    status_.Zoom = map_.zoom;
    map_.SetRepaintHook([this](Platform::TImage&) { ShowPicture(); });
    map_.SetonMapMouseMove([this](double lat, double lon, int, int) {
        status_.HasPosition = true;
        status_.LAT = lat;
        status_.LON = lon;
        ShowStatus();
    });
    map_.SetOnBeginMapLoad([this](int count) {
        status_.Loading = true;
        status_.Loaded = 0;
        status_.Cells = count;
        progressShownAt_ = 0;
    });
    map_.SetOnMapLoad([this](int index) { OnMapLoad(index); });
    map_.SetOnEndMapLoad([this] {
        status_.Loading = false;
        status_.Failure = VelkoraApp::LoadFailureShort(map_.LastLoadStats());
        ShowStatus();
    });
}

TViewer::~TViewer() {
    // The control's last pass must not reach a window that is going away.
    map_.SetRepaintHook({});
}

void TViewer::Run() {
    // A call queued for the main thread wakes the event loop at once, so the
    // loop sleeps in SDL's wait instead of polling the queue.
    const Uint32 wakeEvent = SDL_RegisterEvents(1);
    if (wakeEvent != Uint32(-1)) {
        Platform::SetMainThreadWakeup([wakeEvent] {
            SDL_Event e{};
            e.type = wakeEvent;
            SDL_PushEvent(&e);
        });
    }
    map_.MapResize();
    // Setting ShowSet composes at once: the window shows the overlay while
    // the first tiles come in.
    map_.SetShowSet(options_.ShowSet);
    map_.RequestLoad(0, 0);

    const Uint64 started = SDL_GetTicks64();
    while (!quit_) {
        // Asleep until an event, a queued call (its wake-up event) or the
        // next deadline of a resize settling or --exit-after.
        int waitMs = wakeEvent != Uint32(-1) ? -1 : kWaitMs;
        const Uint64 now = SDL_GetTicks64();
        const auto until = [&](Uint64 deadline) {
            const int left = int(deadline > now ? deadline - now : 0);
            waitMs = waitMs < 0 ? left : std::min(waitMs, left);
        };
        if (options_.ExitAfterMs > 0) until(started + Uint64(options_.ExitAfterMs));
        if (surroundDueAt_ != 0) until(surroundDueAt_);
        SDL_Event e;
        if (SDL_WaitEventTimeout(&e, waitMs)) {
            Handle(e);
            while (!quit_ && SDL_PollEvent(&e)) Handle(e);
        }
        // The new size first: a queued call that shows the status would show
        // the old frame in the new window.
        ApplyPendingResize();
        Platform::CheckSynchronize(0);
        if (surroundDueAt_ != 0 && SDL_GetTicks64() >= surroundDueAt_) ShowSurround();
        if (options_.ExitAfterMs > 0 &&
            SDL_GetTicks64() - started >= Uint64(options_.ExitAfterMs)) {
            quit_ = true;
        }
    }
    Platform::SetMainThreadWakeup({});
    // A pass requested last is part of what the window shows.
    while (Platform::CheckSynchronize(0)) {
    }
    // The view the user ended at, in the options that open it again.
    std::printf("velkmap-view: last view --lat %.6f --lon %.6f --zoom %d\n", -map_.LAT, map_.LON,
                map_.zoom);
    std::fflush(stdout);
    if (!options_.ScreenshotOnExit.empty()) {
        composer_.Compose(map_.Picture().Bitmap(), StatusLineText(status_));
        composer_.Frame().SavePng(options_.ScreenshotOnExit, Platform::TPngFormat::Rgba);
        std::printf("velkmap-view: screenshot %dx%d -> %s\n", composer_.Frame().Width(),
                    composer_.Frame().Height(), options_.ScreenshotOnExit.c_str());
        std::fflush(stdout);
    }
}

void TViewer::Handle(const SDL_Event& e) {
    switch (e.type) {
        case SDL_QUIT:
            quit_ = true;
            break;
        case SDL_SYSWMEVENT:
            if (e.syswm.msg != nullptr && window_.HandleSystemEvent(*e.syswm.msg)) exposePending_ = true;
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            OnMouseButton(e.button);
            break;
        case SDL_MOUSEMOTION:
            OnMouseMotion(e.motion);
            break;
        case SDL_MOUSEWHEEL:
            OnMouseWheel(e.wheel);
            break;
        case SDL_KEYDOWN:
            OnKey(e.key);
            break;
        case SDL_WINDOWEVENT:
            OnWindow(e.window);
            break;
        default:
            break;
    }
    latency_.Handled();
}

bool TViewer::ApplyScale() {
    const double ratio = window_.Scale().Ratio;
    const int tileSize = map_.TileSize();
    const int scale = map_.DeviceScale();
    if (!options_.TileSizeChosen) map_.SetTileSize(Tileosm::AutomaticTileSize(map_.SiteOSM, ratio));
    // After the tile size: the control's reload for a new device scale asks
    // for the tiles it names.
    map_.SetDevicePixelRatio(ratio);
    composer_.SetDeviceScale(map_.DeviceScale());
    window_.SetFrameScale(ratio / map_.DeviceScale());
    return map_.TileSize() != tileSize && map_.DeviceScale() == scale;
}

void TViewer::OnDisplayChanged() {
    if (!window_.MeasureScale()) return;
    // Other tiles at the same device scale (1.25 to 1.5): the control
    // reloads nothing by itself; the view stays where it is.
    if (ApplyScale()) map_.ResizeView(map_.Width(), map_.Height());
    // The window keeps its coordinates: as many logical pixels as before,
    // unless the display's points changed too.
    resizePending_ = true;
}

bool TViewer::InMap(int x, int y) const {
    return x >= 0 && y >= 0 && x < map_.Width() && y < map_.Height();
}

void TViewer::OnMouseButton(const SDL_MouseButtonEvent& e) {
    const Uint32 before = heldButtons_;
    heldButtons_ = HeldAfter(e, before);
    const int x = window_.Scale().ToLogical(e.x);
    const int y = window_.Scale().ToLogical(e.y);
    pointerX_ = x;
    pointerY_ = y;
    pointerInMap_ = InMap(x, y);
    const auto button = MouseButtonOf(e.button);
    if (!button) return;
    const Uint16 mods = static_cast<Uint16>(SDL_GetModState());
    if (e.state == SDL_PRESSED) {
        if (!pointerInMap_ && !captured_) return;
        captured_ = true;
        map_.MouseDown(*button, PressShiftState(e, before, mods), x, y);
    } else {
        if (!pointerInMap_ && !captured_) return;
        map_.MouseUp(*button, ReleaseShiftState(e, before, mods), x, y);
        if ((heldButtons_ & (SDL_BUTTON_LMASK | SDL_BUTTON_MMASK | SDL_BUTTON_RMASK)) == 0) {
            captured_ = false;
        }
    }
    UpdateCursor();
}

void TViewer::OnMouseMotion(const SDL_MouseMotionEvent& e) {
    heldButtons_ = e.state;
    pointerX_ = window_.Scale().ToLogical(e.x);
    pointerY_ = window_.Scale().ToLogical(e.y);
    pointerInMap_ = InMap(pointerX_, pointerY_);
    if (pointerInMap_ || captured_) {
        if (captured_ && (e.state & SDL_BUTTON_LMASK) != 0) latency_.Note(TInputKind::DragStep, e.timestamp);
        map_.MouseMove(ShiftStateOf(e.state, static_cast<Uint16>(SDL_GetModState())), pointerX_, pointerY_);
    } else if (status_.HasPosition) {
        status_.HasPosition = false;
        ShowStatus();
    }
    UpdateCursor();
}

void TViewer::OnMouseWheel(const SDL_MouseWheelEvent& e) {
    const int steps = wheel_.Add(WheelNotches(e));
    if (steps == 0) return;
    latency_.Note(TInputKind::Wheel, e.timestamp);
#if SDL_VERSION_ATLEAST(2, 26, 0)
    int x = e.mouseX;
    int y = e.mouseY;
#else
    int x = 0;
    int y = 0;
    SDL_GetMouseState(&x, &y);
#endif
    x = window_.Scale().ToLogical(x);
    y = window_.Scale().ToLogical(y);
    // The point under the pointer stays there; off the map, the middle does.
    if (InMap(x, y)) {
        map_.ZoomAbout(x, y, steps);
    } else {
        map_.ZoomAbout(map_.Width() / 2, map_.Height() / 2, steps);
    }
}

void TViewer::OnKey(const SDL_KeyboardEvent& e) {
    const TKeyCommand command = KeyCommandOf(e.keysym.sym);
    if (command != TKeyCommand::None && command != TKeyCommand::Quit) {
        latency_.Note(TInputKind::Key, e.timestamp);
    }
    switch (command) {
        case TKeyCommand::ShiftUp:
            map_.ShiftUp();
            break;
        case TKeyCommand::ShiftDown:
            map_.ShiftDown();
            break;
        case TKeyCommand::ShiftLeft:
            map_.ShiftLeft();
            break;
        case TKeyCommand::ShiftRight:
            map_.ShiftRight();
            break;
        case TKeyCommand::ZoomIn:
            map_.ZoomIn();
            break;
        case TKeyCommand::ZoomOut:
            map_.ZoomOut();
            break;
        case TKeyCommand::Quit:
            quit_ = true;
            break;
        case TKeyCommand::None:
            break;
    }
}

void TViewer::OnWindow(const SDL_WindowEvent& e) {
    switch (e.event) {
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            if (!resizePending_) latency_.Note(TInputKind::Resize, e.timestamp);
            // A display whose scale changes may say so by the drawable's size.
            OnDisplayChanged();
            resizePending_ = true;
            break;
#if SDL_VERSION_ATLEAST(2, 0, 18)
        case SDL_WINDOWEVENT_DISPLAY_CHANGED:
            OnDisplayChanged();
            break;
#endif
        case SDL_WINDOWEVENT_EXPOSED:
            // A resize exposes the window too: the frame of the old size
            // shown again would put a bare band into the new area for a
            // frame, so the exposure waits for the batch's resize.
            exposePending_ = true;
            break;
        case SDL_WINDOWEVENT_LEAVE:
            pointerInMap_ = false;
            if (status_.HasPosition && !captured_) {
                status_.HasPosition = false;
                ShowStatus();
            }
            break;
        default:
            break;
    }
}

void TViewer::ApplyPendingResize() {
    // Once per batch of events, at once: a window growing under the user's
    // hand shows filled content at its new size in its very first frame,
    // which the control makes from the pixels it holds and other levels'.
    const bool exposed = exposePending_;
    exposePending_ = false;
    if (resizePending_) {
        resizePending_ = false;
        int w = 0;
        int h = 0;
        window_.ClientSize(w, h);
        w = std::max(window_.Scale().LogicalFromPixels(w), 1);
        h = std::max(window_.Scale().LogicalFromPixels(h) - kStatusStripHeight, 1);
        if (w != map_.Width() || h != map_.Height()) {
            // What the middle shows stays there; the control is in
            // progressive mode. The pass presents the frame.
            map_.ResizeView(w, h);
            map_.Prepare();
            return;
        }
    }
    if (exposed) window_.Show(composer_.Frame());
}

void TViewer::ShowPicture() {
    latency_.Presenting();
    status_.Zoom = map_.zoom;
    ReadProgress();
    // The view moved under a pointer that stayed: name what is under it now.
    if (status_.HasPosition && pointerInMap_) {
        double lat = 0;
        double lon = 0;
        status_.HasPosition = map_.ViewToLatLon(pointerX_, pointerY_, lat, lon);
        status_.LAT = lat;
        status_.LON = lon;
    }
    shownStatus_ = StatusLineText(status_);
    composer_.Compose(map_.Picture().Bitmap(), shownStatus_);
    window_.Present(composer_.Frame());
    latency_.Presented(composer_.Frame(), composer_.StripTop());
    if (!window_.HoldsSurround()) return;
    // After a change of size at once, the child's margin being uneven now;
    // otherwise once the view has settled, which costs a drag or an
    // animation nothing.
    if (window_.SurroundStale()) {
        ShowSurround();
    } else {
        surroundDueAt_ = SDL_GetTicks64() + kSurroundSettleMs;
    }
}

void TViewer::ShowSurround() {
    surroundDueAt_ = 0;
    const TX11Presenter::TSurround s = window_.BeginSurround();
    if (s.Pixels == nullptr) return;
    map_.CopySurround(s.Pixels, s.Width, s.Height, s.Stride, s.Left, s.Top, TX11Presenter::kGreyPixel);
    window_.ShowSurround();
}

void TViewer::ShowStatus() {
    status_.Zoom = map_.zoom;
    // The frame of the new size, due after this batch of events, shows it.
    if (resizePending_) return;
    const Platform::TBitmap& picture = map_.Picture().Bitmap();
    if (composer_.Frame().Width() != picture.Width() || composer_.StripTop() != picture.Height() ||
        composer_.StripHeight() != kStatusStripHeight * map_.DeviceScale()) {
        ShowPicture();
        return;
    }
    // Tiles that land after the view is complete (the margin's) each report
    // here without changing the line; presenting the same frame for each of
    // them kept the main thread from the next pass, so a zoom's first frame
    // waited behind dozens of them.
    std::string text = StatusLineText(status_);
    if (text == shownStatus_) return;
    shownStatus_ = std::move(text);
    composer_.DrawStatus(shownStatus_);
    window_.PresentRows(composer_.Frame(), composer_.StripTop(), composer_.StripHeight());
}

void TViewer::ReadProgress() {
    // The view's cells, not the margin's: the view is complete when they are.
    const Velkmap::TLoadProgress p = map_.LoadProgress();
    if (!status_.Loading || p.VisibleCells == 0) return;
    status_.Loaded = p.VisibleDone;
    status_.Cells = p.VisibleCells;
    if (p.VisibleDone >= p.VisibleCells) status_.Loading = false;
}

void TViewer::OnMapLoad(int) {
    ReadProgress();
    const Uint64 now = SDL_GetTicks64();
    if (now - progressShownAt_ < kProgressEveryMs && status_.Loading) return;
    progressShownAt_ = now;
    ShowStatus();
}

void TViewer::UpdateCursor() {
    cursors_.Show(pointerInMap_ || captured_ ? map_.Cursor() : Platform::crDefault);
}

}  // namespace VelkmapView
