// Monochrome-tone direct jobs (colour-conversion mode 6) through the engine interface on a six-ink
// variant written by the model kit: 8- and 16-bit ink amounts halftoned, every dot against a plain
// model of the conversion, the level spread and the matrix walk.
#include "EngineJob.h"
#include "KitTone.h"

#include <algorithm>

using namespace tnktest;

namespace {

constexpr int kInks = 6;
constexpr int kLutOrder[kInks] = {1, 2, 3, 0, 16, 10}; // the LUT colour order of ink set 35
constexpr int kSize = 8;                               // the dither matrix is 8 x 8
constexpr int kShiftH = 4;
constexpr int kWidth = 37; // input pixels per line

// The matrix the fixture writes, row after row: a scattered ramp with its eight lowest cells kept
// small, so that the 8-bit amounts (levels 0..16 of the last grade's 4080) print some dots too.
std::vector<int> Thresholds()
{
    std::vector<int> t;
    for (int i = 0; i < kSize * kSize; ++i) {
        const int k = (i * 37) % 64;
        t.push_back(k < 8 ? 2 * k : 64 * k);
    }
    return t;
}
// Start offsets by dither-offset order: x addend, y addend.
constexpr int kOffset[kInks][2] = {{0, 0}, {3, 1}, {5, 0}, {6, 2}, {9, 0}, {1, 7}};

std::string Ints(const std::vector<int>& v)
{
    std::string s;
    for (int x : v)
        s += (s.empty() ? "" : ", ") + std::to_string(x);
    return s;
}

// Kit variant: media M8, document type MONOTONE (intent 7), ink set 35, 720 dpi, 1 bit, dither.
std::string WriteVariant(KitTone& kit)
{
    kit.AddResource(R"({"id": 100, "kind": "lut", "ink_set": 35, "dim": 3, "grid": 17, "cdbg": [2200, 1800],
        "mdbg": [2200, 1800], "gama": 220,
        "mctp": {"inks": [1, 2, 3, 0, 16, 10], "grid": 256, "gamma": 100, "duty": 1000}})");
    kit.AddResource(R"({"id": 101, "kind": "sml", "colors": [1, 2, 3, 0, 16, 10], "dots": 1, "levels": 256,
        "weights": [100], "dbg": [2200, 1800]})");
    kit.AddResource(R"({"id": 102, "kind": "dither", "bits": 16, "size": 8, "shift": 4, "thresholds": [)" +
                    Ints(Thresholds()) + "]}");
    std::string offsets;
    for (const auto& o : kOffset)
        offsets += std::string(offsets.empty() ? "" : ", ") + "[0, 1, " + std::to_string(o[0]) + ", 0, 1, " +
                   std::to_string(o[1]) + "]";
    kit.AddResource(R"({"id": 103, "kind": "dither_offset", "offsets": [)" + offsets + "]}");
    kit.AddRecord(R"({"DocType": "MONOTONE", "CMM-ID": 100, "media": "M8", "Halftone": "DITHER", "H-RES": 720,
        "V-RES": 720, "OUT_BIT": 1, "ink_set": "35", "Micro": "W720", "SMB-ID": 101, "INK-ID": -1,
        "ubec_dither": 102, "ubec_vinfo": 103, "cDbG0": 2200, "cDbG255": 1800, "mDbg0": 2200, "mDbg255": 1800,
        "subType": [0, 1]})");
    return kit.Write();
}

// The kit's one-size dot rates: grade l lays l x 4080 / 255; with no calibration and every duty at
// 1024 they are the job's levels.
int Grade(int l) { return l * 4080 / 255; }
// Level of a 16-bit amount: 256 steps between neighbouring grades, rounded half away from zero;
// amounts from the last grade's on print as the last grade.
int Level16(int a)
{
    a = std::min(a, 65534);
    if (a >= 255 * 256)
        return Grade(255);
    const int e = a >> 8, j = a & 0xFF, diff = Grade(e + 1) - Grade(e);
    return Grade(e) + (diff >= 0 ? (diff * j + 128) / 256 : (diff * j - 128) / 256);
}

class MctpDirectJob : public MemFixture
{
protected:
    void SetUp() override
    {
        MemFixture::SetUp();
        file = WriteVariant(kit);
        ASSERT_FALSE(file.empty());
        res.reset(new JobResources(mgr, 0, nullptr, file));
        ASSERT_TRUE(res->ok);
        cm = TNKCreateClrMgr(35, 1, 0, mgr);
        ASSERT_NE(nullptr, cm);
    }
    void TearDown() override
    {
        res.reset();
        MemFixture::TearDown();
    }

    KitTone kit;
    std::string file;
    std::unique_ptr<JobResources> res;
    _ColorManageInfo* cm = nullptr;
};

struct Case {
    const char* name;
    int sampleBytes, expansion, clearFlag;
    int lines; // 2 two lines, 1 one line, 0 a doubled pair (line 1's pointers are line 0's)
    int vPos;
};

TEST_F(MctpDirectJob, AmountsPrintThroughTheSpreadLevels)
{
    const std::vector<int> T = Thresholds();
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
        PrintMode m{0, 35, 3, 720, 720, 1};
        EngineJob job(res->cb, m, 7, kWidth, 100 + kInks);
        job.image.element_size = c.sampleBytes;
        job.image.pixel_offset = kInks;
        job.ht.media_type = 8;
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
                    in8[l][x * kInks + i] = static_cast<uint8_t>(x == 7 ? 0 : (x * 7 + i * 41 + l * 13) % 256);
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
                const int X0 = kOffset[order][0], Y = c.vPos + l + kOffset[order][1];
                const int src = c.lines == 2 ? l : 0;
                std::vector<uint8_t> expect(job.PlaneBytes(), 0);
                for (int x = 0; l < vSize && x < kWidth * c.expansion; ++x) {
                    const int at = (x / c.expansion) * kInks + ink;
                    const int level = off                  ? 0
                                      : c.sampleBytes == 2 ? Level16(in16[src][at])
                                                           : Grade(in8[src][at]);
                    const int X = x + X0;
                    const int col = (X + (Y / kSize) * kShiftH) % kSize, row = Y % kSize;
                    if (level > T[row * kSize + col]) {
                        expect[x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
                        ++dots;
                    }
                }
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
    const struct {
        PrintMode mode;
        int media, inputType, result, detail;
    } cases[] = {
        {{0, 35, 3, 720, 720, 1}, 8, 106, 0, 0},
        {{0, 35, 3, 720, 720, 1}, 8, 105, 20206, 9003}, // five inks on the six-ink job
        {{0, 35, 3, 720, 720, 1}, 8, 104, 20206, 9003},
        {{0, 35, 3, 720, 720, 1}, 8, 102, 20206, 9002}, // no direct type for two inks
        {kPrintModes[4], 1, 105, 20206, 0},             // the sample's five inks: no mode-6 row
        {kPrintModes[0], 1, 104, 20206, 0},             // nor its four
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode.inkSet) + " / " + std::to_string(c.inputType));
        EngineJob job(res->cb, c.mode, 7, kWidth, c.inputType);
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
