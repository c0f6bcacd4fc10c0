// The single translation of a failed toolkit call (its HRESULT and toolkit status code) into the
// driver result the caller sees. The driver object calls MapHeronError with its own state.
#pragma once

#include <functional>

#include "platform/wintypes.h"

class CLog;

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

// Writes "CWren::mapHeronError heronError %d  wrenError 0x%08x " at level 0x40; log may be null.
void LogHeronErrorTranslation(CLog* log, DWORD heronStatus, HRESULT result);

// Records the pair in lastFailure (a _HERON_ERROR_INFO: bInitialized, hr, dwErrorCode), translates
// it and logs the translation. Returns the driver result.
template <class ErrorInfo>
HRESULT MapHeronError(HRESULT hr, DWORD heronStatus, const HeronDeviceFacts& device,
                      ErrorInfo& lastFailure, CLog* log) {
    lastFailure.bInitialized = 1;
    lastFailure.hr = hr;
    lastFailure.dwErrorCode = heronStatus;
    HRESULT result = TranslateHeronError(hr, heronStatus, device);
    LogHeronErrorTranslation(log, heronStatus, result);
    return result;
}

}  // namespace wren
