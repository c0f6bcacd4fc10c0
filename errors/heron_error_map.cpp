/*
 * Decides which driver result stands for a failed toolkit call. The toolkit status code selects
 * the case; the HRESULT and the device facts only refine a few of them, through the two helpers or
 * in place. Nothing is stored, so the same inputs give the same answer, except that a feeder jam
 * may ask the device where the paper is stuck.
 */
#include "errors/heron_error_map.h"

#include <wren/errors.h>
#include "toolkit/errors.h"

namespace wren {
namespace {

// Expects the toolkit's own HRESULT, not a translated one. The numbers overlap: per the name
// tables 0x80040032 is HERON_E_BDR_GENERAL here but WREN_E_SCONF_REJECTED as a driver result, so
// translating twice would change the meaning.
HRESULT TranslateCommunicationFailure(HRESULT hr) {
    switch (hr) {
        case HERON_E_SCONF_REJECTED:
            return WREN_E_SCONF_REJECTED;
        case HERON_E_SCONF_REDISCOVERY_BADNAME:
            return WREN_E_SCONF_REDISCOVERY_BADNAME;
        case HERON_E_SCONF_SCL_ERROR:
            return WREN_E_SCONF_SCL_ERROR;
        case HERON_E_SCONF_BUSY:
            return WREN_E_SCANNER_IN_USE;
        case HERON_E_SCONF_FIREWALL:
            return WREN_E_SCONF_FIREWALL;
        default:
            break;
    }
    // Both bounds are negative as signed HRESULTs, and their order still follows the hex codes, so
    // the range also takes in the JPEG and realignment codes between them.
    if (hr >= HERON_E_BDR_GENERAL && hr <= HERON_E_BDR_IP)
        return WREN_E_INVALID_SCAN_DATA;
    return WREN_E_SCANNER_COMMUNICATION_FAILED;
}

HRESULT TranslateAdfJam(const HeronDeviceFacts& device) {
    if (!device.queryJamLocation)
        return WREN_E_ADF_JAMMED;
    // Zero matches no case below, so a query that succeeds without writing a location still ends
    // as the plain jam.
    DWORD location = 0;
    HRESULT hr = E_FAIL;
    try {
        hr = device.queryJamLocation(&location);
    } catch (...) {
        hr = E_FAIL;  // a failed query leaves the plain jam
    }
    if (FAILED(hr))
        return WREN_E_ADF_JAMMED;
    // Locations use the same numbering as the status codes. Others, such as HERR_JAM_DOOR1, stay a
    // plain jam.
    switch (location) {
        case HERR_JAM_INPUT_TRAY:
            return WREN_E_ADF_JAMMED_INPUT_TRAY;
        case HERR_JAM_OUTPUT_TRAY:
            return WREN_E_ADF_JAMMED_OUTPUT_TRAY;
        case HERR_JAM_CLEANOUT:
            return WREN_E_ADF_JAMMED_CLEANOUT;
        default:
            return WREN_E_ADF_JAMMED;
    }
}

}  // namespace

// Any status other than HERR_NONE yields a failure, even when hr is a success: S_OK with
// HERR_ADF_HATCH_OPEN still returns WREN_E_ADF_HATCH_OPEN.
HRESULT TranslateHeronError(HRESULT hr, DWORD heronStatus, const HeronDeviceFacts& device) {
    switch (heronStatus) {
        case HERR_NONE:
            // With no status to go by, other success codes such as S_FALSE become S_OK, and the
            // detail of a failed hr is dropped.
            return SUCCEEDED(hr) ? S_OK : WREN_E_UNKNOWN;
        case HERR_INVALID_SESSION:
        case HERR_INVALID_PARAMETER:
        case HERR_SCANNER_NOT_LOCKED:
        case HERR_SCANNER_LAMP_OFF:
        case HERR_INVALID_PROPERTY:
            return WREN_E_PROGRAMMER;
        case HERR_SCANNER_NOT_FOUND:
            return hr >= HERON_E_SNF_REDISCOVERY && hr <= HERON_E_SNF_REDISCOVERY_CCI
                       ? WREN_E_SCANNER_NOT_FOUND_REDISCOVERY
                       : WREN_E_SCANNER_NOT_FOUND;
        case HERR_SCANNER_LOCK_FAILED:
            return WREN_E_SCANNER_IN_USE;
        case HERR_CALIBRATION_FAILED:
            return WREN_E_CALIBRATION_FAILED;
        case HERR_OUT_OF_MEMORY:
            return E_OUTOFMEMORY;
        case HERR_UNKNOWN:
        case HERR_SCANNER_END_OF_PAGE:
            return WREN_E_UNKNOWN;
        case HERR_NOT_IMPLEMENTED:
            return WREN_E_NOT_IMPLEMENTED;
        case HERR_SCANNER_HOME_FAILED:
            return WREN_E_SCANNER_HOME_FAILED;
        case HERR_SCANNER_COMMUNICATION_FAILED:
            return TranslateCommunicationFailure(hr);
        case HERR_INVALID_TOOLKIT:
            return WREN_E_INVALID_SCANNER_TOOLKIT;
        case HERR_CANCEL_PRESSED:
            // The status is the same for both kinds of cancel; only the HRESULT tells a device
            // abort from a pressed cancel.
            return hr == HERON_E_DEVICE_ABORT ? WREN_E_DEVICE_ABORT : WREN_E_CANCEL_PRESSED;
        case HERR_SCANNER_LAMP_FAILED:
            return WREN_E_LAMP_FAILED;
        case HERR_NET_SOCKET_BUSY:
            return WREN_E_NETWORK_SCANNER_IN_USE;
        case HERR_ADF_JAMMED:
            return TranslateAdfJam(device);
        case HERR_ADF_EMPTY:
            return device.scrollFed ? WREN_E_NEEDS_PAPER : WREN_E_ADF_EMPTY;
        case HERR_ADF_HATCH_OPEN:
            return WREN_E_ADF_HATCH_OPEN;
        case HERR_APF_JAMMED:
            return WREN_E_APF_JAMMED;
        case HERR_APF_GENERAL_ERROR:
            return WREN_E_APF_GENERAL_ERROR;
        case HERR_ADF_DUPLEX_PAGE_TOO_LONG:
            return WREN_E_ADF_DUPLEX_PAGE_TOO_LONG;
        case HERR_ADF_PICK_FAILED:
            return WREN_E_ADF_PICK_FAILED;
        case HERR_XPA_LAMP_FAILED:
            return WREN_E_LAMP_FAILED;
        case HERR_XPA_ALIGN_FAILED:
            return WREN_E_XPA_ALIGN_FAILED;
        case HERR_BACKING_NOT_REMOVED:
            return WREN_E_BACKING_NOT_REMOVED;
        case HERR_TEMPLATE:
            return WREN_E_TEMPLATE;
        case HERR_UNPLUGGED:
            return WREN_E_UNPLUGGED;
        case HERR_BUSY:
            return WREN_E_BUSY;
        case HERR_RESERVE_BUSY:
            return WREN_E_NETWORK_SCANNER_IN_USE;
        case HERR_RESERVE_FAILED:
            return WREN_E_RESERVE_FAILED;
        // Also reached by statuses that have a name but no case, such as HERR_ADF_MPD.
        default:
            return WREN_E_UNKNOWN;
    }
}

}  // namespace wren
