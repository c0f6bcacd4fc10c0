// Method traces: an object created first thing in a method, which writes an entry line, carries
// the method's result and writes an exit line with the result, the named error and the elapsed
// time when the method's scope ends. Lines are indented by the number of traces open in the
// process. A trace that begins while logging is off costs an atomic load and the two interlocked
// depth changes: no writer, no clock, no text, and it writes no exit line.
#pragma once

#include <optional>
#include <string>

#include "logging/log.h"

#include "platform/clock.h"
#include "platform/wintypes.h"

namespace wren::log {
// "Wed Jan 02 02:03:55 1980": asctime's form (day with two digits) without its newline.
std::string FormatAsctime(const SYSTEMTIME& time);
// "1/2/1980 2:3:55.7": month/day/year hour:minute:second.milliseconds, no leading zeros.
std::string FormatShortTime(const SYSTEMTIME& time);
}  // namespace wren::log

// The trace of the driver's own methods ("CWren::..."); writes through a writer of its own.
class CWrenHRESULT {
  public:
    // name: a literal that outlives the trace. pWrenError: the method's driver error variable
    // (a WREN_E_* code or S_OK), printed with its name on the exit line; may be null.
    explicit CWrenHRESULT(const char* name, const HRESULT* pWrenError = nullptr,
                          DWORD levelBits = 0);
    virtual ~CWrenHRESULT();
    CWrenHRESULT(const CWrenHRESULT&) = delete;
    CWrenHRESULT& operator=(const CWrenHRESULT&) = delete;

    void SetResult(HRESULT hr) { result_ = hr; }
    HRESULT GetResult() const { return result_; }

  private:
    void Begin();
    void End();

    HRESULT result_ = S_OK;
    const char* name_;
    DWORD startTick_ = 0;
    const HRESULT* pWrenError_;
    DWORD levelBits_;
    // Created only when logging is on as the trace begins.
    std::optional<CLog> log_;
};

// The log library's general trace ("CWrenAio::...", the profile loader); writes through the
// module-wide writer and prints toolkit names.
class CHRESULT {
  public:
    // connectionId: printed after "SessionID=0x" when nonzero. pHeronStatus: a toolkit status
    // to name on the exit line; may be null. argumentText: when given, the entry line carries
    // it after the session.
    explicit CHRESULT(const char* name, DWORD connectionId = 0, const DWORD* pHeronStatus = nullptr,
                      DWORD levelBits = 0, const char* argumentText = nullptr);
    virtual ~CHRESULT();
    CHRESULT(const CHRESULT&) = delete;
    CHRESULT& operator=(const CHRESULT&) = delete;

    void SetResult(HRESULT hr) { result_ = hr; }
    HRESULT GetResult() const { return result_; }

  protected:
    virtual void WriteEntryLine(const char* argumentText);
    virtual void WriteEntryLine();
    virtual void WriteExitLine();

  private:
    HRESULT result_ = S_OK;
    const char* name_;
    DWORD startTick_ = 0;
    DWORD connectionId_;
    const DWORD* pHeronStatus_;
    DWORD levelBits_;
    bool begun_ = false;  // logging was on as the trace began: it writes its lines
};
