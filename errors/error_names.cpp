/*
 * Turns numeric error codes into the names printed in trace lines. Three constant tables cover
 * driver results, toolkit status codes and toolkit failure HRESULTs, and one linear search,
 * FindErrorName, serves them all. The tables stay separate because their numbers overlap:
 * 0x8004000A is WREN_E_ADF_JAMMED as a driver result but HERON_E_SNF_REDISCOVERY as a toolkit
 * HRESULT, so the caller has to pick the lookup by where the code came from. Nothing here changes
 * at run time, so the lookups need no setup and no order of calls.
 */
#include "errors/error_names.h"

namespace wren {
namespace {

// The order is part of the contract: lookups take the first match.
constexpr ErrorName kWrenResultNames[] = {
    {0x00000000, "S_OK"},
    {0x00040001, "WREN_S_WAITING"},
    {0x80040001, "WREN_E_PROGRAMMER"},
    {0x80040002, "WREN_E_NOT_IMPLEMENTED"},
    {0x80040003, "WREN_E_SCANNER_NOT_FOUND"},
    {0x80040004, "WREN_E_SCANNER_HOME_FAILED"},
    {0x80040005, "WREN_E_CALIBRATION_FAILED"},
    {0x8004000B, "WREN_E_LAMP_FAILED"},
    {0x80040013, "WREN_E_NETWORK_SCANNER_IN_USE"},
    {0x80040006, "WREN_E_SCANNER_IN_USE"},
    {0x80040007, "WREN_E_SCANNER_COMMUNICATION_FAILED"},
    {0x80040008, "WREN_E_INVALID_SCANNER_TOOLKIT"},
    {0x80040009, "WREN_E_CANCEL_PRESSED"},
    {0x8004000A, "WREN_E_ADF_JAMMED"},
    {0x80040016, "WREN_E_ADF_JAMMED_INPUT_TRAY"},
    {0x80040017, "WREN_E_ADF_JAMMED_OUTPUT_TRAY"},
    {0x80040018, "WREN_E_ADF_JAMMED_CLEANOUT"},
    {0x8007000E, "E_OUTOFMEMORY"},
    {0x8004000E, "WREN_E_ADF_HATCH_OPEN"},
    {0x80040012, "WREN_E_NEEDS_PAPER"},
    {0x8004000F, "WREN_E_ADF_EMPTY"},
    {0x80040010, "WREN_E_APF_JAMMED"},
    {0x80040011, "WREN_E_APF_GENERAL_ERROR"},
    {0x80040014, "WREN_E_ADF_DUPLEX_PAGE_TOO_LONG"},
    {0x80040015, "WREN_E_ADF_PICK_FAILED"},
    {0x80040019, "WREN_E_XPA_ALIGN_FAILED"},
    {0x8004001A, "WREN_E_BACKING_NOT_REMOVED"},
    {0x8004001B, "WREN_E_BOD_FAILURE"},
    {0x8004001C, "WREN_E_CCI_HERON"},
    {0x8004001D, "WREN_E_INVALID_SCAN_DATA"},
    {0x8004001E, "WREN_E_RESERVE_FAILED"},
    {0x8004001F, "WREN_E_DEVICE_ABORT"},
    {0x80040020, "WREN_E_UNPLUGGED"},
    {0x80040021, "WREN_E_TEMPLATE"},
    {0x80040022, "WREN_E_BUSY"},
    {0x80040028, "WREN_E_SCANNER_NOT_FOUND_REDISCOVERY"},
    {0x80040032, "WREN_E_SCONF_REJECTED"},
    {0x80040033, "WREN_E_SCONF_REDISCOVERY_BADNAME"},
    {0x80040034, "WREN_E_SCONF_SCL_ERROR"},
    {0x80040035, "WREN_E_SCONF_FIREWALL"},
    {0x8004000D, "WREN_E_UNKNOWN"},
    {kErrorNameTerminator, nullptr},
};

// Entries are not in ascending order: 120 and 121 follow 140, and 301 follows 323. A lookup
// therefore has to walk the table, as a binary search would miss codes. New entries go before the
// terminator, since nothing after it is ever found.
constexpr ErrorName kHeronStatusNames[] = {
    {0, "none"},
    {1, "HERR_INVALID_SESSION"},
    {2, "HERR_INVALID_PARAMETER"},
    {3, "HERR_SCANNER_NOT_FOUND"},
    {4, "HERR_SCANNER_NOT_LOCKED"},
    {5, "HERR_SCANNER_LOCK_FAILED"},
    {6, "HERR_SCANNER_LAMP_OFF"},
    {7, "HERR_CALIBRATION_FAILED"},
    {8, "HERR_OUT_OF_MEMORY"},
    {9, "HERR_UNKNOWN"},
    {10, "HERR_NOT_IMPLEMENTED"},
    {11, "HERR_SCANNER_HOME_FAILED"},
    {12, "HERR_SCANNER_COMMUNICATION_FAILED"},
    {13, "HERR_INVALID_TOOLKIT"},
    {14, "HERR_INVALID_PROPERTY"},
    {15, "HERR_SCANNER_END_OF_PAGE"},
    {16, "HERR_CANCEL_PRESSED"},
    {17, "HERR_SCANNER_LAMP_FAILED"},
    {18, "HERR_NET_SOCKET_BUSY"},
    {19, "HERR_THERMAL_FAN_FAILED"},
    {20, "HERR_BACKGROUND_COLOR_CHANGE_FAILED"},
    {21, "HERR_ROTATION_BYTES_EXCEEDED"},
    {100, "HERR_ADF_JAMMED"},
    {101, "HERR_ADF_EMPTY"},
    {102, "HERR_ADF_END_OF_PAGE"},
    {103, "HERR_ADF_HATCH_OPEN"},
    {104, "HERR_APF_JAMMED"},
    {105, "HERR_APF_GENERAL_ERROR"},
    {106, "HERR_ADF_DUPLEX_PAGE_TOO_SHORT"},
    {107, "HERR_ADF_DUPLEX_PAGE_TOO_LONG"},
    {108, "HERR_ADF_PICK_FAILED"},
    {109, "HERR_ADF_MPD"},
    {110, "HERR_ADF_MPD_SENSOR_FAILED"},
    {111, "HERR_ADF_INPUT_TRAY_FAILED"},
    {112, "HERR_ADF_INPUT_TRAY_OVERLOADED"},
    {130, "HERR_JAM_INPUT_TRAY"},
    {131, "HERR_JAM_OUTPUT_TRAY"},
    {132, "HERR_JAM_CLEANOUT"},
    {133, "HERR_JAM_DOOR1"},
    {134, "HERR_JAM_DOOR2"},
    {135, "HERR_JAM_DOOR3"},
    {136, "HERR_OPEN_DOOR1"},
    {137, "HERR_OPEN_DOOR2"},
    {138, "HERR_OPEN_DOOR3"},
    {139, "HERR_OPEN_INPUT_TRAY"},
    {140, "HERR_OPEN_ADF_PLATEN"},
    {120, "HERR_DIAG_NO_ADF"},
    {121, "HERR_DIAG_MOVE_FAILED"},
    {200, "HERR_STRINGTABLE_NO_RESDLL"},
    {201, "HERR_STRINGTABLE_NO_STRINGS"},
    {300, "HERR_XPA_LAMP_FAILED"},
    {320, "HERR_BACKING_NOT_REMOVED (TMA)"},
    {321, "HERR_TEMPLATE (TMA)"},
    {322, "HERR_UNPLUGGED (TMA)"},
    {323, "HERR_BUSY (TMA)"},
    {301, "HERR_XPA_ALIGN_FAILED"},
    {400, "HERR_RESERVE_BUSY"},
    {401, "HERR_RESERVE_FAILED"},
    {500, "HERR_SPF_NOT_SUPPORTED"},
    {600, "HERR_NO_DESTINATIONS"},
    {700, "HERR_IMPRINTER_NO_PAPER"},
    {701, "HERR_IMPRINTER_NO_CARTRIDGE"},
    {kErrorNameTerminator, nullptr},
};

// Several of these values also stand in kWrenResultNames under other names, for example
// 0x80040020, which is WREN_E_UNPLUGGED there. Merging the two tables would make the first match
// hide the second meaning.
constexpr ErrorName kHeronResultNames[] = {
    {0x80040000, "HERON_E_DEVICE_ABORT"},
    {0x8004000A, "HERON_E_SNF_REDISCOVERY"},
    {0x8004000B, "HERON_E_SNF_REDISCOVERY_NO_DEVICE"},
    {0x8004000C, "HERON_E_SNF_REDISCOVERY_NO_NETWORK_DATA"},
    {0x8004000D, "HERON_E_SNF_REDISCOVERY_MUTEX"},
    {0x8004000E, "HERON_E_SNF_REDISCOVERY_LIBRARY"},
    {0x8004000F, "HERON_E_SNF_REDISCOVERY_CCI"},
    {0x8004001E, "HERON_E_SCONF_REJECTED"},
    {0x8004001F, "HERON_E_SCONF_REDISCOVERY_BADNAME"},
    {0x80040020, "HERON_E_SCONF_SCL_ERROR"},
    {0x80040021, "HERON_E_SCONF_BUSY"},
    {0x80040032, "HERON_E_BDR_GENERAL"},
    {0x80040033, "HERON_E_BDR_JPEG"},
    {0x80040034, "HERON_E_BDR_REALIGNMENT"},
    {0x80040035, "HERON_E_BDR_IP"},
    {0x80040046, "HERON_E_LAMP_FLATBED"},
    {0x80040047, "HERON_E_LAMP_ADF"},
    {0x80040048, "HERON_E_LAMP_TMA"},
    {0x80040222, "HERON_E_SCONF_FIREWALL"},
    {kErrorNameTerminator, nullptr},
};

}  // namespace

// The span views a constant array with static lifetime, so callers may keep it and own nothing.
// Its size counts the terminator, whose name is null, so code that walks the span itself must stop
// there before using the name.
std::span<const ErrorName> WrenResultNames() {
    return kWrenResultNames;
}
std::span<const ErrorName> HeronStatusNames() {
    return kHeronStatusNames;
}
std::span<const ErrorName> HeronResultNames() {
    return kHeronResultNames;
}

const char* FindErrorName(std::span<const ErrorName> table, DWORD code) {
    // The terminator ends the walk even when the span would go on.
    for (const ErrorName& entry : table) {
        // Tested before the match, so searching for 0xFFFF itself gives null through the break
        // rather than through the terminator's own name.
        if (entry.code == kErrorNameTerminator)
            break;
        // A full comparison of all 32 bits: success codes get no special treatment, and S_FALSE
        // (1) is not found in the driver table although S_OK is.
        if (entry.code == code)
            return entry.name;
    }
    return nullptr;
}

// HRESULT is signed, and failures are negative. The cast keeps the bit pattern, so a failure such
// as 0x80040005 compares equal to the unsigned code in the table.
const char* WrenResultName(HRESULT hr) {
    const char* name = FindErrorName(kWrenResultNames, static_cast<DWORD>(hr));
    return name ? name : kErrorStringNotDefined;
}

// The result is never null and can go straight into a trace line. Status 0 gives "none", while a
// number between the listed groups, such as 22, gives the fallback text.
const char* HeronStatusName(DWORD status) {
    const char* name = FindErrorName(kHeronStatusNames, status);
    return name ? name : kErrorStringNotDefined;
}

// Unlike the two lookups above, this one passes the null on, which lets a caller tell a
// toolkit-specific HRESULT from a general one such as E_FAIL. Test the result before printing it.
const char* HeronResultName(HRESULT hr) {
    return FindErrorName(kHeronResultNames, static_cast<DWORD>(hr));
}

}  // namespace wren
