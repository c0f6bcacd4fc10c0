// Driver tests against the virtual scanner: the driver module and the virtual scanner registered
// in a fresh registry, devices described by JSON files of the test's own (each with a journal
// file, so the test sees every toolkit call the driver made), and a fake clock.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "sim/sim.h"
#include "tests/driver/driver_fixture.h"

namespace wren::test {

inline const std::string kVirtualScannerPath = WREN_SIM_PATH;

inline SYSTEMTIME TestLocalTime(WORD year, WORD month, WORD day) {
    SYSTEMTIME t{};
    t.wYear = year;
    t.wMonth = month;
    t.wDay = day;
    t.wHour = 9;
    return t;
}

class VirtualDeviceTest : public DriverModuleTest {
  protected:
    VirtualDeviceTest() : clock_(TestLocalTime(2006, 2, 1)), clockOverride_(clock_) {}

    void SetUp() override {
        DriverModuleTest::SetUp();
        ASSERT_EQ(wren::RegisterServerLibrary(kVirtualScannerPath), S_OK);
        // Device files are named relative to the test's folder, so that a name fits the model
        // number of a device record (the virtual scanner takes the device name as the model).
        previousDirectory_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_.path());
    }
    void TearDown() override { std::filesystem::current_path(previousDirectory_); }

    // A device of the test's own, described by `json`; its journal goes to journalPath_.
    std::string Device(const std::string& json) {
        nlohmann::json description = nlohmann::json::parse(json);
        description["journalFile"] = journalPath_;
        const std::string name = "d" + std::to_string(++devices_) + ".json";
        std::ofstream(dir_.file(name)) << description.dump(2);
        return name;
    }

    // Opens through a device record, as an application that enumerated the device does.
    HRESULT Open(IWren16* driver, const std::string& device, USHORT ioType = 1) {
        SCAN_DEV_INFO_EX info = Record(device, ioType);
        return driver->initDriver2(&info);
    }
    static SCAN_DEV_INFO_EX Record(const std::string& device, USHORT ioType = 1) {
        const std::u16string name = wren::Utf8ToUtf16(device);
        SCAN_DEV_INFO_EX info{};
        std::copy(name.begin(), name.end(), info.wszFriendlyName);
        std::copy(name.begin(), name.end(), info.wszDevName);
        std::copy_n(name.begin(), std::min<size_t>(name.size(), 15), info.wszModelNumber);
        info.wIOType = ioType;
        info.clsidHeron = CLSID_VirtualScanner;
        return info;
    }
    // Opens with initDriver directly.
    HRESULT OpenDirect(IWren16* driver, const std::string& device, USHORT ioType = 1) {
        std::u16string name = wren::Utf8ToUtf16(device);
        std::u16string model = name;
        return driver->initDriver(CLSID_VirtualScanner, name.data(), ioType, model.data());
    }

    std::vector<wren::sim::JournalEntry> Journal() const {
        std::ifstream in(journalPath_, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        return wren::sim::ParseJournal(text);
    }
    std::vector<std::string> Operations() const { return wren::sim::OperationNames(Journal()); }
    void ClearJournal() { std::ofstream(journalPath_, std::ios::trunc); }

    // How often `operation` appears in the journal.
    int Count(const std::string& operation) const {
        int n = 0;
        for (const std::string& op : Operations()) n += op == operation;
        return n;
    }

    wren::FakeClock clock_;
    wren::ScopedClockOverride clockOverride_;
    std::string journalPath_ = dir_.file("journal.txt");
    int devices_ = 0;
    std::filesystem::path previousDirectory_;
};

}  // namespace wren::test
