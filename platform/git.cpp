// The global interface table: interface pointers parked under a cookie so that any thread can
// fetch them. Without apartments no marshalling is needed; the table holds a reference and hands
// out added references.
#include <mutex>
#include <unordered_map>

#include "platform/git_impl.h"

namespace {

class InterfaceTable final : public IGlobalInterfaceTable {
  public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IGlobalInterfaceTable)) {
            *ppv = static_cast<IGlobalInterfaceTable*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The table lives as long as the process.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }

    HRESULT RegisterInterfaceInGlobal(IUnknown* unk, REFIID riid, DWORD* cookie) override {
        if (cookie)
            *cookie = 0;
        if (!unk || !cookie)
            return E_INVALIDARG;
        // The pointer kept is the one for riid, so that the object really offers it.
        void* held = nullptr;
        HRESULT hr = unk->QueryInterface(riid, &held);
        if (FAILED(hr))
            return hr;
        if (!held)
            return E_NOINTERFACE;
        auto* ptr = static_cast<IUnknown*>(held);
        try {
            std::lock_guard lock(mutex_);
            DWORD c = NextCookieLocked();
            entries_.emplace(c, ptr);
            *cookie = c;
            return S_OK;
        } catch (...) {
            ptr->Release();
            return E_OUTOFMEMORY;
        }
    }

    HRESULT RevokeInterfaceFromGlobal(DWORD cookie) override {
        IUnknown* ptr = nullptr;
        {
            std::lock_guard lock(mutex_);
            auto it = entries_.find(cookie);
            if (it == entries_.end())
                return E_INVALIDARG;
            ptr = it->second;
            entries_.erase(it);
        }
        // Outside the lock: the object's destructor may use the table itself.
        ptr->Release();
        return S_OK;
    }

    HRESULT GetInterfaceFromGlobal(DWORD cookie, REFIID riid, void** ppv) override {
        if (!ppv)
            return E_INVALIDARG;
        *ppv = nullptr;
        IUnknown* ptr = nullptr;
        {
            std::lock_guard lock(mutex_);
            auto it = entries_.find(cookie);
            if (it == entries_.end())
                return E_INVALIDARG;
            ptr = it->second;
            ptr->AddRef();  // keeps it alive against a revoke on another thread
        }
        HRESULT hr = ptr->QueryInterface(riid, ppv);
        ptr->Release();
        return hr;
    }

  private:
    DWORD NextCookieLocked() {
        // Never 0 and never one in use, also after the counter wraps.
        do {
            ++next_;
        } while (next_ == 0 || entries_.count(next_));
        return next_;
    }

    std::mutex mutex_;
    std::unordered_map<DWORD, IUnknown*> entries_;
    DWORD next_ = 0x100;
};

}  // namespace

namespace wren::detail {
IGlobalInterfaceTable* ProcessInterfaceTable() {
    // Never destroyed: entries still parked at exit belong to libraries that may be gone.
    static InterfaceTable* table = new InterfaceTable;
    return table;
}
}  // namespace wren::detail
