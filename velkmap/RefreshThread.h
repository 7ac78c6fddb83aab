// TRefreshThread: waits for redraw requests and has the main thread compose.
#pragma once

#include <platform/core/Thread.h>

namespace Velkmap {

class TVelkMap;

class TRefreshThread : public Platform::TThread {
public:
    TRefreshThread() : TThread("velk-redraw") {}
    // Passes run so far (for tests and statistics).
    int Passes() const { return passes_.load(); }

    TVelkMap* Map = nullptr;  // set before Start

protected:
    void Execute() override;

private:
    std::atomic<int> passes_{0};
};

}  // namespace Velkmap
