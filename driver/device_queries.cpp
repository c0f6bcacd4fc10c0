// The device queries: small questions answered from what initDriver cached, a few of them asked
// of the toolkit under the device lock; and the born-on date.
#include <algorithm>
#include <cstring>
#include <string>

#include "driver/method.h"
#include "driver/wren_driver.h"
#include "platform/system.h"

using wren::driver::Flag;
using wren::driver::kWithWrenError;
using wren::driver::Method;
using wren::driver::MethodTrace;
using wren::driver::TrueFalse;

namespace {

// Both values go to Log() as its first argument. The next one is this bit, 0x40, with one higher
// bit added, so a change to one usually concerns the other.
constexpr DWORD kGeneral = 0x40;
constexpr DWORD kNormalGeneral = 0x10000040;

// A zero-terminated copy of at most `size` bytes of a record's text field.
std::string FieldText(const char* text, size_t size) {
    // strnlen stops at `size`, so a field that fills its whole array without a terminating zero is
    // not read past its end.
    return std::string(text, strnlen(text, size));
}

// The model number text as 16 wide characters from the task allocator: at most 15 and a zero.
HRESULT CopyModelNumber(const std::string& text, WCHAR** ppModelNumber) {
    // The buffer has 16 characters whatever the length of the text. A 20-character model number
    // gives its first 15 and a zero; a 6-character one is followed by ten zeros.
    constexpr int kChars = 16;
    // The buffer belongs to `out` until release(), so the caller's pointer is written only after
    // the copy is complete and stays untouched when the allocation fails.
    wren::TaskMem<WCHAR> out = wren::TaskMem<WCHAR>::alloc(kChars * sizeof(WCHAR));
    if (!out)
        return E_OUTOFMEMORY;
    // Filling the whole buffer first supplies the terminating zero, since the copy below writes at
    // most 15 characters.
    std::fill_n(out.get(), kChars, WCHAR{0});
    // The limit of 15 counts UTF-16 units after this conversion, not bytes of the UTF-8 text.
    const std::u16string wide = wren::Utf8ToUtf16(text);
    std::copy_n(wide.begin(), std::min<size_t>(wide.size(), kChars - 1), out.get());
    *ppModelNumber = out.release();
    return S_OK;
}

// The largest entry of an 8-entry bit-depth list that ends at the first 0.
ULONG LargestDepth(const BYTE (&depths)[8]) {
    // {8, 16, 0, ...} gives 16, and a list that begins with 0 gives 0. Entries behind the first 0
    // are ignored even when larger: {8, 0, 16, ...} gives 8.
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

HRESULT CWren::getScanCount(LONG* scanCount) {
    return Method("CWren::getScanCount", [&] {
        RETURN_HR_IF_NULL(E_POINTER, scanCount);
        *scanCount = static_cast<LONG>(m_caps.m_scanCount);
        return S_OK;
    });
}

// Two things must hold: the XPA interface was obtained and the cached record reports an XPA. An
// interface whose record says there is none answers false.
HRESULT CWren::xpaReady(char* pbXPAReady) {
    return Method("CWren::xpaReady", [&] {
        RETURN_HR_IF_NULL(E_POINTER, pbXPAReady);
        *pbXPAReady = Flag(m_pXPA && m_caps.m_xpaCaps.bHasXPA != 0);
        Log().LogF(kNormalGeneral, "XPA ready: %d", *pbXPAReady);
        return S_OK;
    });
}

// As with xpaReady, the feeder interface alone is not enough; the cached ADF2 record must report a
// feeder as well.
HRESULT CWren::adfAvailable(char* pbADFAvailable) {
    return Method("CWren::adfAvailable", [&] {
        RETURN_HR_IF_NULL(E_POINTER, pbADFAvailable);
        *pbADFAvailable = Flag(m_pADF2 && m_caps.m_adf2Caps.bHasADF != 0);
        Log().LogF(kNormalGeneral, "ADF available: %d", *pbADFAvailable);
        return S_OK;
    });
}

// The value comes from the scanner's own record; the XPA and ADF records play no part in it.
HRESULT CWren::maxOpticalResolution(ULONG* pMaxResolution) {
    return Method("CWren::maxOpticalResolution", [&] {
        RETURN_HR_IF_NULL(E_POINTER, pMaxResolution);
        *pMaxResolution = m_caps.m_scannerCaps.wOpticalResolution;
        return S_OK;
    });
}

// With neither flag set the scanner's own list is used. The interface pointers are not consulted,
// so the answer rests only on the cached record, and an empty list gives 0 with S_OK.
HRESULT CWren::maxPixelDepth(char useXPA, char useADF, ULONG* pMaxPixDepth) {
    return Method("CWren::maxPixelDepth", [&] {
        // The XPA and the feeder exclude each other as sources. This is tested before the pointer,
        // so a call wrong in both ways returns E_INVALIDARG.
        RETURN_HR_IF(E_INVALIDARG, useXPA && useADF);
        RETURN_HR_IF_NULL(E_POINTER, pMaxPixDepth);
        // All three arms are arrays of eight BYTE, so the reference binds to the cached list
        // itself and keeps its length in the type, which LargestDepth requires.
        const BYTE(&depths)[8] = useXPA   ? m_caps.m_xpaCaps.byColorBitsPerChannel
                                 : useADF ? m_caps.m_adf2Caps.byColorBitsPerChannel
                                          : m_caps.m_scannerCaps.byColorBitsPerChannel;
        *pMaxPixDepth = LargestDepth(depths);
        Log().LogF(kGeneral, "Max Pixel Depth: %d", static_cast<int>(*pMaxPixDepth));
        return S_OK;
    });
}

HRESULT CWren::scannerHasColor(char* pbHasColor) {
    return Method("CWren::scannerHasColor", [&] {
        RETURN_HR_IF_NULL(E_POINTER, pbHasColor);
        *pbHasColor = Flag(m_caps.m_scannerCaps.dwScanModes & H_COLOR);
        Log().LogF(kGeneral, "Scanner Has Color = %s", TrueFalse(*pbHasColor));
        return S_OK;
    });
}

HRESULT CWren::needsGammaTable(char* pbNeedsGammaTable) {
    return Method("CWren::needsGammaTable", [&] {
        RETURN_HR_IF_NULL(E_POINTER, pbNeedsGammaTable);
        // The depth is that of the current image type, not a capability of the device, so the
        // answer can change between scans: 1 and 8 bits per channel need a table, 16 does not.
        const ULONG bits = m_scan.m_imageType.bitsPerChannel;
        *pbNeedsGammaTable = Flag(bits == 1 || bits == 8);
        Log().LogF(kGeneral, "Needs Gamma Table = %s", *pbNeedsGammaTable ? "YES" : "NO");
        return S_OK;
    });
}

HRESULT CWren::getGammaEntriesPerChannel(ULONG* pdwGammaEntriesPerChannel) {
    return Method("CWren::getGammaEntriesPerChannel", [&] {
        RETURN_HR_IF_NULL(E_POINTER, pdwGammaEntriesPerChannel);
        *pdwGammaEntriesPerChannel = m_caps.m_scannerCaps.dwGammaEntriesPerChannel;
        Log().LogF(kGeneral, "Gamma Entries Per Channel: %d",
                   static_cast<int>(*pdwGammaEntriesPerChannel));
        return S_OK;
    });
}

HRESULT CWren::getGammaMaxEntryValue(ULONG* pdwGammaGammaMaxEntryValue) {
    return Method("CWren::getGammaMaxEntryValue", [&] {
        RETURN_HR_IF_NULL(E_POINTER, pdwGammaGammaMaxEntryValue);
        *pdwGammaGammaMaxEntryValue = m_caps.m_scannerCaps.dwGammaMaxEntryValue;
        Log().LogF(kGeneral, "Gamma Max Entry Value: %d",
                   static_cast<int>(*pdwGammaGammaMaxEntryValue));
        return S_OK;
    });
}

HRESULT CWren::getGammaBytesPerEntry(ULONG* pdwGammaBytesPerEntry) {
    return Method("CWren::getGammaBytesPerEntry", [&] {
        RETURN_HR_IF_NULL(E_POINTER, pdwGammaBytesPerEntry);
        *pdwGammaBytesPerEntry = m_caps.m_scannerCaps.wGammaBytesPerEntry;
        Log().LogF(kGeneral, "Gamma Bytes Per Entry: %d", static_cast<int>(*pdwGammaBytesPerEntry));
        return S_OK;
    });
}

// S_OK is returned with or without a feeder, so the result does not tell whether *pADFType was
// written. Callers should initialise the variable first.
HRESULT CWren::getADFType(ADFTYPE* pADFType) {
    return Method("CWren::getADFType", [&] {
        RETURN_HR_IF_NULL(E_POINTER, pADFType);
        // Without a feeder the caller's variable is left as it was.
        if (m_pADF2)
            *pADFType = static_cast<ADFTYPE>(m_caps.m_adf2Caps.wADFType);
        return S_OK;
    });
}

// Template 0 stands in for callers that name no template. The null check is left to
// getXPARotation2, and so is E_INVALIDARG when the template table is empty on a device with the
// XPA3 interface.
HRESULT CWren::getXPARotation(ULONG* pXPARotation) {
    return Method("CWren::getXPARotation", [&] { return getXPARotation2(0, pXPARotation); });
}

HRESULT CWren::getADFCanDetectEndOfPage(char* pbCanDetectEOP) {
    return Method("CWren::getADFCanDetectEndOfPage", [&] {
        RETURN_HR_IF_NULL(E_POINTER, pbCanDetectEOP);
        *pbCanDetectEOP = Flag(m_pADF2 && m_caps.m_adf2Caps.bCanDetectEndOfPage != 0);
        Log().LogF(kGeneral, "Can Detect EOP: %s", TrueFalse(*pbCanDetectEOP));
        return S_OK;
    });
}

// Passing TRUE gives the cautious answer: a scroll-fed feeder rules out rescanning even if the
// caller means to use the glass.
HRESULT CWren::getRescanCapable(char* pbRescanCapable) {
    return Method("CWren::getRescanCapable",
                  [&] { return getRescanCapable2(pbRescanCapable, TRUE); });
}

HRESULT CWren::getRescanCapable2(char* pbRescanCapable, char useADF) {
    return Method("CWren::getRescanCapable2", [&] {
        RETURN_HR_IF_NULL(E_POINTER, pbRescanCapable);
        const DWORD ioType = m_opening.m_ioType;
        // Either kind of network connection rules out a rescan, whatever the source of the page.
        const bool network = ioType == WREN_IO_NETWORK || ioType == WREN_IO_USB_OVER_IP;
        // The feeder counts only when the caller intends to use it. The same locally connected
        // device with a scroll-type feeder answers false for useADF = 1 and true for useADF = 0.
        // The type is tested as a bit, so other bits may be set beside it.
        const bool scrollFedADF =
            m_pADF2 && useADF && (m_caps.m_adf2Caps.wADFType & H_ADF_TYPE_SCROLL);
        *pbRescanCapable = Flag(!network && !scrollFedADF);
        Log().LogF(kGeneral, "Rescan Capable: %s", TrueFalse(*pbRescanCapable));
        return S_OK;
    });
}

// The answer comes from the stored scan properties, so it is false as long as none are valid, even
// if a feeder is attached.
HRESULT CWren::getScannerPageFedFromADF(char* pbScannerPageFedFromADF) {
    return Method("CWren::getScannerPageFedFromADF", [&] {
        RETURN_HR_IF_NULL(E_POINTER, pbScannerPageFedFromADF);
        *pbScannerPageFedFromADF = Flag(m_scan.m_bScanPropsValid && m_scan.m_scanProps.useADF);
        Log().LogF(kGeneral, "scanner page fed from ADF: %s", TrueFalse(*pbScannerPageFedFromADF));
        return S_OK;
    });
}

HRESULT CWren::getScannerType(SCANNER_TYPE* scannerType) {
    return Method("CWren::getScannerType", [&] {
        RETURN_HR_IF_NULL(E_POINTER, scannerType);
        // Only an exact match with H_PATH_SCROLL counts as scroll fed; every other paper path is
        // reported as a flatbed.
        const bool scrollFed = m_caps.m_scannerCaps.wPaperPath == H_PATH_SCROLL;
        *scannerType = scrollFed ? SCROLL_FED : FLATBED;
        Log().Log(kGeneral, scrollFed ? "Type = SCROLL FED" : "Type = FLATBED");
        return S_OK;
    });
}

// The requested level is ignored. The call succeeds and reports that hardware sharpening is not
// available, so callers must look at the flag and not only at the result.
HRESULT CWren::initHWSharpening(ULONG /*sharpeningLevel*/, char* pHWsharpeningAvailable) {
    return Method("CWren::initHWSharpening", [&] {
        RETURN_HR_IF_NULL(E_POINTER, pHWsharpeningAvailable);
        *pHWsharpeningAvailable = FALSE;
        return S_OK;
    });
}

// A sensor that supports an RGB matrix is not enough: the answer stays false until m_bHWMatrixSet
// is set, which initHWMatrix does.
HRESULT CWren::HWMatrixAvail(char* pHWMatrixAvailable) {
    return Method("CWren::HWMatrixAvail", [&] {
        RETURN_HR_IF_NULL(E_POINTER, pHWMatrixAvailable);
        *pHWMatrixAvailable =
            Flag(m_pSensor && m_caps.m_sensorCaps.bHasRGBMatrix != 0 && m_scan.m_bHWMatrixSet);
        Log().LogF(kNormalGeneral, "Matrix Avail: %s", TrueFalse(*pHWMatrixAvailable));
        return S_OK;
    });
}

HRESULT CWren::initHWMatrix(double HWMatrix[9]) {
    return Method("CWren::initHWMatrix", [&] {
        RETURN_HR_IF_NULL(E_POINTER, HWMatrix);
        // The array parameter is really a pointer, so its length cannot be checked here; the
        // caller must supply nine values. They are only stored, and nothing is sent to the device
        // by this method.
        std::copy_n(HWMatrix, 9, m_scan.m_hwMatrix);
        // Set after the copy, so the flag that HWMatrixAvail reads stands for a complete matrix.
        m_scan.m_bHWMatrixSet = 1;
        return S_OK;
    });
}

// Only the duplex bit of the cached ADF2 options is tested. getDuplexSWControlAvailable builds on
// this answer, and getDuplexEnabled tests the same bit.
HRESULT CWren::getDuplexAvailable(char* pDuplexAvailable) {
    return Method("CWren::getDuplexAvailable", [&] {
        RETURN_HR_IF_NULL(E_POINTER, pDuplexAvailable);
        *pDuplexAvailable = Flag(m_caps.m_adf2Caps.dwADFOptions & H_ADF_OPT_DUPLEX);
        Log().LogF(kGeneral, "duplex available: %s", TrueFalse(*pDuplexAvailable));
        return S_OK;
    });
}

// A rotation of 0 also covers devices without the ADF3 interface, so it does not prove that a
// feeder exists.
HRESULT CWren::getADFRotation(ULONG* pADFRotation) {
    return Method("CWren::getADFRotation", [&] {
        RETURN_HR_IF_NULL(E_POINTER, pADFRotation);
        *pADFRotation = m_pADF3 ? m_caps.m_adf3Caps.wRotation : 0;
        Log().LogF(kGeneral, "ADF rotation: %d", static_cast<int>(*pADFRotation));
        return S_OK;
    });
}

HRESULT CWren::getDeEchoFilter(char /*useXPA*/, ULONG* pDeEchoFilter) {
    return Method("CWren::getDeEchoFilter", [&] {
        RETURN_HR_IF_NULL(E_POINTER, pDeEchoFilter);
        *pDeEchoFilter = 0;
        return S_OK;
    });
}

HRESULT CWren::getDuplexSWControlAvailable(char* pDuplexSWControlAvailable) {
    return Method("CWren::getDuplexSWControlAvailable", [&] {
        RETURN_HR_IF_NULL(E_POINTER, pDuplexSWControlAvailable);
        char available = 0;
        // The answer goes into a local variable, so a failure here returns before the caller's
        // output is touched.
        RETURN_IF_FAILED(getDuplexAvailable(&available));
        const ADF3_CAPABILITIES& adf3 = m_caps.m_adf3Caps;
        // Software control is ruled out only by a hardware toggle that lacks H_STATE_CHANGEABLE. A
        // duplex feeder without the ADF3 interface, or with no toggle at all, counts as
        // controllable.
        const bool fixedToggle = m_pADF3 && adf3.bHasHWDuplexToggle != 0 &&
                                 (adf3.byDuplexToggleType & H_STATE_CHANGEABLE) == 0;
        *pDuplexSWControlAvailable = Flag(available && !fixedToggle);
        Log().LogF(kGeneral, "duplex SW control available: %s",
                   TrueFalse(*pDuplexSWControlAvailable));
        return S_OK;
    });
}

HRESULT CWren::get6ColorCapable(char* pbyCanDo) {
    return Method("CWren::get6ColorCapable", [&] {
        RETURN_HR_IF_NULL(E_POINTER, pbyCanDo);
        // The array is indexed by source, and one capable source is enough for a true answer; the
        // caller does not learn which one it was.
        const char(&capable)[3] = m_caps.m_bS3LCapable;
        *pbyCanDo = Flag(capable[wren::kSourceFlatbed] || capable[wren::kSourceADF] ||
                         capable[wren::kSourceXPA]);
        Log().LogF(kNormalGeneral, "6 color capable: %s", TrueFalse(*pbyCanDo));
        return S_OK;
    });
}

HRESULT CWren::getHWDSCapable(char* pbyCanDo) {
    return Method("CWren::getHWDSCapable", [&] {
        RETURN_HR_IF_NULL(E_POINTER, pbyCanDo);
        // Built like get6ColorCapable, but on the infrared flags: one capable source among
        // flatbed, ADF and XPA suffices.
        const char(&capable)[3] = m_caps.m_bIRCapable;
        *pbyCanDo = Flag(capable[wren::kSourceFlatbed] || capable[wren::kSourceADF] ||
                         capable[wren::kSourceXPA]);
        Log().LogF(kNormalGeneral, "HW D&S capable: %s", TrueFalse(*pbyCanDo));
        return S_OK;
    });
}

// ---- XPA templates ------------------------------------------------------------------------------

HRESULT CWren::getXPARotation2(USHORT XPATemplate, ULONG* pXPARotation) {
    // The most specific source wins: the template table with the XPA3 interface, else the single
    // rotation in the XPA record, else 0. The template number is validated only in the first case
    // and otherwise just logged.
    return Method("CWren::getXPARotation2", [&] {
        RETURN_HR_IF_NULL(E_POINTER, pXPARotation);
        ULONG rotation = 0;
        if (m_pXPA3) {
            // The table may be shorter than the count the record gives when a read failed.
            RETURN_HR_IF(E_INVALIDARG, XPATemplate >= m_caps.m_xpa3Caps.wNumTemplates ||
                                           XPATemplate >= m_caps.m_templateCount);
            // Safe to index because the number was checked against both the record's count and the
            // entries actually held: with 4 templates announced and 2 held, template 2 is refused.
            rotation = m_caps.m_templates[XPATemplate].wRotation;
        } else if (m_pXPA) {
            rotation = m_caps.m_xpaCaps.wRotation;
        }
        *pXPARotation = rotation;
        Log().LogF(kGeneral, "XPA Template = %d, XPA rotation: %d", XPATemplate,
                   static_cast<int>(rotation));
        return S_OK;
    });
}

// Unlike the rotation, the mirror has no default for a device that offers neither source: the call
// then fails and *pXPAMirror is left alone.
HRESULT CWren::getXPAMirror(USHORT XPATemplate, char* pXPAMirror) {
    return Method("CWren::getXPAMirror", [&] {
        RETURN_HR_IF_NULL(E_POINTER, pXPAMirror);
        if (m_pXPA3) {
            RETURN_HR_IF(E_INVALIDARG, XPATemplate >= m_caps.m_xpa3Caps.wNumTemplates ||
                                           XPATemplate >= m_caps.m_templateCount);
            *pXPAMirror = Flag(m_caps.m_templates[XPATemplate].bMirror != 0);
        } else if (m_bDriverOpen && m_pScanAttrib) {
            // Zeroed first, so a field that the call below does not fill in reads as "no mirror
            // needed".
            _DEFAULTS defaults{};
            wren::driver::GetScanAttribDefaults(*m_pScanAttrib, &defaults);
            *pXPAMirror = Flag(defaults.XPAneedsAutoMirror != 0);
        } else {
            // Reached without the XPA3 interface when the driver is not open or has no scan
            // attributes, so there is nothing to derive an answer from.
            return WREN_E_PROGRAMMER;
        }
        Log().LogF(kNormalGeneral, "XPA Mirror needed: %s", TrueFalse(*pXPAMirror));
        return S_OK;
    });
}

// ---- Model numbers and firmware -----------------------------------------------------------------

HRESULT CWren::getScannerModelNumber(WCHAR** ppModelNumber) {
    // On success the caller owns the returned string and must free it with the task allocator.
    return Method("CWren::getScannerModelNumber", [&] {
        RETURN_HR_IF_NULL(E_POINTER, ppModelNumber);
        return CopyModelNumber(ScannerModelNumber(), ppModelNumber);
    });
}

HRESULT CWren::getXPAModelNumber(WCHAR** ppModelNumber) {
    return Method("CWren::getXPAModelNumber", [&] {
        RETURN_HR_IF_NULL(E_POINTER, ppModelNumber);
        const XPA_CAPABILITIES& xpa = m_caps.m_xpaCaps;
        // A terminated copy is needed because the raw field may fill its array, and both the
        // conversion and the %s in the log expect an end.
        const std::string model = FieldText(xpa.szModelNumber, sizeof xpa.szModelNumber);
        RETURN_IF_FAILED(CopyModelNumber(model, ppModelNumber));
        Log().LogF(kNormalGeneral, "XPA Model: %s", model.c_str());
        return S_OK;
    });
}

HRESULT CWren::getFirmwareVersion(LPWSTR* ppFWVersion) {
    return Method("CWren::getFirmwareVersion", kWithWrenError, [&](MethodTrace& t) {
        RETURN_HR_IF_NULL(E_POINTER, ppFWVersion);
        RETURN_HR_IF(WREN_E_PROGRAMMER, !HaveScanner());
        // Handed to WithDeviceLock along with the work, to log the error code when the lock is not
        // granted.
        auto refused = [&] {
            Log().LogF(kGeneral, "getFirmwareVersion: HeronLock failed m_dwErrorCode %d",
                       static_cast<int>(m_dwErrorCode));
        };
        return t.WithDeviceLock(
            Session(),
            [&] {
                // Stays E_FAIL when there is no property interface, so the test for a made-up
                // version covers that case too.
                HRESULT hr = E_FAIL;
                wren::TaskMem<WCHAR> version;
                if (m_pHWProperty)
                    hr = m_pHWProperty->GetHWPropString(m_hConnection, u"Firmware Version",
                                                        version.put(), &m_dwErrorCode);
                // Three cases lead to the made-up text: no property interface, a failed query, and
                // a query that succeeded but delivered no string. A device that cannot name its
                // firmware therefore does not make this method fail.
                const bool madeUp = !m_pHWProperty || FAILED(hr) || !version;
                if (madeUp) {
                    Log().LogF(kGeneral, "initDriver: GetHWPropString make up firmware version %x",
                               m_pHWProperty ? static_cast<unsigned>(hr) : 0u);
                    static constexpr char16_t kMadeUp[] = u"1.0.na";
                    // alloc takes bytes: sizeof counts six characters and the terminating zero, 7
                    // * 2 = 14. std::end below includes that zero too.
                    version = wren::TaskMem<WCHAR>::alloc(sizeof kMadeUp);
                    RETURN_HR_IF_NULL(E_OUTOFMEMORY, version);
                    std::copy(std::begin(kMadeUp), std::end(kMadeUp), version.get());
                }
                Log().LogF(kNormalGeneral, "Firmware Version: %s",
                           wren::Utf16ToUtf8(version.get()).c_str());
                *ppFWVersion = version.release();
                // The property's own success code, S_OK for a made-up version.
                return madeUp ? S_OK : hr;
            },
            refused);
    });
}

// ---- Duplex state -------------------------------------------------------------------------------

HRESULT CWren::getDuplexEnabled(char* pDuplexEnabled) {
    // The sources are tried in order: the state of a running feeder job, the feeder's ability to
    // duplex, a toggle under software control, and last the stored scan properties. Only the
    // toggle needs the device lock.
    return Method("CWren::getDuplexEnabled", kWithWrenError, [&](MethodTrace& t) {
        RETURN_HR_IF_NULL(E_POINTER, pDuplexEnabled);
        const ADF3_CAPABILITIES& adf3 = m_caps.m_adf3Caps;
        // Kept apart from the lambda's return value, which is only tested for failure; a success
        // code other than S_OK from the device thus still reaches the caller.
        HRESULT result = S_OK;
        // While a feeder job runs, the state stored for it is the answer, and the device is not
        // asked.
        if (m_scan.m_bADFJobActive) {
            *pDuplexEnabled = m_scan.m_bDuplexEnabled;
        } else if ((m_caps.m_adf2Caps.dwADFOptions & H_ADF_OPT_DUPLEX) == 0) {
            *pDuplexEnabled = FALSE;
        } else if (m_pADF3 && adf3.bHasHWDuplexToggle != 0 &&
                   (adf3.byDuplexToggleType & H_SW_CONTROL) != 0) {
            // The toggle's state is the device's.
            RETURN_IF_FAILED(t.WithDeviceLock(
                Session(),
                [&] {
                    BYTE enabled = 0;
                    // The output is written even if this call fails, and is then false; the
                    // failure itself leaves through RETURN_IF_FAILED.
                    const HRESULT hr =
                        m_pADF3->GetDuplexEnabled(m_hConnection, &enabled, &m_dwErrorCode);
                    *pDuplexEnabled = Flag(SUCCEEDED(hr) && enabled != 0);
                    result = hr;
                    return t.WrenError(MapIfFailed(hr));
                },
                [&] { *pDuplexEnabled = FALSE; }));
        } else {
            *pDuplexEnabled = Flag(m_scan.m_bScanPropsValid && m_scan.m_scanProps.duplex);
        }
        Log().LogF(kGeneral, "duplex enabled: %s", TrueFalse(*pDuplexEnabled));
        return result;
    });
}

// ---- Born-on date -------------------------------------------------------------------------------

HRESULT CWren::getBornOnDate(ULONG* pBornOnDate) {
    // The date is in the interface packing, (year << 16) | (month << 8) | day: 15 March 2024 is
    // 0x07E8030F.
    return Method("CWren::getBornOnDate", kWithWrenError, [&](MethodTrace& t) {
        RETURN_HR_IF_NULL(E_POINTER, pBornOnDate);
        RETURN_HR_IF(WREN_E_PROGRAMMER, !HaveScanner());
        return t.WithDeviceLock(Session(), [&] {
            // The keeper is a separate object from the scanner, so HaveScanner() does not cover
            // it; without one the call fails and *pBornOnDate is not written.
            RETURN_HR_IF_NULL(E_FAIL, m_identity.m_pBornOnDate);
            DWORD date = 0;
            // Only the device's copy is consulted here, not the registry. When it is missing or
            // invalid the caller gets both a 0 and E_FAIL.
            const BOOL found = m_identity.m_pBornOnDate->GetBornOnDate(&date);
            *pBornOnDate = date;  // 0 when the device holds no valid date
            return found ? S_OK : E_FAIL;
        });
    });
}
