/*
 * Holds a shared device while the caller polls for the go-ahead. The first GetNetworkState takes
 * the device lock and then the hardware reservation, and both outlive the call; c.reserved records
 * that they are held, so later polls only ask for the state. A cancel, whether the device reports
 * it there or the caller sends it through PutNetworkState, gives both back in reverse order.
 */
#include "scan/network_state.h"

namespace wren::scan {

namespace {
constexpr DWORD kGeneral = 0x40;
constexpr DWORD kDefault = 0x8;
}  // namespace

HRESULT GetNetworkState(ScanContext& c, NETWORK_STATES* pNetworkState) {
    if (!pNetworkState)
        return E_POINTER;
    DeviceSession& s = c.session;
    *pNetworkState = NETWORK_SCAN_READY;
    if (!s.m_pReserveIntf) {
        s.Log().Log(kDefault, "CNVScan::getNetworkState !m_pReserveIntf");
        return S_OK;
    }
    *pNetworkState = NETWORK_SCAN_WAITING;
    HRESULT running = S_OK;
    if (!c.reserved) {
        // Stays locked after a successful reservation. If the lock itself fails, the state remains
        // NETWORK_SCAN_WAITING and only the HRESULT tells of the failure.
        const HRESULT locked =
            s.m_pScanner->Lock(s.m_hConnection, 0, HeronLock::kTimeoutMs, Status(c));
        if (FAILED(locked))
            return s.MapHeronError(locked, s.m_dwErrorCode);
        running = s.m_pReserveIntf->JobReserveHW(s.m_hConnection, 0, Status(c));
        if (SUCCEEDED(running)) {
            c.reserved = 1;
        } else {
            // A status variable of its own keeps the unlock from overwriting the JobReserveHW code
            // in m_dwErrorCode, which is mapped at the end.
            DWORD status = 0;
            s.m_pScanner->Unlock(s.m_hConnection, &status);
        }
        s.Log().LogF(kGeneral, "getNetworkState: Called JobReserveHW m_bReserved %d", c.reserved);
    } else {
        s.Log().LogF(kGeneral, "getNetworkState: did not Call JobReserveHW m_bReserved %d",
                     c.reserved);
    }
    if (SUCCEEDED(running)) {
        DWORD urs = H_URS_CANCEL;
        running = s.m_pReserveIntf->GetUserReadyToScanState(s.m_hConnection, &urs, Status(c));
        if (SUCCEEDED(running)) {
            switch (urs) {
                case H_URS_CANCEL:
                    s.Log().Log(kGeneral, "gtNetworkState: (from driver) NETWORK_CANCEL");
                    *pNetworkState = NETWORK_CANCEL;
                    running = s.m_pReserveIntf->JobReleaseHW(s.m_hConnection, Status(c));
                    c.reserved = 0;
                    s.m_pScanner->Unlock(s.m_hConnection, Status(c));
                    break;
                case H_URS_WAITING:
                    s.Log().Log(kGeneral, "gtNetworkState: (from driver) NETWORK_SCAN_WAITING");
                    *pNetworkState = NETWORK_SCAN_WAITING;
                    break;
                case H_URS_START:
                    s.Log().Log(kGeneral, "gtNetworkState: (from driver) NETWORK_SCAN_READY");
                    *pNetworkState = NETWORK_SCAN_READY;
                    break;
                // An unknown state is no failed call: the HRESULT stays a success and the
                // reservation is kept.
                default:
                    s.Log().LogF(kGeneral,
                                 "gtNetworkState: unknown URS %d, returning NETWORK_ERROR",
                                 static_cast<int>(urs));
                    *pNetworkState = NETWORK_ERROR;
                    break;
            }
        }
    }
    // Reached by a failed reservation, state query or release. After a failed query c.reserved is
    // still 1, so the next poll asks again without locking twice.
    if (FAILED(running)) {
        *pNetworkState = NETWORK_ERROR;
        return s.MapHeronError(running, s.m_dwErrorCode);
    }
    return running;
}

HRESULT PutNetworkState(ScanContext& c, NETWORK_STATES networkState) {
    DeviceSession& s = c.session;
    if (!s.m_pReserveIntf || !c.reserved)
        return S_OK;
    if (networkState == NETWORK_CANCEL) {
        DWORD code = 0;
        HRESULT running = S_OK;
        // Keeps the first failure's code, since later calls write m_dwErrorCode again: if the
        // first two calls fail with 7 and 9, 7 is the one mapped.
        auto note = [&](HRESULT hr) {
            running = hr;
            if (FAILED(hr) && code == 0)
                code = s.m_dwErrorCode;
        };
        note(s.m_pReserveIntf->SetUserReadyToScanState(s.m_hConnection, H_URS_CANCEL, Status(c)));
        note(s.m_pReserveIntf->JobReleaseHW(s.m_hConnection, Status(c)));
        note(s.m_pScanner->Unlock(s.m_hConnection, Status(c)));
        c.reserved = 0;
        return code ? s.MapHeronError(running, code) : running;
    }
    if (networkState == NETWORK_SCAN_READY) {
        s.Log().Log(kGeneral, "putNetworkState: SetUserReadyToScanState H_URS_START");
        const HRESULT hr =
            s.m_pReserveIntf->SetUserReadyToScanState(s.m_hConnection, H_URS_START, Status(c));
        // A failure without a status code has nothing to map and goes back as it came.
        if (FAILED(hr) && s.m_dwErrorCode != 0)
            return s.MapHeronError(hr, s.m_dwErrorCode);
        return hr;
    }
    return S_OK;
}

}  // namespace wren::scan
