// Scans through the driver against virtual devices, checked in the files they leave: size, mode,
// depth, resolution, the glass's pixels at known places, grey and line art against the device
// profile's matrix and threshold, feeder jobs, batch names, failures and cancel.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "imaging/image_writer.h"
#include "platform/clock.h"
#include "platform/registry.h"
#include "tests/imaging/image_reader.h"
#include "tests/support/test_support.h"
#include "tools/wrenscan/libraries.h"
#include "tools/wrenscan/scan_job.h"
#include "tools/wrenscan/trace_settings.h"
#include "tools/wrenscan/wrenscan.h"

// Drives the scan tool end to end and compares what comes out with colours known in advance. The
// fixture paints kBlocks into a PNG that serves as the flatbed's glass; Device writes a JSON
// description pointing at it, Glass builds the matching arguments, and RunTool runs the tool
// inside the test process. Output files are decoded with ReadAny and sampled at block centres
// against the same kBlocks table, so a changed block alters input and expectation together. Other
// tests use built-in "sim:" devices, and the signal test spawns the real program, for which it
// needs environ.
extern char** environ;

namespace {

using wren::imaging::test::DecodedPage;
using wren::imaging::test::ReadAny;

struct Result {
    int status;
    std::string out, err;
};

// Runs inside the test's own process, so the fixture's clock override and environment apply to the
// tool, and whatever state a run leaves behind is met by the next run of the same test.
Result RunTool(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    const int status = wren::scantool::Run(args, out, err);
    return {status, out.str(), err.str()};
}

// The glass: 4 x 2 blocks of 30 x 30 pixels at 300 dpi.
struct Block {
    uint8_t r, g, b;
    uint8_t grey;  // through the test profile's matrix 0.5, 0.25, 0.25
};
// The greys are worked out by hand: the first block gives 0.5 x 200 + 0.25 x 40 + 0.25 x 20 = 115.
// The weights add up to 1, so neutral blocks keep their value. 115 and 118 lie just either side of
// the line-art level, so a small error in matrix or threshold flips one of them. Changing a colour
// means recomputing its grey.
const Block kBlocks[2][4] = {
    {{200, 40, 20, 115}, {40, 200, 40, 80}, {20, 40, 200, 70}, {240, 240, 240, 240}},
    {{120, 120, 120, 120}, {0, 0, 0, 0}, {255, 255, 255, 255}, {118, 118, 118, 118}},
};
// The test profile's line-art level, 30000 of 65535: greys up to 116 are black.
bool Black(uint8_t grey) {
    // Multiplying by 257 stretches 8 bits over the 16-bit range, 255 becoming 65535. Grey 115
    // gives 29555 and is black; 118 gives 30326 and is white.
    return grey * 257 < 30000;
}

// The doubled backslashes put the two characters \n into the text, which the JSON parser turns
// into line breaks; a real line break inside a JSON string would be invalid. The text is pasted
// between quotes in Device, so it must hold no quote of its own.
const char kProfile[] =
    "VERSION\\n9.0\\nGRAY\\n0.5 0.25 0.25 0 1 1\\nBW_THRESHOLD_DEFAULTS\\n30000 0.5 0.5 0\\n"
    "PREVIEW_RESOLUTIONS\\n150 300 200 300 300 300\\n";

class ScanTest : public ::testing::Test {
  protected:
    // Sets up everything a run depends on before any test body starts: a fixed date, the directory
    // the tool's libraries come from, and the glass image in the temporary directory.
    ScanTest() {
        SYSTEMTIME start{};
        start.wYear = 2026;
        start.wMonth = 3;
        start.wDay = 1;
        clock_ = std::make_unique<wren::FakeClock>(start);
        clockOverride_ = std::make_unique<wren::ScopedClockOverride>(*clock_);
        setenv("WREN_LIB_DIR", wren::test::BuildLibraryDir().c_str(), 1);
        std::vector<uint8_t> rgb;
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 120; ++x) {
                // Integer division picks the block: x = 29 is still column 0 and x = 30 is column
                // 1; likewise y = 30 starts the second row.
                const Block& b = kBlocks[y / 30][x / 30];
                rgb.insert(rgb.end(), {b.r, b.g, b.b});
            }
        std::FILE* glass = std::fopen(dir_.file("glass.png").c_str(), "wb");
        auto writer = wren::imaging::CreateWriter(wren::imaging::FileFormat::Png, glass);
        // The page must agree with the pixels built above: 120 x 60, three channels of 8 bits, 300
        // dpi. The resolution matters as much as the size, since the tests expect one scanned
        // pixel for one glass pixel at 300 dpi.
        writer->BeginPage({120, 60, 3, 8, 300, 300});
        writer->WriteLines(rgb.data(), 60);
        // A PNG carries an end chunk after its pixel rows, so the writer has to finish while the
        // stream is open. The stream belongs to this constructor, which closes it.
        writer->Finish();
        std::fclose(glass);
    }
    // The variable belongs to the whole process and would otherwise outlive the fixture.
    ~ScanTest() override { unsetenv("WREN_LIB_DIR"); }

    // A flatbed with the glass above and the test profile; `extra` adds keys at the top level.
    std::string Device(const std::string& name, const std::string& extra = "") {
        // The name becomes the file's stem, so a second call with the same name overwrites the
        // first description. `extra` is pasted straight after the closing brace of "spf" and
        // therefore has to begin with a comma.
        const std::string path = dir_.file(name + ".json");
        // The stream is a temporary that closes at the end of this statement, so the description
        // is complete on disk before its path is handed out.
        std::ofstream(path) << R"({"model": "APP-1", "id": "app-test",
          "flatbed": {"lampWarmup": 0, "glass": {"image": "glass.png"}},
          "resolution": {"flatbed": {"discrete": [75, 150, 300, 600]}},
          "spf": {"text": ")"
                            << kProfile << "\"}" << extra << "}";
        return path;
    }
    // The glass's window: 120 x 60 pixels at 300 dpi.
    std::vector<std::string> Glass(const std::string& device, const std::string& output,
                                   std::vector<std::string> more = {}) {
        // The window is in millimetres: 10.16 mm is 0.4 inch, or 120 pixels at 300 dpi, and 5.08
        // mm is 0.2 inch, or 60. Tests that leave out --resolution still expect 120 pixels across,
        // so they rely on a 300 dpi default.
        std::vector<std::string> args{"-d", device, "-x", "10.16",
                                      "-y", "5.08", "-o", dir_.file(output)};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }
    // Counts regular files directly in the temporary directory; subdirectories and what they hold
    // are left out. The comparison yields 0 or 1 and is added as a number.
    size_t FilesInDir() const {
        size_t n = 0;
        for (auto& e : std::filesystem::directory_iterator(dir_.path())) n += e.is_regular_file();
        return n;
    }

    wren::test::ScopedRegistry registry_;
    wren::test::TempDir dir_;
    // Declared before clockOverride_, which is built on a reference to it. Members are destroyed
    // in reverse order, so the override goes before the clock it refers to.
    std::unique_ptr<wren::FakeClock> clock_;
    std::unique_ptr<wren::ScopedClockOverride> clockOverride_;
};

TEST_F(ScanTest, ColourPagesInEveryFormatHoldTheGlass) {
    const std::string device = Device("glass");
    for (const char* name : {"c.png", "c.tif", "c.pnm", "c.pdf", "c.jpg"}) {
        const Result r = RunTool(Glass(device, name, {"--resolution", "300"}));
        ASSERT_EQ(r.status, 0) << name << r.err;
        const auto pages = ReadAny(dir_.file(name));
        // Has to stop the test on failure, because the next line indexes the first page.
        ASSERT_EQ(pages.size(), 1u) << name;
        const DecodedPage& p = pages[0];
        EXPECT_EQ(p.width, 120u) << name;
        EXPECT_EQ(p.height, 60u) << name;
        EXPECT_EQ(p.channels, 3) << name;
        EXPECT_EQ(p.bits, 8) << name;
        // Formats round the resolution in their own units. PNG stores whole pixels per metre, so
        // 300 dpi becomes 11811 and reads back as about 299.9994.
        EXPECT_NEAR(p.dpiX, 300, 0.05) << name;
        EXPECT_NEAR(p.dpiY, 300, 0.05) << name;
        const bool lossy = std::string(name) == "c.jpg";
        for (int by = 0; by < 2; ++by)
            for (int bx = 0; bx < 4; ++bx) {
                const Block& b = kBlocks[by][bx];
                // Samples the centre of a block, well away from its neighbours. Even a 16 x 16
                // JPEG coding unit around it stays within one colour: x = 45 falls in 32 to 47,
                // and its block spans 30 to 59. That is why a tolerance of 4 is enough for JPEG
                // while the other formats must match exactly.
                const uint32_t x = bx * 30 + 15, y = by * 30 + 15;
                EXPECT_NEAR(p.at(x, y, 0), b.r, lossy ? 4 : 0) << name << " block " << bx << by;
                EXPECT_NEAR(p.at(x, y, 1), b.g, lossy ? 4 : 0) << name << " block " << bx << by;
                EXPECT_NEAR(p.at(x, y, 2), b.b, lossy ? 4 : 0) << name << " block " << bx << by;
            }
    }
}

TEST_F(ScanTest, GreyAndLineArtFollowTheProfile) {
    const std::string device = Device("glass");
    ASSERT_EQ(RunTool(Glass(device, "g.png", {"--mode", "Gray"})).status, 0);
    ASSERT_EQ(RunTool(Glass(device, "l.tif", {"--mode", "Lineart"})).status, 0);
    // Asks for line art by depth alone, without a mode; the result has to match the --mode Lineart
    // page pixel for pixel at the sampled places.
    ASSERT_EQ(RunTool(Glass(device, "l.pdf", {"--depth", "1"})).status, 0);
    const DecodedPage grey = ReadAny(dir_.file("g.png"))[0];
    ASSERT_EQ(grey.channels, 1);
    ASSERT_EQ(grey.bits, 8);
    for (const char* name : {"l.tif", "l.pdf"}) {
        const DecodedPage art = ReadAny(dir_.file(name))[0];
        ASSERT_EQ(art.bits, 1) << name;
        ASSERT_EQ(art.width, 120u) << name;
        for (int by = 0; by < 2; ++by)
            for (int bx = 0; bx < 4; ++bx) {
                const Block& b = kBlocks[by][bx];
                const uint32_t x = bx * 30 + 15, y = by * 30 + 15;
                EXPECT_EQ(grey.at(x, y), b.grey) << "block " << bx << by;
                // In a one-bit page as the reader returns it, 1 is black, the reverse of the grey
                // page, where 0 is black.
                EXPECT_EQ(art.at(x, y), Black(b.grey) ? 1u : 0u) << name << " block " << bx << by;
            }
    }
}

TEST_F(ScanTest, SixteenBitsAreKeptAndLowerResolutionsRecorded) {
    const std::string device = Device("glass");
    ASSERT_EQ(RunTool(Glass(device, "d.tif", {"--depth", "16"})).status, 0);
    ASSERT_EQ(RunTool(Glass(device, "g16.png", {"--depth", "16", "--mode", "Gray"})).status, 0);
    ASSERT_EQ(RunTool(Glass(device, "half.png", {"--resolution", "150"})).status, 0);
    // A preview without a resolution takes the profile's lowest flatbed preview resolution.
    ASSERT_EQ(RunTool(Glass(device, "preview.png", {"--preview"})).status, 0);
    const DecodedPage preview = ReadAny(dir_.file("preview.png"))[0];
    // Half of 300 dpi, so the 120 pixel window comes out 60 wide.
    EXPECT_EQ(preview.width, 60u);
    EXPECT_NEAR(preview.dpiX, 150, 0.05);
    const DecodedPage deep = ReadAny(dir_.file("d.tif"))[0];
    const DecodedPage grey = ReadAny(dir_.file("g16.png"))[0];
    const DecodedPage half = ReadAny(dir_.file("half.png"))[0];
    EXPECT_EQ(deep.bits, 16);
    EXPECT_EQ(grey.bits, 16);
    EXPECT_EQ(grey.channels, 1);
    EXPECT_EQ(half.width, 60u);
    EXPECT_EQ(half.height, 30u);
    EXPECT_NEAR(half.dpiX, 150, 0.05);
    for (int bx = 0; bx < 4; ++bx) {
        const Block& b = kBlocks[0][bx];
        // An 8-bit glass value v has to arrive as v x 257, so 200 is expected as 51400. Samples
        // cut to 8 bits and merely shifted back up would read 51200 and fail.
        EXPECT_EQ(deep.at(bx * 30 + 15, 15, 0), b.r * 257u);
        EXPECT_EQ(deep.at(bx * 30 + 15, 15, 2), b.b * 257u);
        EXPECT_EQ(grey.at(bx * 30 + 15, 15), b.grey * 257u);
        // At 150 dpi a block is 15 pixels wide, so its centre is at offset 7 rather than 15.
        EXPECT_EQ(half.at(bx * 15 + 7, 7, 1), b.g);
    }
}

TEST_F(ScanTest, DemoireScansAboveTheResolutionAndAveragesBackToIt) {
    const std::string device = Device("glass");
    // 150 dpi asked: the driver scans at 300 (150 x 1.4 matched upwards), the file is 150 dpi.
    const std::string journal = dir_.file("dm-journal.txt");
    // 150 x 1.4 is 210, and the next resolution the description offers is 300, so two scanned
    // pixels in each direction make one in the file. Output pixel 7 covers scanned pixels 14 and
    // 15, both inside the first block, so averaging must leave the colour exactly as it was.
    for (const char* mode : {"Color", "Lineart"}) {
        const std::string name = std::string("dm-") + mode + ".tif";
        const Result r =
            RunTool(Glass(device, name, {"--demoire", "--resolution", "150", "--mode", mode}));
        ASSERT_EQ(r.status, 0) << r.err;
        const DecodedPage p = ReadAny(dir_.file(name))[0];
        EXPECT_EQ(p.width, 60u) << mode;
        EXPECT_EQ(p.height, 30u) << mode;
        EXPECT_NEAR(p.dpiX, 150, 0.05) << mode;
        for (int bx = 0; bx < 4; ++bx) {
            const Block& b = kBlocks[0][bx];
            if (std::string(mode) == "Color")
                EXPECT_EQ(p.at(bx * 15 + 7, 7, 0), b.r) << bx;
            else
                EXPECT_EQ(p.at(bx * 15 + 7, 7), Black(b.grey) ? 1u : 0u) << bx;
        }
    }
}

TEST_F(ScanTest, AFeederJobBecomesOneMultiPageFile) {
    for (const char* name : {"job.pdf", "job.tif"}) {
        const Result r = RunTool(
            {"-d", "sim:adf", "--source", "ADF", "--resolution", "75", "-o", dir_.file(name)});
        ASSERT_EQ(r.status, 0) << name << r.err;
        const auto pages = ReadAny(dir_.file(name));
        // Letter, letter, and a sheet 2000/300 inch long that ends before the window does.
        ASSERT_EQ(pages.size(), 3u) << name;
        for (const DecodedPage& p : pages) {
            EXPECT_EQ(p.width, 637u) << name;  // 8.5 inch at 75 dpi, whole pixels
            EXPECT_NEAR(p.dpiX, 75, 0.05) << name;
        }
        // Letter is 11 inches, 825 rows at 75 dpi. The short sheet is 2000 / 300 x 75 = 500 rows:
        // its page ends with the paper and is not padded to the window's height.
        EXPECT_EQ(pages[0].height, 825u) << name;
        EXPECT_EQ(pages[2].height, 500u) << name;
    }
}

TEST_F(ScanTest, BatchesNameAFilePerPage) {
    // Long options are given here as --name=value, elsewhere as two arguments; both forms have to
    // work. The pattern's numbers start at 1.
    Result r = RunTool(
        {"-d", "sim:adf", "--source=ADF", "--resolution=75", "--batch=" + dir_.file("p%02d.png")});
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* name : {"p01.png", "p02.png", "p03.png"})
        EXPECT_EQ(ReadAny(dir_.file(name)).size(), 1u) << name;
    // The feeder holds three sheets, so running out of paper must end the batch normally and leave
    // no file for a fourth page.
    EXPECT_FALSE(std::filesystem::exists(dir_.file("p04.png")));
    // A count stops the job early; the name comes from -o.
    r = RunTool({"-d", "sim:adf", "--source=ADF", "--resolution=75", "--batch-count=2", "-o",
                 dir_.file("s.jpg")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists(dir_.file("s-1.jpg")));
    EXPECT_TRUE(std::filesystem::exists(dir_.file("s-2.jpg")));
    EXPECT_FALSE(std::filesystem::exists(dir_.file("s-3.jpg")));
}

TEST_F(ScanTest, AnEmptyFeederOrNoFeederIsSaidPlainly) {
    const std::string empty = dir_.file("empty.json");
    std::ofstream(empty) << R"({"model": "E-1", "flatbed": {"lampWarmup": 0},
        "adf": {"sheets": []}})";
    // A feeder with no sheets and a device with no feeder at all both fail, but with different
    // messages, so the user can tell which one it is.
    Result r = RunTool({"-d", empty, "--source", "ADF", "-o", dir_.file("e.pdf")});
    EXPECT_EQ(r.status, wren::scantool::kExitFailure);
    EXPECT_NE(r.err.find("the document feeder is empty"), std::string::npos) << r.err;
    r = RunTool({"-d", Device("glass"), "--source", "ADF", "-o", dir_.file("e.pdf")});
    EXPECT_EQ(r.status, wren::scantool::kExitFailure);
    EXPECT_NE(r.err.find("has no document feeder"), std::string::npos) << r.err;
    // Counting the whole directory also catches a leftover temporary file, whatever its name.
    EXPECT_EQ(FilesInDir(), 3u);  // glass.png and the two descriptions: no output, no leftovers
}

TEST_F(ScanTest, FailuresNameTheDriverErrorAndTheToolkitDetail) {
    const std::string device =
        Device("faulty", R"(, "faults": [{"op": "ReadScanData", "nth": 1, "count": 1,
                                   "hr": "0x80004005", "status": 12}])");
    const Result r = RunTool(Glass(device, "f.png"));
    EXPECT_EQ(r.status, wren::scantool::kExitFailure);
    // Two layers are checked: the driver call with its error name, then the underlying result and
    // status, which must be the very values injected above.
    EXPECT_NE(r.err.find("scan2 failed: WREN_E_"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("toolkit failure: HRESULT 0x80004005, status 12"), std::string::npos)
        << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir_.file("f.png")));
    // The device was left in order: the next scan works.
    EXPECT_EQ(RunTool(Glass(Device("glass"), "after.png")).status, 0);
}

TEST_F(ScanTest, TheDevicesCancelButtonEndsTheRunAsCancelled) {
    // The button is played by a fault on the first read, set up like the one in the failure test
    // but with a different result and status. Those values alone must turn a failure into a
    // cancelled run with its own exit status.
    const std::string device =
        Device("button", R"(, "faults": [{"op": "ReadScanData", "nth": 1, "count": 1,
                                   "hr": "0x80004004", "status": 16}])");
    const Result r = RunTool(Glass(device, "b.png"));
    EXPECT_EQ(r.status, wren::scantool::kExitCancelled) << r.err;
    EXPECT_NE(r.err.find("cancelled at the device"), std::string::npos) << r.err;
    EXPECT_FALSE(std::filesystem::exists(dir_.file("b.png")));
}

TEST_F(ScanTest, AnUnwritablePlaceFailsBeforeTheScan) {
    const std::string journal = dir_.file("journal.txt");
    // `journal` is pasted into the JSON unescaped, and the quote that closes it is added by hand.
    const std::string device = Device("journalled", R"(, "journalFile": ")" + journal + "\"");
    const Result r = RunTool(Glass(device, "no/such/dir/x.png"));
    EXPECT_EQ(r.status, wren::scantool::kExitFailure);
    EXPECT_NE(r.err.find("cannot write to '" + dir_.file("no/such/dir/x.png") + "'"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(std::filesystem::exists(journal));  // the device was never opened
}

// The writer library holds the encoders' libraries: a process that writes no image never loads it.
TEST_F(ScanTest, TheWritersAreLoadedOnlyWhenAScanWritesAFile) {
    const std::string library = wren::test::BuildLibraryDir() + "/libwrenwriters.so";
    // RTLD_NOLOAD yields a handle only when the library is already in the process, so asking never
    // loads it. A handle obtained this way still counts as a reference and has to be given back,
    // or the question itself would keep the library loaded.
    const auto loaded = [&] {
        void* handle = dlopen(library.c_str(), RTLD_LAZY | RTLD_NOLOAD);
        if (handle)
            dlclose(handle);
        return handle != nullptr;
    };
    ASSERT_EQ(RunTool({"-L"}).status, 0);
    ASSERT_EQ(RunTool({"-d", "sim:flatbed", "-A"}).status, 0);
    // Looks at the whole process, so it needs one in which nothing earlier has left the library
    // loaded. Listing devices and showing options must not bring it in.
    EXPECT_FALSE(loaded());

    const Result r = RunTool(Glass(Device("glass"), "page.pnm"));
    ASSERT_EQ(r.status, 0) << r.err;
    // Asked after the run has returned, so the library is expected to stay loaded beyond the scan
    // that needed it.
    EXPECT_TRUE(loaded());
    const std::vector<DecodedPage> pages = ReadAny(dir_.file("page.pnm"));
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].width, 120u);
}

TEST_F(ScanTest, AMissingWriterLibraryIsNamed) {
    std::FILE* out = std::fopen(dir_.file("x.png").c_str(), "wb");
    ASSERT_NE(out, nullptr);
    try {
        // The temporary directory holds no libraries, so the load has to fail, and the message
        // must give the full path that was tried.
        wren::scantool::LoadImageWriter(wren::imaging::FileFormat::Png, out, dir_.path());
        ADD_FAILURE() << "a writer without its library";
    } catch (const wren::imaging::ImageError& e) {
        EXPECT_NE(std::string(e.what()).find("cannot load the image writers: " + dir_.path() +
                                             "/libwrenwriters.so"),
                  std::string::npos)
            << e.what();
    }
    // The stream stays with the caller when loading fails; had the loader closed it, this would be
    // a second close.
    std::fclose(out);
}

TEST_F(ScanTest, InfraredGoesToItsOwnFile) {
    const Result r = RunTool({"-d", "sim:photo", "--infrared", "--resolution", "75", "-x", "20",
                              "-y", "20", "-o", dir_.file("photo.png")});
    ASSERT_EQ(r.status, 0) << r.err;
    const DecodedPage colour = ReadAny(dir_.file("photo.png"))[0];
    // The infrared page takes the -o name with "-ir" before the extension. Its size must equal the
    // colour page's so that the two line up pixel by pixel.
    const DecodedPage ir = ReadAny(dir_.file("photo-ir.png"))[0];
    EXPECT_EQ(colour.channels, 3);
    EXPECT_EQ(ir.channels, 1);
    EXPECT_EQ(ir.width, colour.width);
    EXPECT_EQ(ir.height, colour.height);
}

TEST_F(ScanTest, TraceTurnsTheLogOnForTheRunOnly) {
    const std::string log = dir_.file("trace.log");
    const Result r = RunTool(Glass(Device("glass"), "t.png", {"--trace", log}));
    ASSERT_EQ(r.status, 0) << r.err;
    std::ifstream in(log);
    std::stringstream text;
    text << in.rdbuf();
    const std::string lines = text.str();
    // Checks that each call appears somewhere in the log, not the order in which they appear.
    for (const char* method :
         {"CWren::firstScanInit4", "CWren::initGeom2", "CWren::initImtyp", "CWren::secondScanInit",
          "CWren::finalScanInit", "CWren::scan2", "CWren::scanTerm", "CWren::closeDriver"})
        EXPECT_NE(lines.find(method), std::string::npos) << method;
    wren::RegKey key;
    // Opening the log settings key has to fail after the run. A key left behind would mean the
    // trace settings outlived the run that asked for them.
    EXPECT_NE(key.Open(HKEY_LOCAL_MACHINE, wren::scantool::LogSettingsKey()), ERROR_SUCCESS);
}

TEST_F(ScanTest, OptionsOfTheDeviceStayValidJson) {
    const Result r = RunTool({"-d", "sim:photo", "-A", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Throws on malformed output, which fails the test, so parsing is itself the check for valid
    // JSON.
    const auto j = nlohmann::json::parse(r.out);
    const auto& sources = j["options"]["sources"];
    ASSERT_EQ(sources.size(), 3u);
    EXPECT_EQ(sources[0]["name"], "Flatbed");
    EXPECT_EQ(sources[1]["name"], "Transparency");
    EXPECT_GT(sources[0]["maxResolutionX"].get<int>(), sources[0]["minResolution"].get<int>());
    // 215.9 mm is 8.5 inches.
    EXPECT_NEAR(sources[0]["widthMm"].get<double>(), 215.9, 0.1);
    EXPECT_EQ(j["options"]["infrared"], true);
}

// Ctrl-C in the middle of a page: a real process, a real signal.
TEST_F(ScanTest, CancelBySignalMidPageThenTheNextRunScans) {
    const std::string log = dir_.file("cancel.log");
    // Reads stall until the device hears the software cancel.
    const std::string stalled =
        Device("stalled", R"(, "stallReads": true, "events": {"appEvents": ["SW_CANCEL"]})");
    const std::string errFile = dir_.file("stderr.txt");
    const std::string out = dir_.file("cancelled.png");
    const std::string program = wren::test::BuildBinaryDir() + "/wrenscan";
    // Progress output (-p) is needed here: its first line tells the test when to send the signal.
    std::vector<std::string> args{program, "-d", stalled, "-p", "-o", out, "--trace", log};
    std::vector<char*> argv;
    // The pointers lead into the strings held by `args`, so the loop must take them by reference,
    // and `args` must not change until the process has been spawned. The list has to end with a
    // null pointer.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard error goes to a file so the test can read progress while the program is still
    // running.
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    pid_t pid = 0;
    // Passing environ hands on the WREN_LIB_DIR set by the fixture. The clock override does not
    // carry over, as it lives only in this process.
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The page has started once its progress line is out; the reads are stalled from there.
    bool started = false;
    // Waits at most 3000 x 10 ms, about 30 seconds, and rereads the whole file each time.
    for (int i = 0; i < 3000 && !started; ++i) {
        std::ifstream in(errFile);
        std::stringstream text;
        text << in.rdbuf();
        started = text.str().find("Page 1: 0%") != std::string::npos;
        if (!started)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(started);
    kill(pid, SIGINT);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // A process killed by SIGINT would not count as exited, so this shows the program handled the
    // signal and left by its own exit.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), wren::scantool::kExitCancelled);
    std::ifstream errIn(errFile);
    std::stringstream errText;
    errText << errIn.rdbuf();
    EXPECT_NE(errText.str().find("wrenscan: cancelled"), std::string::npos) << errText.str();
    // No partial file, under its name or a temporary one.
    for (auto& e : std::filesystem::directory_iterator(dir_.path()))
        EXPECT_EQ(e.path().filename().string().find("cancelled.png"), std::string::npos)
            << e.path();
    // cancelScan, then scanTerm, then closeDriver.
    std::ifstream logIn(log);
    std::stringstream logText;
    logText << logIn.rdbuf();
    const std::string lines = logText.str();
    const size_t cancel = lines.find("CWren::cancelScan");
    // Each search starts from the previous hit, so finding all three proves their order. When one
    // is missing the next starts from the beginning, so each expectation below still reports on
    // its own call.
    const size_t term = lines.find("CWren::scanTerm", cancel == std::string::npos ? 0 : cancel);
    const size_t close = lines.find("CWren::closeDriver", term == std::string::npos ? 0 : term);
    EXPECT_NE(cancel, std::string::npos);
    EXPECT_NE(term, std::string::npos);
    EXPECT_NE(close, std::string::npos);
    // The same device scans again.
    const Result next = RunTool(Glass(Device("glass"), "next.png"));
    EXPECT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(ReadAny(dir_.file("next.png"))[0].width, 120u);
}

}  // namespace
