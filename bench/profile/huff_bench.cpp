// Decoding speed of compressed profiles, in bytes of output per second: the table-driven decoder
// (a new decoder per file, its output growing as it goes) against a plain walk of one branch per
// bit, and, on the same bytes in the same run, against memcpy and zlib's inflate, on profile-like
// texts of 1 MiB and 16 MiB.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "profile/huff.h"
#include "profile/profile_text.h"

namespace {

using wren::profile::CHuff;

// Section after section of numbers, as real profiles look.
std::string ProfileLikeText(size_t size) {
    // The fixed seed makes repeated calls in a run return the same text, so BM_Encode packs the
    // very bytes that Text caches for 1 MiB.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> value(-5.0, 5.0);
    std::string text = "VERSION\r\n2.5\r\n";
    char line[64];
    for (int section = 0; text.size() < size; ++section) {
        text += "# section " + std::to_string(section) + "\r\nSECTION_" + std::to_string(section) +
                "\r\n";
        for (int row = 0; row < 6; ++row) {
            std::snprintf(line, sizeof(line), "%0.4f, %0.4f, %0.4f\r\n", value(rng), value(rng),
                          value(rng));
            text += line;
        }
    }
    // The loop stops only between sections and so overshoots; the cut, possibly in the middle of a
    // row, makes the length exactly the size the benchmarks report as bytes processed.
    text.resize(size);
    return text;
}

const std::string& Text(size_t size) {
    static std::map<size_t, std::string> texts;
    // Each size is built once, on first request. Map nodes do not move when another size is added,
    // so references handed out earlier stay valid.
    auto [it, added] = texts.try_emplace(size);
    if (added)
        it->second = ProfileLikeText(size);
    return it->second;
}

const std::vector<std::uint8_t>& Packed(size_t size = 1 << 20) {
    static std::map<size_t, std::vector<std::uint8_t>> packed;
    auto [it, added] = packed.try_emplace(size);
    if (added)
        it->second = wren::profile::EncodeProfile(Text(size));
    return it->second;
}

const std::vector<Bytef>& Deflated(size_t size) {
    static std::map<size_t, std::vector<Bytef>> deflated;
    auto [it, added] = deflated.try_emplace(size);
    if (added) {
        const std::string& text = Text(size);
        // The length goes in as the buffer's capacity, here zlib's worst case, and comes back as
        // the bytes written, to which the vector is then cut.
        uLongf length = compressBound(text.size());
        it->second.resize(length);
        compress2(it->second.data(), &length, reinterpret_cast<const Bytef*>(text.data()),
                  text.size(), Z_DEFAULT_COMPRESSION);
        it->second.resize(length);
    }
    return it->second;
}

// One branch per bit, the walk the format describes.
size_t BitByBitDecode(const std::vector<std::uint8_t>& file, std::vector<char>& out) {
    // Copied with memcpy because the header fields start at 6, 10 and 14, which are not multiples
    // of four.
    auto u32 = [&](size_t at) {
        std::uint32_t v;
        std::memcpy(&v, file.data() + at, 4);
        return v;
    };
    const std::uint32_t root = u32(6), leaves = u32(10), length = u32(14);
    std::uint32_t table[511][2] = {};
    // A root of 257 with 3 leaves gives 257 + 3 - 255 = 5 records, the node count of a full binary
    // tree with 3 leaves. The largest such tree, 256 leaves, has the table's 511 nodes.
    const auto records = static_cast<std::int32_t>(root + leaves - 255u);
    size_t pos = 18;
    // A record is a node's index, then its child for a 0 bit and for a 1 bit. After the last one
    // pos is at the first byte of the bit stream: 18 + 5 * 12 = 78 for five records.
    for (std::int32_t i = 0; i < records; ++i, pos += 12) {
        table[u32(pos)][0] = u32(pos + 4);
        table[u32(pos)][1] = u32(pos + 8);
    }
    out.resize(length);
    // Both live outside the symbol loop because a code may start in the middle of a byte; a zero
    // mask means the current byte is used up. Bits are taken from the highest down.
    int mask = 0, byte = 0;
    for (std::uint32_t n = 0; n < length; ++n) {
        std::uint32_t node = root;
        do {
            if (!mask) {
                byte = file[pos++];
                mask = 0x80;
            }
            // A leaf has 0xFFFFFFFF as its first child, and its index is itself the decoded byte.
            node = table[node][(byte & mask) ? 1 : 0];
            mask >>= 1;
        } while (table[node][0] != 0xFFFFFFFF);
        out[n] = static_cast<char>(node);
    }
    return out.size();
}

void BM_DecodeTable(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0));
    const auto& packed = Packed(size);
    for (auto _ : state) {
        // Constructed inside the loop so that its set-up and release are timed with the decoding.
        CHuff huff;
        benchmark::DoNotOptimize(huff.DecodeMemory(packed.data(), packed.size()));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_DecodeTable)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond);

// The same bytes copied into a new block: what no decoder can beat.
void BM_Memcpy(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0));
    const std::string& text = Text(size);
    for (auto _ : state) {
        // Left uninitialised, so that no zero fill is added to the cost of the copy.
        auto out = std::make_unique_for_overwrite<char[]>(size);
        std::memcpy(out.get(), text.data(), size);
        benchmark::DoNotOptimize(out.get());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_Memcpy)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond);

// zlib's inflate of the same text into a new block.
void BM_ZlibInflate(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0));
    const auto& deflated = Deflated(size);
    for (auto _ : state) {
        auto out = std::make_unique_for_overwrite<Bytef[]>(size);
        // Set again each time, since uncompress reads it as the capacity and overwrites it with
        // the output size.
        uLongf length = size;
        benchmark::DoNotOptimize(uncompress(out.get(), &length, deflated.data(), deflated.size()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_ZlibInflate)->Arg(1 << 20)->Arg(16 << 20)->Unit(benchmark::kMillisecond);

void BM_DecodeBitByBit(benchmark::State& state) {
    const auto& packed = Packed();
    // Kept across iterations, so only the first one has to allocate the output.
    std::vector<char> out;
    for (auto _ : state) benchmark::DoNotOptimize(BitByBitDecode(packed, out));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (1 << 20));
}
BENCHMARK(BM_DecodeBitByBit)->Unit(benchmark::kMillisecond);

void BM_Encode(benchmark::State& state) {
    const std::string text = ProfileLikeText(1 << 20);
    for (auto _ : state) benchmark::DoNotOptimize(wren::profile::EncodeProfile(text));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (1 << 20));
}
BENCHMARK(BM_Encode)->Unit(benchmark::kMillisecond);

void BM_ReadSectionLast(benchmark::State& state) {
    // The leading line break ends the row that the size cut may have left open, so LAST stands on
    // a line of its own after 64 KiB of other sections.
    const std::string text = ProfileLikeText(64 * 1024) + "\r\nLAST\r\n1 2 3 4 5 6 7 8 9\r\n";
    double values[9];
    for (auto _ : state)
        benchmark::DoNotOptimize(wren::profile::ReadSection(text.c_str(), "LAST", "", values, 9));
}
BENCHMARK(BM_ReadSectionLast)->Unit(benchmark::kMicrosecond);

}  // namespace
