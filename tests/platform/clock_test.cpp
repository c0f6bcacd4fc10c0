// The process clock and the fake clock tests use in its place.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/clock.h"

namespace {

SYSTEMTIME Date(WORD year, WORD month, WORD day, WORD hour = 0, WORD minute = 0, WORD second = 0,
                WORD ms = 0) {
    SYSTEMTIME t{};
    t.wYear = year;
    t.wMonth = month;
    t.wDay = day;
    t.wHour = hour;
    t.wMinute = minute;
    t.wSecond = second;
    t.wMilliseconds = ms;
    return t;
}

// Date leaves wDayOfWeek at zero, so the expected weekday is passed separately, from 0 for Sunday
// to 6 for Saturday.
void ExpectTime(const SYSTEMTIME& got, const SYSTEMTIME& want, WORD dayOfWeek) {
    EXPECT_EQ(got.wYear, want.wYear);
    EXPECT_EQ(got.wMonth, want.wMonth);
    EXPECT_EQ(got.wDay, want.wDay);
    EXPECT_EQ(got.wHour, want.wHour);
    EXPECT_EQ(got.wMinute, want.wMinute);
    EXPECT_EQ(got.wSecond, want.wSecond);
    EXPECT_EQ(got.wMilliseconds, want.wMilliseconds);
    EXPECT_EQ(got.wDayOfWeek, dayOfWeek);
}

TEST(FakeClockTest, SleepAdvancesAtOnce) {
    wren::FakeClock clock(Date(2024, 1, 1), 1000);
    // Declared after the clock, so it is destroyed first and the override cannot outlive the clock
    // it refers to.
    wren::ScopedClockOverride use(clock);
    const auto realStart = std::chrono::steady_clock::now();
    Sleep(3600 * 1000);
    // An hour of fake sleep must finish within five real seconds, yet the tick count still gains
    // the full 3,600,000 ms, from 1000 to 3,601,000.
    EXPECT_LT(std::chrono::steady_clock::now() - realStart, std::chrono::seconds(5));
    EXPECT_EQ(GetTickCount64(), 1000u + 3600u * 1000u);
    SYSTEMTIME now{};
    GetLocalTime(&now);
    ExpectTime(now, Date(2024, 1, 1, 1), 1);  // a Monday
}

TEST(FakeClockTest, LocalTimeMovesWithAdvancesAcrossMonthsAndLeapDays) {
    struct Case {
        SYSTEMTIME start;
        ULONGLONG advanceMs;
        SYSTEMTIME expected;
        WORD dayOfWeek;
    };
    // One millisecond past the end of 28 February gives the 29th in 2024 but 1 March in 2023. 2100
    // divides by 100 and not by 400, so it has no leap day either. In the 2026 row, 10.500 s plus
    // 1500 ms carries to 12.000 s.
    const Case cases[] = {
        {Date(2024, 2, 28, 23, 59, 59, 999), 1, Date(2024, 2, 29), 4},
        {Date(2023, 2, 28, 23, 59, 59, 999), 1, Date(2023, 3, 1), 3},
        {Date(1999, 12, 31, 23, 0), 3600 * 1000, Date(2000, 1, 1), 6},
        {Date(2026, 12, 22, 14, 45, 10, 500), 1500, Date(2026, 12, 22, 14, 45, 12, 0), 2},
        {Date(2100, 2, 28), 86400000, Date(2100, 3, 1), 1},
    };
    for (const Case& c : cases) {
        wren::FakeClock clock(c.start);
        clock.Advance(c.advanceMs);
        ExpectTime(clock.LocalTime(), c.expected, c.dayOfWeek);
    }
}

// Setting the wall time leaves the ticks at 777, and later advances count from the new time: 60000
// ms takes 08:30 to 08:31.
TEST(FakeClockTest, SetLocalTimeKeepsTheTickCount) {
    wren::FakeClock clock(Date(2024, 1, 1), 777);
    clock.SetLocalTime(Date(2030, 6, 15, 8, 30));
    EXPECT_EQ(clock.TickCount64(), 777u);
    clock.Advance(60000);
    ExpectTime(clock.LocalTime(), Date(2030, 6, 15, 8, 31), 6);
}

// 0xFFFFFFF0 + 0x20 is 0x100000010; GetTickCount keeps only the low 32 bits, 0x10.
TEST(FakeClockTest, TickCountWrapsAt32Bits) {
    wren::FakeClock clock(Date(2024, 1, 1), 0xFFFFFFF0ull);
    wren::ScopedClockOverride use(clock);
    EXPECT_EQ(GetTickCount(), 0xFFFFFFF0u);
    clock.Advance(0x20);
    EXPECT_EQ(GetTickCount(), 0x10u);
    EXPECT_EQ(GetTickCount64(), 0x100000010ull);
}

// The inner override must give back the outer clock, not the real one, when its scope closes.
TEST(ClockOverrideTest, NestsAndRestores) {
    wren::FakeClock outer(Date(2024, 1, 1), 100);
    wren::FakeClock inner(Date(2024, 1, 1), 200);
    {
        wren::ScopedClockOverride a(outer);
        {
            wren::ScopedClockOverride b(inner);
            EXPECT_EQ(&wren::CurrentClock(), &inner);
        }
        EXPECT_EQ(&wren::CurrentClock(), &outer);
    }
    EXPECT_FALSE(wren::CurrentClock().IsFake());
}

// Four threads each sleep 1 ms a thousand times, so an update lost between them would leave the
// total below 4000.
TEST(FakeClockTest, AdvancesFromManyThreadsAddUp) {
    wren::FakeClock clock(Date(2024, 1, 1), 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) clock.Sleep(1);
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(clock.TickCount64(), 4000u);
}

// With no override in place the exact values are unknown, so only lower bounds and field ranges
// are checked.
TEST(RealClockTest, TicksAreMonotonicAndLocalTimeIsSane) {
    const ULONGLONG a = GetTickCount64();
    Sleep(2);
    const ULONGLONG b = GetTickCount64();
    EXPECT_GE(b, a + 2);
    SYSTEMTIME now{};
    GetLocalTime(&now);
    EXPECT_GE(now.wYear, 2024);
    EXPECT_GE(now.wMonth, 1);
    EXPECT_LE(now.wMonth, 12);
    EXPECT_LE(now.wDayOfWeek, 6);
    EXPECT_LE(now.wMilliseconds, 999);
    SYSTEMTIME utc{};
    GetSystemTime(&utc);
    EXPECT_GE(utc.wYear, 2024);
}

}  // namespace
