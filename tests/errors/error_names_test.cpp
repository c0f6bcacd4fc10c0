/*
 * Checks the lookups that turn numeric codes into names, over three tables: driver results,
 * toolkit statuses and toolkit results. Each table closes with a terminator entry whose name is
 * null, and a search runs in table order up to it. For an unknown code the driver and status
 * lookups give a fixed text, while the toolkit result lookup gives null. The tables must not be
 * mixed, since one number can differ between them: 0x8004000C has a name among the toolkit results
 * but none among the driver results.
 */
#include "errors/error_names.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include <wren/errors.h>
#include "toolkit/errors.h"

namespace {

using wren::ErrorName;

void ExpectTerminated(std::span<const ErrorName> table) {
    // Must stop the helper, because back() on an empty span is undefined.
    ASSERT_FALSE(table.empty());
    EXPECT_EQ(table.back().code, wren::kErrorNameTerminator);
    EXPECT_EQ(table.back().name, nullptr);
    // Writing i + 1 < size() leaves out the terminator, the one entry allowed a null name.
    for (size_t i = 0; i + 1 < table.size(); ++i) EXPECT_NE(table[i].name, nullptr) << i;
}

TEST(ErrorNames, TablesEndWithTheTerminator) {
    ExpectTerminated(wren::WrenResultNames());
    ExpectTerminated(wren::HeronStatusNames());
    ExpectTerminated(wren::HeronResultNames());
    // The sizes include the terminator, so 42 means 41 names. Adding or removing an entry means
    // changing the number here.
    EXPECT_EQ(wren::WrenResultNames().size(), 42u);
    EXPECT_EQ(wren::HeronStatusNames().size(), 63u);
    EXPECT_EQ(wren::HeronResultNames().size(), 20u);
}

TEST(ErrorNames, DriverTableKeepsItsOrder) {
    auto table = wren::WrenResultNames();
    // The order is searched as is: spot-check where it departs from numeric order.
    EXPECT_STREQ(table[0].name, "S_OK");
    EXPECT_STREQ(table[1].name, "WREN_S_WAITING");
    EXPECT_STREQ(table[7].name, "WREN_E_LAMP_FAILED");
    EXPECT_STREQ(table[8].name, "WREN_E_NETWORK_SCANNER_IN_USE");
    EXPECT_STREQ(table[17].name, "E_OUTOFMEMORY");
    // Index 40 is the last name; the terminator follows at 41.
    EXPECT_STREQ(table[40].name, "WREN_E_UNKNOWN");
}

struct NameCase {
    // Unsigned, so that literals with the top bit set, such as 0x80040001, fit in a braced
    // initializer without narrowing. The tests cast to HRESULT where a lookup needs it.
    DWORD code;
    const char* name;
};

TEST(ErrorNames, DriverResultNames) {
    const NameCase cases[] = {
        {0, "S_OK"},
        {0x00040001, "WREN_S_WAITING"},
        {0x80040001, "WREN_E_PROGRAMMER"},
        {0x80040007, "WREN_E_SCANNER_COMMUNICATION_FAILED"},
        {0x8004000A, "WREN_E_ADF_JAMMED"},
        {0x8007000E, "E_OUTOFMEMORY"},
        {0x80040028, "WREN_E_SCANNER_NOT_FOUND_REDISCOVERY"},
        {0x80040035, "WREN_E_SCONF_FIREWALL"},
        {0x8004000D, "WREN_E_UNKNOWN"},
        {0x8004000C, "error string not defined"},  // not used
        {0x80004005, "error string not defined"},  // E_FAIL is not a driver code
        {0xFFFF, "error string not defined"},      // the terminator is no entry
    };
    for (const auto& c : cases)
        EXPECT_STREQ(wren::WrenResultName(static_cast<HRESULT>(c.code)), c.name)
            << std::hex << c.code;
}

TEST(ErrorNames, ToolkitStatusNames) {
    // Statuses are plain decimal numbers with gaps: 21 has a name and 22 has not. Zero reads
    // "none" instead of a success code, and the "(TMA)" suffix is part of the stored text.
    const NameCase cases[] = {
        {0, "none"},
        {1, "HERR_INVALID_SESSION"},
        {21, "HERR_ROTATION_BYTES_EXCEEDED"},
        {22, "error string not defined"},
        {100, "HERR_ADF_JAMMED"},
        {106, "HERR_ADF_DUPLEX_PAGE_TOO_SHORT"},
        {113, "error string not defined"},
        {120, "HERR_DIAG_NO_ADF"},
        {140, "HERR_OPEN_ADF_PLATEN"},
        {301, "HERR_XPA_ALIGN_FAILED"},
        {320, "HERR_BACKING_NOT_REMOVED (TMA)"},
        {323, "HERR_BUSY (TMA)"},
        {701, "HERR_IMPRINTER_NO_CARTRIDGE"},
        {999, "error string not defined"},
        {0xFFFF, "error string not defined"},
    };
    for (const auto& c : cases) EXPECT_STREQ(wren::HeronStatusName(c.code), c.name) << c.code;
}

TEST(ErrorNames, ToolkitResultNames) {
    const NameCase cases[] = {
        {0x80040000, "HERON_E_DEVICE_ABORT"},
        {0x8004000C, "HERON_E_SNF_REDISCOVERY_NO_NETWORK_DATA"},
        {0x80040021, "HERON_E_SCONF_BUSY"},
        {0x80040034, "HERON_E_BDR_REALIGNMENT"},
        {0x80040048, "HERON_E_LAMP_TMA"},
        {0x80040222, "HERON_E_SCONF_FIREWALL"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(wren::HeronResultName(static_cast<HRESULT>(c.code)), c.name);
    // An unknown code gives null here, so a caller has to test the result before printing it. That
    // includes S_OK, and 0x80040001, which is a name only in the driver table.
    EXPECT_EQ(wren::HeronResultName(E_FAIL), nullptr);
    EXPECT_EQ(wren::HeronResultName(static_cast<HRESULT>(0x80040001)), nullptr);
    EXPECT_EQ(wren::HeronResultName(S_OK), nullptr);
}

TEST(ErrorNames, LookupTakesTheFirstMatchAndStopsAtTheTerminator) {
    // Code 5 appears twice and the earlier entry wins. Code 7 sits behind the terminator and is
    // never reached, so it ends in null just like 6, which is absent.
    const ErrorName table[] = {{5, "first"}, {5, "second"}, {0xFFFF, nullptr}, {7, "beyond"}};
    EXPECT_STREQ(wren::FindErrorName(table, 5), "first");
    EXPECT_EQ(wren::FindErrorName(table, 7), nullptr);
    EXPECT_EQ(wren::FindErrorName(table, 6), nullptr);
}

TEST(ErrorNames, HeaderConstantsMatchTheTables) {
    // Every named driver constant appears in the table with its own name.
    const std::pair<HRESULT, const char*> driver[] = {
        {WREN_S_WAITING, "WREN_S_WAITING"},
        {WREN_E_NEEDS_PAPER, "WREN_E_NEEDS_PAPER"},
        {WREN_E_ADF_JAMMED_CLEANOUT, "WREN_E_ADF_JAMMED_CLEANOUT"},
        {WREN_E_CCI_HERON, "WREN_E_CCI_HERON"},
        {WREN_E_BUSY, "WREN_E_BUSY"},
        {WREN_E_SCONF_SCL_ERROR, "WREN_E_SCONF_SCL_ERROR"},
    };
    // Looking up by constant ties the header's values to the table: a value changed on one side
    // only would give another name or the fallback text.
    for (const auto& [code, name] : driver) EXPECT_STREQ(wren::WrenResultName(code), name);
    // The text can differ from the identifier: HERR_TEMPLATE is stored with its suffix.
    const std::pair<DWORD, const char*> status[] = {
        {HERR_NET_SOCKET_BUSY, "HERR_NET_SOCKET_BUSY"},
        {HERR_JAM_CLEANOUT, "HERR_JAM_CLEANOUT"},
        {HERR_RESERVE_FAILED, "HERR_RESERVE_FAILED"},
        {HERR_TEMPLATE, "HERR_TEMPLATE (TMA)"},
    };
    for (const auto& [code, name] : status) EXPECT_STREQ(wren::HeronStatusName(code), name);
    EXPECT_STREQ(wren::HeronResultName(HERON_E_SNF_REDISCOVERY_CCI), "HERON_E_SNF_REDISCOVERY_CCI");
}

}  // namespace
