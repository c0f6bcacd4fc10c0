/*
 * Checks the exact text that the scoped trace objects CWrenHRESULT and CHRESULT write when they
 * are created and when they leave scope, and the nesting depth they share. A test sets a level
 * mask, runs traces inside braces and compares the log file with the expected lines. A fake clock
 * supplies the wall time and the tick count, so dates and elapsed times are exact. The mask has to
 * be set before the traces start, and text from earlier steps has to be cleared before a
 * comparison of the whole file.
 */
#include "logging/trace.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <wren/errors.h>
#include "platform/clock.h"
#include "tests/logging/log_test_support.h"
#include "toolkit/errors.h"

namespace {

using wren::test::AllLinesTo;
using wren::test::FromCrLf;
using wren::test::LogValues;
using wren::test::ReadFile;

// The one-digit fields show the difference in padding between the two time formats: the long form
// gives 02:03:55, the short one 2:3:55.7, where .7 means 7 ms and not 700.
SYSTEMTIME Start() {
    SYSTEMTIME t{};
    t.wYear = 1980;
    t.wMonth = 1;
    t.wDay = 2;
    t.wDayOfWeek = 3;
    t.wHour = 2;
    t.wMinute = 3;
    t.wSecond = 55;
    t.wMilliseconds = 7;
    return t;
}

// The module writer's "LogTick" is 5000 ms at the fake clock's start.
constexpr ULONGLONG kLogTickAtStart = 5000;

// Declaration order matters here: override_ takes clock_, so the clock has to be built first and
// destroyed last.
class TraceTest : public wren::test::LogTest {
  protected:
    // The tick count starts 5000 past the creation tick of the module writer. LogTick is the
    // distance between the two, so it reads 5000 however long the process has been running.
    TraceTest()
        : clock_(Start(), wren::log::ModuleLog().CreationTick() + kLogTickAtStart),
          override_(clock_) {}

    // With nullopt the level is left unset, so the default mask applies. Several tests compare the
    // whole file straight after this call, so the settling step must leave no text of its own in
    // the log.
    void ConfigureMask(std::optional<DWORD> mask) {
        LogValues v = AllLinesTo(LogPath());
        v.level = mask;
        Configure(v);
        CLog settle;
        SettleBanner(settle);
    }
    std::string Log() { return FromCrLf(ReadFile(LogPath())); }
    // Deletes the file instead of emptying it, so the next line written has to create it again.
    // When no line follows, Log() must give an empty string for the absent file; the exit tables
    // rely on that for their suppressed lines.
    void ClearLog() { std::filesystem::remove(LogPath()); }

    wren::FakeClock clock_;
    wren::ScopedClockOverride override_;
};

TEST(TraceTimeFormat, AsctimeAndShortForms) {
    SYSTEMTIME t = Start();
    t.wDayOfWeek = 6;  // wrong on purpose: the weekday comes from the date
    EXPECT_EQ(wren::log::FormatAsctime(t), "Wed Jan 02 02:03:55 1980");
    EXPECT_EQ(wren::log::FormatShortTime(t), "1/2/1980 2:3:55.7");
    // The third field of SYSTEMTIME is the weekday and the fourth the day, so this is December 22
    // with weekday 2, a Tuesday.
    SYSTEMTIME u{2026, 12, 2, 22, 14, 45, 9, 123};
    EXPECT_EQ(wren::log::FormatAsctime(u), "Tue Dec 22 14:45:09 2026");
    EXPECT_EQ(wren::log::FormatShortTime(u), "12/22/2026 14:45:9.123");
    // The weekday field says 0, Sunday, but the expected text has Thu, which again can only come
    // from the date.
    SYSTEMTIME leap{2024, 2, 0, 29, 0, 0, 0, 0};
    EXPECT_EQ(wren::log::FormatAsctime(leap), "Thu Feb 29 00:00:00 2024");
}

TEST_F(TraceTest, WrenTraceEntryAndExitAtDepthOne) {
    ConfigureMask(0xFFFFFFFF);
    {
        // The outer trace only raises the depth to 1, which indents the inner lines by five
        // spaces. Its entry line is deleted by ClearLog, and its exit line is written after the
        // comparison.
        CWrenHRESULT outer("CWren::initDriver");
        ClearLog();
        {
            CWrenHRESULT trace("CWren::GetResInfo");
            EXPECT_EQ(wren::log::TraceDepth(), 2);
        }
        EXPECT_EQ(Log(),
                  "     +++CWren::GetResInfo : Wed Jan 02 02:03:55 1980\n"
                  "     ---CWren::GetResInfo : Returned 0x0: Elapsed Time = 0 MS\n\n");
    }
    EXPECT_EQ(wren::log::TraceDepth(), 0);
}

// One exit of a CWrenHRESULT. The result goes in through SetResult, while errorValue sits in a
// variable whose address the trace gets only if withErrorVariable is set. With errorLevel the exit
// line must also appear under the errors-only mask.
struct WrenExitCase {
    const char* label;
    HRESULT result;
    bool withErrorVariable;
    HRESULT errorValue;
    bool errorLevel;
    const char* tail;  // what follows "---CWren::m :"
};

TEST_F(TraceTest, WrenTraceExitLines) {
    // The ERROR: prefix and the error level follow different rules. The prefix appears for a
    // non-zero result, so the success code 0x40001 has it without being at error level. The level
    // needs a failure in the result or in the variable, so S_OK with WREN_E_ADF_EMPTY is logged as
    // an error but without the prefix.
    const WrenExitCase cases[] = {
        {"success", S_OK, false, 0, false, " Returned 0x0: Elapsed Time = 31 MS"},
        {"driver failure", WREN_E_SCANNER_COMMUNICATION_FAILED, true,
         WREN_E_SCANNER_COMMUNICATION_FAILED, true,
         " ERROR: Returned 0x80040007, WrenError=WREN_E_SCANNER_COMMUNICATION_FAILED (80040007): "
         "Elapsed Time = 31 MS"},
        {"failure without variable", E_FAIL, false, 0, true,
         " ERROR: Returned 0x80004005: Elapsed Time = 31 MS"},
        {"success with a failure in the variable", S_OK, true, WREN_E_ADF_EMPTY, true,
         " Returned 0x0, WrenError=WREN_E_ADF_EMPTY (8004000f): Elapsed Time = 31 MS"},
        {"success code", WREN_S_WAITING, false, 0, false,
         " ERROR: Returned 0x40001: Elapsed Time = 31 MS"},
        {"unnamed value", WREN_E_UNKNOWN, true, static_cast<HRESULT>(0x8004000C), true,
         " ERROR: Returned 0x8004000d, WrenError=error string not defined (8004000c): Elapsed "
         "Time = 31 MS"},
        {"clear variable", S_OK, true, S_OK, false,
         " Returned 0x0, WrenError=S_OK (0): Elapsed Time = 31 MS"},
    };
    for (DWORD mask : {0xFFFFFFFFu, 0x80000040u}) {
        ConfigureMask(mask);
        for (const auto& c : cases) {
            // Each case needs its own clock, since Advance moves it for good and the entry line
            // must show the start time again.
            wren::FakeClock clock(Start());
            wren::ScopedClockOverride useIt(clock);
            ClearLog();
            {
                // Declared before the trace, so that it is still alive when the trace's destructor
                // writes the exit line.
                HRESULT wrenError = c.errorValue;
                CWrenHRESULT trace("CWren::m", c.withErrorVariable ? &wrenError : nullptr);
                trace.SetResult(c.result);
                clock.Advance(31);
            }
            std::string expected;
            // Under the second mask entry lines are never expected, and a case without errorLevel
            // leaves the expected text empty.
            if (mask == 0xFFFFFFFF)
                expected = "+++CWren::m : Wed Jan 02 02:03:55 1980\n";
            if (mask == 0xFFFFFFFF || c.errorLevel)
                expected += std::string("---CWren::m :") + c.tail + "\n\n";
            EXPECT_EQ(Log(), expected) << c.label << " mask " << std::hex << mask;
        }
    }
}

TEST_F(TraceTest, OnlyErrorLinesShowAFailingExitWithoutItsEntry) {
    ConfigureMask(std::nullopt);  // the default mask 0x80000040
    { CWrenHRESULT ok("CWren::ok"); }
    {
        // When the entry line is due the trace can't know yet that it will fail, so only the exit
        // line reaches the log.
        CWrenHRESULT failing("CWren::getDuplexEnabled");
        HRESULT hr = WREN_E_SCANNER_COMMUNICATION_FAILED;
        failing.SetResult(hr);
    }
    EXPECT_EQ(Log(),
              "---CWren::getDuplexEnabled : ERROR: Returned 0x80040007: Elapsed Time = 0 MS\n\n");
}

TEST_F(TraceTest, NestedTracesIndentByDepth) {
    // This mask lets through the traces of both classes and the plain line from CLog.
    ConfigureMask(0x90000042);
    {
        CWrenHRESULT a("A");
        {
            CHRESULT b("B");
            {
                CWrenHRESULT c("C");
                CLog log;
                log.Log("inside");
            }
        }
    }
    std::string text = Log();
    std::vector<std::string> lines;
    // Splits at each newline. Three entry lines, one plain line and three exits, each followed by
    // an empty line, give 3 + 1 + 6 = 10.
    for (size_t s = 0, e; (e = text.find('\n', s)) != std::string::npos; s = e + 1)
        lines.push_back(text.substr(s, e - s));
    ASSERT_EQ(lines.size(), 10u) << text;
    // rfind with position 0 tests only the start of the line, which leaves the time out of the
    // comparison.
    EXPECT_EQ(lines[0].rfind("+++A : ", 0), 0u);
    EXPECT_EQ(lines[1].rfind("     +++B : ", 0), 0u);
    EXPECT_EQ(lines[2].rfind("          +++C : ", 0), 0u);
    EXPECT_EQ(lines[3], "               inside");
    EXPECT_EQ(lines[4].rfind("          ---C : ", 0), 0u);
    EXPECT_EQ(lines[5], "");
    EXPECT_EQ(lines[6].rfind("     ---B : ", 0), 0u);
    EXPECT_EQ(lines[7], "");
    EXPECT_EQ(lines[8].rfind("---A : ", 0), 0u);
    EXPECT_EQ(lines[9], "");
}

TEST_F(TraceTest, DisabledTracesStillCountDepthAndCarryTheResult) {
    settings_ = CLogSettings::Acquire(wren::test::kTestLogClass);  // no key: logging off
    {
        // The depth has to go up and down even when nothing is written. Both classes add to the
        // same count, hence 2.
        CWrenHRESULT a("A");
        CHRESULT b("B", 7);
        EXPECT_EQ(wren::log::TraceDepth(), 2);
        b.SetResult(E_POINTER);
        EXPECT_EQ(b.GetResult(), E_POINTER);
    }
    EXPECT_EQ(wren::log::TraceDepth(), 0);
    EXPECT_TRUE(std::filesystem::is_empty(dir_.path()));
}

TEST_F(TraceTest, GeneralTraceEntryLineTimesCountFromTheModuleWriter) {
    ConfigureMask(0xFFFFFFFF);
    // Both times move by 250 ms: 7 becomes 257 in the wall time and 5000 becomes 5250 in LogTick.
    clock_.Advance(250);
    ClearLog();
    {
        CHRESULT plain("CWrenAio::initDriver");
        EXPECT_EQ(Log(), "+++CWrenAio::initDriver : 1/2/1980 2:3:55.257, LogTick(ms):5250\n");
    }
}

TEST_F(TraceTest, GeneralTraceEntryLineForms) {
    ConfigureMask(0xFFFFFFFF);
    {
        // Both traces are still open when the log is read, so it holds entry lines only. The
        // second has connection id 0 and therefore no SessionID part, and its argument text stands
        // before the time.
        CHRESULT session("CWrenAio::scan", 0x1a);
        CHRESULT withArgs("CScannerProfile::load", 0, nullptr, 0, "model=G4050");
        const std::string text = Log();
        EXPECT_EQ(text,
                  "+++CWrenAio::scan : SessionID=0x1a : 1/2/1980 2:3:55.7, LogTick(ms):5000\n"
                  "     +++CScannerProfile::load : model=G4050 : 1/2/1980 2:3:55.7, "
                  "LogTick(ms):5000\n");
    }
}

// The CHRESULT counterpart of WrenExitCase: connectionId 0 means no SessionID part, and status is
// passed by address only if withStatus is set.
struct GeneralExitCase {
    const char* label;
    DWORD connectionId;
    HRESULT result;
    bool withStatus;
    DWORD status;
    bool errorLevel;
    const char* tail;  // what follows "---CWrenAio::m :"
};

TEST_F(TraceTest, GeneralTraceExitLines) {
    // A toolkit result gets its name only when a status variable was passed:
    // HERON_E_SCONF_SCL_ERROR is named, HERON_E_BDR_JPEG without a status is not. A non-zero
    // status raises the line to error level even with S_OK. Status values are printed in hex, so
    // 999 shows as 3e7.
    const GeneralExitCase cases[] = {
        {"success", 0, S_OK, false, 0, false, " Returned 0x0: LogTick(ms): 5031, Elapsed: 31ms"},
        {"session and named toolkit result", 0x1a, HERON_E_SCONF_SCL_ERROR, true,
         HERR_SCANNER_COMMUNICATION_FAILED, true,
         " SessionID=0x1a : ERROR: Returned 0x80040020 (HERON_E_SCONF_SCL_ERROR), "
         "HeronError=HERR_SCANNER_COMMUNICATION_FAILED (c): LogTick(ms): 5031, Elapsed: 31ms"},
        {"E_FAIL is never named", 0, E_FAIL, true, HERR_UNKNOWN, true,
         " ERROR: Returned 0x80004005, HeronError=HERR_UNKNOWN (9): LogTick(ms): 5031, "
         "Elapsed: 31ms"},
        {"clear status", 0, S_OK, true, 0, false,
         " Returned 0x0, HeronError=none (0): LogTick(ms): 5031, Elapsed: 31ms"},
        {"success with a status", 0, S_OK, true, 999, true,
         " Returned 0x0, HeronError=error string not defined (3e7): LogTick(ms): 5031, "
         "Elapsed: 31ms"},
        {"toolkit result without a status", 0, HERON_E_BDR_JPEG, false, 0, true,
         " ERROR: Returned 0x80040033: LogTick(ms): 5031, Elapsed: 31ms"},
        {"unnamed failure with status", 0, WREN_E_UNKNOWN | 0x100, true, HERR_ADF_JAMMED, true,
         " ERROR: Returned 0x8004010d, HeronError=HERR_ADF_JAMMED (64): LogTick(ms): 5031, "
         "Elapsed: 31ms"},
        {"success code", 0, WREN_S_WAITING, false, 0, false,
         " ERROR: Returned 0x40001: LogTick(ms): 5031, Elapsed: 31ms"},
    };
    for (DWORD mask : {0xFFFFFFFFu, 0x80000040u}) {
        ConfigureMask(mask);
        for (const auto& c : cases) {
            wren::FakeClock clock(Start(), wren::log::ModuleLog().CreationTick() + kLogTickAtStart);
            wren::ScopedClockOverride useIt(clock);
            ClearLog();
            {
                DWORD status = c.status;
                CHRESULT trace("CWrenAio::m", c.connectionId, c.withStatus ? &status : nullptr);
                trace.SetResult(c.result);
                clock.Advance(31);
            }
            std::string expected;
            if (mask == 0xFFFFFFFF) {
                expected = "+++CWrenAio::m : ";
                // The text is fixed because 0x1a is the only non-zero connection id in the table.
                if (c.connectionId)
                    expected += "SessionID=0x1a : ";
                expected += "1/2/1980 2:3:55.7, LogTick(ms):5000\n";
            }
            if (mask == 0xFFFFFFFF || c.errorLevel)
                expected += std::string("---CWrenAio::m :") + c.tail + "\n\n";
            EXPECT_EQ(Log(), expected) << c.label << " mask " << std::hex << mask;
        }
    }
}

TEST_F(TraceTest, ElapsedTimeWrapsWithTheTickCount) {
    // The tick count passes the 32-bit limit during the trace: 0xFFFFFFF0 + 0x20 ends in 0x10 in
    // the low 32 bits. Subtracting the start in 32-bit arithmetic still gives 0x20, the 32 ms
    // expected below.
    wren::FakeClock clock(Start(), 0xFFFFFFF0ull);
    wren::ScopedClockOverride useIt(clock);
    ConfigureMask(0x80000040);
    {
        CWrenHRESULT trace("CWren::wrap");
        trace.SetResult(E_FAIL);
        clock.Advance(0x20);
    }
    EXPECT_EQ(Log(), "---CWren::wrap : ERROR: Returned 0x80004005: Elapsed Time = 32 MS\n\n");
}

}  // namespace
