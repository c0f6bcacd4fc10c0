#include "session/heron_lock.h"

HeronLock::HeronLock(IScanner* pScanner, DWORD hConnection, DWORD dwFlags, DWORD dwTimeoutMs,
                     DWORD* pdwErrorCode)
    : m_pScanner(pScanner), m_hConnection(hConnection) {
    // Without a scanner object there is nothing to lock; the caller maps the failure.
    if (!m_pScanner) {
        m_hr = E_POINTER;
        return;
    }
    m_hr = m_pScanner->Lock(m_hConnection, dwFlags, dwTimeoutMs, pdwErrorCode);
    m_bLocked = SUCCEEDED(m_hr) ? TRUE : FALSE;
}

HeronLock::~HeronLock() {
    if (m_bLocked) {
        DWORD status = 0;
        m_pScanner->Unlock(m_hConnection, &status);
    }
}
