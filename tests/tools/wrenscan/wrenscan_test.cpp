// wrenscan's commands, run in-process against the virtual scanner with a fresh registry.
#include "tools/wrenscan/wrenscan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/clock.h"
#include "tests/support/test_support.h"

namespace {

using wren::scantool::Options;

// Everything a caller of the tool can observe: its exit status and the text it wrote to each of
// its two streams.
struct Result {
    int status;
    std::string out, err;
};

// Takes the arguments without a program name, so the first element is already an option. Fresh
// string streams for each call keep the output of two runs in one test apart.
Result RunTool(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    const int status = wren::scantool::Run(args, out, err);
    return {status, out.str(), err.str()};
}

// Each row gives a command line and what parsing must make of it. In rows with ok false the
// remaining columns only fill the struct; the loop never compares them.
TEST(WrenscanOptions, CommandLines) {
    struct Case {
        std::vector<std::string> args;
        bool ok;
        Options::Command command;
        std::string device;
        bool json;
        // The values match the toolkit's H_IO_* connection types: 1 (USB) when the option is
        // absent, and 5 when it is the word "ip". A number such as 8 is taken as it stands, while
        // 0 and the unknown word "serial" are rejected.
        unsigned short ioType;
    };
    using C = Options::Command;
    const Case cases[] = {
        {{"-L"}, true, C::ListDevices, "", false, 1},
        {{"--list-devices", "--json"}, true, C::ListDevices, "", true, 1},
        {{"-d", "sim:adf", "-A"}, true, C::AllOptions, "sim:adf", false, 1},
        {{"-dsim:adf", "-A", "--json"}, true, C::AllOptions, "sim:adf", true, 1},
        {{"--device-name=sim:net", "--all-options", "--io-type=ip"},
         true,
         C::AllOptions,
         "sim:net",
         false,
         5},
        {{"--device-name", "x", "-A", "--io-type", "8"}, true, C::AllOptions, "x", false, 8},
        {{"-h"}, true, C::Help, "", false, 1},
        {{}, false, C::None, "", false, 1},
        {{"-A"}, false, C::None, "", false, 1},                   // no device
        {{"-d", "sim:adf"}, true, C::Scan, "sim:adf", false, 1},  // a scan to standard output
        {{"-d"}, false, C::None, "", false, 1},                   // no value
        {{"-L", "-A", "-d", "x"}, false, C::None, "", false, 1},
        {{"-d", "x", "-A", "--io-type=serial"}, false, C::None, "", false, 1},
        {{"-d", "x", "-A", "--io-type=0"}, false, C::None, "", false, 1},
        {{"--frobnicate"}, false, C::None, "", false, 1},
    };
    for (const Case& c : cases) {
        // Constructed anew for each row, so a value set by one command line cannot hide a missing
        // default in the next.
        Options options;
        std::string error;
        const bool ok = wren::scantool::ParseOptions(c.args, &options, &error);
        // The joined arguments label a failed expectation, since the rows have no names of their
        // own.
        std::string line;
        for (const auto& a : c.args) line += a + " ";
        EXPECT_EQ(ok, c.ok) << line << error;
        // Once parsing has failed, or should have, the options mean nothing. What is checked
        // instead is that a rejected command line leaves an error text, then the loop moves on.
        if (!ok || !c.ok) {
            EXPECT_EQ(ok, !!error.empty()) << line;
            continue;
        }
        EXPECT_EQ(options.command, c.command) << line;
        EXPECT_EQ(options.device, c.device) << line;
        EXPECT_EQ(options.json, c.json) << line;
        EXPECT_EQ(options.ioType, c.ioType) << line;
    }
}

// The same rejection seen through Run: its own exit status, the offending option quoted back, and
// the usage text, both on the error stream.
TEST(WrenscanOptions, UsageErrorsExitWithTwo) {
    const Result r = RunTool({"--frobnicate"});
    EXPECT_EQ(r.status, wren::scantool::kExitUsage);
    EXPECT_NE(r.err.find("unknown option '--frobnicate'"), std::string::npos);
    EXPECT_NE(r.err.find("Usage:"), std::string::npos);
}

// Each test runs the tool against a fresh registry, finding the libraries of the build.
class WrenscanTest : public ::testing::Test {
  protected:
    // Sets the clock to 1 February 2006 with the time of day zeroed, which is where the born-on
    // date "2006-02-01" expected below comes from. The last argument of setenv makes it replace a
    // value already in the environment.
    WrenscanTest() {
        SYSTEMTIME start{};
        start.wYear = 2006;
        start.wMonth = 2;
        start.wDay = 1;
        clock_ = std::make_unique<wren::FakeClock>(start);
        clockOverride_ = std::make_unique<wren::ScopedClockOverride>(*clock_);
        setenv("WREN_LIB_DIR", wren::test::BuildLibraryDir().c_str(), 1);
    }
    // Also clears the value of a test that pointed the variable at dir_. This body runs before the
    // members are destroyed, so the variable is gone before the directory object is.
    ~WrenscanTest() override { unsetenv("WREN_LIB_DIR"); }

    wren::test::ScopedRegistry registry_;
    wren::test::TempDir dir_;
    std::unique_ptr<wren::FakeClock> clock_;
    // Declared after clock_ because members are destroyed in reverse order: the override must end
    // before the clock it was given goes away.
    std::unique_ptr<wren::ScopedClockOverride> clockOverride_;
};

TEST_F(WrenscanTest, ListsTheBuiltInDevices) {
    const Result text = RunTool({"-L"});
    EXPECT_EQ(text.status, 0);
    EXPECT_NE(text.out.find("device `sim:flatbed' is a virtual scanner"), std::string::npos);
    const Result json = RunTool({"-L", "--json"});
    EXPECT_EQ(json.status, 0);
    const auto list = nlohmann::json::parse(json.out);
    ASSERT_TRUE(list.is_array());
    bool photo = false;
    // Looks for the name anywhere in the array, so the test does not depend on the order in which
    // devices are listed.
    for (const auto& device : list) photo |= device["name"] == "sim:photo";
    EXPECT_TRUE(photo);
    // Ties the two formats together: the text form has no heading or summary line, and its last
    // line ends in a newline too. A listing of four devices must hold exactly four newlines.
    EXPECT_EQ(std::count(text.out.begin(), text.out.end(), '\n'), list.size())
        << "one line per device";
}

// The temporary directory is empty, so the listing has to fail with a message rather than print an
// empty list with status 0.
TEST_F(WrenscanTest, ListingAsksTheVirtualScannersServer) {
    // Without the server libraries there is nobody to ask.
    setenv("WREN_LIB_DIR", dir_.path().c_str(), 1);
    const Result r = RunTool({"-L"});
    EXPECT_EQ(r.status, wren::scantool::kExitFailure);
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_NE(r.err.find("wrenscan: "), std::string::npos) << r.err;
}

TEST_F(WrenscanTest, DescribesADeviceInText) {
    const Result r = RunTool({"-d", "sim:photo", "-A"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The padding between label and value is part of each expected string, so changing the column
    // width of the text output breaks these checks.
    for (const char* text :
         {"Device sim:photo", "Model number                  PH-4800",
          "Firmware version              3.1.0", "XPA                           present",
          "templates                   3", "Born-on date                  2006-02-01"})
        EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
}

// Numbers and flags are compared as JSON numbers and booleans; writing them as strings would fail
// here.
TEST_F(WrenscanTest, DescribesADeviceInJson) {
    const Result r = RunTool({"-d", "sim:adf", "-A", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["device"], "sim:adf");
    EXPECT_EQ(j["type"], "flatbed");
    EXPECT_EQ(j["modelNumber"], "mdl12");
    EXPECT_EQ(j["opticalResolution"], 1200);
    EXPECT_EQ(j["adf"]["available"], true);
    EXPECT_EQ(j["adf"]["duplexAvailable"], true);
    EXPECT_EQ(j["xpa"]["present"], false);
    EXPECT_EQ(j["scanCount"], 0);
    EXPECT_EQ(j["bornOnDate"], "2006-02-01");
}

// One refused property does not fail the command. The status stays 0, the other fields are filled,
// and the refused one becomes an object whose "error" member names the HRESULT.
TEST_F(WrenscanTest, AnswersThatAreRefusedNameTheirError) {
    const Result r = RunTool({"-d", "sim:scroll", "-A", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["type"], "scroll-fed");
    EXPECT_EQ(j["bornOnDate"]["error"], "E_FAIL");  // the device keeps no born-on date
}

TEST_F(WrenscanTest, DescriptionFileByPath) {
    const std::string path = dir_.file("my-scanner.json");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the tool reads it.
    std::ofstream(path) << R"({"model": "MY-1", "flatbed": {"opticalResolution": 300}})";
    const Result r = RunTool({"-d", path, "-A", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto j = nlohmann::json::parse(r.out);
    EXPECT_EQ(j["modelNumber"], "MY-1");
    EXPECT_EQ(j["opticalResolution"], 300);
    // The description gives no firmware version, so this value is a default filled in for it.
    EXPECT_EQ(j["firmwareVersion"], "1.0.na");
}

TEST_F(WrenscanTest, DeviceThatCannotBeOpened) {
    const Result r = RunTool({"-d", "sim:no-such-device", "-A"});
    EXPECT_EQ(r.status, wren::scantool::kExitFailure);
    EXPECT_TRUE(r.out.empty());
    // Two layers report the same failure with different codes. This is the driver's own code, the
    // one meant for its caller.
    EXPECT_NE(r.err.find("cannot open device 'sim:no-such-device': WREN_E_SCANNER_NOT_FOUND "
                         "(0x80040003)"),
              std::string::npos)
        << r.err;
    // The toolkit's side of it: the general failure E_FAIL as HRESULT, with the detail in the
    // status code, 3.
    EXPECT_NE(r.err.find("toolkit failure: HRESULT 0x80004005, status 3 (HERR_SCANNER_NOT_FOUND)"),
              std::string::npos)
        << r.err;
}

// Replaces the library directory set by the fixture with an empty one. The run then stops at
// registering the components, so the message is about that and not about the device, although
// sim:flatbed is a valid name.
TEST_F(WrenscanTest, MissingComponentsAreReported) {
    setenv("WREN_LIB_DIR", dir_.path().c_str(), 1);
    const Result r = RunTool({"-d", "sim:flatbed", "-A"});
    EXPECT_EQ(r.status, wren::scantool::kExitFailure);
    EXPECT_NE(r.err.find("cannot register"), std::string::npos) << r.err;
}

}  // namespace
