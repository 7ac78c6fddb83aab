// Stopping transfers from another thread: the flag, and a wake-up of every
// transfer that sleeps in its socket wait.
#include <platform/inet/InetAbort.h>

#include <algorithm>

#include <curl/curl.h>

namespace Platform {

void TInetAbort::Abort() {
    aborted_.store(true, std::memory_order_release);
    const std::lock_guard<std::mutex> guard(lock_);
    // Under the lock: a request unwatches before its driver goes, so every
    // handle here is alive.
    for (void* driver : watching_) curl_multi_wakeup(static_cast<CURLM*>(driver));
}

void TInetAbort::Watch(void* driver) {
    const std::lock_guard<std::mutex> guard(lock_);
    watching_.push_back(driver);
}

void TInetAbort::Unwatch(void* driver) {
    const std::lock_guard<std::mutex> guard(lock_);
    // One entry only: requests on one driver each watch it once.
    const auto it = std::find(watching_.begin(), watching_.end(), driver);
    if (it != watching_.end()) watching_.erase(it);
}

}  // namespace Platform
