// Internals of the global memory blocks shared with the stream implementation.
#pragma once

#include "platform/wintypes.h"

namespace wren::detail {
// True while `mem` is a live handle from GlobalAlloc / GlobalReAlloc.
bool IsGlobalHandle(HGLOBAL mem);
}  // namespace wren::detail
