// Internals shared by the handle, wait, thread, message and clock units of the platform layer.
//
// One process-wide mutex guards every waitable object's state, every message queue and the window
// table, and one condition variable is notified whenever any of them changes (or the fake clock
// moves). A wait therefore tests its whole condition under one lock, which makes wait-all atomic
// and lets MsgWaitForMultipleObjects see objects and messages together without a lost wake-up.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "platform/sync.h"

namespace wren::detail {

std::mutex& StateMutex();
std::condition_variable& StateChanged();
// Locks the state mutex and notifies every waiter (never call with the mutex held).
void WakeWaiters();

enum class ObjectKind { Event, Semaphore, Thread };

// State is read and changed only with StateMutex() held.
struct WaitableObject {
    explicit WaitableObject(ObjectKind k) : kind(k) {}
    virtual ~WaitableObject() = default;
    virtual bool IsSignalled() const = 0;
    // Called when a wait is satisfied by this object: consumes what the wait took.
    virtual void Acquire() {}
    const ObjectKind kind;
};

struct EventObject final : WaitableObject {
    EventObject(bool manual, bool initial)
        : WaitableObject(ObjectKind::Event), manualReset(manual), signalled(initial) {}
    bool IsSignalled() const override { return signalled; }
    void Acquire() override {
        if (!manualReset)
            signalled = false;
    }
    const bool manualReset;
    bool signalled;
};

struct SemaphoreObject final : WaitableObject {
    SemaphoreObject(LONG initial, LONG maximum)
        : WaitableObject(ObjectKind::Semaphore), count(initial), maximumCount(maximum) {}
    bool IsSignalled() const override { return count > 0; }
    void Acquire() override { --count; }
    LONG count;
    const LONG maximumCount;
};

struct ThreadObject final : WaitableObject {
    ThreadObject() : WaitableObject(ObjectKind::Thread) {}
    bool IsSignalled() const override { return finished; }
    DWORD tid = 0;
    bool finished = false;
    DWORD exitCode = STILL_ACTIVE;
    LPTHREAD_START_ROUTINE start = nullptr;
    LPVOID parameter = nullptr;
};

// Handle table. Values are never reused, so a stale handle fails instead of naming a new object.
HANDLE InsertHandle(std::shared_ptr<WaitableObject> object);
// Null with ERROR_INVALID_HANDLE set when the handle is unknown (or of another kind than wanted).
std::shared_ptr<WaitableObject> LookupHandle(HANDLE h);
template <class T>
std::shared_ptr<T> LookupAs(HANDLE h, ObjectKind kind) {
    auto object = LookupHandle(h);
    if (!object || object->kind != kind) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return std::static_pointer_cast<T>(object);
}
bool RemoveHandle(HANDLE h);
// A fresh id shared by handles and windows so that the two never collide.
ULONG_PTR NextObjectId();

// The wait loop: `satisfied` runs with StateMutex() held and returns true (with *result set and
// anything consumed) once the wait is over. Timed waits run on the platform clock.
DWORD WaitLocked(DWORD milliseconds, const std::function<bool(DWORD* result)>& satisfied);

// ---- Message queues (all with StateMutex() held) ----------------------------------------------
struct MessageQueue {
    std::deque<MSG> messages;
    bool quitPending = false;
    int quitCode = 0;
};
DWORD KernelThreadId();
// The calling thread's queue, created on first use.
MessageQueue& CurrentQueueLocked();
// Registers a queue for the calling thread (takes the mutex).
void EnsureCurrentQueue();
// Drops the queue and the windows of a thread that ends.
void RemoveThreadQueueLocked(DWORD tid);
bool QueueHasWakingMessage(const MessageQueue& queue, DWORD wakeMask);

// ---- Windows (all with StateMutex() held) -----------------------------------------------------
struct WindowRecord {
    WNDPROC handler = nullptr;
    void* userData = nullptr;
    DWORD ownerTid = 0;
    bool destroying = false;  // WM_DESTROY is being handled
};
// Null when the window does not exist (or was destroyed).
const WindowRecord* FindWindowLocked(HWND hwnd);
void RemoveWindowsOfThreadLocked(DWORD tid);

}  // namespace wren::detail
