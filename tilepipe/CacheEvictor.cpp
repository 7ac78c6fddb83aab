// The process's background eviction thread.
#include <tilepipe/CacheEvictor.h>

#include <algorithm>
#include <chrono>

#include <tilepipe/CacheEviction.h>

namespace Tilepipe {

TCacheEvictor& TCacheEvictor::Process() {
    // Never destroyed, and its thread never joined: a process's end must not
    // wait for a sweep of a slow or hostile folder. The thread ends with the
    // process, and a sweep cut short leaves only whole files behind.
    static TCacheEvictor* const evictor = new TCacheEvictor;
    return *evictor;
}

namespace {

std::int64_t SteadySeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A folder's last scan is trusted this long: other processes add tiles the
// count here never sees.
constexpr std::int64_t kRescanSeconds = 300;

}  // namespace

void TCacheEvictor::Note(const std::string& folder, std::int64_t maxBytes, std::uint64_t addedBytes) {
    if (maxBytes <= 0) return;
    {
        const std::lock_guard<std::mutex> guard(lock_);
        auto it = folders_.find(folder);
        if (it == folders_.end()) it = folders_.emplace(folder, TFolder{}).first;
        TFolder& f = it->second;
        f.MaxBytes = maxBytes;
        if (f.Running) {
            f.AddedWhileRunning += addedBytes;
            return;
        }
        f.Bytes += addedBytes;
        if (f.Queued) return;
        const bool due = !f.Known || SteadySeconds() - f.ScannedAt >= kRescanSeconds ||
                         f.Bytes > static_cast<std::uint64_t>(maxBytes);
        if (!due) return;
        f.Queued = true;
        queue_.push_back(folder);
        if (!threadAlive_) {
            threadAlive_ = true;
            std::thread([this] { Run(); }).detach();
        }
    }
}

void TCacheEvictor::Run() {
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
        // Gone once the queue is empty: a process whose controls are all
        // destroyed keeps no thread of ours.
        if (queue_.empty()) {
            threadAlive_ = false;
            return;
        }
        const std::string folder = queue_.front();
        queue_.erase(queue_.begin());
        TFolder& f = folders_[folder];
        f.Queued = false;
        f.Running = true;
        f.AddedWhileRunning = 0;
        const auto maxBytes = static_cast<std::uint64_t>(f.MaxBytes);
        guard.unlock();
        TEvictionResult r;
        try {
            r = EvictCache(folder, maxBytes);
        } catch (...) {
            // Nothing to report to: the next note tries again.
        }
        guard.lock();
        TFolder& done = folders_[folder];
        done.Running = false;
        ++runs_;
        if (!r.Busy) {
            done.Known = true;
            done.Bytes = r.BytesAfter + done.AddedWhileRunning;
        }
        done.ScannedAt = SteadySeconds();
        if (queue_.empty()) idle_.notify_all();
    }
}

void TCacheEvictor::WaitIdle() {
    std::unique_lock<std::mutex> guard(lock_);
    idle_.wait(guard, [this] {
        if (!queue_.empty()) return false;
        return std::none_of(folders_.begin(), folders_.end(), [](const auto& f) { return f.second.Running; });
    });
}

std::uint64_t TCacheEvictor::Runs() const {
    const std::lock_guard<std::mutex> guard(lock_);
    return runs_;
}

void TCacheEvictor::Forget() {
    const std::lock_guard<std::mutex> guard(lock_);
    for (auto& [name, f] : folders_) {
        f.Known = false;
        f.Bytes = 0;
    }
}

}  // namespace Tilepipe
