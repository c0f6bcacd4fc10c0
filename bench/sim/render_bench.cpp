// How fast the virtual scanner produces image data: a letter page from a chart at several
// resolutions and modes, a whole page through the toolkit object, and the description parser on
// the largest built-in device.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/server.h"
#include "sim/description.h"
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

void BM_ParseDescription(benchmark::State& state) {
    const char* json = nullptr;
    for (const BuiltinDevice& b : BuiltinDevices())
        if (std::string(b.name) == "sim:photo")
            json = b.json;
    for (auto _ : state) {
        std::string error;
        benchmark::DoNotOptimize(ParseDescription(json, "sim:photo", "", &error));
    }
}
BENCHMARK(BM_ParseDescription);

}  // namespace

namespace {

// A whole page through the toolkit object, as the driver's scan worker reads it: 64 KiB reads.
// The device keeps no values, and its lock files go to a directory of the benchmark's own.

void BM_ToolkitPage(benchmark::State& state) {
    const auto stateDir = std::filesystem::temp_directory_path() / "wren-bench-sim";
    std::filesystem::create_directories(stateDir);
    setenv("WREN_SIM_STATE_DIR", stateDir.c_str(), 1);
    const auto description = stateDir / "page.json";
    std::ofstream(description) << R"({"model": "BENCH",
      "flatbed": {"lampWarmup": 0, "glass": {"chart": "gradient", "dpi": 300}}})";
    static wren::ServerModule module;
    wren::ComPtr<IScanner> scanner;
    wren::CreateComInstance<ScannerObject>(module, nullptr, IID_IScanner, scanner.put_void());
    const std::u16string name = wren::Utf8ToUtf16(description.string());
    DWORD h = 0, st = 0;
    scanner->Open(name.c_str(), H_IO_USB, &h, &st);
    scanner->Lock(h, 0, 30000, &st);
    scanner->LampOn(h, &st);
    SCANNER_PARAMETERS p{};
    p.PixelWidth = 2550;
    p.PixelLength = 3300;
    p.XResolution = p.YResolution = static_cast<WORD>(state.range(0));
    p.ScanMode = H_COLOR;
    p.BitsPerChannel = 8;
    BUFFER_INFO info{};
    scanner->GetBufferInfo(h, &p, &info, &st);
    scanner->SetScanParameters(h, &p, &st);
    std::vector<BYTE> buf(65536 / info.BytesPerLine * info.BytesPerLine);
    for (auto _ : state) {
        scanner->StartScan(h, &st);
        DWORD total = 0, got = 0;
        do {
            scanner->ReadScanData(h, buf.data(), static_cast<DWORD>(buf.size()), &got, &st);
            total += got;
        } while (got && total < info.BytesPerLine * info.PixelHeight);
        scanner->EndScan(h, &st);
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * info.BytesPerLine *
                            info.PixelHeight);
    scanner->Close(h, &st);
}
BENCHMARK(BM_ToolkitPage)->Arg(75)->Arg(300)->Unit(benchmark::kMillisecond);

}  // namespace
