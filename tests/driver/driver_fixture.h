// What the driver tests share: a fresh registry with the driver module registered, a log file the
// driver writes every line to, and the driver object created the way an application creates it.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <wren/wren.h>
#include "platform/com.h"
#include "platform/registry.h"
#include "tests/support/test_support.h"

namespace wren::test {

inline const std::string kDriverModulePath = WREN_AIO_PATH;

// The log settings key of the driver class.
inline std::string DriverLogKey() {
    return "Software\\Northvale\\Pixora\\Heron\\" + wren::GuidToString(CLSID_WrenAio);
}

// Every line of every level goes to `path`.
inline void EnableDriverLog(const std::string& path) {
    wren::RegKey key;
    ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, DriverLogKey()), ERROR_SUCCESS);
    ASSERT_EQ(key.SetDword("LogEnabled", 1), ERROR_SUCCESS);
    ASSERT_EQ(key.SetDword("LogDestination", 1), ERROR_SUCCESS);
    ASSERT_EQ(key.SetDword("LogLevel", 0xFFFFFFFF), ERROR_SUCCESS);
    ASSERT_EQ(key.SetString("LogFile", path), ERROR_SUCCESS);
}

// The lines of a log file, without their line ends.
inline std::vector<std::string> ReadLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// Names of the method traces opened at depth 0, in order ("+++NAME : ..." without indentation).
inline std::vector<std::string> TopLevelTraces(const std::vector<std::string>& lines) {
    std::vector<std::string> names;
    for (const std::string& line : lines) {
        if (line.rfind("+++", 0) != 0)
            continue;
        const size_t end = line.find(" : ");
        names.push_back(line.substr(3, end == std::string::npos ? std::string::npos : end - 3));
    }
    return names;
}

inline bool HasLine(const std::vector<std::string>& lines, const std::string& text) {
    for (const std::string& line : lines)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

// Keeps one load of a server library for the whole test process: registering a library that
// nothing holds loads and unloads it, and each load builds the library's process-wide state anew.
inline void KeepLoaded(const std::string& path) {
    dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
}
inline void KeepDriverModuleLoaded() {
    static const bool loaded = (KeepLoaded(kDriverModulePath), true);
    (void)loaded;
}

// A fresh registry with the driver module registered in it and a log file of the test's own.
class DriverModuleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        KeepDriverModuleLoaded();
        ASSERT_EQ(wren::RegisterServerLibrary(kDriverModulePath), S_OK);
        EnableDriverLog(logPath_);
    }

    wren::ComPtr<IWren16> CreateDriver() {
        wren::ComPtr<IWren16> driver;
        EXPECT_EQ(CoCreateInstance(CLSID_WrenAio, nullptr, CLSCTX_INPROC_SERVER, IID_IWren16,
                                   driver.put_void()),
                  S_OK);
        return driver;
    }

    std::vector<std::string> LogLines() const { return ReadLines(logPath_); }

    ScopedRegistry registry_;
    TempDir dir_;
    std::string logPath_ = dir_.file("heron.log");
};

}  // namespace wren::test
