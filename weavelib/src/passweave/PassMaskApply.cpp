// Pass masks per nozzle line: reading positions, the choice of masks for a nozzle and the masking
// of a line, word-wise once the mask position is aligned.
#include "PassMask.h"

#include <algorithm>
#include <cstring>

namespace wl {
namespace {

// The table is stored head by head, columns bytes per head: with 4 columns, group 2 of head 1 is
// byte 6. An index outside the table gives 0, which adds no shift to the reading position.
std::uint8_t ReadingByte(const ICMS_POLMASK_READINGPOSITION& r, std::int32_t group, std::int32_t row)
{
    if (group < 0 || row < 0 || group >= r.columns || row >= r.rows)
        return 0;
    const std::size_t at = static_cast<std::size_t>(group + row * r.columns);
    return at < r.table.size() ? r.table[at] : 0;
}

// The selected entry and its record, or null when the lookup has none (unmasked).
struct Selected
{
    const ICMS_ENTRY* entry = nullptr;
    const ICMS_DIS_POL_MASK* record = nullptr;
};

// Goes from mask group and ink column to a table value, from there to a record, and from the
// record to the resource entry. The column wraps at the table's width, so a table of one column
// serves every ink.
Selected Select(const ICMS_POLMASK_WORK& w, const ICMS_RESOURCE& icm, std::int32_t row, std::int32_t column)
{
    Selected s;
    const ICMS_CRPM_INFO* t = w.selection.get();
    if (!t || row < 0 || row >= t->rows || t->columns <= 0 || column < 0)
        return s;
    const std::int16_t e = t->table[static_cast<std::size_t>(row * t->columns + column % t->columns)];
    if (e < 0 || e >= w.record_num)
        return s;
    const ICMS_DIS_POL_MASK& rec = w.records[static_cast<std::size_t>(e)];
    // A record made for a transition has an index past the resource's entries, so its own entry
    // field names the entry it comes from. A free record (-1) falls back to its index: it has no
    // pattern, but the entry's flags can still choose a fixed mask.
    const std::int16_t entry = rec.entry >= 0 ? rec.entry : e;
    if (entry < 0 || entry >= icm.entry_num)
        return s;
    s.entry = &icm.entries[static_cast<std::size_t>(entry)];
    s.record = &rec;
    return s;
}

// A record that was never built still has height -1 and fails here. The size test covers one row
// group, which is why PatternMask limits the group number itself.
bool Built(const ICMS_DIS_POL_MASK* r, bool b)
{
    return r && r->height > 0 && r->width > 0 &&
           (b ? r->b.size() : r->a.size()) >= static_cast<std::size_t>(r->group_size) &&
           !(b ? r->b.empty() : r->a.empty());
}

// Row divisor of split heads whose nozzle row table is of kind 2.
std::int32_t RowDivisor(const ICMS_RESOURCE& icm)
{
    if ((icm.source_flags & 0x200) && icm.has_nozzle_row_table && icm.nozzle_row_table.kind == 2 &&
        icm.nozzle_row_table.row_count > 0)
        return icm.nozzle_row_table.row_count;
    return 1;
}

struct Mask
{
    const std::uint8_t* bytes = nullptr;
    std::int32_t width = 0;
    std::int16_t start = 0;
};

// A pattern row: row within the pattern (plus the ink's row group for the level kinds) and start.
Mask PatternMask(const ICMS_POLMASK_WORK& w, const ICMS_RESOURCE& icm, const Selected& s, bool b,
                 std::int64_t row, std::int32_t readingOffset, std::int32_t x, std::int32_t repeat)
{
    Mask m;
    const ICMS_DIS_POL_MASK& r = *s.record;
    // The division comes before the wrap, so neighbouring nozzle rows of split heads share a
    // pattern row: with a row_count of 2, rows 6 and 7 both read row 3.
    row /= RowDivisor(icm);
    // Adding the height before the second modulo brings negative rows into range: -1 at height 8
    // becomes 7.
    row = ((row % r.height) + r.height) % r.height;
    // Level patterns hold one block of height rows per row group. With height 8, mask_row 2 and
    // row 3 the row read is 2 * 8 + 3 = 19. The group is limited to the last one present, so the
    // pointer stays inside the pattern.
    if (s.entry->flags & ICM_MASK_LEVEL) {
        const std::int64_t groups =
            static_cast<std::int64_t>(r.a.size()) / std::max<std::int32_t>(r.group_size, 1);
        row += std::min<std::int64_t>(std::max<std::int16_t>(w.mask_row, 0),
                                      std::max<std::int64_t>(groups - 1, 0)) *
               r.height;
    }
    m.bytes = (b ? r.b.data() : r.a.data()) + row * r.width;
    m.width = r.width;
    // x counts bytes of the repeated raster buffer, so it is divided by the repeat before the
    // offset is added. Offset 12, x 120, repeat 2 and width 64 give 12 + 60 = 72, which wraps to
    // start 8.
    const std::int64_t start = readingOffset + x / std::max(repeat, 1);
    m.start = static_cast<std::int16_t>(((start % r.width) + r.width) % r.width);
    return m;
}

// The result points into fixed_a or fixed_b, so those vectors must not be resized while a line
// still uses the mask. A plane past the last one uses the last one. The start is 0 whatever x is,
// as ICM_ShiftPOLMaskPattern has already rotated the word for the page origin.
Mask FixedMask(const ICMS_POLMASK_WORK& w, bool b, std::int32_t plane)
{
    Mask m;
    const std::vector<std::uint32_t>& words = b ? w.fixed_b : w.fixed_a;
    if (w.fixed_kind != 1 || words.empty())
        return m;
    const auto i = static_cast<std::size_t>(
        std::min<std::int64_t>(std::max(plane, 0), static_cast<std::int64_t>(words.size()) - 1));
    m.bytes = reinterpret_cast<const std::uint8_t*>(&words[i]);
    m.width = 4;
    m.start = 0;
    return m;
}

void SetFirst(ICMS_POLMASK_WORK& w, const Mask& m)
{
    w.first_mask = m.bytes;
    w.first_width = m.width;
    w.first_start = m.start;
}

void SetSecond(ICMS_POLMASK_WORK& w, const Mask& m)
{
    w.second_mask = m.bytes;
    w.second_width = m.width;
    w.second_start = m.start;
}

// A raster's first part (mask A) is printed by the pass whose first POL pass number is the second one of
// the pass that prints its second part (mask B): the B side reads at the second pass number, so both
// parts of a raster read their patterns from one start.
std::int32_t ReadingOffset(const ICMS_POLMASK_WORK& w, std::uint16_t flags, bool second)
{
    // The pass bit is tested first and wins if an entry carries both reading bits.
    if (flags & ICM_MASK_READ_PASS)
        return second ? w.reading.second_pass : w.reading.first_pass;
    if (flags & ICM_MASK_READ_FIXED)
        return second ? w.reading.second_fixed : w.reading.first_fixed;
    return 0;
}

// out[j] &= mask[(start + j) mod width], word-wise once the mask position is aligned.
void AndMask(std::uint8_t* out, std::int32_t n, const std::uint8_t* mask, std::int32_t width,
             std::int32_t start)
{
    if (!mask || width <= 0) {
        return;
    }
    // A negative start is brought into 0..width-1, so the loops need to test only for reaching the
    // end of the row.
    std::int32_t pos = ((start % width) + width) % width;
    std::int32_t j = 0;
    if (width % 4 != 0) {
        // Rows not made of whole words are read byte by byte, wrapping at their width.
        for (; j < n; ++j) {
            out[j] &= mask[pos];
            if (++pos == width)
                pos = 0;
        }
        return;
    }
    // Single bytes are masked until pos is a multiple of 4. As the width is one too, a word then
    // never crosses the row's end and pos meets width exactly. Start 6 takes two single bytes and
    // reads words from byte 8.
    for (; j < n && pos % 4 != 0; ++j) {
        out[j] &= mask[pos];
        if (++pos == width)
            pos = 0;
    }
    for (; j + 4 <= n; j += 4) {
        std::uint32_t a = 0, m = 0;
        // memcpy is used because only the mask position is aligned here; out + j may lie at any
        // address.
        std::memcpy(&a, out + j, 4);
        std::memcpy(&m, mask + pos, 4);
        a &= m;
        std::memcpy(out + j, &a, 4);
        pos += 4;
        if (pos == width)
            pos = 0;
    }
    // At most three bytes are left over.
    for (; j < n; ++j) {
        out[j] &= mask[pos];
        if (++pos == width)
            pos = 0;
    }
}

} // namespace

void ICM_AndMask(std::uint8_t* out, std::int32_t n, const std::uint8_t* mask, std::int32_t width,
                 std::int32_t start)
{
    AndMask(out, n, mask, width, start);
}

void ICM_CopyMask(std::uint8_t* out, std::int32_t n, const std::uint8_t* mask, std::int32_t width,
                  std::int32_t start)
{
    if (n <= 0)
        return;
    // Bytes all set stand for no mask, since ANDing with them changes nothing.
    if (!mask || width <= 0) {
        std::memset(out, 0xFF, static_cast<std::size_t>(n));
        return;
    }
    std::int32_t pos = ((start % width) + width) % width;
    // The index wraps with & 3, so start 2 yields mask bytes 2, 3, 0, 1.
    if (width == 4 && n == 4) { // a fixed word over its own period
        for (std::int32_t j = 0; j < 4; ++j)
            out[j] = mask[(pos + j) & 3];
        return;
    }
    // The row from the start to its end, then whole rows from its first byte.
    for (std::int32_t j = 0; j < n;) {
        // Only the first run can begin inside the row. Width 64, start 60 and n 100 give runs of
        // 4, 64 and 32 bytes.
        const std::int32_t run = std::min(width - pos, n - j);
        std::memcpy(out + j, mask + pos, static_cast<std::size_t>(run));
        j += run;
        pos = 0;
    }
}

std::int32_t ICM_GetReadingPosition(const std::uint8_t* permutation, std::int32_t length,
                                    const ICMS_POLMASK_READINGPOSITION* reading, std::int16_t group,
                                    std::int16_t row, std::int32_t pass)
{
    if (!permutation || length <= 0)
        return 0;
    std::int64_t p = pass;
    // Pass -1 of a permutation of 32 becomes 31, its last element.
    if (p < 0)
        p = length + p % length;
    const std::int64_t t = reading ? ReadingByte(*reading, group, row) : 0;
    // The factor 4 turns an element into bytes, so a reading offset is always whole words. With
    // the generated permutation, pass -1 and table byte 3 give (31 + 3) % 32 = 2, element 12 and
    // offset 48. The result may exceed the pattern width; PatternMask wraps it.
    return permutation[static_cast<std::size_t>((p + t) % length)] * 4;
}

// Call this for the line's group and head before the mask choice, which only reads the offsets
// stored here. They depend on the current pass held by mle, so they must be set again when the
// pass changes. Without a reading table they keep their values.
void ICM_SetReadingPositionPOLMaskInfo(ICMS_POLMASK_WORK* work, MLE_INSTANCE_DEF* mle, std::int16_t group,
                                       std::int16_t row)
{
    ICMS_POLMASK_WORK& w = *work;
    if (!w.has_reading_table || !mle)
        return;
    const std::vector<std::uint8_t>& perm = w.permutation;
    const std::uint8_t* p = perm.empty() ? nullptr : perm.data();
    const auto len = static_cast<std::int32_t>(perm.size());
    std::int32_t first = -1, second = -1;
    MLE_GetPOLPassNo(mle, &first, &second);
    w.reading.first_pass =
        static_cast<std::int16_t>(ICM_GetReadingPosition(p, len, &w.reading, group, row, first));
    w.reading.second_pass =
        static_cast<std::int16_t>(ICM_GetReadingPosition(p, len, &w.reading, group, row, second));
    const std::uint8_t t = ReadingByte(w.reading, group, row);
    // The fixed offset ignores the pass number: the table byte alone picks the permutation
    // element, and both masks share it.
    w.reading.first_fixed =
        static_cast<std::int16_t>(len > 0 ? perm[static_cast<std::size_t>(t % len)] * 4 : 0);
    w.reading.second_fixed = w.reading.first_fixed;
}

std::uint8_t ICM_SetMaskInfo(ICMS_POLMASK_WORK* work, const ICMS_RESOURCE* icm, const MLES_NOZZLE_INFO* info,
                             std::int32_t i, std::int16_t column, std::int32_t x, std::int32_t plane,
                             std::int32_t repeat)
{
    ICMS_POLMASK_WORK& w = *work;
    // Both masks are cleared for each nozzle because ICM_SetMaskInfo_ol looks at first_mask to
    // decide whether its own mask comes first or second.
    w.first_mask = w.second_mask = nullptr;
    w.first_width = w.second_width = 0;
    w.masking = ICM_MASKING_NONE;
    if (!info || !info->state || i < 0 || i >= info->end - info->first)
        return w.masking;
    // Only the low seven bits of the state choose the case; kind 1 prints unmasked.
    const int kind = info->state[i] & 0x7F;
    if (kind == 1)
        return w.masking;
    // Without a pol list the row is -1, so nothing is selected and F is 0. Kinds 2 and 3 then stay
    // unmasked, while kinds 5 to 7 still take a fixed mask.
    const Selected s = Select(w, *icm, info->pol ? info->pol[i] : -1, column);
    const std::uint16_t F = s.entry ? s.entry->flags : 0;
    const bool side = info->parity != 0;
    Mask m;
    bool b = false;
    bool pattern = false;
    // The odd kinds 3 and 7 take the B side. For kinds 2 and 3 an entry with bit 0x10 picks the
    // fixed side by the line's parity, one with 0x20 by the kind. Kinds 6 and 7 test 0x4F, which
    // leaves out the bitmap bit, so a bitmap entry gets the fixed mask there.
    switch (kind) {
    case 2:
    case 3:
        b = kind == 3;
        if (F & ICM_MASK_PATTERN)
            pattern = true;
        else if (F & 0x10)
            m = FixedMask(w, side, plane);
        else if (F & 0x20)
            m = FixedMask(w, b, plane);
        break;
    case 5:
        m = FixedMask(w, info->value_1 != info->value_2, plane);
        break;
    case 6:
    case 7:
        b = kind == 7;
        if (F & 0x4F)
            pattern = true;
        else
            m = FixedMask(w, b, plane);
        break;
    default:
        break;
    }
    // If the pattern was not built, m stays empty and the nozzle is left unmasked.
    if (pattern && Built(s.record, b)) {
        std::int64_t row = info->index ? info->index[i] : 0;
        // On the B side of a bitmap the row moves on by the pattern height less head_value: height
        // 16, head_value 12 and index 3 read row 7.
        if ((F & ICM_MASK_BITMAP) && kind == 3 && s.record->height - info->head_value > 0)
            row += s.record->height - info->head_value;
        m = PatternMask(w, *icm, s, b, row, ReadingOffset(w, F, b), x, repeat);
    }
    if (m.bytes) {
        SetFirst(w, m);
        w.masking = ICM_MASKING_POL;
    }
    return w.masking;
}

// Relies on the masks ICM_SetMaskInfo has just set for the same nozzle and adds the overlap's mask
// to them. Where no range or no mask applies, the earlier choice stands.
std::uint8_t ICM_SetMaskInfo_ol(ICMS_POLMASK_WORK* work, const ICMS_RESOURCE* icm,
                                const MLES_NOZZLE_INFO* info, std::int32_t i, std::int16_t column,
                                std::int32_t x, std::int32_t plane, std::int32_t repeat)
{
    ICMS_POLMASK_WORK& w = *work;
    if (!info)
        return w.masking;
    const std::int32_t n = info->first + i;
    const MLES_OVERLAP_INFO* range = nullptr;
    bool b = false;
    // Ranges are half-open in head nozzle numbers, hence n = first + i. The upper range reads
    // pattern A and the lower one B; a nozzle in both counts as upper.
    if (info->upper.pol && n >= info->upper.start && n < info->upper.end) {
        range = &info->upper;
    } else if (info->lower.pol && n >= info->lower.start && n < info->lower.end) {
        range = &info->lower;
        b = true;
    }
    if (!range)
        return w.masking;
    const std::int32_t inside = n - range->start;
    const Selected s = Select(w, *icm, range->pol[inside], column);
    if (!s.entry)
        return w.masking;
    Mask m;
    if ((s.entry->flags & ICM_MASK_PATTERN) && Built(s.record, b)) {
        // Unlike ReadingOffset, this uses the first pass's offsets for both sides.
        const std::int32_t offset = (s.entry->flags & ICM_MASK_READ_PASS)    ? w.reading.first_pass
                                    : (s.entry->flags & ICM_MASK_READ_FIXED) ? w.reading.first_fixed
                                                                             : 0;
        // The pattern row is the nozzle's distance from the start of the range, not its index in
        // the line.
        m = PatternMask(w, *icm, s, b, inside, offset, x, repeat);
    } else if (s.entry->flags & ICM_MASK_FIXED) {
        m = FixedMask(w, b, plane);
    }
    if (!m.bytes)
        return w.masking;
    // With a mask already set, the line is ANDed with both, so a dot prints only where both allow
    // it: F0 and CC leave C0.
    if (w.first_mask) {
        SetSecond(w, m);
        w.masking = ICM_MASKING_POLPOL;
    } else {
        SetFirst(w, m);
        w.masking = ICM_MASKING_POL;
    }
    return w.masking;
}

void ICM_Masking_RasterData_pol(const std::uint8_t* src, std::int32_t n, const ICMS_POLMASK_WORK* work,
                                std::uint8_t* out)
{
    if (n <= 0)
        return;
    // Masking in place is allowed, and memmove also copes with buffers that partly overlap.
    if (out != src)
        std::memmove(out, src, static_cast<std::size_t>(n));
    AndMask(out, n, work->first_mask, work->first_width, work->first_start);
}

void ICM_Masking_RasterData_polpol(const std::uint8_t* src, std::int32_t n, const ICMS_POLMASK_WORK* work,
                                   std::uint8_t* out)
{
    // The first mask is applied during the copy and the second on the result, so src is read only
    // once.
    ICM_Masking_RasterData_pol(src, n, work, out);
    if (n > 0)
        AndMask(out, n, work->second_mask, work->second_width, work->second_start);
}

void ICM_Masking_RasterData_similar4color1(const std::uint8_t*, std::int32_t, const ICMS_POLMASK_WORK*,
                                           std::uint8_t*)
{
}

void ICM_Masking_RasterData_similar4color2(const std::uint8_t*, std::int32_t, const ICMS_POLMASK_WORK*,
                                           std::uint8_t*)
{
}

void ICM_Masking_RasterData_similar4color3(const std::uint8_t*, std::int32_t, const ICMS_POLMASK_WORK*,
                                           std::uint8_t*)
{
}

} // namespace wl
