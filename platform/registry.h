// The registry: a persistent key/value store shared by every process of a user, with the calls of
// the usual registry API. Key and value names are case-insensitive and keep the case they were
// created with. The store is an SQLite file: $WREN_REGISTRY when set, else
// $XDG_STATE_HOME/wren/registry.db (or ~/.local/state/wren/registry.db).
//
// Wide (W) calls take UTF-16 names and, for REG_SZ, UTF-16 data including its terminator; the
// narrow (A) calls take UTF-8. Every call returns ERROR_SUCCESS or a Win32 error code: a store
// that is missing and cannot be created, unreadable or damaged gives ERROR_BADDB/ERROR_CANTREAD/
// ERROR_CANTWRITE, never a crash. Writers in several processes at once lose nothing.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/wintypes.h"

inline HKEY const HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000000));
inline HKEY const HKEY_CURRENT_USER = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000001));
inline HKEY const HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0x80000002));

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;
constexpr DWORD REG_QWORD = 11;

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_NOTIFY = 0x0010;
constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

LONG RegOpenKeyExW(HKEY key, LPCWSTR subKey, DWORD options, REGSAM sam, PHKEY result);
LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM sam, PHKEY result);
// Creates every missing key on the path; `disposition` may be null. Security attributes ignored.
LONG RegCreateKeyExW(HKEY key, LPCWSTR subKey, DWORD reserved, LPWSTR cls, DWORD options,
                     REGSAM sam, void* security, PHKEY result, LPDWORD disposition);
LONG RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR cls, DWORD options, REGSAM sam,
                     void* security, PHKEY result, LPDWORD disposition);
LONG RegCloseKey(HKEY key);
// `data` null: only the size. `*size` too small: ERROR_MORE_DATA with the needed size.
// A null or empty name is the key's default value.
LONG RegQueryValueExW(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                      LPDWORD size);
LONG RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                      LPDWORD size);
LONG RegSetValueExW(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data,
                    DWORD size);
LONG RegSetValueExA(HKEY key, LPCSTR name, DWORD reserved, DWORD type, const BYTE* data,
                    DWORD size);
LONG RegDeleteValueW(HKEY key, LPCWSTR name);
LONG RegDeleteValueA(HKEY key, LPCSTR name);
// Deletes a key that has no subkeys (ERROR_ACCESS_DENIED otherwise).
LONG RegDeleteKeyW(HKEY key, LPCWSTR subKey);
LONG RegDeleteKeyA(HKEY key, LPCSTR subKey);
// Deletes a key with all its subkeys and values; a null subKey deletes the key's contents.
LONG RegDeleteTreeW(HKEY key, LPCWSTR subKey);
LONG RegDeleteTreeA(HKEY key, LPCSTR subKey);
// Enumeration in name order (case-insensitive); ERROR_NO_MORE_ITEMS past the end.
// Sizes are in characters, without the terminator on return.
LONG RegEnumKeyExW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLen, LPDWORD reserved,
                   LPWSTR cls, LPDWORD clsLen, void* lastWrite);
LONG RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameLen, LPDWORD reserved, LPSTR cls,
                   LPDWORD clsLen, void* lastWrite);
LONG RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameLen, LPDWORD reserved,
                   LPDWORD type, LPBYTE data, LPDWORD dataLen);
LONG RegEnumValueA(HKEY key, DWORD index, LPSTR name, LPDWORD nameLen, LPDWORD reserved,
                   LPDWORD type, LPBYTE data, LPDWORD dataLen);

namespace wren {

// Where the store lives (see above).
std::string RegistryPath();
// Points this process at another store file from now on; open keys become invalid.
// Empty: back to the environment's choice. Tests use it for a fresh store per case.
void SetRegistryPath(const std::string& path);

// Runs `body` with every registry call this thread makes in it as one transaction of the store:
// other threads and processes see all of its changes or none, and none of their changes comes
// in between. A failed HRESULT from the body, or a store failure of any call in it, rolls every
// change back. When another process wrote first, the body runs again (so it must do nothing but
// registry work that can be repeated); other threads' registry calls wait until it ends. Nested
// calls join the transaction that runs. Returns the body's result, or HRESULT_FROM_WIN32 of a
// store failure.
HRESULT RunRegistryTransaction(const std::function<HRESULT()>& body);

// What is wrong with the store, for a person, naming its file: for ERROR_BADDB "The registry
// store PATH is damaged or is not a registry store.", for ERROR_CANTREAD that it is a directory
// or could not be read, for ERROR_CANTWRITE that it could not be written or created. `error`
// may also be HRESULT_FROM_WIN32 of one of them. Empty for any other result.
std::string RegistryStoreProblem(LONG error);

// Parses "HKEY_LOCAL_MACHINE\\Software\\X" (also HKLM, HKCR, HKEY_CLASSES_ROOT, HKCU) into its hive
// and subkey; false for an unknown hive.
bool SplitRegistryPath(const std::string& full, HKEY* hive, std::string* subKey);
std::string HiveName(HKEY hive);  // "HKEY_LOCAL_MACHINE", ...

// A registry value in memory (UTF-8 text for REG_SZ/REG_EXPAND_SZ).
struct RegValue {
    std::string name;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;  // as stored (REG_SZ: UTF-16 with terminator)
};

// RAII owner of an open key, with UTF-8 conveniences over the calls above.
class RegKey {
  public:
    RegKey() = default;
    explicit RegKey(HKEY key) : key_(key) {}
    RegKey(const RegKey&) = delete;
    RegKey& operator=(const RegKey&) = delete;
    RegKey(RegKey&& o) noexcept;
    RegKey& operator=(RegKey&& o) noexcept;
    ~RegKey();

    LONG Open(HKEY parent, const std::string& subKey, REGSAM sam = KEY_READ);
    LONG Create(HKEY parent, const std::string& subKey, REGSAM sam = KEY_ALL_ACCESS);
    void Close();
    HKEY get() const { return key_; }
    explicit operator bool() const { return key_ != nullptr; }

    std::optional<DWORD> GetDword(const std::string& name) const;
    std::optional<std::string> GetString(const std::string& name) const;
    LONG SetDword(const std::string& name, DWORD value);
    LONG SetString(const std::string& name, const std::string& value);
    std::vector<std::string> SubKeys() const;
    std::vector<RegValue> Values() const;

  private:
    HKEY key_ = nullptr;
};

}  // namespace wren
