// Colour manager over the constant colour tables.
#include "TnkTestSupport.h"

#include "tnk/TnkColorManager.h"

#include <algorithm>

using namespace tnktest;

namespace {

using ColorManager = MemFixture;

// Reads entries 0 to n - 1 through one getter so that a whole row compares as a vector. An n one
// above the ink count is allowed, and then the last element shows the getter's out-of-range
// answer.
std::vector<int> Codes(int (*get)(const _ColorManageInfo*, int), const _ColorManageInfo* cm, int n)
{
    std::vector<int> v;
    for (int i = 0; i < n; ++i)
        v.push_back(get(cm, i));
    return v;
}

// Every ink set of both tables: counts agree, LUT lists hold the output inks of the LUT.
TEST_F(ColorManager, EveryInkSetBuilds)
{
    // The ids have gaps at 21 to 23 and at 32, where creation must give null.
    const int kInkSets[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                            16, 17, 18, 19, 20, 24, 25, 26, 27, 28, 29, 30, 31, 33, 34, 35,
                            36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49};
    ASSERT_EQ(46u, sizeof(kInkSets) / sizeof(kInkSets[0]));
    // Runs one id past either end of the list, so -1 and 50 are tried as well as the gaps.
    for (int set = -1; set <= 50; ++set) {
        bool known = std::find(std::begin(kInkSets), std::end(kInkSets), set) != std::end(kInkSets);
        // Set 11 gives no manager for 2 bits, so one common value would not do for the whole loop.
        int bits = (set == 11 || set == 44) ? 34 : 2;
        _ColorManageInfo* cm = TNKCreateClrMgr(set, bits, 0, mgr);
        EXPECT_EQ(known, cm != nullptr) << set;
        EXPECT_EQ(known, TNKGetLutTable(set) != nullptr) << set;
        if (!cm)
            continue;
        int n = TNKGetOutputColorNum(cm);
        EXPECT_GE(n, 1);
        EXPECT_LE(n, 12);
        // An order of -1 would mean a LUT ink that has no output position.
        for (int i = 0; i < TNKGetLutColorNum(cm); ++i)
            EXPECT_GE(TNKGetOutputColorOrder(cm, TNKGetLutColorCode(cm, i)), 0) << set << " lut " << i;
    }
}

TEST_F(ColorManager, InkSetThreeTwoBits)
{
    _ColorManageInfo* cm = TNKCreateClrMgr(3, 2, 0, mgr);
    ASSERT_NE(nullptr, cm);
    EXPECT_EQ((std::vector<int>{1, 2, 3, 0, 4, 5}), Codes(TNKGetOutputColorCode, cm, 6));
    EXPECT_EQ((std::vector<int>{1, 4, 2, 5, 3, 0}), Codes(TNKGetLutColorCode, cm, 6));
    // Index 6 is past the six inks: the dot count answers 0 there, while the code and order
    // getters answer -1.
    EXPECT_EQ((std::vector<int>{3, 3, 3, 3, 3, 3, 0}), Codes(TNKGetOutputDotNum, cm, 7));
    EXPECT_EQ((std::vector<int>{1, 2, 3, 0, 4, 5, -1}), Codes(TNKGetOutputDthOffOrder, cm, 7));
    // Inverse of the row above: value 0 stands at index 3 of {1, 2, 3, 0, 4, 5}.
    EXPECT_EQ(3, TNKGetOutputColorOrderByDthOff(cm, 0));
    EXPECT_EQ(-1, TNKGetOutputColorCode(cm, 6));
    EXPECT_EQ(0, TNKGetOutputColorOrder(cm, 0x101));
    // The same code that the output lookup places at 0 is unknown to the halftone lookup of this
    // set.
    EXPECT_EQ(-1, TNKGetHalftoneColorOrder(cm, 0x101));
    // 0 is the answer for an ink of the set that is not upper, -1 for a code the set lacks.
    EXPECT_EQ(0, TNKIsV6UpperColor(cm, 1));
    EXPECT_EQ(-1, TNKIsV6UpperColor(cm, 9));
}

TEST_F(ColorManager, SpecialRowsOfInkSetEleven)
{
    EXPECT_EQ(nullptr, TNKCreateClrMgr(11, 2, 0, mgr));
    _ColorManageInfo* cm = TNKCreateClrMgr(11, 34, 7, mgr);
    ASSERT_NE(nullptr, cm);
    EXPECT_EQ(4, TNKGetOutputColorNum(cm));
    EXPECT_EQ((std::vector<int>{5, 5, 3, 3}), Codes(TNKGetOutputDotNum, cm, 4));
    EXPECT_EQ(6, TNKGetRealOutputColorNum(cm));
    EXPECT_EQ((std::vector<int>{1, 2, 3, 7, 4, 5}), Codes(TNKGetRealOutputColorCode, cm, 6));
    EXPECT_EQ(6, TNKGetHalftoneColorNum(cm));
    EXPECT_EQ(4, TNKGetHalftoneColorOrder(cm, 257));
    EXPECT_EQ(1, TNKIsV6UpperColor(cm, 258));
    // Six halftone entries lead to four outputs: code 257 has halftone index 4, which leads back
    // to output 0. Indexes 4 and 5 land on the two outputs with 5 dots instead of 3.
    EXPECT_EQ(0, TNKGetOutputColorOrderByHalftoneIndex(cm, 4));
    EXPECT_EQ(1, TNKGetOutputColorOrderByHalftoneIndex(cm, 5));
    EXPECT_EQ(-1, TNKGetOutputColorOrderByHalftoneIndex(cm, 6));
    // 34 without a special dot row for the ink set fails.
    EXPECT_EQ(nullptr, TNKCreateClrMgr(1, 34, 0, mgr));
    // Id 22 lies in a gap of the table, so a plain bit depth fails too.
    EXPECT_EQ(nullptr, TNKCreateClrMgr(22, 1, 0, mgr));
}

TEST_F(ColorManager, NullManagerAnswers)
{
    EXPECT_EQ(0, TNKGetOutputColorNum(nullptr));
    EXPECT_EQ(-1, TNKGetOutputColorCode(nullptr, 0));
    EXPECT_EQ(0, TNKGetOutputDotNum(nullptr, 0));
    EXPECT_EQ(0, TNKGetLutColorNum(nullptr));
    EXPECT_EQ(-1, TNKGetHalftoneColorCode(nullptr, 0));
    _ColorManageInfo* cm = TNKCreateClrMgr(34, 1, 0, mgr);
    // One bit gives a dot count of 1 per ink, where two bits gave 3.
    EXPECT_EQ((std::vector<int>{1, 1, 1, 1, 1}), Codes(TNKGetOutputDotNum, cm, 5));
    EXPECT_EQ(4, TNKGetOutputColorOrder(cm, 16));
}

} // namespace
