#include "tools/wrenscan/libraries.h"

#include <cstdlib>
#include <filesystem>

#include "imaging/writer_library.h"
#include "platform/system.h"

namespace wren::scantool {

std::string LibraryDirectory() {
    if (const char* dir = std::getenv("WREN_LIB_DIR"); dir && *dir)
        return dir;
    // The server libraries lie beside the platform library this program runs with. The loader
    // knows where that is; asking /proc for the program's own path costs more than the rest of
    // the lookup (a first look at /proc in a new process).
    const std::filesystem::path platform =
        wren::ModulePathOf(reinterpret_cast<const void*>(&wren::ModulePathOf));
    if (!platform.empty())
        return platform.parent_path().string();
    const std::filesystem::path exe = wren::ExecutablePath();
    return (exe.parent_path().parent_path() / "lib").string();
}

std::unique_ptr<imaging::ImageWriter> LoadImageWriter(imaging::FileFormat format, std::FILE* out,
                                                      const std::string& libraryDir) {
    const std::string path =
        (std::filesystem::path(libraryDir) / imaging::kWriterLibraryName).string();
    std::string error;
    // The library stays loaded once found, so a later page or file finds it at once.
    void* symbol = wren::FindLibrarySymbol(path, imaging::kWriterFactorySymbol, &error);
    if (!symbol)
        throw imaging::ImageError("cannot load the image writers: " + error);
    const auto factory = reinterpret_cast<imaging::WriterFactory>(symbol);
    const imaging::WriterOptions options;
    return std::unique_ptr<imaging::ImageWriter>(factory(format, out, &options));
}

std::unique_ptr<imaging::ImageWriter> LoadImageWriter(imaging::FileFormat format, std::FILE* out) {
    return LoadImageWriter(format, out, LibraryDirectory());
}

}  // namespace wren::scantool
