// Device values as the device's own memory: the values file is read as a stream of "number
// value" pairs, and what another writer put there is seen by the next read, except while this
// device's lock is held by a connection (writers then wait for it).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "sim/virtual_device.h"
#include "tests/sim/sim_fixture.h"

namespace wren::sim::test {
namespace {

class DeviceValuesTest : public VirtualScannerTest {
  protected:
    // Opens a device of its own description; its values file exists after a first write.
    Device OpenDevice(bool requireLock) {
        description =
            WriteDescription(std::string(R"({"model": "DV-1", "id": "dv-test", "requireLock": )") +
                             (requireLock ? "true" : "false") +
                             R"(, "deviceValues": {"values": {"1": 41, "20": 5}}})");
        Device d = Open(description);
        values = d.as<IDeviceValues>();
        EXPECT_EQ(S_OK, d.scanner->Lock(d.h, 0, 1000, &d.status));
        EXPECT_EQ(S_OK, values->WriteValue(d.h, 8, 1, &d.status));
        EXPECT_EQ(S_OK, d.scanner->Unlock(d.h, &d.status));
        for (const auto& e : std::filesystem::directory_iterator(StateDirectory()))
            if (e.path().extension() == ".values")
                valuesFile = e.path().string();
        EXPECT_FALSE(valuesFile.empty());
        return d;
    }
    // Another writer's whole new file, renamed into place as the device writes it.
    void WriteFile(const std::string& text) {
        const std::string temporary = valuesFile + ".other";
        std::ofstream(temporary) << text;
        std::filesystem::rename(temporary, valuesFile);
    }
    DWORD Read(Device& d, DWORD id) {
        DWORD v = 0xDEAD;
        EXPECT_EQ(S_OK, values->ReadValue(d.h, id, &v, &d.status)) << id;
        return v;
    }

    std::string description;
    ComPtr<IDeviceValues> values;
    std::string valuesFile;
};

TEST_F(DeviceValuesTest, FileIsReadAsPairsUpToTheFirstThatDoesNotRead) {
    Device d = OpenDevice(false);
    const std::map<DWORD, DWORD> initial = {{1, 41}, {8, 0}, {20, 5}};
    for (const char* text :
         {"8 7\n", "1 2\n8 3\n20 4\n", "  8\t\t9  \n\n", "8 7 1\n", "8 x\n1 3\n", "1 3 junk 8 4\n",
          "8 -1\n1 2\n", "-8 1\n1 2\n", "+8 +6\n", "8 4294967296\n1 2\n",
          "8 99999999999999999999 1 2", "1 2 1 3\n", "8 0x10\n", "", "\n"}) {
        WriteFile(text);
        // What a stream's >> makes of the same text.
        std::map<DWORD, DWORD> expected = initial;
        std::istringstream in(text);
        unsigned long long id = 0, value = 0;
        while (in >> id >> value)
            if (id <= 0xFFFFFFFFull && value <= 0xFFFFFFFFull)
                expected[static_cast<DWORD>(id)] = static_cast<DWORD>(value);
        for (const auto& [number, want] : expected)
            EXPECT_EQ(want, Read(d, number)) << "value " << number << " of '" << text << "'";
    }
}

TEST_F(DeviceValuesTest, ChangesOfOthersAreSeenByTheNextReadOutsideTheLock) {
    Device d = OpenDevice(true);
    EXPECT_EQ(1u, Read(d, 8));
    WriteFile("8 2\n");
    EXPECT_EQ(2u, Read(d, 8)) << "no lock held: read again";
    ASSERT_EQ(S_OK, d.scanner->Lock(d.h, 0, 1000, &d.status));
    EXPECT_EQ(2u, Read(d, 8));
    ASSERT_EQ(S_OK, values->WriteValue(d.h, 8, 3, &d.status));
    EXPECT_EQ(3u, Read(d, 8)) << "its own write is seen at once";
    EXPECT_EQ(41u, Read(d, 1));
    ASSERT_EQ(S_OK, d.scanner->Unlock(d.h, &d.status));
    WriteFile("8 4\n1 6\n");
    ASSERT_EQ(S_OK, d.scanner->Lock(d.h, 0, 1000, &d.status));
    EXPECT_EQ(4u, Read(d, 8)) << "taken again: read again";
    EXPECT_EQ(6u, Read(d, 1));
    ASSERT_EQ(S_OK, d.scanner->Unlock(d.h, &d.status));
}

TEST_F(DeviceValuesTest, DeviceWritableWithoutTheLockReadsTheFileEveryTime) {
    Device d = OpenDevice(false);
    ASSERT_EQ(S_OK, d.scanner->Lock(d.h, 0, 1000, &d.status));
    EXPECT_EQ(1u, Read(d, 8));
    WriteFile("8 2\n");
    EXPECT_EQ(2u, Read(d, 8)) << "others may write without the lock";
    ASSERT_EQ(S_OK, d.scanner->Unlock(d.h, &d.status));
}

TEST_F(DeviceValuesTest, ClosingWhileLockedLetsTheNextHolderReadAgain) {
    Device d = OpenDevice(true);
    DWORD second = 0;
    ASSERT_EQ(S_OK, d.scanner->Open(W(description).c_str(), H_IO_USB, &second, &d.status));
    ASSERT_EQ(S_OK, d.scanner->Lock(d.h, 0, 1000, &d.status));
    EXPECT_EQ(1u, Read(d, 8));
    ASSERT_EQ(S_OK, d.scanner->Close(d.h, &d.status)) << "closed without Unlock";
    WriteFile("8 7\n");
    d.h = second;
    ASSERT_EQ(S_OK, d.scanner->Lock(d.h, 0, 1000, &d.status));
    EXPECT_EQ(7u, Read(d, 8));
    ASSERT_EQ(S_OK, d.scanner->Unlock(d.h, &d.status));
}

}  // namespace
}  // namespace wren::sim::test
