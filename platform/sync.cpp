// Events and semaphores.
#include <new>

#include "platform/sync_impl.h"

using wren::detail::EventObject;
using wren::detail::ObjectKind;
using wren::detail::SemaphoreObject;

namespace {

// Shared by the W and A entry points, which reduce the name to whether one was given, so its
// character type does not matter here.
HANDLE CreateEventObject(BOOL manualReset, BOOL initialState, bool named) {
    if (named) {  // named objects would need a cross-process namespace: see PathLock
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    try {
        HANDLE h = wren::detail::InsertHandle(
            std::make_shared<EventObject>(manualReset != FALSE, initialState != FALSE));
        // Clears any error left by an earlier call, since Win32 callers often check GetLastError
        // even after a successful create.
        SetLastError(ERROR_SUCCESS);
        return h;
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

HANDLE CreateSemaphoreObject(LONG initialCount, LONG maximumCount, bool named) {
    if (named) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    // Establishes 0 <= count <= maximum with a maximum of at least 1. ReleaseSemaphore relies on
    // this when it subtracts the count from the maximum. An initial count of 0 is valid.
    if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    try {
        HANDLE h = wren::detail::InsertHandle(
            std::make_shared<SemaphoreObject>(initialCount, maximumCount));
        SetLastError(ERROR_SUCCESS);
        return h;
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
}

// Common path of SetEvent and ResetEvent; only signalling wakes waiters, as a reset cannot satisfy
// a wait.
BOOL SetEventState(HANDLE h, bool signalled) {
    auto event = wren::detail::LookupAs<EventObject>(h, ObjectKind::Event);
    if (!event)
        return FALSE;
    {
        // The state changes under the mutex so that a waiter which checks it under the same mutex
        // cannot miss the change between its check and its sleep.
        std::lock_guard lock(wren::detail::StateMutex());
        event->signalled = signalled;
        if (signalled)
            wren::detail::StateChanged().notify_all();
    }
    return TRUE;
}

}  // namespace

HANDLE CreateEventW(void*, BOOL manualReset, BOOL initialState, LPCWSTR name) {
    return CreateEventObject(manualReset, initialState, name != nullptr);
}

HANDLE CreateEventA(void*, BOOL manualReset, BOOL initialState, LPCSTR name) {
    return CreateEventObject(manualReset, initialState, name != nullptr);
}

BOOL SetEvent(HANDLE event) {
    return SetEventState(event, true);
}
BOOL ResetEvent(HANDLE event) {
    return SetEventState(event, false);
}

HANDLE CreateSemaphoreW(void*, LONG initialCount, LONG maximumCount, LPCWSTR name) {
    return CreateSemaphoreObject(initialCount, maximumCount, name != nullptr);
}

HANDLE CreateSemaphoreA(void*, LONG initialCount, LONG maximumCount, LPCSTR name) {
    return CreateSemaphoreObject(initialCount, maximumCount, name != nullptr);
}

// Adds all of `releaseCount` or nothing. With maximum 5 and count 3, releasing 3 fails because
// only 2 fit, and the count stays 3; releasing 2 reports 3 as the previous count and leaves 5.
BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LPLONG previousCount) {
    auto sem = wren::detail::LookupAs<SemaphoreObject>(semaphore, ObjectKind::Semaphore);
    if (!sem)
        return FALSE;
    if (releaseCount <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard lock(wren::detail::StateMutex());
    // Compare without overflow: the count never passes the maximum.
    if (releaseCount > sem->maximumCount - sem->count) {
        SetLastError(ERROR_TOO_MANY_POSTS);
        return FALSE;
    }
    // Written only on success and before the addition, so it holds the old count.
    if (previousCount)
        *previousCount = sem->count;
    sem->count += releaseCount;
    // Wakes all waiters because one release can add several counts, enough for more than one of
    // them.
    wren::detail::StateChanged().notify_all();
    return TRUE;
}
