/*
 * Keeps a device's date in two places, a registry value named after the model number and a value
 * held by the device, and derives a short date code from either. Each place packs the date into a
 * DWORD in its own order, so values are always unpacked into a Date and packed again on the way
 * from one to the other. A stored date that fails the range check counts as absent. Reconcile
 * brings the two places into line, with the device's date taking precedence, while the getters
 * read one place each.
 */
#include "driver/born_on_date.h"

#include <cstdio>

#include "platform/clock.h"
#include "platform/registry.h"
#include "toolkit/heron.h"

namespace wren::bod {

// Each field is checked on its own. An all-zero date fails, so an empty value reads as no date.
bool IsValid(const Date& date) {
    return date.month >= 1 && date.month <= 12 && date.day >= 1 && date.day <= 31 &&
           date.year >= 2000 && date.year <= 2100;
}

// Month, day, year from the top: 5 March 2012 is 0x030507DC.
DWORD PackRegistry(const Date& date) {
    return (DWORD(date.month & 0xFF) << 24) | (DWORD(date.day & 0xFF) << 16) | date.year;
}

Date UnpackRegistry(DWORD value) {
    return Date{WORD(value & 0xFFFF), WORD(value >> 24), WORD((value >> 16) & 0xFF)};
}

// Year, day, month from the top: 5 March 2012 is 0x07DC0503.
DWORD PackDevice(const Date& date) {
    return (DWORD(date.year) << 16) | (DWORD(date.day & 0xFF) << 8) | (date.month & 0xFF);
}

Date UnpackDevice(DWORD value) {
    return Date{WORD(value >> 16), WORD(value & 0xFF), WORD((value >> 8) & 0xFF)};
}

// Year, month, day: 0x07DC0305 for 5 March 2012. Month and day are swapped against the device's
// layout, so a device value cannot be passed on as it is.
DWORD PackInterface(const Date& date) {
    return (DWORD(date.year) << 16) | (DWORD(date.month & 0xFF) << 8) | (date.day & 0xFF);
}

int DayOfYear(const Date& date) {
    const int month = date.month;
    const int day = date.day;
    if (month >= 3) {
        const int year = date.year;
        const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        // The integer division yields the days in the full months since March: 0 for March, 31 for
        // April, 275 for December. The 59 stands for January and February, so 5 March 2012 is 0 +
        // 5 + 59 + 1 = 65.
        return (153 * month - 457) / 5 + day + 59 + (leap ? 1 : 0);
    }
    // January gives 306 and February 337 before the 306 is taken off, leaving 0 and 31 days ahead
    // of the month. A leap day comes later and needs no term.
    return (153 * month + 1379) / 5 + day - 306;
}

std::string DateCode(const Date& date) {
    // Zero padding to two and three digits; a three-digit year (2090 on) gives six characters.
    char text[32];
    // 5 March 2012 gives 22 and 65, hence "22065".
    std::snprintf(text, sizeof text, "%02d%03d", int(date.year) - 1990, DayOfYear(date));
    return text;
}

Date Today() {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    return Date{now.wYear, now.wMonth, now.wDay};
}

}  // namespace wren::bod

using wren::bod::Date;

CNVSWBornOnDate::CNVSWBornOnDate(const char* modelNumber, IDeviceValues* pDeviceValues,
                                 DWORD hConnection)
    : m_modelNumber(modelNumber ? modelNumber : ""),
      m_pDeviceValues(pDeviceValues),
      m_hConnection(hConnection) {}

CNVSWBornOnDate::~CNVSWBornOnDate() = default;

std::optional<Date> CNVSWBornOnDate::ReadRegistryDate(bool* storedAsDword) const {
    std::optional<Date> date;
    bool dword = false;
    // The key and its value in one read of the store.
    wren::RunRegistryTransaction([&]() -> HRESULT {
        // Cleared inside the lambda, so that a repeated run cannot keep a result from an earlier
        // one.
        date.reset();
        dword = false;
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, wren::bod::kRegistryKey, 0, KEY_READ, &key) !=
            ERROR_SUCCESS)
            return S_OK;
        wren::RegKey owner(key);
        DWORD value = 0;
        DWORD size = sizeof value;
        DWORD type = REG_NONE;
        if (RegQueryValueExA(key, m_modelNumber.c_str(), nullptr, &type,
                             reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS)
            return S_OK;
        // The type is reported, not enforced: a four-byte REG_BINARY still yields its date, but
        // with false here, which makes Reconcile write it again as a REG_DWORD. Data longer than
        // four bytes fails the query and counts as absent.
        dword = type == REG_DWORD && size == sizeof value;
        const Date stored = wren::bod::UnpackRegistry(value);
        if (wren::bod::IsValid(stored))
            date = stored;
        return S_OK;
    });
    if (storedAsDword)
        *storedAsDword = dword;
    return date;
}

bool CNVSWBornOnDate::WriteRegistryDate(const Date& date) const {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, wren::bod::kRegistryKey, 0, nullptr,
                        REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return false;
    wren::RegKey owner(key);
    const DWORD value = wren::bod::PackRegistry(date);
    if (RegSetValueExA(key, m_modelNumber.c_str(), 0, REG_DWORD,
                       reinterpret_cast<const BYTE*>(&value), sizeof value) != ERROR_SUCCESS)
        return false;
    owner.Close();
    return true;
}

// No device interface, a failed read and an unusable date all give the same empty result, so
// callers cannot tell them apart.
std::optional<Date> CNVSWBornOnDate::ReadDeviceDate() const {
    if (!m_pDeviceValues)
        return std::nullopt;
    DWORD value = 0;
    DWORD status = 0;  // the keeper's status codes never reach the driver's
    if (FAILED(
            m_pDeviceValues->ReadValue(m_hConnection, wren::bod::kDeviceValueId, &value, &status)))
        return std::nullopt;
    const Date date = wren::bod::UnpackDevice(value);
    if (date.year == 0 && date.month == 0 && date.day == 0)
        return std::nullopt;
    if (!wren::bod::IsValid(date))
        return std::nullopt;
    return date;
}

bool CNVSWBornOnDate::WriteDeviceDate(const Date& date) const {
    if (!m_pDeviceValues)
        return false;
    DWORD status = 0;
    return SUCCEEDED(m_pDeviceValues->WriteValue(m_hConnection, wren::bod::kDeviceValueId,
                                                 wren::bod::PackDevice(date), &status));
}

// The device's date wins and is copied to the registry; failing that, the registry's goes to the
// device; with neither, today goes to both. TRUE means that every write needed succeeded.
BOOL CNVSWBornOnDate::Reconcile() {
    bool registryIsDword = false;
    const std::optional<Date> registry = ReadRegistryDate(&registryIsDword);
    const std::optional<Date> device = ReadDeviceDate();
    if (device) {
        // Stored already as the device has it: every open of the same device finds it so.
        if (registry && registryIsDword &&
            wren::bod::PackRegistry(*registry) == wren::bod::PackRegistry(*device))
            return TRUE;
        return WriteRegistryDate(*device) ? TRUE : FALSE;
    }
    if (registry)
        return WriteDeviceDate(*registry) ? TRUE : FALSE;
    const Date today = wren::bod::Today();
    // Keeps a clock set outside 2000 to 2100 from being stored as the date.
    if (!wren::bod::IsValid(today))
        return FALSE;
    // Both writes run before the results are combined; a direct && would skip the device after a
    // registry failure.
    const bool registryWritten = WriteRegistryDate(today);
    const bool deviceWritten = WriteDeviceDate(today);
    return registryWritten && deviceWritten ? TRUE : FALSE;
}

// Asks the device alone, with no fallback to the registry. After a failure *pDate is 0.
BOOL CNVSWBornOnDate::GetBornOnDate(DWORD* pDate) {
    if (!pDate)
        return FALSE;
    *pDate = 0;
    const std::optional<Date> device = ReadDeviceDate();
    if (!device)
        return FALSE;
    *pDate = wren::bod::PackInterface(*device);
    return TRUE;
}

// On FALSE, code keeps its previous content.
BOOL CNVSWBornOnDate::GetDeviceDateCode(std::string& code) {
    const std::optional<Date> device = ReadDeviceDate();
    if (!device)
        return FALSE;
    code = wren::bod::DateCode(*device);
    return TRUE;
}

// Touches just the registry, so it works without a device interface. A valid date is left alone,
// and the result is TRUE whether or not the write succeeded.
BOOL CNVSWBornOnDate::EnsureRegistryDate() {
    if (ReadRegistryDate())
        return TRUE;
    WriteRegistryDate(wren::bod::Today());
    return TRUE;
}

// Reads the registry afresh, so it finds a date that EnsureRegistryDate has just written. Without
// a valid one, code is left unchanged.
BOOL CNVSWBornOnDate::GetRegistryDateCode(std::string& code) {
    const std::optional<Date> registry = ReadRegistryDate();
    if (!registry)
        return FALSE;
    code = wren::bod::DateCode(*registry);
    return TRUE;
}
