// Code build and table-driven decoding of the compressed resource stream.
#include "qxcodec/Codec.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace qxc {
namespace {

constexpr int kNodes = kSymbols - 1;
// Depth counters: a tree of 392 leaves is never deeper than 391.
constexpr int kMaxDepth = kSymbols;

// Symbols by count, largest first. An entry moves back only past strictly smaller counts.
void SortByCount(const std::uint16_t counts[kSymbols], std::uint16_t order[kSymbols])
{
    for (int s = 0; s < kSymbols; ++s)
        order[s] = static_cast<std::uint16_t>(s);
    static constexpr int kGaps[] = {196, 98, 49, 24, 12, 6, 3, 1};
    for (int gap : kGaps) {
        for (int i = gap; i < kSymbols; ++i) {
            for (int j = i; j >= gap && counts[order[j]] > counts[order[j - gap]]; j -= gap)
                std::swap(order[j], order[j - gap]);
        }
    }
}

// Number of leaves at each depth of the two-queue Huffman tree over the sorted counts.
void CountDepths(const std::uint16_t counts[kSymbols], const std::uint16_t order[kSymbols],
                 std::uint32_t leavesAt[kMaxDepth + 1])
{
    // Child references: 0..391 sorted positions (leaves), kSymbols + n internal node n.
    std::uint16_t child[kNodes][2];
    std::uint32_t weight[kNodes];
    int nextLeaf = kSymbols - 1; // least frequent end
    int nextNode = 0;            // oldest node not yet taken
    for (int n = 0; n < kNodes; ++n) {
        std::uint32_t sum = 0;
        for (int c = 0; c < 2; ++c) {
            const bool haveNode = nextNode < n;
            const bool haveLeaf = nextLeaf >= 0;
            const bool takeNode = haveNode && (!haveLeaf || weight[nextNode] < counts[order[nextLeaf]]);
            if (takeNode) {
                child[n][c] = static_cast<std::uint16_t>(kSymbols + nextNode);
                sum += weight[nextNode++];
            } else {
                child[n][c] = static_cast<std::uint16_t>(nextLeaf);
                sum += counts[order[nextLeaf--]];
            }
        }
        weight[n] = sum;
    }
    // Nodes are made after their children, so the root (last node) comes first going down.
    std::uint16_t depth[kNodes];
    std::fill(leavesAt, leavesAt + kMaxDepth + 1, 0u);
    depth[kNodes - 1] = 0;
    for (int n = kNodes - 1; n >= 0; --n) {
        for (std::uint16_t c : child[n]) {
            const std::uint16_t d = static_cast<std::uint16_t>(depth[n] + 1);
            if (c >= kSymbols)
                depth[c - kSymbols] = d;
            else
                ++leavesAt[d];
        }
    }
}

// JPEG's length adjustment with 12 in place of 16: keeps the code complete.
void LimitLengths(std::uint32_t leavesAt[kMaxDepth + 1])
{
    for (int i = kMaxDepth; i > kMaxCodeBits; --i) {
        while (leavesAt[i] > 0) {
            int j = i - 2;
            while (leavesAt[j] == 0)
                --j;
            leavesAt[i] -= 2;
            leavesAt[i - 1] += 1;
            leavesAt[j + 1] += 2;
            leavesAt[j] -= 1;
        }
    }
}

void ResetCounts(DecodeState& s)
{
    std::fill(std::begin(s.count), std::end(s.count), std::uint16_t{1});
}

// Bits of the stream, most significant first; zero bytes after its end.
class BitReader
{
public:
    BitReader(const std::uint8_t* src, std::size_t size) : src_(src), size_(size) {}

    std::uint32_t Peek(int n)
    {
        Fill(n);
        return static_cast<std::uint32_t>(buffer_ >> (bits_ - n)) & ((1u << n) - 1u);
    }
    void Skip(int n) { bits_ -= n; }
    std::uint32_t Read(int n)
    {
        if (n == 0)
            return 0;
        const std::uint32_t v = Peek(n);
        Skip(n);
        return v;
    }

private:
    void Fill(int n)
    {
        while (bits_ < n) {
            const std::uint8_t byte = pos_ < size_ ? src_[pos_] : 0;
            ++pos_;
            buffer_ = (buffer_ << 8) | byte;
            bits_ += 8;
        }
    }

    const std::uint8_t* src_;
    std::size_t size_;
    std::size_t pos_ = 0;
    std::uint64_t buffer_ = 0; // low bits_ bits are unread
    int bits_ = 0;
};

// Class c >= 1 is followed by c - 1 extra bits: 2^(c-1) + extra; class 0 repeats the previous value.
std::uint32_t ClassValue(BitReader& in, unsigned cls, std::uint32_t previous)
{
    if (cls == 0)
        return previous;
    return (1u << (cls - 1)) + in.Read(static_cast<int>(cls - 1));
}

} // namespace

void BuildCode(const std::uint16_t counts[kSymbols], Code& code)
{
    std::uint16_t order[kSymbols];
    SortByCount(counts, order);
    std::uint32_t leavesAt[kMaxDepth + 1];
    CountDepths(counts, order, leavesAt);
    LimitLengths(leavesAt);

    std::uint32_t next = 0;
    int position = 0;
    for (int len = 1; len <= kMaxCodeBits; ++len) {
        for (std::uint32_t k = 0; k < leavesAt[len]; ++k, ++next) {
            const std::uint16_t symbol = order[position++];
            code.length[symbol] = static_cast<std::uint8_t>(len);
            const std::uint32_t span = 1u << (kMaxCodeBits - len);
            std::fill(code.table + next * span, code.table + (next + 1) * span, symbol);
        }
        next <<= 1;
    }
}

DecodeResult Decode(DecodeState& s, const std::uint8_t* src, std::size_t srcSize, std::uint8_t* dst,
                    std::size_t dstSize)
{
    std::memset(s.window, 0, sizeof s.window);
    ResetCounts(s);
    BuildCode(s.count, s.code);
    s.counter = kFirstCounter;

    BitReader in(src, srcSize);
    std::size_t written = 0;
    std::size_t windowPos = 0;
    std::uint32_t distance = 1;
    std::uint32_t lengthValue = 1;
    while (written < dstSize) {
        const unsigned symbol = s.code.table[in.Peek(kMaxCodeBits)];
        const int length = s.code.length[symbol];
        ++s.count[symbol];
        if (++s.counter >= kRebuildAt) {
            BuildCode(s.count, s.code);
            ResetCounts(s);
            s.counter = kCounterAfterBuild;
        }
        in.Skip(length);

        if (symbol < kStopSymbol) {
            dst[written++] = static_cast<std::uint8_t>(symbol);
            s.window[windowPos] = static_cast<std::uint8_t>(symbol);
            windowPos = (windowPos + 1) % kWindowSize;
            continue;
        }
        if (symbol == kStopSymbol)
            return {DecodeStatus::StopSymbol, written};

        const unsigned k = symbol - kFirstMatch;
        distance = ClassValue(in, k / 9, distance);
        lengthValue = ClassValue(in, k % 9, lengthValue);
        const std::size_t copy = std::min<std::size_t>(lengthValue + 2, dstSize - written);
        for (std::size_t i = 0; i < copy; ++i) {
            const std::uint8_t byte = s.window[(windowPos + kWindowSize - distance) % kWindowSize];
            dst[written++] = byte;
            s.window[windowPos] = byte;
            windowPos = (windowPos + 1) % kWindowSize;
        }
    }
    return {DecodeStatus::Ok, written};
}

} // namespace qxc
