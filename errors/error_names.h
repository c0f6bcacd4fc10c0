// Name tables of the three error vocabularies (driver results, toolkit status codes, toolkit
// failure HRESULTs) and their lookups, as the trace lines print them.
#pragma once

#include <span>

#include "platform/wintypes.h"

namespace wren {

struct ErrorName {
    DWORD code;
    const char* name;
};

// Every table ends with an entry of this code and no name.
inline constexpr DWORD kErrorNameTerminator = 0xFFFF;
inline constexpr const char kErrorStringNotDefined[] = "error string not defined";

// The tables in their fixed order, terminator included.
std::span<const ErrorName> WrenResultNames();
std::span<const ErrorName> HeronStatusNames();
std::span<const ErrorName> HeronResultNames();

// Walks the table from the start to its terminator; the first equal code wins. Null when absent.
const char* FindErrorName(std::span<const ErrorName> table, DWORD code);

// The name of a driver result (S_OK, WREN_*, E_OUTOFMEMORY), else "error string not defined".
const char* WrenResultName(HRESULT hr);
// The name of a toolkit status code ("none", HERR_*), else "error string not defined".
const char* HeronStatusName(DWORD status);
// The HERON_E_* name of a toolkit failure HRESULT, null when it is not one of them.
const char* HeronResultName(HRESULT hr);

}  // namespace wren
