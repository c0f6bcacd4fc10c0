// Private to the log library: the one way every dump begins, fills and commits its line.
#pragma once

#include "logging/dump_text.h"
#include "logging/log.h"
#include "logging/log_level.h"

namespace wren::log {

// Runs `write` on a line granted at exactly `level`, then commits it as one entry. Nothing is
// read or formatted when the level is not granted. A dump never fails its caller: what was
// written before a failure is still committed.
template <class Write>
void WriteDumpAt(CLog& log, DWORD level, Write&& write) {
    ScopedLogLine line(log, level);
    if (!line)
        return;
    DumpText text(*line);
    try {
        write(text);
    } catch (...) {
    }
}

// A record dump: the level with the dump bit added.
template <class Write>
void WriteDump(CLog& log, DWORD level, Write&& write) {
    WriteDumpAt(log, level | kDetailDump, static_cast<Write&&>(write));
}

}  // namespace wren::log
