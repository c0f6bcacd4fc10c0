// The scan command line, the batch names, the output files, the progress lines and the trace
// settings: everything of a scan that does not need a device.
#include "tools/wrenscan/scan_request.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "platform/clock.h"
#include "platform/registry.h"
#include "tests/support/test_support.h"
#include "tools/wrenscan/output_target.h"
#include "tools/wrenscan/progress.h"
#include "tools/wrenscan/trace_settings.h"
#include "tools/wrenscan/wrenscan.h"

namespace {

using wren::imaging::FileFormat;
using wren::scantool::Options;
using wren::scantool::ScanMode;
using wren::scantool::ScanRequest;
using wren::scantool::ScanSource;

// Parses the arguments as a scan command, with a simulated device put in front, so the tables list
// only the options under test. On failure the request keeps what it held and error receives the
// message.
bool Parse(std::vector<std::string> args, ScanRequest* request, std::string* error) {
    args.insert(args.begin(), {"-d", "sim:flatbed"});
    Options options;
    const bool ok = wren::scantool::ParseOptions(args, &options, error);
    if (ok) {
        EXPECT_EQ(options.command, Options::Command::Scan);
        *request = options.scan;
    }
    return ok;
}

TEST(ScanCommandLine, OptionsAndWhatFollowsFromThem) {
    struct Case {
        std::vector<std::string> args;
        // Checks the parsed request. A null function marks a row whose arguments must be rejected.
        std::function<void(const ScanRequest&)> check;
    };
    // Most rows check values that were derived and not typed: the format from the file name's
    // ending, the depth from the mode or the mode from the depth, and the batch pattern from the
    // output name.
    const Case cases[] = {
        {{},
         [](const ScanRequest& r) {
             // Left unset instead of filled with a default, so a resolution that was not given can
             // be told from one that was.
             EXPECT_FALSE(r.resolution);
             EXPECT_EQ(r.mode, ScanMode::Color);
             EXPECT_EQ(r.depth, 8u);
             EXPECT_EQ(r.format, FileFormat::Pnm);
             EXPECT_TRUE(r.outputFile.empty());
             EXPECT_EQ(r.source, ScanSource::Flatbed);
         }},
        {{"--resolution", "600", "--mode=Gray", "--depth=16", "-o", "a.tif"},
         [](const ScanRequest& r) {
             EXPECT_EQ(r.resolution, 600u);
             EXPECT_EQ(r.mode, ScanMode::Gray);
             EXPECT_EQ(r.depth, 16u);
             EXPECT_EQ(r.format, FileFormat::Tiff);
             EXPECT_EQ(r.outputFile, "a.tif");
         }},
        {{"-l", "10", "-t5.5", "-x", "210", "-y=297"}, nullptr},  // "-y=297" is no number
        {{"-l", "10", "-t5.5", "-x", "210", "-y", "297"},
         [](const ScanRequest& r) {
             EXPECT_EQ(r.left, 10.0);
             // A one-letter option takes its value from the next argument or directly attached, as
             // in -t5.5. An equals sign is not stripped there, which is why "-y=297" in the row
             // before is rejected.
             EXPECT_EQ(r.top, 5.5);
             EXPECT_EQ(r.width, 210.0);
             EXPECT_EQ(r.height, 297.0);
         }},
        {{"--mode", "lineart", "--output-file=s.PNG"},
         [](const ScanRequest& r) {
             EXPECT_EQ(r.mode, ScanMode::Lineart);
             EXPECT_EQ(r.depth, 1u);  // line art is one bit
             // The ending is matched without regard to case: s.PNG still means PNG.
             EXPECT_EQ(r.format, FileFormat::Png);
         }},
        {{"--depth", "1", "-o", "s.pbm"},
         [](const ScanRequest& r) {
             // The reverse of the row before: asking for one bit selects line art, although no
             // mode was given.
             EXPECT_EQ(r.mode, ScanMode::Lineart);
             EXPECT_EQ(r.format, FileFormat::Pnm);
         }},
        {{"--source", "ADF Duplex", "--format", "pdf", "-o", "job.bin"},
         [](const ScanRequest& r) {
             EXPECT_EQ(r.source, ScanSource::ADFDuplex);
             EXPECT_TRUE(r.feeder());
             EXPECT_EQ(r.format, FileFormat::Pdf);  // given, the name does not count
         }},
        {{"--source=negative", "--preview", "--infrared", "-o", "film.tiff", "--demoire", "-p",
          "--trace", "log.txt"},
         [](const ScanRequest& r) {
             EXPECT_EQ(r.source, ScanSource::Negative);
             EXPECT_TRUE(r.preview && r.infrared && r.demoire && r.progress);
             EXPECT_EQ(r.traceFile, "log.txt");
         }},
        {{"--batch", "-o", "/tmp/scans/page.png"},
         [](const ScanRequest& r) {
             EXPECT_TRUE(r.batch);
             // A plain output name becomes a pattern by putting -%d in front of its ending.
             // Without an output name the pattern is out%d with the ending of the chosen format,
             // as later rows show.
             EXPECT_EQ(r.batchPattern, "/tmp/scans/page-%d.png");
             EXPECT_EQ(r.format, FileFormat::Png);
         }},
        {{"--batch=scan%03d.jpg", "--batch-count", "4"},
         [](const ScanRequest& r) {
             EXPECT_EQ(r.batchPattern, "scan%03d.jpg");
             EXPECT_EQ(r.batchCount, 4u);
             EXPECT_EQ(r.format, FileFormat::Jpeg);
         }},
        {{"--batch"}, [](const ScanRequest& r) { EXPECT_EQ(r.batchPattern, "out%d.pnm"); }},
        {{"--batch", "--format=tiff"},
         [](const ScanRequest& r) { EXPECT_EQ(r.batchPattern, "out%d.tif"); }},
        {{"--batch-count=2", "-o", "100%.png"},  // a count implies a batch; % in a name is kept
         [](const ScanRequest& r) {
             EXPECT_TRUE(r.batch);
             // The percent sign of the name is doubled so that it is not read as the start of a
             // number field. When the pattern is expanded it becomes single again, giving
             // 100%-2.png for page 2.
             EXPECT_EQ(r.batchPattern, "100%%-%d.png");
         }},
        {{"--six-colour", "--source", "Transparency", "-o", "x.png"},
         [](const ScanRequest& r) {
             EXPECT_TRUE(r.sixColour);
             EXPECT_EQ(r.source, ScanSource::Transparency);
         }},
    };
    for (const Case& c : cases) {
        // Joins the arguments into one line, so that a failure message shows which row it came
        // from.
        std::string line;
        for (const auto& a : c.args) line += a + " ";
        ScanRequest r;
        std::string error;
        const bool ok = Parse(c.args, &r, &error);
        EXPECT_EQ(ok, c.check != nullptr) << line << error;
        if (ok && c.check)
            c.check(r);
    }
}

TEST(ScanCommandLine, UsageErrors) {
    struct Case {
        std::vector<std::string> args;
        // Only a part of the expected message, so the wording around it can change without
        // touching the table.
        const char* message;
    };
    // Besides malformed values, the rows cover combinations that are valid one by one but not
    // together, such as JPEG with 16 bits or line art with 8. A batch pattern must hold exactly
    // one number field and no other kind of field.
    const Case cases[] = {
        {{"--resolution", "0"}, "resolution must be"},
        {{"--resolution", "300dpi"}, "resolution must be"},
        {{"--resolution"}, "needs a value"},
        {{"--mode", "sepia"}, "unknown mode 'sepia'"},
        {{"--depth", "12"}, "depth must be 1, 8 or 16"},
        {{"--depth", "1", "--mode", "Color"}, "--depth 1 is line art"},
        {{"--mode", "Lineart", "--depth", "8"}, "line art is 1 bit"},
        {{"-x", "-5"}, "width must be a number of millimetres"},
        {{"-x", "0"}, "the scan window is empty"},
        {{"--source", "tray 2"}, "unknown source"},
        {{"--format", "gif"}, "unknown format 'gif'"},
        {{"-o", "scan.gif"}, "cannot tell the format from 'scan.gif'"},
        {{"-o", "scan.jpg", "--depth", "16"}, "JPEG holds 8-bit"},
        {{"-o", "scan.jpg", "--mode", "Lineart"}, "JPEG holds 8-bit"},
        {{"--format", "tiff"}, "tiff needs a file"},
        {{"--infrared"}, "--infrared writes a second file"},
        {{"--batch=page.png"}, "needs exactly one %d"},
        {{"--batch=page%d-%d.png"}, "needs exactly one %d"},
        {{"--batch=page%s.png"}, "needs exactly one %d"},
        {{"--batch=%n%d.png"}, "needs exactly one %d"},
        {{"--batch-count", "0"}, "batch count must be"},
        {{"--six-colour", "--infrared", "-o", "a.png"}, "cannot be combined"},
        {{"-o", ""}, "output file name is empty"},
        {{"--trace="}, "trace file name is empty"},
        {{"--frobnicate"}, "unknown option '--frobnicate'"},
    };
    for (const Case& c : cases) {
        std::string line;
        for (const auto& a : c.args) line += a + " ";
        ScanRequest r;
        std::string error;
        EXPECT_FALSE(Parse(c.args, &r, &error)) << line;
        EXPECT_NE(error.find(c.message), std::string::npos) << line << ": " << error;
    }
}

TEST(ScanFileNames, BatchPatternsAndInfraredCompanions) {
    using wren::scantool::BatchFileName;
    using wren::scantool::InfraredFileName;
    EXPECT_EQ(BatchFileName("out%d.pnm", 1), "out1.pnm");
    EXPECT_EQ(BatchFileName("p%03d.png", 7), "p007.png");
    // The width in a pattern is a minimum: %3d pads 12 with a space, %03d pads with zeros, and
    // %02d still writes all three digits of 123.
    EXPECT_EQ(BatchFileName("p%3d.png", 12), "p 12.png");
    EXPECT_EQ(BatchFileName("100%%-%d.tif", 2), "100%-2.tif");
    EXPECT_EQ(BatchFileName("p%02d.png", 123), "p123.png");
    // The suffix goes in front of the ending, or at the end of a name that has none.
    EXPECT_EQ(InfraredFileName("/a/b/scan.png"), "/a/b/scan-ir.png");
    EXPECT_EQ(InfraredFileName("scan"), "scan-ir");
}

TEST(OutputFiles, WrittenInPlaceOnlyWhenComplete) {
    wren::test::TempDir dir;
    using wren::scantool::OutputTarget;
    // Counts everything in the directory, whatever its name, so a leftover temporary file is
    // noticed without knowing what it is called.
    auto entries = [&] {
        size_t n = 0;
        for (auto& e : std::filesystem::directory_iterator(dir.path())) {
            (void)e;
            ++n;
        }
        return n;
    };
    {
        OutputTarget t = OutputTarget::Create(dir.file("a.png"));
        std::fputs("data", t.file());
        EXPECT_FALSE(std::filesystem::exists(dir.file("a.png")));  // a temporary name until then
        t.Commit();
    }
    // All four bytes are there although the test never flushed or closed the file itself.
    EXPECT_EQ(std::filesystem::file_size(dir.file("a.png")), 4u);
    {
        // The target is destroyed at the end of this block without a Commit. Neither the final
        // name nor a temporary file may remain, so the count below is still the one file from the
        // block before.
        OutputTarget t = OutputTarget::Create(dir.file("b.png"));
        std::fputs("partial", t.file());
    }  // dropped: never committed
    EXPECT_FALSE(std::filesystem::exists(dir.file("b.png")));
    EXPECT_EQ(entries(), 1u);  // no temporary file is left behind
    EXPECT_THROW(OutputTarget::Create(dir.file("missing/c.png")), std::runtime_error);
    EXPECT_THROW(OutputTarget::Create(dir.path()), std::runtime_error);  // a directory
}

TEST(ScanProgress, PlainLinesOffATerminalAndABarOnIt) {
    SYSTEMTIME start{};
    start.wYear = 2026;
    start.wMonth = 1;
    start.wDay = 1;
    wren::FakeClock clock(start);
    // Replaces the clock for the rest of the test. Time then moves only through Advance, which
    // makes the speeds in the expected text exact.
    wren::ScopedClockOverride use(clock);
    {
        std::ostringstream err;
        wren::scantool::Progress progress(err, false);
        progress.StartPage(2, 10'000'000);
        clock.Advance(1000);
        progress.Update(2'000'000);  // 20%, 2 MB in one second
        progress.Update(2'500'000);  // still 20%: nothing new
        clock.Advance(1000);
        // The speed is the average since the start of the page: 10 MB in 2 seconds is 5.0 MB/s.
        // Measured since the previous line it would have been 8 MB in 1 second.
        progress.Update(10'000'000);
        progress.EndPage();
        EXPECT_EQ(err.str(), "Page 2: 0%\nPage 2: 20% (2.0 MB/s)\nPage 2: 100% (5.0 MB/s)\n");
    }
    {
        std::ostringstream err;
        wren::scantool::Progress progress(err, true);
        progress.StartPage(1, 100);
        clock.Advance(500);
        progress.Update(50);
        progress.EndPage();
        const std::string text = err.str();
        // The bar is 30 characters wide, so 50% fills 15 of them. The carriage return in front
        // lets each update draw over the previous one on the same line.
        EXPECT_NE(text.find("\rPage 1 [###############               ]  50%"), std::string::npos)
            << text;
        // EndPage closes the line, so whatever is printed next does not land on top of the bar.
        EXPECT_EQ(text.back(), '\n');
    }
}

TEST(TraceSettings, OnForTheRunAndBackAfter) {
    wren::test::ScopedRegistry registry;
    using wren::RegKey;
    const std::string key = wren::scantool::LogSettingsKey();
    {
        wren::scantool::ScopedTrace trace("trace.log");
        RegKey k;
        ASSERT_EQ(k.Open(HKEY_LOCAL_MACHINE, key), ERROR_SUCCESS);
        EXPECT_EQ(k.GetDword("LogEnabled"), 1u);
        EXPECT_EQ(k.GetDword("LogDestination"), 1u);
        // The relative name given above is stored as an absolute path, so the setting does not
        // depend on the working directory of whoever reads it.
        EXPECT_EQ(k.GetString("LogFile"), std::filesystem::absolute("trace.log").string());
    }
    {
        RegKey k;
        // The key did not exist before the trace, so the whole key has to go and not just the
        // values in it.
        EXPECT_NE(k.Open(HKEY_LOCAL_MACHINE, key), ERROR_SUCCESS);  // it was not there before
    }
    // A user's own settings come back as they were.
    {
        RegKey k;
        ASSERT_EQ(k.Create(HKEY_LOCAL_MACHINE, key), ERROR_SUCCESS);
        // Only two values are set on purpose. The trace then has to restore both of these and also
        // remove what it adds itself.
        k.SetDword("LogEnabled", 0);
        k.SetString("LogFile", "/var/log/mine.log");
    }
    { wren::scantool::ScopedTrace trace("/tmp/t.log"); }
    RegKey k;
    ASSERT_EQ(k.Open(HKEY_LOCAL_MACHINE, key), ERROR_SUCCESS);
    EXPECT_EQ(k.GetDword("LogEnabled"), 0u);
    EXPECT_EQ(k.GetString("LogFile"), "/var/log/mine.log");
    EXPECT_FALSE(k.GetDword("LogLevel"));
    // The trace sets LogDestination while it is active, as checked above. The user had no such
    // value, so it must be absent again and not merely reset to some number.
    EXPECT_FALSE(k.GetDword("LogDestination"));
}

}  // namespace
