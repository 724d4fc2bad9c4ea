// Pass masks through the module interface on worked models: the pattern kinds, their row groups and
// reading offsets, masks of head overlaps on top of pass overlaps and the fixed masks of a page whose
// origin lies inside a byte. Pages of full lines make each pass's piece of a raster its mask bytes.
#include "Irac.h"
#include "passweave/Icm.h"

#include "GroupKit.h"
#include "WeaveModelChecks.h"

#include <gtest/gtest.h>

namespace {

using wltest::Bytes;
using wltest::ModelSpec;
using wltest::PassWeaveJob;
using wltest::PolLogic;

// A 64-bit pattern's first 4 bytes (high byte first) after rotating it right by n bits.
Bytes Rotated(std::uint64_t v, unsigned n)
{
    n %= 64;
    const std::uint64_t r = n ? (v >> n) | (v << (64 - n)) : v;
    return {static_cast<std::uint8_t>(r >> 56), static_cast<std::uint8_t>(r >> 48),
            static_cast<std::uint8_t>(r >> 40), static_cast<std::uint8_t>(r >> 32)};
}

Bytes Inverted(Bytes b)
{
    for (std::uint8_t& x : b)
        x = static_cast<std::uint8_t>(~x);
    return b;
}

// The 4 bytes of a printed row of 1-bit pixels.
Bytes RowBytes(const std::vector<int>& row)
{
    Bytes b(4, 0);
    for (std::size_t x = 0; x < row.size() && x < 32; ++x)
        if (row[x])
            b[x / 8] = static_cast<std::uint8_t>(b[x / 8] | 0x80 >> (x % 8));
    return b;
}

// One pass's part of a raster: the pass position and the bytes it prints.
struct Piece
{
    std::int32_t position;
    Bytes bytes;
    bool operator==(const Piece& o) const { return position == o.position && bytes == o.bytes; }
};

void PrintTo(const Piece& p, std::ostream* os)
{
    *os << "pass at " << p.position << ":";
    for (std::uint8_t b : p.bytes)
        *os << ' ' << std::hex << int{b} << std::dec;
}

// The pieces of every raster a colour prints, in pass order.
std::map<std::int32_t, std::vector<Piece>> PiecesOf(const PassWeaveJob& job, int pitch, int colour,
                                                    const std::map<int, wltest::SubBlock>& split = {},
                                                    const std::map<int, std::int32_t>& offsets = {})
{
    std::vector<std::int32_t> positions;
    const std::vector<wltest::PrintedPage> passes =
        wltest::ReadPasses(job.rec.chunks, 0, pitch, split, offsets, &positions);
    std::map<std::int32_t, std::vector<Piece>> pieces;
    for (std::size_t p = 0; p < passes.size(); ++p) {
        const auto ink = passes[p].inks.find(colour);
        if (ink == passes[p].inks.end())
            continue;
        for (const auto& [raster, row] : ink->second.rows) {
            const Bytes bytes = RowBytes(row);
            if (bytes != Bytes(4, 0))
                pieces[raster].push_back({positions[p], bytes});
        }
    }
    return pieces;
}

// Lines of 4 bytes with every pixel set, the first `blank` lines blank.
std::vector<std::uint8_t> FullLines(std::int32_t lines, int inks, std::int32_t blank)
{
    std::vector<std::uint8_t> page(static_cast<std::size_t>(lines) * inks * 4, 0xFF);
    std::fill(page.begin(), page.begin() + blank * inks * 4, std::uint8_t{0});
    return page;
}

// Normal passes of 8 nozzles at pitch 1 fed 6: rasters p + 6 and p + 7 of the pass at p are printed by
// its nozzles 6 and 7 (kind-4 layer: second part, mask B, rows 0 and 1) and by nozzles 0 and 1 of the
// pass at p + 6 (kind-3 layer: first part, mask A, rows 0 and 1), both of POL number 0. The top two
// rasters have only their first part and are left blank.
ModelSpec PolModel(const std::string& entries, const std::string& tables)
{
    ModelSpec m;
    m.pitch = 1;
    m.headHeight = 8;
    m.logic = PolLogic(8, 6);
    m.unitExtra = R"(, "mask_index_table": [0], "entries": [)" + entries + "]";
    m.topExtra = R"(, "tables": {)" + tables + "}";
    return m;
}

// The level pattern 0x0123456789ABCDEF and a one-byte offset table whose entry 0 (column 0 of row 0)
// rotates by 8 bits and entry 8 (column 0 of row 1) by 16.
const std::uint64_t kLevel = 0x0123456789ABCDEFull;
const char* const kLevelTables =
    R"("word_table_1": [19088743, -1985229329], "byte_table_1": [8, 0, 0, 0, 0, 0, 0, 0, 16])";

} // namespace

namespace {

// The pieces of raster r of an ink printed `shift` rasters above the pass position, passes fed `feed`
// whose first a.size() nozzles share their rasters with the last ones of the pass before: row i of mask
// A (from the later pass) and its complement B (from the earlier pass) on the shared rasters, the whole
// line elsewhere.
std::vector<Piece> SharedPieces(std::int32_t r, const std::vector<Bytes>& a, std::int32_t feed,
                                std::int32_t shift = 0)
{
    const std::int32_t at = r + shift, i = at % feed;
    if (at < feed || i >= static_cast<std::int32_t>(a.size()))
        return {{at - i, Bytes(4, 0xFF)}};
    return {{at - i - feed, Inverted(a[static_cast<std::size_t>(i)])},
            {at - i, a[static_cast<std::size_t>(i)]}};
}

// Level rotation, cumulative rotation and threshold masks on the POL model. Level: row l is the level
// pattern rotated by the offset table's entry 8 l (8 and 16 bits). Cumulative: the base pattern
// 0x1122334455667788 rotated by the sum of the first r + 1 offsets (8, 16); its height is min(8, 2).
// Threshold: thresholds 100 and 200 against a matrix of rows 0, 32, ... 224 and 16, 48, ... 240, row
// step 1 (each byte from the next row): row 0 F0 E0 F0 E0, row 1 (from matrix row 1) FC FE FC FE.
TEST(PassMasks, PatternKindsThroughTheEngine)
{
    const struct
    {
        const char* name;
        std::string entry, tables;
        std::vector<Bytes> a;
    } cases[] = {
        {"level rotation",
         R"({"flags": 1, "values": [0, 0]})",
         kLevelTables,
         {Rotated(kLevel, 8), Rotated(kLevel, 16)}},
        {"cumulative rotation",
         R"({"flags": 4, "n": 2})",
         R"("word_table_2": [287454020, 1432778632], "byte_table_1": [8])",
         {Rotated(0x1122334455667788ull, 8), Rotated(0x1122334455667788ull, 16)}},
        {"threshold",
         R"({"flags": 64, "values": [100, 200], "record_40": [4, 0, 1]})",
         R"("matrix_table_1": [{"row_length": 8, "bytes": [0, 32, 64, 96, 128, 160, 192, 224,
                                                    16, 48, 80, 112, 144, 176, 208, 240]}])",
         {{0xF0, 0xE0, 0xF0, 0xE0}, {0xFC, 0xFE, 0xFC, 0xFE}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PassWeaveJob job(wltest::BuildModel(wltest::ModelJson(PolModel(c.entry, c.tables))), 4, 50, 1);
        ASSERT_EQ(job.code, 0);
        const std::vector<std::uint8_t> page = FullLines(50, 1, 2);
        ASSERT_EQ(job.Page(page, {0}), 0);
        wltest::ExpectEveryDotOnce(job, page, 1, 1);
        const auto pieces = PiecesOf(job, 1, 0);
        for (std::int32_t r = 2; r < 50; ++r)
            EXPECT_EQ(pieces.count(r) ? pieces.at(r) : std::vector<Piece>{}, SharedPieces(r, c.a, 6))
                << "raster " << r;
    }
}

} // namespace

namespace {

// A bitmap of 4 rows of 64 bytes: rows 0 and 1 hold 64 i + k at k, rows 2 and 3 their complements.
std::string WideBitmap()
{
    std::string bitmap;
    for (int row = 0; row < 4; ++row)
        for (int k = 0; k < 64; ++k)
            bitmap += (bitmap.empty() ? "" : ", ") +
                      std::to_string(row < 2 ? 64 * row + k : 255 - 64 * (row - 2) - k);
    return R"("matrix_table_2": [{"row_length": 64, "bytes": [)" + bitmap + "]}]";
}

// Mask A of the wide bitmap read from `start`: rows 0 and 1.
std::vector<Bytes> WideRows(std::int32_t start)
{
    std::vector<Bytes> a(2);
    for (int row = 0; row < 2; ++row)
        for (int j = 0; j < 4; ++j)
            a[static_cast<std::size_t>(row)].push_back(
                static_cast<std::uint8_t>(64 * row + (start + j) % 64));
    return a;
}

// Bitmap masks 64 bytes wide on the POL model: mask A row i holds the bytes 64 i + k at k = 0 .. 63, B
// its complement, so a piece shows where the mask was read from. The reading start is 0, or with bit
// 0x2000 the permutation's entry at the reading table's byte (unit byte 5: entry 29, start 116 mod 64),
// or with bit 0x8000 the entry at the POL pass number plus 5. The generated permutation begins 26, 25,
// 12, 3, 14, 29, 0, 7, 2, 1, 20, 11, 22, 5: the pass at 6 q reads its first part (POL pass number q)
// from 4 x entry q + 5 mod 64. Its second part belongs to the raster it shares with pass q + 1, whose
// first POL pass number is its own second one, q + 1: both parts of a raster read from one start.
TEST(PassMasks, ReadingOffsetsThroughTheEngine)
{
    const std::string tables = WideBitmap();
    const struct
    {
        const char* name;
        int flags;
        std::vector<std::int32_t> starts; // by pass number
    } cases[] = {
        {"no reading offset", 0x200, {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"fixed reading offset", 0x2200, {52, 52, 52, 52, 52, 52, 52, 52, 52}},
        {"reading offset by pass", 0x8200, {52, 0, 28, 8, 4, 16, 44, 24, 20}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModelSpec m = PolModel(
            R"({"flags": )" + std::to_string(c.flags) + R"(, "n": 2, "record_200": [64, 0]})", tables);
        m.unitExtra += R"(, "unit_bytes": [5, 0, 0, 0])";
        PassWeaveJob job(wltest::BuildModel(wltest::ModelJson(m)), 4, 50, 1);
        ASSERT_EQ(job.code, 0);
        std::int8_t codes[1] = {0};
        ASSERT_EQ(IRAC_StartPage(job.engine, 0, codes), 0);
        std::int32_t first = -1, second = -1;
        EXPECT_EQ(wl::MLE_GetPOLPassNo(static_cast<wl::ICM_INSTANCE_DEF*>(job.engine)->mle, &first, &second),
                  0);
        EXPECT_EQ(first, 0);
        EXPECT_EQ(second, 1);
        const std::vector<std::uint8_t> page = FullLines(50, 1, 2);
        ASSERT_TRUE(wltest::DrawLines(job, page));
        ASSERT_EQ(IRAC_EndPage(job.engine), 0);
        wltest::ExpectEveryDotOnce(job, page, 1, 1);
        const auto pieces = PiecesOf(job, 1, 0);
        for (std::int32_t r = 2; r < 50; ++r) {
            const std::vector<Bytes> a = WideRows(c.starts[static_cast<std::size_t>(r / 6)]);
            EXPECT_EQ(pieces.count(r) ? pieces.at(r) : std::vector<Piece>{}, SharedPieces(r, a, 6))
                << "raster " << r;
        }
    }
}

} // namespace

namespace {

// Level rotation with two group shifts (0 and 8 bits more per column): a group's rows are those of its
// first ink's offset rank. On the POL model with ink 1 at nozzle offset 2 (rank 1, printing 2 rasters
// above the pass) ink 0 reads rows rotated by 8 and 16 bits, ink 1 by 16 and 24.
TEST(PassMasks, GroupShiftRowsFollowTheInksRank)
{
    ModelSpec m = PolModel(R"({"flags": 1, "values": [0, 0]})",
                           std::string(kLevelTables) + R"(, "byte_table_3": [0, 8])");
    m.unitExtra += R"(, "ink_nozzle_offsets": [0, 2, 0, 0])";
    m.headHeight = 10; // the ring holds both inks' lines of a pass
    PassWeaveJob job(wltest::BuildModel(wltest::ModelJson(m)), 4, 50, 2);
    ASSERT_EQ(job.code, 0);
    const std::vector<std::uint8_t> page = FullLines(50, 2, 2);
    ASSERT_EQ(job.Page(page, {0, 1}), 0);
    const wltest::PrintedPage printed =
        wltest::ReadPassWeave(job.rec.chunks, 0, 1, 1, {}, 0, false, {{1, -2}});
    EXPECT_EQ(printed.twice, 0);
    EXPECT_EQ(wltest::DotDifferences(wltest::Trimmed(printed), wltest::InputDots(page, 2, 4, 1, {0, 1})), "");
    const struct
    {
        int ink;
        std::int32_t shift;
        std::vector<Bytes> a;
    } inks[] = {
        {0, 0, {Rotated(kLevel, 8), Rotated(kLevel, 16)}},
        {1, 2, {Rotated(kLevel, 16), Rotated(kLevel, 24)}},
    };
    for (const auto& ink : inks) {
        const auto pieces = PiecesOf(job, 1, ink.ink, {}, {{1, -2}});
        for (std::int32_t r = 2; r < 50; ++r)
            EXPECT_EQ(pieces.count(r) ? pieces.at(r) : std::vector<Piece>{},
                      SharedPieces(r, ink.a, 6, ink.shift))
                << "ink " << ink.ink << " raster " << r;
    }
}

// Split heads (the model's 8 nozzles become 16 in two rows, even nozzles under code 10, odd under 11) on
// a POL model fed 12 whose nozzles 0-3 and 12-15 share rasters; level rotation with group shifts 0 and
// 8. With a nozzle row table of kind 2 a row block r reads row group min(1 + rank - r, 1) and pattern row
// index / 2: index 0 and 2 (even, group 1) read 16 and 24, index 1 and 3 (odd, group 0) 8 and 16. Of
// kind 1 every block reads group 0 at row index mod 2: 8, 16, 8, 16.
TEST(PassMasks, SplitHeadRowsOfTableKind2)
{
    const struct
    {
        int kind;
        std::vector<unsigned> rotations; // by index 0..3
    } cases[] = {{2, {16, 8, 24, 16}}, {1, {8, 16, 8, 16}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        ModelSpec m;
        m.pitch = 1;
        m.headHeight = 16;
        m.logic = PolLogic(16, 12);
        m.unitExtra = R"(, "mask_index_table": [0], "entries": [{"flags": 1, "values": [0, 0]}],
            "source_flags": [512], "nozzle_row_table": {"kind": )" +
                      std::to_string(c.kind) +
                      R"(, "row_count": 2, "rows": [10, 11, 20, 21, 30, 31, 40, 41]})";
        m.topExtra = R"(, "tables": {)" + std::string(kLevelTables) + R"(, "byte_table_3": [0, 8]})";
        PassWeaveJob job(wltest::BuildModel(wltest::ModelJson(m)), 4, 60, 1);
        ASSERT_EQ(job.code, 0);
        const std::vector<std::uint8_t> page = FullLines(60, 1, 4);
        ASSERT_EQ(job.Page(page, {0}), 0);
        const std::map<int, wltest::SubBlock> split = {{10, {0, 0, 2}}, {11, {0, 1, 2}}};
        const wltest::PrintedPage printed = wltest::ReadPassWeave(job.rec.chunks, 0, 1, 1, split);
        EXPECT_EQ(printed.twice, 0);
        EXPECT_EQ(wltest::DotDifferences(wltest::Trimmed(printed), wltest::InputDots(page, 1, 4, 1, {0})),
                  "");
        std::vector<Bytes> a;
        for (unsigned n : c.rotations)
            a.push_back(Rotated(kLevel, n));
        const auto pieces = PiecesOf(job, 1, 0, split);
        for (std::int32_t r = 4; r < 60; ++r)
            EXPECT_EQ(pieces.count(r) ? pieces.at(r) : std::vector<Piece>{}, SharedPieces(r, a, 12))
                << "raster " << r;
    }
}

} // namespace

namespace {

// Two heads of 8 nozzles overlapping by 2 (head 1 starts at nozzle 6) in passes of 14 nozzles fed 7:
// every raster is printed by nozzle n (0-6, first part, bitmap mask A 0x0F) of one pass and nozzle n + 7
// (second part, B 0xF0) of the pass before. A head-overlap layer of head 1 (POL number 1) gives the
// nozzles 6 and 7 that both heads hold a second mask: side A for head 1's upper range, side B for head
// 0's lower range. Of the fixed kind (0x55 and 0xAA) raster 7 q + 6 is printed in three pieces: 0x0F &
// 0xAA by head 0 and 0x0F & 0x55 by head 1 of pass q, 0xF0 by head 1 of pass q - 1; raster 7 q also in
// three. Of the bitmap kind the row is the nozzle's place in the range: A rows 0x33 and 0x3C, B rows
// 0xCC and 0xC3.
TEST(PassMasks, HeadOverlapMasksOnTopOfPassMasks)
{
    const struct
    {
        const char* name;
        const char* entry;
        std::uint8_t head0[2], head1[2]; // second masks of nozzles 6 and 7 on each head
    } cases[] = {
        {"fixed", R"({"flags": 32, "n": 1, "values": [85]})", {0xAA, 0xAA}, {0x55, 0x55}},
        {"bitmap", R"({"flags": 512, "n": 2, "record_200": [4, 1]})", {0xCC, 0xC3}, {0x33, 0x3C}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModelSpec m;
        m.pitch = 1;
        m.headHeight = 14;
        m.logic = PolLogic(
            14, 7,
            R"(, {"kind": 36, "start": 0, "end": 100000, "feeds": [7], "ranges": [[6, 14]], "pol": [1]})");
        m.unitExtra = R"(, "ink_code_table_rest": [10, 11, 12, 13], "mask_index_table": [0, 1],
            "entries": [{"flags": 512, "n": 1, "record_200": [4, 0]}, )" +
                      std::string(c.entry) + "]";
        m.topExtra = R"(, "tables": {"matrix_table_2": [{"row_length": 1, "bytes": [15, 240]},
            {"row_length": 1, "bytes": [51, 60, 204, 195]}]})";
        const std::string json = wltest::TwoHeadJson(m, 2);
        PassWeaveJob job(wltest::BuildModel(json), 4, 70, 1);
        ASSERT_EQ(job.code, 0);
        const std::vector<std::uint8_t> page = FullLines(70, 1, 7);
        ASSERT_EQ(job.Page(page, {0}), 0);
        const wltest::PrintedPage printed =
            wltest::ReadPassWeave(job.rec.chunks, 0, 1, 1, {{10, {0, 0, 1}}}, 0, false, {{10, 6}});
        EXPECT_EQ(printed.twice, 0);
        EXPECT_EQ(wltest::DotDifferences(wltest::Trimmed(printed), wltest::InputDots(page, 1, 4, 1, {0})),
                  "");
        const auto head0 = PiecesOf(job, 1, 0, {}, {{10, 6}});
        const auto head1 = PiecesOf(job, 1, 10, {}, {{10, 6}});
        auto four = [](int b) { return Bytes(4, static_cast<std::uint8_t>(b)); };
        for (std::int32_t r = 7; r < 70; ++r) {
            const std::int32_t n = r % 7, p = r - n;
            std::vector<Piece> want0, want1;
            if (n == 6) {
                want0 = {{p, four(0x0F & c.head0[0])}};
                want1 = {{p - 7, four(0xF0)}, {p, four(0x0F & c.head1[0])}};
            } else if (n == 0) {
                want0 = {{p - 7, four(0xF0 & c.head0[1])}, {p, four(0x0F)}};
                want1 = {{p - 7, four(0xF0 & c.head1[1])}};
            } else {
                want0 = {{p, four(0x0F)}};
                want1 = {{p - 7, four(0xF0)}};
            }
            EXPECT_EQ(head0.count(r) ? head0.at(r) : std::vector<Piece>{}, want0) << "head 0, raster " << r;
            EXPECT_EQ(head1.count(r) ? head1.at(r) : std::vector<Piece>{}, want1) << "head 1, raster " << r;
        }
    }
}

} // namespace

namespace {

// Fixed masks on the POL model (first part: A, second part: B) with the page origin `left` pixels in:
// the raster buffer moves each line by the origin's offset inside its byte, and the fixed masks are
// rotated with it, so a page pixel goes to the same part whatever the origin. Level 0x55 with 1-bit
// dots gives A the odd pixels; level 0x0F with 2-bit dots gives A pixels 2 and 3 of every 4.
TEST(PassMasks, FixedMasksFollowAnOriginInsideAByte)
{
    const struct
    {
        int bits, level;
        std::int32_t left;
    } cases[] = {{1, 0x55, 0}, {1, 0x55, 1}, {1, 0x55, 3}, {1, 0x55, 13},
                 {2, 0x0F, 0}, {2, 0x0F, 1}, {2, 0x0F, 3}, {2, 0x0F, 21}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, origin " << c.left);
        ModelSpec m = PolModel(R"({"flags": 32, "n": 1, "values": [)" + std::to_string(c.level) + "]}", "");
        m.bits = c.bits;
        PassWeaveJob job(wltest::BuildModel(wltest::ModelJson(m)), 4, 50, 1);
        ASSERT_EQ(job.code, 0);
        const std::vector<std::uint8_t> page = FullLines(50, 1, 2);
        ASSERT_EQ(job.Page(page, {0}, 1, c.left), 0);
        const wltest::PrintedPage printed = wltest::ReadPassWeave(job.rec.chunks, 0, 1, 1);
        EXPECT_TRUE(printed.errors.empty());
        EXPECT_EQ(printed.twice, 0);
        auto want = wltest::InputDots(page, 1, 4, c.bits, {0});
        for (auto& [raster, row] : want[0])
            row.insert(row.begin(), static_cast<std::size_t>(c.left), 0);
        EXPECT_EQ(wltest::DotDifferences(wltest::Trimmed(printed), want), "");
        auto inA = [&](std::int64_t x) {
            const int perByte = 8 / c.bits;
            return (c.level >> (8 - c.bits * (x % perByte + 1)) & (c.bits == 1 ? 1 : 3)) != 0;
        };
        std::vector<std::int32_t> positions;
        const std::vector<wltest::PrintedPage> passes =
            wltest::ReadPasses(job.rec.chunks, 0, 1, {}, {}, &positions);
        int shared = 0;
        for (std::size_t p = 0; p < passes.size(); ++p) {
            const auto ink = passes[p].inks.find(0);
            if (ink == passes[p].inks.end())
                continue;
            for (const auto& [raster, row] : ink->second.rows) {
                const std::int32_t nozzle = raster - positions[p];
                if (nozzle != 0 && nozzle != 1 && nozzle != 6 && nozzle != 7)
                    continue;
                ++shared;
                for (std::size_t x = 0; x < row.size(); ++x) {
                    if (row[x]) {
                        ASSERT_EQ(inA(static_cast<std::int64_t>(x) - c.left), nozzle < 2)
                            << "raster " << raster << " pixel " << x;
                    }
                }
            }
        }
        EXPECT_GT(shared, 20);
    }
}

} // namespace

namespace {

// Two heads of 8 nozzles (head 1 from nozzle 8) in passes of 16 nozzles fed 14, each ink its own group,
// head 1's blocks under codes 10 and 11. Nozzles 14-15 (head 1) and 0-1 of the next pass (head 0) share
// their rasters; the wide bitmap reads at the fixed offset of the reading table's byte of the ink's group.
// The unit bytes [3, 5, 9, 0] give head 0's row 3 for ink 0 and 5 for ink 1 (the group's place among the
// two unit inks); the permutation's entries 3 and 29 start them at 12 and 116 mod 64.
TEST(PassMasks, ReadingTableOfEachGroupOnTwoHeads)
{
    ModelSpec m;
    m.pitch = 1;
    m.inkCodes = "[0, 1]";
    m.logic =
        PolLogic(16, 14, R"(, {"kind": 36, "start": 0, "end": 100000, "feeds": [14], "ranges": [[8, 16]]})");
    m.unitExtra = R"(, "ink_code_table_rest": [10, 11], "unit_bytes": [3, 5, 9, 0], "mask_index_table": [0],
        "entries": [{"flags": 8704, "n": 2, "record_200": [64, 0]}])";
    m.topExtra = R"(, "tables": {)" + WideBitmap() + "}";
    const std::string json = wltest::TwoHeadJson(m, 0);
    PassWeaveJob job(wltest::BuildModel(json), 4, 60, 2);
    ASSERT_EQ(job.code, 0);
    const std::vector<std::uint8_t> page = FullLines(60, 2, 2);
    ASSERT_EQ(job.Page(page, {0, 1}), 0);
    const std::map<int, wltest::SubBlock> heads = {{10, {0, 0, 1}}, {11, {1, 0, 1}}};
    const std::map<int, std::int32_t> offsets = {{10, 8}, {11, 8}};
    const wltest::PrintedPage printed =
        wltest::ReadPassWeave(job.rec.chunks, 0, 1, 1, heads, 0, false, offsets);
    EXPECT_EQ(printed.twice, 0);
    EXPECT_EQ(wltest::DotDifferences(wltest::Trimmed(printed), wltest::InputDots(page, 2, 4, 1, {0, 1})), "");
    for (const auto& [ink, start] : std::map<int, std::int32_t>{{0, 12}, {1, 52}}) {
        const auto pieces = PiecesOf(job, 1, ink, heads, offsets);
        for (std::int32_t r = 2; r < 60; ++r)
            EXPECT_EQ(pieces.count(r) ? pieces.at(r) : std::vector<Piece>{},
                      SharedPieces(r, WideRows(start), 14))
                << "ink " << ink << " raster " << r;
    }
}

} // namespace

namespace {

// The reading table of layered groups from byte_table_5 (below version 3), one byte per group at its
// first ink's offset rank: head ink 0 (page inks 0 and 5) at nozzle offset 0 has rank 0, head ink 1 at
// offset 2 rank 1, so the groups read bytes 7 and 9 whatever the members of the group before.
TEST(PassMasks, ReadingTableOfLayeredGroups)
{
    ModelSpec m =
        wltest::LayerModel(R"({"head_inks": [0, 0, 1], "colours": [0, 5, 1], "layers": [0, 8, 0]})");
    m.headHeight = 34;
    m.unitExtra += R"(, "ink_nozzle_offsets": [0, 2], "mask_index_table": [0],
        "entries": [{"flags": 8704, "n": 2, "record_200": [64, 0]}])";
    m.topExtra = R"(, "tables": {"byte_table_5": [7, 9], )" + WideBitmap() + "}";
    std::string json = wltest::ModelJson(m);
    json.replace(json.find(R"("version": 3)"), 12, R"("version": 2)");
    PassWeaveJob job(wltest::BuildModel(json), 4, 64, 3);
    ASSERT_EQ(job.code, 0);
    std::int8_t codes[3] = {0, 5, 1};
    ASSERT_EQ(IRAC_StartPage(job.engine, 0, codes), 0);
    const wl::ICMS_POLMASK_WORK& masks = static_cast<wl::ICM_INSTANCE_DEF*>(job.engine)->main.masks;
    EXPECT_EQ(masks.reading.table, (Bytes{7, 9}));
    // Without POL layers nothing is masked: the page prints whole, layer 8 on nozzles 8-15.
    const std::vector<std::uint8_t> page = wltest::FullPage(64, 3, 4, 2);
    for (std::int32_t l = 0; l < 64; ++l) {
        std::uint8_t* line = const_cast<std::uint8_t*>(page.data()) + l * 12;
        IRACS_RASTERDATA r{&line, 4, 1, l};
        ASSERT_EQ(IRAC_DrawData(job.engine, &r), 0);
    }
    ASSERT_EQ(IRAC_EndPage(job.engine), 0);
    const wltest::PrintedPage printed =
        wltest::ReadPassWeave(wltest::MemberBlocks(job.rec.chunks, {{0, {{0, 8, 0}, {8, 16, 5}}}}), 0, 2, 1,
                              {}, 0, false, {{1, -2}});
    EXPECT_EQ(printed.twice, 0);
    EXPECT_EQ(wltest::DotDifferences(wltest::Trimmed(printed), wltest::InputDots(page, 3, 4, 1, {0, 5, 1})),
              "");
}

} // namespace
