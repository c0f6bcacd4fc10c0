// Small helpers shared by the driver's interface methods.
#pragma once

#include <exception>
#include <new>

#include "platform/wintypes.h"

namespace wren::driver {

// The result an interface method returns for an exception caught at its boundary.
inline HRESULT ResultOfCurrentException() noexcept {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_FAIL;
    }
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
