/*
 * Tests the Huffman decoder CHuff and the encoder EncodeProfile with hand-built files, damaged
 * files and random data. MakeFile lays out a header, node records and a bit stream, and
 * ReferenceDecode works through the same format one bit at a time to give an independent answer.
 * The tests expect result 0 for success, 1 for an unreadable header, 2 for bad records or a bad
 * root, and 3 when decoding stops before the declared length. Memory, stream and file sources are
 * held to the same codes, and output is checked through CopyOut, the decoded buffer or a sink.
 */
#include "profile/huff.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace wren::profile {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes the low byte first, so 257 becomes 01 01 00 00.
void PutU32(Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// One node as stored in the file: its own number and its two children. When child0 is
// kHuffLeafMark the node is a leaf, and child1 has no meaning.
struct Record {
    std::uint32_t index, child0, child1;
};

// The header takes 18 bytes: six magic bytes and three numbers of four. Records follow at 12 bytes
// each, then the codes. The numbers are written as given and not derived from the records, so a
// case can make them contradict each other.
Bytes MakeFile(std::uint32_t root, std::uint32_t leafCount, std::uint32_t length,
               const std::vector<Record>& records, const Bytes& stream) {
    Bytes out = {'!', '@', '#', '$', '%', 0};
    PutU32(out, root);
    PutU32(out, leafCount);
    PutU32(out, length);
    for (const Record& r : records) {
        PutU32(out, r.index);
        PutU32(out, r.child0);
        PutU32(out, r.child1);
    }
    out.insert(out.end(), stream.begin(), stream.end());
    return out;
}

// Codes A = 0, B = 10, C = 11: leaves 'A', 'B', 'C', inner 256 (B/C) and root 257.
std::vector<Record> AbcTree() {
    // A leaf's number is the byte it stands for, which is why inner nodes start at 256.
    return {{'A', kHuffLeafMark, 0},
            {'B', kHuffLeafMark, 0},
            {'C', kHuffLeafMark, 0},
            {256, 'B', 'C'},
            {257, 'A', 256}};
}
// root + leafCount - 255 = 257 + 3 - 255 = 5 records.
constexpr std::uint32_t kAbcRoot = 257;
constexpr std::uint32_t kAbcLeaves = 3;

std::string Output(const CHuff& huff) {
    // Filled with '?' so that a byte CopyOut fails to write shows up in the comparison; the zeros
    // expected after a short decode must come from CopyOut itself.
    std::string out(huff.GetLength(), '?');
    huff.CopyOut(out.data(), huff.GetLength());
    return out;
}

// The decoding steps one bit at a time, exactly as the format describes them; the table-driven
// decoder must agree with it on every input.
struct Reference {
    // Starts as the header error, so the early returns before all three header numbers are read
    // need not set it, and length is still 0 then.
    int result = 1;
    std::uint32_t length = 0;
    std::string output;
};
Reference ReferenceDecode(const Bytes& file) {
    Reference r;
    size_t pos = 0;
    auto u32 = [&](std::uint32_t* v) {
        // Subtracting cannot wrap, since pos does not pass the file's size; the size check below
        // precedes the jump to 6.
        if (file.size() - pos < 4)
            return false;
        *v = file[pos] | (file[pos + 1] << 8) | (file[pos + 2] << 16) |
             (static_cast<std::uint32_t>(file[pos + 3]) << 24);
        pos += 4;
        return true;
    };
    // Six bytes must be there but only five are compared; the sixth is skipped whatever it holds.
    if (file.size() < 6 || std::memcmp(file.data(), "!@#$%", 5) != 0)
        return r;
    pos = 6;
    std::uint32_t root, leaves, length;
    if (!u32(&root) || !u32(&leaves) || !u32(&length))
        return r;
    r.length = length;
    // 511 is a full tree: 256 leaves and 255 inner nodes. A node without a record keeps 0 for both
    // children, so a walk that gets to it goes to node 0.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> table(511, {0, 0});
    // With the root as the highest node, this is the node count of a full tree, 2 * leaves - 1.
    // The sum wraps as unsigned and is then read as signed: 0x80000000 + 0x7FFFFFFF - 255 is
    // 0xFFFFFF00, or -256, so the loop reads no records.
    auto records = static_cast<std::int32_t>(root + leaves - 255u);
    for (std::int32_t i = 0; i < records; ++i) {
        std::uint32_t index, c0, c1;
        if (!u32(&index) || !u32(&c0) || !u32(&c1)) {
            r.result = 2;
            return r;
        }
        // Checked before the table is written. A leaf's second number is exempt, because it is not
        // used as an index.
        if (index > 510 || (c0 != kHuffLeafMark && (c0 > 510 || c1 > 510))) {
            r.result = 2;
            return r;
        }
        table[index] = {c0, c1};
    }
    // Must come before the root check: with nothing to decode, even a root that is a leaf or has
    // no record is accepted.
    if (length == 0) {
        r.result = 0;
        return r;
    }
    // A leaf as root would have a code of no bits, and the walk below takes a step before it tests
    // for a leaf, so it would follow the mark as a node number.
    if (root > 510 || table[root].first == kHuffLeafMark) {
        r.result = 2;
        return r;
    }
    // These live outside the symbol loop because codes are not aligned to bytes. 0x58 is 0101
    // 1000: 0 gives A, 10 gives B, 11 gives C, and the next 0 gives A again from the same byte. A
    // mask of 0 means a new byte is due.
    int mask = 0;
    int byte = 0;
    while (r.output.size() < length) {
        std::uint32_t node = root;
        // Each step uses up one bit, so even a tree that loops and has no way to a leaf ends when
        // the data does, with result 3. Output decoded before that is kept.
        do {
            if (mask == 0) {
                if (pos >= file.size()) {
                    r.result = 3;
                    return r;
                }
                byte = file[pos++];
                mask = 0x80;
            }
            bool one = byte & mask;
            mask >>= 1;
            node = one ? table[node].second : table[node].first;
        } while (table[node].first != kHuffLeafMark);
        // Keeps the low byte only, since the table also allows leaves numbered above 255: leaf 300
        // would give 0x2C.
        r.output.push_back(static_cast<char>(node & 0xFF));
    }
    r.result = 0;
    return r;
}

// ---- Damaged and hand-made files ----------------------------------------------------------------

struct DecodeCase {
    const char* name;
    Bytes file;
    int result;
    std::uint32_t length;
    std::string output;  // the whole logical output, GetLength() bytes
};

class DecodeTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTest, GivesResultLengthAndOutput) {
    const DecodeCase& c = GetParam();
    CHuff huff;
    EXPECT_EQ(huff.DecodeMemory(c.file.data(), c.file.size()), c.result);
    EXPECT_EQ(huff.GetLength(), c.length);
    EXPECT_EQ(Output(huff), c.output);
    Reference ref = ReferenceDecode(c.file);
    // Holds the reference to the same table of expectations, so the random comparison further down
    // rests on a decoder that was itself checked.
    EXPECT_EQ(ref.result, c.result);
}

// Takes the file by value, so the shared sample stays whole for the other cases.
Bytes Truncated(Bytes b, size_t n) {
    b.resize(n);
    return b;
}
Bytes WithByte(Bytes b, size_t at, std::uint8_t v) {
    b[at] = v;
    return b;
}

const Bytes kAbcaFile = MakeFile(kAbcRoot, kAbcLeaves, 4, AbcTree(), {0x58});  // 0 10 11 0

// The cuts follow the layout: 8 ends inside the root number, 12 inside the leaf count, 17 inside
// the length, and 18 leaves a full header without records. The odd leaf counts are chosen for the
// record count they give: 600 + 0xFFFFFEA7 - 255 wraps to 0, so only the root can be at fault; 'A'
// + 191 - 255 is 1, and 65 + 190 - 255 is 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeTest,
    testing::Values(
        DecodeCase{"CodesContinueMidByte", kAbcaFile, 0, 4, "ABCA"},
        DecodeCase{"UnneededBitsIgnored", MakeFile(kAbcRoot, kAbcLeaves, 2, AbcTree(), {0x7F}), 0,
                   2, "AC"},
        DecodeCase{"EmptyFile", {}, 1, 0, ""},
        DecodeCase{"OnlyTheFiveMagicBytes", {'!', '@', '#', '$', '%'}, 1, 0, ""},
        DecodeCase{"FifthMagicByteDiffers", WithByte(kAbcaFile, 4, '&'), 1, 0, ""},
        DecodeCase{"FirstMagicByteDiffers", WithByte(kAbcaFile, 0, 'x'), 1, 0, ""},
        DecodeCase{"TerminatorNotLookedAt", WithByte(kAbcaFile, 5, 0xEE), 0, 4, "ABCA"},
        DecodeCase{"ShortRootNode", Truncated(kAbcaFile, 8), 1, 0, ""},
        DecodeCase{"ShortLeafCount", Truncated(kAbcaFile, 12), 1, 0, ""},
        DecodeCase{"ShortDecodedLength", Truncated(kAbcaFile, 17), 1, 0, ""},
        DecodeCase{"NoNodeRecords", Truncated(kAbcaFile, 18), 2, 4, std::string(4, '\0')},
        DecodeCase{"ShortNodeRecord", Truncated(kAbcaFile, 18 + 12 * 4 + 7), 2, 4,
                   std::string(4, '\0')},
        DecodeCase{"NoBitStream", Truncated(kAbcaFile, 18 + 12 * 5), 3, 4, std::string(4, '\0')},
        // 0 10 11 0 0 0: the padding zeros are As too, then the data ends.
        DecodeCase{"BitStreamEndsEarly", MakeFile(kAbcRoot, kAbcLeaves, 7, AbcTree(), {0x58}), 3, 7,
                   std::string("ABCAAA\0", 7)},
        DecodeCase{"DecodedLengthZero", MakeFile(kAbcRoot, kAbcLeaves, 0, AbcTree(), {}), 0, 0, ""},
        DecodeCase{"NodeIndexPastTable",
                   MakeFile(257, 1, 1, {{511, kHuffLeafMark, 0}, {257, 0, 0}, {0, 0, 0}}, {0}), 2,
                   1, std::string(1, '\0')},
        DecodeCase{"HugeNodeIndex", MakeFile(256, 1, 1, {{0xFFFFFFF0, 0, 0}, {256, 0, 0}}, {0}), 2,
                   1, std::string(1, '\0')},
        DecodeCase{"ChildPastTable",
                   MakeFile(256, 1, 1, {{'A', kHuffLeafMark, 0}, {256, 'A', 600}}, {0}), 2, 1,
                   std::string(1, '\0')},
        DecodeCase{"LeafSecondChildIsNotAnIndex",
                   MakeFile(256, 1, 1, {{'A', kHuffLeafMark, 0xDEAD}, {256, 'A', 'A'}}, {0}), 0, 1,
                   "A"},
        DecodeCase{"RootPastTable", MakeFile(600, 0xFFFFFEA7u, 1, {}, {0}), 2, 1,
                   std::string(1, '\0')},
        DecodeCase{"RootIsALeaf", MakeFile('A', 191, 1, {{'A', kHuffLeafMark, 0}}, {0}), 2, 1,
                   std::string(1, '\0')},
        DecodeCase{"RootIsALeafButNothingToDecode", MakeFile(65, 190, 0, {}, {}), 0, 0, ""},
        DecodeCase{
            "LoopingTreeConsumesStream",
            MakeFile(256, 1, 3, {{'A', kHuffLeafMark, 0}, {256, 256, 256}}, Bytes(100, 0xAA)), 3, 3,
            std::string(3, '\0')},
        DecodeCase{"UnsetNodesLoopToNodeZero", MakeFile(256, 0, 2, {{256, 0, 0}}, Bytes(5, 0)), 3,
                   2, std::string(2, '\0')},
        DecodeCase{"NegativeRecordCountReadsNone", MakeFile(0x80000000u, 0x7FFFFFFFu, 0, {}, {}), 0,
                   0, ""}),
    [](const auto& info) { return info.param.name; });

TEST(CHuff, FreshDecoderHasNoLength) {
    CHuff huff;
    EXPECT_EQ(huff.GetLength(), 0u);
    EXPECT_EQ(huff.GetDecodedCount(), 0u);
}

// A header that cannot be read is rejected before the old result is dropped, so length and output
// still belong to the earlier file.
TEST(CHuff, BadHeaderLeavesThePreviousDecodeInPlace) {
    CHuff huff;
    ASSERT_EQ(huff.DecodeMemory(kAbcaFile.data(), kAbcaFile.size()), 0);
    Bytes bad = {'x'};
    EXPECT_EQ(huff.DecodeMemory(bad.data(), bad.size()), 1);
    EXPECT_EQ(huff.GetLength(), 4u);
    EXPECT_EQ(Output(huff), "ABCA");
}

TEST(CHuff, NextDecodeReplacesTheOutput) {
    CHuff huff;
    ASSERT_EQ(huff.DecodeMemory(kAbcaFile.data(), kAbcaFile.size()), 0);
    // Shorter than the first output, so anything left over from "ABCA" would show in the
    // comparison.
    Bytes other = EncodeProfile("xy");
    ASSERT_EQ(huff.DecodeMemory(other.data(), other.size()), 0);
    EXPECT_EQ(Output(huff), "xy");
}

TEST(CHuff, CopyOutCopiesAtMostTheLength) {
    CHuff huff;
    ASSERT_EQ(huff.DecodeMemory(kAbcaFile.data(), kAbcaFile.size()), 0);
    // One byte larger than the size passed, so a write past that size would replace the last '?'.
    char small[3] = {'?', '?', '?'};
    EXPECT_EQ(huff.CopyOut(small, 2), 1);
    EXPECT_EQ(std::string(small, 3), "AB?");
    char large[8];
    std::memset(large, '?', sizeof(large));
    EXPECT_EQ(huff.CopyOut(large, sizeof(large)), 1);
    EXPECT_EQ(std::string(large, 8), "ABCA????");
}

// A declared length far beyond what the data can give costs no memory up front.
TEST(CHuff, HugeDeclaredLengthWithShortStream) {
    Bytes file = MakeFile(kAbcRoot, kAbcLeaves, 0xFFFFFFFFu, AbcTree(), {0x58});
    CHuff huff;
    EXPECT_EQ(huff.DecodeMemory(file.data(), file.size()), 3);
    EXPECT_EQ(huff.GetLength(), 0xFFFFFFFFu);
    // Eight bits of stream give six symbols. The declared length stays what the header said, and
    // CopyOut fills the rest of the request with zeros.
    EXPECT_EQ(huff.GetDecodedCount(), 6u);  // 0 10 11 0 0 0
    char out[10];
    huff.CopyOut(out, sizeof(out));
    EXPECT_EQ(std::string(out, 10), std::string("ABCAAA\0\0\0\0", 10));
}

// ---- Sources ------------------------------------------------------------------------------------

// A stream that hands out at most `piece` bytes per Read and can fail after some bytes.
class PieceStream final : public IStream {
  public:
    // The default failAfter lies beyond the end of any data, so the stream then ends with S_FALSE
    // and no bytes instead of an error.
    PieceStream(Bytes data, size_t piece, size_t failAfter = SIZE_MAX)
        : data_(std::move(data)), piece_(piece), failAfter_(failAfter) {}
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    // The counts are fixed because the tests keep the stream as a local variable; a release must
    // not delete it.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT Read(void* pv, ULONG cb, ULONG* read) override {
        ++reads;
        // Data before the failure point is still handed out, and only the next Read reports
        // E_FAIL. With failAfter 10, a first request for 18 bytes gets 10, and the request after
        // that fails.
        const size_t end = std::min(data_.size(), failAfter_);
        if (pos_ >= end) {
            if (read)
                *read = 0;
            return pos_ >= failAfter_ ? E_FAIL : S_FALSE;
        }
        size_t n = std::min<size_t>({cb, piece_, end - pos_});
        std::memcpy(pv, data_.data() + pos_, n);
        pos_ += n;
        if (read)
            *read = static_cast<ULONG>(n);
        // A short read returns S_FALSE with a count above zero. The caller must go by the count:
        // with a piece of 3, a request for 12 bytes returns 3 while more data is waiting.
        return n < cb ? S_FALSE : S_OK;
    }
    HRESULT Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }
    HRESULT Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    HRESULT SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
    HRESULT CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
        return E_NOTIMPL;
    }
    HRESULT Commit(DWORD) override { return E_NOTIMPL; }
    HRESULT Revert() override { return E_NOTIMPL; }
    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    // With no Stat and no Seek, the decoder cannot learn the size of the data in advance and has
    // to work from Read alone.
    HRESULT Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
    HRESULT Clone(IStream**) override { return E_NOTIMPL; }
    int reads = 0;

  private:
    Bytes data_;
    size_t piece_;
    size_t failAfter_;
    size_t pos_ = 0;
};

TEST(CHuff, DecodeStreamAcceptsShortReads) {
    std::string text = "VERSION\n2.0\nSLIDE\n1 0 0\n0 1 0\n0 0 1\n";
    PieceStream stream(EncodeProfile(text), 3);
    CHuff huff;
    EXPECT_EQ(huff.DecodeStream(&stream), 0);
    EXPECT_EQ(Output(huff), text);
}

// A failed read counts as the end of the data, so the result depends on where it falls. 10 lies
// inside the 18-byte header, 30 comes right after the first record, and the last case withholds
// the final byte: nine symbols need 15 bits, so one byte is not enough.
TEST(CHuff, DecodeStreamReadErrorEndsTheData) {
    Bytes file = EncodeProfile("abcabcabc");
    PieceStream inHeader(file, 1000, 10);
    CHuff huff;
    EXPECT_EQ(huff.DecodeStream(&inHeader), 1);
    PieceStream inRecords(file, 1000, 30);
    EXPECT_EQ(huff.DecodeStream(&inRecords), 2);
    PieceStream inBits(file, 1000, file.size() - 1);
    EXPECT_EQ(huff.DecodeStream(&inBits), 3);
}

TEST(CHuff, DecodeStreamOnGlobalMemory) {
    std::string text = "GRAY\n0.3 0.59 0.11 0 1 1\n";
    Bytes file = EncodeProfile(text);
    HGLOBAL mem = GlobalAlloc(GHND, file.size());
    ASSERT_NE(mem, nullptr);
    std::memcpy(GlobalLock(mem), file.data(), file.size());
    GlobalUnlock(mem);
    ComPtr<IStream> stream;
    // TRUE hands the memory to the stream, which frees it on its last release; the test must not
    // free it as well.
    ASSERT_EQ(CreateStreamOnHGlobal(mem, TRUE, stream.put()), S_OK);
    CHuff huff;
    EXPECT_EQ(huff.DecodeStream(stream.get()), 0);
    EXPECT_EQ(Output(huff), text);
}

TEST(CHuff, DecodeFileReadsAndClosesTheFile) {
    test::TempDir dir;
    std::string text = "VERSION\n1.5\n";
    Bytes file = EncodeProfile(text);
    std::string path = dir.file("p.spf");
    std::FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(file.data(), 1, file.size(), out);
    std::fclose(out);

    std::FILE* in = std::fopen(path.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    // Noted beforehand, because the FILE pointer may not be used once DecodeFile has closed it.
    // fcntl then fails on the closed descriptor.
    int fd = fileno(in);
    CHuff huff;
    EXPECT_EQ(huff.DecodeFile(in), 0);
    EXPECT_EQ(Output(huff), text);
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);  // closed by the decoder

    // Closed also when the file does not decode.
    in = std::fopen(path.c_str(), "rb");
    ASSERT_NE(in, nullptr);
    fd = fileno(in);
    std::FILE* extra = std::fopen(path.c_str(), "rb");  // keep the descriptor from being reused
    CHuff bad;
    // Starts the decoder in the middle of the magic bytes, which gives a header error without
    // needing a second file.
    std::fseek(in, 3, SEEK_SET);
    EXPECT_EQ(bad.DecodeFile(in), 1);
    EXPECT_EQ(fcntl(fd, F_GETFD), -1);
    std::fclose(extra);
}

// ---- Encoder round trip and agreement with the bit-by-bit decoder -------------------------------

std::string RandomText(std::mt19937& rng, size_t length, int alphabet, bool skewed) {
    std::string text(length, '\0');
    // Value 0 comes up about 30% of the time and each further value less often, which gives codes
    // of very different lengths. The uniform choice keeps them nearly equal.
    std::geometric_distribution<int> geo(0.3);
    std::uniform_int_distribution<int> uni(0, alphabet - 1);
    for (char& c : text) {
        int v = skewed ? std::min(geo(rng), alphabet - 1) : uni(rng);
        // 37 is odd, so different values below 256 give different bytes, and the alphabet keeps
        // its size while being scattered over the byte range: 0 becomes 11, 1 becomes 48, and 7
        // becomes 270 - 256 = 14.
        c = static_cast<char>(static_cast<unsigned char>((v * 37 + 11) % 256));
    }
    return text;
}

TEST(EncodeProfile, RoundTripsRandomTexts) {
    std::mt19937 rng(1234);
    // Together with the alphabets below, this covers the edges: an empty text, a text of one
    // repeated byte, and up to the full 256 leaves. An empty text must still give a valid header,
    // since both decoders have to return 0 and not 1.
    const size_t lengths[] = {0, 1, 2, 7, 100, 4096, 70000};
    const int alphabets[] = {1, 2, 3, 17, 95, 256};
    for (size_t length : lengths) {
        for (int alphabet : alphabets) {
            for (bool skewed : {false, true}) {
                std::string text = RandomText(rng, length, alphabet, skewed);
                Bytes file = EncodeProfile(text);
                CHuff huff;
                ASSERT_EQ(huff.DecodeMemory(file.data(), file.size()), 0)
                    << length << " " << alphabet << " " << skewed;
                ASSERT_EQ(huff.GetLength(), text.size());
                ASSERT_EQ(Output(huff), text) << length << " " << alphabet << " " << skewed;
                Reference ref = ReferenceDecode(file);
                ASSERT_EQ(ref.result, 0);
                ASSERT_EQ(ref.output, text);
            }
        }
    }
}

TEST(EncodeProfile, WritesTheDocumentedLayout) {
    Bytes file = EncodeProfile("aab");
    ASSERT_GE(file.size(), 18u);
    EXPECT_EQ(std::memcmp(file.data(), "!@#$%", 5), 0);
    auto u32 = [&](size_t at) {
        return file[at] | (file[at + 1] << 8) | (file[at + 2] << 16) | (file[at + 3] << 24);
    };
    EXPECT_EQ(u32(6), 256u);                    // the only inner node is the root
    EXPECT_EQ(u32(10), 2u);                     // two leaves
    EXPECT_EQ(u32(14), 3u);                     // three bytes
    EXPECT_EQ(file.size(), 18u + 12u * 3 + 1);  // 2 * leaves - 1 records, 3 bits of codes
    // Records take 12 bytes, so the third one starts 24 bytes after the header. The two leaves
    // stand before it.
    EXPECT_EQ(u32(18 + 24), 256u);              // the root record comes last
}

TEST(EncodeProfile, CodesAreCanonical) {
    // Lengths a:1, b:2, c:2 give codes 0, 10, 11: "abc" is 0 10 11 -> 0x58 with padding.
    Bytes file = EncodeProfile("aaaabc");
    // back() on an empty vector is undefined, so the test has to stop here if the encoder returned
    // nothing.
    ASSERT_FALSE(file.empty());
    // 0 0 0 0 10 11 -> 0000 1011 = 0x0B
    EXPECT_EQ(file.back(), 0x0B);
}

// Random headers, trees and streams: the table-driven decoder answers exactly as the reference.
// Large outputs through every path: a stream of unknown size (its output block starts capped and
// grows), and a sink fed in windows. The skewed alphabet gives codes longer than one look-up.
TEST(CHuff, LargeOutputsGrowAndFeedTheSink) {
    std::mt19937 rng(5);
    // The extra 7 bytes keep the length from being a multiple of the sink's window, so the last
    // window is a partial one.
    const std::string text = RandomText(rng, 3 * 1024 * 1024 + 7, 60, true);
    const Bytes file = EncodeProfile(text);

    PieceStream stream(file, 70000);
    CHuff grown;
    ASSERT_EQ(grown.DecodeStream(&stream), 0);
    ASSERT_EQ(grown.GetDecodedCount(), text.size());
    // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of text.
    EXPECT_TRUE(std::string(grown.GetDecodedData(), text.size()) == text);

    test::TempDir dir;
    const std::string path = dir.file("big.spf");
    std::FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(file.data(), 1, file.size(), out);
    std::fclose(out);
    std::string handed;
    size_t largest = 0;
    CHuff sunk;
    // DecodeFile closes the file it is given, so the result of fopen can be passed straight in
    // without being kept.
    ASSERT_EQ(sunk.DecodeFile(std::fopen(path.c_str(), "rb"),
                              [&](const char* data, size_t size) {
                                  handed.append(data, size);
                                  largest = std::max(largest, size);
                                  return true;
                              }),
              0);
    EXPECT_TRUE(handed == text);
    EXPECT_LE(largest, 256u * 1024);
    EXPECT_EQ(sunk.GetDecodedCount(), text.size());
    // With a sink the decoder keeps no output of its own: the count covers the whole text, but
    // there is no buffer to ask for.
    EXPECT_EQ(sunk.GetDecodedData(), nullptr);

    // A sink that refuses stops the decoding.
    CHuff refused;
    // A refusal shares result 3 with data that ends early, so a caller cannot tell the two apart
    // by the code.
    EXPECT_EQ(refused.DecodeFile(std::fopen(path.c_str(), "rb"),
                                 [](const char*, size_t) { return false; }),
              3);
}

TEST(CHuff, AgreesWithBitByBitDecodingOnRandomFiles) {
    std::mt19937 rng(99);  // 32-bit results
    for (int round = 0; round < 3000; ++round) {
        Bytes file;
        // One round in three takes a properly encoded file and damages it with up to three flipped
        // bits and up to seven bytes cut off. The rest build small trees by hand, which gives
        // shapes the encoder would not write.
        if (round % 3 == 0) {
            file = EncodeProfile(RandomText(rng, rng() % 300, 1 + rng() % 40, round % 2));
            if (!file.empty()) {
                int flips = rng() % 4;
                for (int i = 0; i < flips; ++i) file[rng() % file.size()] ^= 1u << (rng() % 8);
                // The remainder is smaller than the file's size, so at least one byte is left.
                file.resize(file.size() - rng() % std::min<size_t>(file.size(), 8));
            }
        } else {
            // Small random trees whose nodes point anywhere in a small range, loops included.
            std::uint32_t inner = 1 + rng() % 6;
            // The inner nodes are numbered from 256 and the root is the last of them: with three
            // inner nodes it is 258.
            std::uint32_t root = 256 + inner - 1;
            std::vector<Record> records;
            for (std::uint32_t leaf = 0; leaf < 4; ++leaf)
                records.push_back({'a' + leaf, kHuffLeafMark, static_cast<std::uint32_t>(rng())});
            auto anyNode = [&]() -> std::uint32_t {
                return rng() % 2 ? 'a' + rng() % 4 : 256 + rng() % inner;
            };
            for (std::uint32_t n = 0; n < inner; ++n)
                records.push_back({256 + n, anyNode(), anyNode()});
            // Solves the record count formula for the leaf count, so that the decoder reads
            // exactly the records written. With three inner nodes, 7 + 255 - 258 = 4, and the
            // decoder gets back 258 + 4 - 255 = 7.
            std::uint32_t leafCount = static_cast<std::uint32_t>(records.size()) + 255 - root;
            Bytes stream(rng() % 20);
            for (auto& b : stream) b = static_cast<std::uint8_t>(rng());
            file = MakeFile(root, leafCount, rng() % 80, records, stream);
        }
        Reference ref = ReferenceDecode(file);
        CHuff huff;
        int result = huff.DecodeMemory(file.data(), file.size());
        ASSERT_EQ(result, ref.result) << "round " << round;
        ASSERT_EQ(huff.GetLength(), ref.length) << "round " << round;
        // Bit flips may declare gigabytes: compare what was decoded and a little of the zeros.
        ASSERT_EQ(huff.GetDecodedCount(), ref.output.size()) << "round " << round;
        // A declared length of four billion with 20 decoded bytes compares just 36. Those extra 16
        // still show whether the tail is zero, since actual starts out filled with '?'.
        const std::uint32_t shown = std::min<std::uint32_t>(ref.length, ref.output.size() + 16);
        std::string expected = ref.output;
        expected.resize(shown, '\0');
        std::string actual(shown, '?');
        huff.CopyOut(actual.data(), shown);
        ASSERT_EQ(actual, expected) << "round " << round;
    }
}

}  // namespace
}  // namespace wren::profile
