// Driver results as the SANE statuses that mean the same.
#include <gtest/gtest.h>

#include <wren/errors.h>
#include "sane/status_map.h"

namespace {

using wren::sanebackend::StatusOf;

// Several driver results share one SANE status, so the mapping cannot be reversed. A success code
// other than S_OK, here WREN_S_WAITING, still has to give SANE_STATUS_GOOD. A failed pick and an
// overlong duplex page count as jams, while the general E_FAIL becomes an I/O error.
TEST(StatusMapTest, DriverResultsMeanTheSameInSane) {
    const struct {
        HRESULT hr;
        SANE_Status status;
    } cases[] = {
        {S_OK, SANE_STATUS_GOOD},
        {WREN_S_WAITING, SANE_STATUS_GOOD},
        {WREN_E_ADF_JAMMED, SANE_STATUS_JAMMED},
        {WREN_E_APF_JAMMED, SANE_STATUS_JAMMED},
        {WREN_E_ADF_JAMMED_INPUT_TRAY, SANE_STATUS_JAMMED},
        {WREN_E_ADF_JAMMED_OUTPUT_TRAY, SANE_STATUS_JAMMED},
        {WREN_E_ADF_JAMMED_CLEANOUT, SANE_STATUS_JAMMED},
        {WREN_E_ADF_PICK_FAILED, SANE_STATUS_JAMMED},
        {WREN_E_ADF_DUPLEX_PAGE_TOO_LONG, SANE_STATUS_JAMMED},
        {WREN_E_ADF_HATCH_OPEN, SANE_STATUS_COVER_OPEN},
        {WREN_E_SCANNER_IN_USE, SANE_STATUS_DEVICE_BUSY},
        {WREN_E_NETWORK_SCANNER_IN_USE, SANE_STATUS_DEVICE_BUSY},
        {WREN_E_BUSY, SANE_STATUS_DEVICE_BUSY},
        {WREN_E_RESERVE_FAILED, SANE_STATUS_DEVICE_BUSY},
        {WREN_E_ADF_EMPTY, SANE_STATUS_NO_DOCS},
        {WREN_E_NEEDS_PAPER, SANE_STATUS_NO_DOCS},
        {WREN_E_CANCEL_PRESSED, SANE_STATUS_CANCELLED},
        {WREN_E_DEVICE_ABORT, SANE_STATUS_CANCELLED},
        {WREN_E_SCONF_REJECTED, SANE_STATUS_ACCESS_DENIED},
        {E_OUTOFMEMORY, SANE_STATUS_NO_MEM},
        {E_INVALIDARG, SANE_STATUS_INVAL},
        {WREN_E_SCANNER_COMMUNICATION_FAILED, SANE_STATUS_IO_ERROR},
        {WREN_E_UNPLUGGED, SANE_STATUS_IO_ERROR},
        {WREN_E_LAMP_FAILED, SANE_STATUS_IO_ERROR},
        {WREN_E_UNKNOWN, SANE_STATUS_IO_ERROR},
        {WREN_E_PROGRAMMER, SANE_STATUS_IO_ERROR},
        {E_FAIL, SANE_STATUS_IO_ERROR},
    };
    // EXPECT lets the loop go on after a mismatch, so one run reports every wrong row. The result
    // is printed in hexadecimal, the usual form for an HRESULT, because the row has no other
    // label. A new row needs no change here.
    for (const auto& c : cases)
        EXPECT_EQ(StatusOf(c.hr), c.status) << std::hex << static_cast<unsigned>(c.hr);
}

}  // namespace
