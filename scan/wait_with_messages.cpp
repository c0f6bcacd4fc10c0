#include "scan/wait_with_messages.h"

#include "platform/clock.h"

namespace wren::scan {

DWORD WaitWithMessages(DWORD count, const HANDLE* handles, DWORD timeoutMs) {
    const ULONGLONG start = GetTickCount64();
    DWORD wait = timeoutMs;
    for (;;) {
        const DWORD r = MsgWaitForMultipleObjects(count, handles, FALSE, wait, QS_ALLINPUT);
        if (r != WAIT_OBJECT_0 + count)
            return r;
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                // The thread's own loop has to see it too; its exit code goes with it.
                PostQuitMessage(static_cast<int>(msg.wParam));
                return WAIT_OBJECT_0 + count;
            }
            DispatchMessage(&msg);
        }
        if (timeoutMs == INFINITE)
            continue;
        // Messages do not stretch the caller's time limit: wait only for what is left of it.
        const ULONGLONG elapsed = GetTickCount64() - start;
        if (elapsed > timeoutMs)
            return WAIT_TIMEOUT;
        wait = timeoutMs - static_cast<DWORD>(elapsed);
    }
}

}  // namespace wren::scan
