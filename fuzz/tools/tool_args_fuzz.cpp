// The command lines of wrenreg and wrenspf from arbitrary bytes: the first byte picks the tool, the
// rest are its arguments (args_split.h). Both run, in a scratch directory of the target's own with
// a registry store of its own, every file they name kept inside that directory; a later input
// finds the files and keys the earlier ones left.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "fuzz/scratch_directory.h"
#include "fuzz/tools/args_split.h"
#include "tools/wrenreg/wrenreg.h"
#include "tools/wrenspf/wrenspf.h"

namespace {
std::filesystem::path g_scratch;
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_scratch = wren::fuzz::MakeScratchDirectory("tool-args");
    std::error_code ec;
    std::filesystem::current_path(g_scratch, ec);
    setenv("WREN_REGISTRY", (g_scratch / "registry.db").c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const unsigned tool = data[0] % 2;
    const std::vector<std::string> args = wren::fuzz::SplitArguments(data + 1, size - 1);
    std::ostringstream out, err;
    switch (tool) {
        case 0: {
            std::istringstream in("y\n");
            const int rc = wren::regtool::Run(args, in, false, out, err);
            if (rc < 0 || rc > 2)
                std::abort();
            break;
        }
        default: {
            const int rc = wren::tools::RunWrenspf(args, out, err);
            if (rc < 0 || rc > 2)
                std::abort();
            break;
        }
    }
    return 0;
}
