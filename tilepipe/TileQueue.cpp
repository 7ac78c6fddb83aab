// The queue of a non-blocking load's cells.
#include <tilepipe/TileQueue.h>

#include <algorithm>

namespace Tilepipe {

void TTileQueue::Wake() {
    // Taken so that a worker between its test and its wait cannot miss it.
    { const std::lock_guard<std::mutex> guard(lock_); }
    wake_.notify_all();
}

void TTileQueue::Stop() {
    {
        const std::lock_guard<std::mutex> guard(lock_);
        stopped_ = true;
        waiting_.clear();
        for (const TJobPtr& job : inFlight_) job->Abort.Abort();
    }
    wake_.notify_all();
}

bool TTileQueue::Stopped() const {
    const std::lock_guard<std::mutex> guard(lock_);
    return stopped_;
}

void TTileQueue::Finished(const TJobPtr& job) {
    inFlight_.erase(std::remove(inFlight_.begin(), inFlight_.end(), job), inFlight_.end());
}

}  // namespace Tilepipe
