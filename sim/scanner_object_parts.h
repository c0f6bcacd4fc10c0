// What the files of the scanner object share (sim/scanner_*.cpp): a connection's state, the
// journal's argument helpers and the capability getters. Private to sim/.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "sim/scanner_object.h"

namespace wren::sim {

struct ScannerObject::Connection {
    DWORD handle = 0;
    WORD ioType = 0;
    std::shared_ptr<VirtualDevice> device;
    std::mutex lockMutex;  // one Lock call at a time per connection
    std::unique_ptr<PathLock> lock;
    int lockDepth = 0;
    std::unique_ptr<PathLock> reserveLock;
    bool reserved = false;
    bool finished = false;  // FinishOpen called

    std::optional<SCANNER_PARAMETERS> params;
    // The running scan.
    std::mutex scanMutex;  // held while lines are rendered
    bool scanning = false;
    unsigned scansEnded = 0;  // a read that began in one scan never goes on into the next
    std::atomic<bool> cancelled{false};
    std::unique_ptr<BandedPage> renderer;
    // A device at memory speed keeps its band for the next scan of the same window and format.
    std::unique_ptr<BandedPage> keptBand;
    DWORD totalLines = 0;
    DWORD pageLines = 0;  // lines before the page ends
    DWORD delivered = 0;
    DWORD endOfPageStatus = HERR_SCANNER_END_OF_PAGE;
    DWORD jamAfterLines = 0;  // the sheet jams past this line (0: never)
    DWORD jamLocation = 0;
    bool adfScan = false;
    bool duplexScan = false;
    DWORD lastPercent = 0;

    ComPtr<IHeronEventSink> sink;
    DWORD sinkEvents = 0;
};

// Journal arguments: a number, a number in hexadecimal, a text (tabs, newlines and semicolons
// blanked so that the journal's line format holds).
std::pair<std::string, std::string> Arg(const char* name, unsigned long long value);
std::pair<std::string, std::string> HexArg(const char* name, DWORD value);
std::pair<std::string, std::string> TextArg(const char* name, LPCWSTR text);
// Adds what the running call answered to its journal entry.
void Out(const char* name, unsigned long long value);

// A task-memory copy of a text, for the control interface's answers.
HRESULT ToTaskString(const std::string& utf8, LPWSTR* out);

template <class Rec>
HRESULT ScannerObject::Caps(const char* operation, DWORD h, Itf itf, Rec* out,
                            const Rec Description::*field, DWORD* pdwStatus) {
    return Operate({operation, h, itf, Access::Query}, {}, pdwStatus, {out},
                   [&](Connection& c) -> Result {
                       *out = c.device->desc().*field;
                       return {};
                   });
}

}  // namespace wren::sim
