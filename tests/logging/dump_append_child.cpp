// A second process for the shared-log dump test: writes the dump sequence of its tag, round
// after round, to the log of the test class.
//   dump_append_child <banner segment> <tag> <rounds>
#include <cstdlib>

#include "logging/banner.h"
#include "logging/wren_log.h"
#include "tests/logging/dump_sequence.h"
#include "tests/logging/test_log_class.h"

int main(int argc, char** argv) {
    if (argc != 4)
        return 2;
    wren::log::UseBannerSegment(argv[1]);
    const int tag = std::atoi(argv[2]);
    const int rounds = std::atoi(argv[3]);
    CLogSettings* settings = CLogSettings::Acquire(wren::test::kTestLogClass);
    if (!settings)
        return 3;
    {
        CWrenLog log;
        const auto dumps = wren::test::DumpSequence(tag);
        for (int r = 0; r < rounds; ++r)
            for (const auto& dump : dumps) dump(log);
    }
    settings->Release();
    return 0;
}
