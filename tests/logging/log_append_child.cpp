// A second process for the shared-log tests: appends numbered lines to the log of the test class.
//   log_append_child <banner segment> <tag> <count>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "logging/banner.h"
#include "logging/log.h"
#include "tests/logging/test_log_class.h"

int main(int argc, char** argv) {
    if (argc != 4)
        return 2;
    wren::log::UseBannerSegment(argv[1]);
    const std::string tag = argv[2];
    const int count = std::atoi(argv[3]);
    CLogSettings* settings = CLogSettings::Acquire(wren::test::kTestLogClass);
    if (!settings)
        return 3;
    {
        CLog log;
        const std::string payload(150, 'x');
        for (int i = 0; i < count; ++i)
            log.LogF(0x80000040, "child=%s seq=%04d %s end", tag.c_str(), i, payload.c_str());
    }
    settings->Release();
    return 0;
}
