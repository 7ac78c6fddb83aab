// A stop signal for transfers in progress, given from any thread.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

namespace Platform {

// Requests opened with a token watch it: once Abort is called, each of them
// fails with EInetError ("... aborted") within milliseconds, whether it is
// connecting, waiting for headers or reading its body, and so does every
// request opened with the token afterwards. A token is never reset; it must
// outlive the requests opened with it.
class TInetAbort {
public:
    TInetAbort() = default;
    TInetAbort(const TInetAbort&) = delete;
    TInetAbort& operator=(const TInetAbort&) = delete;

    // Thread-safe; calling it again does nothing more.
    void Abort();
    bool Aborted() const { return aborted_.load(std::memory_order_acquire); }

private:
    friend class TInetRequest;
    // A request's transfer driver (libcurl's multi handle), woken by Abort;
    // watched once per request, so one driver may be listed several times.
    void Watch(void* driver);
    void Unwatch(void* driver);

    std::atomic<bool> aborted_{false};
    std::mutex lock_;
    std::vector<void*> watching_;
};

}  // namespace Platform
