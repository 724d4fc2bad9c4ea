// Encoder of the tone resources' compressed form.
#include "ToneCompressor.h"

#include "ModelKit.h"

#include <algorithm>
#include <cstring>

namespace modelkit {

namespace {

// Symbols 0..255 are literal bytes and 257 + 9q + r stands for a match. With q at most 14 and r at
// most 8 the highest is 257 + 126 + 8 = 391.
constexpr int kSymbols = 392;
constexpr int kWindow = 16384;
// One less than the window: 16383 falls in class 14, while 16384 would fall in class 15 and give
// symbols past the table.
constexpr int kMaxDistance = 16383;
constexpr int kMinMatch = 3;
// The stored value is the length minus 2, so 257 gives 255, class 8. A length of 258 would need
// class 9 and run into the next q.
constexpr int kMaxMatch = 257;
const unsigned char kSigPlain[8] = {0x7A, 0xCF, 0x86, 0x5C, 0x7D, 0x90, 0x3C, 0xB9};
const unsigned char kSigBlob[8] = {0x7A, 0xCF, 0x86, 0x5C, 0x7D, 0x90, 0x3C, 0xBA};

class BitWriter
{
public:
    // Writes the highest of the `bits` bits first; a count of 0 writes nothing.
    void Put(uint32_t value, int bits)
    {
        for (int i = bits - 1; i >= 0; --i) {
            m_acc = static_cast<unsigned char>((m_acc << 1) | ((value >> i) & 1));
            if (++m_fill == 8) {
                m_out.push_back(m_acc);
                m_acc = 0;
                m_fill = 0;
            }
        }
    }
    std::vector<unsigned char> Finish()
    {
        // Fills the last byte with zero bits at its low end. The buffer is moved out, so this is
        // the last call on a writer.
        if (m_fill)
            m_out.push_back(static_cast<unsigned char>(m_acc << (8 - m_fill)));
        m_fill = 0;
        return std::move(m_out);
    }

private:
    std::vector<unsigned char> m_out;
    unsigned char m_acc = 0;
    int m_fill = 0;
};

// The adaptive model both sides follow: counts start at 1, the counter at 3000; the code is
// rebuilt when the counter reaches 4096, then counts restart at 1 and the counter at 392.
class Model
{
public:
    Model()
    {
        std::fill(std::begin(m_counts), std::end(m_counts), 1u);
        BuildToneCode(m_counts, m_code);
        m_counter = 3000;
    }
    void Emit(BitWriter& w, int symbol)
    {
        // The symbol goes out in the code as it stood before this symbol was counted, since a
        // decoder can count it only after reading it. The first rebuild comes after 4096 - 3000 =
        // 1096 symbols, later ones after 3704.
        w.Put(m_code.code[symbol], m_code.length[symbol]);
        ++m_counts[symbol];
        if (++m_counter == 4096) {
            BuildToneCode(m_counts, m_code);
            std::fill(std::begin(m_counts), std::end(m_counts), 1u);
            m_counter = 392;
        }
    }

private:
    uint32_t m_counts[kSymbols];
    ToneCode m_code;
    int m_counter;
};

// Gives 0 for 0, 1 for 1, 3 for 5 and 14 for 16383.
int ClassOf(uint32_t v) // 2^(c-1) <= v < 2^c
{
    int c = 0;
    while ((1u << c) <= v)
        ++c;
    return c;
}

std::vector<unsigned char> Encode(const std::vector<unsigned char>& data)
{
    // The window before the data is zero: matches may reach back into it.
    std::vector<unsigned char> buf(kWindow, 0);
    buf.insert(buf.end(), data.begin(), data.end());
    const size_t start = kWindow, end = buf.size();
    constexpr int kHashBits = 15;
    std::vector<int32_t> head(1 << kHashBits, -1), prev(buf.size(), -1);
    auto hash = [&](size_t p) {
        return ((buf[p] << 10) ^ (buf[p + 1] << 5) ^ buf[p + 2]) & ((1 << kHashBits) - 1);
    };
    // The last two positions are left out because the hash reads three bytes. `head` holds the
    // newest position of a hash and `prev` leads to older ones, so a chain runs from near to far.
    auto insert = [&](size_t p) {
        if (p + 2 < end) {
            int h = hash(p);
            prev[p] = head[h];
            head[h] = static_cast<int32_t>(p);
        }
    };
    for (size_t p = start - kMaxDistance; p < start; ++p)
        insert(p);

    Model model;
    BitWriter w;
    // Starting state of the repeat slots; lastLength holds length - 2, so 1 means a length of 3. A
    // decoder must start from the same pair.
    uint32_t lastDistance = 1, lastLength = 1;
    size_t pos = start;
    while (pos < end) {
        size_t bestLen = 0, bestDist = 0;
        if (pos + kMinMatch <= end) {
            const size_t limit = std::min<size_t>(kMaxMatch, end - pos);
            // The previous distance costs no extra bits: try it first.
            auto tryAt = [&](size_t cand) {
                size_t len = 0;
                // The candidate may run past `pos` into the bytes being matched: distance 1 turns
                // a run of equal bytes into one match. The limit keeps both reads inside the
                // buffer.
                while (len < limit && buf[cand + len] == buf[pos + len])
                    ++len;
                size_t dist = pos - cand;
                if (len > bestLen || (len == bestLen && len && dist == lastDistance)) {
                    bestLen = len;
                    bestDist = dist;
                }
            };
            if (lastDistance <= pos)
                tryAt(pos - lastDistance);
            int chain = 0;
            for (int32_t cand = head[hash(pos)]; cand >= 0 && chain < 96 && bestLen < limit;
                 cand = prev[cand], ++chain) {
                // Older entries of the chain lie only further back, so the search can end here.
                if (pos - static_cast<size_t>(cand) > kMaxDistance)
                    break;
                tryAt(static_cast<size_t>(cand));
            }
        }
        if (bestLen < kMinMatch) {
            model.Emit(w, buf[pos]);
            insert(pos);
            ++pos;
            continue;
        }
        const uint32_t dist = static_cast<uint32_t>(bestDist), value = static_cast<uint32_t>(bestLen - 2);
        // Real distances and values are at least 1 and so have class 1 or more, which leaves 0
        // free to mean "same as last time".
        const int q = dist == lastDistance ? 0 : ClassOf(dist);
        const int r = value == lastLength ? 0 : ClassOf(value);
        // Distance 5 and length 10, neither repeated: q = 3, value 8 gives r = 4, symbol 257 + 27
        // + 4 = 288. Then 5 - 4 = 1 follows in 2 bits and 8 - 8 = 0 in 3 bits.
        model.Emit(w, 257 + 9 * q + r);
        if (q > 1)
            w.Put(dist - (1u << (q - 1)), q - 1);
        if (r > 1)
            w.Put(value - (1u << (r - 1)), r - 1);
        lastDistance = dist;
        lastLength = value;
        // Every position the match covers joins the chains, so later matches can start inside it.
        for (size_t i = 0; i < bestLen; ++i)
            insert(pos + i);
        pos += bestLen;
    }
    return w.Finish();
}

std::vector<unsigned char> Wrap(const unsigned char (&sig)[8], const std::vector<unsigned char>& data)
{
    if (data.size() > (64u << 20))
        throw KitError("tone", "a resource above 64 MiB cannot be stored compressed");
    std::vector<unsigned char> stream = Encode(data);
    // The engine takes an unpacked length equal to P - 12 for a failure: pad the stream so it never is.
    if (stream.size() + 4 - 12 == data.size())
        stream.push_back(0);
    // P counts the stream and the four bytes of N. For 100 bytes of data, a stream of 108 would
    // make P = 112 = N + 12; the padding byte makes it 113.
    const uint32_t p = static_cast<uint32_t>(stream.size() + 4), n = static_cast<uint32_t>(data.size());
    std::vector<unsigned char> out(sig, sig + 8);
    for (uint32_t v : {p, n})
        for (int i = 0; i < 4; ++i)
            out.push_back(static_cast<unsigned char>(v >> (8 * i)));
    out.insert(out.end(), stream.begin(), stream.end());
    return out;
}

} // namespace

void BuildToneCode(const uint32_t counts[392], ToneCode& out)
{
    // Order: counts descending by the Shell sort with gaps 196 .. 1 that never swaps equal counts.
    int order[kSymbols];
    for (int i = 0; i < kSymbols; ++i)
        order[i] = i;
    // This sort is not stable, and the order it leaves among equal counts decides which symbol
    // gets which code. Another sort or other gaps would give a different code from the same
    // counts.
    for (int gap : {196, 98, 49, 24, 12, 6, 3, 1})
        for (int i = gap; i < kSymbols; ++i)
            for (int j = i; j >= gap && counts[order[j]] > counts[order[j - gap]]; j -= gap)
                std::swap(order[j], order[j - gap]);
    // Huffman tree from two queues: leaves from the least frequent end, internal nodes in creation order.
    struct Node
    {
        uint32_t weight;
        int child[2];
    }; // child >= 0: internal node, < 0: leaf -(position + 1)
    Node nodes[kSymbols - 1];
    int nextLeaf = kSymbols - 1, nextNode = 0;
    for (int n = 0; n < kSymbols - 1; ++n) {
        uint32_t weight = 0;
        for (int c = 0; c < 2; ++c) {
            uint32_t leafWeight = nextLeaf >= 0 ? counts[order[nextLeaf]] : UINT32_MAX;
            // On equal weights the leaf is taken. Once the leaves run out their weight reads as
            // UINT32_MAX, so internal nodes are taken.
            if (nextNode < n && nodes[nextNode].weight < leafWeight) {
                nodes[n].child[c] = nextNode;
                weight += nodes[nextNode++].weight;
            } else {
                nodes[n].child[c] = -(nextLeaf + 1);
                weight += leafWeight;
                --nextLeaf;
            }
        }
        nodes[n].weight = weight;
    }
    // Leaves per depth (root at depth 0); a tree of 392 leaves is at most 391 deep.
    std::vector<uint32_t> perLength(kSymbols + 1, 0);
    struct Item
    {
        int node, depth;
    };
    std::vector<Item> stack{{kSymbols - 2, 0}};
    while (!stack.empty()) {
        Item it = stack.back();
        stack.pop_back();
        for (int c : nodes[it.node].child) {
            if (c >= 0)
                stack.push_back({c, it.depth + 1});
            else
                ++perLength[it.depth + 1];
        }
    }
    // Lengths limited to 12 by JPEG's adjustment, from the deepest level up.
    for (int l = kSymbols; l > 12; --l) {
        while (perLength[l] > 0) {
            int m = l - 2;
            while (perLength[m] == 0)
                --m;
            // Of two leaves at depth l, one takes their parent's place at l - 1; the other pairs
            // with a leaf from depth m, both now at m + 1. The number of leaves and the
            // completeness of the code stay the same.
            perLength[l] -= 2;
            perLength[l - 1] += 1;
            perLength[m + 1] += 2;
            perLength[m] -= 1;
        }
    }
    // Canonical numbering: codes count up within a length and double at each step to the next.
    // With all counts at 1 there are 120 codes of 8 bits, 0..119, and the 9-bit codes start at
    // 240.
    uint32_t code = 0;
    int position = 0;
    for (int l = 1; l <= 12; ++l) {
        for (uint32_t k = 0; k < perLength[l]; ++k) {
            out.code[order[position]] = static_cast<uint16_t>(code++);
            out.length[order[position]] = static_cast<uint8_t>(l);
            ++position;
        }
        code <<= 1;
    }
}

std::vector<unsigned char> CompressToneResource(const std::vector<unsigned char>& data)
{
    return Wrap(kSigPlain, data);
}

std::vector<unsigned char> CompressLutBlob(const std::vector<unsigned char>& lut, size_t nodeOffset,
                                           size_t nodeBytes, int inks)
{
    std::vector<unsigned char> planes = lut;
    const size_t nodes = nodeBytes / inks;
    // Two nodes of three inks, a0 b0 c0 a1 b1 c1, become a0 a1 b0 b1 c0 c1. Bytes outside the node
    // block stay as copied from `lut`.
    for (size_t j = 0; j < nodes; ++j)
        for (int k = 0; k < inks; ++k)
            planes[nodeOffset + k * nodes + j] = lut[nodeOffset + j * inks + k];
    return Wrap(kSigBlob, planes);
}

} // namespace modelkit
