/*
 * Checks CSPFSrc, which takes one profile text from plain memory, encoded memory, a file or a DLL
 * resource and then gives out its size, version and content. The load's result and the presence of
 * a text are separate answers: data that can be opened but not decoded loads with true and leaves
 * HasText() false, so a caller needs both. The reported size includes a terminating NUL, and
 * TextOf relies on that size to fetch the whole text for comparison.
 */
#include "profile/spf_source.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "platform/resources.h"
#include "profile/huff.h"
#include "tests/profile/profile_test_support.h"

namespace wren::profile {
namespace {

using test::Packed;
using test::WriteFileBytes;

const std::string kText = "VERSION\r\n1.5\r\nGRAY\r\n0.3 0.59 0.11 0 1 1\r\n";

// Fills the buffer with '?' first, so a byte CopyText failed to write would show in the
// comparison. It skips a source without text, for which CopyText returns false, and uses
// EXPECT_TRUE because ASSERT_TRUE can't be used in a function that returns a value.
std::string TextOf(const CSPFSrc& source) {
    std::string text(source.GetTextSize(), '?');
    if (!text.empty()) {
        EXPECT_TRUE(source.CopyText(text.data(), text.size()));
    }
    return text;
}

TEST(CSPFSrc, EmptySourceHasNoText) {
    CSPFSrc source;
    EXPECT_EQ(source.GetTextSize(), 0u);
    EXPECT_FALSE(source.HasText());
    EXPECT_EQ(source.GetVersion(), 0.0);
    char buffer[4];
    EXPECT_FALSE(source.CopyText(buffer, sizeof(buffer)));
}

TEST(CSPFSrc, PlainMemoryIsCopiedWithANul) {
    CSPFSrc source;
    EXPECT_FALSE(source.LoadMemory(nullptr, 10, false));
    ASSERT_TRUE(source.LoadMemory(kText.data(), kText.size(), false));
    EXPECT_EQ(source.GetTextSize(), kText.size() + 1);
    EXPECT_EQ(TextOf(source), kText + '\0');
    EXPECT_EQ(source.GetVersion(), 1.5);
    EXPECT_FALSE(source.CopyText(nullptr, 4));
}

TEST(CSPFSrc, DeviceDataOfSizeZeroIsAnEmptyText) {
    CSPFSrc source;
    // A non-null pointer of size 0 is a text holding just its NUL. The version is 0.0, as for an
    // empty source, so HasText() is what tells the two apart.
    ASSERT_TRUE(source.LoadMemory("", 0, false));
    EXPECT_EQ(source.GetTextSize(), 1u);
    EXPECT_TRUE(source.HasText());
    EXPECT_EQ(source.GetVersion(), 0.0);
}

TEST(CSPFSrc, TextSizeStopsAtTheFirstNul) {
    const char data[] = "VERSION\n2\n\0more";
    CSPFSrc source;
    ASSERT_TRUE(source.LoadMemory(data, sizeof(data), false));
    // "VERSION\n" is 8 characters and "2\n" is 2, so the text has 10 plus its NUL. What follows
    // the first NUL is dropped, although the load was given the whole array.
    EXPECT_EQ(source.GetTextSize(), 11u);
}

TEST(CSPFSrc, CopyTextNeverReadsPastItsText) {
    CSPFSrc source;
    ASSERT_TRUE(source.LoadMemory("ab", 2, false));
    char buffer[8];
    std::memset(buffer, '?', sizeof(buffer));
    EXPECT_TRUE(source.CopyText(buffer, sizeof(buffer)));
    EXPECT_EQ(std::string(buffer, 8), std::string("ab\0\0\0\0\0\0", 8));
}

TEST(CSPFSrc, CompressedMemoryDecodes) {
    const std::string packed = Packed(kText);
    CSPFSrc source;
    ASSERT_TRUE(source.LoadMemory(packed.data(), packed.size(), true));
    EXPECT_EQ(TextOf(source), kText + '\0');
    EXPECT_EQ(source.GetVersion(), 1.5);
}

TEST(CSPFSrc, DamagedCompressedMemoryGivesNoOrAShortenedText) {
    const std::string packed = Packed(kText);
    CSPFSrc wrongMagic;
    std::string bad = packed;
    bad[4] = '&';
    EXPECT_TRUE(wrongMagic.LoadCompressedMemory(bad.data(), bad.size()));
    EXPECT_FALSE(wrongMagic.HasText());

    CSPFSrc shortened;
    const std::string cut = packed.substr(0, packed.size() - 8);
    EXPECT_TRUE(shortened.LoadCompressedMemory(cut.data(), cut.size()));
    ASSERT_TRUE(shortened.HasText());
    const std::string text = TextOf(shortened);
    EXPECT_LT(text.size(), kText.size() + 1);
    // Both lengths are taken without the final NUL, so this checks that the shortened text is a
    // true beginning of kText.
    EXPECT_EQ(kText.compare(0, text.size() - 1, text, 0, text.size() - 1), 0);
}

TEST(CSPFSrc, DecodedLengthZeroGivesNoText) {
    // Unlike size 0 passed to LoadMemory as plain data, an encoded text of length zero counts as
    // no text.
    const std::string packed = Packed("");
    CSPFSrc source;
    EXPECT_TRUE(source.LoadCompressedMemory(packed.data(), packed.size()));
    EXPECT_FALSE(source.HasText());
}

// A header that declares 4 GiB: the text holds what was decoded, nothing more is allocated.
TEST(CSPFSrc, HugeDeclaredLengthKeepsWhatWasDecoded) {
    std::string packed = Packed("abcabc");
    // Sets the four length bytes to 0xFFFFFFFF, which reads the same in either byte order.
    packed[14] = packed[15] = packed[16] = packed[17] = '\xFF';
    CSPFSrc source;
    EXPECT_TRUE(source.LoadCompressedMemory(packed.data(), packed.size()));
    ASSERT_TRUE(source.HasText());
    EXPECT_EQ(TextOf(source).substr(0, 6), "abcabc");
}

class CSPFSrcFiles : public testing::Test {
  protected:
    test::TempDir dir_;
};

TEST_F(CSPFSrcFiles, LoadFile) {
    CSPFSrc missing;
    EXPECT_FALSE(missing.LoadFile(dir_.file("missing.spf").c_str()));
    EXPECT_FALSE(missing.LoadFile(nullptr));

    WriteFileBytes(dir_.file("good.spf"), Packed(kText));
    CSPFSrc good;
    EXPECT_TRUE(good.LoadFile(dir_.file("good.spf").c_str()));
    EXPECT_EQ(TextOf(good), kText + '\0');

    // A plain text file opens but yields no text.
    WriteFileBytes(dir_.file("plain.spf"), kText);
    CSPFSrc plain;
    EXPECT_TRUE(plain.LoadFile(dir_.file("plain.spf").c_str()));
    EXPECT_FALSE(plain.HasText());
}

TEST_F(CSPFSrcFiles, LoadResourceDll) {
    const std::string dll = dir_.file("nvModel.dll");
    CSPFSrc missing;
    EXPECT_FALSE(missing.LoadResourceDll(dll.c_str(), "nvModel"));

    // nvModel is the good entry. nvBroken is found by name but its two bytes don't decode, so it
    // loads without a text. nvOtherType has good content under another type, so the lookup must
    // fail.
    ASSERT_TRUE(WriteResourceLibrary(
        dll, {ResourceEntry{RT_RCDATA_ID, "nvModel", profile::EncodeProfile(kText)},
              ResourceEntry{RT_RCDATA_ID, "nvBroken", {'x', 'y'}},
              ResourceEntry{RT_RCDATA_ID + 1, "nvOtherType", profile::EncodeProfile(kText)}}));
    CSPFSrc good;
    EXPECT_TRUE(good.LoadResourceDll(dll.c_str(), "nvModel"));
    EXPECT_EQ(TextOf(good), kText + '\0');

    CSPFSrc absent;
    EXPECT_FALSE(absent.LoadResourceDll(dll.c_str(), "nvOther"));
    EXPECT_FALSE(absent.HasText());
    CSPFSrc wrongType;
    EXPECT_FALSE(wrongType.LoadResourceDll(dll.c_str(), "nvOtherType"));

    CSPFSrc broken;
    EXPECT_TRUE(broken.LoadResourceDll(dll.c_str(), "nvBroken"));
    EXPECT_FALSE(broken.HasText());

    // A file that is no resource library does not load.
    WriteFileBytes(dir_.file("plain.dll"), kText);
    CSPFSrc plain;
    EXPECT_FALSE(plain.LoadResourceDll(dir_.file("plain.dll").c_str(), "nvModel"));
}

}  // namespace
}  // namespace wren::profile
