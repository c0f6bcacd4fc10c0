// Temporary directory, module paths and debugger output.
#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/resources_impl.h"
#include "platform/system.h"

namespace {

// Copies `text` with the usual size protocol: the length without terminator when it fits, else
// the size needed including the terminator.
template <class Char>
DWORD CopyOut(const std::basic_string<Char>& text, DWORD bufferLen, Char* buffer) {
    const size_t needed = text.size() + 1;
    if (!buffer || bufferLen < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return static_cast<DWORD>(needed);
    }
    std::memcpy(buffer, text.data(), text.size() * sizeof(Char));
    buffer[text.size()] = Char{};
    return static_cast<DWORD>(text.size());
}

// GetModuleFileName cuts a long path to the buffer (terminated) and returns the buffer size.
template <class Char>
DWORD CopyTruncating(const std::basic_string<Char>& text, Char* buffer, DWORD size) {
    if (!buffer || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    if (text.size() < size) {
        std::memcpy(buffer, text.data(), text.size() * sizeof(Char));
        buffer[text.size()] = Char{};
        SetLastError(ERROR_SUCCESS);
        return static_cast<DWORD>(text.size());
    }
    std::memcpy(buffer, text.data(), (size - 1) * sizeof(Char));
    buffer[size - 1] = Char{};
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
}

std::string AbsolutePath(const char* path) {
    if (!path || !*path)
        return {};
    char resolved[PATH_MAX];
    if (realpath(path, resolved))
        return resolved;
    return path;
}

// The path of a module handle: a resource library of ours, a module's base address, or a handle
// from dlopen. A dlopen handle is only trusted when it is one of the loaded objects' link maps,
// so a stray value is refused instead of being dereferenced.
bool ModulePath(HMODULE module, std::string* path) {
    if (!module) {
        *path = wren::ExecutablePath();
        return !path->empty();
    }
    if (wren::detail::ResourceLibraryPath(module, path))
        return true;
    // A module handle is the module's base address, as the driver's code expects. dladdr only
    // compares the address with the loaded ranges, so any value is safe to ask about.
    Dl_info info{};
    if (dladdr(module, &info) && info.dli_fbase == static_cast<void*>(module)) {
        *path = wren::ModulePathOf(module);
        return !path->empty();
    }
    void* self = dlopen(nullptr, RTLD_LAZY);
    link_map* map = nullptr;
    if (self && dlinfo(self, RTLD_DI_LINKMAP, &map) == 0) {
        while (map && map->l_prev) map = map->l_prev;
        for (; map; map = map->l_next) {
            if (reinterpret_cast<void*>(map) != static_cast<void*>(module))
                continue;
            *path =
                map->l_name && *map->l_name ? AbsolutePath(map->l_name) : wren::ExecutablePath();
            if (self)
                dlclose(self);
            return !path->empty();
        }
    }
    if (self)
        dlclose(self);
    return false;
}

void WriteAll(const char* text, size_t length) {
    while (length > 0) {
        const ssize_t n = ::write(STDERR_FILENO, text, length);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        text += n;
        length -= static_cast<size_t>(n);
    }
}

}  // namespace

namespace wren {

std::string TempDirectory() {
    const char* dir = std::getenv("TMPDIR");
    std::string path = dir && *dir ? dir : "/tmp";
    if (path.back() != '/')
        path += '/';
    return path;
}

std::string ExecutablePath() {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (n <= 0)
        return {};
    return std::string(buffer, static_cast<size_t>(n));
}

std::string ModulePathOf(const void* address) {
    Dl_info info{};
    link_map* map = nullptr;
    if (!dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP))
        return {};
    // The main program's link map has an empty name.
    if (map && map->l_name && !*map->l_name)
        return ExecutablePath();
    if (map && map->l_name)
        return AbsolutePath(map->l_name);
    return AbsolutePath(info.dli_fname);
}

bool IsTerminal(std::FILE* stream) {
    return stream && isatty(fileno(stream)) == 1;
}

bool CreateDirectories(const std::string& path) {
    struct stat existing {};
    if (!path.empty() && ::stat(path.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode))
        return true;  // the common case: one look instead of a mkdir per level
    for (size_t i = 1; i <= path.size(); ++i)
        if (i == path.size() || path[i] == '/')
            ::mkdir(path.substr(0, i).c_str(), 0700);  // an existing one is fine
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool KeepLibraryLoaded(const std::string& path) {
    // Functions bound when first called, as the activation's own loading does.
    return dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL) != nullptr;
}

void* FindLibrarySymbol(const std::string& path, const char* symbol, std::string* error) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* text = dlerror();
        *error = text ? text : "cannot load " + path;
        return nullptr;
    }
    dlerror();
    void* address = dlsym(handle, symbol);
    if (!address) {
        const char* text = dlerror();
        *error = text ? text : std::string(symbol) + " not found in " + path;
    }
    return address;
}

void WriteSystemLog(const std::string& line) {
    static std::once_flag opened;
    std::call_once(opened, [] { openlog("wren", LOG_NDELAY, LOG_USER); });
    syslog(LOG_INFO, "%s", line.c_str());
}

}  // namespace wren

DWORD GetTempPathA(DWORD bufferLen, LPSTR buffer) {
    return CopyOut(wren::TempDirectory(), bufferLen, buffer);
}

DWORD GetTempPathW(DWORD bufferLen, LPWSTR buffer) {
    return CopyOut(wren::Utf8ToUtf16(wren::TempDirectory()), bufferLen, buffer);
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
    std::string path;
    if (!ModulePath(module, &path)) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    return CopyTruncating(path, buffer, size);
}

DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size) {
    std::string path;
    if (!ModulePath(module, &path)) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    return CopyTruncating(wren::Utf8ToUtf16(path), buffer, size);
}

void OutputDebugStringA(LPCSTR text) {
    if (text)
        WriteAll(text, std::strlen(text));
}

void OutputDebugStringW(LPCWSTR text) {
    if (!text)
        return;
    const std::string utf8 = wren::Utf16ToUtf8(std::u16string_view(text, wren::WideLength(text)));
    WriteAll(utf8.data(), utf8.size());
}
