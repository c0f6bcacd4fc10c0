/*
 * Keeps one device lock over a whole stack of sheets: AdfJobBegin takes it, AdfPageEnd counts each
 * page and asks whether more paper is waiting, and AdfJobEnd gives it back. The adfJobActive flag
 * ties them together, so a second begin or end does nothing. Toolkit calls leave their status in
 * the session's m_dwErrorCode, which must be read before the next call writes it again.
 */
#include "scan/feeder_job.h"

namespace wren::scan {

namespace {
constexpr DWORD kGeneral = 0x40;
constexpr DWORD kNormalGeneral = 0x10000040;
}  // namespace

HRESULT AdfReady(ScanContext& c, char* pbADFReady) {
    if (!pbADFReady)
        return E_POINTER;
    DeviceSession& s = c.session;
    HRESULT result = S_OK;
    if (!s.m_pADF2) {
        *pbADFReady = 0;
    } else if (s.m_caps.m_adf2Caps.bHasADF == 0) {
        *pbADFReady = 0;
    } else {
        HeronLock lock(s.m_pScanner.get(), s.m_hConnection, 0, HeronLock::kTimeoutMs, Status(c));
        if (!lock.locked())
            return s.MapHeronError(lock.result(), s.m_dwErrorCode);
        BYTE ready = 0;
        result = s.m_pADF2->GetADFReady(s.m_hConnection, &ready, Status(c));
        if (FAILED(result))
            return s.MapHeronError(result, s.m_dwErrorCode);
        *pbADFReady = ready ? 1 : 0;
    }
    s.Log().LogF(kNormalGeneral, "ADF ready: %d", *pbADFReady);
    return result;
}

HRESULT AdfJobBegin(ScanContext& c) {
    DeviceSession& s = c.session;
    if (c.adfJobActive) {
        s.Log().Log(kGeneral, "adfJobBegin: ADF already locked.");
        return S_OK;
    }
    // Asked before the lock is taken, so a failure here returns with nothing to undo.
    char duplex = 0;
    HRESULT hr = c.owner.GetDuplexEnabled(&duplex);
    if (FAILED(hr))
        return s.MapHeronError(hr, s.m_dwErrorCode);
    c.duplexEnabled = duplex;
    hr = s.m_pScanner->Lock(s.m_hConnection, 0, HeronLock::kTimeoutMs, Status(c));
    if (FAILED(hr))
        return s.MapHeronError(hr, s.m_dwErrorCode);
    // Set as soon as the lock is held, because AdfJobEnd unlocks only while this flag is set.
    c.adfJobActive = 1;
    c.job.m_adfPageCount = 0;
    if (s.m_pADF3) {
        // A failure leaves the job running with its lock: adfJobEnd undoes both.
        hr = s.m_pADF3->BeginADFJob(s.m_hConnection, Status(c));
        if (FAILED(hr))
            return s.MapHeronError(hr, s.m_dwErrorCode);
    }
    return S_OK;
}

HRESULT AdfJobEnd(ScanContext& c) {
    if (!c.adfJobActive)
        return S_OK;
    DeviceSession& s = c.session;
    DWORD code = 0;
    HRESULT last = S_OK;
    auto note = [&](HRESULT hr) {
        last = hr;
        if (FAILED(hr) && code == 0)
            code = s.m_dwErrorCode;
    };
    if (s.m_pADF3)
        note(s.m_pADF3->EndADFJob(s.m_hConnection, Status(c)));
    if (s.m_pADF2)
        note(s.m_pADF2->ADFEndOfJob(s.m_hConnection, Status(c)));
    note(s.m_pScanner->Unlock(s.m_hConnection, Status(c)));
    // Cleared even after a failed call, so a repeated end cannot unlock twice.
    c.adfJobActive = 0;
    return code ? s.MapHeronError(last, code) : S_OK;
}

void AdfPageEnd(ScanContext& c, DWORD* firstCode, HRESULT* running) {
    DeviceSession& s = c.session;
    ++c.job.m_adfPageCount;
    s.Log().LogF(kGeneral, "Page %d in ADF Job.", static_cast<int>(c.job.m_adfPageCount));
    const bool cancelled = c.job.m_bCancelPressed.load() != 0;
    // The query's result is ignored: ready starts at 0, so a query that fails without writing it
    // counts as an empty feeder and ends the job. With three sheets scanned on one side, pages 1
    // and 2 find ready 1 and the job runs on; page 3 finds 0 and ends it.
    char ready = 0;
    if (!cancelled)
        c.owner.AdfReady(&ready);
    if (cancelled || !ready) {
        s.Log().LogF(kGeneral, "Total Pages in ADF Job: %d",
                     static_cast<int>(c.job.m_adfPageCount));
        *running = c.owner.AdfJobEnd();
        // The job end's own unlock overwrites the status code: take the one its failure was
        // mapped with.
        if (FAILED(*running) && *firstCode == 0)
            *firstCode = s.m_errorInfo.dwErrorCode;
    }
    c.job.m_bPaperFed = 0;
    c.job.m_adfPageLength = 0;
}

}  // namespace wren::scan
