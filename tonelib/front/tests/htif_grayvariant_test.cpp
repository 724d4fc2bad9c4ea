// Variants of the sample model written by the model kit, through the built tone library: a
// monochrome job (ink set 0, the mono table on the gray axis) and colour jobs whose LUT carries a
// 16-bit gray table, chosen by the media of records the kit adds.
#include "HtifFixture.h"
#include "KitTone.h"

using namespace htiftest;

namespace {

constexpr int kK = 203; // the printer's black ink
constexpr int kWidth = 48, kRows = 4;

class HtifGrayVariant : public Htif
{
protected:
    void SetUp() override
    {
        // A monochrome LUT and its SML; colour LUTs with gray tables of 33 and of 65 points (the
        // engine takes at most 64).
        kit.AddResource(
            R"({"id": 120, "kind": "lut", "ink_set": 0, "dim": 3, "grid": 17, "cdbg": [2200, 1800],
            "mdbg": [2200, 1800], "gama": 220})");
        kit.AddResource(
            R"({"id": 121, "kind": "sml", "colors": [0], "dots": 1, "levels": 256, "weights": [100],
            "dbg": [2200, 1800]})");
        kit.AddResource(R"({"id": 122, "kind": "lut", "form": "blob", "ink_set": 1, "dim": 3, "grid": 17,
            "cdbg": [2200, 1800], "mdbg": [2200, 1800], "gama": 220, "gray": {"grid": 33}})");
        kit.AddResource(R"({"id": 123, "kind": "lut", "ink_set": 1, "dim": 3, "grid": 17,
            "cdbg": [2200, 1800], "mdbg": [2200, 1800], "gama": 220, "gray": {"grid": 65, "unchecked": 1}})");
        const struct
        {
            const char *media, *doc, *inkSet;
            int lut, sml;
        } records[] = {
            {"M6", "AUTO", "0", 120, 121},
            {"M7", "AUTO", "1", 122, 20},
            {"M8", "AUTO", "1", 123, 20},
            {"M8", "DOC4", "1", 123, 20},
        };
        for (const auto& r : records)
            kit.AddRecord(std::string(R"({"DocType": ")") + r.doc + R"(", "CMM-ID": )" +
                          std::to_string(r.lut) + R"(, "media": ")" + r.media +
                          R"(", "Halftone": "DITHER", "H-RES": 720, "V-RES": 720,
                "OUT_BIT": 1, "ink_set": ")" +
                          r.inkSet + R"(", "Micro": "W720", "SMB-ID": )" + std::to_string(r.sml) +
                          R"(, "INK-ID": -1, "ubec_dither": 43, "ubec_vinfo": 51,
                "cDbG0": 2200, "cDbG255": 1800, "mDbg0": 2200, "mDbg255": 1800, "subType": [0, 1]})");
        file = kit.Write();
        ASSERT_FALSE(file.empty());
    }
    // The sample's mode 0 (720 dpi, 1 bit, dither) on the variant's tone file and media; ink set 0
    // prints the black ink alone. An RGB page of kWidth x kRows filled by `fill`.
    void Use(int media, bool mono, int intent, const std::function<void(int, int, uint8_t*)>& fill)
    {
        Close();
        ASSERT_EQ(0, model.Load(0));
        params.overrides.clear();
        params.table = &model.table;
        params.OverrideBytes(264, std::vector<uint8_t>(file.c_str(), file.c_str() + file.size() + 1));
        params.Override(1559, {media});
        std::vector<int> inks = model.Ints(786);
        if (mono) {
            inks = {kK};
            params.Override(1569, {0});
            for (int id : {786, 1596, 518})
                params.Override(id, inks);
        }
        page.codes = {0, 1, 2};
        page.Make(kWidth, kRows, 1, 720, inks, intent, fill);
    }

    tnktest::KitTone kit;
    std::string file;
};

// Ink set 0: the mono table lies on the gray axis of the colour table, every other node is 0. Black
// takes the whole ink, white and the saturated colours none, and the grays fall in between.
TEST_F(HtifGrayVariant, MonochromeJobInksTheGrayAxisOnly)
{
    const int colours[][3] = {{0, 0, 0},   {255, 255, 255}, {255, 0, 0},   {0, 255, 0},
                              {0, 0, 255}, {0, 255, 255},   {255, 0, 255}, {255, 255, 0}};
    auto fill = [&](int x, int y, uint8_t* px) {
        // Rows 0-1: the eight colours in blocks of six pixels; rows 2-3: a gray ramp.
        for (int c = 0; c < 3; ++c)
            px[c] = static_cast<uint8_t>(y < 2 ? colours[x / 6][c] : x * 255 / (kWidth - 1));
    };
    Use(6, true, 0, fill);
    ASSERT_EQ(0, Init(HTIF_MODE_INK_AMOUNT));
    Planes amounts;
    ASSERT_EQ(0, RunPage({kRows}, 1, {0, 0, kWidth, kRows}, &amounts, true));
    ASSERT_EQ(1u, amounts.ink.size());
    const std::vector<uint8_t>& k = amounts.ink[0];
    // The conversion kernels add their noise below one step of the 8-bit amount's scale.
    constexpr int kNoise = 6;
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const int v = k[static_cast<size_t>(y * amounts.lineBytes + x)];
            if (x < 6)
                EXPECT_GE(v, 255 - kNoise) << "black at " << x;
            else
                EXPECT_LE(v, kNoise) << "colour " << x / 6 << " at " << x;
        }
    const uint8_t* ramp = k.data() + 2 * amounts.lineBytes;
    EXPECT_GE(ramp[0], 255 - kNoise);
    EXPECT_LE(ramp[kWidth - 1], kNoise);
    for (int x = 1; x < kWidth; ++x)
        EXPECT_LE(ramp[x], ramp[x - 1] + kNoise) << x;
    EXPECT_NEAR(128, ramp[kWidth / 2], 40);

    // Halftoned: black prints every pixel, white and the colours nothing.
    Use(6, true, 0, fill);
    ASSERT_EQ(0, Init());
    Planes dots;
    ASSERT_EQ(0, RunPage({kRows}, 1, {0, 0, kWidth, kRows}, &dots));
    ASSERT_EQ(1u, dots.ink.size());
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < kWidth; ++x)
            EXPECT_EQ(x < 6 ? 1 : 0, (dots.ink[0][y * dots.lineBytes + x / 8] >> (7 - x % 8)) & 1)
                << x << ", " << y;
}

// The gray table is read when it is used: a 65-point table fails the job's start (the engine's 20207,
// detail 6363), and is left alone with a colour strength or for intent 4; a 33-point table runs.
TEST_F(HtifGrayVariant, GrayTableOnlyWhenUsed)
{
    auto gray = [](int x, int, uint8_t* px) { px[0] = px[1] = px[2] = static_cast<uint8_t>(x * 5); };
    const struct
    {
        const char* name;
        int media, intent, strength, result;
    } cases[] = {
        {"33 points", 7, 0, 0, 0},
        {"65 points", 8, 0, 0, 0x7f100000 | 20207},
        {"65 points, red strength", 8, 0, 10, 0},
        {"65 points, intent 4", 8, 4, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Use(c.media, false, c.intent, gray);
        ASSERT_EQ(0, model.Set(1540, &c.strength, 1));
        EXPECT_EQ(c.result, Init());
        if (c.result != 0) {
            handle = nullptr;
            continue;
        }
        Planes planes;
        ASSERT_EQ(0, RunPage({kRows}, 1, {0, 0, kWidth, kRows}, &planes));
        int inked = 0;
        for (const auto& ink : planes.ink)
            for (uint8_t b : ink)
                inked += __builtin_popcount(b);
        EXPECT_GT(inked, 0);
    }
}

} // namespace
