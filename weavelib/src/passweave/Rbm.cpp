// Ring storage, masking tables and the masking family, blank counts and flag-word searches of the
// raster buffer.
#include "Rbm.h"

#include "Platform.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace wl {
namespace {

constexpr std::int64_t kRingPad = 16;

// Masks n input bytes into L planes packed E-fold: E consecutive bytes (fewer at a start slot or at the
// tail) make one 16-bit value per plane; its high byte joins the current output byte, its low byte
// starts the next.
template <int E, int L>
void MaskLine(const std::uint8_t* in, std::int32_t n, std::uint8_t* dst, std::int32_t planeStride,
              const RBMS_MASKING_WORK& work)
{
    std::uint8_t* out[L];
    for (int p = 0; p < L; ++p) {
        out[p] = dst + static_cast<std::int64_t>(p) * planeStride;
        out[p][0] = 0;
    }
    const std::uint16_t* tables = work.tables;
    std::int32_t i = 0;
    int slot = work.start_slot;
    while (i < n) {
        const int take = static_cast<int>(std::min<std::int32_t>(E - slot, n - i));
        std::uint16_t v[L] = {};
        for (int t = 0; t < take; ++t) {
            const std::uint8_t k = in[i + t];
            for (int p = 0; p < L; ++p)
                v[p] = static_cast<std::uint16_t>(v[p] | tables[((p * E) + slot + t) * 256 + k]);
        }
        for (int p = 0; p < L; ++p) {
            out[p][0] = static_cast<std::uint8_t>(out[p][0] | (v[p] >> 8));
            out[p][1] = static_cast<std::uint8_t>(v[p] & 0xFF);
            ++out[p];
        }
        i += take;
        slot = 0;
    }
}

struct MaskingForm
{
    int repeat;
    int planes;
    RbmMaskingFunc func;
};

constexpr MaskingForm kForms[] = {
    {1, 1, MaskLine<1, 1>}, {1, 2, MaskLine<1, 2>}, {1, 4, MaskLine<1, 4>},
    {2, 2, MaskLine<2, 2>}, {2, 4, MaskLine<2, 4>}, {2, 8, MaskLine<2, 8>},
    {4, 4, MaskLine<4, 4>}, {8, 8, MaskLine<8, 8>}, {16, 16, MaskLine<16, 16>},
};

RbmMaskingFunc FindForm(int e, int l)
{
    for (const MaskingForm& f : kForms) {
        if (f.repeat == e && f.planes == l)
            return f.func;
    }
    return nullptr;
}

// The first line of [max(first, 0), end) at which stop(line, flags) holds, the flags 0 where the ring does
// not hold the line; end when none. In stretches of slots up to the ring's end: slot s of a stretch holds
// line s + shift where it holds a line of the stretch.
template <class Stop>
std::int64_t FirstLineWhere(const RBM_INSTANCE_DEF* rbm, std::int64_t first, std::int64_t end, Stop stop)
{
    const std::int64_t ring = rbm->ring_length;
    const std::int32_t* held = rbm->held;
    const std::uint32_t* flags = rbm->flags;
    std::int64_t line = std::max<std::int64_t>(first, 0);
    if (ring <= 0 || !held) {
        for (; line < end; ++line)
            if (stop(line, 0u))
                return line;
        return end;
    }
    for (std::int64_t slot = line % ring; line < end; slot = 0) {
        const std::int64_t stretch = std::min(end - line, ring - slot);
        const std::int64_t shift = line - slot;
        for (std::int64_t s = slot; s < slot + stretch; ++s)
            if (stop(s + shift, held[s] == s + shift ? flags[s] : 0u))
                return s + shift;
        line += stretch;
    }
    return end;
}

// Fills the l x e lookup tables for sub-byte offset q.
void BuildTables(RBM_INSTANCE_DEF* rbm, std::int32_t q)
{
    const int f = rbm->bits;
    const int l = rbm->planes;
    const int e = rbm->work.repeat;
    std::uint16_t* tables = rbm->work.tables;
    if (l == 1) {
        const int s = f * RBM_PlaneShift(q, e, 1, 0);
        for (int j = 0; j < e; ++j)
            for (int k = 0; k < 256; ++k)
                tables[j * 256 + k] = static_cast<std::uint16_t>(k << (8 - s));
        return;
    }
    const int pixelMask = f == 1 ? 0x80 : 0xC0;
    const int bitStep = f * l;     // input bits between two pixels of a plane
    const int outStep = f * l / e; // output bits between them
    for (int p = 0; p < l; ++p) {
        const int phase = (l + p - (q % l)) % l;
        const int s = f * RBM_PlaneShift(q, e, l, p);
        int b = f * phase;
        int o = 0;
        for (int j = 0; j < e; ++j) {
            std::uint16_t* table = tables + (p * e + j) * 256;
            if (b < 8 * j || b > 8 * j + 7) {
                std::fill(table, table + 256, std::uint16_t{0});
                continue;
            }
            int taken = 0;
            for (int k = 0; k < 256; ++k) {
                int value = 0;
                int n = 0;
                for (int pos = b % 8; pos < 8; pos += bitStep, ++n) {
                    const int pixel = ((k << pos) & 0xFF) & pixelMask;
                    value |= pixel >> (o + n * outStep);
                }
                table[k] = static_cast<std::uint16_t>(value << (8 - s));
                taken = n;
            }
            b += bitStep * taken;
            o += outStep * taken;
        }
    }
}

// Whether a ring of that many lines fits the buffer's geometry.
bool RingFits(const RBM_INSTANCE_DEF* rbm, std::int32_t lines)
{
    return lines >= 1 && std::int64_t{rbm->line_width} * lines * rbm->planes <= INT32_MAX;
}

// The ring's storage built for `lines` lines (RingFits), the old storage given back once the new is in (kept
// on failure): no line held, no slot cleared (ClearSlot clears a slot as a page first stores in it). The
// blank counts are left unset: a line's are set where it stores data, and read only there.
std::int32_t BuildRing(RBM_INSTANCE_DEF* rbm, std::int32_t lines)
{
    const QXF_COMMON& t = *rbm->common;
    const std::int64_t stride = std::int64_t{rbm->line_width} * lines;
    const std::int64_t counts = std::int64_t{rbm->planes} * lines;
    const std::int32_t inks = rbm->print_data->ink_num;
    std::uint8_t* rings[kRbmMaxInks] = {};
    std::int32_t* leading[kRbmMaxInks] = {};
    std::int32_t* trailing[kRbmMaxInks] = {};
    std::uint32_t* cleared[kRbmMaxInks] = {};
    std::uint32_t* flags = nullptr;
    std::int32_t* held = nullptr;
    std::int32_t code = 0;
    for (std::int32_t i = 0; i < inks && code == 0; ++i) {
        // A sub-byte block may reach one byte past its plane line.
        rings[i] = TableAlloc<std::uint8_t>(t, stride * rbm->planes + kRingPad);
        cleared[i] = rings[i] ? TableAlloc<std::uint32_t>(t, lines, true) : nullptr;
        if (cleared[i])
            t.IRAC_QXF_memset(rings[i] + stride * rbm->planes, 0, kRingPad);
        leading[i] = cleared[i] ? TableAlloc<std::int32_t>(t, counts) : nullptr;
        trailing[i] = leading[i] ? TableAlloc<std::int32_t>(t, counts) : nullptr;
        code = !cleared[i] ? RBM_ERR_RING : !trailing[i] ? RBM_ERR_BLANKS : 0;
    }
    if (code == 0) {
        flags = TableAlloc<std::uint32_t>(t, lines, true);
        held = flags ? TableAlloc<std::int32_t>(t, lines) : nullptr;
        code = held ? 0 : RBM_ERR_FLAGS;
    }
    // The storage given back: the new on failure, else the old.
    if (code == 0) {
        std::swap_ranges(rings, rings + kRbmMaxInks, rbm->rings);
        std::swap_ranges(leading, leading + kRbmMaxInks, rbm->leading);
        std::swap_ranges(trailing, trailing + kRbmMaxInks, rbm->trailing);
        std::swap_ranges(cleared, cleared + kRbmMaxInks, rbm->cleared);
        std::swap(flags, rbm->flags);
        std::swap(held, rbm->held);
        std::fill(rbm->held, rbm->held + lines, -1);
        rbm->ring_length = lines;
        rbm->plane_stride = static_cast<std::int32_t>(stride);
        // No slot is of the page in hand (the counts above start at 0).
        rbm->page = 1;
    }
    for (int i = 0; i < kRbmMaxInks; ++i) {
        t.IRAC_QXF_free(rings[i]);
        t.IRAC_QXF_free(cleared[i]);
        t.IRAC_QXF_free(leading[i]);
        t.IRAC_QXF_free(trailing[i]);
    }
    t.IRAC_QXF_free(flags);
    t.IRAC_QXF_free(held);
    return code;
}

// Ink j's plane lines at the slot read as a ring cleared at page start would: zeroed as the page first
// stores there, and with them the byte after each (a block of odd width may read it) where that is of a
// slot the page has not stored in yet.
// Called where the page has not (cleared[j][slot] is not the page's).
void ClearSlot(RBM_INSTANCE_DEF* rbm, int j, std::int32_t slot)
{
    std::uint32_t* cleared = rbm->cleared[j];
    cleared[slot] = rbm->page;
    const std::int64_t g = rbm->line_width;
    std::uint8_t* line = rbm->rings[j] + slot * g;
    // After the ring's last slot comes the next plane's first (after the last plane, the zero pad).
    const bool nextCleared = cleared[slot + 1 < rbm->ring_length ? slot + 1 : 0] == rbm->page;
    for (int p = 0; p < rbm->planes; ++p, line += rbm->plane_stride) {
        std::memset(line, 0, static_cast<std::size_t>(g));
        if (!nextCleared)
            line[g] = 0;
    }
}

} // namespace

std::int32_t RBM_Constructor(RBM_INSTANCE_DEF** out, const IRACS_PRINTDATA_INFO* printData,
                             std::int32_t ringLength, RSC_INSTANCE_DEF* resource, std::int32_t* lineWidth,
                             QXF_COMMON* common)
{
    if (!out)
        return RBM_ERR_INSTANCE;
    *out = nullptr;
    if (!common || !printData)
        return RBM_ERR_GEOMETRY;
    auto* rbm = TableAlloc<RBM_INSTANCE_DEF>(*common, 1, true);
    if (!rbm)
        return RBM_ERR_INSTANCE;
    rbm->common = common;
    rbm->print_data = printData;
    rbm->ring_length = ringLength;
    auto fail = [&](std::int32_t code) {
        RBM_Destructor(rbm);
        return code;
    };
    RBMS_RESOURCE* res = nullptr;
    if (std::int32_t code = RSC_GetRBMResourceData(resource, &res))
        return fail(code);
    if (!res)
        return fail(RBM_ERR_FORM);
    rbm->resource = res;
    const int f = res->bit_length;
    const int l = res->overlap_num;
    const int e = res->repeat_div > 0 ? res->repeat_base / res->repeat_div : 0;
    rbm->masking = (f == 1 || f == 2) ? FindForm(e, l) : nullptr;
    if (!rbm->masking)
        return fail(RBM_ERR_FORM);
    const std::int32_t inks = printData->ink_num;
    if (ringLength < 1 || printData->h_size < 1 || inks < 1 || inks > kRbmMaxInks)
        return fail(RBM_ERR_GEOMETRY);
    rbm->bits = f;
    rbm->planes = l;
    rbm->work.repeat = static_cast<std::int16_t>(e);
    rbm->work.alignment = f * f * e;
    const std::int64_t g = (std::int64_t{printData->h_size} + e * (f * f + 1) - 2) / e + 2;
    if (g * ringLength * l > INT32_MAX)
        return fail(RBM_ERR_GEOMETRY);
    rbm->line_width = static_cast<std::int32_t>(g);
    rbm->work.table_bytes = l * e * 512;
    rbm->work.tables = TableAlloc<std::uint16_t>(*common, std::int64_t{l} * e * 256, true);
    if (!rbm->work.tables)
        return fail(RBM_ERR_TABLES);
    if (std::int32_t code = BuildRing(rbm, ringLength))
        return fail(code);
    if (lineWidth)
        *lineWidth = rbm->line_width;
    *out = rbm;
    return 0;
}

void RBM_Destructor(RBM_INSTANCE_DEF* rbm)
{
    if (!rbm)
        return;
    QXF_COMMON* t = rbm->common;
    for (int i = 0; i < kRbmMaxInks; ++i) {
        t->IRAC_QXF_free(rbm->rings[i]);
        t->IRAC_QXF_free(rbm->leading[i]);
        t->IRAC_QXF_free(rbm->trailing[i]);
        t->IRAC_QXF_free(rbm->cleared[i]);
    }
    t->IRAC_QXF_free(rbm->work.tables);
    t->IRAC_QXF_free(rbm->flags);
    t->IRAC_QXF_free(rbm->held);
    t->IRAC_QXF_free(rbm);
}

std::int32_t RBM_Reserve(RBM_INSTANCE_DEF* rbm, std::int32_t ringLength)
{
    if (ringLength <= rbm->ring_length)
        return 0;
    return RingFits(rbm, ringLength) ? BuildRing(rbm, ringLength) : RBM_ERR_GEOMETRY;
}

std::int32_t RBM_StartPage(RBM_INSTANCE_DEF* rbm, std::int32_t origin, std::int8_t selectInks,
                           std::int32_t selectMask, std::int32_t colourMask, std::int32_t monoRun,
                           std::int32_t* subPixel)
{
    const int f = rbm->bits;
    const int e = rbm->work.repeat;
    origin = std::max(origin, 0);
    const std::int32_t x1 = origin % (rbm->work.alignment * 8 / f);
    const std::int32_t q = x1 % (8 / f);
    rbm->work.left_offset = origin - x1;
    rbm->work.sub_byte = q != 0 ? 1 : 0;
    rbm->origin_bytes = f * x1 / 8;
    rbm->work.origin_bytes_e = rbm->origin_bytes / e;
    rbm->work.start_slot = rbm->origin_bytes % e;
    BuildTables(rbm, q);
    rbm->select_inks = selectInks;
    rbm->select_mask = selectMask;
    rbm->colour_mask = colourMask;
    rbm->mono_run = monoRun;
    // A new page: its slots are cleared as it stores in them (ClearSlot). After the count's last value
    // every slot's mark is set back, so that none is taken for this page's.
    if (++rbm->page == 0) {
        for (std::int32_t i = 0; i < rbm->print_data->ink_num; ++i)
            std::fill(rbm->cleared[i], rbm->cleared[i] + rbm->ring_length, 0u);
        rbm->page = 1;
    }
    std::fill(rbm->flags, rbm->flags + rbm->ring_length, 0u);
    std::fill(rbm->held, rbm->held + rbm->ring_length, -1);
    if (subPixel)
        *subPixel = q;
    return 0;
}

std::int32_t RBM_SetRasterdata(RBM_INSTANCE_DEF* rbm, std::int32_t line, std::int32_t inkOffset,
                               const std::uint8_t* data, std::int32_t* flagWord)
{
    if (line < 0 || !data)
        return RBM_ERR_NOT_HELD;
    const QXF_COMMON& t = *rbm->common;
    const std::int32_t slot = line % rbm->ring_length;
    const std::int32_t h = rbm->print_data->h_size;
    const std::int32_t g = rbm->line_width;
    const int e = rbm->work.repeat;
    std::uint32_t flags = 0;
    rbm->held[slot] = line;
    int j = 0;
    for (std::int32_t i = 0; i < rbm->print_data->ink_num; ++i) {
        if (rbm->select_inks && !(rbm->select_mask & (1 << i)))
            continue;
        const std::uint8_t* input = data + static_cast<std::int64_t>(i) * inkOffset;
        const std::int32_t z = t.IRAC_QXF_memsearch(input, h);
        if (z < h) {
            flags |= 1u << j;
            if (rbm->cleared[j][slot] != rbm->page)
                ClearSlot(rbm, j, slot);
            std::uint8_t* dst = rbm->rings[j] + static_cast<std::int64_t>(slot) * g;
            rbm->masking(input, h, dst + rbm->work.origin_bytes_e, rbm->plane_stride, rbm->work);
            for (int p = 0; p < rbm->planes; ++p) {
                const std::uint8_t* plane = dst + static_cast<std::int64_t>(p) * rbm->plane_stride;
                const std::int32_t from = z / e + rbm->work.origin_bytes_e;
                const std::int32_t at = p * rbm->ring_length + slot;
                rbm->leading[j][at] = from + t.IRAC_QXF_memsearch(plane + from, g - from);
                rbm->trailing[j][at] = t.IRAC_QXF_memrsearch(plane, g);
            }
        }
        ++j;
    }
    rbm->flags[slot] = flags;
    if (flagWord)
        *flagWord = static_cast<std::int32_t>(flags);
    return 0;
}

std::int32_t RBM_SetBlankRasterdata(RBM_INSTANCE_DEF* rbm, std::int32_t line)
{
    if (line < 0)
        return RBM_ERR_NOT_HELD;
    const std::int32_t slot = line % rbm->ring_length;
    rbm->flags[slot] = 0;
    rbm->held[slot] = line;
    return 0;
}

std::int32_t RBM_GetRasterdata(const RBM_INSTANCE_DEF* rbm, std::int32_t line, std::int16_t ink,
                               std::int16_t plane, const std::uint8_t** out)
{
    *out = nullptr;
    const std::int32_t slot = RBM_HeldSlot(rbm, line);
    if (slot < 0 || ink < 0 || ink >= kRbmMaxInks || plane < 0 || plane >= rbm->planes)
        return RBM_ERR_NOT_HELD;
    if (rbm->flags[slot] & (1u << ink))
        *out = rbm->rings[ink] + static_cast<std::int64_t>(plane) * rbm->plane_stride +
               static_cast<std::int64_t>(slot) * rbm->line_width;
    return 0;
}

std::int32_t RBM_SearchNextRaster(const RBM_INSTANCE_DEF* rbm, std::int32_t first, std::int32_t count)
{
    const std::int64_t end = std::int64_t{first} + std::max(count, 0);
    const std::int64_t n =
        FirstLineWhere(rbm, first, end, [](std::int64_t, std::uint32_t f) { return f != 0; });
    return n < end ? static_cast<std::int32_t>(n) : -1;
}

std::int32_t RBM_SearchNextColorRaster(const RBM_INSTANCE_DEF* rbm, std::int32_t first, std::int32_t count)
{
    const std::int64_t end = std::int64_t{first} + count;
    const auto colour = static_cast<std::uint32_t>(rbm->colour_mask);
    const std::int64_t n = FirstLineWhere(
        rbm, first, end, [colour](std::int64_t, std::uint32_t f) { return (f & colour) != 0; });
    return n < end ? static_cast<std::int32_t>(n) : -1;
}

std::int32_t RBM_SearchNextMonoRaster(const RBM_INSTANCE_DEF* rbm, std::int32_t first, std::int32_t count)
{
    const std::int64_t end = std::int64_t{first} + count;
    const auto colour = static_cast<std::uint32_t>(rbm->colour_mask);
    const std::int64_t run = rbm->mono_run;
    // The run of lines without colour so far starts here.
    std::int64_t runStart = std::max(first, 0);
    const std::int64_t n = FirstLineWhere(rbm, first, end, [&](std::int64_t line, std::uint32_t f) {
        if (f & colour) {
            runStart = line + 1;
            return false;
        }
        return line - runStart + 1 >= run;
    });
    return n < end ? static_cast<std::int32_t>(runStart) : -1;
}

std::int32_t RBM_CountBlankRaster(const RBM_INSTANCE_DEF* rbm, std::int32_t first, std::int32_t count,
                                  std::int16_t ink)
{
    const std::uint32_t bit = 1u << (ink & 31);
    const std::int64_t end = std::int64_t{first} + std::max(count, 0);
    // A line below 0 is not held: blank.
    const std::int64_t n =
        FirstLineWhere(rbm, first, end, [bit](std::int64_t, std::uint32_t f) { return (f & bit) != 0; });
    return static_cast<std::int32_t>(n - first);
}

std::int32_t RBM_GetLeftOffset(const RBM_INSTANCE_DEF* rbm)
{
    return rbm->work.left_offset;
}

std::int32_t RBM_GetRepeatNum(const RBM_INSTANCE_DEF* rbm)
{
    return rbm->work.repeat;
}

std::int32_t RBM_CalcRasterTop(const RBM_INSTANCE_DEF* rbm, std::int32_t leading)
{
    const std::int64_t v = std::int64_t{leading} * rbm->work.repeat;
    return static_cast<std::int32_t>(v - v % rbm->work.alignment);
}

std::int32_t RBM_CalcRasterGraphicsWidth(const RBM_INSTANCE_DEF* rbm, std::int32_t top, std::int32_t trailing,
                                         std::int32_t* start, std::int32_t* width)
{
    *start = top / rbm->work.repeat;
    *width = rbm->line_width + rbm->work.sub_byte - trailing - *start;
    return *width < 0 ? RBM_ERR_WIDTH : 0;
}

} // namespace wl
