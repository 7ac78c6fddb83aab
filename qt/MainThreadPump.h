// Serves the platform's main-thread queue from Qt's event loop while any
// map widget or item lives. Private to the library.
#pragma once

namespace Velkora::MainThreadPump {

// Counted: the first Attach installs the platform's wake-up, the last Detach
// removes it. Main thread only.
void Attach();
void Detach();

}  // namespace Velkora::MainThreadPump
