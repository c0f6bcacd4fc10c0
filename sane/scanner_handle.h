// One device opened through the driver for a SANE front end: its options, and the page the
// driver scans, pulled with scan2 into the caller's buffer.
//
//   idle --Start--> scanning --last byte handed over, then Read--> page done (EOF)
//     ^                 |                                               |
//     +-- error, cancel +<-------------------- Start -------------------+
//
// Start on a feeder source with the feeder empty answers SANE_STATUS_NO_DOCS. Cancel only raises
// a flag (it may run in a signal handler or on another thread); the thread that reads ends the
// page at its next look, within one scan2 time-out.
#pragma once

#include <sane/sane.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <wren/wren.h>
#include "frontend/page_setup.h"
#include "imaging/line_convert.h"
#include "platform/com.h"
#include "sane/options.h"

namespace wren::sanebackend {

class ScannerHandle {
  public:
    // Creates the driver and opens `device`; the driver's refusal as a SANE status.
    static SANE_Status Open(const std::string& device, std::unique_ptr<ScannerHandle>* handle);
    ~ScannerHandle();
    ScannerHandle(const ScannerHandle&) = delete;
    ScannerHandle& operator=(const ScannerHandle&) = delete;

    const SANE_Option_Descriptor* Descriptor(SANE_Int option) const;
    SANE_Status Control(SANE_Int option, SANE_Action action, void* value, SANE_Int* info);
    SANE_Status Parameters(SANE_Parameters* params);
    SANE_Status Start();
    SANE_Status Read(SANE_Byte* data, SANE_Int maxLength, SANE_Int* length);
    // Async-signal-safe: an atomic store.
    void Cancel() { cancelRequested_.store(true, std::memory_order_relaxed); }
    SANE_Status SetIoMode(SANE_Bool nonBlocking);

  private:
    enum class State { Idle, Scanning, PageDone };

    ScannerHandle() = default;
    SANE_Status ProbeSources();
    // scan2 into `buffer`: GOOD with *got bytes (0 and *ended: the page ended early; 0 and not
    // *ended: non-blocking and nothing yet), or the failure's status.
    SANE_Status Pull(BYTE* buffer, size_t want, size_t* got, bool* ended);
    SANE_Status ReadConverted(SANE_Byte* data, size_t maxLength, size_t* length);
    // The page's ends: scanTerm after the last byte, after a failure, after a cancel.
    void EndPage(State next);
    SANE_Status Fail(SANE_Status status);
    SANE_Status CancelPage();

    ComPtr<IWren16> driver_;
    bool open_ = false;
    std::unique_ptr<OptionSet> options_;

    State state_ = State::Idle;
    std::atomic<bool> cancelRequested_{false};
    bool nonBlocking_ = false;
    bool pageOpen_ = false;  // secondScanInit ran: scanTerm is owed
    SHORT phase_ = 2;
    frontend::PageSetup setup_;
    std::optional<imaging::LineConverter> converter_;
    bool identity_ = false;    // the driver's bytes are the caller's
    uint64_t inputLeft_ = 0;   // bytes still to ask the driver for
    uint64_t outputLeft_ = 0;  // bytes still to hand to the caller
    bool endedEarly_ = false;  // the sheet ended before the window: white to the end
    uint8_t white_ = 0xFF;
    std::vector<uint8_t> input_;   // whole lines for the converter
    size_t carried_ = 0;           // bytes of a line not complete yet
    std::vector<uint8_t> staged_;  // a converted line wider than the caller's buffer
    size_t stagedPos_ = 0, stagedEnd_ = 0;
};

}  // namespace wren::sanebackend
