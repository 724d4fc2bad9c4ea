// The white-print parameter block: defaults, the three value handlers and the job-start check.
#include "KernelFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace cctest;

// Tests how the white-print block is filled and checked, with each test starting from a block that
// has been set to its defaults over a 0x5A pattern, so a field the default call skips would show
// up. The output type, white amounts and reduction data each go through their own handler, which
// returns 1 or 0. The last two handlers report success through bits 0 and 1 of the flags value,
// and the job-start check then weighs those bits against the output type. Most tests are tables of
// cases that change one thing in a valid input and compare what was stored.
_TNK_COLOR_CVT_W_PRINT_PARAM Defaults()
{
    _TNK_COLOR_CVT_W_PRINT_PARAM b;
    std::memset(&b, 0x5A, sizeof b);
    TNKSetTNKColorCvtWPrintParamDefaultValue(&b);
    return b;
}

TEST(WPrintParam, DefaultsAndOutputType)
{
    const _TNK_COLOR_CVT_W_PRINT_PARAM b = Defaults();
    for (int i = 0; i < 41; ++i)
        EXPECT_EQ(b.value[i],
                  i == TNK_WP_FLAGS || i == TNK_WP_UPPER_LIMIT || i == TNK_WP_LOWER_LIMIT ? 0 : -1)
            << i;
    EXPECT_EQ(b.color_curve, nullptr);
    EXPECT_EQ(b.white_curve, nullptr);

    struct TypeCase
    {
        int type;
        int ok;
    };
    // Types 0 to 2 are accepted. A refused type leaves the default -1 in place, and the flags stay
    // 0 either way, so setting a type alone enables nothing.
    for (const TypeCase c : {TypeCase{0, 1}, {1, 1}, {2, 1}, {3, 0}, {-1, 0}, {INT32_MIN, 0}}) {
        _TNK_COLOR_CVT_W_PRINT_PARAM blk = Defaults();
        const _TNK_W_PRINT_OUTPUT_INFO info{c.type};
        EXPECT_EQ(TNKSetColorCvtWPrintOutputInfo(&blk, &info), c.ok) << c.type;
        EXPECT_EQ(blk.value[TNK_WP_TYPE], c.ok ? c.type : -1);
        EXPECT_EQ(blk.value[TNK_WP_FLAGS], 0);
    }
    _TNK_COLOR_CVT_W_PRINT_PARAM blk = Defaults();
    const _TNK_W_PRINT_OUTPUT_INFO info{1};
    EXPECT_EQ(TNKSetColorCvtWPrintOutputInfo(nullptr, &info), 0);
    EXPECT_EQ(TNKSetColorCvtWPrintOutputInfo(&blk, nullptr), 0);
}

// Builds a valid input that each case then changes in one place. The largest weight is 11000 and
// the largest cap 880000, both inside their limits. At rate 2 the upper limit gets clipped while
// the lower one, 200000 * 256 * 2 = 102400000, does not, so the unchanged case covers both paths.
_TNK_W_PRINT_W_INFO GoodWInfo()
{
    _TNK_W_PRINT_W_INFO w{};
    for (int j = 0; j < 12; ++j) {
        w.reduction_rate[j] = 1000u * j;
        w.reduction_w_min[j] = 80000u * j;
    }
    w.w_max = 1044480;
    w.w_min = 200000;
    w.rate = 2;
    return w;
}

TEST(WPrintParam, WhiteAmountValues)
{
    struct WCase
    {
        const char* name;
        std::function<void(_TNK_W_PRINT_W_INFO&)> change;
        int ok;
        // The handler stores as it checks, so a refusal can leave part of the arrays written. All
        // weights go before the first cap: a bad weight at index 5 leaves five weights and no
        // caps, while a bad cap at index 3 leaves twelve weights and three caps.
        int storedRates; // weights stored before a refusal
        int storedCaps;  // caps stored before a refusal
    };
    const WCase cases[] = {
        {"valid", [](_TNK_W_PRINT_W_INFO&) {}, 1, 12, 12},
        {"weight 32768 is the largest", [](_TNK_W_PRINT_W_INFO& w) { w.reduction_rate[11] = 32768; }, 1, 12,
         12},
        {"weight 32769", [](_TNK_W_PRINT_W_INFO& w) { w.reduction_rate[5] = 32769; }, 0, 5, 0},
        {"cap 1044481", [](_TNK_W_PRINT_W_INFO& w) { w.reduction_w_min[3] = 1044481; }, 0, 12, 3},
        {"w_max 1044481", [](_TNK_W_PRINT_W_INFO& w) { w.w_max = 1044481; }, 0, 12, 12},
        {"w_min above w_max",
         [](_TNK_W_PRINT_W_INFO& w) {
             // Both values are within the allowed maximum here, so only their order can cause the
             // refusal. The next case shows that equal values pass.
             w.w_min = 1044480;
             w.w_max = 1044479;
         },
         0, 12, 12},
        {"w_min equal to w_max", [](_TNK_W_PRINT_W_INFO& w) { w.w_min = w.w_max; }, 1, 12, 12},
        {"rate 17", [](_TNK_W_PRINT_W_INFO& w) { w.rate = 17; }, 0, 12, 12},
        {"rate -1", [](_TNK_W_PRINT_W_INFO& w) { w.rate = -1; }, 0, 12, 12},
        {"rate 0", [](_TNK_W_PRINT_W_INFO& w) { w.rate = 0; }, 1, 12, 12},
        {"rate 16", [](_TNK_W_PRINT_W_INFO& w) { w.rate = 16; }, 1, 12, 12},
    };
    for (const WCase& c : cases) {
        SCOPED_TRACE(c.name);
        _TNK_W_PRINT_W_INFO w = GoodWInfo();
        c.change(w);
        _TNK_COLOR_CVT_W_PRINT_PARAM b = Defaults();
        ASSERT_EQ(TNKSetColorCvtWPrintWInfo(&b, &w), c.ok);
        for (int j = 0; j < 12; ++j) {
            EXPECT_EQ(b.value[TNK_WP_REDUCTION_RATE + j],
                      j < c.storedRates ? static_cast<int>(w.reduction_rate[j]) : -1);
            // Caps are stored multiplied by 256, while weights are stored unchanged.
            EXPECT_EQ(b.value[TNK_WP_REDUCTION_W_MIN + j],
                      j < c.storedCaps ? static_cast<int>(w.reduction_w_min[j] * 256) : -1);
        }
        // Although weights and caps may already be written, flag bit 0, the maximum and the rate
        // must still hold their defaults after a refusal.
        if (!c.ok) {
            EXPECT_EQ(b.value[TNK_WP_FLAGS], 0);
            EXPECT_EQ(b.value[TNK_WP_W_MAX], -1);
            EXPECT_EQ(b.value[TNK_WP_RATE], -1);
            continue;
        }
        EXPECT_EQ(b.value[TNK_WP_FLAGS], 1);
        EXPECT_EQ(b.value[TNK_WP_W_MAX], static_cast<int>(w.w_max * 256));
        EXPECT_EQ(b.value[TNK_WP_W_MIN], static_cast<int>(w.w_min * 256));
        EXPECT_EQ(b.value[TNK_WP_RATE], w.rate);
        // At rate 16 the largest amount gives 1044480 * 256 * 16 = 4278190080, which no int can
        // hold, so the clip to 0xFF00000 has to come before the cast. That limit equals 1044480 *
        // 256, so the largest amount reaches it at rate 1. Rate 0 makes both limits 0.
        const uint64_t up = uint64_t{w.w_max} * 256 * static_cast<uint32_t>(w.rate);
        const uint64_t lo = uint64_t{w.w_min} * 256 * static_cast<uint32_t>(w.rate);
        EXPECT_EQ(b.value[TNK_WP_UPPER_LIMIT], static_cast<int>(std::min<uint64_t>(up, 0xFF00000)));
        EXPECT_EQ(b.value[TNK_WP_LOWER_LIMIT], static_cast<int>(std::min<uint64_t>(lo, 0xFF00000)));
    }
}

// A reduction table of count curves; curve c entry i = c * 1000 + i * 3 (16-bit little-endian).
std::vector<uint8_t> Table(int count, int entries = 256, int size = 2, int precision = 12)
{
    // The header is five bytes: curve count, entry count low byte first, entry size and precision.
    std::vector<uint8_t> t = {static_cast<uint8_t>(count), static_cast<uint8_t>(entries & 255),
                              static_cast<uint8_t>(entries >> 8), static_cast<uint8_t>(size),
                              static_cast<uint8_t>(precision)};
    // The body has 256 two-byte entries per curve whatever the header claims. Cases with an odd
    // entry count, size or precision therefore still carry enough data, and the header value is
    // what gets them refused.
    for (int c = 0; c < count; ++c)
        for (int i = 0; i < 256; ++i) {
            // The extra 40000 lifts the last entry above 32767, so reading entries as signed
            // 16-bit values would turn it negative.
            const int v = (c * 1000 + i * 3 + (i == 255 ? 40000 : 0)) & 0xFFFF;
            t.push_back(static_cast<uint8_t>(v));
            t.push_back(static_cast<uint8_t>(v >> 8));
        }
    return t;
}

TEST(WPrintParam, ReductionValues)
{
    struct RCase
    {
        const char* name;
        std::vector<uint8_t> table;
        std::function<void(_TNK_W_PRINT_REDUCTION_INFO&)> change;
        int ok;
    };
    // Three curves take 5 + 3 * 512 = 1541 bytes, so taking off a single byte already makes the
    // table too short. Curve indexes run from 0 to 2 here, which puts 3 just past the end.
    const RCase cases[] = {
        {"valid", Table(3), [](_TNK_W_PRINT_REDUCTION_INFO&) {}, 1},
        {"dimension 4", Table(3), [](_TNK_W_PRINT_REDUCTION_INFO& r) { r.dimension = 4; }, 0},
        {"target 256", Table(3), [](_TNK_W_PRINT_REDUCTION_INFO& r) { r.target_color[2] = 256; }, 0},
        {"range 256", Table(3), [](_TNK_W_PRINT_REDUCTION_INFO& r) { r.range_color[0] = 256; }, 0},
        {"no table", Table(3), [](_TNK_W_PRINT_REDUCTION_INFO& r) { r.reduction_table = nullptr; }, 0},
        {"no curves", Table(0), [](_TNK_W_PRINT_REDUCTION_INFO&) {}, 0},
        {"128 entries", Table(3, 128), [](_TNK_W_PRINT_REDUCTION_INFO&) {}, 0},
        {"1-byte entries", Table(3, 256, 1), [](_TNK_W_PRINT_REDUCTION_INFO&) {}, 0},
        {"precision 10", Table(3, 256, 2, 10), [](_TNK_W_PRINT_REDUCTION_INFO&) {}, 0},
        {"a curve short", Table(3), [](_TNK_W_PRINT_REDUCTION_INFO& r) { r.reduction_table_size -= 1; }, 0},
        {"header only", Table(3), [](_TNK_W_PRINT_REDUCTION_INFO& r) { r.reduction_table_size = 5; }, 0},
        {"colour curve 3 of 3", Table(3), [](_TNK_W_PRINT_REDUCTION_INFO& r) { r.reduction_color_idx = 3; },
         0},
        {"white curve -1", Table(3), [](_TNK_W_PRINT_REDUCTION_INFO& r) { r.reduction_white_idx = -1; }, 0},
    };
    for (const RCase& c : cases) {
        SCOPED_TRACE(c.name);
        Mem mem = NewMem();
        _TNK_W_PRINT_REDUCTION_INFO r{};
        r.dimension = 3;
        // The 99s lie beyond the three dimensions in use and must not reach the block, where the
        // fourth slots are expected to be 0.
        const uint32_t target[4] = {10, 20, 30, 99}, range[4] = {40, 120, 60, 99};
        std::memcpy(r.target_color, target, sizeof target);
        std::memcpy(r.range_color, range, sizeof range);
        r.reduction_color_idx = 2;
        r.reduction_white_idx = 0;
        r.reduction_table = c.table.data();
        r.reduction_table_size = static_cast<uint32_t>(c.table.size());
        // The change runs after all fields are set because some cases build on them, such as the
        // one that subtracts from the table size.
        c.change(r);
        _TNK_COLOR_CVT_W_PRINT_PARAM b = Defaults();
        // Bit 0 is set beforehand to show that this handler only adds bit 1: success gives 3, and
        // a refusal leaves 1.
        b.value[TNK_WP_FLAGS] = 1;
        ASSERT_EQ(TNKSetColorCvtWPrintReductionInfo(&b, &r, mem.get()), c.ok);
        if (!c.ok) {
            EXPECT_EQ(b.value[TNK_WP_FLAGS], 1);
            EXPECT_EQ(b.color_curve, nullptr);
            EXPECT_EQ(b.white_curve, nullptr);
            continue;
        }
        EXPECT_EQ(b.value[TNK_WP_FLAGS], 3);
        for (int ch = 0; ch < 3; ++ch) {
            EXPECT_EQ(b.value[TNK_WP_TARGET_COLOR + ch], static_cast<int>(target[ch]));
            EXPECT_EQ(b.value[TNK_WP_RANGE_COLOR + ch], static_cast<int>(range[ch]));
        }
        EXPECT_EQ(b.value[TNK_WP_TARGET_COLOR + 3], 0);
        EXPECT_EQ(b.value[TNK_WP_RANGE_COLOR + 3], 0);
        // The range limit is the largest of the ranges in use, here out of 40, 120 and 60.
        EXPECT_EQ(b.value[TNK_WP_RANGE_LIMIT], 120);
        ASSERT_NE(b.color_curve, nullptr);
        ASSERT_NE(b.white_curve, nullptr);
        for (int i = 0; i < 256; ++i) {
            // Entries widen without sign: 2000 + 765 + 40000 stays positive.
            EXPECT_EQ(b.color_curve[i], (2000 + i * 3 + (i == 255 ? 40000 : 0)) & 0xFFFF);
            EXPECT_EQ(b.white_curve[i], i * 3 + (i == 255 ? 40000 : 0));
        }
        // A second table replaces the curves.
        const std::vector<uint8_t> t2 = Table(1);
        r.reduction_table = t2.data();
        r.reduction_table_size = static_cast<uint32_t>(t2.size());
        // The new table has a single curve, so the colour index must drop from 2 to 0. Entry 1
        // then changes from 2003 to 3, which shows that the old curve is gone.
        r.reduction_color_idx = 0;
        EXPECT_EQ(TNKSetColorCvtWPrintReductionInfo(&b, &r, mem.get()), 1);
        EXPECT_EQ(b.color_curve[1], 3);
    }
}

TEST(WPrintParam, JobStartCheck)
{
    struct CheckCase
    {
        int flags, type, ok, flagsAfter;
    };
    // Types 0 and 2 need bit 0 set. Type 1 passes without it and has it cleared when present, so
    // flags 3 become 2. The unset type -1 passes only with flags 0. Flags outside 0 to 3 are
    // refused, and a refusal leaves the flags unchanged.
    const CheckCase cases[] = {
        {0, -1, 1, 0}, {0, 1, 1, 0},  {0, 0, 0, 0}, {0, 2, 0, 0},  {1, 0, 1, 1}, {1, 2, 1, 1},
        {1, 1, 1, 0},  {1, -1, 0, 1}, {2, 1, 1, 2}, {2, 0, 0, 2},  {2, 2, 0, 2}, {2, -1, 0, 2},
        {3, 0, 1, 3},  {3, 2, 1, 3},  {3, 1, 1, 2}, {3, -1, 0, 3}, {4, 1, 0, 4}, {-1, 1, 0, -1},
    };
    for (const CheckCase& c : cases) {
        _TNK_COLOR_CVT_W_PRINT_PARAM b = Defaults();
        b.value[TNK_WP_FLAGS] = c.flags;
        b.value[TNK_WP_TYPE] = c.type;
        EXPECT_EQ(TNKCheckColorCvtWPrintParam(&b), c.ok) << c.flags << " " << c.type;
        EXPECT_EQ(b.value[TNK_WP_FLAGS], c.flagsAfter) << c.flags << " " << c.type;
    }
    EXPECT_EQ(TNKCheckColorCvtWPrintParam(nullptr), 0);
}

} // namespace
