// UBEC data: combination codes, rank packing, thinning of long boundary lists, and the tables built
// from the sample model's matrices cut into 4 x 4 blocks.
#include "AllocationWatch.h"
#include "JobModel.h"

#include "tnk/TnkHtData.h"

#include <algorithm>

using namespace tnktest;

namespace {

// Checks the UBEC table builders twice, first called directly on small inputs worked out by hand,
// then through the set that TNKCreatePXCL2Data builds from the sample model. The direct tests fix
// the bit layout of dot codes and ranks, and the rules for thinning a boundary list to E entries.
// The model test runs once per dot mode, walks each halftone colour's record block by block, and
// then compares records across colours to see which are shared. Each pass deletes its set through
// the same mgr that built it.
TEST(UbecTables, PostDecodeCodesAndOrderPacking)
{
    std::vector<uint32_t> post(1024);
    std::vector<int> companion(17 * 17 * 17);
    // 969 is the number of ways to split at most 16 dots over three sizes, 19 * 18 * 17 / 6. The
    // companion array finds a combination's code at small + 17 * medium + 289 * large.
    ASSERT_EQ(969, CreatePostDecodeTable(16, 1024, post.data(), companion.data()));
    for (int i = 969; i < 1024; ++i)
        ASSERT_EQ(0u, post[i]);
    EXPECT_EQ(0u, post[0]);                                // no dots
    EXPECT_EQ(1u, post[companion[1]]);                     // one small dot
    EXPECT_EQ(0x6u, post[companion[1 + 17 * 1]]);          // small then medium: digits 1, 2
    EXPECT_EQ(0xFFFFFFFFu, post[companion[17 * 17 * 16]]); // sixteen large dots
    // One slot fewer than the 969 codes must be refused rather than cut short. With 8 dots the
    // count is 11 * 10 * 9 / 6 = 165.
    EXPECT_EQ(-1, CreatePostDecodeTable(16, 968, post.data(), companion.data()));
    ASSERT_EQ(165, CreatePostDecodeTable(8, 256, post.data(), companion.data()));

    int ranks[16];
    for (int c = 0; c < 16; ++c)
        ranks[c] = 15 - c;
    uint8_t out[8];
    ASSERT_EQ(0, CreateOrderTable(ranks, 16, out));
    // Ranks fill each byte from the low bits up, so 15 and 14 make 0xEF, and the last pair, 1 and
    // 0, makes 0x01.
    EXPECT_EQ(0xEF, out[0]);
    EXPECT_EQ(0x01, out[7]);
    ASSERT_EQ(0, CreateOrderTable(ranks + 8, 8, out)); // 7, 6, ..., 0 at 3 bits
    // 5 straddles the byte edge: its low two bits land here, giving 0x77, and its top bit belongs
    // to the next byte.
    EXPECT_EQ(7u | 6u << 3 | (5u & 3) << 6, out[0]);
    EXPECT_EQ(1, CreateOrderTable(ranks, 4, out));
}

// 255 boundaries and the closing entry thinned to E: the old single pass would have copied a
// negative count and merged past the table.
TEST(UbecTables, ThinningMergesInRounds)
{
    int dec[256], enc[257];
    ASSERT_EQ(0, TNKGetDbgDecTable(dec, 100, 100));
    ASSERT_EQ(0, TNKGetDbgEncTable(enc, 100, 100));
    for (int E : {32, 64}) {
        // One round of pair merging handles at most j = 2 * E - 2: for E = 32, 62 boundaries
        // become 31 and the closing entry makes 32. The list therefore straddles that limit and
        // ends far beyond it.
        for (int j : {E, E + 1, 2 * E - 2, 2 * E - 1, 255}) {
            std::vector<int> levels, combos;
            for (int v = 0; v < j; ++v)
                levels.push_back(v), combos.push_back(v);
            levels.push_back(255);
            combos.push_back(j);
            const int kept = ThinOutPreDecodeAndEncodeTable(levels.data(), combos.data(), j, E, dec, enc);
            EXPECT_EQ(E, kept) << j;
            EXPECT_EQ(255, levels[kept - 1]);
            EXPECT_EQ(j, combos[kept - 1]);
            for (int m = 1; m < kept; ++m)
                EXPECT_LE(levels[m - 1], levels[m]) << j << " at " << m;
            // Only as many pairs merge as needed, at the top end. With E = 32 and j = 33, the
            // first 29 entries stay, two pairs merge, and the closing entry completes 32.
            for (int m = 0; j <= 2 * E - 2 && m < 2 * E - j - 2; ++m) // kept as they are
                EXPECT_EQ(m, levels[m]);
        }
    }
}

using UbecJob = JobFixture;

TEST_F(UbecJob, TablesFromFourByFourBlocks)
{
    for (int mode : {0, 1}) { // one dot size, three dot sizes
        SCOPED_TRACE(mode);
        _TNK_OPTION_INFO o;
        TNKSetDefaultOption(&o);
        _SET_VALUE_PARAM_INFO v;
        TNKInitSetValueParam(&v, &o);
        const _TNK_HALFTONE_INFO ht = HalftoneOf(kPrintModes[mode], 0);
        ASSERT_EQ(0, res->Read(ht, &o));
        _TnkHtRequest req;
        ASSERT_EQ(0, TNKGetHtRequest(3, 0, &req));
        req.use_lut = 0;
        req.use_ubec = 1;
        req.dither = _TnkDthLayout{1, 8192, 2, 4, 2, 3};
        _PXCL2DataInfo* set = nullptr;
        long newAttempts = -1;
        {
            // The scope ends before the assertions, since gtest may allocate while it builds
            // messages.
            const FailingNew failing; // the tables' working arrays come from mgr
            set = TNKCreatePXCL2Data(res->rc, &req, &ht, &o, &v, &res->cb, res->cm, mgr, "DUTY_FACTOR_MODE");
            newAttempts = FailingNew::Attempts();
        }
        EXPECT_EQ(0, newAttempts);
        ASSERT_NE(nullptr, set) << TNKGetErrorInfo(nullptr);
        EXPECT_EQ(nullptr, TNKGetPXCL2Lut3DColor(set->lut[0])->nodes); // double gamma only
        const _PXCL2UBECDataInfo* t = TNKGetPXCL2UBECDataMgrUBECInfo(set->ubec[0], 3);
        ASSERT_NE(nullptr, t);
        const int n = TNKGetHalftoneColorNum(res->cm);
        for (int h = 0; h < n; ++h) {
            const _PXCL2UBECDataSingleInfo* r = t->rec[h];
            ASSERT_NE(nullptr, r);
            EXPECT_EQ(1024, r->P);
            EXPECT_EQ(64, r->E);
            // Counting starts at 1 because the no-dots code is zero like the unused tail. The
            // final + 1 adds it back.
            EXPECT_EQ(969u, static_cast<unsigned>(std::count_if(r->post_decode + 1, r->post_decode + 1024,
                                                                [](uint32_t c) { return c != 0; })) +
                                1);
            for (int b = 0; b < r->blocks_h * r->blocks_v; ++b) {
                const uint8_t* e = r->encode + b * r->E;
                int m = 0;
                while (m < r->E && e[m] != 255)
                    ++m;
                ASSERT_LT(m, r->E) << "block " << b << " has no closing boundary";
                EXPECT_EQ(0, r->pre_decode[b * r->E]);
                for (int k = 1; k <= m; ++k)
                    EXPECT_LE(e[k - 1], e[k]);
            }
        }
        // Colours with the same UBEC matrix record and the same SML data share one record.
        const _PXCL2DthDataMgrInfo* dm = TNKGetDthDataMgr(set, 0);
        for (int h = 1; h < n; ++h)
            for (int e = 0; e < h; ++e) {
                const int oh = TNKGetOutputColorOrder(res->cm, TNKGetHalftoneColorCode(res->cm, h));
                const int oe = TNKGetOutputColorOrder(res->cm, TNKGetHalftoneColorCode(res->cm, e));
                const bool same = TNKGetPXCL2DthDataMgrUBECSingleInfo(dm, 0, oh) ==
                                      TNKGetPXCL2DthDataMgrUBECSingleInfo(dm, 0, oe) &&
                                  TNKCheckSamePXCL2SmlDataEveryColor(set->sml[0]->sml, oh, oe) == 0;
                // Equality is checked both ways: matching colours must share a record, and
                // differing ones must not.
                EXPECT_EQ(same, t->rec[h] == t->rec[e]);
            }
        EXPECT_EQ(0, TNKDeletePXCL2Data(set, mgr));
    }
    // Clearing the error first proves that 7551 comes from this refusal, and clearing it
    // afterwards keeps it from later tests.
    TNKSetErrorInfo(0);
    EXPECT_EQ(nullptr, TNKCreatePXCL2UBECDataMgr(nullptr, nullptr, nullptr, 1, 0, 1, res->cm, mgr));
    EXPECT_EQ(7551, TNKGetErrorInfo(nullptr));
    TNKSetErrorInfo(0);
}

} // namespace
