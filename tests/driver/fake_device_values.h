// An in-memory IDeviceValues for tests of the born-on date keeper.
#pragma once

#include <map>
#include <optional>

#include "toolkit/heron.h"

// Seeded values and values the code under test writes share one map, so a test can plant a value
// with SetValue, run that code and look at the result with Value. The two failure switches make
// ReadValue and WriteValue report a scanner communication failure and leave the map as it was.
class FakeDeviceValues final : public IDeviceValues {
  public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDeviceValues)) {
            *ppv = static_cast<IDeviceValues*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    // The count starts at 1 for the creator and the last Release deletes the object, so it must
    // come from new. The count is copied first because refs_ is gone after the delete.
    ULONG Release() override {
        const ULONG n = --refs_;
        if (n == 0)
            delete this;
        return n;
    }

    HRESULT GetDeviceValuesCapabilities(DWORD, DEVICE_VALUES_CAPABILITIES* caps,
                                        DWORD* status) override {
        *caps = {};
        caps->byFlags = H_DV_BORN_ON_DATE;
        *status = 0;
        return S_OK;
    }
    HRESULT ReadValue(DWORD connection, DWORD id, DWORD* value, DWORD* status) override {
        // Recorded before the failure check, so a test can see which connection was used even for
        // a failing call.
        lastConnection_ = connection;
        if (failReads_) {
            *status = HERR_SCANNER_COMMUNICATION_FAILED;
            return E_FAIL;
        }
        // An id that was never set reads as 0 with S_OK, just like a stored 0; Value tells the two
        // apart by returning nullopt.
        auto it = values_.find(id);
        *value = it == values_.end() ? 0 : it->second;
        *status = 0;
        return S_OK;
    }
    HRESULT WriteValue(DWORD connection, DWORD id, DWORD value, DWORD* status) override {
        lastConnection_ = connection;
        if (failWrites_) {
            *status = HERR_SCANNER_COMMUNICATION_FAILED;
            return E_FAIL;
        }
        values_[id] = value;
        *status = 0;
        return S_OK;
    }

    void SetValue(DWORD id, DWORD value) { values_[id] = value; }
    std::optional<DWORD> Value(DWORD id) const {
        auto it = values_.find(id);
        if (it == values_.end())
            return std::nullopt;
        return it->second;
    }
    void FailReads(bool fail) { failReads_ = fail; }
    void FailWrites(bool fail) { failWrites_ = fail; }
    DWORD LastConnection() const { return lastConnection_; }

  private:
    ULONG refs_ = 1;
    std::map<DWORD, DWORD> values_;
    bool failReads_ = false;
    bool failWrites_ = false;
    DWORD lastConnection_ = 0;
};
