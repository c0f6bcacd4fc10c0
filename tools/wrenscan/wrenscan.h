// The wrenscan commands, in the style of the usual scanning command-line tool:
//
//   wrenscan -L | --list-devices              the virtual scanner's devices
//   wrenscan -d DEVICE -A [--json]            open DEVICE through the driver module, print what
//                                             its device queries answer, close it
//   wrenscan -d DEVICE [scan options]         scan pages to image files (scan_job.h)
//
// The driver module and the virtual scanner are registered in the registry in use first, so
// the driver is created the way any application creates it.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "tools/wrenscan/scan_request.h"

namespace wren::scantool {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;  // the device cannot be opened or a component is missing
constexpr int kExitUsage = 2;    // bad arguments

struct Options {
    enum class Command { None, Help, ListDevices, AllOptions, Scan } command = Command::None;
    std::string device;
    bool json = false;
    unsigned short ioType = 1;  // USB; 5 network
    ScanRequest scan;           // Command::Scan: a device and no -L or -A
};

// False with *error for a command line that cannot be run.
bool ParseOptions(const std::vector<std::string>& args, Options* options, std::string* error);

// Runs one command line (without the program name).
int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace wren::scantool
