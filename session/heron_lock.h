// HeronLock: the toolkit's device lock for the scope of one driver operation. The constructor
// asks for the lock; the destructor gives it back (with a status code of its own, so the caller's
// status code keeps the status of the operation) when it was obtained.
#pragma once

#include "platform/com.h"
#include "toolkit/heron.h"

class HeronLock {
  public:
    static constexpr DWORD kTimeoutMs = 30000;

    HeronLock(IScanner* pScanner, DWORD hConnection, DWORD dwFlags, DWORD dwTimeoutMs,
              DWORD* pdwErrorCode);
    ~HeronLock();
    HeronLock(const HeronLock&) = delete;
    HeronLock& operator=(const HeronLock&) = delete;

    bool locked() const { return m_bLocked != FALSE; }
    // The lock call's result (E_POINTER without a scanner).
    HRESULT result() const { return m_hr; }

  private:
    BOOL m_bLocked = FALSE;
    wren::ComPtr<IScanner> m_pScanner;
    DWORD m_hConnection;
    HRESULT m_hr = S_OK;
};
