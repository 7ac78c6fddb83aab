// The redraw thread's loop.
#include <velkmap/RefreshThread.h>

#include <platform/core/Event.h>
#include <velkmap/VelkMap.h>

namespace Velkmap {

void TRefreshThread::Execute() {
    while (!Terminated()) {
        // A failed pass never ends the thread: it waits for the next request.
        try {
            if (Platform::WaitForSingleObject(Map->hDraw, Platform::INFINITE) ==
                Platform::TWaitResult::wrSignaled) {
                Synchronize([this] { Map->Prepare(); });
                ++passes_;
            }
        } catch (...) {
        }
    }
}

}  // namespace Velkmap
