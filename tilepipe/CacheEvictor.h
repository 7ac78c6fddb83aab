// The process's background eviction: one thread for every cache folder.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Tilepipe {

// The process's background eviction: one thread for every folder, one
// eviction at a time, never on a loader's path, and only while there is
// work. Nothing waits for it: neither a control's destruction nor the
// process's end. Thread-safe.
class TCacheEvictor {
public:
    static TCacheEvictor& Process();

    // A tile of folder was used (addedBytes 0) or stored (its size). The
    // first note of a folder, or one after the last scan is five minutes
    // old, scans it; a note that brings the bytes counted since the last
    // scan over maxBytes evicts. maxBytes <= 0: nothing.
    void Note(const std::string& folder, std::int64_t maxBytes, std::uint64_t addedBytes);
    // Waits until no eviction runs or waits (tests, benchmarks).
    void WaitIdle();
    // Evictions run so far (tests).
    std::uint64_t Runs() const;
    // Forgets what is known of every folder, so the next note scans again.
    void Forget();

private:
    TCacheEvictor() = default;
    struct TFolder {
        bool Known = false;
        std::uint64_t Bytes = 0;
        std::uint64_t AddedWhileRunning = 0;
        std::int64_t MaxBytes = 0;
        std::int64_t ScannedAt = 0;  // steady seconds
        bool Queued = false;
        bool Running = false;
    };
    void Run();

    mutable std::mutex lock_;
    std::condition_variable idle_;
    std::map<std::string, TFolder, std::less<>> folders_;
    std::vector<std::string> queue_;
    bool threadAlive_ = false;  // a thread runs the loop
    std::uint64_t runs_ = 0;
};

}  // namespace Tilepipe
