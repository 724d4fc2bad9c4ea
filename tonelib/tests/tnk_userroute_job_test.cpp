// The per-line-pair choice between the plain and the user-colour kernel pair, through the engine
// interface on the sample model: an intent plane together with a user colour table takes the user
// row, an intent plane alone or a user table alone the plain row, for three- and four-channel input.
// The converted ink amounts are checked against the rows' kernels called on the job's own tables.
#include "EngineJob.h"
#include "KernelFixture.h"

#include "tnk/TnkColorCvt.h"
#include "tnk/TnkColorKernels.h"
#include "tnk/TnkHtControl.h"
#include "tnk/TnkIntermediate.h"

using namespace tnktest;

namespace {

constexpr int kWidth = 24;

const _ColorCvtClrFuncTable* Row(const _ColorCvtClrFuncTable* t, int n)
{
    for (; t->color_num != -1; ++t)
        if (t->color_num == n)
            return t;
    return nullptr;
}

using EngineUserRoute = JobFixture;

TEST_F(EngineUserRoute, IntentPlaneWithAUserTableTakesTheUserRow)
{
    const struct
    {
        int channels;
        bool intentPlane, userTable, user; // user: the user row is expected
    } cases[] = {
        {3, true, true, true}, {3, true, false, false}, {3, false, true, false}, {3, false, false, false},
        {4, true, true, true}, {4, true, false, false}, {4, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + " channels" + (c.intentPlane ? ", intent plane" : "") +
                     (c.userTable ? ", user table" : ""));
        EngineJob job(res->cb, kPrintModes[0], c.channels == 4 ? 1 : 0, kWidth, c.channels);
        job.image.intent_offset = c.intentPlane ? 1 : 0;
        const int inks = 4; // ink set 1: output and LUT order 1, 2, 3, 0
        // Four user colours; entry e lays 40 + 50 e of ink e.
        std::vector<uint8_t> block = {inks, 0, 4, 0};
        for (int e = 0; e < 4; ++e)
            for (int i = 0; i < inks; ++i)
                block.push_back(static_cast<uint8_t>(i == e ? 40 + 50 * e : 0));
        if (c.userTable) {
            job.option.user_spec_color = block.data();
            job.option.user_spec_color_size = static_cast<uint32_t>(block.size());
        }
        ASSERT_EQ(0, job.Start()) << TNKGetErrorInfo(nullptr);
        ASSERT_EQ(0, TNK_StartPage(job.h, nullptr));
        const auto* cvt = static_cast<const _ColorCvtInfo*>(TNKGetJobHtController(job.h)->cvt->converter);
        EXPECT_EQ(c.userTable, cvt->user_lut != nullptr);

        // A line pair whose last channel picks a user entry (0..3) where the intent asks for one.
        cctest::LinePair in;
        in.D = c.channels;
        in.po = c.channels;
        in.width = kWidth;
        for (int l = 0; l < 2; ++l) {
            for (int ch = 0; ch < c.channels; ++ch)
                for (int x = 0; x < kWidth; ++x)
                    in.s[l][ch].push_back(static_cast<uint16_t>(
                        ch == c.channels - 1 ? (x + l) % 4 : (x * (17 + 9 * ch) + l * 31 + ch * 50) % 256));
            if (c.intentPlane)
                for (int x = 0; x < kWidth; ++x)
                    in.intent[l].push_back(static_cast<uint8_t>(x % 3 == 0 ? INTENT_USER_COLOR : 0));
        }
        in.Lay();
        std::vector<const void*> lines;
        for (int l = 0; l < 2; ++l)
            for (int ch = 0; ch < c.channels; ++ch)
                lines.push_back(in.Channel(l, ch));
        const uint8_t* intents[2] = {in.Intent(0), in.Intent(1)};
        std::vector<std::vector<uint8_t>> amounts(2 * inks, std::vector<uint8_t>(kWidth + 8, 0xEE));
        std::vector<uint8_t*> out;
        for (auto& a : amounts)
            out.push_back(a.data());
        int start = -1, length = -1;
        const int vPos = 6;
        ASSERT_EQ(0, TNK_ConvertColor(job.h, out.data(), &start, &length, lines.data(),
                                      c.intentPlane ? intents : nullptr, kWidth, 0, 2, vPos));
        ASSERT_EQ(0, start);
        ASSERT_EQ(kWidth, length);

        // The rows' kernels on the job's own tables, called as the controller calls them.
        auto expected = [&](bool userRow) {
            const _ColorCvtClrFuncTable* row =
                Row(c.channels == 3 ? (userRow ? Color3DUserSpecFuncTable : Color3DFuncTable)
                                    : (userRow ? Color4DUserSpecFuncTable : Color4DFuncTable),
                    inks);
            cctest::Mem mem = cctest::NewMem();
            _IntermediateInfo* rec = cctest::NewIntermediate(mem.get(), inks, kWidth, c.intentPlane);
            _RandNumInfo* rnd = TNKCreateRandNum(mem.get());
            cctest::Call call;
            call.luts[0] = cvt->lut[0];
            call.luts[1] = cvt->lut[1];
            call.table = cvt->user_lut;
            call.seed = TNKGetRandNum(rnd, vPos / 2);
            call.ex = kWidth;
            call.Run(row->normal, rec, in);
            std::vector<std::vector<uint8_t>> rows;
            for (int l = 0; l < 2; ++l)
                for (int i = 0; i < inks; ++i) {
                    const uint8_t* r = TNKGetInkQuantityBuf(rec, i, l);
                    rows.emplace_back(r, r + kWidth);
                }
            return rows;
        };
        const auto want = expected(c.user);
        for (int l = 0; l < 2; ++l)
            for (int i = 0; i < inks; ++i) {
                const std::vector<uint8_t> got(amounts[static_cast<size_t>(l * inks + i)].begin(),
                                               amounts[static_cast<size_t>(l * inks + i)].begin() + kWidth);
                EXPECT_EQ(want[static_cast<size_t>(l * inks + i)], got) << "line " << l << " ink " << i;
            }
        if (c.user) {
            EXPECT_NE(want, expected(false)); // the table's user entries differ from the LUT's amounts
        }
    }
}

} // namespace
