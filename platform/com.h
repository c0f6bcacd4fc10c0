// The component runtime: IUnknown and friends, task memory, BSTRs, global memory streams, the
// global interface table, GUID strings and in-process server activation through the registry.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <wren/runtime.h>

#include "platform/wintypes.h"

union LARGE_INTEGER {
    LONGLONG QuadPart;
};
union ULARGE_INTEGER {
    ULONGLONG QuadPart;
};
enum STREAM_SEEK : DWORD { STREAM_SEEK_SET = 0, STREAM_SEEK_CUR = 1, STREAM_SEEK_END = 2 };
struct STATSTG {
    LPOLESTR pwcsName;  // always null here
    DWORD type;         // STGTY_STREAM
    ULARGE_INTEGER cbSize;
    DWORD grfMode;
};
constexpr DWORD STGTY_STREAM = 2;
constexpr DWORD STATFLAG_DEFAULT = 0;
constexpr DWORD STATFLAG_NONAME = 1;

struct ISequentialStream : IUnknown {
    virtual HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) = 0;
    virtual HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) = 0;
};
WREN_IID(ISequentialStream, "0c733a30-2a1c-11ce-ade5-00aa0044773d");

struct IStream : ISequentialStream {
    virtual HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) = 0;
    virtual HRESULT SetSize(ULARGE_INTEGER newSize) = 0;
    virtual HRESULT CopyTo(IStream* target, ULARGE_INTEGER cb, ULARGE_INTEGER* read,
                           ULARGE_INTEGER* written) = 0;
    virtual HRESULT Commit(DWORD flags) = 0;
    virtual HRESULT Revert() = 0;
    virtual HRESULT LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER cb, DWORD type) = 0;
    virtual HRESULT UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER cb, DWORD type) = 0;
    virtual HRESULT Stat(STATSTG* stat, DWORD flags) = 0;
    virtual HRESULT Clone(IStream** clone) = 0;
};
WREN_IID(IStream, "0000000c-0000-0000-c000-000000000046");

struct IGlobalInterfaceTable : IUnknown {
    virtual HRESULT RegisterInterfaceInGlobal(IUnknown* unk, REFIID riid, DWORD* cookie) = 0;
    virtual HRESULT RevokeInterfaceFromGlobal(DWORD cookie) = 0;
    virtual HRESULT GetInterfaceFromGlobal(DWORD cookie, REFIID riid, void** ppv) = 0;
};
WREN_IID(IGlobalInterfaceTable, "00000146-0000-0000-c000-000000000046");
inline constexpr CLSID CLSID_StdGlobalInterfaceTable =
    MakeGuid("00000323-0000-0000-c000-000000000046");

// ---- Movable global memory and streams on it
// -----------------------------------------------------
constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;
// Contents are zeroed, also when a block grows. A stale or foreign handle fails with
// ERROR_INVALID_HANDLE instead of being dereferenced.
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes);
HGLOBAL GlobalReAlloc(HGLOBAL mem, SIZE_T bytes, UINT flags);
void* GlobalLock(HGLOBAL mem);
BOOL GlobalUnlock(HGLOBAL mem);
SIZE_T GlobalSize(HGLOBAL mem);
HGLOBAL GlobalFree(HGLOBAL mem);  // null on success, the block on failure
// A stream over `mem` (a new block when null); the block is freed with the stream's last release
// when deleteOnRelease is true.
HRESULT CreateStreamOnHGlobal(HGLOBAL mem, BOOL deleteOnRelease, IStream** stream);
HRESULT GetHGlobalFromStream(IStream* stream, HGLOBAL* mem);

// ---- GUID text: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper-case hexadecimal --------------
int StringFromGUID2(REFGUID guid, LPOLESTR buffer,
                    int cchMax);  // characters written incl. null, 0 when too small
HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* text);  // task memory
HRESULT StringFromIID(REFIID iid, LPOLESTR* text);
HRESULT CLSIDFromString(LPCOLESTR text,
                        CLSID* clsid);  // braces required; CO_E_CLASSSTRING when malformed
HRESULT IIDFromString(LPCOLESTR text, IID* iid);  // E_INVALIDARG when malformed
// Through HKEY_CLASSES_ROOT\<ProgID>\CLSID, following <ProgID>\CurVer when CLSID is missing.
// CO_E_CLASSSTRING for an unknown ProgID (or a CurVer chain that loops), REGDB_E_READREGDB when
// the store cannot be read.
HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid);
namespace wren {
std::string GuidToString(REFGUID guid);  // registry form with braces
// Accepts the registry form with or without braces, either case.
bool ParseGuid(std::string_view text, GUID* guid);
}  // namespace wren

// The entry points every in-process server library exports.
using PFN_DllGetClassObject = HRESULT (*)(REFCLSID, REFIID, void**);
using PFN_DllCanUnloadNow = HRESULT (*)();
using PFN_DllRegisterServer = HRESULT (*)();
using PFN_DllUnregisterServer = HRESULT (*)();

namespace wren {
// Loads the library at `path` and calls its DllRegisterServer / DllUnregisterServer, all it
// writes as one registry transaction (see RunRegistryTransaction).
HRESULT RegisterServerLibrary(const std::string& path);
HRESULT UnregisterServerLibrary(const std::string& path);
// Registers each library as RegisterServerLibrary does, in order; the registrations already in
// place are all found in one read of the store. Result i is that of paths[i].
std::vector<HRESULT> RegisterServerLibraries(const std::vector<std::string>& paths);

// ---- RAII owners ------------------------------------------------------------------------------
// Owning interface pointer. put() releases what it held before handing out its address.
template <class T>
class ComPtr {
  public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    explicit ComPtr(T* p, bool addRef = true) : p_(p) {
        if (p_ && addRef)
            p_->AddRef();
    }
    ComPtr(const ComPtr& o) : p_(o.p_) {
        if (p_)
            p_->AddRef();
    }
    ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    ~ComPtr() { reset(); }
    ComPtr& operator=(const ComPtr& o) {
        if (this != &o) {
            ComPtr tmp(o);
            swap(tmp);
        }
        return *this;
    }
    ComPtr& operator=(ComPtr&& o) noexcept {
        if (this != &o) {
            reset();
            p_ = std::exchange(o.p_, nullptr);
        }
        return *this;
    }
    void reset() {
        if (T* p = std::exchange(p_, nullptr))
            p->Release();
    }
    // Takes ownership of p without AddRef.
    void attach(T* p) {
        reset();
        p_ = p;
    }
    T* detach() { return std::exchange(p_, nullptr); }
    T** put() {
        reset();
        return &p_;
    }
    void** put_void() { return reinterpret_cast<void**>(put()); }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    void swap(ComPtr& o) noexcept { std::swap(p_, o.p_); }

    template <class U>
    HRESULT query(ComPtr<U>* out) const {
        if (!p_)
            return E_POINTER;
        return p_->QueryInterface(IidOf<U>(), out->put_void());
    }
    template <class U>
    ComPtr<U> try_query() const {
        ComPtr<U> out;
        if (p_)
            p_->QueryInterface(IidOf<U>(), out.put_void());
        return out;
    }
    // Hands out an added reference, as an out-parameter expects.
    HRESULT copy_to(T** out) const {
        if (!out)
            return E_POINTER;
        *out = p_;
        if (p_)
            p_->AddRef();
        return S_OK;
    }

  private:
    T* p_ = nullptr;
};

// Owner of a block from the task allocator.
template <class T = void>
class TaskMem {
  public:
    TaskMem() = default;
    explicit TaskMem(T* p) : p_(p) {}
    TaskMem(const TaskMem&) = delete;
    TaskMem& operator=(const TaskMem&) = delete;
    TaskMem(TaskMem&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    TaskMem& operator=(TaskMem&& o) noexcept {
        if (this != &o) {
            reset();
            p_ = std::exchange(o.p_, nullptr);
        }
        return *this;
    }
    ~TaskMem() { reset(); }
    static TaskMem alloc(SIZE_T bytes) { return TaskMem(static_cast<T*>(CoTaskMemAlloc(bytes))); }
    void reset(T* p = nullptr) {
        if (p_)
            CoTaskMemFree(p_);
        p_ = p;
    }
    T* get() const { return p_; }
    T* release() { return std::exchange(p_, nullptr); }
    T** put() {
        reset();
        return &p_;
    }
    explicit operator bool() const { return p_ != nullptr; }

  private:
    T* p_ = nullptr;
};

// Owner of a BSTR.
class UniqueBstr {
  public:
    UniqueBstr() = default;
    explicit UniqueBstr(BSTR b) : b_(b) {}
    UniqueBstr(const UniqueBstr&) = delete;
    UniqueBstr& operator=(const UniqueBstr&) = delete;
    UniqueBstr(UniqueBstr&& o) noexcept : b_(std::exchange(o.b_, nullptr)) {}
    UniqueBstr& operator=(UniqueBstr&& o) noexcept {
        if (this != &o) {
            reset();
            b_ = std::exchange(o.b_, nullptr);
        }
        return *this;
    }
    ~UniqueBstr() { reset(); }
    void reset(BSTR b = nullptr) {
        if (b_)
            SysFreeString(b_);
        b_ = b;
    }
    BSTR get() const { return b_; }
    BSTR release() { return std::exchange(b_, nullptr); }
    BSTR* put() {
        reset();
        return &b_;
    }

  private:
    BSTR b_ = nullptr;
};
}  // namespace wren
