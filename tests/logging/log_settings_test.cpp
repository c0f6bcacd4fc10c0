/*
 * Checks how the log settings are read from the registry, limited, and turned into a yes or no for
 * a line of a given level. Tests that need particular values fill a LogValues, pass it to
 * Configure and look at the fresh settings_ object; others write or acquire by hand, where the
 * state of the key or the count of references matters. The last test covers the lock on a path,
 * with several lock objects in one process.
 */
#include "logging/log_settings.h"

#include <gtest/gtest.h>

#include "logging/lockable_resource.h"
#include "platform/registry.h"
#include "tests/logging/log_test_support.h"

namespace {

using wren::test::kTestLogClass;
using wren::test::LogValues;

class LogSettingsTest : public wren::test::LogTest {};

TEST_F(LogSettingsTest, KeyPathHoldsTheClassIdInRegistryForm) {
    EXPECT_EQ(wren::log::SettingsKeyPath(kTestLogClass),
              "Software\\Northvale\\Pixora\\Heron\\{5B1E7C2A-93D4-4F0E-8A61-2C7D9E4B3F10}");
}

// No key exists here, yet Acquire still returns an object. The last check fails on switch and
// destination alone, as the default mask 0x80000040 would grant that level.
TEST_F(LogSettingsTest, MissingKeyGivesDefaultsAndNothingEnabled) {
    settings_ = CLogSettings::Acquire(kTestLogClass);
    ASSERT_NE(settings_, nullptr);
    EXPECT_EQ(settings_->KeyName(), "{5B1E7C2A-93D4-4F0E-8A61-2C7D9E4B3F10}");
    EXPECT_EQ(settings_->Enabled(), 0u);
    EXPECT_EQ(settings_->LevelMask(), 0x80000040u);
    EXPECT_EQ(settings_->Destinations(), 0u);
    EXPECT_EQ(settings_->LogFile(), "");
    EXPECT_EQ(settings_->RollSizeKB(), 0u);
    EXPECT_EQ(settings_->RollCount(), 1u);
    EXPECT_FALSE(settings_->HasSink());
    EXPECT_FALSE(settings_->IsEnabled(0x80000040));
}

TEST_F(LogSettingsTest, ReadsEveryValue) {
    LogValues v;
    v.enabled = 1;
    v.level = 0x90000042;
    v.destination = 3;
    v.sizeKB = 64;
    v.rollCount = 3;
    v.file = "/var/tmp/some.log";
    Configure(v);
    EXPECT_EQ(settings_->Enabled(), 1u);
    EXPECT_EQ(settings_->LevelMask(), 0x90000042u);
    EXPECT_EQ(settings_->Destinations(), 3u);
    EXPECT_EQ(settings_->RollSizeKB(), 64u);
    EXPECT_EQ(settings_->RollCount(), 3u);
    EXPECT_EQ(settings_->LogFile(), "/var/tmp/some.log");
}

struct LimitCase {
    DWORD sizeKB;
    DWORD rollCount;
    DWORD expectedSizeKB;
    DWORD expectedRollCount;
};

// A count of 0 rises to 1 and 9 falls to 5, while a size of 0 stays 0 and 10241 falls to 10240.
// The 0xFFFFFFFF row would show up a comparison that took the values as signed.
TEST_F(LogSettingsTest, RollLimits) {
    const LimitCase cases[] = {
        {0, 0, 0, 1},
        {1, 1, 1, 1},
        {1024, 5, 1024, 5},
        {10240, 6, 10240, 5},
        {10241, 9, 10240, 5},
        {50000, 2, 10240, 2},
        {0xFFFFFFFF, 0xFFFFFFFF, 10240, 5},
    };
    for (const auto& c : cases) {
        LogValues v;
        v.sizeKB = c.sizeKB;
        v.rollCount = c.rollCount;
        Configure(v);
        EXPECT_EQ(settings_->RollSizeKB(), c.expectedSizeKB) << c.sizeKB;
        EXPECT_EQ(settings_->RollCount(), c.expectedRollCount) << c.rollCount;
    }
}

struct EnableCase {
    DWORD enabled;
    DWORD destination;
    DWORD mask;
    DWORD level;
    bool expected;
};

// Each false row breaks a single condition. A switch of 7 counts as on, and destination 4 is
// enough although no sink is registered here.
TEST_F(LogSettingsTest, EnabledNeedsSwitchDestinationAndMask) {
    const EnableCase cases[] = {
        {1, 1, 0x80000040, 0x80000040, true},  {0, 1, 0x80000040, 0x80000040, false},
        {1, 0, 0x80000040, 0x80000040, false}, {1, 1, 0, 0x80000040, false},
        {1, 1, 0x80000040, 0x10000040, false}, {1, 4, 0x90000042, 0x10000002, true},
        {7, 2, 0x90000042, 0x10000040, true},
    };
    for (const auto& c : cases) {
        LogValues v;
        v.enabled = c.enabled;
        v.destination = c.destination;
        v.level = c.mask;
        Configure(v);
        EXPECT_EQ(settings_->IsEnabled(c.level), c.expected)
            << c.enabled << " " << c.destination << " " << std::hex << c.mask << " " << c.level;
    }
}

TEST_F(LogSettingsTest, LogFileOfMoreThan259CharactersIsNotRead) {
    LogValues v;
    v.file = "/" + std::string(258, 'a');  // 259 characters + terminator = 260 bytes
    Configure(v);
    EXPECT_EQ(settings_->LogFile(), *v.file);
    // One character more needs 261 bytes, and the result is an empty name, not a cut one.
    v.file = "/" + std::string(259, 'a');
    Configure(v);
    EXPECT_EQ(settings_->LogFile(), "");
}

// The first four of the eight bytes would read as 1, so a reader that ignored the size would
// report destination 1 rather than 0.
TEST_F(LogSettingsTest, ValuesOfTheWrongSizeAreIgnored) {
    // Creates the key with no values, which Open below needs.
    WriteValues({});
    wren::RegKey key;
    ASSERT_EQ(
        key.Open(HKEY_LOCAL_MACHINE, wren::log::SettingsKeyPath(kTestLogClass), KEY_ALL_ACCESS),
        ERROR_SUCCESS);
    key.SetString("LogEnabled", "1");
    const BYTE eight[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    RegSetValueExA(key.get(), "LogDestination", 0, REG_BINARY, eight, sizeof eight);
    settings_ = CLogSettings::Acquire(kTestLogClass);
    EXPECT_EQ(settings_->Enabled(), 0u);
    EXPECT_EQ(settings_->Destinations(), 0u);
}

TEST_F(LogSettingsTest, OneSharedObjectReadAgainAfterTheLastRelease) {
    LogValues v;
    v.enabled = 1;
    v.destination = 1;
    Configure(v);
    CLogSettings* second = CLogSettings::Acquire(kTestLogClass);
    EXPECT_EQ(second, settings_);
    EXPECT_EQ(CLogSettings::Current().get(), settings_);

    // Changed values are not seen while the object lives.
    v.enabled = 0;
    // Writes without a release, unlike Configure, so the live object has to keep the old switch.
    WriteValues(v);
    second->Release();
    EXPECT_EQ(CLogSettings::Current().get(), settings_);
    EXPECT_EQ(settings_->Enabled(), 1u);

    ReleaseSettings();
    EXPECT_EQ(CLogSettings::Current(), nullptr);

    settings_ = CLogSettings::Acquire(kTestLogClass);
    EXPECT_EQ(settings_->Enabled(), 0u);
}

}  // namespace

namespace {

// Both objects belong to this process, so the lock is held by an object and not by the process as
// a whole.
TEST(LockableResource, ExcludesAnotherHolderOfThePathUntilUnlocked) {
    wren::test::TempDir dir;
    const std::string path = dir.file("locked.log");
    CLockableResource first(path);
    CLockableResource second(path);
    ASSERT_TRUE(first.Lock(INFINITE));
    EXPECT_FALSE(second.Lock(0));
    first.Unlock();
    EXPECT_TRUE(second.Lock(0));
    second.Unlock();
    second.Unlock();  // a second unlock is harmless
    {
        CLockableResource scoped(path);
        ASSERT_TRUE(scoped.Lock(0));
    }  // destruction unlocks
    // Would fail if the scoped object had left the path locked.
    EXPECT_TRUE(first.Lock(0));
}

}  // namespace
