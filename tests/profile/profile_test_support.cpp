/*
 * Builds the surroundings a profile test runs in and takes them down again. The constructor first
 * gives the banner segment and TMPDIR values of their own, then writes the log values to the
 * registry before it acquires the settings, and registers the companions last. The helpers put
 * answers under the companions' registry key or read them back, and LogText and Logged read the
 * log file that the constructor named in the registry.
 */
#include "tests/profile/profile_test_support.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include <wren/identifiers.h>
#include "logging/banner.h"
#include "platform/com.h"
#include "platform/registry.h"
#include "platform/resources.h"
#include "profile/huff.h"
#include "tests/profile/companions/companions_answers.h"
#include "toolkit/companions.h"

namespace wren::test {

// A file that cannot be opened gives an empty string, just as an empty file does. Binary mode
// keeps CR LF pairs as they are on disk.
std::string ReadFileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

std::string Packed(const std::string& text) {
    auto packed = profile::EncodeProfile(text);
    return std::string(packed.begin(), packed.end());
}

// The closing CR LF is needed because the section reader does not see a last line without a line
// feed. Version "2.1" and origin "SPF" give the lines VERSION, 2.1, ORIGIN_SPF and 1.
std::string VersionedText(const std::string& version, const std::string& origin) {
    return "VERSION\r\n" + version + "\r\nORIGIN_" + origin + "\r\n1\r\n";
}

// The process id keeps test processes that run at the same time from sharing one segment.
ProfileTest::ProfileTest(ProfileLogOptions options)
    : bannerSegment_("/wren-profile-test-banner-" + std::to_string(getpid())) {
    log::UseBannerSegment(bannerSegment_);
    // The value is copied because setenv may invalidate the pointer from getenv. The flag tells an
    // unset TMPDIR from an empty one when the destructor restores it.
    if (const char* tmp = std::getenv("TMPDIR")) {
        hadTmpdir_ = true;
        previousTmpdir_ = tmp;
    }
    setenv("TMPDIR", dir_.path().c_str(), 1);

    RegKey key;
    // EXPECT rather than ASSERT, since a fatal gtest assertion returns from its function and
    // cannot be used in a constructor.
    EXPECT_EQ(key.Create(HKEY_LOCAL_MACHINE, log::SettingsKeyPath(CLSID_WrenAio)), ERROR_SUCCESS);
    key.SetDword("LogEnabled", 1);
    key.SetDword("LogDestination", 1);
    key.SetDword("LogLevel", options.level);
    key.SetString("LogFile", LogPath());
    settings_ = CLogSettings::Acquire(CLSID_WrenAio);

    EXPECT_EQ(RegisterServerLibrary(WREN_PROFILE_COMPANIONS_PATH), S_OK);
}

// Members are destroyed after this body, so the settings are released while the registry and the
// directory still exist.
ProfileTest::~ProfileTest() {
    if (settings_)
        settings_->Release();
    if (hadTmpdir_)
        setenv("TMPDIR", previousTmpdir_.c_str(), 1);
    else
        unsetenv("TMPDIR");
    // A shared memory name outlives the process until it is unlinked.
    shm_unlink(bannerSegment_.c_str());
}

// Drops a CR only when an LF follows directly; a lone CR stays.
std::string ProfileTest::LogText() const {
    std::string raw = ReadFileText(LogPath());
    std::string out;
    for (size_t i = 0; i < raw.size(); ++i)
        if (!(raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n'))
            out.push_back(raw[i]);
    return out;
}

bool ProfileTest::Logged(const std::string& line) const {
    // The added line feed lets the first line pass the same check as later ones. In "\n  Open\n",
    // "Open" is found at 3, start moves back to 1, and line feeds at 0 and 7 make it a match. A
    // last line without its line feed does not count.
    const std::string text = "\n" + LogText();
    // A line of its own, whatever indentation the open traces gave it.
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) {
        size_t start = at;
        while (start > 0 && text[start - 1] == ' ') --start;
        const bool lineStart = start > 0 && text[start - 1] == '\n';
        const bool lineEnd = at + line.size() < text.size() && text[at + line.size()] == '\n';
        if (lineStart && lineEnd)
            return true;
    }
    return false;
}

SCAN_DEV_INFO_EX ProfileTest::DeviceInfo(const std::u16string& model) {
    SCAN_DEV_INFO_EX info{};
    // Model numbers longer than 15 units are cut; unused units stay zero.
    for (size_t i = 0; i < model.size() && i < 15; ++i) info.wszModelNumber[i] = model[i];
    return info;
}

void ProfileTest::SetInstallLocation(const std::string& regPath, const std::string& model,
                                     const char* location) {
    RegKey answers;
    ASSERT_EQ(answers.Create(HKEY_LOCAL_MACHINE, kCompanionsKey), ERROR_SUCCESS);
    answers.SetString("InstallRegPath", regPath);
    RegKey install;
    // The model key is created even when location is null, so a test can have the key without the
    // value.
    ASSERT_EQ(install.Create(HKEY_LOCAL_MACHINE, regPath + "\\" + model), ERROR_SUCCESS);
    if (location)
        install.SetString("IniLocation", location);
}

void ProfileTest::SetContextDirectory(const std::string& directory) {
    RegKey answers;
    ASSERT_EQ(answers.Create(HKEY_LOCAL_MACHINE, kCompanionsKey), ERROR_SUCCESS);
    answers.SetString("ProdClassDataDir", directory);
}

void ProfileTest::SetCommonFilesDirectory(const std::string& directory) {
    RegKey key;
    ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion"),
              ERROR_SUCCESS);
    key.SetString("CommonFilesDir", directory);
}

void ProfileTest::SetCompanionDword(const std::string& name, DWORD value) {
    RegKey answers;
    ASSERT_EQ(answers.Create(HKEY_LOCAL_MACHINE, kCompanionsKey), ERROR_SUCCESS);
    answers.SetDword(name, value);
}

// No value comes back when the companions' key cannot be opened.
std::optional<DWORD> ProfileTest::CompanionDword(const std::string& name) const {
    RegKey answers;
    if (answers.Open(HKEY_LOCAL_MACHINE, kCompanionsKey) != ERROR_SUCCESS)
        return std::nullopt;
    return answers.GetDword(name);
}

std::optional<std::string> ProfileTest::CompanionString(const std::string& name) const {
    RegKey answers;
    if (answers.Open(HKEY_LOCAL_MACHINE, kCompanionsKey) != ERROR_SUCCESS)
        return std::nullopt;
    return answers.GetString(name);
}

void ProfileTest::UnregisterContextMgr() {
    EXPECT_EQ(
        RegDeleteTreeA(HKEY_CLASSES_ROOT, ("CLSID\\" + GuidToString(CLSID_ContextMgr)).c_str()),
        ERROR_SUCCESS);
}

// The path is used as it stands, so the caller supplies the extension.
void ProfileTest::WriteSpf(const std::string& path, const std::string& text) {
    WriteFileBytes(path, Packed(text));
}

void ProfileTest::WriteDll(const std::string& path, const std::string& resource,
                           const std::string& text) {
    auto packed = profile::EncodeProfile(text);
    std::string error;
    ASSERT_TRUE(WriteResourceLibrary(path, {ResourceEntry{RT_RCDATA_ID, resource, packed}}, &error))
        << error;
}

}  // namespace wren::test
