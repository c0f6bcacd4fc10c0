// wrenscan's command line from arbitrary bytes (one argument per line): it is parsed and checked,
// as before any device is touched; a refused command line always says why.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/tools/args_split.h"
#include "tools/wrenscan/wrenscan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    wren::scantool::Options options;
    std::string error;
    if (!wren::scantool::ParseOptions(wren::fuzz::SplitArguments(data, size), &options, &error) &&
        error.empty())
        std::abort();
    return 0;
}
