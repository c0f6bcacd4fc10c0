// Feeds arbitrary bytes to the .reg reader. Whatever it accepts must survive a write and a
// second read unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tools/wrenreg/reg_file.h"

// Accepted input is carried through Parse, Write and Parse again, and an abort is how a difference
// gets reported. Input that the first Parse or Write refuses simply ends the run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    wren::regfile::ParseResult first = wren::regfile::Parse(bytes);
    if (!first.ok)
        return 0;
    std::string text, error;
    if (!wren::regfile::Write(first.keys, &text, &error))
        return 0;
    wren::regfile::ParseResult second = wren::regfile::Parse(text);
    // The sizes have to agree before the loop, which uses one index for both lists. Keys and
    // values are compared by position, so a changed order counts as a difference too.
    if (!second.ok || second.keys.size() != first.keys.size())
        std::abort();
    for (size_t k = 0; k < first.keys.size(); ++k) {
        const auto& a = first.keys[k];
        const auto& b = second.keys[k];
        // Checking the number of values here keeps y in range below.
        if (a.path != b.path || a.remove != b.remove || a.values.size() != b.values.size())
            std::abort();
        for (size_t v = 0; v < a.values.size(); ++v) {
            const auto& x = a.values[v];
            const auto& y = b.values[v];
            if (x.name != y.name || x.remove != y.remove || x.type != y.type || x.data != y.data)
                std::abort();
        }
    }
    return 0;
}
