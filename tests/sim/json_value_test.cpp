// The description's JSON reader against nlohmann::json: the same texts accepted, the same values
// and number types read, the same message for a refused text.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "sim/json_value.h"

namespace wren::sim {
namespace {

// Text the reader and nlohmann::json must agree on.
const char* const kTexts[] = {
    // Accepted.
    "{}",
    "[]",
    "null",
    "true",
    " false ",
    "0",
    "-0",
    "42",
    "-42",
    "1.5",
    "-1.5e3",
    "2E+2",
    "1e-2",
    "123456789012345678",
    "1234567890123456789",
    "18446744073709551615",
    "18446744073709551616",
    "-9223372036854775808",
    "-9223372036854775809",
    "\"\"",
    "\"a b\"",
    R"("\"\\\/\b\f\n\r\t")",
    R"("\u0041\u00e9\u20ac")",
    R"("\ud83d\ude00")",
    R"("\u0000")",
    "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\"",
    "\"\x7f\"",
    "\xef\xbb\xbf{}",
    " \t\r\n[1, [2, [3, {}]], {\"a\": []}] \n",
    R"({"b": 1, "a": 2, "c": {"z": 0, "y": [true, null]}})",
    R"({"a": 1, "a": 2, "b": 3, "a": 4})",
    R"({"k": "v", "K": "w", "": 0, "ka": 1, "k\u0000": 2})",
    // Refused.
    "",
    " ",
    "{",
    "}",
    "[1,]",
    "[,1]",
    R"({"a":1,})",
    R"({"a" 1})",
    R"({a: 1})",
    "{1: 2}",
    "01",
    "-",
    "1.",
    ".5",
    "1e",
    "1e+",
    "+1",
    "0x10",
    "1e400",
    "-1e400",
    "NaN",
    "tru",
    "nul",
    "True",
    "\"abc",
    "\"a\nb\"",
    "\"\t\"",
    R"("\x")",
    R"("\u12")",
    R"("\u12G4")",
    R"("\ud800")",
    R"("\ud800\u0041")",
    R"("\udc00")",
    "\"\x80\"",
    "\"\xc0\xaf\"",
    "\"\xc3\"",
    "\"\xe0\x80\xaf\"",
    "\"\xed\xa0\x80\"",
    "\"\xf4\x90\x80\x80\"",
    "\"\xf5\x80\x80\x80\"",
    "\xef\xbb{}",
    "\xef{}",
    "{} {}",
    "[1] x",
    "1 2",
    "{\"a\":1}\x01",
    "[\"a\"\x00]",
};

// Runs each text through both readers and takes nlohmann::json as the reference, so the table
// needs no expected results and a new text is simply added to it. Refused texts are compared by
// message, accepted ones by their dump, number type and numeric value.
TEST(JsonValue, ReadsWhatNlohmannReads) {
    for (const char* text : kTexts) {
        const std::string s(text);
        const bool expected = nlohmann::json::accept(s);
        JsonValue v;
        EXPECT_EQ(expected, ParseJson(s, &v)) << "'" << s << "'";
        if (!expected) {
            std::string ours, theirs;
            try {
                // ParseJson only returns false; ReadJson throws, which gives access to the
                // message. If it did not throw, `ours` would stay empty and differ from the
                // reference message.
                ReadJson(s);
            } catch (const nlohmann::json::exception& e) {
                ours = e.what();
            }
            try {
                const nlohmann::json parsed = nlohmann::json::parse(s);
            } catch (const nlohmann::json::exception& e) {
                theirs = e.what();
            }
            EXPECT_EQ(theirs, ours) << "'" << s << "'";
            continue;
        }
        const nlohmann::json j = nlohmann::json::parse(s);
        // Comparing the dumps covers nesting, key order, repeated keys and string escapes in one
        // step.
        EXPECT_EQ(j.dump(), v.Dump()) << "'" << s << "'";
        // The number kinds part at the limits of 64 bits: 18446744073709551615 is still unsigned,
        // while one more becomes a float. In the same way -9223372036854775808 is an integer and
        // one less is a float.
        EXPECT_EQ(j.is_number_unsigned(), v.is_number_unsigned()) << "'" << s << "'";
        EXPECT_EQ(j.is_number_integer(), v.is_number_integer()) << "'" << s << "'";
        EXPECT_EQ(j.is_number_float(), v.kind() == JsonValue::Kind::Float) << "'" << s << "'";
        if (j.is_number()) {
            // The conversion applies to floats as well, so 1.5 must read as 1 here and as 1.5
            // below.
            EXPECT_EQ(j.get<long long>(), v.AsInteger()) << "'" << s << "'";
            EXPECT_EQ(j.get<double>(), v.AsDouble()) << "'" << s << "'";
        }
    }
}

TEST(JsonValue, ObjectsAreOrderedByKeyWithTheLastOfEqualKeys) {
    JsonValue v;
    ASSERT_TRUE(ParseJson(R"({"b": 1, "a": 2, "b": 3, "c": 4, "a": 5})", &v));
    ASSERT_EQ(3u, v.size());
    EXPECT_EQ("a", v.members()[0].key);
    // Positions follow the sorted keys, not the text: "b" comes first in the text, but index 0 is
    // "a", with its later value 5.
    EXPECT_EQ(5, v[0].AsInteger());
    EXPECT_EQ(3, v.Find("b")->AsInteger());
    EXPECT_EQ(2u, v.IndexOf("c"));
    EXPECT_EQ(nullptr, v.Find("d"));
    // Past the size where keys are searched one by one.
    std::string many = "{";
    // The keys arrive in descending number order, so the reader has to sort them. The order is
    // that of strings, which puts "k10" before "k2".
    for (int i = 40; i > 0; --i)
        many += "\"k" + std::to_string(i) + "\": " + std::to_string(i) + ",";
    // The repeated k7 comes last in the text, so 70 must replace the 7 written by the loop.
    many += "\"k7\": 70}";
    ASSERT_TRUE(ParseJson(many, &v));
    EXPECT_EQ(nlohmann::json::parse(many).dump(), v.Dump());
    EXPECT_EQ(70, v.Find("k7")->AsInteger());
    // As a string, "k41" falls between "k40" and "k5", so the search has to miss in the middle of
    // the keys and not just at their end.
    EXPECT_EQ(nullptr, v.Find("k41"));
}

TEST(JsonValue, DeepNestingNeedsNoDeepStack) {
    const size_t depth = 100000;
    const std::string text = std::string(depth, '[') + std::string(depth, ']');
    JsonValue v;
    ASSERT_TRUE(ParseJson(text, &v));
    JsonValue copy = JsonValue::Object({});
    copy = std::move(v);  // the nested value is taken apart level by level
    // A refused text must also let go of the 100000 levels already opened without recursing
    // through them.
    EXPECT_FALSE(ParseJson(std::string(depth, '['), &v));
    // Here the closing brace meets an open array, so the text fails on a mismatch deep inside
    // instead of at its end.
    EXPECT_FALSE(ParseJson("{\"a\":" + std::string(depth, '[') + "}", &v));
}

}  // namespace
}  // namespace wren::sim
