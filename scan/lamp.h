// Lamp control on an open device: which lamp is on, switching a lamp on, the lamp's automatic
// switch-off time and the lamp clock. The driver's interface methods check their arguments and
// delegate here; every failure these functions answer is a mapped toolkit failure.
//
// m_currentLamp:  kLampNone --initDriver/lampOn(false)--> kLampFlatbed
//                           --initDriver/lampOn(true)---> kLampXPA
// Nothing sets it back to kLampNone but a new opening; a lamp the device switched off is found
// off by the next query.
#pragma once

#include <optional>

#include <wren/records.h>
#include "session/device_session.h"

namespace wren::scan {

// Which lamp is in use.
enum : DWORD { kLampNone = 0, kLampFlatbed = 1, kLampXPA = 2 };

struct LampState {
    DWORD m_currentLamp = kLampNone;
    DWORD m_lampOnTime = 0;  // lamp clock when a lamp was last switched on; 0 after the warm-up
};

// Sixtieths of a second since system start (tick count x 60 / 1000).
DWORD LampClock();

// The lamp clock as a switch-on time: never 0, which means no warm-up is pending.
DWORD LampSwitchOnTime();

// Whether the flatbed lamp (bXPA 0) or the XPA lamp is on, asked under the device lock in the
// ways the device offers; where only the wanted lamp's being on can be told, it is switched on
// again. A forcing call that switched an off lamp on records the time, so that the next scan
// waits for the warm-up. Needs a scanner object and a non-null pbLampOn.
HRESULT GetLampStatus(DeviceSession& session, LampState& lamp, char* pbLampOn, char bXPA);

// Switches the lamp on under the device lock and records it as the lamp in use, with the time
// (also when the call fails). Needs a scanner object, and IXPA for the XPA lamp.
HRESULT SwitchLampOn(DeviceSession& session, LampState& lamp, char bXPA);

// The lamp timer's value for a LAMP_STATE; none for a value outside it.
std::optional<DWORD> LampTimeoutValue(LAMP_STATE state);

// Sends the value to the lamp timer under the device lock. Needs m_pLampTimer.
HRESULT SetLampTimeout(DeviceSession& session, DWORD value);

}  // namespace wren::scan
