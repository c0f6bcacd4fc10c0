#include "profile/huff.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <queue>
#include <tuple>

namespace wren::profile {
namespace {

// Bits resolved by one table look-up, and the most symbols one look-up yields; longer codes
// finish bit by bit.
constexpr int kLookupBits = 12;
constexpr int kSymbolsPerLookup = 4;
constexpr size_t kChunk = 64 * 1024;
// First output block when the input's size is unknown.
constexpr size_t kUnknownSizeOutputCap = 1 << 20;
constexpr size_t kMinimumGrowth = 64 * 1024;
// Block handed to a sink at a time.
constexpr size_t kSinkWindow = 256 * 1024;

std::uint32_t LoadU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

void StoreU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

}  // namespace

namespace detail {
// Buffered bytes from a file, a stream or memory. A short or failed read is the end of data.
class HuffSource {
  public:
    virtual ~HuffSource() = default;

    // Reads up to n bytes; returns how many arrived.
    size_t Read(void* destination, size_t n) {
        auto* out = static_cast<std::uint8_t*>(destination);
        size_t done = 0;
        while (done < n) {
            if (pos_ == end_ && !Refill())
                break;
            size_t take = std::min(n - done, static_cast<size_t>(end_ - pos_));
            std::memcpy(out + done, pos_, take);
            pos_ += take;
            done += take;
        }
        return done;
    }

    // The next eight bytes as a big-endian word when the buffer holds them; they stay unread.
    bool Peek8(std::uint64_t* word) const {
        if (end_ - pos_ < 8)
            return false;
        std::uint64_t w;
        std::memcpy(&w, pos_, 8);
        *word = __builtin_bswap64(w);
        return true;
    }
    void Skip(size_t n) { pos_ += n; }

    // How many bytes are left, when the source knows; 0 means unknown.
    size_t KnownRemaining() const {
        const size_t unread = RemainingAfterBuffer();
        return unread == kUnknown ? 0 : unread + static_cast<size_t>(end_ - pos_);
    }

    // The next byte, or -1 at the end.
    int Byte() {
        if (pos_ == end_ && !Refill())
            return -1;
        return *pos_++;
    }

  protected:
    static constexpr size_t kUnknown = ~size_t{0};
    // Fills buffer with up to capacity bytes; 0 at the end.
    virtual size_t Fill(std::uint8_t* buffer, size_t capacity) = 0;
    // Bytes not yet handed to Fill, or kUnknown.
    virtual size_t RemainingAfterBuffer() const { return kUnknown; }
    void Adopt(const std::uint8_t* begin, const std::uint8_t* end) {
        pos_ = begin;
        end_ = end;
        exhausted_ = true;
    }

  private:
    bool Refill() {
        if (exhausted_)
            return false;
        if (!buffer_)
            buffer_ = std::make_unique<std::uint8_t[]>(kChunk);
        size_t got = Fill(buffer_.get(), kChunk);
        if (got == 0) {
            exhausted_ = true;
            return false;
        }
        pos_ = buffer_.get();
        end_ = pos_ + got;
        return true;
    }

    std::unique_ptr<std::uint8_t[]> buffer_;
    const std::uint8_t* pos_ = nullptr;
    const std::uint8_t* end_ = nullptr;
    bool exhausted_ = false;
};
}  // namespace detail

namespace {
using detail::HuffSource;

class FileSource final : public HuffSource {
  public:
    explicit FileSource(std::FILE* file) : file_(file) {
        // The size of a regular file bounds what it can decode to; a pipe has none.
        const long at = std::ftell(file);
        if (at >= 0 && std::fseek(file, 0, SEEK_END) == 0) {
            const long end = std::ftell(file);
            if (std::fseek(file, at, SEEK_SET) == 0 && end >= at)
                remaining_ = static_cast<size_t>(end - at);
        }
    }

  protected:
    size_t Fill(std::uint8_t* buffer, size_t capacity) override {
        const size_t got = std::fread(buffer, 1, capacity, file_);
        if (remaining_ != kUnknown)
            remaining_ -= std::min(remaining_, got);
        return got;
    }
    size_t RemainingAfterBuffer() const override { return remaining_; }

  private:
    std::FILE* file_;
    size_t remaining_ = kUnknown;
};

class StreamSource final : public HuffSource {
  public:
    explicit StreamSource(IStream* stream) : stream_(stream) {}

  protected:
    size_t Fill(std::uint8_t* buffer, size_t capacity) override {
        ULONG got = 0;
        HRESULT hr = stream_->Read(buffer, static_cast<ULONG>(capacity), &got);
        if (FAILED(hr))
            return 0;
        return std::min<size_t>(got, capacity);
    }

  private:
    IStream* stream_;
};

class MemorySource final : public HuffSource {
  public:
    MemorySource(const void* data, size_t size) {
        auto* begin = static_cast<const std::uint8_t*>(data);
        Adopt(begin, begin + (data ? size : 0));
    }

  protected:
    size_t Fill(std::uint8_t*, size_t) override { return 0; }
    size_t RemainingAfterBuffer() const override { return 0; }
};

}  // namespace

CHuff::CHuff() {
    std::memset(nodes_, 0, sizeof(nodes_));
}
CHuff::~CHuff() = default;

int CHuff::DecodeFile(std::FILE* file) {
    if (!file)
        return kBadHeader;
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> owner(file, &std::fclose);
    FileSource source(file);
    return Decode(source);
}

int CHuff::DecodeFile(std::FILE* file, const OutputSink& sink) {
    sink_ = &sink;
    const int result = DecodeFile(file);
    sink_ = nullptr;
    output_.reset();
    capacity_ = 0;
    return result;
}

int CHuff::DecodeStream(IStream* stream) {
    if (!stream)
        return kBadHeader;
    StreamSource source(stream);
    return Decode(source);
}

int CHuff::DecodeMemory(const void* data, size_t size) {
    MemorySource source(data, size);
    return Decode(source);
}

int CHuff::CopyOut(void* destination, std::uint32_t size) const {
    if (!destination)
        return 1;
    const size_t total = std::min(length_, size);
    const size_t decoded = std::min(total, decoded_);
    if (decoded)
        std::memcpy(destination, output_.get(), decoded);
    std::memset(static_cast<char*>(destination) + decoded, 0, total - decoded);
    return 1;
}

int CHuff::Decode(HuffSource& source) {
    std::memset(nodes_, 0, sizeof(nodes_));

    std::uint8_t magic[6];
    if (source.Read(magic, sizeof(magic)) != sizeof(magic))
        return kBadHeader;
    if (std::memcmp(magic, kHuffMagic, sizeof(kHuffMagic)) != 0)
        return kBadHeader;
    std::uint8_t header[12];
    if (source.Read(header, sizeof(header)) != sizeof(header))
        return kBadHeader;
    const std::uint32_t root = LoadU32(header);
    const std::uint32_t leafCount = LoadU32(header + 4);
    length_ = LoadU32(header + 8);
    output_.reset();
    capacity_ = 0;
    decoded_ = 0;
    handed_ = 0;

    // 32-bit signed arithmetic, as the format defines the record count.
    const auto records = static_cast<std::int32_t>(root + leafCount - 255u);
    for (std::int32_t i = 0; i < records; ++i) {
        std::uint8_t record[12];
        if (source.Read(record, sizeof(record)) != sizeof(record))
            return kBadNodes;
        const std::uint32_t index = LoadU32(record);
        const std::uint32_t child0 = LoadU32(record + 4);
        const std::uint32_t child1 = LoadU32(record + 8);
        if (index >= kHuffNodeCount)
            return kBadNodes;
        // A leaf's second child is never followed; an inner node's children must be in the table.
        if (child0 != kHuffLeafMark && (child0 >= kHuffNodeCount || child1 >= kHuffNodeCount))
            return kBadNodes;
        nodes_[index] = {child0, child1};
    }
    root_ = root;
    if (length_ == 0)
        return kComplete;
    // Every symbol starts by following the root's children, so the root must be an inner node.
    if (root_ >= kHuffNodeCount || nodes_[root_].child0 == kHuffLeafMark)
        return kBadNodes;
    return DecodeSymbols(source);
}

bool CHuff::Reserve(size_t needed) {
    if (needed <= capacity_)
        return true;
    const size_t grown = std::max({needed, capacity_ * 2, kMinimumGrowth});
    const size_t capacity = std::min<size_t>(grown, std::max<size_t>(length_, needed));
    // Room past the end for the four-byte stores of the look-up path. realloc moves large blocks
    // by remapping, not by copying.
    char* block = static_cast<char*>(std::realloc(output_.get(), capacity + kSymbolsPerLookup));
    if (!block)
        return false;
    output_.release();
    output_.reset(block);
    capacity_ = capacity;
    return true;
}

int CHuff::DecodeSymbols(HuffSource& source) {
    // Table of the first kLookupBits bits from the root: the symbols whose codes lie whole within
    // them (up to four, packed low byte first) and the bits those codes use; or, when not even the
    // first code fits, the inner node reached after all of them.
    struct Entry {
        std::uint32_t symbols;
        std::uint8_t count;
        std::uint8_t bits;
        std::uint16_t node;
    };
    std::vector<Entry> table(1u << kLookupBits);
    auto isLeaf = [this](std::uint32_t node) { return nodes_[node].child0 == kHuffLeafMark; };
    for (std::uint32_t prefix = 0; prefix < table.size(); ++prefix) {
        Entry e{0, 0, 0, 0};
        std::uint32_t node = root_;
        for (int i = 0; i < kLookupBits; ++i) {
            const bool one = (prefix >> (kLookupBits - 1 - i)) & 1;
            node = one ? nodes_[node].child1 : nodes_[node].child0;
            if (isLeaf(node)) {
                e.symbols |= (node & 0xFF) << (8 * e.count);
                e.bits = static_cast<std::uint8_t>(i + 1);
                node = root_;
                if (++e.count == kSymbolsPerLookup)
                    break;
            }
        }
        if (e.count == 0) {
            e.bits = kLookupBits;
            e.node = static_cast<std::uint16_t>(node);
        }
        table[prefix] = e;
    }

    // Bits waiting, most significant first.
    std::uint64_t bits = 0;
    int count = 0;
    // Bits below `count` may already hold the following stream bits: OR-ing the same bits again
    // changes nothing, so a whole word can be merged at once.
    auto refill = [&] {
        std::uint64_t word;
        if (source.Peek8(&word)) {
            bits |= word >> count;
            const int take = (63 - count) >> 3;
            source.Skip(static_cast<size_t>(take));
            count += take * 8;
            return;
        }
        while (count <= 56) {
            const int byte = source.Byte();
            if (byte < 0)
                break;
            bits |= static_cast<std::uint64_t>(byte) << (56 - count);
            count += 8;
        }
    };
    // One branch per bit from node until a leaf; false when the stream ends first.
    auto walk = [&](std::uint32_t& node) {
        do {
            if (count == 0) {
                refill();
                if (count == 0)
                    return false;
            }
            const bool one = (bits >> 63) != 0;
            bits <<= 1;
            --count;
            node = one ? nodes_[node].child1 : nodes_[node].child0;
        } while (!isLeaf(node));
        return true;
    };

    // Never more than the input can give: every symbol takes at least one bit. A sink takes the
    // output in windows of one reused block.
    const size_t length = length_;
    const size_t known = source.KnownRemaining();
    const size_t first = sink_   ? std::min(length, kSinkWindow)
                         : known ? std::min<size_t>(length, known * 8 + 8)
                                 : std::min(length, kUnknownSizeOutputCap);
    if (!Reserve(first))
        return kShortStream;

    int result = kComplete;
    size_t done = 0;      // symbols decoded in all
    size_t produced = 0;  // bytes in the block
    // Locals, so that the byte stores (which may alias anything) do not force reloads.
    char* out = output_.get();
    // Room for `needed` more bytes in the block: hand the block to the sink, or grow it.
    auto makeRoom = [&](size_t needed) {
        if (produced + needed <= capacity_)
            return true;
        if (sink_) {
            if (!(*sink_)(out, produced))
                return false;
            produced = 0;
            return true;
        }
        if (!Reserve(produced + needed))
            return false;
        out = output_.get();
        return true;
    };
    while (done < length) {
        if (capacity_ - produced < kSymbolsPerLookup && capacity_ - produced < length - done &&
            !makeRoom(kSymbolsPerLookup)) {
            result = kShortStream;
            break;
        }
        // Four symbols at a time while four more are wanted and fit.
        const size_t stop = std::min(capacity_, produced + (length - done));
        const size_t start = produced;
        bool streamLow = false;
        while (produced + kSymbolsPerLookup <= stop) {
            if (count < kLookupBits) {
                refill();
                if (count < kLookupBits) {
                    streamLow = true;
                    break;
                }
            }
            const Entry& e = table[bits >> (64 - kLookupBits)];
            bits <<= e.bits;
            count -= e.bits;
            if (e.count) {
                std::memcpy(out + produced, &e.symbols, sizeof(e.symbols));
                produced += e.count;
                continue;
            }
            std::uint32_t node = e.node;  // a code longer than the table
            if (!walk(node)) {
                result = kShortStream;
                break;
            }
            out[produced++] = static_cast<char>(node & 0xFF);
        }
        done += produced - start;
        if (result != kComplete)
            break;
        if (!streamLow && capacity_ - produced < length - done)
            continue;  // make room, then on with the look-up path
        // The last few symbols, or the last bits of the stream: one bit at a time.
        if (done == length)
            break;
        if (!makeRoom(1)) {
            result = kShortStream;
            break;
        }
        std::uint32_t node = root_;
        if (!walk(node)) {
            result = kShortStream;
            break;
        }
        out[produced++] = static_cast<char>(node & 0xFF);
        ++done;
    }
    if (sink_ && produced && !(*sink_)(out, produced))
        result = kShortStream;
    decoded_ = sink_ ? 0 : produced;
    handed_ = done;
    return result;
}

std::vector<std::uint8_t> EncodeProfile(std::string_view data) {
    if (data.size() > 0xFFFFFFFFu)
        return {};
    std::array<std::uint64_t, 256> frequency{};
    for (unsigned char c : data) ++frequency[c];

    // Code lengths from a plain Huffman merge; ties broken by creation order for a stable result.
    std::array<int, 256> lengths{};
    {
        struct Tree {
            int parent = -1;
        };
        std::vector<Tree> trees;
        std::vector<int> leafTree(256, -1);
        using Item = std::tuple<std::uint64_t, int>;  // weight, tree
        std::priority_queue<Item, std::vector<Item>, std::greater<Item>> queue;
        for (int s = 0; s < 256; ++s) {
            if (!frequency[s])
                continue;
            leafTree[s] = static_cast<int>(trees.size());
            trees.push_back({});
            queue.emplace(frequency[s], leafTree[s]);
        }
        while (queue.size() > 1) {
            auto [w0, t0] = queue.top();
            queue.pop();
            auto [w1, t1] = queue.top();
            queue.pop();
            const int merged = static_cast<int>(trees.size());
            trees.push_back({});
            trees[t0].parent = merged;
            trees[t1].parent = merged;
            queue.emplace(w0 + w1, merged);
        }
        for (int s = 0; s < 256; ++s) {
            if (leafTree[s] < 0)
                continue;
            int depth = 0;
            for (int t = leafTree[s]; trees[t].parent >= 0; t = trees[t].parent) ++depth;
            lengths[s] = std::max(depth, 1);  // a single symbol still takes one bit
        }
    }

    // Canonical codes: by length, then by byte value.
    std::vector<int> symbols;
    for (int s = 0; s < 256; ++s)
        if (lengths[s])
            symbols.push_back(s);
    std::sort(symbols.begin(), symbols.end(),
              [&](int a, int b) { return std::tie(lengths[a], a) < std::tie(lengths[b], b); });
    std::array<std::uint64_t, 256> codes{};
    {
        std::uint64_t code = 0;
        int previous = 0;
        for (int s : symbols) {
            code <<= (lengths[s] - previous);
            codes[s] = code++;
            previous = lengths[s];
        }
    }

    // The tree of those codes. Inner nodes in creation order; the root (created first) is
    // renumbered last.
    struct Inner {
        std::uint32_t child[2] = {kHuffLeafMark, kHuffLeafMark};
        bool set[2] = {false, false};
    };
    std::vector<Inner> inner(1);
    for (int s : symbols) {
        size_t at = 0;
        for (int i = lengths[s] - 1; i >= 0; --i) {
            const int bit = static_cast<int>((codes[s] >> i) & 1);
            if (i == 0) {
                inner[at].child[bit] = static_cast<std::uint32_t>(s);
                inner[at].set[bit] = true;
            } else {
                if (!inner[at].set[bit]) {
                    inner[at].child[bit] = 0x80000000u | static_cast<std::uint32_t>(inner.size());
                    inner[at].set[bit] = true;
                    inner.emplace_back();
                }
                at = inner[at].child[bit] & 0x7FFFFFFFu;
            }
        }
    }
    const std::uint32_t innerCount = static_cast<std::uint32_t>(inner.size());
    auto innerId = [&](std::uint32_t tmp) { return tmp == 0 ? 256 + innerCount - 1 : 255 + tmp; };
    auto resolve = [&](std::uint32_t child) {
        return (child & 0x80000000u) ? innerId(child & 0x7FFFFFFFu) : child;
    };
    // One symbol only: both branches of the root lead to it.
    if (symbols.size() == 1)
        inner[0].child[1] = inner[0].child[0];

    std::vector<std::uint8_t> out;
    out.insert(out.end(), std::begin(kHuffMagic), std::end(kHuffMagic));
    out.push_back(0);
    if (symbols.empty()) {
        StoreU32(out, 255);  // no records
        StoreU32(out, 0);
        StoreU32(out, 0);
        return out;
    }
    StoreU32(out, innerId(0));
    StoreU32(out, static_cast<std::uint32_t>(symbols.size()));
    StoreU32(out, static_cast<std::uint32_t>(data.size()));
    for (int s = 0; s < 256; ++s) {
        if (!lengths[s])
            continue;
        StoreU32(out, static_cast<std::uint32_t>(s));
        StoreU32(out, kHuffLeafMark);
        StoreU32(out, kHuffLeafMark);
    }
    for (std::uint32_t t = 1; t <= innerCount; ++t) {
        const std::uint32_t tmp = t % innerCount;  // the root goes last
        StoreU32(out, innerId(tmp));
        StoreU32(out, resolve(inner[tmp].child[0]));
        StoreU32(out, resolve(inner[tmp].child[1]));
    }

    std::uint64_t pending = 0;
    int pendingBits = 0;
    out.reserve(out.size() + data.size() / 2);
    // Codes stay well below 57 bits for any input under 4 GiB, so they fit beside 7 pending bits.
    for (unsigned char c : data) {
        pending = (pending << lengths[c]) | codes[c];
        pendingBits += lengths[c];
        while (pendingBits >= 8) {
            pendingBits -= 8;
            out.push_back(static_cast<std::uint8_t>(pending >> pendingBits));
        }
        pending &= (std::uint64_t{1} << pendingBits) - 1;
    }
    if (pendingBits)
        out.push_back(static_cast<std::uint8_t>(pending << (8 - pendingBits)));
    return out;
}

}  // namespace wren::profile
