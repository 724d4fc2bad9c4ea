// A UBEC matrix written by the model kit in a job through the engine interface: the device data
// image's UBEC blocks against tables built here from the matrix and the dot rates, and the dots the
// job prints with the same matrix against what those blocks decode to.
#include "EngineJob.h"
#include "KitTone.h"

#include "tnk/TnkDevice.h"

#include <algorithm>
#include <numeric>

using namespace tnktest;

namespace {

constexpr int kSize = 16, kBlock = 4, kCells = 16, kBlocks = 16, kE = 64, kP = 1024;
constexpr int kLutOrder[4] = {1, 2, 3, 0}; // ink set 1

// The matrix, row after row: distinct thresholds spread over 0..4079.
std::vector<int> Thresholds()
{
    std::vector<int> t;
    for (int i = 0; i < kSize * kSize; ++i)
        t.push_back(((i * 91 + 17) % 256) * 4080 / 256 + i % 3);
    return t;
}

std::string Ints(const std::vector<int>& v)
{
    std::string s;
    for (int x : v)
        s += (s.empty() ? "" : ", ") + std::to_string(x);
    return s;
}

// The kit's dot rates of SML 20 (one size) and 21 (three sizes) at grade l: all sizes, the two
// larger, the largest.
struct Rates
{
    int all, larger, largest;
};
Rates KitRates(int l, int dots)
{
    const int all = l * 4080 / 255;
    if (dots == 1)
        return {all, 0, 0};
    const int third = 85;
    const int larger = std::min(all, std::max(0, (l - third) * 4080 / (255 - third)));
    const int largest = std::min(larger, std::max(0, (l - 2 * third) * 4080 / (255 - 2 * third)));
    return {all, larger, largest};
}

// Cells of block b (x + 4y) in the matrix, and their ranks by threshold.
struct Block
{
    int own[kCells], rankOf[kCells], sorted[kCells];
};
Block BlockOf(const std::vector<int>& T, int b)
{
    Block k{};
    const int x0 = kBlock * (b % (kSize / kBlock)), y0 = kBlock * (b / (kSize / kBlock));
    int byRank[kCells];
    for (int c = 0; c < kCells; ++c)
        k.own[c] = T[(y0 + c / kBlock) * kSize + x0 + c % kBlock];
    std::iota(byRank, byRank + kCells, 0);
    std::stable_sort(byRank, byRank + kCells, [&](int a, int z) { return k.own[a] < k.own[z]; });
    for (int r = 0; r < kCells; ++r) {
        k.rankOf[byRank[r]] = r;
        k.sorted[r] = k.own[byRank[r]];
    }
    return k;
}

// Index of every (small, medium, large) count with at most 16 cells, large outermost.
struct Combos
{
    std::vector<int> index = std::vector<int>(17 * 17 * 17, -1);
    std::vector<uint32_t> code = std::vector<uint32_t>(kP, 0);
    Combos()
    {
        int i = 0;
        for (int j = 0; j <= kCells; ++j)
            for (int k = 0; k <= kCells; ++k)
                for (int l = 0; l + k + j <= kCells; ++l) {
                    uint32_t c = 0;
                    for (int s = 0; s < l; ++s)
                        c = c << 2 | 1;
                    for (int s = 0; s < k; ++s)
                        c = c << 2 | 2;
                    for (int s = 0; s < j; ++s)
                        c = c << 2 | 3;
                    index[l + 17 * (k + 17 * j)] = i;
                    code[i++] = c;
                }
    }
};

// Ranks below `rate` from rank `from` on.
int Below(const int* t, int from, int rate)
{
    int k = from;
    while (k < kCells && t[k] < rate)
        ++k;
    return k - from;
}

// Level boundaries and combinations of one block: entry m pairs boundary m with the combination in
// force up to it.
void BlockTables(const Block& k, int dots, const Combos& cb, std::vector<int>* levels,
                 std::vector<int>* combos)
{
    levels->clear();
    combos->assign(1, 0);
    int prev = 0;
    for (int v = 1; v < 256; ++v) {
        const Rates r = KitRates(v, dots);
        const int W = Below(k.sorted, 0, r.largest), X = Below(k.sorted, W, r.larger),
                  Y = Below(k.sorted, W + X, r.all);
        const int key = dots == 1 ? Below(k.sorted, 0, r.all) : (W << 10 | X << 5 | Y);
        if (key > prev) {
            levels->push_back(v - 1);
            combos->push_back(dots == 1 ? cb.index[key] : cb.index[Y + 17 * (X + 17 * W)]);
            prev = key;
        }
    }
    levels->push_back(255);
}

uint16_t Le16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t Le32(const uint8_t* p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

class UbecKitJob : public KitJobFixture
{
protected:
    std::string Write(KitTone& tone) override
    {
        tone.AddResource(R"({"id": 110, "kind": "dither_ubec", "width": 16, "height": 16, "block": [4, 4],
            "shift": [4, 0], "thresholds": [)" +
                         Ints(Thresholds()) + "]}");
        for (const char* bits : {"1", "2"})
            tone.AddRecord(
                std::string(R"({"DocType": "AUTO", "CMM-ID": 1, "media": "M6", "Halftone": "DITHER",
                "H-RES": 720, "V-RES": 720, "OUT_BIT": )") +
                bits + R"(, "ink_set": "1", "Micro": "W720",
                "SMB-ID": )" +
                (bits[0] == '1' ? "20" : "21") + R"(, "INK-ID": )" + (bits[0] == '1' ? "-1" : "30") +
                R"(, "ubec_dither": 110, "ubec_vinfo": 51, "cDbG0": 2200, "cDbG255": 1800,
                "mDbg0": 2200, "mDbg255": 1800, "subType": [0, 1]})");
        return tone.Write();
    }
    // A job on the UBEC matrix with 1- or 2-bit output, direct four-ink input.
    std::unique_ptr<EngineJob> Job(int bits, int mode, int width)
    {
        std::unique_ptr<EngineJob> job(
            new EngineJob(res->cb, PrintMode{0, 1, 3, 720, 720, bits}, 0, width, 104));
        job->image.pixel_offset = 4;
        job->ht.media_type = 6;
        EXPECT_EQ(0, job->Create(mode));
        return job;
    }
};

TEST_F(UbecKitJob, DeviceDataImageCarriesTheMatrixBlocks)
{
    const std::vector<int> T = Thresholds();
    const Combos cb;
    for (int bits : {1, 2}) {
        SCOPED_TRACE(std::to_string(bits) + " bit");
        const int dots = bits == 1 ? 1 : 3;
        auto job = Job(bits, TNK_CREATE_HALFTONE | TNK_CREATE_DEVICE_DATA, 32);
        ASSERT_EQ(0, TNK_StartJob(job->h)) << "detail " << TNKGetErrorInfo(nullptr);
        const _TnkRHData* rh = TNKGetDeviceDataImageForTest(job->h);
        ASSERT_NE(nullptr, rh);
        const _TnkRHHeader& h = rh->header;
        // Every ink has the same matrix and the same dot rates: one UBEC info.
        ASSERT_EQ(1, h.ubec_num);
        const _TnkRHUbecParam& u = h.ubec[0];
        EXPECT_EQ(kBlock, u.block_w);
        EXPECT_EQ(kBlock, u.block_h);
        EXPECT_EQ(kSize / kBlock, u.blocks_h);
        EXPECT_EQ(kSize / kBlock, u.blocks_v);
        EXPECT_EQ(4, u.shift_h);
        EXPECT_EQ(0, u.shift_v);
        EXPECT_EQ(kE, u.encode_num);
        EXPECT_EQ(kP, u.post_num);
        EXPECT_EQ(kCells, u.cells);
        // The matrix as the dither mask, read through the cells' orders.
        ASSERT_EQ(1, h.matrix_num);
        ASSERT_EQ(2u * kSize * kSize, h.mask[0].size);
        for (int i = 0; i < kSize * kSize; ++i)
            ASSERT_EQ(T[i], Le16(h.mask[0].data + 2 * i)) << i;

        ASSERT_EQ(4u * kP, h.ubec_post_decode[0].size);
        for (int i = 0; i < kP; ++i)
            ASSERT_EQ(cb.code[i], Le32(h.ubec_post_decode[0].data + 4 * i)) << i;
        ASSERT_EQ(1u * kBlocks * kE, h.ubec_encode[0].size);
        ASSERT_EQ(2u * kBlocks * kE, h.ubec_pre_decode[0].size);
        ASSERT_EQ(8u * kBlocks, h.ubec_order[0].size);
        int changes = 0;
        for (int b = 0; b < kBlocks; ++b) {
            SCOPED_TRACE("block " + std::to_string(b));
            const Block k = BlockOf(T, b);
            uint64_t packed = 0;
            for (int c = 0; c < kCells; ++c)
                packed |= static_cast<uint64_t>(k.rankOf[c]) << (4 * c);
            for (int i = 0; i < 8; ++i)
                EXPECT_EQ(static_cast<uint8_t>(packed >> (8 * i)), h.ubec_order[0].data[8 * b + i]);
            std::vector<int> levels, combos;
            BlockTables(k, dots, cb, &levels, &combos);
            ASSERT_LE(levels.size(), static_cast<size_t>(kE));
            changes += static_cast<int>(levels.size());
            for (int m = 0; m < kE; ++m) {
                const bool in = m < static_cast<int>(levels.size());
                EXPECT_EQ(in ? levels[m] : 0, h.ubec_encode[0].data[b * kE + m]) << m;
                EXPECT_EQ(in ? combos[m] : 0, Le16(h.ubec_pre_decode[0].data + 2 * (b * kE + m))) << m;
            }
        }
        EXPECT_GT(changes, kBlocks * (bits == 1 ? 16 : 30));
    }
}

// The job halftones with the matrix that the blocks describe: in every 4 x 4 block of a flat patch
// the dots lie where the block's combination for the level, laid on the cells in rank order, puts them.
TEST_F(UbecKitJob, PrintedBlocksAreTheirCombinations)
{
    const Combos cb;
    constexpr int kWidth = 64;
    for (int bits : {1, 2}) {
        auto job = Job(bits, TNK_CREATE_HALFTONE | TNK_CREATE_DEVICE_DATA, kWidth);
        ASSERT_EQ(0, job->Start()) << "detail " << TNKGetErrorInfo(nullptr);
        const _TnkRHData* rh = TNKGetDeviceDataImageForTest(job->h);
        ASSERT_NE(nullptr, rh);
        const _TnkRHHeader& h = rh->header;
        ASSERT_EQ(1, h.ubec_num);
        _ColorManageInfo* cm = TNKCreateClrMgr(1, bits, 0, mgr);
        ASSERT_NE(nullptr, cm);
        ASSERT_EQ(0, TNK_StartPage(job->h, nullptr));
        for (int level : {1, 30, 77, 128, 200, 254}) {
            SCOPED_TRACE(std::to_string(bits) + " bit, level " + std::to_string(level));
            Lines in(4, kWidth, 2);
            for (auto& line : in.line)
                std::fill(line.begin(), line.end(), static_cast<uint8_t>(level));
            // Rows 0-3 of the page: two line pairs.
            std::vector<std::vector<uint8_t>> pair[2];
            ASSERT_EQ(0, job->Halftone(in.Table(0, 2), 2, 0, &pair[0]));
            ASSERT_EQ(0, job->Halftone(in.Table(0, 2), 2, 2, &pair[1]));
            int inked = 0;
            for (int p = 0; p < 4; ++p) {
                const int code = TNKGetHalftoneColorCode(cm, p);
                ASSERT_LT(std::find(kLutOrder, kLutOrder + 4, code) - kLutOrder, 4);
                const int x0 = h.dither_x_offset[p];
                ASSERT_EQ(0, x0 % kBlock) << "the planes' offsets keep the blocks whole";
                for (int bx = 0; bx < kWidth / kBlock; ++bx) {
                    const int b = ((bx * kBlock + x0) % kSize) / kBlock; // block row 0 of the matrix
                    int m = 0;
                    while (h.ubec_encode[0].data[b * kE + m] < level)
                        ++m;
                    const uint32_t code32 = cb.code[Le16(h.ubec_pre_decode[0].data + 2 * (b * kE + m))];
                    // Digits from the most significant: small, then medium, then large dots.
                    int count[4] = {};
                    for (uint32_t c = code32; c; c >>= 2)
                        ++count[c & 3];
                    const uint64_t order = [&] {
                        uint64_t o = 0;
                        for (int i = 0; i < 8; ++i)
                            o |= static_cast<uint64_t>(h.ubec_order[0].data[8 * b + i]) << (8 * i);
                        return o;
                    }();
                    for (int c = 0; c < kCells; ++c) {
                        const int rank = static_cast<int>((order >> (4 * c)) & 15);
                        const int want = rank < count[3]                         ? 3
                                         : rank < count[3] + count[2]            ? 2
                                         : rank < count[3] + count[2] + count[1] ? 1
                                                                                 : 0;
                        const int x = bx * kBlock + c % kBlock, y = c / kBlock;
                        const std::vector<uint8_t>& plane = pair[y / 2][(y % 2) * 4 + p];
                        const int got = bits == 1 ? (plane[x / 8] >> (7 - x % 8)) & 1
                                                  : (plane[x / 4] >> (6 - 2 * (x % 4))) & 3;
                        ASSERT_EQ(bits == 1 ? (want ? 1 : 0) : want, got)
                            << "colour " << code << ", block " << bx << ", cell " << c;
                        inked += got != 0;
                    }
                }
            }
            if (level >= 30) {
                EXPECT_GT(inked, 0);
            }
        }
        EXPECT_EQ(0, TNK_EndPage(job->h));
    }
}

} // namespace
