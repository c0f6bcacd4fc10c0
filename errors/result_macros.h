// Early returns for code that answers HRESULTs, in the manner of RETURN_IF_FAILED: each macro
// evaluates its argument once and takes only an HRESULT (a bool or a status code does not compile).
//
//   RETURN_HR_IF_NULL(E_POINTER, pValue);
//   RETURN_HR_IF(WREN_E_PROGRAMMER, !haveScanner);
//   RETURN_IF_FAILED(session.MapIfFailed(m_pScanner->LampOn(hConnection, &status)));
#pragma once

#include <exception>
#include <new>
#include <type_traits>

#include "platform/wintypes.h"

namespace wren {

// Passes an HRESULT through; refuses anything else at compile time.
template <class T>
constexpr HRESULT CheckedResult(T hr) {
    static_assert(std::is_same_v<std::remove_cvref_t<T>, HRESULT>, "an HRESULT is required here");
    return hr;
}

// The result for the exception being handled: E_OUTOFMEMORY for an allocation failure, else
// E_FAIL. Call it only inside a catch block.
inline HRESULT ResultOfCurrentException() noexcept {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
}

}  // namespace wren

// Returns the result when it is a failure.
#define RETURN_IF_FAILED(hrExpression)                                       \
    do {                                                                     \
        const HRESULT wrenReturnedHr_ = ::wren::CheckedResult(hrExpression); \
        if (FAILED(wrenReturnedHr_))                                         \
            return wrenReturnedHr_;                                          \
    } while (0)

// Returns hr when the condition holds.
#define RETURN_HR_IF(hr, condition)                                \
    do {                                                           \
        const HRESULT wrenReturnedHr_ = ::wren::CheckedResult(hr); \
        if (condition)                                             \
            return wrenReturnedHr_;                                \
    } while (0)

// Returns hr when the pointer is null.
#define RETURN_HR_IF_NULL(hr, pointer)                             \
    do {                                                           \
        const HRESULT wrenReturnedHr_ = ::wren::CheckedResult(hr); \
        if (!(pointer))                                            \
            return wrenReturnedHr_;                                \
    } while (0)

// Returns hr.
#define RETURN_HR(hr) return ::wren::CheckedResult(hr)
