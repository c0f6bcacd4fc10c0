// Diagnostics on standard error, as SANE backends give them: SANE_DEBUG_WREN=N prints the
// messages of level N and below (1 failures, 2 the steps of a scan, 3 every call).
#pragma once

namespace wren::sanebackend {

void InitDebug();  // reads SANE_DEBUG_WREN
bool DebugOn(int level);
[[gnu::format(printf, 2, 3)]] void Debug(int level, const char* format, ...);

}  // namespace wren::sanebackend
