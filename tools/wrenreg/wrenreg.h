// The wrenreg commands: query, add, delete, export and import on the registry.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace wren::regtool {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;  // missing key or value, refused confirmation, store or file error
constexpr int kExitUsage = 2;    // bad arguments

// Runs one command line (without the program name). Confirmations are read from `in` only when
// `interactive`; otherwise they count as "No".
int Run(const std::vector<std::string>& args, std::istream& in, bool interactive, std::ostream& out,
        std::ostream& err);

}  // namespace wren::regtool
