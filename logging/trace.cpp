/*
 * Brackets a method call with two log lines and keeps the nesting depth that indents them.
 * Construction writes the entry line and then calls EnterTrace; destruction calls LeaveTrace and
 * then writes the exit line, and both trace classes share that depth. Whether a trace writes is
 * settled once, at construction: CWrenHRESULT remembers it by holding its own log_, CHRESULT by
 * begun_ while it writes through ModuleLog(). The result and the error variable are read at the
 * end, so the last value stored is the one printed.
 */
#include "logging/trace.h"

#include <cstdio>

#include "errors/error_names.h"
#include "platform/clock.h"

namespace wren::log {
namespace {

constexpr DWORD kEntryLevel = kCategoryNormal | kDetailTrace;
constexpr DWORD kErrorExitLevel = kCategoryError | kDetailTrace;

// 0 = Sunday, from the civil date (the clock's own weekday is not relied on).
int DayOfWeek(int year, int month, int day) {
    static constexpr int kOffsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    if (month < 1 || month > 12)
        return 0;
    // January and February count with the year before, so a leap day comes last. For 2 January
    // 1980: 1979 + 494 - 19 + 4 + 0 + 2 = 2460, and 2460 % 7 = 3, Wednesday.
    if (month < 3)
        year -= 1;
    return (year + year / 4 - year / 100 + year / 400 + kOffsets[month - 1] + day) % 7;
}

// A negative result or a nonzero error variable picks the error category, so a method that returns
// S_OK with its error variable set still logs its exit as an error.
DWORD ExitLevel(DWORD levelBits, HRESULT result, bool errorValueSet) {
    return levelBits | ((result < 0 || errorValueSet) ? kErrorExitLevel : kEntryLevel);
}

}  // namespace

std::string FormatAsctime(const SYSTEMTIME& time) {
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The month also indexes kMonths, so a value out of range falls back to January.
    const int month = (time.wMonth >= 1 && time.wMonth <= 12) ? time.wMonth : 1;
    char text[64];
    std::snprintf(text, sizeof text, "%s %s %02u %02u:%02u:%02u %u",
                  kDays[DayOfWeek(time.wYear, month, time.wDay)], kMonths[month - 1], time.wDay,
                  time.wHour, time.wMinute, time.wSecond, time.wYear);
    return text;
}

std::string FormatShortTime(const SYSTEMTIME& time) {
    // Seven WORD fields of five digits and six separators take 41 characters, so the text always
    // fits.
    char text[64];
    std::snprintf(text, sizeof text, "%u/%u/%u %u:%u:%u.%u", time.wMonth, time.wDay, time.wYear,
                  time.wHour, time.wMinute, time.wSecond, time.wMilliseconds);
    return text;
}

}  // namespace wren::log

using namespace wren::log;

// ---- CWrenHRESULT -----------------------------------------------------------------------------

CWrenHRESULT::CWrenHRESULT(const char* name, const HRESULT* pWrenError, DWORD levelBits)
    : name_(name ? name : ""), pWrenError_(pWrenError), levelBits_(levelBits) {
    // The depth counts also while logging is off, so indentation is right when it comes on.
    if (LoggingActive())
        Begin();
    else
        EnterTrace();
}

// Tests log_ and not LoggingActive(): logging may have changed since construction, and the depth
// must drop exactly once either way.
CWrenHRESULT::~CWrenHRESULT() {
    if (log_)
        End();
    else
        LeaveTrace();
}

void CWrenHRESULT::Begin() {
    startTick_ = GetTickCount();
    log_.emplace();
    const LONG depth = TraceDepth();
    {
        ScopedLogLine line(*log_, levelBits_ | kEntryLevel);
        if (line) {
            SYSTEMTIME now;
            GetLocalTime(&now);
            line->Indent(depth);
            line->Append("+++");
            line->Append(name_);
            line->Append(" : ");
            line->Append(FormatAsctime(now));
            line->EndLine();
        }
    }
    // Raised even when the line was not granted, because the destructor lowers it regardless.
    EnterTrace();
}

void CWrenHRESULT::End() {
    const LONG depth = LeaveTrace();
    // Read while the destructor runs, so the error variable must outlive the trace; a local one is
    // declared before it.
    const bool errorValueSet = pWrenError_ && *pWrenError_ != 0;
    // Unsigned subtraction survives a wrap of the tick counter: from 0xFFFFFFF0 to 0x10 gives 32
    // ms.
    const DWORD elapsed = GetTickCount() - startTick_;
    ScopedLogLine line(*log_, ExitLevel(levelBits_, result_, errorValueSet));
    if (!line)
        return;
    line->Indent(depth);
    line->Append("---");
    line->Append(name_);
    line->Append(" :");
    // S_FALSE is marked too, although ExitLevel keeps it in the normal category when no error
    // value is set.
    if (result_ != S_OK)
        line->Append(" ERROR:");
    line->AppendF(" Returned 0x%x", static_cast<unsigned>(result_));
    if (pWrenError_)
        line->AppendF(", WrenError=%s (%x)", wren::WrenResultName(*pWrenError_),
                      static_cast<unsigned>(*pWrenError_));
    line->AppendF(": Elapsed Time = %u MS", elapsed);
    line->EndLine();
    line->EndLine();
}

// ---- CHRESULT ---------------------------------------------------------------------------------

CHRESULT::CHRESULT(const char* name, DWORD connectionId, const DWORD* pHeronStatus, DWORD levelBits,
                   const char* argumentText)
    : name_(name ? name : ""),
      connectionId_(connectionId),
      pHeronStatus_(pHeronStatus),
      levelBits_(levelBits) {
    // As the driver trace: with logging off only the depth counts.
    if (!LoggingActive()) {
        EnterTrace();
        return;
    }
    begun_ = true;
    startTick_ = GetTickCount();
    if (argumentText)
        WriteEntryLine(argumentText);
    else
        WriteEntryLine();
}

// Virtual calls from a constructor or destructor reach this class's own versions, not a derived
// class's overrides.
CHRESULT::~CHRESULT() {
    if (begun_)
        WriteExitLine();
    else
        LeaveTrace();
}

void CHRESULT::WriteEntryLine() {
    WriteEntryLine(nullptr);
}

void CHRESULT::WriteEntryLine(const char* argumentText) {
    const LONG depth = TraceDepth();
    {
        CLog& log = ModuleLog();
        ScopedLogLine line(log, levelBits_ | kEntryLevel);
        if (line) {
            SYSTEMTIME now;
            GetLocalTime(&now);
            line->Indent(depth);
            line->Append("+++");
            line->Append(name_);
            line->Append(" : ");
            if (connectionId_ != 0)
                line->AppendF("SessionID=0x%x : ", connectionId_);
            if (argumentText) {
                line->Append(argumentText);
                line->Append(" : ");
            }
            line->Append(FormatShortTime(now));
            line->AppendF(", LogTick(ms):%u", GetTickCount() - log.CreationTick());
            line->EndLine();
        }
    }
    EnterTrace();
}

void CHRESULT::WriteExitLine() {
    // Comes before the early return below, so the depth stays balanced when the line is refused.
    const LONG depth = LeaveTrace();
    const bool errorValueSet = pHeronStatus_ && *pHeronStatus_ != 0;
    const DWORD elapsed = GetTickCount() - startTick_;
    CLog& log = ModuleLog();
    ScopedLogLine line(log, ExitLevel(levelBits_, result_, errorValueSet));
    if (!line)
        return;
    line->Indent(depth);
    line->Append("---");
    line->Append(name_);
    line->Append(" :");
    if (connectionId_ != 0)
        line->AppendF(" SessionID=0x%x :", connectionId_);
    if (result_ != S_OK)
        line->Append(" ERROR:");
    line->AppendF(" Returned 0x%x", static_cast<unsigned>(result_));
    if (pHeronStatus_) {
        // E_FAIL prints as a bare number, as does a result for which HeronResultName returns null.
        if (result_ != E_FAIL) {
            if (const char* heronName = wren::HeronResultName(result_))
                line->AppendF(" (%s)", heronName);
        }
        line->AppendF(", HeronError=%s (%x)", wren::HeronStatusName(*pHeronStatus_),
                      *pHeronStatus_);
    }
    line->AppendF(": LogTick(ms): %u, Elapsed: %ums", GetTickCount() - log.CreationTick(), elapsed);
    line->EndLine();
    line->EndLine();
}
