// A 300 dpi A4 colour page (2480 x 3508) to PNG in memory-backed files: the fast path (level 2,
// "Up", bands on threads) against libpng's own encoder at its defaults, on a smooth gradient and
// on noisy content. Bytes per second are of raw pixels; the file size is reported as a counter.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "imaging/image_writer.h"

namespace {

using wren::imaging::FileFormat;
using wren::imaging::PageLayout;

constexpr PageLayout kA4{2480, 3508, 3, 8, 300, 300};

std::vector<uint8_t> Page(bool noisy) {
    std::vector<uint8_t> page(wren::imaging::BytesPerLine(kA4) * kA4.height);
    uint32_t seed = 12345;
    size_t i = 0;
    for (uint32_t y = 0; y < kA4.height; ++y)
        for (uint32_t x = 0; x < kA4.width; ++x)
            for (int c = 0; c < 3; ++c) {
                int v = c == 0 ? x * 255 / kA4.width : c == 1 ? y * 255 / kA4.height : 128;
                if (noisy) {
                    seed = seed * 1103515245 + 12345;
                    v += static_cast<int>((seed >> 16) % 17) - 8;
                }
                page[i++] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
            }
    return page;
}

void WritePage(benchmark::State& state, bool noisy, const wren::imaging::WriterOptions& options) {
    const std::vector<uint8_t> page = Page(noisy);
    long size = 0;
    for (auto _ : state) {
        std::FILE* out = std::tmpfile();
        auto writer = wren::imaging::CreateWriter(FileFormat::Png, out, options);
        writer->BeginPage(kA4);
        const size_t line = wren::imaging::BytesPerLine(kA4);
        for (uint32_t y = 0; y < kA4.height; y += 64)
            writer->WriteLines(page.data() + y * line, std::min<uint32_t>(64, kA4.height - y));
        writer->Finish();
        size = std::ftell(out);
        std::fclose(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * page.size());
    state.counters["file_bytes"] = static_cast<double>(size);
}

wren::imaging::WriterOptions Fast(int threads, int level) {
    wren::imaging::WriterOptions o;
    o.pngThreads = threads;
    o.pngCompressionLevel = level;
    return o;
}

wren::imaging::WriterOptions LibpngDefaults() {
    wren::imaging::WriterOptions o;
    o.pngFast = false;
    o.pngCompressionLevel = -1;
    return o;
}

void BM_PngA4_Fast(benchmark::State& state) {
    WritePage(state, state.range(1) != 0,
              Fast(static_cast<int>(state.range(0)), static_cast<int>(state.range(2))));
}
void BM_PngA4_LibpngDefaults(benchmark::State& state) {
    WritePage(state, state.range(0) != 0, LibpngDefaults());
}

// Wall time: the fast path's work is on other threads.
BENCHMARK(BM_PngA4_Fast)
    ->ArgsProduct({{1, 2, 4}, {0, 1}, {wren::imaging::WriterOptions{}.pngCompressionLevel}})
    ->ArgNames({"threads", "noisy", "level"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_PngA4_Fast)
    ->ArgsProduct({{4}, {0, 1}, {3, 4, 5, 6}})
    ->ArgNames({"threads", "noisy", "level"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_PngA4_LibpngDefaults)
    ->Arg(0)
    ->Arg(1)
    ->ArgNames({"noisy"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
