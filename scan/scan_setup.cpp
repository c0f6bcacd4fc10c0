/*
 * Takes a device from negotiated settings to the point where a scan can start. SecondScanInit
 * takes the lock, settles the state of a network device and gets the page size for c.scanParams;
 * FinalScanInit later sends that same record, so it comes second. Flags in c.job and c.lamp
 * outlast a call and keep locking, feeding, warm-up and preparation from being repeated
 * needlessly. Toolkit failures that end a step go through MapHeronError, while failures from
 * c.owner are returned as they are.
 */
#include "scan/scan_setup.h"

#include <wren/errors.h>
#include "platform/clock.h"

namespace wren::scan {

namespace {

constexpr DWORD kGeneral = 0x40;
constexpr DWORD kNormalGeneral = 0x10000040;
constexpr DWORD kWarmUpPauseMs = 1000;

bool ScrollFed(const DeviceSession& s) {
    return s.m_caps.m_scannerCaps.wPaperPath == H_PATH_SCROLL;
}

HRESULT NoPaper(const DeviceSession& s) {
    return ScrollFed(s) ? WREN_E_NEEDS_PAPER : WREN_E_ADF_EMPTY;
}

}  // namespace

HRESULT SecondScanInit(ScanContext& c, ULONG* pixelWidth, ULONG* pixelHeight) {
    DeviceSession& s = c.session;
    // The page's lock is taken once: a second call before scanTerm does not nest it again, since
    // scanTerm gives back one lock only.
    if (!c.job.m_bLocked) {
        const HRESULT locked =
            s.m_pScanner->Lock(s.m_hConnection, 0, HeronLock::kTimeoutMs, Status(c));
        if (FAILED(locked))
            return s.MapHeronError(locked, s.m_dwErrorCode);
        // Set as soon as the lock is held, so a failure further down leaves it locked and a
        // repeated call goes on without locking again. A failed Lock leaves the flag clear and is
        // tried again.
        c.job.m_bLocked = 1;
    }
    s.Log().LogF(kGeneral, "CNVScan::secondScanInit : m_bReserved %d", c.reserved);

    // Without a reservation the network state decides: waiting is moved on to ready, ready passes,
    // and any other state is cancelled and reported as in use.
    if (!c.reserved) {
        // Starts as an error so that a state left unwritten ends in the refusal below.
        NETWORK_STATES state = NETWORK_ERROR;
        const HRESULT hr = c.owner.GetNetworkState(&state);
        s.Log().LogF(kGeneral, "CNVScan::secondScanInit : After getNetworkState m_bReserved %d",
                     c.reserved);
        if (FAILED(hr))
            return hr;
        if (state == NETWORK_SCAN_WAITING) {
            s.Log().LogF(kGeneral,
                         "CNVScan::firstScanInit : NETWORK_SCAN_WAITING; switch to "
                         "NETWORK_SCAN_READY m_bReserved %d",
                         c.reserved);
            c.owner.PutNetworkState(NETWORK_SCAN_READY);
        } else if (state != NETWORK_SCAN_READY) {
            c.owner.PutNetworkState(NETWORK_CANCEL);
            return WREN_E_NETWORK_SCANNER_IN_USE;
        }
    }

    // Has to precede GetBufferInfo, which works out the page size from c.scanParams.
    HRESULT hr = c.owner.SetupScanParam();
    if (FAILED(hr)) {
        s.Log().LogF(kGeneral, "secondScanInit: setupScanParam failed hr %d", static_cast<int>(hr));
        return hr;
    }
    hr = s.m_pScanner->GetBufferInfo(s.m_hConnection, &c.scanParams, &c.bufferInfo, Status(c));
    if (FAILED(hr)) {
        s.Log().LogF(kGeneral, "secondScanInit: GetBufferInfo failed m_dwErrorCode %d",
                     static_cast<int>(s.m_dwErrorCode));
        return s.MapHeronError(hr, s.m_dwErrorCode);
    }
    *pixelWidth = c.bufferInfo.PixelWidth;
    *pixelHeight = c.bufferInfo.PixelHeight;
    return hr;
}

void WaitForWarmUp(ScanContext& c, DWORD warmupSeconds) {
    // For 15 seconds this is 900 ticks; if 600 have already passed, 300 remain, about five pauses.
    // A lamp that has been on long enough causes no pause at all, and the last pause may overshoot
    // by up to a second.
    const DWORD needed = 60 * warmupSeconds;
    while (LampClock() - c.lamp.m_lampOnTime < needed) Sleep(kWarmUpPauseMs);
}

HRESULT FinalScanInit(ScanContext& c) {
    DeviceSession& s = c.session;
    const _SCAN_PROPS_4& props = c.props;

    if (props.useADF) {
        char ready = 0;
        HRESULT hr = c.owner.AdfReady(&ready);
        if (FAILED(hr)) {
            s.Log().LogF(kGeneral, "finalScanInit adfReady failed %x", static_cast<unsigned>(hr));
            return hr;
        }
        if (!ready) {
            s.Log().Log(kGeneral, "finalScanInit ADF not ready and Paper not fed");
            return NoPaper(s);
        }
        if (!c.adfJobActive) {
            hr = c.owner.AdfJobBegin();
            if (FAILED(hr))
                return hr;
        }
        // A sheet already fed is not fed again. The flag is set only once PaperFeed succeeds, so a
        // failed feed is repeated by the next call.
        if (!c.job.m_bPaperFed) {
            c.job.m_adfPageLength = 0;
            hr = s.m_pADF2->PaperFeed(s.m_hConnection, &c.job.m_adfPageLength, Status(c));
            c.job.m_adfPageLength *= 30;
            if (FAILED(hr)) {
                s.Log().LogF(kGeneral,
                             "CNVScan::finalScanInit:ADF2PaperFeed failed m_dwErrorCode %d",
                             static_cast<int>(s.m_dwErrorCode));
                return s.MapHeronError(hr, s.m_dwErrorCode);
            }
            c.job.m_bPaperFed = 1;
        }
    }

    HRESULT hr = c.owner.LampOn(props.useXPA ? 1 : 0);
    if (FAILED(hr))
        return hr;

    // A nonzero m_lampOnTime means a warm-up is still owed. Clearing it after the wait lets later
    // calls skip the wait, and clearing m_bScanPrepared makes PrepareScan run again now that the
    // lamp is warm.
    if (c.lamp.m_lampOnTime != 0) {
        const DWORD seconds = props.useXPA ? s.m_caps.m_xpaCaps.wLampWarmupTime
                                           : s.m_caps.m_scannerCaps.wLampWarmupTime;
        s.Log().LogF(
            kNormalGeneral,
            props.useXPA ? "XPA warmup time: %d seconds" : "Flatbed warmup time: %d seconds",
            static_cast<int>(seconds));
        WaitForWarmUp(c, seconds);
        c.lamp.m_lampOnTime = 0;
        c.job.m_bScanPrepared = 0;
    }

    if (!c.job.m_bScanPrepared) {
        hr = s.m_pScanner->PrepareScan(s.m_hConnection, Status(c));
        if (FAILED(hr))
            return s.MapHeronError(hr, s.m_dwErrorCode);
        c.job.m_bScanPrepared = 1;
    }

    if (s.m_pCompression) {
        hr = c.owner.SetCompression();
        if (FAILED(hr))
            return hr;
    }

    // The first failure ends the setup, so neither the remaining matrices nor the scan parameters
    // are sent after it.
    for (auto step : {&ScanOwner::SetDitherMatrix, &ScanOwner::SetConvolutionMatrix,
                      &ScanOwner::SetRGBMatrix}) {
        hr = (c.owner.*step)();
        if (FAILED(hr))
            return hr;
    }

    if (s.m_pXPATemplate && props.useXPA) {
        // Only the entries that were read are looked at.
        for (WORD i = 0; i < s.m_caps.m_templateCount && s.m_caps.m_templates; ++i) {
            // The search goes by type, but the toolkit is given the index: with types 4, 7, 7 and
            // a wish for 7, index 1 is selected. When no entry matches, no template is selected
            // and the setup goes on.
            if (s.m_caps.m_templates[i].wTemplateType == props.XPATemplateType) {
                s.m_pXPATemplate->SelectTemplate(s.m_hConnection, i, Status(c));
                break;
            }
        }
    }

    hr = s.m_pScanner->SetScanParameters(s.m_hConnection, &c.scanParams, Status(c));
    if (FAILED(hr))
        return s.MapHeronError(hr, s.m_dwErrorCode);
    return c.owner.SetADFOptions();
}

HRESULT SetRGBMatrix(ScanContext& c) {
    DeviceSession& s = c.session;
    char available = 0;
    const HRESULT hr = c.owner.HWMatrixAvail(&available);
    // One return serves two outcomes: a failed query gives its error, while a device without a
    // hardware matrix or m_pSensor gives the query's success code, so FinalScanInit need not treat
    // it as a special case.
    if (FAILED(hr) || !available || !s.m_pSensor)
        return hr;
    const HRESULT sent = s.m_pSensor->SetRGBMatrix(s.m_hConnection, c.hwMatrix, Status(c));
    return FAILED(sent) ? s.MapHeronError(sent, s.m_dwErrorCode) : sent;
}

HRESULT SetADFOptions(ScanContext& c) {
    if (!c.props.useADF)
        return S_OK;
    DeviceSession& s = c.session;
    if (!s.m_pADF2)
        return NoPaper(s);
    HRESULT hr = S_OK;
    // Only a scroll-type feeder is asked for paper at this point; other feeders go straight to the
    // options.
    if (s.m_caps.m_adf2Caps.wADFType & H_ADF_TYPE_SCROLL) {
        char ready = 0;
        hr = c.owner.AdfReady(&ready);
        if (FAILED(hr))
            return hr;
        if (!ready)
            return NoPaper(s);
    }
    char duplexOn = 0;
    hr = c.owner.GetDuplexEnabled(&duplexOn);
    if (FAILED(hr))
        return hr;
    s.Log().LogF(kGeneral, "CNVScan::setADFOptions  duplexOn %d ", duplexOn);
    // Single-page flow is the fallback. Duplex replaces the flow bits instead of joining them, so
    // a feeder that also offers multi-page flow still gets just the two duplex bits when duplexOn
    // is set.
    DWORD options = H_ADF_OPT_SINGLEPAGE_FLOW;
    if (duplexOn)
        options = H_ADF_OPT_DUPLEX | H_ADF_OPT_FLIP_DUPLEX_PAGE_DATA;
    else if (s.m_caps.m_adf2Caps.dwADFOptions & H_ADF_OPT_MULTIPAGE_FLOW)
        options = H_ADF_OPT_MULTIPAGE_FLOW;
    hr = s.m_pADF2->SetADFOptions(s.m_hConnection, options, Status(c));
    return FAILED(hr) ? s.MapHeronError(hr, s.m_dwErrorCode) : hr;
}

}  // namespace wren::scan
