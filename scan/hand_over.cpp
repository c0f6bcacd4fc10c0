#include "scan/hand_over.h"

#include <chrono>
#include <thread>

namespace wren::scan {

namespace {
// Long enough to cover the other side's copy of one buffer at memory speed, short enough that a
// slow device costs next to nothing.
constexpr long long kSpinNs = 50'000;
}  // namespace

long long SteadyNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool HandOverCount::Create(LONG initial) {
    count_.store(initial);
    sleepers_.store(0);
    wake_.reset(CreateEvent(nullptr, FALSE, FALSE, nullptr));
    return static_cast<bool>(wake_);
}

bool HandOverCount::TryTake() {
    LONG c = count_.load();
    while (c > 0)
        if (count_.compare_exchange_weak(c, c - 1))
            return true;
    return false;
}

void HandOverCount::Give() {
    count_.fetch_add(1);
    // Seen after the count: a sleeper that announced itself before it looked is woken, one that
    // announced itself later finds the count when it looks again.
    if (sleepers_.load() > 0)
        SetEvent(wake_.get());
}

bool HandOverCount::SpinBudgetLeft(unsigned iteration, long long startNs) {
    if (iteration % 64 != 63)
        return true;
    // The other side may share this processor (a new thread often starts beside its creator):
    // give it the processor now and then instead of spinning it out.
    std::this_thread::yield();
    return SteadyNanoseconds() - startNs < kSpinNs;
}

}  // namespace wren::scan
