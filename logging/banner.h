// The banner that marks a change of process or thread in a log, and the state behind it: the
// process and thread of the last line begun, shared by every process of the user through a POSIX
// shared memory segment and read and written with interlocked operations.
#pragma once

#include <string>

#include "platform/wintypes.h"

class CLogLine;

namespace wren::log {

// Writes the banner into the line when the last line begun (in any process) came from another
// process or thread, and records the caller as the last one.
void WriteBannerIfDue(CLogLine& line);

// The segment's name: "/wren-heronlog-<uid>" unless replaced. Tests use a private one.
std::string BannerSegmentName();
void UseBannerSegment(const std::string& name);

}  // namespace wren::log
