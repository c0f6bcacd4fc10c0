// Threads: exit codes, the handle signalled at the end, detaching by closing a running handle.
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>

#include "platform/clock.h"
#include "platform/sync.h"

namespace {

// Holds a thread at a known point until the test signals go. The event is manual-reset and starts
// unsignalled, and the other members are atomic because the worker writes what the test reads. A
// Gate must outlive the thread that uses it.
struct Gate {
    wren::UniqueHandle go{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    std::atomic<DWORD> seenTid{0};
    std::atomic<bool> ran{false};
};

DWORD WaitForGate(LPVOID arg) {
    auto* gate = static_cast<Gate*>(arg);
    gate->seenTid = GetCurrentThreadId();
    WaitForSingleObject(gate->go.get(), INFINITE);
    // This is the thread's last access to the gate, so a test that has seen ran become true may
    // let the gate go out of scope.
    gate->ran = true;
    return 42;
}

TEST(ThreadTest, HandleIsSignalledWithTheExitCodeWhenTheThreadEnds) {
    Gate gate;
    DWORD tid = 0;
    wren::UniqueHandle thread(CreateThread(nullptr, 0, WaitForGate, &gate, 0, &tid));
    ASSERT_TRUE(thread);
    EXPECT_NE(tid, 0u);
    EXPECT_NE(tid, GetCurrentThreadId());

    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread.get(), &code));
    // The closed gate keeps the thread from ending, so this check and the time-out below do not
    // depend on scheduling.
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(WaitForSingleObject(thread.get(), 0), WAIT_TIMEOUT);

    SetEvent(gate.go.get());
    EXPECT_EQ(WaitForSingleObject(thread.get(), INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(thread.get(), 0), WAIT_OBJECT_0);  // stays signalled
    EXPECT_TRUE(GetExitCodeThread(thread.get(), &code));
    EXPECT_EQ(code, 42u);
    EXPECT_EQ(gate.seenTid.load(), tid);  // the id CreateThread gave is the thread's own
}

TEST(ThreadTest, ClosingARunningThreadsHandleDetachesIt) {
    Gate gate;
    HANDLE thread = CreateThread(nullptr, 64 * 1024, WaitForGate, &gate, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    EXPECT_TRUE(CloseHandle(thread));
    DWORD code = 0;
    // The thread still stands at the gate, so it is the closed handle that is refused, not a
    // finished thread.
    EXPECT_FALSE(GetExitCodeThread(thread, &code));
    SetEvent(gate.go.get());
    while (!gate.ran) Sleep(1);
}

TEST(ThreadTest, HandleIsSignalledWhenTheThreadExitsEarly) {
    // pthread_exit skips the normal return from the thread function, so the handle must be
    // signalled by some other route than that return.
    auto exiting = [](LPVOID) -> DWORD { pthread_exit(nullptr); };
    wren::UniqueHandle thread(CreateThread(nullptr, 0, exiting, nullptr, 0, nullptr));
    ASSERT_TRUE(thread);
    EXPECT_EQ(WaitForSingleObject(thread.get(), INFINITE), WAIT_OBJECT_0);
    // Starts as the value that must not come back, so a call that leaves code untouched fails the
    // last check.
    DWORD code = STILL_ACTIVE;
    EXPECT_TRUE(GetExitCodeThread(thread.get(), &code));
    EXPECT_NE(code, STILL_ACTIVE);
}

TEST(ThreadTest, RefusesWhatItCannotDo) {
    SetLastError(0);
    EXPECT_EQ(CreateThread(nullptr, 0, nullptr, nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    Gate gate;
    // A suspended start is refused outright; ignoring the flag would let the thread run before its
    // creator expects it.
    EXPECT_EQ(CreateThread(nullptr, 0, WaitForGate, &gate, CREATE_SUSPENDED, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
}

TEST(ThreadTest, IdsAreTheKernelOnes) {
    EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(getpid()));
    EXPECT_EQ(GetCurrentThreadId(), static_cast<DWORD>(gettid()));
}

}  // namespace
