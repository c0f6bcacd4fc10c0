// The profile search against the device maker's stand-in components of the virtual scanner, as
// the driver meets them: install path and profile directory come from their registry keys.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/com.h"
#include "platform/registry.h"
#include "profile/scanner_profile.h"
#include "sim/companions/companion_keys.h"
#include "tests/profile/profile_test_support.h"

namespace wren::profile {
namespace {

// Runs CScannerProfile against registered companion libraries whose answers are steered by
// registry values, so a test writes its keys before it opens a profile. The shared instance is
// released in the destructor, which keeps one test's profile out of the next.
class StandInCompanionsTest : public test::ProfileTest {
  protected:
    StandInCompanionsTest() {
        // Registered after the test companions, so the stand-ins answer for both classes.
        EXPECT_EQ(RegisterServerLibrary(WREN_SIM_DEVICE_INFO_PATH), S_OK);
        EXPECT_EQ(RegisterServerLibrary(WREN_SIM_CONTEXT_MGR_PATH), S_OK);
        profiles_ = dir_.path() + "/profiles";
        std::filesystem::create_directories(profiles_);
    }
    ~StandInCompanionsTest() override { CScannerProfile::ReleaseInstance(); }

    // Returns void because ASSERT_EQ may be used only in such a function. If the key can't be
    // created, this helper ends early but the test goes on.
    static void SetString(const std::string& key, const std::string& name,
                          const std::string& value) {
        RegKey k;
        ASSERT_EQ(k.Create(HKEY_LOCAL_MACHINE, key), ERROR_SUCCESS);
        k.SetString(name, value);
    }

    std::string profiles_;
};

TEST_F(StandInCompanionsTest, InstallDirectoryOfTheModel) {
    // The lookup takes two hops: the model's key names a registry path, and the key "M1" below
    // that path holds the directory. Both values are needed to reach profiles_.
    SetString(std::string(sim::kDeviceModelsKey) + "\\M1", "InstallRegPath",
              "SOFTWARE\\Northvale\\Install");
    SetString("SOFTWARE\\Northvale\\Install\\M1", "IniLocation", profiles_);
    WriteSpf(profiles_ + "/nvM1.spf", test::VersionedText("2.0", "spf"));
    SCAN_DEV_INFO_EX info = DeviceInfo(u"M1");
    CScannerProfile* profile = CScannerProfile::GetInstance("nvM1", &info, nullptr, nullptr, 0);
    ASSERT_NE(profile, nullptr);
    double version = 0;
    EXPECT_TRUE(profile->ReadSection("VERSION", "", &version, 1));
    EXPECT_EQ(version, 2.0);
    EXPECT_TRUE(
        Logged("SPF from InstallRegPath/IniLocation: " + profiles_ + "/nvM1.spf load succeeded"));
}

TEST_F(StandInCompanionsTest, ProfileDirectoryOfTheContext) {
    SetString(std::string(sim::kContextsKey) + "\\ctx-1", "$ProdClassDataDir$", profiles_);
    WriteDll(profiles_ + "/nvM1.dll", "nvM1", test::VersionedText("3.0", "dll"));
    // With no device record the install step is left out, so the directory comes from the key of
    // context ctx-1.
    CScannerProfile* profile = CScannerProfile::GetInstance("nvM1", nullptr, u"ctx-1", nullptr, 0);
    ASSERT_NE(profile, nullptr);
    double version = 0;
    EXPECT_TRUE(profile->ReadSection("VERSION", "", &version, 1));
    EXPECT_EQ(version, 3.0);
    EXPECT_TRUE(Logged("SPF from ContextMgr: " + profiles_ + "/nvM1.dll load succeeded"));
}

}  // namespace
}  // namespace wren::profile
