// The colour-conversion kernel tables: their rows, every member against the scalar reference over
// one table of cases, the equalities between members, and the worked examples.
#include "KernelCases.h"
#include "KernelReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>

namespace {

using namespace cctest;

// Describes what one kernel table has to look like. The flags record the two permitted departures
// from a row of two different, non-null kernels.
struct TableSpec
{
    const char* name;
    const _ColorCvtClrFuncTable* table;
    int D;
    bool oneInkEmpty; // the 1-ink row is there with both slots null
    bool same;        // the block kernel in both slots
};

// The order matters, because row r of a table is compared with entry r. There is no row for 11
// inks in either list, and none for 1 ink with four channels.
const std::vector<int> kInks3D = {1, 4, 5, 6, 7, 8, 9, 10, 12};
const std::vector<int> kInks4D = {4, 5, 6, 7, 8, 9, 10, 12};

// The empty 1-ink row occurs only in the two 3D pattern-dither tables, and the shared kernel only
// in the user-colour tables. A table added here also needs an entry in Members(), or its kernels
// are not run against the reference.
const TableSpec kTables[] = {
    {"Color3DFuncTable", Color3DFuncTable, 3, false, false},
    {"Color3DPatternDFuncTable", Color3DPatternDFuncTable, 3, true, false},
    {"Color3DWprintFuncTable", Color3DWprintFuncTable, 3, false, false},
    {"Color3DUserSpecFuncTable", Color3DUserSpecFuncTable, 3, false, true},
    {"Color3DUserSpecPatternDFuncTable", Color3DUserSpecPatternDFuncTable, 3, true, true},
    {"Color4DFuncTable", Color4DFuncTable, 4, false, false},
    {"Color4DPatternDFuncTable", Color4DPatternDFuncTable, 4, false, false},
    {"Color4DUnderWhiteFuncTable", Color4DUnderWhiteFuncTable, 4, false, false},
    {"Color4DUnderWhitePatternDFuncTable", Color4DUnderWhitePatternDFuncTable, 4, false, false},
    {"Color4DUserSpecFuncTable", Color4DUserSpecFuncTable, 4, false, true},
    {"Color4DUserSpecPatternDFuncTable", Color4DUserSpecPatternDFuncTable, 4, false, true},
    {"Color4DUserSpecUnderWhiteFuncTable", Color4DUserSpecUnderWhiteFuncTable, 4, false, true},
    {"Color4DUserSpecUnderWhitePatternDFuncTable", Color4DUserSpecUnderWhitePatternDFuncTable, 4, false,
     true},
};

TEST(ColorKernelTables, RowsFollowTheInkListsAndSlots)
{
    std::map<ColorCvtClrFunc, std::string> seen; // no kernel serves two rows or two tables
    for (const TableSpec& t : kTables) {
        SCOPED_TRACE(t.name);
        const std::vector<int>& inks = t.D == 3 ? kInks3D : kInks4D;
        // Declared outside the loop because it is used afterwards, both as the number of rows
        // found and as the index of the terminator.
        size_t r = 0;
        for (; t.table[r].color_num != -1; ++r) {
            // Must stop the test and not merely report, since the next check indexes the ink list
            // with r.
            ASSERT_LT(r, inks.size());
            const _ColorCvtClrFuncTable& row = t.table[r];
            EXPECT_EQ(row.color_num, inks[r]);
            EXPECT_EQ(row.reserved, nullptr);
            // The empty row is skipped before the uniqueness check; its null pointers would
            // otherwise be recorded as a kernel shared by two tables.
            if (t.oneInkEmpty && row.color_num == 1) {
                EXPECT_EQ(row.normal, nullptr);
                EXPECT_EQ(row.expand_h2nxv2, nullptr);
                continue;
            }
            ASSERT_NE(row.normal, nullptr);
            ASSERT_NE(row.expand_h2nxv2, nullptr);
            // Where both slots hold the same kernel it is recorded once, by the insertion below.
            // Inserting the second slot too would report a duplicate.
            if (t.same) {
                EXPECT_EQ(row.normal, row.expand_h2nxv2);
            } else {
                EXPECT_NE(row.normal, row.expand_h2nxv2);
                EXPECT_TRUE(seen.emplace(row.expand_h2nxv2, t.name).second);
            }
            EXPECT_TRUE(seen.emplace(row.normal, t.name).second);
        }
        EXPECT_EQ(r, inks.size());
        // The terminator has to carry nulls in its kernel slots as well, not only the -1.
        EXPECT_EQ(t.table[r].normal, nullptr);
        EXPECT_EQ(t.table[r].expand_h2nxv2, nullptr);
        EXPECT_EQ(t.table[r].reserved, nullptr);
    }
    EXPECT_EQ(TNKGetColorCvt3DLutGridNumCore(), 64);
    EXPECT_EQ(TNKGetColorCvt4DLutGridNumCore(), 32);
}

// ---- One member against the reference ----

struct Member
{
    // D is the number of input channels (3 or 4), N the ink count of the row, and variant the kRef
    // bits that tell the reference which features to imitate.
    int D, N;
    unsigned variant;
    Form form;
    ColorCvtClrFunc fn;
};

// Flattens the tables into one entry per distinct kernel. The nine rows of the plain 3D table give
// 18 members, the 3D user-colour table gives 9, and the 3D pattern-dither table 16 because its
// 1-ink row is empty.
std::vector<Member> Members()
{
    std::vector<Member> m;
    struct Src
    {
        const _ColorCvtClrFuncTable* t;
        int D;
        unsigned v;
    };
    const Src src[] = {{Color3DFuncTable, 3, kRefPlain},
                       {Color3DUserSpecFuncTable, 3, kRefUser},
                       {Color3DWprintFuncTable, 3, kRefWp},
                       {Color3DPatternDFuncTable, 3, kRefPd},
                       {Color3DUserSpecPatternDFuncTable, 3, kRefUser | kRefPd},
                       {Color4DFuncTable, 4, kRefPlain},
                       {Color4DUserSpecFuncTable, 4, kRefUser},
                       {Color4DPatternDFuncTable, 4, kRefPd},
                       {Color4DUnderWhiteFuncTable, 4, kRefUw},
                       {Color4DUnderWhitePatternDFuncTable, 4, kRefUw | kRefPd},
                       {Color4DUserSpecPatternDFuncTable, 4, kRefUser | kRefPd},
                       {Color4DUserSpecUnderWhiteFuncTable, 4, kRefUser | kRefUw},
                       {Color4DUserSpecUnderWhitePatternDFuncTable, 4, kRefUser | kRefUw | kRefPd}};
    for (const Src& s : src)
        for (const _ColorCvtClrFuncTable* r = s.t; r->color_num != -1; ++r) {
            if (!r->normal)
                continue; // the 1-ink row of the pattern-dither tables
            m.push_back({s.D, r->color_num, s.v, Form::Normal, r->normal});
            // A user-colour row has the block kernel in both slots, so an Expand entry would run
            // that kernel under the wrong expectations.
            if (!(s.v & kRefUser))
                m.push_back({s.D, r->color_num, s.v, Form::Expand, r->expand_h2nxv2});
        }
    // Members of one channel and ink count in a row, so each LUT is built once.
    std::stable_sort(m.begin(), m.end(),
                     [](const Member& a, const Member& b) { return a.D != b.D ? a.D < b.D : a.N < b.N; });
    return m;
}

// After the name come the expansion, the bytes per sample, a layout switch, the first pixel, the
// end pixel (exclusive), whether the line is doubled, the intent bits, the kind of data and the
// seed. "start = end" is the empty span 6 to 6. Expansions 3 and 5 reach only the four-channel
// members, and Expand members run only the doubled rows with an even expansion.
const Case kCases[] = {
    {"h1 walk", 1, 1, 0, 0, 37, false, kSets, Data::Walk, 1},
    {"h1 odd start odd end", 1, 1, 0, 3, 16, false, kSets, Data::Steps, 2},
    {"h1 doubled", 1, 1, 0, 0, 21, true, kSets, Data::Walk, 3},
    {"h2 steps", 2, 1, 0, 1, 30, false, kAll, Data::Steps, 4},
    {"h2 doubled 16-bit", 2, 2, 0, 0, 25, true, kAll, Data::Steps, 5},
    {"h4 planar", 4, 1, 1, 2, 19, false, kSets, Data::Walk, 6},
    {"h4 doubled", 4, 1, 1, 5, 17, true, kSets, Data::Steps, 7},
    {"h8 16-bit", 8, 2, 0, 1, 9, false, kAll, Data::Steps, 8},
    {"h8 doubled", 8, 1, 0, 0, 7, true, kNone, Data::Walk, 9},
    {"flat", 2, 1, 0, 0, 24, false, kSets, Data::Flat, 10},
    {"flat doubled", 2, 1, 0, 3, 20, true, kNone, Data::Flat, 11},
    {"no intent plane", 1, 1, 0, 0, 33, false, kNone, Data::Steps, 12},
    {"start = end", 2, 1, 0, 6, 6, false, kSets, Data::Walk, 13},
    {"one pixel h1", 1, 1, 0, 4, 5, false, kAll, Data::Steps, 14},
    {"h3 (four inputs)", 3, 1, 0, 1, 14, false, kAll, Data::Steps, 15},
    {"h5 doubled (four inputs)", 5, 2, 1, 0, 11, true, kSets, Data::Walk, 16},
    {"h5 (four inputs)", 5, 1, 0, 2, 11, false, kSets, Data::Steps, 17},
    {"h1 edges", 1, 1, 0, 0, 64, false, kNone, Data::Edges, 18},
    {"h2 edges", 2, 1, 0, 0, 64, false, kSets, Data::Edges, 19},
    {"h2 doubled edges", 2, 1, 0, 1, 64, true, kNone, Data::Edges, 20},
    {"h4 doubled edges", 4, 2, 0, 0, 40, true, kNone, Data::Edges, 21},
    {"dark h1", 1, 1, 0, 0, 31, false, kKeep, Data::Dark, 22},
    {"dark h2 16-bit", 2, 2, 0, 1, 20, false, kKeep, Data::Dark, 23},
    {"dark h4 doubled", 4, 1, 0, 0, 12, true, kKeep, Data::Dark, 24},
    {"dark h1 doubled 16-bit planar", 1, 2, 1, 0, 17, true, kKeep, Data::Dark, 25},
    {"dark h8 doubled 16-bit", 8, 2, 0, 0, 6, true, kNone, Data::Dark, 26},
    {"dark h3 (four inputs)", 3, 1, 0, 0, 9, false, kKeep, Data::Dark, 27},
    // Long lines: more LUT nodes in one call than the white-print kernels keep steps for.
    {"long walk h4", 4, 1, 0, 0, 640, false, kSets, Data::Walk, 28},
    {"long steps h2 16-bit", 2, 2, 0, 1, 900, false, kNone, Data::Steps, 29},
    {"long walk h2 doubled", 2, 1, 1, 0, 700, true, kSets, Data::Walk, 30},
};

// Pattern-dither upper values: ink 0 and ink 2 of LUT set 0, then of LUT set 1.
struct PdCase
{
    const char* name;
    int upper[4];
};
// The rows cover both ends of the range and the middle: 255, 1 and values between, with both 0 and
// -1 for an ink that is off. The two sets differ in most rows, so a kernel that read the wrong set
// would show.
const PdCase kPdCases[] = {
    {"every amount", {255, 255, 255, 255}},
    {"1 and off", {1, 255, -1, 0}},
    {"off and 1", {0, -1, 255, 1}},
    {"part way", {128, 40, 255, 0}},
};

// White-print blocks: output types and flags as the job-start check lets them through.
struct WpCase
{
    const char* name;
    // Counting from the end lets one row serve every ink count: 0 with five inks is ink 4, while 2
    // with a single ink would be -1 and becomes 0.
    int type, flags, whiteFromEnd; // white ink: N - 1 - whiteFromEnd (clamped to 0)
    int rangeLimit;
    int dgB; // second double-gamma point: below 100 the decode table passes 65535
};
// Type 0 prints white only, 1 colour only and 2 both. In flags, 1 goes with white data and 2 with
// reduction, so 3 means both. The range limit is -1 in the rows without reduction.
const WpCase kWpCases[] = {
    {"both, white", 2, 1, 0, -1, 100},
    {"white only, white and reduction", 0, 3, 2, 180, 100},
    {"colour only", 1, 0, 0, -1, 100},
    {"colour only, reduction", 1, 2, 3, 255, 100},
    {"both, reduction at limit 0", 2, 3, 1, 0, 100},
    {"both, steep gamma and factors above 1.0", 2, 3, 0, 200, 40},
};

// Fills a white-print block with repeatable pseudo-random values inside the permitted ranges. The
// block points into the two curve vectors, so the object must outlive the call that uses it, and a
// copy would still point at the curves of its source.
struct WpBlock
{
    _TNK_COLOR_CVT_W_PRINT_PARAM b{};
    std::vector<int> color = std::vector<int>(256), white = std::vector<int>(256);
    WpBlock(const WpCase& w, int N, uint32_t seed)
    {
        TNKSetTNKColorCvtWPrintParamDefaultValue(&b);
        // The draws below are consumed in order, so adding, removing or moving one changes every
        // value after it.
        std::mt19937 rng(seed);
        b.value[TNK_WP_TYPE] = w.type;
        b.value[TNK_WP_FLAGS] = w.flags;
        b.value[TNK_WP_WHITE_INK] = std::max(0, N - 1 - w.whiteFromEnd);
        for (int j = 0; j < 12; ++j) {
            const bool wi = j == b.value[TNK_WP_WHITE_INK];
            // Rates run from 0 to 0x8000, eight times the 4096 that stands for 1.0. The white ink
            // must not reduce itself, so its entries are 0, as controller creation leaves them; it
            // also consumes no draw.
            b.value[TNK_WP_REDUCTION_RATE + j] = wi ? 0 : static_cast<int>(rng() % 0x8001);
            // The largest value is 0xFF000 * 256 = 0xFF00000, which still fits a signed int.
            b.value[TNK_WP_REDUCTION_W_MIN + j] = wi ? 0 : static_cast<int>((rng() % 0xFF001) * 256);
        }
        // The ranges cannot cross: wmax is at least 782337 and wmin at most 196607, so the minimum
        // stays below the maximum for every seed.
        const uint32_t wmax = 0xFF000 - rng() % 0x40000, wmin = rng() % 0x30000, rate = 1 + rng() % 16;
        b.value[TNK_WP_W_MAX] = static_cast<int>(wmax * 256);
        b.value[TNK_WP_W_MIN] = static_cast<int>(wmin * 256);
        b.value[TNK_WP_RATE] = static_cast<int>(rate);
        // At the largest, 0xFF000 * 256 * 16 is 0xFF000000, which fits 32 unsigned bits, so the
        // product is exact before it is capped. With wmax at its smallest, a rate of 2 already
        // reaches the cap; only rate 1 leaves the limit at wmax * 256.
        b.value[TNK_WP_UPPER_LIMIT] = static_cast<int>(std::min<uint32_t>(wmax * 256 * rate, 0xFF00000));
        b.value[TNK_WP_LOWER_LIMIT] = static_cast<int>(std::min<uint32_t>(wmin * 256 * rate, 0xFF00000));
        b.value[TNK_WP_RANGE_LIMIT] = w.rangeLimit;
        for (int i = 0; i < 256; ++i) {
            color[static_cast<size_t>(i)] = static_cast<int>(rng() % 65536);
            white[static_cast<size_t>(i)] = static_cast<int>(rng() % 8192);
        }
        b.color_curve = color.data();
        b.white_curve = white.data();
    }
};

// Tells which cases a kernel accepts. Three-channel kernels take expansions 1, 2, 4 and 8 only.
// Expand kernels take one doubled line at an even expansion, matching the controller, which uses
// the normal kernel for odd expansions.
bool Applies(const Member& m, const Case& c)
{
    if (m.D == 3 && c.h != 1 && c.h != 2 && c.h != 4 && c.h != 8)
        return false;
    if (m.form == Form::Expand)
        return c.doubled && c.h % 2 == 0;
    return true;
}

// Runs the member and the reference on one case; returns a description of the first difference.
// upper: the pattern-dither upper values of inks 0 and 2 of both sets, or null; clear: the
// intermediate record's clear position.
std::string Compare(const Member& m, const Case& c, const Luts& luts, const void* table,
                    const _TNK_COLOR_CVT_W_PRINT_PARAM* wp, const int* upper = nullptr, int clear = -1)
{
    // Leaves three pixels beyond the end, or more for an empty span at 0, so that writing too far
    // lands in the compared part of the row. An end of 5 gives a width of 8.
    const int width = std::max(c.ex, 1) + 3;
    const LinePair in = MakeLines(m.D, c, width, static_cast<uint32_t>(m.N));
    Mem mem = NewMem();
    _IntermediateInfo* rec = NewIntermediate(mem.get(), m.N, width * c.h, in.WithIntent(), clear);
    CallLuts sets(luts, upper);
    Call call;
    call.luts[0] = &sets.set[0];
    call.luts[1] = &sets.set[1];
    call.table = table;
    // Spreads the small case seeds over 32 bits, with wrap-around: seed 1 becomes 0x9E3779B9 and
    // seed 2 becomes 0x3C6EF372. The reference gets the same value, since equal noise is a
    // condition for equal inks.
    call.seed = c.seed * 0x9E3779B9u;
    call.h = c.h;
    call.sx = c.sx;
    call.ex = c.ex;
    call.Run(m.fn, rec, in);

    KernelReference ref;
    ref.D = m.D;
    ref.N = m.N;
    ref.variant = m.variant;
    ref.form = m.form;
    // The reference reads the same sets as the kernel, pattern-dither upper values included.
    ref.luts[0] = call.luts[0];
    ref.luts[1] = call.luts[1];
    ref.user = luts.user.data();
    ref.wp = wp;
    ref.clear = clear;
    RefRows out;
    // Sized to the full row, because the comparison covers every position and so also catches
    // writes outside the span.
    out.Reset(m.N, rec->row_width);
    ref.Run(in, call.seed, c.h, c.sx, c.ex, out, in.WithIntent());

    int start = -1, length = -1;
    // The record reports a start and a length, the reference a start and an end, hence the sum
    // below.
    TNKGetWrittenArea(rec, &start, &length);
    if (start != out.written_start || start + length != out.written_end)
        return "written range " + std::to_string(start) + "+" + std::to_string(length);
    const int lines = in.doubled ? 1 : 2;
    for (int l = 0; l < lines; ++l) {
        for (int j = 0; j < m.N; ++j) {
            const uint8_t* row = TNKGetInkQuantityBuf(rec, j, static_cast<unsigned>(l));
            for (int p = 0; p < rec->row_width; ++p)
                if (row[p] != out.ink[l][static_cast<size_t>(j)][static_cast<size_t>(p)])
                    return "line " + std::to_string(l) + " ink " + std::to_string(j) + " position " +
                           std::to_string(p) + ": " + std::to_string(row[p]) + " != " +
                           std::to_string(out.ink[l][static_cast<size_t>(j)][static_cast<size_t>(p)]);
        }
        if (in.WithIntent()) {
            const uint8_t* irow = TNKGetIntentBuf(rec, static_cast<unsigned>(l));
            for (int p = 0; p < rec->row_width; ++p)
                if (irow[p] != out.intent[l][static_cast<size_t>(p)])
                    return "intent line " + std::to_string(l) + " position " + std::to_string(p);
        }
    }
    // The pointers moved past what the call consumed; the doubled-line kernels leave line 1 alone.
    const int consumed =
        c.ex > c.sx ? (m.form == Form::Expand || c.h > 1 ? c.ex : c.sx + (c.ex - c.sx + 1) / 2 * 2) : c.sx;
    // At expansion 1 the block kernels consume pixels in pairs, so an odd span rounds up: 3 to 16
    // is 13 pixels, which moves the pointer to 3 + 14 = 17. At larger expansions, and in the
    // Expand form, it stops exactly at the end pixel. An empty span leaves it at the start pixel.
    for (int l = 0; l < 2; ++l) {
        const bool moves = m.form == Form::Normal || l == 0;
        const uint8_t* want = static_cast<const uint8_t*>(in.Channel(l, 0)) +
                              (moves ? static_cast<size_t>(consumed) * in.po * in.es : 0);
        if (call.lines[l * m.D] != want)
            return "channel pointer of line " + std::to_string(l);
    }
    return "";
}

// Runs every member on every case it accepts. White-print members are crossed with the white-print
// blocks, the others with clear positions and pattern-dither values. A member with both
// under-white and pattern dither therefore makes 4 * 4 = 16 comparisons per case.
TEST(ColorKernels, EveryMemberMatchesTheScalarReference)
{
    for (const Member& m : Members()) {
        const Luts& luts = LutsFor(m.D, m.N);
        for (const Case& c : kCases) {
            if (!Applies(m, c))
                continue;
            if (m.variant == kRefWp) {
                for (const WpCase& w : kWpCases) {
                    // These members need a LUT built for the block's own second gamma point, so
                    // the shared one above does not do.
                    const Luts& wl = LutsFor(m.D, m.N, w.dgB);
                    // The seed mixes the case and the ink count, so blocks vary between runs of
                    // the loop but are the same each time the test is run.
                    WpBlock block(w, m.N, c.seed + static_cast<uint32_t>(m.N));
                    const std::string diff = Compare(m, c, wl, &block.b, &block.b);
                    EXPECT_EQ(diff, "")
                        << m.D << "D " << m.N << " inks Wp" << (m.form == Form::Expand ? "Expand" : "Normal")
                        << ", " << c.name << ", " << w.name;
                }
                continue;
            }
            // Clear positions -1, 0, n - 1 and n (no ink: nothing cleared) for the under-white members.
            std::vector<int> clears = {-1};
            if (m.variant & kRefUw)
                clears = {-1, 0, m.N - 1, m.N};
            // The single null entry makes the loop below run once, without upper values, for
            // members that have no pattern dither.
            std::vector<const PdCase*> pds = {nullptr};
            if (m.variant & kRefPd) {
                // Removes the null entry, so pattern-dither members run with real upper values
                // only.
                pds.clear();
                for (const PdCase& p : kPdCases)
                    pds.push_back(&p);
            }
            for (int clear : clears)
                for (const PdCase* pd : pds) {
                    const std::string diff =
                        Compare(m, c, luts, luts.user.data(), nullptr, pd ? pd->upper : nullptr, clear);
                    EXPECT_EQ(diff, "")
                        << m.D << "D " << m.N << " inks variant " << m.variant
                        << (m.form == Form::Expand ? " Expand" : " Normal") << ", " << c.name << ", clear "
                        << clear << (pd ? std::string(", upper ") + pd->name : std::string());
                }
        }
    }
}

// ---- Equalities between members ----

TEST(ColorKernels, MembersAgreeWhereTheirFormsMeet)
{
    // Checks relations between kernels directly, without the reference, so an error shared by the
    // reference and the kernels could still surface. Each comparison gives both sides the same
    // seed, because the noise affects the inks.
    struct Eq
    {
        const char* name;
        int D, N, h;
    };
    const Eq eqs[] = {{"3D 5 inks h2", 3, 5, 2},
                      {"3D 12 inks h8", 3, 12, 8},
                      {"3D 1 ink h4", 3, 1, 4},
                      {"4D 5 inks h2", 4, 5, 2},
                      {"4D 9 inks h4", 4, 9, 4}};
    for (const Eq& e : eqs) {
        SCOPED_TRACE(e.name);
        const Luts& luts = LutsFor(e.D, e.N);
        const _ColorCvtClrFuncTable* plain = Row(e.D == 3 ? Color3DFuncTable : Color4DFuncTable, e.N);
        const _ColorCvtClrFuncTable* user =
            Row(e.D == 3 ? Color3DUserSpecFuncTable : Color4DUserSpecFuncTable, e.N);
        ASSERT_TRUE(plain && user);
        // Pixels 1 to 28 of a 32-pixel line, with the line doubled. The later parts change this
        // record in place, so the order of the parts matters.
        Case c{"", e.h, 1, 0, 1, 29, true, kSets, Data::Steps, 40u + static_cast<uint32_t>(e.N)};
        const LinePair doubled = MakeLines(e.D, c, 32, 1);
        // A doubled line: the doubled-line kernel equals the block kernel.
        EXPECT_EQ(Rows(plain->expand_h2nxv2, e.N, doubled, nullptr, e.h, 1, 29, 77, luts),
                  Rows(plain->normal, e.N, doubled, nullptr, e.h, 1, 29, 77, luts));
        // No user pixel: the user-colour kernel equals the plain one, whatever the table holds.
        c.doubled = false;
        LinePair lines = MakeLines(e.D, c, 32, 2);
        // Clears just the user-colour bit and keeps the other intent bits, so LUT set choice and
        // the like still vary. Only one side is given a user table, which proves that it has no
        // effect without such pixels.
        for (auto& line : lines.intent)
            for (auto& b : line)
                b &= static_cast<uint8_t>(~INTENT_USER_COLOR);
        EXPECT_EQ(Rows(user->normal, e.N, lines, luts.user.data(), e.h, 1, 29, 78, luts),
                  Rows(plain->normal, e.N, lines, nullptr, e.h, 1, 29, 78, luts));
        // 16-bit samples count by their upper byte.
        c.es = 2;
        LinePair wide = MakeLines(e.D, c, 32, 3);
        // Starts as a copy, so both inputs share their intent and layout. The samples are then cut
        // to their upper byte: 0x12FF becomes 0x12.
        LinePair narrow = wide;
        narrow.es = 1;
        for (auto& line : narrow.s)
            for (auto& ch : line)
                for (auto& v : ch)
                    v = static_cast<uint16_t>(v >> 8);
        // The samples and their size have changed, so the lines have to be laid out again before a
        // kernel reads them.
        narrow.Lay();
        EXPECT_EQ(Rows(plain->normal, e.N, wide, nullptr, e.h, 0, 30, 79, luts),
                  Rows(plain->normal, e.N, narrow, nullptr, e.h, 0, 30, 79, luts));
        if (e.D == 3) {
            // White print of type 2 without white data converts as the plain kernels do.
            const _ColorCvtClrFuncTable* wp = Row(Color3DWprintFuncTable, e.N);
            _TNK_COLOR_CVT_W_PRINT_PARAM block;
            // The flags stay at their defaults; only the type and the white ink are set. That is
            // what makes the block carry no white data.
            TNKSetTNKColorCvtWPrintParamDefaultValue(&block);
            block.value[TNK_WP_TYPE] = 2;
            block.value[TNK_WP_WHITE_INK] = e.N - 1;
            EXPECT_EQ(Rows(wp->normal, e.N, lines, &block, e.h, 1, 29, 80, luts),
                      Rows(plain->normal, e.N, lines, nullptr, e.h, 1, 29, 80, luts));
            EXPECT_EQ(Rows(wp->expand_h2nxv2, e.N, doubled, &block, e.h, 1, 29, 81, luts),
                      Rows(plain->expand_h2nxv2, e.N, doubled, nullptr, e.h, 1, 29, 81, luts));
        }
    }
}

// ---- Worked examples ----

TEST(ColorKernels, NoiseOffsetsFollowTheSeed)
{
    // With seed 0 the offsets pair up: 0 and 128, then 254 and 126, the second of each being the
    // first with bit 0x80 flipped. Next() has to be called once after each position.
    RefNoise a(0);
    std::vector<uint32_t> got;
    for (int pos = 0; pos < 10; pos += 2) {
        got.push_back(a.Offset(pos));
        a.Next();
        if (pos == 0) {
            EXPECT_EQ(a.x, 62003u);
        }
    }
    EXPECT_EQ(got, (std::vector<uint32_t>{0, 128, 254, 126, 64}));
    RefNoise b(0x12345678u);
    // The top byte of the seed is 0x12, and at position 2 bit 0x80 is flipped, which gives 0x92.
    EXPECT_EQ(b.Offset(2), 0x92u);
    b.Next();
    const uint32_t fresh = b.Offset(4);
    // At position 4 a new offset is taken from the top byte of the state, with its lowest bit
    // cleared so that it is even.
    EXPECT_EQ(fresh, (b.x >> 24) & 0xFE);
    b.Next();
    // Position 6 reuses the offset of position 4 with 0x80 flipped, although Next() has run in
    // between.
    EXPECT_EQ(b.Offset(6), fresh ^ 0x80);
}

// A three-input block of two pixels on two lines: smooth blocks give all four positions the same
// inks; a LUT whose inks follow channel 0 closely shows a detailed block as different inks.
TEST(ColorKernels, BlockTestComparesThreePairsOfPixels)
{
    struct BlockCase
    {
        int p00, p01, p10, p11;
        bool smooth;
    };
    // A difference of 25 still counts as smooth and 26 does not. The first two rows have 26
    // between p10 and p11, and between p00 and p10, yet stay smooth, so those two pairs are not
    // compared. The row with 126 at p10 alone is detailed, which shows that p01 is compared with
    // p10.
    const BlockCase cases[] = {
        {113, 113, 100, 126, true},  {126, 113, 100, 113, true},  {100, 125, 100, 100, true},
        {100, 126, 100, 100, false}, {100, 100, 100, 126, false}, {100, 100, 126, 100, false},
        {100, 100, 75, 100, true},   {126, 100, 100, 100, false},
    };
    KernelLut lut;
    // Ink 0 depends on channel 0 alone, and channels 1 and 2 are held at 50 below. Reading ink 0
    // is therefore enough to see whether the pixels were converted separately.
    ASSERT_TRUE(lut.Build(3, 4, {{4, 0, 0, 0}, {0, 4, 0, 0}, {0, 0, 4, 1}, {1, 1, 1, 0}}));
    const _ColorCvtClrFuncTable* row = Row(Color3DFuncTable, 4);
    for (const BlockCase& b : cases) {
        SCOPED_TRACE(std::to_string(b.p00) + " " + std::to_string(b.p01) + " " + std::to_string(b.p10) + " " +
                     std::to_string(b.p11));
        LinePair in;
        in.D = 3;
        in.po = 3;
        in.width = 2;
        const int v[2][2] = {{b.p00, b.p01}, {b.p10, b.p11}};
        for (int l = 0; l < 2; ++l)
            for (int c = 0; c < 3; ++c)
                in.s[l][c] = {static_cast<uint16_t>(c == 0 ? v[l][0] : 50),
                              static_cast<uint16_t>(c == 0 ? v[l][1] : 50)};
        in.Lay();
        Mem mem = NewMem();
        _IntermediateInfo* rec = NewIntermediate(mem.get(), 4, 2, false);
        Call call;
        // The same LUT serves as both sets, so the choice of set cannot cause a difference.
        call.luts[0] = call.luts[1] = &lut.rec;
        call.ex = 2;
        call.Run(row->normal, rec, in);
        const uint8_t* r0 = TNKGetInkQuantityBuf(rec, 0, 0);
        const uint8_t* r1 = TNKGetInkQuantityBuf(rec, 0, 1);
        // The four positions are the two pixels of both lines; equal inks mean that the block was
        // converted as one.
        const bool same = r0[0] == r0[1] && r0[0] == r1[0] && r0[0] == r1[1];
        EXPECT_EQ(same, b.smooth);
    }
}

// At an expansion of 3 or 5 every output position shows its own input pixel, whether its block is
// a column of one pixel or a pair of two.
TEST(ColorKernels, FourInputBlocksCoverEachPixelsOwnPositions)
{
    const Luts& luts = LutsFor(4, 4);
    const _ColorCvtClrFuncTable* row = Row(Color4DFuncTable, 4);
    for (int h : {1, 3, 5}) {
        SCOPED_TRACE(h);
        Case c{"", h, 1, 0, 0, 7, false, kNone, Data::Steps, 3};
        LinePair in = MakeLines(4, c, 7, 0);
        for (int l = 0; l < 2; ++l) {
            in.intent[l].resize(7);
            for (int k = 0; k < 7; ++k)
                in.intent[l][static_cast<size_t>(k)] = static_cast<uint8_t>(0x08 * (k + 1) + 0x80 * l);
        }
        Mem mem = NewMem();
        _IntermediateInfo* rec = NewIntermediate(mem.get(), 4, 7 * h, true);
        Call call;
        call.luts[0] = call.luts[1] = &luts.set[0].rec;
        call.h = h;
        call.ex = 7;
        call.Run(row->normal, rec, in);
        for (int l = 0; l < 2; ++l) {
            const uint8_t* irow = TNKGetIntentBuf(rec, static_cast<unsigned>(l));
            for (int p = 0; p < 7 * h; ++p)
                EXPECT_EQ(irow[p], 0x08 * (p / h + 1) + 0x80 * l) << "line " << l << " position " << p;
        }
    }
}

} // namespace

namespace {

// One flat pixel through a white-print kernel: ink 0 is a colour of the given amount, ink 3 the
// white ink; returns the four inks written at position 0 of line 0.
std::vector<int> WhitePixel(int colour, int dgB, uint32_t weight, int type, int flags)
{
    // Only the constant term of ink 0 is set, so its amount is the given colour whatever the input
    // samples are; the 77 used below has no influence.
    KernelLut lut;
    EXPECT_TRUE(lut.Build(3, 4, {{0, 0, 0, colour}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}, 100, dgB));
    _TNK_COLOR_CVT_W_PRINT_PARAM b;
    TNKSetTNKColorCvtWPrintParamDefaultValue(&b);
    _TNK_W_PRINT_W_INFO w{};
    w.reduction_rate[0] = weight;
    // This is 255 * 4096, the value 255.0 on a scale where 4096 is 1.0. The weight uses the same
    // scale.
    w.reduction_w_min[0] = 1044480;
    w.w_max = 1044480;
    w.w_min = 0;
    w.rate = 1;
    EXPECT_EQ(TNKSetColorCvtWPrintWInfo(&b, &w), 1);
    // The type, the flags and the white ink's position are written straight into the block,
    // because no controller is created here to fill them in.
    b.value[TNK_WP_TYPE] = type;
    b.value[TNK_WP_FLAGS] = flags;
    b.value[TNK_WP_WHITE_INK] = 3;
    LinePair in;
    in.width = 1;
    for (auto& line : in.s)
        for (int c = 0; c < 3; ++c)
            line[c] = {77};
    in.Lay();
    Mem mem = NewMem();
    _IntermediateInfo* rec = NewIntermediate(mem.get(), 4, 1, false);
    Call call;
    call.luts[0] = call.luts[1] = &lut.rec;
    call.table = &b;
    call.ex = 1;
    call.Run(Row(Color3DWprintFuncTable, 4)->normal, rec, in);
    std::vector<int> out;
    for (int j = 0; j < 4; ++j)
        out.push_back(TNKGetInkQuantityBuf(rec, j, 0)[0]);
    return out;
}

TEST(ColorKernels, WhiteStepExamples)
{
    // No colour: the white value is the upper limit, 255.0, which a straight gamma encodes as 255.
    EXPECT_EQ(WhitePixel(0, 100, 4096, 2, 1), (std::vector<int>{0, 0, 0, 255}));
    // With colour only, the white ink stays 0 even where no colour is printed.
    EXPECT_EQ(WhitePixel(0, 100, 4096, 1, 0), (std::vector<int>{0, 0, 0, 0}));
    // A full colour ink at weight 1.0 reaches the cap: the white falls to w_min, 0.
    EXPECT_EQ(WhitePixel(255, 100, 4096, 2, 1), (std::vector<int>{255, 0, 0, 0}));
    // With white only, the colour is not output but still counts in the reduction, so both inks
    // end at 0.
    EXPECT_EQ(WhitePixel(255, 100, 4096, 0, 1), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(WhitePixel(0, 100, 4096, 0, 1), (std::vector<int>{0, 0, 0, 255}));
    // A steep gamma decodes 255 beyond 65535; a weight whose 32-bit product would wrap below the
    // cap still caps the sum, so the white stays at w_min.
    int dec[256];
    ASSERT_EQ(TNKGetDbgDecTable(dec, 100, 40), 0);
    // Held in 64 bits so that the products below are exact. In 32 bits they would wrap, and the
    // search could not recognise an overflow.
    const uint64_t a = static_cast<uint32_t>(dec[255]);
    ASSERT_GT(a, 65535u);
    uint32_t weight = 0;
    // Takes the largest weight up to 32768 whose exact product exceeds 32 bits while its low 32
    // bits look small, below 0x1000000. If there is none, the assertion after the loop fails, so
    // the example cannot pass without testing anything.
    for (uint32_t r = 32768; r > 4096 && !weight; --r)
        if (r * a > 0xFFFFFFFFull && static_cast<uint32_t>(r * a) < 0x1000000)
            weight = r;
    ASSERT_NE(weight, 0u);
    EXPECT_EQ(WhitePixel(255, 40, weight, 0, 1)[3], 0);
}

} // namespace
