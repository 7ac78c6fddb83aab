// Threads: start modes, stop requests, Synchronize and the main thread's
// WaitFor serving it, kept exceptions.
#include <platform/core/Thread.h>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include <platform/core/Event.h>
#include <platform/core/Exceptions.h>

namespace {

using Platform::TThreadStartMode;

class Counter : public Platform::TThread {
public:
    Counter() : TThread("test-counter") {}
    std::atomic<int> passes{0};

protected:
    void Execute() override {
        while (!Terminated()) {
            ++passes;
            Platform::Sleep(1);
        }
    }
};

TEST(ThreadTest, SuspendedThreadRunsOnlyAfterStart) {
    auto t = Platform::CreateThread<Counter>(TThreadStartMode::Suspended);
    Platform::Sleep(20);
    EXPECT_EQ(t->passes.load(), 0);
    EXPECT_FALSE(t->Started());
    t->Start();
    while (t->passes.load() == 0) Platform::Sleep(1);
    EXPECT_THROW(t->Start(), Platform::EThreadError);
    t->Terminate();
    t->WaitFor();
    EXPECT_TRUE(t->Finished());
}

TEST(ThreadTest, FreeingAThreadStopsAndJoinsIt) {
    auto t = Platform::CreateThread<Counter>(TThreadStartMode::Running);
    while (t->passes.load() == 0) Platform::Sleep(1);
    t.reset();  // must return: terminate, then wait
    SUCCEED();
}

class Synchroniser : public Platform::TThread {
public:
    std::atomic<int> ranOnMain{0};
    std::atomic<bool> syncError{false};

protected:
    void Execute() override {
        while (!Terminated()) {
            Synchronize([this] {
                if (Platform::IsMainThread()) ++ranOnMain;
            });
        }
        // One more call after the stop request: WaitFor on the main thread
        // must serve it or the two threads wait for each other.
        Synchronize([this] { ++ranOnMain; });
        try {
            Synchronize([] { throw std::runtime_error("inside"); });
        } catch (const std::runtime_error&) {
            syncError = true;
        }
    }
};

TEST(ThreadTest, SynchronizeRunsOnTheMainThreadAndWaitForServesIt) {
    auto t = Platform::CreateThread<Synchroniser>(TThreadStartMode::Running);
    while (t->ranOnMain.load() < 3) Platform::CheckSynchronize(10);
    t->Terminate();
    t->WaitFor();
    EXPECT_TRUE(t->Finished());
    EXPECT_GE(t->ranOnMain.load(), 4);
    EXPECT_TRUE(t->syncError.load()) << "an exception of the synchronised call reaches the caller";
    EXPECT_FALSE(Platform::CheckSynchronize(0));
}

class Thrower : public Platform::TThread {
protected:
    void Execute() override { throw Platform::ERangeError("boom"); }
};

TEST(ThreadTest, ExceptionEscapingExecuteIsKept) {
    auto t = Platform::CreateThread<Thrower>(TThreadStartMode::Running);
    t->WaitFor();
    ASSERT_TRUE(t->FatalException());
    EXPECT_THROW(std::rethrow_exception(t->FatalException()), Platform::ERangeError);
}

TEST(ThreadTest, CheckSynchronizeBelongsToTheMainThread) {
    std::atomic<bool> raised{false};
    std::thread other([&] {
        try {
            Platform::CheckSynchronize(0);
        } catch (const Platform::EThreadError&) {
            raised = true;
        }
    });
    other.join();
    EXPECT_TRUE(raised.load());
}

TEST(ThreadTest, QueuedCallsRunInOrderOnTheMainThreadAndWakeTheLoop) {
    std::atomic<int> wakes{0};
    Platform::SetMainThreadWakeup([&] { ++wakes; });
    std::vector<int> order;
    const int owner = 0;
    const int other = 0;
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i) {
            Platform::QueueOnMainThread(&owner, [&order, i] {
                EXPECT_TRUE(Platform::IsMainThread());
                order.push_back(i);
            });
        }
        Platform::QueueOnMainThread(&other, [&order] { order.push_back(99); });
    });
    worker.join();
    Platform::SetMainThreadWakeup({});
    EXPECT_EQ(wakes.load(), 4) << "each queued call wakes the loop once";
    EXPECT_TRUE(order.empty()) << "queuing returns before the call runs";
    EXPECT_TRUE(Platform::HasQueuedForMainThread());
    // A removed owner's calls never run; the others do, in order.
    Platform::RemoveQueued(&other);
    EXPECT_TRUE(Platform::CheckSynchronize(0));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    EXPECT_FALSE(Platform::HasQueuedForMainThread());
}

TEST(ThreadTest, AQueuedCallsExceptionReachesTheLoopAfterTheOthersRan) {
    int ran = 0;
    Platform::QueueOnMainThread(nullptr, [] { throw Platform::ERangeError("from a handler"); });
    Platform::QueueOnMainThread(nullptr, [&ran] { ++ran; });
    EXPECT_THROW(Platform::CheckSynchronize(0), Platform::ERangeError);
    EXPECT_EQ(ran, 1);
    EXPECT_FALSE(Platform::CheckSynchronize(0));
}

}  // namespace
