// Event objects and their handles.
#include <platform/core/Event.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

using Platform::TEventReset;
using Platform::TWaitResult;

// Checks events both as objects and through raw handles: how many waits one signal releases,
// waking another thread, and the use of closed handles. Three sets in a row still release one
// wait, because an event is a flag and not a count.
TEST(EventTest, AutoResetLetsOneWaitThroughAndDoesNotCount) {
    Platform::TEventObject e(TEventReset::Auto, false);
    EXPECT_EQ(e.WaitFor(0), TWaitResult::wrTimeout);
    e.SetEvent();
    e.SetEvent();
    e.SetEvent();
    EXPECT_EQ(e.WaitFor(0), TWaitResult::wrSignaled);
    EXPECT_EQ(e.WaitFor(5), TWaitResult::wrTimeout);
}

TEST(EventTest, ManualResetStaysSignalledUntilReset) {
    Platform::TEventObject e(TEventReset::Manual, true);
    EXPECT_EQ(e.WaitFor(0), TWaitResult::wrSignaled);
    // A successful wait does not clear a manual-reset event, so the second one passes too.
    EXPECT_EQ(e.WaitFor(0), TWaitResult::wrSignaled);
    e.ResetEvent();
    EXPECT_EQ(e.WaitFor(1), TWaitResult::wrTimeout);
}

TEST(EventTest, SetWakesAnInfiniteWaitOnAnotherThread) {
    const Platform::THandle h = Platform::CreateEvent(TEventReset::Auto, false);
    ASSERT_NE(h, 0u);
    ASSERT_NE(h, Platform::INVALID_HANDLE_VALUE);
    std::atomic<int> result{-1};
    std::thread waiter(
        [&] { result = static_cast<int>(Platform::WaitForSingleObject(h, Platform::INFINITE)); });
    // Gives the waiter time to block. If it starts later, the auto-reset event is still signalled
    // and the result is the same.
    Platform::Sleep(10);
    EXPECT_TRUE(Platform::SetEvent(h));
    // Joining first makes the result final and keeps the handle open while it is waited on.
    waiter.join();
    EXPECT_EQ(result.load(), static_cast<int>(TWaitResult::wrSignaled));
    EXPECT_TRUE(Platform::CloseHandle(h));
}

TEST(EventTest, ClosedOrInvalidHandleFailsAtOnce) {
    const Platform::THandle h = Platform::CreateEvent(TEventReset::Auto, true);
    EXPECT_TRUE(Platform::CloseHandle(h));
    EXPECT_FALSE(Platform::CloseHandle(h));
    EXPECT_FALSE(Platform::SetEvent(h));
    // The event was created signalled and the wait has no limit, so a handle still alive would
    // give wrSignaled.
    EXPECT_EQ(Platform::WaitForSingleObject(h, Platform::INFINITE), TWaitResult::wrError);
    EXPECT_EQ(Platform::WaitForSingleObject(Platform::INVALID_HANDLE_VALUE, 0), TWaitResult::wrError);
}

}  // namespace
