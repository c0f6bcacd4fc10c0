// The process clock: the real one (monotonic ticks, local wall time) or a test's FakeClock.
#include "platform/clock.h"

#include <sched.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <mutex>

#include "platform/sync_impl.h"

namespace {

// tm counts years from 1900 and months from 0, while SYSTEMTIME holds the full year and months
// from 1, hence the two offsets.
SYSTEMTIME FromTm(const tm& t, long milliseconds) {
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(t.tm_year + 1900);
    st.wMonth = static_cast<WORD>(t.tm_mon + 1);
    st.wDayOfWeek = static_cast<WORD>(t.tm_wday);
    st.wDay = static_cast<WORD>(t.tm_mday);
    st.wHour = static_cast<WORD>(t.tm_hour);
    st.wMinute = static_cast<WORD>(t.tm_min);
    st.wSecond = static_cast<WORD>(t.tm_sec);
    st.wMilliseconds = static_cast<WORD>(milliseconds);
    return st;
}

// Civil calendar arithmetic (proleptic Gregorian), independent of the host's time zone.
LONGLONG DaysFromCivil(LONGLONG y, unsigned m, unsigned d) {
    // Years run from March here, so January and February belong to the year before and a leap day
    // comes last.
    y -= m <= 2;
    // An era is 400 years, or 146097 days. Subtracting 399 first makes the division round down for
    // negative years: -1 gives era -1, not 0.
    const LONGLONG era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Day of the March-based year: 1 March is 0 and 1 January is (153 * 10 + 2) / 5 = 306.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 is the day count from 0000-03-01 to 1970-01-01, so that 1970-01-01 yields 0.
    return era * 146097 + static_cast<LONGLONG>(doe) - 719468;
}

// Inverse of DaysFromCivil. Day 0 becomes 719468: era 4, doe 135080, yoe 369, doy 306, mp 10,
// which is 1 January 1970.
void CivilFromDays(LONGLONG z, LONGLONG* y, unsigned* m, unsigned* d) {
    z += 719468;
    const LONGLONG era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days passed so far, so that dividing by 365 cannot run into the next year
    // early.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    *d = doy - (153 * mp + 2) / 5 + 1;
    *m = mp < 10 ? mp + 3 : mp - 9;
    *y = static_cast<LONGLONG>(yoe) + era * 400 + (*m <= 2);
}

constexpr LONGLONG kMsPerDay = 86400000;

// Milliseconds since 1970-01-01 00:00 of the fields as written (no zone applied).
LONGLONG CivilMs(const SYSTEMTIME& t) {
    // A month out of range counts as January and a day of 0 as the 1st. A day past the month's end
    // is not rejected but runs on: 30 February 2023 comes back from FromCivilMs as 2 March.
    const unsigned month = t.wMonth >= 1 && t.wMonth <= 12 ? t.wMonth : 1;
    const LONGLONG days = DaysFromCivil(t.wYear, month, t.wDay ? t.wDay : 1);
    return days * kMsPerDay + ((t.wHour * 60LL + t.wMinute) * 60 + t.wSecond) * 1000 +
           t.wMilliseconds;
}

SYSTEMTIME FromCivilMs(LONGLONG ms) {
    LONGLONG days = ms / kMsPerDay;
    LONGLONG rest = ms % kMsPerDay;
    // Division truncates toward zero, so times before 1970 borrow a day: -1 ms becomes day -1 with
    // 86399999 ms, or 23:59:59.999.
    if (rest < 0) {
        rest += kMsPerDay;
        --days;
    }
    LONGLONG y;
    unsigned m, d;
    CivilFromDays(days, &y, &m, &d);
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(y);
    st.wMonth = static_cast<WORD>(m);
    st.wDay = static_cast<WORD>(d);
    // days % 7 lies in -6..6; adding 11 keeps the sum positive, and 11 % 7 is 4, Thursday.
    st.wDayOfWeek = static_cast<WORD>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
    st.wHour = static_cast<WORD>(rest / 3600000);
    st.wMinute = static_cast<WORD>(rest / 60000 % 60);
    st.wSecond = static_cast<WORD>(rest / 1000 % 60);
    st.wMilliseconds = static_cast<WORD>(rest % 1000);
    return st;
}

class RealClock final : public wren::Clock {
  public:
    ULONGLONG TickCount64() override {
        // The monotonic clock does not jump when the system time is set, so tick differences stay
        // usable as durations.
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<ULONGLONG>(ts.tv_sec) * 1000 +
               static_cast<ULONGLONG>(ts.tv_nsec) / 1000000;
    }
    SYSTEMTIME LocalTime() override {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        tm t{};
        localtime_r(&ts.tv_sec, &t);
        return FromTm(t, ts.tv_nsec / 1000000);
    }
    void Sleep(DWORD milliseconds) override {
        if (milliseconds == 0) {
            sched_yield();
            return;
        }
        if (milliseconds == INFINITE) {
            for (;;) {
                timespec forever{3600, 0};
                nanosleep(&forever, nullptr);
            }
        }
        // tv_nsec must stay below one second, hence the split: 1500 ms is 1 s and 500000000 ns.
        timespec request{static_cast<time_t>(milliseconds / 1000),
                         static_cast<long>(milliseconds % 1000) * 1000000};
        // A signal can cut nanosleep short; the loop then sleeps only for what is left.
        timespec remaining{};
        while (nanosleep(&request, &remaining) != 0 && errno == EINTR) request = remaining;
    }
};

RealClock& TheRealClock() {
    static RealClock* clock = new RealClock;  // outlives detached threads at exit
    return *clock;
}

// Null selects the real clock. The pointer is not owned.
std::atomic<wren::Clock*> g_override{nullptr};
// Long enough for a thread that is about to signal to be scheduled on a loaded machine or under
// the sanitizers; only waits that really time out pay it.
std::atomic<DWORD> g_fakeGraceMs{200};

}  // namespace

namespace wren {

// The mutex guards all three values. Local time is not stored but derived from the ticks since the
// base, so advancing tick moves both clocks together.
struct FakeClock::State {
    std::mutex mutex;
    ULONGLONG tick;
    LONGLONG localBaseMs;  // local time at tickAtBase, as civil milliseconds
    ULONGLONG tickAtBase;
};

FakeClock::FakeClock(const SYSTEMTIME& start, ULONGLONG startTick)
    : state_(std::make_shared<State>()) {
    state_->tick = startTick;
    state_->localBaseMs = CivilMs(start);
    state_->tickAtBase = startTick;
}

ULONGLONG FakeClock::TickCount64() {
    std::lock_guard lock(state_->mutex);
    return state_->tick;
}

SYSTEMTIME FakeClock::LocalTime() {
    std::lock_guard lock(state_->mutex);
    return FromCivilMs(state_->localBaseMs +
                       static_cast<LONGLONG>(state_->tick - state_->tickAtBase));
}

void FakeClock::Sleep(DWORD milliseconds) {
    Advance(milliseconds);
    sched_yield();  // let polling loops on other threads make progress
}

void FakeClock::Advance(ULONGLONG milliseconds) {
    {
        // The lock ends before the waiters are woken, so they can read the tick without blocking
        // on this thread.
        std::lock_guard lock(state_->mutex);
        state_->tick += milliseconds;
    }
    // Timed waits blocked on a fake deadline re-evaluate it.
    detail::WakeWaiters();
}

// Both base values must change together; with the old tickAtBase, the time already elapsed would
// be added to the new local time.
void FakeClock::SetLocalTime(const SYSTEMTIME& time) {
    std::lock_guard lock(state_->mutex);
    state_->localBaseMs = CivilMs(time);
    state_->tickAtBase = state_->tick;
}

Clock& CurrentClock() {
    Clock* clock = g_override.load(std::memory_order_acquire);
    return clock ? *clock : TheRealClock();
}

// The clock must outlive the scope and any use of it by other threads. Nested overrides must end
// in reverse order, since each puts back the pointer it found.
ScopedClockOverride::ScopedClockOverride(Clock& clock)
    : previous_(g_override.exchange(&clock, std::memory_order_acq_rel)) {}

ScopedClockOverride::~ScopedClockOverride() {
    // Restored before the wake-up, so that woken waits find the previous clock.
    g_override.store(previous_, std::memory_order_release);
    detail::WakeWaiters();
}

void SetFakeWaitGraceMs(DWORD milliseconds) {
    g_fakeGraceMs.store(milliseconds);
}
DWORD FakeWaitGraceMs() {
    return g_fakeGraceMs.load();
}

}  // namespace wren

// Keeps the low 32 bits. Unsigned subtraction still gives the right interval across one wrap: 0x10
// - 0xFFFFFFF0 is 32.
DWORD GetTickCount() {
    return static_cast<DWORD>(wren::CurrentClock().TickCount64());
}
ULONGLONG GetTickCount64() {
    return wren::CurrentClock().TickCount64();
}

void GetLocalTime(SYSTEMTIME* time) {
    if (time)
        *time = wren::CurrentClock().LocalTime();
}

void GetSystemTime(SYSTEMTIME* time) {
    if (!time)
        return;
    wren::Clock& clock = wren::CurrentClock();
    // Compared by address, so any replacement clock takes the conversion below, whatever its
    // IsFake says.
    if (&clock == &TheRealClock()) {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        tm t{};
        gmtime_r(&ts.tv_sec, &t);
        *time = FromTm(t, ts.tv_nsec / 1000000);
        return;
    }
    // Another clock keeps local time only: apply the host's zone offset for that moment.
    const SYSTEMTIME local = clock.LocalTime();
    tm t{};
    t.tm_year = local.wYear - 1900;
    t.tm_mon = local.wMonth - 1;
    t.tm_mday = local.wDay;
    t.tm_hour = local.wHour;
    t.tm_min = local.wMinute;
    t.tm_sec = local.wSecond;
    // A negative value lets mktime work out whether daylight saving applies on that date.
    t.tm_isdst = -1;
    const time_t seconds = mktime(&t);
    tm utc{};
    // When the conversion fails, the caller gets the local time unconverted.
    if (seconds == static_cast<time_t>(-1) || !gmtime_r(&seconds, &utc)) {
        *time = local;
        return;
    }
    *time = FromTm(utc, local.wMilliseconds);
}

// Under a FakeClock this returns without waiting, having advanced the fake time.
void Sleep(DWORD milliseconds) {
    wren::CurrentClock().Sleep(milliseconds);
}
