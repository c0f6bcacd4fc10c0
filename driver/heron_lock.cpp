#include "driver/heron_lock.h"

HeronLock::HeronLock(IScanner* scanner, DWORD connection, DWORD dwFlags, DWORD dwTimeoutMs,
                     DWORD* pdwErrorCode)
    : pScanner(scanner), hConnection(connection) {
    // Without a scanner object there is nothing to lock; the caller maps the failure.
    if (!pScanner) {
        hr = E_POINTER;
        return;
    }
    hr = pScanner->Lock(hConnection, dwFlags, dwTimeoutMs, pdwErrorCode);
    bLocked = SUCCEEDED(hr) ? TRUE : FALSE;
}

HeronLock::~HeronLock() {
    if (bLocked) {
        DWORD status = 0;
        pScanner->Unlock(hConnection, &status);
    }
}
