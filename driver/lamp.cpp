// Lamp control: which lamp is on, switching a lamp on, and the lamp's automatic switch-off time.
//
// m_currentLamp:  0 (none known) --initDriver/lampOn(false)--> 1 (flatbed)
//                                --initDriver/lampOn(true)---> 2 (XPA)
// Nothing sets it back to 0; a lamp the device switched off is found off by the next query.
#include "driver/heron_lock.h"
#include "driver/method_support.h"
#include "driver/wren_driver.h"
#include "logging/trace.h"

using wren::driver::Flag;
using wren::driver::ResultOfCurrentException;

namespace {

constexpr DWORD kGeneral = 0x40;

// Lets each exit record its result in the trace and return the same value in one statement.
HRESULT Finish(CWrenHRESULT& trace, HRESULT hr) {
    trace.SetResult(hr);
    return hr;
}

}  // namespace

// This query can act on the device: while m_currentLamp is kLampNone it may switch on the lamp it
// was asked about. It does not update m_currentLamp, so such a lamp is worked out anew on the next
// call. *pbLampOn is not written when an early check or the lock fails.
HRESULT CWren::getLampStatus(char* pbLampOn, char bXPA) try {
    // Declared before the trace, which is given its address: locals are destroyed in reverse
    // order, so the variable outlives the trace.
    HRESULT wrenError = S_OK;
    CWrenHRESULT trace("CWren::getLampStatus", &wrenError);
    if (!pbLampOn)
        return Finish(trace, E_POINTER);
    if (!HaveScanner())
        return Finish(trace, WREN_E_PROGRAMMER);

    // Held to the end of the method; the destructor unlocks on every return and when an exception
    // is thrown.
    HeronLock lock(m_pScanner.get(), m_hConnection, 0, HeronLock::kTimeoutMs, &m_dwErrorCode);
    if (!lock.locked()) {
        // Mapped with the lock's own result, so that a lock refused without a status code is
        // still reported as a failure.
        wrenError = mapHeronError(lock.result(), m_dwErrorCode);
        return Finish(trace, wrenError);
    }
    Log().LogF(kGeneral, "getLampStatus: bXPA = %d", bXPA);
    LogCurrentLamp();

    // The result of the latest status query or forcing call.
    HRESULT kept = S_OK;
    // Shared by askFlatbed and the XPA query below. The lambda clears it first, so a value from an
    // earlier query cannot pass for the flatbed's state.
    BYTE on = 0;
    auto askFlatbed = [&] {
        on = 0;
        kept = m_pScanner->GetLampStatus(m_hConnection, &on, &m_dwErrorCode);
        *pbLampOn = Flag(on != 0);
    };

    // With a known lamp no forcing is needed. A question about the other lamp is answered without
    // the device: m_currentLamp = 2 and bXPA = 0 gives off and S_OK.
    if (m_currentLamp != kLampNone) {
        if (bXPA ? m_currentLamp != kLampXPA : m_currentLamp == kLampXPA) {
            *pbLampOn = 0;  // the other lamp is the one in use
        } else if (bXPA && m_pXPA2) {
            Log().Log(kGeneral, "getLampStatus: uxing IXPA2::GetXPALampStatus()");
            kept = m_pXPA2->GetXPALampStatus(m_hConnection, &on, &m_dwErrorCode);
            *pbLampOn = Flag(on != 0);
        } else {
            // Also taken for the XPA lamp when there is no IXPA2 interface; the scanner's general
            // lamp status then answers for it.
            Log().Log(kGeneral, "getLampStatus: uxing IScanner::GetLampStatus()");
            askFlatbed();
        }
    } else {
        *pbLampOn = 0;
        // Set when neither IXPA2 nor the property could tell which lamp is in use.
        bool fallBack = false;
        if (m_pXPA2) {
            Log().Log(kGeneral, "getLampStatus: uxing IXPA2::GetXPALampStatus()");
            BYTE xpaOn = 0;
            kept = m_pXPA2->GetXPALampStatus(m_hConnection, &xpaOn, &m_dwErrorCode);
            if (SUCCEEDED(kept)) {
                // The XPA lamp's state decides for both lamps. On and asked about: report on and
                // force it. Off and the flatbed asked about: query and force the flatbed lamp. In
                // the two mixed cases the lamp asked about is reported off and nothing is
                // switched.
                if (xpaOn && bXPA) {
                    Log().Log(kGeneral,
                              "getLampStatus: calling redundant XPALampOn() to force lamp on");
                    *pbLampOn = 1;
                    kept = m_pXPA2->XPALampOn(m_hConnection, &m_dwErrorCode);
                } else if (!xpaOn && !bXPA) {
                    Log().Log(kGeneral,
                              "getLampStatus: XPA lamp off, uxing IScanner::GetLampStatus() and "
                              "forxing LampOn()");
                    askFlatbed();
                    // LampOn is called whatever the status said, but *pbLampOn keeps the state
                    // read before it. If that was off, lampOn() goes on to switch the lamp itself
                    // and records it.
                    if (SUCCEEDED(kept))
                        kept = m_pScanner->LampOn(m_hConnection, &m_dwErrorCode);
                } else {
                    *pbLampOn = 0;
                }
            }
        } else if (m_pHWProperty) {
            Log().Log(kGeneral, "getLampStatus: no XPA2 interface, reverting to IHWProperty");
            DWORD current = 0;
            // A failed property read only selects the fallback; it is not stored in `kept`, so by
            // itself it does not make the method fail.
            if (FAILED(m_pHWProperty->GetHWPropDword(m_hConnection, u"CurrentLampOn", &current,
                                                     &m_dwErrorCode))) {
                fallBack = true;
            } else if (bXPA ? current == H_LAMP_XPA : current == H_LAMP_FLATBED) {
                *pbLampOn = 1;
                if (bXPA) {
                    Log().Log(kGeneral,
                              "getLampStatus: IHWProperty lamps match, forcing XPALampOn()");
                    // The XPA lamp belongs to IXPA; a device without it has nothing to force.
                    if (m_pXPA)
                        kept = m_pXPA->XPALampOn(m_hConnection, &m_dwErrorCode);
                } else {
                    Log().Log(kGeneral, "getLampStatus: IHWProperty lamps match, forcing LampOn()");
                    kept = m_pScanner->LampOn(m_hConnection, &m_dwErrorCode);
                }
            }
        } else {
            fallBack = true;
        }
        // An XPA question stays at off with S_OK here, which makes lampOn(true) switch the lamp
        // on. A flatbed question can still be put to the scanner.
        if (fallBack) {
            if (bXPA) {
                Log().Log(kGeneral,
                          "getLampStatus: using XPA, but cannot tell default lamp, therefore "
                          "assume XPA lamp is off");
            } else {
                Log().Log(kGeneral,
                          "getLampStatus: cannot detect current lamp state, assume check is for FB "
                          "lamp");
                askFlatbed();
            }
        }
    }

    Log().LogF(kGeneral, "Lamp On: %d", *pbLampOn);
    // A failure is mapped together with the device's error code; a success code is passed on
    // unchanged.
    if (FAILED(kept)) {
        wrenError = mapHeronError(kept, m_dwErrorCode);
        return Finish(trace, wrenError);
    }
    return Finish(trace, kept);
} catch (...) {
    return ResultOfCurrentException();
}

HRESULT CWren::lampOn(char bXPA) try {
    HRESULT wrenError = S_OK;
    CWrenHRESULT trace("CWren::lampOn", &wrenError);
    if (bXPA && !m_pXPA)
        return Finish(trace, E_INVALIDARG);
    if (!HaveScanner())
        return Finish(trace, WREN_E_PROGRAMMER);

    char on = 0;
    // Runs before this method takes its own lock: getLampStatus takes and releases one itself, so
    // the two are not nested. Its checks and forcing calls apply here too.
    const HRESULT status = getLampStatus(&on, bXPA);
    // Already on (or unknown): nothing is switched, so no warm-up wait follows.
    if (FAILED(status) || on)
        return Finish(trace, status);

    HeronLock lock(m_pScanner.get(), m_hConnection, 0, HeronLock::kTimeoutMs, &m_dwErrorCode);
    if (!lock.locked()) {
        wrenError = mapHeronError(lock.result(), m_dwErrorCode);
        return Finish(trace, wrenError);
    }
    HRESULT hr;
    if (bXPA) {
        hr = m_pXPA->XPALampOn(m_hConnection, &m_dwErrorCode);
        // m_currentLamp and the time below are updated before the result is examined, so later
        // status queries ask about this lamp even when the call reported an error.
        m_currentLamp = kLampXPA;
    } else {
        hr = m_pScanner->LampOn(m_hConnection, &m_dwErrorCode);
        m_currentLamp = kLampFlatbed;
    }
    // Reached only after a switching call, so a lamp that was found already on keeps its earlier
    // time.
    m_lampOnTime = LampClock();
    if (FAILED(hr)) {
        wrenError = mapHeronError(hr, m_dwErrorCode);
        return Finish(trace, wrenError);
    }
    return Finish(trace, hr);
} catch (...) {
    return ResultOfCurrentException();
}

HRESULT CWren::setLampTimeout(LAMP_STATE m_lampTimeout) try {
    HRESULT wrenError = S_OK;
    CWrenHRESULT trace("CWren::setLampTimeout", &wrenError);
    // Without the lamp timer interface nothing is sent, and the argument is not checked either;
    // the trace's own current result is returned.
    if (!m_pLampTimer)
        return trace.GetResult();

    DWORD value = 0;
    // The parameter, despite its prefix, is not a member. Each accepted state maps to a fixed
    // device value, and others are refused before the lock is taken.
    switch (m_lampTimeout) {
        case LAMP_OFF:
            value = 1;
            break;
        case LAMP_ENERGY_STAR:
            value = 13;
            break;
        case LAMP_ON:
            value = 60;
            break;
        default:
            return Finish(trace, E_INVALIDARG);
    }

    HeronLock lock(m_pScanner.get(), m_hConnection, 0, HeronLock::kTimeoutMs, &m_dwErrorCode);
    if (!lock.locked()) {
        wrenError = mapHeronError(lock.result(), m_dwErrorCode);
        return Finish(trace, wrenError);
    }
    const HRESULT hr = m_pLampTimer->SetLampTimeout(m_hConnection, value, &m_dwErrorCode);
    if (FAILED(hr)) {
        wrenError = mapHeronError(hr, m_dwErrorCode);
        return Finish(trace, wrenError);
    }
    // The mask changes nothing for the three values possible here, 1, 13 and 60.
    Log().LogF(kGeneral, "Lamp Timeout: %d", static_cast<int>(value & 0xFFFF));
    return Finish(trace, hr);
} catch (...) {
    return ResultOfCurrentException();
}
