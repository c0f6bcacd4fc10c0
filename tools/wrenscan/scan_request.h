// What a scan command line asks for, in the terms of the usual scanning tool, checked before any
// device is touched: every usage error is found here.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "frontend/page_setup.h"
#include "imaging/image_writer.h"

namespace wren::scantool {

using frontend::ModeName;
using frontend::ScanMode;
using frontend::ScanSource;
using frontend::SourceName;

struct ScanRequest {
    std::optional<unsigned> resolution;  // dpi; default 300, or the profile's for a preview
    ScanMode mode = ScanMode::Color;
    unsigned depth = 8;  // 1 (line art), 8 or 16
    // Window in millimetres; the whole scan area of the source when not given.
    std::optional<double> left, top, width, height;
    ScanSource source = ScanSource::Flatbed;
    bool preview = false;
    imaging::FileFormat format = imaging::FileFormat::Pnm;
    std::string outputFile;  // empty: standard output
    bool batch = false;
    std::string batchPattern;  // printf-like with one %d (or %0Nd); "%%" is a percent sign
    std::optional<unsigned> batchCount;
    bool progress = false;
    bool infrared = false;
    bool sixColour = false;
    bool demoire = false;
    std::string traceFile;
    // Which of the above the command line gave (the rest follows from them).
    bool modeGiven = false;
    bool depthGiven = false;
    bool formatGiven = false;

    bool feeder() const { return source == ScanSource::ADF || source == ScanSource::ADFDuplex; }
};

// Takes args[*i] (and its value) when it is a scan option: true with *i moved to the last
// argument used. False when args[*i] is no scan option (and *error empty), or with *error set
// when it is one with a bad value.
bool ParseScanOption(const std::vector<std::string>& args, size_t* i, ScanRequest* request,
                     std::string* error);

// After all options: fills what follows from others (format from the file name, mode from the
// depth, the batch pattern) and rejects combinations that cannot be scanned or written.
bool CompleteScanRequest(ScanRequest* request, std::string* error);

// The file name of page `page` (1-based) of a batch; the pattern was checked by
// CompleteScanRequest.
std::string BatchFileName(const std::string& pattern, unsigned page);

// The infrared plane's file beside an image: "scan.png" -> "scan-ir.png".
std::string InfraredFileName(const std::string& path);

// The lines of --help that describe the scan options.
extern const char kScanUsage[];

}  // namespace wren::scantool
