// Binarization kernels against goldens and against the plain per-pixel models; the dither and hybrid
// records and the error-row operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "../src/TnkEdSpread.h"
#include "BinarizeReference.h"
#include "MatrixBuilder.h"
#include "tnk/TnkBinarize.h"

using namespace bnztest;

namespace {

// Runs the ordered dither kernels over random lines, threshold tiles and level tables and compares
// the output bytes with a per-pixel model. Both sides get the same inputs: one tile goes into the
// kernel's matrix and into the model's plain copy, and the old output bytes are duplicated before
// the call. Small hand-worked lines then fix single rules such as strict comparison, edge bytes
// and the skipping of zero samples. The record tests create their objects through the memory
// manager of a fixture, which is made before a test and deleted after it. Random inputs come from
// fixed seeds, so adding a draw changes the inputs of the cases after it.
void* Calloc(size_t n, size_t s)
{
    return std::calloc(n, s);
}
void Free(void* p)
{
    std::free(p);
}

// The tests release no record themselves; TearDown deletes the manager they were created from and
// expects that to return 0.
class BinarizeTest : public ::testing::Test
{
protected:
    void SetUp() override { mgr = TNKCreateMemMgr(Calloc, Free); }
    void TearDown() override { EXPECT_EQ(0, TNKDeleteMemMgr(mgr)); }
    _MemoryManageInfo* mgr = nullptr;
};

// Thresholds run from 0 to 4095, the largest value TNKCheckBinarizeMatrix accepts. Values are
// stored row by row, so the tile holds W * H of them.
std::vector<int> RandomTile(std::mt19937& rng, int W, int H)
{
    std::vector<int> t(static_cast<size_t>(W) * H);
    for (int& v : t)
        v = static_cast<int>(rng() % 4096);
    return t;
}

// The matrices and ranges every kernel runs over.
struct LineCase
{
    // W and H size the tile, sh and sv are its shifts, and offx and offy go to the kernel as the
    // offset pair. The run covers pixels start to start + count - 1 of line v. Shifts stay below
    // the tile's width and height, as the matrix check demands, while offsets may exceed them (70
    // on a width of 67).
    int W, H, sh, sv, offx, offy, start, count, v;
    uint32_t levelBase;
};
constexpr LineCase kLineCases[] = {
    {4, 4, 0, 0, 0, 0, 0, 8, 0, 0},
    {5, 3, 2, 1, 1, 2, 3, 2, 7, 0},
    {7, 5, 3, 4, 9, 0, 13, 1, 3, 40},
    {8, 8, 0, 3, 0, 5, 0, 0, 2, 0},
    {9, 2, 1, 1, 2, 1, 5, 0, 1, 0},
    {16, 16, 5, 7, 3, 11, 6, 7, 21, 100},
    {31, 9, 4, 8, 7, 3, 1, 333, 17, 0},
    {64, 64, 17, 0, 0, 0, 0, 512, 63, 0},
    {67, 13, 66, 12, 70, 40, 11, 700, 99, 300},
    {4, 1, 0, 0, 4, 0, 2, 61, 0, 0},
    {12, 7, 3, 6, 0, 9, 8, 8, 5, 8},
    // Matrix widths around the sixteen thresholds the kernels take at once, line starts and ends off
    // sixteen pixels, rows moving on inside a run.
    {12, 5, 7, 2, 1, 0, 5, 203, 4, 0},
    {13, 4, 2, 3, 0, 1, 16, 160, 2, 0},
    {15, 6, 14, 5, 3, 2, 7, 229, 1, 50},
    {16, 3, 9, 1, 0, 0, 0, 256, 0, 0},
    {16, 4, 1, 3, 5, 3, 17, 239, 6, 0},
    {17, 7, 16, 6, 2, 4, 1, 287, 9, 20},
    {19, 2, 5, 1, 0, 0, 31, 97, 3, 0},
    {28, 9, 13, 8, 6, 1, 3, 445, 8, 0},
    {29, 3, 27, 2, 0, 7, 12, 301, 0, 10},
    {32, 32, 31, 17, 15, 4, 9, 1000, 40, 0},
    {33, 5, 4, 4, 1, 2, 15, 527, 11, 0},
};

// Values stay within 0 to maxValue apart from the flat runs of 128, so maxValue should be at least
// 128. The largest uint32_t would make the divisor wrap to 0.
std::vector<uint32_t> RandomSamples(std::mt19937& rng, size_t n, uint32_t maxValue)
{
    std::vector<uint32_t> s(n);
    size_t i = 0;
    for (int run = 0; i < n; ++run) {
        // Runs of zeros and flat stretches of 1 to 40 samples beside random values.
        const size_t end = std::min(n, i + 1 + rng() % 40);
        // Runs repeat in fours: zeros, 128s, then two random ones. The end lies at least one past
        // i, so the outer loop always moves on.
        for (; i < end; ++i)
            s[i] = run % 4 == 0 ? 0 : run % 4 == 1 ? 128 : rng() % (maxValue + 1);
    }
    return s;
}

} // namespace

// ---------------------------------------------------------------- ordered dither

TEST(DitherKernels, EveryTableRowMatchesTheReference)
{
    // The two flags tell the model what the table form changes: mctp decides about the zero skip,
    // direct about the size and addressing of the level table.
    struct Row
    {
        const DitherFuncRow* row;
        bool mctp, direct;
    };
    std::vector<Row> rows;
    for (int i = 0; i < 3; ++i) {
        rows.push_back({&DitherFuncTable[i], false, false});
        rows.push_back({&MCTPDitherFuncTable[i], true, false});
        rows.push_back({&MCTPDirectDitherFuncTable[i], true, true});
    }
    std::mt19937 rng(11);
    for (const Row& r : rows) {
        // Depth codes other than 1 are modelled as two bits per pixel.
        const int bits = r.row->bit_per_color == 1 ? 1 : 2;
        for (int wide = 0; wide < 2; ++wide) {
            const DitherKernel k = wide ? r.row->in16 : r.row->in8;
            // The MCTP table names the plain 16-bit kernels: the zero skip applies to them.
            const bool zeroSkip = wide || !r.mctp;
            for (const LineCase& c : kLineCases) {
                SCOPED_TRACE(std::string(wide ? r.row->name16 : r.row->name8) + " W=" + std::to_string(c.W) +
                             " start=" + std::to_string(c.start) + " count=" + std::to_string(c.count));
                // The same thresholds feed the plain tile for the model and the matrix for the
                // kernel, so a difference in output can't come from the input.
                Tile tile{c.W, c.H, c.sh, c.sv, RandomTile(rng, c.W, c.H)};
                Matrix m(c.W, c.H, c.sh, c.sv, tile.t);
                const int off[2] = {c.offx, c.offy};
                // MCTP direct tables hold a grade per 16-bit amount: 8-bit samples address them shifted.
                const std::vector<uint32_t> L =
                    RandomLevels(rng, bits, c.levelBase, r.direct ? TNK_LEVEL_GRADES_16 : 256);
                // Sixteen samples follow the end of the run, so the kernel has readable,
                // non-trivial data beyond its last pixel.
                const size_t width = static_cast<size_t>(c.start + c.count + 16);
                // Wide samples for the 256-grade tables go up to 300, past the last grade 255, so
                // the limit on the table index is tested as well. Direct tables get the full
                // 16-bit range.
                std::vector<uint32_t> s = RandomSamples(rng, width, wide ? (r.direct ? 65535 : 300) : 255);
                // Both widths are filled each time but one is used. Samples for the 8-bit kernels
                // are at most 255, so nothing is lost there; in a wide run the cut-off bytes are
                // not read.
                std::vector<uint8_t> s8(s.begin(), s.end());
                std::vector<uint16_t> s16(s.begin(), s.end());
                // Room for two bits per pixel plus spare bytes: start 3 and count 2 give a width
                // of 21 and 21 / 4 + 2 = 7 bytes. A 1-bit row uses about half of that.
                std::vector<uint8_t> out(width / 4 + 2), expect;
                for (auto& b : out)
                    b = static_cast<uint8_t>(rng());
                // The model starts from the same random bytes, so the final comparison also shows
                // bits changed before the run or bytes written after it.
                expect = out;
                const uint32_t* levels[2] = {L.data(), L.data()};
                k(out.data(), nullptr, wide ? static_cast<const void*>(s16.data()) : s8.data(), nullptr,
                  levels, &m.info, off, c.start, c.count, c.v);
                // The last two arguments follow the table form: 8 just for 8-bit samples on a
                // direct table, otherwise 0, and then the index of the last grade.
                RefDither(expect, bits, zeroSkip, s, L, tile, off, c.start, c.count, c.v,
                          r.direct && !wide ? 8 : 0, r.direct ? TNK_LEVEL_GRADES_16 - 1 : 255);
                ASSERT_EQ(expect, out);
            }
        }
    }
}

TEST(DitherKernels, TwoBitCodeCountsTheLevelsAboveTheThreshold)
{
    // Levels (L0, L1, L2) against T = 100: code 3 when L2 > T, 2 when L1 > T >= L2, 1 when L0 > T >= L1.
    const struct
    {
        uint32_t l0, l1, l2;
        uint8_t code;
    } cases[] = {
        {200, 150, 101, 3}, {200, 101, 100, 2}, {101, 100, 50, 1}, {100, 90, 0, 0}, {4080, 4080, 4080, 3}};
    // One threshold of 100 for the whole line, so a level equal to 100 must not count as above it.
    Matrix m(4, 1, 0, 0, {100, 100, 100, 100});
    const int off[2] = {0, 0};
    for (const auto& c : cases) {
        std::vector<uint32_t> L(768, 0);
        // Sample value 1 addresses the second group of three levels, entries 3 to 5; the remaining
        // entries stay 0.
        L[3] = c.l0;
        L[4] = c.l1;
        L[5] = c.l2;
        const uint8_t s[4] = {1, 1, 1, 1};
        uint8_t out[1] = {0};
        const uint32_t* levels[2] = {L.data(), L.data()};
        DitherFuncTable[1].in8(out, nullptr, s, nullptr, levels, &m.info, off, 0, 4, 0);
        // Multiplying by 0x55 repeats a two-bit code over the four pixels of the byte: code 2
        // gives 0xAA, code 3 gives 0xFF.
        EXPECT_EQ(c.code * 0x55, out[0]) << c.l0 << " " << c.l1 << " " << c.l2;
    }
}

TEST(DitherKernels, EdgeBytesKeepThePixelsBeforeAndClearThoseAfter)
{
    // Thresholds of 0 under levels of 4080 set a dot on each pixel in the run, so what is left of
    // the old bytes comes from edge handling alone.
    Matrix m(4, 1, 0, 0, {0, 0, 0, 0});
    const int off[2] = {0, 0};
    std::vector<uint32_t> L(256, 4080);
    const uint32_t* levels[2] = {L.data(), L.data()};
    const std::vector<uint8_t> s(32, 9);
    // start 3, count 2: only pixels 3 and 4 set, the bits before kept, the bits after cleared.
    uint8_t out[4] = {0xFF, 0xAA, 0xAA, 0xAA};
    DitherFuncTable[0].in8(out, nullptr, s.data(), nullptr, levels, &m.info, off, 3, 2, 0);
    EXPECT_EQ(0xF8, out[0]);
    EXPECT_EQ(0xAA, out[1]);
    uint8_t out2[2] = {0xA5, 0x5A};
    DitherFuncTable[0].in8(out2, nullptr, s.data(), nullptr, levels, &m.info, off, 3, 2, 0);
    EXPECT_EQ(0xB8, out2[0]); // 101 11 000
    // count 0 on a byte boundary writes nothing; inside a byte it clears from start on.
    uint8_t out3[2] = {0xFF, 0xFF};
    // Here start and end both fall on bit 0 of the second byte, so there is no partly covered byte
    // to write back.
    DitherFuncTable[0].in8(out3, nullptr, s.data(), nullptr, levels, &m.info, off, 8, 0, 0);
    EXPECT_EQ(0xFF, out3[1]);
    // Five pixels come before the start, so 1111 1 stays and the three bits after it become 0:
    // 0xF8.
    DitherFuncTable[0].in8(out3, nullptr, s.data(), nullptr, levels, &m.info, off, 5, 0, 0);
    EXPECT_EQ(0xF8, out3[0]);
    // 2-bit: one pixel in the middle of a byte.
    std::vector<uint32_t> L2(768, 4080);
    const uint32_t* levels2[2] = {L2.data(), L2.data()};
    uint8_t out4[1] = {0x55};
    DitherFuncTable[1].in8(out4, nullptr, s.data(), nullptr, levels2, &m.info, off, 1, 1, 0);
    EXPECT_EQ(0x70, out4[0]); // 01 11 00 00
}

TEST(DitherKernels, ZeroSamplesGetDotsOnlyInTheMctpForms)
{
    Matrix m(4, 1, 0, 0, {10, 10, 10, 10});
    const int off[2] = {0, 0};
    // Even grade 0 has a level of 500, well above the threshold of 10. The comparison alone would
    // set dots, so a blank result can come only from the zero skip.
    std::vector<uint32_t> L(256, 500);
    const uint32_t* levels[2] = {L.data(), L.data()};
    const std::vector<uint8_t> zeros(8, 0);
    uint8_t out[1] = {0};
    DitherFuncTable[0].in8(out, nullptr, zeros.data(), nullptr, levels, &m.info, off, 0, 8, 0);
    EXPECT_EQ(0x00, out[0]);
    MCTPDitherFuncTable[0].in8(out, nullptr, zeros.data(), nullptr, levels, &m.info, off, 0, 8, 0);
    EXPECT_EQ(0xFF, out[0]);
    // A zero sample sharing its group with a non-zero one is tested in the plain forms too.
    const uint8_t mixed[8] = {0, 1, 0, 0, 0, 0, 0, 0};
    // Pixels 0 to 3 hold one non-zero sample and are all tested, giving 1111. Pixels 4 to 7 are
    // all zero and are skipped, but their bits are still cleared from the 0xFF of the call before:
    // 0xF0.
    DitherFuncTable[0].in8(out, nullptr, mixed, nullptr, levels, &m.info, off, 0, 8, 0);
    EXPECT_EQ(0xF0, out[0]);
}

TEST(DitherKernels, ConstantLevelOverWholeTilesGivesOneDotPerThresholdBelowIt)
{
    std::mt19937 rng(5);
    const int W = 12, H = 6;
    const std::vector<int> t = RandomTile(rng, W, H);
    Matrix m(W, H, 0, 0, t);
    const int off[2] = {0, 0};
    for (uint32_t level : {0u, 1u, 1000u, 2048u, 4080u}) {
        std::vector<uint32_t> L(256, level);
        const uint32_t* levels[2] = {L.data(), L.data()};
        // The line is two tile widths long, 24 pixels or exactly 3 bytes, so no edge byte hides a
        // dot from the count.
        const std::vector<uint8_t> s(W * 2, 7);
        int dots = 0;
        // With no shifts and no offset, H lines pass over the tile once in height and twice in
        // width, so each threshold is met twice.
        for (int y = 0; y < H; ++y) {
            std::vector<uint8_t> out(W * 2 / 8, 0);
            DitherFuncTable[0].in8(out.data(), nullptr, s.data(), nullptr, levels, &m.info, off, 0, W * 2, y);
            for (uint8_t b : out)
                dots += __builtin_popcount(b);
        }
        int expect = 0;
        // Strictly below: level 0 gives no dots, and at 4080 thresholds of 4080 to 4095 still stay
        // blank.
        for (int v : t)
            expect += v < static_cast<int>(level);
        EXPECT_EQ(2 * expect, dots) << level;
    }
}

TEST(DitherKernels, SixteenBitSamplesBeyondTheTableTakeTheLastGrade)
{
    Matrix m(4, 1, 0, 0, {100, 100, 100, 100});
    const int off[2] = {0, 0};
    std::vector<uint32_t> L(256, 0);
    L[255] = 4080;
    const uint32_t* levels[2] = {L.data(), L.data()};
    // 65535, 256 and 1000 lie past the 256 grades and use entry 255, as does 255 itself; the zeros
    // find level 0. Pixels 0, 1, 2 and 4 are set: 1110 1000 = 0xE8.
    const uint16_t s[8] = {65535, 256, 255, 0, 1000, 0, 0, 0};
    uint8_t out[1] = {0};
    DitherFuncTable[0].in16(out, nullptr, s, nullptr, levels, &m.info, off, 0, 8, 0);
    EXPECT_EQ(0xE8, out[0]);
}

TEST_F(BinarizeTest, DitherRecordPicksTheKernelByModeSizeAndDepth)
{
    const struct
    {
        int mode, size, bpc;
        DitherKernel k8, k16;
    } cases[] = {
        {1, 1, 1, DitherFuncTable[0].in8, nullptr},
        {2, 2, 2, nullptr, DitherFuncTable[1].in16},
        {5, 1, 34, DitherFuncTable[1].in8, nullptr},
        {4, 1, 1, MCTPDitherFuncTable[0].in8, nullptr},
        {6, 1, 2, MCTPDirectDitherFuncTable[1].in8, nullptr},
        {6, 2, 2, nullptr, MCTPDirectDitherFuncTable[1].in16},
    };
    for (const auto& c : cases) {
        _BinarizeDitherInfo* r = TNKCreateBinarizeDither(c.mode, c.size, c.bpc, mgr);
        ASSERT_NE(nullptr, r);
        EXPECT_EQ(c.k8, r->kernel8);
        EXPECT_EQ(c.k16, r->kernel16);
        EXPECT_EQ(c.mode, TNKGetBnrzDitheMode(r));
        EXPECT_EQ(8192, TNKGetBnrzDitherDthThreshAddition(r));
    }
    // A depth of 3 and a sample size of 4 have no kernel, so no record is made. The getters below
    // accept a null record.
    EXPECT_EQ(nullptr, TNKCreateBinarizeDither(1, 1, 3, mgr));
    EXPECT_EQ(nullptr, TNKCreateBinarizeDither(1, 4, 1, mgr));
    EXPECT_EQ(-1, TNKGetBnrzDitheMode(nullptr));
    EXPECT_EQ(0, TNKGetBnrzDitherDthThreshAddition(nullptr));
}

TEST_F(BinarizeTest, DitherEntryChecksItsArguments)
{
    _BinarizeDitherInfo* r = TNKCreateBinarizeDither(1, 1, 1, mgr);
    Matrix m(4, 1, 0, 0, {0, 0, 0, 0});
    const int off[2] = {0, 0};
    std::vector<uint32_t> L(256, 4080);
    const uint32_t* src[2] = {L.data(), L.data()};
    // One missing level pointer out of two is enough for refusal, even though the first is valid.
    const uint32_t* half[2] = {L.data(), nullptr};
    const uint8_t s[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    uint8_t out[1] = {0};
    EXPECT_EQ(1, TNKBinarizeDither(nullptr, out, nullptr, s, nullptr, 0, 8, &m.info, off, src, 0));
    // A missing output or sample plane counts as nothing to do and returns 0, unlike a missing
    // record, matrix, offset or level table, which returns 1.
    EXPECT_EQ(0, TNKBinarizeDither(r, nullptr, nullptr, s, nullptr, 0, 8, &m.info, off, src, 0));
    EXPECT_EQ(0, TNKBinarizeDither(r, out, nullptr, nullptr, nullptr, 0, 8, &m.info, off, src, 0));
    EXPECT_EQ(0, out[0]);
    EXPECT_EQ(1, TNKBinarizeDither(r, out, nullptr, s, nullptr, 0, 8, nullptr, off, src, 0));
    EXPECT_EQ(1, TNKBinarizeDither(r, out, nullptr, s, nullptr, 0, 8, &m.info, nullptr, src, 0));
    EXPECT_EQ(1, TNKBinarizeDither(r, out, nullptr, s, nullptr, 0, 8, &m.info, off, half, 0));
    // An 8-bit record has no 16-bit kernel.
    const uint16_t s16[8] = {};
    EXPECT_EQ(1, TNKBinarizeDither16bit(r, out, nullptr, s16, nullptr, 0, 8, &m.info, off, src, 0));
    // The same record still works after the refused calls: level 4080 beats threshold 0 on eight
    // pixels.
    EXPECT_EQ(0, TNKBinarizeDither(r, out, nullptr, s, nullptr, 0, 8, &m.info, off, src, 0));
    EXPECT_EQ(0xFF, out[0]);
}

TEST(DitherKernels, MatrixCheckRefusesWhatTheKernelsWouldReadPast)
{
    Matrix good(5, 3, 1, 2, std::vector<int>(15, 4095));
    EXPECT_TRUE(TNKCheckBinarizeMatrix(&good.info));
    const struct
    {
        // Lambdas without captures convert to plain function pointers, so the cases fit in a
        // constant array.
        const char* what;
        void (*spoil)(_PXCL2DthDataSingleInfo&);
    } cases[] = {
        {"narrow",
         [](_PXCL2DthDataSingleInfo& i) {
             // The stride shrinks along with the width, 3 thresholds of 2 bytes making 6, so that
             // the width is the reason for refusal and not the stride.
             i.width = 3;
             i.row = 6;
         }},
        {"vertical shift", [](_PXCL2DthDataSingleInfo& i) { i.shift_v = 3; }},
        {"negative shift", [](_PXCL2DthDataSingleInfo& i) { i.shift_h = -1; }},
        {"stride", [](_PXCL2DthDataSingleInfo& i) { i.row = 7; }},
        {"4-byte data", [](_PXCL2DthDataSingleInfo& i) { i.data_bytes = 4; }},
        {"short data", [](_PXCL2DthDataSingleInfo& i) { i.count = 23; }},
        {"no data", [](_PXCL2DthDataSingleInfo& i) { i.data = nullptr; }},
    };
    for (const auto& c : cases) {
        // A fresh matrix for each case keeps one spoiled property from hiding another.
        Matrix m(5, 3, 1, 2, std::vector<int>(15, 4095));
        c.spoil(m.info);
        EXPECT_FALSE(TNKCheckBinarizeMatrix(&m.info)) << c.what;
    }
    // 4096 is one above the largest accepted threshold, in a matrix otherwise equal to the good
    // one.
    Matrix high(5, 3, 1, 2, std::vector<int>(15, 4096));
    EXPECT_FALSE(TNKCheckBinarizeMatrix(&high.info));
    EXPECT_FALSE(TNKCheckBinarizeMatrix(nullptr));
}
