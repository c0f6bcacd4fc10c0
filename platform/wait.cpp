// WaitForSingleObject, WaitForMultipleObjects and MsgWaitForMultipleObjects.
//
// Timed waits run on the platform clock. With the real clock they block for real. With a fake
// clock a wait that is not satisfied within FakeWaitGraceMs() of real time moves the fake clock to
// its deadline and times out; signals and clock advances from other threads during the grace are
// seen at once, because both notify the shared condition variable.
//
// MsgWaitForMultipleObjects wakes for every matching message in the queue, not only for those that
// arrived since the queue was last looked at: a caller that leaves messages behind returns at once
// instead of sleeping on input it has not handled.
#include <algorithm>
#include <chrono>
#include <vector>

#include "platform/clock.h"
#include "platform/sync_impl.h"

using wren::detail::WaitableObject;

namespace wren::detail {

DWORD WaitLocked(DWORD milliseconds, const std::function<bool(DWORD* result)>& satisfied) {
    std::unique_lock lock(StateMutex());
    DWORD result = WAIT_FAILED;
    if (satisfied(&result))
        return result;
    if (milliseconds == 0)
        return WAIT_TIMEOUT;
    if (milliseconds == INFINITE) {
        for (;;) {
            StateChanged().wait(lock);
            if (satisfied(&result))
                return result;
        }
    }

    using std::chrono::steady_clock;
    Clock& clock = CurrentClock();
    const bool fake = clock.IsFake();
    const ULONGLONG deadline = clock.TickCount64() + milliseconds;
    const auto graceEnd = steady_clock::now() + std::chrono::milliseconds(FakeWaitGraceMs());
    for (;;) {
        const ULONGLONG now = clock.TickCount64();
        if (now >= deadline)
            return WAIT_TIMEOUT;
        if (fake) {
            if (steady_clock::now() >= graceEnd) {
                // Move fake time to the deadline; the clock wakes waiters itself, so unlock first.
                lock.unlock();
                const ULONGLONG current = clock.TickCount64();
                if (current < deadline)
                    clock.Sleep(static_cast<DWORD>(deadline - current));
                lock.lock();
                return satisfied(&result) ? result : WAIT_TIMEOUT;
            }
            StateChanged().wait_until(lock, graceEnd);
        } else {
            // Slices keep a clock that is not the steady one (a test's own) honest.
            const ULONGLONG slice = std::min<ULONGLONG>(deadline - now, 100);
            StateChanged().wait_for(lock, std::chrono::milliseconds(slice));
        }
        if (satisfied(&result))
            return result;
    }
}

}  // namespace wren::detail

namespace {

// Resolves the handles up front; a handle closed during the wait keeps its object alive.
bool ResolveHandles(DWORD count, const HANDLE* handles, BOOL waitAll,
                    std::vector<std::shared_ptr<WaitableObject>>* objects) {
    if (count > MAXIMUM_WAIT_OBJECTS || (count > 0 && !handles)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    objects->reserve(count);
    for (DWORD i = 0; i < count; ++i) {
        auto object = wren::detail::LookupHandle(handles[i]);
        if (!object)
            return false;  // ERROR_INVALID_HANDLE
        if (waitAll && std::find(objects->begin(), objects->end(), object) != objects->end()) {
            SetLastError(ERROR_INVALID_PARAMETER);  // wait-all on one object twice
            return false;
        }
        objects->push_back(std::move(object));
    }
    return true;
}

// With the state mutex held: satisfies the object part of a wait, consuming what it takes.
bool TryObjects(const std::vector<std::shared_ptr<WaitableObject>>& objects, BOOL waitAll,
                bool consume, DWORD* result) {
    if (waitAll) {
        for (const auto& object : objects)
            if (!object->IsSignalled())
                return false;
        if (consume)
            for (const auto& object : objects) object->Acquire();
        *result = WAIT_OBJECT_0;
        return true;
    }
    for (DWORD i = 0; i < objects.size(); ++i) {
        if (objects[i]->IsSignalled()) {
            if (consume)
                objects[i]->Acquire();
            *result = WAIT_OBJECT_0 + i;
            return true;
        }
    }
    return false;
}

}  // namespace

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
    if (count == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    std::vector<std::shared_ptr<WaitableObject>> objects;
    if (!ResolveHandles(count, handles, waitAll, &objects))
        return WAIT_FAILED;
    return wren::detail::WaitLocked(
        milliseconds, [&](DWORD* result) { return TryObjects(objects, waitAll, true, result); });
}

DWORD WaitForSingleObject(HANDLE h, DWORD milliseconds) {
    return WaitForMultipleObjects(1, &h, FALSE, milliseconds);
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll,
                                DWORD milliseconds, DWORD wakeMask) {
    std::vector<std::shared_ptr<WaitableObject>> objects;
    if (!ResolveHandles(count, handles, waitAll, &objects))
        return WAIT_FAILED;
    wren::detail::EnsureCurrentQueue();
    return wren::detail::WaitLocked(milliseconds, [&](DWORD* result) {
        const bool input =
            wren::detail::QueueHasWakingMessage(wren::detail::CurrentQueueLocked(), wakeMask);
        if (waitAll) {
            // All objects and input together; with no objects, input alone.
            if (!input)
                return false;
            if (count == 0) {
                *result = WAIT_OBJECT_0 + count;
                return true;
            }
            return TryObjects(objects, TRUE, true, result);
        }
        if (TryObjects(objects, FALSE, true, result))
            return true;
        if (input) {
            *result = WAIT_OBJECT_0 + count;
            return true;
        }
        return false;
    });
}
