// Ink amounts through the built library against the engine's own colour-conversion kernel rows: the
// mode's 3D LUT data built with the colour adjustment the job's parameters give, the kernel of the
// mode's ink count, one call per line pair with the pair's noise seed.
#include "HtifFixture.h"
#include "JobModel.h"

#include "tnk/TnkColorKernels.h"
#include "tnk/TnkColorManager.h"
#include "tnk/TnkIntermediate.h"

#include <memory>

using namespace htiftest;

namespace {

constexpr int kWidth = 96, kHeight = 8;

// A gradient over all three channels with an opaque alpha channel.
void Gradient(int x, int y, uint8_t* px)
{
    px[0] = static_cast<uint8_t>(x * 5 + y * 9);
    px[1] = static_cast<uint8_t>(255 - x * 2 - y * 3);
    px[2] = static_cast<uint8_t>((x * 37 + y * 61) & 255);
    px[3] = 255;
}

// The white-print block as the job's parameters set it: output type from 1046, the W amounts from
// 1598-1602, the reduction from 1603-1607 with the tone file's reduction table (kept in `table`).
bool WhitePrint(ModelTable& model, _TNK_COLOR_CVT_W_PRINT_PARAM* block, std::vector<uint8_t>* table,
                _MemoryManageInfo* mem)
{
    auto one = [&](int id) {
        const std::vector<int> v = model.Ints(id);
        return v.empty() ? 0 : v[0];
    };
    const int kind = one(1046);
    const _TNK_W_PRINT_OUTPUT_INFO output{kind == 2 ? 2 : kind == 1 ? 0 : 1};
    _TNK_W_PRINT_W_INFO w{};
    const std::vector<int> rates = model.Ints(1598), mins = model.Ints(1599);
    for (size_t i = 0; i < rates.size() && i < 12; ++i)
        w.reduction_rate[i] = static_cast<uint32_t>(rates[i]);
    for (size_t i = 0; i < mins.size() && i < 12; ++i)
        w.reduction_w_min[i] = static_cast<uint32_t>(mins[i]);
    w.w_max = static_cast<uint32_t>(one(1600));
    w.w_min = static_cast<uint32_t>(one(1601));
    w.rate = one(1602);
    _TNK_W_PRINT_REDUCTION_INFO red{};
    red.dimension = one(1603);
    const std::vector<int> targets = model.Ints(1604), ranges = model.Ints(1605);
    for (size_t i = 0; i < targets.size() && i < 4; ++i)
        red.target_color[i] = static_cast<uint32_t>(targets[i]);
    for (size_t i = 0; i < ranges.size() && i < 4; ++i)
        red.range_color[i] = static_cast<uint32_t>(ranges[i]);
    red.reduction_color_idx = one(1606);
    red.reduction_white_idx = one(1607);
    uint32_t size = 0;
    uint8_t* raw = CHTResourceRegular::ReadEntry(tnktest::ToneFile().c_str(), HTRES_DIR_REDUCTION, 0, &size);
    if (raw)
        table->assign(raw, raw + size);
    delete[] raw;
    red.reduction_table = table->data();
    red.reduction_table_size = static_cast<uint32_t>(table->size());
    return !table->empty() && TNKSetColorCvtWPrintOutputInfo(block, &output) &&
           TNKSetColorCvtWPrintWInfo(block, &w) && TNKSetColorCvtWPrintReductionInfo(block, &red, mem) &&
           TNKCheckColorCvtWPrintParam(block);
}

// The kernel rows of the page, [ink][line x width + x], for the model's mode with `adjust` as the
// job's colour adjustment; empty on a failed step.
std::vector<std::vector<uint8_t>> KernelRows(ModelTable& model, const Page& page,
                                             const std::vector<int>& bands,
                                             const _TNK_COLOR_ADJUST_INFO& adjust)
{
    auto one = [&](int id) {
        const std::vector<int> v = model.Ints(id);
        return v.empty() ? -1 : v[0];
    };
    // The memory manager outlives the read controller (declared first, released last).
    const std::unique_ptr<_MemoryManageInfo, int (*)(_MemoryManageInfo*)> owner(
        TNKCreateMemMgr(tnktest::Calloc, tnktest::Free), TNKDeleteMemMgr);
    _MemoryManageInfo* mem = owner.get();
    std::vector<std::vector<uint8_t>> rows;
    {
        tnktest::JobResources res(mem, one(258));
        const _TNK_HALFTONE_INFO ht{one(1569), one(1559), 0, 0, one(1536), one(1566),
                                    one(1567), one(1568), 0, 1, 1};
        _TNK_OPTION_INFO option = tnktest::DefaultOption();
        option.color_adj = adjust;
        _SET_VALUE_PARAM_INFO values = tnktest::DefaultValues(option);
        std::vector<uint8_t> reduction;
        if (one(1597) == 1 && !WhitePrint(model, &values.w_print, &reduction, mem))
            return {};
        _PXCL2DataInfo* data = tnktest::BuildJobData(res, ht, 3, option, values);
        const _PXCL2LutColorDataInfo* lut = data ? TNKGetLut3DData(data, 0) : nullptr;
        const int n = res.cm ? TNKGetOutputColorNum(res.cm) : 0;
        // The plain kernel of the ink count, or with white print the white-print kernel (among the
        // table's first nine rows) over the block with the W ink's own weight and cap cleared.
        ColorCvtClrFunc kernel = nullptr;
        _TNK_COLOR_CVT_W_PRINT_PARAM wp = values.w_print;
        const void* second = nullptr;
        if (wp.value[TNK_WP_TYPE] == -1) {
            for (int k = 0; lut && Color3DFuncTable[k].color_num != -1; ++k)
                if (Color3DFuncTable[k].color_num == n)
                    kernel = Color3DFuncTable[k].normal;
        } else {
            for (int k = 0; lut && k < 9 && Color3DWprintFuncTable[k].color_num != -1; ++k)
                if (Color3DWprintFuncTable[k].color_num == n)
                    kernel = Color3DWprintFuncTable[k].normal;
            const int w = TNKGetLutColorOrder(res.cm, TNK_COLOR_W);
            if (w < 0 || w >= 12)
                return {};
            wp.value[TNK_WP_WHITE_INK] = w;
            wp.value[TNK_WP_REDUCTION_RATE + w] = 0;
            wp.value[TNK_WP_REDUCTION_W_MIN + w] = 0;
            second = &wp;
        }
        static const int kNoDirect[12] = {};
        _IntermediateInfo* interm =
            kernel ? TNKCreateIntermediateData(n, kWidth, 1, 0, kNoDirect, -1, mem) : nullptr;
        _RandNumInfo* rnd = TNKCreateRandNum(mem);
        if (interm && rnd) {
            rows.assign(static_cast<size_t>(n),
                        std::vector<uint8_t>(static_cast<size_t>(kWidth) * kHeight, 0));
            const std::vector<uint8_t> noIntent(kWidth, 0);
            const _PXCL2LutColorDataInfo* lut1 = TNKGetLut3DData(data, 1);
            const _PXCL2LutColorDataInfo* luts[2] = {lut, lut1 ? lut1 : lut};
            // Ink amounts are converted as the bands give them: pairs from each band's first line, a band's
            // odd last line alone (as a doubled pair); the noise seed follows the pair's first line.
            int first = 0;
            for (int band : bands) {
                for (int y = first; y < first + band; y += 2) {
                    const int count = std::min(2, first + band - y);
                    const void* lines[6];
                    for (int l = 0; l < 2; ++l)
                        for (int c = 0; c < 3; ++c)
                            lines[l * 3 + c] = page.Row(count == 2 ? y + l : y) + c;
                    const uint8_t* intents[2] = {noIntent.data(), noIntent.data()};
                    _InputDataType desc{lines};
                    if (TNKSetVExpansion(interm, count == 2 ? 0 : 1) != 0)
                        return {};
                    kernel(luts, second, interm, TNKGetRandNum(rnd, static_cast<uint32_t>(y / 2)),
                           page.channels, 1, 1, &desc, intents, 0, 0, kWidth);
                    for (int ink = 0; ink < n; ++ink)
                        for (int l = 0; l < count; ++l)
                            std::memcpy(&rows[static_cast<size_t>(ink)][static_cast<size_t>(y + l) * kWidth],
                                        TNKGetInkQuantityBuf(interm, ink, static_cast<unsigned>(l)), kWidth);
                }
                first += band;
            }
        }
    }
    return rows;
}

// HTIF_DoConvertColor gives the kernel rows in the 3-input modes, with the job's gamma (1543) at the
// LUT's own gamma (220, or -1 for it) and away from it; the adjustment is seen (other gammas, other rows).
TEST_F(Htif, ConvertColorGivesTheKernelRows)
{
    const std::vector<int> bands = {3, 4, 1};
    for (int mode : {0, 2, 4}) {
        std::vector<std::vector<uint8_t>> atLutGamma;
        for (int gamma : {220, -1, 100, 300}) {
            SCOPED_TRACE("mode " + std::to_string(mode) + ", gamma " + std::to_string(gamma));
            Close();
            ASSERT_EQ(0, model.Load(mode));
            params.overrides.clear();
            params.table = &model.table;
            page.Make(kWidth, kHeight, 1, 720, model.Ints(786), 0, Gradient);
            ASSERT_EQ(0, model.Set(1543, &gamma, 1));
            ASSERT_EQ(0, Init(HTIF_MODE_INK_AMOUNT));
            Planes planes;
            ASSERT_EQ(0, RunPage(bands, 1, {0, 0, kWidth, kHeight}, &planes, true));
            ASSERT_EQ(kWidth, planes.lineBytes);

            _TNK_COLOR_ADJUST_INFO adjust{};
            adjust.gamma = gamma;
            const std::vector<std::vector<uint8_t>> rows = KernelRows(model, page, bands, adjust);
            ASSERT_EQ(planes.ink.size(), rows.size());
            int inked = 0;
            for (size_t k = 0; k < rows.size(); ++k) {
                EXPECT_TRUE(rows[k] == planes.ink[k]) << "ink " << k;
                for (uint8_t v : rows[k])
                    inked += v != 0;
            }
            EXPECT_GT(inked, kWidth);
            if (gamma == 220)
                atLutGamma = rows;
            else if (gamma == -1)
                EXPECT_TRUE(rows == atLutGamma);
            else
                EXPECT_FALSE(rows == atLutGamma);
        }
    }
}

// The per-pixel routing through the built library: the RGBA image's alpha byte is its intent plane,
// and with a spot-colour table (1587, the engine's user colour table) a pixel whose intent asks for a
// user colour takes the table's entry named by its last colour channel, exactly; without the table
// the same pixels print through the LUT.
TEST_F(Htif, UserColoursFollowTheIntentPlaneAndTheSpotTable)
{
    const int inks = 4; // mode 0: ink set 1
    // Entry e lays 40 + 50 e of ink e alone.
    std::vector<uint8_t> table = {inks, 0, 4, 0};
    for (int e = 0; e < 4; ++e)
        for (int i = 0; i < inks; ++i)
            table.push_back(static_cast<uint8_t>(i == e ? 40 + 50 * e : 0));
    auto user = [](int x, int y) { return (x + y) % 3 == 0; };
    std::vector<std::vector<uint8_t>> rows[2];
    for (const bool withTable : {false, true}) {
        SCOPED_TRACE(withTable ? "with the table" : "without the table");
        Close();
        ASSERT_EQ(0, model.Load(0));
        params.overrides.clear();
        params.table = &model.table;
        if (withTable)
            params.OverrideBytes(1587, table);
        page.Make(kWidth, kHeight, 1, 720, model.Ints(786), 0, [&](int x, int y, uint8_t* px) {
            px[0] = static_cast<uint8_t>(x * 5 + y * 9);
            px[1] = static_cast<uint8_t>(255 - x * 2);
            px[2] = static_cast<uint8_t>((x + y) % 4); // the user entry
            px[3] = static_cast<uint8_t>(user(x, y) ? INTENT_USER_COLOR : 0);
        });
        ASSERT_EQ(0, Init(HTIF_MODE_INK_AMOUNT));
        Planes planes;
        ASSERT_EQ(0, RunPage({kHeight}, 1, {0, 0, kWidth, kHeight}, &planes, true));
        ASSERT_EQ(static_cast<size_t>(inks), planes.ink.size());
        rows[withTable] = planes.ink;
    }
    int differ = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const size_t at = static_cast<size_t>(y) * kWidth + x;
            const int e = (x + y) % 4;
            bool entry = true; // the plain run's amounts are the entry's
            for (int i = 0; i < inks; ++i) {
                const int want = i == e ? 40 + 50 * e : 0;
                entry = entry && rows[0][static_cast<size_t>(i)][at] == want;
                if (user(x, y)) {
                    EXPECT_EQ(want, rows[1][static_cast<size_t>(i)][at])
                        << "x " << x << " y " << y << " ink " << i;
                }
            }
            differ += user(x, y) && !entry;
        }
    EXPECT_GT(differ, kWidth); // without the table the same pixels print through the LUT
}

} // namespace
