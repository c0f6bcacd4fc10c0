// The device queries: small questions answered from what initDriver cached, a few of them asked
// of the toolkit under the device lock; and the born-on date.
#include <algorithm>
#include <cstring>
#include <string>

#include "driver/heron_lock.h"
#include "driver/method_support.h"
#include "driver/wren_driver.h"
#include "logging/trace.h"
#include "platform/system.h"

using wren::driver::Flag;
using wren::driver::ResultOfCurrentException;
using wren::driver::TrueFalse;

namespace {

constexpr DWORD kGeneral = 0x40;
constexpr DWORD kNormalGeneral = 0x10000040;

HRESULT Finish(CWrenHRESULT& trace, HRESULT hr) {
    trace.SetResult(hr);
    return hr;
}

// A zero-terminated copy of at most `size` bytes of a record's text field.
std::string FieldText(const char* text, size_t size) {
    return std::string(text, strnlen(text, size));
}

// The model number text as 16 wide characters from the task allocator: at most 15 and a zero.
HRESULT CopyModelNumber(const std::string& text, WCHAR** ppModelNumber) {
    constexpr int kChars = 16;
    wren::TaskMem<WCHAR> out = wren::TaskMem<WCHAR>::alloc(kChars * sizeof(WCHAR));
    if (!out)
        return E_OUTOFMEMORY;
    std::fill_n(out.get(), kChars, WCHAR{0});
    const std::u16string wide = wren::Utf8ToUtf16(text);
    std::copy_n(wide.begin(), std::min<size_t>(wide.size(), kChars - 1), out.get());
    *ppModelNumber = out.release();
    return S_OK;
}

// The largest entry of an 8-entry bit-depth list that ends at the first 0.
ULONG LargestDepth(const BYTE (&depths)[8]) {
    ULONG largest = 0;
    for (BYTE depth : depths) {
        if (depth == 0)
            break;
        largest = std::max<ULONG>(largest, depth);
    }
    return largest;
}

}  // namespace

// ---- Answers from the cached records ----------------------------------------------------------

HRESULT CWren::getScanCount(LONG* scanCount) try {
    CWrenHRESULT trace("CWren::getScanCount");
    if (!scanCount)
        return Finish(trace, E_POINTER);
    *scanCount = static_cast<LONG>(m_scanCount);
    return trace.GetResult();
} catch (...) {
    return ResultOfCurrentException();
}

HRESULT CWren::xpaReady(char* pbXPAReady) try {
    CWrenHRESULT trace("CWren::xpaReady");
    if (!pbXPAReady)
        return Finish(trace, E_POINTER);
    *pbXPAReady = Flag(m_pXPA && m_xpaCaps.bHasXPA != 0);
    Log().LogF(kNormalGeneral, "XPA ready: %d", *pbXPAReady);
    return trace.GetResult();
} catch (...) {
    return ResultOfCurrentException();
}

HRESULT CWren::adfAvailable(char* pbADFAvailable) try {
    CWrenHRESULT trace("CWren::adfAvailable");
    if (!pbADFAvailable)
        return Finish(trace, E_POINTER);
    *pbADFAvailable = Flag(m_pADF2 && m_adf2Caps.bHasADF != 0);
    Log().LogF(kNormalGeneral, "ADF available: %d", *pbADFAvailable);
    return trace.GetResult();
} catch (...) {
    return ResultOfCurrentException();
}

HRESULT CWren::maxOpticalResolution(ULONG* pMaxResolution) try {
    CWrenHRESULT trace("CWren::maxOpticalResolution");
    if (!pMaxResolution)
        return Finish(trace, E_POINTER);
    *pMaxResolution = m_scannerCaps.wOpticalResolution;
    return trace.GetResult();
} catch (...) {
    return ResultOfCurrentException();
}

HRESULT CWren::maxPixelDepth(char useXPA, char useADF, ULONG* pMaxPixDepth) try {
    CWrenHRESULT trace("CWren::maxPixelDepth");
    if (useXPA && useADF)
        return Finish(trace, E_INVALIDARG);
    if (!pMaxPixDepth)
        return Finish(trace, E_POINTER);
    const BYTE(&depths)[8] = useXPA   ? m_xpaCaps.byColorBitsPerChannel
                             : useADF ? m_adf2Caps.byColorBitsPerChannel
                                      : m_scannerCaps.byColorBitsPerChannel;
    *pMaxPixDepth = LargestDepth(depths);
    Log().LogF(kGeneral, "Max Pixel Depth: %d", static_cast<int>(*pMaxPixDepth));
    return trace.GetResult();
} catch (...) {
    return ResultOfCurrentException();
}

HRESULT CWren::scannerHasColor(char* pbHasColor) try {
    CWrenHRESULT trace("CWren::scannerHasColor");
    if (!pbHasColor)
        return Finish(trace, E_POINTER);
    *pbHasColor = Flag(m_scannerCaps.dwScanModes & H_COLOR);
    Log().LogF(kGeneral, "Scanner Has Color = %s", TrueFalse(*pbHasColor));
    return trace.GetResult();
} catch (...) {
    return ResultOfCurrentException();
}

HRESULT CWren::needsGammaTable(char* pbNeedsGammaTable) try {
    CWrenHRESULT trace("CWren::needsGammaTable");
    if (!pbNeedsGammaTable)
        return Finish(trace, E_POINTER);
    const ULONG bits = m_imageType.bitsPerChannel;
    *pbNeedsGammaTable = Flag(bits == 1 || bits == 8);
    Log().LogF(kGeneral, "Needs Gamma Table = %s", *pbNeedsGammaTable ? "YES" : "NO");
    return trace.GetResult();
} catch (...) {
    return ResultOfCurrentException();
}

HRESULT CWren::getGammaEntriesPerChannel(ULONG* pdwGammaEntriesPerChannel) try {
    CWrenHRESULT trace("CWren::getGammaEntriesPerChannel");
    if (!pdwGammaEntriesPerChannel)
        return Finish(trace, E_POINTER);
    *pdwGammaEntriesPerChannel = m_scannerCaps.dwGammaEntriesPerChannel;
    Log().LogF(kGeneral, "Gamma Entries Per Channel: %d",
               static_cast<int>(*pdwGammaEntriesPerChannel));
    return trace.GetResult();
} catch (...) {
    return ResultOfCurrentException();
}

HRESULT CWren::getGammaMaxEntryValue(ULONG* pdwGammaGammaMaxEntryValue) try {
    CWrenHRESULT trace("CWren::getGammaMaxEntryValue");
    if (!pdwGammaGammaMaxEntryValue)
        return Finish(trace, E_POINTER);
    *pdwGammaGammaMaxEntryValue = m_scannerCaps.dwGammaMaxEntryValue;
    Log().LogF(kGeneral, "Gamma Max Entry Value: %d",
               static_cast<int>(*pdwGammaGammaMaxEntryValue));
    return trace.GetResult();
} catch (...) {
    return ResultOfCurrentException();
}

HRESULT CWren::getGammaBytesPerEntry(ULONG* pdwGammaBytesPerEntry) try {
    CWrenHRESULT trace("CWren::getGammaBytesPerEntry");
    if (!pdwGammaBytesPerEntry)
        return Finish(trace, E_POINTER);
    *pdwGammaBytesPerEntry = m_scannerCaps.wGammaBytesPerEntry;
    Log().LogF(kGeneral, "Gamma Bytes Per Entry: %d", static_cast<int>(*pdwGammaBytesPerEntry));
    return trace.GetResult();
} catch (...) {
    return ResultOfCurrentException();
}

HRESULT CWren::getADFType(ADFTYPE* pADFType) try {
    CWrenHRESULT trace("CWren::getADFType");
    if (!pADFType)
        return Finish(trace, E_POINTER);
    // Without a feeder the caller's variable is left as it was.
    if (m_pADF2)
        *pADFType = static_cast<ADFTYPE>(m_adf2Caps.wADFType);
    return trace.GetResult();
} catch (...) {
    return ResultOfCurrentException();
}

HRESULT CWren::getXPARotation(ULONG* pXPARotation) try {
    CWrenHRESULT trace("CWren::getXPARotation");
    return Finish(trace, getXPARotation2(0, pXPARotation));
} catch (...) {
    return ResultOfCurrentException();
}

HRESULT CWren::getADFCanDetectEndOfPage(char* pbCanDetectEOP) try {
    CWrenHRESULT trace("CWren::getADFCanDetectEndOfPage");
    if (!pbCanDetectEOP)
        return Finish(trace, E_POINTER);
    *pbCanDetectEOP = Flag(m_pADF2 && m_adf2Caps.bCanDetectEndOfPage != 0);
    Log().LogF(kGeneral, "Can Detect EOP: %s", TrueFalse(*pbCanDetectEOP));
    return trace.GetResult();
} catch (...) {
    return ResultOfCurrentException();
}

HRESULT CWren::getRescanCapable(char* pbRescanCapable) try {
    CWrenHRESULT trace("CWren::getRescanCapable");
    return Finish(trace, getRescanCapable2(pbRescanCapable, TRUE));
} catch (...) {
    return ResultOfCurrentException();
}

HRESULT CWren::getRescanCapable2(char* pbRescanCapable, char useADF) try {
    CWrenHRESULT trace("CWren::getRescanCapable2");
    if (!pbRescanCapable)
        return Finish(trace, E_POINTER);
    const bool network = m_ioType == WREN_IO_NETWORK || m_ioType == WREN_IO_USB_OVER_IP;
    const bool scrollFedADF = m_pADF2 && useADF && (m_adf2Caps.wADFType & H_ADF_TYPE_SCROLL);
    *pbRescanCapable = Flag(!network && !scrollFedADF);
    Log().LogF(kGeneral, "Rescan Capable: %s", TrueFalse(*pbRescanCapable));
    return trace.GetResult();
} catch (...) {
    return ResultOfCurrentException();
}

HRESULT CWren::getScannerPageFedFromADF(char* pbScannerPageFedFromADF) try {
    CWrenHRESULT trace("CWren::getScannerPageFedFromADF");
    if (!pbScannerPageFedFromADF)
        return Finish(trace, E_POINTER);
    *pbScannerPageFedFromADF = Flag(m_bScanPropsValid && m_scanProps.useADF);
    Log().LogF(kGeneral, "scanner page fed from ADF: %s", TrueFalse(*pbScannerPageFedFromADF));
    return trace.GetResult();
} catch (...) {
    return ResultOfCurrentException();
}

HRESULT CWren::getScannerType(SCANNER_TYPE* scannerType) try {
    CWrenHRESULT trace("CWren::getScannerType");
    if (!scannerType)
        return Finish(trace, E_POINTER);
    const bool scrollFed = m_scannerCaps.wPaperPath == H_PATH_SCROLL;
    *scannerType = scrollFed ? SCROLL_FED : FLATBED;
    Log().Log(kGeneral, scrollFed ? "Type = SCROLL FED" : "Type = FLATBED");
    return trace.GetResult();
} catch (...) {
    return ResultOfCurrentException();
}

HRESULT CWren::initHWSharpening(ULONG /*sharpeningLevel*/, char* pHWsharpeningAvailable) try {
    CWrenHRESULT trace("CWren::initHWSharpening");
    if (!pHWsharpeningAvailable)
        return Finish(trace, E_POINTER);
    *pHWsharpeningAvailable = FALSE;
    return trace.GetResult();
} catch (...) {
    return ResultOfCurrentException();
}

HRESULT CWren::HWMatrixAvail(char* pHWMatrixAvailable) try {
    CWrenHRESULT trace("CWren::HWMatrixAvail");
    if (!pHWMatrixAvailable)
        return Finish(trace, E_POINTER);
    *pHWMatrixAvailable = Flag(m_pSensor && m_sensorCaps.bHasRGBMatrix != 0 && m_bHWMatrixSet);
    Log().LogF(kNormalGeneral, "Matrix Avail: %s", TrueFalse(*pHWMatrixAvailable));
    return trace.GetResult();
} catch (...) {
    return ResultOfCurrentException();
}

HRESULT CWren::initHWMatrix(double HWMatrix[9]) try {
    CWrenHRESULT trace("CWren::initHWMatrix");
    if (!HWMatrix)
        return Finish(trace, E_POINTER);
    std::copy_n(HWMatrix, 9, m_hwMatrix);
    m_bHWMatrixSet = 1;
    return trace.GetResult();
} catch (...) {
    return ResultOfCurrentException();
}

HRESULT CWren::getDuplexAvailable(char* pDuplexAvailable) try {
    CWrenHRESULT trace("CWren::getDuplexAvailable");
    if (!pDuplexAvailable)
        return Finish(trace, E_POINTER);
    *pDuplexAvailable = Flag(m_adf2Caps.dwADFOptions & H_ADF_OPT_DUPLEX);
    Log().LogF(kGeneral, "duplex available: %s", TrueFalse(*pDuplexAvailable));
    return trace.GetResult();
} catch (...) {
    return ResultOfCurrentException();
}

HRESULT CWren::getADFRotation(ULONG* pADFRotation) try {
    CWrenHRESULT trace("CWren::getADFRotation");
    if (!pADFRotation)
        return Finish(trace, E_POINTER);
    *pADFRotation = m_pADF3 ? m_adf3Caps.wRotation : 0;
    Log().LogF(kGeneral, "ADF rotation: %d", static_cast<int>(*pADFRotation));
    return trace.GetResult();
} catch (...) {
    return ResultOfCurrentException();
}

HRESULT CWren::getDeEchoFilter(char /*useXPA*/, ULONG* pDeEchoFilter) try {
    CWrenHRESULT trace("CWren::getDeEchoFilter");
    if (!pDeEchoFilter)
        return Finish(trace, E_POINTER);
    *pDeEchoFilter = 0;
    return trace.GetResult();
} catch (...) {
    return ResultOfCurrentException();
}

HRESULT CWren::getDuplexSWControlAvailable(char* pDuplexSWControlAvailable) try {
    CWrenHRESULT trace("CWren::getDuplexSWControlAvailable");
    if (!pDuplexSWControlAvailable)
        return Finish(trace, E_POINTER);
    char available = 0;
    const HRESULT hr = getDuplexAvailable(&available);
    if (FAILED(hr))
        return Finish(trace, hr);
    const bool fixedToggle = m_pADF3 && m_adf3Caps.bHasHWDuplexToggle != 0 &&
                             (m_adf3Caps.byDuplexToggleType & H_STATE_CHANGEABLE) == 0;
    *pDuplexSWControlAvailable = Flag(available && !fixedToggle);
    Log().LogF(kGeneral, "duplex SW control available: %s", TrueFalse(*pDuplexSWControlAvailable));
    return trace.GetResult();
} catch (...) {
    return ResultOfCurrentException();
}

HRESULT CWren::get6ColorCapable(char* pbyCanDo) try {
    CWrenHRESULT trace("CWren::get6ColorCapable");
    if (!pbyCanDo)
        return Finish(trace, E_POINTER);
    *pbyCanDo = Flag(m_bS3LCapable[kSourceFlatbed] || m_bS3LCapable[kSourceADF] ||
                     m_bS3LCapable[kSourceXPA]);
    Log().LogF(kNormalGeneral, "6 color capable: %s", TrueFalse(*pbyCanDo));
    return trace.GetResult();
} catch (...) {
    return ResultOfCurrentException();
}

HRESULT CWren::getHWDSCapable(char* pbyCanDo) try {
    CWrenHRESULT trace("CWren::getHWDSCapable");
    if (!pbyCanDo)
        return Finish(trace, E_POINTER);
    *pbyCanDo =
        Flag(m_bIRCapable[kSourceFlatbed] || m_bIRCapable[kSourceADF] || m_bIRCapable[kSourceXPA]);
    Log().LogF(kNormalGeneral, "HW D&S capable: %s", TrueFalse(*pbyCanDo));
    return trace.GetResult();
} catch (...) {
    return ResultOfCurrentException();
}

// ---- XPA templates ------------------------------------------------------------------------------

HRESULT CWren::getXPARotation2(USHORT XPATemplate, ULONG* pXPARotation) try {
    CWrenHRESULT trace("CWren::getXPARotation2");
    if (!pXPARotation)
        return Finish(trace, E_POINTER);
    ULONG rotation = 0;
    if (m_pXPA3) {
        // The table may be shorter than the count the record gives when a read failed.
        if (XPATemplate >= m_xpa3Caps.wNumTemplates || XPATemplate >= m_templateCount)
            return Finish(trace, E_INVALIDARG);
        rotation = m_templates[XPATemplate].wRotation;
    } else if (m_pXPA) {
        rotation = m_xpaCaps.wRotation;
    }
    *pXPARotation = rotation;
    Log().LogF(kGeneral, "XPA Template = %d, XPA rotation: %d", XPATemplate,
               static_cast<int>(rotation));
    return trace.GetResult();
} catch (...) {
    return ResultOfCurrentException();
}

HRESULT CWren::getXPAMirror(USHORT XPATemplate, char* pXPAMirror) try {
    CWrenHRESULT trace("CWren::getXPAMirror");
    if (!pXPAMirror)
        return Finish(trace, E_POINTER);
    if (m_pXPA3) {
        if (XPATemplate >= m_xpa3Caps.wNumTemplates || XPATemplate >= m_templateCount)
            return Finish(trace, E_INVALIDARG);
        *pXPAMirror = Flag(m_templates[XPATemplate].bMirror != 0);
    } else if (m_bDriverOpen && m_pScanAttrib) {
        _DEFAULTS defaults{};
        wren::driver::GetScanAttribDefaults(*m_pScanAttrib, &defaults);
        *pXPAMirror = Flag(defaults.XPAneedsAutoMirror != 0);
    } else {
        return Finish(trace, WREN_E_PROGRAMMER);
    }
    Log().LogF(kNormalGeneral, "XPA Mirror needed: %s", TrueFalse(*pXPAMirror));
    return trace.GetResult();
} catch (...) {
    return ResultOfCurrentException();
}

// ---- Model numbers and firmware -----------------------------------------------------------------

HRESULT CWren::getScannerModelNumber(WCHAR** ppModelNumber) try {
    CWrenHRESULT trace("CWren::getScannerModelNumber");
    if (!ppModelNumber)
        return Finish(trace, E_POINTER);
    return Finish(trace, CopyModelNumber(ScannerModelNumber(), ppModelNumber));
} catch (...) {
    return ResultOfCurrentException();
}

HRESULT CWren::getXPAModelNumber(WCHAR** ppModelNumber) try {
    CWrenHRESULT trace("CWren::getXPAModelNumber");
    if (!ppModelNumber)
        return Finish(trace, E_POINTER);
    const std::string model = FieldText(m_xpaCaps.szModelNumber, sizeof m_xpaCaps.szModelNumber);
    const HRESULT hr = CopyModelNumber(model, ppModelNumber);
    if (FAILED(hr))
        return Finish(trace, hr);
    Log().LogF(kNormalGeneral, "XPA Model: %s", model.c_str());
    return trace.GetResult();
} catch (...) {
    return ResultOfCurrentException();
}

HRESULT CWren::getFirmwareVersion(LPWSTR* ppFWVersion) try {
    HRESULT wrenError = S_OK;
    CWrenHRESULT trace("CWren::getFirmwareVersion", &wrenError);
    if (!ppFWVersion)
        return Finish(trace, E_POINTER);
    if (!HaveScanner())
        return Finish(trace, WREN_E_PROGRAMMER);

    HeronLock lock(m_pScanner.get(), m_hConnection, 0, HeronLock::kTimeoutMs, &m_dwErrorCode);
    if (!lock.locked()) {
        Log().LogF(kGeneral, "getFirmwareVersion: HeronLock failed m_dwErrorCode %d",
                   static_cast<int>(m_dwErrorCode));
        wrenError = mapHeronError(lock.result(), m_dwErrorCode);
        return Finish(trace, wrenError);
    }

    HRESULT hr = E_FAIL;
    wren::TaskMem<WCHAR> version;
    if (m_pHWProperty)
        hr = m_pHWProperty->GetHWPropString(m_hConnection, u"Firmware Version", version.put(),
                                            &m_dwErrorCode);
    const bool madeUp = !m_pHWProperty || FAILED(hr) || !version;
    if (madeUp) {
        Log().LogF(kGeneral, "initDriver: GetHWPropString make up firmware version %x",
                   m_pHWProperty ? static_cast<unsigned>(hr) : 0u);
        static constexpr char16_t kMadeUp[] = u"1.0.na";
        version = wren::TaskMem<WCHAR>::alloc(sizeof kMadeUp);
        if (!version)
            return Finish(trace, E_OUTOFMEMORY);
        std::copy(std::begin(kMadeUp), std::end(kMadeUp), version.get());
    }
    Log().LogF(kNormalGeneral, "Firmware Version: %s", wren::Utf16ToUtf8(version.get()).c_str());
    *ppFWVersion = version.release();
    // The property's own success code, S_OK for a made-up version.
    return Finish(trace, madeUp ? S_OK : hr);
} catch (...) {
    return ResultOfCurrentException();
}

// ---- Duplex state -------------------------------------------------------------------------------

HRESULT CWren::getDuplexEnabled(char* pDuplexEnabled) try {
    HRESULT wrenError = S_OK;
    CWrenHRESULT trace("CWren::getDuplexEnabled", &wrenError);
    if (!pDuplexEnabled)
        return Finish(trace, E_POINTER);

    HRESULT result = S_OK;
    if (m_bADFJobActive) {
        *pDuplexEnabled = m_bDuplexEnabled;
    } else if ((m_adf2Caps.dwADFOptions & H_ADF_OPT_DUPLEX) == 0) {
        *pDuplexEnabled = FALSE;
    } else if (m_pADF3 && m_adf3Caps.bHasHWDuplexToggle != 0 &&
               (m_adf3Caps.byDuplexToggleType & H_SW_CONTROL) != 0) {
        HeronLock lock(m_pScanner.get(), m_hConnection, 0, HeronLock::kTimeoutMs, &m_dwErrorCode);
        if (!lock.locked()) {
            *pDuplexEnabled = FALSE;
            wrenError = mapHeronError(lock.result(), m_dwErrorCode);
            return Finish(trace, wrenError);
        }
        BYTE enabled = 0;
        result = m_pADF3->GetDuplexEnabled(m_hConnection, &enabled, &m_dwErrorCode);
        if (FAILED(result)) {
            *pDuplexEnabled = FALSE;
            wrenError = mapHeronError(result, m_dwErrorCode);
            return Finish(trace, wrenError);
        }
        *pDuplexEnabled = Flag(enabled != 0);
    } else {
        *pDuplexEnabled = Flag(m_bScanPropsValid && m_scanProps.duplex);
    }
    Log().LogF(kGeneral, "duplex enabled: %s", TrueFalse(*pDuplexEnabled));
    return Finish(trace, result);
} catch (...) {
    return ResultOfCurrentException();
}

// ---- Born-on date -------------------------------------------------------------------------------

HRESULT CWren::getBornOnDate(ULONG* pBornOnDate) try {
    HRESULT wrenError = S_OK;
    CWrenHRESULT trace("CWren::getBornOnDate", &wrenError);
    if (!pBornOnDate)
        return Finish(trace, E_POINTER);
    if (!HaveScanner())
        return Finish(trace, WREN_E_PROGRAMMER);
    HeronLock lock(m_pScanner.get(), m_hConnection, 0, HeronLock::kTimeoutMs, &m_dwErrorCode);
    if (!lock.locked()) {
        wrenError = mapHeronError(lock.result(), m_dwErrorCode);
        return Finish(trace, wrenError);
    }
    DWORD date = 0;
    if (!m_pBornOnDate)
        return Finish(trace, E_FAIL);
    const BOOL found = m_pBornOnDate->GetBornOnDate(&date);
    *pBornOnDate = date;  // 0 when the device holds no valid date
    return Finish(trace, found ? S_OK : E_FAIL);
} catch (...) {
    return ResultOfCurrentException();
}
