// Finds libwrensimpng.so at run time (png_codec.h), so that libwrensim.so links no libpng.
#include <filesystem>
#include <mutex>

#include "platform/system.h"
#include "sim/png_codec.h"

namespace wren::sim {

const PngCodec* LoadPngCodec(const std::string& directory, std::string* error) {
    const std::string path = (std::filesystem::path(directory) / kPngModuleName).string();
    std::string loaderError;
    // The module stays loaded once found.
    void* entry = FindLibrarySymbol(path, kPngCodecSymbol, &loaderError);
    if (!entry) {
        // The loader's text names the file when it could not open it; otherwise name it here.
        const bool named = loaderError.rfind(path, 0) == 0;
        *error = "cannot load the PNG module " + (named ? loaderError : path + ": " + loaderError);
        return nullptr;
    }
    const PngCodec* codec = reinterpret_cast<PngCodecEntry>(entry)();
    if (!codec || codec->version != kPngCodecVersion || !codec->read || !codec->write) {
        *error = "cannot load the PNG module " + path + ": of another build";
        return nullptr;
    }
    return codec;
}

const PngCodec* GetPngCodec(std::string* error) {
    static std::mutex mutex;
    static const PngCodec* loaded = nullptr;
    const std::lock_guard lock(mutex);
    if (loaded)
        return loaded;
    // Installed, the server and the module share lib/; a test or tool in bin/ that links the
    // simulator's code finds the module in the build's lib/ beside it.
    // Without a path of its own (never expected), the loader's search path decides.
    const std::filesystem::path self = ModulePathOf(reinterpret_cast<const void*>(&GetPngCodec));
    std::filesystem::path directory = self.parent_path();
    std::error_code ignored;
    if (!self.empty() && !std::filesystem::exists(directory / kPngModuleName, ignored))
        directory = (directory / ".." / "lib").lexically_normal();
    loaded = LoadPngCodec(directory.string(), error);
    return loaded;
}

}  // namespace wren::sim
