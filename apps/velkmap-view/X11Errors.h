// What the viewer does with X errors when SDL shows its window through X11.
#pragma once

namespace VelkmapView {

// The control's threads wake the event loop through SDL, which sends the
// window a client message from its own X connection. One sent as the
// window is destroyed reaches the X server after the window is gone and
// comes back as BadWindow, for which Xlib's default handler ends the
// process. This installs a handler that lets exactly that error pass and
// leaves every other error to the handler before it. Does nothing unless
// SDL's video driver is x11; call after SDL's video system has started.
void TolerateWakeupsToAGoneWindow();

}  // namespace VelkmapView
