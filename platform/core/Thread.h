// Threads with a cooperative stop request, and Synchronize: running a call
// on the main thread, which serves such calls in CheckSynchronize.
#pragma once

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace Platform {

enum class TThreadStartMode { Running, Suspended };

// A thread whose body is Execute. It is started only once fully built (see
// CreateThread), asked to stop with Terminate, and joined by WaitFor. An
// exception escaping Execute is kept in FatalException; the thread ends
// cleanly. Free a thread through TThreadPtr, which terminates and waits
// before it destroys, so Execute never runs on a half-destroyed object.
class TThread {
public:
    virtual ~TThread();
    TThread(const TThread&) = delete;
    TThread& operator=(const TThread&) = delete;

    // Starts a suspended thread; raises EThreadError when it was started
    // already or the system cannot create a thread.
    void Start();
    // Sets the stop request that Execute looks at through Terminated.
    void Terminate();
    bool Terminated() const { return terminated_.load(std::memory_order_acquire); }
    // Waits until Execute has ended. On the main thread it serves Synchronize
    // calls meanwhile, so a thread that synchronises while being stopped ends.
    // Returns at once for a thread that was never started.
    void WaitFor();
    bool Started() const { return started_; }
    bool Finished() const { return finished_.load(std::memory_order_acquire); }
    std::exception_ptr FatalException() const;
    const std::string& ThreadName() const { return name_; }

protected:
    // name: shown by debuggers (at most 15 bytes are kept by the system).
    explicit TThread(std::string name = {});
    virtual void Execute() = 0;
    // Runs method on the main thread and waits until it has run; on the main
    // thread it runs at once. An exception of method is raised here again.
    static void Synchronize(const std::function<void()>& method);

private:
    void Body();

    std::string name_;
    std::thread thread_;
    std::atomic<bool> terminated_{false};
    std::atomic<bool> finished_{false};
    bool started_ = false;
    std::mutex joinMutex_;
    mutable std::mutex errorMutex_;
    std::exception_ptr fatal_;
};

// Deleter that frees a thread as its owner expects: stop request, wait, delete.
struct TThreadFree {
    void operator()(TThread* thread) const;
};
template <class T>
using TThreadPtr = std::unique_ptr<T, TThreadFree>;

// Creates a thread object; with Running it starts once construction is done.
template <class T, class... Args>
TThreadPtr<T> CreateThread(TThreadStartMode mode, Args&&... args) {
    TThreadPtr<T> thread(new T(std::forward<Args>(args)...));
    if (mode == TThreadStartMode::Running) thread->Start();
    return thread;
}

// Runs the Synchronize calls queued for the main thread, waiting up to
// timeoutMs for the first; true when at least one ran. Only the main thread
// may call it (EThreadError otherwise); an event loop calls it regularly.
bool CheckSynchronize(int timeoutMs = 0);

// Queues method to run on the main thread in a later CheckSynchronize and
// returns at once; safe on any thread, the main thread included. An
// exception of method is raised by the CheckSynchronize that ran it. owner
// names the calls for RemoveQueued (may be null).
void QueueOnMainThread(const void* owner, std::function<void()> method);
// Drops the queued calls of owner that have not run: an object that queues
// calls about itself removes them before it goes.
void RemoveQueued(const void* owner);
// Called on the queuing thread whenever a call is queued for the main
// thread (Synchronize or QueueOnMainThread), so an event loop that sleeps in
// its own wait can be woken to call CheckSynchronize; empty to remove. It
// runs after the call is in the queue and outside the queue's lock, so it may
// look at the queue (HasQueuedForMainThread) while others queue and the main
// thread runs calls; it must not call SetMainThreadWakeup, which waits for it.
// Calls of it may run on several threads at once. Once this returns, no call
// of the function replaced is running; calls of the new one may already be.
void SetMainThreadWakeup(std::function<void()> wake);
// True when calls wait for the main thread.
bool HasQueuedForMainThread();

// The main thread is the process's first thread, the user interface's.
bool IsMainThread();

}  // namespace Platform
