// The libraries a scanning application loads with the backend look for their own dependencies
// only where they were put: an empty or relative entry in a search path would make the loader
// try the application's current directory first, where anyone could have left a library.
#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct LoadedLibrary {
    std::string path;
    std::vector<std::string> searchPaths;  // DT_RUNPATH and DT_RPATH, each split at ':'
};

std::vector<std::string> Split(const std::string& text) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(':', start);
        parts.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

int Collect(dl_phdr_info* info, size_t, void* data) {
    auto* libraries = static_cast<std::vector<LoadedLibrary>*>(data);
    LoadedLibrary library{info->dlpi_name ? info->dlpi_name : "", {}};
    // Only ours, by file name (a checkout's folders may hold "wren" too).
    const std::string file = library.path.substr(library.path.rfind('/') + 1);
    if (file.rfind("libwren", 0) != 0 && file.rfind("libsane-wren", 0) != 0)
        return 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        if (info->dlpi_phdr[i].p_type != PT_DYNAMIC)
            continue;
        const auto* dynamic =
            reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
        const char* strings = nullptr;
        std::vector<ElfW(Xword)> offsets;
        for (const ElfW(Dyn)* d = dynamic; d->d_tag != DT_NULL; ++d) {
            if (d->d_tag == DT_STRTAB) {
                // The loader has relocated the address, unless the object is its own.
                ElfW(Addr) address = d->d_un.d_ptr;
                if (address < info->dlpi_addr)
                    address += info->dlpi_addr;
                strings = reinterpret_cast<const char*>(address);
            } else if (d->d_tag == DT_RUNPATH || d->d_tag == DT_RPATH)
                offsets.push_back(d->d_un.d_val);
        }
        for (ElfW(Xword) offset : offsets)
            for (const std::string& part : Split(strings + offset))
                library.searchPaths.push_back(part);
    }
    libraries->push_back(library);
    return 0;
}

TEST(LibrarySearchPathTest, NoLibraryOfTheBackendLooksInTheCurrentDirectory) {
    const std::string libraryDir = std::string(WREN_SANE_BACKEND_DIR) + "/..";
    const char* const ours[] = {"/sane/libsane-wren.so.1", "/libwrenplatform.so",
                                "/libwrenaio.so",          "/libwrensim.so",
                                "/libwrensimpng.so",       "/libwrendevinfo.so"};
    for (const char* name : ours) {
        const std::string path = libraryDir + name;
        ASSERT_NE(nullptr, dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) << dlerror();
    }
    std::vector<LoadedLibrary> libraries;
    dl_iterate_phdr(Collect, &libraries);
    int checked = 0;
    for (const LoadedLibrary& library : libraries) {
        ++checked;
        for (const std::string& entry : library.searchPaths)
            EXPECT_TRUE(!entry.empty() && (entry[0] == '/' || entry.rfind("$ORIGIN", 0) == 0))
                << library.path << " searches \"" << entry << "\"";
    }
    EXPECT_GE(checked, 5);
}

}  // namespace
