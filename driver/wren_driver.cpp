// CWren: construction and destruction, opening and closing the device connection, and the
// translation of toolkit failures.
#include "driver/wren_driver.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "driver/heron_lock.h"
#include "driver/method_support.h"
#include "driver/running_status.h"
#include "errors/heron_error_map.h"
#include "logging/trace.h"
#include "platform/clock.h"
#include "platform/system.h"

using wren::RunningStatus;
using wren::driver::ResultOfCurrentException;

namespace {

constexpr DWORD kGeneral = 0x40;

const char* LampName(DWORD lamp) {
    switch (lamp) {
        case kLampNone:
            return "none";
        case kLampFlatbed:
            return "Flatbed Lamp";
        case kLampXPA:
            return "XPA Lamp";
        default:
            return "";
    }
}

void DumpHeronErrorInfo(CLog& log, const _HERON_ERROR_INFO& info) {
    ScopedLogLine line(log, 0x10);
    if (!line)
        return;
    line->AppendF(" HERON_ERROR_INFO bInitialized = %d", info.bInitialized);
    line->EndLine();
    line->AppendF("hr = %x", static_cast<unsigned>(info.hr));
    line->EndLine();
    line->AppendF("dwErrorCode = %u", info.dwErrorCode);
    line->EndLine();
}

}  // namespace

CWren::CWren() = default;

CWren::~CWren() {
    m_pBornOnDate.reset();
    m_pScanAttrib.reset();
    m_templates.reset();
    // Interfaces in reverse declaration order, the scanner last.
    m_pResolution.reset();
    m_pEvents.reset();
    m_pXPATemplate.reset();
    m_pResCCD.reset();
    m_pSPF.reset();
    m_pReserveIntf.reset();
    m_pSensor.reset();
    m_pADF3.reset();
    m_pHWProperty.reset();
    m_pControlPanel.reset();
    m_pLampTimer.reset();
    m_pCompression.reset();
    m_pDeviceValues.reset();
    m_pXPA3.reset();
    m_pXPA2.reset();
    m_pXPA.reset();
    m_pADF4.reset();
    m_pADF2.reset();
    m_pScanner.reset();
}

HRESULT CWren::NotImplemented(const char* traceName) try {
    CWrenHRESULT trace(traceName);
    trace.SetResult(WREN_E_NOT_IMPLEMENTED);
    return trace.GetResult();
} catch (...) {
    return ResultOfCurrentException();
}

std::string CWren::ScannerModelNumber() const {
    const char* model = m_scannerCaps.szModelNumber;
    return std::string(model, strnlen(model, sizeof m_scannerCaps.szModelNumber));
}

void CWren::LogCurrentLamp() {
    // A value line of the dump family: not indented.
    ScopedLogLine line(Log(), kGeneral);
    if (!line)
        return;
    line->Append("Current Lamp = ");
    line->Append(LampName(m_currentLamp));
    line->EndLine();
}

DWORD CWren::LampClock() {
    // 64-bit product: the 32-bit one overflows after less than a day of uptime.
    return static_cast<DWORD>(static_cast<ULONGLONG>(GetTickCount()) * 60 / 1000);
}

// ---- Error model --------------------------------------------------------------------------------

HRESULT CWren::mapHeronError(HRESULT hr, DWORD heronStatus) {
    m_errorInfo.bInitialized = 1;
    m_errorInfo.hr = hr;
    m_errorInfo.dwErrorCode = heronStatus;

    wren::HeronDeviceFacts facts;
    facts.scrollFed = m_scannerCaps.wPaperPath == H_PATH_SCROLL;
    if (m_pADF4) {
        facts.queryJamLocation = [this](DWORD* location) {
            return m_pADF4->GetJamLocation(m_hConnection, location);
        };
    }
    const HRESULT result = wren::TranslateHeronError(hr, heronStatus, facts);
    wren::LogHeronErrorTranslation(m_pLog.get(), heronStatus, result);
    return result;
}

HRESULT CWren::getHeronErrorInfo(_HERON_ERROR_INFO* pHeronErrorInfo) try {
    CWrenHRESULT trace("CWren::getHeronErrorInfo");
    if (!pHeronErrorInfo) {
        trace.SetResult(E_POINTER);
        return trace.GetResult();
    }
    *pHeronErrorInfo = m_errorInfo;
    m_errorInfo.bInitialized = 0;
    DumpHeronErrorInfo(Log(), m_errorInfo);
    return trace.GetResult();
} catch (...) {
    return ResultOfCurrentException();
}

// ---- Connection ---------------------------------------------------------------------------------

HRESULT CWren::createScanner(CLSID clsidHeron, LPCWSTR wszModelNumber, IUnknown** ppScanner) {
    wren::ComPtr<IHeronClassFactory> factory;
    if (FAILED(CoGetClassObject(clsidHeron, CLSCTX_INPROC_SERVER, nullptr,
                                IidOf<IHeronClassFactory>(), factory.put_void())) ||
        !factory) {
        // The model number is not used on this path.
        return CoCreateInstance(clsidHeron, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                reinterpret_cast<void**>(ppScanner));
    }
    return factory->CreateScannerForModel(wszModelNumber, ppScanner);
}

HRESULT CWren::initDriver(GUID clsidHeron, WCHAR* wszDevName, USHORT wIOType,
                          WCHAR* wszModelNumber) try {
    HRESULT wrenError = S_OK;
    CWrenHRESULT trace("CWren::initDriver", &wrenError);
    auto finish = [&](HRESULT hr) {
        if (FAILED(hr))
            wrenError = hr;
        trace.SetResult(hr);
        return hr;
    };

    // A new opening replaces what an earlier one cached, so nothing of another device survives.
    m_scannerCaps = {};
    m_adf2Caps = {};
    m_adf3Caps = {};
    m_adf4Caps = {};
    m_xpaCaps = {};
    m_xpa3Caps = {};
    m_templates.reset();
    m_templateCount = 0;
    m_deviceValuesCaps = {};
    m_compressionCaps = {};
    m_controlPanelCaps = {};
    m_sensorCaps = {};
    m_spfCaps = {};
    std::fill(std::begin(m_resCCDCaps), std::end(m_resCCDCaps), RESCCD_CAPABILITIES{});
    std::fill(std::begin(m_resCaps), std::end(m_resCaps), RES_CAPABILITIES{});
    m_eventCaps = {};
    std::fill(std::begin(m_bS3LCapable), std::end(m_bS3LCapable), 0);
    std::fill(std::begin(m_bIRCapable), std::end(m_bIRCapable), 0);
    m_pBornOnDate.reset();
    m_scanCount = 0;
    m_currentLamp = kLampNone;
    m_wszContextId[0] = 0;

    // 1-2. The toolkit's scanner object.
    m_ioType = wIOType;
    wren::ComPtr<IUnknown> scannerObject;
    HRESULT result = createScanner(clsidHeron, wszModelNumber, scannerObject.put());
    if (SUCCEEDED(result) && scannerObject) {
        // Asked for rather than assumed: an object that is not a scanner fails here.
        const HRESULT query = scannerObject.query(&m_pScanner);
        if (FAILED(query))
            result = query;
    } else {
        m_pScanner.reset();
        if (SUCCEEDED(result))
            result = E_NOINTERFACE;
    }
    if (FAILED(result)) {
        m_pScanner.reset();
        m_errorInfo.bInitialized = 1;
        m_errorInfo.hr = result;
        return finish(WREN_E_CCI_HERON);
    }

    // 3. The optional interfaces; one the object does not answer stays null.
    m_pADF2 = m_pScanner.try_query<IADF2>();
    m_pADF3 = m_pScanner.try_query<IADF3>();
    m_pADF4 = m_pScanner.try_query<IADF4>();
    m_pXPA = m_pScanner.try_query<IXPA>();
    m_pDeviceValues = m_pScanner.try_query<IDeviceValues>();
    m_pCompression = m_pScanner.try_query<ICompression>();
    m_pLampTimer = m_pScanner.try_query<ILampTimer>();
    m_pControlPanel = m_pScanner.try_query<IControlPanel>();
    m_pHWProperty = m_pScanner.try_query<IHWProperty>();
    m_pSensor = m_pScanner.try_query<ISensor>();
    m_pReserveIntf = m_pScanner.try_query<IReserve>();
    m_pXPA2 = m_pScanner.try_query<IXPA2>();
    m_pXPA3 = m_pScanner.try_query<IXPA3>();
    m_pSPF = m_pScanner.try_query<ISPF>();
    m_pResCCD = m_pScanner.try_query<IResCCD>();
    m_pXPATemplate = m_pScanner.try_query<IXPATemplate>();
    m_pEvents = m_pScanner.try_query<IEvents>();
    m_pResolution = m_pScanner.try_query<IResolution>();

    // 4.
    Log().LogF(kGeneral, "initDriver: entry wIOType %d (1 USB, 5 IP) ", wIOType);

    // 5. Open the device.
    RunningStatus status;
    status.record(m_pScanner->Open(wszDevName, wIOType, &m_hConnection, &m_dwErrorCode));
    if (status.failed())
        return finish(mapHeronError(status.hr(), m_dwErrorCode));

    // 6. Hold the device lock until the end; the device stays open if it is not obtained.
    HeronLock lock(m_pScanner.get(), m_hConnection, 0, HeronLock::kTimeoutMs, &m_dwErrorCode);
    if (!lock.locked())
        return finish(mapHeronError(lock.result(), m_dwErrorCode));

    // 7. Flatbed.
    status.record(
        m_pScanner->GetScannerCapabilities(m_hConnection, &m_scannerCaps, &m_dwErrorCode));
    m_bS3LCapable[kSourceFlatbed] = (m_scannerCaps.dwScanModes & H_COLOR_S3L) ? 1 : 0;
    m_bIRCapable[kSourceFlatbed] = (m_scannerCaps.dwScanOptions & H_OPT_IR) ? 1 : 0;

    // 8-10. Feeders; an interface whose record says "no feeder" is released, its flags still count.
    if (status.ok() && m_pADF2) {
        const HRESULT hr =
            status.record(m_pADF2->GetADF2Capabilities(m_hConnection, &m_adf2Caps, &m_dwErrorCode));
        if (SUCCEEDED(hr) && m_adf2Caps.bHasADF == 0)
            m_pADF2.reset();
        if (m_adf2Caps.dwScanModes & H_COLOR_S3L)
            m_bS3LCapable[kSourceADF] = 1;
        if (m_adf2Caps.dwScanOptions & H_OPT_IR)
            m_bIRCapable[kSourceADF] = 1;
    }
    if (status.ok() && m_pADF3) {
        const HRESULT hr =
            status.record(m_pADF3->GetADF3Capabilities(m_hConnection, &m_adf3Caps, &m_dwErrorCode));
        if (SUCCEEDED(hr) && m_adf3Caps.bHasADF == 0)
            m_pADF3.reset();
        if (m_adf3Caps.dwScanModes & H_COLOR_S3L)
            m_bS3LCapable[kSourceADF] = 1;
        if (m_adf3Caps.dwScanOptions & H_OPT_IR)
            m_bIRCapable[kSourceADF] = 1;
    }
    if (status.ok() && m_pADF4) {
        const HRESULT hr =
            status.record(m_pADF4->GetADF4Capabilities(m_hConnection, &m_adf4Caps, &m_dwErrorCode));
        if (SUCCEEDED(hr) && m_adf4Caps.bHasADF == 0)
            m_pADF4.reset();
    }

    // 11-12. Transparency adapter and its templates.
    if (status.ok() && m_pXPA) {
        const HRESULT hr =
            status.record(m_pXPA->GetXPACapabilities(m_hConnection, &m_xpaCaps, &m_dwErrorCode));
        if (SUCCEEDED(hr) && m_xpaCaps.bHasXPA == 0) {
            m_pXPA.reset();
            m_pXPA2.reset();
            m_pXPA3.reset();
        }
        if (m_xpaCaps.dwScanModes & H_COLOR_S3L)
            m_bS3LCapable[kSourceXPA] = 1;
        if (m_xpaCaps.dwScanOptions & H_OPT_IR)
            m_bIRCapable[kSourceXPA] = 1;
    }
    if (status.ok() && m_pXPA3) {
        const HRESULT hr =
            status.record(m_pXPA3->GetXPA3Capabilities(m_hConnection, &m_xpa3Caps, &m_dwErrorCode));
        const WORD count = m_xpa3Caps.wNumTemplates;
        if (SUCCEEDED(hr) && count != 0) {
            m_templates = std::make_unique<TEMPLATE_CAPABILITIES[]>(count);
            m_templateCount = count;
            for (int index = count - 1; index >= 0 && status.ok(); --index) {
                status.record(m_pXPA3->GetTemplateCapabilities(
                    m_hConnection, static_cast<DWORD>(index), &m_templates[index], &m_dwErrorCode));
            }
        }
    }

    // 13-14.
    if (status.ok() && m_pControlPanel)
        status.record(m_pControlPanel->GetControlPanelCapabilities(
            m_hConnection, &m_controlPanelCaps, &m_dwErrorCode));
    if (status.ok() && m_pSensor)
        status.record(
            m_pSensor->GetSensorCapabilities(m_hConnection, &m_sensorCaps, &m_dwErrorCode));

    // 15. Device values: the born-on date and the scan counter.
    if (status.ok() && m_pDeviceValues) {
        status.record(m_pDeviceValues->GetDeviceValuesCapabilities(
            m_hConnection, &m_deviceValuesCaps, &m_dwErrorCode));
        if (status.ok() && (m_deviceValuesCaps.byFlags & H_DV_BORN_ON_DATE)) {
            const std::string model = ScannerModelNumber();
            m_pBornOnDate = std::make_unique<CNVSWBornOnDate>(model.c_str(), m_pDeviceValues.get(),
                                                              m_hConnection);
            m_pBornOnDate->Reconcile();  // a failing born-on date never fails the opening
        }
        if (status.ok() && (m_deviceValuesCaps.byFlags & H_DV_SCAN_COUNT)) {
            status.record(m_pDeviceValues->ReadValue(m_hConnection, H_DEVICE_VALUE_SCAN_COUNT,
                                                     &m_scanCount, &m_dwErrorCode));
            if (m_scanCount == 0xFFFFFFFF)
                m_scanCount = 0;
        }
    }

    // 16.
    if (status.ok() && m_pCompression) {
        const HRESULT hr = status.record(m_pCompression->GetCompressionCapabilities(
            m_hConnection, &m_compressionCaps, &m_dwErrorCode));
        if (SUCCEEDED(hr))
            m_currentCompressionType = m_compressionCaps.dwDefaultType;
    }

    // 17-18. Resolution family: IResolution unless it asks for the legacy lists. The reads of a
    // family are all made, but a later success never hides an earlier failure: the first one
    // and its status code are kept for the mapping.
    const bool haveXPA = m_pXPA || m_pXPA3;
    const bool haveADF = m_pADF2 || m_pADF3 || m_pADF4;
    std::optional<DWORD> failedReadCode;
    auto recordRead = [&](HRESULT hr) {
        if (failedReadCode)
            return;
        status.record(hr);
        if (FAILED(hr))
            failedReadCode = m_dwErrorCode;
    };
    if (status.ok() && m_pResolution) {
        const HRESULT hr = status.record(
            m_pResolution->GetResCapabilities(m_hConnection, H_SCAN_METHOD_FLATBED,
                                              &m_resCaps[H_SCAN_METHOD_FLATBED], &m_dwErrorCode));
        if (SUCCEEDED(hr) && m_resCaps[H_SCAN_METHOD_FLATBED].bUseLegacyValues != 0) {
            Log().Log(kGeneral,
                      "IResolution supported, but bUseLegacyValues is TRUE, so revert to IResCCD");
            m_pResolution.reset();
        } else if (status.ok()) {
            Log().Log(kGeneral,
                      "IResolution found, not using legacy values, so ignore IResCCD if available");
            m_pResCCD.reset();
            auto read = [&](WORD method) {
                recordRead(m_pResolution->GetResCapabilities(m_hConnection, method,
                                                             &m_resCaps[method], &m_dwErrorCode));
            };
            if (haveXPA) {
                read(H_SCAN_METHOD_XPA_POSITIVE);
                read(H_SCAN_METHOD_XPA_NEGATIVE);
            }
            if (haveADF)
                read(H_SCAN_METHOD_ADF);
        }
    }
    if (status.ok() && m_pResCCD) {
        auto read = [&](WORD method) {
            recordRead(m_pResCCD->GetResCCDCapabilities(m_hConnection, method,
                                                        &m_resCCDCaps[method], &m_dwErrorCode));
        };
        read(H_SCAN_METHOD_FLATBED);
        if (haveXPA) {
            read(H_SCAN_METHOD_XPA_POSITIVE);
            read(H_SCAN_METHOD_XPA_NEGATIVE);
        }
        if (haveADF)
            read(H_SCAN_METHOD_ADF);
    }
    if (failedReadCode)
        m_dwErrorCode = *failedReadCode;

    // 19. Find the lamp in use, or switch the flatbed lamp on.
    char on = 0;
    if (status.ok())
        status.record(getLampStatus(&on, FALSE));
    if (status.ok() && on)
        m_currentLamp = kLampFlatbed;
    if (status.ok() && !on) {
        status.record(getLampStatus(&on, TRUE));
        if (status.ok() && on)
            m_currentLamp = kLampXPA;
    }
    if (status.ok() && !on) {
        m_currentLamp = kLampFlatbed;
        status.record(lampOn(FALSE));
    }
    LogCurrentLamp();

    // 20-21. The context identifier of the device name, from the device information component.
    const DWORD savedErrorCode = m_dwErrorCode;
    wren::ComPtr<IDeviceContextLookup> deviceInfo;
    if (m_bHaveScanDevInfo == 0) {
        const HRESULT created =
            CoCreateInstance(CLSID_DeviceInfo, nullptr, CLSCTX_ALL, IidOf<IDeviceContextLookup>(),
                             deviceInfo.put_void());
        // A successful creation never hides a failure recorded before it.
        if (status.ok() || FAILED(created))
            status.record(created);
        if (SUCCEEDED(created) && deviceInfo) {
            wren::TaskMem<WCHAR> contextId;
            if (SUCCEEDED(deviceInfo->GetContextId(wszDevName, contextId.put())) && contextId) {
                const size_t length =
                    std::min(wren::WideLength(contextId.get()), std::size(m_wszContextId) - 1);
                std::copy_n(contextId.get(), length, m_wszContextId);
                m_wszContextId[length] = 0;
            }
        }
    }

    // 22-23. The profile data the device keeps, then the attribute store.
    if (status.ok() && m_pSPF)
        status.record(m_pSPF->GetSPFCapabilities(m_hConnection, &m_spfCaps, &m_dwErrorCode));
    loadScanAttrib();
    if (!m_pScanAttrib)
        result = E_OUTOFMEMORY;

    // 24-26.
    m_dwErrorCode = savedErrorCode;
    if (status.ok() && m_pEvents)
        status.record(m_pEvents->GetEventCapabilities(m_hConnection, &m_eventCaps, &m_dwErrorCode));
    if (status.ok())
        status.record(m_pScanner->FinishOpen(m_hConnection, &m_dwErrorCode));

    // 27-29.
    if (status.failed())
        result = mapHeronError(status.hr(), m_dwErrorCode);
    if (SUCCEEDED(result))
        m_bDriverOpen = 1;
    deviceInfo.reset();
    return finish(result);
} catch (...) {
    return ResultOfCurrentException();
}

HRESULT CWren::initDriver2(SCAN_DEV_INFO_EX* pSDI) try {
    CWrenHRESULT trace("CWren::initDriver2");
    if (!pSDI) {
        trace.SetResult(WREN_E_PROGRAMMER);
        return trace.GetResult();
    }
    m_scanDevInfo = *pSDI;
    m_bHaveScanDevInfo = 1;
    // The record's strings need not be terminated.
    m_scanDevInfo.wszDevName[std::size(m_scanDevInfo.wszDevName) - 1] = 0;
    m_scanDevInfo.wszModelNumber[std::size(m_scanDevInfo.wszModelNumber) - 1] = 0;
    trace.SetResult(initDriver(m_scanDevInfo.clsidHeron, m_scanDevInfo.wszDevName,
                               m_scanDevInfo.wIOType, m_scanDevInfo.wszModelNumber));
    return trace.GetResult();
} catch (...) {
    return ResultOfCurrentException();
}

HRESULT CWren::closeDriver() try {
    CWrenHRESULT trace("CWren::closeDriver");
    DWORD lastCode = 0;
    RunningStatus status;
    Log().LogF(kGeneral, "CNVScan::closeDriver entry: m_bReserved %d ioType %d (1=usb, 5=IP)",
               m_bReserved, m_ioType);
    if (m_pScanner) {
        if (m_bADFJobActive) {
            if (FAILED(status.record(adfJobEnd())))
                lastCode = m_dwErrorCode;
        }
        if (m_bReserved && m_pReserveIntf) {
            if (FAILED(status.record(m_pReserveIntf->JobReleaseHW(m_hConnection, &m_dwErrorCode))))
                lastCode = m_dwErrorCode;
            Log().LogF(kGeneral, "CNVScan::closeDriver JobReleaseHW: return code (0 is fine) %d",
                       lastCode);
            if (FAILED(status.record(m_pScanner->Unlock(m_hConnection, &m_dwErrorCode))) &&
                lastCode == 0)
                lastCode = m_dwErrorCode;
            m_bReserved = 0;
        }
        if (FAILED(status.record(m_pScanner->Close(m_hConnection, &m_dwErrorCode))))
            lastCode = m_dwErrorCode;
    }
    m_bDriverOpen = 0;
    trace.SetResult(lastCode != 0 ? mapHeronError(status.hr(), lastCode) : status.hr());
    return trace.GetResult();
} catch (...) {
    return ResultOfCurrentException();
}
