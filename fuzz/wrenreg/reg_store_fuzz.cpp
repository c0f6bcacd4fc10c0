// .reg files as other tools write them (UTF-16 with BOM, REGEDIT4, continuation lines, deletions),
// imported with wrenreg into a registry store of the target's own, then exported again: the
// import must refuse or apply, and what it applied must export to a file that reads back.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <system_error>

#include "fuzz/scratch_directory.h"
#include "tools/wrenreg/reg_file.h"
#include "tools/wrenreg/wrenreg.h"

namespace {
std::filesystem::path g_scratch;

int Wrenreg(const std::vector<std::string>& args) {
    std::istringstream in;
    std::ostringstream out, err;
    return wren::regtool::Run(args, in, false, out, err);
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_scratch = wren::fuzz::MakeScratchDirectory("reg-store");
    setenv("WREN_REGISTRY", (g_scratch / "registry.db").c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string in = (g_scratch / "in.reg").string();
    const std::string out = (g_scratch / "out.reg").string();
    std::ofstream(in, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (Wrenreg({"import", in}) != 0)
        return 0;
    for (const char* root : {"HKLM\\SOFTWARE", "HKCU\\Software", "HKCR\\CLSID"}) {
        std::filesystem::remove(out);
        if (Wrenreg({"export", root, out, "/y"}) != 0)
            continue;  // nothing under that root
        std::ifstream file(out, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(file)),
                               std::istreambuf_iterator<char>());
        if (!wren::regfile::Parse(text).ok)
            std::abort();  // our own export must read back
    }
    // The next input starts from an empty store.
    for (const char* root : {"HKLM\\SOFTWARE", "HKCU\\Software", "HKCR\\CLSID"})
        Wrenreg({"delete", root, "/f"});
    return 0;
}
