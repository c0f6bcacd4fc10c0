// Shared set-up of the log tests: a fresh registry with the log settings of a test class, a
// temporary directory that is also the temporary directory of the process (so the default log
// lands there), and a private banner segment so that other test processes cannot add banners.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "logging/log.h"
#include "logging/log_settings.h"
#include "platform/wintypes.h"
#include "tests/logging/test_log_class.h"
#include "tests/support/test_support.h"

namespace wren::test {

struct LogValues {
    std::optional<DWORD> enabled;
    std::optional<DWORD> level;
    std::optional<DWORD> destination;
    std::optional<DWORD> sizeKB;
    std::optional<DWORD> rollCount;
    std::optional<std::string> file;
};

// Values that write every line to `file`.
LogValues AllLinesTo(const std::string& file);

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& text);
bool FileExists(const std::string& path);
// The text with CR LF turned back into LF; fails the test on a bare LF.
std::string FromCrLf(const std::string& text);
// Starts `children` copies of an appending child program at once (arguments: the banner segment,
// the child's number, `count`) and waits for them; each must exit with 0.
void RunAppendChildren(const char* program, const std::string& segment, int children, int count);

class LogTest : public ::testing::Test {
  protected:
    LogTest();
    ~LogTest() override;

    // Writes the values under the test class's key and acquires the shared settings.
    void Configure(const LogValues& values);
    void WriteValues(const LogValues& values);
    void ReleaseSettings();
    std::string LogPath() const { return dir_.file("test.log"); }
    // Writes one line from this thread and removes the file, so the next line has no banner.
    void SettleBanner(CLog& log, DWORD level = 0x80000040);

    ScopedRegistry registry_;
    TempDir dir_;
    CLogSettings* settings_ = nullptr;

  private:
    std::string bannerSegment_;
    std::string previousTmpdir_;
    bool hadTmpdir_ = false;
};

}  // namespace wren::test
