// Moving a page to the caller and ending it: scan2 pulls pieces of whole lines that the scan
// worker reads ahead, cancelScan asks the device to stop (from any thread, also from a window
// message dispatched while scan2 waits), scanTerm ends the page.
#pragma once

#include "scan/scan_job.h"

namespace wren::scan {

inline constexpr DWORD kScanTimeoutMs = 2000;  // the time-out of scan()

// Phase 2 starts the page, any other phase continues it. S_OK with *pActualSize bytes (the page
// so far, or less after an early end of the page); WREN_S_WAITING when nothing arrived within
// dwTimeout; WREN_E_UNKNOWN for a piece past the end of the page (or a failed wait); the mapped
// toolkit failure the worker reported.
HRESULT Scan2(ScanContext& c, SHORT phase, BYTE* pBuf, ULONG requestedSize, ULONG* pActualSize,
              ULONG bytesPerLine, ULONG dwTimeout);
// Marks the cancel and, on a device that takes it, sends the software cancel event.
HRESULT CancelScan(ScanContext& c);
// Stops the worker, ends the scan in the toolkit, counts it, ends the feeder page, releases a
// local device's reservation and the page's device lock.
HRESULT ScanTerm(ScanContext& c);

}  // namespace wren::scan
