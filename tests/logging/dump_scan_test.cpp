// A full scan through the driver module on each built-in virtual device with every log line on:
// the log holds the dumps the run places, each in the method that places it, in order.
#include <algorithm>
#include <string>
#include <vector>

#include "tests/scan/pipeline_fixture.h"

namespace {

using wren::scan::test::PageRequest;
using wren::scan::test::ScanPipelineTest;
using Lines = std::vector<std::string>;

// The first line of every kind of dump: record dumps, value lines, table entries.
const char* const kDumpStarts[] = {
    " <<< ",
    " << ",
    " IMAGE_INFO ",
    " HERON_ERROR_INFO ",
    "Current Lamp = ",
    "Compression Type = ",
    " EXCLUSION_AREA ",
    " JPEG_QFACTOR_",
    " DESTREAK_COEFFS ",
    " DUSTNSCRATCH_COEFFS ",
    " HW_DUSTNSCRATCH_COEFFS ",
};

bool IsDumpStart(const std::string& line) {
    for (const char* start : kDumpStarts)
        if (line.rfind(start, 0) == 0)
            return true;
    return false;
}

// A dump named by its first line, without what follows its name.
std::string DumpName(const std::string& line) {
    if (line.rfind("Current Lamp = ", 0) == 0 || line.rfind("Compression Type = ", 0) == 0)
        return line;
    const size_t end = line.find(">>>");
    if (end != std::string::npos)
        return line.substr(0, end + 3);
    return line.substr(0, line.find(" = ") == std::string::npos ? line.size() : line.find(" = "));
}

struct MethodDumps {
    std::string method;
    Lines dumps;
};

// The dumps written inside each method called at the top level, in order.
std::vector<MethodDumps> DumpsByMethod(const Lines& log) {
    std::vector<MethodDumps> out;
    for (const std::string& line : log) {
        if (line.rfind("+++", 0) == 0) {
            out.push_back({line.substr(3, line.find(" : ") - 3), {}});
        } else if (!out.empty() && IsDumpStart(line)) {
            out.back().dumps.push_back(DumpName(line));
        }
    }
    return out;
}

Lines DumpsOf(const std::vector<MethodDumps>& methods, const std::string& name) {
    for (const MethodDumps& m : methods)
        if (m.method == name)
            return m.dumps;
    ADD_FAILURE() << "no call of " << name;
    return {};
}

// What the attribute store dumps while it loads, in its loading order, for the records it always
// has (table entries, bezel areas and the WCF block only come with their sections).
const Lines kStoreRecords = {
    " <<< COLOR_COEFFS_FIX >>>",
    " <<< COLOR_COEFFS_FIX >>>",
    " <<< COLOR_COEFFS_FIX >>>",
    " <<< COLOR_COEFFS_FIX >>>",
    " <<< COLOR_COEFFS_FIX >>>",
    " <<< COLOR_COEFFS_FIX >>>",
    " <<< COLOR_COEFFS_FIX >>>",
    " <<< COLOR_COEFFS_FIX >>>",
    " <<< COLOR_COEFFS_FIX >>>",
    " <<< SHARP_SMOOTH >>>",
    " <<< SHARP_SMOOTH_2 >>>",
    " <<< SLIDE_SHARP_SMOOTH >>>",
    " <<< SLIDE_SHARP_SMOOTH_2 >>>",
    " <<< NEG_SHARP_SMOOTH >>>",
    " <<< NEG_SHARP_SMOOTH_2 >>>",
    " <<< DARK_TUNING_COEFFS_2 >>>",
    " <<< DEFAULTS >>>",
    " <<< ENHANCED_DEFAULTS >>>",
    " <<< GRAY >>>",
    " <<< SLIDE_DEFAULT_SELECTION >>>",
    " <<< NEG_DEFAULT_SELECTION >>>",
    " <<< COLOR_COEFFS_FIX >>>",
    " <<< SOFTEN_CENTER >>>",
    " <<< print DARK_VALUES_FIX >>>",
    " <<< slide DARK_VALUES_FIX >>>",
    " <<< negative DARK_VALUES_FIX >>>",
    " <<< BW_THRESHOLD_DEFAULTS >>>",
    " <<< PREVIEW_RESOLUTIONS >>>",
};

bool IsOptionalStoreDump(const std::string& name) {
    return name == " <<< BEZEL_AREAS >>>" || name == " <<< WCF >>>" ||
           name.rfind(" <<< ", 0) != 0;  // the table entries
}

struct BuiltInDevice {
    const char* name;
    USHORT ioType;
    bool useADF;
    bool resolutionFamily;  // without one, CWrenAio negotiates the window itself
    bool compression;       // the device offers ICompression
};

class DumpScanTest : public ScanPipelineTest, public testing::WithParamInterface<BuiltInDevice> {
  protected:
    // Reads the page as an application does: a call that found no data yet is made again.
    static size_t PullPage(IWren16* d, ULONG bytesPerLine, ULONG lines) {
        const size_t bytes = size_t{bytesPerLine} * lines;
        std::vector<BYTE> data(bytes);
        size_t total = 0;
        SHORT phase = 2;
        for (int waits = 0; total < bytes && waits < 100;) {
            ULONG actual = 0;
            const ULONG want = static_cast<ULONG>(std::min<size_t>(4096, bytes - total));
            const HRESULT hr =
                d->scan2(phase, data.data() + total, want, &actual, bytesPerLine, 2000);
            phase = 0;
            if (hr == WREN_S_WAITING) {
                ++waits;
                continue;
            }
            EXPECT_EQ(hr, S_OK);
            if (hr != S_OK || actual == 0)
                break;
            total += actual;
        }
        return total;
    }
};

TEST_P(DumpScanTest, AFullScanLogsEveryDumpInItsPlace) {
    const BuiltInDevice& device = GetParam();
    {
        wren::ComPtr<IWren16> d = CreateDriver();
        ASSERT_EQ(Open(d.get(), device.name, device.ioType), S_OK);
        PageRequest r;
        r.props.useADF = device.useADF;
        COMPRESSION_TYPE type{};
        ASSERT_EQ(d->getCompressionType(&type), S_OK);
        ULONG width = 0, height = 0;
        ASSERT_EQ(Setup(d.get(), r, &width, &height), S_OK);
        EXPECT_EQ(PullPage(d.get(), width * 3, height), size_t{width} * height * 3);
        EXPECT_EQ(d->scanTerm(), S_OK);
        _HERON_ERROR_INFO info{};
        EXPECT_EQ(d->getHeronErrorInfo(&info), S_OK);
        EXPECT_EQ(d->closeDriver(), S_OK);
    }
    const std::vector<MethodDumps> methods = DumpsByMethod(LogLines());

    // The open: the lamp lines of the lamp search, then the store's records as it loads them.
    const Lines open = DumpsOf(methods, "CWren::initDriver2");
    size_t lampLines = 0;
    while (lampLines < open.size() && open[lampLines].rfind("Current Lamp = ", 0) == 0) ++lampLines;
    ASSERT_GT(lampLines, 0u);
    EXPECT_TRUE(open[lampLines - 1] == "Current Lamp = Flatbed Lamp" ||
                open[lampLines - 1] == "Current Lamp = XPA Lamp")
        << open[lampLines - 1];
    Lines store;
    for (size_t i = lampLines; i < open.size(); ++i)
        if (!IsOptionalStoreDump(open[i]))
            store.push_back(open[i]);
    EXPECT_EQ(store, kStoreRecords);

    const std::string scanParams = " << SCANNER PARAMETERS >>>";
    const std::string geometry = " <<< GEOM_CONTROL >>>";
    EXPECT_EQ(DumpsOf(methods, "CWren::firstScanInit4"), Lines{" <<< SCAN_PROPS_4 >>>"});
    EXPECT_EQ(DumpsOf(methods, "CWren::getGeomControl"), Lines{geometry});
    if (device.resolutionFamily)
        EXPECT_EQ(DumpsOf(methods, "CWren::initGeom"), (Lines{geometry, geometry}));
    else
        EXPECT_EQ(DumpsOf(methods, "CWrenAio::initGeom"), Lines{geometry});
    EXPECT_EQ(DumpsOf(methods, "CWren::initImtyp"),
              (Lines{" IMAGE_INFO bitsPerChannel", " IMAGE_INFO bitsPerChannel", scanParams}));
    EXPECT_EQ(DumpsOf(methods, "CWren::secondScanInit"), Lines{scanParams});
    // Every device starts with no compression (a device that offers it: its default, none).
    const std::string compression = "Compression Type = COMPRESS_NONE";
    EXPECT_EQ(DumpsOf(methods, "CWren::getCompressionType"), Lines{compression});
    // The final setup asks for the lamp, and sends the compression type where there is one.
    Lines final = DumpsOf(methods, "CWren::finalScanInit");
    std::erase_if(final,
                  [](const std::string& dump) { return dump.rfind("Current Lamp = ", 0) == 0; });
    EXPECT_EQ(final, device.compression ? Lines{compression} : Lines{});
    EXPECT_EQ(DumpsOf(methods, "CWren::getHeronErrorInfo"),
              Lines{" HERON_ERROR_INFO bInitialized"});
    for (const MethodDumps& m : methods) {
        if (m.method == "CWren::scan2" || m.method == "CWren::scanTerm" ||
            m.method == "CWren::closeDriver") {
            EXPECT_EQ(m.dumps, Lines{}) << m.method;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(BuiltIn, DumpScanTest,
                         testing::Values(BuiltInDevice{"sim:flatbed", 1, false, true, false},
                                         BuiltInDevice{"sim:adf", 1, false, true, true},
                                         BuiltInDevice{"sim:scroll", 1, true, true, false},
                                         BuiltInDevice{"sim:photo", 1, false, true, false},
                                         BuiltInDevice{"sim:network", 5, false, true, false},
                                         BuiltInDevice{"sim:legacy", 1, false, true, false},
                                         BuiltInDevice{"sim:nores", 1, false, false, false},
                                         BuiltInDevice{"sim:fast", 1, false, true, false}),
                         [](const auto& info) { return std::string(info.param.name).substr(4); });

}  // namespace
