/*
 * Pulls a page from the read-ahead worker into the caller's buffer and later shuts the page down.
 * Scan2 repeats the worker's Scan until the request is filled, the page ends or no data comes. Its
 * phase 2 call sets m_bScanning, which tells ScanTerm that there is a worker to stop and a scan to
 * end. CancelScan does not stop the worker itself: it sets the atomic m_bCancelPressed and may
 * send the device an event, so ScanTerm is still needed.
 */
#include "scan/scan_transfer.h"

#include <algorithm>

#include <wren/errors.h>
#include "scan/feeder_job.h"

namespace wren::scan {

namespace {
constexpr DWORD kGeneral = 0x40;
constexpr DWORD kNormalGeneral = 0x10000040;
}  // namespace

HRESULT Scan2(ScanContext& c, SHORT phase, BYTE* pBuf, ULONG requestedSize, ULONG* pActualSize,
              ULONG bytesPerLine, ULONG dwTimeout) {
    DeviceSession& s = c.session;
    s.Log().LogF(kNormalGeneral, "Requested Size: %d, Bytes Per Line: %d",
                 static_cast<int>(requestedSize), static_cast<int>(bytesPerLine));
    // Set before the arguments are checked, so ScanTerm runs its Stop and EndScan even after a
    // phase 2 call that asked for 0 bytes.
    if (phase == ScanThreadHeron2::kPhaseStart) {
        c.job.m_bScanning = 1;
        c.job.m_bCancelPressed.store(0);
    }
    if (!pActualSize || (requestedSize && !pBuf))
        return E_POINTER;
    if (requestedSize == 0) {
        *pActualSize = 0;
        return S_OK;
    }

    ULONG total = 0;
    ULONG want = requestedSize;
    ULONG left = requestedSize;
    WORD p = static_cast<WORD>(phase);
    for (;;) {
        DWORD chunk = 0;
        WORD status = 0;
        BOOL timedOut = FALSE;
        IScanner* scanner = s.m_pScanner.get();
        const BOOL ok = c.job.m_ScanThreadHeron2.Scan(
            p, pBuf + total, want, &chunk, &status, bytesPerLine, c.bufferInfo.PixelHeight,
            &scanner, s.m_hConnection, dwTimeout, &timedOut);
        *pActualSize = chunk;
        if (!ok)
            return WREN_E_UNKNOWN;
        if (status != 0) {
            if (status == HERR_CANCEL_PRESSED)
                c.job.m_bCancelPressed.store(1);
            if (status == HERR_SCANNER_END_OF_PAGE) {
                s.Log().LogF(kGeneral,
                             "CNVScan::scan m_ScanThreadHeron2.Scan HERR_SCANNER_END_OF_PAGE "
                             "status %d",
                             static_cast<int>(status));
            } else {
                const HRESULT workerHr = c.job.m_ScanThreadHeron2.LastResult();
                s.Log().LogF(kGeneral,
                             "CWren::scan2: m_ScanThreadHeron2.Scan PROBLEM hr=%lx, status %d",
                             static_cast<unsigned long>(static_cast<DWORD>(workerHr)),
                             static_cast<int>(status));
                return s.MapHeronError(workerHr, status);
            }
        }
        // Only a time-out with nothing gathered answers WREN_S_WAITING. If 60000 of 100000 bytes
        // are in and the next piece times out empty, the loop ends on chunk == 0 and the answer is
        // S_OK with 60000.
        if (timedOut && total == 0 && chunk == 0)
            return WREN_S_WAITING;
        total += chunk;
        // Needs Scan to give at most want bytes, since a larger chunk would wrap the unsigned
        // left.
        left -= chunk;
        want = std::min(want, left);
        // Leaving phase 2 in place would start the page again for the second piece.
        p = 0;
        if (status == HERR_SCANNER_END_OF_PAGE || total >= requestedSize || chunk == 0)
            break;
    }
    *pActualSize = total;
    return S_OK;
}

HRESULT CancelScan(ScanContext& c) {
    DeviceSession& s = c.session;
    c.job.m_bCancelPressed.store(1);
    if (!s.m_pEvents || (s.m_caps.m_eventCaps.dwAppEvents & H_EVENT_SW_CANCEL) == 0)
        return S_OK;
    // This may run on another thread while scan2 waits: the status code is this call's own.
    DWORD status = 0;
    HeronLock lock(s.m_pScanner.get(), s.m_hConnection, 0, HeronLock::kTimeoutMs, &status);
    if (!lock.locked())
        return s.MapHeronError(lock.result(), status);
    const HRESULT hr =
        s.m_pEvents->SendApplicationEvent(s.m_hConnection, H_EVENT_SW_CANCEL, &status);
    return FAILED(hr) ? s.MapHeronError(hr, status) : hr;
}

HRESULT ScanTerm(ScanContext& c) {
    DeviceSession& s = c.session;
    DWORD firstCode = 0;
    HRESULT running = S_OK;
    // Reads the status at once, because the next toolkit call writes over m_dwErrorCode. The first
    // failing code is kept and the later steps still run, so one failure does not keep the
    // remaining releases from being tried.
    auto note = [&](HRESULT hr) {
        running = hr;
        if (FAILED(hr) && firstCode == 0)
            firstCode = s.m_dwErrorCode;
    };

    if (c.job.m_bScanning) {
        if (!c.job.m_ScanThreadHeron2.Stop(FALSE)) {
            // The worker is still inside a toolkit call: leave the page as it is; a second
            // scanTerm finds no worker and completes the clean-up.
            s.Log().Log(kGeneral, "CWren::scan2: m_ScanThreadHeron2.Stop failed");
            return WREN_E_SCANNER_COMMUNICATION_FAILED;
        }
        // Only after Stop succeeded, so that no worker is reading when the toolkit ends the scan.
        note(s.m_pScanner->EndScan(s.m_hConnection, Status(c)));
        ++c.scanCount;
        c.job.m_bScanning = 0;
    }
    if (c.adfJobActive)
        AdfPageEnd(c, &firstCode, &running);
    // The reservation is kept while a feeder job is active; reserved stays set with it, so a later
    // call can give it back.
    if (c.reserved && !c.adfJobActive && !IsNetworkConnection(c.ioType)) {
        if (s.m_pReserveIntf) {
            note(s.m_pReserveIntf->JobReleaseHW(s.m_hConnection, Status(c)));
            s.Log().LogF(kGeneral,
                         "CWren::scanTerm called JobReleaseHW: return code (0 is fine) %d",
                         static_cast<int>(s.m_dwErrorCode));
            note(s.m_pScanner->Unlock(s.m_hConnection, Status(c)));
        }
        c.reserved = 0;
    }
    if (c.job.m_bLocked) {
        note(s.m_pScanner->Unlock(s.m_hConnection, Status(c)));
        // Cleared even if Unlock failed, unlike UnlockScanner, which keeps the flag for another
        // try.
        c.job.m_bLocked = 0;
    }
    return firstCode ? s.MapHeronError(running, firstCode) : running;
}

}  // namespace wren::scan
