// The task allocator: blocks that cross interface boundaries and are freed by the receiver.
#include <cstdlib>

#include "platform/com.h"

void* CoTaskMemAlloc(SIZE_T cb) {
    // A zero-byte request still yields a distinct block, as callers may test the pointer.
    return std::malloc(cb ? cb : 1);
}

void* CoTaskMemRealloc(void* pv, SIZE_T cb) {
    if (!pv)
        return CoTaskMemAlloc(cb);
    if (cb == 0) {
        std::free(pv);
        return nullptr;
    }
    // On failure the original block stays valid and owned by the caller.
    return std::realloc(pv, cb);
}

void CoTaskMemFree(void* pv) {
    std::free(pv);
}
