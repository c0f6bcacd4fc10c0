/*
 * Checks conversion between UTF-8 and UTF-16 at two levels: the wren string helpers, and the
 * Win32-style calls WideCharToMultiByte and MultiByteToWideChar with their rules on lengths,
 * buffers and errors. Tables drive the round trips, the malformed UTF-8 and the bad arguments,
 * while single tests cover size queries, short buffers and input that ends mid-sequence. Malformed
 * text is expected to turn into U+FFFD and still convert, whereas a bad argument or a short buffer
 * gives 0 with the reason in GetLastError.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/system.h"

namespace {

struct RoundTripCase {
    // Becomes the suffix of the test's name, so it must be unique in its table and hold only
    // characters GoogleTest accepts there, which rules out spaces and hyphens.
    const char* label;
    std::string utf8;
    std::u16string utf16;
};

class TextRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(TextRoundTrip, ConvertsBothWays) {
    const auto& c = GetParam();
    EXPECT_EQ(wren::Utf8ToUtf16(c.utf8), c.utf16);
    EXPECT_EQ(wren::Utf16ToUtf8(c.utf16), c.utf8);
}

// U+1F600 lies above 0xFFFF and needs two units: less 0x10000 it is 0xF600, whose upper ten bits
// 0x3D give 0xD83D and whose lower ten bits 0x200 give 0xDE00. The embedded NUL strings pass their
// length of 3, because building them from the bare literal would stop after "a".
INSTANTIATE_TEST_SUITE_P(Samples, TextRoundTrip,
                         ::testing::Values(RoundTripCase{"empty", "", u""},
                                           RoundTripCase{"ascii", "Scanner", u"Scanner"},
                                           RoundTripCase{"twoByte", "caf\xC3\xA9", u"caf\u00E9"},
                                           RoundTripCase{"threeByte", "\xE2\x82\xAC", u"\u20AC"},
                                           RoundTripCase{"surrogatePair", "\xF0\x9F\x98\x80",
                                                         u"\U0001F600"},
                                           RoundTripCase{"embeddedNul", std::string("a\0b", 3),
                                                         std::u16string(u"a\0b", 3)}),
                         [](const auto& info) { return std::string(info.param.label); });

struct MalformedUtf8Case {
    const char* label;
    std::string input;
    std::u16string expected;
};

class MalformedUtf8 : public ::testing::TestWithParam<MalformedUtf8Case> {};

TEST_P(MalformedUtf8, BecomesReplacementCharacter) {
    EXPECT_EQ(wren::Utf8ToUtf16(GetParam().input), GetParam().expected);
}

// The number of marks matters as much as their presence: a cut-off but so far valid prefix such as
// E2 82 gives one mark, while a byte that cannot continue what came before starts anew. ED may not
// be followed by A0, nor F4 by 90, so these sequences give one mark for each of their three and
// four bytes.
INSTANTIATE_TEST_SUITE_P(
    Inputs, MalformedUtf8,
    ::testing::Values(MalformedUtf8Case{"loneContinuation", "a\x80z", u"a\uFFFDz"},
                      MalformedUtf8Case{"truncatedAtEnd", "a\xE2\x82", u"a\uFFFD"},
                      MalformedUtf8Case{"truncatedThenAscii", "\xE2\x82z", u"\uFFFDz"},
                      MalformedUtf8Case{"overlong", "\xC0\xAF", u"\uFFFD\uFFFD"},
                      MalformedUtf8Case{"encodedSurrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
                      MalformedUtf8Case{"aboveMax", "\xF4\x90\x80\x80",
                                        u"\uFFFD\uFFFD\uFFFD\uFFFD"},
                      MalformedUtf8Case{"invalidLead", "\xFF", u"\uFFFD"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(MalformedUtf16, LoneSurrogatesBecomeReplacementCharacter) {
    std::u16string high = u"a";
    high.push_back(0xD800);
    EXPECT_EQ(wren::Utf16ToUtf8(high), "a\xEF\xBF\xBD");
    std::u16string low;
    low.push_back(0xDC00);
    low += u"b";
    // The literal is split because a hex escape takes in as many hex digits as follow it, and "b"
    // is one: joined up, the last escape would read as \xBDb.
    EXPECT_EQ(wren::Utf16ToUtf8(low),
              "\xEF\xBF\xBD"
              "b");
}

TEST(WideCharToMultiByte, SizeQueryCountsTerminatorOnlyForNullTerminatedInput) {
    // Three one-byte letters and a two-byte é make 5, and the input length -1 adds the terminator
    // for 6. With the explicit length 4 nothing is added, and CP_ACP also counts two bytes for é,
    // as UTF-8 does.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"caf\u00E9", -1, nullptr, 0, nullptr, nullptr), 6);
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"caf\u00E9", 4, nullptr, 0, nullptr, nullptr), 5);
}

TEST(WideCharToMultiByte, ConvertsIntoBuffer) {
    char out[8] = {};
    ASSERT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"ab\u00E9", -1, out, sizeof out, nullptr, nullptr),
              5);
    EXPECT_STREQ(out, "ab\xC3\xA9");
}

TEST(WideCharToMultiByte, ShortBufferFailsWithInsufficientBuffer) {
    char out[3] = {'x', 'x', 'x'};
    SetLastError(0);
    // The three letters would fit, but -1 asks for the terminator too, which makes four bytes for
    // a buffer of three.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"abc", -1, out, 3, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST(WideCharToMultiByte, NeverReadsPastGivenLength) {
    // No terminator within the given length: only those two units are read.
    const char16_t text[2] = {u'a', 0xD800};
    char out[8] = {};
    // One byte for "a" and three for U+FFFD. The high surrogate is the last unit allowed, so
    // looking for its partner would read beyond the array.
    ASSERT_EQ(WideCharToMultiByte(CP_UTF8, 0, text, 2, out, sizeof out, nullptr, nullptr), 4);
    EXPECT_EQ(std::string(out, 4), "a\xEF\xBF\xBD");
}

struct BadArgumentCase {
    const char* label;
    UINT codePage;
    bool nullInput;
    int inputLen;
    bool nullOutput;
    int outputLen;
};

class ConversionBadArguments : public ::testing::TestWithParam<BadArgumentCase> {};

// Each row has exactly one bad argument and goes through both directions, so a failure points at
// that argument's check.
TEST_P(ConversionBadArguments, FailWithInvalidParameter) {
    const auto& c = GetParam();
    char narrow[8];
    char16_t wide[8];
    // Cleared before either call, so that the error code found afterwards must come from that call
    // and not from an earlier one.
    SetLastError(0);
    EXPECT_EQ(WideCharToMultiByte(c.codePage, 0, c.nullInput ? nullptr : u"abc", c.inputLen,
                                  c.nullOutput ? nullptr : narrow, c.outputLen, nullptr, nullptr),
              0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(c.codePage, 0, c.nullInput ? nullptr : "abc", c.inputLen,
                                  c.nullOutput ? nullptr : wide, c.outputLen),
              0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConversionBadArguments,
    ::testing::Values(BadArgumentCase{"unknownCodePage", 1252, false, -1, false, 8},
                      BadArgumentCase{"nullInput", CP_UTF8, true, -1, false, 8},
                      BadArgumentCase{"zeroLength", CP_UTF8, false, 0, false, 8},
                      BadArgumentCase{"negativeLength", CP_UTF8, false, -2, false, 8},
                      BadArgumentCase{"negativeOutput", CP_UTF8, false, -1, false, -1},
                      BadArgumentCase{"nullOutputWithSize", CP_UTF8, false, -1, true, 8}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(WideCharToMultiByte, Utf8RejectsDefaultCharacter) {
    BOOL used = FALSE;
    // For CP_UTF8 the pointer that reports a used default character must be null, even in a size
    // query. CP_ACP accepts it and reports FALSE, although it converts as UTF-8 here.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"a", -1, nullptr, 0, nullptr, &used), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"a", -1, nullptr, 0, nullptr, &used), 2);
    EXPECT_EQ(used, FALSE);
}

TEST(MultiByteToWideChar, SizeQueryAndConversion) {
    // Four bytes become a surrogate pair, and the terminator makes it three units.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xF0\x9F\x98\x80", -1, nullptr, 0), 3);
    char16_t out[4] = {};
    ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, "\xF0\x9F\x98\x80", -1, out, 4), 3);
    EXPECT_EQ(std::u16string(out), u"\U0001F600");
}

TEST(MultiByteToWideChar, ShortBufferFailsWithInsufficientBuffer) {
    char16_t out[2];
    SetLastError(0);
    // The explicit length leaves out the terminator, yet three units still exceed the two
    // available.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", 3, out, 2), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST(MultiByteToWideChar, TruncatedSequenceAtLengthIsNotReadPast) {
    // The buffer continues with valid trailing bytes, but the length stops mid-sequence.
    const char text[] = "\xE2\x82\xAC";
    char16_t out[4] = {};
    // E2 82 is one cut-off sequence and yields a single U+FFFD. Reading the third byte would
    // produce the euro sign, also one unit, so only the check of out[0] tells the two apart.
    ASSERT_EQ(MultiByteToWideChar(CP_UTF8, 0, text, 2, out, 4), 1);
    EXPECT_EQ(out[0], u'\uFFFD');
}

TEST(WideLength, CountsUntilTerminator) {
    // A null pointer counts as an empty string, so callers may pass one on unchecked.
    EXPECT_EQ(wren::WideLength(nullptr), 0u);
    EXPECT_EQ(wren::WideLength(u""), 0u);
    EXPECT_EQ(wren::WideLength(u"abc"), 3u);
}

}  // namespace
