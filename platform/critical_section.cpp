// Critical sections: recursive mutexes owned by the CRITICAL_SECTION record.
#include <atomic>
#include <mutex>

#include "platform/sync.h"

namespace {

// A section used before InitializeCriticalSection (a static one, say) is initialised on first use
// instead of crashing; two racing first users agree on one mutex.
std::recursive_mutex& MutexOf(LPCRITICAL_SECTION cs) {
    std::atomic_ref<void*> impl(cs->impl);
    void* current = impl.load(std::memory_order_acquire);
    if (!current) {
        auto* fresh = new std::recursive_mutex;
        if (impl.compare_exchange_strong(current, fresh, std::memory_order_acq_rel)) {
            current = fresh;
        } else {
            delete fresh;
        }
    }
    return *static_cast<std::recursive_mutex*>(current);
}

}  // namespace

void InitializeCriticalSection(LPCRITICAL_SECTION cs) {
    if (!cs)
        return;
    cs->impl = new std::recursive_mutex;
}

void DeleteCriticalSection(LPCRITICAL_SECTION cs) {
    if (!cs)
        return;
    delete static_cast<std::recursive_mutex*>(cs->impl);
    cs->impl = nullptr;
}

void EnterCriticalSection(LPCRITICAL_SECTION cs) {
    MutexOf(cs).lock();
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs) {
    return MutexOf(cs).try_lock() ? TRUE : FALSE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION cs) {
    MutexOf(cs).unlock();
}
