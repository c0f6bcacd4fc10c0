// The one clock behind GetTickCount, GetLocalTime, Sleep and every timed wait. Tests replace it
// with a FakeClock so that warm-up times, time-outs and dates are checked without real waiting.
#pragma once

#include <memory>

#include "platform/wintypes.h"

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;      // 1..12
    WORD wDayOfWeek;  // 0 = Sunday
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};

DWORD GetTickCount();  // milliseconds, wraps after 49.7 days
ULONGLONG GetTickCount64();
void GetLocalTime(SYSTEMTIME* time);
void GetSystemTime(SYSTEMTIME* time);  // UTC
void Sleep(DWORD milliseconds);

namespace wren {

class Clock {
  public:
    virtual ~Clock() = default;
    virtual ULONGLONG TickCount64() = 0;
    virtual SYSTEMTIME LocalTime() = 0;
    virtual void Sleep(DWORD milliseconds) = 0;
    // True when timed waits should not block for their full real duration (see FakeClock).
    virtual bool IsFake() const { return false; }
};

// Starts at the given local time and tick count; Sleep advances it at once. A timed wait that is
// not satisfied within a short real grace period advances it by the wait's time-out and times out.
class FakeClock : public Clock {
  public:
    explicit FakeClock(const SYSTEMTIME& start, ULONGLONG startTick = 1000);
    ULONGLONG TickCount64() override;
    SYSTEMTIME LocalTime() override;
    void Sleep(DWORD milliseconds) override;
    bool IsFake() const override { return true; }
    void Advance(ULONGLONG milliseconds);
    void SetLocalTime(const SYSTEMTIME& time);  // keeps the tick count

  private:
    struct State;
    std::shared_ptr<State> state_;
};

// The clock in use for the whole process.
Clock& CurrentClock();
// Replaces the process clock for the scope; restores the previous one at the end.
class ScopedClockOverride {
  public:
    explicit ScopedClockOverride(Clock& clock);
    ~ScopedClockOverride();
    ScopedClockOverride(const ScopedClockOverride&) = delete;
    ScopedClockOverride& operator=(const ScopedClockOverride&) = delete;

  private:
    Clock* previous_;
};

// Real milliseconds a timed wait blocks under a fake clock before it times out (default 20).
void SetFakeWaitGraceMs(DWORD milliseconds);
DWORD FakeWaitGraceMs();

}  // namespace wren
