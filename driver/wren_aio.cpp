/*
 * Sets up logging for the all-in-one object, answers interface queries, and builds the attribute
 * store that the rest of the driver reads its tables from. Log settings are acquired first and
 * released last, with the log writer living between them. While a connection is opened, the base
 * class calls loadScanAttrib after the capabilities and the context identifier have been read,
 * since the store is built from both. A failure there is signalled only by an empty m_pScanAttrib.
 */
#include "driver/wren_aio.h"

#include <string>

#include <wren/identifiers.h>
#include "driver/method.h"
#include "logging/log_settings.h"
#include "logging/trace.h"
#include "platform/system.h"

using wren::driver::Flag;
using wren::driver::TrueFalse;

CWrenAio::CWrenAio() {
    m_pLogSettings = CLogSettings::Acquire(CLSID_WrenAio);
    m_pLog = std::make_unique<CWrenLog>();
    CHRESULT trace("CWrenAio::Constructor");
}

CWrenAio::~CWrenAio() {
    // The trace lives inside the try block, so it has ended before the log writer and the settings
    // are let go below.
    try {
        CHRESULT trace("CWrenAio::Destructor");
    } catch (...) {
        // A trace that cannot be written must not stop the destruction.
    }
    m_pLog.reset();
    if (m_pLogSettings) {
        m_pLogSettings->Release();
        m_pLogSettings = nullptr;
    }
}

void* CWrenAio::FindInterface(REFIID riid) {
    static constexpr const IID* kInterfaces[] = {
        &IID_IUnknown, &IID_IWren,   &IID_IWren2,  &IID_IWren3,  &IID_IWren4,  &IID_IWren5,
        &IID_IWren6,   &IID_IWren7,  &IID_IWren8,  &IID_IWren9,  &IID_IWren10, &IID_IWren11,
        &IID_IWren12,  &IID_IWren13, &IID_IWren14, &IID_IWren15, &IID_IWren16,
    };
    // Each identifier in the list gets the same address, which keeps the COM rule that IUnknown
    // queries on one object compare equal.
    for (const IID* iid : kInterfaces)
        if (IsEqualIID(riid, *iid))
            return static_cast<IWren16*>(this);
    return nullptr;
}

HRESULT CWrenAio::needsGammaTable(char* pbNeedsGammaTable) {
    return wren::driver::GeneralMethod("CWrenAio::needsGammaTable", [&] {
        RETURN_HR_IF_NULL(E_POINTER, pbNeedsGammaTable);
        *pbNeedsGammaTable = Flag(m_scan.m_imageType.bitsPerChannel == 1);
        Log().LogF(0x10000040, "Needs Gamma Table: %s", TrueFalse(*pbNeedsGammaTable));
        return S_OK;
    });
}

void CWrenAio::loadScanAttrib() {
    try {
        CHRESULT trace("CWrenAio::loadScanAttrib");

        // The CCD type, "t" when the device cannot tell.
        std::string ccdType = "t";
        if (m_pHWProperty) {
            wren::TaskMem<WCHAR> value;
            if (SUCCEEDED(m_pHWProperty->GetHWPropString(m_hConnection, u"CCD Type", value.put(),
                                                         &m_dwErrorCode)) &&
                value)
                ccdType = wren::Utf16ToUtf8(value.get());
        }

        // Profile name: model number and CCD type.
        const std::string profileName = ScannerModelNumber() + ccdType;

        // The profile data kept in the device, terminated.
        std::unique_ptr<char[]> deviceProfile;
        if (m_pSPF && m_caps.m_spfCaps.dwSize != 0) {
            // One byte more than the device reports, for the terminator: a dwSize of 100 allocates
            // 101 and puts the zero at index 100. If the allocation or the read fails, the store
            // is built without device data.
            deviceProfile.reset(new (std::nothrow) char[size_t(m_caps.m_spfCaps.dwSize) + 1]);
            if (deviceProfile) {
                if (SUCCEEDED(m_pSPF->ReadSPF(m_hConnection, m_caps.m_spfCaps.dwSize,
                                              reinterpret_cast<BYTE*>(deviceProfile.get()),
                                              &m_dwErrorCode)))
                    deviceProfile[m_caps.m_spfCaps.dwSize] = 0;
                else
                    deviceProfile.reset();
            }
        }

        // The record borrows pointers to locals of this method and to members; profileName and
        // deviceProfile have to outlive the MakeScanAttrib call.
        wren::driver::ScanAttribSource source;
        source.modelName = profileName.c_str();
        // Exactly one of the next two is set: the caller's record after initDriver2, otherwise the
        // identifier LookUpContextId kept.
        source.devInfo = m_opening.m_bHaveScanDevInfo ? &m_opening.m_scanDevInfo : nullptr;
        source.contextName = m_opening.m_bHaveScanDevInfo ? nullptr : m_identity.m_wszContextId;
        source.deviceProfile = deviceProfile.get();
        source.deviceProfileSize = m_caps.m_spfCaps.dwSize + 1;
        m_pScanAttrib = wren::driver::MakeScanAttrib(source);
    } catch (...) {
        // initDriver reports a missing store as E_OUTOFMEMORY.
        m_pScanAttrib.reset();
    }
}
