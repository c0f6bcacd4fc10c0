// The scanner object's feeder operations (IADF2 .. IADF4): options, feeds, duplex, jobs, trays.
#include <cstring>

#include "sim/scanner_object_parts.h"

namespace wren::sim {

// The member pointer tells Caps which structure of the device description to copy out. The ADF2,
// ADF3 and ADF4 queries work the same way and differ in the member and the interface they name.
HRESULT ScannerObject::GetADFCapabilities(DWORD h, ADF_CAPABILITIES* pCaps, DWORD* pdwStatus) {
    return Caps("GetADFCapabilities", h, Itf::ADF2, pCaps, &Description::adf, pdwStatus);
}

// Counts the sheets still in the tray. PaperFeed takes a sheet out of the tray as it feeds it, so
// one lying in the path is not counted: with three loaded and one fed this gives 2.
HRESULT ScannerObject::GetSheetCount(DWORD h, DWORD* pdwSheets, DWORD* pdwStatus) {
    return Operate({"GetSheetCount", h, Itf::ADF2, Access::Query}, {}, pdwStatus, {pdwSheets},
                   [&](Connection& c) -> Result {
                       std::lock_guard lock(c.device->mutex);
                       *pdwSheets = static_cast<DWORD>(c.device->tray.size());
                       return {};
                   });
}

// Paper is ready when a back side waits, the tray holds a sheet, or a fed sheet is unscanned.
// After the last sheet is fed the tray is empty but pageScanned is false, so the answer is still
// 1; once it is scanned with no back pending, it is 0.
HRESULT ScannerObject::GetADFReady(DWORD h, BYTE* pbReady, DWORD* pdwStatus) {
    return Operate({"GetADFReady", h, Itf::ADF2, Access::Query}, {}, pdwStatus, {pbReady},
                   [&](Connection& c) -> Result {
                       VirtualDevice& dev = *c.device;
                       std::lock_guard lock(dev.mutex);
                       // A fed sheet not scanned yet is paper ready as well: a scroll-fed
                       // scanner asks after the feed.
                       const bool fedSheet = dev.inPath.has_value() && !dev.pageScanned;
                       *pbReady = dev.desc().adf2.bHasADF &&
                                  (dev.backPending || !dev.tray.empty() || fedSheet);
                       Out("ready", *pbReady);
                       return {};
                   });
}

HRESULT ScannerObject::GetADF2Capabilities(DWORD h, ADF2_CAPABILITIES* pCaps, DWORD* pdwStatus) {
    return Caps("GetADF2Capabilities", h, Itf::ADF2, pCaps, &Description::adf2, pdwStatus);
}

// Replaces the whole option set rather than adding to it, so a caller must pass every option it
// wants to keep.
HRESULT ScannerObject::SetADFOptions(DWORD h, DWORD dwOptions, DWORD* pdwStatus) {
    return Operate({"SetADFOptions", h, Itf::ADF2, Access::Change}, {HexArg("options", dwOptions)},
                   pdwStatus, {}, [&](Connection& c) -> Result {
                       const DWORD supported = c.device->desc().adf2.dwADFOptions;
                       // One page at a time is what every feeder can do.
                       DWORD allowed = supported | H_ADF_OPT_SINGLEPAGE_FLOW;
                       // Flipping the back page's data only means something where there is a back
                       // page, so it is accepted only from a duplex feeder, even though the
                       // capabilities need not list it.
                       if (supported & H_ADF_OPT_DUPLEX)
                           allowed |= H_ADF_OPT_FLIP_DUPLEX_PAGE_DATA;
                       // One unknown bit refuses the whole request, and the options set before
                       // stay in force.
                       if (dwOptions & ~allowed)
                           return {E_INVALIDARG, HERR_INVALID_PARAMETER};
                       std::lock_guard lock(c.device->mutex);
                       c.device->adfOptions = dwOptions;
                       return {};
                   });
}

// Clears the paper path but leaves the tray, the options and adfJobActive alone, so sheets not yet
// fed remain for the next job.
HRESULT ScannerObject::ADFEndOfJob(DWORD h, DWORD* pdwStatus) {
    return Operate({"ADFEndOfJob", h, Itf::ADF2, Access::Change}, {}, pdwStatus, {},
                   [&](Connection& c) -> Result {
                       VirtualDevice& dev = *c.device;
                       std::lock_guard lock(dev.mutex);
                       dev.inPath.reset();  // a sheet left in the path goes out
                       // These flags describe the sheet that just left. A backPending left set
                       // would make GetADFReady report paper with an empty path and tray.
                       dev.backPending = dev.showingBack = dev.pageScanned = false;
                       return {};
                   });
}

// Brings the next side into place: the back of the sheet in the path if one is pending, otherwise
// the front of the next sheet. A sheet scanned on both sides thus takes two feeds but leaves the
// tray once. The checks and changes run under one hold of the device mutex, so two feeds cannot
// take the same sheet.
HRESULT ScannerObject::PaperFeed(DWORD h, DWORD* pdwPageLength, DWORD* pdwStatus) {
    return Operate({"PaperFeed", h, Itf::ADF2, Access::Change}, {}, pdwStatus, {pdwPageLength},
                   [&](Connection& c) -> Result {
                       VirtualDevice& dev = *c.device;
                       const Description& d = dev.desc();
                       std::lock_guard lock(dev.mutex);
                       *pdwPageLength = 0;
                       if (!d.adf2.bHasADF)
                           return {E_FAIL, HERR_DIAG_NO_ADF};
                       // Both are needed: the back can only be shown while its sheet is still in
                       // the path. The sheet stays in inPath and only the flags move on;
                       // pageScanned is cleared because the back is a new page to scan.
                       if (dev.backPending && dev.inPath) {
                           dev.backPending = false;
                           dev.showingBack = true;
                           dev.pageScanned = false;
                       } else {
                           // Feeding from an empty tray still sends out the sheet that was in the
                           // path, so a feed after the last page both empties the path and reports
                           // the end of the paper.
                           if (dev.tray.empty()) {
                               dev.inPath.reset();
                               return {E_FAIL, HERR_ADF_EMPTY};
                           }
                           // Copied before pop_front, which destroys the element; a reference to
                           // front() would dangle.
                           Sheet sheet = dev.tray.front();
                           dev.tray.pop_front();
                           dev.backPending = dev.showingBack = dev.pageScanned = false;
                           // A sheet with a feed status stands for one that fails to feed. It has
                           // already left the tray, so the failure happens once and the next call
                           // goes on with the sheet behind it. The path is emptied and the jam
                           // location kept for GetJamLocation.
                           if (sheet.feedStatus) {
                               dev.inPath.reset();
                               dev.jamLocation = sheet.jamLocation;
                               return {E_FAIL, sheet.feedStatus};
                           }
                           dev.inPath = std::move(sheet);
                       }
                       // inPath holds a sheet on both ways here. The length is divided by 30 and
                       // any fraction dropped: 3300 gives 110 and 3299 gives 109. A feeder that
                       // cannot detect the length leaves the 0 set at the start.
                       if (d.adf2.bCanFeedAndDetectPageLength)
                           *pdwPageLength = static_cast<DWORD>(dev.inPath->length / 30);
                       Out("length", *pdwPageLength);
                       Out("back", dev.showingBack);
                       return {};
                   });
}

HRESULT ScannerObject::GetADF3Capabilities(DWORD h, ADF3_CAPABILITIES* pCaps, DWORD* pdwStatus) {
    return Caps("GetADF3Capabilities", h, Itf::ADF3, pCaps, &Description::adf3, pdwStatus);
}

// Where the device has a hardware toggle its position is the answer, and the duplex option is
// ignored; otherwise the option set through SetADFOptions decides. With a toggle that is off, the
// result is 0 even if H_ADF_OPT_DUPLEX is set.
HRESULT ScannerObject::GetDuplexEnabled(DWORD h, BYTE* pbEnabled, DWORD* pdwStatus) {
    return Operate({"GetDuplexEnabled", h, Itf::ADF3, Access::Query}, {}, pdwStatus, {pbEnabled},
                   [&](Connection& c) -> Result {
                       VirtualDevice& dev = *c.device;
                       std::lock_guard lock(dev.mutex);
                       *pbEnabled = dev.desc().adf3.bHasHWDuplexToggle
                                        ? dev.duplexToggle
                                        : (dev.adfOptions & H_ADF_OPT_DUPLEX) != 0;
                       Out("enabled", *pbEnabled);
                       return {};
                   });
}

HRESULT ScannerObject::SetDuplexEnabled(DWORD h, BYTE bEnabled, DWORD* pdwStatus) {
    return Operate({"SetDuplexEnabled", h, Itf::ADF3, Access::Change}, {Arg("enabled", bEnabled)},
                   pdwStatus, {}, [&](Connection& c) -> Result {
                       const ADF3_CAPABILITIES& caps = c.device->desc().adf3;
                       // Having a toggle is not enough: software must be allowed to control it. On
                       // other devices the duplex option is the way to change this.
                       if (!caps.bHasHWDuplexToggle || !(caps.byDuplexToggleType & H_SW_CONTROL))
                           return {E_NOTIMPL, HERR_NOT_IMPLEMENTED};
                       std::lock_guard lock(c.device->mutex);
                       // Any nonzero byte counts as on, so 2 is stored as true.
                       c.device->duplexToggle = bEnabled != 0;
                       return {};
                   });
}

// Only marks the job as active. It feeds nothing, and calling it again while a job is active
// succeeds and changes nothing.
HRESULT ScannerObject::BeginADFJob(DWORD h, DWORD* pdwStatus) {
    return Operate({"BeginADFJob", h, Itf::ADF3, Access::Change}, {}, pdwStatus, {},
                   [&](Connection& c) -> Result {
                       std::lock_guard lock(c.device->mutex);
                       c.device->adfJobActive = true;
                       return {};
                   });
}

// Clears the mark set by BeginADFJob and succeeds without one. Unlike ADFEndOfJob it leaves a
// sheet in the path and its flags as they are.
HRESULT ScannerObject::EndADFJob(DWORD h, DWORD* pdwStatus) {
    return Operate({"EndADFJob", h, Itf::ADF3, Access::Change}, {}, pdwStatus, {},
                   [&](Connection& c) -> Result {
                       std::lock_guard lock(c.device->mutex);
                       c.device->adfJobActive = false;
                       return {};
                   });
}

HRESULT ScannerObject::GetADF4Capabilities(DWORD h, ADF4_CAPABILITIES* pCaps, DWORD* pdwStatus) {
    return Caps("GetADF4Capabilities", h, Itf::ADF4, pCaps, &Description::adf4, pdwStatus);
}

// Builds the tray's structure from the ADF3 capabilities, so every valid tray number gets the same
// values.
HRESULT ScannerObject::GetInTrayCapabilities(DWORD h, DWORD dwTray, ADF_INTRAY_CAPABILITIES* pCaps,
                                             DWORD* pdwStatus) {
    return Operate({"GetInTrayCapabilities", h, Itf::ADF4, Access::Query}, {Arg("tray", dwTray)},
                   pdwStatus, {pCaps}, [&](Connection& c) -> Result {
                       const Description& d = c.device->desc();
                       // Trays are numbered from 0: with two input trays 0 and 1 pass and 2 is
                       // refused, and with none every number is refused.
                       if (dwTray >= d.adf4.wNumInputTrays)
                           return {E_INVALIDARG, HERR_INVALID_PARAMETER};
                       const ADF3_CAPABILITIES& a = d.adf3;
                       // Starts zeroed, so a field not assigned below reads as 0 and not as stack
                       // contents. The caller's structure is written in one go at the end.
                       ADF_INTRAY_CAPABILITIES t{};
                       t.bCanDetectEndOfPage = a.bCanDetectEndOfPage;
                       t.bCanFeedAndDetectPageLength = a.bCanFeedAndDetectPageLength;
                       t.bHasHWDuplexToggle = a.bHasHWDuplexToggle;
                       t.bReversesPageOrder = a.bReversesPageOrder;
                       t.byDuplexToggleType = a.byDuplexToggleType;
                       t.dwADFOptions = a.dwADFOptions;
                       t.wOpticalResolution = a.wOpticalResolution;
                       t.wMaxXResolution = a.wMaxXResolution;
                       t.wMaxYResolution = a.wMaxYResolution;
                       t.wMinResolution = a.wMinResolution;
                       // ADF3 has one set of size limits, while a tray reports the sensor and the
                       // input tray apart; both get the same value.
                       t.sMaxWidthSensor = t.sMaxWidthInputTray = a.sMaxWidth;
                       t.sMinWidthSensor = t.sMinWidthInputTray = a.sMinWidth;
                       t.sMaxHeightSensor = t.sMaxHeightInputTray = a.sMaxHeight;
                       t.sMinHeightSensor = t.sMinHeightInputTray = a.sMinHeight;
                       t.sMaxWidthDuplex = a.sMaxWidthDuplex;
                       t.sMinWidthDuplex = a.sMinWidthDuplex;
                       t.sMaxHeightDuplex = a.sMaxHeightDuplex;
                       t.sMinHeightDuplex = a.sMinHeightDuplex;
                       t.dwLongPageMaxHeight = a.dwLongPageMaxHeight;
                       t.dwDuplexLongPageMaxHeight = a.dwDuplexLongPageMaxHeight;
                       t.dwScanModes = a.dwScanModes;
                       t.dwScanOptions = a.dwScanOptions;
                       t.wGreyChannels = a.wGreyChannels;
                       // Arrays cannot be assigned, hence the copies. The 8 is a byte count, so
                       // both arrays on each line must hold at least 8 bytes.
                       std::memcpy(t.byColorBitsPerChannel, a.byColorBitsPerChannel, 8);
                       std::memcpy(t.byGreyBitsPerChannel, a.byGreyBitsPerChannel, 8);
                       t.dwGammaEntriesPerChannel = a.dwGammaEntriesPerChannel;
                       t.dwGammaMaxEntryValue = a.dwGammaMaxEntryValue;
                       t.wGammaBytesPerEntry = a.wGammaBytesPerEntry;
                       t.wMaxGreyCCDResolution = a.wMaxGreyCCDResolution;
                       t.sOverscanYDelta = a.sOverscanYDelta;
                       t.wMaxFeederCapacity = a.wMaxFeederCapacity;
                       t.wRotation = a.wRotation;
                       *pCaps = t;
                       return {};
                   });
}

// Stores the number after the same range check as GetInTrayCapabilities. A refused number leaves
// the earlier choice in place, and so does ending a job.
HRESULT ScannerObject::SelectInTray(DWORD h, DWORD dwTray, DWORD* pdwStatus) {
    return Operate({"SelectInTray", h, Itf::ADF4, Access::Change}, {Arg("tray", dwTray)}, pdwStatus,
                   {}, [&](Connection& c) -> Result {
                       if (dwTray >= c.device->desc().adf4.wNumInputTrays)
                           return {E_INVALIDARG, HERR_INVALID_PARAMETER};
                       std::lock_guard lock(c.device->mutex);
                       c.device->selectedTray = dwTray;
                       return {};
                   });
}

HRESULT ScannerObject::GetSelectedInTray(DWORD h, DWORD* pdwTray, DWORD* pdwStatus) {
    return Operate({"GetSelectedInTray", h, Itf::ADF4, Access::Query}, {}, pdwStatus, {pdwTray},
                   [&](Connection& c) -> Result {
                       std::lock_guard lock(c.device->mutex);
                       *pdwTray = c.device->selectedTray;
                       return {};
                   });
}

// Defines a method that logs its name and handle and then refuses. It goes through Run instead of
// Operate, so the body gets no connection. #name turns the method name into the operation string,
// which keeps the two from drifting apart.
#define WREN_SIM_RESERVED(name)                                      \
    HRESULT ScannerObject::name(DWORD h, DWORD* pdwStatus) {         \
        return Run(#name, {Arg("h", h)}, pdwStatus, []() -> Result { \
            return {E_NOTIMPL, HERR_NOT_IMPLEMENTED};                \
        });                                                          \
    }
WREN_SIM_RESERVED(ADF4Reserved19)
WREN_SIM_RESERVED(ADF4Reserved20)
WREN_SIM_RESERVED(ADF4Reserved21)
WREN_SIM_RESERVED(ADF4Reserved22)
#undef WREN_SIM_RESERVED

HRESULT ScannerObject::GetJamLocation(DWORD h, DWORD* pdwLocation) {
    // This method has no status parameter, hence the nullptr. The value is the one PaperFeed
    // stored at the latest sheet that failed to feed; a later good feed does not reset it.
    return Operate({"GetJamLocation", h, Itf::ADF4, Access::Query}, {}, nullptr, {pdwLocation},
                   [&](Connection& c) -> Result {
                       std::lock_guard lock(c.device->mutex);
                       *pdwLocation = c.device->jamLocation;
                       Out("location", *pdwLocation);
                       return {};
                   });
}

}  // namespace wren::sim
