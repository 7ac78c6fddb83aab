// The queue of a non-blocking load's cells.
#include <tilepipe/TileQueue.h>

#include <algorithm>

#include <platform/inet/TransferEngine.h>

namespace Tilepipe {

TTileQueue::~TTileQueue() {
    std::vector<TJobPtr> held;
    {
        const std::lock_guard<std::mutex> guard(lock_);
        held.assign(inFlight_.begin(), inFlight_.end());
        held.insert(held.end(), waiting_.begin(), waiting_.end());
        inFlight_.clear();
        waiting_.clear();
        ready_.clear();
    }
    // Without the lock: a job's end waits for its ready call, which takes it
    // (and finds the job gone).
    held.clear();
}

void TTileQueue::DownloadStarted(const TJobPtr& job) {
    {
        const std::lock_guard<std::mutex> guard(lock_);
        job->FetchStarted = true;
        if (!job->FetchReady || stopped_) return;
        ready_.push_back(job);
    }
    wake_.notify_one();
}

void TTileQueue::DownloadReady(const TTileJob* job) {
    {
        const std::lock_guard<std::mutex> guard(lock_);
        // Found in flight, the job lives for as long as the lock is held; one
        // that is not is being destroyed, and its end waits for this call.
        // No reference is taken here: the last one must never drop on the
        // engine's thread, inside the ready call of the job's own transfer.
        const auto found = std::find_if(inFlight_.begin(), inFlight_.end(),
                                        [job](const TJobPtr& held) { return held.get() == job; });
        if (found == inFlight_.end()) return;
        (*found)->FetchReady = true;
        if (!(*found)->FetchStarted || stopped_) return;
        ready_.push_back(*found);
    }
    wake_.notify_one();
}

void TTileQueue::AwaitTurn(const TTileJob& job) {
    std::unique_lock<std::mutex> lock(lock_);
    turn_.wait(lock, [&] { return stopped_ || openTurns_.empty() || *openTurns_.begin() >= job.Turn; });
}

void TTileQueue::EndTurn(const TTileJob& job) {
    {
        const std::lock_guard<std::mutex> guard(lock_);
        openTurns_.erase(job.Turn);
    }
    turn_.notify_all();
}

void TTileQueue::Wake() {
    // Made by the first hand-out, before any worker is woken, rather than by
    // the first download, which would then reach its server after the
    // downloads the other workers started meanwhile. A control that never
    // loads starts no engine.
    Platform::TTransferEngine::Process();
    // Taken so that a worker between its test and its wait cannot miss it.
    { const std::lock_guard<std::mutex> guard(lock_); }
    wake_.notify_all();
}

void TTileQueue::Stop() {
    {
        const std::lock_guard<std::mutex> guard(lock_);
        stopped_ = true;
        waiting_.clear();
        ready_.clear();
        for (const TJobPtr& job : inFlight_) job->Abort.Abort();
    }
    wake_.notify_all();
    turn_.notify_all();
}

bool TTileQueue::Stopped() const {
    const std::lock_guard<std::mutex> guard(lock_);
    return stopped_;
}

void TTileQueue::Finished(const TJobPtr& job) {
    inFlight_.erase(std::remove(inFlight_.begin(), inFlight_.end(), job), inFlight_.end());
}

}  // namespace Tilepipe
