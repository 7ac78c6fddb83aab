// Tiles fetched off a load's path: stale tiles revalidated after they were
// drawn, and cells a server asked to wait for fetched once the wait is over.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <platform/graphics/Image.h>
#include <tilepipe/TileQueue.h>

namespace Tilepipe {

// Its threads start with the first task, so a control whose tiles are all
// fresh never runs one; they sleep on a condition with the earliest task's
// time as deadline, never polling.
class TTileRefresher {
public:
    using Clock = std::chrono::steady_clock;

    // redraw: asks the control for a composing pass; any thread.
    TTileRefresher(TTileQueue& queue, Platform::TImage& layer, std::function<void()> redraw);
    ~TTileRefresher();
    TTileRefresher(const TTileRefresher&) = delete;
    TTileRefresher& operator=(const TTileRefresher&) = delete;

    // Asks the server whether the stale cached tile of job is still good: a
    // 304 renews its expiry, a 200 replaces it (and the cell, while the
    // layer's grid shows it), any failure keeps it.
    void Revalidate(const TTileJob& job);
    // Obtains the tile of a cell of a non-blocking load once when has come;
    // drawn only while the load of job.Generation is the layer's and the
    // cell still waits for it.
    void Retry(const TTileJob& job, Clock::time_point when);
    // Ends every task: waiting ones are dropped, running transfers aborted.
    // Later calls to Revalidate and Retry do nothing.
    void Stop();
    // Tasks waiting or running.
    int Pending() const;

private:
    struct TTask {
        std::shared_ptr<TTileJob> Job;
        bool Retry = false;
        Clock::time_point When{};
    };
    void Add(TTask task);
    void Run();
    void Handle(const TTask& task);

    TTileQueue& queue_;
    Platform::TImage& layer_;
    std::function<void()> redraw_;
    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::vector<TTask> tasks_;
    std::vector<std::shared_ptr<TTileJob>> running_;
    std::vector<std::thread> threads_;
    bool stopped_ = false;
};

// A fresh copy of job's tile fields and settings, for a task of its own.
std::shared_ptr<TTileJob> CopyTileJob(const TTileJob& job);

}  // namespace Tilepipe
