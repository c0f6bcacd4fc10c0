// CWren: construction and destruction, opening and closing the device connection, and the
// translation of toolkit failures.
#include "driver/wren_driver.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "driver/method.h"
#include "platform/clock.h"
#include "platform/system.h"

using wren::RunningStatus;
using wren::driver::Method;
using wren::driver::MethodTrace;

namespace {

constexpr DWORD kGeneral = 0x40;

}  // namespace

CWren::CWren() = default;

// The born-on date was built with a plain pointer to the device values interface, so it goes
// before the interfaces are released.
CWren::~CWren() {
    m_identity.m_pBornOnDate.reset();
    m_pScanAttrib.reset();
    m_caps.m_templates.reset();
    ReleaseInterfaces();
}

// The field may fill its whole array without a terminator, so the length is bounded by the array
// size. The result is empty until ReadScannerCaps has filled the record.
std::string CWren::ScannerModelNumber() const {
    const char* model = m_caps.m_scannerCaps.szModelNumber;
    return std::string(model, strnlen(model, sizeof m_caps.m_scannerCaps.szModelNumber));
}

// The capability readers only ever set the S3L and IR flags of the feeder and XPA sources, so a
// flag of the previous device would survive without this clearing. m_opening is left alone on
// purpose: after initDriver2 it holds the record whose strings are the arguments of the opening in
// progress.
void CWren::ForgetPreviousDevice() {
    m_caps = {};
    m_identity = {};
    m_lamp.m_currentLamp = wren::scan::kLampNone;
}

// ---- Error model --------------------------------------------------------------------------------

HRESULT CWren::mapHeronError(HRESULT hr, DWORD heronStatus) {
    return MapHeronError(hr, heronStatus);
}

HRESULT CWren::getHeronErrorInfo(_HERON_ERROR_INFO* pHeronErrorInfo) {
    return Method("CWren::getHeronErrorInfo", [&] {
        RETURN_HR_IF_NULL(E_POINTER, pHeronErrorInfo);
        *pHeronErrorInfo = m_errorInfo;
        // Reading consumes the error: the caller's copy keeps the flag as it was, while a second
        // call without a new error returns the same record with bInitialized 0.
        m_errorInfo.bInitialized = 0;
        Log().dump(m_errorInfo, 0);
        return S_OK;
    });
}

// ---- Connection ---------------------------------------------------------------------------------

HRESULT CWren::createScanner(CLSID clsidHeron, LPCWSTR wszModelNumber, IUnknown** ppScanner) {
    wren::ComPtr<IHeronClassFactory> factory;
    // A class object that offers IHeronClassFactory can create a scanner for a given model; if it
    // cannot be had, plain COM creation is used. Either way the caller receives a reference it has
    // to release.
    if (FAILED(CoGetClassObject(clsidHeron, CLSCTX_INPROC_SERVER, nullptr,
                                IidOf<IHeronClassFactory>(), factory.put_void())) ||
        !factory) {
        // The model number is not used on this path.
        return CoCreateInstance(clsidHeron, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                reinterpret_cast<void**>(ppScanner));
    }
    return factory->CreateScannerForModel(wszModelNumber, ppScanner);
}

// Leaves m_pScanner set on success and null on failure. closeDriver relies on that, as it makes
// its device calls only when the pointer is set.
HRESULT CWren::CreateScannerObject(GUID clsidHeron, WCHAR* wszModelNumber) {
    wren::ComPtr<IUnknown> scannerObject;
    HRESULT result = createScanner(clsidHeron, wszModelNumber, scannerObject.put());
    if (SUCCEEDED(result) && scannerObject) {
        // Asked for rather than assumed: an object that is not a scanner fails here.
        const HRESULT query = scannerObject.query(&m_pScanner);
        if (FAILED(query))
            result = query;
    } else if (SUCCEEDED(result)) {
        // Creation that reports success but delivers no object is turned into a failure, so
        // OpenDevice never goes on with a null scanner.
        result = E_NOINTERFACE;
    }
    if (FAILED(result))
        m_pScanner.reset();
    return result;
}

// Needs m_pScanner from CreateScannerObject. These pointers double as feature flags: the readers
// below skip a null one, and some reset a pointer once the device's record shows the feature is
// absent.
void CWren::QueryOptionalInterfaces() {
    // An interface the object does not answer stays null.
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
}

// The first reader, so it has no earlier failure to check for. It also supplies the model number
// that ReadDeviceValues and the profile name need.
void CWren::ReadScannerCaps(RunningStatus& status) {
    auto& caps = m_caps;
    status.record(
        m_pScanner->GetScannerCapabilities(m_hConnection, &caps.m_scannerCaps, &m_dwErrorCode));
    caps.m_bS3LCapable[wren::kSourceFlatbed] =
        (caps.m_scannerCaps.dwScanModes & H_COLOR_S3L) ? 1 : 0;
    caps.m_bIRCapable[wren::kSourceFlatbed] = (caps.m_scannerCaps.dwScanOptions & H_OPT_IR) ? 1 : 0;
}

void CWren::ReadFeederCaps(RunningStatus& status) {
    // An interface whose record says "no feeder" is released; its flags still count.
    auto& caps = m_caps;
    // Each read needs the running status to be good, so the first failure skips the remaining
    // ones. The pointers still set afterwards tell ReadResolutionCaps whether there is a feeder.
    if (status.ok() && m_pADF2) {
        const HRESULT hr = status.record(
            m_pADF2->GetADF2Capabilities(m_hConnection, &caps.m_adf2Caps, &m_dwErrorCode));
        if (SUCCEEDED(hr) && caps.m_adf2Caps.bHasADF == 0)
            m_pADF2.reset();
        // The flag is only raised, never lowered: if the ADF2 record has the S3L bit and the ADF3
        // record lacks it, the feeder still counts as capable.
        if (caps.m_adf2Caps.dwScanModes & H_COLOR_S3L)
            caps.m_bS3LCapable[wren::kSourceADF] = 1;
        if (caps.m_adf2Caps.dwScanOptions & H_OPT_IR)
            caps.m_bIRCapable[wren::kSourceADF] = 1;
    }
    if (status.ok() && m_pADF3) {
        const HRESULT hr = status.record(
            m_pADF3->GetADF3Capabilities(m_hConnection, &caps.m_adf3Caps, &m_dwErrorCode));
        if (SUCCEEDED(hr) && caps.m_adf3Caps.bHasADF == 0)
            m_pADF3.reset();
        if (caps.m_adf3Caps.dwScanModes & H_COLOR_S3L)
            caps.m_bS3LCapable[wren::kSourceADF] = 1;
        if (caps.m_adf3Caps.dwScanOptions & H_OPT_IR)
            caps.m_bIRCapable[wren::kSourceADF] = 1;
    }
    if (status.ok() && m_pADF4) {
        const HRESULT hr = status.record(
            m_pADF4->GetADF4Capabilities(m_hConnection, &caps.m_adf4Caps, &m_dwErrorCode));
        if (SUCCEEDED(hr) && caps.m_adf4Caps.bHasADF == 0)
            m_pADF4.reset();
    }
}

void CWren::ReadTransparencyCaps(RunningStatus& status) {
    auto& caps = m_caps;
    if (status.ok() && m_pXPA) {
        const HRESULT hr = status.record(
            m_pXPA->GetXPACapabilities(m_hConnection, &caps.m_xpaCaps, &m_dwErrorCode));
        // The three interfaces stand or fall together. Dropping IXPA3 here also skips the template
        // reads below, and firstScanInit4 derives hasXPA and xpaHasTemplates from these pointers.
        if (SUCCEEDED(hr) && caps.m_xpaCaps.bHasXPA == 0) {
            m_pXPA.reset();
            m_pXPA2.reset();
            m_pXPA3.reset();
        }
        if (caps.m_xpaCaps.dwScanModes & H_COLOR_S3L)
            caps.m_bS3LCapable[wren::kSourceXPA] = 1;
        if (caps.m_xpaCaps.dwScanOptions & H_OPT_IR)
            caps.m_bIRCapable[wren::kSourceXPA] = 1;
    }
    if (status.ok() && m_pXPA3) {
        const HRESULT hr = status.record(
            m_pXPA3->GetXPA3Capabilities(m_hConnection, &caps.m_xpa3Caps, &m_dwErrorCode));
        const WORD count = caps.m_xpa3Caps.wNumTemplates;
        if (SUCCEEDED(hr) && count != 0) {
            // The array is value-initialised and sized before the reads, so entries a failed read
            // never reaches hold no stray data. With a count of 3 the loop reads 2, 1 and 0; the
            // index is a signed int so that it can fall to -1 and end the loop.
            caps.m_templates = std::make_unique<TEMPLATE_CAPABILITIES[]>(count);
            caps.m_templateCount = count;
            // Read from the last template down.
            for (int index = count - 1; index >= 0 && status.ok(); --index) {
                status.record(
                    m_pXPA3->GetTemplateCapabilities(m_hConnection, static_cast<DWORD>(index),
                                                     &caps.m_templates[index], &m_dwErrorCode));
            }
        }
    }
}

// Both records are optional: a device without the interface keeps the zeroed record from
// ForgetPreviousDevice and the status is unchanged.
void CWren::ReadPanelAndSensorCaps(RunningStatus& status) {
    if (status.ok() && m_pControlPanel)
        status.record(m_pControlPanel->GetControlPanelCapabilities(
            m_hConnection, &m_caps.m_controlPanelCaps, &m_dwErrorCode));
    if (status.ok() && m_pSensor)
        status.record(
            m_pSensor->GetSensorCapabilities(m_hConnection, &m_caps.m_sensorCaps, &m_dwErrorCode));
}

void CWren::ReadDeviceValues(RunningStatus& status) {
    // The born-on date and the scan counter.
    if (!status.ok() || !m_pDeviceValues)
        return;
    auto& caps = m_caps;
    status.record(m_pDeviceValues->GetDeviceValuesCapabilities(
        m_hConnection, &caps.m_deviceValuesCaps, &m_dwErrorCode));
    if (status.ok() && (caps.m_deviceValuesCaps.byFlags & H_DV_BORN_ON_DATE)) {
        // Needs the model number from ReadScannerCaps, so the scanner capabilities have to be read
        // first.
        const std::string model = ScannerModelNumber();
        m_identity.m_pBornOnDate =
            std::make_unique<CNVSWBornOnDate>(model.c_str(), m_pDeviceValues.get(), m_hConnection);
        m_identity.m_pBornOnDate->Reconcile();  // a failing born-on date never fails the opening
    }
    if (status.ok() && (caps.m_deviceValuesCaps.byFlags & H_DV_SCAN_COUNT)) {
        status.record(m_pDeviceValues->ReadValue(m_hConnection, H_DEVICE_VALUE_SCAN_COUNT,
                                                 &caps.m_scanCount, &m_dwErrorCode));
        // A reading with all bits set is taken as no count and stored as 0; a reading of
        // 0xFFFFFFFE would be kept as it is.
        if (caps.m_scanCount == 0xFFFFFFFF)
            caps.m_scanCount = 0;
    }
}

void CWren::ReadCompressionCaps(RunningStatus& status) {
    if (!status.ok() || !m_pCompression)
        return;
    const HRESULT hr = status.record(m_pCompression->GetCompressionCapabilities(
        m_hConnection, &m_caps.m_compressionCaps, &m_dwErrorCode));
    // The current type starts at the device's default for each opened device; on failure the
    // previous value stays.
    if (SUCCEEDED(hr))
        m_scan.m_compression.m_currentCompressionType = m_caps.m_compressionCaps.dwDefaultType;
}

void CWren::ReadResolutionCaps(RunningStatus& status) {
    // IResolution unless it asks for the legacy lists. The reads of a family are all made, but a
    // later success never hides an earlier failure: the first one and its status code are kept
    // for the mapping.
    auto& caps = m_caps;
    // Any surviving pointer is enough. This relies on ReadFeederCaps and ReadTransparencyCaps
    // having already dropped the interfaces of absent units.
    const bool haveXPA = m_pXPA || m_pXPA3;
    const bool haveADF = m_pADF2 || m_pADF3 || m_pADF4;
    std::optional<DWORD> failedReadCode;
    auto recordRead = [&](HRESULT hr) {
        // Once a read has failed, later results are ignored. If the positive XPA read fails with
        // code 12 and the negative one succeeds, the status stays failed and 12 is the code kept.
        if (failedReadCode)
            return;
        status.record(hr);
        if (FAILED(hr))
            failedReadCode = m_dwErrorCode;
    };
    if (status.ok() && m_pResolution) {
        const HRESULT hr = status.record(m_pResolution->GetResCapabilities(
            m_hConnection, H_SCAN_METHOD_FLATBED, &caps.m_resCaps[H_SCAN_METHOD_FLATBED],
            &m_dwErrorCode));
        // The flatbed read doubles as the probe that picks the family. Exactly one pointer is
        // dropped when it succeeds: IResolution for legacy devices, so that the IResCCD block
        // below runs, or IResCCD otherwise, so that it is skipped. If the probe fails, neither is
        // dropped and the failed status skips the IResCCD block.
        if (SUCCEEDED(hr) && caps.m_resCaps[H_SCAN_METHOD_FLATBED].bUseLegacyValues != 0) {
            Log().Log(kGeneral,
                      "IResolution supported, but bUseLegacyValues is TRUE, so revert to IResCCD");
            m_pResolution.reset();
        } else if (status.ok()) {
            Log().Log(kGeneral,
                      "IResolution found, not using legacy values, so ignore IResCCD if available");
            m_pResCCD.reset();
            auto read = [&](WORD method) {
                recordRead(m_pResolution->GetResCapabilities(
                    m_hConnection, method, &caps.m_resCaps[method], &m_dwErrorCode));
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
            recordRead(m_pResCCD->GetResCCDCapabilities(
                m_hConnection, method, &caps.m_resCCDCaps[method], &m_dwErrorCode));
        };
        read(H_SCAN_METHOD_FLATBED);
        if (haveXPA) {
            read(H_SCAN_METHOD_XPA_POSITIVE);
            read(H_SCAN_METHOD_XPA_NEGATIVE);
        }
        if (haveADF)
            read(H_SCAN_METHOD_ADF);
    }
    // The reads after the failed one were also given m_dwErrorCode and may have overwritten it, so
    // the code that belongs to the kept failure is put back.
    if (failedReadCode)
        m_dwErrorCode = *failedReadCode;
}

void CWren::FindLampInUse(RunningStatus& status) {
    // The flatbed lamp, else the XPA lamp; when neither is on, the flatbed lamp is switched on.
    char on = 0;
    // The second argument selects the lamp: FALSE asks for the flatbed lamp, TRUE for the XPA
    // lamp.
    if (status.ok())
        status.record(getLampStatus(&on, FALSE));
    if (status.ok() && on)
        m_lamp.m_currentLamp = wren::scan::kLampFlatbed;
    // The same variable is reused, so the last test below sees the XPA answer. With the flatbed
    // lamp off and the XPA lamp on, the current lamp becomes XPA and nothing is switched on.
    if (status.ok() && !on) {
        status.record(getLampStatus(&on, TRUE));
        if (status.ok() && on)
            m_lamp.m_currentLamp = wren::scan::kLampXPA;
    }
    if (status.ok() && !on) {
        m_lamp.m_currentLamp = wren::scan::kLampFlatbed;
        status.record(lampOn(FALSE));
    }
    Log().dumpCurrentLamp(m_lamp.m_currentLamp, kGeneral);
}

void CWren::LookUpContextId(RunningStatus& status, const WCHAR* wszDevName) {
    // Only for a direct initDriver: initDriver2's record names the device itself. The creation
    // runs whatever the running status is, but a successful one never hides a failure before it.
    if (m_opening.m_bHaveScanDevInfo != 0)
        return;
    wren::ComPtr<IDeviceContextLookup> deviceInfo;
    const HRESULT created = CoCreateInstance(CLSID_DeviceInfo, nullptr, CLSCTX_ALL,
                                             IidOf<IDeviceContextLookup>(), deviceInfo.put_void());
    // Recording a success over an earlier failure would make the opening look good again, so a
    // success is recorded only while the status is still good. A failed creation is recorded
    // either way and makes the opening fail.
    if (status.ok() || FAILED(created))
        status.record(created);
    if (FAILED(created) || !deviceInfo)
        return;
    wren::TaskMem<WCHAR> contextId;
    // Unlike a failed creation, a failed lookup is not recorded: the identifier stays empty, as
    // ForgetPreviousDevice left it, and the opening goes on.
    if (FAILED(deviceInfo->GetContextId(wszDevName, contextId.put())) || !contextId)
        return;
    WCHAR(&kept)[256] = m_identity.m_wszContextId;
    // One place is kept for the terminator: a name of 300 characters is cut to 255, with the zero
    // at index 255.
    const size_t length = std::min(wren::WideLength(contextId.get()), std::size(kept) - 1);
    std::copy_n(contextId.get(), length, kept);
    kept[length] = 0;
}

// Both calls are skipped after any recorded failure, so FinishOpen reaches the device only when
// all the steps before it have succeeded.
void CWren::FinishOpening(RunningStatus& status) {
    if (status.ok() && m_pEvents)
        status.record(
            m_pEvents->GetEventCapabilities(m_hConnection, &m_caps.m_eventCaps, &m_dwErrorCode));
    if (status.ok())
        status.record(m_pScanner->FinishOpen(m_hConnection, &m_dwErrorCode));
}

HRESULT CWren::initDriver(GUID clsidHeron, WCHAR* wszDevName, USHORT wIOType,
                          WCHAR* wszModelNumber) {
    // The work sits in OpenDevice so that each of its early returns passes through the same
    // WrenError call.
    return Method("CWren::initDriver", wren::driver::kWithWrenError, [&](MethodTrace& t) {
        return t.WrenError(OpenDevice(clsidHeron, wszDevName, wIOType, wszModelNumber));
    });
}

HRESULT CWren::OpenDevice(GUID clsidHeron, WCHAR* wszDevName, USHORT wIOType,
                          WCHAR* wszModelNumber) {
    // Has to come before anything is read, since it empties the records the readers fill.
    ForgetPreviousDevice();
    m_opening.m_ioType = wIOType;

    HRESULT result = CreateScannerObject(clsidHeron, wszModelNumber);
    if (FAILED(result)) {
        // No toolkit status code exists yet at this point, so the creation error itself is kept
        // for getHeronErrorInfo and the caller gets the general code.
        m_errorInfo.bInitialized = 1;
        m_errorInfo.hr = result;
        return WREN_E_CCI_HERON;
    }
    QueryOptionalInterfaces();
    Log().LogF(kGeneral, "initDriver: entry wIOType %d (1 USB, 5 IP) ", wIOType);

    RunningStatus status;
    status.record(m_pScanner->Open(wszDevName, wIOType, &m_hConnection, &m_dwErrorCode));
    if (status.failed())
        return mapHeronError(status.hr(), m_dwErrorCode);

    // Held until the end; the device stays open if it is not obtained.
    HeronLock lock(m_pScanner.get(), m_hConnection, 0, HeronLock::kTimeoutMs, &m_dwErrorCode);
    if (!lock.locked())
        return mapHeronError(lock.result(), m_dwErrorCode);

    // The order matters. The model number is needed for the born-on date, and the feeder and XPA
    // readers drop the pointers the resolution reader tests. After a failure the later readers do
    // nothing, so the first failure is the one that gets mapped.
    ReadScannerCaps(status);
    ReadFeederCaps(status);
    ReadTransparencyCaps(status);
    ReadPanelAndSensorCaps(status);
    ReadDeviceValues(status);
    ReadCompressionCaps(status);
    ReadResolutionCaps(status);
    FindLampInUse(status);

    // The steps from here to the profile store leave the status code as it was before them.
    const DWORD savedErrorCode = m_dwErrorCode;
    LookUpContextId(status, wszDevName);
    if (status.ok() && m_pSPF)
        status.record(m_pSPF->GetSPFCapabilities(m_hConnection, &m_caps.m_spfCaps, &m_dwErrorCode));
    // Runs even after a failed status and reports only through the pointer. It follows the context
    // lookup and the SPF capabilities because it reads both.
    loadScanAttrib();
    if (!m_pScanAttrib)
        result = E_OUTOFMEMORY;
    m_dwErrorCode = savedErrorCode;

    FinishOpening(status);
    // A device failure takes precedence over a missing store: E_OUTOFMEMORY is returned only when
    // the running status is still good.
    if (status.failed())
        result = mapHeronError(status.hr(), m_dwErrorCode);
    // The driver counts as open only when the device steps and the store both succeeded.
    if (SUCCEEDED(result))
        m_bDriverOpen = 1;
    return result;
}

HRESULT CWren::initDriver2(SCAN_DEV_INFO_EX* pSDI) {
    return Method("CWren::initDriver2", [&] {
        RETURN_HR_IF_NULL(WREN_E_PROGRAMMER, pSDI);
        SCAN_DEV_INFO_EX& info = m_opening.m_scanDevInfo;
        // Copied into the object because the string pointers passed to initDriver point into this
        // copy, and loadScanAttrib later hands its address to the store.
        info = *pSDI;
        // Set before initDriver runs: LookUpContextId skips its lookup because of it, and
        // loadScanAttrib picks the record over the context identifier.
        m_opening.m_bHaveScanDevInfo = 1;
        // The record's strings need not be terminated.
        info.wszDevName[std::size(info.wszDevName) - 1] = 0;
        info.wszModelNumber[std::size(info.wszModelNumber) - 1] = 0;
        return initDriver(info.clsidHeron, info.wszDevName, info.wIOType, info.wszModelNumber);
    });
}

HRESULT CWren::closeDriver() {
    return Method("CWren::closeDriver", [&] {
        DWORD lastCode = 0;
        RunningStatus status;
        Log().LogF(kGeneral, "CNVScan::closeDriver entry: m_bReserved %d ioType %d (1=usb, 5=IP)",
                   m_network.m_bReserved, m_opening.m_ioType);
        // The device is wound down from the inside out: the feeder job, then the reservation and
        // its lock, then the connection. A failing step does not stop the next ones, so Close is
        // attempted whatever happened before.
        if (m_pScanner) {
            // The job has to end while the connection handle is still valid, so this comes before
            // Close.
            if (m_scan.m_bADFJobActive) {
                if (FAILED(status.record(adfJobEnd())))
                    lastCode = m_dwErrorCode;
            }
            if (m_network.m_bReserved && m_pReserveIntf) {
                if (FAILED(
                        status.record(m_pReserveIntf->JobReleaseHW(m_hConnection, &m_dwErrorCode))))
                    lastCode = m_dwErrorCode;
                Log().LogF(kGeneral,
                           "CNVScan::closeDriver JobReleaseHW: return code (0 is fine) %d",
                           lastCode);
                if (FAILED(status.record(m_pScanner->Unlock(m_hConnection, &m_dwErrorCode))) &&
                    lastCode == 0)
                    lastCode = m_dwErrorCode;
                m_network.m_bReserved = 0;
            }
            if (FAILED(status.record(m_pScanner->Close(m_hConnection, &m_dwErrorCode))))
                lastCode = m_dwErrorCode;
        }
        // Cleared whatever the steps above returned, and also when there was no scanner to close.
        m_bDriverOpen = 0;
        return lastCode != 0 ? mapHeronError(status.hr(), lastCode) : status.hr();
    });
}
