// Debian's own scanimage against the backend, loaded through SANE's dll meta-backend from a
// configuration directory that enables only this backend (its dll.d entry): the device list, the
// options, scanimage's own conformance checks, pages and feeder batches with the same pixels as
// wrenscan gives for the same settings, and a scan cancelled by Ctrl-C.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "frontend/components.h"
#include "platform/clock.h"
#include "tests/imaging/image_reader.h"
#include "tests/sane/sane_fixture.h"
#include "tools/wrenscan/wrenscan.h"

namespace {

using wren::imaging::test::DecodedPage;
using wren::imaging::test::ReadAny;
using wren::sanetest::Outcome;

// GoogleTest builds a new object for each test, so each test has its own directory, registry and
// device list. The fixture's constructor has already run when SetUp decides whether to skip.
class ScanimageTest : public ::testing::Test, public wren::sanetest::SaneFixture {
  protected:
    void SetUp() override {
        if (Scanimage().empty())
            GTEST_SKIP() << "scanimage is not installed (Debian package sane-utils, which "
                            "scripts/install-deps.sh installs)";
    }

    // The virtual scanner's own list, asked in-process.
    std::vector<std::string> BuiltinNames() {
        std::string failed;
        // EXPECT is used because ASSERT macros need a function that returns void. After a failure
        // here the test goes on with whatever names were found, but is already marked as failed.
        EXPECT_EQ(wren::frontend::RegisterDriverComponents(wren::test::BuildLibraryDir(), &failed),
                  S_OK)
            << failed;
        std::vector<wren::frontend::DeviceEntry> devices;
        EXPECT_EQ(wren::frontend::ListBuiltinDevices(&devices), S_OK);
        std::vector<std::string> names;
        for (const auto& d : devices) names.push_back(d.name);
        return names;
    }

    // wrenscan in this process, on a fake clock (the feeder device's lamp warms up).
    int Wrenscan(const std::vector<std::string>& args, std::string* err) {
        SYSTEMTIME start{};
        start.wYear = 2026;
        start.wMonth = 3;
        start.wDay = 1;
        // The clock is declared before the override, so the override is destroyed first and never
        // refers to a dead clock.
        wren::FakeClock clock(start);
        wren::ScopedClockOverride useClock(clock);
        std::ostringstream out, errText;
        // Only the error text goes back to the caller; standard output is dropped, since the tests
        // look at the files written.
        const int status = wren::scantool::Run(args, out, errText);
        *err = errText.str();
        return status;
    }
};

void ExpectSamePixels(const DecodedPage& sane, const DecodedPage& wrenscan,
                      const std::string& what) {
    EXPECT_EQ(sane.width, wrenscan.width) << what;
    EXPECT_EQ(sane.height, wrenscan.height) << what;
    EXPECT_EQ(sane.channels, wrenscan.channels) << what;
    EXPECT_EQ(sane.bits, wrenscan.bits) << what;
    // Compared inside EXPECT_TRUE so that a mismatch does not print the sample buffers, as
    // EXPECT_EQ would.
    EXPECT_TRUE(sane.samples == wrenscan.samples) << what << ": the pixels differ";
}

// Compares the list from the child process with the one asked in-process. It checks that each
// expected device is present; further devices in the output would not fail it.
TEST_F(ScanimageTest, ListsEveryBuiltinDeviceAndTheConfiguredDescriptions) {
    const std::string glass = GlassDevice("listed");
    const Outcome o = RunScanimage({"-L"});
    ASSERT_EQ(o.status, 0) << o.err;
    const std::vector<std::string> names = BuiltinNames();
    ASSERT_FALSE(names.empty());
    // The quotes around the name are part of the search, so a device whose name merely begins with
    // the expected one does not count.
    for (const std::string& name : names)
        EXPECT_NE(o.out.find("device `wren:" + name + "' is a Wren"), std::string::npos)
            << name << "\n"
            << o.out;
    EXPECT_NE(o.out.find("device `wren:" + glass + "'"), std::string::npos) << o.out;
}

// Each expected text is searched for as a fragment of the -A listing, so neither the order nor
// other options matter. The value in square brackets is the current one. The lengths are in
// millimetres: 215.9 is 8.5 inches and 355.6 is 14 inches.
TEST_F(ScanimageTest, AllOptionsInTheStandardNamesAndUnits) {
    const struct {
        const char* device;
        std::vector<std::string> expected;
    } cases[] = {
        {"sim:adf",
         {"  Standard:", "--mode Color|Gray|Lineart [Color]", "--depth 8|16bit [8]",
          "--resolution 75|150|300|600|1200dpi [300]", "--source Flatbed|ADF|ADF Duplex [Flatbed]",
          "--preview[=(yes|no)] [no]", "  Geometry:", "-l 0..215.9mm [0]", "-t 0..297.011mm [0]",
          "-x 0..215.9mm [215.9]", "-y 0..297.011mm [297.011]"}},
        {"sim:photo", {"--source Flatbed|Transparency|Negative [Flatbed]"}},
        {"sim:scroll", {"--source ADF [ADF]", "--depth 8bit [8]", "-y 0..355.6mm [355.6]"}},
    };
    for (const auto& c : cases) {
        const Outcome o = RunScanimage({"-d", std::string("wren:") + c.device, "-A"});
        // A device that cannot be listed ends the test, while a missing line is only recorded, so
        // one run shows all the lines missing for a device.
        ASSERT_EQ(o.status, 0) << c.device << o.err;
        for (const std::string& line : c.expected)
            EXPECT_NE(o.out.find(line), std::string::npos) << c.device << ": " << line << "\n"
                                                           << o.out;
    }
}

// The exit status alone is not enough: the report must hold no FAIL and at least one PASS, so a
// run that checked nothing cannot succeed.
TEST_F(ScanimageTest, ConformanceChecksPassOnEveryBuiltinDevice) {
    for (const std::string& name : BuiltinNames()) {
        const Outcome o = RunScanimage({"-d", "wren:" + name, "-T"});
        EXPECT_EQ(o.status, 0) << name << "\n" << o.err;
        EXPECT_EQ(o.err.find("FAIL"), std::string::npos) << name << "\n" << o.err;
        EXPECT_NE(o.err.find("PASS"), std::string::npos) << name << "\n" << o.err;
    }
}

TEST_F(ScanimageTest, ConformanceChecksPassInEveryModeAndDepth) {
    const std::string glass = "wren:" + GlassDevice("modes");
    // The last entry asks for a 3 mm width at 600 dpi, which is about 70.9 pixels, so the checks
    // also meet a window that is not a whole number of pixels.
    const std::vector<std::vector<std::string>> settings = {
        {"--mode", "Color", "--depth", "16"},
        {"--mode", "Gray"},
        {"--mode", "Gray", "--depth", "16"},
        {"--mode", "Lineart"},
        {"--resolution", "75"},
        {"--resolution", "600", "-l", "1", "-x", "3"},
    };
    for (const auto& s : settings) {
        std::vector<std::string> args = {"-d", glass, "-T"};
        args.insert(args.end(), s.begin(), s.end());
        const Outcome o = RunScanimage(args);
        // s[1] is the value of the first option, which labels a failure. Both grey entries are
        // therefore reported as Gray.
        EXPECT_EQ(o.status, 0) << s[1] << "\n" << o.err;
        EXPECT_EQ(o.err.find("FAIL"), std::string::npos) << s[1] << "\n" << o.err;
    }
}

// The same option list is appended to both command lines, so a difference between the files comes
// from the path through SANE and not from the settings.
TEST_F(ScanimageTest, PagesToPngHaveWrenscansPixels) {
    const std::string device = GlassDevice("pages");
    // In the last entry the left edge of 2.54 mm is exactly 30 pixels at 300 dpi, one block. The
    // top of 0.85 mm is about 10.04 pixels, the width of 5 mm about 59.06 and the height of 2 mm
    // about 23.6, so both programs must also round alike. The window crosses the border between
    // the two block rows.
    const std::vector<std::vector<std::string>> settings = {
        {"--mode", "Color", "--resolution", "300"},
        {"--mode", "Color", "--resolution", "150"},
        {"--mode", "Color", "--depth", "16", "--resolution", "150"},
        {"--mode", "Gray", "--resolution", "300"},
        {"--mode", "Gray", "--depth", "16", "--resolution", "75"},
        {"--mode", "Lineart", "--resolution", "300"},
        {"--mode", "Color", "--resolution", "300", "-l", "2.54", "-t", "0.85", "-x", "5", "-y",
         "2"},
    };
    for (const auto& s : settings) {
        std::string what;
        for (const auto& a : s) what += a + " ";
        std::vector<std::string> sane = {"-d", "wren:" + device, "--format=png", "-o", "sane.png"};
        sane.insert(sane.end(), s.begin(), s.end());
        const Outcome o = RunScanimage(sane);
        ASSERT_EQ(o.status, 0) << what << o.err;
        // wrenscan runs in this process, whose working directory is not the test's, so it needs
        // the full output path where scanimage takes a bare name. It also takes the description
        // without the "wren:" prefix.
        std::vector<std::string> ws = {"-d", device, "-o", dir().file("wrenscan.png")};
        ws.insert(ws.end(), s.begin(), s.end());
        std::string err;
        ASSERT_EQ(Wrenscan(ws, &err), 0) << what << err;
        const auto a = ReadAny(dir().file("sane.png")), b = ReadAny(dir().file("wrenscan.png"));
        ASSERT_EQ(a.size(), 1u) << what;
        ASSERT_EQ(b.size(), 1u) << what;
        ExpectSamePixels(a[0], b[0], what);
    }
    // And the glass itself, at its own resolution.
    const Outcome o = RunScanimage(
        {"-d", "wren:" + device, "--format=png", "-o", "glass.png", "--resolution", "300"});
    ASSERT_EQ(o.status, 0) << o.err;
    const DecodedPage p = ReadAny(dir().file("glass.png")).at(0);
    ASSERT_EQ(p.width, 120u);
    ASSERT_EQ(p.height, 60u);
    // Agreement between the two programs could hide an error they share, so the samples are now
    // held against the painted values.
    for (int by = 0; by < 2; ++by)
        for (int bx = 0; bx < 4; ++bx) {
            const auto& b = wren::sanetest::kBlocks[by][bx];
            // The middle of each block, away from its edges: by = 1 and bx = 2 give x = 75, y =
            // 45.
            const uint32_t x = bx * 30 + 15, y = by * 30 + 15;
            EXPECT_EQ(p.at(x, y, 0), b.r) << bx << by;
            EXPECT_EQ(p.at(x, y, 1), b.g) << bx << by;
            EXPECT_EQ(p.at(x, y, 2), b.b) << bx << by;
        }
}

// wrenscan runs first and its files set the number of pages expected. scanimage must then produce
// as many, with the same pixels, and stop because the feeder is empty.
TEST_F(ScanimageTest, FeederBatchesHaveWrenscansPagesAndEndWithNoDocuments) {
    for (const char* source : {"ADF", "ADF Duplex"}) {
        // The prefix keeps the two rounds apart in the shared directory; otherwise pages left by
        // the first could be counted in the second.
        const std::string prefix = std::string(source) == "ADF" ? "simplex" : "duplex";
        std::string err;
        ASSERT_EQ(Wrenscan({"-d", "sim:adf", "--source", source, "--mode", "Gray", "--resolution",
                            "75", "--batch=" + dir().file("ws-" + prefix + "-%d.png")},
                           &err),
                  0)
            << source << err;
        size_t pages = 0;
        // Batch files are numbered from 1 without gaps, so the first missing number ends the
        // count.
        while (std::filesystem::exists(
            dir().file("ws-" + prefix + "-" + std::to_string(pages + 1) + ".png")))
            ++pages;
        ASSERT_GE(pages, 3u) << source << ": the feeder holds three sheets";

        const Outcome o =
            RunScanimage({"-d", "wren:sim:adf", "--source", source, "--mode", "Gray",
                          "--resolution", "75", "--format=png", "--batch=" + prefix + "-%d.png"});
        // Running out of paper is the normal end of a batch, so the status is 0 even though the
        // last sane_start reports an error.
        ASSERT_EQ(o.status, 0) << source << o.err;
        EXPECT_NE(o.err.find("sane_start: Document feeder out of documents"), std::string::npos)
            << o.err;
        // Both streams are searched, so it does not matter which one carries the summary.
        EXPECT_NE((o.out + o.err).find(std::to_string(pages) + " pages scanned"), std::string::npos)
            << o.err;
        for (size_t page = 1; page <= pages; ++page) {
            const std::string n = std::to_string(page);
            const auto a = ReadAny(dir().file(prefix + "-" + n + ".png"));
            const auto b = ReadAny(dir().file("ws-" + prefix + "-" + n + ".png"));
            ASSERT_EQ(a.size(), 1u) << source << " page " << page;
            ASSERT_EQ(b.size(), 1u) << source << " page " << page;
            ExpectSamePixels(a[0], b[0], std::string(source) + " page " + n);
        }
        // The start that found the feeder empty must not leave a file for a further page.
        EXPECT_FALSE(
            std::filesystem::exists(dir().file(prefix + "-" + std::to_string(pages + 1) + ".png")));
    }
}

// The child is started without waiting, because the test has to act while the scan is running. The
// journal tells it when to send the signal and, afterwards, whether the page was ended.
TEST_F(ScanimageTest, ScanCancelledByCtrlCThenANormalScanOfTheDevice) {
    const std::string journal = dir().file("journal.txt");
    const std::string stalled =
        GlassDevice("stalled", R"(, "stallReads": true, "events": {"appEvents": ["SW_CANCEL"]},
                                    "journalFile": ")" +
                                   journal + "\"");
    const pid_t pid =
        StartScanimage({"-d", "wren:" + stalled, "--format=png", "-o", "cancelled.png"},
                       dir().file("cancel.out"), dir().file("cancel.err"));
    // This must hold before the kill below: kill with a pid of -1 would signal every process the
    // user may signal.
    ASSERT_GT(pid, 0);
    // The scan is under way once the device has started it; its first read stalls.
    bool started = false;
    // Waits for at most 2000 steps of 5 ms, about 10 seconds. ReadText gives an empty string until
    // the journal exists.
    for (int i = 0; i < 2000 && !started; ++i) {
        started = wren::sanetest::ReadText(journal).find("StartScan") != std::string::npos;
        if (!started)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(started) << wren::sanetest::ReadText(dir().file("cancel.err"));
    ASSERT_EQ(kill(pid, SIGINT), 0);
    // The child must have ended before its error file and the journal are read, or their last
    // lines could be missing.
    const int status = WaitFor(pid);
    const std::string err = wren::sanetest::ReadText(dir().file("cancel.err"));
    EXPECT_NE(status, 0) << err;
    // WaitFor would give 130 had SIGINT ended the process. A status from 1 to 127 means scanimage
    // handled the signal and exited by itself.
    EXPECT_LT(status, 128) << "scanimage was ended by the signal instead of the cancel\n" << err;
    EXPECT_NE(err.find("sane_read: Operation was cancel"), std::string::npos) << err;
    EXPECT_NE(wren::sanetest::ReadText(journal).find("EndScan"), std::string::npos)
        << "the cancelled page was not ended";

    // The same device (its identity and lock), reading again.
    const std::string again = GlassDevice("stalled-again", "", "stalled");
    const Outcome o = RunScanimage({"-d", "wren:" + again, "--format=png", "-o", "again.png"});
    // Had the cancelled scan kept its hold on the device, this scan would be the one to notice.
    ASSERT_EQ(o.status, 0) << o.err;
    const auto pages = ReadAny(dir().file("again.png"));
    ASSERT_EQ(pages.size(), 1u);
    // No window was asked for, so the page is the whole 120 x 60 glass.
    EXPECT_EQ(pages[0].width, 120u);
    EXPECT_EQ(pages[0].height, 60u);
}

}  // namespace
