#include "logging/log_level.h"

#include <gtest/gtest.h>

namespace {

using wren::log::CompleteLevel;
using wren::log::MaskGrants;

struct CompletionCase {
    DWORD level;
    DWORD completed;
};

TEST(LogLevel, CompletionAddsMissingCategoryAndDetail) {
    const CompletionCase cases[] = {
        {0x00000000, 0x10000008}, {0x00000040, 0x10000040}, {0x00000002, 0x10000002},
        {0x10000000, 0x10000008}, {0x80000000, 0x80000008}, {0x80000040, 0x80000040},
        {0x10000010, 0x10000010}, {0x01000000, 0x11000000}, {0x90000042, 0x90000042},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CompleteLevel(c.level), c.completed) << std::hex << c.level;
}

struct GrantCase {
    DWORD mask;
    DWORD level;
    bool granted;
};

TEST(LogLevel, MaskRule) {
    const GrantCase cases[] = {
        // The default mask: only error lines.
        {0x80000040, 0x80000040, true},
        {0x80000040, 0x80000002, true},
        {0x80000040, 0x10000040, false},
        {0x80000040, 0x10000002, false},
        {0x80000040, 0x00000040, false},
        // Traces and general lines.
        {0x90000042, 0x10000040, true},
        {0x90000042, 0x10000002, true},
        {0x90000042, 0x10000010, false},
        {0x90000042, 0x00000000, false},  // completes to 0x10000008
        // A normal line needs its category and every detail bit.
        {0x00000040, 0x10000040, false},
        {0x10000000, 0x10000040, false},
        {0x10000048, 0x00000000, true},
        {0x10000042, 0x10000042, true},
        {0x10000040, 0x10000042, false},
        // An error line passes whenever the mask has the error category.
        {0x80000000, 0x80000010, true},
        {0x10000040, 0x80000040, false},
        {0x00000000, 0x80000040, false},
        {0xFFFFFFFF, 0x11000000, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MaskGrants(c.mask, c.level), c.granted)
            << std::hex << "mask " << c.mask << " level " << c.level;
}

}  // namespace
