// The born-on date keeper: packings, date codes, and the reconciliation of the registry copy with
// the device copy (device value 8), with the clock and the registry replaced.
#include "driver/born_on_date.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>

#include "platform/clock.h"
#include "platform/registration_record.h"
#include "platform/registry.h"
#include "tests/driver/fake_device_values.h"
#include "tests/support/test_support.h"

namespace {

using wren::bod::Date;

// The hour is fixed at 10 and the remaining fields, the day of the week among them, stay zero; the
// tests use only year, month and day.
SYSTEMTIME LocalDate(WORD year, WORD month, WORD day) {
    SYSTEMTIME t{};
    t.wYear = year;
    t.wMonth = month;
    t.wDay = day;
    t.wHour = 10;
    return t;
}

// With 2004 = 0x07D4, March = 0x03 and the 15th = 0x0F, the registry form is month, day, year; the
// device form is year, day, month; the interface form is year, month, day. Device and interface
// forms differ only in the two low bytes, so mixing them up can still give a plausible date.
TEST(BornOnDatePacking, FifteenthOfMarch2004InEachPacking) {
    const Date date{2004, 3, 15};
    EXPECT_EQ(wren::bod::PackRegistry(date), 0x030F07D4u);
    EXPECT_EQ(wren::bod::PackDevice(date), 0x07D40F03u);
    EXPECT_EQ(wren::bod::PackInterface(date), 0x07D4030Fu);
    EXPECT_EQ(wren::bod::UnpackRegistry(0x030F07D4u), date);
    EXPECT_EQ(wren::bod::UnpackDevice(0x07D40F03u), date);
}

TEST(BornOnDatePacking, Validity) {
    struct Case {
        Date date;
        bool valid;
    };
    // Both ends of each range: years 2000 to 2100, months 1 to 12 and days 1 to 31 are accepted,
    // and the values just outside are not.
    const Case cases[] = {
        {{2000, 1, 1}, true},   {{2100, 12, 31}, true},
        {{1999, 6, 1}, false},  {{2101, 6, 1}, false},
        {{2004, 13, 1}, false}, {{2004, 0, 1}, false},
        {{2004, 2, 0}, false},  {{2004, 2, 32}, false},
        {{2004, 2, 31}, true},  // the day is not checked against the month
    };
    for (const Case& c : cases)
        EXPECT_EQ(wren::bod::IsValid(c.date), c.valid)
            << c.date.year << "-" << c.date.month << "-" << c.date.day;
}

// The code is the year minus 1990 followed by the day of the year in three digits. For 2004-03-01
// that is 14 and 31 + 29 + 1 = 61, hence "14061"; for 2090-01-09 it is 100 and 009. The year part
// is not padded or cut, so the code grows to six characters from 2090 on.
TEST(BornOnDatePacking, DateCodes) {
    struct Case {
        Date date;
        int dayOfYear;
        const char* code;
    };
    const Case cases[] = {
        {{2004, 3, 1}, 61, "14061"},      // leap year
        {{2005, 3, 1}, 60, "15060"},      //
        {{2001, 1, 5}, 5, "11005"},       //
        {{2006, 2, 1}, 32, "16032"},      //
        {{2000, 12, 31}, 366, "10366"},   // 2000 is a leap year
        {{2100, 12, 31}, 365, "110365"},  // 2100 is not; three-digit year part
        {{2090, 1, 9}, 9, "100009"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wren::bod::DayOfYear(c.date), c.dayOfYear) << c.code;
        EXPECT_EQ(wren::bod::DateCode(c.date), c.code);
    }
}

// A fresh registry, a fixed local date and a device whose value 8 the test controls.
class BornOnDateTest : public ::testing::Test {
  protected:
    // Today is 2006-02-01 in every test that does not set the clock itself. The override refers to
    // clock_, so clock_ must stay declared before it: members are built in that order and
    // destroyed in reverse.
    BornOnDateTest() : clock_(LocalDate(2006, 2, 1)), clockOverride_(clock_) {}

    // The value is named after the model, under the key the keeper uses. A failing ASSERT leaves
    // only this helper, not the test that called it.
    void SetRegistryValue(DWORD value) {
        wren::RegKey key;
        ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, wren::bod::kRegistryKey), ERROR_SUCCESS);
        ASSERT_EQ(key.SetDword(kModel, value), ERROR_SUCCESS);
    }
    // Empty both when the key does not exist and when it holds no DWORD for the model.
    std::optional<DWORD> RegistryValue() {
        wren::RegKey key;
        if (key.Open(HKEY_LOCAL_MACHINE, wren::bod::kRegistryKey) != ERROR_SUCCESS)
            return std::nullopt;
        return key.GetDword(kModel);
    }

    static constexpr const char* kModel = "mdl07";
    wren::test::ScopedRegistry registry_;
    wren::FakeClock clock_;
    wren::ScopedClockOverride clockOverride_;
    wren::ComPtr<FakeDeviceValues> device_{new FakeDeviceValues, false};
};

TEST_F(BornOnDateTest, RegistryDateIsCopiedToAnEmptyDevice) {
    SetRegistryValue(0x030F07D4);
    CNVSWBornOnDate keeper(kModel, device_.get(), 7);
    EXPECT_TRUE(keeper.Reconcile());
    EXPECT_EQ(device_->Value(8), std::optional<DWORD>(0x07D40F03u));
    // The connection number given to the constructor is passed on with the device calls.
    EXPECT_EQ(device_->LastConnection(), 7u);
    // Starts non-zero so that the result must have been written by the call.
    DWORD date = 1;
    EXPECT_TRUE(keeper.GetBornOnDate(&date));
    EXPECT_EQ(date, 0x07D4030Fu);
}

TEST_F(BornOnDateTest, DeviceDateWinsOverADifferentRegistryDate) {
    // A valid date, so the device's copy wins by precedence and not because the registry's is
    // unusable.
    SetRegistryValue(wren::bod::PackRegistry({2010, 7, 4}));
    device_->SetValue(8, 0x07D40F03);
    CNVSWBornOnDate keeper(kModel, device_.get(), 1);
    EXPECT_TRUE(keeper.Reconcile());
    EXPECT_EQ(RegistryValue(), std::optional<DWORD>(0x030F07D4u));
    EXPECT_EQ(device_->Value(8), std::optional<DWORD>(0x07D40F03u));
}

TEST_F(BornOnDateTest, DateBothCopiesHoldAlreadyIsNotWrittenAgain) {
    // Stored as a DWORD it stays untouched; the same bytes of another type are rewritten.
    const DWORD packed = wren::bod::PackRegistry({2004, 3, 15});
    for (const DWORD type : {REG_DWORD, REG_BINARY}) {
        wren::RegKey key;
        ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, wren::bod::kRegistryKey), ERROR_SUCCESS);
        // Written through the raw call because SetDword could not store the same four bytes as
        // REG_BINARY.
        ASSERT_EQ(RegSetValueExA(key.get(), kModel, 0, type, reinterpret_cast<const BYTE*>(&packed),
                                 sizeof packed),
                  ERROR_SUCCESS);
        device_->SetValue(8, wren::bod::PackDevice({2004, 3, 15}));
        CNVSWBornOnDate keeper(kModel, device_.get(), 1);
        // Read after the set-up writes above, so that a difference can come from Reconcile alone.
        const std::uint64_t writesBefore = wren::detail::RegistryWritesOfThisThread();
        EXPECT_TRUE(keeper.Reconcile());
        // A write is expected exactly in the REG_BINARY pass: equal bytes are not enough, the type
        // has to be right too.
        EXPECT_EQ(wren::detail::RegistryWritesOfThisThread() != writesBefore, type != REG_DWORD)
            << type;
        DWORD stored = 0, storedType = REG_NONE, size = sizeof stored;
        ASSERT_EQ(RegQueryValueExA(key.get(), kModel, nullptr, &storedType,
                                   reinterpret_cast<BYTE*>(&stored), &size),
                  ERROR_SUCCESS);
        EXPECT_EQ(storedType, REG_DWORD);
        EXPECT_EQ(stored, packed);
    }
}

TEST_F(BornOnDateTest, NeitherCopyWritesTodayToBoth) {
    CNVSWBornOnDate keeper(kModel, device_.get(), 1);
    EXPECT_TRUE(keeper.Reconcile());
    EXPECT_EQ(RegistryValue(), std::optional<DWORD>(wren::bod::PackRegistry({2006, 2, 1})));
    DWORD date = 0;
    // GetBornOnDate answers from the device, so this checks the second copy: 2006-02-01 is 0x07D6,
    // 02, 01.
    EXPECT_TRUE(keeper.GetBornOnDate(&date));
    EXPECT_EQ(date, 0x07D60201u);
}

TEST_F(BornOnDateTest, NeitherCopyAndAnInvalidTodayWritesNothing) {
    // 1998 lies below the first accepted year, so today cannot serve as the date and both copies
    // stay empty.
    clock_.SetLocalTime(LocalDate(1998, 5, 5));
    CNVSWBornOnDate keeper(kModel, device_.get(), 1);
    EXPECT_FALSE(keeper.Reconcile());
    EXPECT_EQ(RegistryValue(), std::nullopt);
    EXPECT_EQ(device_->Value(8), std::nullopt);
}

TEST_F(BornOnDateTest, DeviceValuesThatHoldNoDate) {
    // 0 means no date; month 13 and year 1999 are invalid. Each leaves the registry's date to win.
    for (DWORD value : {0x00000000u, 0x07D40F0Du, 0x07CF0F03u}) {
        // Set again in each pass, so that no pass depends on what the one before left behind.
        SetRegistryValue(0x030F07D4);
        device_->SetValue(8, value);
        CNVSWBornOnDate keeper(kModel, device_.get(), 1);
        DWORD date = 5;
        // The registry holds a valid date at this point, yet the call fails: it does not fall back
        // to the registry, and it sets the output to 0.
        EXPECT_FALSE(keeper.GetBornOnDate(&date)) << std::hex << value;
        EXPECT_EQ(date, 0u);
        EXPECT_TRUE(keeper.Reconcile());
        EXPECT_EQ(device_->Value(8), std::optional<DWORD>(0x07D40F03u)) << std::hex << value;
    }
}

TEST_F(BornOnDateTest, FailingDeviceWriteFailsReconcile) {
    SetRegistryValue(0x030F07D4);
    device_->FailWrites(true);
    CNVSWBornOnDate keeper(kModel, device_.get(), 1);
    EXPECT_FALSE(keeper.Reconcile());
}

TEST_F(BornOnDateTest, FailingDeviceReadCountsAsNoDate) {
    // A valid date is stored, so the failure below can come only from the refused read.
    device_->SetValue(8, 0x07D40F03);
    device_->FailReads(true);
    CNVSWBornOnDate keeper(kModel, device_.get(), 1);
    DWORD date = 5;
    EXPECT_FALSE(keeper.GetBornOnDate(&date));
    EXPECT_EQ(date, 0u);
}

TEST_F(BornOnDateTest, WithoutDeviceValuesOnlyTheRegistryIsKept) {
    CNVSWBornOnDate keeper(kModel, nullptr, 0);
    // Today goes to the registry; the device write cannot succeed.
    EXPECT_FALSE(keeper.Reconcile());
    // The registry is written even though Reconcile reports failure, so a false result does not
    // mean that nothing changed.
    EXPECT_EQ(RegistryValue(), std::optional<DWORD>(wren::bod::PackRegistry({2006, 2, 1})));
    DWORD date = 5;
    EXPECT_FALSE(keeper.GetBornOnDate(&date));
    EXPECT_EQ(date, 0u);
}

TEST_F(BornOnDateTest, DateCodesOfBothCopies) {
    CNVSWBornOnDate keeper(kModel, device_.get(), 1);
    // On failure the string is left alone, whereas GetBornOnDate sets its output to 0.
    std::string code = "unchanged";
    EXPECT_FALSE(keeper.GetDeviceDateCode(code));
    EXPECT_FALSE(keeper.GetRegistryDateCode(code));
    EXPECT_EQ(code, "unchanged");

    device_->SetValue(8, wren::bod::PackDevice({2004, 3, 1}));
    EXPECT_TRUE(keeper.GetDeviceDateCode(code));
    EXPECT_EQ(code, "14061");

    // The device already holds 2004-03-01, but EnsureRegistryDate does not consult it: the
    // registry gets today, day 32 of 2006, hence "16032". Only Reconcile brings the copies
    // together.
    EXPECT_TRUE(keeper.EnsureRegistryDate());  // writes today
    EXPECT_TRUE(keeper.GetRegistryDateCode(code));
    EXPECT_EQ(code, "16032");

    SetRegistryValue(wren::bod::PackRegistry({2001, 1, 5}));
    EXPECT_TRUE(keeper.EnsureRegistryDate());  // keeps a valid date
    EXPECT_TRUE(keeper.GetRegistryDateCode(code));
    EXPECT_EQ(code, "11005");
}

TEST_F(BornOnDateTest, InvalidRegistryDateIsReplacedByTheDevicesDate) {
    SetRegistryValue(0x0D0107D4);  // month 13
    device_->SetValue(8, 0x07D40F03);
    CNVSWBornOnDate keeper(kModel, device_.get(), 1);
    std::string code;
    // The stored number is there but month 13 makes it invalid, so it counts as no date, just as a
    // missing value does.
    EXPECT_FALSE(keeper.GetRegistryDateCode(code));
    EXPECT_TRUE(keeper.Reconcile());
    EXPECT_EQ(RegistryValue(), std::optional<DWORD>(0x030F07D4u));
}

}  // namespace
