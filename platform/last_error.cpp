/*
 * Holds the last error code per thread, so threads cannot overwrite each other's.
 */
#include "platform/wintypes.h"

namespace {
thread_local DWORD t_lastError = 0;
}

DWORD GetLastError() {
    return t_lastError;
}
void SetLastError(DWORD err) {
    t_lastError = err;
}
