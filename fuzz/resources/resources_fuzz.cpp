// Feeds arbitrary bytes to the resource library reader through the public calls: whatever the
// file holds, loading either fails or yields resources whose every byte can be read.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/resources.h"

namespace {

// One in-memory file reused for every input, reached by its /proc path.
int MemoryFile() {
    static const int fd = memfd_create("fuzz_resources", MFD_CLOEXEC);
    return fd;
}

void Touch(HMODULE module, HRSRC resource) {
    if (!resource)
        return;
    const DWORD size = SizeofResource(module, resource);
    const auto* data =
        static_cast<const volatile BYTE*>(LockResource(LoadResource(module, resource)));
    BYTE sum = 0;
    for (DWORD i = 0; data && i < size; ++i) sum = static_cast<BYTE>(sum + data[i]);
    (void)sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int fd = MemoryFile();
    if (fd < 0 || ftruncate(fd, 0) != 0)
        return 0;
    if (size && pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
        return 0;
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    HMODULE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    if (!module)
        return 0;
    static const char* const names[] = {"SPF", "spf", "#1", "#101", "PROFILE", "A"};
    for (const char* name : names) {
        Touch(module, FindResourceA(module, name, RT_RCDATAA));
        Touch(module, FindResourceA(module, name, MAKEINTRESOURCEA(6)));
    }
    for (WORD id = 1; id < 4; ++id)
        Touch(module, FindResourceA(module, MAKEINTRESOURCEA(id), RT_RCDATAA));
    FreeLibrary(module);
    return 0;
}
