// The compressed profile format and its decoder.
//
// File layout (integers u32 little-endian): the magic "!@#$%" and one more byte; rootNode;
// leafCount; decodedLength; R = rootNode + leafCount - 255 node records (nodeIndex, child0,
// child1), a leaf having child0 0xFFFFFFFF and standing for the low 8 bits of its index; then the
// bit stream, most significant bit first, each code walked from the root.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/com.h"

namespace wren::profile {

namespace detail {
class HuffSource;
}

inline constexpr char kHuffMagic[5] = {'!', '@', '#', '$', '%'};
constexpr std::uint32_t kHuffNodeCount = 511;  // indices 0 to 510
constexpr std::uint32_t kHuffLeafMark = 0xFFFFFFFF;

class CHuff {
  public:
    enum Result : int {
        kComplete = 0,     // decodedLength bytes produced
        kBadHeader = 1,    // wrong or short magic, short header
        kBadNodes = 2,     // node records short, or an index outside the table
        kShortStream = 3,  // the bit stream ended first
    };

    CHuff();
    ~CHuff();
    CHuff(const CHuff&) = delete;
    CHuff& operator=(const CHuff&) = delete;

    // Decodes from a file opened "rb" and closes it, whatever the result.
    int DecodeFile(std::FILE* file);
    // The same, handing the output to sink in pieces as it is decoded; the decoder keeps none of
    // it. A sink that answers false stops the decoding (result kShortStream).
    using OutputSink = std::function<bool(const char* data, size_t size)>;
    int DecodeFile(std::FILE* file, const OutputSink& sink);
    // Decodes from the stream's current position with Read only; the caller keeps the stream.
    int DecodeStream(IStream* stream);
    // Decodes from memory (the same as a stream over these bytes).
    int DecodeMemory(const void* data, size_t size);

    // The header's decodedLength once a header was read, else 0.
    std::uint32_t GetLength() const { return length_; }
    // Bytes actually decoded by the last decode (at most GetLength()), also those handed to a sink.
    std::uint32_t GetDecodedCount() const { return static_cast<std::uint32_t>(handed_); }
    // Those bytes, without a copy (null when there are none or they went to a sink).
    const char* GetDecodedData() const { return decoded_ ? output_.get() : nullptr; }
    // Copies min(GetLength(), size) bytes of the output: the decoded bytes, then zeros. Returns 1.
    int CopyOut(void* destination, std::uint32_t size) const;

  private:
    int Decode(detail::HuffSource& source);
    int DecodeSymbols(detail::HuffSource& source);
    // Room for at least `needed` bytes; false when it cannot be allocated.
    bool Reserve(size_t needed);

    struct Node {
        std::uint32_t child0;
        std::uint32_t child1;
    };
    Node nodes_[kHuffNodeCount];
    std::uint32_t root_ = 0;
    std::uint32_t length_ = 0;
    // Only what was decoded is held; the rest of the logical output is zeros. The block starts at
    // what the input can give at most (capped when its size is unknown) and grows in place.
    struct FreeDeleter {
        void operator()(char* p) const { std::free(p); }
    };
    std::unique_ptr<char, FreeDeleter> output_;
    size_t capacity_ = 0;
    size_t decoded_ = 0;  // bytes held in output_
    size_t handed_ = 0;   // bytes decoded, held or handed to the sink
    const OutputSink* sink_ = nullptr;
};

// Builds the compressed form of data: a canonical Huffman code over its bytes, inner nodes
// numbered from 256 with the root last. Data longer than 4 GiB - 1 is not representable; the
// result is then empty.
std::vector<std::uint8_t> EncodeProfile(std::string_view data);

}  // namespace wren::profile
