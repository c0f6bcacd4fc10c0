// The running status of a multi-step toolkit sequence: each step records its HRESULT, later steps
// run only while the status is a success, and the caller decides the result at the end.
//
//   RunningStatus status;
//   status.record(m_pScanner->GetScannerCapabilities(m_hConnection, &caps, &m_dwErrorCode));
//   if (status.ok() && m_pADF2) status.record(...);
//   if (status.failed()) return mapHeronError(status.hr(), m_dwErrorCode);
#pragma once

#include <type_traits>

#include "platform/wintypes.h"

namespace wren {

class RunningStatus {
  public:
    RunningStatus() = default;
    explicit RunningStatus(HRESULT initial) : m_hr(initial) {}

    // Accepts only an HRESULT, so a bool or a status code cannot be recorded by mistake.
    template <class T>
    HRESULT record(T hr) {
        static_assert(std::is_same_v<T, HRESULT>, "record() takes an HRESULT");
        m_hr = hr;
        return m_hr;
    }
    bool ok() const { return SUCCEEDED(m_hr); }
    bool failed() const { return FAILED(m_hr); }
    HRESULT hr() const { return m_hr; }

  private:
    HRESULT m_hr = S_OK;
};

}  // namespace wren
