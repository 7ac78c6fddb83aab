// The background fetches of the control: revalidations and retries.
#include <tilepipe/TileRefresher.h>

#include <algorithm>

#include <platform/graphics/Canvas.h>
#include <tilepipe/LoadThread.h>

namespace Tilepipe {

namespace {

// @option kRefresherThreads = 5: as many as loader workers, so that a view
// of stale tiles is revalidated in the time a cold load would take.
constexpr std::size_t kRefresherThreads = 5;

}  // namespace

std::shared_ptr<TTileJob> CopyTileJob(const TTileJob& job) {
    auto copy = std::make_shared<TTileJob>();
    copy->filename = job.filename;
    copy->xtile = job.xtile;
    copy->ytile = job.ytile;
    copy->zoom = job.zoom;
    copy->Settings = job.Settings;
    copy->Generation = job.Generation;
    copy->x = job.x;
    copy->y = job.y;
    return copy;
}

TTileRefresher::TTileRefresher(TTileQueue& queue, Platform::TImage& layer, std::function<void()> redraw)
    : queue_(queue), layer_(layer), redraw_(std::move(redraw)) {}

TTileRefresher::~TTileRefresher() { Stop(); }

void TTileRefresher::Stop() {
    std::vector<std::thread> threads;
    {
        const std::lock_guard<std::mutex> guard(lock_);
        stopped_ = true;
        tasks_.clear();
        for (const auto& job : running_) job->Abort.Abort();
        threads.swap(threads_);
    }
    wake_.notify_all();
    for (std::thread& t : threads) t.join();
}

int TTileRefresher::Pending() const {
    const std::lock_guard<std::mutex> guard(lock_);
    return static_cast<int>(tasks_.size() + running_.size());
}

void TTileRefresher::Revalidate(const TTileJob& job) { Add({CopyTileJob(job), false, Clock::now()}); }

void TTileRefresher::Retry(const TTileJob& job, Clock::time_point when) {
    Add({CopyTileJob(job), true, when});
}

void TTileRefresher::Add(TTask task) {
    {
        const std::lock_guard<std::mutex> guard(lock_);
        if (stopped_) return;
        tasks_.push_back(std::move(task));
        const std::size_t busy = running_.size() + tasks_.size();
        if (threads_.size() < kRefresherThreads && threads_.size() < busy) {
            threads_.emplace_back([this] { Run(); });
        }
    }
    wake_.notify_one();
}

void TTileRefresher::Run() {
    std::unique_lock<std::mutex> lock(lock_);
    while (!stopped_) {
        if (tasks_.empty()) {
            wake_.wait(lock);
            continue;
        }
        // The earliest task first; a later one waits for its time.
        const auto next = std::min_element(tasks_.begin(), tasks_.end(),
                                           [](const TTask& a, const TTask& b) { return a.When < b.When; });
        if (next->When > Clock::now()) {
            // A copy: a task added while this waits may move the vector.
            const Clock::time_point when = next->When;
            wake_.wait_until(lock, when);
            continue;
        }
        TTask task = std::move(*next);
        tasks_.erase(next);
        running_.push_back(task.Job);
        lock.unlock();
        try {
            Handle(task);
        } catch (...) {
            // A failed refresh keeps what the cell and the cache hold.
        }
        lock.lock();
        running_.erase(std::remove(running_.begin(), running_.end(), task.Job), running_.end());
    }
}

void TTileRefresher::Handle(const TTask& task) {
    const TTileJob& job = *task.Job;
    Platform::TPngImage image;
    const TTileResult result = task.Retry ? TLoadThread::ObtainTile(job, image)
                                          : TLoadThread::RevalidateTile(job, image);
    if (result.Outcome == TTileOutcome::BackedOff) {
        // Asked to wait again: the same task, after the new wait.
        Add({task.Job, task.Retry, Clock::now() + std::chrono::seconds(std::max<std::int64_t>(1, result.WaitSeconds))});
        return;
    }
    if (!result.HasImage || (!task.Retry && result.Outcome != TTileOutcome::Downloaded)) return;
    bool drawn = false;
    {
        Platform::TCanvasLock canvas(layer_.Canvas());
        const std::lock_guard<std::mutex> guard(queue_.Lock());
        TGridState& grid = queue_.Grid();
        // A tile fitted to the cells of another device scale is not this grid's.
        if (grid.Holds(job.zoom, job.xtile, job.ytile) && grid.CellSide == job.Settings.CellSide) {
            const auto i = static_cast<std::size_t>(grid.Index(job.xtile, job.ytile));
            // A revalidated tile replaces the one the cell shows; a retried
            // one fills the cell its own load left waiting.
            const bool wanted = task.Retry ? grid.Generation == job.Generation && !grid.Drawn[i] : grid.Drawn[i];
            if (wanted) {
                layer_.Canvas().Draw((job.xtile - grid.tx0) * job.Settings.CellSide,
                                    (job.ytile - grid.ty0) * job.Settings.CellSide, image);
                grid.Drawn[i] = true;
                drawn = true;
            }
        }
    }
    if (drawn && redraw_) redraw_();
}

}  // namespace Tilepipe
