// HandOverCount: the counting semaphore that passes the scan buffers between the two threads.
// While the other side keeps up, taking and giving a buffer costs a few atomic operations; only a
// taker that finds no count for a short spin goes to sleep on a platform event, which the giver
// sets only when someone sleeps on it. So the platform's waits (and their message dispatch) are
// used when a side really has to wait, and streaming at memory speed makes no system call.
//
// One taker and one giver at a time (each count has one thread on each side).
#pragma once

#include <atomic>

#include "platform/sync.h"
#include "platform/wintypes.h"

namespace wren::scan {

class HandOverCount {
  public:
    // False when the platform event cannot be made.
    bool Create(LONG initial);

    bool TryTake();
    void Give();
    // Takes a count when one turns up within a short spin (a few tens of microseconds of real
    // time), or while `stop()` stays false; never sleeps.
    template <class Stop>
    bool SpinTake(Stop stop);

    // Sleeping: announce the sleeper, test again, then wait on wakeEvent() (with whatever else
    // the taker waits for) and TryTake after each wake-up; EndSleep when done.
    void BeginSleep() { sleepers_.fetch_add(1); }
    void EndSleep() { sleepers_.fetch_sub(1); }
    HANDLE wakeEvent() const { return wake_.get(); }

    LONG count() const { return count_.load(); }

  private:
    static bool SpinBudgetLeft(unsigned iteration, long long startNs);
    std::atomic<LONG> count_{0};
    std::atomic<LONG> sleepers_{0};
    UniqueHandle wake_;  // auto-reset
};

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

long long SteadyNanoseconds();

template <class Stop>
bool HandOverCount::SpinTake(Stop stop) {
    const long long start = SteadyNanoseconds();
    for (unsigned i = 0;; ++i) {
        if (TryTake())
            return true;
        if (stop() || !SpinBudgetLeft(i, start))
            return false;
        CpuRelax();
    }
}

}  // namespace wren::scan
