// Pass masks: generated tables, fixed masks and their shift, threshold rows, patterns of the four
// kinds, the selection table's bounds, reading positions, the mask choice and line masking.
#include "EngineFixture.h"
#include "passweave/PassMask.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <set>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace weavetest;

TEST(WeavePassMask, GeneratedTables)
{
    struct Case
    {
        const char* name;
        std::int32_t (*make)(std::vector<std::uint8_t>*);
        std::size_t size;
        int lowest;
        Bytes begins;
    };
    const Case cases[] = {
        {"one-byte offsets", wl::ICM_Alloc_OffsetTable_1B, 63, 1, {58, 57, 44, 3}},
        {"two-byte offsets", wl::ICM_Alloc_OffsetTable_2B, 31, 1, {26, 25, 12, 3}},
        {"reading permutation", wl::ICM_Alloc_ReadingPermutation, 32, 0, {26, 25, 12, 3}},
    };
    for (const Case& c : cases) {
        Bytes t;
        ASSERT_EQ(c.make(&t), 0) << c.name;
        ASSERT_EQ(t.size(), c.size) << c.name;
        EXPECT_EQ(Bytes(t.begin(), t.begin() + 4), c.begins) << c.name;
        std::set<int> values(t.begin(), t.end());
        EXPECT_EQ(values.size(), c.size) << c.name;
        EXPECT_EQ(*values.begin(), c.lowest) << c.name;
        EXPECT_EQ(*values.rbegin(), c.lowest + static_cast<int>(c.size) - 1) << c.name;
    }
    // Cumulative-rotation heights with the generated tables (sums 2016 and 496).
    Bytes one, two;
    wl::ICM_Alloc_OffsetTable_1B(&one);
    wl::ICM_Alloc_OffsetTable_2B(&two);
    EXPECT_EQ(wl::ICM_Get_DisPOLMaskPatternHeight(1, 100, 63, one.data()), 100);
    EXPECT_EQ(wl::ICM_Get_DisPOLMaskPatternHeight(1, 500, 63, one.data()), 126);
    EXPECT_EQ(wl::ICM_Get_DisPOLMaskPatternHeight(2, 50, 31, two.data()), 50);
    EXPECT_EQ(wl::ICM_Get_DisPOLMaskPatternHeight(2, 500, 31, two.data()), 62);
    const std::uint8_t whole[] = {64};
    EXPECT_EQ(wl::ICM_Get_DisPOLMaskPatternHeight(1, 500, 1, whole), 1);
}

wl::ICMS_ENTRY Entry(std::uint16_t flags, std::int16_t n, std::vector<std::int16_t> values = {})
{
    wl::ICMS_ENTRY e{};
    e.flags = flags;
    e.n = n;
    e.values = std::move(values);
    return e;
}

TEST(WeavePassMask, FixedMasksAndTheirShift)
{
    struct Case
    {
        std::int16_t level;
        std::int16_t bits;
        std::int32_t pixels, repeat;
        std::vector<std::uint32_t> a; // per plane
    };
    const Case cases[] = {
        {0x55, 2, 0, 1, {0x55555555u, 0x55555555u}},
        // Two planes at repeat 1, offset 1 pixel: plane 0 keeps the odd pixels, which move 2 output
        // pixels right, plane 1 the even ones, which stay (2-bit dots).
        {0x0F, 2, 1, 1, {0xF0F0F0F0u, 0x0F0F0F0Fu}},
        // Repeat 2, offset 3 pixels: plane 0 moves 2 pixels, plane 1 one pixel (1-bit dots).
        {0x0F, 1, 3, 2, {0xC3C3C3C3u, 0x87878787u}},
    };
    for (const Case& c : cases) {
        wl::ICMS_RESOURCE icm{};
        icm.overlap_num = 2;
        icm.bit_length = c.bits;
        icm.entries = {Entry(0x3, 2, {1, 2}), Entry(0x10, 1, {c.level})};
        icm.entry_num = 2;
        wl::ICMS_POLMASK_WORK w;
        ASSERT_EQ(wl::ICM_Alloc_POLMaskWork(&w, &icm), 0);
        EXPECT_EQ(w.fixed_kind, 1);
        EXPECT_EQ(w.complement, static_cast<std::int16_t>(~c.level));
        wl::ICM_ShiftPOLMaskPattern(&w, &icm, c.pixels, c.repeat);
        EXPECT_EQ(w.fixed_a, c.a) << std::hex << c.level;
        for (std::size_t i = 0; i < w.fixed_a.size(); ++i)
            EXPECT_EQ(w.fixed_b[i], ~c.a[i]);
    }
    wl::ICMS_RESOURCE icm{};
    icm.overlap_num = 1;
    icm.entries = {Entry(0x20, 2, {1, 2})};
    icm.entry_num = 1;
    wl::ICMS_POLMASK_WORK w;
    EXPECT_EQ(wl::ICM_Alloc_POLMaskWork(&w, &icm), wl::ICM_ERR_FIXED_KIND);
}

TEST(WeavePassMask, ThresholdRowsAndBitDoubling)
{
    // Two rows of four thresholds; pass count 4, so rows above 2 mirror with 255 - t.
    const Bytes matrix = {10, 200, 30, 250, 210, 0, 255, 100};
    struct Case
    {
        const char* name;
        std::int16_t bits;
        std::int32_t row, pixels, threshold, step;
        Bytes a;
    };
    const Case cases[] = {
        {"2-bit, first half", 2, 0, 4, 50, 0, {0xCC}},
        {"2-bit, mirrored row", 2, 3, 4, 50, 0, {0xCC}},
        {"1-bit, tiles move down a row", 1, 0, 8, 50, 1, {0xA4}},
        {"1-bit, partial byte not written", 1, 0, 6, 255, 1, {0x00}},
    };
    for (const Case& c : cases) {
        Bytes a(c.a.size(), 0), b(c.a.size(), 0);
        wl::d_mask(c.bits, c.row, c.pixels, 4, c.threshold, 4, 2, c.step, matrix.data(), a.data(), b.data());
        EXPECT_EQ(a, c.a) << c.name;
        if (c.pixels * c.bits % 8 == 0) {
            for (std::size_t i = 0; i < a.size(); ++i)
                EXPECT_EQ(b[i], static_cast<std::uint8_t>(~a[i])) << c.name;
        }
    }
    std::uint8_t first = 0, second = 0;
    wl::ICM_Expand_BitFlagTwice(0x81, &first, &second);
    EXPECT_EQ(first, 0xC0);
    EXPECT_EQ(second, 0x03);
    wl::ICM_Expand_BitFlagTwice(0x20, &first, &second);
    EXPECT_EQ(first, 0xCC);
}

// Records built for entries marked in use (as the selection would mark them).
struct Built
{
    wl::ICMS_RESOURCE icm{};
    wl::ICMS_POLMASK_WORK w;
    std::int32_t code = 0;

    void Make(std::vector<std::int16_t> mask)
    {
        icm.entry_num = static_cast<std::int16_t>(icm.entries.size());
        icm.mask_group_num = static_cast<std::int16_t>(mask.size());
        icm.mask_index_table = std::move(mask);
        wl::ICMS_POLMASK_PAGE page;
        ASSERT_EQ(wl::ICM_Alloc_CRPMTable(&w, &icm, nullptr, &page), 0);
        ASSERT_EQ(wl::ICM_Alloc_DisPOLMask(&w, &icm, nullptr), 0);
        for (std::int16_t e : w.selection->table)
            if (e >= 0)
                w.records[static_cast<std::size_t>(e)].entry = e;
        code = wl::ICM_Make_POLMaskPattern(&w, &icm, nullptr, nullptr);
    }
};

TEST(WeavePassMask, PatternsOfTheFourKinds)
{
    Built t;
    t.icm.bit_length = 1;
    // Level rotation: level 0 pattern 0x0123456789ABCDEF, offsets {8}, group shifts {0, 8}.
    t.icm.word_table_1 = {0x01234567, static_cast<std::int32_t>(0x89ABCDEFu)};
    t.icm.byte_table_1 = {8};
    t.icm.byte_table_3 = {0, 8};
    t.icm.entries.push_back(Entry(0x1, 1, {0}));
    // Cumulative rotation over the offsets {8}: height min(8 x 1, 3), base pattern 1.
    t.icm.word_table_2 = {0, 1};
    t.icm.entries.push_back(Entry(0x4, 3));
    // Threshold of width 1 byte from matrix 0, pass count 2.
    wl::ICMS_ENTRY th = Entry(0x40, 2, {128, 255});
    th.word_40 = 1;
    t.icm.matrix_table_1 = {{4, 2, {0, 255, 0, 255, 255, 0, 255, 0}}};
    t.icm.entries.push_back(th);
    // Bitmap of width 3 from bitmap 0 (4 rows: A rows then B rows), pass count 2.
    wl::ICMS_ENTRY bm = Entry(0x200, 2);
    bm.word_200 = 3;
    t.icm.matrix_table_2 = {{2, 4, {1, 2, 3, 4, 5, 6, 7, 8}}};
    t.icm.entries.push_back(bm);
    t.Make({0, 1, 2, 3});
    ASSERT_EQ(t.code, 0);

    const wl::ICMS_DIS_POL_MASK& level = t.w.records[0];
    ASSERT_EQ(level.height, 1);
    ASSERT_EQ(level.a.size(), 2u * 64);
    EXPECT_EQ(Bytes(level.a.begin(), level.a.begin() + 16),
              (Bytes{0xEF, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67, 0x89,
                     0xAB}));
    EXPECT_EQ(Bytes(level.a.begin() + 64, level.a.begin() + 72),
              (Bytes{0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB}));
    for (std::size_t i = 0; i < level.a.size(); ++i)
        ASSERT_EQ(level.b[i], static_cast<std::uint8_t>(~level.a[i]));

    const wl::ICMS_DIS_POL_MASK& cumulative = t.w.records[1];
    ASSERT_EQ(cumulative.height, 3);
    // Row r, column c holds the base after step r + 180 c: rotated right by 8 (r + 180 c + 1) bits.
    EXPECT_EQ(Bytes(cumulative.a.begin(), cumulative.a.begin() + 8), (Bytes{1, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Bytes(cumulative.a.begin() + 64, cumulative.a.begin() + 72), (Bytes{0, 1, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Bytes(cumulative.a.begin() + 8, cumulative.a.begin() + 16), (Bytes{0, 0, 0, 0, 1, 0, 0, 0}));

    const wl::ICMS_DIS_POL_MASK& threshold = t.w.records[2];
    ASSERT_EQ(threshold.height, 2);
    EXPECT_EQ(threshold.a, (Bytes{0xAA, 0x55}));

    const wl::ICMS_DIS_POL_MASK& bitmap = t.w.records[3];
    EXPECT_EQ(bitmap.a, (Bytes{1, 2, 1, 3, 4, 3}));
    EXPECT_EQ(bitmap.b, (Bytes{5, 6, 5, 7, 8, 7}));

    // A bitmap with fewer than twice as many rows as passes.
    Built few;
    wl::ICMS_ENTRY big = Entry(0x200, 3);
    big.word_200 = 2;
    few.icm.matrix_table_2 = {{2, 4, {1, 2, 3, 4, 5, 6, 7, 8}}};
    few.icm.entries.push_back(big);
    few.Make({0});
    EXPECT_EQ(few.code, wl::ICM_ERR_BITMAP_ROWS);
    // Entries naming a matrix or bitmap the resource does not hold.
    Built missing;
    wl::ICMS_ENTRY none = Entry(0x40, 2, {1, 2});
    none.bytes_40[0] = 3;
    missing.icm.entries.push_back(none);
    missing.Make({0});
    EXPECT_EQ(missing.code, wl::ICM_ERR_MASK_ENTRY);
}

// out[j] = src[j] & mask[(start + j) mod width], for aligned and unaligned starts; widths that are
// not whole words never read past the row (exact-size copies for the sanitizer).
TEST(WeavePassMask, MaskingMatchesTheByteWiseRule)
{
    Bytes src(37);
    std::iota(src.begin(), src.end(), 0x41);
    for (std::int32_t width : {1, 3, 4, 6, 8, 12, 64}) {
        for (std::int32_t start = 0; start < width; ++start) {
            Bytes mask(static_cast<std::size_t>(width));
            for (std::int32_t i = 0; i < width; ++i)
                mask[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(0x5A ^ (i * 37));
            Bytes second(5);
            for (int i = 0; i < 5; ++i)
                second[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(0xF0 >> i);
            wl::ICMS_POLMASK_WORK w;
            w.first_mask = mask.data();
            w.first_width = width;
            w.first_start = static_cast<std::int16_t>(start);
            w.second_mask = second.data();
            w.second_width = 5;
            w.second_start = 2;
            for (std::int32_t n : {0, 1, 5, 37}) {
                Bytes out(static_cast<std::size_t>(n) + 1, 0xEE), both(static_cast<std::size_t>(n) + 1, 0xEE);
                wl::ICM_Masking_RasterData_pol(src.data(), n, &w, out.data());
                wl::ICM_Masking_RasterData_polpol(src.data(), n, &w, both.data());
                for (std::int32_t j = 0; j < n; ++j) {
                    const std::uint8_t one = src[static_cast<std::size_t>(j)] &
                                             mask[static_cast<std::size_t>((start + j) % width)];
                    ASSERT_EQ(out[static_cast<std::size_t>(j)], one) << width << " " << start << " " << j;
                    ASSERT_EQ(both[static_cast<std::size_t>(j)],
                              one & second[static_cast<std::size_t>((2 + j) % 5)]);
                }
                EXPECT_EQ(out[static_cast<std::size_t>(n)], 0xEE);
            }
        }
    }
}

TEST(WeavePassMask, ReadingPositions)
{
    Bytes perm;
    wl::ICM_Alloc_ReadingPermutation(&perm);
    wl::ICMS_POLMASK_READINGPOSITION r;
    r.rows = 2;
    r.columns = 3;
    r.table = {0, 1, 2, 3, 4, 5};
    const auto L = static_cast<std::int32_t>(perm.size());
    EXPECT_EQ(wl::ICM_GetReadingPosition(perm.data(), L, &r, 0, 0, 0), perm[0] * 4);
    EXPECT_EQ(wl::ICM_GetReadingPosition(perm.data(), L, &r, 2, 1, 3), perm[8] * 4);
    EXPECT_EQ(wl::ICM_GetReadingPosition(perm.data(), L, &r, 1, 0, -1), perm[0] * 4); // 31 + 1
    EXPECT_EQ(wl::ICM_GetReadingPosition(perm.data(), L, &r, 0, 0, -32), perm[0] * 4);
    // A group or head outside the table reads offset 0.
    EXPECT_EQ(wl::ICM_GetReadingPosition(perm.data(), L, &r, 7, 0, 1), perm[1] * 4);
    EXPECT_EQ(wl::ICM_GetReadingPosition(nullptr, 0, &r, 0, 0, 1), 0);
}

// The mask choice for nozzles of each kind, with lookups outside the tables left unmasked.
TEST(WeavePassMask, MaskChoicePerNozzle)
{
    Built t;
    t.icm.bit_length = 1;
    t.icm.overlap_num = 1;
    wl::ICMS_ENTRY bm = Entry(0x200, 2);
    bm.word_200 = 4;
    t.icm.matrix_table_2 = {{1, 4, {0x11, 0x22, 0x33, 0x44}}};
    t.icm.entries.push_back(bm);
    t.icm.entries.push_back(Entry(0x10, 1, {0x0F}));
    t.Make({0, 1, -1, 9});
    ASSERT_EQ(t.code, 0);
    ASSERT_EQ(wl::ICM_Alloc_POLMaskWork(&t.w, &t.icm), 0);

    // Nozzles: kind 1, kind 2 on group 0 (bitmap), kind 3 on group 0, kind 2 on group 1 (fixed),
    // kind 2 on group 2 (-1), group 3 (entry past the table), group 9 (past the selection).
    const std::vector<std::uint8_t> state = {1, 2, 3, 2, 2, 2, 2};
    const std::vector<std::int16_t> pol = {0, 0, 0, 1, 2, 3, 9};
    const std::vector<std::int32_t> index = {0, 1, 1, 0, 0, 0, 0};
    const std::vector<std::int16_t> heads(7, 0);
    wl::MLES_NOZZLE_INFO info;
    info.first = 0;
    info.end = 7;
    info.state = state.data();
    info.pol = pol.data();
    info.index = index.data();
    info.head = heads.data();
    struct Case
    {
        std::int32_t nozzle;
        std::uint8_t op;
        std::uint8_t firstByte; // first mask byte at the start
    };
    const Case cases[] = {
        {0, wl::ICM_MASKING_NONE, 0},   {1, wl::ICM_MASKING_POL, 0x22}, {2, wl::ICM_MASKING_POL, 0x44},
        {3, wl::ICM_MASKING_POL, 0x0F}, {4, wl::ICM_MASKING_NONE, 0},   {5, wl::ICM_MASKING_NONE, 0},
        {6, wl::ICM_MASKING_NONE, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wl::ICM_SetMaskInfo(&t.w, &t.icm, &info, c.nozzle, 0, 0, 0, 1), c.op) << c.nozzle;
        if (c.op != wl::ICM_MASKING_NONE) {
            EXPECT_EQ(t.w.first_mask[t.w.first_start], c.firstByte) << c.nozzle;
        }
    }
    // Left edge 6 with repeat 2 starts 3 bytes into the row.
    ASSERT_EQ(wl::ICM_SetMaskInfo(&t.w, &t.icm, &info, 1, 0, 6, 0, 1 + 1), wl::ICM_MASKING_POL);
    EXPECT_EQ(t.w.first_start, 3);

    // A nozzle in an overlap range with a pattern entry on its side is masked twice.
    const std::vector<std::int16_t> overlapPol = {0, 0, 0};
    info.lower = {1, 4, overlapPol.data()};
    ASSERT_EQ(wl::ICM_SetMaskInfo(&t.w, &t.icm, &info, 1, 0, 0, 0, 1), wl::ICM_MASKING_POL);
    EXPECT_EQ(wl::ICM_SetMaskInfo_ol(&t.w, &t.icm, &info, 1, 0, 0, 0, 1), wl::ICM_MASKING_POLPOL);
    EXPECT_EQ(t.w.second_mask[t.w.second_start], 0x33); // side B, row 0
    // Outside the range nothing is added.
    ASSERT_EQ(wl::ICM_SetMaskInfo(&t.w, &t.icm, &info, 0, 0, 0, 0, 1), wl::ICM_MASKING_NONE);
    EXPECT_EQ(wl::ICM_SetMaskInfo_ol(&t.w, &t.icm, &info, 0, 0, 0, 0, 1), wl::ICM_MASKING_NONE);
}

TEST(WeavePassMask, PerInkSelectionKeepsMissingCodesUnmasked)
{
    wl::ICMS_RESOURCE icm{};
    icm.entries = {Entry(0x10, 1, {1}), Entry(0x20, 1, {2})};
    icm.entry_num = 2;
    icm.ink_num = 2;
    icm.ink_code_table = {5, 6};
    icm.mask_group_num = 2;
    icm.mask_index_table = {0, 1, 1}; // the last row of ink 6 is missing
    const std::uint8_t codes[] = {6, 9, 5};
    wl::ICMS_POLMASK_PAGE page;
    page.per_ink = true;
    page.ink_num = 3;
    page.ink_codes = codes;
    wl::ICMS_POLMASK_WORK w;
    ASSERT_EQ(wl::ICM_Alloc_CRPMTable(&w, &icm, nullptr, &page), 0);
    EXPECT_EQ(w.selection->columns, 3);
    EXPECT_EQ(w.selection->table, (std::vector<std::int16_t>{1, -1, 0, -1, -1, 1}));
}

// Through the engine: a POL layer's numbers mark the entries of their rows in use, and a page of the
// sample-like logic without POL layers builds no pattern.
TEST(WeavePassMask, RecordsInUseFollowTheLogicsPolNumbers)
{
    const std::string logic = R"("nozzle_pitch": 2, "layers": [
        {"kind": 1, "start": 0, "end": 100000, "feeds": [1, 15], "ranges": [[0, 8], [0, 8]]},
        {"kind": 3, "start": 0, "end": 100000, "feeds": [1, 15], "ranges": [[0, 2], [0, 2]], "pol": [1, 1]}])";
    const std::string unit =
        R"(, "entries": [{"flags": 1, "values": [0, 0]}, {"flags": 1, "values": [0]}], "mask_index_table": [0, 1])";
    std::string model = EngineModel(logic, unit);
    Engine e(model);
    ASSERT_EQ(e.code, 0);
    wl::ICMS_RESOURCE* icm = nullptr;
    wl::RSC_GetICMResourceData(e.rsc.instance, &icm);
    ASSERT_EQ(icm->mask_group_num, 2);
    icm->word_table_1 = {-1, -1};
    wl::ICMS_POLMASK_WORK w;
    wl::ICMS_POLMASK_PAGE page;
    page.group_num = 1;
    page.head_num = 1;
    ASSERT_EQ(wl::ICM_Alloc_POLMaskWork(&w, icm), 0);
    ASSERT_EQ(wl::ICM_Alloc_POLMaskPattern(&w, icm, e.mle, &page), 0);
    ASSERT_EQ(w.record_num, 2);
    EXPECT_EQ(w.records[0].entry, -1);
    EXPECT_EQ(w.records[1].entry, 1);
    EXPECT_EQ(w.records[1].height, 1);
    EXPECT_EQ(w.records[0].height, -1);
}

} // namespace

namespace {

// The reading table of a page: one byte per head and ink group from the unit bytes, found by the
// group's code among the unit's ink codes; bytes past the unit bytes read 0.
TEST(WeavePassMask, ReadingTableFromTheUnitBytes)
{
    wl::ICMS_RESOURCE icm{};
    icm.entries = {Entry(0x8001, 1, {0})};
    icm.entry_num = 1;
    icm.mask_group_num = 1;
    icm.mask_index_table = {0};
    icm.ink_num = 2;
    icm.ink_code_table = {5, 6};
    icm.unit_bytes = {10, 11, 12, 13};
    icm.unit_byte_num = 4;
    const std::uint8_t groups[] = {6, 5, 9};
    wl::ICMS_POLMASK_PAGE page;
    page.group_num = 3;
    page.group_codes = groups;
    page.head_num = 3;
    wl::ICMS_POLMASK_WORK w;
    ASSERT_EQ(wl::ICM_Alloc_POLMaskPattern(&w, &icm, nullptr, &page), 0);
    EXPECT_EQ(w.reading_flag, 1);
    ASSERT_EQ(wl::ICM_ReAlloc_POLMaskPattern(&w, &icm, nullptr, &page), 0);
    ASSERT_EQ(w.reading.columns, 3);
    ASSERT_EQ(w.reading.rows, 3);
    // Row k of group g: unit_bytes[j + 2 x min(k, 1)].
    EXPECT_EQ(w.reading.table, (Bytes{11, 10, 12, 13, 12, 0, 13, 12, 0}));
}

} // namespace

namespace {

// Threshold patterns whose thresholds come from a level range: pass k of h takes
// min(start + floor(e (k + 1) / h), end), e = end - start + 1; rows past h/2 mirror.
TEST(WeavePassMask, ThresholdsSpreadOverTheLevelRange)
{
    Built t;
    t.icm.bit_length = 1;
    wl::ICMS_ENTRY th = Entry(0x4040, 4);
    th.word_40 = 2;
    th.words_4000[1] = 10;
    th.words_4000[2] = 40;
    t.icm.matrix_table_1 = {{1, 1, {20}}};
    t.icm.entries.push_back(th);
    t.Make({0});
    ASSERT_EQ(t.code, 0);
    // Thresholds 17, 25, 33 against 20 in the first half; row 3 tests 20 >= 255 - 40.
    EXPECT_EQ(t.w.records[0].a, (Bytes{0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}));
}

} // namespace
