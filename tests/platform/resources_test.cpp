// Resource libraries: round trip through WriteResourceLibrary and damaged files.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/resources.h"
#include "platform/system.h"
#include "tests/support/test_support.h"

namespace {

std::vector<BYTE> Bytes(const std::string& text) {
    return {text.begin(), text.end()};
}

std::vector<BYTE> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Truncation matters because the damage test reuses one path, and a shorter case must not keep the
// tail of a longer one.
void WriteFile(const std::string& path, const std::vector<BYTE>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

std::string ResourceText(HMODULE module, HRSRC resource) {
    const DWORD size = SizeofResource(module, resource);
    const void* data = LockResource(LoadResource(module, resource));
    return data ? std::string(static_cast<const char*>(data), size) : std::string("<none>");
}

// Writes a fresh library before each test. "SPF" is stored under two types to prove that lookups
// compare the type too. It has to stay first with its three-letter name, because the offset
// constants for the damage test are worked out from it.
class ResourceLibraryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        path_ = dir_.file("profile.dll");
        std::string error;
        ASSERT_TRUE(wren::WriteResourceLibrary(path_,
                                               {
                                                   {RT_RCDATA_ID, "SPF", Bytes("packed profile")},
                                                   {RT_RCDATA_ID, "#101", Bytes("by number")},
                                                   {6, "SPF", Bytes("other type")},
                                                   {RT_RCDATA_ID, "Empty", {}},
                                               },
                                               &error))
            << error;
    }
    wren::test::TempDir dir_;
    std::string path_;
};

TEST_F(ResourceLibraryTest, RoundTripFindsByNameNumberAndType) {
    HMODULE module = LoadLibraryExA(path_.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr) << GetLastError();
    struct Case {
        const char* name;  // null: use `id`
        WORD id;
        WORD type;
        const char* expected;  // null: not found
        DWORD error;
    };
    // The type decides between the two not-found errors: "SPF2" fails on the name because its type
    // has entries, while "SPF" under type 3 fails on the type because nothing was stored with it.
    const Case cases[] = {
        {"SPF", 0, RT_RCDATA_ID, "packed profile", 0},
        {"spf", 0, RT_RCDATA_ID, "packed profile", 0},  // names ignore case
        {"SpF", 0, 6, "other type", 0},
        {nullptr, 101, RT_RCDATA_ID, "by number", 0},
        {"#101", 0, RT_RCDATA_ID, "by number", 0},
        {"#0101", 0, RT_RCDATA_ID, "by number", 0},
        {"EMPTY", 0, RT_RCDATA_ID, "", 0},
        {"SPF2", 0, RT_RCDATA_ID, nullptr, ERROR_RESOURCE_NAME_NOT_FOUND},
        {nullptr, 102, RT_RCDATA_ID, nullptr, ERROR_RESOURCE_NAME_NOT_FOUND},
        {"SPF", 0, 3, nullptr, ERROR_RESOURCE_TYPE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        // Clears the code left by the previous case, since two cases in a row expect the same
        // error.
        SetLastError(0);
        HRSRC found = FindResourceA(module, c.name ? c.name : MAKEINTRESOURCEA(c.id),
                                    MAKEINTRESOURCEA(c.type));
        if (!c.expected) {
            EXPECT_EQ(found, nullptr) << (c.name ? c.name : "#id");
            EXPECT_EQ(GetLastError(), c.error) << (c.name ? c.name : "#id");
            continue;
        }
        ASSERT_NE(found, nullptr) << (c.name ? c.name : "#id");
        EXPECT_EQ(ResourceText(module, found), c.expected);
    }
    // Wide names and string types in the "#n" form.
    HRSRC wide = FindResourceW(module, u"spf", u"#10");
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(ResourceText(module, wide), "packed profile");
    // A type given as plain text is not translated to its number, so "RCDATA" does not match the
    // entries stored under 10.
    EXPECT_EQ(FindResourceW(module, u"SPF", u"RCDATA"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));

    char name[4096] = {};
    EXPECT_GT(GetModuleFileNameA(module, name, sizeof(name)), 0u);
    EXPECT_EQ(std::string(name), path_);
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_FALSE(FreeLibrary(module));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(ResourceLibraryTest, WideLoadAndForeignHandlesAreRefused) {
    HMODULE module = LoadLibraryExW(wren::Utf8ToUtf16(path_).c_str(), nullptr,
                                    LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module, nullptr);
    // Opens the same file a second time, so the refusals below come from the handle pairing and
    // not from different contents.
    HMODULE other = LoadLibraryExA(path_.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    HRSRC found = FindResourceA(module, "SPF", RT_RCDATAA);
    ASSERT_NE(found, nullptr);
    // A resource belongs to the library it was found in.
    EXPECT_EQ(SizeofResource(other, found), 0u);
    EXPECT_EQ(LoadResource(other, found), nullptr);
    EXPECT_EQ(LoadResource(module, reinterpret_cast<HRSRC>(0x1234)), nullptr);
    EXPECT_EQ(FindResourceA(nullptr, "SPF", RT_RCDATAA), nullptr);
    FreeLibrary(other);
    FreeLibrary(module);
}

TEST_F(ResourceLibraryTest, LoadFailuresSayWhy) {
    struct Case {
        const char* what;
        std::string path;
        DWORD flags;
        DWORD error;
    };
    const std::string text = dir_.file("text.dll");
    // Starts with the "MZ" signature of Windows executables to show that those two bytes alone do
    // not make a library.
    WriteFile(text, Bytes("MZ this is not one of ours"));
    // The last two rows use the intact fixture file, so only the flags can cause the refusal:
    // neither asks for the file as data.
    const Case cases[] = {
        {"missing file", dir_.file("absent.dll"), LOAD_LIBRARY_AS_DATAFILE, ERROR_FILE_NOT_FOUND},
        {"not a library", text, LOAD_LIBRARY_AS_DATAFILE, ERROR_BAD_EXE_FORMAT},
        {"a directory", dir_.path(), LOAD_LIBRARY_AS_DATAFILE, ERROR_ACCESS_DENIED},
        {"code loading", path_, 0, ERROR_NOT_SUPPORTED},
        {"code flags", path_, DONT_RESOLVE_DLL_REFERENCES, ERROR_NOT_SUPPORTED},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_EQ(LoadLibraryExA(c.path.c_str(), nullptr, c.flags), nullptr) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
}

// Offsets in the file written by the fixture (header 12; entry 24 + name).
constexpr size_t kCountOffset = 8;
constexpr size_t kFirstNameLen = 16;
// Header, two four-byte fields and the letters of "SPF" give 12 + 8 + 3 = 23; a first name of
// another length would move this and the next offset.
constexpr size_t kFirstDataOffset = 12 + 8 + 3;
constexpr size_t kFirstDataSize = kFirstDataOffset + 8;

// Stores the low byte first: 1u << 20 becomes 00 00 10 00 and four zero bytes. The vector is not
// grown, so at + 8 must lie within it; the highest use ends at 39.
void PutU64(std::vector<BYTE>* bytes, size_t at, ULONGLONG value) {
    for (int i = 0; i < 8; ++i) (*bytes)[at + i] = static_cast<BYTE>(value >> (8 * i));
}
void PutU32(std::vector<BYTE>* bytes, size_t at, DWORD value) {
    for (int i = 0; i < 4; ++i) (*bytes)[at + i] = static_cast<BYTE>(value >> (8 * i));
}

TEST_F(ResourceLibraryTest, DamagedFilesFailToLoad) {
    const std::vector<BYTE> good = ReadFile(path_);
    // Guards the patches below, which index into the bytes: ReadFile returns an empty vector when
    // the file cannot be opened.
    ASSERT_GT(good.size(), 100u);
    struct Case {
        const char* what;
        std::function<void(std::vector<BYTE>*)> damage;
    };
    // resize(30) cuts the first entry inside its data offset, which covers bytes 23 to 30. A count
    // of 1000 would need at least 24000 bytes of table. Losing one final byte must be enough to
    // fail, so data ranges have to be compared with the real file size.
    const Case cases[] = {
        {"empty", [](auto* b) { b->clear(); }},
        {"magic only", [](auto* b) { b->resize(8); }},
        {"bad magic", [](auto* b) { (*b)[7] = '2'; }},
        {"truncated table", [](auto* b) { b->resize(30); }},
        {"truncated data", [](auto* b) { b->pop_back(); }},
        {"count too large", [](auto* b) { PutU32(b, kCountOffset, 1000); }},
        {"count huge", [](auto* b) { PutU32(b, kCountOffset, 0xFFFFFFFF); }},
        {"name past the end", [](auto* b) { PutU32(b, kFirstNameLen, 0x7FFFFFFF); }},
        {"empty name", [](auto* b) { PutU32(b, kFirstNameLen, 0); }},
        {"offset past the end", [](auto* b) { PutU64(b, kFirstDataOffset, 1u << 20); }},
        {"size past the end", [](auto* b) { PutU64(b, kFirstDataSize, 1u << 20); }},
        {"offset + size wraps",
         [](auto* b) {
             // The sum wraps in 64 bits: 16 + (2^64 - 9) leaves 7. A check written as offset +
             // size <= file size would accept that, so the size has to be compared with what
             // remains after the offset.
             PutU64(b, kFirstDataOffset, 16);
             PutU64(b, kFirstDataSize, ~0ull - 8);
         }},
    };
    for (const Case& c : cases) {
        std::vector<BYTE> bytes = good;
        c.damage(&bytes);
        const std::string damaged = dir_.file("damaged.dll");
        WriteFile(damaged, bytes);
        SetLastError(0);
        HMODULE module = LoadLibraryExA(damaged.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        EXPECT_EQ(module, nullptr) << c.what;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_EXE_FORMAT)) << c.what;
        if (module)
            FreeLibrary(module);
    }
    // The offsets above point where the fixture's first entry is.
    std::vector<BYTE> bytes = good;
    // The name starts at 12 + 8 = 20. If the layout moved, the patches would hit other fields and
    // cases could pass for the wrong reason.
    ASSERT_EQ(std::memcmp(bytes.data() + 20, "SPF", 3), 0);
}

TEST(WriteResourceLibraryTest, ReportsWhyItCannotWrite) {
    wren::test::TempDir dir;
    std::string error;
    EXPECT_FALSE(wren::WriteResourceLibrary(dir.file("missing/dir/x.dll"),
                                            {{RT_RCDATA_ID, "A", Bytes("a")}}, &error));
    EXPECT_NE(error.find("missing/dir/x.dll"), std::string::npos) << error;
    // The writer refuses an empty name just as the loader does in the "empty name" case, so both
    // agree on what a valid entry is.
    EXPECT_FALSE(wren::WriteResourceLibrary(dir.file("x.dll"), {{RT_RCDATA_ID, "", {}}}, &error));
    // An empty library is still a library.
    ASSERT_TRUE(wren::WriteResourceLibrary(dir.file("none.dll"), {}, &error)) << error;
    HMODULE module =
        LoadLibraryExA(dir.file("none.dll").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr);
    // With no entries there is no type to match, so the error is about the type and not the name
    // "A".
    EXPECT_EQ(FindResourceA(module, "A", RT_RCDATAA), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
    FreeLibrary(module);
}

}  // namespace
