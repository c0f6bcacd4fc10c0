/*
 * Checks the conversions between GUIDs and text in both directions, for the wren helpers and the
 * COM-style functions beside them. One sample value and its canonical upper-case spelling serve as
 * the reference for formatting and parsing alike. A table of well-formed and malformed strings is
 * run through ParseGuid, CLSIDFromString and IIDFromString together, because they differ in
 * whether braces are required and in which error they return.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/com.h"

namespace {

constexpr GUID kSample = MakeGuid("0123abcd-4567-89ef-0a1b-2c3d4e5f6789");
constexpr const char* kSampleText = "{0123ABCD-4567-89EF-0A1B-2C3D4E5F6789}";

// Widens char by char, which is right only for ASCII text such as the GUID strings used here.
std::u16string Wide(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

TEST(GuidText, FormatsUpperCaseWithBraces) {
    EXPECT_EQ(wren::GuidToString(kSample), kSampleText);
    EXPECT_EQ(wren::GuidToString(GUID_NULL), "{00000000-0000-0000-0000-000000000000}");
}

// The braced text has 38 characters, and the terminator makes 39. The return value counts that
// terminator, and 0 reports a buffer that is null or too short.
TEST(GuidText, StringFromGuid2NeedsRoomForTerminator) {
    OLECHAR buffer[39];
    EXPECT_EQ(StringFromGUID2(kSample, buffer, 38), 0);
    EXPECT_EQ(StringFromGUID2(kSample, nullptr, 39), 0);
    ASSERT_EQ(StringFromGUID2(kSample, buffer, 39), 39);
    EXPECT_EQ(std::u16string(buffer), Wide(kSampleText));
}

TEST(GuidText, StringFromClsidUsesTaskMemory) {
    wren::TaskMem<OLECHAR> text;
    ASSERT_EQ(StringFromCLSID(kSample, text.put()), S_OK);
    EXPECT_EQ(std::u16string(text.get()), Wide(kSampleText));
    ASSERT_EQ(StringFromIID(IID_IUnknown, text.put()), S_OK);
    EXPECT_EQ(std::u16string(text.get()), u"{00000000-0000-0000-C000-000000000046}");
    EXPECT_EQ(StringFromCLSID(kSample, nullptr), E_INVALIDARG);
}

struct ParseCase {
    const char* text;
    bool braced;  // valid in the braced form that CLSIDFromString requires
    bool valid;   // valid for ParseGuid
};

class GuidParse : public ::testing::TestWithParam<ParseCase> {};

// For the unbraced row, ParseGuid succeeds while CLSIDFromString gives CO_E_CLASSSTRING and
// IIDFromString gives E_INVALIDARG. Every valid row spells kSample, so a new valid row must do so
// too or the comparison fails.
TEST_P(GuidParse, AcceptsOnlyWellFormedText) {
    const ParseCase& c = GetParam();
    GUID parsed{};
    EXPECT_EQ(wren::ParseGuid(c.text, &parsed), c.valid) << c.text;
    if (c.valid) {
        EXPECT_EQ(parsed, kSample) << c.text;
    }

    CLSID clsid{};
    HRESULT hr = CLSIDFromString(Wide(c.text).c_str(), &clsid);
    EXPECT_EQ(hr, c.braced ? S_OK : CO_E_CLASSSTRING) << c.text;
    if (c.braced) {
        EXPECT_EQ(clsid, kSample);
    }
    IID iid{};
    EXPECT_EQ(IIDFromString(Wide(c.text).c_str(), &iid), c.braced ? S_OK : E_INVALIDARG);
}

// Several bad rows keep the right length of 38, so a length check alone would let them through:
// one drops the last hyphen and adds a digit. The rows with a space or a plus sign in place of a
// digit matter because number parsers such as strtoul accept those in front of a value.
INSTANTIATE_TEST_SUITE_P(
    Table, GuidParse,
    ::testing::Values(ParseCase{"{0123ABCD-4567-89EF-0A1B-2C3D4E5F6789}", true, true},
                      ParseCase{"{0123abcd-4567-89ef-0a1b-2c3d4e5f6789}", true, true},
                      ParseCase{"{0123aBcD-4567-89Ef-0a1B-2c3D4e5F6789}", true, true},
                      ParseCase{"0123abcd-4567-89ef-0a1b-2c3d4e5f6789", false, true},
                      ParseCase{"", false, false}, ParseCase{"{}", false, false},
                      ParseCase{"{0123ABCD-4567-89EF-0A1B-2C3D4E5F6789", false, false},
                      ParseCase{"0123ABCD-4567-89EF-0A1B-2C3D4E5F6789}", false, false},
                      ParseCase{"(0123ABCD-4567-89EF-0A1B-2C3D4E5F6789)", false, false},
                      ParseCase{"{0123ABCD-4567-89EF-0A1B-2C3D4E5F678}", false, false},
                      ParseCase{"{0123ABCD-4567-89EF-0A1B-2C3D4E5F67890}", false, false},
                      ParseCase{"{0123ABCD-4567-89EF-0A1B2C3D4E5F67890}", false, false},
                      ParseCase{"{0123ABCD+4567-89EF-0A1B-2C3D4E5F6789}", false, false},
                      ParseCase{"{0123ABCG-4567-89EF-0A1B-2C3D4E5F6789}", false, false},
                      ParseCase{"{0123ABCD-4567-89EF-0A1B-2C3D4E5F678 }", false, false},
                      ParseCase{"{ 123ABCD-4567-89EF-0A1B-2C3D4E5F6789}", false, false},
                      ParseCase{"{+123ABCD-4567-89EF-0A1B-2C3D4E5F6789}", false, false},
                      ParseCase{"{0123ABCD-4567-89EF-0A1B-2C3D4E5F6789}x", false, false},
                      ParseCase{"{{0123ABCD-4567-89EF-0A1B-2C3D4E5F6789}}", false, false}));

// The all-zero and all-ones values cover both ends of each field's range.
TEST(GuidTextParse, RoundTripsThroughText) {
    const GUID samples[] = {GUID_NULL, kSample, IID_IUnknown, IID_IStream,
                            MakeGuid("ffffffff-ffff-ffff-ffff-ffffffffffff")};
    for (const GUID& g : samples) {
        GUID back{};
        ASSERT_TRUE(wren::ParseGuid(wren::GuidToString(g), &back));
        EXPECT_EQ(back, g);
    }
}

TEST(GuidTextParse, RejectsNonAsciiAndNullArguments) {
    CLSID clsid{};
    std::u16string text = Wide(kSampleText);
    // Index 5 holds the first A, after the brace and 0123. Cutting U+0663 down to its low byte
    // would give 0x63, the letter c, so a parser that narrows before checking would wrongly accept
    // this text.
    text[5] = u'\u0663';  // an Arabic-Indic digit is not a hex digit
    EXPECT_EQ(CLSIDFromString(text.c_str(), &clsid), CO_E_CLASSSTRING);
    EXPECT_EQ(CLSIDFromString(Wide(kSampleText).c_str(), nullptr), E_INVALIDARG);
    EXPECT_FALSE(wren::ParseGuid(kSampleText, nullptr));
    // A null string names the null class, as the original runtime answers.
    clsid = kSample;
    // Presetting clsid to kSample proves that the call itself writes GUID_NULL.
    EXPECT_EQ(CLSIDFromString(nullptr, &clsid), S_OK);
    EXPECT_EQ(clsid, GUID_NULL);
}

}  // namespace
