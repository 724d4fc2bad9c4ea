// Pass masks built at job and page start: generated offset tables, fixed masks, the selection
// table, the pattern records and the patterns of the four kinds.
#include "PassMask.h"
#include "Rbm.h"

#include "lw/Guard.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace wl {
namespace {

// Throws the bare code, not a std::exception. The helpers and builders that call it run inside the
// lw::Guarded call of ICM_Make_POLMaskPattern, so a new caller needs such a guard around it as
// well.
[[noreturn]] void Fail(std::int32_t code)
{
    throw code;
}

std::uint32_t RotR32(std::uint32_t v, unsigned n)
{
    // The zero case is split off because shifting a 32-bit value by 32 is undefined in C++.
    n &= 31u;
    return n ? (v >> n) | (v << (32u - n)) : v;
}

std::uint64_t RotR64(std::uint64_t v, unsigned n)
{
    // As in RotR32, a count of 0 must not reach the left shift, which would then be by the full 64
    // bits.
    n &= 63u;
    return n ? (v >> n) | (v << (64u - n)) : v;
}

// The 64-bit pattern of a pair of words (first word high); 0 past the table.
std::uint64_t Pattern64(const std::vector<std::int32_t>& words, std::int64_t index)
{
    // The test is on the second word of the pair, so half a pair at the table's end counts as
    // missing.
    if (index < 0 || static_cast<std::size_t>(2 * index + 1) >= words.size())
        return 0;
    const auto hi = static_cast<std::uint32_t>(words[static_cast<std::size_t>(2 * index)]);
    const auto lo = static_cast<std::uint32_t>(words[static_cast<std::size_t>(2 * index + 1)]);
    return static_cast<std::uint64_t>(hi) << 32 | lo;
}

// Writes the high byte first on every host, so the leftmost dots of the pattern land in the first
// byte of the line.
void Put64(std::uint8_t* out, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        out[i] = static_cast<std::uint8_t>(v >> (56 - 8 * i));
}

// An explicit value list is used only when the cumulative bits, the bitmap bit and bit 0x4000 are
// all clear and the list really holds n values. With 0x4000 set, the level and threshold builders
// take their levels from the range in words_4000. Callers index the list modulo n, which is why n
// must be above 0.
bool HasList(const ICMS_ENTRY& e)
{
    return (e.flags & 0x420C) == 0 && e.n > 0 && static_cast<std::int64_t>(e.values.size()) >= e.n;
}

// Level of pass l of h passes: the entry's list value, else the level range spread over the passes.
std::int32_t RangeLevel(const ICMS_ENTRY& e, std::int32_t l, std::int32_t h)
{
    // Start 0, end 255 and h 4 give 64, 128 and 192 for the first three passes; the last would be
    // 256 and is capped at 255. The product is formed in 64 bits so that it cannot overflow, and h
    // must not be 0.
    const std::int32_t start = e.words_4000[1], end = e.words_4000[2];
    const std::int32_t span = end - start + 1;
    return std::min<std::int32_t>(
        start + static_cast<std::int32_t>(static_cast<std::int64_t>(span) * (l + 1) / h), end);
}

// The resource's own table comes first. Otherwise the table is generated at first use and kept in
// the work, so later patterns share it. The reference returned points into the resource or the
// work and lasts only as long as they do.
const std::vector<std::uint8_t>& OffsetTable(ICMS_POLMASK_WORK& w, const ICMS_RESOURCE& icm, bool twoByte)
{
    if (twoByte) {
        if (!icm.byte_table_2.empty())
            return icm.byte_table_2;
        if (w.offset_2b.empty() && ICM_Alloc_OffsetTable_2B(&w.offset_2b))
            Fail(ICM_ERR_OFFSET_2B);
        return w.offset_2b;
    }
    if (!icm.byte_table_1.empty())
        return icm.byte_table_1;
    if (w.offset_1b.empty() && ICM_Alloc_OffsetTable_1B(&w.offset_1b))
        Fail(ICM_ERR_OFFSET_1B);
    return w.offset_1b;
}

// The same row and column rules as in the per-line lookup: the column wraps at the table width and
// a missing cell reads as -1.
std::int16_t Selection(const ICMS_CRPM_INFO* t, std::int32_t row, std::int32_t column)
{
    if (!t || row < 0 || row >= t->rows || t->columns <= 0 || column < 0)
        return -1;
    return t->table[static_cast<std::size_t>(row * t->columns + column % t->columns)];
}

// Turns a failed allocation into the code of the pattern being built; otherwise it would reach the
// guard in ICM_Make_POLMaskPattern, which is set up with ICM_ERR_RECORDS. The bytes start at 0, so
// a builder that returns early leaves a defined pattern.
void Allocate(std::vector<std::uint8_t>& v, std::size_t n, std::int32_t code)
{
    try {
        v.assign(n, 0);
    } catch (const std::bad_alloc&) {
        Fail(code);
    }
}

} // namespace

// The recurrence 13v + 7 modulo 64 runs through all 64 values before it repeats, so the table
// holds each of 1..63 once. It starts 58, 57, 44.
std::int32_t ICM_Alloc_OffsetTable_1B(std::vector<std::uint8_t>* out)
{
    return lw::GuardedVoid<std::int32_t>({ICM_ERR_OFFSET_1B, ICM_ERR_OFFSET_1B}, 0, [&] {
        out->clear();
        int v = 58;
        for (int i = 0; i < 64; ++i) {
            // An offset of 0 is left out because it would not rotate the pattern, and two
            // neighbouring 8-byte blocks could come out equal.
            if (v != 0)
                out->push_back(static_cast<std::uint8_t>(v));
            v = (13 * v + 7) % 64;
        }
    });
}

// The same recurrence modulo 32 yields the 31 values 1..31, beginning 26, 25, 12. The builders
// double these offsets, so rotations stay on two-bit steps.
std::int32_t ICM_Alloc_OffsetTable_2B(std::vector<std::uint8_t>* out)
{
    return lw::GuardedVoid<std::int32_t>({ICM_ERR_OFFSET_2B, ICM_ERR_OFFSET_2B}, 0, [&] {
        out->clear();
        int v = 26;
        for (int i = 0; i < 32; ++i) {
            if (v != 0)
                out->push_back(static_cast<std::uint8_t>(v));
            v = (13 * v + 7) % 32;
        }
    });
}

// Here the step is taken before the value is stored and 0 is kept, so all 32 values 0..31 appear
// once, from 26 up to the seed 31 at the end. Dropping 0 would lose one reading position and
// change the length that passes wrap at.
std::int32_t ICM_Alloc_ReadingPermutation(std::vector<std::uint8_t>* out)
{
    return lw::GuardedVoid<std::int32_t>({ICM_ERR_PERMUTATION, ICM_ERR_PERMUTATION}, 0, [&] {
        out->clear();
        int v = 31;
        for (int i = 0; i < 32; ++i) {
            v = (13 * v + 7) % 32;
            out->push_back(static_cast<std::uint8_t>(v));
        }
    });
}

std::int32_t ICM_Alloc_POLMaskWork(ICMS_POLMASK_WORK* work, const ICMS_RESOURCE* icm)
{
    ICMS_POLMASK_WORK& w = *work;
    w.fixed_kind = 0;
    w.fixed_levels = nullptr;
    // Only the first entry with a fixed bit counts. Its n must be 0 (no fixed masks are made) or
    // 1; anything else is refused.
    for (const ICMS_ENTRY& e : icm->entries) {
        if (!(e.flags & ICM_MASK_FIXED))
            continue;
        if (e.n > 1 || e.n < 0)
            return ICM_ERR_FIXED_KIND;
        w.fixed_kind = e.n;
        // The pointer refers to the resource's own list, so the resource has to outlive the work.
        w.fixed_levels = e.values.empty() ? nullptr : e.values.data();
        break;
    }
    if (w.fixed_kind == 0)
        return 0;
    return lw::GuardedVoid<std::int32_t>({ICM_ERR_FIXED_MASK, ICM_ERR_FIXED_MASK}, 0, [&] {
        const auto planes = static_cast<std::size_t>(std::max<std::int16_t>(icm->overlap_num, 1));
        // Just the low byte of the first level is used, and it is repeated over the word: F0
        // becomes F0F0F0F0. Without a list A is all clear and B all set.
        const std::uint32_t b = w.fixed_levels ? static_cast<std::uint8_t>(w.fixed_levels[0]) : 0u;
        const std::uint32_t a = b | b << 8 | b << 16 | b << 24;
        // ICM_ShiftPOLMaskPattern gets the level byte back from this field by inverting it and
        // keeping the low byte, so the two must change together: F0 is stored as FF0F and returns
        // as F0.
        w.complement = static_cast<std::int16_t>(~b);
        w.fixed_a.assign(planes, a);
        // B is the exact complement of A, so each dot belongs to one of the two masks and not to
        // both.
        w.fixed_b.assign(planes, ~a);
    });
}

void ICM_ShiftPOLMaskPattern(ICMS_POLMASK_WORK* work, const ICMS_RESOURCE* icm, std::int32_t pixelOffset,
                             std::int32_t repeat)
{
    ICMS_POLMASK_WORK& w = *work;
    if (w.fixed_kind != 1 || pixelOffset <= 0 || w.fixed_a.empty())
        return;
    const std::int32_t r = std::max(repeat, 1);
    const std::uint32_t b = static_cast<std::uint8_t>(~w.complement);
    // The unshifted mask is rebuilt from the level byte on every call, so shifts for successive
    // pages do not add up.
    const std::uint32_t a0 = b | b << 8 | b << 16 | b << 24;
    // Each plane's mask moves with the plane's pixels, so a pixel takes the same part at every origin.
    const auto planes = static_cast<std::int32_t>(w.fixed_a.size());
    for (std::size_t i = 0; i < w.fixed_a.size(); ++i) {
        const std::int64_t pixels = RBM_PlaneShift(pixelOffset, r, planes, static_cast<std::int32_t>(i));
        // The rotation is counted in bits, bit_length per pixel: 3 pixels at 2 bits turn F0F0F0F0
        // by 6 into C3C3C3C3. Because the four bytes start equal, they stay equal after any
        // rotation, and the host's byte order makes no difference when the word is read as bytes.
        w.fixed_a[i] = RotR32(a0, static_cast<unsigned>((icm->bit_length * pixels) % 32));
        // B is derived again from the rotated A; rotating just one of them would let dots print
        // twice or not at all.
        w.fixed_b[i] = ~w.fixed_a[i];
    }
}

// Finds how many rows a running rotation takes to return to its start. One run through the table
// turns the value by its sum, so the number of runs needed is P divided by the greatest common
// divisor of P and that sum modulo P. The generated one-byte table has 63 entries with sum 2016,
// remainder 32 and factor 2, hence 126 rows, or cap if that is less.
std::int16_t ICM_Get_DisPOLMaskPatternHeight(std::int16_t unit, std::int16_t cap, std::int16_t length,
                                             const std::uint8_t* table)
{
    std::uint16_t sum = 0;
    // The 16-bit sum may wrap without harm for units 1 and 2: 65536 is a multiple of both 64 and
    // 32, so the remainder below stays the same.
    for (std::int16_t i = 0; i < length; ++i)
        sum = static_cast<std::uint16_t>(sum + table[i]);
    const int P = unit > 0 ? 64 / unit : 64;
    const int r = sum % P;
    int factor = 1;
    if (r != 0) {
        int a = r, b = P;
        // Euclid's algorithm; the greatest common divisor is left in a.
        while (b) {
            const int t = a % b;
            a = b;
            b = t;
        }
        factor = P / a;
    }
    return static_cast<std::int16_t>(std::min<int>(factor * length, cap));
}

// Doubles each bit so that a one-bit mask fits two-bit pixels. The high four bits go to first and
// the low four to second: A5 gives CC and 33. Bits are only ORed in, so the caller must pass
// cleared bytes.
void ICM_Expand_BitFlagTwice(std::uint8_t x, std::uint8_t* first, std::uint8_t* second)
{
    for (int i = 0; i < 8; ++i) {
        if (!(x >> i & 1))
            continue;
        std::uint8_t* out = i < 4 ? second : first;
        const int at = 2 * (i & 3);
        *out = static_cast<std::uint8_t>(*out | 3 << at);
    }
}

// Writes one row of an A and B pattern by comparing matrix cells with a threshold. Rows past the
// middle are the mirror image of the early ones: they read the matrix row of passes - row with the
// threshold and the comparison both turned round. With 8 passes, row 6 at threshold 200 reads
// matrix row 2 and sets dots at v >= 55, exactly those that row 2 at threshold 55 (v < 55) leaves
// out.
void d_mask(std::int16_t bitLength, std::int32_t row, std::int32_t pixels, std::int32_t passes,
            std::int32_t threshold, std::int32_t rowLength, std::int32_t rows, std::int32_t rowStep,
            const std::uint8_t* matrix, std::uint8_t* a, std::uint8_t* b)
{
    // Without a usable matrix neither a nor b is written.
    if (rowLength <= 0 || rows <= 0)
        return;
    const int bits = bitLength == 1 ? 1 : 2;
    const unsigned on = bitLength == 1 ? 1u : 3u;
    bool upper = row <= passes / 2;
    std::int32_t t = threshold;
    std::int32_t k = row;
    if (!upper) {
        t = 255 - t;
        k = passes - k;
    }
    std::int32_t mrow = ((k % rows) + rows) % rows;
    std::int32_t col = 0;
    unsigned acc = 0;
    int filled = 0;
    std::int32_t out = 0;
    for (std::int32_t p = 0; p < pixels; ++p) {
        const std::uint8_t v = matrix[mrow * rowLength + col];
        const bool dot = upper ? v < t : v >= t;
        acc = acc << bits | (dot ? on : 0u);
        filled += bits;
        // Pixels are packed from the high bit down and written a byte at a time. Pixels that do
        // not fill a last byte would be dropped; BuildThreshold passes width * 8 / bitLength,
        // which fills every byte.
        if (filled == 8) {
            a[out] = static_cast<std::uint8_t>(acc);
            b[out] = static_cast<std::uint8_t>(~acc);
            ++out;
            acc = 0;
            filled = 0;
        }
        // A line longer than the matrix row continues rowStep matrix rows further on, not in the
        // same row. With a row length of 64, a step of 3 and a start in row 2, pixel 64 is read
        // from row 5.
        if (++col == rowLength) {
            col = 0;
            mrow = (((mrow + rowStep) % rows) + rows) % rows;
        }
    }
}

std::int32_t ICM_Alloc_CRPMTable(ICMS_POLMASK_WORK* work, const ICMS_RESOURCE* icm, MLE_INSTANCE_DEF* mle,
                                 const ICMS_POLMASK_PAGE* page)
{
    return lw::Guarded<std::int32_t>(
        {ICM_ERR_SELECTION_TABLE, ICM_ERR_SELECTION_TABLE}, [&]() -> std::int32_t {
            ICMS_POLMASK_WORK& w = *work;
            std::unique_ptr<ICMS_CRPM_INFO> t(new ICMS_CRPM_INFO());
            const bool perInk = page && page->per_ink;
            const std::int32_t columns = perInk ? std::max<std::int32_t>(page->ink_num, 1) : 1;
            const std::int32_t groups = std::max<std::int16_t>(icm->mask_group_num, 0);
            const std::int32_t passes = mle ? MLE_GetFtransCalcPassNum(mle) : 0;
            // The rows past the mask groups are for transition passes, one fewer than the pass
            // number: 4 groups and 5 passes make 8 rows. They stay -1 until
            // ICM_SetInfo_FtransPOLMask fills them.
            const std::int32_t rows = groups + (passes > 0 ? passes - 1 : 0);
            t->rows = static_cast<std::int16_t>(rows);
            t->columns = static_cast<std::int16_t>(columns);
            t->table.assign(static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns), -1);
            const std::vector<std::int16_t>& mask = icm->mask_index_table;
            auto maskAt = [&](std::int64_t i) -> std::int16_t {
                if (i < 0 || static_cast<std::size_t>(i) >= mask.size())
                    return -1;
                const std::int16_t v = mask[static_cast<std::size_t>(i)];
                // An index that names no resource entry is stored as -1, so later lookups treat it
                // as no mask.
                return v >= 0 && v < icm->entry_num ? v : -1;
            };
            if (perInk) {
                const RSCS_LAYER_INK_TABLE* layers = page->layers ? icm->layer_ink_table : nullptr;
                // Each row of the resource's mask table has one cell per listed ink, so len is
                // also the row stride in maskAt(j + r * len). It has to come from the same list,
                // layer table or ink table, as the codes searched below.
                const std::int64_t len = layers ? layers->count : icm->ink_num;
                for (std::int32_t c = 0; c < columns && c < page->ink_num; ++c) {
                    const std::uint8_t code = page->ink_codes[c];
                    std::int64_t j = len;
                    // The loop stops at the first match because j then differs from len; a code
                    // listed twice uses its first place.
                    for (std::int64_t k = 0; k < len && j == len; ++k) {
                        const std::uint8_t listed =
                            layers ? layers->colour[static_cast<std::size_t>(k)]
                                   : (static_cast<std::size_t>(k) < icm->ink_code_table.size()
                                          ? icm->ink_code_table[static_cast<std::size_t>(k)]
                                          : 0xFF);
                        if (listed == code)
                            j = k;
                    }
                    // A code missing from the list has no mask (its lookup would pass the table).
                    for (std::int32_t r = 0; r < groups; ++r)
                        t->table[static_cast<std::size_t>(r * columns + c)] =
                            j < len ? maskAt(j + r * len) : -1;
                }
            } else {
                // Without per-ink columns the mask table is read as one entry per group.
                for (std::int32_t r = 0; r < groups; ++r)
                    t->table[static_cast<std::size_t>(r)] = maskAt(r);
            }
            t->extra = 0;
            if (passes > 0 && mle) {
                // The index is read before MLE_SetFtransCalcPOLIndex is called below, so the count
                // refers to the row that was current when the table was built.
                const std::int32_t index = MLE_GetFtransCalcPOLIndex(mle);
                std::int32_t m = 0;
                if (index >= 0 && index < rows) {
                    for (std::int32_t c = 0; c < columns; ++c) {
                        const std::int16_t v = t->table[static_cast<std::size_t>(index * columns + c)];
                        // m counts the columns whose entry occurs again further right, which makes
                        // columns - m the number of different values. Entries 5, 7, 5, 5 give m =
                        // 2 and so 2 extra records per added pass. A column without a mask is
                        // counted too, so the reserve may be larger than needed.
                        for (std::int32_t d = c + 1; d < columns; ++d)
                            if (t->table[static_cast<std::size_t>(index * columns + d)] == v) {
                                ++m;
                                break;
                            }
                    }
                }
                MLE_SetFtransCalcPOLIndex(mle, icm->mask_group_num);
                if (passes >= 2)
                    t->extra = static_cast<std::int16_t>((passes - 1) * (columns - m));
            }
            // The new table is installed only when complete, so a failed allocation leaves the
            // previous one in place.
            w.selection = std::move(t);
            return 0;
        });
}

// Records 0 to entry_num - 1 match the resource's entries by index, and the extra ones for
// transitions follow. ICM_Alloc_CRPMTable must have run first, as it supplies both the extra count
// and the cells read here.
std::int32_t ICM_Alloc_DisPOLMask(ICMS_POLMASK_WORK* work, const ICMS_RESOURCE* icm, MLE_INSTANCE_DEF* mle)
{
    return lw::Guarded<std::int32_t>({ICM_ERR_RECORDS, ICM_ERR_RECORDS}, [&]() -> std::int32_t {
        ICMS_POLMASK_WORK& w = *work;
        const std::int32_t extra = w.selection ? w.selection->extra : 0;
        // This resets every record and drops its patterns; a caller that wants to keep them has to
        // move them out beforehand.
        w.records.assign(static_cast<std::size_t>(std::max<std::int32_t>(icm->entry_num + extra, 0)),
                         ICMS_DIS_POL_MASK{});
        w.record_num = static_cast<std::int32_t>(w.records.size());
        const ICMS_CRPM_INFO* t = w.selection.get();
        if (!t)
            return 0;
        for (std::int32_t i = 0; i < std::min<std::int32_t>(icm->mask_group_num, t->rows); ++i) {
            // Only mask groups for which MLE_FindPOLIndex answers yes have their entries marked.
            // The others keep entry -1, and no pattern is built for them.
            if (!mle || !MLE_FindPOLIndex(mle, static_cast<std::int16_t>(i)))
                continue;
            for (std::int32_t c = 0; c < t->columns; ++c) {
                const std::int16_t e = t->table[static_cast<std::size_t>(i * t->columns + c)];
                if (e >= 0 && e < w.record_num)
                    w.records[static_cast<std::size_t>(e)].entry = e;
            }
        }
        return 0;
    });
}

// Looks for a marked record whose entry would give the same pattern as entry but has the wanted
// pass count, so a transition can share it without a new record. The first match wins. Only
// resource entries are searched, not records added for transitions.
std::int16_t ICM_Find_POLMaskPattern(const ICMS_POLMASK_WORK* work, const ICMS_RESOURCE* icm,
                                     std::int16_t entry, std::int16_t passes)
{
    if (entry < 0 || entry >= icm->entry_num)
        return -1;
    const ICMS_ENTRY& a = icm->entries[static_cast<std::size_t>(entry)];
    for (std::int16_t i = 0; i < icm->entry_num && i < work->record_num; ++i) {
        const ICMS_ENTRY& e = icm->entries[static_cast<std::size_t>(i)];
        if (work->records[static_cast<std::size_t>(i)].entry < 0 || e.n != passes || e.flags != a.flags)
            continue;
        // Each kind compares just the parameters its builder reads from the entry. Cumulative
        // patterns have no test of their own, as their builder uses only the flags and the height.
        if ((a.flags & ICM_MASK_LEVEL) &&
            (e.words_4000[1] != a.words_4000[1] || e.words_4000[2] != a.words_4000[2]))
            continue;
        if ((a.flags & ICM_MASK_THRESHOLD) &&
            (e.words_4000[1] != a.words_4000[1] || e.words_4000[2] != a.words_4000[2] ||
             e.bytes_40[0] != a.bytes_40[0] || e.bytes_40[1] != a.bytes_40[1]))
            continue;
        if ((a.flags & ICM_MASK_BITMAP) && (e.word_200 != a.word_200 || e.byte_200 != a.byte_200))
            continue;
        return i;
    }
    return -1;
}

// Fills the transition rows for each entry used in the row at index. Every added row gets a record
// with its own pass count, either an existing one or a free extra one. It needs the table and the
// records from the two functions before it and must run before the patterns are built.
std::int32_t ICM_SetInfo_FtransPOLMask(ICMS_POLMASK_WORK* work, const ICMS_RESOURCE* icm,
                                       MLE_INSTANCE_DEF* mle)
{
    ICMS_POLMASK_WORK& w = *work;
    ICMS_CRPM_INFO* t = w.selection.get();
    const std::int32_t passes = mle ? MLE_GetFtransCalcPassNum(mle) : 0;
    if (!t || passes < 2)
        return 0;
    const std::int32_t index = MLE_GetFtransCalcPOLIndex(mle);
    if (index < 0 || index >= t->rows)
        return 0;
    std::int32_t next = icm->entry_num;
    auto at = [&](std::int32_t r, std::int32_t c) -> std::int16_t& {
        return t->table[static_cast<std::size_t>(r * t->columns + c)];
    };
    std::vector<std::int16_t> seen;
    for (std::int32_t c = 0; c < t->columns; ++c) {
        const std::int16_t a = at(index, c);
        // Each entry is handled once even if several inks use it, which keeps the use of extra
        // records in line with the distinct count made in ICM_Alloc_CRPMTable.
        if (a < 0 || std::find(seen.begin(), seen.end(), a) != seen.end())
            continue;
        seen.push_back(a);
        for (std::int32_t j = icm->mask_group_num; j < t->rows; ++j) {
            const std::int16_t found = ICM_Find_POLMaskPattern(
                &w, icm, a,
                static_cast<std::int16_t>(MLE_GetFtransCalcPOL(mle, static_cast<std::int16_t>(j))));
            std::int16_t value = found;
            if (found < 0) {
                // When the extra records are used up, the cell keeps the value it had.
                if (next >= w.record_num)
                    continue;
                value = static_cast<std::int16_t>(next++);
                // The new record points back to the source entry. The pass count is not stored;
                // ICM_Make_POLMaskPattern finds it again through the row that holds this record
                // when the entry's own n is 0.
                w.records[static_cast<std::size_t>(value)].entry = a;
            }
            // All inks with the same source entry share one record.
            for (std::int32_t d = 0; d < t->columns; ++d)
                if (at(index, d) == a)
                    at(j, d) = value;
        }
        // The row at index is changed last, because the loop above finds its columns by comparing
        // that row with a.
        const std::int16_t found = ICM_Find_POLMaskPattern(
            &w, icm, a,
            static_cast<std::int16_t>(MLE_GetFtransCalcPOL(mle, static_cast<std::int16_t>(index))));
        if (found >= 0)
            for (std::int32_t d = 0; d < t->columns; ++d)
                if (at(index, d) == a)
                    at(index, d) = found;
    }
    return 0;
}

namespace {

// The row of the selection table that holds record index r (the transition row index's row first).
std::int32_t RowOf(const ICMS_CRPM_INFO* t, const ICMS_RESOURCE& icm, MLE_INSTANCE_DEF* mle, std::int32_t r)
{
    if (!t || !mle)
        return -1;
    const std::int32_t index = MLE_GetFtransCalcPOLIndex(mle);
    // Goes through Selection, so a row outside the table simply does not match.
    auto holds = [&](std::int32_t row) {
        for (std::int32_t c = 0; c < t->columns; ++c)
            if (Selection(t, row, c) == r)
                return true;
        return false;
    };
    if (index >= 0 && holds(index))
        return index;
    for (std::int32_t j = icm.mask_group_num; j < t->rows; ++j)
        if (holds(j))
            return j;
    return -1;
}

// Each row takes the 64-bit pattern of its level and rotates it eight times in turn, writing one
// 8-byte block after each rotation. The rotations add up within the row: offsets 58 and 57 turn
// the second block by 115, which is 51 modulo 64. Every row group repeats this with its own shift
// added to each offset.
void BuildLevel(ICMS_POLMASK_WORK& w, const ICMS_RESOURCE& icm, const ICMS_ENTRY& e, ICMS_DIS_POL_MASK& rec,
                std::int32_t h)
{
    const bool twoByte = (e.flags & 0x2) != 0;
    const std::vector<std::uint8_t>& offsets = OffsetTable(w, icm, twoByte);
    const int unit = twoByte ? 2 : 1;
    // Without byte_table_3 there is still one group, with shift 0. PatternMask works out the group
    // number from the size of a, so a must hold whole groups.
    const std::int32_t groups = std::max<std::int32_t>(static_cast<std::int32_t>(icm.byte_table_3.size()), 1);
    rec.width = 64;
    rec.height = h;
    rec.group_size = 64 * h;
    const std::size_t bytes = static_cast<std::size_t>(64) * static_cast<std::size_t>(std::max(h, 0)) *
                              static_cast<std::size_t>(groups);
    Allocate(rec.a, bytes, ICM_ERR_LEVEL_PATTERN);
    Allocate(rec.b, bytes, ICM_ERR_LEVEL_PATTERN);
    if (h < 1 || offsets.empty())
        return;
    for (std::int32_t g = 0; g < groups; ++g) {
        const std::int32_t shift =
            icm.byte_table_3.empty() ? 0 : icm.byte_table_3[static_cast<std::size_t>(g)];
        // The offset position runs on from row to row but restarts for each group, so groups
        // differ only by their shift.
        std::size_t wpos = 0;
        for (std::int32_t l = 0; l < h; ++l) {
            // The range value is lowered by one to index the pattern table: start 1, end 64 and 4
            // passes read patterns 16, 32, 48 and 63. A level past the table gives an empty A row
            // and a full B row.
            const std::int32_t level = HasList(e) ? e.values[static_cast<std::size_t>(l % e.n)]
                                                  : std::max(RangeLevel(e, l, h) - 1, 0);
            std::uint64_t v = Pattern64(icm.word_table_1, level);
            std::uint8_t* row = rec.a.data() + (static_cast<std::size_t>(g) * h + l) * 64;
            for (int c = 0; c < 8; ++c) {
                // For two-byte offsets the unit of 2 keeps the rotation even, so pairs of bits
                // stay together.
                const std::int64_t rot =
                    (static_cast<std::int64_t>(offsets[wpos % offsets.size()]) + shift) * unit;
                ++wpos;
                v = RotR64(v, static_cast<unsigned>(((rot % 64) + 64) % 64));
                Put64(row + 8 * c, v);
            }
        }
    }
    // B is made from the finished A, so together they cover every dot exactly once.
    for (std::size_t i = 0; i < bytes; ++i)
        rec.b[i] = static_cast<std::uint8_t>(~rec.a[i]);
}

// Here no level is involved: one base pattern is rotated further at every step, and the rows are
// taken from that single sequence. The height may come out below h if the rotation repeats sooner,
// so rec.height and not the pass count is the row period.
void BuildCumulative(ICMS_POLMASK_WORK& w, const ICMS_RESOURCE& icm, const ICMS_ENTRY& e,
                     ICMS_DIS_POL_MASK& rec, std::int32_t h)
{
    const bool twoByte = (e.flags & 0x8) != 0;
    const std::vector<std::uint8_t>& offsets = OffsetTable(w, icm, twoByte);
    const int unit = twoByte ? 2 : 1;
    const std::uint64_t base = Pattern64(twoByte ? icm.word_table_3 : icm.word_table_2, 0);
    const auto len = static_cast<std::int16_t>(offsets.size());
    const std::int32_t H = ICM_Get_DisPOLMaskPatternHeight(static_cast<std::int16_t>(unit),
                                                           static_cast<std::int16_t>(h), len, offsets.data());
    rec.width = 64;
    rec.height = H;
    rec.group_size = 64 * H;
    const std::size_t bytes = static_cast<std::size_t>(64) * static_cast<std::size_t>(std::max(H, 0));
    Allocate(rec.a, bytes, ICM_ERR_CUMULATIVE_PATTERN);
    Allocate(rec.b, bytes, ICM_ERR_CUMULATIVE_PATTERN);
    if (H < 1 || len <= 0)
        return;
    std::int64_t tableSum = 0;
    for (std::uint8_t o : offsets)
        tableSum += o;
    // The running value after step s is the base rotated by the offsets of steps 0..s.
    auto after = [&](std::int64_t s) {
        // Computed directly instead of by stepping: whole runs through the table count as tableSum
        // each, and the rest is summed. For the 63 generated offsets, step 180 makes n = 181, that
        // is 2 whole runs and the first 55 offsets.
        const std::int64_t n = s + 1;
        std::int64_t sum = (n / len) * tableSum;
        for (std::int64_t k = 0; k < n % len; ++k)
            sum += offsets[static_cast<std::size_t>(k)];
        return RotR64(base, static_cast<unsigned>((sum * unit) % 64));
    };
    // Each 8-byte block lies 180 steps further along the sequence than the one to its left, so
    // block c of row r equals block 0 of step r + 180c.
    for (std::int32_t r = 0; r < H; ++r)
        for (int c = 0; c < 8; ++c)
            Put64(rec.a.data() + static_cast<std::size_t>(r) * 64 + 8 * c, after(r + 180 * c));
    for (std::size_t i = 0; i < bytes; ++i)
        rec.b[i] = static_cast<std::uint8_t>(~rec.a[i]);
}

void BuildThreshold(const ICMS_RESOURCE& icm, const ICMS_ENTRY& e, ICMS_DIS_POL_MASK& rec, std::int32_t h)
{
    // A bad matrix number or size is refused before anything is allocated, since d_mask reads the
    // matrix without bounds checks.
    if (e.bytes_40[0] >= icm.matrix_table_1.size())
        Fail(ICM_ERR_MASK_ENTRY);
    const ICMS_MATRIX& m = icm.matrix_table_1[e.bytes_40[0]];
    if (m.row_length <= 0 || m.row_count <= 0 ||
        m.bytes.size() < static_cast<std::size_t>(m.row_length) * static_cast<std::size_t>(m.row_count))
        Fail(ICM_ERR_MASK_ENTRY);
    rec.width = std::max<std::int32_t>(e.word_40, 0);
    rec.height = h;
    rec.group_size = rec.width * h;
    const std::size_t bytes = static_cast<std::size_t>(rec.width) * static_cast<std::size_t>(std::max(h, 0));
    Allocate(rec.a, bytes, ICM_ERR_THRESHOLD_PATTERN);
    Allocate(rec.b, bytes, ICM_ERR_THRESHOLD_PATTERN);
    if (h < 1)
        return;
    const std::int32_t bitLength = icm.bit_length == 1 ? 1 : 2;
    // The pixel count follows from the pattern width: 64 bytes hold 256 pixels at 2 bits and 512
    // at 1 bit.
    const std::int32_t pixels = rec.width * 8 / bitLength;
    for (std::int32_t k = 0; k < h; ++k) {
        // List values count by their low byte. A level from the range is raised to at least 1,
        // because at threshold 0 the test v < t would be true for no cell.
        std::int32_t t = HasList(e) ? (e.values[static_cast<std::size_t>(k % e.n)] & 0xFF)
                                    : std::max(RangeLevel(e, k, h), 1);
        d_mask(static_cast<std::int16_t>(bitLength), k, pixels, h, t, m.row_length, m.row_count,
               e.bytes_40[1], m.bytes.data(), rec.a.data() + static_cast<std::size_t>(k) * rec.width,
               rec.b.data() + static_cast<std::size_t>(k) * rec.width);
    }
}

// The matrix carries both patterns ready-made: A in its first half of rows and B from row_count /
// 2 on. B is therefore not computed from A, and whether they complement each other depends on the
// resource. At least 2 * h rows are needed so that the halves do not run into each other.
void BuildBitmap(const ICMS_RESOURCE& icm, const ICMS_ENTRY& e, ICMS_DIS_POL_MASK& rec, std::int32_t h)
{
    if (e.byte_200 >= icm.matrix_table_2.size())
        Fail(ICM_ERR_MASK_ENTRY);
    const ICMS_MATRIX& m = icm.matrix_table_2[e.byte_200];
    if (m.row_count < 2 * h)
        Fail(ICM_ERR_BITMAP_ROWS);
    if (m.row_length <= 0)
        Fail(ICM_ERR_MASK_ENTRY);
    rec.width = std::max<std::int32_t>(e.word_200, 0);
    rec.height = h;
    rec.group_size = rec.width * h;
    const std::size_t bytes = static_cast<std::size_t>(rec.width) * static_cast<std::size_t>(std::max(h, 0));
    Allocate(rec.a, bytes, ICM_ERR_BITMAP_PATTERN);
    Allocate(rec.b, bytes, ICM_ERR_BITMAP_PATTERN);
    const std::int32_t bpr = m.row_length;
    auto src = [&](std::int32_t row, std::int32_t j) -> std::uint8_t {
        // Columns wrap at the matrix row length, so a narrow bitmap repeats over the pattern
        // width. Bytes past the end of the data read as 0.
        const std::size_t at = static_cast<std::size_t>(row) * bpr + static_cast<std::size_t>(j % bpr);
        return at < m.bytes.size() ? m.bytes[at] : 0;
    };
    for (std::int32_t k = 0; k < h; ++k) {
        std::uint8_t* a = rec.a.data() + static_cast<std::size_t>(k) * rec.width;
        std::uint8_t* b = rec.b.data() + static_cast<std::size_t>(k) * rec.width;
        for (std::int32_t j = 0; j < rec.width; ++j) {
            // At two bits per pixel one bitmap byte covers two pattern bytes, hence j / 2: the
            // even byte takes the doubled high half and the odd byte the low half.
            if (icm.bit_length == 2) {
                std::uint8_t fa = 0, sa = 0, fb = 0, sb = 0;
                ICM_Expand_BitFlagTwice(src(k, j / 2), &fa, &sa);
                ICM_Expand_BitFlagTwice(src(m.row_count / 2 + k, j / 2), &fb, &sb);
                a[j] = j % 2 == 0 ? fa : sa;
                b[j] = j % 2 == 0 ? fb : sb;
            } else {
                a[j] = src(k, j);
                b[j] = src(m.row_count / 2 + k, j);
            }
        }
    }
}

} // namespace

std::int32_t ICM_Make_POLMaskPattern(ICMS_POLMASK_WORK* work, const ICMS_RESOURCE* icm, MLE_INSTANCE_DEF* mle,
                                     std::vector<ICMS_DIS_POL_MASK>* old)
{
    ICMS_POLMASK_WORK& w = *work;
    return lw::Guarded<std::int32_t>({ICM_ERR_RECORDS, ICM_ERR_RECORDS}, [&]() -> std::int32_t {
        // Only records in use count, so a permutation is not fetched or generated for entries no
        // mask group selects.
        bool reading = false;
        for (const ICMS_DIS_POL_MASK& r : w.records)
            if (r.entry >= 0 && r.entry < icm->entry_num &&
                (icm->entries[static_cast<std::size_t>(r.entry)].flags &
                 (ICM_MASK_READ_FIXED | ICM_MASK_READ_PASS)))
                reading = true;
        // The permutation the reading positions use: the resource's, else generated.
        if (reading && !icm->byte_table_4.empty())
            w.permutation = icm->byte_table_4;
        else if (reading && w.permutation.empty() && ICM_Alloc_ReadingPermutation(&w.permutation))
            return ICM_ERR_PERMUTATION;
        for (std::int32_t i = 0; i < w.record_num; ++i) {
            ICMS_DIS_POL_MASK& rec = w.records[static_cast<std::size_t>(i)];
            if (rec.entry < 0 || rec.entry >= icm->entry_num)
                continue;
            const ICMS_ENTRY& e = icm->entries[static_cast<std::size_t>(rec.entry)];
            std::int32_t h = e.n;
            // An entry with n 0 has no pass count of its own and takes that of the selection row
            // holding this record. If that yields 0 as well, the record stays unbuilt and its
            // nozzles find no pattern.
            if (h == 0) {
                const std::int32_t row = RowOf(w.selection.get(), *icm, mle, i);
                h = row >= 0 ? MLE_GetFtransCalcPOL(mle, static_cast<std::int16_t>(row)) : 0;
                if (h == 0)
                    continue;
            }
            // A pattern is taken over only if the entry fixes its own pass count. With n 0 the
            // height comes from the transition and may differ from the previous build.
            if (old && e.n != 0) {
                auto it = std::find_if(old->begin(), old->end(), [&](const ICMS_DIS_POL_MASK& o) {
                    return o.entry == rec.entry && o.height >= 0;
                });
                if (it != old->end()) {
                    rec = std::move(*it);
                    // The old record is marked free after the move, so a second record with the
                    // same entry does not pick up the emptied one and builds its own pattern.
                    it->entry = -1;
                    it->a.clear();
                    it->b.clear();
                    continue;
                }
            }
            // The kinds are tested in this order and the first bit found decides. A fixed entry
            // matches none of them and keeps no pattern here; its mask comes from fixed_a and
            // fixed_b.
            if (e.flags & ICM_MASK_LEVEL)
                BuildLevel(w, *icm, e, rec, h);
            else if (e.flags & ICM_MASK_CUMULATIVE)
                BuildCumulative(w, *icm, e, rec, h);
            else if (e.flags & ICM_MASK_THRESHOLD)
                BuildThreshold(*icm, e, rec, h);
            else if (e.flags & ICM_MASK_BITMAP)
                BuildBitmap(*icm, e, rec, h);
        }
        return 0;
    });
}

namespace {

std::int32_t ReadingTable(ICMS_POLMASK_WORK& w, std::int16_t groups, std::int16_t heads)
{
    return lw::GuardedVoid<std::int32_t>({ICM_ERR_READING_TABLE, ICM_ERR_READING_TABLE}, 0, [&] {
        // At least one cell is made, all 0, so every group and head starts without a shift until
        // ICM_ReAlloc_POLMaskPattern fills in the bytes.
        w.reading.columns = std::max<std::int16_t>(groups, 1);
        w.reading.rows = std::max<std::int16_t>(heads, 1);
        w.reading.table.assign(
            static_cast<std::size_t>(w.reading.columns) * static_cast<std::size_t>(w.reading.rows), 0);
        w.has_reading_table = true;
    });
}

} // namespace

std::int32_t ICM_Alloc_POLMaskPattern(ICMS_POLMASK_WORK* work, const ICMS_RESOURCE* icm,
                                      MLE_INSTANCE_DEF* mle, const ICMS_POLMASK_PAGE* page)
{
    ICMS_POLMASK_WORK& w = *work;
    if (icm->mask_group_num <= 0)
        return 0;
    // The flag looks at all entries, not just those in use, because the page-start rebuild relies
    // on it and may select others.
    w.reading_flag = 0;
    for (const ICMS_ENTRY& e : icm->entries)
        if (e.flags & (ICM_MASK_READ_FIXED | ICM_MASK_READ_PASS))
            w.reading_flag = 1;
    const bool layers = page && page->layers;
    const bool perInk = page && page->per_ink;
    // With layers the reading table is left to the page start, which makes it anew for each page's
    // groups.
    if (w.reading_flag && !layers) {
        const std::int32_t code = ReadingTable(w, page ? page->group_num : 1, page ? page->head_num : 1);
        if (code)
            return code;
    }
    w.selection.reset(new (std::nothrow) ICMS_CRPM_INFO());
    if (!w.selection)
        return ICM_ERR_SELECTION_RECORD;
    // The columns depend on the page's inks, so the job start leaves an empty selection with 0
    // rows, and lookups find no mask until the page-start rebuild.
    if (perInk)
        return 0;
    // The order matters: the table gives the number of records, the records are needed to place
    // the transition rows, and the patterns are built from all of these.
    std::int32_t code = ICM_Alloc_CRPMTable(work, icm, mle, page);
    if (!code)
        code = ICM_Alloc_DisPOLMask(work, icm, mle);
    if (!code)
        code = ICM_SetInfo_FtransPOLMask(work, icm, mle);
    if (!code)
        code = ICM_Make_POLMaskPattern(work, icm, mle, nullptr);
    return code;
}

std::int32_t ICM_ReAlloc_POLMaskPattern(ICMS_POLMASK_WORK* work, const ICMS_RESOURCE* icm,
                                        MLE_INSTANCE_DEF* mle, const ICMS_POLMASK_PAGE* page)
{
    ICMS_POLMASK_WORK& w = *work;
    if (icm->mask_group_num <= 0)
        return 0;
    const bool layers = page && page->layers;
    const bool perInk = page && page->per_ink;
    if (w.reading_flag) {
        if (layers || !w.has_reading_table) {
            const std::int32_t code = ReadingTable(w, page ? page->group_num : 1, page ? page->head_num : 1);
            if (code)
                return code;
        }
        // Cells not reached below, such as those of groups past the page's number, must not keep
        // the previous page's shifts.
        std::fill(w.reading.table.begin(), w.reading.table.end(), 0);
        const std::int32_t inks = std::max<std::int16_t>(icm->ink_num, 1);
        for (std::int32_t g = 0; page && g < page->group_num && g < w.reading.columns; ++g) {
            for (std::int32_t k = 0; k < w.reading.rows; ++k) {
                std::uint8_t v = 0;
                if (icm->byte_table_5.empty()) {
                    std::int32_t j = icm->ink_num;
                    for (std::int32_t i = 0; i < icm->ink_num && j == icm->ink_num; ++i)
                        if (static_cast<std::size_t>(i) < icm->ink_code_table.size() && page->group_codes &&
                            icm->ink_code_table[static_cast<std::size_t>(i)] ==
                                page->group_codes[g * page->group_code_step])
                            j = i;
                    // unit_bytes holds rows of one byte per ink. With 4 inks and 8 bytes there are
                    // 2 rows; ink 1 of head 3 uses the last row and reads byte 1 + 4 * 1 = 5.
                    // Heads past the last row share it.
                    const std::int32_t e = std::max<std::int32_t>(icm->unit_byte_num / inks, 1);
                    const std::size_t at = static_cast<std::size_t>(j + inks * std::min(k, e - 1));
                    v = at < icm->unit_bytes.size() ? icm->unit_bytes[at] : 0;
                } else {
                    // With byte_table_5 the shift depends on the group's nozzle rank instead, so
                    // all heads of a group get the same value. The rank is limited to the table's
                    // ends.
                    const std::int32_t rank =
                        page->group_ink && mle
                            ? MLE_GetIndexNozzle(mle, page->group_ink[g * page->group_ink_step])
                            : 0;
                    const auto count = static_cast<std::int32_t>(icm->byte_table_5.size());
                    v = icm->byte_table_5[static_cast<std::size_t>(std::max(std::min(rank, count - 1), 0))];
                }
                w.reading.table[static_cast<std::size_t>(g + k * w.reading.columns)] = v;
            }
        }
    }
    // With neither per-ink columns nor transition passes, the selection and patterns from the job
    // start still hold, and only the reading table needed refreshing.
    if (!perInk && (!mle || MLE_GetFtransCalcPassNum(mle) == 0))
        return 0;
    std::int32_t code = ICM_Alloc_CRPMTable(work, icm, mle, page);
    if (code)
        return code;
    // The records are moved out before ICM_Alloc_DisPOLMask resets them, so that patterns already
    // built can be taken over. Whatever is not taken over is freed when old goes out of scope, and
    // mask pointers set for earlier lines must not be used after this.
    std::vector<ICMS_DIS_POL_MASK> old = std::move(w.records);
    w.records.clear();
    code = ICM_Alloc_DisPOLMask(work, icm, mle);
    if (!code)
        code = ICM_SetInfo_FtransPOLMask(work, icm, mle);
    if (!code)
        code = ICM_Make_POLMaskPattern(work, icm, mle, &old);
    return code;
}

// Everything returns to its default, including fixed masks and generated tables, so both job-start
// functions have to run again before the work is used for another job.
void ICM_Free_POLMaskWork(ICMS_POLMASK_WORK* work)
{
    *work = ICMS_POLMASK_WORK{};
}

} // namespace wl
