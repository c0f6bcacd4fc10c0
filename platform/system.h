// Process and file-system services: temporary directory, directories, module paths, kept
// libraries, debugger output, the system log, and the conversions between UTF-16 and 8-bit text
// (the 8-bit "ANSI" code page is UTF-8).
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/wintypes.h"

constexpr UINT CP_ACP = 0;
constexpr UINT CP_UTF8 = 65001;

// With a zero output size, the size needed (including the terminator when the
// input length is -1); 0 on failure (ERROR_INSUFFICIENT_BUFFER, ERROR_INVALID_PARAMETER).
// Malformed input is replaced by U+FFFD, never read past.
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideLen, LPSTR out,
                        int outLen, LPCSTR defaultChar, BOOL* usedDefault);
int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int textLen, LPWSTR out,
                        int outLen);

// $TMPDIR, else "/tmp", with a trailing "/". Returns the length without the terminator, the size
// needed when the buffer is too small, 0 on failure.
DWORD GetTempPathA(DWORD bufferLen, LPSTR buffer);
DWORD GetTempPathW(DWORD bufferLen, LPWSTR buffer);
// module null: the running executable. Otherwise the library the handle was loaded from.
DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size);
DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size);

// Debugger output goes to standard error.
void OutputDebugStringA(LPCSTR text);
void OutputDebugStringW(LPCWSTR text);

namespace wren {
std::string Utf16ToUtf8(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view text);
size_t WideLength(LPCWSTR text);  // as wcslen; 0 for null
std::string TempDirectory();      // as GetTempPathA
std::string ExecutablePath();     // full path of the running program, empty when unknown
// Full path of the shared library (or executable) that contains `address`.
std::string ModulePathOf(const void* address);
bool IsTerminal(std::FILE* stream);  // the stream is a terminal (progress bars, image data)
// Creates a directory and the missing ones above it, private to the user (0700); true when it
// is a directory afterwards.
bool CreateDirectories(const std::string& path);
// Loads a shared library for the rest of the process (it is never unloaded); false when it cannot
// be loaded.
bool KeepLibraryLoaded(const std::string& path);
// Loads a shared library for the rest of the process (as above) and finds `symbol` in it; null
// with *error (the loader's own text) when either fails.
void* FindLibrarySymbol(const std::string& path, const char* symbol, std::string* error);
// Appends one line to the system log (syslog: facility user, ident "wren", level info).
void WriteSystemLog(const std::string& line);
}  // namespace wren
