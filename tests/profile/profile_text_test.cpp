/*
 * Pins down how profile text is read, from single lines up to whole sections. The line reader,
 * ReadSection and GetVersion take a line as present only once its line feed is there, while
 * GetSectionText looks for CR LF markers in the raw text and needs no line feed after the block.
 * Most checks are tables of cases run by one parameterised test each. Output variables often start
 * with a marker value such as -7, so a case can also show what a call left untouched.
 */
#include "profile/profile_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace wren::profile {
namespace {

// ---- ReadProfileLine ----------------------------------------------------------------------------

std::vector<std::string> AllLines(const std::string& text, int maxLength) {
    // Collects what the reader delivers until it returns null. The buffer has one character more
    // than maxLength for the terminator.
    CProfileLineReader reader(text.c_str());
    std::vector<char> buffer(static_cast<size_t>(maxLength) + 1);
    std::vector<std::string> lines;
    // Rewinding a reader that has not moved yet must not lose a line.
    reader.ReadProfileLine(buffer.data(), -1);
    while (const char* line = reader.ReadProfileLine(buffer.data(), maxLength)) {
        lines.emplace_back(line);
        // Ends the loop after 101 lines, so a reader that never reaches its end fails the
        // comparison instead of hanging the test.
        if (lines.size() > 100)
            break;
    }
    return lines;
}

struct LineCase {
    // Becomes part of the gtest name, so it must be unique within the table and hold only letters,
    // digits and underscores.
    const char* name;
    std::string text;
    int maxLength;
    std::vector<std::string> lines;
};

class ReadProfileLineTest : public testing::TestWithParam<LineCase> {};

TEST_P(ReadProfileLineTest, DeliversLines) {
    EXPECT_EQ(AllLines(GetParam().text, GetParam().maxLength), GetParam().lines);
}

// The line feed counts towards the maximum. With 512, a line of 600 characters comes as 512 and
// then 88 plus the line feed, while one of exactly 512 leaves its line feed as a line of its own.
// With 2, "abcde\n" gives "ab", "cd" and "e\n".
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadProfileLineTest,
    testing::Values(LineCase{"LinesKeepTheirLineFeed", "a\nb\r\n", 512, {"a\n", "b\r\n"}},
                    LineCase{"LastLineWithoutLineFeedIsNotSeen", "a\nb", 512, {"a\n"}},
                    LineCase{"EmptyText", "", 512, {}},
                    LineCase{"EmptyLines", "\n\n", 512, {"\n", "\n"}},
                    LineCase{"LongLineComesInPieces",
                             std::string(600, 'x') + "\n",
                             512,
                             {std::string(512, 'x'), std::string(88, 'x') + "\n"}},
                    LineCase{"ExactlyMaxThenLineFeed",
                             std::string(512, 'y') + "\n",
                             512,
                             {std::string(512, 'y'), "\n"}},
                    LineCase{"ShortMaximum", "abcde\n", 2, {"ab", "cd", "e\n"}}),
    [](const auto& info) { return info.param.name; });

// The null returned for a rewind looks the same as the null at the end of the text, so a caller
// must know which of the two it asked for.
TEST(ReadProfileLine, MinusOneRewindsAndReturnsNoLine) {
    const char* text = "one\ntwo\n";
    CProfileLineReader reader(text);
    char buffer[16];
    ASSERT_STREQ(reader.ReadProfileLine(buffer, 15), "one\n");
    EXPECT_EQ(reader.ReadProfileLine(buffer, -1), nullptr);
    EXPECT_STREQ(reader.ReadProfileLine(buffer, 15), "one\n");
}

// The result is an empty string and not null, so a loop that waits for null would not end with
// such a maximum. The buffer starts as "junk" so that leftover contents cannot pass for an empty
// line.
TEST(ReadProfileLine, MaximumBelowOneGivesEmptyLineWithoutMoving) {
    CProfileLineReader reader("one\n");
    char buffer[16] = "junk";
    EXPECT_STREQ(reader.ReadProfileLine(buffer, 0), "");
    EXPECT_STREQ(reader.ReadProfileLine(buffer, -5), "");
    EXPECT_STREQ(reader.ReadProfileLine(buffer, 15), "one\n");
}

// The text has no line feed, so the first call already reports the end although a character is
// there. The second call shows that the reader does not start over.
TEST(ReadProfileLine, StaysAtTheEndOnceReached) {
    CProfileLineReader reader("x");
    char buffer[16];
    EXPECT_EQ(reader.ReadProfileLine(buffer, 15), nullptr);
    EXPECT_EQ(reader.ReadProfileLine(buffer, 15), nullptr);
}

// ---- ReadSection --------------------------------------------------------------------------------

struct SectionCase {
    const char* name;
    std::string text;
    const char* section;
    // When not empty, it is joined to the section name with an underscore: SLIDE and SN look for
    // SLIDE_SN.
    const char* suffix;
    // How many numbers are asked for, which may be more than the section holds.
    int count;
    bool found;
    std::vector<double> values;  // the array after the call (starts as -7s)
};

class ReadSectionTest : public testing::TestWithParam<SectionCase> {};

TEST_P(ReadSectionTest, FindsAndReads) {
    const SectionCase& c = GetParam();
    // The array is sized by the expected values and not by count, so a case must list at least
    // count values or ReadSection could write past the end.
    std::vector<double> values(c.values.size(), -7.0);
    EXPECT_EQ(ReadSection(c.text.c_str(), c.section, c.suffix, values.data(),
                          static_cast<std::uint16_t>(c.count)),
              c.found);
    EXPECT_EQ(values, c.values);
}

// Comment lines are skipped only while the header is searched for. After it, every token is read
// as a number and the next header does not stop the reading: asking for 4 values from "1 2", "3"
// and "OTHER" gives 1, 2, 3, 0. A token counts up to where its number ends, so 7x gives 7 and 0x10
// gives 0. If the text ends first the result is false, but values already stored stay, as in 1, 2,
// -7.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadSectionTest,
    testing::Values(
        SectionCase{"ValuesAcrossLines", "S\n1 2\n3\n", "S", "", 3, true, {1, 2, 3}},
        SectionCase{
            "ReadsOnIntoTheNextHeader", "S\n1 2\n3\nOTHER\n9\n", "S", "", 4, true, {1, 2, 3, 0}},
        SectionCase{"ReadsOnIntoAComment", "S\n1 2\n3\n# 8\n", "S", "", 4, true, {1, 2, 3, 0}},
        SectionCase{"NumericCommentValueIsRead", "S\n1\n#\n5\n", "S", "", 3, true, {1, 0, 5}},
        SectionCase{"HeaderLineNumbersAreNotRead", "S 9 9\n1\n", "S", "", 1, true, {1}},
        SectionCase{"HeaderIsCaseInsensitive", "slide\n4\n", "SLIDE", "", 1, true, {4}},
        SectionCase{"SuffixBuildsTheKey", "SLIDE\n1\nslide_sn\n2\n", "SLIDE", "SN", 1, true, {2}},
        SectionCase{
            "PlainSectionDoesNotSatisfySuffix", "SLIDE\n1\n", "SLIDE", "SN", 1, false, {-7}},
        SectionCase{"MissingSection", "A\n1\n", "B", "", 1, false, {-7}},
        SectionCase{"CountZeroIsFalse", "S\n1\n", "S", "", 0, false, {-7}},
        SectionCase{"TextEndsFirstKeepsValues", "S\n1 2\n", "S", "", 3, false, {1, 2, -7}},
        SectionCase{"LastLineWithoutLineFeedNotSeen", "S\n1 2", "S", "", 1, false, {-7}},
        SectionCase{"HeaderOnLastLineNotSeen", "X\n1\nS", "S", "", 1, false, {-7}},
        SectionCase{"CommentsSkippedWhileSearching", "#S\n//S\nS\n3\n", "S", "", 1, true, {3}},
        SectionCase{"IndentedHashIsNoComment", "  # 1\n2\n", "#", "", 1, true, {2}},
        SectionCase{"SingleSlashIsNoComment", "/S\n1\nS\n2\n", "/S", "", 1, true, {1}},
        SectionCase{"FirstHeaderWins", "S\n1\nS\n2\n", "S", "", 1, true, {1}},
        SectionCase{"DelimitersCollapse", "S\n ,\t1,,2\r\n", "S", "", 2, true, {1, 2}},
        SectionCase{"EmptyLinesAreCrossed", "S\n\n\n1\n", "S", "", 1, true, {1}},
        SectionCase{"NumberForms",
                    "S\n-1.5 +2 .5 3. 1e2 2E-1 7x -e5 nan inf 0x10\n",
                    "S",
                    "",
                    11,
                    true,
                    {-1.5, 2, 0.5, 3, 100, 0.2, 7, 0, 0, 0, 0}},
        SectionCase{"WordGivesZero", "S\nword\n", "S", "", 1, true, {0}},
        SectionCase{"PrefixOfKeyIsNoMatch", "SLIDEX\n1\nSLIDE\n2\n", "SLIDE", "", 1, true, {2}},
        SectionCase{"BlankLineHasNoHeader", "\n   \nS\n1\n", "S", "", 1, true, {1}}),
    [](const auto& info) { return info.param.name; });

// Null text counts as a section not found, and the array is left alone.
TEST(ReadSection, NullTextIsFalse) {
    double v = -7;
    EXPECT_FALSE(ReadSection(nullptr, "S", "", &v, 1));
    EXPECT_EQ(v, -7);
}

TEST(ReadSection, LongLineIsCutIntoTwoLines) {
    // A header cut at 512 characters: the second piece starts a line of its own.
    std::string text = std::string(512, ' ') + "S\n4\n";
    double v = -7;
    EXPECT_TRUE(ReadSection(text.c_str(), "S", "", &v, 1));
    EXPECT_EQ(v, 4);

    // A token across the cut becomes two tokens.
    text = "S\n" + std::string(510, ' ') + "1234\n";
    // The 510 spaces and "12" fill the first 512 characters, so "34" starts the next piece and is
    // read as a second number.
    double values[2] = {-7, -7};
    EXPECT_TRUE(ReadSection(text.c_str(), "S", "", values, 2));
    EXPECT_EQ(values[0], 12);
    EXPECT_EQ(values[1], 34);
}

// The joined key has 250 + 1 + 6 = 257 characters, which is over the limit, so it is not found
// although the text holds exactly that header.
TEST(ReadSection, KeyLongerThanTheLimitIsNeverFound) {
    std::string name(250, 'K');
    std::string text = name + "_SUFFIX\n1\n";
    double v = -7;
    EXPECT_FALSE(ReadSection(text.c_str(), name.c_str(), "SUFFIX", &v, 1));
    // A key of exactly the limit is still found, so the limit itself is allowed.
    std::string fits(kMaxSectionKey, 'K');
    text = fits + "\n1\n";
    EXPECT_TRUE(ReadSection(text.c_str(), fits.c_str(), "", &v, 1));
}

// The bound of attempts: a token taken is one attempt, a step to the next line two (the token
// looked for on the used-up line, then the line read), an empty line two as well.
struct BoundCase {
    int emptyLines;
    // False means that the bound was reached first and the array still holds -7.
    bool valueRead;
};
class ReadSectionBound : public ::testing::TestWithParam<BoundCase> {};

// Reaching the bound returns true even when nothing was stored, unlike a text that ends too early,
// which returns false. A true result therefore does not prove that the array was filled.
TEST_P(ReadSectionBound, StopsReadingWithSuccess) {
    const BoundCase& c = GetParam();
    const std::string text = "S\n" + std::string(static_cast<size_t>(c.emptyLines), '\n') + "5\n";
    double v = -7;
    EXPECT_TRUE(ReadSection(text.c_str(), "S", "", &v, 1));
    EXPECT_EQ(v, c.valueRead ? 5 : -7);
}

// 2 attempts to leave the header line and 2 per empty line: 4998 empty lines leave the 9999th
// attempt for the value, 4999 use up the bound just before it.
INSTANTIATE_TEST_SUITE_P(Attempts, ReadSectionBound,
                         ::testing::Values(BoundCase{0, true}, BoundCase{4998, true},
                                           BoundCase{4999, false}, BoundCase{6000, false},
                                           BoundCase{9998, false}));

// The 20000 empty lines would need 40000 attempts, so the bound ends the reading long before the
// text does. Without the bound the text would run out and the result would be false.
TEST(ReadSection, BoundLeavesTheRestOfTheArrayUntouched) {
    std::string text = "S\n1\n" + std::string(20000, '\n');
    double values[3] = {-7, -7, -7};
    EXPECT_TRUE(ReadSection(text.c_str(), "S", "", values, 3));
    EXPECT_EQ(values[0], 1);
    EXPECT_EQ(values[1], -7);
    EXPECT_EQ(values[2], -7);
}

// ---- GetVersion ---------------------------------------------------------------------------------

struct VersionCase {
    const char* name;
    const char* text;
    double version;
};

class GetVersionTest : public testing::TestWithParam<VersionCase> {};

// The comparison is exact, so the parsed number must be the same double as the literal in the
// table.
TEST_P(GetVersionTest, ReadsVersion) {
    EXPECT_EQ(GetVersion(GetParam().text), GetParam().version);
}

// A missing section, a word in place of the number, a value without its line feed and null text
// all give 0.0, so a caller cannot tell these cases apart or from a real version 0.
INSTANTIATE_TEST_SUITE_P(Cases, GetVersionTest,
                         testing::Values(VersionCase{"Plain", "VERSION\n2.1\n", 2.1},
                                         VersionCase{"LowerCase", "x\nversion\r\n2.5\r\n", 2.5},
                                         VersionCase{"Missing", "SLIDE\n1\n", 0.0},
                                         VersionCase{"NoLineFeedAfterValue", "VERSION\n2.1", 0.0},
                                         VersionCase{"NotANumber", "VERSION\nabc\n", 0.0},
                                         VersionCase{"NullText", nullptr, 0.0}),
                         [](const auto& info) { return info.param.name; });

// ---- GetSectionText -----------------------------------------------------------------------------

struct BlockCase {
    const char* name;
    std::string text;
    // Room for characters without the terminator, for which the test adds one more.
    std::uint32_t outSize;
    bool found;
    std::string block;
};

class GetSectionTextTest : public testing::TestWithParam<BlockCase> {};

TEST_P(GetSectionTextTest, CopiesBlock) {
    const BlockCase& c = GetParam();
    // The filler holds no zero byte, so reading the buffer as a string below works only if the
    // call wrote the terminator.
    std::vector<char> out(c.outSize + 1, 'Z');
    std::uint32_t length = 12345;
    // Fatal on a mismatch, because the checks below would otherwise read a buffer that may have no
    // terminator.
    ASSERT_EQ(GetSectionText(c.text.c_str(), "WCF", out.data(), c.outSize, &length), c.found);
    // When no block is found, the contents of the buffer and the length are left unchecked.
    if (!c.found)
        return;
    EXPECT_EQ(length, c.block.size());
    EXPECT_EQ(std::string(out.data()), c.block);
}

// The length is the number of characters copied, not the size of the block in the text: ten
// characters with room for 4 give "0123", length 4 and still true. A length equal to the out size
// can thus mean a cut block. An empty block is found with length 0, so only the return value tells
// it from a missing one.
INSTANTIATE_TEST_SUITE_P(
    Cases, GetSectionTextTest,
    testing::Values(
        BlockCase{"TenCharacters", "A\r\nWCF\r\n0123456789/WCF\r\nB\r\n", 5000, true, "0123456789"},
        BlockCase{"LineFeedOnlyMarkersNotFound", "WCF\n0123456789/WCF\n", 5000, false, ""},
        BlockCase{"CaseSensitive", "wcf\r\nabc/wcf\r\n", 5000, false, ""},
        BlockCase{"NoClosingMarker", "WCF\r\nabc", 5000, false, ""},
        BlockCase{"CutAtOutSize", "WCF\r\n0123456789/WCF\r\n", 4, true, "0123"},
        BlockCase{"EmptyBlock", "WCF\r\n/WCF\r\n", 10, true, ""},
        BlockCase{"MultiLineBlock", "WCF\r\na\r\nb\r\n/WCF\r\n", 100, true, "a\r\nb\r\n"},
        // A closing marker first: the opening one is found inside it, the length is out size,
        // and the copy stops at the end of the text.
        BlockCase{"ClosingMarkerFirst", "/WCF\r\nab", 100, true, "ab"},
        BlockCase{"ClosingMarkerFirstCutAtOutSize", "/WCF\r\nabcdef", 3, true, "abc"}),
    [](const auto& info) { return info.param.name; });

// Each call spoils one argument of a valid call, and the last one passes them all intact, which
// shows that the rejections come from that argument alone. Size 7 leaves the eighth character of
// the buffer for the terminator.
TEST(GetSectionText, RejectsMissingArguments) {
    const char* text = "WCF\r\nabc/WCF\r\n";
    char out[8];
    std::uint32_t length = 0;
    EXPECT_FALSE(GetSectionText(nullptr, "WCF", out, 7, &length));
    EXPECT_FALSE(GetSectionText(text, nullptr, out, 7, &length));
    EXPECT_FALSE(GetSectionText(text, "", out, 7, &length));
    EXPECT_FALSE(GetSectionText(text, "WCF", nullptr, 7, &length));
    EXPECT_FALSE(GetSectionText(text, "WCF", out, 0, &length));
    EXPECT_FALSE(GetSectionText(text, "WCF", out, 7, nullptr));
    EXPECT_TRUE(GetSectionText(text, "WCF", out, 7, &length));
}

}  // namespace
}  // namespace wren::profile
