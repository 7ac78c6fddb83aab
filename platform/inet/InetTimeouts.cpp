// Time limits of the Internet client.
#include <platform/inet/InetTimeouts.h>

#include <mutex>

namespace Platform {

namespace {

// Keeps one process-wide set of time limits behind a mutex; reading and replacing copy the whole
// struct under it, so no reader sees a half-written mix of limits.
std::mutex& TimeoutsLock() {
    static std::mutex lock;
    return lock;
}

TInetTimeouts& CurrentTimeouts() {
    static TInetTimeouts timeouts;
    return timeouts;
}

}  // namespace

TInetTimeouts DefaultInetTimeouts() {
    std::lock_guard<std::mutex> guard(TimeoutsLock());
    return CurrentTimeouts();
}

void SetDefaultInetTimeouts(const TInetTimeouts& timeouts) {
    std::lock_guard<std::mutex> guard(TimeoutsLock());
    CurrentTimeouts() = timeouts;
}

}  // namespace Platform
