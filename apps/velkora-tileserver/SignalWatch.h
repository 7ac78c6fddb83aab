// Turning SIGINT and SIGTERM into a call on a thread of its own.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace TileServer {

// Blocks SIGINT and SIGTERM in the constructing thread and so in every thread
// it starts afterwards; the first of them to arrive runs `onSignal` on the
// watch's own thread. Construct it before any other thread starts.
class TSignalWatch {
public:
    explicit TSignalWatch(std::function<void()> onSignal);
    // Ends the watch thread without calling `onSignal` when no signal came.
    ~TSignalWatch();
    TSignalWatch(const TSignalWatch&) = delete;
    TSignalWatch& operator=(const TSignalWatch&) = delete;

private:
    std::function<void()> onSignal_;
    std::atomic<bool> closing_{false};
    std::thread thread_;
};

}  // namespace TileServer
