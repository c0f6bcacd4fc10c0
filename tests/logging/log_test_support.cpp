/*
 * Carries the set-up and file helpers of the log tests. The fixture gives a test process its own
 * banner segment and temporary directory, and Configure turns a LogValues into registry values and
 * a fresh settings object. RunAppendChildren adds further processes that write to the same log.
 */
#include "tests/logging/log_test_support.h"

#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "logging/banner.h"
#include "logging/log.h"
#include "platform/registry.h"

namespace wren::test {

LogValues AllLinesTo(const std::string& file) {
    LogValues v;
    v.enabled = 1;
    v.level = 0xFFFFFFFF;
    v.destination = 1;
    v.file = file;
    return v;
}

// A missing file gives an empty string, the same as an empty file; FileExists tells them apart.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

bool FileExists(const std::string& path) {
    return std::filesystem::exists(path);
}

// "a\r\nb" becomes "a\nb"; a CR without a following LF is kept.
std::string FromCrLf(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            ADD_FAILURE() << "bare LF at offset " << i;
        out.push_back(text[i]);
    }
    return out;
}

LogTest::LogTest() : bannerSegment_("/wren-test-banner-" + std::to_string(getpid())) {
    wren::log::UseBannerSegment(bannerSegment_);
    if (const char* tmp = std::getenv("TMPDIR")) {
        hadTmpdir_ = true;
        // Copied to a string, because the setenv below may invalidate the pointer from getenv.
        previousTmpdir_ = tmp;
    }
    setenv("TMPDIR", dir_.path().c_str(), 1);
}

LogTest::~LogTest() {
    // Runs while registry_ and dir_ still exist, since members are destroyed after this body.
    ReleaseSettings();
    if (hadTmpdir_)
        setenv("TMPDIR", previousTmpdir_.c_str(), 1);
    else
        unsetenv("TMPDIR");
    shm_unlink(bannerSegment_.c_str());
}

// Values left unset keep what the key already holds, so a test that wants one absent must delete
// it.
void LogTest::WriteValues(const LogValues& values) {
    RegKey key;
    ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, wren::log::SettingsKeyPath(kTestLogClass)),
              ERROR_SUCCESS);
    if (values.enabled)
        key.SetDword("LogEnabled", *values.enabled);
    if (values.level)
        key.SetDword("LogLevel", *values.level);
    if (values.destination)
        key.SetDword("LogDestination", *values.destination);
    if (values.sizeKB)
        key.SetDword("LogSizeKB", *values.sizeKB);
    if (values.rollCount)
        key.SetDword("LogRollCount", *values.rollCount);
    if (values.file)
        key.SetString("LogFile", *values.file);
}

void LogTest::Configure(const LogValues& values) {
    // Without this, Acquire would hand back the living object with its old values.
    ReleaseSettings();
    WriteValues(values);
    settings_ = CLogSettings::Acquire(kTestLogClass);
    ASSERT_NE(settings_, nullptr);
}

void LogTest::ReleaseSettings() {
    if (settings_)
        settings_->Release();
    settings_ = nullptr;
}

// The level must pass the mask, or no line is written and the banner stays due.
void LogTest::SettleBanner(CLog& log, DWORD level) {
    log.Log(level, "settle");
    std::filesystem::remove(log.LogPath());
}

void RunAppendChildren(const char* program, const std::string& segment, int children, int count) {
    const std::string counted = std::to_string(count);
    std::vector<pid_t> started;
    for (int c = 0; c < children; ++c) {
        const std::string tag = std::to_string(c);
        const char* argv[] = {program, segment.c_str(), tag.c_str(), counted.c_str(), nullptr};
        pid_t pid = 0;
        ASSERT_EQ(
            posix_spawn(&pid, program, nullptr, nullptr, const_cast<char* const*>(argv), environ),
            0);
        started.push_back(pid);
    }
    // Waiting starts after the last spawn, so the children run side by side.
    for (pid_t pid : started) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
}

}  // namespace wren::test
