// UBEC dither resources and dither thresholds given cell by cell.
#include "ToneDitherWriter.h"

#include <algorithm>
#include <numeric>

namespace modelkit {

namespace {

constexpr int kFullLevel = 4080;
constexpr int kHeaderBytes = 72; // the cell data follows the header

// Overwrites four existing bytes, lowest first; the buffer must already reach at + 4.
void Put32(std::vector<unsigned char>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

} // namespace

std::vector<int> GivenThresholds(const Node& r, int width, int height)
{
    Node list = r.Get("thresholds");
    // Widened to size_t before multiplying. Cell (x, y) is entry x + width * y, the order in which
    // BuildUbecDither reads the list.
    if (list.Size() != static_cast<size_t>(width) * height)
        list.Fail("needs " + std::to_string(width * height) + " thresholds, one per cell");
    std::vector<int> t;
    for (size_t i = 0; i < list.Size(); ++i)
        t.push_back(static_cast<int>(list.At(i).Int(0, kFullLevel - 1)));
    return t;
}

std::vector<unsigned char> BuildUbecDither(const Node& r)
{
    r.Only({"id", "kind", "form", "width", "height", "block", "shift", "thresholds"});
    const int w = static_cast<int>(r.Get("width").Int(1, 1024));
    const int h = static_cast<int>(r.Get("height").Int(1, 1024));
    Node block = r.Get("block");
    if (block.Size() != 2)
        block.Fail("needs the block width and height");
    const int bw = static_cast<int>(block.At(0).Int(2, 4)), bh = static_cast<int>(block.At(1).Int(2, 4));
    const int cells = bw * bh;
    // Of the sizes the range checks let through, this turns away 2 x 2 and whatever has a side of
    // 3.
    if (cells != 16 && cells != 8)
        block.Fail("blocks of 4 x 4, 4 x 2 or 2 x 4 cells");
    if (w % bw != 0 || h % bh != 0)
        r.Fail("width and height must be multiples of the block's");
    int shiftH = 0, shiftV = 0;
    if (r.Has("shift")) {
        Node s = r.Get("shift");
        if (s.Size() != 2)
            s.Fail("needs the horizontal and the vertical shift");
        shiftH = static_cast<int>(s.At(0).Int(0, w - 1));
        shiftV = static_cast<int>(s.At(1).Int(0, h - 1));
        if (shiftH > 0 && shiftV > 0)
            s.Fail("only one of the shifts may be positive");
        if (shiftH % bw != 0 || shiftV % bh != 0)
            s.Fail("shifts must be multiples of the block size");
    }
    std::vector<int> t;
    if (r.Has("thresholds")) {
        t = GivenThresholds(r, w, h);
    } else {
        // w & (w - 1) is zero only for a power of two, which GeneratedRanks needs.
        if (w != h || (w & (w - 1)) || w < 4)
            r.Fail("without thresholds the matrix must be square, a power of two of at least 4");
        for (int rank : GeneratedRanks(w))
            t.push_back(rank * kFullLevel / (w * h));
    }

    const int across = w / bw, blocks = across * (h / bh);
    // Header bytes that no Put32 below sets stay zero.
    std::vector<unsigned char> out(kHeaderBytes, 0);
    const unsigned char sig[4] = {0xE7, 0xCB, 0x0D, 0x1E};
    std::copy(sig, sig + 4, out.begin() + 4);
    Put32(out, 8, 2);
    Put32(out, 12, kHeaderBytes);
    Put32(out, 16, static_cast<uint32_t>(cells));
    Put32(out, 20, static_cast<uint32_t>(bw));
    Put32(out, 24, static_cast<uint32_t>(bh));
    Put32(out, 28, static_cast<uint32_t>(blocks));
    Put32(out, 32, static_cast<uint32_t>(w));
    Put32(out, 36, static_cast<uint32_t>(h));
    Put32(out, 40, kFullLevel);
    Put32(out, 52, static_cast<uint32_t>(shiftH));
    Put32(out, 56, static_cast<uint32_t>(shiftV));
    Put32(out, 68, 0); // cell data offset minus the header
    // Per block, cell c (x + BW * y) holds the threshold of rank c and, as its order, its own rank
    // (ties ranked by cell number): the matrix read through the orders gives back the thresholds.
    for (int b = 0; b < blocks; ++b) {
        // Blocks are numbered row after row; this is the top left cell of block b in the matrix.
        const int x0 = bw * (b % across), y0 = bh * (b / across);
        std::vector<int> own(static_cast<size_t>(cells)), byRank(static_cast<size_t>(cells)),
            rank(own.size());
        for (int c = 0; c < cells; ++c)
            own[c] = t[static_cast<size_t>(y0 + c / bw) * w + x0 + c % bw];
        std::iota(byRank.begin(), byRank.end(), 0);
        // byRank[k] is the cell with the k-th smallest threshold; the stable sort keeps equal
        // cells in number order. The loop after it inverts that into the rank of each cell.
        std::stable_sort(byRank.begin(), byRank.end(), [&](int a, int z) { return own[a] < own[z]; });
        for (int k = 0; k < cells; ++k)
            rank[byRank[k]] = k;
        for (int c = 0; c < cells; ++c) {
            // Thresholds stay below 4096 and ranks below 16, so both fit in 16 bits. If the three
            // smallest cells come first with 30, 10, 20, byRank starts 1, 2, 0 and rank 2, 0, 1:
            // cell 0 stores 10 | 2 << 12 = 8202.
            const int v = own[byRank[c]] | rank[c] << 12;
            out.push_back(static_cast<unsigned char>(v & 0xFF));
            out.push_back(static_cast<unsigned char>(v >> 8));
        }
    }
    return out;
}

} // namespace modelkit
