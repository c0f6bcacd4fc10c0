// The hand-over count: tokens given on one thread are all taken on the other, also when the
// taker has gone to sleep on the platform event (no lost wake-up).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "scan/hand_over.h"
#include "scan/wait_with_messages.h"

using wren::scan::HandOverCount;

namespace {

// Takes one count, sleeping on the wake event when the spin finds none.
void Take(HandOverCount& count) {
    if (count.SpinTake([] { return false; }))
        return;
    count.BeginSleep();
    while (!count.TryTake()) {
        const HANDLE wake = count.wakeEvent();
        ASSERT_EQ(WAIT_OBJECT_0, wren::scan::WaitWithMessages(1, &wake, INFINITE));
    }
    count.EndSleep();
}

TEST(HandOverCountTest, StartsWithItsInitialCount) {
    HandOverCount count;
    ASSERT_TRUE(count.Create(3));
    EXPECT_TRUE(count.TryTake());
    EXPECT_TRUE(count.TryTake());
    EXPECT_TRUE(count.TryTake());
    EXPECT_FALSE(count.TryTake());
    count.Give();
    EXPECT_EQ(1, count.count());
    EXPECT_TRUE(count.TryTake());
}

TEST(HandOverCountTest, EveryGivenCountIsTakenAcrossThreads) {
    HandOverCount filled, free;
    ASSERT_TRUE(filled.Create(0));
    ASSERT_TRUE(free.Create(3));
    constexpr int kTokens = 20000;
    std::thread giver([&] {
        for (int i = 0; i < kTokens; ++i) {
            Take(free);
            // Now and then the taker has to go to sleep before the count arrives.
            if (i % 1000 == 999)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            filled.Give();
        }
    });
    for (int i = 0; i < kTokens; ++i) {
        Take(filled);
        free.Give();
    }
    giver.join();
    EXPECT_EQ(0, filled.count());
    EXPECT_EQ(3, free.count());
}

}  // namespace
