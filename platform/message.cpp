// Per-thread message queues.
//
// A thread gets its queue the first time it uses a message call, MsgWaitForMultipleObjects or
// GetCurrentThreadId (a thread that hands out its id may be posted to next); threads made by
// CreateThread have one before CreateThread returns. Posting to a thread without a queue fails with
// ERROR_INVALID_THREAD_ID. The queue, and every window of the thread, goes when the thread ends.
#include <unordered_map>

#include "platform/clock.h"
#include "platform/sync_impl.h"

using wren::detail::MessageQueue;

namespace {

// Beyond this many waiting messages a post fails instead of growing without bound.
constexpr size_t kMaxQueuedMessages = 10000;
constexpr DWORD kErrorNotEnoughQuota = 1816;

std::unordered_map<DWORD, MessageQueue>& Queues() {
    static auto* queues = new std::unordered_map<DWORD, MessageQueue>;
    return *queues;
}

// Drops the queue of a thread that ends without having been made by CreateThread.
struct QueueOwner {
    DWORD tid = 0;
    ~QueueOwner() {
        if (!tid)
            return;
        std::lock_guard lock(wren::detail::StateMutex());
        wren::detail::RemoveThreadQueueLocked(tid);
    }
};
thread_local QueueOwner t_queueOwner;

bool InRange(UINT message, UINT filterMin, UINT filterMax) {
    if (filterMin == 0 && filterMax == 0)
        return true;
    return message >= filterMin && message <= filterMax;
}

// hwnd null: any message of the thread; (HWND)-1: thread messages only; else that window's.
bool MatchesWindow(const MSG& msg, HWND hwnd) {
    if (!hwnd)
        return true;
    if (hwnd == reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1)))
        return msg.hwnd == nullptr;
    return msg.hwnd == hwnd;
}

bool IsWindowFilter(HWND hwnd) {
    return hwnd && hwnd != reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1));
}

MSG MakeMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    MSG msg{};
    msg.hwnd = hwnd;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = GetTickCount();
    return msg;
}

BOOL PostLocked(MessageQueue& queue, const MSG& msg) {
    if (queue.messages.size() >= kMaxQueuedMessages) {
        SetLastError(kErrorNotEnoughQuota);
        return FALSE;
    }
    queue.messages.push_back(msg);
    wren::detail::StateChanged().notify_all();
    return TRUE;
}

// With the state mutex held: takes (or looks at) the first matching message. WM_QUIT comes when
// no other matching message waits, whatever the filter.
bool TakeMessageLocked(MessageQueue& queue, MSG* out, HWND hwnd, UINT filterMin, UINT filterMax,
                       bool remove) {
    for (auto it = queue.messages.begin(); it != queue.messages.end(); ++it) {
        if (!MatchesWindow(*it, hwnd) || !InRange(it->message, filterMin, filterMax))
            continue;
        *out = *it;
        if (remove)
            queue.messages.erase(it);
        return true;
    }
    if (queue.quitPending) {
        *out = MakeMessage(nullptr, WM_QUIT, static_cast<WPARAM>(queue.quitCode), 0);
        if (remove)
            queue.quitPending = false;
        return true;
    }
    return false;
}

BOOL PostToThread(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
    MSG msg = MakeMessage(nullptr, message, wParam, lParam);
    std::lock_guard lock(wren::detail::StateMutex());
    auto it = Queues().find(threadId);
    if (it == Queues().end()) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    return PostLocked(it->second, msg);
}

BOOL PostToWindow(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!hwnd) {
        wren::detail::EnsureCurrentQueue();
        return PostToThread(wren::detail::KernelThreadId(), message, wParam, lParam);
    }
    MSG msg = MakeMessage(hwnd, message, wParam, lParam);
    std::lock_guard lock(wren::detail::StateMutex());
    const wren::detail::WindowRecord* window = wren::detail::FindWindowLocked(hwnd);
    auto it = window ? Queues().find(window->ownerTid) : Queues().end();
    if (it == Queues().end()) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return PostLocked(it->second, msg);
}

BOOL Peek(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMsg) {
    if (!msg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    wren::detail::EnsureCurrentQueue();
    std::lock_guard lock(wren::detail::StateMutex());
    if (IsWindowFilter(hwnd) && !wren::detail::FindWindowLocked(hwnd)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return TakeMessageLocked(wren::detail::CurrentQueueLocked(), msg, hwnd, filterMin, filterMax,
                             (removeMsg & PM_REMOVE) != 0)
               ? TRUE
               : FALSE;
}

BOOL Get(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax) {
    if (!msg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    wren::detail::EnsureCurrentQueue();
    bool badWindow = false;
    wren::detail::WaitLocked(INFINITE, [&](DWORD* result) {
        *result = WAIT_OBJECT_0;
        if (IsWindowFilter(hwnd) && !wren::detail::FindWindowLocked(hwnd)) {
            badWindow = true;  // also a window destroyed while we wait: no hang
            return true;
        }
        return TakeMessageLocked(wren::detail::CurrentQueueLocked(), msg, hwnd, filterMin,
                                 filterMax, true);
    });
    if (badWindow) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return -1;
    }
    return msg->message == WM_QUIT ? FALSE : TRUE;
}

LRESULT Dispatch(const MSG* msg) {
    if (!msg || !msg->hwnd)
        return 0;  // thread messages have no handler
    WNDPROC handler = nullptr;
    {
        std::lock_guard lock(wren::detail::StateMutex());
        const wren::detail::WindowRecord* window = wren::detail::FindWindowLocked(msg->hwnd);
        // Destroyed windows drop their messages; handlers run only on their own thread.
        if (!window || window->ownerTid != wren::detail::KernelThreadId()) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        handler = window->handler;
    }
    return handler(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

}  // namespace

namespace wren::detail {

MessageQueue& CurrentQueueLocked() {
    const DWORD tid = KernelThreadId();
    if (t_queueOwner.tid != tid)
        t_queueOwner.tid = tid;
    return Queues()[tid];
}

void EnsureCurrentQueue() {
    const DWORD tid = KernelThreadId();
    if (t_queueOwner.tid == tid)
        return;
    std::lock_guard lock(StateMutex());
    t_queueOwner.tid = tid;
    Queues().try_emplace(tid);
}

void RemoveThreadQueueLocked(DWORD tid) {
    Queues().erase(tid);
    RemoveWindowsOfThreadLocked(tid);
    if (t_queueOwner.tid == tid)
        t_queueOwner.tid = 0;
}

bool QueueHasWakingMessage(const MessageQueue& queue, DWORD wakeMask) {
    const bool posted = (wakeMask & (QS_POSTMESSAGE | QS_ALLPOSTMESSAGE)) != 0;
    if (posted && (queue.quitPending || !queue.messages.empty()))
        return true;
    if (wakeMask & QS_TIMER)
        for (const MSG& msg : queue.messages)
            if (msg.message == WM_TIMER)
                return true;
    return false;
}

}  // namespace wren::detail

BOOL PostMessageW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return PostToWindow(hwnd, message, wParam, lParam);
}
BOOL PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return PostToWindow(hwnd, message, wParam, lParam);
}
BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
    if (threadId == wren::detail::KernelThreadId())
        wren::detail::EnsureCurrentQueue();
    return PostToThread(threadId, message, wParam, lParam);
}
BOOL PostThreadMessageA(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
    return PostThreadMessageW(threadId, message, wParam, lParam);
}
BOOL PeekMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMsg) {
    return Peek(msg, hwnd, filterMin, filterMax, removeMsg);
}
BOOL PeekMessageA(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMsg) {
    return Peek(msg, hwnd, filterMin, filterMax, removeMsg);
}
BOOL GetMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax) {
    return Get(msg, hwnd, filterMin, filterMax);
}
LRESULT DispatchMessageW(const MSG* msg) {
    return Dispatch(msg);
}
LRESULT DispatchMessageA(const MSG* msg) {
    return Dispatch(msg);
}
BOOL TranslateMessage(const MSG*) {
    return FALSE;
}

void PostQuitMessage(int exitCode) {
    wren::detail::EnsureCurrentQueue();
    std::lock_guard lock(wren::detail::StateMutex());
    MessageQueue& queue = wren::detail::CurrentQueueLocked();
    queue.quitPending = true;
    queue.quitCode = exitCode;
    wren::detail::StateChanged().notify_all();
}
