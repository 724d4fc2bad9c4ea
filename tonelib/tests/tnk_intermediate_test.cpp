// Intermediate record: row layout, doubled pairs, valid rows, written range and double gamma.
#include "TnkTestSupport.h"

#include "tnk/TnkIntermediate.h"

using namespace tnktest;

namespace {

using Intermediate = MemFixture;
// Checks the intermediate record, a single block that holds two line rows per ink, followed by the
// intent rows when they are asked for. The tests create a record and look at the addresses its
// getters return; a getter answers null for a row that is out of range, marked invalid or of the
// other sample size. Calls that set expansion or valid input change these answers, so the order of
// calls within a test matters. kOff gives the per-ink flags passed at creation, and the gamma test
// works on a line table of its own.
const int kOff[12] = {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};

// The row is the next multiple of 8 above the width, even when the width is already a multiple: 7
// gives 8, 8 gives 16 and 100 gives 104.
TEST_F(Intermediate, RowWidthAndLayout)
{
    struct
    {
        int width, row;
    } cases[] = {{1, 8}, {7, 8}, {8, 16}, {100, 104}};
    for (auto c : cases) {
        _IntermediateInfo* r = TNKCreateIntermediateData(3, c.width, 1, 1, kOff, 2, mgr);
        ASSERT_NE(nullptr, r);
        EXPECT_EQ(c.row, TNKGet1Color1LinePixelSize(r));
        uint8_t* base = TNKGetInkQuantityBuf(r, 0, 0);
        EXPECT_EQ(base + c.row, TNKGetInkQuantityBuf(r, 0, 1));
        EXPECT_EQ(base + 5 * c.row, TNKGetInkQuantityBuf(r, 2, 1));
        EXPECT_EQ(base + 6 * c.row, TNKGetIntentBuf(r, 0));
        EXPECT_EQ(base + 7 * c.row, TNKGetIntentBuf(r, 1));
        EXPECT_EQ(6u * c.row + 2u * c.row, TNKGetMemSize(mgr, base));
        EXPECT_EQ(1, TNKGetInkDirectInkOffFlag(r, 1));
        EXPECT_EQ(0, TNKGetInkDirectInkOffFlag(r, 3)); // outside the inks
        EXPECT_EQ(2, TNKGetIntermClearPos(r));
    }
}

TEST_F(Intermediate, RefusedArguments)
{
    struct
    {
        int ink, width, sample, intent;
    } bad[] = {
        {0, 8, 1, 0}, {13, 8, 1, 0}, {4, 0, 1, 0},  {4, 8, 0, 0},
        {4, 8, 3, 0}, {4, 8, 1, 2},  {4, 8, 1, -1}, {12, INT32_MAX, 2, 1}, // block beyond 32 bits
    };
    for (auto b : bad)
        EXPECT_EQ(nullptr, TNKCreateIntermediateData(b.ink, b.width, b.sample, b.intent, kOff, -1, mgr))
            << b.ink << " " << b.width << " " << b.sample << " " << b.intent;
    EXPECT_EQ(nullptr, TNKCreateIntermediateData(4, 8, 1, 0, nullptr, -1, mgr));
}

TEST_F(Intermediate, DoubledPairSharesLineZero)
{
    _IntermediateInfo* r = TNKCreateIntermediateData(4, 8, 1, 1, kOff, -1, mgr);
    EXPECT_EQ(1, TNKSetVExpansion(r, 2));
    // The cast turns -1 into the largest unsigned value, which has to be refused like 2 is.
    EXPECT_EQ(1, TNKSetVExpansion(r, static_cast<unsigned>(-1)));
    EXPECT_EQ(0, TNKSetVExpansion(r, 1));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(TNKGetInkQuantityBuf(r, i, 0), TNKGetInkQuantityBuf(r, i, 1));
    EXPECT_EQ(TNKGetIntentBuf(r, 0), TNKGetIntentBuf(r, 1));
    EXPECT_EQ(nullptr, TNKGetInkQuantityBuf(r, 4, 0));
    EXPECT_EQ(nullptr, TNKGetInkQuantityBuf(r, -1, 0));
    EXPECT_EQ(nullptr, TNKGetInkQuantityBuf(r, 0, 2));
    EXPECT_EQ(nullptr, TNKGetInkQuantityBuf16(r, 0, 0));
}

TEST_F(Intermediate, ValidInputAndSampleSize)
{
    _IntermediateInfo* r = TNKCreateIntermediateData(3, 8, 1, 0, kOff, -1, mgr);
    EXPECT_EQ(nullptr, TNKGetIntentBuf(r, 0));
    int dummy = 0;
    const void* input[6] = {&dummy, &dummy, nullptr, &dummy, &dummy, &dummy};
    EXPECT_EQ(1, TNKSetValidInput(r, input, 0));
    EXPECT_EQ(1, TNKSetValidInput(r, nullptr, 1));
    EXPECT_EQ(0, TNKSetValidInput(r, input, 1));
    EXPECT_NE(nullptr, TNKGetInkQuantityBuf(r, 0, 0));
    EXPECT_EQ(nullptr, TNKGetInkQuantityBuf(r, 2, 0));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(nullptr, TNKGetInkQuantityBuf(r, i, 1));
    _IntermediateInfo* r16 = TNKCreateIntermediateData(2, 8, 2, 0, kOff, -1, mgr);
    EXPECT_EQ(nullptr, TNKGetInkQuantityBuf(r16, 0, 0));
    EXPECT_NE(nullptr, TNKGetInkQuantityBuf16(r16, 1, 1));
    EXPECT_EQ(2, TNKGetInkElementSize(r16));
    EXPECT_EQ(-1, TNKGetInkElementSize(nullptr));
}

TEST_F(Intermediate, WrittenArea)
{
    _IntermediateInfo* r = TNKCreateIntermediateData(1, 8, 1, 0, kOff, -1, mgr);
    int start = -1, len = -1;
    EXPECT_EQ(0, TNKSetWritingArea(r, 5, 5));
    EXPECT_EQ(0, TNKGetWrittenArea(r, &start, &len));
    EXPECT_EQ(5, start);
    EXPECT_EQ(0, len);
    // The end may reach the row size of 16, not just the width of 8; 17 is refused. The three
    // refused calls leave the range 2 to 16 in place, so the length read back is 14.
    EXPECT_EQ(0, TNKSetWritingArea(r, 2, 16));
    EXPECT_EQ(1, TNKSetWritingArea(r, 0, 17));
    EXPECT_EQ(1, TNKSetWritingArea(r, -1, 3));
    EXPECT_EQ(1, TNKSetWritingArea(r, 4, 3));
    TNKGetWrittenArea(r, &start, &len);
    EXPECT_EQ(2, start);
    EXPECT_EQ(14, len);
    EXPECT_EQ(1, TNKGetWrittenArea(r, nullptr, &len));
}

TEST(IntermediateGamma, EncodeDoubleGamma)
{
    uint32_t line[257];
    for (uint32_t k = 0; k < 257; ++k)
        line[k] = 32 * k;
    // 0x8080 lies half way between entries 128 and 129, which are 4096 and 4128. Their mean, 4112,
    // is 128.5 steps of 32, and the expected result is rounded up to 129.
    EXPECT_EQ(129u, TNKEncodeDoubleGamma(line, 0x8080));
    EXPECT_EQ(0u, TNKEncodeDoubleGamma(line, 0));
    EXPECT_EQ(256u, TNKEncodeDoubleGamma(line, 65535));
    // Values beyond 16 bits are clamped instead of reading past the table.
    EXPECT_EQ(TNKEncodeDoubleGamma(line, 65535), TNKEncodeDoubleGamma(line, 0x10000));
    EXPECT_EQ(TNKEncodeDoubleGamma(line, 65535), TNKEncodeDoubleGamma(line, UINT32_MAX));
}

} // namespace
