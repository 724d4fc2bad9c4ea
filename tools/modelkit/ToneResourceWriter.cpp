// Tone resource writer: index, LUT, SML, rate, configuration and dither resources from generators,
// the reduction table, and the checks that every print mode finds its resources.
#include "ToneResourceWriter.h"

#include "TdffBuilder.h"
#include "ToneCompressor.h"
#include "ToneDitherWriter.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>

namespace modelkit {

namespace {

constexpr int32_t kSignatureTag = 0x40000001; // "JAR"
constexpr int32_t kVersionTag = 0x40000002;   // 1, 0
constexpr int32_t kModelCodeTag = 0x40000003; // the print-mode index's model code
constexpr int32_t kResourceDir = 0x40000015;
constexpr int32_t kReductionDir = 0x40000021;
constexpr int kFullLevel = 4080;
// The LUT gamma (and the job's gamma parameter, or -1 for the LUT's own) the engine takes, in 1/100.
constexpr int kGammaMin = 50, kGammaMax = 300;
// Monochrome-tone amounts are read on the 16-bit scale: the high byte is the SML level.
constexpr int kMctpFull = 65280;
constexpr int kMctpFullSelector = 3; // maximum-value selector of 65280

// LUT colour order per ink set, as the engine's colour tables give it (the ink sets the kit knows).
const std::map<int, std::vector<int>> kLutOrder = {
    {0, {0}},
    {1, {1, 2, 3, 0}},
    {2, {1, 2, 3}},
    {5, {1, 2, 3, 0}},
    {11, {1, 2, 3, 0}},
    {25, {1, 2, 3, 0, 17}},
    {26, {1, 2, 3, 0}},
    {28, {1, 2, 3, 12, 13}},
    {34, {1, 2, 3, 0, 16}},
    {35, {1, 2, 3, 0, 16, 10}},
    {36, {1, 2, 3, 0, 16, 20, 10}},
};

// Little-endian byte buffer of the resource builders. The u8, u16, u32 and str calls append; put16
// and put32 overwrite bytes that are already there. Builders therefore reserve tables of offsets
// with pad and patch them once the target's place is known.
struct Le
{
    std::vector<unsigned char> b;
    void u8(int v) { b.push_back(static_cast<unsigned char>(v)); }
    // Keeps the low 16 bits, so negative values come out in two's complement: -75 is written as B5
    // FF.
    void u16(int v)
    {
        u8(v & 0xFF);
        u8((v >> 8) & 0xFF);
    }
    void u32(uint32_t v)
    {
        u16(v & 0xFFFF);
        u16(v >> 16);
    }
    void str(const std::string& s) { b.insert(b.end(), s.begin(), s.end()); }
    // `to` is the total size to reach, not a number of bytes to add; a buffer already that long is
    // left as it is.
    void pad(size_t to)
    {
        if (b.size() < to)
            b.resize(to, 0);
    }
    // The bytes at `at` and at + 1 must exist already; nothing grows here.
    void put16(size_t at, int v)
    {
        b[at] = v & 0xFF;
        b[at + 1] = (v >> 8) & 0xFF;
    }
    void put32(size_t at, uint32_t v)
    {
        put16(at, v & 0xFFFF);
        put16(at + 2, v >> 16);
    }
    size_t size() const { return b.size(); }
};

// Checks each element against min..max and keeps order and duplicates, so callers test the count
// and any ordering themselves.
std::vector<int> IntList(const Node& n, int64_t min, int64_t max)
{
    std::vector<int> v;
    for (size_t i = 0; i < n.Size(); ++i)
        v.push_back(static_cast<int>(n.At(i).Int(min, max)));
    return v;
}

// Grid positions: given, or g points spread evenly over 0..255; first 0, last 255, strictly rising.
std::vector<int> GridPositions(const Node& r, int g)
{
    std::vector<int> pos;
    if (r.Has("positions")) {
        pos = IntList(r.Get("positions"), 0, 255);
        if (static_cast<int>(pos.size()) != g)
            r.Get("positions").Fail("needs one position per grid point");
    } else {
        // Rounds to the nearest position: g = 3 gives 0, (255 + 1) / 2 = 128 and 255. The division
        // needs g of at least 2, which the range check on "grid" ensures.
        for (int i = 0; i < g; ++i)
            pos.push_back((i * 255 + (g - 1) / 2) / (g - 1));
    }
    // Generated positions go through the same tests as given ones. Two equal neighbours would
    // leave a grid interval of width zero.
    for (size_t i = 1; i < pos.size(); ++i)
        if (pos[i] <= pos[i - 1])
            r.Fail("grid positions must rise strictly");
    if (pos.empty() || pos.front() != 0 || pos.back() != 255)
        r.Fail("grid positions must run from 0 to 255");
    return pos;
}

// Ink amount of one node: subtractive from the input values (3D RGB, 4D CMYK).
int InkAmount(int code, const int* v, int dim)
{
    // RGB (255, 0, 0) gives c = 0, m = 255, y = 255 and k = 0. Black is the smallest of the three
    // and is not taken out of them. Codes without a case of their own get the mean, here 170.
    int c, m, y, k;
    if (dim == 3) {
        c = 255 - v[0], m = 255 - v[1], y = 255 - v[2];
        k = std::min({c, m, y});
    } else {
        c = v[0], m = v[1], y = v[2], k = v[3];
    }
    switch (code) {
    case 1:
        return c;
    case 2:
        return m;
    case 3:
        return y;
    case 0:
        return k;
    case 16:
        return 0; // white comes from the white-print set-up, never from a colour LUT
    default:
        return (c + m + y) / 3;
    }
}

void Chunk(Le& out, std::vector<std::pair<std::string, size_t>>& dir, const std::string& tag)
{
    // The offset is taken before the tag is written, so a directory entry points at the tag and
    // not at the data behind it.
    dir.emplace_back(tag, out.size());
    out.str(tag);
}

void DoubleGamma(const Node& r, const char* key, Le& out, std::vector<std::pair<std::string, size_t>>& dir)
{
    // `key` names both the member read and the chunk written, so it must be four characters long
    // like the other tags. The pair 2200, 1800 passes, as 2200 lies between 1800 and 8250.
    std::vector<int> dg = IntList(r.Get(key), 0, 65535);
    if (dg.size() != 2)
        r.Get(key).Fail("needs the values at 0 and at 255");
    // The double-gamma tables divide by these: 2 <= value at 255 <= value at 0 <= that + 6450.
    if (dg[1] < 2 || dg[0] < dg[1] || dg[0] > dg[1] + 6450)
        r.Get(key).Fail("needs 2 <= [1] <= [0] <= [1] + 6450");
    Chunk(out, dir, key);
    out.u16(dg[0]);
    out.u16(dg[1]);
}

// A finished LUT together with the place of its node block, which CompressLutBlob needs to turn
// the nodes into planes.
struct LutBytes
{
    std::vector<unsigned char> bytes;
    size_t nodeOffset = 0, nodeBytes = 0;
    int inks = 0;
};

// Writes a 20-byte text header, the chunk count at 20, a directory of 8 bytes per chunk from 24
// on, then the chunks. The directory is reserved first and filled at the end from `dir`, where
// each Chunk call notes its tag and offset.
LutBytes BuildLut(const Node& r)
{
    r.Only({"id", "kind", "form", "ink_set", "dim", "grid", "inks", "positions", "cdbg", "mdbg", "gama",
            "mctp", "gray"});
    const int inkSet = static_cast<int>(r.Get("ink_set").Int(0, 255));
    auto order = kLutOrder.find(inkSet);
    if (order == kLutOrder.end())
        r.Get("ink_set").Fail("ink set not known to the kit");
    std::vector<int> inks = r.Has("inks") ? IntList(r.Get("inks"), 0, 254) : order->second;
    // "inks" can only restate the order from the table; a differing list is refused, not followed.
    if (inks != order->second)
        r.Get("inks").Fail("must be the LUT colour order of ink set " + std::to_string(inkSet));
    const int dim = static_cast<int>(r.Get("dim").Int(3, 4));
    const int g = static_cast<int>(r.Get("grid").Int(2, 255));
    std::vector<int> pos = GridPositions(r, g);
    const int n = static_cast<int>(inks.size());

    Le out;
    out.str("QX");
    out.str(std::string(13, '0'));
    out.str("5"); // byte 15: the chunk layout of a LUT blob
    out.str("5100");
    std::vector<std::pair<std::string, size_t>> dir;
    const bool mctp = r.Has("mctp"), gray = r.Has("gray");
    // Six chunks are written in any case: clut, mlut, cdbg, mdbg, gama and encd. "mctp" adds inkd,
    // mctp and ctcn, and "gray" adds egry. The count must match the Chunk calls below, because it
    // fixes the size of the directory before the first chunk is placed.
    const size_t chunks = 6 + (mctp ? 3 : 0) + (gray ? 1 : 0);
    out.u32(static_cast<uint32_t>(chunks));
    out.pad(24 + 8 * chunks);

    LutBytes lut;
    Chunk(out, dir, "clut");
    out.u8(dim);
    out.u8(n);
    out.u8(0);
    for (int i = 0; i < dim; ++i)
        out.u8(g);
    for (int code : inks)
        out.u8(code);
    // The axes share one set of positions, written once per axis.
    for (int i = 0; i < dim; ++i)
        for (int p : pos)
            out.u8(p);
    lut.nodeOffset = out.size();
    // Counted in 64 bits, as 255 to the fourth power does not fit in 32. A 17-point CMYK table
    // with 4 inks takes 83521 * 4 = 334084 bytes.
    uint64_t nodes = 1;
    for (int i = 0; i < dim; ++i)
        nodes *= g;
    if (nodes * n > (48u << 20))
        r.Fail("the colour table is too large");
    int idx[4] = {0, 0, 0, 0};
    for (uint64_t node = 0; node < nodes; ++node) {
        uint64_t rest = node;
        // Reads the node number as digits in base g, so the last axis runs fastest. With g = 3 and
        // three axes, node 5 has the digits 0, 1, 2 and so the inputs 0, 128, 255.
        for (int a = dim - 1; a >= 0; --a) {
            idx[a] = pos[rest % g];
            rest /= g;
        }
        for (int code : inks)
            out.u8(InkAmount(code, idx, dim));
    }
    lut.nodeBytes = nodes * n;
    lut.inks = n;

    // One input and one output: the grid positions, then at each of them the inverted value, from
    // 255 at input 0 down to 0 at input 255.
    Chunk(out, dir, "mlut");
    out.u8(1);
    out.u8(1);
    out.u8(0);
    out.u8(g);
    for (int p : pos)
        out.u8(p);
    for (int p : pos)
        out.u8(255 - p);
    const int gama = static_cast<int>(r.Get("gama").Int(kGammaMin, kGammaMax));
    if (gray) {
        // The 16-bit gray table: the colour table's inks along the gray axis at m points, on the
        // 0..255 scale (maximum-value selector 2), its gamma the LUT's.
        Node gr = r.Get("gray");
        gr.Only({"grid", "unchecked"});
        // "unchecked" writes any count the count byte holds, also one the engine refuses (a fixture
        // of a refused table); otherwise the grid stays within the engine's 64 points.
        const bool unchecked = gr.Has("unchecked") && gr.Get("unchecked").Int(0, 1) == 1;
        // The upper bound of 255 keeps the count within its byte even for an unchecked table.
        const int m = static_cast<int>(gr.Get("grid").Int(2, unchecked ? 255 : 64));
        Chunk(out, dir, "egry");
        out.u8(1);
        out.u8(n);
        out.u8(0);
        out.u8(m);
        out.u16(gama);
        out.u8(0);
        out.u8(2);
        out.u16(0);
        for (int code : inks)
            out.u8(code);
        std::vector<int> gpos;
        for (int i = 0; i < m; ++i)
            gpos.push_back((i * 255 + (m - 1) / 2) / (m - 1));
        for (int p : gpos)
            out.u8(p);
        for (int p : gpos) {
            // The gray axis is always taken as RGB with three equal values, also when the colour
            // table itself has four inputs. Input 0 gives 255 and input 255 gives 0 for each ink
            // but code 16, which stays 0.
            const int v[3] = {p, p, p};
            for (int code : inks)
                out.u16(InkAmount(code, v, 3));
        }
    }
    DoubleGamma(r, "cdbg", out, dir);
    DoubleGamma(r, "mdbg", out, dir);
    Chunk(out, dir, "gama");
    out.u16(gama);
    Chunk(out, dir, "encd");
    out.u32(0);
    if (mctp) {
        Node m = r.Get("mctp");
        m.Only({"inks", "grid", "gamma", "duty"});
        std::vector<int> codes = IntList(m.Get("inks"), 0, 254);
        const int mg = static_cast<int>(m.Get("grid").Int(2, 256));
        if (codes.empty() || codes.size() > 12)
            m.Get("inks").Fail("needs 1 to 12 ink codes");
        Chunk(out, dir, "inkd");
        out.u8(0);
        // One more than the given codes, because code 20 is appended to them. The 16-bit values
        // below follow in the same order: 1024 for each given ink, then "duty" in the place of
        // code 20.
        out.u8(static_cast<int>(codes.size()) + 1);
        for (int c : codes)
            out.u8(c);
        out.u8(20);
        for (size_t i = 0; i < codes.size(); ++i)
            out.u16(1024);
        out.u16(static_cast<int>(m.Get("duty").Int(1, 32767)));
        Chunk(out, dir, "mctp");
        out.u8(1);
        out.u8(static_cast<int>(codes.size()));
        out.u8(0);
        // Sixteen bits, since a grid of 256 points does not fit in a byte.
        out.u16(mg);
        out.u16(static_cast<int>(m.Get("gamma").Int(1, 32767)));
        out.u8(0);
        out.u8(kMctpFullSelector);
        out.u16(0);
        for (int c : codes)
            out.u8(c);
        for (int i = 0; i < mg; ++i)
            out.u8((i * 255 + (mg - 1) / 2) / (mg - 1));
        // Amounts fall from kMctpFull at the first point to 0 at the last, and ink c gets the
        // share 1 / (c + 1). With 3 points the middle row holds 65280 / 2 = 32640 for the first
        // ink and 16320 for the second.
        for (int i = 0; i < mg; ++i)
            for (size_t c = 0; c < codes.size(); ++c)
                out.u16((mg - 1 - i) * kMctpFull / (mg - 1) / static_cast<int>(c + 1));
        Chunk(out, dir, "ctcn");
        const int kinds[3] = {1, 2, 3};
        out.u8(3);
        out.u8(0);
        out.u8(4);
        out.u8(0); // rate mode
        for (int k : kinds)
            out.u8(k);
        for (int i = 0; i < 3; ++i) {
            out.u16(75);
            out.u16(-75);
        }
        // Twelve values rising by 5 from -30 to 25, four to a row; then three rows of six, where
        // row e holds e, 10 + e and so on up to 50 + e.
        for (int e = 0; e < 3; ++e)
            for (int v = 0; v < 4; ++v)
                out.u16((e * 4 + v) * 5 - 30);
        for (int e = 0; e < 3; ++e)
            for (int v = 0; v < 6; ++v)
                out.u16(v * 10 + e);
    }
    // Each entry is a four-character tag followed by a 32-bit offset. The entries fall into the
    // space reserved after the chunk count, so this has to come before the buffer is moved out.
    for (size_t i = 0; i < dir.size(); ++i) {
        std::copy(dir[i].first.begin(), dir[i].first.end(), out.b.begin() + 24 + 8 * i);
        out.put32(24 + 8 * i + 4, static_cast<uint32_t>(dir[i].second));
    }
    lut.bytes = std::move(out.b);
    return lut;
}

// Running sums of the dot sizes per level: all sizes, the larger sizes, the largest.
std::vector<int> SmlRates(int dots, int levels, bool noSmall)
{
    // One run of `levels` values per dot size, smallest size first: the rate of size k at level l
    // is at k * levels + l.
    std::vector<int> rates(static_cast<size_t>(dots) * levels);
    for (int l = 0; l < levels; ++l) {
        const int all = l * kFullLevel / (levels - 1);
        if (dots == 1) {
            rates[l] = all;
            continue;
        }
        // The larger sizes start a third of the way up and the largest at two thirds. With 256
        // levels, level 128 gives all = 2048, larger = 43 * 4080 / 170 = 1032 and largest = 0:
        // 1016 small, 1032 medium and no large dots.
        const int third = (levels - 1) / 3;
        int larger = std::min(all, std::max(0, (l - third) * kFullLevel / (levels - 1 - third)));
        int largest = std::min(larger, std::max(0, (l - 2 * third) * kFullLevel / (levels - 1 - 2 * third)));
        // With all dots counted as larger, the small rate below becomes 0 and medium takes over
        // its share.
        if (noSmall)
            larger = all;
        // The differences of the running sums add up to `all` again, so a level stays within 4080
        // whatever the split.
        rates[l] = all - larger;                                   // small
        rates[static_cast<size_t>(levels) + l] = larger - largest; // medium
        rates[2 * static_cast<size_t>(levels) + l] = largest;      // large
    }
    return rates;
}

// Writes a 20-byte header, a directory of four tables, the double-gamma record, and then for each
// colour its colour record, its dot set with the rates and its dot record. The directory entries
// start as zeros and are patched as each record is appended.
std::vector<unsigned char> BuildSml(const Node& r)
{
    r.Only({"id", "kind", "form", "colors", "dots", "levels", "weights", "no_small", "dbg"});
    std::vector<int> colours = IntList(r.Get("colors"), 0, 254);
    const int dots = static_cast<int>(r.Get("dots").Int(1, 3));
    // The range check lets 1 to 3 through; a count of 2 is turned away here.
    if (dots == 2)
        r.Get("dots").Fail("1 (one-bit) or 3 (two-bit) dot sizes");
    const int levels = static_cast<int>(r.Get("levels").Int(2, 4096));
    if (levels != 256)
        r.Get("levels").Fail("the binarizer reads 256 levels per colour");
    if (colours.empty() || colours.size() > 12)
        r.Get("colors").Fail("needs 1 to 12 colour codes");
    std::vector<int> weights = IntList(r.Get("weights"), 0, 3000);
    if (static_cast<int>(weights.size()) != dots)
        r.Get("weights").Fail("needs one weight per dot size");
    // Equal neighbours are allowed; only a falling weight is refused.
    for (size_t i = 1; i < weights.size(); ++i)
        if (weights[i] < weights[i - 1])
            r.Get("weights").Fail("weights must not decrease");
    std::set<int> noSmall;
    if (r.Has("no_small"))
        for (int c : IntList(r.Get("no_small"), 0, 254))
            noSmall.insert(c);
    std::vector<int> dg = IntList(r.Get("dbg"), 0, 65535);
    if (dg.size() != 2)
        r.Get("dbg").Fail("needs the values at 0 and at 255");

    const int nc = static_cast<int>(colours.size());
    Le out;
    out.u32(0);
    for (int b : {0xFB, 0x69, 0xF7, 0xDC})
        out.u8(b);
    out.u32(5);
    // Offset of the directory, equal to the size the header is padded to below. The two must
    // change together.
    out.u32(20); // directory
    out.u16(levels);
    out.pad(20);
    // Directory: tables 0 (colours), 3 (dot sets), 1 (dot records), 2 (double gamma).
    out.u8(4);
    // Each table starts with three bytes: its number, its count of entries and the entry size.
    // Entries therefore begin at t + 3. Those of table 0 take 5 bytes, a colour code and an
    // offset; the others are bare 4-byte offsets.
    const size_t t0 = out.size();
    out.u8(0), out.u8(nc), out.u8(5);
    out.pad(out.size() + 5 * nc);
    const size_t t3 = out.size();
    out.u8(3), out.u8(nc), out.u8(4);
    out.pad(out.size() + 4 * nc);
    const size_t t1 = out.size();
    out.u8(1), out.u8(nc), out.u8(4);
    out.pad(out.size() + 4 * nc);
    const size_t t2 = out.size();
    out.u8(2), out.u8(1), out.u8(4);
    out.pad(out.size() + 4);
    // Table 2 has a single entry, so the one double-gamma record serves all colours.
    out.put32(t2 + 3, static_cast<uint32_t>(out.size()));
    out.u8(0);
    out.u16(dg[0]);
    out.u16(dg[1]);
    for (int c = 0; c < nc; ++c) {
        out.b[t0 + 3 + 5 * c] = static_cast<unsigned char>(colours[c]);
        // Offsets are read from the buffer size just before the record is appended, here and for
        // tables 3 and 1 below. Moving a put32 behind its record would make it point past the
        // start.
        out.put32(t0 + 3 + 5 * c + 1, static_cast<uint32_t>(out.size()));
        out.u8(c);
        out.u8(255);
        out.put32(t3 + 3 + 4 * c, static_cast<uint32_t>(out.size()));
        out.u8(0), out.u8(0), out.u8(c), out.u8(dots), out.u8(0), out.u8(0);
        std::vector<int> rates = SmlRates(dots, levels, noSmall.count(colours[c]) > 0);
        for (int l = 0; l < levels; ++l) {
            int sum = 0;
            for (int k = 0; k < dots; ++k)
                sum += rates[static_cast<size_t>(k) * levels + l];
            if (sum > kFullLevel)
                r.Fail("dot rates of a level add up beyond 4080");
        }
        for (int v : rates)
            out.u16(v);
        out.put32(t1 + 3 + 4 * c, static_cast<uint32_t>(out.size()));
        out.u8(2);
        out.u16(kFullLevel);
        out.u8(dots);
        for (int k = 0; k < dots; ++k) {
            // Weights are at most 3000, so ten times the weight, 30000, fits in 16 bits.
            out.u16(weights[k] * 10);
            out.u32(0);
        }
    }
    return out.b;
}

// After a 32-byte header comes one entry per colour: its code and one 16-bit offset per column.
// The correction lines the offsets point at follow behind the whole table.
std::vector<unsigned char> BuildRate(const Node& r)
{
    r.Only({"id", "kind", "form", "colors", "columns"});
    std::vector<int> colours = IntList(r.Get("colors"), -32768, 32767);
    const int columns = static_cast<int>(r.Get("columns").Int(1, 6));
    if (colours.empty() || colours.size() > 255)
        r.Get("colors").Fail("needs 1 to 255 colour codes");
    Le out;
    for (int b : {0xA9, 0x81, 0x55, 0x27, 0x40, 0xAA, 0x35, 0x4A})
        out.u8(b);
    out.u16(1);
    out.pad(18);
    out.u8(static_cast<int>(colours.size()));
    out.u8(columns);
    out.u8(1);
    out.pad(32);
    const size_t entries = out.size();
    // Reserves the entries in full, so that the lines appended in the loop do not move them.
    out.pad(entries + colours.size() * (2 + 2 * columns));
    for (size_t e = 0; e < colours.size(); ++e) {
        out.put16(entries + e * (2 + 2 * columns), colours[e]);
        for (int c = 0; c < columns; ++c) {
            // Each colour and column gets a line of its own, four 16-bit values. In column 2 it
            // ends at 255 - 16 = 239.
            out.put16(entries + e * (2 + 2 * columns) + 2 + 2 * c, static_cast<int>(out.size()));
            // The correction line (0, 0)-(255, 255 - 8c): smaller dots corrected a little more.
            out.u16(0), out.u16(0), out.u16(255), out.u16(255 - 8 * c);
        }
    }
    if (out.size() > 32767)
        r.Fail("the rate resource must stay below 32 KB (16-bit offsets)");
    return out.b;
}

// The 28-byte header has three offset slots: weave mode names at 16, ink set names at 20 and the
// mode table at 24. Each is patched when its part begins.
std::vector<unsigned char> BuildConfig(const Node& r)
{
    r.Only({"id", "kind", "form", "weave_modes", "ink_sets", "modes"});
    Le out;
    out.str("HL<c");
    out.u32(0);
    out.u16(3);
    out.pad(28);
    // Writes a list as its count and then, for each name, the length, the text and the position.
    // The slot must lie inside the padded header, since it is patched before the list is written.
    auto names = [&](const Node& list, size_t slot) {
        out.put32(slot, static_cast<uint32_t>(out.size()));
        out.u8(static_cast<int>(list.Size()));
        std::set<std::string> seen;
        for (size_t i = 0; i < list.Size(); ++i) {
            std::string s = list.At(i).Str();
            if (s.empty() || s.size() > 255 || !seen.insert(s).second)
                list.At(i).Fail("names must be distinct texts of 1 to 255 characters");
            out.u8(static_cast<int>(s.size()));
            out.str(s);
            out.u8(static_cast<int>(i));
        }
    };
    names(r.Get("weave_modes"), 16);
    names(r.Get("ink_sets"), 20);
    Node modes = r.Get("modes");
    out.put32(24, static_cast<uint32_t>(out.size()));
    out.u8(static_cast<int>(modes.Size()));
    const size_t table = out.size();
    // Eight bytes per mode: output type, bits, weave and ink set, one byte each, then the offset
    // of its column record. The records are appended behind the table.
    out.pad(table + 8 * modes.Size());
    std::set<std::vector<int>> keys;
    for (size_t i = 0; i < modes.Size(); ++i) {
        Node m = modes.At(i);
        m.Only({"output_type", "bits", "weave", "ink_set", "columns", "per_column"});
        std::vector<int> key = {
            static_cast<int>(m.Get("output_type").Int(0, 255)), static_cast<int>(m.Get("bits").Int(0, 255)),
            static_cast<int>(m.Get("weave").Int(0, 255)), static_cast<int>(m.Get("ink_set").Int(0, 255))};
        // The four values are the key of the entry, so two entries with the same key could not be
        // told apart.
        if (!keys.insert(key).second)
            m.Fail("another mode entry has the same output type, bits, weave and ink set");
        for (int k = 0; k < 4; ++k)
            out.b[table + 8 * i + k] = static_cast<unsigned char>(key[k]);
        out.put32(table + 8 * i + 4, static_cast<uint32_t>(out.size()));
        const int columns = static_cast<int>(m.Get("columns").Int(1, 255));
        const int per = static_cast<int>(m.Get("per_column").Int(1, 4));
        out.u8(columns);
        out.u8(per);
        // The first slot of a column holds the column's number and the rest 0xFFFF: two columns of
        // two slots give 0, FFFF, 1, FFFF.
        for (int c = 0; c < columns; ++c)
            for (int p = 0; p < per; ++p)
                out.u16(p == 0 ? c : 0xFFFF);
    }
    return out.b;
}

std::vector<unsigned char> BuildDitherSwitch(const Node& r)
{
    r.Only({"id", "kind", "form", "areas"});
    Node areas = r.Get("areas");
    if (areas.Size() < 1 || areas.Size() > 6)
        areas.Fail("needs 1 to 6 areas");
    // The first area sets the number of ids; the loop below holds the others to it. It is read
    // only after the check that there is an area at all.
    const size_t colours = areas.At(0).Size();
    if (colours < 1 || colours > 12)
        areas.At(0).Fail("needs 1 to 12 dither ids");
    Le out;
    out.u32(0);
    for (int b : {0xFC, 0xF9, 0x2E, 0xB8})
        out.u8(b);
    // A single area is written as form 1 with an area count of 0, its ids right behind the 16-byte
    // header. Two or more use form 2, with a table of 32-bit offsets between the header and the
    // ids.
    out.u8(areas.Size() == 1 ? 1 : 2);
    out.u8(static_cast<int>(colours));
    out.u8(areas.Size() == 1 ? 0 : static_cast<int>(areas.Size()));
    out.pad(16);
    if (areas.Size() > 1)
        out.pad(16 + 4 * areas.Size());
    for (size_t a = 0; a < areas.Size(); ++a) {
        std::vector<int> ids = IntList(areas.At(a), 0, 65535);
        if (ids.size() != colours)
            areas.At(a).Fail("every area needs the same number of dither ids");
        if (areas.Size() > 1)
            out.put32(16 + 4 * a, static_cast<uint32_t>(out.size()));
        for (int id : ids)
            out.u16(id);
    }
    return out.b;
}

// Mirrors the lowest `bits` bits: with 3 bits, 1 becomes 4 and 6 becomes 3. With 0 bits the result
// is 0.
int BitReverse(int v, int bits)
{
    int r = 0;
    for (int i = 0; i < bits; ++i)
        r = (r << 1) | ((v >> i) & 1);
    return r;
}

// Threshold ranks of a size x size matrix (size a power of two), cell x + size * y. The ranks fill the
// rows in turn: ranks i and i + 1 (i even) lie on the two rows of one row pair (2j, 2j + 1), about
// half the width apart, so that below any rank every row pair holds the same count give or take one
// and any two rows differ by at most one. A design row printed on two lines then puts the same dots
// on both. Each run of `size` ranks is a lattice over all rows, shifted along the rows from run to
// run in bit-reversed order, which also keeps every column within one of the others.
std::vector<int> RowPairRanks(int size)
{
    // Base-2 logarithm of the size, exact because callers pass a power of two.
    int bits = 0;
    while ((1 << bits) < size)
        ++bits;
    // Sizes of 16 and up step 6 cells per row pair, size 8 steps 2 and size 4 steps 1.
    const int slope = size >= 16 ? 6 : size / 4;
    const int skew = slope / 2;
    std::vector<int> rank(static_cast<size_t>(size) * size, -1);
    for (int i = 0; i < size * size; ++i) {
        const int run = i / size, b = i % size;
        // Within one run y takes each row once: the upper bits of b pick the row pair in
        // bit-reversed order and the lowest bit picks the row within it.
        const int y = (BitReverse(b >> 1, bits - 1) << 1) | (b & 1);
        // For a given row only the run's term changes, and it differs from run to run, so each
        // cell is filled exactly once. In a 4 x 4 matrix ranks 0 to 3 land on (0, 0), (2, 1), (1,
        // 2) and (3, 3), and rank 4 on (2, 0).
        const int x = (slope * (y >> 1) + (y & 1) * (size / 2 + skew) + BitReverse(run, bits)) % size;
        rank[static_cast<size_t>(x) + static_cast<size_t>(size) * y] = i;
    }
    return rank;
}

std::vector<unsigned char> BuildDither(const Node& r)
{
    r.Only({"id", "kind", "form", "bits", "size", "shift", "vertical", "thresholds"});
    const int bits = static_cast<int>(r.Get("bits").Int(12, 16));
    if (bits != 12 && bits != 16)
        r.Get("bits").Fail("16- or 12-bit thresholds");
    const int size = static_cast<int>(r.Get("size").Int(4, 256));
    // A power of two has a single bit set, so the test is non-zero for other sizes. RowPairRanks
    // relies on it.
    if (size & (size - 1))
        r.Get("size").Fail("a power of two of at least 4");
    const int shift = static_cast<int>(r.Get("shift").Int(0, 65535));
    if (shift >= size)
        r.Get("shift").Fail("the shift must stay below the matrix size");
    const bool vertical = r.Has("vertical") && r.Get("vertical").Int(0, 1) == 1;
    Le out;
    out.u32(0);
    for (int b : {0xCF, 0xF9, 0x2E, 0x47})
        out.u8(b);
    out.u8(3), out.u8(3);
    // Offset of the thresholds: the fields from the leading zero to the last single byte add up to
    // 28 bytes. A field added here must change it.
    out.u16(28);
    out.u16(size), out.u16(size);
    out.u32(kFullLevel);
    out.u16(0);
    out.u8(bits == 16 ? 2 : 1), out.u8(bits == 16 ? 0 : 4);
    out.u16(shift);
    out.u8(vertical ? 0 : 1);
    out.u8(0);
    std::vector<int> t;
    if (r.Has("thresholds"))
        t = GivenThresholds(r, size, size);
    else
        for (int rank : RowPairRanks(size))
            t.push_back(rank * kFullLevel / (size * size));
    for (int v : t)
        if (v >= kFullLevel)
            r.Fail("thresholds must stay below 4080");
    if (bits == 16) {
        for (int v : t)
            out.u16(v);
    } else {
        // Packs two 12-bit thresholds into three bytes, low bits first: 0x123 and 0x456 become 23
        // 61 45.
        for (size_t a = 0; a < t.size(); a += 2) {
            const int v0 = t[a], v1 = a + 1 < t.size() ? t[a + 1] : 0;
            out.u8(v0 & 0xFF);
            out.u8(((v0 >> 8) & 0x0F) | ((v1 & 0x0F) << 4));
            out.u8((v1 >> 4) & 0xFF);
        }
    }
    return out.b;
}

// A 20-byte header, whose own size is stored as the offset of the entries, then six bytes per
// colour in the order given.
std::vector<unsigned char> BuildDitherOffset(const Node& r)
{
    r.Only({"id", "kind", "form", "offsets"});
    Node list = r.Get("offsets");
    if (list.Size() < 1 || list.Size() > 12)
        list.Fail("needs 1 to 12 colours");
    Le out;
    out.u32(0);
    for (int b : {0xE7, 0xCB, 0x0D, 0xFF})
        out.u8(b);
    out.u32(1);
    out.u32(20);
    out.u32(static_cast<uint32_t>(list.Size()));
    for (size_t i = 0; i < list.Size(); ++i) {
        std::vector<int> e = IntList(list.At(i), 0, 255);
        if (e.size() != 6)
            list.At(i).Fail("needs horizontal and vertical numerator, denominator and addend");
        // e[1] and e[4] are the horizontal and the vertical denominator.
        if (e[1] == 0 || e[4] == 0)
            list.At(i).Fail("denominators must not be 0");
        for (int v : e)
            out.u8(v);
    }
    return out.b;
}

std::vector<unsigned char> BuildReduction(const Node& r)
{
    r.Only({"curves"});
    const int curves = static_cast<int>(r.Get("curves").Int(1, 16));
    Le out;
    out.u8(curves);
    out.u16(256);
    out.u8(2);
    out.u8(12);
    for (int c = 0; c < curves; ++c)
        for (int i = 0; i < 256; ++i)
            out.u16(i * 4095 / 255 * (curves - c) / curves);
    return out.b;
}

// ---- Index -------------------------------------------------------------------------------------

const char* const kColumns[] = {"CMM-ID",      "INK-ID",     "cSMB-ID", "mSMB-ID", "SMB-ID",   "bSMB-ID",
                                "ubec_dither", "ubec_vinfo", "ink_set", "Micro",   "Halftone", "media",
                                "H-RES",       "V-RES",      "DocType", "subType", "OUT_BIT",  "cDbG0",
                                "cDbG255",     "mDbg0",      "mDbg255"};

using Record = std::map<std::string, std::string>;

// The parsed index and its finished text. records and recordPaths run in parallel, one element per
// expanded line, so that CheckModes can name the description a line came from.
struct Index
{
    std::vector<std::string> halftones, media, docColor, docMono;
    // Number of the first media name; 0 when the description gives none.
    int mediaBase = 0;
    std::vector<Record> records;
    std::vector<std::string> recordPaths; // description field of each record
    std::string text;
};

std::string Name(const Node& n)
{
    std::string s = n.Str();
    // The index is plain text: tabs part the fields, "@" continues a media line and "//" begins
    // the first line and the one that closes the records. A name containing these would be read as
    // structure.
    if (s.empty() || s.find_first_of(" \t\r\n@") != std::string::npos || s.rfind("//", 0) == 0)
        n.Fail(
            "names are non-empty texts without blanks, line breaks or \"@\" that do not begin with \"//\"");
    return s;
}

std::vector<std::string> Names(const Node& list, size_t max)
{
    std::vector<std::string> v;
    for (size_t i = 0; i < list.Size(); ++i)
        v.push_back(Name(list.At(i)));
    if (v.size() > max)
        list.Fail("at most " + std::to_string(max) + " names");
    return v;
}

std::string Field(const Node& v)
{
    if (v.IsString())
        return Name(v);
    int64_t n = v.Int(-1, INT32_MAX);
    // -1 is written as "-", the same mark as for a column the record leaves out; NumberField turns
    // both back into -1.
    return n < 0 ? "-" : std::to_string(n);
}

// Record lines: a member holding an array stands for one line per element (cross product).
void Expand(const Node& rec, const std::vector<std::string>& keys, size_t k, Record& cur, Index& idx)
{
    // Goes one key deeper per call and stores the line once all keys have a value. `cur` is shared
    // by the calls and needs no reset, since each level overwrites its key before going deeper.
    // Arrays of 2 and 3 elements give 6 lines, the last key changing fastest; an empty array gives
    // none.
    if (k == keys.size()) {
        idx.records.push_back(cur);
        idx.recordPaths.push_back(rec.path);
        return;
    }
    Node v = rec.Get(keys[k].c_str());
    if (v.IsArray()) {
        for (size_t i = 0; i < v.Size(); ++i) {
            cur[keys[k]] = Field(v.At(i));
            Expand(rec, keys, k + 1, cur, idx);
        }
    } else {
        cur[keys[k]] = Field(v);
        Expand(rec, keys, k + 1, cur, idx);
    }
}

// Parses the lists and records, then writes the text: serial line, title, column names, records, a
// closing "//", and the halftone, media, colour and mono document lists. CheckModes works on the
// parsed form, so text and structure must come from the same data.
Index BuildIndex(const Node& n)
{
    n.Only({"serial", "halftones", "media_base", "media", "doc_color", "doc_mono", "records"});
    Index idx;
    idx.halftones = Names(n.Get("halftones"), 63);
    idx.mediaBase = n.Has("media_base") ? static_cast<int>(n.Get("media_base").Int(0, 1000000)) : 0;
    // A media base is written as the first entry of the media list, which leaves room for one name
    // less.
    idx.media = Names(n.Get("media"), idx.mediaBase > 0 ? 254 : 255);
    idx.docColor = Names(n.Get("doc_color"), 35);
    idx.docMono = Names(n.Get("doc_mono"), 35);
    Node records = n.Get("records");
    for (size_t i = 0; i < records.Size(); ++i) {
        Node rec = records.At(i);
        std::vector<std::string> keys;
        for (const std::string& key : rec.Keys()) {
            if (key == "comment")
                continue;
            if (std::find(std::begin(kColumns), std::end(kColumns), key) == std::end(kColumns))
                rec.Get(key.c_str()).Fail("not a column of the index");
            // The keys keep the order of rec.Keys(), which decides the order in which Expand
            // varies them.
            keys.push_back(key);
        }
        Record cur;
        Expand(rec, keys, 0, cur, idx);
    }
    // Counted after the arrays are expanded, so a few descriptions can reach the limit.
    if (idx.records.size() > 400)
        records.Fail("at most 400 record lines");

    auto line = [](const std::vector<std::string>& fields) {
        std::string s;
        for (size_t i = 0; i < fields.size(); ++i)
            s += (i ? "\t" : "") + fields[i];
        return s + "\r\n";
    };
    std::string& t = idx.text;
    t = "//" + std::to_string(n.Has("serial") ? n.Get("serial").Int(0, 999999999) : 1) + "\r\n";
    t += "tone resource index\r\n";
    t += line(std::vector<std::string>(std::begin(kColumns), std::end(kColumns)));
    for (const Record& r : idx.records) {
        std::vector<std::string> fields;
        // Each line has all columns in the order of kColumns, whichever members the record gave.
        for (const char* c : kColumns) {
            auto it = r.find(c);
            fields.push_back(it == r.end() ? "-" : it->second);
        }
        t += line(fields);
    }
    t += "//\r\n";
    t += line(idx.halftones);
    // Media names, eight to a line, continued with "@".
    std::vector<std::string> media = idx.media;
    if (idx.mediaBase > 0)
        media.insert(media.begin(), std::to_string(idx.mediaBase));
    // The test for i == 0 writes an empty line for an empty list, so the document lists after it
    // keep their place. Ten names give a line of eight ending in "@" and a line of two.
    for (size_t i = 0; i < media.size() || i == 0; i += 8) {
        std::vector<std::string> part(media.begin() + std::min(i, media.size()),
                                      media.begin() + std::min(i + 8, media.size()));
        std::string l = line(part);
        // Two characters from the end is just before the line break, so the "@" directly follows
        // the last name of the line.
        if (i + 8 < media.size())
            l.insert(l.size() - 2, "@");
        t += l;
    }
    t += line(idx.docColor);
    t += line(idx.docMono);
    if (t.size() > (1u << 20))
        n.Fail("the index text is too long");
    return idx;
}

// Number of a name in its list, counted from `base`. A missing name gives -1 without the base
// added.
int Position(const std::vector<std::string>& list, const std::string& name, int base = 0)
{
    auto it = std::find(list.begin(), list.end(), name);
    return it == list.end() ? -1 : base + static_cast<int>(it - list.begin());
}

int NumberField(const Record& r, const char* key)
{
    auto it = r.find(key);
    return it == r.end() || it->second == "-" ? -1 : std::stoi(it->second);
}

// ---- Modes -------------------------------------------------------------------------------------

struct ModeValues
{
    std::string path;
    int64_t number;
    std::map<int, std::vector<int32_t>> values;
};

void Collect(const Node& values, std::map<int, std::vector<int32_t>>& into)
{
    for (const std::string& key : values.Keys()) {
        if (key == "comment")
            continue;
        Node v = values.Get(key.c_str());
        if (v.IsNumber() || v.IsArray()) {
            int id = std::stoi(key);
            // The first value stored for an id stays, so the order of the Collect calls sets which
            // source wins. Members that are neither numbers nor arrays are passed over.
            if (!into.count(id))
                into[id] = v.Ints();
        }
    }
}

Node ItemOf(const Node& index, const char* list, int number)
{
    // Finds an item by its "index" member, not by its place in the list. No return follows the
    // last line, which relies on Fail not coming back.
    Node items = index.Get(list);
    for (size_t i = 0; i < items.Size(); ++i)
        if (items.At(i).Get("index").Int(0, INT32_MAX) == number)
            return items.At(i);
    index.Get(list).Fail("no item " + std::to_string(number));
}

ModeValues Resolve(const Node& pmi, const Node& mode)
{
    // The mode's own values are collected first, then those of its halftone and its media. A
    // parameter set in several of them takes the mode's value, then the halftone's.
    ModeValues m{mode.path, mode.Get("number").Int(0, INT64_MAX), {}};
    if (mode.Has("values"))
        Collect(mode.Get("values"), m.values);
    // Item number 0 is "none": a custom mode takes that item from its base mode.
    for (const char* list : {"halftone", "media"}) {
        const int number = mode.Has(list) ? static_cast<int>(mode.Get(list).Int(0, INT32_MAX)) : 0;
        if (number != 0)
            Collect(ItemOf(pmi, list, number).Get("values"), m.values);
    }
    return m;
}

// For parameters that must have exactly one value; a missing one and a list of several are both
// refused, with the mode's path.
int One(const ModeValues& m, int id)
{
    auto it = m.values.find(id);
    if (it == m.values.end() || it->second.size() != 1)
        throw KitError(m.path, "the tone resource needs one value of parameter " + std::to_string(id));
    return it->second[0];
}

// What CheckModes has to know of a resource without reading its bytes. inkSet, inks and cdbg are
// filled for LUTs only.
struct ResourceInfo
{
    std::string kind;
    std::string path;
    int inkSet = -1; // LUT
    std::vector<int> inks;
    std::vector<int> cdbg;
};

// What the tone library reads of a mode: the printer ink list (786), the output ink list (1596) and
// the source ink list (518) are the engine's output colours of the ink set (1569), in its count; an
// ink-direct input type (1577) is 100 + that count; white print (1597 = 1) needs the W ink and never meets a
// spot-colour table (the user kernels would take every pixel and print no white).
void CheckToneParameters(const ModeValues& m, bool spotTable)
{
    // An absent parameter reads as an empty list. The checks of 1596, 518, 1577 and 1597 skip
    // empty lists, so those may be left out; 786 may not, as its count must match the ink set.
    auto list = [&](int id) {
        auto it = m.values.find(id);
        return it == m.values.end() ? std::vector<int32_t>{} : it->second;
    };
    const std::string what = "mode " + std::to_string(m.number) + ": ";
    const int inkSet = One(m, 1569);
    auto order = kLutOrder.find(inkSet);
    if (order == kLutOrder.end())
        throw KitError(m.path, what + "ink set " + std::to_string(inkSet) + " is not known to the kit");
    const std::vector<int32_t> printer = list(786), output = list(1596);
    // Only the number of inks is compared with the ink set, not the codes.
    if (printer.size() != order->second.size())
        throw KitError(m.path, what + "parameter 786 lists " + std::to_string(printer.size()) +
                                   " inks, the engine writes " + std::to_string(order->second.size()));
    if (!output.empty() && output != printer)
        throw KitError(m.path, what + "parameter 1596 differs from parameter 786");
    // The conversions' ink groups expand from the source list: every source ink must be printed.
    const std::vector<int32_t> source = list(518);
    if (!source.empty() && source != printer)
        throw KitError(m.path, what + "parameter 518 differs from parameter 786");
    const std::vector<int32_t> direct = list(1577);
    // Four printer inks call for 104.
    if (!direct.empty() && direct[0] != 100 + static_cast<int>(printer.size()))
        throw KitError(m.path, what + "parameter 1577 must be 100 + the ink count");
    const std::vector<int32_t> white = list(1597);
    if (!white.empty() && white[0] == 1) {
        // The table can come in two ways: through the caller's flag, for one set by an override,
        // or through a value of 1587 in the mode itself.
        if (spotTable || !list(1587).empty())
            throw KitError(m.path, what + "white print (1597 = 1) cannot take a spot-colour table (1587)");
        if (std::find(order->second.begin(), order->second.end(), 16) == order->second.end())
            throw KitError(m.path, what + "white print (1597 = 1) needs an ink set with the W ink");
    }
}

// The job's colour adjustment goes to the engine, which takes brightness, contrast, saturation and the
// three strengths (1537..1542) in -50..50 and the gamma (1543) as -1 (the LUT's gamma) or 50..300: their
// range checks and defaults, and those of their per-mode overrides, admit no other value.
void CheckColourAdjustParameters(const Node& pmi)
{
    struct Adjust
    {
        int32_t id;
        const char* name;
        bool lutGamma; // -1 stands for the LUT's gamma
        int32_t lo, hi;
        const char* takes;
    };
    static const Adjust kAdjusts[] = {
        {1537, "brightness", false, -50, 50, "-50..50"},
        {1538, "contrast", false, -50, 50, "-50..50"},
        {1539, "saturation", false, -50, 50, "-50..50"},
        {1540, "R strength", false, -50, 50, "-50..50"},
        {1541, "G strength", false, -50, 50, "-50..50"},
        {1542, "B strength", false, -50, 50, "-50..50"},
        {1543, "gamma", true, kGammaMin, kGammaMax, "-1 and 50..300"},
    };
    auto check = [&](const Node& p, const Adjust& a) {
        auto fits = [&](int32_t lo, int32_t hi) {
            // -1 is accepted only as a range of its own. A gamma range of -1..300 is refused,
            // because it would also admit 0..49.
            return (a.lutGamma && lo == -1 && hi == -1) || (lo >= a.lo && hi <= a.hi);
        };
        const std::string what = "parameter " + std::to_string(a.id) + " (" + a.name + ")";
        const std::string refusal = what + ": the tone engine takes only " + a.takes;
        // A parameter without a range check is refused outright, as nothing would then hold its
        // values within the limits.
        if (!p.Has("check") || p.Get("check").Str() != "range" || !p.Has("ranges"))
            p.Fail(what + " needs a range check within " + a.takes + ", the values the tone engine takes");
        Node ranges = p.Get("ranges");
        for (size_t i = 0; i < ranges.Size(); ++i) {
            const std::vector<int32_t> r = ranges.At(i).Ints();
            if (r.size() != 2 || r[0] > r[1] || !fits(r[0], r[1]))
                ranges.At(i).Fail(refusal);
        }
        if (p.Has("default")) {
            const int32_t d = p.Get("default").Int32();
            // A default is tested as a range of one value, so the gamma may default to -1.
            if (!fits(d, d))
                p.Get("default").Fail(refusal);
        }
    };
    auto checkAll = [&](const Node& p) {
        const int32_t id = p.Get("id").Int32();
        // Parameters with other ids match no row and pass without a check.
        for (const Adjust& a : kAdjusts)
            if (a.id == id)
                check(p, a);
    };
    Node params = pmi.Get("parameters");
    for (size_t i = 0; i < params.Size(); ++i)
        checkAll(params.At(i));
    if (pmi.Has("overrides"))
        for (size_t i = 0; i < pmi.Get("overrides").Size(); ++i)
            checkAll(pmi.Get("overrides").At(i));
}

// Every mode x intent x sub-type finds exactly one record, and the record's resources exist and fit.
void CheckModes(const std::vector<ModeValues>& modes, const Index& idx, const std::vector<int>& subTypes,
                const std::map<int, ResourceInfo>& resources, const std::string& where)
{
    for (const ModeValues& m : modes) {
        // One throws unless each of these has exactly one value, so the comparisons below work
        // with plain numbers.
        const int media = One(m, 1559), ht = One(m, 1536), hres = One(m, 1566), vres = One(m, 1567);
        const int bits = One(m, 1568), inkSet = One(m, 1569);
        auto intents = m.values.find(1570);
        if (intents == m.values.end() || intents->second.empty())
            throw KitError(m.path, "the tone resource needs the intents of parameter 1570");
        for (int intent : intents->second)
            for (int sub : subTypes) {
                std::vector<size_t> hits;
                for (size_t i = 0; i < idx.records.size(); ++i) {
                    const Record& r = idx.records[i];
                    auto name = [&](const char* key) {
                        auto it = r.find(key);
                        return it == r.end() ? "" : it->second;
                    };
                    // The position of the document type in its list is the intent number. Ink set
                    // 0 uses the mono list, the others the colour list.
                    const int doc = Position(inkSet != 0 ? idx.docColor : idx.docMono, name("DocType"));
                    // The media base is added, so the result compares directly with parameter
                    // 1559.
                    int mediaIndex = Position(idx.media, name("media"), idx.mediaBase);
                    if (mediaIndex == media && doc == intent && NumberField(r, "subType") == sub &&
                        Position(idx.halftones, name("Halftone")) == ht && NumberField(r, "H-RES") == hres &&
                        NumberField(r, "V-RES") == vres && NumberField(r, "OUT_BIT") == bits)
                        hits.push_back(i);
                }
                const std::string what = where + ": mode " + std::to_string(m.number) + ", intent " +
                                         std::to_string(intent) + ", sub-type " + std::to_string(sub);
                // No match would leave the combination without resources, and two would make the
                // choice ambiguous; both are errors.
                if (hits.size() != 1)
                    throw KitError(m.path,
                                   what + " matches " + std::to_string(hits.size()) + " records, not one");
                const Record& r = idx.records[hits[0]];
                const std::string& rp = idx.recordPaths[hits[0]];
                auto need = [&](const char* key, const char* kind, bool optional) {
                    // Returns the id in the column once a resource of the wanted kind is found
                    // under it. An optional column may only be empty: an id that is given must
                    // still exist.
                    int id = NumberField(r, key);
                    if (id < 0 && optional)
                        return id;
                    auto it = resources.find(id);
                    if (it == resources.end() || it->second.kind != kind)
                        throw KitError(rp + "." + key,
                                       what + ": no " + kind + " resource " + std::to_string(id));
                    return id;
                };
                const int lut = need("CMM-ID", "lut", false);
                // A positive SMB-ID takes the place of the colour and mono columns, which are then
                // not looked at.
                if (NumberField(r, "SMB-ID") > 0)
                    need("SMB-ID", "sml", false);
                else
                    need(inkSet != 0 ? "cSMB-ID" : "mSMB-ID", "sml", false);
                need("INK-ID", "rate", true);
                int sw = NumberField(r, "ubec_dither");
                // Unlike the other columns this one accepts three kinds, so it does not go through
                // `need`.
                if (!resources.count(sw) ||
                    (resources.at(sw).kind != "dither_switch" && resources.at(sw).kind != "dither" &&
                     resources.at(sw).kind != "dither_ubec"))
                    throw KitError(rp + ".ubec_dither", what + ": no dither resource " + std::to_string(sw));
                need("ubec_vinfo", "dither_offset", false);
                const ResourceInfo& l = resources.at(lut);
                auto order = kLutOrder.find(inkSet);
                // Ink codes are compared, not ink set numbers. A LUT made for ink set 1 also
                // serves 5, 11 and 26, which have the same order.
                if (order == kLutOrder.end() || l.inks != order->second)
                    throw KitError(rp + ".CMM-ID",
                                   what + ": the LUT's ink codes are not the LUT order of ink set " +
                                       std::to_string(inkSet));
                const int dg0 = NumberField(r, inkSet != 0 ? "cDbG0" : "mDbg0");
                const int dg255 = NumberField(r, inkSet != 0 ? "cDbG255" : "mDbg255");
                if (dg0 != l.cdbg[0] || dg255 != l.cdbg[1])
                    throw KitError(rp, what + ": the double-gamma values differ from the LUT's");
            }
    }
}

// Resources in the order of the description, which is the order they are written in, and what the
// checks need of them by id.
struct Built
{
    std::vector<std::pair<int, std::vector<unsigned char>>> entries;
    std::map<int, ResourceInfo> info;
};

Built BuildResources(const Node& list)
{
    Built b;
    for (size_t i = 0; i < list.Size(); ++i) {
        Node r = list.At(i);
        // Ids start at 1 because BuildFile stores the index under 0 in the same directory.
        const int id = static_cast<int>(r.Get("id").Int(1, INT32_MAX));
        if (b.info.count(id))
            r.Get("id").Fail("another resource has this id");
        ResourceInfo info;
        info.kind = r.Get("kind").Str();
        info.path = r.path;
        if (info.kind == "lut") {
            info.inkSet = static_cast<int>(r.Get("ink_set").Int(0, 255));
            // An unknown ink set gives an empty list here instead of an error; BuildToneResource
            // below then refuses it with the proper message.
            info.inks = r.Has("inks")
                            ? IntList(r.Get("inks"), 0, 254)
                            : (kLutOrder.count(info.inkSet) ? kLutOrder.at(info.inkSet) : std::vector<int>{});
            info.cdbg = IntList(r.Get("cdbg"), 0, 65535);
        }
        b.entries.emplace_back(id, BuildToneResource(r));
        b.info[id] = info;
    }
    return b;
}

std::vector<unsigned char> BuildFile(const Built& built, const Index* index, const Node* reduction,
                                     int32_t modelCode)
{
    // Shared by the main file and the override files. A null index or reduction leaves that part
    // out; the three identifying entries are written either way.
    TdffBuilder doc;
    doc.Text({kSignatureTag}, "JAR");
    doc.Ints({kVersionTag}, {1, 0}, TDFF_TYPE_UINT16);
    doc.Ints({kModelCodeTag}, {modelCode}, TDFF_TYPE_UINT32);
    if (index)
        doc.Bytes({kResourceDir, 0}, 99, std::vector<unsigned char>(index->text.begin(), index->text.end()));
    for (const auto& e : built.entries)
        doc.Bytes({kResourceDir, e.first}, 99, e.second);
    if (reduction)
        doc.Bytes({kReductionDir, 0}, 99, BuildReduction(*reduction));
    return doc.Save();
}

std::string PathOf(const Node& ini)
{
    std::string p = ini.Get("paths").Get("HR").Str();
    if (p.rfind("./", 0) == 0)
        p = p.substr(2);
    // Checked after a leading "./" is taken off, so the name may be given with or without it.
    if (!IsPlainName(p))
        ini.Get("paths").Get("HR").Fail("the tone resource must be a file of the model folder (\"./name\")");
    return p;
}

} // namespace

// Builds the bytes of one resource by kind and then applies the storage form; without "form" it is
// plain. "compressed" works for every kind, "blob" only for a LUT.
std::vector<unsigned char> BuildToneResource(const Node& r)
{
    const std::string kind = r.Get("kind").Str();
    const std::string form = r.Has("form") ? r.Get("form").Str() : "plain";
    if (form != "plain" && form != "compressed" && form != "blob")
        r.Get("form").Fail("plain, compressed or blob");
    if (form == "blob" && kind != "lut")
        r.Get("form").Fail("only a LUT is stored as a LUT blob");
    std::vector<unsigned char> bytes;
    if (kind == "lut") {
        LutBytes lut = BuildLut(r);
        // Returns early, because the blob form needs the place of the node block, which the plain
        // bytes no longer carry.
        if (form == "blob")
            return CompressLutBlob(lut.bytes, lut.nodeOffset, lut.nodeBytes, lut.inks);
        bytes = std::move(lut.bytes);
    } else if (kind == "sml") {
        bytes = BuildSml(r);
    } else if (kind == "rate") {
        bytes = BuildRate(r);
    } else if (kind == "config") {
        bytes = BuildConfig(r);
    } else if (kind == "dither_switch") {
        bytes = BuildDitherSwitch(r);
    } else if (kind == "dither") {
        bytes = BuildDither(r);
    } else if (kind == "dither_ubec") {
        bytes = BuildUbecDither(r);
    } else if (kind == "dither_offset") {
        bytes = BuildDitherOffset(r);
    } else {
        r.Get("kind").Fail("lut, sml, rate, config, dither_switch, dither, dither_ubec or dither_offset");
    }
    return form == "compressed" ? CompressToneResource(bytes) : bytes;
}

// Gives ToneDitherWriter.cpp the row-pair ranks, so generated matrices of both dither kinds share
// one order. The size must be a power of two.
std::vector<int> GeneratedRanks(int size)
{
    return RowPairRanks(size);
}

std::vector<unsigned char> BuildLut4D(int grid, const std::vector<int>& inks, size_t* nodeOffset,
                                      size_t* nodeBytes)
{
    picojson::array inkArray;
    for (int c : inks)
        inkArray.push_back(picojson::value(static_cast<double>(c)));
    picojson::object o;
    // Five inks select ink set 34 and any other count ink set 1. As BuildLut compares the codes,
    // `inks` must be 1, 2, 3, 0, with 16 added for five.
    o["ink_set"] = picojson::value(inks.size() == 5 ? 34.0 : 1.0);
    o["dim"] = picojson::value(4.0);
    o["grid"] = picojson::value(static_cast<double>(grid));
    o["cdbg"] = picojson::value(picojson::array{picojson::value(2200.0), picojson::value(1800.0)});
    o["mdbg"] = o["cdbg"];
    o["gama"] = picojson::value(220.0);
    o["inks"] = picojson::value(inkArray);
    picojson::value v(o);
    // Runs the normal builder on a description made here, so the same checks apply. The node
    // points at `v`, which has to live through the call.
    LutBytes lut = BuildLut(Node{&v, "lut"});
    if (nodeOffset)
        *nodeOffset = lut.nodeOffset;
    if (nodeBytes)
        *nodeBytes = lut.nodeBytes;
    return lut.bytes;
}

void WriteToneTables(const Node& model, std::vector<OutputFile>& out)
{
    Node tone = model.Get("tone");
    tone.Only({"index", "sub_types", "resources", "reduction", "overrides"});
    // Builds and checks the main file before adding it to `out`, then does the same for each
    // custom-media override. Errors are thrown, so a file is added only after its own checks have
    // passed.
    const std::string file = PathOf(model.Get("ini"));
    std::vector<int> subTypes =
        tone.Has("sub_types") ? IntList(tone.Get("sub_types"), 0, INT32_MAX) : std::vector<int>{0};

    Node pmi = model.Get("print_mode_index");
    Index index = BuildIndex(tone.Get("index"));
    Built main = BuildResources(tone.Get("resources"));
    std::vector<ModeValues> modes;
    std::map<int64_t, ModeValues> byNumber;
    for (size_t i = 0; i < pmi.Get("modes").Size(); ++i) {
        modes.push_back(Resolve(pmi, pmi.Get("modes").At(i)));
        // Later used to find the base of a custom mode. The colour and tone checks run on the
        // modes before any file is written.
        byNumber[modes.back().number] = modes.back();
    }
    CheckColourAdjustParameters(pmi);
    CheckModes(modes, index, subTypes, main.info, "tone.index");
    for (const ModeValues& m : modes)
        CheckToneParameters(m, false);
    // Custom-media modes: their values over their base mode's, and a spot table set by an override.
    if (model.Has("custom_media_index")) {
        Node cmi = model.Get("custom_media_index");
        std::set<int64_t> spot;
        if (cmi.Has("overrides"))
            for (size_t i = 0; i < cmi.Get("overrides").Size(); ++i) {
                Node o = cmi.Get("overrides").At(i);
                // Collects the custom modes for which an override sets parameter 1587, since that
                // value does not show among the mode's own.
                if (o.Get("id").Int(0, INT32_MAX) == 1587)
                    spot.insert(o.Get("mode").Int(0, INT64_MAX));
            }
        for (size_t i = 0; i < cmi.Get("modes").Size(); ++i) {
            Node cm = cmi.Get("modes").At(i);
            ModeValues custom = Resolve(pmi, cm);
            auto base = byNumber.find(cm.Get("base").Int(0, INT64_MAX));
            // A custom mode whose base is not a main mode is passed over here; if it also has an
            // override file, the loop further down refuses it.
            if (base == byNumber.end())
                continue;
            for (const auto& kv : base->second.values)
                custom.values.insert(kv);
            CheckToneParameters(custom, spot.count(custom.number) != 0);
        }
    }
    Node reduction = tone.Get("reduction");
    const int32_t modelCode = static_cast<int32_t>(pmi.Get("model_code").Int(0, INT32_MAX));
    // The main file alone gets both the index and the reduction table.
    out.push_back({file, BuildFile(main, &index, &reduction, modelCode)});

    if (!tone.Has("overrides"))
        return;
    Node overrides = tone.Get("overrides");
    if (!model.Has("custom_media_index"))
        overrides.Fail("custom-media overrides need the custom-media index");
    Node cmi = model.Get("custom_media_index");
    const std::string folder = cmi.Get("folder").Str();
    for (size_t i = 0; i < overrides.Size(); ++i) {
        Node o = overrides.At(i);
        o.Only({"mode", "index", "resources"});
        const int64_t number = o.Get("mode").Int(100000001, INT32_MAX);
        // The custom mode: its own values over its base mode's.
        const Node* mode = nullptr;
        Node cmodes = cmi.Get("modes");
        // Starts with a null value, which after the loop still means that no mode has this number.
        // `mode` points at this object, so it must outlive the uses below.
        Node found{nullptr, ""};
        for (size_t k = 0; k < cmodes.Size(); ++k)
            if (cmodes.At(k).Get("number").Int(0, INT64_MAX) == number)
                found = cmodes.At(k);
        if (!found.value)
            o.Get("mode").Fail("not a mode of the custom-media index");
        mode = &found;
        ModeValues custom = Resolve(pmi, *mode);
        auto base = byNumber.find(mode->Get("base").Int(0, INT64_MAX));
        if (base == byNumber.end())
            mode->Get("base").Fail("not a main mode");
        for (const auto& kv : base->second.values)
            custom.values.insert(kv);
        Built own = o.Has("resources") ? BuildResources(o.Get("resources")) : Built{};
        std::unique_ptr<Index> ownIndex;
        if (o.Has("index"))
            ownIndex = std::make_unique<Index>(BuildIndex(o.Get("index")));
        // The override's own index counts as one of the ten.
        const size_t replaced = own.entries.size() + (ownIndex ? 1 : 0);
        if (replaced > 10)
            o.Fail("an override file replaces at most 10 resources");
        // The main resources overlaid with the override's own: an id in both means the override's.
        // An override may therefore refer to main resources it does not replace.
        std::map<int, ResourceInfo> visible = main.info;
        for (const auto& kv : own.info)
            visible[kv.first] = kv.second;
        // Without an index of its own the override is checked against the main one, so replaced
        // resources must still fit the main records.
        CheckModes({custom}, ownIndex ? *ownIndex : index, subTypes, visible, o.path);
        // Holds only what the override brings: its own resources, its own index if there is one
        // and no reduction table. Mode 100000001 gets the name qxmc_rsp100000001.tdf in the
        // custom-media folder.
        out.push_back({folder + "/qxmc_rsp" + std::to_string(number) + ".tdf",
                       BuildFile(own, ownIndex.get(), nullptr, modelCode)});
    }
}

} // namespace modelkit
