/*
 * Checks a caller's request against the capability records cached in the session, then passes it
 * to an optional toolkit interface or the scanner. The compression calls form a chain over
 * CompressionState: SetCompressionType only stores the type, GetCompressionLevel derives a JPEG
 * level for it, and SendCompressionSettings sends both. Event subscriptions and gamma tables take
 * the device lock themselves; the compression settings and the panel text are sent without taking
 * it. Toolkit calls write their status to the session's m_dwErrorCode, which MapIfFailed reads
 * right after a failure.
 */
#include "scan/services.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include <wren/errors.h>
#include "errors/result_macros.h"
#include "logging/log_level.h"

namespace wren::scan {
namespace {

constexpr DWORD kGeneral = wren::log::kDetailGeneral;
constexpr DWORD kDefaultLevel = wren::log::kCategoryNormal | wren::log::kDetailGeneral;
constexpr DWORD kJpegNotSupported = COMPRESS_JPEG;  // bit of the "not supported" method sets

// Needs the interface and a non-zero mask: an IEvents whose record offers no driver events counts
// as not implemented.
bool HaveDriverEvents(const DeviceSession& s) {
    return s.m_pEvents && s.m_caps.m_eventCaps.dwDriverEvents != 0;
}

DWORD TypesSupported(const DeviceSession& s) {
    return s.m_caps.m_compressionCaps.dwTypesSupported;
}

void LogCompressionType(DeviceSession& s, DWORD type) {
    s.Log().dump(static_cast<COMPRESSION_TYPE>(type), kGeneral);
}

}  // namespace

// ---- Events -------------------------------------------------------------------------------------

HRESULT GetNotificationEvents(const DeviceSession& s, LONG* pAppEvents, LONG* pDriverEvents) {
    RETURN_HR_IF(E_POINTER, !pAppEvents || !pDriverEvents);
    *pAppEvents = 0;
    *pDriverEvents = 0;
    if (s.m_pEvents) {
        *pAppEvents = static_cast<LONG>(s.m_caps.m_eventCaps.dwAppEvents);
        *pDriverEvents = static_cast<LONG>(s.m_caps.m_eventCaps.dwDriverEvents);
    }
    return S_OK;
}

HRESULT SubscribeDriverEvents(DeviceSession& s, LONG events, IUnknown* pEventNotify) {
    RETURN_HR_IF_NULL(E_POINTER, pEventNotify);
    RETURN_HR_IF(WREN_E_NOT_IMPLEMENTED, !HaveDriverEvents(s));
    // The driver keeps no reference to the sink: the toolkit notifies it.
    return s.WithDeviceLock([&] {
        return s.m_pEvents->Subscribe(s.m_hConnection, pEventNotify, static_cast<DWORD>(events),
                                      &s.m_dwErrorCode);
    });
}

HRESULT UnsubscribeDriverEvents(DeviceSession& s, LONG events) {
    RETURN_HR_IF(WREN_E_NOT_IMPLEMENTED, !HaveDriverEvents(s));
    // A refused lock comes back mapped, but a failure of Unsubscribe itself comes back as the
    // toolkit gave it.
    return s.WithDeviceLock([&] {
        return s.m_pEvents->Unsubscribe(s.m_hConnection, static_cast<DWORD>(events),
                                        &s.m_dwErrorCode);
    });
}

// ---- Compression --------------------------------------------------------------------------------

HRESULT GetCompressionTypesAvailable(const DeviceSession& s, COMPRESSION_TYPE* pTypes) {
    RETURN_HR_IF_NULL(E_POINTER, pTypes);
    *pTypes = s.m_pCompression ? static_cast<COMPRESSION_TYPE>(TypesSupported(s)) : COMPRESS_NONE;
    return S_OK;
}

HRESULT SetCompressionType(DeviceSession& s, CompressionState& state, COMPRESSION_TYPE type) {
    const DWORD t = static_cast<DWORD>(type);
    // Without ICompression nothing is stored; plain COMPRESS_NONE is still accepted because it
    // asks nothing of the device.
    if (!s.m_pCompression)
        return t == COMPRESS_NONE ? S_OK : E_INVALIDARG;
    // A combination is stored as it is when any of its bits is offered.
    RETURN_HR_IF(E_INVALIDARG, (t & TypesSupported(s)) == 0);
    state.m_currentCompressionType = t;
    LogCompressionType(s, t);
    return S_OK;
}

HRESULT GetCompressionType(DeviceSession& s, const CompressionState& state,
                           COMPRESSION_TYPE* pType) {
    RETURN_HR_IF_NULL(E_POINTER, pType);
    *pType = static_cast<COMPRESSION_TYPE>(state.m_currentCompressionType);
    LogCompressionType(s, state.m_currentCompressionType);
    return S_OK;
}

HRESULT GetCompressionLevel(DeviceSession& s, CompressionState& state, const ScanKind& scan,
                            const JpegTableReader& tables) {
    // The last test is for equality, so a combination that SetCompressionType accepted is refused
    // here even if it contains the JPEG bit.
    RETURN_HR_IF(E_INVALIDARG, !s.m_pCompression ||
                                   (state.m_currentCompressionType & TypesSupported(s)) == 0 ||
                                   state.m_currentCompressionType != COMPRESS_JPEG);
    const COMPRESSION_CAPABILITIES& caps = s.m_caps.m_compressionCaps;
    // Starts from the level of the scan before. It survives the loop below when resY is above
    // every entry, and is then still clamped to the device's range.
    DWORD level = state.m_compressionLevel;

    // The table and the device's exclusion for this kind of scan.
    bool haveTable = true;
    JpegTable table = JpegTable::kColour24;
    DWORD exclusion = 0;
    const _IMAGE_TYPE& type = scan.imageType;
    if (type.bitsPerChannel == 8 && (type.colorChannel == RGB || type.colorChannel == RGBi)) {
        table = JpegTable::kColour24;
        exclusion = caps.dwNotSupportedColor;
    } else if (type.bitsPerChannel == 8) {
        table = JpegTable::kGrey8;
        exclusion = caps.dwNotSupportedGrey;
    } else if (type.bitsPerChannel == 1) {
        table = JpegTable::kBlackWhite1;
        exclusion = caps.dwNotSupportedBW;
    } else {
        // For example 16 bits per channel: no table applies, and level 0 asks for no JPEG.
        haveTable = false;
        level = 0;
    }
    if (haveTable) {
        // JPEG excluded for this kind of scan: as if there were no table.
        const std::vector<JpegQuality> entries =
            (exclusion & kJpegNotSupported) ? std::vector<JpegQuality>{} : tables(table);
        if (entries.empty()) {
            level = 0;
        } else if (scan.preview) {
            // Only a starting value: with a device minimum of 10, the clamp below makes it 10.
            level = 1;
        } else {
            // The first match wins, so the table must be in ascending resolution: with entries for
            // 150, 300 and 600, a resY of 200 takes the one for 300. The 64-bit compare keeps a
            // negative resY from turning into a large unsigned number.
            for (const JpegQuality& e : entries) {
                if (static_cast<std::int64_t>(e.iResolution) >= scan.resY) {
                    level = e.bUseJpeg ? e.iJpegQFactor : 0;
                    break;
                }
            }
        }
    }

    // Level 0 stands for no JPEG, which only works if the device can also send uncompressed data;
    // otherwise its minimum level replaces it.
    if (level == 0) {
        if (!(TypesSupported(s) & COMPRESS_NONE))
            level = caps.dwJpegMinLevel;
    } else {
        // With a range of 10 to 90, 5 becomes 10 and 95 becomes 90.
        level = std::max(level, caps.dwJpegMinLevel);
        level = std::min(level, caps.dwJpegMaxLevel);
    }
    state.m_compressionLevel = level;
    s.Log().LogF(kGeneral, "Compression Level: %d", static_cast<int>(level));
    return S_OK;
}

HRESULT SendCompressionSettings(DeviceSession& s, CompressionState& state, LONG resY,
                                const std::function<HRESULT()>& chooseLevel) {
    const DWORD type = state.m_currentCompressionType;
    ICompression& compression = *s.m_pCompression.get();
    if (type == COMPRESS_JPEG) {
        // Has to run first and leave its choice in state.m_compressionLevel, which is read right
        // after.
        RETURN_IF_FAILED(chooseLevel());
        if (state.m_compressionLevel != 0) {
            s.Log().LogF(kDefaultLevel, "Setting JPEG compression level %d",
                         static_cast<int>(state.m_compressionLevel));
            RETURN_IF_FAILED(s.MapIfFailed(
                compression.SetCompressionOption(s.m_hConnection, H_COMPRESS_OPT_JPEG_LEVEL,
                                                 state.m_compressionLevel, &s.m_dwErrorCode)));
        }
    }
    const WORD maxHWResolution = s.m_caps.m_compressionCaps.wMaxHWCompressionRes;
    // Compression is switched off in two cases: JPEG with level 0, and a resolution above the
    // hardware's limit, where a limit of 0 means that none applies. With a limit of 600, a resY of
    // 600 still goes out with the chosen type and 1200 does not.
    if ((type == COMPRESS_JPEG && state.m_compressionLevel == 0) ||
        (maxHWResolution != 0 && resY > static_cast<LONG>(maxHWResolution))) {
        // The chosen type stays for the next scan.
        s.Log().LogF(kDefaultLevel, "Setting compression type to H_COMPRESS_NONE");
        return s.MapIfFailed(
            compression.SetCompressionType(s.m_hConnection, H_COMPRESS_NONE, &s.m_dwErrorCode));
    }
    LogCompressionType(s, type);
    RETURN_IF_FAILED(
        s.MapIfFailed(compression.SetCompressionType(s.m_hConnection, type, &s.m_dwErrorCode)));
    // Without compression there is no longevity to set.
    if (type == COMPRESS_NONE)
        return S_OK;
    s.Log().LogF(kGeneral, "FinalScanInit: H_COMPRESS_WIRE_ONLY");
    return s.MapIfFailed(compression.SetCompressionLongevity(s.m_hConnection, H_COMPRESS_WIRE_ONLY,
                                                             &s.m_dwErrorCode));
}

// ---- Gamma, panel text, lock --------------------------------------------------------------------

HRESULT SetGammaTable(DeviceSession& s, ULONG bytesPerChannel, BYTE* pRed, BYTE* pGreen,
                      BYTE* pBlue, const std::function<bool()>& needsGamma) {
    const SCANNER_CAPABILITIES& caps = s.m_caps.m_scannerCaps;
    // Multiplied in 64 bits: 2147483648 entries of 2 bytes would wrap to 0 in 32 bits, and a
    // bytesPerChannel of 0 would then pass. A record of 256 entries of 2 bytes asks for 512.
    const std::uint64_t expected =
        std::uint64_t{caps.dwGammaEntriesPerChannel} * caps.wGammaBytesPerEntry;
    RETURN_HR_IF(E_INVALIDARG, bytesPerChannel != expected);
    // The device reads bytesPerChannel bytes of each table.
    RETURN_HR_IF(E_POINTER, !pRed || !pGreen || !pBlue);
    // Asked before the lock is taken, so needsGamma runs without it.
    RETURN_HR_IF(WREN_E_PROGRAMMER, !needsGamma());
    return s.WithDeviceLock([&] {
        return s.MapIfFailed(s.m_pScanner->SetGammaTables(s.m_hConnection, bytesPerChannel, pRed,
                                                          pGreen, pBlue, &s.m_dwErrorCode));
    });
}

HRESULT SetLCDScanToString(DeviceSession& s, BSTR text) {
    RETURN_HR_IF(WREN_E_NOT_IMPLEMENTED, !s.m_pControlPanel);
    RETURN_HR_IF(E_INVALIDARG,
                 !(s.m_caps.m_controlPanelCaps.dwSupportedStrings & H_PANEL_LCD_LINE1));
    // The text up to its first NUL (a null BSTR is the empty text), terminated.
    std::u16string copy;
    if (text)
        for (const WCHAR* c = text; *c; ++c) copy.push_back(*c);
    // Two bytes per UTF-16 unit plus the terminator: "Ready" has 5 units and gives 12 bytes, the
    // empty text gives 2.
    const DWORD bytes = static_cast<DWORD>(2 * copy.size() + 2);
    return s.MapIfFailed(s.m_pControlPanel->SetPanelString(s.m_hConnection, H_PANEL_LCD_LINE1,
                                                           copy.c_str(), bytes, &s.m_dwErrorCode));
}

HRESULT UnlockScanner(DeviceSession& s, ScanJob& job, char bADFJobActive,
                      const std::function<HRESULT()>& adfJobEnd) {
    HRESULT hr = S_OK;
    if (job.m_bLocked) {
        hr = s.m_pScanner->Unlock(s.m_hConnection, &s.m_dwErrorCode);
        if (FAILED(hr))
            return s.MapHeronError(hr, s.m_dwErrorCode);  // still locked; the job untouched
        job.m_bLocked = 0;
    }
    // Reached only when the device lock was given back or was not held. The flag is a copy, so
    // this function cannot clear the caller's own.
    if (bADFJobActive)
        return adfJobEnd();
    // S_OK when there was no lock, otherwise the success code of Unlock.
    return hr;
}

}  // namespace wren::scan
