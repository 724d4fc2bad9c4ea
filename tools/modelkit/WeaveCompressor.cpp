// Encoder side of the weave resource's compressed form.
#include "WeaveCompressor.h"

#include <array>
#include <stdexcept>

namespace modelkit {
namespace {

// Codes a resource in one greedy pass: MatchFinder looks for an earlier copy at each position,
// CompressWeaveResource turns the answer into a literal or match symbol, Model picks its code and
// BitWriter appends the bits. Model rebuilds its table through MakeCode after fixed numbers of
// symbols, so a decoder stays in step only while tie order, code lengths and rebuild points remain
// exactly as they are.
constexpr int kAlphabet = 392;
constexpr int kLongest = 12;
// Literals are symbols 0 to 255. The largest match symbol is 257 + 14 * 9 + 8 = 391, the last of
// the alphabet: a distance below 16384 has at most 14 bits, and length - 2, at most 255, has 8.
constexpr int kMatchBase = 257;
constexpr int kWindow = 16384;
constexpr int kMinMatch = 3;
constexpr int kMaxMatch = 257;

// Symbol -> (code, length) of the canonical code the decoder builds from the same counts.
struct CodeTable
{
    std::array<uint16_t, kAlphabet> code{};
    std::array<uint8_t, kAlphabet> bits{};
};

CodeTable MakeCode(const std::array<uint32_t, kAlphabet>& count)
{
    // Order: counts non-increasing; the gapped exchange never passes an equal count.
    std::array<int, kAlphabet> rank{};
    for (int i = 0; i < kAlphabet; ++i)
        rank[i] = i;
    // Equal counts stay in whatever order these gaps leave them, and that order decides which
    // symbol gets which code. Another sort or other gaps would change the stream.
    for (int gap : {196, 98, 49, 24, 12, 6, 3, 1}) {
        for (int i = 0; i + gap < kAlphabet; ++i) {
            for (int j = i; j >= 0 && count[rank[j]] < count[rank[j + gap]]; j -= gap) {
                const int t = rank[j];
                rank[j] = rank[j + gap];
                rank[j + gap] = t;
            }
        }
    }
    // Huffman tree from two queues: leaves from the rarest end, inner nodes in creation order.
    // parent[] indexes leaves 0..391 (by rank) and inner nodes 392.. .
    std::array<int, kAlphabet * 2> parent{};
    std::array<uint64_t, kAlphabet> innerWeight{};
    int leaf = kAlphabet - 1;
    int inner = 0;
    for (int made = 0; made < kAlphabet - 1; ++made) {
        uint64_t w = 0;
        for (int side = 0; side < 2; ++side) {
            const bool leafLeft = leaf >= 0;
            const bool innerLeft = inner < made;
            // On equal weight the leaf goes first, which affects the code lengths.
            if (innerLeft && (!leafLeft || innerWeight[inner] < count[rank[leaf]])) {
                parent[kAlphabet + inner] = made;
                w += innerWeight[inner++];
            } else {
                parent[leaf] = made;
                w += count[rank[leaf--]];
            }
        }
        innerWeight[made] = w;
    }
    std::array<int, kAlphabet> innerDepth{};
    innerDepth[kAlphabet - 2] = 0;
    // A parent is made after its children, so walking down from the root, inner node 390, finds
    // the parent's depth already set. parent[] holds inner indexes without the 392 offset.
    for (int n = kAlphabet - 3; n >= 0; --n)
        innerDepth[n] = innerDepth[parent[kAlphabet + n]] + 1;
    std::array<int, kAlphabet + 1> perLength{};
    for (int r = 0; r < kAlphabet; ++r)
        ++perLength[innerDepth[parent[r]] + 1];
    // Lengths above 12 folded down as in JPEG's adjustment.
    for (int len = kAlphabet; len > kLongest; --len) {
        // Of two codes of length len, one moves up to len - 1 and the other pairs with a shorter
        // code that grows by one bit. For len 13 and a shorter code of 11, two 13s and one 11
        // become three 12s, so the number of codes and the code space used stay the same.
        while (perLength[len] > 0) {
            int shorter = len - 2;
            while (perLength[shorter] == 0)
                --shorter;
            perLength[len] -= 2;
            perLength[len - 1] += 1;
            perLength[shorter + 1] += 2;
            perLength[shorter] -= 1;
        }
    }
    CodeTable t;
    uint32_t next = 0;
    int r = 0;
    // Codes of one length are consecutive, and the next length goes on from the doubled value.
    // Equal counts give 120 codes of 8 bits, 0 to 119, then 272 of 9 bits, 240 to 511.
    for (int len = 1; len <= kLongest; ++len) {
        for (int k = 0; k < perLength[len]; ++k) {
            t.code[rank[r]] = static_cast<uint16_t>(next++);
            t.bits[rank[r]] = static_cast<uint8_t>(len);
            ++r;
        }
        next <<= 1;
    }
    return t;
}

class BitWriter
{
public:
    // Writes the low n bits of value, highest first; unused bits of the last byte stay zero.
    // Put(5, 3) on an empty writer gives 0xA0.
    void Put(uint32_t value, int n)
    {
        for (int i = n - 1; i >= 0; --i) {
            if (fill_ == 0)
                out_.push_back(0);
            if ((value >> i) & 1u)
                out_.back() |= static_cast<uint8_t>(0x80u >> fill_);
            fill_ = (fill_ + 1) % 8;
        }
    }
    std::vector<uint8_t>& bytes() { return out_; }

private:
    std::vector<uint8_t> out_;
    int fill_ = 0;
};

// The adaptive model: the same counts, counter and rebuild points as the decoder.
class Model
{
public:
    // The first table comes from counts of one, set by the member initialiser before this body
    // runs. Starting at 3000 puts the first rebuild after 1096 symbols; later ones start at 392
    // and follow every 3704.
    Model() { Reset(3000); }
    void Emit(BitWriter& w, int symbol)
    {
        // The symbol is written before it is counted, because a decoder can count it only after
        // reading it with the old table.
        w.Put(table_.code[symbol], table_.bits[symbol]);
        ++count_[symbol];
        if (++counter_ == 4096)
            Reset(392);
    }

private:
    void Reset(int counter)
    {
        table_ = MakeCode(count_);
        count_.fill(1);
        counter_ = counter;
    }
    std::array<uint32_t, kAlphabet> count_ = [] {
        std::array<uint32_t, kAlphabet> c{};
        c.fill(1);
        return c;
    }();
    CodeTable table_;
    int counter_ = 0;
};

int BitLength(uint32_t v)
{
    int n = 0;
    while (v) {
        ++n;
        v >>= 1;
    }
    return n;
}

// Longest earlier match at pos (hash chains over three-byte prefixes).
class MatchFinder
{
public:
    // Keeps a reference to data, so the vector must outlive the finder.
    explicit MatchFinder(const std::vector<uint8_t>& data)
        : data_(data), head_(1 << 15, -1), prev_(data.size(), -1)
    {
    }

    void Insert(size_t pos)
    {
        if (pos + kMinMatch > data_.size())
            return;
        const uint32_t h = Hash(pos);
        prev_[pos] = head_[h];
        head_[h] = static_cast<int64_t>(pos);
    }
    // Length and distance of the best match at pos (length 0 when none).
    std::pair<int, int> Find(size_t pos) const
    {
        int best = 0;
        int dist = 0;
        if (pos + kMinMatch > data_.size())
            return {0, 0};
        const int limit = static_cast<int>(std::min<size_t>(kMaxMatch, data_.size() - pos));
        int steps = 256;
        for (int64_t c = head_[Hash(pos)]; c >= 0 && steps-- > 0; c = prev_[static_cast<size_t>(c)]) {
            const int d = static_cast<int>(pos - static_cast<size_t>(c));
            if (d >= kWindow)
                break;
            int len = 0;
            // The copy may run past pos into bytes it produces itself: in a run of one byte,
            // distance 1 can reach length 257.
            while (len < limit && data_[static_cast<size_t>(c) + len] == data_[pos + len])
                ++len;
            if (len > best) {
                best = len;
                dist = d;
                if (len == limit)
                    break;
            }
        }
        // Different prefixes can share a hash, so a candidate may match in fewer than three bytes.
        return best >= kMinMatch ? std::make_pair(best, dist) : std::make_pair(0, 0);
    }

private:
    uint32_t Hash(size_t pos) const
    {
        return ((data_[pos] << 10) ^ (data_[pos + 1] << 5) ^ data_[pos + 2]) & 0x7FFF;
    }
    const std::vector<uint8_t>& data_;
    std::vector<int64_t> head_;
    std::vector<int64_t> prev_;
};

} // namespace

std::vector<uint8_t> CompressWeaveResource(const std::vector<uint8_t>& plain)
{
    if (plain.size() < 9 + 3)
        throw std::invalid_argument("a resource needs 9 header bytes and 3 data bytes");
    const std::vector<uint8_t> data(plain.begin() + 9, plain.end());
    const auto size = static_cast<uint32_t>(data.size());
    // Bytes 4 to 8 of the input are not read. A data size of 70000 (0x11170) is written as 01 70
    // 00 11.
    std::vector<uint8_t> out(plain.begin(), plain.begin() + 4);
    out.push_back(1);
    out.push_back(static_cast<uint8_t>(size >> 16));
    out.push_back(static_cast<uint8_t>(size));
    out.push_back(static_cast<uint8_t>(size >> 24));
    out.push_back(static_cast<uint8_t>(size >> 8));

    BitWriter bits;
    Model model;
    MatchFinder finder(data);
    uint32_t lastDistance = 1;
    uint32_t lastValue = 1;
    size_t pos = 0;
    while (pos < data.size()) {
        const auto [length, distance] = finder.Find(pos);
        if (length == 0) {
            model.Emit(bits, data[pos]);
            finder.Insert(pos++);
            continue;
        }
        const auto value = static_cast<uint32_t>(length - 2);
        const int dClass =
            static_cast<uint32_t>(distance) == lastDistance ? 0 : BitLength(static_cast<uint32_t>(distance));
        const int lClass = value == lastValue ? 0 : BitLength(value);
        // Class 0 repeats the last match's value. If neither repeats, length 10 at distance 100
        // gives value 8, classes 7 and 4 and symbol 257 + 63 + 4 = 324, then 36 in 6 bits and 0 in
        // 3 bits.
        model.Emit(bits, kMatchBase + dClass * 9 + lClass);
        if (dClass > 1)
            bits.Put(static_cast<uint32_t>(distance) - (1u << (dClass - 1)), dClass - 1);
        if (lClass > 1)
            bits.Put(value - (1u << (lClass - 1)), lClass - 1);
        lastDistance = static_cast<uint32_t>(distance);
        lastValue = value;
        // Covered positions are entered too, so later matches can start inside this one.
        for (int i = 0; i < length; ++i)
            finder.Insert(pos++);
    }
    out.insert(out.end(), bits.bytes().begin(), bits.bytes().end());
    return out;
}

} // namespace modelkit
