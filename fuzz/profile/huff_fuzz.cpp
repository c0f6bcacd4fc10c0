// Decoding arbitrary compressed profiles: nothing may read or write outside the decoder's table
// or output, and the output never holds more than the declared length.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "profile/huff.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size) {
    wren::profile::CHuff huff;
    const int result = huff.DecodeMemory(data, size);
    if (result < 0 || result > 3)
        __builtin_trap();
    if (huff.GetDecodedCount() > huff.GetLength())
        __builtin_trap();
    if (result == 0 && huff.GetDecodedCount() != huff.GetLength())
        __builtin_trap();
    // Copy out a bounded amount: a damaged header may declare gigabytes.
    const std::uint32_t shown = huff.GetDecodedCount() + 16 < huff.GetLength()
                                    ? huff.GetDecodedCount() + 16
                                    : huff.GetLength();
    std::vector<char> out(shown + 1);
    huff.CopyOut(out.data(), shown);

    // The same bytes from a file, handed to a sink: the same result and the same bytes.
    // A stream over the input's bytes in memory (a file on disk would cost a write per input);
    // DecodeFile closes it.
    std::FILE* file = size ? fmemopen(const_cast<std::uint8_t*>(data), size, "rb") : nullptr;
    if (!file && (file = std::tmpfile())) {
        std::fwrite(data, 1, size, file);
        std::rewind(file);
    }
    if (file) {
        wren::profile::CHuff sunk;
        size_t handed = 0;
        bool same = true;
        const int fileResult = sunk.DecodeFile(file, [&](const char* piece, size_t n) {
            same = same && handed + n <= huff.GetDecodedCount() &&
                   std::memcmp(piece, huff.GetDecodedData() + handed, n) == 0;
            handed += n;
            return true;
        });
        if (fileResult != result || !same || handed != huff.GetDecodedCount())
            __builtin_trap();
    }

    // The input as a text: what the encoder writes decodes back to it.
    if (size <= 4096) {
        std::string_view text(reinterpret_cast<const char*>(data), size);
        std::vector<std::uint8_t> packed = wren::profile::EncodeProfile(text);
        wren::profile::CHuff again;
        if (again.DecodeMemory(packed.data(), packed.size()) != 0)
            __builtin_trap();
        std::vector<char> back(size + 1);
        again.CopyOut(back.data(), static_cast<std::uint32_t>(size));
        if (again.GetLength() != size || (size && std::memcmp(back.data(), data, size) != 0))
            __builtin_trap();
    }
    return 0;
}
