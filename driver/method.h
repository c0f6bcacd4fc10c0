// The boundary of every interface method: it opens the method's trace, runs the body, turns an
// exception into E_OUTOFMEMORY or E_FAIL, and records the result in the trace. A method reads as
// what it answers:
//
//   HRESULT CWren::getScanCount(LONG* scanCount) {
//       return Method("CWren::getScanCount", [&] {
//           RETURN_HR_IF_NULL(E_POINTER, scanCount);
//           *scanCount = static_cast<LONG>(m_caps.m_scanCount);
//           return S_OK;
//       });
//   }
//
// Methods whose exit line names a driver error ("WrenError=...") open with kWithWrenError and
// record it through MethodTrace::WrenError; MethodTrace::WithDeviceLock records a refused lock
// that way.
#pragma once

#include <type_traits>
#include <utility>

#include "errors/result_macros.h"
#include "logging/trace.h"
#include "session/device_session.h"

namespace wren::driver {

// The open trace of one method, handed to its body.
class MethodTrace {
  public:
    MethodTrace(const char* name, bool withWrenError)
        : m_trace(name, withWrenError ? &m_wrenError : nullptr) {}
    MethodTrace(const MethodTrace&) = delete;
    MethodTrace& operator=(const MethodTrace&) = delete;

    // Records a failure as the method's driver error for the exit line; answers hr unchanged.
    HRESULT WrenError(HRESULT hr) {
        if (FAILED(hr))
            m_wrenError = hr;
        return hr;
    }
    // Runs body() under the session's device lock. A refused lock runs refused() (before the
    // mapping is logged); its mapped failure is the method's result and driver error.
    template <class Body, class Refused>
    HRESULT WithDeviceLock(DeviceSession& session, Body&& body, Refused&& refused) {
        bool wasRefused = false;
        const HRESULT hr = session.WithDeviceLock(std::forward<Body>(body), [&] {
            wasRefused = true;
            refused();
        });
        return wasRefused ? WrenError(hr) : hr;
    }
    template <class Body>
    HRESULT WithDeviceLock(DeviceSession& session, Body&& body) {
        return WithDeviceLock(session, std::forward<Body>(body), [] {});
    }

    HRESULT Finish(HRESULT hr) {
        m_trace.SetResult(hr);
        return hr;
    }

  private:
    HRESULT m_wrenError = S_OK;  // declared first: the trace reads it as it ends
    CWrenHRESULT m_trace;
};

// Selects the exit line with "WrenError=".
struct WithWrenErrorTag {};
inline constexpr WithWrenErrorTag kWithWrenError{};

namespace detail {
template <class Body>
HRESULT RunBody(Body& body, MethodTrace& trace) {
    if constexpr (std::is_invocable_v<Body&, MethodTrace&>) {
        static_assert(std::is_same_v<std::invoke_result_t<Body&, MethodTrace&>, HRESULT>,
                      "a method body answers an HRESULT");
        return body(trace);
    } else {
        static_assert(std::is_same_v<std::invoke_result_t<Body&>, HRESULT>,
                      "a method body answers an HRESULT");
        return body();
    }
}

template <class Body>
HRESULT RunMethod(const char* name, bool withWrenError, Body& body) noexcept {
    try {
        MethodTrace trace(name, withWrenError);
        try {
            return trace.Finish(RunBody(body, trace));
        } catch (...) {
            // The exit line shows the result the caller gets.
            return trace.Finish(ResultOfCurrentException());
        }
    } catch (...) {
        return ResultOfCurrentException();  // the trace itself failed
    }
}
}  // namespace detail

// body() or body(MethodTrace&), answering an HRESULT.
template <class Body>
HRESULT Method(const char* name, Body&& body) noexcept {
    return detail::RunMethod(name, false, body);
}
template <class Body>
HRESULT Method(const char* name, WithWrenErrorTag, Body&& body) noexcept {
    return detail::RunMethod(name, true, body);
}

// The "%s" of log lines that print a flag.
inline const char* TrueFalse(bool value) {
    return value ? "TRUE" : "FALSE";
}

// A char flag of the interface: 0 or 1.
inline char Flag(bool value) {
    return value ? 1 : 0;
}

}  // namespace wren::driver
