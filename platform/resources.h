// Resource libraries: files that carry named data blocks, loaded for their resources only, so no
// code in them ever runs. Handles from LoadLibraryEx with LOAD_LIBRARY_AS_DATAFILE come back to
// FreeLibrary.
//
// File format (all integers little-endian):
//   "WRENRES1"                          8-byte magic
//   u32 count
//   count entries: u32 typeId, u32 nameLen, name (nameLen bytes of UTF-8, no terminator),
//                  u64 offset from file start, u64 size
//   data blocks
// Resource names compare case-insensitively; integer names (MAKEINTRESOURCE) are stored as "#123".
#pragma once

#include <string>
#include <vector>

#include "platform/wintypes.h"

constexpr DWORD DONT_RESOLVE_DLL_REFERENCES = 0x00000001;
constexpr DWORD LOAD_LIBRARY_AS_DATAFILE = 0x00000002;
constexpr DWORD LOAD_LIBRARY_AS_IMAGE_RESOURCE = 0x00000020;
constexpr DWORD LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE = 0x00000040;

#define MAKEINTRESOURCEA(i) (reinterpret_cast<LPSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#define MAKEINTRESOURCEW(i) (reinterpret_cast<LPWSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(i))))
#define IS_INTRESOURCE(p) ((reinterpret_cast<ULONG_PTR>(p) >> 16) == 0)
#define RT_RCDATA_ID 10
#define RT_RCDATA MAKEINTRESOURCEW(RT_RCDATA_ID)
#define RT_RCDATAA MAKEINTRESOURCEA(RT_RCDATA_ID)

// Only the data-file flags are supported; anything else fails with ERROR_NOT_SUPPORTED.
// A file that is not a resource library fails with ERROR_BAD_EXE_FORMAT.
HMODULE LoadLibraryExW(LPCWSTR path, HANDLE reserved, DWORD flags);
HMODULE LoadLibraryExA(LPCSTR path, HANDLE reserved, DWORD flags);
BOOL FreeLibrary(HMODULE module);
HRSRC FindResourceW(HMODULE module, LPCWSTR name, LPCWSTR type);
HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type);
DWORD SizeofResource(HMODULE module, HRSRC resource);
HGLOBAL LoadResource(HMODULE module, HRSRC resource);
LPVOID LockResource(HGLOBAL data);

namespace wren {
struct ResourceEntry {
    DWORD type = RT_RCDATA_ID;
    std::string name;  // "#123" for an integer name
    std::vector<BYTE> data;
};
// Writes a resource library; false (with errno text in *error) when the file cannot be written.
bool WriteResourceLibrary(const std::string& path, const std::vector<ResourceEntry>& entries,
                          std::string* error = nullptr);
}  // namespace wren
