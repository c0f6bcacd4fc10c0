// The scan command: drives the driver through its interface in the order it expects (open, scan
// properties, geometry, image type, second and final setup, transfer, end, close), page after
// page for a feeder job, and turns the lines into files.
#pragma once

#include <iosfwd>

#include <wren/wren.h>
#include "tools/wrenscan/scan_request.h"

namespace wren::scantool {

struct Options;

constexpr int kExitCancelled = 130;  // as a shell reports a program ended by Ctrl-C

// Runs a scan; the exit status.
int RunScan(const Options& options, std::ostream& out, std::ostream& err);

// Asks the running scan to stop, as Ctrl-C does (safe from a signal handler).
void RequestScanCancel();

// What wrenscan.cpp offers the scan command: the components registered, the device opened the
// way -A opens it, the toolkit failure behind a refusal.
bool RegisterDriverComponents(std::ostream& err);
HRESULT OpenScanner(IWren16* driver, const Options& options);
std::string ToolkitFailure(IWren16* driver);

}  // namespace wren::scantool
