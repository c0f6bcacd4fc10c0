// The log file itself: appends in text mode (every newline written as CR LF) and the size-
// triggered roll to "<path>.1" .. "<path>.n". Callers hold the file's CLockableResource.
#pragma once

#include <string>
#include <string_view>

#include "platform/wintypes.h"

namespace wren::log {

// Opens, appends and closes; a file that cannot be opened loses the text silently.
void AppendToLogFile(const std::string& path, std::string_view text);

// The file's size in bytes; 0 when it cannot be read.
ULONGLONG LogFileSize(const std::string& path);

// Appends the text and one newline, then the roll note, and moves the file to "<path>.1" after
// shifting the older copies up (the copy beyond rollCount is deleted). rollBytes is the roll
// size in bytes, sizeRead the size the roll was decided on.
void RollLogFile(const std::string& path, std::string_view text, ULONGLONG rollBytes,
                 DWORD rollCount, ULONGLONG sizeRead);

}  // namespace wren::log
