#include "scan/lamp.h"

#include "platform/clock.h"

namespace wren::scan {
namespace {

constexpr DWORD kGeneral = 0x40;

char Flag(bool value) {
    return value ? 1 : 0;
}

// The status query of a lamp whose state is not known: the ways the device offers, in order.
// Answers the result of the latest query or forcing call (S_OK when none was kept).
HRESULT AskWithoutCurrentLamp(DeviceSession& s, LampState& lamp, char* pbLampOn, char bXPA) {
    CLog& log = s.Log();
    HRESULT kept = S_OK;
    *pbLampOn = 0;
    auto askFlatbed = [&] {
        BYTE on = 0;
        kept = s.m_pScanner->GetLampStatus(s.m_hConnection, &on, &s.m_dwErrorCode);
        *pbLampOn = Flag(on != 0);
    };

    if (s.m_pXPA2) {
        log.Log(kGeneral, "getLampStatus: uxing IXPA2::GetXPALampStatus()");
        BYTE xpaOn = 0;
        kept = s.m_pXPA2->GetXPALampStatus(s.m_hConnection, &xpaOn, &s.m_dwErrorCode);
        if (FAILED(kept))
            return kept;
        if (xpaOn && bXPA) {
            log.Log(kGeneral, "getLampStatus: calling redundant XPALampOn() to force lamp on");
            *pbLampOn = 1;
            kept = s.m_pXPA2->XPALampOn(s.m_hConnection, &s.m_dwErrorCode);
        } else if (!xpaOn && !bXPA) {
            log.Log(kGeneral,
                    "getLampStatus: XPA lamp off, uxing IScanner::GetLampStatus() and "
                    "forxing LampOn()");
            askFlatbed();
            if (SUCCEEDED(kept)) {
                const bool wasOff = *pbLampOn == 0;
                kept = s.m_pScanner->LampOn(s.m_hConnection, &s.m_dwErrorCode);
                // This call is what switched the lamp on: the next scan waits for its warm-up
                // like after any other switch-on.
                if (wasOff && SUCCEEDED(kept))
                    lamp.m_lampOnTime = LampSwitchOnTime();
            }
        } else {
            *pbLampOn = 0;
        }
        return kept;
    }

    if (s.m_pHWProperty) {
        log.Log(kGeneral, "getLampStatus: no XPA2 interface, reverting to IHWProperty");
        DWORD current = 0;
        // A failed read is not kept: the fallback below decides.
        if (SUCCEEDED(s.m_pHWProperty->GetHWPropDword(s.m_hConnection, u"CurrentLampOn", &current,
                                                      &s.m_dwErrorCode))) {
            if (bXPA ? current == H_LAMP_XPA : current == H_LAMP_FLATBED) {
                *pbLampOn = 1;
                if (bXPA) {
                    log.Log(kGeneral,
                            "getLampStatus: IHWProperty lamps match, forcing XPALampOn()");
                    // The XPA lamp belongs to IXPA; a device without it has nothing to force.
                    if (s.m_pXPA)
                        kept = s.m_pXPA->XPALampOn(s.m_hConnection, &s.m_dwErrorCode);
                } else {
                    log.Log(kGeneral, "getLampStatus: IHWProperty lamps match, forcing LampOn()");
                    kept = s.m_pScanner->LampOn(s.m_hConnection, &s.m_dwErrorCode);
                }
            }
            return kept;
        }
    }

    if (bXPA) {
        log.Log(kGeneral,
                "getLampStatus: using XPA, but cannot tell default lamp, therefore "
                "assume XPA lamp is off");
    } else {
        log.Log(kGeneral,
                "getLampStatus: cannot detect current lamp state, assume check is for FB "
                "lamp");
        askFlatbed();
    }
    return kept;
}

// The status query of the lamp in use (or of the other one, which is then off).
HRESULT AskWithCurrentLamp(DeviceSession& s, const LampState& lamp, char* pbLampOn, char bXPA) {
    if (bXPA ? lamp.m_currentLamp != kLampXPA : lamp.m_currentLamp == kLampXPA) {
        *pbLampOn = 0;  // the other lamp is the one in use
        return S_OK;
    }
    BYTE on = 0;
    HRESULT kept;
    if (bXPA && s.m_pXPA2) {
        s.Log().Log(kGeneral, "getLampStatus: uxing IXPA2::GetXPALampStatus()");
        kept = s.m_pXPA2->GetXPALampStatus(s.m_hConnection, &on, &s.m_dwErrorCode);
    } else {
        s.Log().Log(kGeneral, "getLampStatus: uxing IScanner::GetLampStatus()");
        kept = s.m_pScanner->GetLampStatus(s.m_hConnection, &on, &s.m_dwErrorCode);
    }
    *pbLampOn = Flag(on != 0);
    return kept;
}

}  // namespace

DWORD LampClock() {
    // 64-bit product: the 32-bit one overflows after less than a day of uptime.
    return static_cast<DWORD>(static_cast<ULONGLONG>(GetTickCount()) * 60 / 1000);
}

DWORD LampSwitchOnTime() {
    // 0 means "no warm-up pending".
    const DWORD now = LampClock();
    return now ? now : 1;
}

HRESULT GetLampStatus(DeviceSession& session, LampState& lamp, char* pbLampOn, char bXPA) {
    return session.WithDeviceLock([&] {
        session.Log().LogF(kGeneral, "getLampStatus: bXPA = %d", bXPA);
        session.Log().dumpCurrentLamp(lamp.m_currentLamp, kGeneral);
        const HRESULT kept = lamp.m_currentLamp != kLampNone
                                 ? AskWithCurrentLamp(session, lamp, pbLampOn, bXPA)
                                 : AskWithoutCurrentLamp(session, lamp, pbLampOn, bXPA);
        session.Log().LogF(kGeneral, "Lamp On: %d", *pbLampOn);
        return session.MapIfFailed(kept);
    });
}

HRESULT SwitchLampOn(DeviceSession& session, LampState& lamp, char bXPA) {
    return session.WithDeviceLock([&] {
        HRESULT hr;
        if (bXPA) {
            hr = session.m_pXPA->XPALampOn(session.m_hConnection, &session.m_dwErrorCode);
            lamp.m_currentLamp = kLampXPA;
        } else {
            hr = session.m_pScanner->LampOn(session.m_hConnection, &session.m_dwErrorCode);
            lamp.m_currentLamp = kLampFlatbed;
        }
        lamp.m_lampOnTime = LampSwitchOnTime();
        return session.MapIfFailed(hr);
    });
}

std::optional<DWORD> LampTimeoutValue(LAMP_STATE state) {
    switch (state) {
        case LAMP_OFF:
            return 1;
        case LAMP_ENERGY_STAR:
            return 13;
        case LAMP_ON:
            return 60;
        default:
            return std::nullopt;
    }
}

HRESULT SetLampTimeout(DeviceSession& session, DWORD value) {
    return session.WithDeviceLock([&] {
        const HRESULT hr = session.m_pLampTimer->SetLampTimeout(session.m_hConnection, value,
                                                                &session.m_dwErrorCode);
        if (FAILED(hr))
            return session.MapHeronError(hr, session.m_dwErrorCode);
        session.Log().LogF(kGeneral, "Lamp Timeout: %d", static_cast<int>(value & 0xFFFF));
        return hr;
    });
}

}  // namespace wren::scan
