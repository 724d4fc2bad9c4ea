// LUT colour data over kit LUTs with a 16-bit gray table, and the monochrome (ink set 0) table: the
// gray axis of the rebuilt table, when the gray table is used, and the refusals of its fields.
#include "KitTone.h"
#include "ToneModel.h"

#include "tnk/TnkColorManager.h"
#include "tnk/TnkLut.h"
#include "tnk/TnkLutColor.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <list>

using namespace tnktest;

namespace {

const char kMarker[] = "DUTY_FACTOR_MODE";
constexpr int kGrayLut = 90, kFineLut = 91, kGrayGrid = 33;

_TNK_OPTION_INFO PlainOption()
{
    _TNK_OPTION_INFO o{};
    o.color_adj.gamma = -1;
    for (int& d : o.multi_duty)
        d = 1024;
    o.intchg_intent_type = -1;
    o.intchg_clear_flag = -1;
    return o;
}

// The kit's ink amount of the gray axis at input value p (subtractive RGB, black the common part).
int GrayInk(int code, int p)
{
    return code == 16 ? 0 : 255 - p;
}

class LutGray : public MemFixture
{
protected:
    void SetUp() override
    {
        MemFixture::SetUp();
        KitTone kit;
        kit.AddResource(
            "{\"id\": 90, \"kind\": \"lut\", \"form\": \"blob\", \"ink_set\": 1, \"dim\": 3, \"grid\": 17, "
            "\"cdbg\": [2200, 1800], \"mdbg\": [2200, 1800], \"gama\": 220, \"gray\": {\"grid\": 33}}");
        kit.AddResource(
            "{\"id\": 91, \"kind\": \"lut\", \"form\": \"blob\", \"ink_set\": 1, \"dim\": 3, \"grid\": 33, "
            "\"cdbg\": [2200, 1800], \"mdbg\": [2200, 1800], \"gama\": 220}");
        const std::string file = kit.Write();
        ASSERT_NE("", file);
        gray = Unpacked(kGrayLut, file);
        fine = Unpacked(kFineLut, file);
        ASSERT_FALSE(gray.empty());
        ASSERT_FALSE(fine.empty());
        // The egry chunk: the directory names it with its offset.
        const uint32_t chunks = Le32(gray, 20);
        for (uint32_t i = 0; i < chunks; ++i)
            if (std::memcmp(&gray[24 + 8 * i], "egry", 4) == 0)
                egry = Le32(gray, 24 + 8 * i + 4);
        ASSERT_GT(egry, 0u);
        ASSERT_EQ(0, std::memcmp(&gray[egry], "egry", 4));
    }
    static uint32_t Le32(const std::vector<uint8_t>& b, size_t at)
    {
        return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
    }
    _LutResParseInfo* Parser(std::vector<uint8_t> bytes)
    {
        kept.push_back(std::move(bytes));
        auto& b = kept.back();
        return TNKCreateLutResParser(b.data(), static_cast<uint32_t>(b.size()), Strncmp, Atoi, Memcmp, mgr);
    }
    _PXCL2LutColorDataInfo* Build(_LutResParseInfo* p, int inkSet, int intent, const _TNK_OPTION_INFO& o)
    {
        _ColorManageInfo* cm = TNKCreateClrMgr(inkSet, 1, 0, mgr);
        return TNKCreatePXCL2LutColorData(p, 3, 64, inkSet, intent, &o, o.multi_duty, kMarker, 0, cm, mgr);
    }

    std::vector<uint8_t> gray, fine;
    size_t egry = 0;
    std::list<std::vector<uint8_t>> kept;
};

// The gray table replaces the gray axis: at every rebuilt grid point on a gray grid position the
// diagonal node and the gray-diagonal bytes hold the stored gray values.
TEST_F(LutGray, GrayTableGivesTheGrayAxis)
{
    _LutResParseInfo* p = Parser(gray);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(kGrayGrid, TNKGetLut16GrayGridNum(p));
    EXPECT_EQ(255, TNKGetLut16GrayMaxValue(p));
    EXPECT_EQ(220, TNKGetLut16GrayGamma(p));
    _PXCL2LutColorDataInfo* rec = Build(p, 1, 0, PlainOption());
    ASSERT_NE(nullptr, rec);
    ASSERT_NE(nullptr, rec->gray_diag);
    int r[64];
    ASSERT_EQ(0, TNKGetRebuildGridPos(r, 64, 3));
    const int codes[4] = {1, 2, 3, 0}, shift[4] = {0, 16, 8, 24};
    int matched = 0;
    for (int v = 0; v < 64; ++v) {
        bool onGrid = false;
        for (int i = 0; i < kGrayGrid; ++i)
            onGrid = onGrid || (i * 255 + (kGrayGrid - 1) / 2) / (kGrayGrid - 1) == r[v];
        if (!onGrid)
            continue;
        ++matched;
        const size_t node = (static_cast<size_t>(v) * 64 + v) * 64 + v;
        for (int ink = 0; ink < 4; ++ink) {
            SCOPED_TRACE("grid point " + std::to_string(v) + ", ink " + std::to_string(ink));
            EXPECT_EQ(GrayInk(codes[ink], r[v]), rec->gray_diag[v * 4 + ink]);
            EXPECT_EQ(GrayInk(codes[ink], r[v]), static_cast<int>((rec->nodes[node] >> shift[ink]) & 255));
        }
    }
    EXPECT_GT(matched, 8);
    EXPECT_EQ(0, TNKDeletePXCL2LutColorData(rec, mgr));

    // Not used for intent 4, with a channel strength, or without the chunk (the sample's LUT 1).
    _TNK_OPTION_INFO strength = PlainOption();
    strength.color_adj.g_strength = 10;
    for (const auto& c : {std::make_pair(4, PlainOption()), std::make_pair(0, strength)}) {
        _PXCL2LutColorDataInfo* other = Build(p, 1, c.first, c.second);
        ASSERT_NE(nullptr, other);
        EXPECT_EQ(nullptr, other->gray_diag);
    }
    _PXCL2LutColorDataInfo* plain = Build(Parser(Unpacked(1)), 1, 0, PlainOption());
    ASSERT_NE(nullptr, plain);
    EXPECT_EQ(nullptr, plain->gray_diag);
}

// Each gray-table field the engine refuses, by its detail code. A gray gamma outside 50..300 cannot
// reach the gray check: the parser wants it equal to the LUT gamma, which is checked first (6355).
TEST_F(LutGray, GrayTableRefusals)
{
    const size_t at = egry;
    const struct
    {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> edit;
        int detail;
    } cases[] = {
        {"an empty ink slot", [&](std::vector<uint8_t>& b) { b[at + 14 + 3] = 255; }, 6360},
        {"another ink code", [&](std::vector<uint8_t>& b) { b[at + 14] = 2; }, 6361},
        {"dimension 2", [&](std::vector<uint8_t>& b) { b[at + 4] = 2; }, 6362},
        {"maximum 4095", [&](std::vector<uint8_t>& b) { b[at + 11] = 1; }, 6364},
        {"maximum 65280", [&](std::vector<uint8_t>& b) { b[at + 11] = 3; }, 6364},
        {"gray and LUT gamma 49",
         [&](std::vector<uint8_t>& b) {
             b[at + 8] = 49;
             for (size_t i = 0; i + 6 <= b.size(); ++i)
                 if (std::memcmp(&b[i], "gama", 4) == 0 && i > 24 + 8 * Le32(b, 20))
                     b[i + 4] = 49, b[i + 5] = 0;
         },
         6355},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = gray;
        c.edit(bytes);
        TNKSetErrorInfo(0);
        _LutResParseInfo* p = Parser(bytes);
        ASSERT_NE(nullptr, p);
        EXPECT_EQ(nullptr, Build(p, 1, 0, PlainOption()));
        EXPECT_EQ(c.detail, TNKGetErrorInfo(nullptr));
    }
    // A gray gamma other than the LUT gamma does not parse.
    std::vector<uint8_t> bytes = gray;
    bytes[at + 8] = 49;
    TNKSetErrorInfo(0);
    EXPECT_EQ(nullptr, Parser(bytes));
    TNKSetErrorInfo(0);
}

// Ink set 0: the monochrome table on the gray diagonal of a 3D table, every other node 0; its grid
// must have at most 32 points (6359) and only the 3D form exists (6366).
TEST_F(LutGray, MonochromeTableLiesOnTheDiagonal)
{
    _LutResParseInfo* p = Parser(gray);
    ASSERT_NE(nullptr, p);
    _PXCL2LutColorDataInfo* rec = Build(p, 0, 0, PlainOption());
    ASSERT_NE(nullptr, rec);
    ASSERT_EQ(1, rec->ink_num);
    auto node = [&](int a, int b, int c) {
        return rec->nodes[(static_cast<size_t>(a) * 64 + b) * 64 + c] & 255;
    };
    EXPECT_GE(node(0, 0, 0), 250u); // 255 through the double-gamma tables
    EXPECT_EQ(0u, node(63, 63, 63));
    EXPECT_EQ(0u, node(0, 63, 0));
    EXPECT_EQ(0u, node(63, 0, 63));
    uint32_t last = 256;
    for (int v = 0; v < 64; ++v) {
        EXPECT_LE(node(v, v, v), last) << v;
        last = node(v, v, v);
    }
    EXPECT_GT(node(32, 32, 32), 0u);

    TNKSetErrorInfo(0);
    EXPECT_EQ(nullptr, Build(Parser(fine), 0, 0, PlainOption()));
    EXPECT_EQ(6359, TNKGetErrorInfo(nullptr));
    TNKSetErrorInfo(0);
    _ColorManageInfo* cm = TNKCreateClrMgr(0, 1, 0, mgr);
    _TNK_OPTION_INFO o = PlainOption();
    EXPECT_EQ(nullptr, TNKCreatePXCL2LutColorData(p, 4, 32, 0, 0, &o, o.multi_duty, kMarker, 0, cm, mgr));
    EXPECT_EQ(6366, TNKGetErrorInfo(nullptr));
    TNKSetErrorInfo(0);
}

} // namespace
