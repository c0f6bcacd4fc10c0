// How fast the virtual scanner produces image data: lines of a letter page from a chart at several
// resolutions and modes, whole pages through the toolkit object (the memory-speed device and a
// rendered one, as a ratio to memcpy), and the description parser on the largest built-in device
// and on the one a describing process opens.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/server.h"
#include "sim/description.h"
#include "sim/image_source.h"
#include "sim/render.h"
#include "sim/scanner_object.h"
#include "toolkit/constants.h"

namespace {

using namespace wren::sim;

// A letter page (2550 x 3300 at 300 dpi) rendered at state.range(0) dpi, ten lines per iteration.
void RenderLines(benchmark::State& state, uint32_t mode, int bits, double chartDpi) {
    std::string error;
    auto chart = MakeChart("photo", static_cast<int>(2550 * chartDpi / 300),
                           static_cast<int>(3300 * chartDpi / 300), chartDpi, {}, true, &error);
    const auto res = static_cast<uint32_t>(state.range(0));
    OutputFormat f;
    f.scanMode = mode;
    f.bitsPerChannel = bits;
    PageRenderer r(Page{chart, 0, 0, {}}, 0, 0, 2550 * res / 300, res, res, f);
    std::vector<uint8_t> line(r.bytesPerLine());
    uint32_t y = 0;
    const uint32_t lines = 3300 * res / 300;
    for (auto _ : state) {
        for (int i = 0; i < 10; ++i) {
            r.RenderLine(y, line.data());
            y = (y + 1) % lines;
        }
        benchmark::DoNotOptimize(line.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 10 * line.size());
}

void BM_ColourNative(benchmark::State& s) {
    RenderLines(s, H_COLOR, 8, 300);
}
void BM_ColourDownsampled(benchmark::State& s) {
    RenderLines(s, H_COLOR, 8, 600);
}
void BM_Colour16(benchmark::State& s) {
    RenderLines(s, H_COLOR, 16, 300);
}
void BM_LineArt(benchmark::State& s) {
    RenderLines(s, H_BW, 1, 300);
}
BENCHMARK(BM_ColourNative)->Arg(75)->Arg(300)->Arg(600);
BENCHMARK(BM_ColourDownsampled)->Arg(150)->Arg(300);
BENCHMARK(BM_Colour16)->Arg(300);
BENCHMARK(BM_LineArt)->Arg(300);

// The same page through bands, as a scan reads it: the flatbed's gradient chart at 300 dpi, at
// state.range(0) dpi in 8-bit colour (300: the image's resolution, 150/100/75: whole-pixel
// averages).
void BM_BandedGradient(benchmark::State& state) {
    std::string error;
    auto chart = MakeChart("gradient", 2550, 3300, 300, {}, false, &error);
    const auto res = static_cast<uint32_t>(state.range(0));
    OutputFormat f;
    f.scanMode = H_COLOR;
    const uint32_t lines = 3300 * res / 300;
    BandedPage page(
        std::make_unique<PageRenderer>(Page{chart, 0, 0, {}}, 0, 0, 2550 * res / 300, res, res, f),
        lines, false);
    std::vector<uint8_t> out(size_t(page.bytesPerLine()) * page.bandLines());
    uint32_t y = 0;
    for (auto _ : state) {
        const uint32_t n = std::min(page.bandLines(), lines - y);
        page.Read(y, n, out.data());
        benchmark::DoNotOptimize(out.data());
        y = (y + n) % lines;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * out.size());
}
BENCHMARK(BM_BandedGradient)->Arg(75)->Arg(100)->Arg(150)->Arg(300)->Arg(600);

// A built-in description parsed as a process opening that device parses it (once).
void BM_ParseDescription(benchmark::State& state, const char* name) {
    const char* json = nullptr;
    for (const BuiltinDevice& b : BuiltinDevices())
        if (std::string(b.name) == name)
            json = b.json;
    for (auto _ : state) {
        std::string error;
        benchmark::DoNotOptimize(ParseDescription(json, name, "", &error));
    }
}
BENCHMARK_CAPTURE(BM_ParseDescription, photo, "sim:photo");
BENCHMARK_CAPTURE(BM_ParseDescription, flatbed, "sim:flatbed");

}  // namespace

namespace {

// A whole page through the toolkit object, as the driver's scan worker reads it (64 KiB reads),
// against a memcpy of the same bytes into the same buffer from an already touched page, timed
// in the same iteration: "memcpy_ratio" is the toolkit's page rate over memcpy's (1 = as fast).
// The devices keep no values; their lock files go to a directory of the benchmark's own.
void ToolkitPage(benchmark::State& state, const std::string& device, uint32_t mode, int bits) {
    const auto stateDir = std::filesystem::temp_directory_path() / "wren-bench-sim";
    std::filesystem::create_directories(stateDir);
    setenv("WREN_SIM_STATE_DIR", stateDir.c_str(), 1);
    std::string name = device;
    if (device == "rendered") {
        name = (stateDir / "page.json").string();
        std::ofstream(name) << R"({"model": "BENCH",
          "flatbed": {"lampWarmup": 0, "opticalResolution": 2400, "maxHeight": 10800,
                      "colorBits": [8, 16], "glass": {"chart": "gradient", "dpi": 300}}})";
    } else if (device == "png") {
        // A letter page as an 8-bit PNG at 300 dpi: at that resolution its rows are copied.
        const auto image = stateDir / "page.png";
        if (!std::filesystem::exists(image)) {
            std::vector<uint8_t> rgb(size_t(2550) * 3300 * 3);
            for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 7 / 3);
            std::string error;
            WritePng(image.string(), 2550, 3300, rgb, 300, &error);
        }
        name = (stateDir / "png.json").string();
        std::ofstream(name) << R"({"model": "BENCH-PNG",
          "flatbed": {"lampWarmup": 0, "glass": {"image": "page.png"}}})";
    }
    static wren::ServerModule module;
    wren::ComPtr<IScanner> scanner;
    wren::CreateComInstance<ScannerObject>(module, nullptr, IID_IScanner, scanner.put_void());
    const std::u16string wideName = wren::Utf8ToUtf16(name);
    DWORD h = 0, st = 0;
    if (FAILED(scanner->Open(wideName.c_str(), H_IO_USB, &h, &st))) {
        state.SkipWithError("cannot open the device");
        return;
    }
    scanner->Lock(h, 0, 30000, &st);
    scanner->LampOn(h, &st);
    SCANNER_PARAMETERS p{};
    p.PixelWidth = 2550;
    p.PixelLength = static_cast<DWORD>(state.range(1));
    p.XResolution = p.YResolution = static_cast<WORD>(state.range(0));
    p.ScanMode = static_cast<WORD>(mode);
    p.BitsPerChannel = static_cast<WORD>(bits);
    p.GreyChannel = H_GREY_NTSC;
    BUFFER_INFO info{};
    if (FAILED(scanner->GetBufferInfo(h, &p, &info, &st)) ||
        FAILED(scanner->SetScanParameters(h, &p, &st))) {
        state.SkipWithError("parameters refused");
        return;
    }
    const size_t pageBytes = static_cast<size_t>(info.BytesPerLine) * info.PixelHeight;
    std::vector<BYTE> buf(65536 / info.BytesPerLine * info.BytesPerLine);
    std::vector<BYTE> page(pageBytes, 1);  // touched: memcpy reads memory, not zero pages
    using Clock = std::chrono::steady_clock;
    double toolkitSeconds = 0, memcpySeconds = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        scanner->StartScan(h, &st);
        size_t total = 0;
        DWORD got = 0;
        do {
            scanner->ReadScanData(h, buf.data(), static_cast<DWORD>(buf.size()), &got, &st);
            total += got;
        } while (got && total < pageBytes);
        scanner->EndScan(h, &st);
        const auto t1 = Clock::now();
        for (size_t offset = 0; offset < pageBytes; offset += buf.size())
            std::memcpy(buf.data(), page.data() + offset, std::min(buf.size(), pageBytes - offset));
        benchmark::DoNotOptimize(buf.data());
        benchmark::ClobberMemory();
        const auto t2 = Clock::now();
        if (total != pageBytes)
            state.SkipWithError("short page");
        const double seconds = std::chrono::duration<double>(t1 - t0).count();
        toolkitSeconds += seconds;
        memcpySeconds += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(seconds);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * pageBytes));
    state.counters["page_MB"] = static_cast<double>(pageBytes) / 1e6;
    state.counters["memcpy_ratio"] = toolkitSeconds > 0 ? memcpySeconds / toolkitSeconds : 0;
    scanner->Close(h, &st);
}

// Arguments: resolution, window length in 1/300 inch.
void BM_ToolkitPage_MemorySpeed(benchmark::State& s) {
    ToolkitPage(s, "sim:fast", H_COLOR, 8);
}
void BM_ToolkitPage_MemorySpeed16(benchmark::State& s) {
    ToolkitPage(s, "sim:fast", H_COLOR, 16);
}
void BM_ToolkitPage_Rendered(benchmark::State& s) {
    ToolkitPage(s, "rendered", H_COLOR, 8);
}
void BM_ToolkitPage_Rendered16(benchmark::State& s) {
    ToolkitPage(s, "rendered", H_COLOR, 16);
}
void BM_ToolkitPage_RenderedPng(benchmark::State& s) {
    ToolkitPage(s, "png", H_COLOR, 8);
}
void BM_ToolkitPage_RenderedGrey(benchmark::State& s) {
    ToolkitPage(s, "rendered", H_GREYSCALE, 8);
}
BENCHMARK(BM_ToolkitPage_MemorySpeed)
    ->Args({300, 3300})
    ->Args({600, 10800})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToolkitPage_MemorySpeed16)
    ->Args({300, 3300})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToolkitPage_Rendered)
    ->Args({75, 3300})
    ->Args({300, 3300})
    ->Args({600, 3300})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToolkitPage_Rendered16)
    ->Args({300, 3300})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToolkitPage_RenderedPng)
    ->Args({300, 3300})
    ->Args({150, 3300})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToolkitPage_RenderedGrey)
    ->Args({300, 3300})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
