// The base types of the driver's interface, for applications: fixed-width integers, HRESULT and
// its standard codes, GUIDs, IUnknown and IClassFactory, BSTR. Widths never follow the host: LONG
// is 32-bit even where the host's long is 64-bit; WCHAR is char16_t (UTF-16).
#pragma once

#include <cstddef>
#include <cstdint>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using INT = std::int32_t;
using UINT = std::uint32_t;
using SHORT = std::int16_t;
using USHORT = std::uint16_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using BOOL = std::int32_t;
using BOOLEAN = std::uint8_t;
using CHAR = char;
using UCHAR = unsigned char;
using WCHAR = char16_t;
using FLOAT = float;
using DOUBLE = double;
using HRESULT = std::int32_t;
using SCODE = HRESULT;
using LCID = DWORD;
using REGSAM = DWORD;
using ATOM = WORD;

// Pointer-sized integers follow the host pointer.
using INT_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using ULONG_PTR = std::uintptr_t;
using DWORD_PTR = std::uintptr_t;
using SIZE_T = std::size_t;
using WPARAM = UINT_PTR;
using LPARAM = LONG_PTR;
using LRESULT = LONG_PTR;

using PVOID = void*;
using LPVOID = void*;
using LPCVOID = const void*;
using LPSTR = char*;
using LPCSTR = const char*;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using OLECHAR = WCHAR;
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using BSTR = OLECHAR*;  // length-prefixed, see com.h
using LPBYTE = BYTE*;
using LPDWORD = DWORD*;
using PLONG = LONG*;
using LPLONG = LONG*;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// ---- HRESULT ----------------------------------------------------------------------------------
constexpr bool SUCCEEDED(HRESULT hr) {
    // The top bit of a code is its severity, so the sign alone decides. S_FALSE and other positive
    // codes count as success too; compare with S_OK where the difference matters.
    return hr >= 0;
}
constexpr bool FAILED(HRESULT hr) {
    return hr < 0;
}
// Packs severity into bit 31, the facility from bit 16 and the code into the low 16 bits:
// MAKE_HRESULT(1, 4, 1) is 0x80040001. Only the code is masked, so a facility must stay below
// 0x8000 or it would spill into the severity bit.
constexpr HRESULT MAKE_HRESULT(unsigned sev, unsigned fac, unsigned code) {
    return static_cast<HRESULT>((static_cast<DWORD>(sev) << 31) | (static_cast<DWORD>(fac) << 16) |
                                static_cast<DWORD>(code & 0xFFFF));
}
// For 0x80070057 this gives 0x57, which is 87.
constexpr unsigned HRESULT_CODE(HRESULT hr) {
    return static_cast<DWORD>(hr) & 0xFFFF;
}
// The shift is done unsigned so that the sign does not smear down, and the mask drops the severity
// and the flag bits above the facility: 0x80070057 gives 0x8007, then 7.
constexpr unsigned HRESULT_FACILITY(HRESULT hr) {
    return (static_cast<DWORD>(hr) >> 16) & 0x1FFF;
}
constexpr unsigned SEVERITY_SUCCESS = 0;
constexpr unsigned SEVERITY_ERROR = 1;
constexpr unsigned FACILITY_NULL = 0;
// Codes of this facility get their meaning from the interface that returns them, so the same
// number may mean something else elsewhere.
constexpr unsigned FACILITY_ITF = 4;
constexpr unsigned FACILITY_WIN32 = 7;
// Zero stays S_OK, and a value that is already a failing HRESULT passes through unchanged, so
// applying this twice does no harm. Error 5 becomes 0x80070005, which is E_ACCESSDENIED.
constexpr HRESULT HRESULT_FROM_WIN32(DWORD err) {
    return static_cast<HRESULT>(err) <= 0
               ? static_cast<HRESULT>(err)
               : static_cast<HRESULT>((err & 0x0000FFFF) | (FACILITY_WIN32 << 16) | 0x80000000);
}

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
// The casts are needed because a literal above 0x7FFFFFFF is unsigned while HRESULT is signed.
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFF);
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000E);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003);
constexpr HRESULT E_HANDLE = static_cast<HRESULT>(0x80070006);
constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005);
constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005);
constexpr HRESULT E_PENDING = static_cast<HRESULT>(0x8000000A);
// This code and the REGDB and other class codes below share the prefix 0x8004 with the driver's
// own results in errors.h, which stay at 0x35 and below and so do not collide.
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111);
constexpr HRESULT REGDB_E_READREGDB = static_cast<HRESULT>(0x80040150);
constexpr HRESULT REGDB_E_WRITEREGDB = static_cast<HRESULT>(0x80040151);
constexpr HRESULT REGDB_E_KEYMISSING = static_cast<HRESULT>(0x80040152);
constexpr HRESULT REGDB_E_INVALIDVALUE = static_cast<HRESULT>(0x80040153);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154);
constexpr HRESULT CO_E_CLASSSTRING = static_cast<HRESULT>(0x800401F3);
constexpr HRESULT CO_E_DLLNOTFOUND = static_cast<HRESULT>(0x800401F8);
constexpr HRESULT CO_E_ERRORINDLL = static_cast<HRESULT>(0x800401F9);
constexpr HRESULT CO_E_NOTINITIALIZED = static_cast<HRESULT>(0x800401F0);
constexpr HRESULT CO_E_OBJNOTREG = static_cast<HRESULT>(0x800401FB);
constexpr HRESULT STG_E_INVALIDFUNCTION = static_cast<HRESULT>(0x80030001);
constexpr HRESULT STG_E_INVALIDPOINTER = static_cast<HRESULT>(0x80030009);
constexpr HRESULT STG_E_MEDIUMFULL = static_cast<HRESULT>(0x80030070);
constexpr HRESULT STG_E_INVALIDPARAMETER = static_cast<HRESULT>(0x80030057);
constexpr HRESULT TYPE_E_REGISTRYACCESS = static_cast<HRESULT>(0x8002801C);
constexpr HRESULT TYPE_E_CANTLOADLIBRARY = static_cast<HRESULT>(0x80029C4A);

// ---- GUID -------------------------------------------------------------------------------------
struct GUID {
    // The first three fields are integers in host byte order, so on a little-endian machine their
    // bytes in memory run opposite to the printed form; Data4 keeps the printed order.
    std::uint32_t Data1;
    std::uint16_t Data2;
    std::uint16_t Data3;
    std::uint8_t Data4[8];
};
// Callers and driver pass this record across a binary boundary, so it must have no padding: 4 + 2
// + 2 + 8 bytes.
static_assert(sizeof(GUID) == 16);
using IID = GUID;
using CLSID = GUID;
using CATID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

// Compares field by field because memcmp cannot be used in a constant expression.
constexpr bool IsEqualGUID(REFGUID a, REFGUID b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3)
        return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i])
            return false;
    return true;
}
// IID, CLSID and CATID are aliases of GUID, so this one operator serves them all.
constexpr bool operator==(REFGUID a, REFGUID b) {
    return IsEqualGUID(a, b);
}
constexpr bool IsEqualIID(REFIID a, REFIID b) {
    return IsEqualGUID(a, b);
}
constexpr bool IsEqualCLSID(REFCLSID a, REFCLSID b) {
    return IsEqualGUID(a, b);
}
inline constexpr GUID GUID_NULL{0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

namespace wren::detail {
// Reaching the throw during constant evaluation stops the build, so a bad digit in a MakeGuid
// literal is a compile error and never a run-time exception.
constexpr unsigned HexDigit(char c) {
    return (c >= '0' && c <= '9')   ? unsigned(c - '0')
           : (c >= 'a' && c <= 'f') ? unsigned(c - 'a' + 10)
           : (c >= 'A' && c <= 'F') ? unsigned(c - 'A' + 10)
                                    : throw "bad hex digit in GUID literal";
}
// Each digit shifts the value by four bits, so "1c" gives 1 and then 0x1c. More than 16 digits
// would push the first ones out.
constexpr std::uint64_t HexField(const char* s, int n) {
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 4) | HexDigit(s[i]);
    return v;
}
}  // namespace wren::detail

// Compile-time GUID from "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" (no braces).
consteval GUID MakeGuid(const char (&s)[37]) {
    using wren::detail::HexField;
    // The parameter type already fixes the length at 36 characters and the terminator; this checks
    // the dashes, and HexDigit rejects anything else that is out of place.
    if (s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-')
        throw "bad GUID literal";
    GUID g{};
    g.Data1 = static_cast<std::uint32_t>(HexField(s, 8));
    g.Data2 = static_cast<std::uint16_t>(HexField(s + 9, 4));
    g.Data3 = static_cast<std::uint16_t>(HexField(s + 14, 4));
    // The fourth group fills the first two bytes and the last group the other six; at i = 5 the
    // digits read are 34 and 35, the last of the text.
    g.Data4[0] = static_cast<std::uint8_t>(HexField(s + 19, 2));
    g.Data4[1] = static_cast<std::uint8_t>(HexField(s + 21, 2));
    for (int i = 0; i < 6; ++i)
        g.Data4[2 + i] = static_cast<std::uint8_t>(HexField(s + 24 + 2 * i, 2));
    return g;
}

// The interface identifier of an interface type, declared next to the interface with WREN_IID.
template <class Interface>
struct InterfaceTraits;
// The primary template has no definition, so asking for the identifier of a type without WREN_IID
// fails to compile.
template <class Interface>
inline constexpr const IID& IidOf() {
    return InterfaceTraits<Interface>::iid;
}
// Use it at global scope, where InterfaceTraits can be specialised, and end it with a semicolon,
// which the macro leaves out.
#define WREN_IID(Interface, literal)                          \
    inline constexpr IID IID_##Interface = MakeGuid(literal); \
    template <>                                               \
    struct InterfaceTraits<Interface> {                       \
        static constexpr const IID& iid = IID_##Interface;    \
    }

// ---- Interfaces -------------------------------------------------------------------------------
#define STDMETHODCALLTYPE
#define STDMETHOD(method) virtual HRESULT method
#define STDMETHOD_(type, method) virtual type method
#define STDMETHODIMP HRESULT
#define STDMETHODIMP_(type) type
#define PURE = 0

// The order of these three methods fixes slots 0 to 2 of every interface derived from it, so it
// must not change.
struct IUnknown {
    virtual HRESULT QueryInterface(REFIID riid, void** ppv) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

  protected:
    // Protected, so nobody can delete through an interface pointer and objects go away through
    // Release. It is not virtual because a virtual destructor would take slots in the table and
    // shift the methods after it.
    ~IUnknown() = default;
};
WREN_IID(IUnknown, "00000000-0000-0000-c000-000000000046");
using LPUNKNOWN = IUnknown*;

struct IClassFactory : IUnknown {
    // pUnkOuter is null unless the new object is to be aggregated; a class that does not support
    // that answers CLASS_E_NOAGGREGATION.
    virtual HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) = 0;
    virtual HRESULT LockServer(BOOL fLock) = 0;
};
WREN_IID(IClassFactory, "00000001-0000-0000-c000-000000000046");
