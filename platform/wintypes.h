// The platform API the driver is written against, beyond the base types of its interface
// (<wren/base.h>): handles, limits, Win32 error codes and the per-thread last error.
#pragma once

#include <wren/base.h>

using HANDLE = void*;
// The tagged structs here are only declared, so each handle type is a distinct pointer that cannot
// be passed for another without a cast; HANDLE, a void pointer, accepts them all.
struct HINSTANCE__;
using HINSTANCE = HINSTANCE__*;
using HMODULE = HINSTANCE;
struct HKEY__;
using HKEY = HKEY__*;
using PHKEY = HKEY*;
// CreateMessageWindow casts an object id to this type and KeyOf casts it back for the look-up, so
// never dereference it.
struct HWND__;
using HWND = HWND__*;
struct HRSRC__;
using HRSRC = HRSRC__*;
using HGLOBAL = HANDLE;

// WaitLocked tests for this value before it computes a deadline; 0xFFFFFFFE is still an ordinary
// timeout in milliseconds.
constexpr DWORD INFINITE = 0xFFFFFFFF;
// Win32 counts the terminating null, leaving 259 characters.
constexpr int MAX_PATH = 260;
// Not constexpr, because a constant expression cannot contain reinterpret_cast. It differs from
// null, so a null test misses it.
inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));

// ---- Win32 error codes (GetLastError, registry results) ---------------------------------------
constexpr LONG ERROR_SUCCESS = 0;
constexpr LONG ERROR_INVALID_FUNCTION = 1;
constexpr LONG ERROR_FILE_NOT_FOUND = 2;
constexpr LONG ERROR_PATH_NOT_FOUND = 3;
constexpr LONG ERROR_ACCESS_DENIED = 5;
constexpr LONG ERROR_INVALID_HANDLE = 6;
constexpr LONG ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr LONG ERROR_BAD_FORMAT = 11;
constexpr LONG ERROR_INVALID_DATA = 13;
constexpr LONG ERROR_OUTOFMEMORY = 14;
constexpr LONG ERROR_NOT_SUPPORTED = 50;
constexpr LONG ERROR_INVALID_PARAMETER = 87;
constexpr LONG ERROR_INSUFFICIENT_BUFFER = 122;
constexpr LONG ERROR_MOD_NOT_FOUND = 126;
constexpr LONG ERROR_PROC_NOT_FOUND = 127;
constexpr LONG ERROR_ALREADY_EXISTS = 183;
constexpr LONG ERROR_BAD_EXE_FORMAT = 193;
constexpr LONG ERROR_MORE_DATA = 234;
constexpr LONG ERROR_NO_MORE_ITEMS = 259;
constexpr LONG ERROR_TIMEOUT = 1460;
constexpr LONG ERROR_BADDB = 1009;
constexpr LONG ERROR_BADKEY = 1010;
constexpr LONG ERROR_CANTOPEN = 1011;
constexpr LONG ERROR_CANTREAD = 1012;
constexpr LONG ERROR_CANTWRITE = 1013;
constexpr LONG ERROR_REGISTRY_CORRUPT = 1015;
constexpr LONG ERROR_KEY_DELETED = 1018;
constexpr LONG ERROR_RESOURCE_DATA_NOT_FOUND = 1812;
constexpr LONG ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;
constexpr LONG ERROR_RESOURCE_NAME_NOT_FOUND = 1814;
// GetWindowUserData also returns null for a window whose user data is null, and then leaves the
// last error unchanged.
constexpr LONG ERROR_INVALID_WINDOW_HANDLE = 1400;
constexpr LONG ERROR_INVALID_THREAD_ID = 1444;
constexpr LONG ERROR_NOT_OWNER = 288;
constexpr LONG ERROR_TOO_MANY_POSTS = 298;

// Per-thread last error, as GetLastError/SetLastError.
DWORD GetLastError();
void SetLastError(DWORD err);
