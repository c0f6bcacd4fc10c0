// Events, semaphores, handle lifetime and critical sections.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/sync.h"

namespace {

TEST(HandleTest, ClosingAnUnknownOrClosedHandleFails) {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    EXPECT_TRUE(CloseHandle(event));
    for (HANDLE bad : {event, static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE,
                       reinterpret_cast<HANDLE>(0x12345)}) {
        // Cleared in each round so that the code left by the previous handle cannot satisfy the
        // check.
        SetLastError(0);
        EXPECT_FALSE(CloseHandle(bad));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    }
}

TEST(HandleTest, WaitOnABadHandleFails) {
    // Created signalled, so a wait that still reached the closed event would return WAIT_OBJECT_0
    // and not WAIT_FAILED.
    HANDLE event = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    CloseHandle(event);
    SetLastError(0);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(SetEvent(event));
}

// Both handles are open, so a call has to look at the kind of object behind a handle before using
// it. ReleaseSemaphore on an event reports the same code as a bad handle.
TEST(HandleTest, CallsOnTheWrongKindOfObjectFail) {
    wren::UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    wren::UniqueHandle sem(CreateSemaphoreW(nullptr, 0, 1, nullptr));
    SetLastError(0);
    EXPECT_FALSE(ReleaseSemaphore(event.get(), 1, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(SetEvent(sem.get()));
    DWORD code = 0;
    EXPECT_FALSE(GetExitCodeThread(event.get(), &code));
}

// A call that passes a name gets null and ERROR_NOT_SUPPORTED rather than an unnamed object, so
// callers have to pass null.
TEST(HandleTest, NamedObjectsAreRefused) {
    SetLastError(0);
    EXPECT_EQ(CreateEventA(nullptr, TRUE, FALSE, "name"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_SUPPORTED));
    EXPECT_EQ(CreateSemaphoreW(nullptr, 0, 1, u"name"), nullptr);
}

// The second argument of CreateEventW picks the kind: with FALSE a successful wait clears the
// signal, with TRUE the event stays set until ResetEvent. Both events start signalled through the
// third argument, and a timeout of 0 turns each wait into a poll.
TEST(EventTest, AutoResetReleasesOneWaitManualResetStaysSet) {
    wren::UniqueHandle autoEvent(CreateEventW(nullptr, FALSE, TRUE, nullptr));
    wren::UniqueHandle manual(CreateEventW(nullptr, TRUE, TRUE, nullptr));
    EXPECT_EQ(WaitForSingleObject(autoEvent.get(), 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(autoEvent.get(), 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(manual.get(), 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(manual.get(), 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ResetEvent(manual.get()));
    EXPECT_EQ(WaitForSingleObject(manual.get(), 0), WAIT_TIMEOUT);
    EXPECT_TRUE(SetEvent(autoEvent.get()));
    EXPECT_TRUE(SetEvent(autoEvent.get()));  // setting twice still releases one wait
    EXPECT_EQ(WaitForSingleObject(autoEvent.get(), 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(autoEvent.get(), 0), WAIT_TIMEOUT);
}

TEST(EventTest, SetFromAnotherThreadWakesAnInfiniteWait) {
    wren::UniqueHandle event(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    // The thread may set the event before or after the wait begins. Either order works, because
    // the signal stays until a wait consumes it.
    std::thread setter([&] { SetEvent(event.get()); });
    EXPECT_EQ(WaitForSingleObject(event.get(), INFINITE), WAIT_OBJECT_0);
    // Joining here keeps the event open for as long as the thread uses it; destroying a thread
    // that is still joinable would also end the program.
    setter.join();
}

// The count starts at 2 with a maximum of 3. Two waits bring it to 0, a post of 2 makes it 2, the
// refused post leaves it there, and a post of 1 fills it to 3, which the closing loop drains.
TEST(SemaphoreTest, CountsDownAndRefusesPostsBeyondTheMaximum) {
    wren::UniqueHandle sem(CreateSemaphoreW(nullptr, 2, 3, nullptr));
    EXPECT_EQ(WaitForSingleObject(sem.get(), 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(sem.get(), 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(sem.get(), 0), WAIT_TIMEOUT);

    // -1 is no possible count, so the 0 below must have been written by the call.
    LONG previous = -1;
    EXPECT_TRUE(ReleaseSemaphore(sem.get(), 2, &previous));
    EXPECT_EQ(previous, 0);
    SetLastError(0);
    EXPECT_FALSE(ReleaseSemaphore(sem.get(), 2, &previous));  // 2 + 2 > 3
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TOO_MANY_POSTS));
    EXPECT_TRUE(ReleaseSemaphore(sem.get(), 1, &previous));  // the failed post changed nothing
    EXPECT_EQ(previous, 2);
    EXPECT_FALSE(ReleaseSemaphore(sem.get(), 1, nullptr));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(WaitForSingleObject(sem.get(), 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(sem.get(), 0), WAIT_TIMEOUT);
}

TEST(SemaphoreTest, InvalidCountsAreRefused) {
    struct Case {
        LONG initial, maximum;
    };
    // The maximum must be at least 1, which {0, 0} and {0, -2} break, and the initial count must
    // lie between 0 and the maximum, which {-1, 3} and {4, 3} break.
    for (Case c : {Case{0, 0}, Case{-1, 3}, Case{4, 3}, Case{0, -2}}) {
        SetLastError(0);
        EXPECT_EQ(CreateSemaphoreW(nullptr, c.initial, c.maximum, nullptr), nullptr)
            << c.initial << "/" << c.maximum;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    }
    // The maximum is the largest LONG, so once the semaphore is full, adding 1 in LONG arithmetic
    // before comparing would overflow.
    wren::UniqueHandle sem(CreateSemaphoreW(nullptr, 0, 0x7FFFFFFF, nullptr));
    EXPECT_FALSE(ReleaseSemaphore(sem.get(), 0, nullptr));
    EXPECT_FALSE(ReleaseSemaphore(sem.get(), -1, nullptr));
    EXPECT_TRUE(ReleaseSemaphore(sem.get(), 0x7FFFFFFF, nullptr));
    EXPECT_FALSE(ReleaseSemaphore(sem.get(), 1, nullptr));  // no overflow past the maximum
}

TEST(CriticalSectionTest, IsRecursiveAndExcludesOtherThreads) {
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    EnterCriticalSection(&cs);
    EXPECT_TRUE(TryEnterCriticalSection(&cs));  // same thread again
    // Starts as TRUE so that the FALSE expected below must come from the other thread.
    std::atomic<BOOL> otherGot{TRUE};
    std::thread([&] { otherGot = TryEnterCriticalSection(&cs); }).join();
    EXPECT_FALSE(otherGot);
    // Entered twice, so left twice: the section stays owned until the leaves match the enters.
    LeaveCriticalSection(&cs);
    LeaveCriticalSection(&cs);
    // This attempt should succeed, and the thread must then leave the section itself, since
    // ownership belongs to the thread that entered.
    std::thread([&] {
        otherGot = TryEnterCriticalSection(&cs);
        if (otherGot)
            LeaveCriticalSection(&cs);
    }).join();
    EXPECT_TRUE(otherGot);
    DeleteCriticalSection(&cs);
}

TEST(CriticalSectionTest, GuardsACounterUnderContention) {
    CRITICAL_SECTION cs;
    InitializeCriticalSection(&cs);
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) {
                // Held for one increment and released at the end of the iteration. counter is a
                // plain long, so without the lock the threads would race and updates could be
                // lost; 4 threads times 10000 must give exactly 40000.
                wren::CriticalSectionLock lock(cs);
                ++counter;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(counter, 40000);
    DeleteCriticalSection(&cs);
}

}  // namespace
