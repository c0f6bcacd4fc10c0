// A wait for any one of several handles that keeps the calling thread's window messages flowing:
// both sides of a scan wait with it, so a user interface that scans on its own thread stays
// responsive (and may cancel the scan from a message handler) while it waits for data.
#pragma once

#include "platform/sync.h"
#include "platform/wintypes.h"

namespace wren::scan {

// WAIT_OBJECT_0 + i when handle i was signalled (and taken); WAIT_TIMEOUT after `timeoutMs` on
// the platform clock (INFINITE: never); WAIT_OBJECT_0 + count at once when a WM_QUIT turned up,
// which is posted again for the thread's own message loop; WAIT_FAILED when the wait fails.
// Every other queued message is dispatched (not translated) while waiting.
DWORD WaitWithMessages(DWORD count, const HANDLE* handles, DWORD timeoutMs);

}  // namespace wren::scan
