// The redraw thread's loop.
#include <velkmap/RefreshThread.h>

#include <chrono>

#include <platform/core/Event.h>
#include <velkmap/VelkMap.h>

namespace Velkmap {

namespace {

// At most one pass a frame: a screen shows no more, and tiles of a load that
// land a few milliseconds apart would otherwise each cost a whole pass.
constexpr std::chrono::milliseconds kFrame{16};

}  // namespace

void TRefreshThread::Execute() {
    using Clock = std::chrono::steady_clock;
    Clock::time_point lastPass{};
    while (!Terminated()) {
        // A failed pass never ends the thread: it waits for the next request.
        try {
            if (Platform::WaitForSingleObject(Map->hDraw, Platform::INFINITE) ==
                Platform::TWaitResult::wrSignaled) {
                const Clock::time_point due = lastPass + kFrame;
                const Clock::time_point now = Clock::now();
                const bool urgent = Map->fUrgentPass.exchange(false, std::memory_order_acq_rel);
                if (now < due && !urgent) {
                    // Requests made while this waits are served by this pass;
                    // an urgent one (the tile that completes a view) ends the
                    // wait at once.
                    for (Clock::time_point t = now; t < due; t = Clock::now()) {
                        const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - t).count();
                        if (Platform::WaitForSingleObject(Map->hDraw, static_cast<std::uint32_t>(left)) !=
                            Platform::TWaitResult::wrSignaled) {
                            break;
                        }
                        if (Map->fUrgentPass.exchange(false, std::memory_order_acq_rel)) break;
                    }
                    Platform::ResetEvent(Map->hDraw);
                }
                lastPass = Clock::now();
                Synchronize([this] { Map->Compose(); });
                ++passes_;
            }
        } catch (...) {
        }
    }
}

}  // namespace Velkmap
