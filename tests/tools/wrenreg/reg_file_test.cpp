// The .reg reader and writer on their own.
#include "tools/wrenreg/reg_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/registry.h"

namespace {

using wren::regfile::Key;
using wren::regfile::Parse;
using wren::regfile::ParseResult;
using wren::regfile::Value;

const std::string kHead = "Windows Registry Editor Version 5.00\n\n";

struct BadFileCase {
    const char* label;
    // A std::string rather than a C string, since some cases hold NUL bytes.
    std::string text;
    // Expected error line, counted from 1; 0 is for faults reported against the text as a whole,
    // such as a bad encoding.
    int line;
};

class RegFileBadInput : public ::testing::TestWithParam<BadFileCase> {};

// The key list must be empty even where a valid key came before the bad line, as in dwordEmpty: a
// failed parse hands back no partial result that a caller could apply.
TEST_P(RegFileBadInput, FailsNamingTheLine) {
    ParseResult r = Parse(GetParam().text);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.errorLine, GetParam().line) << r.error;
    EXPECT_FALSE(r.error.empty());
    EXPECT_TRUE(r.keys.empty());
}

// Lines are counted as they stand in the file, not after joining: badContinuation breaks on the
// continued line and expects 5, while continuationAtEnd has nothing after its backslash and
// expects 4. Cases with NUL bytes pass an explicit length, because construction from a plain
// literal would stop at the first NUL. The labels become test names, so they must be unique and
// free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Table, RegFileBadInput,
    ::testing::Values(
        BadFileCase{"empty", "", 1}, BadFileCase{"noHeader", "[HKEY_LOCAL_MACHINE\\A]\n", 1},
        BadFileCase{"valueBeforeKey", kHead + "\"a\"=\"b\"\n", 3},
        BadFileCase{"unclosedKey", kHead + "[HKEY_LOCAL_MACHINE\\A\n", 3},
        BadFileCase{"unknownHive", kHead + "[HKEY_NOWHERE\\A]\n", 3},
        BadFileCase{"emptyKey", kHead + "[]\n", 3},
        BadFileCase{"deleteHive", kHead + "[-HKEY_LOCAL_MACHINE]\n", 3},
        BadFileCase{"valueUnderDeletedKey", kHead + "[-HKEY_LOCAL_MACHINE\\A]\n\"x\"=\"y\"\n", 4},
        BadFileCase{"unclosedName", kHead + "[HKLM\\A]\n\"abc=\"x\n", 4},
        BadFileCase{"noEquals", kHead + "[HKLM\\A]\n\"abc\" \"x\"\n", 4},
        BadFileCase{"emptyName", kHead + "[HKLM\\A]\n\"\"=\"x\"\n", 4},
        BadFileCase{"unknownEscape", kHead + "[HKLM\\A]\n\"a\"=\"x\\ny\"\n", 4},
        BadFileCase{"textAfterString", kHead + "[HKLM\\A]\n\"a\"=\"x\" y\n", 4},
        BadFileCase{"dwordTooLong", kHead + "[HKLM\\A]\n\"a\"=dword:123456789\n", 4},
        BadFileCase{"dwordNotHex", kHead + "[HKLM\\A]\n\"a\"=dword:xyz\n", 4},
        BadFileCase{"dwordEmpty", kHead + "[HKLM\\A]\n\"a\"=dword:\n", 4},
        BadFileCase{"hexBadByte", kHead + "[HKLM\\A]\n\"a\"=hex:01,0g\n", 4},
        BadFileCase{"hexSingleDigit", kHead + "[HKLM\\A]\n\"a\"=hex:1,02\n", 4},
        BadFileCase{"hexNoComma", kHead + "[HKLM\\A]\n\"a\"=hex:01 02\n", 4},
        BadFileCase{"hexBadType", kHead + "[HKLM\\A]\n\"a\"=hex(zz):01\n", 4},
        BadFileCase{"hexUnclosedType", kHead + "[HKLM\\A]\n\"a\"=hex(2:01\n", 4},
        BadFileCase{"hexNoColon", kHead + "[HKLM\\A]\n\"a\"=hex 01\n", 4},
        BadFileCase{"continuationAtEnd", kHead + "[HKLM\\A]\n\"a\"=hex:01,\\\n", 4},
        BadFileCase{"badContinuation", kHead + "[HKLM\\A]\n\"a\"=hex:01,\\\n  zz\n", 5},
        BadFileCase{"unknownData", kHead + "[HKLM\\A]\n\"a\"=qword:1\n", 4},
        BadFileCase{"stray", kHead + "[HKLM\\A]\nhello\n", 4},
        BadFileCase{"nulInText", kHead + std::string("[HKLM\\A]\n\0\n", 11), 0},
        BadFileCase{"utf16Odd", std::string("\xFF\xFE\x41", 3), 0},
        BadFileCase{"utf16BigEndian", std::string("\xFE\xFF\x00\x41", 4), 0}),
    [](const auto& info) { return std::string(info.param.label); });

// One text mixes the tolerated variations: a UTF-8 byte order mark, CRLF line ends, a comment,
// blanks after a key and around the equals sign, and an upper-case DWORD.
TEST(RegFileParse, ReadsEveryForm) {
    ParseResult r = Parse(
        "\xEF\xBB\xBF"
        "Windows Registry Editor Version 5.00\r\n"
        "\r\n"
        "; comment\r\n"
        "[HKEY_LOCAL_MACHINE\\Software\\A]   \r\n"
        "@=\"def\"\r\n"
        "\"Str\" = \"a\\\"b\\\\c\"\r\n"
        "\"Dw\"=DWORD:2A\r\n"
        "\"Bin\"=hex:01,ff,\\\r\n"
        "    10\r\n"
        "\"Exp\"=hex(2):41,00,00,00\r\n"
        "\"Empty\"=hex:\r\n"
        "\"Gone\"=-\r\n"
        "@=-\r\n"
        "\r\n"
        "[-HKCR\\Old]\r\n");
    ASSERT_TRUE(r.ok) << r.errorLine << ": " << r.error;
    ASSERT_EQ(r.keys.size(), 2u);
    const Key& a = r.keys[0];
    EXPECT_EQ(a.path, "HKEY_LOCAL_MACHINE\\Software\\A");
    EXPECT_FALSE(a.remove);
    // Entries are kept in file order and not merged: the default value appears twice, set at index
    // 0 and deleted at index 7. The assertion also guards the indexing below.
    ASSERT_EQ(a.values.size(), 8u);
    EXPECT_EQ(a.values[0].name, "");
    EXPECT_EQ(a.values[0].type, REG_SZ);
    // Quoted text is stored as UTF-16LE with its terminator: three characters plus the zero make 8
    // bytes.
    EXPECT_EQ(a.values[0].data, (std::vector<BYTE>{'d', 0, 'e', 0, 'f', 0, 0, 0}));
    EXPECT_EQ(a.values[1].name, "Str");
    EXPECT_EQ(a.values[1].data, (std::vector<BYTE>{'a', 0, '"', 0, 'b', 0, '\\', 0, 'c', 0, 0, 0}));
    EXPECT_EQ(a.values[2].type, REG_DWORD);
    // Fewer than eight digits are accepted; 2A becomes 0x0000002A, low byte first.
    EXPECT_EQ(a.values[2].data, (std::vector<BYTE>{0x2A, 0, 0, 0}));
    EXPECT_EQ(a.values[3].type, REG_BINARY);
    // The backslash joins the next line, whose indentation is dropped, so 10 follows ff directly.
    EXPECT_EQ(a.values[3].data, (std::vector<BYTE>{0x01, 0xFF, 0x10}));
    EXPECT_EQ(a.values[4].type, REG_EXPAND_SZ);
    EXPECT_EQ(a.values[5].data, std::vector<BYTE>{});
    EXPECT_TRUE(a.values[6].remove);
    EXPECT_TRUE(a.values[7].remove);
    EXPECT_EQ(a.values[7].name, "");
    EXPECT_TRUE(r.keys[1].remove);
    // The path keeps the spelling of the file; the short hive name is not expanded.
    EXPECT_EQ(r.keys[1].path, "HKCR\\Old");
    EXPECT_EQ(r.keys[1].line, 15);
}

TEST(RegFileParse, AcceptsOldHeader) {
    ParseResult r = Parse("REGEDIT4\n\n[HKEY_CURRENT_USER\\X]\n\"a\"=\"b\"\n");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.keys.size(), 1u);
}

// Uses data that a quoted string or a plain dword cannot be assumed to carry, so the writer has to
// choose a form that loses nothing. Values are compared by index, so their order must survive too.
TEST(RegFileWrite, ReadsBackWhatItWrote) {
    Key key;
    key.path = "HKEY_LOCAL_MACHINE\\Software\\W";
    auto add = [&](std::string name, DWORD type, std::vector<BYTE> data) {
        Value v;
        v.name = std::move(name);
        v.type = type;
        v.data = std::move(data);
        key.values.push_back(std::move(v));
    };
    add("", REG_SZ, {'x', 0, 0, 0});
    add("nul inside", REG_SZ, {'a', 0, 0, 0, 'b', 0, 0, 0});
    // The bytes are the single unit 0xD800, half of a surrogate pair, which has no valid UTF-8
    // form.
    add("lone surrogate", REG_SZ, {0x00, 0xD8, 0, 0});
    add("odd size", REG_SZ, {'a', 0, 0});
    // Four different bytes, so a mistake in byte order would show: the value is 0x04030201.
    add("dword", REG_DWORD, {1, 2, 3, 4});
    // At two digits and a comma per byte this needs about 1500 characters, which forces
    // continuation lines under the limit checked below.
    add("long", REG_BINARY, std::vector<BYTE>(500, 0xAB));
    add("type", 0x7FFFFFFF, {1});
    std::string text, error;
    ASSERT_TRUE(wren::regfile::Write({key}, &text, &error)) << error;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        // The difference leaves out the line end, so a line may hold 80 characters besides it.
        EXPECT_LE(end - start, 80u) << "long line";
        start = end + 1;
    }
    ParseResult r = Parse(text);
    ASSERT_TRUE(r.ok) << r.errorLine << ": " << r.error << "\n" << text;
    ASSERT_EQ(r.keys.size(), 1u);
    ASSERT_EQ(r.keys[0].values.size(), key.values.size());
    for (size_t i = 0; i < key.values.size(); ++i) {
        EXPECT_EQ(r.keys[0].values[i].name, key.values[i].name);
        EXPECT_EQ(r.keys[0].values[i].type, key.values[i].type) << key.values[i].name;
        EXPECT_EQ(r.keys[0].values[i].data, key.values[i].data) << key.values[i].name;
    }
}

// A value's name has to fit on one line, and the reader rejects \n as an escape (see
// unknownEscape), so such a name must make Write fail instead of producing a file that cannot be
// read back.
TEST(RegFileWrite, RefusesNamesWithLineBreaks) {
    Key key;
    key.path = "HKEY_LOCAL_MACHINE\\A";
    Value v;
    v.name = "two\nlines";
    v.type = REG_DWORD;
    v.data = {0, 0, 0, 0};
    key.values.push_back(v);
    std::string text, error;
    EXPECT_FALSE(wren::regfile::Write({key}, &text, &error));
    EXPECT_NE(error.find("line break"), std::string::npos);
}

}  // namespace
