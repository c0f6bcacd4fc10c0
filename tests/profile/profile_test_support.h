// Set-up shared by the profile tests: a fresh registry with logging of every line into a file,
// the test companions registered, a temporary directory that is also the process's temporary
// directory, and helpers that place profile sources where the search looks for them.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <wren/records.h>
#include "logging/log_settings.h"
#include "tests/support/test_support.h"

namespace wren::test {

struct ProfileLogOptions {
    DWORD level = 0x91000042;  // normal and error lines: traces, general lines, profile copies
};

std::string ReadFileText(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);
// text compressed in the profile format
std::string Packed(const std::string& text);
// A profile text with a "VERSION" section and a marker section naming where it came from.
std::string VersionedText(const std::string& version, const std::string& origin);

class ProfileTest : public ::testing::Test {
  protected:
    explicit ProfileTest(ProfileLogOptions options = {});
    ~ProfileTest() override;

    // Everything logged so far, CR LF turned into LF.
    std::string LogText() const;
    bool Logged(const std::string& line) const;
    std::string LogPath() const { return dir_.file("profile.log"); }

    // The device information record of initDriver2 with this model number.
    static SCAN_DEV_INFO_EX DeviceInfo(const std::u16string& model);

    // The install directory: the device information component answers regPath, whose model key
    // holds IniLocation = location (no value when location is null).
    void SetInstallLocation(const std::string& regPath, const std::string& model,
                            const char* location);
    void SetContextDirectory(const std::string& directory);
    void SetCommonFilesDirectory(const std::string& directory);
    // A companion answer or recorded call (see companions_answers.h).
    void SetCompanionDword(const std::string& name, DWORD value);
    std::optional<DWORD> CompanionDword(const std::string& name) const;
    std::optional<std::string> CompanionString(const std::string& name) const;
    void UnregisterContextMgr();

    // Writes base.spf (compressed text) and base.dll (a resource library with the compressed
    // text as resource `resource`).
    void WriteSpf(const std::string& path, const std::string& text);
    void WriteDll(const std::string& path, const std::string& resource, const std::string& text);

    ScopedRegistry registry_;
    TempDir dir_;

  private:
    CLogSettings* settings_ = nullptr;
    std::string previousTmpdir_;
    bool hadTmpdir_ = false;
    std::string bannerSegment_;
};

}  // namespace wren::test
