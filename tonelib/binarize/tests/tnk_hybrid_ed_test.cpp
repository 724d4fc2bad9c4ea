// Hybrid error diffusion: the worked example, every table row against the per-pixel model, the spread
// shares, level tables, seeding and the error-row operations of the per-colour record.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "../src/TnkEdSpread.h"
#include "BinarizeReference.h"
#include "MatrixBuilder.h"
#include "tnk/TnkBinarize.h"

using namespace bnztest;

namespace {

// Checks hybrid error diffusion on three levels: the weight and level tables, the kernels, and the
// record that owns the error rows. The reference weights are written out as text and parsed, then
// handed to a per-pixel model that runs beside each kernel on copies of the same output and error
// row. The record tests build on a fixture whose rate tables decide which kernel is chosen. Error
// rows have 30 cells of margin on either side, and callers work with a pointer to cell 30.
void* Calloc(size_t n, size_t s)
{
    return std::calloc(n, s);
}
void Free(void* p)
{
    std::free(p);
}

// The weight tables, classes 0, 4, F0, 3, 2, 1.
const RefSpread kRef1x1 = {
    ParseClass("N-2 4, N-1 6, N0 8 | C1 8, C2 3"),
    ParseClass("N-3 1, N-2 2, N-1 3, N0 6, N+1 2 | C1 8, C2 4, C3 3, C4 3"),
    ParseClass("N-3 1, N-2 2, N-1 3, N0 6, N+1 2 | C1 8, C2 4, C3 3, C4 3"),
    ParseClass("N-6..N-3 1, N-2 2, N-1..N+1 4 | C1 4, C2 4, C3 2, C4 2, C5 1, C6 1"),
    ParseClass("N-7..N-5 1, N-4..N-1 2, N0 4, N+1 1 | C1 4, C2 3, C3 3, C4 2, C5 2, C6 1, C7 1"),
    ParseClass("N-10..N-2 1, N-1 2, N0 2 | C1..C8 2, C9 1, C10 1"),
};
// N entries go to the next line and C entries to pixels further on in the current line, with the
// offset before the weight; a range gives its weight to each cell in it. Class 0 here adds up to
// 2+2+3+4+4+3 = 18 and 4+3+2+2 = 11, together 29.
const RefSpread kRef2x1 = {
    ParseClass("N-4 2, N-3 2, N-2 3, N-1 4, N0 4, N+1 3 | C1 4, C2 3, C3 2, C4 2"),
    ParseClass("N-4..N-1 3, N0 4, N+1 3 | C1 4, C2..C4 3"),
    ParseClass("N-4 2, N-3 2, N-2..N0 4, N+1 2 | C1..C3 4, C4 2"),
    ParseClass("N-10..N-5 1, N-4..N+1 2 | C1..C4 2, C5..C10 1"),
    ParseClass("N-12..N-3 1, N-2..N+1 2 | C1 2, C2 2, C3..C12 1"),
    ParseClass("N-15..N0 1 | C1..C15 1"),
};
const RefSpread kRef4x1 = {
    ParseClass("N-2 1, N-1 2, N0 4, N+1 2 | C1 8, C2..C4 4"),
    ParseClass("N-4..N-2 1, N-1 4, N0 7, N+1 2 | C1 6, C2 4, C3 4, C4 2"),
    ParseClass("N-2 2, N-1 2, N0 6, N+1 2 | C1 8, C2..C4 4"),
    ParseClass("N-10..N-2 1, N-1 2, N0 4, N+1 3 | C1 4, C2 2, C3..C10 1"),
    ParseClass("N-11..N-2 1, N-1 2, N0 3, N+1 2 | C1 3, C2 2, C3..C12 1"),
    ParseClass("N-15..N0 1 | C1..C15 1"),
};
const RefSpread kRef1x2 = {
    ParseClass("N-2 4, N-1 4, N0 8, N+1 4 | C1 5, C2 4"),
    ParseClass("N-3 1, N-2 2, N-1 4, N0 8, N+1 4 | C1 8, C2 4, C3 1"),
    ParseClass("N-2 1, N-1 8, N0 8, N+1 2 | C1 8, C2 4, C3 1"),
    ParseClass("N-3 2, N-2 2, N-1 4, N0 8, N+1 4 | C1 8, C2 2, C3 1, C4 1"),
    ParseClass("N-4 1, N-3 1, N-2 2, N-1 2, N0 8, N+1 2 | C1 8, C2 4, C3 2, C4 1, C5 1"),
    ParseClass("N-8..N-4 1, N-3 2, N-2 2, N-1..N+1 3 | C1 3, C2 3, C3 2, C4..C8 1"),
};
// A separate set for the 1x1 ratio alone. Its class 0 equals that of kRef1x1, while the other
// classes differ.
const RefSpread kRefAllEd1x1 = {
    ParseClass("N-2 4, N-1 6, N0 8 | C1 8, C2 3"),
    ParseClass("N-3 1, N-2 2, N-1 4, N0 8, N+1 4 | C1 8, C2 4, C3 1"),
    ParseClass("N-2 3, N-1 4, N0 8 | C1 8, C2 4, C3 4, C4 1"),
    ParseClass("N-4 1, N-3 1, N-2 2, N-1 4, N0 6, N+1 4 | C1 6, C2 5, C3 2, C4 1"),
    ParseClass("N-6..N-4 1, N-3 2, N-2 2, N-1 3, N0 6, N+1 2 | C1 6, C2..C4 2, C5 1, C6 1"),
    ParseClass("N-9..N-5 1, N-4..N-1 2, N0 3, N+1 2 | C1 3, C2 2, C3 2, C4..C9 1"),
};

// allEd matters for ratio class 1 only; the other classes share one set between both kinds of
// table. Class 4 is reached through the default.
const RefSpread* RefFor(int ratioClass, bool allEd)
{
    switch (ratioClass) {
    case 1:
        return allEd ? &kRefAllEd1x1 : &kRef1x1;
    case 2:
        return &kRef2x1;
    case 3:
        return &kRef4x1;
    default:
        return &kRef1x2;
    }
}

// The constructor fills both tables. They lie one behind the other, so a kernel gets both through
// the address of the first entry.
struct Tables
{
    int t[2][256];
    Tables() { TNKMakeHybridEDLevelTables(t[0], t[1]); }
};

} // namespace

TEST(HybridEDSpreads, EveryClassSpreadsTheShareOfItsTable)
{
    // Total weight per class. The outer classes hand on slightly less than 32: 29 for class 0 and
    // 31 for class 5.
    const int shares[6] = {29, 32, 32, 32, 32, 31};
    for (int g = 0; g < 5; ++g) {
        for (int c = 0; c < 6; ++c) {
            const tnk_detail::EdClassSpread& s = tnk_detail::kEdSpreads[g]->cls[c];
            int sum = 0;
            for (uint8_t n : s.next)
                sum += n;
            for (uint8_t n : s.cur)
                sum += n;
            EXPECT_EQ(shares[c], sum) << "geometry " << g << " class " << c;
        }
    }
    // The hand-written tables must reach the same sums, which catches a slip in the text before it
    // confuses the kernel comparison.
    for (const RefSpread* r : {&kRef1x1, &kRef2x1, &kRef4x1, &kRef1x2, &kRefAllEd1x1}) {
        for (int c = 0; c < 6; ++c) {
            int sum = 0;
            for (auto [d, n] : (*r)[c].next)
                sum += n;
            for (auto [d, n] : (*r)[c].cur)
                sum += n;
            EXPECT_EQ(shares[c], sum) << c;
        }
    }
}

TEST(HybridEDSetup, LevelTablesAtTheirCheckPoints)
{
    Tables t;
    // Sample points rather than the whole table. The values do not simply rise: they fall from
    // 16320 at 200 to 12736 at 224 and rise again by 250.
    const std::map<int, int> t0 = {{0, 16320},   {1, 0},       {2, 64},      {16, 1024},
                                   {100, 8000},  {127, 10240}, {176, 14336}, {200, 16320},
                                   {212, 14528}, {224, 12736}, {250, 14592}, {255, 0}};
    for (auto [j, v] : t0)
        EXPECT_EQ(v, t.t[0][j]) << j;
    // The second table is flat at both ends, -16320 up to 160 and 0 from 224, and these stretches
    // are checked in full.
    for (int j = 0; j <= 160; ++j)
        EXPECT_EQ(-16320, t.t[1][j]) << j;
    // From 176 to 200 the points climb 256 per entry: (-8128 + 12224) / 16 and (-6080 + 8128) / 8.
    const std::map<int, int> t1 = {{176, -12224}, {192, -8128}, {200, -6080}, {212, -3072}};
    for (auto [j, v] : t1)
        EXPECT_EQ(v, t.t[1][j]) << j;
    for (int j = 224; j < 256; ++j)
        EXPECT_EQ(0, t.t[1][j]) << j;
}

TEST(HybridEDSetup, RatioClasses)
{
    // Input pairs are horizontal and vertical resolution, followed by the class. Ratios need not
    // be exact: 1000 to 400 is 2.5 and still class 2, with 400 to 1000 as its mirror in class 4. A
    // ratio of 3, or a resolution of 0 or below, gives 0.
    const int cases[][3] = {{720, 360, 2},  {1440, 360, 3}, {360, 360, 1}, {360, 720, 4},  {1080, 360, 0},
                            {1000, 400, 2}, {0, 360, 0},    {360, -1, 0},  {360, 1080, 0}, {400, 1000, 4}};
    for (const auto& c : cases)
        EXPECT_EQ(c[2], TNKGetHybridEDRatioClass(c[0], c[1])) << c[0] << "x" << c[1];
}

TEST(HybridEDKernels, WorkedExample2x1)
{
    Tables t;
    // The highest threshold, so that chance plays no part in the worked result.
    Matrix m(4, 1, 0, 0, {4095, 4095, 4095, 4095});
    const int off[2] = {0, 0};
    std::vector<uint32_t> L(256, 0);
    L[100] = 100;
    const uint32_t* levels[2] = {L.data(), L.data()};
    std::vector<int> row(100, 0);
    // Thirty cells before pixel 0 take the shares that go backwards on the next line.
    int* err = row.data() + 30;
    err[0] = 1000;
    uint8_t s[8] = {100, 0, 0, 0, 0, 0, 0, 0};
    uint8_t out[1] = {0x3F};
    // One pixel is processed. Its dot sets the top bit, and the seven old bits behind it are
    // cleared, turning 0x3F into 0x80.
    HybridEDFuncTableOut1bit[1].kernel(out, nullptr, s, nullptr, err, levels, &m.info, off, &t.t[0][0], 0, 1,
                                       0);
    EXPECT_EQ(0x80, out[0]);
    for (int x = -30; x < 70; ++x) {
        int expect = 0;
        // The numbers fit an error of 1000 + 4 * 100 - 16320 = -14920 split into 32nds and rounded
        // down: one part is -466.25, stored as -467, and two parts are -932.5, stored as -933. The
        // reach matches class 3 of kRef2x1.
        if ((x >= -10 && x <= -5) || (x >= 5 && x <= 10))
            expect = -467;
        // Cell 0 ends at -933, so its incoming 1000 was used up and replaced, not added to. Cells
        // 1 and 2 stay 0: the shares due there are not stored when the line ends after one pixel.
        if ((x >= -4 && x <= 0) || x == 3 || x == 4)
            expect = -933;
        EXPECT_EQ(expect, err[x]) << x;
    }
}

TEST(HybridEDKernels, EveryTableRowMatchesTheReference)
{
    struct Case
    {
        int W, H, sh, sv, offx, offy, start, count, v;
        uint32_t levelBase;
    };
    const Case cases[] = {
        {4, 4, 0, 0, 0, 0, 0, 8, 0, 0},
        {5, 3, 2, 1, 1, 2, 3, 2, 7, 0},
        {7, 5, 3, 4, 9, 0, 13, 1, 3, 40},
        {8, 8, 0, 3, 0, 5, 4, 0, 2, 0},
        {16, 16, 5, 7, 3, 11, 6, 7, 21, 100},
        {31, 9, 4, 8, 7, 3, 1, 333, 17, 0},
        {64, 64, 17, 0, 0, 0, 0, 512, 63, 0},
        {67, 13, 66, 12, 70, 40, 11, 700, 99, 300},
        {12, 7, 3, 6, 0, 9, 8, 8, 5, 8},
        // Lines shorter and longer than the far cells' reach, starting and ending anywhere.
        {16, 4, 1, 3, 5, 3, 2, 2, 6, 0},
        {16, 4, 1, 3, 5, 3, 5, 3, 1, 0},
        {13, 3, 2, 1, 0, 1, 1, 15, 2, 10},
        {17, 5, 4, 2, 3, 0, 9, 16, 4, 0},
        {20, 6, 7, 5, 1, 2, 0, 17, 3, 0},
        {29, 3, 27, 2, 0, 7, 7, 31, 0, 20},
        {32, 32, 31, 17, 15, 4, 3, 33, 40, 0},
        {64, 8, 9, 1, 2, 3, 14, 2000, 5, 0},
    };
    struct TableRef
    {
        const HybridEDFuncRow* rows;
        int bits;
        bool allEd;
    };
    const TableRef tables[] = {{HybridEDFuncTableOut1bit, 1, false},
                               {HybridEDFuncTableOut2bit, 2, false},
                               {HybridEDAllEDOnlyFuncTableOut1bit, 1, true},
                               {HybridEDAllEDOnlyFuncTableOut2bit, 2, true}};
    Tables thr;
    std::mt19937 rng(23);
    for (const TableRef& tab : tables) {
        // A row with ratio class 0 ends each table; without it the loop would run past the array.
        for (const HybridEDFuncRow* r = tab.rows; r->ratio_class != 0; ++r) {
            // One-bit kernels ignore the dot set, so the model gets the fixed value 2 for them.
            const EdCase k{tab.bits, tab.bits == 1 ? 2 : r->dot_set, RefFor(r->ratio_class, tab.allEd)};
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(r->name) + " W=" + std::to_string(c.W) +
                             " start=" + std::to_string(c.start) + " count=" + std::to_string(c.count));
                Tile tile{c.W, c.H, c.sh, c.sv, {}};
                tile.t.resize(static_cast<size_t>(c.W) * c.H);
                for (int& v : tile.t)
                    v = static_cast<int>(rng() % 4096);
                Matrix m(c.W, c.H, c.sh, c.sv, tile.t);
                const int off[2] = {c.offx, c.offy};
                const std::vector<uint32_t> L = RandomLevels(rng, tab.bits, c.levelBase);
                const uint32_t* levels[2] = {L.data(), L.data()};
                const int width = c.start + c.count + 8;
                std::vector<uint8_t> s(static_cast<size_t>(width));
                for (int x = 0; x < width; ++x) {
                    // Stretches of 20 samples repeat every 100 pixels: zeros, 255s, 1s, then 40
                    // random ones. Pixel 45, for example, is in phase 2 and gets 1. Long flat
                    // stretches let error build up across many pixels, and their borders fall
                    // inside the longer runs.
                    const int phase = (x / 20) % 5;
                    s[x] = static_cast<uint8_t>(phase == 0   ? 0
                                                : phase == 1 ? 255
                                                : phase == 2 ? 1
                                                             : rng() % 256);
                }
                // The line plus 30 margin cells on each side. The margins hold random values too,
                // so a stray write there shows up in the comparison.
                std::vector<int> row(static_cast<size_t>(width) + 60);
                // Starting errors lie between -2000 and 2000. The cast comes before the
                // subtraction, which would otherwise wrap in unsigned arithmetic.
                for (int& e : row)
                    e = static_cast<int>(rng() % 4001) - 2000;
                std::vector<uint8_t> out(static_cast<size_t>(width) / 4 + 2);
                for (auto& b : out)
                    b = static_cast<uint8_t>(rng());
                // Kernel and model each change their own copy of the output and the error row, so
                // neither sees the other's results.
                std::vector<uint8_t> expectOut = out;
                std::vector<int> expectRow = row;
                // Two lines in a row: the second reads what the first left in the error row.
                for (int line = 0; line < 2; ++line) {
                    // The kernel expects a pointer to the cell of pixel 0, 30 cells in; the model
                    // takes the whole row and the margin with it.
                    r->kernel(out.data(), nullptr, s.data(), nullptr, row.data() + 30, levels, &m.info, off,
                              &thr.t[0][0], c.start, c.count, c.v + line);
                    RefEd(expectOut, expectRow, k, s, L, &thr.t[0][0], tile, off, c.start, c.count,
                          c.v + line);
                    // A fatal check, since a wrong first line would feed its error into the second
                    // and make that comparison meaningless.
                    ASSERT_EQ(expectOut, out) << "line " << line;
                    ASSERT_EQ(expectRow, row) << "line " << line;
                }
            }
        }
    }
}

TEST(HybridEDKernels, AllEdMembersBeyond1x1AreTheHybridOnes)
{
    // Rows are compared by index, which relies on both tables keeping the same order. RefFor
    // depends on this result when it reuses the hybrid weights for the other ratios.
    for (int i = 0; i < 12; ++i) {
        if (HybridEDFuncTableOut2bit[i].ratio_class == 1) {
            EXPECT_NE(HybridEDFuncTableOut2bit[i].kernel, HybridEDAllEDOnlyFuncTableOut2bit[i].kernel);
        } else {
            EXPECT_EQ(HybridEDFuncTableOut2bit[i].kernel, HybridEDAllEDOnlyFuncTableOut2bit[i].kernel);
        }
    }
}

// ---------------------------------------------------------------- per-colour record

class HybridRecordTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mgr = TNKCreateMemMgr(Calloc, Free);
        rnd = TNKCreateRandNum(mgr);
        const int noDirectOff[12] = {};
        interm = TNKCreateIntermediateData(4, 100, 1, 0, noDirectOff, -1, mgr);
        ASSERT_NE(nullptr, interm);
        for (int i = 0; i < 2; ++i) {
            for (int j = 0; j < 2; ++j) {
                // Sized before its address is taken: rows keeps a raw pointer into this vector,
                // and base points to rows. Tests may change values in place, but growing a vector
                // would leave that pointer dangling.
                rates[i][j].assign(256 * 3, 0);
                rows[i][j] = {256, 3, {}, rates[i][j].data()};
                base[i][j] = &rows[i][j];
            }
        }
    }
    void TearDown() override { EXPECT_EQ(0, TNKDeleteMemMgr(mgr)); }
    // The defaults give a 2-bit record for ratio class 2 and colour 3. Tests override just the
    // argument they are about.
    _BinarizeHybridEDInfo* Create(int bpc = 2, int ht = 6, int mode = 1, int h = 720, int v = 360)
    {
        return TNKCreateBinarizeHybridED(0, h, v, mode, 1, bpc, ht, 3, base, interm, rnd, mgr);
    }
    _MemoryManageInfo* mgr = nullptr;
    _RandNumInfo* rnd = nullptr;
    _IntermediateInfo* interm = nullptr;
    // Each of the four tables holds 256 grades with three dot sizes, so entry g * 3 + k is size k
    // at grade g.
    std::vector<int> rates[2][2];
    _PXCL2SmlDataEveryColorInfo rows[2][2];
    const _PXCL2SmlDataEveryColorInfo* base[2][2];
};

TEST_F(HybridRecordTest, DotSetIsTheSmallestOfTheFourRows)
{
    // Medium dots everywhere, small dots in one row: SML.
    for (auto& r : rates)
        for (auto& v : r)
            v[100 * 3 + 1] = 50;
    // One small-dot entry at grade 7 in a single table is enough to pull the choice down for the
    // whole record.
    rates[1][0][7 * 3 + 0] = 1;
    _BinarizeHybridEDInfo* rec = Create();
    ASSERT_NE(nullptr, rec);
    EXPECT_EQ(HybridEDFuncTableOut2bit[1].kernel, rec->kernel);
    rates[1][0][7 * 3 + 0] = 0;
    // The medium set sits four rows after the small one for the same ratio, hence index 5 instead
    // of 1.
    EXPECT_EQ(HybridEDFuncTableOut2bit[5].kernel, Create()->kernel);
    // A fourth-to-last choice of 5 in place of 6 switches to the all-ED table; a 1x1 ratio takes
    // the first row of the medium group, index 4.
    EXPECT_EQ(HybridEDAllEDOnlyFuncTableOut2bit[4].kernel, Create(2, 5, 1, 360, 360)->kernel);
    // 1-bit ignores the dot set.
    EXPECT_EQ(HybridEDFuncTableOut1bit[3].kernel, Create(1, 6, 1, 360, 720)->kernel);
    // A row without any of the first three sizes, an MCTP mode, a bad depth or ratio: no record.
    EXPECT_EQ(nullptr, Create(2, 6, 4));
    EXPECT_EQ(nullptr, Create(2, 6, 6));
    EXPECT_EQ(nullptr, Create(34));
    EXPECT_EQ(nullptr, Create(2, 6, 1, 1080, 360));
    // These two calls bypass Create because it fixes the arguments under test. Apart from the
    // changed one, they match its defaults.
    EXPECT_EQ(nullptr, TNKCreateBinarizeHybridED(0, 720, 360, 1, 2, 2, 6, 3, base, interm, rnd, mgr));
    EXPECT_EQ(nullptr, TNKCreateBinarizeHybridED(0, 720, 360, 1, 1, 2, 6, 3, base, nullptr, rnd, mgr));
    // Assigning the same size reuses the vector's storage, so the pointer in rows stays valid. The
    // three other tables still have medium dots, yet one empty table prevents the record.
    rates[0][1].assign(rates[0][1].size(), 0);
    EXPECT_EQ(nullptr, Create());
}

TEST_F(HybridRecordTest, RowsAreSeededFromThePositionAndColour)
{
    // One small dot at grade 1 in all four tables; without it Create would return null.
    for (auto& r : rates)
        for (auto& v : r)
            v[3] = 1;
    _BinarizeHybridEDInfo* rec = Create();
    ASSERT_NE(nullptr, rec);
    // The pixel size of a line plus 30 margin cells at each end.
    const int L = TNKGet1Color1LinePixelSize(interm) + 60;
    EXPECT_EQ(L, rec->err->length);
    EXPECT_EQ(-1, rec->last_v);
    // A second generator, independent of the one given to Create, must yield the same number for
    // the same key for this comparison to hold.
    _RandNumInfo* probe = TNKCreateRandNum(mgr);
    uint32_t w = TNKGetRandNum(probe, 0 + 3 * 1031);
    const int* row = rec->err->rows[0];
    for (int i = 0; i < rec->err->length; ++i) {
        // One 32-bit word serves 32 cells, lowest bit first, and is then stepped with wrapping
        // unsigned arithmetic. Cell 0 uses the first word unstepped; cell 32 is the first to use
        // the next one.
        if (i > 0 && i % 32 == 0)
            w = w * 69069u + 62003u;
        ASSERT_EQ(((w >> (i % 32)) & 1) ? 16 : -16, row[i]) << i;
    }
    // Line 0 follows the creation's seed; line 10 after 8 is reseeded with 10, 9 after 8 is not.
    int* e = TNKGetHybridEDErrorBuffer(rec, rnd, 0, 0);
    EXPECT_EQ(rec->err->rows[0] + 30, e);
    EXPECT_EQ(row[30], e[0]);
    // A marker no seed can produce, as seeded cells are 16 or -16. If it survives, the row was
    // kept.
    e[0] = 12345;
    TNKSetHybridEDVPostion(rec, 8);
    EXPECT_EQ(12345, TNKGetHybridEDErrorBuffer(rec, rnd, 9, 0)[0]);
    std::vector<int> seeded(static_cast<size_t>(L));
    TNKSeedHybridEDRow(seeded.data(), L, probe, 10, 3);
    int* e10 = TNKGetHybridEDErrorBuffer(rec, rnd, 10, 0);
    EXPECT_EQ(seeded, std::vector<int>(e10 - 30, e10 - 30 + L));
    // The last argument picks the row, 0 or 1; an index of 2 yields null.
    EXPECT_EQ(rec->err->rows[1] + 30, TNKGetHybridEDErrorBuffer(rec, rnd, 9, 1));
    EXPECT_EQ(nullptr, TNKGetHybridEDErrorBuffer(rec, rnd, 9, 2));
}

TEST_F(HybridRecordTest, HeadSwitchFillsTheOtherRow)
{
    for (auto& r : rates)
        for (auto& v : r)
            v[3] = 1;
    _BinarizeHybridEDInfo* rec = Create();
    ASSERT_NE(nullptr, rec);
    // A positive, a negative and a zero cell in the left margin, one for each case of the fill.
    rec->err->rows[0][5] = 50;
    rec->err->rows[0][6] = -50;
    rec->err->rows[0][7] = 0;
    // Mode 2 writes the other row from the current one: 50 turns into -10, while -50 and 0 carry
    // over unchanged.
    EXPECT_EQ(0, TNKSwitchHybridEDErrorBuff(rec, 2));
    EXPECT_EQ(-10, rec->err->rows[1][5]);
    EXPECT_EQ(-50, rec->err->rows[1][6]);
    EXPECT_EQ(0, rec->err->rows[1][7]);
    // Mode 1 makes the other row current; an unknown mode or a null record returns 1.
    EXPECT_EQ(0, TNKSwitchHybridEDErrorBuff(rec, 1));
    EXPECT_EQ(1, rec->err->current);
    EXPECT_EQ(1, TNKSwitchHybridEDErrorBuff(rec, 3));
    EXPECT_EQ(1, TNKSwitchHybridEDErrorBuff(nullptr, 1));
}

TEST_F(HybridRecordTest, EntryChecksItsArguments)
{
    for (auto& r : rates)
        for (auto& v : r)
            v[3] = 1;
    _BinarizeHybridEDInfo* rec = Create(1);
    ASSERT_NE(nullptr, rec);
    Matrix m(4, 1, 0, 0, {0, 0, 0, 0});
    const int off[2] = {0, 0};
    std::vector<uint32_t> L(256, 4080);
    const uint32_t* src[2] = {L.data(), L.data()};
    // The first level pointer is missing here, where the dither test leaves out the second; either
    // gap is refused.
    const uint32_t* half[2] = {nullptr, L.data()};
    uint8_t s[8] = {255, 255, 255, 255, 255, 255, 255, 255};
    uint8_t out[1] = {0};
    int* err = TNKGetHybridEDErrorBuffer(rec, rnd, 0, 0);
    EXPECT_EQ(1, TNKBinarizeHybridED(nullptr, out, nullptr, s, nullptr, err, 0, 8, &m.info, off, src, 0));
    // Missing samples return 0 and leave the output byte as it was, whereas missing offsets or
    // levels return 1.
    EXPECT_EQ(0, TNKBinarizeHybridED(rec, out, nullptr, nullptr, nullptr, err, 0, 8, &m.info, off, src, 0));
    EXPECT_EQ(0, out[0]);
    EXPECT_EQ(1, TNKBinarizeHybridED(rec, out, nullptr, s, nullptr, err, 0, 8, &m.info, nullptr, src, 0));
    EXPECT_EQ(1, TNKBinarizeHybridED(rec, out, nullptr, s, nullptr, err, 0, 8, &m.info, off, half, 0));
    // The row fetched before the refused calls is used here; at full level over a threshold of 0,
    // eight dots fill the byte.
    EXPECT_EQ(0, TNKBinarizeHybridED(rec, out, nullptr, s, nullptr, err, 0, 8, &m.info, off, src, 0));
    EXPECT_EQ(0xFF, out[0]);
}
