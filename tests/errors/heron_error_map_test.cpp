/*
 * Checks TranslateHeronError, which reduces a toolkit status, the HRESULT that came with it and
 * some facts about the device to one driver HRESULT. The status picks the result; the cases vary
 * the HRESULT only for statuses 0, 3, 12 and 16, where it refines the choice. The device facts
 * matter for two feeder errors: a jam may be narrowed by asking for its location, and an empty
 * feeder reads differently on a scroll-fed scanner. The big table runs with default facts, and the
 * later tests then change one fact at a time.
 */
#include "errors/heron_error_map.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

#include <wren/errors.h>
#include "toolkit/errors.h"

namespace {

using wren::HeronDeviceFacts;

// HRESULT is signed, so a literal such as 0x80040009 would be a narrowing error in the braced rows
// without this cast.
constexpr HRESULT kHr(DWORD v) {
    return static_cast<HRESULT>(v);
}

// The rows put the status first, whereas TranslateHeronError takes the HRESULT first. Both are
// integers, so swapped arguments would still compile.
struct TranslationCase {
    DWORD status;
    HRESULT hr;
    HRESULT expected;
};

// Every row of the table, with the HRESULT refinements and the ranges' edges.
TEST(HeronErrorTranslation, EveryRow) {
    // Ranges are pinned by their neighbours. For status 3, 0x8004000A to 0x8004000F mean
    // rediscovery, while 0x80040009 and 0x80040010 give the plain not-found error. For status 12,
    // 0x80040032 and 0x80040035 are invalid scan data, while 0x80040031 and 0x80040036 are
    // communication failures. Status 3 with S_OK is still an error: success needs status 0 too.
    const TranslationCase cases[] = {
        {0, S_OK, S_OK},
        {0, S_FALSE, S_OK},
        {0, E_FAIL, WREN_E_UNKNOWN},
        {1, E_FAIL, WREN_E_PROGRAMMER},
        {2, E_FAIL, WREN_E_PROGRAMMER},
        {4, E_FAIL, WREN_E_PROGRAMMER},
        {6, E_FAIL, WREN_E_PROGRAMMER},
        {14, E_FAIL, WREN_E_PROGRAMMER},
        {3, E_FAIL, WREN_E_SCANNER_NOT_FOUND},
        {3, kHr(0x80040009), WREN_E_SCANNER_NOT_FOUND},
        {3, kHr(0x8004000A), WREN_E_SCANNER_NOT_FOUND_REDISCOVERY},
        {3, kHr(0x8004000C), WREN_E_SCANNER_NOT_FOUND_REDISCOVERY},
        {3, kHr(0x8004000F), WREN_E_SCANNER_NOT_FOUND_REDISCOVERY},
        {3, kHr(0x80040010), WREN_E_SCANNER_NOT_FOUND},
        {3, S_OK, WREN_E_SCANNER_NOT_FOUND},
        {5, E_FAIL, WREN_E_SCANNER_IN_USE},
        {7, E_FAIL, WREN_E_CALIBRATION_FAILED},
        {8, E_FAIL, E_OUTOFMEMORY},
        {9, E_FAIL, WREN_E_UNKNOWN},
        {15, E_FAIL, WREN_E_UNKNOWN},
        {10, E_FAIL, WREN_E_NOT_IMPLEMENTED},
        {11, E_FAIL, WREN_E_SCANNER_HOME_FAILED},
        {12, HERON_E_SCONF_REJECTED, WREN_E_SCONF_REJECTED},
        {12, HERON_E_SCONF_REDISCOVERY_BADNAME, WREN_E_SCONF_REDISCOVERY_BADNAME},
        {12, kHr(0x80040020), WREN_E_SCONF_SCL_ERROR},
        {12, kHr(0x80040021), WREN_E_SCANNER_IN_USE},
        {12, kHr(0x80040031), WREN_E_SCANNER_COMMUNICATION_FAILED},
        {12, kHr(0x80040032), WREN_E_INVALID_SCAN_DATA},
        {12, kHr(0x80040034), WREN_E_INVALID_SCAN_DATA},
        {12, kHr(0x80040035), WREN_E_INVALID_SCAN_DATA},
        {12, kHr(0x80040036), WREN_E_SCANNER_COMMUNICATION_FAILED},
        {12, HERON_E_SCONF_FIREWALL, WREN_E_SCONF_FIREWALL},
        {12, kHr(0x80040046), WREN_E_SCANNER_COMMUNICATION_FAILED},
        {12, E_FAIL, WREN_E_SCANNER_COMMUNICATION_FAILED},
        {13, E_FAIL, WREN_E_INVALID_SCANNER_TOOLKIT},
        {16, kHr(0x80040000), WREN_E_DEVICE_ABORT},
        {16, E_FAIL, WREN_E_CANCEL_PRESSED},
        {17, E_FAIL, WREN_E_LAMP_FAILED},
        {18, E_FAIL, WREN_E_NETWORK_SCANNER_IN_USE},
        {19, E_FAIL, WREN_E_UNKNOWN},
        {21, E_FAIL, WREN_E_UNKNOWN},
        {50, E_FAIL, WREN_E_UNKNOWN},
        {99, E_FAIL, WREN_E_UNKNOWN},
        {100, E_FAIL, WREN_E_ADF_JAMMED},
        {101, E_FAIL, WREN_E_ADF_EMPTY},
        {102, E_FAIL, WREN_E_UNKNOWN},
        {103, E_FAIL, WREN_E_ADF_HATCH_OPEN},
        {104, E_FAIL, WREN_E_APF_JAMMED},
        {105, E_FAIL, WREN_E_APF_GENERAL_ERROR},
        {106, E_FAIL, WREN_E_UNKNOWN},
        {107, E_FAIL, WREN_E_ADF_DUPLEX_PAGE_TOO_LONG},
        {108, E_FAIL, WREN_E_ADF_PICK_FAILED},
        {109, E_FAIL, WREN_E_UNKNOWN},
        {130, E_FAIL, WREN_E_UNKNOWN},
        {299, E_FAIL, WREN_E_UNKNOWN},
        {300, E_FAIL, WREN_E_LAMP_FAILED},
        {301, E_FAIL, WREN_E_XPA_ALIGN_FAILED},
        {302, E_FAIL, WREN_E_UNKNOWN},
        {319, E_FAIL, WREN_E_UNKNOWN},
        {320, E_FAIL, WREN_E_BACKING_NOT_REMOVED},
        {321, E_FAIL, WREN_E_TEMPLATE},
        {322, E_FAIL, WREN_E_UNPLUGGED},
        {323, E_FAIL, WREN_E_BUSY},
        {324, E_FAIL, WREN_E_UNKNOWN},
        {399, E_FAIL, WREN_E_UNKNOWN},
        {400, E_FAIL, WREN_E_NETWORK_SCANNER_IN_USE},
        {401, E_FAIL, WREN_E_RESERVE_FAILED},
        {402, E_FAIL, WREN_E_UNKNOWN},
        {701, E_FAIL, WREN_E_UNKNOWN},
        {0xFFFFFFFF, E_FAIL, WREN_E_UNKNOWN},
    };
    // With no jam query set and the scroll-fed flag at its default, statuses 100 and 101 must give
    // the general jam and empty errors.
    const HeronDeviceFacts plain;
    for (const auto& c : cases)
        EXPECT_EQ(wren::TranslateHeronError(c.hr, c.status, plain), c.expected)
            << "status " << c.status << " hr " << std::hex << c.hr;
}

struct JamCase {
    // Optional, to tell a device that cannot be asked from one that is asked and fails.
    std::optional<HRESULT> queryResult;  // none: no IADF4
    DWORD location;
    HRESULT expected;
};

TEST(HeronErrorTranslation, JamLocationRefinesAdfJams) {
    // Only 130, 131 and 132 name a place; 133 and 0 fall back to the general jam. S_FALSE counts
    // as success, so its location is used, while E_FAIL makes the same 131 ignored.
    const JamCase cases[] = {
        {std::nullopt, 131, WREN_E_ADF_JAMMED},
        {S_OK, 130, WREN_E_ADF_JAMMED_INPUT_TRAY},
        {S_OK, 131, WREN_E_ADF_JAMMED_OUTPUT_TRAY},
        {S_OK, 132, WREN_E_ADF_JAMMED_CLEANOUT},
        {S_OK, 133, WREN_E_ADF_JAMMED},
        {S_OK, 0, WREN_E_ADF_JAMMED},
        {S_FALSE, 131, WREN_E_ADF_JAMMED_OUTPUT_TRAY},
        {E_FAIL, 131, WREN_E_ADF_JAMMED},
    };
    for (const auto& c : cases) {
        // Made anew for each case, so that no query is left over from the case before.
        HeronDeviceFacts device;
        int queries = 0;
        if (c.queryResult)
            device.queryJamLocation = [&](DWORD* location) {
                ++queries;
                *location = c.location;
                // The location is written even when the result is a failure, which proves that the
                // result is checked before the location is used.
                return *c.queryResult;
            };
        EXPECT_EQ(wren::TranslateHeronError(E_FAIL, HERR_ADF_JAMMED, device), c.expected)
            << c.location;
        // One query per translation when there is a callback, none otherwise.
        EXPECT_EQ(queries, c.queryResult ? 1 : 0);
    }
}

TEST(HeronErrorTranslation, OnlyAJamAsksForTheLocation) {
    HeronDeviceFacts device;
    int queries = 0;
    device.queryJamLocation = [&](DWORD*) {
        ++queries;
        return S_OK;
    };
    // 130 and 131 are jam locations in the test above, but as statuses they are not jams and must
    // not trigger the query.
    for (DWORD status : {0u, 3u, 12u, 101u, 104u, 130u, 131u})
        wren::TranslateHeronError(E_FAIL, status, device);
    EXPECT_EQ(queries, 0);
}

TEST(HeronErrorTranslation, ThrowingJamQueryLeavesThePlainJam) {
    HeronDeviceFacts device;
    // The return type is spelled out because a body that only throws would be deduced as void and
    // would not fit the callback.
    device.queryJamLocation = [](DWORD*) -> HRESULT { throw std::runtime_error("gone"); };
    // The exception must stay inside the translation, which still reports the jam, only without
    // its place.
    EXPECT_EQ(wren::TranslateHeronError(E_FAIL, HERR_ADF_JAMMED, device), WREN_E_ADF_JAMMED);
}

TEST(HeronErrorTranslation, ScrollFedScannerNeedsPaper) {
    HeronDeviceFacts device;
    device.scrollFed = true;
    EXPECT_EQ(wren::TranslateHeronError(E_FAIL, HERR_ADF_EMPTY, device), WREN_E_NEEDS_PAPER);
    // The flag affects the empty feeder alone; a jam keeps its usual code.
    EXPECT_EQ(wren::TranslateHeronError(E_FAIL, HERR_ADF_JAMMED, device), WREN_E_ADF_JAMMED);
    // Clearing the flag on the same object brings the ordinary code back, so the result follows
    // the facts passed with each call.
    device.scrollFed = false;
    EXPECT_EQ(wren::TranslateHeronError(E_FAIL, HERR_ADF_EMPTY, device), WREN_E_ADF_EMPTY);
}

}  // namespace
