// Random pages over random combinations of the pass-weave engine's switches, drawn from a byte string
// (a fixed seed in the suite, any input of the fuzz target), and the check of one drawn case through
// the module interface: every raster of every ink printed once, or the page refused with a listed code.
#pragma once

#include "passweave/Icm.h"
#include "passweave/Mle.h"
#include "passweave/Schedule.h"

#include "EngineFixture.h"
#include "GroupKit.h"
#include "HeadSwitchKit.h"
#include "PassWeaveKit.h"
#include "WeaveModelChecks.h"

#include "ModelKit.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace wltest {

// Choices read from bytes; past their end every choice is its lowest value, so a short input is a
// plain case and every input is a valid one.
class Choices
{
public:
    Choices(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    // A value in [lo, hi]. Each draw takes the next bytes: two draws in one expression whose operands are
    // unsequenced (a call's arguments, the operands of +) are drawn in an order the compiler chooses, so the
    // generators draw them one by one, in the order the suite's cases were first drawn in (the last
    // operand first), and a case is the same whatever compiler built the kit.
    int Pick(int lo, int hi)
    {
        if (hi <= lo)
            return lo;
        const auto span = static_cast<std::uint32_t>(hi - lo) + 1;
        std::uint32_t v = Byte();
        if (span > 256)
            v = v << 8 | Byte();
        return lo + static_cast<int>(v % span);
    }
    bool Chance(int percent) { return Pick(0, 99) >= 100 - percent; }
    std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// The bytes of a fixed seed: the suite's cases and the fuzz target's seed files.
inline std::vector<std::uint8_t> SeedBytes(unsigned seed, std::size_t n = 160)
{
    std::mt19937 rng(seed);
    std::vector<std::uint8_t> b(n);
    for (std::uint8_t& x : b)
        x = static_cast<std::uint8_t>(rng());
    return b;
}

// How the reader reads a pass-weave stream of a page.
struct PassReading
{
    int inks = 1;
    int bits = 1;
    std::int32_t hSize = 4;
    int pitch = 1;
    std::int32_t monoShift = 0;    // the monochrome column's place above the head position
    std::map<int, SubBlock> split; // row blocks while the monochrome selection is on
    bool splitWhileMono = true;    // else the split map holds throughout (the blocks of further heads)
    std::map<int, std::int32_t> colourOffsets;
    std::int32_t left = 0;    // the page origin: every dot lands that many pixels right
    int repeat = 1;           // the repeat factor: pixel x of a block line lands x x repeat right of it
    std::vector<int> colours; // the colour each page ink prints under (0, 1, ... when empty)
    std::map<int, std::vector<MemberLines>> members; // group blocks cut into their member inks, in the
                                                     // group's print order
};

// The ink each group's block prints while it is the monochrome column: a group prints its members in
// order, each from where the one before stopped, and the column's nozzles are one layer's, so all of them
// go to the group's first member on the page.
inline std::map<int, int> ColumnInks(const PassReading& r)
{
    std::map<int, int> column;
    for (const auto& [colour, lines] : r.members)
        for (const MemberLines& m : lines)
            if (!column.count(colour) &&
                std::find(r.colours.begin(), r.colours.end(), m.ink) != r.colours.end())
                column[colour] = m.ink;
    return column;
}

// The model with blank skipping and head switching off: their source flag bits cleared (every paper
// source's) and the switch record left out, everything else as it was.
inline std::string SwitchesOff(std::string json)
{
    const std::string flags = R"("source_flags": [)";
    for (std::size_t at = json.find(flags); at != std::string::npos; at = json.find(flags, at + 1)) {
        std::size_t p = at + flags.size();
        std::string list;
        for (std::size_t end = json.find(']', p); p < end;) {
            const std::size_t stop = std::min(json.find(',', p), end);
            const int v = std::stoi(json.substr(p, stop - p)) & ~(1 | 1024);
            list += (list.empty() ? "" : ", ") + std::to_string(v);
            p = stop == end ? end : stop + 1;
        }
        json.replace(at + flags.size(), json.find(']', at) - at - flags.size(), list);
    }
    if (const std::size_t at = json.find(R"("switch_record": {)"); at != std::string::npos) {
        const std::size_t comma = json.rfind(',', at);
        json.erase(comma, json.find('}', at) + 1 - comma);
    }
    return json;
}

// The stream read as the reading says.
inline PrintedPage ReadWith(const std::vector<Chunk>& chunks, const PassReading& r)
{
    return ReadPassWeave(r.members.empty() ? chunks : MemberBlocks(chunks, r.members, ColumnInks(r)), 0,
                         r.pitch, r.repeat, r.split, r.monoShift, r.splitWhileMono, r.colourOffsets);
}

// The reading of the page woven with head switching off: split heads print their row blocks throughout.
inline PassReading WithoutSwitching(PassReading r)
{
    r.splitWhileMono = false;
    r.monoShift = 0;
    return r;
}

// "" when a page woven with the switches on and off prints the same dots, else the rasters where the two
// differ.
inline std::string DotsDiffer(const std::vector<Chunk>& on, const std::vector<Chunk>& off,
                              const PassReading& r)
{
    return DotDifferences(Trimmed(ReadWith(on, r)), Trimmed(ReadWith(off, WithoutSwitching(r))));
}

// "" when the page as read prints every raster of every ink of the page once and the head never moves
// back, else what went wrong.
inline std::string PrintFaults(const PrintedPage& printed, const std::vector<std::uint8_t>& page,
                               const PassReading& r)
{
    std::string out;
    if (!printed.errors.empty())
        out += "reader: " + printed.errors.front() + "\n";
    if (printed.twice)
        out += std::to_string(printed.twice) + " dots printed twice\n";
    // The first move places the head at the first pass, which stands above the page when the logic starts
    // before it.
    std::int32_t at = 0;
    for (std::size_t i = 0; i < printed.moves.size(); ++i) {
        if (printed.moves[i] < 0 && i > 0) {
            out += "move " + std::to_string(i) + " back by " + std::to_string(-printed.moves[i]) + " from " +
                   std::to_string(at) + "\n";
            break;
        }
        at += printed.moves[i];
    }
    std::vector<int> colours = r.colours;
    for (int i = static_cast<int>(colours.size()); i < r.inks; ++i)
        colours.push_back(i);
    auto want = InputDots(page, r.inks, r.hSize, r.bits, colours);
    for (auto& [ink, rows] : want)
        for (auto& [raster, row] : rows)
            row.insert(row.begin(), static_cast<std::size_t>(r.left), 0);
    return out + DotDifferences(Trimmed(printed), want);
}

inline std::string PrintFaults(const std::vector<Chunk>& chunks, const std::vector<std::uint8_t>& page,
                               const PassReading& r)
{
    return PrintFaults(ReadWith(chunks, r), page, r);
}

// What the auto-bottom range of a drawn model follows from: the normal weave of the page's first
// schedule, the head and the range's resource values.
struct BottomModel
{
    bool on = false;
    int family = 0;          // 0 band (no footer), 1 footer logic, 2 fixed transport, 3 overlapping passes
    int pitch = 1;           // the logic's nozzle pitch
    int headNozzles = 8;     // the head's height in nozzles (heads less their overlaps)
    std::vector<int> feeds;  // the steps of the last normal (or normal-overlap) layer, starting at 0
    std::vector<int> firsts; // their first nozzles
    std::int32_t bottomLength = 0; // in length units
    int lengthUnit = 720;
    int vResolution = 720;
    std::int32_t range = 0;           // auto_bottom_range
    bool firstPassOnly = false;       // unit flag bit 1
    std::vector<int> inkOffsets;      // the resource nozzle offsets of the page's inks
    bool lowerFooter = false;         // slot 3's logic has a footer layer
    int lowerStart = 0, lowerEnd = 0; // its start and end
    int startOffset = 0;              // the logic's start above the page
    int transportCycle = 6;           // fixed transport: pattern B's cycle, and the normal weave's last
    int transportLast = 6;            // feed the anchor counts (0 with logic flag 0x04 or 0x40)
};

// One drawn case: the model, the page and how the reader reads the stream.
struct CombinationCase
{
    std::string json;
    std::string summary;            // the switches drawn
    std::int32_t length = 0;        // the job's page length
    int paperSource = 0;            // 3: continuous paper
    std::vector<std::uint8_t> page; // lines of all inks, ink i at i x hSize
    int perRecord = 1;              // lines handed to the engine in one raster record (1 or 2)
    std::vector<std::int8_t> codes;
    PassReading read;
    std::string combination; // the weave, ink offsets and head switching drawn, for the refusal counts
    std::vector<std::string> switches; // the other switches drawn
    int span = 8;                      // the feed cycle's span
    int firstPart = 0;                 // the top rasters no pass prints whole, left blank
    bool arcMoves = false;             // arc moves other than the plain ones
    bool longMono = false;             // the page holds a long stretch of the monochrome ink alone
    bool splitHeads = false;           // split heads: with head switching on, colour prints whole heads
    std::string plainJson;             // then the model without the arc switch
    BottomModel bottom;
};

// The auto-bottom range the model gives at its page length, read from the model alone: 0 and the
// range, or the code that refuses it.
struct BottomRange
{
    std::int32_t code = 0;
    std::int64_t start = 0, length = 0;
};

inline std::int64_t CeilDiv(std::int64_t a, std::int64_t b)
{
    return a / b + (a % b != 0 && (a < 0) == (b < 0) ? 1 : 0);
}

inline BottomRange ReadBottomRange(const CombinationCase& k)
{
    const BottomModel& b = k.bottom;
    BottomRange out;
    // Counted from the logic's start, S lines above the page.
    const std::int64_t S = b.startOffset, L = k.length + S, P = b.pitch;
    const auto steps = static_cast<std::int64_t>(b.feeds.size());
    std::int64_t cycle = 0;
    for (int f : b.feeds)
        cycle += f;
    // The normal section's passes: every pass up to the layer's end, which a footer or fixed-transport
    // weave anchors to the page end; without them, the passes whose first nozzle lies on the page.
    std::int64_t passes = 0;
    const int spread = *std::max_element(b.inkOffsets.begin(), b.inkOffsets.end()) -
                       *std::min_element(b.inkOffsets.begin(), b.inkOffsets.end());
    auto position = [&](std::int64_t p) {
        std::int64_t at = (p / steps) * cycle;
        for (std::int64_t i = 0; i < p % steps; ++i)
            at += b.feeds[static_cast<std::size_t>(i)];
        return at;
    };
    if (b.family == 1 || b.family == 2) {
        std::int64_t last = 0;
        if (b.family == 1) {
            // Normal end N + 1 above the anchor; the footer starts N above the page end, fed N a cycle.
            const std::int64_t N = cycle;
            const std::int64_t anchor = (L - N) % N;
            last = L - anchor - N - 1;
        } else {
            // Normal end 20 above the fixed-transport anchor: pattern B's cycle from the page end less
            // 16, plus the normal weave's last feed.
            const std::int64_t d = (b.transportLast + L - 16) % b.transportCycle;
            last = L - d - 20;
        }
        while (position(passes) <= last)
            ++passes;
    } else {
        // Counted for the ink placed lowest, whose rasters the last passes print.
        while (position(passes) + P * b.firsts[static_cast<std::size_t>(passes % steps)] - spread < L)
            ++passes;
    }
    const std::int64_t end = CeilDiv(std::int64_t{b.vResolution} * b.bottomLength, b.lengthUnit) + L;
    std::int64_t rangeEnd = 0;
    if (b.range != 0)
        rangeEnd = b.range + end;
    else if (b.lowerFooter)
        rangeEnd = b.lowerStart + end - std::min(b.lowerEnd, 0);
    else
        rangeEnd = -32768 + end;
    std::int64_t pos = 0;
    if (b.firstPassOnly) {
        pos = P * b.firsts[0];
    } else {
        const std::int64_t limit = end - (b.headNozzles - 1) * P;
        if (limit < 0) {
            out.code = 245;
            return out;
        }
        std::int64_t walked = (limit / cycle) * steps;
        pos = position(walked);
        while (pos < limit)
            pos = position(++walked);
        pos += P * b.firsts[static_cast<std::size_t>(walked % steps)];
        if (walked >= passes) {
            out.code = 240;
            return out;
        }
    }
    out.start = pos - S - spread;
    out.length = rangeEnd - pos;
    return out;
}

// Blanks the rasters of the first part of the first pass, which no pass completes.
inline void ClearTop(CombinationCase& k)
{
    const std::size_t bytes = static_cast<std::size_t>(k.firstPart) * k.read.inks * k.read.hSize;
    std::fill(k.page.begin(), k.page.begin() + std::min(k.page.size(), bytes), 0);
}

// Reads each ink at its nozzle offset less the smallest one, where the engine places it.
inline void ReadAtInkOffsets(PassReading& read, const std::vector<int>& offsets)
{
    const int least = *std::min_element(offsets.begin(), offsets.end());
    for (std::size_t i = 0; i < offsets.size(); ++i)
        if (offsets[i] != least)
            read.colourOffsets[static_cast<int>(i)] = least - offsets[i];
}

// The case of a model whose page inks 0, 1, ... lie at the given nozzle offsets (mir_entry_num 1), lines
// of hSize bytes an ink; the reader reads each ink at its offset. Its length and page are the caller's.
inline CombinationCase InkOffsetCase(ModelSpec m, const std::vector<int>& offsets, std::int32_t hSize)
{
    CombinationCase k;
    std::string codes, values;
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        codes += (i ? ", " : "") + std::to_string(i);
        values += (i ? ", " : "") + std::to_string(offsets[i]);
        k.codes.push_back(static_cast<std::int8_t>(i));
    }
    m.inkCodes = "[" + codes + "]";
    if (std::any_of(offsets.begin(), offsets.end(), [](int o) { return o != 0; }))
        m.unitExtra += R"(, "ink_nozzle_offsets": [)" + values + "]";
    k.json = WithMirEntries(ModelJson(m), 1);
    k.read.inks = static_cast<int>(offsets.size());
    k.read.hSize = hSize;
    ReadAtInkOffsets(k.read, offsets);
    return k;
}

// Normal passes of 8 nozzles fed 6 whose nozzles 0-1 (kind 3) and 6-7 (kind 4) are the two parts of the
// rasters each pass shares with the next, dummy passes fed 6, fixed-transport passes of 8 nozzles fed 2
// (the kind-12 layer's ranges ending at 2, 8, 8) and a footer fed 2. Pattern B is one entry {cycle,
// remainder flag, shift f, fixed phase}: its third value f moves the fixed-transport layers by f rasters
// against the normal grid; the worked cycle is the normal feed. Rasters 0-1, the first part of the first
// pass, are printed by no pass.
inline std::string TransportLogic(int flags, int f, int cycle = 6, int remainder = 0, int phase = 0)
{
    const auto n = [](int v) { return std::to_string(v); };
    return R"("nozzle_pitch": 1, "logic_flags": )" + n(flags) + R"(, "pattern_a": [[6], [0], [0], [0]], )" +
           R"("pattern_b": [[)" + n(cycle) + "], [" + n(remainder) + "], [" + n(f) + "], [" + n(phase) +
           R"(]], "layers": [
        {"kind": 1, "start": 0, "end": -20, "feeds": [6], "ranges": [[0, 8]]},
        {"kind": 2, "start": -8, "end": -1, "feeds": [2], "ranges": [[0, 8]]},
        {"kind": 10, "start": -16, "end": -9, "feeds": [2], "ranges": [[0, 8]], "pol": [0]},
        {"kind": 12, "start": -16, "end": -9, "feeds": [2, 2, 2], "ranges": [[0, 2], [0, 8], [0, 8]],
         "pol": [0, 0, 0]},
        {"kind": 3, "start": 0, "end": -20, "feeds": [6], "ranges": [[0, 2]], "pol": [0]},
        {"kind": 4, "start": 0, "end": -20, "feeds": [6], "ranges": [[6, 8]], "pol": [0]},
        {"kind": 5, "start": 0, "end": 100000, "feeds": [6], "ranges": [[0, 6]]}])";
}

// Normal passes of N nozzles at pitch 1 fed N, dummy passes fed N and a footer fed f over the last N
// rasters (its end `end` from the page end); with `nullPass` the first footer pass is a null pass.
inline std::string FooterLogic(int N, int f, int end, bool nullPass = false)
{
    const auto n = [](int v) { return std::to_string(v); };
    return R"("nozzle_pitch": 1, "pattern_a": [[)" + n(N) + R"(], [0], [0], [0]])" +
           (nullPass ? R"(, "null_passes": [[2, 0]])" : "") + R"(, "layers": [
        {"kind": 1, "start": 0, "end": )" +
           n(-N - 1) + R"(, "feeds": [)" + n(N) + R"(], "ranges": [[0, )" + n(N) + R"(]]},
        {"kind": 5, "start": 0, "end": 100000, "feeds": [)" +
           n(N) + R"(], "ranges": [[0, )" + n(N) + R"(]]},
        {"kind": 2, "start": )" +
           n(-N) + R"(, "end": )" + n(end) + R"(, "feeds": [)" + n(f) + R"(], "ranges": [[0, )" + n(N) +
           "]]}]";
}

// Normal passes of N nozzles at pitch 1 fed `feeds` in turn, each printing the rasters of its own feed
// (nozzles 0 up to the feed), dummy passes alike and a footer fed f over the last N rasters.
inline std::string StepFooterLogic(int N, const std::vector<int>& feeds, int f)
{
    const auto n = [](int v) { return std::to_string(v); };
    std::string steps, ranges;
    int cycle = 0;
    for (int feed : feeds) {
        steps += (steps.empty() ? "" : ", ") + n(feed);
        ranges += (ranges.empty() ? "[0, " : ", [0, ") + n(feed) + "]";
        cycle += feed;
    }
    const std::string normal = R"("feeds": [)" + steps + R"(], "ranges": [)" + ranges + "]}";
    return R"("nozzle_pitch": 1, "pattern_a": [[)" + n(cycle) + R"(], [0], [0], [0]], "layers": [
        {"kind": 1, "start": 0, "end": )" +
           n(-N - 1) + ", " + normal + R"(,
        {"kind": 5, "start": 0, "end": 100000, )" +
           normal + R"(,
        {"kind": 2, "start": )" +
           n(-N) + R"(, "end": -1, "feeds": [)" + n(f) + R"(], "ranges": [[0, )" + n(N) + "]]}]";
}

// The masks of the shared rasters of an overlapping weave: entry 0 for the passes' overlap (POL number 0,
// `width` rasters shared by consecutive passes), with two heads entry 1 for their overlap (POL number 1).
// Every kind masks the two parts of a raster with complementary patterns: fixed (A and its complement by
// part, or by pass parity), bitmap (its B half built as the complement of A on the rows the two parts
// read: a second part's row is moved down by the pattern height less the shared width), level rotation,
// threshold and cumulative rotation (B the complement of A), the pattern kinds read at no offset, the
// fixed offset of the reading table or the offset of the pass number. With 2-bit dots every pattern
// holds whole pixels. With `everyRow` a bitmap's B half is A's complement on every row and A's rows repeat
// with the period the height and the shared width share: parts that read their rows at other offsets (the
// fixed-transport passes' parts read the same row on both sides) complement as well.
struct MaskDraw
{
    std::string unit;   // unit fields
    std::string tables; // the model's tables
    std::string summary;
};

inline MaskDraw DrawMasks(Choices& c, int bits, int inks, int heads, const std::vector<int>& widths,
                          bool everyRow = false)
{
    const auto n = [](std::int64_t v) { return std::to_string(v); };
    std::mt19937 rng(static_cast<unsigned>(c.Pick(0, 65535)));
    // A byte whose 2-bit pixels are whole (00 or 11) with 2-bit dots.
    auto pixels = [&](std::uint8_t v) {
        if (bits == 1)
            return static_cast<int>(v);
        int out = 0;
        for (int i = 0; i < 4; ++i)
            out |= (v >> i & 1) ? 3 << (2 * i) : 0;
        return out;
    };
    // A 64-bit pattern as its two words (high first), in whole pixels.
    auto pattern = [&]() {
        std::uint64_t v = 0;
        for (int i = 0; i < 8; ++i)
            v = v << 8 | static_cast<std::uint64_t>(pixels(static_cast<std::uint8_t>(rng())));
        return n(static_cast<std::int32_t>(v >> 32)) + ", " + n(static_cast<std::int32_t>(v & 0xFFFFFFFFu));
    };
    auto join = [](const std::vector<std::string>& v) {
        std::string out;
        for (const std::string& x : v)
            out += (out.empty() ? "" : ", ") + x;
        return out;
    };
    MaskDraw d;
    std::vector<std::string> entries, bitmaps, matrices, words1;
    std::string words2, words3, shifts;
    bool reading = false;
    for (std::size_t e = 0; e < widths.size(); ++e) {
        const int w = widths[e];
        const int kind = c.Pick(0, 5);
        const int h = c.Pick(1, 4); // the pattern's pass count (height)
        const int read = kind >= 2 ? c.Pick(0, 2) : 0;
        const int readBits = read == 1 ? 0x2000 : read == 2 ? 0x8000 : 0;
        reading = reading || readBits != 0;
        const std::string sum[] = {"fixed", "fixed-parity", "bitmap", "level", "threshold", "cumulative"};
        d.summary += " " + sum[kind] + (read == 1 ? "+0x2000" : read == 2 ? "+0x8000" : "");
        if (kind <= 1) {
            entries.push_back(R"({"flags": )" + n(kind == 0 ? 32 : 16) + R"(, "n": 1, "values": [)" +
                              n(pixels(static_cast<std::uint8_t>(rng()))) + "]}");
        } else if (kind == 2) {
            const int rowLength = c.Pick(1, 8);
            const int width = 4 * c.Pick(1, 4);
            std::vector<std::vector<int>> a(static_cast<std::size_t>(h)), b(static_cast<std::size_t>(h));
            for (int r = 0; r < h; ++r)
                for (int k = 0; k < rowLength; ++k) {
                    a[static_cast<std::size_t>(r)].push_back(static_cast<std::uint8_t>(rng()));
                    b[static_cast<std::size_t>(r)].push_back(static_cast<std::uint8_t>(rng()));
                }
            // Entry 0's second parts read their row moved down by the height less the shared width.
            const int down = e == 0 ? std::max(h - w, 0) : 0;
            if (everyRow) {
                const int period = std::gcd(h, std::max(w, 1));
                for (int r = 0; r < h; ++r)
                    for (int k = 0; k < rowLength; ++k) {
                        std::vector<int>& row = a[static_cast<std::size_t>(r)];
                        row[static_cast<std::size_t>(k)] =
                            a[static_cast<std::size_t>(r % period)][static_cast<std::size_t>(k)];
                        b[static_cast<std::size_t>(r)][static_cast<std::size_t>(k)] =
                            255 - row[static_cast<std::size_t>(k)];
                    }
            }
            for (int j = 0; j < w && !everyRow; ++j)
                for (int k = 0; k < rowLength; ++k)
                    b[static_cast<std::size_t>((j + down) % h)][static_cast<std::size_t>(k)] =
                        255 - a[static_cast<std::size_t>(j % h)][static_cast<std::size_t>(k)];
            std::vector<std::string> bytes;
            for (const auto* half : {&a, &b})
                for (const auto& row : *half)
                    for (int v : row)
                        bytes.push_back(n(v));
            entries.push_back(R"({"flags": )" + n(0x200 | readBits) + R"(, "n": )" + n(h) +
                              R"(, "record_200": [)" + n(width) + ", " + n(bitmaps.size()) + "]}");
            bitmaps.push_back(R"({"row_length": )" + n(rowLength) + R"(, "bytes": [)" + join(bytes) + "]}");
        } else if (kind == 3) {
            std::vector<std::string> levels;
            for (int l = 0; l < h; ++l)
                levels.push_back(n(c.Pick(0, 2) + static_cast<int>(words1.size())));
            for (int l = 0; l < 3; ++l)
                words1.push_back(pattern());
            entries.push_back(R"({"flags": )" + n((bits == 1 ? 1 : 2) | readBits) + R"(, "values": [)" +
                              join(levels) + "]}");
            if (shifts.empty() && c.Chance(50)) {
                // Drawn one by one, the second value first (see Choices).
                const int second = c.Pick(0, 63);
                const int first = c.Pick(0, 63);
                shifts = R"(, "byte_table_3": [)" + n(first) + ", " + n(second) + "]";
            }
        } else if (kind == 4) {
            const int rowLength = c.Pick(1, 16), rows = c.Pick(1, 8);
            std::vector<std::string> bytes, thresholds;
            for (int k = 0; k < rowLength * rows; ++k)
                bytes.push_back(n(static_cast<std::uint8_t>(rng())));
            for (int l = 0; l < h; ++l)
                thresholds.push_back(n(c.Pick(0, 255)));
            // Drawn one by one, the last value first (see Choices).
            const int matrixShift = c.Pick(0, 3);
            const int matrixStep = 4 * c.Pick(1, 4);
            entries.push_back(R"({"flags": )" + n(0x40 | readBits) + R"(, "values": [)" + join(thresholds) +
                              R"(], "record_40": [)" + n(matrixStep) + ", " + n(matrices.size()) + ", " +
                              n(matrixShift) + "]}");
            matrices.push_back(R"({"row_length": )" + n(rowLength) + R"(, "bytes": [)" + join(bytes) + "]}");
        } else {
            entries.push_back(R"({"flags": )" + n((bits == 1 ? 4 : 8) | readBits) + R"(, "n": )" + n(h) +
                              "}");
            if (bits == 1)
                words2 = R"(, "word_table_2": [)" + pattern() + "]";
            else
                words3 = R"(, "word_table_3": [)" + pattern() + "]";
        }
    }
    std::vector<std::string> index;
    for (std::size_t e = 0; e < widths.size(); ++e)
        index.push_back(n(e));
    d.unit = R"(, "mask_index_table": [)" + join(index) + R"(], "entries": [)" + join(entries) + "]";
    if (reading) {
        std::vector<std::string> rows;
        for (int i = 0; i < inks * heads; ++i)
            rows.push_back(n(c.Pick(0, 255)));
        d.unit += R"(, "unit_bytes": [)" + join(rows) + "]";
    }
    std::string tables;
    if (!words1.empty())
        tables += R"(, "word_table_1": [)" + join(words1) + "]";
    tables += words2 + words3 + shifts;
    if (!matrices.empty())
        tables += R"(, "matrix_table_1": [)" + join(matrices) + "]";
    if (!bitmaps.empty())
        tables += R"(, "matrix_table_2": [)" + join(bitmaps) + "]";
    if (!tables.empty())
        d.tables = R"(, "tables": {)" + tables.substr(2) + "}";
    return d;
}

// What a weave family drew, for the draws that follow it.
struct WeaveFacts
{
    int family = 0;   // the row of kFamilies
    int pitch = 1;    // the normal logic's nozzle pitch
    int span = 8;     // the rasters of its feed cycle
    int lastFeed = 8; // its largest feed
    int cycle = 1;    // passes of its feed cycle
    int shared = 0;   // rasters consecutive passes share (printed in two parts)
    int heads = 1;    // heads, and the nozzles two heads share
    int headOverlap = 0;
    int baseFlags = 0;       // source flags the family needs
    int passSpan = 8;        // rasters one pass spans: pitch x (nozzles - 1) + 1
    bool inkSet = false;     // the family drew its inks (and offsets) itself
    std::vector<int> feeds;  // the steps of the normal layer and their first nozzles, where they are not
    std::vector<int> firsts; // the band's feeds 1 (pitch - 1 times) then the largest feed, from nozzle 0
    int mono = 0;            // the monochrome ink (families that draw their inks)
    int most = 0;            // the largest ink offset against the smallest
    int column = 1;          // the monochrome column's logic id (1: the colour logic's own feed)
    int revision = 0;        // the model's revision (4: the logics carry their extra values)
    bool reader = false;     // drawn for the whole model resource (Focus::reader)
};

// A model's text from its fields: one head or two.
using FamilyDraw = void (*)(Choices& c, CombinationCase& k, ModelSpec& m, std::string& unit, std::string& sum,
                            WeaveFacts& w);

inline std::string IntList(const std::vector<int>& v)
{
    std::string s = "[";
    for (std::size_t i = 0; i < v.size(); ++i)
        s += (i ? ", " : "") + std::to_string(v[i]);
    return s + "]";
}

// Band logic at pitch P: N nozzles fed 1 (P - 1 times) then N x P - (P - 1): every raster once from its
// first pass.
inline std::string BandLogic(int P, int N, const std::string& extra = "")
{
    std::vector<int> feeds(static_cast<std::size_t>(P - 1), 1);
    feeds.push_back(N * P - (P - 1));
    std::string ranges = "[";
    for (int i = 0; i < P; ++i)
        ranges += (i ? ", [0, " : "[0, ") + std::to_string(N) + "]";
    return R"("nozzle_pitch": )" + std::to_string(P) + extra +
           R"(, "layers": [{"kind": 1, "start": 0, "end": 100000, "feeds": )" + IntList(feeds) +
           R"(, "ranges": )" + ranges + "]}]";
}

// Band logic at pitch 1 whose every second pass is short: N nozzles fed s then N, the second pass
// printing its last s nozzles.
inline std::string ShortPassLogic(int N, int s)
{
    return R"("nozzle_pitch": 1, "layers": [{"kind": 1, "start": 0, "end": 100000, "feeds": )" +
           IntList({s, N}) + R"(, "ranges": )" + "[" + IntList({0, N}) + ", " + IntList({N - s, N}) + "]}]";
}

inline void DrawBand(Choices& c, CombinationCase&, ModelSpec& m, std::string&, std::string& sum,
                     WeaveFacts& w)
{
    const int P = c.Pick(1, 4), N = c.Pick(1, 10);
    w.pitch = P;
    w.span = N * P;
    w.lastFeed = w.span - (P - 1);
    w.cycle = P;
    w.passSpan = (N - 1) * P + 1;
    m.nozzles = N;
    m.logic = BandLogic(P, N);
    sum += "band P" + std::to_string(P) + " N" + std::to_string(N);
    if (P == 1 && N > 1 && c.Chance(25)) {
        const int s = c.Pick(1, N - 1);
        m.logic = ShortPassLogic(N, s);
        w.span = N + s;
        w.cycle = 2;
        w.feeds = {s, N};
        w.firsts = {0, N - s};
        sum += " short " + std::to_string(s);
    }
}

inline void DrawFooter(Choices& c, CombinationCase&, ModelSpec& m, std::string&, std::string& sum,
                       WeaveFacts& w)
{
    const int N = c.Pick(4, 8), f = c.Pick(1, 4);
    const bool nullPass = c.Chance(30);
    m.nozzles = N;
    m.logic = FooterLogic(N, f, c.Pick(-1, 0), nullPass);
    w.span = w.lastFeed = w.passSpan = N;
    sum += "footer N" + std::to_string(N) + " f" + std::to_string(f) + (nullPass ? " null" : "");
}

inline void DrawTransport(Choices& c, CombinationCase& k, ModelSpec& m, std::string& unit, std::string& sum,
                          WeaveFacts& w)
{
    // Any logic flags: those the schedule reads (0x01 and 0x02 mark the feed list, 0x02 also carries the
    // fixed-transport widths on and walks the fixed-transport layer with 0x20, 0x04 leaves the last feed out
    // of the anchor, 0x10 takes the widths from the overlap layers, 0x20 anchors at the fixed-transport
    // cycle, 0x21 takes the fixed-transport moving ranges, 0x40 the adjusted footer with its extra values,
    // 0x100 the repeating form, 0x4000 and 0x8000 preset the values) and the others.
    const int flags = c.Pick(0, 0xFFFF);
    const int f = c.Pick(-3, 3);
    // Pattern B's other values: its cycle (the worked one is the normal feed, 6), remainder flag and
    // fixed phase.
    const int cycle = c.Chance(50) ? 6 : c.Pick(1, 12), remainder = c.Pick(0, 1), phase = c.Pick(0, 2);
    m.nozzles = 8;
    m.logic = TransportLogic(flags, f, cycle, remainder, phase);
    std::string extra;
    if (flags & 0x40) {
        // The adjusted footer's extra values: value 1 against the normal feed (the fixed-transport and
        // footer feeds move by 6 less it), value 2 the fixed-transport steps; any 16-bit value now and then.
        // Value 1 stays at 0 or above: below, those feeds pass the 8 nozzles of their passes, and the weave
        // leaves rasters between them to no pass (the family's weave prints every raster once). Value 2
        // keeps the fixed-transport span (its feeds over value 2 less 1 steps) within the 8 rasters the
        // logic places its fixed-transport layer above the footer: a longer one anchors the footer before the
        // page at every length (246).
        const int v1 = c.Chance(10) ? c.Pick(0, 32767) : c.Pick(0, 9);
        const int feed = 8 - v1, most = feed > 0 ? 1 + 8 / feed : 6;
        const int v2 = c.Chance(10) ? c.Pick(-32768, most) : c.Pick(-2, most);
        m.logic = R"("extra_value_1": )" + std::to_string(v1) + R"(, "extra_value_2": )" +
                  std::to_string(v2) + ", " + m.logic;
        w.revision = 4; // the revision whose logics carry them
        extra = " extra " + std::to_string(v1) + "/" + std::to_string(v2);
    }
    unit += kFixedMasks;
    w.span = w.passSpan = 8;
    w.lastFeed = 6;
    w.shared = 2;
    char hex[8];
    std::snprintf(hex, sizeof hex, "%#x", flags);
    sum += std::string("transport flags ") + hex + " f" + std::to_string(f) + " B" + std::to_string(cycle) +
           "/" + std::to_string(remainder) + "/" + std::to_string(phase) + extra + " ";
    k.combination += f > 0 ? " f>0" : "";
    for (int bit : {0x01, 0x02, 0x04, 0x10, 0x20, 0x40, 0x100, 0x4000, 0x8000}) {
        std::snprintf(hex, sizeof hex, "%#x", bit);
        if (flags & bit)
            k.switches.push_back(std::string("transport flag ") + hex);
    }
    k.bottom.transportCycle = cycle;
    k.bottom.transportLast = (flags & 0x44) ? 0 : 6;
}

inline void DrawOverlap(Choices& c, CombinationCase& k, ModelSpec& m, std::string&, std::string& sum,
                        WeaveFacts& w)
{
    // Two heads of 8 nozzles overlapping by 1-4 (a head-overlap layer gives their shared nozzles POL
    // number 1), or one of 4-12.
    w.heads = c.Chance(35) ? 2 : 1;
    w.headOverlap = w.heads == 2 ? c.Pick(1, 4) : 0;
    const int N = w.heads == 2 ? 16 - w.headOverlap : c.Pick(4, 12);
    w.shared = c.Pick(1, N / 2);
    const int F = N - w.shared;
    m.nozzles = w.heads == 2 ? 8 : N;
    m.logic = PolLogic(N, F,
                       w.heads == 2
                           ? R"(, {"kind": 36, "start": 0, "end": 100000, "feeds": [)" + std::to_string(F) +
                                 R"(], "ranges": [[)" + std::to_string(8 - w.headOverlap) + ", " +
                                 std::to_string(N) + R"(]], "pol": [1]})"
                           : "");
    w.span = w.passSpan = N;
    w.lastFeed = F;
    sum += "overlap N" + std::to_string(N) + " shared " + std::to_string(w.shared) +
           (w.heads == 2 ? " heads ov" + std::to_string(w.headOverlap) : "");
    k.combination += w.heads == 2 ? " 2heads" : "";
}

inline void DrawLayers(Choices& c, CombinationCase& k, ModelSpec& m, std::string& unit, std::string& sum,
                       WeaveFacts& w)
{
    // Layered inks (LayerModel): a second page ink of each head ink prints with nozzles 8-15.
    const ModelSpec layered =
        LayerModel(R"({"head_inks": [0, 0, 1, 1], "colours": [0, 5, 1, 6], "layers": [0, 8, 0, 8]})");
    m.nozzles = layered.nozzles;
    m.inkCodes = layered.inkCodes;
    m.corePairs = layered.corePairs;
    m.logic = BandLogic(2, 8, R"(, "start_offset": 16)");
    unit += layered.unitExtra.substr(layered.unitExtra.find(R"(, "layer_ink_table")"));
    w.baseFlags = 64;
    w.span = 2 * layered.nozzles;
    w.lastFeed = 15;
    w.pitch = w.cycle = 2;
    w.passSpan = 31;
    w.inkSet = true;
    k.read.members = {{0, {{0, 8, 0}, {8, 16, 5}}}, {1, {{0, 8, 1}, {8, 16, 6}}}};
    sum += "layers";
    // Any of the page inks 0 and 5 (head ink 0, layers 0 and 8) and 1 and 6 (head ink 1), in any order;
    // the head inks at any nozzle offsets.
    std::vector<int> pool = {0, 5, 1, 6};
    for (std::size_t i = pool.size(); i > 1; --i)
        std::swap(pool[i - 1], pool[static_cast<std::size_t>(c.Pick(0, static_cast<int>(i) - 1))]);
    pool.resize(static_cast<std::size_t>(c.Pick(1, 4)));
    k.read.inks = static_cast<int>(pool.size());
    const bool offset = c.Chance(40);
    const std::vector<int> headOffsets = {offset ? c.Pick(-4, 4) : 0, offset ? c.Pick(-4, 4) : 0};
    auto headInk = [](int code) { return code == 0 || code == 5 ? 0 : 1; };
    // The page's offsets count from its head ink with the smallest one. The page inks' offsets are listed
    // before the smallest is taken: GCC 12.2 at -O3 (x86-64) vectorises a smallest-of loop that reads a
    // table at an index made from a comparison (table[code != 0]) with each true lane's mask, -1, as the
    // index, so it reads before the table (offsets [2, 2] gave a smallest of 0, and every ink of a
    // four-ink page was read 2 rasters away from where it prints); -O2, -fno-tree-loop-vectorize and clang
    // read the table right.
    std::vector<int> inkOffsets;
    for (int code : pool)
        inkOffsets.push_back(headOffsets[static_cast<std::size_t>(headInk(code))]);
    const auto [leastAt, largestAt] = std::minmax_element(inkOffsets.begin(), inkOffsets.end());
    const int least = *leastAt;
    w.most = *largestAt - least;
    for (std::size_t i = 0; i < pool.size(); ++i) {
        k.codes.push_back(static_cast<std::int8_t>(pool[i]));
        k.read.colours.push_back(pool[i]);
        if (inkOffsets[i] != least)
            k.read.colourOffsets[pool[i]] = least - inkOffsets[i];
    }
    if (offset) {
        unit += R"(, "ink_nozzle_offsets": )" + IntList(headOffsets);
        k.combination += " offsets";
    }
    sum += " inks " + IntList(pool) + (offset ? " offsets " + IntList(headOffsets) : "");
}

// A plausible model of a textile printer: 180 or 360 nozzles, an overlapping weave fed 2/3 or 1/2 of the
// head (fixed masks 0x55 / 0xAA on the shared rasters) or a band at pitch 1 or 2; five inks, the white ink
// 4 the monochrome one, at the colour inks' place or staggered 90 rasters below or above them, switching
// to its column and back.
inline void DrawWide(Choices& c, CombinationCase& k, ModelSpec& m, std::string& unit, std::string& sum,
                     WeaveFacts& w)
{
    static const int kWide[] = {180, 240, 360};
    const int N = w.reader ? kWide[c.Pick(0, 2)] : 180 * c.Pick(1, 2);
    m.nozzles = N;
    if (c.Chance(40)) {
        const int P = c.Pick(1, 2);
        m.logic = BandLogic(P, N);
        w.pitch = w.cycle = P;
        w.span = N * P;
        w.lastFeed = w.span - (P - 1);
        w.passSpan = (N - 1) * P + 1;
        sum += "wide band P" + std::to_string(P) + " N" + std::to_string(N);
        k.combination += " band";
    } else {
        w.shared = c.Chance(50) ? N / 3 : N / 2;
        const int F = N - w.shared;
        m.logic = PolLogic(N, F);
        unit += kFixedMasks;
        w.span = w.passSpan = N;
        w.lastFeed = F;
        sum += "wide overlap N" + std::to_string(N) + " shared " + std::to_string(w.shared);
        k.combination += " overlap";
        // Half of them (those sharing half the head) give the monochrome column a band logic fed the whole
        // head, as a white/colour model does to print white stretches in fewer passes.
        if (w.shared == N / 2 && !w.reader) {
            m.logic += R"(}, {"id": 2, "nozzle_pitch": 1, "layers": [{"kind": 1, "start": 0, "end": 100000,
                "feeds": [)" +
                       std::to_string(N) + R"(], "ranges": [[0, )" + std::to_string(N) + "]]}]";
            w.column = 2;
            sum += " column fed " + std::to_string(N);
            k.combination += " column";
        }
    }
    m.inkCodes = "[0, 1, 2, 3, 4]";
    m.corePairs = "[[0, 0], [1, 1], [2, 2], [3, 3], [4, 4]]";
    w.inkSet = true;
    w.mono = 4;
    k.read.inks = 5;
    k.codes = {0, 1, 2, 3, 4};
    const int white = c.Chance(50) ? (c.Chance(50) ? -90 : 90) : 0;
    if (white) {
        const std::vector<int> offsets = {0, 0, 0, 0, white};
        unit += R"(, "ink_nozzle_offsets": )" + IntList(offsets);
        ReadAtInkOffsets(k.read, offsets);
        w.most = 90;
        sum += " white " + std::to_string(white);
        k.combination += white > 0 ? " white +90" : " white -90";
    }
}

// The codes a switch record names (its monochrome inks), page inks 0 .. inks - 1 being codes 0 .. inks - 1:
// the monochrome ink alone, with one other ink or with every ink, in any order.
inline std::vector<int> DrawNamedInks(Choices& c, int mono, int inks)
{
    std::vector<int> named = {mono};
    const int form = inks > 1 ? c.Pick(0, 3) : 0; // 0, 1: one ink; 2: two; 3: all
    if (form == 2) {
        int other = c.Pick(0, inks - 2);
        named.push_back(other >= mono ? other + 1 : other);
    } else if (form == 3) {
        for (int i = 0; i < inks; ++i)
            if (i != mono)
                named.push_back(i);
    }
    for (std::size_t i = named.size(); i > 1; --i)
        std::swap(named[i - 1], named[static_cast<std::size_t>(c.Pick(0, static_cast<int>(i) - 1))]);
    return named;
}

// The weave families: a row's weight is its share of the draws. A family draws its logic (and may draw
// its inks); the draws that follow combine it with every other switch.
struct FamilyRow
{
    const char* name;
    int weight;
    FamilyDraw draw;
};

} // namespace wltest

#include "ReaderFamilies.h"

namespace wltest {

// The first kOldFamilies rows are the ones drawn outside Focus::reader (their draws keep their seeds'
// cases); the rows after them are drawn for the whole model resource only.
inline const FamilyRow kFamilies[] = {
    {"band", 8, DrawBand},       {"footer", 2, DrawFooter},       {"transport", 2, DrawTransport},
    {"overlap", 2, DrawOverlap}, {"layers", 2, DrawLayers},       {"wide", 1, DrawWide},
    {"pol", 3, DrawHalfThird},   {"second", 1, DrawSecondNormal}, {"priority", 1, DrawPriority},
    {"top", 1, DrawTopSections},
};
constexpr int kOldFamilies = 6;

inline int FamilyOf(const std::string& name)
{
    for (std::size_t i = 0; i < std::size(kFamilies); ++i)
        if (name == kFamilies[i].name)
            return static_cast<int>(i);
    return -1;
}

// The logic with its start offset (a start of 0 in the resource lies that many lines above the page).
inline std::string WithStartOffset(const std::string& logic, int offset)
{
    const std::string key = R"("start_offset": )";
    if (const std::size_t at = logic.find(key); at != std::string::npos) {
        const std::size_t end = logic.find_first_of(",}", at);
        const int base = std::stoi(logic.substr(at + key.size(), end - at - key.size()));
        return logic.substr(0, at + key.size()) + std::to_string(base + offset) + logic.substr(end);
    }
    return key + std::to_string(offset) + ", " + logic;
}

// The longest page the generator draws (its long monochrome stretches).
constexpr std::int32_t kLongPage = 3000;

// What a drawn model may be. The generator draws every value the model resource can hold for the
// switches it combines, and keeps only these rules, each because such a model is not one the model
// resource can describe consistently or the reader cannot read:
// - the normal weave of every family prints every raster once (the band family: pitch P, N nozzles,
//   feeds 1 (P - 1 times) then N x P - (P - 1)); a weave whose passes share rasters leaves the top ones
//   no pass completes blank (no weave can print them whole, with the switches on or off);
// - head switching's record needs unit values that differ (the model kit refuses others: the windows
//   of its searches would be empty);
// - split heads name two nozzle rows of each ink under codes of their own, and the switching ink 1's
//   second row takes ink 2's code, so inks 1 and 2 share one ink offset (a nozzle row's code is what
//   places the column's dots; the reader cannot tell two rows of one code apart); they draw on every
//   one-head logic whose three inks the generator draws (the row table names those inks' rows); the
//   column is placed at its first row code's offset, so the record names inks 0 and 1 only (ink 2's first
//   row code is one of its own, without the ink's offset);
// - the layered family's inks and offsets are those of its layer table (its monochrome column prints
//   a group's first member on the page from one layer's nozzles: ColumnInks);
// Everything else is drawn: mir_entry_num from 0 to twice the feed cycle's passes, start offsets,
// rings from shorter than a pass to past it, blank skipping on every family (band logics at pitches 1-4)
// with windows starting above or below the pass, switch records naming the monochrome ink alone, with
// another ink or with every ink (the last page ink named switches), switch periods of the colour feed
// cycle or 1-6, pages of up to 3,000 lines with stretches of the monochrome ink alone as long, first
// switch values of either sign,
// head offsets below 0, up to and past the largest feed, upper ranges past the ring, ink offsets of
// either sign on any ink, footer and fixed-transport logics with pattern B shifts of either sign, arc
// tables of several resolutions with non-zero entries, continuous paper on every family, auto bottom on every
// family (its range, a bottom length of either sign in several length units, and the range from the first
// pass), 2-bit dots on every family, the page origin inside the first bytes, lines 2-5 bytes wide, and a
// plausible wide model switching its white ink.
//
// Focus::autoBottomEnd draws only pages that reach the auto-bottom wait with a switch to the column
// planned near the page end: continuous paper, auto bottom and head switching on, rings just large
// enough (or short of a pass, as the engine grows them), and a monochrome stretch of about the upper
// range ending at or near the last line with data. Its logics are the band, footer, transport and
// overlap ones (those whose auto-bottom range the check reads from the model); everything else is drawn as
// above.
//
// Focus::reader draws for the whole model resource: the families after kOldFamilies as well (overlapping
// weaves sharing half or a third of the head, second normal layers and their overlap layers, priority
// overlap layers, top sections with their POL layer), the monochrome column's own logic of every kind
// (DrawColumnLogic) beside every family, switch periods 1-8, head offsets of either sign around and past
// the largest feed, the dummy-pass record (any mode) on every logic kind, and wide models of 180, 240
// and 360 nozzles. The rules it keeps beyond those above, each with what refuses the input they leave
// out:
// - the switch period is at least 1 and the unit values differ (the reader refuses a period below 1 and
//   equal unit values as divisors, 108);
// - a logic's nozzle pitch and every layer's step count are at least 1 (the reader refuses 0, 108); a
//   step's range lies within the head (the schedule sizes its nozzle arrays from the ranges);
// - the column's logic is at the colour logic's nozzle pitch over the same nozzles (ColumnDraw);
// - a weave shares at most half its head between two passes (DrawHalfThird).
struct Focus
{
    bool autoBottomEnd = false;
    bool reader = false;
};

inline CombinationCase DrawCase(Choices& c, const Focus& focus = {})
{
    CombinationCase k;
    ModelSpec m;
    m.pitch = 1;
    std::string unit, sum;
    const auto n = [](int v) { return std::to_string(v); };

    // The weave.
    int total = 0;
    for (int i = 0; i < (focus.reader ? static_cast<int>(std::size(kFamilies)) : kOldFamilies); ++i)
        if (!focus.autoBottomEnd || i <= FamilyOf("overlap"))
            total += kFamilies[i].weight;
    int pick = c.Pick(0, total - 1), family = 0;
    while (pick >= kFamilies[family].weight)
        pick -= kFamilies[family++].weight;
    WeaveFacts w;
    w.family = family;
    w.reader = focus.reader;
    k.combination = kFamilies[family].name;
    kFamilies[family].draw(c, k, m, unit, sum, w);
    const bool wide = family == FamilyOf("wide");
    // The auto-bottom focus gives the monochrome column a band logic fed the whole head where that feeds
    // further a pass than colour printing (the weaves whose passes share rasters: overlapping weaves of one
    // head, the fixed-transport weave fed 6 of its 8 nozzles), as the wide models' columns: its switches can
    // save passes there and be taken. Band and footer weaves feed the whole head already.
    if (focus.autoBottomEnd && w.column == 1 && w.heads == 1 &&
        (family == FamilyOf("overlap") || family == FamilyOf("transport"))) {
        const std::string N = std::to_string(m.nozzles);
        m.logic += R"(}, {"id": 2, "nozzle_pitch": 1, "layers": [{"kind": 1, "start": 0, "end": 100000,
            "feeds": [)" +
                   N + R"(], "ranges": [[0, )" + N + "]]}]";
        w.column = 2;
        sum += " column fed " + N;
        k.combination += " column";
    }
    k.read.pitch = w.pitch;
    k.span = w.span;
    int mir = c.Chance(40) ? c.Pick(0, 2 * w.cycle) : w.cycle;
    sum += mir != w.cycle ? " mir" + n(mir) : "";

    // Inks and their offsets.
    const bool switching = wide || c.Chance(focus.reader ? 60 : 40) || focus.autoBottomEnd;
    const bool split = switching && !w.inkSet && w.heads == 1 && c.Chance(30);
    int monoInk = w.mono, most = w.most;
    std::vector<int> named; // the codes the switch record names (the monochrome inks), in record order
    if (!w.inkSet) {
        k.read.inks = split ? 3 : c.Pick(1, 3);
        std::vector<int> offsets(static_cast<std::size_t>(k.read.inks), 0);
        monoInk = split ? 1 : c.Pick(0, k.read.inks - 1);
        if (switching) {
            // Split heads place the column at its first nozzle row code's offset: only inks 0 and 1, whose
            // first rows carry their own codes, switch where their rows print in colour.
            named = DrawNamedInks(c, monoInk, split ? 2 : k.read.inks);
            // The switching ink is the last page ink the record names (the inks' codes are their places).
            monoInk = *std::max_element(named.begin(), named.end());
        }
        if (c.Chance(40)) {
            // Any ink anywhere: below, at and past the span, the monochrome ink or a colour ink the
            // largest.
            for (int& o : offsets)
                o = c.Chance(25) ? 0 : c.Pick(-w.span / 2, w.span + 2);
            if (split)
                offsets[2] = offsets[1];
        }
        // An ink prints its nozzle 0 its offset less the smallest offset above the pass position.
        const int least = *std::min_element(offsets.begin(), offsets.end());
        most = *std::max_element(offsets.begin(), offsets.end()) - least;
        std::vector<int> codes;
        std::vector<int> rest;
        for (int i = 0; i < k.read.inks; ++i) {
            codes.push_back(i);
            k.codes.push_back(static_cast<std::int8_t>(i));
            if (offsets[static_cast<std::size_t>(i)] != least)
                k.read.colourOffsets[i] = least - offsets[static_cast<std::size_t>(i)];
            if (w.heads == 2) {
                // Head 1's blocks go out under code 10 + i, its nozzle 0 at the pass's nozzle 8 - overlap.
                rest.push_back(10 + i);
                k.read.split[10 + i] = {i, 0, 1};
                k.read.colourOffsets[10 + i] =
                    8 - w.headOverlap + least - offsets[static_cast<std::size_t>(i)];
            }
        }
        m.inkCodes = IntList(codes);
        if (w.heads == 2) {
            unit += R"(, "ink_code_table_rest": )" + IntList(rest);
            k.read.splitWhileMono = false;
        }
        if (most > 0 || least != 0) {
            unit += R"(, "ink_nozzle_offsets": )" + IntList(offsets);
            sum += " offsets " + IntList(offsets);
            const int monoOffset = offsets[static_cast<std::size_t>(monoInk)];
            k.combination += !switching                   ? " offsets"
                             : monoOffset - least == most ? " offsets(mono largest)"
                                                          : " offsets(colour largest)";
        }
    }
    if (switching && w.inkSet) {
        // The wide model's inks are its codes 0-4 (the switching ink the last named); the layered family's
        // groups are its head inks 0 and 1, in the page's order, whose page inks it draws apart.
        const bool layered = family == FamilyOf("layers");
        named = DrawNamedInks(c, layered ? 0 : monoInk, layered ? 2 : k.read.inks);
        if (!layered)
            monoInk = *std::max_element(named.begin(), named.end());
    }
    k.read.bits = c.Chance(25) ? 2 : 1;
    m.bits = k.read.bits;
    // A mask byte selects the bits of the data bytes it covers: with 2-bit dots the fixed mask alternates
    // whole pixels, as every drawn mask does (a mask that cuts a pixel prints part of its level in each
    // piece).
    if (const std::size_t at = unit.find(kFixedMasks); k.read.bits == 2 && at != std::string::npos)
        unit.replace(at, std::string(kFixedMasks).size(), kFixedMasks2Bit);

    // Switches.
    int flags = w.baseFlags;
    std::vector<int> slots = {1};
    const bool blankSkip = c.Chance(40);
    const bool autoBottom = c.Chance(25) || focus.autoBottomEnd;
    const bool arc = c.Chance(25);
    int third = 0, upper = 0, switchPasses = 1;
    bool cyclePeriod = true;
    std::string columnLogic; // the column's own logic (Focus::reader), added as logic 2
    bool columnMasks = false;
    int columnFeed = 0;
    if (switching) {
        flags |= 1024;
        // The first value: the searches' start against the pass (and the k offset of a monochrome
        // restart), of either sign; the upper range up to past the ring; the head offset below 0,
        // within and past the normal weave's largest feed.
        const int sign = c.Pick(0, 2);
        const int first = sign == 0 ? 0 : sign == 1 ? c.Pick(1, 2 * w.span) : -c.Pick(1, 2 * w.span);
        upper = c.Chance(50) ? c.Pick(1, 2 * w.span + most) : w.span;
        if (focus.reader && w.column == 1 && c.Chance(60)) {
            // The column's own logic over the head's nozzles (two heads: both, without a head-overlap
            // layer of its own: the model's head-overlap masks are the colour logic's).
            const ColumnDraw d =
                DrawColumnLogic(c, w.heads == 2 ? 16 - w.headOverlap : m.nozzles, w.heads == 2 ? 1 : w.pitch);
            columnLogic = d.logic;
            columnMasks = d.masks;
            columnFeed = d.feed;
            w.column = 2;
            sum += " column " + d.name;
            k.combination += " column(" + d.name.substr(0, d.name.find(' ')) + ")";
        }
        if (focus.reader) {
            // Around the largest feed of either logic (the colour's or the column's), past it by up to a
            // span, below 0, or anywhere up to it.
            const int L = columnFeed && c.Chance(50) ? columnFeed : w.lastFeed;
            const int form = c.Pick(0, 3);
            third = form == 0   ? c.Pick(0, L)
                    : form == 1 ? L + c.Pick(-3, 3)
                    : form == 2 ? L + c.Pick(4, L + 8)
                                : -c.Pick(1, L + 4);
        } else {
            third = wide && !c.Chance(50) ? (c.Chance(50) ? 60 : 0)
                    : !c.Chance(25)       ? c.Pick(0, w.lastFeed)
                    : c.Chance(50)        ? -c.Pick(1, 3 + w.span / 32)
                                          : w.lastFeed + c.Pick(1, 4 + w.span / 8);
        }
        // The column's switch period: the colour feed cycle's passes, or any of 1-6 (1-8 for the whole
        // resource).
        cyclePeriod = c.Chance(50);
        switchPasses = cyclePeriod ? std::max(mir, 1) : c.Pick(1, focus.reader ? 8 : 6);
        unit += R"(, "switch_record": {"values": [)" + n(first) + ", " + n(first + upper) + ", " + n(third) +
                R"(], "passes": )" + n(switchPasses) + R"(, "bytes": )" + IntList(named) + "}";
        k.read.monoShift = third;
        slots = {1, w.column};
        sum += " switch " + n(first) + " " + n(first + upper) + " " + n(third) + " mono" + n(monoInk) +
               (named.size() > 1 ? " names " + IntList(named) : "") +
               (switchPasses != std::max(mir, 1) ? " period " + n(switchPasses) : "");
        k.combination += named.size() > 1 ? " names" + n(static_cast<int>(named.size())) : "";
        k.combination += std::string(" switch(first") +
                         (first > 0   ? ">0"
                          : first < 0 ? "<0"
                                      : "=0") +
                         (third < 0            ? ", o<0"
                          : third > w.lastFeed ? ", o>feed"
                                               : "") +
                         ")";
        if (split) {
            // Each ink's two nozzle rows print under codes of their own (the switching ink 1's second
            // row under ink 2's code), so the reader tells every row apart.
            flags |= 512;
            unit += R"(, "nozzle_row_table": {"kind": 1, "row_count": 2, "rows": [0, 3, 1, 2, 4, 5]})";
            k.read.split = {{0, {0, 0, 2}}, {3, {0, 1, 2}}, {1, {1, 0, 2}},
                            {2, {1, 1, 2}}, {4, {2, 0, 2}}, {5, {2, 1, 2}}};
            for (const auto& [code, ink] : std::map<int, int>{{3, 0}, {4, 2}, {5, 2}})
                if (k.read.colourOffsets.count(ink))
                    k.read.colourOffsets[code] = k.read.colourOffsets[ink];
            k.splitHeads = true;
            sum += " split";
            k.combination += " split";
        }
    }
    if (blankSkip) {
        flags |= 1;
        slots.resize(3, -1);
        slots[2] = 1;
        sum += " blankskip";
        k.switches.push_back("blankskip");
        k.combination += " blankskip";
    }
    if (switching || blankSkip) {
        // The windows: from either side of the pass, a span or more, empty without head switching.
        const int first = c.Chance(40) ? c.Pick(-w.span, w.span) : 0;
        const int span = !switching && c.Chance(10) ? 0 : c.Pick(1, 2 * w.span + 4);
        unit += R"(, "unit_values": [)" + n(first) + ", " + n(first + span) + "]";
        sum += " windows " + n(first) + " " + n(first + span);
    }
    if (autoBottom) {
        flags |= 2;
        slots.resize(4, -1);
        slots[3] = 1;
        unit += R"(, "auto_bottom_range": )" + n(c.Pick(-w.span, 2));
        sum += " autobottom";
        k.switches.push_back("autobottom");
        k.switches.push_back(std::string("autobottom ") + kFamilies[family].name);
    }
    if (focus.reader && c.Chance(30)) {
        // The dummy-pass record on any logic: its mode is any byte (the schedule walks the footer's
        // counters up to it).
        flags |= 32;
        const int mode = c.Chance(80) ? c.Pick(0, 4) : c.Pick(0, 255);
        unit += R"(, "dummy_pass_mode": )" + n(mode);
        sum += " dummy " + n(mode);
        k.switches.push_back("dummy record");
        k.combination += " dummy";
    }
    std::string arcUnit;
    if (arc) {
        // Off-area values of other resolutions than the vertical one, and entries that add to every
        // move: the reader then compares the stream with the same page woven without the switch.
        const int value = !c.Chance(40) ? 720 : c.Chance(50) ? 1440 : 360;
        std::vector<int> entries = {0};
        if (c.Chance(50)) {
            entries.resize(static_cast<std::size_t>(c.Pick(1, 3)));
            for (int& e : entries)
                e = c.Pick(-2, 3);
        }
        arcUnit = R"(, "offarea_table": {"value": )" + n(value) + R"(, "entries": )" + IntList(entries) + "}";
        k.arcMoves =
            value != 720 || std::any_of(entries.begin(), entries.end(), [](int e) { return e != 0; });
        sum += " arc " + n(value) + " " + IntList(entries);
        k.switches.push_back(k.arcMoves ? "arc moves" : "arc");
    }
    if (family == FamilyOf("overlap") || family == FamilyOf("pol")) {
        const MaskDraw masks =
            DrawMasks(c, k.read.bits, k.read.inks, w.heads,
                      w.heads == 2 ? std::vector<int>{w.shared, w.headOverlap} : std::vector<int>{w.shared});
        unit += masks.unit;
        m.topExtra = masks.tables;
        sum += masks.summary;
    }
    // The start offset: the logic starts that many lines above the page.
    const int startOffset = c.Chance(30) ? c.Pick(1, 3 * w.span + 4) : 0;
    if (startOffset) {
        m.logic = WithStartOffset(m.logic, startOffset);
        sum += " start " + n(startOffset);
        k.switches.push_back("start offset");
    }
    // The ring: a pass's span for every ink exactly, short of it (the engine keeps what a pass reads) or
    // past it.
    const int exact = w.passSpan + most;
    const int ring = focus.autoBottomEnd ? (c.Chance(50) ? exact : std::max(1, exact - c.Pick(1, 4)))
                     : !c.Chance(40)     ? exact
                     : c.Chance(50)      ? std::max(1, exact - c.Pick(1, 4))
                                         : exact + c.Pick(1, 2 * w.span + 4);
    m.headHeight = ring;
    sum += ring == exact ? " exact ring" : " ring " + n(ring);

    // The page: stretches of blank lines, all inks, the monochrome ink or single inks, of odd and even
    // lengths, ending anywhere in the last feed cycles; the wide model's pages hold the colour over a
    // white underbase and long white stretches.
    // With head switching, now and then a page of up to 3,000 lines whose stretches of the monochrome ink
    // alone run up to that long.
    const bool longPage = switching && !focus.autoBottomEnd && c.Chance(6);
    k.length = longPage       ? c.Pick(std::min(12 * w.span, 1000), kLongPage)
               : wide         ? c.Pick(4 * w.span, 8 * w.span)
               : c.Chance(20) ? c.Pick(1, 3 * w.span)
                              : c.Pick(3 * w.span, 12 * w.span);
    std::int32_t lines = k.length;
    if (c.Chance(20) || focus.autoBottomEnd) {
        k.paperSource = 3;
        lines = c.Pick(k.length / 2, 3 * k.length);
        if (longPage)
            lines = std::min(lines, kLongPage);
        sum += " continuous";
        k.switches.push_back("continuous");
    }
    if (longPage) {
        sum += " long page";
        k.switches.push_back("long page");
    }
    if (columnMasks && unit.find(R"("mask_index_table")") == std::string::npos)
        unit += k.read.bits == 2 ? kFixedMasks2Bit : kFixedMasks;
    const std::string tail = R"(, "logic_ids": [)" + IntList(slots) + "]" +
                             (k.paperSource == 3 ? R"(, "paper_sources": [3])" : "");
    m.unitExtra = unit + arcUnit + R"(, "source_flags": [)" + n(flags | (arc ? 256 : 0)) + "]" + tail;
    k.read.hSize = c.Pick(2, 5);
    k.page.assign(static_cast<std::size_t>(lines) * k.read.inks * k.read.hSize, 0);
    std::mt19937 rng(c.Pick(0, 65535));
    const std::int32_t dataEnd = lines - c.Pick(0, 2 * w.span);
    std::int32_t monoRun = 0, longest = 0;
    for (std::int32_t l = 0; l < dataEnd;) {
        std::int32_t len = wide ? c.Pick(w.span / 2, 4 * w.span) : c.Pick(1, 3 * w.span);
        const int kind = c.Pick(0, 4);
        if (longPage && kind == 2)
            len = c.Pick(std::max(upper, 1), kLongPage);
        std::vector<int> on;
        if (kind == 1 || kind == 4)
            for (int i = 0; i < k.read.inks; ++i)
                on.push_back(i);
        else if (kind == 2 || (wide && kind != 0))
            on.push_back(monoInk);
        else if (kind == 3)
            on.push_back(c.Pick(0, k.read.inks - 1));
        const std::int32_t end = std::min(l + len, dataEnd);
        if (!on.empty())
            FillInks(k.page, k.read.inks, k.read.hSize, l, end, on, rng());
        monoRun = on.size() == 1 && on[0] == monoInk ? monoRun + (end - l) : 0;
        longest = std::max(longest, monoRun);
        l += len;
    }
    if (focus.autoBottomEnd && switching) {
        // Colour, then the monochrome ink alone from about the upper range above the data's end (or the
        // sheet's) to it or a little short of it.
        const std::int32_t last = c.Chance(50) ? dataEnd : std::min(dataEnd, k.length);
        const std::int32_t to = std::max(0, last - c.Pick(0, w.span));
        const std::int32_t from = std::max(0, to - c.Pick(std::max(1, upper - w.span), upper + 3 * w.span));
        const std::int32_t colour = std::max(0, from - c.Pick(1, 2 * w.span));
        std::fill(k.page.begin() + static_cast<std::ptrdiff_t>(colour) * k.read.inks * k.read.hSize,
                  k.page.begin() + static_cast<std::ptrdiff_t>(to) * k.read.inks * k.read.hSize, 0);
        std::vector<int> all;
        for (int i = 0; i < k.read.inks; ++i)
            all.push_back(i);
        FillInks(k.page, k.read.inks, k.read.hSize, colour, from, all, rng());
        FillInks(k.page, k.read.inks, k.read.hSize, from, to, {monoInk}, rng());
        longest = std::max(longest, to - from);
    }
    // A stretch of the monochrome ink alone longer than the upper range and a few heads, on a model whose
    // column saves passes over it (a column with colour's own feed never does: its switches are declined).
    k.longMono = switching && w.column != 1 && longest >= upper + 3 * w.span;
    // The top rasters of a weave whose passes share rasters, which no pass completes (the first part of
    // the first pass, moved up by the start offset).
    k.firstPart = std::max(0, w.shared - startOffset);
    ClearTop(k);
    if (k.read.bits == 2) {
        sum += " 2-bit";
        k.switches.push_back("2-bit");
    }
    if (autoBottom) {
        // The range's own values: a bottom length of either sign in length units of other sizes than
        // the vertical resolution's (ceiling rounding both ways), and unit flag bit 1 (the range from the
        // layer's first pass).
        BottomModel& b = k.bottom;
        // The range read from the model is checked on the band, footer, transport and overlap logics (at
        // any start offset); on the others the page is checked against the switch-off page.
        b.on = family <= FamilyOf("overlap");
        b.startOffset = startOffset;
        b.family = family;
        b.pitch = w.pitch;
        b.headNozzles = w.heads == 2 ? 16 - w.headOverlap : split ? 2 * m.nozzles : m.nozzles;
        if (!w.feeds.empty()) {
            b.feeds = w.feeds;
            b.firsts = w.firsts;
        } else if (family == FamilyOf("band")) {
            b.feeds.assign(static_cast<std::size_t>(w.pitch - 1), 1);
            b.feeds.push_back(w.lastFeed);
        } else {
            b.feeds = {family == FamilyOf("footer") ? w.span : w.lastFeed};
        }
        b.firsts.resize(b.feeds.size(), 0);
        b.inkOffsets.assign(k.codes.size(), 0);
        const std::size_t at = unit.find(R"("ink_nozzle_offsets": [)");
        if (at != std::string::npos && family <= FamilyOf("overlap")) {
            std::size_t i = 0;
            for (std::size_t q = unit.find('[', at) + 1; i < b.inkOffsets.size(); ++i) {
                b.inkOffsets[i] = std::stoi(unit.substr(q));
                q = unit.find(',', q) + 1;
            }
        }
        b.range = std::stoi(unit.substr(unit.find(R"("auto_bottom_range": )") + 21));
        b.lowerFooter = family == FamilyOf("footer") || family == FamilyOf("transport");
        b.lowerStart = family == FamilyOf("footer") ? -w.span : -8;
        b.lowerEnd =
            family == FamilyOf("footer") ? std::stoi(m.logic.substr(m.logic.rfind(R"("end": )") + 7)) : -1;
        static const int kUnits[] = {720, 360, 1440, 1000};
        b.lengthUnit = c.Chance(40) ? kUnits[c.Pick(0, 3)] : 720;
        b.bottomLength = c.Chance(40) ? c.Pick(-2 * w.span, 2 * w.span) : 0;
        b.firstPassOnly = c.Chance(15);
        if (b.firstPassOnly) {
            unit += R"(, "unit_flags": 2)";
            m.unitExtra += R"(, "unit_flags": 2)";
        }
        sum +=
            " bottom " + n(b.bottomLength) + "/" + n(b.lengthUnit) + (b.firstPassOnly ? " first pass" : "");
    }
    if (c.Chance(30)) {
        k.read.left = c.Pick(1, 23);
        sum += " left " + n(k.read.left);
    }
    // Drawn last, so that the cases drawn before keep their models: overlap planes on a band logic at
    // pitch 1 (any of the nine pairs of repeat factor and plane count; each raster printed by one pass
    // per plane) at an origin anywhere in the first bytes, and a footer after a normal cycle of several
    // steps with the inks placed apart. Planes join head switching (its period then the planes' count
    // of passes), blank skipping and auto bottom (the page then checked against the switch-off page, the
    // range reader knowing only the single feed); the footer steps join none of them yet.
    if (family == FamilyOf("band") && w.pitch == 1 && w.feeds.empty() && c.Chance(50)) {
        static const int kPlanes[][2] = {{1, 1}, {1, 2}, {1, 4}, {2, 2},  {2, 4},
                                         {2, 8}, {4, 4}, {8, 8}, {16, 16}};
        const auto& form = kPlanes[c.Pick(0, 8)];
        m.logic.clear();
        WithPlanes(m, form[0], form[1], m.nozzles);
        if (startOffset)
            m.logicExtra += R"(, "start_offset": )" + n(startOffset);
        if (switching && cyclePeriod) {
            const std::string was = R"("passes": )" + n(switchPasses) + ",";
            const std::string now = R"("passes": )" + n(form[1]) + ",";
            unit.replace(unit.find(was), was.size(), now);
            m.unitExtra.replace(m.unitExtra.find(was), was.size(), now);
        }
        k.bottom.on = false;
        mir = form[1];
        k.read.repeat = form[0];
        sum += " planes " + n(form[0]) + "x" + n(form[1]);
        if (k.read.left == 0) {
            k.read.left = c.Pick(0, 23);
            sum += " left " + n(k.read.left);
        }
        k.combination += form[1] > form[0] ? " planes(l>e)" : " planes";
        k.switches.push_back("planes");
    } else if (family == FamilyOf("footer") && most > 0 && !switching && !blankSkip && !autoBottom &&
               c.Chance(50)) {
        std::vector<int> feeds(static_cast<std::size_t>(c.Pick(2, 3)));
        for (int& feed : feeds)
            feed = c.Pick(1, m.nozzles);
        const int f = c.Pick(1, m.nozzles);
        m.logic = StepFooterLogic(m.nozzles, feeds, f);
        if (startOffset)
            m.logic = WithStartOffset(m.logic, startOffset);
        mir = static_cast<int>(feeds.size());
        sum += " footer steps " + IntList(feeds) + " f" + n(f);
        k.combination += " steps";
        k.switches.push_back("footer steps");
    }
    auto json = [&](const ModelSpec& spec) {
        std::string j = w.heads == 2 ? TwoHeadJson(spec, w.headOverlap) : ModelJson(spec);
        if (autoBottom) {
            const std::string unitLength = R"("length_unit": 720)";
            j.replace(j.find(unitLength), unitLength.size(),
                      R"("length_unit": )" + n(k.bottom.lengthUnit) + R"(, "bottom_length": )" +
                          n(k.bottom.bottomLength));
        }
        const std::string revision = R"("revision": 0)";
        if (const std::size_t at = j.find(revision); w.revision && at != std::string::npos)
            j.replace(at, revision.size(), R"("revision": )" + n(w.revision));
        if (!columnLogic.empty())
            j = WithLogic(j, 2, columnLogic);
        return mir != 2 ? WithMirEntries(j, mir) : j;
    };
    k.json = json(m);
    if (k.arcMoves) {
        ModelSpec plain = m;
        plain.unitExtra = unit + R"(, "source_flags": [)" + n(flags) + "]" + tail;
        k.plainJson = json(plain);
    }
    k.summary = sum + " length " + n(k.length) + " lines " + n(lines);
    return k;
}

// Page codes a drawn model may answer instead of printing, each where a Part gives it for the model: a
// layer range, anchor or footer start before the page (246), an empty pattern (247), an adjusted footer or
// fixed-transport span that is negative (248), an auto-bottom limit before the normal layer or beyond its
// passes (245, 240), and a raster with data that the schedule at the page end leaves unprinted (250). None
// is given for a time-saving step: the same page with blank skipping and head switching off answers the
// same code.
inline bool ListedRefusal(std::int32_t code)
{
    return code == wl::MLE_ERR_PAGE_SHORT || code == wl::MLE_ERR_PAGE_END ||
           code == wl::MLE_ERR_AUTO_BOTTOM_START || code == wl::MLE_ERR_AUTO_BOTTOM_PASSES ||
           code == wl::MLE_ERR_PATTERN || code == wl::MLE_ERR_FOOTER_SPAN;
}

// Codes that refuse the model whatever the page: a model refused with another code at every page
// length is a fault. An auto-bottom limit beyond the normal section's passes (240) comes from the
// head's span, the bottom length and where the normal passes end (BottomFaults checks each such answer
// against the range read from the model), as an empty pattern (247) or a negative adjusted span (248)
// comes from the model alone.
inline bool ModelRefusal(std::int32_t code)
{
    return code == wl::MLE_ERR_PATTERN || code == wl::MLE_ERR_AUTO_BOTTOM_PASSES ||
           code == wl::MLE_ERR_FOOTER_SPAN;
}

// One page of a case's model through the module interface.
struct PageRun
{
    std::int32_t code = 0; // the job or page code
    std::string fault;     // the model's build failure, else empty
    std::vector<Chunk> chunks;
    wl::ICMS_STEP_COUNTS steps; // the steps the engine took and declined on the page
};

// A case's model built into `res`; false, with `fault` saying why, where the kit cannot write it.
inline bool BuildCaseModel(const std::string& json, ModelResources& res, std::string& fault)
{
    try {
        res = BuildModel(json);
    } catch (const modelkit::KitError& e) {
        fault = std::string("model: ") + e.what();
        return false;
    }
    return true;
}

// One page of a model through the module interface, its raster records the case's `perRecord` lines each.
inline PageRun WeavePage(const std::string& json, const CombinationCase& k,
                         const std::vector<std::uint8_t>& page, std::int32_t length)
{
    PageRun run;
    ModelResources res;
    if (!BuildCaseModel(json, res, run.fault))
        return run;
    PassWeaveJob job(res, k.read.hSize, length, static_cast<std::int16_t>(k.read.inks), 0, k.paperSource);
    if (job.code != 0) {
        run.fault = "job start: " + std::to_string(job.code);
        return run;
    }
    run.code = job.Page(page, k.codes, k.perRecord, k.read.left);
    run.chunks = job.rec.chunks;
    run.steps = static_cast<wl::ICM_INSTANCE_DEF*>(job.engine)->main.steps;
    return run;
}

// Whether the engine took a step on the page (a blank-skip jump or advance, a head switch).
inline bool StepTaken(const wl::ICMS_STEP_COUNTS& s)
{
    for (int kind = 0; kind < wl::ICM_STEP_KINDS; ++kind)
        if (s.taken[kind] || s.forced[kind])
            return true;
    return false;
}

// The stream without its vertical moves.
inline std::vector<Chunk> WithoutMoves(const std::vector<Chunk>& chunks)
{
    std::vector<Chunk> out;
    for (const Chunk& c : chunks)
        if (!(c.bytes.size() == 9 && c.bytes[0] == 0x1B && c.bytes[1] == 0x28 && c.bytes[2] == 0x76))
            out.push_back(c);
    return out;
}

// What a case came to: a fault ("" when none), or the code it was refused with (0 when it printed), and
// the steps taken and declined.
struct CaseResult
{
    std::string fault;
    std::int32_t refused = 0;
    wl::ICMS_STEP_COUNTS steps;
    // The passes the page printed in with the switches on and off (the engine's count: passes that send
    // raster data and null passes), both 0 unless both printed.
    std::int64_t passesOn = 0, passesOff = 0;
    // Printed in more passes with the switches on where the judgements could see what cost them
    // (MoreWhereSeen), or where a planned switch was dropped for colour restarted (DropRestarted: a dropped
    // plan costs no pass the page with the switches off does not draw, whatever lines were in when it was
    // planned); the generator's tallies fail on it.
    bool moreSeen = false;
};

// Whether colour came back more often than the page switched to the column: a planned switch was dropped
// for colour's logic restarted (a drop that goes on with the colour passes uncut counts no return).
inline bool DropRestarted(const wl::ICMS_STEP_COUNTS& s)
{
    return s.taken[wl::ICM_STEP_COLOUR] + s.forced[wl::ICM_STEP_COLOUR] >
           s.taken[wl::ICM_STEP_MONO] + s.forced[wl::ICM_STEP_MONO];
}

// Whether a page printed in more passes with the switches on than off owes them to lines its steps'
// judgements could see: the same page with every line from the first any judgement acted on could not know
// (`unknown`, PageRun::steps.unknown_from) given data on every ink, as the judgements take such lines to
// have, prints in more passes too. Where it does not, the passes came from lines not in yet when the
// steps were judged (blank where they were taken to have data). The judgements take those lines to have
// data to the page's length, so a page that sends fewer lines (continuous paper) is filled that far.
inline bool MoreWhereSeen(const CombinationCase& k, const std::string& json, std::int32_t unknown)
{
    CombinationCase filled = k;
    const std::size_t width = static_cast<std::size_t>(k.read.inks) * static_cast<std::size_t>(k.read.hSize);
    const std::int64_t lines =
        width
            ? std::max<std::int64_t>(static_cast<std::int64_t>(k.page.size() / width), std::int64_t{k.length})
            : 0;
    filled.page.resize(static_cast<std::size_t>(lines) * width, 0);
    const std::size_t from = static_cast<std::size_t>(std::clamp<std::int64_t>(unknown, 0, lines)) * width;
    for (std::size_t i = from; i < filled.page.size(); ++i)
        filled.page[i] = static_cast<std::uint8_t>(0x5A ^ (i & 0xFF)) | 1;
    const PageRun on = WeavePage(json, filled, filled.page, filled.length);
    const PageRun off = WeavePage(SwitchesOff(json), filled, filled.page, filled.length);
    return on.fault.empty() && off.fault.empty() && on.code == 0 && off.code == 0 &&
           on.steps.passes > off.steps.passes;
}

// A refused case's model tried at every page length of two more feed spans from its smallest one, at a
// few long ones and at every length of two more feed spans from the longest, every line with data: ""
// when one of them prints. A model whose anchors leave a layer empty at some remainders of the page length
// (a code the Part gives) prints at the others: only a run of lengths meets them all.
inline std::string RefusedEverywhere(const CombinationCase& k)
{
    const std::int32_t from = 3 * k.span;
    std::vector<std::int32_t> lengths;
    for (std::int32_t length = from; length < from + 2 * k.span + 4; ++length)
        lengths.push_back(length);
    for (std::int32_t times : {12, 25})
        lengths.push_back(times * k.span + times % 7);
    for (std::int32_t length = 40 * k.span + 5; length < 42 * k.span + 9; ++length)
        lengths.push_back(length);
    std::string codes;
    for (std::int32_t length : lengths) {
        CombinationCase full = k;
        full.length = length;
        full.page = FullPage(length, k.read.inks, k.read.hSize, static_cast<unsigned>(length));
        ClearTop(full);
        const PageRun run = WeavePage(k.json, full, full.page, length);
        if (!run.fault.empty() || run.code == 0 || ModelRefusal(run.code))
            return "";
        if (codes.find(" " + std::to_string(run.code)) == std::string::npos)
            codes += " " + std::to_string(run.code);
    }
    return "refused at every page length from " + std::to_string(from) + " to " +
           std::to_string(from + 2 * k.span + 3) + ", at 12 and 25 spans and from " +
           std::to_string(40 * k.span + 5) + " to " + std::to_string(lengths.back()) + " (codes" + codes +
           ")\n";
}

// The auto-bottom range the pass-scheduling engine gives the case's model at page start; `built` is
// false when the page's schedule is refused before it (its code in the result).
inline BottomRange EngineBottomRange(const CombinationCase& k, bool* built)
{
    BottomRange out;
    *built = false;
    // The engine reads the unit's first paper source.
    std::string json = k.json;
    const std::string continuous = R"("paper_sources": [3])";
    if (const std::size_t at = json.rfind(continuous); at != std::string::npos)
        json.replace(at, continuous.size(), R"("paper_sources": [0])");
    weavetest::Engine e(json);
    if (e.code != 0) {
        out.code = e.code;
        return out;
    }
    std::vector<std::uint8_t> codes(k.codes.begin(), k.codes.end());
    std::int32_t top = 0, vpos = 0;
    out.code = wl::MLE_StartPage(e.mle, k.length, static_cast<std::int16_t>(codes.size()), codes.data(),
                                 static_cast<std::int16_t>(k.read.bits), &top);
    if (out.code == 0)
        out.code = wl::MLE_CreateSchedulingTable(e.mle, 0, &vpos);
    if (out.code != 0)
        return out;
    *built = true;
    std::int32_t start = 0, length = 0;
    out.code = wl::MLE_GetAutoBottomRange(e.mle, &start, &length);
    out.start = start;
    out.length = length;
    return out;
}

// "" when the engine's auto-bottom answer, and the page's, are the range read from the model.
inline std::string BottomFaults(const CombinationCase& k, std::int32_t pageCode)
{
    if (!k.bottom.on)
        return "";
    const BottomRange want = ReadBottomRange(k);
    bool built = false;
    const BottomRange got = EngineBottomRange(k, &built);
    if (!built)
        return "";
    std::string out;
    if (got.code != want.code || (want.code == 0 && (got.start != want.start || got.length != want.length)))
        out += "auto-bottom range: code " + std::to_string(got.code) + " start " + std::to_string(got.start) +
               " length " + std::to_string(got.length) + ", the model gives code " +
               std::to_string(want.code) + " start " + std::to_string(want.start) + " length " +
               std::to_string(want.length) + "\n";
    const bool rangeCode = pageCode == wl::MLE_ERR_AUTO_BOTTOM_PASSES ||
                           pageCode == wl::MLE_ERR_AUTO_BOTTOM_START ||
                           pageCode == wl::MLE_ERR_AUTO_BOTTOM_LAYER;
    if ((rangeCode && pageCode != want.code) || (want.code != 0 && pageCode == 0))
        out += "page answer " + std::to_string(pageCode) + ", the model's range gives " +
               std::to_string(want.code) + "\n";
    return out;
}

// "" when the page woven with the switches on prints what it woven with them off does: the same dots,
// and where the engine took no step the same command stream.
inline std::string SwitchOffFaults(const PageRun& on, const PageRun& off, const CombinationCase& k)
{
    const PassReading& read = k.read;
    if (!off.fault.empty())
        return "with the switches off: " + off.fault + "\n";
    if (off.code != on.code)
        return "with the switches off the page answers " + std::to_string(off.code) + ", with them on " +
               std::to_string(on.code) + "\n";
    if (on.code != 0)
        return "";
    std::string out;
    const std::string differ = DotsDiffer(on.chunks, off.chunks, read);
    if (!differ.empty())
        out += "not the dots of the page with the switches off:\n" + differ;
    // Split heads print their rows as one block while head switching prints colour: the stream is the
    // same only without them.
    if (!StepTaken(on.steps) && !k.splitHeads && !(on.chunks == off.chunks))
        out += "no step taken, but not the command stream of the page with the switches off\n";
    return out;
}

// A fault's note of the switches the engine made although no check showed them sound.
inline std::string ForcedNote(const wl::ICMS_STEP_COUNTS& s)
{
    if (!s.forced[wl::ICM_STEP_MONO] && !s.forced[wl::ICM_STEP_COLOUR])
        return "";
    return "switches forced: to mono " + std::to_string(s.forced[wl::ICM_STEP_MONO]) + ", to colour " +
           std::to_string(s.forced[wl::ICM_STEP_COLOUR]) + "\n";
}

// One run of the case, without the note of forced switches (Run).
inline CaseResult RunPage(const CombinationCase& k)
{
    CaseResult r;
    const PageRun run = WeavePage(k.json, k, k.page, k.length);
    if (!run.fault.empty()) {
        r.fault = run.fault;
        return r;
    }
    r.steps = run.steps;
    const std::string bottom = BottomFaults(k, run.code);
    // Arc moves are in the off-area table's units plus its entries: the dots are read from the page
    // woven without the switch, whose stream is the arc one but for its vertical moves.
    const std::string& plainJson = k.arcMoves ? k.plainJson : k.json;
    const PageRun plain = k.arcMoves ? WeavePage(plainJson, k, k.page, k.length) : run;
    const PageRun off = WeavePage(SwitchesOff(plainJson), k, k.page, k.length);
    if (run.code != 0) {
        r.refused = run.code;
        if (!ListedRefusal(run.code))
            r.fault = "page: " + std::to_string(run.code) + "\n";
        else if (!ModelRefusal(run.code))
            r.fault = RefusedEverywhere(k);
        r.fault += bottom + SwitchOffFaults(run, off, k);
        return r;
    }
    if (!plain.fault.empty() || plain.code != 0) {
        r.fault = "without arc: " + (plain.fault.empty() ? std::to_string(plain.code) : plain.fault);
        return r;
    }
    r.fault = bottom + PrintFaults(plain.chunks, k.page, k.read) + SwitchOffFaults(plain, off, k);
    if (off.fault.empty() && off.code == 0) {
        r.passesOn = plain.steps.passes;
        r.passesOff = off.steps.passes;
        r.moreSeen = r.passesOn > r.passesOff &&
                     (DropRestarted(plain.steps) || MoreWhereSeen(k, plainJson, plain.steps.unknown_from));
    }
    if (k.arcMoves) {
        const std::vector<Chunk> a = WithoutMoves(run.chunks), b = WithoutMoves(plain.chunks);
        bool same = a.size() == b.size();
        for (std::size_t i = 0; same && i < a.size(); ++i)
            same = a[i].bytes == b[i].bytes;
        if (!same)
            r.fault += "the arc stream differs from the plain one beyond its moves\n";
    }
    return r;
}

// Runs the case: every raster of every ink printed once and the head never moving back, the same dots as
// the page woven with blank skipping and head switching off (its command stream where no step was
// taken), or the page refused with a listed code, as it is with the switches off (a model refused at
// every page length only with a code that refuses the model itself).
inline CaseResult Run(const CombinationCase& k)
{
    CaseResult r = RunPage(k);
    if (!r.fault.empty())
        r.fault += ForcedNote(r.steps);
    return r;
}

inline std::string RunCase(const CombinationCase& k)
{
    return Run(k).fault;
}

} // namespace wltest
