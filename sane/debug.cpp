/*
 * Holds the process-wide message level, an atomic so that threads may test it while InitDebug sets
 * it, and prints each message that passes as one line.
 */
#include "sane/debug.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace wren::sanebackend {
namespace {
std::atomic<int> g_level{0};
}

void InitDebug() {
    const char* text = std::getenv("SANE_DEBUG_WREN");
    g_level.store(text ? std::atoi(text) : 0);
}

bool DebugOn(int level) {
    return level <= g_level.load(std::memory_order_relaxed);
}

void Debug(int level, const char* format, ...) {
    if (!DebugOn(level))
        return;
    // A longer message is cut to 1023 characters.
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::fprintf(stderr, "[wren] %s\n", line);
}

}  // namespace wren::sanebackend
