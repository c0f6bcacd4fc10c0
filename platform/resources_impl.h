// Internals of resource libraries shared with the module-path calls.
#pragma once

#include <string>

#include "platform/wintypes.h"

namespace wren::detail {
// True (with the file's full path) when `module` is a loaded resource library.
bool ResourceLibraryPath(HMODULE module, std::string* path);
}  // namespace wren::detail
