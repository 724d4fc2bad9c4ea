// The pattern-dither and under-white kernels: where they equal the kernels they extend, the pattern
// offset schedule and the cache's hit tests, and which samples lose the clear ink.
#include "KernelCases.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace cctest;

// ---- Equalities ----

ColorCvtClrFunc Slot(const _ColorCvtClrFuncTable* t, int N, bool expand)
{
    // A null row is passed on as a null function, so a caller has to test the result before
    // running it.
    const _ColorCvtClrFuncTable* r = Row(t, N);
    return r ? (expand ? r->expand_h2nxv2 : r->normal) : nullptr;
}

// Each row runs two kernels on identical input and expects equal output. Kernel a carries one step
// more than kernel b, and the row's values switch that step off: upper values at or below 0 for
// the pattern, a clear position of -1 or no empty sample for the under-white clear, no user bit
// for the user colours. A difference therefore means that the extended kernel changes something
// outside its own step.
TEST(PatternDitherKernels, EqualTheKernelsTheyExtendWhereTheirStepsDoNothing)
{
    // Both 0 and -1 appear, because either has to switch the pattern lookup off.
    const int kOff[4] = {0, -1, -1, 0};
    // The highest upper value keeps the pattern lookup active in both kernels of a guarded row, so
    // that the clear or the user step is the only difference left between them.
    const int kEvery[4] = {255, 255, 255, 255};
    struct Eq
    {
        const char* name;
        int D, N, h;
        bool doubled;
        // In the user rows that end in "no user pixel", b is the form without user colours;
        // elsewhere a and b agree on having them.
        const _ColorCvtClrFuncTable *a, *b; // both run with the upper values and the clear position
        const int* upper;
        int clear;
        Data data;
        Intents intents;
        bool userPixels; // false: the intent bit of user colours is taken out
    };
    const Eq eqs[] = {
        {"3D upper <= 0", 3, 5, 1, false, Color3DPatternDFuncTable, Color3DFuncTable, kOff, -1, Data::Walk,
         kSets, true},
        {"3D doubled upper <= 0", 3, 9, 4, true, Color3DPatternDFuncTable, Color3DFuncTable, kOff, -1,
         Data::Flat, kSets, true},
        {"3D user upper <= 0", 3, 6, 2, false, Color3DUserSpecPatternDFuncTable, Color3DUserSpecFuncTable,
         kOff, -1, Data::Steps, kAll, true},
        {"4D upper <= 0", 4, 4, 1, false, Color4DPatternDFuncTable, Color4DFuncTable, kOff, -1, Data::Steps,
         kSets, true},
        {"4D doubled upper <= 0", 4, 7, 2, true, Color4DPatternDFuncTable, Color4DFuncTable, kOff, -1,
         Data::Flat, kSets, true},
        {"4D user upper <= 0", 4, 12, 2, false, Color4DUserSpecPatternDFuncTable, Color4DUserSpecFuncTable,
         kOff, -1, Data::Steps, kAll, true},
        {"4D clear -1", 4, 5, 1, false, Color4DUnderWhiteFuncTable, Color4DFuncTable, nullptr, -1, Data::Dark,
         kKeep, true},
        {"4D doubled clear -1", 4, 8, 4, true, Color4DUnderWhiteFuncTable, Color4DFuncTable, nullptr, -1,
         Data::Dark, kKeep, true},
        {"4D guarded clear -1", 4, 6, 2, true, Color4DUnderWhitePatternDFuncTable, Color4DPatternDFuncTable,
         kEvery, -1, Data::Dark, kKeep, true},
        {"4D user clear -1", 4, 10, 1, false, Color4DUserSpecUnderWhiteFuncTable, Color4DUserSpecFuncTable,
         nullptr, -1, Data::Dark, kAll, true},
        {"4D user guarded clear -1", 4, 9, 1, false, Color4DUserSpecUnderWhitePatternDFuncTable,
         Color4DUserSpecPatternDFuncTable, kEvery, -1, Data::Dark, kAll, true},
        {"4D no empty pixel", 4, 6, 1, false, Color4DUnderWhiteFuncTable, Color4DFuncTable, nullptr, 0,
         Data::Walk, kKeep, true},
        {"4D user, no user pixel", 4, 5, 2, false, Color4DUserSpecPatternDFuncTable, Color4DPatternDFuncTable,
         kEvery, -1, Data::Flat, kKeep, false},
        {"4D user under-white, no user pixel", 4, 8, 1, false, Color4DUserSpecUnderWhiteFuncTable,
         Color4DUnderWhiteFuncTable, nullptr, 7, Data::Dark, kKeep, false},
        {"4D user guarded under-white, no user pixel", 4, 12, 1, false,
         Color4DUserSpecUnderWhitePatternDFuncTable, Color4DUnderWhitePatternDFuncTable, kEvery, 0,
         Data::Dark, kKeep, false},
    };
    for (const Eq& e : eqs) {
        SCOPED_TRACE(e.name);
        const Luts& luts = LutsFor(e.D, e.N);
        // The expanding slot serves doubled lines at an even h. Other rows take the normal slot.
        const bool expand = e.doubled && e.h % 2 == 0;
        const ColorCvtClrFunc a = Slot(e.a, e.N, expand), b = Slot(e.b, e.N, expand);
        ASSERT_TRUE(a && b);
        Case c{"", e.h, 1, 0, 1, 29, e.doubled, e.intents, e.data, 60u + static_cast<uint32_t>(e.N)};
        LinePair in = MakeLines(e.D, c, 32, 4);
        // The samples are adjusted after MakeLines has filled them. In the Walk rows each 0
        // becomes 1, since an empty sample would lose ink 0 in the row whose clear position is 0.
        // Both kernels get the same lines, so the change does no harm to the other Walk row.
        for (int l = 0; l < 2; ++l) {
            for (auto& ch : in.s[l])
                for (auto& v : ch)
                    if (e.data == Data::Walk && v == 0)
                        v = 1; // no empty pixel
            for (auto& byte : in.intent[l])
                if (!e.userPixels)
                    byte &= static_cast<uint8_t>(~INTENT_USER_COLOR);
        }
        // The lines are laid out again, because samples and intents have changed since they were
        // made.
        in.Lay();
        const void* user = luts.user.data();
        // Kernel b gets the user table only if it is a user form. Kernel a gets it in every row,
        // so a plain kernel paired with a user one runs on a null table.
        const bool bUser = e.b == Color4DUserSpecFuncTable || e.b == Color3DUserSpecFuncTable ||
                           e.b == Color4DUserSpecPatternDFuncTable;
        EXPECT_EQ(Rows(a, e.N, in, user, e.h, 1, 29, 91, luts, e.upper, e.clear),
                  Rows(b, e.N, in, bUser ? user : nullptr, e.h, 1, 29, 91, luts, e.upper, e.clear));
    }
}

// ---- The pattern offset and the cache ----

// A LUT whose ink 0 is 4 g0 + 16 g1 on the node's grid indices and whose other inks are 0, both
// sets alike with every upper value 255; the pre table entries are set by the test.
struct PatternLut
{
    // The tests write pre_table entries straight into this record. An entry is a grid position in
    // 1/256 of a node, so entry >> 8 is the node index.
    KernelLut lut;
    int D;
    explicit PatternLut(int d) : D(d)
    {
        // Each of the four rules has D channel weights followed by a constant term. Weights 4 and
        // 16 let ink 0 show which of the first two channels moved to another node.
        std::vector<std::vector<long long>> rules(4, std::vector<long long>(static_cast<size_t>(D + 1), 0));
        rules[0][0] = 4;
        rules[0][1] = 16;
        EXPECT_TRUE(lut.Build(D, 4, rules));
        for (int& u : lut.rec.pd_upper)
            u = 255;
    }
    // The number of lookups averaged for one pattern amount, which also sets the spacing of their
    // steps: 128 apart with three inputs, 64 apart with four.
    int K() const { return D == 3 ? 2 : 4; }
    // Ink 0 of the pattern lookup at offset off for channel values t0, t1 (the others 0).
    int Pattern(int t0, int t1, int off) const
    {
        // This is the expected value, computed apart from the kernels: K lookups spaced 256 / K
        // apart, all shifted by off, then averaged with the fraction dropped. With D 3, entry 1312
        // for t0 and off 96, the nodes are 1408 >> 8 = 5 and 1536 >> 8 = 6, so channel 0 adds 4 *
        // 11 = 44 to the sum. At off 95 the second node falls back to 5 and channel 0 adds 40.
        int sum = 0;
        for (int k = 0; k < K(); ++k) {
            const int step = 256 * k / K();
            sum += 4 * ((lut.rec.pre_table[t0] + off + step) >> 8) +
                   16 * ((lut.rec.pre_table[t1] + off + step) >> 8);
        }
        return sum / K();
    }
};

// Builds two lines that may differ in channel 0 but share channel 1; the remaining channels stay
// 0. The vectors must have equal lengths, because ch0a sets the width and the others are indexed
// up to it.
LinePair Pixels(int D, const std::vector<int>& ch0a, const std::vector<int>& ch0b,
                const std::vector<int>& ch1, bool doubled)
{
    LinePair in;
    in.D = D;
    in.po = D;
    in.width = static_cast<int>(ch0a.size());
    in.doubled = doubled;
    for (int l = 0; l < 2; ++l) {
        for (int c = 0; c < D; ++c)
            in.s[l][c].assign(ch0a.size(), 0);
        for (size_t k = 0; k < ch0a.size(); ++k) {
            in.s[l][0][k] = static_cast<uint16_t>(l == 0 ? ch0a[k] : ch0b[k]);
            in.s[l][1][k] = static_cast<uint16_t>(ch1[k]);
        }
    }
    in.Lay();
    return in;
}

// Pixels that change at every output pair, each guarded: every pair makes a new pattern lookup,
// whose offset the pixel's pre entries reveal (ink 0 rises at that offset, and falls back at the
// offset before it). The three-input user form hits wherever a block's first pixel equals its own
// averages, so after its first lookup it keeps the first amounts.
TEST(PatternDitherKernels, OffsetHalvesBeforeEveryLookup)
{
    // The offset starts at 192 and is halved before each lookup, so the first lookup already uses
    // 96. The repeated zeros check that it stays at 0 once it gets there.
    const std::vector<int> k3 = {96, 48, 24, 12, 6, 3, 1, 0, 0, 0};
    // With four inputs the offset drops by two bits each time: 64 gives 16, then 4, 1 and 0.
    const std::vector<int> k4 = {16, 4, 1, 0, 0, 0};
    struct Sched
    {
        const char* name;
        const _ColorCvtClrFuncTable* table;
        int D, h;
        bool doubled, expand;
        bool firstOnly; // every lookup after the first is a hit
    };
    const Sched cases[] = {
        {"3D doubled-line h2", Color3DPatternDFuncTable, 3, 2, true, true, false},
        {"3D doubled-line h4", Color3DPatternDFuncTable, 3, 4, true, true, false},
        {"3D block h2", Color3DPatternDFuncTable, 3, 2, false, false, false},
        {"3D block h4 doubled", Color3DPatternDFuncTable, 3, 4, true, false, false},
        {"3D user block h2", Color3DUserSpecPatternDFuncTable, 3, 2, false, false, true},
        {"4D doubled-line h2", Color4DPatternDFuncTable, 4, 2, true, true, false},
        {"4D doubled-line h8", Color4DPatternDFuncTable, 4, 8, true, true, false},
        {"4D block h2", Color4DPatternDFuncTable, 4, 2, false, false, false},
        {"4D user block h4", Color4DUserSpecPatternDFuncTable, 4, 4, false, false, false},
        {"4D under-white doubled-line h2", Color4DUnderWhitePatternDFuncTable, 4, 2, true, true, false},
        {"4D user under-white block h2", Color4DUserSpecUnderWhitePatternDFuncTable, 4, 2, false, false,
         false},
    };
    for (const Sched& s : cases) {
        SCOPED_TRACE(s.name);
        PatternLut pl(s.D);
        const std::vector<int>& offs = s.D == 3 ? k3 : k4;
        const int K = pl.K(), start = s.D == 3 ? 192 : 64;
        std::vector<int> ch0, ch1;
        for (size_t k = 0; k < offs.size(); ++k) {
            // The floor of 1 matters once the schedule has reached 0. The offset before would then
            // be 0 as well, and no entry could tell the two apart.
            const int off = offs[k], before = std::max(1, k == 0 ? start : offs[k - 1]);
            // Every pixel gets channel values of its own, so it owns its two pre entries and
            // differs from its neighbour. The ranges from 10 and from 100 do not overlap, as there
            // are at most ten pixels.
            ch0.push_back(10 + static_cast<int>(k));
            ch1.push_back(100 + static_cast<int>(k));
            // The two entries bracket the wanted offset. For the first pixel with three inputs
            // they are 1312 and 832. Pattern gives (4 * 11 + 16 * 7) / 2 = 78 at offset 96, but 86
            // at 192, where channel 1 reaches node 4 in both lookups, and 68 at 48, where neither
            // second lookup steps up.
            pl.lut.rec.pre_table[ch0.back()] = 5 * 256 + 256 / K - off; // last node steps up at off
            pl.lut.rec.pre_table[ch1.back()] = 3 * 256 + 256 - before;  // first node steps up at before
            // These assertions guard the test itself: if two neighbouring offsets gave the same
            // ink, a kernel that was one step early or late would pass unnoticed.
            ASSERT_NE(pl.Pattern(ch0.back(), ch1.back(), off), pl.Pattern(ch0.back(), ch1.back(), before));
            if (off > 0) {
                ASSERT_NE(pl.Pattern(ch0.back(), ch1.back(), off),
                          pl.Pattern(ch0.back(), ch1.back(), off >> (K / 2)));
            }
        }
        const LinePair in = Pixels(s.D, ch0, ch0, ch1, s.doubled);
        Mem mem = NewMem();
        const int n = static_cast<int>(offs.size());
        _IntermediateInfo* rec = NewIntermediate(mem.get(), 4, n * s.h, false);
        Call call;
        call.luts[0] = call.luts[1] = &pl.lut.rec;
        // The seed does not affect the result, because the samples of each block are equal: (4v +
        // r) >> 2 is v for every rounding term r from 0 to 3.
        call.seed = 12345;
        call.h = s.h;
        call.ex = n;
        call.Run(Slot(s.table, 4, s.expand), rec, in);
        for (int k = 0; k < n; ++k) {
            // In the first-only form the later pixels still expect the first pixel's amounts,
            // though their own channel values differ.
            const size_t from = s.firstOnly ? 0 : static_cast<size_t>(k); // the pixel of the lookup
            const int want = pl.Pattern(ch0[from], ch1[from], offs[from]);
            for (int line = 0; line < (s.doubled ? 1 : 2); ++line)
                for (int p = k * s.h; p < (k + 1) * s.h; ++p)
                    EXPECT_EQ(TNKGetInkQuantityBuf(rec, 0, static_cast<unsigned>(line))[p], want)
                        << "pixel " << k << " line " << line << " position " << p;
        }
    }
}

// Two smooth blocks of averages 100, one flat and one with p00 103, p01 97: the block forms hit
// when the averages equal the previous block's first pixel, the three-input user form when the
// block's own first pixel equals its averages.
TEST(PatternDitherKernels, BlockCacheHitTests)
{
    struct Hit
    {
        const char* name;
        const _ColorCvtClrFuncTable* table;
        int D;
        bool flatFirst;
        // A hit repeats the first block's amounts, at 96 or 16. A miss moves the offset on before
        // looking up, which gives 48 or 4.
        int second; // offset of the second block's amounts: the first block's, or the next one
    };
    // In the first row the second block averages 100 and the previous first pixel is 100, so it
    // hits. In the second row that pixel is 103, so it misses. The three-input user rows turn out
    // the other way round, since there the second block's own first pixel decides.
    const Hit cases[] = {
        {"3D flat then 103", Color3DPatternDFuncTable, 3, true, 96},
        {"3D 103 then flat", Color3DPatternDFuncTable, 3, false, 48},
        {"3D user flat then 103", Color3DUserSpecPatternDFuncTable, 3, true, 48},
        {"3D user 103 then flat", Color3DUserSpecPatternDFuncTable, 3, false, 96},
        {"4D flat then 103", Color4DPatternDFuncTable, 4, true, 16},
        {"4D 103 then flat", Color4DPatternDFuncTable, 4, false, 4},
        {"4D user 103 then flat", Color4DUserSpecPatternDFuncTable, 4, false, 4},
    };
    for (const Hit& h : cases) {
        SCOPED_TRACE(h.name);
        PatternLut pl(h.D);
        const int first = h.D == 3 ? 96 : 16;
        // Only value 100 needs an entry, as both blocks are looked up at their averages and not at
        // 103 or 97. The entry makes the last node step up exactly at the first offset, so the
        // next offset gives less ink.
        pl.lut.rec.pre_table[100] = 5 * 256 + 256 / pl.K() - first;
        ASSERT_NE(pl.Pattern(100, 0, first), pl.Pattern(100, 0, first >> (pl.K() / 2)));
        // The samples 103, 97, 100 and 100 add up to 400, so they average 100 under any rounding
        // term from 0 to 3, just like the flat block.
        const std::vector<int> flat0 = {100, 100}, flat1 = {100, 100}, odd0 = {103, 97}, odd1 = {100, 100};
        std::vector<int> line0 = h.flatFirst ? flat0 : odd0, line1 = h.flatFirst ? flat1 : odd1;
        const std::vector<int>& more0 = h.flatFirst ? odd0 : flat0;
        const std::vector<int>& more1 = h.flatFirst ? odd1 : flat1;
        line0.insert(line0.end(), more0.begin(), more0.end());
        line1.insert(line1.end(), more1.begin(), more1.end());
        const LinePair in = Pixels(h.D, line0, line1, {0, 0, 0, 0}, false);
        Mem mem = NewMem();
        _IntermediateInfo* rec = NewIntermediate(mem.get(), 4, 4, false);
        Call call;
        call.luts[0] = call.luts[1] = &pl.lut.rec;
        // The user forms run without a user table here, so no pixel of this test may be a user
        // colour.
        call.table = nullptr;
        call.ex = 4;
        call.Run(Slot(h.table, 4, false), rec, in);
        const uint8_t* r0 = TNKGetInkQuantityBuf(rec, 0, 0);
        const uint8_t* r1 = TNKGetInkQuantityBuf(rec, 0, 1);
        // One position is read from each line of each block, on the diagonal, which covers both
        // lines and both columns.
        EXPECT_EQ(r0[0], pl.Pattern(100, 0, first));
        EXPECT_EQ(r1[1], pl.Pattern(100, 0, first));
        EXPECT_EQ(r0[2], pl.Pattern(100, 0, h.second));
        EXPECT_EQ(r1[3], pl.Pattern(100, 0, h.second));
    }
}

// ---- The under-white clear ----

// Six inks of 40, 70, 100, ... everywhere, in both sets and every user colour; the clear ink is
// ink 1.
struct FlatLuts
{
    // The LUTs are constant and the user colours hold the same amounts, so neither the set, the
    // pattern offset nor the user step can alter an ink. Whatever changes ink 1 is the clear.
    Luts luts;
    FlatLuts()
    {
        std::vector<std::vector<long long>> rules;
        std::vector<int> inks;
        for (int j = 0; j < 6; ++j) {
            // The channel weights are 0 and only the constant term is set, so every node holds the
            // same amount.
            rules.push_back({0, 0, 0, 0, 40 + 30 * j});
            inks.push_back(40 + 30 * j);
        }
        EXPECT_TRUE(luts.set[0].Build(4, 6, rules));
        EXPECT_TRUE(luts.set[1].Build(4, 6, rules));
        // A user colour of six inks takes two words, hence the index 2 * u.
        luts.user.resize(256 * 2);
        for (int u = 0; u < 256; ++u)
            TNKRearrangeLut(&luts.user[static_cast<size_t>(2 * u)], inks.data(), 6);
    }
};
constexpr int kClearInk = 1;

// Samples of one intent and one value in every channel; 16-bit samples when es is 2.
LinePair Uniform(int width, int es, int ch0, uint8_t intent, bool doubled)
{
    LinePair in;
    in.D = 4;
    in.po = 4;
    in.es = es;
    in.width = width;
    in.doubled = doubled;
    for (int l = 0; l < 2; ++l) {
        // Only channel 0 can be other than 0, so its value alone decides whether a sample is
        // empty.
        for (int c = 0; c < 4; ++c)
            in.s[l][c].assign(static_cast<size_t>(width), c == 0 ? static_cast<uint16_t>(ch0) : 0);
        in.intent[l].assign(static_cast<size_t>(width), intent);
    }
    in.Lay();
    return in;
}

// Runs every kernel form on every kind of sample and checks all inks, so that a clear that touches
// a neighbouring ink fails as well as one that is left out.
TEST(UnderWhiteKernels, EmptySamplesWithoutKeepBitsLoseTheClearInk)
{
    struct Member
    {
        const char* name;
        const _ColorCvtClrFuncTable* table;
        int h;
        bool doubled, expand;
    };
    const Member members[] = {
        {"block h1", Color4DUnderWhiteFuncTable, 1, false, false},
        {"doubled-line h2", Color4DUnderWhiteFuncTable, 2, true, true},
        {"guarded block h2", Color4DUnderWhitePatternDFuncTable, 2, false, false},
        {"guarded doubled-line h4", Color4DUnderWhitePatternDFuncTable, 4, true, true},
        {"user block h1", Color4DUserSpecUnderWhiteFuncTable, 1, false, false},
        {"user guarded block h2", Color4DUserSpecUnderWhitePatternDFuncTable, 2, true, false},
    };
    struct Px
    {
        uint8_t intent;
        int es, ch0;
        bool cleared;
    };
    // The rows show that 0x04 and 0x10 each keep the clear ink, whatever other bits are set, while
    // 0x01, 0x02, 0x08, 0x20 and 0x80 do not. A 16-bit sample is judged by its high byte: 0x00FF
    // counts as empty, 0x0100 does not.
    const Px pixels[] = {
        {0x00, 1, 0, true},  {0x01, 1, 0, true},      {0x02, 1, 0, true},       {0x03, 1, 0, true},
        {0x08, 1, 0, true},  {0x20, 1, 0, true},      {0x80, 1, 0, true},       {0x10, 1, 0, false},
        {0x14, 1, 0, false}, {0x11, 1, 0, false},     {0x15, 1, 0, false},      {0x04, 1, 0, false},
        {0x00, 1, 1, false}, {0x00, 2, 0x00FF, true}, {0x00, 2, 0x0100, false},
    };
    FlatLuts flat;
    const int upper[4] = {255, 255, 255, 255};
    // The amount 17 is none of the LUT's amounts, so a pixel that took the wrong source shows up.
    std::vector<uint32_t> user(256 * 2, 0x11111111u); // user colours: 17 in every ink
    for (const Member& m : members) {
        for (const Px& px : pixels) {
            SCOPED_TRACE(std::string(m.name) + ", intent " + std::to_string(px.intent) + ", channel 0 " +
                         std::to_string(px.ch0));
            const bool userPixel = m.table == Color4DUserSpecUnderWhiteFuncTable ||
                                   m.table == Color4DUserSpecUnderWhitePatternDFuncTable;
            const LinePair in = Uniform(5, px.es, px.ch0, px.intent, m.doubled);
            Mem mem = NewMem();
            _IntermediateInfo* rec = NewIntermediate(mem.get(), 6, 5 * m.h, true, kClearInk);
            CallLuts sets(flat.luts, upper);
            Call call;
            call.luts[0] = &sets.set[0];
            call.luts[1] = &sets.set[1];
            call.table = user.data();
            call.seed = 777;
            call.h = m.h;
            call.ex = 5;
            call.Run(Slot(m.table, 6, m.expand), rec, in);
            for (int line = 0; line < (m.doubled ? 1 : 2); ++line) {
                for (int p = 0; p < 5 * m.h; ++p) {
                    for (int j = 0; j < 6; ++j) {
                        // The source of the amount is settled first and the clear is applied on
                        // top, so a cleared user pixel expects 0 in ink 1 and 17 in the others.
                        const int looked = userPixel && (px.intent & INTENT_USER_COLOR) ? 17 : 40 + 30 * j;
                        const int want = j == kClearInk && px.cleared ? 0 : looked;
                        EXPECT_EQ(TNKGetInkQuantityBuf(rec, j, static_cast<unsigned>(line))[p], want)
                            << "line " << line << " position " << p << " ink " << j;
                    }
                    // The intent must reach the output unchanged, even where the clear ink was
                    // removed.
                    EXPECT_EQ(TNKGetIntentBuf(rec, static_cast<unsigned>(line))[p], px.intent);
                }
            }
        }
    }
}

// One block of two positions on two lines: which of its samples lose the clear ink. A smooth block
// is judged by its rounded averages and its first pixel's intent, a detailed one sample by sample.
TEST(UnderWhiteKernels, BlocksClearBySampleOrByAverage)
{
    struct Block
    {
        const char* name;
        uint32_t sumRound; // the rounding term of the block's averages
        int ch0[4];        // top left, top right, bottom left, bottom right
        uint8_t intent[4];
        bool cleared[4];
    };
    // One sample of 1 gives (1 + 2) >> 2 = 0 with rounding 2, so the whole block clears, including
    // the sample that is not empty. With rounding 3 the average is 1 and nothing clears. Intents
    // that differ only in 0x10 leave the block smooth, so its first pixel speaks for all four; a
    // 0x01 in just some of them, or a value of 200 beside zeros, makes it detailed.
    const Block blocks[] = {
        {"one 1, rounding 0", 0, {1, 0, 0, 0}, {0, 0, 0, 0}, {true, true, true, true}},
        {"one 1, rounding 2", 2, {1, 0, 0, 0}, {0, 0, 0, 0}, {true, true, true, true}},
        {"one 1, rounding 3", 3, {1, 0, 0, 0}, {0, 0, 0, 0}, {false, false, false, false}},
        {"first pixel without keep bit", 1, {0, 0, 0, 0}, {0x00, 0x10, 0x10, 0x10}, {true, true, true, true}},
        {"first pixel keeps", 1, {0, 0, 0, 0}, {0x10, 0x00, 0x00, 0x00}, {false, false, false, false}},
        {"detailed by sets", 0, {0, 0, 0, 0}, {0x00, 0x10, 0x01, 0x14}, {true, false, true, false}},
        {"detailed, one keeps", 0, {0, 0, 0, 0}, {0x00, 0x00, 0x11, 0x00}, {true, true, false, true}},
        {"detailed by values", 0, {200, 0, 0, 0}, {0x00, 0x00, 0x00, 0x10}, {false, true, true, false}},
    };
    FlatLuts flat;
    for (const _ColorCvtClrFuncTable* table : {Color4DUnderWhiteFuncTable, Color4DUnderWhitePatternDFuncTable,
                                               Color4DUserSpecUnderWhiteFuncTable}) {
        for (const Block& b : blocks) {
            SCOPED_TRACE(b.name);
            LinePair in = Uniform(2, 1, 0, 0, false);
            for (int q = 0; q < 4; ++q) {
                // Sample q lies on line q / 2 at column q % 2, the order in which the table lists
                // the corners.
                in.s[q / 2][0][static_cast<size_t>(q % 2)] = static_cast<uint16_t>(b.ch0[q]);
                in.intent[q / 2][static_cast<size_t>(q % 2)] = b.intent[q];
            }
            in.Lay();
            Mem mem = NewMem();
            _IntermediateInfo* rec = NewIntermediate(mem.get(), 6, 2, true, kClearInk);
            Call call;
            call.luts[0] = &flat.luts.set[0].rec;
            call.luts[1] = &flat.luts.set[1].rec;
            // These user colours equal the LUT's amounts, so the expected 70 holds in the user
            // form whichever source a sample takes.
            call.table = flat.luts.user.data();
            // The kernel takes the rounding term from the seed's bits from 23 upwards, so the
            // shift puts the wanted term there.
            call.seed = b.sumRound << 23;
            call.ex = 2;
            call.Run(Slot(table, 6, false), rec, in);
            for (int q = 0; q < 4; ++q)
                EXPECT_EQ(TNKGetInkQuantityBuf(rec, kClearInk, static_cast<unsigned>(q / 2))[q % 2],
                          b.cleared[q] ? 0 : 70)
                    << "sample " << q;
        }
    }
}

} // namespace
