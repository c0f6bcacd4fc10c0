// The single translation of a failed toolkit call (its HRESULT and toolkit status code) into the
// driver result the caller sees. The device session (session/device_session.h) records and logs
// each translation; this unit only decides it, so it depends on nothing but the error codes.
#pragma once

#include <functional>

#include "platform/wintypes.h"

namespace wren {

// What the translation needs to know about the open device.
struct HeronDeviceFacts {
    // The paper path field of SCANNER_CAPABILITIES is 1: a scroll-fed scanner.
    bool scrollFed = false;
    // Asks IADF4 for the jam location on the running connection; empty when there is no IADF4.
    std::function<HRESULT(DWORD* location)> queryJamLocation;
};

// The translation table alone: no recording, no logging. Only the jam refinement calls the toolkit.
HRESULT TranslateHeronError(HRESULT hr, DWORD heronStatus, const HeronDeviceFacts& device);

}  // namespace wren
