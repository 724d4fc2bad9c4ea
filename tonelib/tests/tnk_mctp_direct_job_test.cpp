// Monochrome-tone direct jobs (colour-conversion mode 6) through the engine interface on a six-ink
// variant written by the model kit: 8- and 16-bit ink amounts halftoned, every dot against a plain
// model of the conversion, the level spread and the matrix walk.
#include "EngineJob.h"
#include "MctpDirectVariant.h"

using namespace tnktest;
using namespace tnktest::mctpdirect;

namespace {

constexpr int kWidth = 37; // input pixels per line

class MctpDirectJob : public KitJobFixture
{
protected:
    std::string Write(KitTone& tone) override { return WriteVariant(tone); }
    void SetUp() override
    {
        KitJobFixture::SetUp();
        cm = TNKCreateClrMgr(kInkSet, 1, 0, mgr);
        ASSERT_NE(nullptr, cm);
    }

    _ColorManageInfo* cm = nullptr;
};

struct Case
{
    const char* name;
    int sampleBytes, expansion, clearFlag;
    int lines; // 2 two lines, 1 one line, 0 a doubled pair (line 1's pointers are line 0's)
    int vPos;
};

TEST_F(MctpDirectJob, AmountsPrintThroughTheSpreadLevels)
{
    const Case cases[] = {
        {"8-bit", 1, 1, 0, 2, 0},
        {"8-bit, doubled pair, expanded", 1, 2, 0, 0, 5},
        {"8-bit, one line", 1, 1, 0, 1, 9},
        {"16-bit", 2, 1, 0, 2, 3},
        {"16-bit, doubled pair, expanded", 2, 2, 0, 0, 10},
        {"16-bit, one line, expanded", 2, 2, 0, 1, 4},
        {"16-bit, clear ink off", 2, 1, 2, 2, 1},
        {"8-bit, all but the clear ink off", 1, 2, 4, 2, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EngineJob job(res->cb, PrintMode{0, kInkSet, 3, 720, 720, 1}, kIntent, kWidth, 100 + kInks);
        job.image.element_size = c.sampleBytes;
        job.image.pixel_offset = kInks;
        job.ht.media_type = kMedia;
        job.ht.h_expansion = c.expansion;
        job.option.clear_flag = c.clearFlag;
        ASSERT_EQ(0, job.Create(TNK_CREATE_HALFTONE, &job.option));
        ASSERT_EQ(0, job.Start()) << "detail " << TNKGetErrorInfo(nullptr);
        ASSERT_EQ(kInks, job.planesPerLine);
        ASSERT_EQ(0, TNK_StartPage(job.h, nullptr));

        // Samples: every amount from 0 to full over the pixels, inks and lines.
        std::vector<std::vector<uint16_t>> in16(2, std::vector<uint16_t>(kInks * kWidth));
        std::vector<std::vector<uint8_t>> in8(2, std::vector<uint8_t>(kInks * kWidth));
        for (int l = 0; l < 2; ++l)
            for (int x = 0; x < kWidth; ++x)
                for (int i = 0; i < kInks; ++i) {
                    const int v = (x * 1789 + i * 4099 + l * 331 + (x % 5 == 0 ? 65535 : 0)) % 65536;
                    in16[l][x * kInks + i] = static_cast<uint16_t>(x == 7 ? 0 : v);
                    in8[l][x * kInks + i] =
                        static_cast<uint8_t>(x == 7 ? 0 : (x * 7 + i * 41 + l * 13) % 256);
                }
        std::vector<const void*> table;
        const int vSize = c.lines == 1 ? 1 : 2;
        for (int l = 0; l < vSize; ++l)
            for (int i = 0; i < kInks; ++i) {
                const int from = c.lines == 0 ? 0 : l;
                table.push_back(c.sampleBytes == 2 ? static_cast<const void*>(&in16[from][i])
                                                   : static_cast<const void*>(&in8[from][i]));
            }
        std::vector<std::vector<uint8_t>> planes;
        ASSERT_EQ(0, job.Halftone(table, vSize, c.vPos, &planes));

        int dots = 0;
        for (int l = 0; l < 2; ++l)
            for (int h = 0; h < kInks; ++h) {
                const int code = TNKGetHalftoneColorCode(cm, h);
                const int ink = static_cast<int>(std::find(kLutOrder, kLutOrder + kInks, code) - kLutOrder);
                ASSERT_LT(ink, kInks) << code;
                const bool off = (c.clearFlag == 2 && code == 10) || (c.clearFlag == 4 && code != 10);
                const int order = TNKGetOutputDthOffOrder(cm, TNKGetOutputColorOrder(cm, code));
                ASSERT_GE(order, 0);
                const int src = c.lines == 2 ? l : 0;
                std::vector<int> amounts(static_cast<size_t>(kInks * kWidth), 0);
                for (size_t i = 0; i < amounts.size(); ++i)
                    amounts[i] = off ? 0 : c.sampleBytes == 2 ? in16[src][i] : in8[src][i] << 8;
                const std::vector<uint8_t> expect =
                    l < vSize ? ExpectedPlane(amounts, ink, order, c.expansion, c.vPos + l, job.PlaneBytes())
                              : std::vector<uint8_t>(job.PlaneBytes(), 0);
                for (uint8_t b : expect)
                    dots += __builtin_popcount(b);
                EXPECT_EQ(expect, planes[l * kInks + h]) << "line " << l << ", colour " << code;
            }
        EXPECT_GT(dots, c.sampleBytes == 2 ? 40 : 10);
        EXPECT_EQ(0, TNK_EndPage(job.h));
        EXPECT_EQ(0, TNK_EndJob(job.h));
    }
}

// Mode 6 admits the ink counts 6, 7, 8, 10 and 12 only, and the image's ink count must be the job's:
// the halftone controller refuses the job at its start.
TEST_F(MctpDirectJob, JobStartRefusesOtherInkCounts)
{
    const struct
    {
        PrintMode mode;
        int media, inputType, result, detail;
    } cases[] = {
        {{0, kInkSet, 3, 720, 720, 1}, kMedia, 106, 0, 0},
        {{0, kInkSet, 3, 720, 720, 1}, kMedia, 105, 20206, 9003}, // five inks on the six-ink job
        {{0, kInkSet, 3, 720, 720, 1}, kMedia, 104, 20206, 9003},
        {{0, kInkSet, 3, 720, 720, 1}, kMedia, 102, 20206, 9002}, // no direct type for two inks
        {kPrintModes[4], 1, 105, 20206, 0},                       // the sample's five inks: no mode-6 row
        {kPrintModes[0], 1, 104, 20206, 0},                       // nor its four
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode.inkSet) + " / " + std::to_string(c.inputType));
        EngineJob job(res->cb, c.mode, kIntent, kWidth, c.inputType);
        job.image.pixel_offset = c.inputType - 100;
        job.ht.media_type = c.media;
        ASSERT_EQ(0, job.Create());
        TNKSetErrorInfo(0);
        EXPECT_EQ(c.result, TNK_StartJob(job.h));
        EXPECT_EQ(c.detail, TNKGetErrorInfo(nullptr));
        TNKSetErrorInfo(0);
    }
}

} // namespace
