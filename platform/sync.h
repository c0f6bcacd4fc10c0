// Threads, synchronisation objects, waits and the per-thread message queue.
//
// Handles from CreateThread, CreateEvent and CreateSemaphore are closed with CloseHandle; a thread
// handle is signalled when the thread ends. Timed waits measure time on the platform clock
// (clock.h), so a test that replaces the clock sees time-outs without waiting real seconds.
// Named objects are not supported within these calls (name must be null): cross-process locking
// goes through PathLock (pathlock.h).
#pragma once

#include <atomic>
#include <memory>

#include "platform/wintypes.h"

// ---- Handles and objects ----------------------------------------------------------------------
BOOL CloseHandle(HANDLE h);
// Returns null on failure (GetLastError says why).
HANDLE CreateEventW(void* security, BOOL manualReset, BOOL initialState, LPCWSTR name);
HANDLE CreateEventA(void* security, BOOL manualReset, BOOL initialState, LPCSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);
HANDLE CreateSemaphoreW(void* security, LONG initialCount, LONG maximumCount, LPCWSTR name);
HANDLE CreateSemaphoreA(void* security, LONG initialCount, LONG maximumCount, LPCSTR name);
// FALSE with ERROR_TOO_MANY_POSTS when the count would pass the maximum.
BOOL ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LPLONG previousCount);

using LPTHREAD_START_ROUTINE = DWORD (*)(LPVOID parameter);
constexpr DWORD CREATE_SUSPENDED = 0x4;  // not supported: CreateThread fails with it
constexpr DWORD STILL_ACTIVE = 259;
HANDLE CreateThread(void* security, SIZE_T stackSize, LPTHREAD_START_ROUTINE start,
                    LPVOID parameter, DWORD flags, LPDWORD threadId);
BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode);
DWORD GetCurrentThreadId();
DWORD GetCurrentProcessId();

// ---- Waits ------------------------------------------------------------------------------------
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_ABANDONED_0 = 0x80;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;

// Satisfying a wait consumes an auto-reset event or one count of a semaphore.
DWORD WaitForSingleObject(HANDLE h, DWORD milliseconds);
// waitAll FALSE: WAIT_OBJECT_0 + index of the lowest signalled handle. waitAll TRUE: all at once.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);

// Also returns WAIT_OBJECT_0 + count when a message that matches wakeMask is in this thread's
// queue. Any waiting message counts, also one that was already there at the last look: a caller
// that leaves messages queued returns at once instead of sleeping on them. Objects win over input.
constexpr DWORD QS_POSTMESSAGE = 0x0008;
constexpr DWORD QS_TIMER = 0x0010;
constexpr DWORD QS_SENDMESSAGE = 0x0040;
constexpr DWORD QS_ALLPOSTMESSAGE = 0x0100;
constexpr DWORD QS_ALLEVENTS = 0x04BF;
constexpr DWORD QS_ALLINPUT = 0x04FF;
DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll,
                                DWORD milliseconds, DWORD wakeMask);

// ---- Critical sections (recursive) and interlocked operations ----------------------------------
struct CRITICAL_SECTION {
    void* impl = nullptr;
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;
void InitializeCriticalSection(LPCRITICAL_SECTION cs);
void DeleteCriticalSection(LPCRITICAL_SECTION cs);
void EnterCriticalSection(LPCRITICAL_SECTION cs);
BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs);
void LeaveCriticalSection(LPCRITICAL_SECTION cs);

inline LONG InterlockedIncrement(volatile LONG* p) {
    return std::atomic_ref<LONG>(*const_cast<LONG*>(p)).fetch_add(1) + 1;
}
inline LONG InterlockedDecrement(volatile LONG* p) {
    return std::atomic_ref<LONG>(*const_cast<LONG*>(p)).fetch_sub(1) - 1;
}
inline LONG InterlockedExchange(volatile LONG* p, LONG v) {
    return std::atomic_ref<LONG>(*const_cast<LONG*>(p)).exchange(v);
}
inline LONG InterlockedExchangeAdd(volatile LONG* p, LONG v) {
    return std::atomic_ref<LONG>(*const_cast<LONG*>(p)).fetch_add(v);
}
inline LONG InterlockedCompareExchange(volatile LONG* p, LONG exchange, LONG comparand) {
    std::atomic_ref<LONG>(*const_cast<LONG*>(p)).compare_exchange_strong(comparand, exchange);
    return comparand;
}

// ---- Messages and window handlers --------------------------------------------------------------
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_USER = 0x0400;
constexpr UINT WM_APP = 0x8000;
constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;

struct POINT {
    LONG x;
    LONG y;
};
struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};
using LPMSG = MSG*;
using WNDPROC = LRESULT (*)(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// A window is a message handler owned by the thread that creates it; messages posted to it go to
// that thread's queue and DispatchMessage calls the handler there. userData is read back with
// GetWindowUserData.
HWND CreateMessageWindow(WNDPROC handler, void* userData);
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
void* GetWindowUserData(HWND hwnd);

// hwnd null: a thread message to the calling thread (as PostThreadMessage to itself).
// A thread has a queue once it used a message call, MsgWaitForMultipleObjects or
// GetCurrentThreadId, and a CreateThread thread from its start; posting to a thread without one
// fails with ERROR_INVALID_THREAD_ID. The queue and the thread's windows go when it ends.
BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PostThreadMessageA(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam);
// Filter: hwnd null = any message of the thread; min = max = 0: every message. WM_QUIT is
// returned once PostQuitMessage was called and no other message is waiting.
BOOL PeekMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMsg);
BOOL PeekMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMsg);
// Blocks for a message; FALSE for WM_QUIT, -1 on error.
BOOL GetMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax);
LRESULT DispatchMessageW(const MSG* msg);
LRESULT DispatchMessageA(const MSG* msg);
BOOL TranslateMessage(const MSG* msg);  // nothing to translate here; returns FALSE
void PostQuitMessage(int exitCode);

// Aliases for code written against the generic names.
#define CreateEvent CreateEventW
#define CreateSemaphore CreateSemaphoreW
#define PostMessage PostMessageW
#define PostThreadMessage PostThreadMessageW
#define PeekMessage PeekMessageW
#define GetMessage GetMessageW
#define DispatchMessage DispatchMessageW

namespace wren {
// Owner of a handle closed with CloseHandle.
class UniqueHandle {
  public:
    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE h) : h_(h) {}
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    UniqueHandle(UniqueHandle&& o) noexcept : h_(o.release()) {}
    UniqueHandle& operator=(UniqueHandle&& o) noexcept {
        if (this != &o)
            reset(o.release());
        return *this;
    }
    ~UniqueHandle() { reset(); }
    void reset(HANDLE h = nullptr) {
        if (h_ && h_ != INVALID_HANDLE_VALUE)
            CloseHandle(h_);
        h_ = h;
    }
    HANDLE release() {
        HANDLE h = h_;
        h_ = nullptr;
        return h;
    }
    HANDLE get() const { return h_; }
    explicit operator bool() const { return h_ && h_ != INVALID_HANDLE_VALUE; }

  private:
    HANDLE h_ = nullptr;
};

// Enters a critical section for the scope.
class CriticalSectionLock {
  public:
    explicit CriticalSectionLock(CRITICAL_SECTION& cs) : cs_(cs) { EnterCriticalSection(&cs_); }
    ~CriticalSectionLock() { LeaveCriticalSection(&cs_); }
    CriticalSectionLock(const CriticalSectionLock&) = delete;
    CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

  private:
    CRITICAL_SECTION& cs_;
};
}  // namespace wren
