// The running status of a multi-step toolkit sequence: each step records its HRESULT, later steps
// run only while the status is a success, and the caller decides the result at the end.
//
//   RunningStatus status;
//   status.record(m_pScanner->GetCapabilities(m_hConnection, &m_scannerCaps, &m_dwErrorCode));
//   if (status.ok() && m_pADF2) status.record(...);
//   if (status.failed()) return mapHeronError(status.hr(), m_dwErrorCode);
#pragma once

#include <type_traits>

#include "platform/wintypes.h"

namespace wren {

class RunningStatus {
  public:
    RunningStatus() = default;
    explicit RunningStatus(HRESULT initial) : hr_(initial) {}

    // Accepts only an HRESULT, so a bool or a status code cannot be recorded by mistake.
    template <class T>
    HRESULT record(T hr) {
        static_assert(std::is_same_v<T, HRESULT>, "record() takes an HRESULT");
        hr_ = hr;
        return hr_;
    }
    bool ok() const { return SUCCEEDED(hr_); }
    bool failed() const { return FAILED(hr_); }
    HRESULT hr() const { return hr_; }

  private:
    HRESULT hr_ = S_OK;
};

}  // namespace wren
