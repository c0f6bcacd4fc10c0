/*
 * Checks the COM task allocator and the BSTR functions at their edges: null, empty, zero-sized,
 * odd-sized and oversized requests. The BSTR tests rest on one layout, a 4-byte length in bytes
 * placed just before the text and a terminator after it that the length leaves out.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/com.h"

namespace {

TEST(TaskMemory, ReallocFollowsTheAllocatorContract) {
    // Null block: a fresh allocation.
    auto* p = static_cast<char*>(CoTaskMemRealloc(nullptr, 8));
    ASSERT_NE(p, nullptr);
    std::memcpy(p, "abcdefg", 8);
    // Growing keeps the contents.
    p = static_cast<char*>(CoTaskMemRealloc(p, 4096));
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(p, "abcdefg");
    // Zero bytes on a block frees it and answers null.
    EXPECT_EQ(CoTaskMemRealloc(p, 0), nullptr);
    CoTaskMemFree(nullptr);  // harmless
}

TEST(TaskMemory, ZeroByteAllocationIsABlock) {
    wren::TaskMem<> block(CoTaskMemAlloc(0));
    EXPECT_TRUE(block);
}

// Four characters of two bytes each make a prefix of 8, which is read from the four bytes before
// the pointer.
TEST(Bstr, LengthPrefixAndTerminator) {
    wren::UniqueBstr b(SysAllocString(u"scan"));
    ASSERT_NE(b.get(), nullptr);
    EXPECT_EQ(SysStringLen(b.get()), 4u);
    EXPECT_EQ(SysStringByteLen(b.get()), 8u);
    std::uint32_t prefix = 0;
    std::memcpy(&prefix, reinterpret_cast<const char*>(b.get()) - 4, 4);
    EXPECT_EQ(prefix, 8u);
    EXPECT_EQ(b.get()[4], u'\0');
}

// Null and empty both report length 0, but an empty string is still a real block with a
// terminator.
TEST(Bstr, NullAndEmpty) {
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(SysStringByteLen(nullptr), 0u);
    SysFreeString(nullptr);

    wren::UniqueBstr empty(SysAllocString(u""));
    ASSERT_NE(empty.get(), nullptr);
    EXPECT_EQ(SysStringLen(empty.get()), 0u);
    EXPECT_EQ(empty.get()[0], u'\0');
}

TEST(Bstr, EmbeddedNullsCountInTheLength) {
    const OLECHAR text[] = {u'a', u'\0', u'b'};
    wren::UniqueBstr b(SysAllocStringLen(text, 3));
    ASSERT_NE(b.get(), nullptr);
    EXPECT_EQ(SysStringLen(b.get()), 3u);
    EXPECT_EQ(b.get()[2], u'b');
    EXPECT_EQ(b.get()[3], u'\0');
}

TEST(Bstr, NullSourceGivesZeroedContents) {
    wren::UniqueBstr b(SysAllocStringLen(nullptr, 5));
    ASSERT_NE(b.get(), nullptr);
    EXPECT_EQ(SysStringLen(b.get()), 5u);
    // The bound is inclusive so that the terminator at index 5 is checked too.
    for (int i = 0; i <= 5; ++i) EXPECT_EQ(b.get()[i], u'\0');
}

// Three bytes hold one whole two-byte character, 3 / 2 = 1, and two zero bytes still follow at
// offsets 3 and 4.
TEST(Bstr, ByteLengthMayBeOdd) {
    wren::UniqueBstr b(SysAllocStringByteLen("abc", 3));
    ASSERT_NE(b.get(), nullptr);
    EXPECT_EQ(SysStringByteLen(b.get()), 3u);
    EXPECT_EQ(SysStringLen(b.get()), 1u);  // whole characters only
    const char* bytes = reinterpret_cast<const char*>(b.get());
    EXPECT_EQ(std::string(bytes, 3), "abc");
    EXPECT_EQ(bytes[3], '\0');
    EXPECT_EQ(bytes[4], '\0');
}

// 0x80000000 characters take 2^32 bytes, which is 0 in 32-bit arithmetic, and 0xFFFFFFFF bytes
// overflow once the prefix is added.
TEST(Bstr, OversizedRequestsFailInsteadOfWrapping) {
    EXPECT_EQ(SysAllocStringLen(nullptr, 0x80000000u), nullptr);
    EXPECT_EQ(SysAllocStringByteLen(nullptr, 0xFFFFFFFFu), nullptr);
}

TEST(Bstr, ReallocMayReuseItsOwnText) {
    BSTR b = SysAllocString(u"scanner");
    ASSERT_NE(b, nullptr);
    // The source lies in the block being replaced, so its text must be copied before that block is
    // freed.
    ASSERT_TRUE(SysReAllocString(&b, b + 4));  // from inside the old string
    EXPECT_EQ(std::u16string(b), u"ner");
    EXPECT_EQ(SysStringLen(b), 3u);
    // A null source succeeds and leaves b null, so nothing remains to free.
    ASSERT_TRUE(SysReAllocString(&b, nullptr));
    EXPECT_EQ(b, nullptr);
    EXPECT_FALSE(SysReAllocString(nullptr, u"x"));
}

}  // namespace
