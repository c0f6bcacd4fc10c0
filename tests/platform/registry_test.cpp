/*
 * These tests run the registry calls, wide and narrow, and the wren helpers around them against a
 * real store, mostly one that the fixture's ScopedRegistry supplies for each test. Keys are
 * usually made through CreateKey and then checked from a second side: written with one call family
 * and read with another, or reopened by path after a delete, a switch of store or a transaction.
 * The error codes are part of what is checked, as are the output sizes and handles left behind by
 * failing calls. The path tests change process-wide environment variables and put them back at the
 * end.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/system.h"
#include "tests/support/test_support.h"

namespace {

std::vector<BYTE> Bytes(const void* data, size_t size) {
    // The object's bytes are taken as they lie in memory, so numbers come out in the machine's
    // byte order, the same form in which the registry calls take a DWORD.
    const BYTE* p = static_cast<const BYTE*>(data);
    return std::vector<BYTE>(p, p + size);
}

std::vector<BYTE> WideBytes(const std::u16string& text) {  // with terminator
    // c_str() guarantees a zero unit after the text, so reading one past size() is allowed. Three
    // characters give (3 + 1) * 2 = 8 bytes.
    return Bytes(text.c_str(), (text.size() + 1) * sizeof(char16_t));
}

class RegistryTest : public ::testing::Test {
  protected:
    wren::test::ScopedRegistry registry_;

    wren::RegKey CreateKey(const std::string& path, HKEY hive = HKEY_LOCAL_MACHINE) {
        wren::RegKey key;
        // Expects rather than asserts, because an ASSERT macro cannot be used in a function that
        // returns a value. After a failure the caller gets an empty key and its own checks fail in
        // turn.
        EXPECT_EQ(key.Create(hive, path), ERROR_SUCCESS) << path;
        return key;
    }
};

// ---- values -----------------------------------------------------------------------------------

struct ValueCase {
    // Becomes the end of the generated test name, so it has to be unique and made of letters and
    // digits.
    const char* label;
    DWORD type;
    std::vector<BYTE> data;
};

// Joins the fixture, with its store and CreateKey, to the parameter interface, so each ValueCase
// runs as a test with a setup of its own.
class RegistryValueRoundTrip : public RegistryTest,
                               public ::testing::WithParamInterface<ValueCase> {};

TEST_P(RegistryValueRoundTrip, StoresTypeAndBytes) {
    const auto& c = GetParam();
    wren::RegKey key = CreateKey("Software\\RoundTrip");
    // The wide call is used for writing and reading because it passes string data on unconverted,
    // which allows a comparison byte by byte.
    ASSERT_EQ(RegSetValueExW(key.get(), u"Value", 0, c.type, c.data.data(),
                             static_cast<DWORD>(c.data.size())),
              ERROR_SUCCESS);

    DWORD type = 0, size = 0;
    // With no data buffer the call reports type and size alone; the size is then used to make the
    // buffer.
    ASSERT_EQ(RegQueryValueExW(key.get(), u"Value", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, c.type);
    ASSERT_EQ(size, c.data.size());
    // One byte larger than needed, so the returned size must come from the call and not be left
    // over from the input. For the empty value it also keeps the buffer pointer from being null,
    // which would turn the read into another size query.
    std::vector<BYTE> back(size + 1, 0xCC);
    DWORD backSize = static_cast<DWORD>(back.size());
    ASSERT_EQ(RegQueryValueExW(key.get(), u"Value", nullptr, &type, back.data(), &backSize),
              ERROR_SUCCESS);
    EXPECT_EQ(backSize, c.data.size());
    back.resize(backSize);
    EXPECT_EQ(back, c.data);
}

DWORD kDword = 0x12345678;
ULONGLONG kQword = 0x0102030405060708ULL;
// The literal adds a terminator of its own to the two written out, giving the double zero that
// ends a multi-string: 3 + 1 + 3 + 1 + 1 = 9 units, or 18 bytes.
const char16_t kMulti[] = u"one\0two\0";

INSTANTIATE_TEST_SUITE_P(
    Types, RegistryValueRoundTrip,
    ::testing::Values(ValueCase{"dword", REG_DWORD, Bytes(&kDword, sizeof kDword)},
                      ValueCase{"qword", REG_QWORD, Bytes(&kQword, sizeof kQword)},
                      ValueCase{"sz", REG_SZ, WideBytes(u"caf\u00E9 \U0001F600")},
                      ValueCase{"expandSz", REG_EXPAND_SZ, WideBytes(u"%TEMP%\\x")},
                      ValueCase{"binary", REG_BINARY, {0x00, 0xFF, 0x10, 0x00}},
                      ValueCase{"multiSz", REG_MULTI_SZ, Bytes(kMulti, sizeof kMulti)},
                      ValueCase{"emptyBinary", REG_BINARY, {}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(RegistryTest, NarrowStringCallsConvertToStoredUtf16) {
    wren::RegKey key = CreateKey("Software\\Narrow");
    // Six bytes with the terminator, since the last letter takes two in UTF-8. Stored as UTF-16 it
    // is five units, ten bytes, so the two forms cannot be mistaken for each other by size.
    const char text[] = "caf\xC3\xA9";
    ASSERT_EQ(RegSetValueExA(key.get(), "Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                             sizeof text),
              ERROR_SUCCESS);
    // Stored as UTF-16 with the terminator.
    std::vector<BYTE> wide(32);
    DWORD size = static_cast<DWORD>(wide.size());
    ASSERT_EQ(RegQueryValueExW(key.get(), u"Name", nullptr, nullptr, wide.data(), &size),
              ERROR_SUCCESS);
    wide.resize(size);
    EXPECT_EQ(wide, WideBytes(u"caf\u00E9"));
    // Read back through the narrow call as UTF-8.
    char back[16] = {};
    size = sizeof back;
    // The value is asked for in lower case, and in capitals further down, though it was set as
    // "Name": value names are matched without regard to case.
    ASSERT_EQ(
        RegQueryValueExA(key.get(), "name", nullptr, nullptr, reinterpret_cast<BYTE*>(back), &size),
        ERROR_SUCCESS);
    EXPECT_EQ(size, sizeof text);
    EXPECT_STREQ(back, text);
    EXPECT_EQ(key.GetString("NAME"), std::optional<std::string>(text));
}

TEST_F(RegistryTest, SizeQueryAndMoreData) {
    wren::RegKey key = CreateKey("Software\\Sizes");
    ASSERT_EQ(key.SetString("S", "abcdef"), ERROR_SUCCESS);
    DWORD size = 0;
    ASSERT_EQ(RegQueryValueExW(key.get(), u"S", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    // Six characters and the terminator at two bytes each make 14.
    EXPECT_EQ(size, 14u);
    BYTE small[4];
    size = sizeof small;
    EXPECT_EQ(RegQueryValueExW(key.get(), u"S", nullptr, nullptr, small, &size), ERROR_MORE_DATA);
    // Although the call failed, the size now holds what is needed, so a caller can allocate and
    // try again.
    EXPECT_EQ(size, 14u);
    size = 0;
    EXPECT_EQ(RegQueryValueExA(key.get(), "S", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    // The narrow call counts the converted text: the same value needs 7 bytes in UTF-8.
    EXPECT_EQ(size, 7u);
    // A buffer without a size is refused, since the call could not know how much it may write.
    EXPECT_EQ(RegQueryValueExW(key.get(), u"S", nullptr, nullptr, small, nullptr),
              ERROR_INVALID_PARAMETER);
}

TEST_F(RegistryTest, MissingValueAndDefaultValue) {
    wren::RegKey key = CreateKey("Software\\Default");
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExW(key.get(), u"Nope", nullptr, nullptr, nullptr, &size),
              ERROR_FILE_NOT_FOUND);
    // A null name means the key's default value. A new key has none, so the answer is the same as
    // for any missing name.
    EXPECT_EQ(RegQueryValueExW(key.get(), nullptr, nullptr, nullptr, nullptr, &size),
              ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(key.SetString("", "default"), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExW(key.get(), nullptr, nullptr, nullptr, nullptr, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(key.GetString(""), std::optional<std::string>("default"));
    EXPECT_EQ(RegDeleteValueW(key.get(), u"Nope"), ERROR_FILE_NOT_FOUND);
    // Null and the empty string name the same value: it was set through "", is deleted through
    // null and is then missed through an empty wide name.
    EXPECT_EQ(RegDeleteValueW(key.get(), nullptr), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExW(key.get(), u"", nullptr, nullptr, nullptr, &size),
              ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, SettingAgainReplacesTypeAndDataButKeepsNameCase) {
    wren::RegKey key = CreateKey("Software\\Replace");
    ASSERT_EQ(key.SetDword("LogLevel", 3), ERROR_SUCCESS);
    ASSERT_EQ(key.SetString("LOGLEVEL", "x"), ERROR_SUCCESS);
    auto values = key.Values();
    ASSERT_EQ(values.size(), 1u);
    // The name keeps the spelling of the first write, although the second one used capitals and
    // replaced type and data.
    EXPECT_EQ(values[0].name, "LogLevel");
    EXPECT_EQ(values[0].type, REG_SZ);
    // GetDword gives nothing for a value of another type; the string is not converted, nor is the
    // old number 3 still there.
    EXPECT_EQ(key.GetDword("loglevel"), std::nullopt);
}

TEST_F(RegistryTest, AccessRightsOfTheHandleAreEnforced) {
    CreateKey("Software\\Rights").SetDword("V", 1);
    wren::RegKey readOnly;
    ASSERT_EQ(readOnly.Open(HKEY_LOCAL_MACHINE, "Software\\Rights", KEY_READ), ERROR_SUCCESS);
    EXPECT_EQ(readOnly.GetDword("V"), std::optional<DWORD>(1));
    EXPECT_EQ(readOnly.SetDword("V", 2), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteValueA(readOnly.get(), "V"), ERROR_ACCESS_DENIED);
    HKEY sub = nullptr;
    // Creating a subkey needs write access on the parent handle, whatever access is requested for
    // the new key.
    EXPECT_EQ(RegCreateKeyExA(readOnly.get(), "New", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub,
                              nullptr),
              ERROR_ACCESS_DENIED);
    wren::RegKey writeOnly;
    ASSERT_EQ(writeOnly.Open(HKEY_LOCAL_MACHINE, "Software\\Rights", KEY_WRITE), ERROR_SUCCESS);
    // A refused read appears as an empty optional, the same result as for a missing value. The
    // write that follows shows that the handle itself is good.
    EXPECT_EQ(writeOnly.GetDword("V"), std::nullopt);
    EXPECT_EQ(writeOnly.SetDword("V", 2), ERROR_SUCCESS);
}

// ---- keys -------------------------------------------------------------------------------------

TEST_F(RegistryTest, CreateReportsDispositionAndMakesEveryLevel) {
    HKEY key = nullptr;
    DWORD disposition = 0;
    // None of the three levels below Software exists beforehand, and one call makes them all. The
    // disposition speaks of the last level.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Software\\A\\B\\C", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    RegCloseKey(key);
    // The same path in lower case must find the existing key instead of making a second one beside
    // it.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"software\\a\\b\\c", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
    RegCloseKey(key);
    wren::RegKey middle;
    EXPECT_EQ(middle.Open(HKEY_LOCAL_MACHINE, "SOFTWARE\\A\\b"), ERROR_SUCCESS);
    // The subkey is listed as "C", as it was first created; opening it later in lower case did not
    // rename it.
    EXPECT_EQ(middle.SubKeys(), std::vector<std::string>{"C"});
}

TEST_F(RegistryTest, NamesCompareWithoutCaseBeyondAscii) {
    // The literals are split because a hex escape takes in every hex digit that follows: the b and
    // e of "ber" would otherwise become part of the escape before them.
    CreateKey(
        "Software\\\xC3\x9C"
        "ber\\\xD0\x9C\xD0\x98\xD0\xA0")
        .SetDword("\xC5\xB8", 1);
    wren::RegKey key;
    // "Über\\МИР" and "Ÿ" opened in the other case.
    ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE,
                       "SOFTWARE\\\xC3\xBC"
                       "BER\\\xD0\xBC\xD0\xB8\xD1\x80"),
              ERROR_SUCCESS);
    // The capital and the small letter lie far apart in Unicode, U+0178 and U+00FF, so matching
    // them takes real case mapping and not a fixed offset.
    EXPECT_EQ(key.GetDword("\xC3\xBF"), std::optional<DWORD>(1));
    // Different letters stay different.
    EXPECT_EQ(key.GetDword("\xC5\xB9"), std::nullopt);
}

TEST_F(RegistryTest, HivesAreSeparate) {
    CreateKey("CLSID\\{X}", HKEY_CLASSES_ROOT);
    wren::RegKey key;
    EXPECT_EQ(key.Open(HKEY_LOCAL_MACHINE, "CLSID\\{X}"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key.Open(HKEY_CURRENT_USER, "CLSID\\{X}"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key.Open(HKEY_CLASSES_ROOT, "clsid\\{x}"), ERROR_SUCCESS);
}

TEST_F(RegistryTest, OpenMissingKeyFails) {
    // Starts with a value that is not null, so the check below proves that a failed open clears
    // the output.
    HKEY key = reinterpret_cast<HKEY>(0x1);
    EXPECT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Software\\Missing", 0, KEY_READ, &key),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key, nullptr);
}

TEST_F(RegistryTest, BadHandlesAreRejected) {
    HKEY bogus = reinterpret_cast<HKEY>(static_cast<ULONG_PTR>(0xDEAD0));
    HKEY out = nullptr;
    EXPECT_EQ(RegOpenKeyExA(bogus, "X", 0, KEY_READ, &out), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(bogus), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(nullptr), ERROR_INVALID_HANDLE);
    DWORD v = 1;
    EXPECT_EQ(RegSetValueExA(nullptr, "V", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4),
              ERROR_INVALID_HANDLE);
    HKEY closed = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Closed", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &closed, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegCloseKey(closed), ERROR_SUCCESS);
    // A closed handle stays invalid: closing it again or writing through it is reported as an
    // error and does not reach another key.
    EXPECT_EQ(RegCloseKey(closed), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegSetValueExA(closed, "V", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4),
              ERROR_INVALID_HANDLE);
    // The predefined hives need no closing.
    EXPECT_EQ(RegCloseKey(HKEY_LOCAL_MACHINE), ERROR_SUCCESS);
}

TEST_F(RegistryTest, DeleteKeyRefusesKeyWithSubkeys) {
    CreateKey("Software\\Parent\\Child");
    // The order matters: the parent is refused while the child exists, and the same call succeeds
    // once the child is gone.
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Parent"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Parent\\Child"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Parent"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Parent"), ERROR_FILE_NOT_FOUND);
    // An empty path would mean the hive itself, which cannot be deleted.
    EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, ""), ERROR_ACCESS_DENIED);
}

TEST_F(RegistryTest, DeleteTreeRemovesEverythingBelow) {
    CreateKey("Software\\Tree\\A\\Deep").SetDword("V", 1);
    CreateKey("Software\\Tree\\B").SetString("S", "x");
    CreateKey("Software\\Tree").SetDword("Top", 2);
    // A key beside the tree, sharing its parent, shows that the deletion stays within the named
    // key.
    CreateKey("Software\\Sibling").SetDword("Keep", 3);

    ASSERT_EQ(RegDeleteTreeA(HKEY_LOCAL_MACHINE, "Software\\Tree"), ERROR_SUCCESS);
    wren::RegKey key;
    EXPECT_EQ(key.Open(HKEY_LOCAL_MACHINE, "Software\\Tree"), ERROR_FILE_NOT_FOUND);
    // Recreating shows nothing left over.
    wren::RegKey again = CreateKey("Software\\Tree\\A\\Deep");
    // Values left behind by the deletion would turn up here if they became attached to the new key
    // of the same path.
    EXPECT_TRUE(again.Values().empty());
    ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, "Software\\Sibling"), ERROR_SUCCESS);
    EXPECT_EQ(key.GetDword("Keep"), std::optional<DWORD>(3));
    EXPECT_EQ(RegDeleteTreeA(HKEY_LOCAL_MACHINE, "Software\\Nowhere"), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, DeleteTreeWithoutSubkeyEmptiesTheKey) {
    wren::RegKey top = CreateKey("Software\\Empty");
    top.SetDword("V", 1);
    CreateKey("Software\\Empty\\Sub");
    // With a null subkey the key loses its values and subkeys but is not deleted itself, so the
    // handle goes on working.
    ASSERT_EQ(RegDeleteTreeW(top.get(), nullptr), ERROR_SUCCESS);
    EXPECT_TRUE(top.Values().empty());
    EXPECT_TRUE(top.SubKeys().empty());
    EXPECT_EQ(top.SetDword("StillUsable", 1), ERROR_SUCCESS);
}

TEST_F(RegistryTest, HandleOfDeletedKeyReportsKeyDeleted) {
    wren::RegKey held = CreateKey("Software\\Doomed\\Inner");
    wren::RegKey outer = CreateKey("Software\\Doomed");
    ASSERT_EQ(RegDeleteTreeA(HKEY_LOCAL_MACHINE, "Software\\Doomed"), ERROR_SUCCESS);
    EXPECT_EQ(held.SetDword("V", 1), ERROR_KEY_DELETED);
    // Even with every output left out the call checks the key first, and reports the deletion
    // rather than a missing value.
    EXPECT_EQ(RegQueryValueExA(outer.get(), "V", nullptr, nullptr, nullptr, nullptr),
              ERROR_KEY_DELETED);
    HKEY sub = nullptr;
    EXPECT_EQ(
        RegCreateKeyExA(outer.get(), "X", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr),
        ERROR_KEY_DELETED);
    // Recreated under the same name, it is a different key.
    CreateKey("Software\\Doomed\\Inner");
    // A handle belongs to the key it was opened on, not to the path, so it does not come back to
    // life when the path exists again.
    EXPECT_EQ(held.SetDword("V", 1), ERROR_KEY_DELETED);
    // The key is gone but the handle still exists and has to be closed like any other.
    EXPECT_EQ(RegCloseKey(held.get()), ERROR_SUCCESS);
    held.Close();  // already closed above; the second close is harmless through RegKey
}

// ---- enumeration ------------------------------------------------------------------------------

TEST_F(RegistryTest, EnumerationIsInCaseInsensitiveNameOrder) {
    wren::RegKey key = CreateKey("Software\\Enum");
    // The names are chosen so that plain byte order would differ: it puts "ALPHA2" before "Alpha",
    // as capital L sorts before small l. Without case, "Alpha" is the shorter of the two and comes
    // first.
    for (const char* name : {"beta", "Alpha", "gamma", "ALPHA2"}) {
        CreateKey(std::string("Software\\Enum\\") + name);
        key.SetDword(name, 1);
    }
    std::vector<std::string> expected{"Alpha", "ALPHA2", "beta", "gamma"};
    EXPECT_EQ(key.SubKeys(), expected);

    std::vector<std::string> viaApi;
    for (DWORD i = 0;; ++i) {
        char name[64];
        // Set again in each round, because the call replaces the buffer size with the length of
        // the name it returned.
        DWORD len = sizeof name;
        LONG rc = RegEnumKeyExA(key.get(), i, name, &len, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS)
            break;
        ASSERT_EQ(rc, ERROR_SUCCESS);
        EXPECT_EQ(len, std::strlen(name));
        viaApi.push_back(name);
    }
    EXPECT_EQ(viaApi, expected);

    std::vector<std::string> values;
    for (DWORD i = 0;; ++i) {
        char16_t name[64];
        // The two sizes have different units: len counts 16-bit characters, while dataLen counts
        // bytes.
        DWORD len = 64, type = 0, data = 0, dataLen = sizeof data;
        LONG rc = RegEnumValueW(key.get(), i, name, &len, nullptr, &type,
                                reinterpret_cast<BYTE*>(&data), &dataLen);
        if (rc == ERROR_NO_MORE_ITEMS)
            break;
        ASSERT_EQ(rc, ERROR_SUCCESS);
        EXPECT_EQ(type, REG_DWORD);
        EXPECT_EQ(dataLen, 4u);
        // Only the first len units are used, as the length does not include the terminator.
        values.push_back(wren::Utf16ToUtf8(std::u16string(name, len)));
    }
    EXPECT_EQ(values, expected);
}

TEST_F(RegistryTest, EnumerationWithShortNameBufferAsksForMore) {
    wren::RegKey key = CreateKey("Software\\Short\\LongerName");
    wren::RegKey parent;
    ASSERT_EQ(parent.Open(HKEY_LOCAL_MACHINE, "Software\\Short"), ERROR_SUCCESS);
    char16_t name[10];
    DWORD len = 10;  // exactly the name, no room for the terminator
    EXPECT_EQ(RegEnumKeyExW(parent.get(), 0, name, &len, nullptr, nullptr, nullptr, nullptr),
              ERROR_MORE_DATA);
    // The length means two things: on failure it is the room needed, 10 characters plus the
    // terminator, and on success the length without it, 10.
    EXPECT_EQ(len, 11u);
    char16_t big[11];  // the size asked for is enough

    // The length of 11 from the failed call is passed on as the size of this buffer.
    EXPECT_EQ(RegEnumKeyExW(parent.get(), 0, big, &len, nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(len, 10u);
    EXPECT_EQ(RegEnumKeyExW(parent.get(), 1, big, &len, nullptr, nullptr, nullptr, nullptr),
              ERROR_NO_MORE_ITEMS);
}

TEST_F(RegistryTest, NarrowEnumerationConvertsNamesAndData) {
    wren::RegKey key = CreateKey("Software\\NarrowEnum");
    ASSERT_EQ(key.SetString("N\xC3\xA4me", "d\xC3\xA4ta"), ERROR_SUCCESS);
    char name[16];
    DWORD nameLen = sizeof name, type = 0;
    BYTE data[16];
    // Too small on purpose, while the name buffer is large enough, so the error can come from the
    // data alone.
    DWORD dataLen = 2;
    EXPECT_EQ(RegEnumValueA(key.get(), 0, name, &nameLen, nullptr, &type, data, &dataLen),
              ERROR_MORE_DATA);
    EXPECT_EQ(dataLen, 6u);  // UTF-8 bytes with the terminator
    nameLen = sizeof name;
    // dataLen still holds the 6 that the failed call asked for, so the read succeeds with exactly
    // that much room. The name length had to be reset by hand.
    ASSERT_EQ(RegEnumValueA(key.get(), 0, name, &nameLen, nullptr, &type, data, &dataLen),
              ERROR_SUCCESS);
    EXPECT_EQ(std::string(name, nameLen), "N\xC3\xA4me");
    EXPECT_EQ(type, REG_SZ);
    EXPECT_STREQ(reinterpret_cast<char*>(data), "d\xC3\xA4ta");
    nameLen = 3;
    EXPECT_EQ(RegEnumValueA(key.get(), 0, name, &nameLen, nullptr, nullptr, nullptr, nullptr),
              ERROR_MORE_DATA);
    // The name takes 5 bytes in UTF-8, since one of its four letters needs two; with the
    // terminator that is 6.
    EXPECT_EQ(nameLen, 6u);
    nameLen = sizeof name;
    EXPECT_EQ(RegEnumValueA(key.get(), 1, name, &nameLen, nullptr, nullptr, nullptr, nullptr),
              ERROR_NO_MORE_ITEMS);
}

TEST_F(RegistryTest, OpeningWithoutSubkeyGivesAnotherHandleToTheSameKey) {
    wren::RegKey key = CreateKey("Software\\Same");
    HKEY again = nullptr;
    ASSERT_EQ(RegOpenKeyExW(key.get(), nullptr, 0, KEY_ALL_ACCESS, &again), ERROR_SUCCESS);
    // A separate handle, so closing it below must leave the first one usable, which the read
    // through key then confirms.
    ASSERT_NE(again, key.get());
    DWORD v = 5;
    ASSERT_EQ(RegSetValueExW(again, u"V", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4),
              ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(again), ERROR_SUCCESS);
    EXPECT_EQ(key.GetDword("V"), std::optional<DWORD>(5));
    HKEY hive = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "", 0, KEY_READ, &hive), ERROR_SUCCESS);
    // A hive opened without a subkey gives back the predefined handle itself, unlike an ordinary
    // key, which gets a new one.
    EXPECT_EQ(hive, HKEY_CLASSES_ROOT);
}

TEST_F(RegistryTest, NullArgumentsAreInvalidParameters) {
    wren::RegKey key = CreateKey("Software\\Null");
    DWORD len = 4;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software", 0, KEY_READ, nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software", 0, nullptr, 0, KEY_READ, nullptr,
                              nullptr, nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, nullptr, 0, nullptr, 0, KEY_READ, nullptr,
                              nullptr, nullptr),
              ERROR_INVALID_PARAMETER);
    // Null data is wrong only together with a size. The last call of this test passes null with
    // size 0 and stores an empty value.
    EXPECT_EQ(RegSetValueExA(key.get(), "V", 0, REG_BINARY, nullptr, 4), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegDeleteKeyW(HKEY_LOCAL_MACHINE, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegEnumKeyExA(key.get(), 0, nullptr, &len, nullptr, nullptr, nullptr, nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegSetValueExA(key.get(), "Empty", 0, REG_BINARY, nullptr, 0), ERROR_SUCCESS);
}

// ---- the store --------------------------------------------------------------------------------

TEST_F(RegistryTest, SetRegistryPathSwitchesStoreAndInvalidatesOldKeys) {
    wren::RegKey old = CreateKey("Software\\First");
    ASSERT_EQ(old.SetDword("V", 1), ERROR_SUCCESS);
    wren::test::TempDir other;
    wren::SetRegistryPath(other.file("nested/dir/other.db"));
    EXPECT_EQ(wren::RegistryPath(), other.file("nested/dir/other.db"));
    // The handle was opened on the earlier store. It must not write into the new one, and it stays
    // invalid even though its old store still exists.
    EXPECT_EQ(old.SetDword("V", 2), ERROR_INVALID_HANDLE);
    wren::RegKey key;
    EXPECT_EQ(key.Open(HKEY_LOCAL_MACHINE, "Software\\First"), ERROR_FILE_NOT_FOUND);
    CreateKey("Software\\Second");
    key.Close();

    wren::SetRegistryPath(registry_.path());
    // Switching back opens the first store again with its content kept; the value is still 1, so
    // the refused write of 2 went nowhere.
    ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, "Software\\First"), ERROR_SUCCESS);
    EXPECT_EQ(key.GetDword("V"), std::optional<DWORD>(1));
    EXPECT_EQ(key.Open(HKEY_LOCAL_MACHINE, "Software\\Second"), ERROR_FILE_NOT_FOUND);
}

TEST(RegistryPathTest, FollowsEnvironmentWhenNotOverridden) {
    wren::test::ScopedRegistry registry;
    EXPECT_EQ(wren::RegistryPath(), registry.path());
    // An empty path removes the override set before, and the path is then worked out from the
    // environment.
    wren::SetRegistryPath("");
    EXPECT_EQ(wren::RegistryPath(), registry.path());  // from WREN_REGISTRY
}

TEST(RegistryPathTest, XdgStateHomeAndHomeFallbacks) {
    wren::test::ScopedRegistry registry;
    wren::SetRegistryPath("");
    std::string savedEnv = registry.path();
    const char* xdg = std::getenv("XDG_STATE_HOME");
    // Copied at once, because later calls to setenv may make the returned pointer useless. From
    // then on the pointer serves just to tell an unset variable from an empty one.
    std::string savedXdg = xdg ? xdg : "";
    const char* home = std::getenv("HOME");
    std::string savedHome = home ? home : "";

    // WREN_REGISTRY goes before the other two variables, so it has to be out of the way for them
    // to have an effect.
    unsetenv("WREN_REGISTRY");
    setenv("XDG_STATE_HOME", "/state", 1);
    EXPECT_EQ(wren::RegistryPath(), "/state/wren/registry.db");
    setenv("XDG_STATE_HOME", "relative", 1);  // not absolute: ignored
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(wren::RegistryPath(), "/home/someone/.local/state/wren/registry.db");

    // A variable that was not set before is removed, not set to an empty string, so later tests in
    // this process see the environment as it was.
    if (xdg)
        setenv("XDG_STATE_HOME", savedXdg.c_str(), 1);
    else
        unsetenv("XDG_STATE_HOME");
    if (home)
        setenv("HOME", savedHome.c_str(), 1);
    else
        unsetenv("HOME");
    setenv("WREN_REGISTRY", savedEnv.c_str(), 1);
}

TEST(RegistrySplitPathTest, KnownAndUnknownHives) {
    // The table covers short and long hive names, lower case, a hive without a subkey, an
    // unsupported hive, and a name that merely begins like a known one: HKLMX must not be taken
    // for HKLM.
    struct Case {
        const char* full;
        bool ok;
        HKEY hive;
        const char* sub;
    } cases[] = {
        {"HKLM\\Software\\X", true, HKEY_LOCAL_MACHINE, "Software\\X"},
        {"HKEY_LOCAL_MACHINE\\Software", true, HKEY_LOCAL_MACHINE, "Software"},
        {"hkcr\\CLSID", true, HKEY_CLASSES_ROOT, "CLSID"},
        {"HKEY_CLASSES_ROOT", true, HKEY_CLASSES_ROOT, ""},
        {"HKCU\\A", true, HKEY_CURRENT_USER, "A"},
        {"HKEY_CURRENT_USER\\A", true, HKEY_CURRENT_USER, "A"},
        {"HKU\\A", false, nullptr, ""},
        {"", false, nullptr, ""},
        {"HKLMX\\A", false, nullptr, ""},
    };
    for (const auto& c : cases) {
        HKEY hive = nullptr;
        std::string sub;
        EXPECT_EQ(wren::SplitRegistryPath(c.full, &hive, &sub), c.ok) << c.full;
        // Hive and subkey are compared for accepted paths alone; what the outputs hold after a
        // refusal is left open.
        if (c.ok) {
            EXPECT_EQ(hive, c.hive) << c.full;
            EXPECT_EQ(sub, c.sub) << c.full;
        }
    }
    EXPECT_EQ(wren::HiveName(HKEY_LOCAL_MACHINE), "HKEY_LOCAL_MACHINE");
    EXPECT_EQ(wren::HiveName(HKEY_CLASSES_ROOT), "HKEY_CLASSES_ROOT");
    EXPECT_EQ(wren::HiveName(HKEY_CURRENT_USER), "HKEY_CURRENT_USER");
}

// ---- transactions ------------------------------------------------------------------------------

TEST_F(RegistryTest, TransactionKeepsAllOrNothing) {
    struct Case {
        const char* label;
        HRESULT result;
        bool kept;
    };
    // Whether the work is kept depends on the sign of the HRESULT: S_FALSE is not S_OK, but it is
    // not negative and so commits.
    const Case cases[] = {{"success", S_OK, true},
                          {"S_FALSE is a success", S_FALSE, true},
                          {"failure", E_ACCESSDENIED, false}};
    for (const Case& c : cases) {
        // Each case gets a store of its own; otherwise the key kept by the first case would still
        // be there when the failing case looks for it.
        wren::test::ScopedRegistry fresh;
        CreateKey("Software\\Before").Close();
        const HRESULT hr = wren::RunRegistryTransaction([&]() -> HRESULT {
            wren::RegKey a = CreateKey("Software\\A");
            EXPECT_EQ(a.SetDword("V", 7), ERROR_SUCCESS);
            // The body deletes as well as creates, so a rollback has to bring back the old key and
            // not just remove the new one.
            EXPECT_EQ(RegDeleteTreeA(HKEY_LOCAL_MACHINE, "Software\\Before"), ERROR_SUCCESS);
            // Calls inside see what the transaction did so far.
            wren::RegKey seen;
            EXPECT_EQ(seen.Open(HKEY_LOCAL_MACHINE, "Software\\A"), ERROR_SUCCESS);
            EXPECT_EQ(seen.GetDword("V"), 7u);
            return c.result;
        });
        EXPECT_EQ(hr, c.result) << c.label;
        wren::RegKey a, before;
        EXPECT_EQ(a.Open(HKEY_LOCAL_MACHINE, "Software\\A") == ERROR_SUCCESS, c.kept) << c.label;
        // The mirror image of the check before it: after a commit the new key exists and the old
        // one is gone, after a rollback it is the other way round.
        EXPECT_EQ(before.Open(HKEY_LOCAL_MACHINE, "Software\\Before") == ERROR_SUCCESS, !c.kept)
            << c.label;
    }
}

TEST_F(RegistryTest, NestedTransactionsJoinTheOuterOne) {
    const HRESULT hr = wren::RunRegistryTransaction([&]() -> HRESULT {
        CreateKey("Software\\Outer").Close();
        // The inner body's failure is the outer body's to decide on.
        EXPECT_EQ(wren::RunRegistryTransaction([&]() -> HRESULT {
                      // Made in the inner transaction, yet its fate rests with the outer one,
                      // whose failure takes both keys away.
                      CreateKey("Software\\Inner").Close();
                      return E_FAIL;
                  }),
                  E_FAIL);
        return E_ABORT;
    });
    // The result is the outer body's own code, not the E_FAIL that the inner transaction returned
    // to it.
    EXPECT_EQ(hr, E_ABORT);
    wren::RegKey key;
    EXPECT_EQ(key.Open(HKEY_LOCAL_MACHINE, "Software\\Outer"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key.Open(HKEY_LOCAL_MACHINE, "Software\\Inner"), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, FailedCallInsideATransactionLeavesTheRestStanding) {
    ASSERT_EQ(wren::RunRegistryTransaction([&]() -> HRESULT {
                  CreateKey("Software\\Parent\\Child").Close();
                  // Refused (a key with subkeys), and nothing of it is undone but itself.
                  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Parent"),
                            ERROR_ACCESS_DENIED);
                  // The body reports success in spite of the refused delete, so the transaction
                  // commits. A failing registry call does not by itself roll anything back.
                  return S_OK;
              }),
              S_OK);
    wren::RegKey key;
    EXPECT_EQ(key.Open(HKEY_LOCAL_MACHINE, "Software\\Parent\\Child"), ERROR_SUCCESS);
}

TEST(RegistryTransactionStore, BrokenStoreGivesItsError) {
    wren::test::ScopedRegistry registry;
    wren::test::TempDir dir;
    wren::SetRegistryPath(dir.path());  // a directory in place of the file
    // Records whether the body was called: if the store cannot be opened, the error comes back
    // before any of the body's work starts.
    bool ran = false;
    // The registry error arrives wrapped as an HRESULT, so that callers can treat it like a
    // failure returned by the body.
    EXPECT_EQ(wren::RunRegistryTransaction([&]() -> HRESULT {
                  ran = true;
                  return S_OK;
              }),
              HRESULT_FROM_WIN32(ERROR_CANTREAD));
    EXPECT_FALSE(ran);
}

}  // namespace
