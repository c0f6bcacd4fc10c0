/*
 * Checks which of three possible texts a CScannerProfile ends up with: the one the device hands
 * over, one held in a DLL, or one read from an .spf file. A test plants sources under a temporary
 * directory, points the test companions at it, opens the profile through GetInstance and then
 * reads back the winner, the log lines and the values the companions recorded. Planted texts carry
 * a marker naming their origin, which is how a winner is recognised. The profile is one shared
 * instance that keeps its first arguments until ReleaseInstance, so it has to be released before
 * another open can take effect.
 */
#include "profile/scanner_profile.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "tests/profile/profile_test_support.h"

namespace wren::profile {
namespace {

using test::ReadFileText;
using test::VersionedText;

constexpr const char kRegPath[] = "SOFTWARE\\Northvale\\Models";
constexpr const char kBase[] = "nvM1";

// Probes the ORIGIN section for one entry per source and returns the first that reads. "none"
// means there is no text, whereas "unknown" means a text without a marker, so a wrongly planted
// file is told apart from a failed load.
std::string Origin(const CScannerProfile* profile) {
    if (!profile || !profile->Text())
        return "none";
    for (const char* origin : {"device", "dll", "spf"}) {
        double v;
        if (profile->ReadSection("ORIGIN", origin, &v, 1))
            return origin;
    }
    return "unknown";
}

class ScannerProfileTest : public test::ProfileTest {
  protected:
    explicit ScannerProfileTest(test::ProfileLogOptions options = {}) : ProfileTest(options) {
        install_ = dir_.path() + "/install";
        std::filesystem::create_directories(install_);
    }
    // Releases the shared instance while the base fixture, with its directory and log, still
    // exists: a derived destructor runs before the base one. Without it the next test would get
    // this test's profile back.
    ~ScannerProfileTest() override { CScannerProfile::ReleaseInstance(); }

    // Opened with initDriver2: the device record, the install directory set up.
    CScannerProfile* OpenWithDeviceInfo(const std::optional<std::string>& deviceText) {
        devInfo_ = DeviceInfo(u"M1");
        return CScannerProfile::GetInstance(kBase, &devInfo_, nullptr, DeviceData(deviceText),
                                            DeviceSize(deviceText));
    }
    CScannerProfile* OpenWithContext(const char16_t* context,
                                     const std::optional<std::string>& deviceText = {}) {
        return CScannerProfile::GetInstance(kBase, nullptr, context, DeviceData(deviceText),
                                            DeviceSize(deviceText));
    }
    // Copies the text into the fixture so that the returned pointer outlives the caller's
    // temporary. A later call replaces the copy and may invalidate an earlier pointer. An absent
    // text becomes a null pointer, which stands for no device data.
    const char* DeviceData(const std::optional<std::string>& text) {
        deviceText_ = text;
        return deviceText_ ? deviceText_->c_str() : nullptr;
    }
    static DWORD DeviceSize(const std::optional<std::string>& text) {
        // Counts the terminating NUL, so "ab" gives 3. It reads its argument and not deviceText_,
        // because the order in which a call evaluates DeviceData and DeviceSize is unspecified.
        return text ? static_cast<DWORD>(text->size() + 1) : 0;
    }

    std::string install_;
    SCAN_DEV_INFO_EX devInfo_{};
    std::optional<std::string> deviceText_;
};

// ---- Selection by version
// -------------------------------------------------------------------------

struct SelectionCase {
    const char* name;
    const char* device;  // version text, or null for no source
    const char* dll;
    const char* spf;
    const char* winner;
};

class SelectionTest : public ScannerProfileTest,
                      public testing::WithParamInterface<SelectionCase> {};

TEST_P(SelectionTest, KeepsTheHighestVersion) {
    const SelectionCase& c = GetParam();
    // The location is set in every case, even NoSource, so the file step has a directory to look
    // in and a missing file is what makes a source absent.
    SetInstallLocation(kRegPath, "M1", install_.c_str());
    if (c.dll)
        WriteDll(install_ + "/nvM1.dll", kBase, VersionedText(c.dll, "dll"));
    if (c.spf)
        WriteSpf(install_ + "/nvM1.spf", VersionedText(c.spf, "spf"));
    std::optional<std::string> device;
    if (c.device)
        device = VersionedText(c.device, "device");
    CScannerProfile* profile = OpenWithDeviceInfo(device);
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ(Origin(profile), c.winner);
    if (std::string(c.winner) == "none") {
        EXPECT_EQ(profile->Text(), nullptr);
        EXPECT_TRUE(Logged("Failed load of SPF data from all sources"));
        double v = -7;
        EXPECT_FALSE(profile->ReadSection("VERSION", "", &v, 1));
    }
}

// The higher version wins and a tie goes to the device, then the DLL, then the .spf file. With
// 2.0, 2.0 and 2.5 the file wins; with 2.0 in all three the device does. A version of 0 still
// beats having no source, so zero can't double as a mark for nothing found.
INSTANTIATE_TEST_SUITE_P(
    Cases, SelectionTest,
    testing::Values(SelectionCase{"SpfWithHigherVersionWins", "2.0", "2.0", "2.5", "spf"},
                    SelectionCase{"DeviceWinsTies", "2.0", "2.0", "2.0", "device"},
                    SelectionCase{"DllWinsTieWithSpf", nullptr, "1.0", "1.0", "dll"},
                    SelectionCase{"DllAboveDevice", "2.0", "3.0", "2.5", "dll"},
                    SelectionCase{"SpfAboveDll", nullptr, "1.0", "1.1", "spf"},
                    SelectionCase{"DeviceOnly", "1.0", nullptr, nullptr, "device"},
                    SelectionCase{"SpfOnly", nullptr, nullptr, "0.5", "spf"},
                    SelectionCase{"ZeroVersionBeatsNothing", nullptr, nullptr, "0", "spf"},
                    SelectionCase{"DeviceAboveLowerFiles", "3.0", "2.0", "2.5", "device"},
                    SelectionCase{"NoSource", nullptr, nullptr, nullptr, "none"}),
    [](const auto& info) { return info.param.name; });

TEST_F(ScannerProfileTest, DllTieLogsBothLoadsAndTheChoice) {
    SetInstallLocation(kRegPath, "M1", install_.c_str());
    const std::string dllText = VersionedText("1.0", "dll");
    WriteDll(install_ + "/nvM1.dll", kBase, dllText);
    WriteSpf(install_ + "/nvM1.spf", VersionedText("1.0", "spf"));
    CScannerProfile* profile = OpenWithDeviceInfo(std::nullopt);
    EXPECT_EQ(Origin(profile), "dll");
    EXPECT_TRUE(Logged("SPF: ISPF interface not available"));
    EXPECT_TRUE(
        Logged("SPF from InstallRegPath/IniLocation: " + install_ + "/nvM1.spf load succeeded"));
    EXPECT_TRUE(
        Logged("SPF from InstallRegPath/IniLocation: " + install_ + "/nvM1.dll load succeeded"));
    EXPECT_TRUE(Logged("using SPF data from .DLL: version 1.000000, size " +
                       std::to_string(dllText.size() + 1)));
    EXPECT_FALSE(Logged("using SPF data from .SPF: version 1.000000, size " +
                        std::to_string(dllText.size() + 1)));
    EXPECT_NE(LogText().find("+++CScannerProfile::Constructor"), std::string::npos);
    EXPECT_EQ(CompanionString("QueriedProperty"), "InstallRegPath");
    EXPECT_EQ(CompanionString("QueriedModel"), "M1");
}

TEST_F(ScannerProfileTest, DeviceDataIsDumpedWhenProfileCopiesAreLogged) {
    const std::string text = VersionedText("2.0", "device");
    CScannerProfile* profile = OpenWithDeviceInfo(text);
    ASSERT_EQ(Origin(profile), "device");
    const std::string dump = dir_.file("SPF_hw.txt");
    // The dump holds the terminating NUL too. Appending it to the std::string makes the comparison
    // cover that last byte.
    EXPECT_EQ(ReadFileText(dump), text + '\0');
    EXPECT_TRUE(
        Logged("using ISPF data: version 2.000000, size " + std::to_string(text.size() + 1)));
    EXPECT_TRUE(Logged("txt version of SPF data dumped to " + dump));
    EXPECT_FALSE(std::filesystem::exists(dir_.file("SPF_DLL.txt")));
}

// The dump goes to the shared temporary directory: a link planted there, or another user's file,
// is neither followed nor truncated, and no dump is reported.
TEST_F(ScannerProfileTest, DumpRefusesALinkOrAnotherUsersFileInItsPlace) {
    const std::string dump = dir_.file("SPF_hw.txt");
    const std::string victim = dir_.file("victim.txt");
    struct Case {
        const char* label;
        bool symbolic;  // else a file of another user (superuser only)
    };
    for (const Case& c : {Case{"symbolic link", true}, Case{"another user's file", false}}) {
        if (!c.symbolic && geteuid() != 0)
            continue;  // handing a file to another user needs the superuser
        // Removes the link itself, not its target, so the second pass starts without the first
        // pass's link and its copy becomes a regular file.
        std::filesystem::remove(dump);
        std::ofstream(victim) << "precious";
        if (c.symbolic) {
            std::filesystem::create_symlink(victim, dump);
        } else {
            std::filesystem::copy_file(victim, dump);
            ASSERT_EQ(chown(dump.c_str(), 12345, 12345), 0);
        }
        OpenWithDeviceInfo(VersionedText("2.0", "device"));
        // Needed inside the loop: with the instance still alive, the next open would return it
        // without building a profile, and the second case would test nothing.
        CScannerProfile::ReleaseInstance();
        EXPECT_EQ(ReadFileText(victim), "precious") << c.label;
        EXPECT_EQ(ReadFileText(dump), "precious") << c.label;
        EXPECT_FALSE(Logged("txt version of SPF data dumped to " + dump)) << c.label;
    }
}

// The DLL text at 2.0 loses to the file at 3.0 and is dumped all the same, so the dump follows
// from loading the DLL and not from its being chosen.
TEST_F(ScannerProfileTest, DllTextIsDumpedAndSpfNever) {
    SetInstallLocation(kRegPath, "M1", install_.c_str());
    const std::string dllText = VersionedText("2.0", "dll");
    WriteDll(install_ + "/nvM1.dll", kBase, dllText);
    WriteSpf(install_ + "/nvM1.spf", VersionedText("3.0", "spf"));
    CScannerProfile* profile = OpenWithDeviceInfo(std::nullopt);
    ASSERT_EQ(Origin(profile), "spf");
    EXPECT_EQ(ReadFileText(dir_.file("SPF_DLL.txt")), dllText + '\0');
    EXPECT_TRUE(Logged("txt version of SPF data dumped to " + dir_.file("SPF_DLL.txt")));
    EXPECT_FALSE(std::filesystem::exists(dir_.file("SPF_hw.txt")));
}

class ScannerProfileNoCopiesTest : public ScannerProfileTest {
  protected:
    // Passes other log options than the default ones, so the same open as in
    // DeviceDataIsDumpedWhenProfileCopiesAreLogged logs its choice but leaves no dump file.
    ScannerProfileNoCopiesTest() : ScannerProfileTest({0x90000042}) {}
};

TEST_F(ScannerProfileNoCopiesTest, NoDumpWithoutTheProfileCopyMask) {
    CScannerProfile* profile = OpenWithDeviceInfo(VersionedText("2.0", "device"));
    ASSERT_EQ(Origin(profile), "device");
    EXPECT_FALSE(std::filesystem::exists(dir_.file("SPF_hw.txt")));
    EXPECT_TRUE(Logged("using ISPF data: version 2.000000, size " +
                       std::to_string(VersionedText("2.0", "device").size() + 1)));
}

TEST_F(ScannerProfileTest, EmptyDeviceDataStillCounts) {
    // A non-null pointer with size 0 counts as a source, unlike a null pointer, so presence goes
    // by the pointer. The logged size of 1 is the terminating NUL alone, and a text without a
    // version counts as 0.
    CScannerProfile* profile = CScannerProfile::GetInstance(kBase, nullptr, nullptr, "", 0);
    ASSERT_NE(profile, nullptr);
    ASSERT_NE(profile->Text(), nullptr);
    EXPECT_STREQ(profile->Text(), "");
    EXPECT_TRUE(Logged("using ISPF data: version 0.000000, size 1"));
    EXPECT_FALSE(Logged("Failed load of SPF data from all sources"));
}

// ---- The search
// -------------------------------------------------------------------------------------

TEST_F(ScannerProfileTest, PlainTextSpfYieldsNoTextAndLogsFailure) {
    SetInstallLocation(kRegPath, "M1", install_.c_str());
    // Written raw, not through WriteSpf, so the content is not in the encoded form the loader
    // expects. Its version 9.0 would win if it were taken as it stands.
    test::WriteFileBytes(install_ + "/nvM1.spf", VersionedText("9.0", "spf"));
    CScannerProfile* profile = OpenWithDeviceInfo(std::nullopt);
    EXPECT_EQ(Origin(profile), "none");
    EXPECT_TRUE(
        Logged("SPF from InstallRegPath/IniLocation: " + install_ + "/nvM1.spf load failed"));
    EXPECT_TRUE(
        Logged("SPF from InstallRegPath/IniLocation: " + install_ + "/nvM1.dll load failed"));
}

TEST_F(ScannerProfileTest, InstallKeyWithoutIniLocationFallsThroughToCommonFiles) {
    // The install key exists but has no IniLocation, so the install step yields no directory and
    // logs no line. The search then goes to the common files directory, below which it adds its
    // own subdirectories.
    SetInstallLocation(kRegPath, "M1", nullptr);
    SetContextDirectory(install_);  // never asked: initDriver2 gives no context name
    const std::string common = dir_.path() + "/common";
    std::filesystem::create_directories(common + "/Northvale/Pixora");
    SetCommonFilesDirectory(common);
    WriteSpf(common + "/Northvale/Pixora/nvM1.spf", VersionedText("1.0", "spf"));
    CScannerProfile* profile = OpenWithDeviceInfo(std::nullopt);
    EXPECT_EQ(Origin(profile), "spf");
    EXPECT_TRUE(
        Logged("SPF from CommonFilesDir: " + common + "/Northvale/Pixora/nvM1.spf load succeeded"));
    EXPECT_TRUE(
        Logged("SPF from CommonFilesDir: " + common + "/Northvale/Pixora/nvM1.dll load failed"));
    EXPECT_EQ(CompanionDword("ResolveCalls"), std::nullopt);
    EXPECT_EQ(LogText().find("SPF from ContextMgr"), std::string::npos);
    EXPECT_EQ(LogText().find("SPF from InstallRegPath"), std::string::npos);
}

TEST_F(ScannerProfileTest, FailedQueryMovesOnToCommonFiles) {
    SetInstallLocation(kRegPath, "M1", install_.c_str());
    WriteSpf(install_ + "/nvM1.spf", VersionedText("1.0", "spf"));
    // The file in the install directory is a decoy: the failed query hides its location. If it
    // were found, the search would stop there and the origin would be "spf" instead of "dll".
    SetCompanionDword("QueryResult", static_cast<DWORD>(E_ACCESSDENIED));
    const std::string common = dir_.path() + "/common/";
    std::filesystem::create_directories(common + "Northvale/Pixora");
    SetCommonFilesDirectory(common);
    WriteDll(common + "Northvale/Pixora/nvM1.dll", kBase, VersionedText("1.0", "dll"));
    CScannerProfile* profile = OpenWithDeviceInfo(std::nullopt);
    EXPECT_EQ(Origin(profile), "dll");
    EXPECT_EQ(CompanionDword("QueryCalls"), 1u);
}

TEST_F(ScannerProfileTest, InstallDirectoryFoundSkipsTheOtherDirectories) {
    // The trailing separator must not be doubled: the expected log line has a single one before
    // nvM1.spf.
    SetInstallLocation(kRegPath, "M1", (install_ + "/").c_str());
    WriteSpf(install_ + "/nvM1.spf", VersionedText("1.0", "spf"));
    SetCommonFilesDirectory(dir_.path());
    CScannerProfile* profile = OpenWithDeviceInfo(std::nullopt);
    EXPECT_EQ(Origin(profile), "spf");
    EXPECT_TRUE(
        Logged("SPF from InstallRegPath/IniLocation: " + install_ + "/nvM1.spf load succeeded"));
    EXPECT_EQ(LogText().find("SPF from CommonFilesDir"), std::string::npos);
}

TEST_F(ScannerProfileTest, DeviceDataDoesNotStopTheFileSearch) {
    SetInstallLocation(kRegPath, "M1", install_.c_str());
    WriteSpf(install_ + "/nvM1.spf", VersionedText("1.0", "spf"));
    CScannerProfile* profile = OpenWithDeviceInfo(VersionedText("1.0", "device"));
    EXPECT_EQ(Origin(profile), "device");
    EXPECT_TRUE(
        Logged("SPF from InstallRegPath/IniLocation: " + install_ + "/nvM1.spf load succeeded"));
}

TEST_F(ScannerProfileTest, ContextDirectoryFromContextMgr) {
    SetContextDirectory(install_);
    WriteDll(install_ + "/nvM1.dll", kBase, VersionedText("1.0", "dll"));
    CScannerProfile* profile = OpenWithContext(u"ctx-7");
    EXPECT_EQ(Origin(profile), "dll");
    EXPECT_EQ(CompanionString("ResolvedContext"), "ctx-7");
    EXPECT_EQ(CompanionString("ResolvedVariable"), "$ProdClassDataDir$");
    EXPECT_TRUE(Logged("SPF from ContextMgr: " + install_ + "/nvM1.spf load failed"));
    EXPECT_TRUE(Logged("SPF from ContextMgr: " + install_ + "/nvM1.dll load succeeded"));
    EXPECT_EQ(CompanionDword("QueryCalls"), std::nullopt);  // no device record: no install step
    EXPECT_EQ(LogText().find("SPF from CommonFilesDir"), std::string::npos);
}

TEST_F(ScannerProfileTest, ContextMgrThatCannotBeCreatedStillLogsBothLines) {
    UnregisterContextMgr();
    CScannerProfile* profile = OpenWithContext(u"ctx-7", VersionedText("1.0", "device"));
    EXPECT_EQ(Origin(profile), "device");
    EXPECT_TRUE(Logged("SPF from ContextMgr:  load failed"));
    const std::string log = LogText();
    // With no path built, the lines for the .spf and the .dll read the same, with two spaces where
    // the path would be. Searching again from first + 1 shows that the line occurs twice.
    const size_t first = log.find("SPF from ContextMgr:  load failed");
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(log.find("SPF from ContextMgr:  load failed", first + 1), std::string::npos);
}

// With both a device record and a context name, a ContextMgr step that builds no paths of its
// own reports the ones the install step built.
TEST_F(ScannerProfileTest, ContextMgrLinesNameThePathsBuiltLast) {
    SetInstallLocation(kRegPath, "M1", install_.c_str());
    UnregisterContextMgr();
    devInfo_ = DeviceInfo(u"M1");
    CScannerProfile* profile = CScannerProfile::GetInstance(kBase, &devInfo_, u"ctx-7", nullptr, 0);
    EXPECT_EQ(Origin(profile), "none");
    EXPECT_TRUE(Logged("SPF from ContextMgr: " + install_ + "/nvM1.spf load failed"));
    EXPECT_TRUE(Logged("SPF from ContextMgr: " + install_ + "/nvM1.dll load failed"));
}

TEST_F(ScannerProfileTest, FailedResolveLogsBothLinesWithEmptyPaths) {
    // The ContextMgr is reached and refuses, ResolveCalls being 1. No device record means no
    // install step ran before, so there is no earlier path to report and both lines come out with
    // an empty one.
    SetCompanionDword("ResolveResult", static_cast<DWORD>(E_FAIL));
    CScannerProfile* profile = OpenWithContext(u"ctx-7");
    EXPECT_EQ(Origin(profile), "none");
    EXPECT_EQ(CompanionDword("ResolveCalls"), 1u);
    EXPECT_TRUE(Logged("SPF from ContextMgr:  load failed"));
    EXPECT_TRUE(Logged("Failed load of SPF data from all sources"));
}

TEST_F(ScannerProfileTest, SecondInstanceIgnoresItsArguments) {
    CScannerProfile* first = OpenWithDeviceInfo(VersionedText("1.0", "device"));
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(CScannerProfile::BaseName(), kBase);
    // At 5.0 this text would beat the first one's 1.0, so the unchanged origin shows that the
    // arguments were ignored and no second selection took place.
    const std::string other = VersionedText("5.0", "spf");
    CScannerProfile* second =
        CScannerProfile::GetInstance("nvOther", nullptr, nullptr, other.c_str(), 0);
    EXPECT_EQ(second, first);
    EXPECT_EQ(Origin(second), "device");
    EXPECT_STREQ(CScannerProfile::BaseName(), kBase);

    CScannerProfile::ReleaseInstance();
    EXPECT_STREQ(CScannerProfile::BaseName(), "");
    CScannerProfile* third = CScannerProfile::GetInstance(
        "nvOther", nullptr, nullptr, other.c_str(), static_cast<DWORD>(other.size() + 1));
    ASSERT_NE(third, nullptr);
    // Origin reports the marker inside the text and not the channel it came through: this text was
    // passed as device data but is tagged "spf".
    EXPECT_EQ(Origin(third), "spf");
    EXPECT_STREQ(CScannerProfile::BaseName(), "nvOther");
}

TEST_F(ScannerProfileTest, OverlongBaseNameIsCutToTheStore) {
    const std::string longName(400, 'n');
    CScannerProfile* profile =
        CScannerProfile::GetInstance(longName.c_str(), nullptr, nullptr, nullptr, 0);
    ASSERT_NE(profile, nullptr);
    // One place of the store goes to the terminating NUL. The 400 characters must stay above
    // kBaseNameStore - 1, or nothing is cut and the limit goes untested.
    EXPECT_EQ(std::string(CScannerProfile::BaseName()), longName.substr(0, kBaseNameStore - 1));
}

TEST_F(ScannerProfileTest, ReleaseWithoutInstanceIsHarmless) {
    CScannerProfile::ReleaseInstance();
    CScannerProfile::ReleaseInstance();
}

// ---- Separator rules
// ----------------------------------------------------------------------------------

struct SeparatorCase {
    const char* directory;
    // If true, a directory without any separator is left as it is, so that it acts as a plain
    // prefix of the file name.
    bool onlyWhenItHasOne;
    const char* expected;
};

class SeparatorTest : public testing::TestWithParam<SeparatorCase> {};

TEST_P(SeparatorTest, PreparesTheDirectory) {
    EXPECT_EQ(WithProfileSeparator(GetParam().directory, GetParam().onlyWhenItHasOne),
              GetParam().expected);
}

// The added separator copies the last one in the directory: "C:\\x/y" gets "/" and "a/b\\c" gets
// "\\". A directory with none gets "/" when the flag is false, so "Prof" becomes "Prof/", and
// stays "Prof" when it is true.
INSTANTIATE_TEST_SUITE_P(
    Cases, SeparatorTest,
    testing::Values(
        // IniLocation and CommonFilesDir: only a directory that uses a separator gets one.
        SeparatorCase{"C:\\Prof", true, "C:\\Prof\\"},
        SeparatorCase{"C:\\Prof\\", true, "C:\\Prof\\"}, SeparatorCase{"Prof", true, "Prof"},
        SeparatorCase{"/opt/prof", true, "/opt/prof/"},
        SeparatorCase{"/opt/prof/", true, "/opt/prof/"}, SeparatorCase{"/", true, "/"},
        SeparatorCase{"C:\\x/y", true, "C:\\x/y/"}, SeparatorCase{"a/b\\c", true, "a/b\\c\\"},
        SeparatorCase{"", true, ""},
        // ContextMgr: every directory not ending with a separator gets one.
        SeparatorCase{"Prof", false, "Prof/"}, SeparatorCase{"/data", false, "/data/"},
        SeparatorCase{"/data/", false, "/data/"}, SeparatorCase{"C:\\Data", false, "C:\\Data\\"},
        SeparatorCase{"C:\\Data\\", false, "C:\\Data\\"}, SeparatorCase{"", false, ""}));

TEST_F(ScannerProfileTest, IniLocationWithoutSeparatorIsJoinedDirectly) {
    // "prefix-" holds no separator, so the base name follows it directly; being relative, it is
    // looked for in the current directory.
    const std::string previous = std::filesystem::current_path();
    std::filesystem::current_path(install_);
    SetInstallLocation(kRegPath, "M1", "prefix-");
    WriteSpf(install_ + "/prefix-nvM1.spf", VersionedText("1.0", "spf"));
    CScannerProfile* profile = OpenWithDeviceInfo(std::nullopt);
    // Restored before the checks, because the working directory is shared by the whole process and
    // a later test with a relative path would start from this one's.
    std::filesystem::current_path(previous);
    EXPECT_EQ(Origin(profile), "spf");
    EXPECT_TRUE(Logged("SPF from InstallRegPath/IniLocation: prefix-nvM1.spf load succeeded"));
}

}  // namespace
}  // namespace wren::profile
