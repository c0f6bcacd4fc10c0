// Events, compression, gamma, panel text and the scanner lock: argument and state checks here,
// the work in scan/services.h.
#include <vector>

#include "driver/method.h"
#include "driver/wren_driver.h"
#include "platform/com.h"
#include "profile/scan_attrib.h"

using wren::driver::Method;

namespace {

// The store's copy of a JPEG table, released once read.
std::vector<wren::scan::JpegQuality> JpegTableOf(const CScanAttrib* store,
                                                 wren::scan::JpegTable which) {
    std::vector<wren::scan::JpegQuality> entries;
    if (!store)
        return entries;
    // Both stay at zero and null if the store yields no table, so the loop below adds nothing and
    // the result is empty.
    ULONG count = 0;
    JPEG_QFACTOR_ENTRY* raw = nullptr;
    switch (which) {
        case wren::scan::JpegTable::kColour24:
            store->getJpegQFactorTable24(&count, &raw);
            break;
        case wren::scan::JpegTable::kGrey8:
            store->getJpegQFactorTable8(&count, &raw);
            break;
        case wren::scan::JpegTable::kBlackWhite1:
            store->getJpegQFactorTable1(&count, &raw);
            break;
    }
    // Takes ownership of the buffer before the copying starts, so it is freed even if push_back
    // throws.
    wren::TaskMem<JPEG_QFACTOR_ENTRY> table(raw);
    for (ULONG i = 0; raw && i < count; ++i)
        entries.push_back({raw[i].iResolution, raw[i].bUseJpeg, raw[i].iJpegQFactor});
    return entries;
}

}  // namespace

HRESULT CWren::getNotificationEvents(LONG* pAppEvents, LONG* pDriverEvents) {
    return Method("CWren::getNotificationEvents", [&] {
        return wren::scan::GetNotificationEvents(Session(), pAppEvents, pDriverEvents);
    });
}

HRESULT CWren::subscribeDriverEvents(LONG events, IUnknown* pEventNotify) {
    return Method("CWren::subscribeDriverEvents", [&] {
        return wren::scan::SubscribeDriverEvents(Session(), events, pEventNotify);
    });
}

HRESULT CWren::unsubscribeDriverEvents(LONG events) {
    return Method("CWren::unsubscribeDriverEvents",
                  [&] { return wren::scan::UnsubscribeDriverEvents(Session(), events); });
}

HRESULT CWren::getCompressionTypesAvailable(COMPRESSION_TYPE* pCompressionTypes) {
    return Method("CWren::getCompressionTypesAvailable", [&] {
        return wren::scan::GetCompressionTypesAvailable(Session(), pCompressionTypes);
    });
}

// The chosen type lives in m_scan.m_compression, the same record that getCompressionType,
// getCompressionLevel and CompressionStep pass on. ReadCompressionCaps puts the device's default
// there when the connection opens.
HRESULT CWren::setCompressionType(COMPRESSION_TYPE compressionType) {
    return Method("CWren::setCompressionType", [&] {
        return wren::scan::SetCompressionType(Session(), m_scan.m_compression, compressionType);
    });
}

HRESULT CWren::getCompressionType(COMPRESSION_TYPE* pCompressionType) {
    return Method("CWren::getCompressionType", [&] {
        return wren::scan::GetCompressionType(Session(), m_scan.m_compression, pCompressionType);
    });
}

// Gathers what the level may depend on, which is image type, low-resolution preview and vertical
// resolution, and leaves the choice to scan::GetCompressionLevel. The JPEG table is passed as a
// callback, so a table is fetched from the store only when the callee asks for one. Without a
// store the callback answers with an empty table.
HRESULT CWren::getCompressionLevel() {
    return Method("CWren::getCompressionLevel", [&] {
        const wren::scan::ScanKind scan{m_scan.m_imageType, m_scan.m_scanProps.lowResPreview != 0,
                                        m_scan.m_geomControl.resY};
        const CScanAttrib* store = m_pScanAttrib.get();
        return wren::scan::GetCompressionLevel(
            Session(), m_scan.m_compression, scan,
            [store](wren::scan::JpegTable which) { return JpegTableOf(store, which); });
    });
}

// The level is worked out through the callback, which runs the public getCompressionLevel under
// its own trace; this step opens none itself. Both work on the same compression record, so what
// one writes there the other sees.
HRESULT CWren::CompressionStep() {
    return wren::scan::SendCompressionSettings(Session(), m_scan.m_compression,
                                               m_scan.m_geomControl.resY,
                                               [this] { return getCompressionLevel(); });
}

HRESULT CWren::setGammaTable(ULONG bytesPerChannel, BYTE* pTonemapRed, BYTE* pTonemapGreen,
                             BYTE* pTonemapBlue) {
    return Method("CWren::setGammaTable", [&] {
        // Refused before the callback below can be used, so needsGammaTable is not consulted
        // without a scanner.
        RETURN_HR_IF(WREN_E_PROGRAMMER, !HaveScanner());
        return wren::scan::SetGammaTable(Session(), bytesPerChannel, pTonemapRed, pTonemapGreen,
                                         pTonemapBlue, [this] {
                                             // Goes through the object's own needsGammaTable, so a
                                             // CWrenAio answers with its override. A failing query
                                             // counts as "not needed", the same as an answer of 0.
                                             char needs = 0;
                                             return SUCCEEDED(needsGammaTable(&needs)) && needs;
                                         });
    });
}

HRESULT CWren::setLCDScanToString(BSTR LCDScanToString) {
    return Method("CWren::setLCDScanToString",
                  [&] { return wren::scan::SetLCDScanToString(Session(), LCDScanToString); });
}

// The one method here without a trace of its own.
HRESULT CWren::getScannerLocked(char* pbScannerLocked) {
    if (!pbScannerLocked)
        return E_POINTER;
    *pbScannerLocked = m_scanJob.m_bLocked ? 1 : 0;
    return S_OK;
}

// Hands over the lock state and the feeder-job flag together, with adfJobEnd as a callback, so the
// callee can end a feeder job as part of the unlocking. closeDriver ends a job through the same
// method when its flag is set.
HRESULT CWren::unlockScanner() {
    return Method("CWren::unlockScanner", [&] {
        return wren::scan::UnlockScanner(Session(), m_scanJob, m_scan.m_bADFJobActive,
                                         [this] { return adfJobEnd(); });
    });
}
