/*
 * Folds the driver's many failure codes into the few statuses a SANE front end knows, by a lookup
 * without state, so codes that share a status can no longer be told apart by the caller.
 */
#include "sane/status_map.h"

#include <wren/errors.h>

namespace wren::sanebackend {

SANE_Status StatusOf(HRESULT hr) {
    // Tested before the switch so that success codes other than S_OK, such as S_FALSE, answer GOOD
    // instead of reaching the default's I/O error.
    if (SUCCEEDED(hr))
        return SANE_STATUS_GOOD;
    switch (hr) {
        case WREN_E_ADF_JAMMED:
        case WREN_E_APF_JAMMED:
        case WREN_E_ADF_JAMMED_INPUT_TRAY:
        case WREN_E_ADF_JAMMED_OUTPUT_TRAY:
        case WREN_E_ADF_JAMMED_CLEANOUT:
        case WREN_E_ADF_PICK_FAILED:
        case WREN_E_ADF_DUPLEX_PAGE_TOO_LONG:
            return SANE_STATUS_JAMMED;
        case WREN_E_ADF_HATCH_OPEN:
            return SANE_STATUS_COVER_OPEN;
        case WREN_E_SCANNER_IN_USE:
        case WREN_E_NETWORK_SCANNER_IN_USE:
        case WREN_E_BUSY:
        case WREN_E_RESERVE_FAILED:
            return SANE_STATUS_DEVICE_BUSY;
        case WREN_E_ADF_EMPTY:
        case WREN_E_NEEDS_PAPER:
            return SANE_STATUS_NO_DOCS;
        case WREN_E_CANCEL_PRESSED:
        case WREN_E_DEVICE_ABORT:
            return SANE_STATUS_CANCELLED;
        case WREN_E_SCONF_REJECTED:
            return SANE_STATUS_ACCESS_DENIED;
        case E_OUTOFMEMORY:
            return SANE_STATUS_NO_MEM;
        case E_INVALIDARG:
            return SANE_STATUS_INVAL;
        default:
            return SANE_STATUS_IO_ERROR;
    }
}

}  // namespace wren::sanebackend
