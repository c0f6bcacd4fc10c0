// The born-on date of a scanner: the day it was first used with this software. It is kept in two
// places, device value 8 (through IDeviceValues) and a REG_DWORD per model under
// HKEY_LOCAL_MACHINE\SOFTWARE\Northvale\BOD; CNVSWBornOnDate reconciles the two, the device's copy
// winning whenever it exists. The keeper holds no date of its own: every operation reads afresh.
#pragma once

#include <optional>
#include <string>

#include "platform/com.h"

struct IDeviceValues;

namespace wren::bod {

struct Date {
    WORD year = 0;
    WORD month = 0;
    WORD day = 0;
    friend bool operator==(const Date&, const Date&) = default;
};

// Month 1 .. 12, day 1 .. 31, year 2000 .. 2100 (the day is not checked against the month).
bool IsValid(const Date& date);

// The three packings into 32 bits.
DWORD PackRegistry(const Date& date);  // (month << 24) | (day << 16) | year
Date UnpackRegistry(DWORD value);
DWORD PackDevice(const Date& date);  // (year << 16) | (day << 8) | month
Date UnpackDevice(DWORD value);
DWORD PackInterface(const Date& date);  // (year << 16) | (month << 8) | day

// Day of the year, 1 for 1 January, Gregorian leap years.
int DayOfYear(const Date& date);
// "YYDDD": the year minus 1990 with at least two digits, the day of the year with three.
std::string DateCode(const Date& date);

// Today's local date on the platform clock.
Date Today();

constexpr const char kRegistryKey[] = "SOFTWARE\\Northvale\\BOD";
constexpr DWORD kDeviceValueId = 8;

}  // namespace wren::bod

class CNVSWBornOnDate {
  public:
    // `modelNumber` names the registry value; `pDeviceValues` may be null (no device copy).
    CNVSWBornOnDate(const char* modelNumber, IDeviceValues* pDeviceValues, DWORD hConnection);
    virtual ~CNVSWBornOnDate();
    CNVSWBornOnDate(const CNVSWBornOnDate&) = delete;
    CNVSWBornOnDate& operator=(const CNVSWBornOnDate&) = delete;

    // Makes both copies agree; TRUE when the writes it needed succeeded.
    virtual BOOL Reconcile();
    // *pDate = 0, then the device's date in the interface packing when present and valid.
    virtual BOOL GetBornOnDate(DWORD* pDate);
    virtual BOOL GetDeviceDateCode(std::string& code);
    // TRUE, after writing today's date when the registry held no valid one.
    virtual BOOL EnsureRegistryDate();
    virtual BOOL GetRegistryDateCode(std::string& code);

  private:
    // `storedAsDword`: the value is a REG_DWORD, as WriteRegistryDate leaves it.
    std::optional<wren::bod::Date> ReadRegistryDate(bool* storedAsDword = nullptr) const;
    bool WriteRegistryDate(const wren::bod::Date& date) const;
    std::optional<wren::bod::Date> ReadDeviceDate() const;
    bool WriteDeviceDate(const wren::bod::Date& date) const;

    std::string m_modelNumber;
    wren::ComPtr<IDeviceValues> m_pDeviceValues;
    DWORD m_hConnection;
};
