// Message windows: a handler and its user data, owned by the thread that made it.
#include <unordered_map>
#include <vector>

#include "platform/sync_impl.h"

using wren::detail::WindowRecord;

namespace {

std::unordered_map<ULONG_PTR, WindowRecord>& Windows() {
    static auto* windows = new std::unordered_map<ULONG_PTR, WindowRecord>;
    return *windows;
}

ULONG_PTR KeyOf(HWND hwnd) {
    return reinterpret_cast<ULONG_PTR>(hwnd);
}

}  // namespace

namespace wren::detail {

const WindowRecord* FindWindowLocked(HWND hwnd) {
    auto it = Windows().find(KeyOf(hwnd));
    return it == Windows().end() ? nullptr : &it->second;
}

void RemoveWindowsOfThreadLocked(DWORD tid) {
    std::erase_if(Windows(), [tid](const auto& entry) { return entry.second.ownerTid == tid; });
}

}  // namespace wren::detail

HWND CreateMessageWindow(WNDPROC handler, void* userData) {
    if (!handler) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    wren::detail::EnsureCurrentQueue();
    const ULONG_PTR id = wren::detail::NextObjectId();
    std::lock_guard lock(wren::detail::StateMutex());
    Windows()[id] = WindowRecord{handler, userData, wren::detail::KernelThreadId()};
    return reinterpret_cast<HWND>(id);
}

BOOL DestroyWindow(HWND hwnd) {
    WNDPROC handler = nullptr;
    {
        std::lock_guard lock(wren::detail::StateMutex());
        const WindowRecord* window = wren::detail::FindWindowLocked(hwnd);
        if (!window) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        if (window->ownerTid != wren::detail::KernelThreadId()) {
            SetLastError(ERROR_ACCESS_DENIED);  // only the owning thread destroys a window
            return FALSE;
        }
        if (window->destroying)
            return TRUE;  // DestroyWindow from its own WM_DESTROY
        handler = window->handler;
        Windows()[KeyOf(hwnd)].destroying = true;
    }
    // The handler sees WM_DESTROY while its user data is still readable.
    handler(hwnd, WM_DESTROY, 0, 0);
    std::lock_guard lock(wren::detail::StateMutex());
    Windows().erase(KeyOf(hwnd));
    // A GetMessage filtered on this window must not sleep on forever.
    wren::detail::StateChanged().notify_all();
    return TRUE;
}

BOOL IsWindow(HWND hwnd) {
    std::lock_guard lock(wren::detail::StateMutex());
    return wren::detail::FindWindowLocked(hwnd) ? TRUE : FALSE;
}

void* GetWindowUserData(HWND hwnd) {
    std::lock_guard lock(wren::detail::StateMutex());
    const WindowRecord* window = wren::detail::FindWindowLocked(hwnd);
    if (!window) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    return window->userData;
}
