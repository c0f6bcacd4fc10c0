// Wait semantics: any-of, all-of, time-outs on the fake clock, signals during the grace.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/clock.h"
#include "platform/sync.h"

namespace {

SYSTEMTIME Noon() {
    SYSTEMTIME t{};
    t.wYear = 2024;
    t.wMonth = 3;
    t.wDay = 1;
    t.wHour = 12;
    return t;
}

// Runs each test on a fake clock that starts at tick 5000. A timed wait then gives real threads a
// short real-time grace to signal, and if none does, moves the fake clock to its deadline itself.
class FakeClockWaitTest : public ::testing::Test {
  protected:
    // Tests that change the real grace give the next test the one they found.
    void TearDown() override { wren::SetFakeWaitGraceMs(previousGraceMs_); }
    // Must be declared before override_, which is given this clock: members are destroyed in
    // reverse order, so the override goes while the clock still exists.
    wren::FakeClock clock_{Noon(), 5000};
    wren::ScopedClockOverride override_{clock_};
    // Read while the fixture is built, before a test body can change the grace, so TearDown has
    // the right value to restore.
    const DWORD previousGraceMs_ = wren::FakeWaitGraceMs();
};

// The counts start at a = 0 and b = 1, with c signalled. The first wait takes b (index 1), the
// second takes c (index 2) and resets it, and the third finds nothing.
TEST(WaitTest, AnyOfPicksTheLowestSignalledIndexAndConsumesOnlyIt) {
    wren::UniqueHandle a(CreateSemaphoreW(nullptr, 0, 5, nullptr));
    wren::UniqueHandle b(CreateSemaphoreW(nullptr, 1, 5, nullptr));
    wren::UniqueHandle c(CreateEventW(nullptr, FALSE, TRUE, nullptr));
    HANDLE handles[] = {a.get(), b.get(), c.get()};
    EXPECT_EQ(WaitForMultipleObjects(3, handles, FALSE, 0), WAIT_OBJECT_0 + 1);
    // b was consumed, c was not.
    EXPECT_EQ(WaitForMultipleObjects(3, handles, FALSE, 0), WAIT_OBJECT_0 + 2);
    EXPECT_EQ(WaitForMultipleObjects(3, handles, FALSE, 0), WAIT_TIMEOUT);
    ReleaseSemaphore(a.get(), 1, nullptr);
    SetEvent(c.get());
    // Both a and c are signalled now, and the lower index wins. The next line shows that c was
    // left signalled.
    EXPECT_EQ(WaitForMultipleObjects(3, handles, FALSE, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(c.get(), 0), WAIT_OBJECT_0);
}

TEST(WaitTest, AllOfTakesNothingUntilEveryObjectIsSignalled) {
    wren::UniqueHandle sem(CreateSemaphoreW(nullptr, 1, 5, nullptr));
    wren::UniqueHandle event(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    HANDLE handles[] = {sem.get(), event.get()};
    EXPECT_EQ(WaitForMultipleObjects(2, handles, TRUE, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(sem.get(), 0), WAIT_OBJECT_0);  // the count was left alone
    // Gives back the count that the check above took, so both objects can be ready for the next
    // wait-all.
    ReleaseSemaphore(sem.get(), 1, nullptr);
    SetEvent(event.get());
    EXPECT_EQ(WaitForMultipleObjects(2, handles, TRUE, 0), WAIT_OBJECT_0);
    // Success takes from both objects together: the semaphore is back at 0 and the auto-reset
    // event is unsignalled.
    EXPECT_EQ(WaitForSingleObject(sem.get(), 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_TIMEOUT);
}

TEST(WaitTest, AllOfCompletesWhenTheLastObjectIsSignalledElsewhere) {
    wren::UniqueHandle first(CreateEventW(nullptr, TRUE, TRUE, nullptr));
    wren::UniqueHandle second(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    HANDLE handles[] = {first.get(), second.get()};
    std::thread setter([&] { SetEvent(second.get()); });
    // The setter may run before or during this wait, and both orders must succeed. A lost wake-up
    // would show as a hang, since there is no time-out.
    EXPECT_EQ(WaitForMultipleObjects(2, handles, TRUE, INFINITE), WAIT_OBJECT_0);
    setter.join();
}

// The scan worker's handshake: two semaphores pass three slots back and forth, and a stop event.
TEST(WaitTest, SemaphoreRingHandsOverEverySlotInOrder) {
    constexpr int kItems = 20000;
    // Each slot is counted by one of the two semaphores or is in the hands of one thread, so
    // neither count can pass 3. The producer takes from freeSlots and gives to filledSlots, and
    // the consumer does the reverse.
    wren::UniqueHandle freeSlots(CreateSemaphoreW(nullptr, 3, 3, nullptr));
    wren::UniqueHandle filledSlots(CreateSemaphoreW(nullptr, 0, 3, nullptr));
    wren::UniqueHandle stop(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    int ring[3] = {};
    std::thread producer([&] {
        // freeSlots stands first, so when both are signalled the slot wins and WAIT_OBJECT_0 means
        // a slot was obtained; other results end the producer.
        HANDLE waits[] = {freeSlots.get(), stop.get()};
        for (int i = 0; i < kItems; ++i) {
            if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0)
                return;
            // The ring holds plain ints, so the write must come before the release that hands the
            // slot over. Item 4 goes to slot 1, which is free again once item 1 has been read.
            ring[i % 3] = i;
            ReleaseSemaphore(filledSlots.get(), 1, nullptr);
        }
    });
    int next = 0;
    bool inOrder = true;
    while (next < kItems) {
        ASSERT_EQ(WaitForSingleObject(filledSlots.get(), INFINITE), WAIT_OBJECT_0);
        // The slot is read before freeSlots is released; after that the producer may overwrite it.
        inOrder = inOrder && ring[next % 3] == next;
        ++next;
        ASSERT_TRUE(ReleaseSemaphore(freeSlots.get(), 1, nullptr));
    }
    SetEvent(stop.get());
    producer.join();
    EXPECT_TRUE(inOrder);
    // The count already stands at its maximum of 3, so one more release must fail rather than
    // raise it.
    EXPECT_FALSE(ReleaseSemaphore(freeSlots.get(), 1, nullptr));  // all three are free again
    EXPECT_EQ(WaitForSingleObject(filledSlots.get(), 0), WAIT_TIMEOUT);
}

TEST(WaitTest, BadArgumentsFail) {
    wren::UniqueHandle event(CreateEventW(nullptr, TRUE, TRUE, nullptr));
    HANDLE twice[] = {event.get(), event.get()};
    HANDLE withBad[] = {event.get(), reinterpret_cast<HANDLE>(0x4444)};
    struct Case {
        const char* what;
        DWORD count;
        const HANDLE* handles;
        BOOL waitAll;
        DWORD error;
    };
    // The "too many" row passes a count far beyond the two handles in the array, so the count has
    // to be refused before the array is read.
    const Case cases[] = {
        {"no handles", 0, twice, FALSE, ERROR_INVALID_PARAMETER},
        {"too many", MAXIMUM_WAIT_OBJECTS + 1, twice, FALSE, ERROR_INVALID_PARAMETER},
        {"null array", 1, nullptr, FALSE, ERROR_INVALID_PARAMETER},
        {"one object twice in wait-all", 2, twice, TRUE, ERROR_INVALID_PARAMETER},
        {"unknown handle", 2, withBad, FALSE, ERROR_INVALID_HANDLE},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_EQ(WaitForMultipleObjects(c.count, c.handles, c.waitAll, 0), WAIT_FAILED) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
    // Any-of may name one object twice.
    EXPECT_EQ(WaitForMultipleObjects(2, twice, FALSE, 0), WAIT_OBJECT_0);
}

TEST(WaitTest, RealClockTimeOutBlocksForItsDuration) {
    wren::UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    const ULONGLONG start = GetTickCount64();
    EXPECT_EQ(WaitForSingleObject(event.get(), 30), WAIT_TIMEOUT);
    EXPECT_GE(GetTickCount64() - start, 30u);
}

TEST_F(FakeClockWaitTest, TimedWaitTimesOutPromptlyAndAdvancesTheClock) {
    wren::UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    const auto realStart = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitForSingleObject(event.get(), 40000), WAIT_TIMEOUT);
    EXPECT_LT(std::chrono::steady_clock::now() - realStart, std::chrono::seconds(5));
    // The wait moved the fake clock by its whole time-out, from 5000 to 45000, while the check
    // above allows it less than five real seconds.
    EXPECT_EQ(GetTickCount64(), 5000u + 40000u);
}

TEST_F(FakeClockWaitTest, SignalDuringTheGraceIsSeen) {
    wren::SetFakeWaitGraceMs(5000);  // long grace: the signal surely comes within it
    wren::UniqueHandle sem(CreateSemaphoreW(nullptr, 0, 1, nullptr));
    std::thread poster([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ReleaseSemaphore(sem.get(), 1, nullptr);
    });
    // The signal comes after about 5 ms of real time, well inside the grace, so the wait ends
    // before it would advance the clock.
    EXPECT_EQ(WaitForSingleObject(sem.get(), 2000), WAIT_OBJECT_0);
    poster.join();
    EXPECT_EQ(GetTickCount64(), 5000u);  // no fake time passed
}

TEST_F(FakeClockWaitTest, AdvancingPastTheDeadlineEndsTheWait) {
    wren::SetFakeWaitGraceMs(60000);  // only advances can end this wait
    wren::UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::atomic<bool> done{false};
    DWORD result = 0;
    ULONGLONG waited = 0;
    std::thread waiter([&] {
        // Taken inside the thread, because the main thread may already have advanced the clock
        // before this one gets to run.
        const ULONGLONG start = GetTickCount64();
        result = WaitForSingleObject(event.get(), 1000);
        waited = GetTickCount64() - start;
        // Set last, after the plain variables are written; the main thread reads those only after
        // join.
        done = true;
    });
    while (!done) {
        clock_.Advance(10);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    waiter.join();
    EXPECT_EQ(result, WAIT_TIMEOUT);
    EXPECT_GE(waited, 1000u);
    // The deadline is reached after 100 advances of 10 ms. The bound leaves room for almost 50
    // more while the waiter wakes up and reads the clock.
    EXPECT_LT(waited, 1500u);  // it noticed the deadline within a few advances
}

TEST_F(FakeClockWaitTest, InfiniteWaitIsNotCutShort) {
    wren::UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(60));  // past the 20 ms grace
        SetEvent(event.get());
    });
    // An infinite wait has no deadline to move the clock to, so the end of the grace must neither
    // end it nor advance the time.
    EXPECT_EQ(WaitForSingleObject(event.get(), INFINITE), WAIT_OBJECT_0);
    setter.join();
    EXPECT_EQ(GetTickCount64(), 5000u);
}

TEST_F(FakeClockWaitTest, ZeroTimeOutNeverAdvances) {
    wren::UniqueHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    // A zero time-out is a plain poll: it reports the state at once and leaves the fake clock
    // where it was.
    EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_TIMEOUT);
    EXPECT_EQ(GetTickCount64(), 5000u);
}

}  // namespace
