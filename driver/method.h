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

    void SetResult(HRESULT hr) { m_trace.SetResult(hr); }

  private:
    HRESULT m_wrenError = S_OK;  // declared first: the trace reads it as it ends
    CWrenHRESULT m_trace;
};

// Selects the exit line with "WrenError=".
struct WithWrenErrorTag {};
inline constexpr WithWrenErrorTag kWithWrenError{};

namespace detail {
template <class Body>
HRESULT RunBody(Body& body) {
    static_assert(std::is_same_v<std::invoke_result_t<Body&>, HRESULT>,
                  "a method body answers an HRESULT");
    return body();
}
template <class Body>
HRESULT RunBody(Body& body, MethodTrace& trace) {
    if constexpr (std::is_invocable_v<Body&, MethodTrace&>) {
        static_assert(std::is_same_v<std::invoke_result_t<Body&, MethodTrace&>, HRESULT>,
                      "a method body answers an HRESULT");
        return body(trace);
    } else {
        return RunBody(body);
    }
}

// Trace: MethodTrace (the driver's own trace) or CHRESULT (the log library's general trace).
template <class Trace, class Body, class... TraceArgs>
HRESULT RunMethod(Body& body, TraceArgs... traceArgs) noexcept {
    try {
        Trace trace(traceArgs...);
        auto finish = [&](HRESULT hr) {
            trace.SetResult(hr);
            return hr;
        };
        try {
            if constexpr (std::is_same_v<Trace, MethodTrace>)
                return finish(RunBody(body, trace));
            else
                return finish(RunBody(body));
        } catch (...) {
            // The exit line shows the result the caller gets.
            return finish(ResultOfCurrentException());
        }
    } catch (...) {
        return ResultOfCurrentException();  // the trace itself failed
    }
}
}  // namespace detail

// body() or body(MethodTrace&), answering an HRESULT.
template <class Body>
HRESULT Method(const char* name, Body&& body) noexcept {
    return detail::RunMethod<MethodTrace>(body, name, false);
}
template <class Body>
HRESULT Method(const char* name, WithWrenErrorTag, Body&& body) noexcept {
    return detail::RunMethod<MethodTrace>(body, name, true);
}
// The same for CWrenAio's own methods, which the log library's general trace (CHRESULT) traces.
template <class Body>
HRESULT GeneralMethod(const char* name, Body&& body) noexcept {
    return detail::RunMethod<CHRESULT>(body, name);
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
