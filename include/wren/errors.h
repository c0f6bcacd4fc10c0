// Result codes of the driver interface. Failures use the interface facility (0x8004xxxx); besides
// these, methods return the standard codes E_POINTER, E_INVALIDARG, E_FAIL and E_OUTOFMEMORY.
#pragma once

#include <wren/base.h>

// A success code: the scan worker has no data ready yet.
constexpr HRESULT WREN_S_WAITING = static_cast<HRESULT>(0x00040001);

// Applications compare these numbers, so a code keeps its value for good; add new ones with unused
// numbers instead of renumbering.
constexpr HRESULT WREN_E_PROGRAMMER = static_cast<HRESULT>(0x80040001);
// Not the same value as E_NOTIMPL (0x80004001), so a caller that wants to catch both has to test
// for both.
constexpr HRESULT WREN_E_NOT_IMPLEMENTED = static_cast<HRESULT>(0x80040002);
constexpr HRESULT WREN_E_SCANNER_NOT_FOUND = static_cast<HRESULT>(0x80040003);
constexpr HRESULT WREN_E_SCANNER_HOME_FAILED = static_cast<HRESULT>(0x80040004);
constexpr HRESULT WREN_E_CALIBRATION_FAILED = static_cast<HRESULT>(0x80040005);
// Three codes with similar names stay apart: this one, WREN_E_NETWORK_SCANNER_IN_USE (0x80040013)
// and WREN_E_BUSY (0x80040022). Testing for one does not cover the others.
constexpr HRESULT WREN_E_SCANNER_IN_USE = static_cast<HRESULT>(0x80040006);
constexpr HRESULT WREN_E_SCANNER_COMMUNICATION_FAILED = static_cast<HRESULT>(0x80040007);
constexpr HRESULT WREN_E_INVALID_SCANNER_TOOLKIT = static_cast<HRESULT>(0x80040008);
constexpr HRESULT WREN_E_CANCEL_PRESSED = static_cast<HRESULT>(0x80040009);
constexpr HRESULT WREN_E_ADF_JAMMED = static_cast<HRESULT>(0x8004000A);
constexpr HRESULT WREN_E_LAMP_FAILED = static_cast<HRESULT>(0x8004000B);
// 0x8004000C is not used.
constexpr HRESULT WREN_E_UNKNOWN = static_cast<HRESULT>(0x8004000D);
constexpr HRESULT WREN_E_ADF_HATCH_OPEN = static_cast<HRESULT>(0x8004000E);
// This is a failure code, so FAILED is true for it. A loop over a stack of sheets has to test for
// it by value if an empty feeder is to end the job normally.
constexpr HRESULT WREN_E_ADF_EMPTY = static_cast<HRESULT>(0x8004000F);
constexpr HRESULT WREN_E_APF_JAMMED = static_cast<HRESULT>(0x80040010);
constexpr HRESULT WREN_E_APF_GENERAL_ERROR = static_cast<HRESULT>(0x80040011);
constexpr HRESULT WREN_E_NEEDS_PAPER = static_cast<HRESULT>(0x80040012);
constexpr HRESULT WREN_E_NETWORK_SCANNER_IN_USE = static_cast<HRESULT>(0x80040013);
constexpr HRESULT WREN_E_ADF_DUPLEX_PAGE_TOO_LONG = static_cast<HRESULT>(0x80040014);
constexpr HRESULT WREN_E_ADF_PICK_FAILED = static_cast<HRESULT>(0x80040015);
// This and the next two codes do not replace WREN_E_ADF_JAMMED (0x8004000A); code that treats all
// ADF jams alike has to list all four.
constexpr HRESULT WREN_E_ADF_JAMMED_INPUT_TRAY = static_cast<HRESULT>(0x80040016);
constexpr HRESULT WREN_E_ADF_JAMMED_OUTPUT_TRAY = static_cast<HRESULT>(0x80040017);
constexpr HRESULT WREN_E_ADF_JAMMED_CLEANOUT = static_cast<HRESULT>(0x80040018);
constexpr HRESULT WREN_E_XPA_ALIGN_FAILED = static_cast<HRESULT>(0x80040019);
constexpr HRESULT WREN_E_BACKING_NOT_REMOVED = static_cast<HRESULT>(0x8004001A);
constexpr HRESULT WREN_E_BOD_FAILURE = static_cast<HRESULT>(0x8004001B);
// The toolkit component cannot be created.
constexpr HRESULT WREN_E_CCI_HERON = static_cast<HRESULT>(0x8004001C);
constexpr HRESULT WREN_E_INVALID_SCAN_DATA = static_cast<HRESULT>(0x8004001D);
constexpr HRESULT WREN_E_RESERVE_FAILED = static_cast<HRESULT>(0x8004001E);
constexpr HRESULT WREN_E_DEVICE_ABORT = static_cast<HRESULT>(0x8004001F);
constexpr HRESULT WREN_E_UNPLUGGED = static_cast<HRESULT>(0x80040020);
constexpr HRESULT WREN_E_TEMPLATE = static_cast<HRESULT>(0x80040021);
constexpr HRESULT WREN_E_BUSY = static_cast<HRESULT>(0x80040022);
// The numbering jumps here from 0x22 to 0x28 and after this line to 0x32, so a range test over the
// codes would also take in values that have no name here.
constexpr HRESULT WREN_E_SCANNER_NOT_FOUND_REDISCOVERY = static_cast<HRESULT>(0x80040028);
constexpr HRESULT WREN_E_SCONF_REJECTED = static_cast<HRESULT>(0x80040032);
constexpr HRESULT WREN_E_SCONF_REDISCOVERY_BADNAME = static_cast<HRESULT>(0x80040033);
constexpr HRESULT WREN_E_SCONF_SCL_ERROR = static_cast<HRESULT>(0x80040034);
// The highest of the driver's codes; the next value of this facility named in base.h is
// CLASS_E_NOAGGREGATION at 0x80040110.
constexpr HRESULT WREN_E_SCONF_FIREWALL = static_cast<HRESULT>(0x80040035);
