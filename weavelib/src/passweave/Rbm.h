// The raster buffer of the pass-weave engine: a ring of the page's latest lines per ink, each line
// stored shifted to the page's aligned origin and split into one packed plane per overlap pass, with
// per-line data flags and per-plane blank counts.
#pragma once

#include "Irac.h"
#include "resource/Rsc.h"

#include <cstdint>

namespace wl {

enum : std::int32_t {
    RBM_ERR_INSTANCE = 401,
    RBM_ERR_RING = 402,
    RBM_ERR_FLAGS = 403,
    RBM_ERR_BLANKS = 404,
    RBM_ERR_TABLES = 405,
    RBM_ERR_FORM = 406,
    RBM_ERR_WIDTH = 407,
    // A line read back that the ring no longer (or not yet) holds.
    RBM_ERR_NOT_HELD = 408,
    // A ring length, line size, bit length or ink count the buffer cannot hold.
    RBM_ERR_GEOMETRY = 409,
};

constexpr int kRbmMaxInks = 32;

// What the masking operations read: the page origin and the lookup tables.
struct RBMS_MASKING_WORK
{
    std::int32_t left_offset;    // aligned origin, pixels
    std::int32_t alignment;      // bytes, f x f x e
    std::int16_t repeat;         // e
    std::int32_t origin_bytes_e; // origin bytes / e
    std::int32_t start_slot;     // origin bytes mod e
    std::int32_t sub_byte;       // 1 when the origin is not on a byte boundary
    std::int32_t table_bytes;
    std::uint16_t* tables; // (plane x e + slot) x 256 entries
};

// One member of the masking family: masks and packs n input bytes into the planes of dst.
typedef void (*RbmMaskingFunc)(const std::uint8_t* in, std::int32_t n, std::uint8_t* dst,
                               std::int32_t planeStride, const RBMS_MASKING_WORK& work);

struct RBM_INSTANCE_DEF
{
    QXF_COMMON* common;
    const IRACS_PRINTDATA_INFO* print_data;
    std::int32_t* leading[kRbmMaxInks]; // plane x ring length + slot
    std::int32_t* trailing[kRbmMaxInks];
    std::int32_t ring_length;
    std::int32_t origin_bytes;
    std::uint32_t* flags; // per slot: bit j when stored ink j has data
    std::int32_t* held;   // per slot: the page line stored there, -1 none (null: no storage yet)
    std::int32_t colour_mask;
    std::int8_t select_inks;
    std::int32_t select_mask;
    std::int32_t mono_run;
    std::int32_t line_width; // g
    std::uint8_t* rings[kRbmMaxInks];
    std::uint32_t* cleared[kRbmMaxInks]; // per slot: the page that cleared the ink's plane lines there
    std::uint32_t page;                  // the page in hand (its count, from 1)
    std::int32_t plane_stride;
    RBMS_MASKING_WORK work;
    RBMS_RESOURCE* resource;
    RbmMaskingFunc masking;
    std::int32_t planes; // l
    std::int32_t bits;   // f
};

std::int32_t RBM_Constructor(RBM_INSTANCE_DEF** out, const IRACS_PRINTDATA_INFO* printData,
                             std::int32_t ringLength, RSC_INSTANCE_DEF* resource, std::int32_t* lineWidth,
                             QXF_COMMON* common);
void RBM_Destructor(RBM_INSTANCE_DEF* rbm);
// The ring holds ringLength lines at least: storage that holds them is kept as it is, else it is built for
// that many (none held; the storage before kept on failure). 0 or a code.
std::int32_t RBM_Reserve(RBM_INSTANCE_DEF* rbm, std::int32_t ringLength);
// Sets the page origin, selections and masks, rebuilds the tables and forgets every line; the rings read as
// cleared (each slot cleared as the page first stores in it); returns 0 and the origin's pixel offset inside
// its byte.
std::int32_t RBM_StartPage(RBM_INSTANCE_DEF* rbm, std::int32_t origin, std::int8_t selectInks,
                           std::int32_t selectMask, std::int32_t colourMask, std::int32_t monoRun,
                           std::int32_t* subPixel);
std::int32_t RBM_SetRasterdata(RBM_INSTANCE_DEF* rbm, std::int32_t line, std::int32_t inkOffset,
                               const std::uint8_t* data, std::int32_t* flagWord);
std::int32_t RBM_SetBlankRasterdata(RBM_INSTANCE_DEF* rbm, std::int32_t line);
// The stored plane line (null when the ink has no data there); 408 when the line is not held.
std::int32_t RBM_GetRasterdata(const RBM_INSTANCE_DEF* rbm, std::int32_t line, std::int16_t ink,
                               std::int16_t plane, const std::uint8_t** out);
// *printed 0 when the ink has no data on the line (blank outputs untouched), else the blank counts and
// *printed 1 when the leading blank is below the line width; 408 when the line is not held.
// Inline: the step checks ask it for every raster, ink and plane they judge.
inline std::int32_t RBM_GetSpacesize(const RBM_INSTANCE_DEF* rbm, std::int32_t line, std::int16_t ink,
                                     std::int16_t plane, std::int32_t* leading, std::int32_t* trailing,
                                     std::int32_t* printed)
{
    *printed = 0;
    const std::int32_t slot = line < 0 ? -1 : line % rbm->ring_length;
    if (slot < 0 || rbm->held[slot] != line || ink < 0 || ink >= kRbmMaxInks || plane < 0 ||
        plane >= rbm->planes)
        return RBM_ERR_NOT_HELD;
    if (!(rbm->flags[slot] & (1u << ink)))
        return 0;
    const std::int32_t at = plane * rbm->ring_length + slot;
    *leading = rbm->leading[ink][at];
    *trailing = rbm->trailing[ink][at];
    *printed = *leading < rbm->line_width ? 1 : 0;
    return 0;
}
// The ring slot holding the line, -1 when the ring does not hold it.
inline std::int32_t RBM_HeldSlot(const RBM_INSTANCE_DEF* rbm, std::int32_t line)
{
    const std::int32_t slot = line < 0 ? -1 : line % rbm->ring_length;
    return slot >= 0 && rbm->held[slot] == line ? slot : -1;
}
// RBM_GetSpacesize's *printed for the line a slot holds (the ink and plane within the buffer's).
inline bool RBM_SlotPrinted(const RBM_INSTANCE_DEF* rbm, std::int32_t slot, std::int16_t ink,
                            std::int16_t plane)
{
    return (rbm->flags[slot] >> ink & 1u) &&
           rbm->leading[ink][plane * rbm->ring_length + slot] < rbm->line_width;
}
// Whether the ring holds every line of [first, last] and the ink has no data on any of them (every plane
// blank there, as RBM_GetSpacesize answers it).
inline bool RBM_InkBlank(const RBM_INSTANCE_DEF* rbm, std::int16_t ink, std::int16_t plane,
                         std::int32_t first, std::int32_t last)
{
    if (first < 0 || last < first || std::int64_t{last} - first >= rbm->ring_length || ink < 0 ||
        ink >= kRbmMaxInks || plane < 0 || plane >= rbm->planes)
        return false;
    const std::uint32_t bit = 1u << ink;
    const std::int32_t* held = rbm->held;
    const std::uint32_t* flags = rbm->flags;
    // The first line apart (most ranges a pass's runs ask of are short and end at it), then slot s holds
    // line s + shift up to the ring's end, and (the lines fewer than the ring's) from slot 0 on with the
    // shift a ring further.
    const std::int32_t slot = first % rbm->ring_length;
    if (held[slot] != first || (flags[slot] & bit))
        return false;
    std::int32_t shift = first - slot;
    const bool wraps = last - shift >= rbm->ring_length;
    for (std::int32_t s = slot + 1, stop = wraps ? rbm->ring_length : last - shift + 1; s < stop; ++s)
        if (held[s] != s + shift || (flags[s] & bit))
            return false;
    if (wraps) {
        shift += rbm->ring_length;
        for (std::int32_t s = 0; s <= last - shift; ++s)
            if (held[s] != s + shift || (flags[s] & bit))
                return false;
    }
    return true;
}
// RBM_InkBlank for several inks over the same lines, each line read once: the lines [first, last] read so
// far (up to next), their flag words or-ed, and whether one of them is not held (gap).
struct RBM_LINES_SCAN
{
    std::int32_t first = 0, last = -1, next = 0;
    std::uint32_t flags = 0;
    bool gap = false;
};
// RBM_InkBlank, reading on from where the scan of the same lines stopped (another scan of other lines
// starts afresh); the ring must not change between the calls of one scan.
inline bool RBM_ScanInkBlank(const RBM_INSTANCE_DEF* rbm, RBM_LINES_SCAN& scan, std::int16_t ink,
                             std::int16_t plane, std::int32_t first, std::int32_t last)
{
    if (first < 0 || last < first || std::int64_t{last} - first >= rbm->ring_length || ink < 0 ||
        ink >= kRbmMaxInks || plane < 0 || plane >= rbm->planes)
        return false;
    if (first != scan.first || last != scan.last)
        scan = RBM_LINES_SCAN{first, last, first, 0, false};
    const std::uint32_t bit = 1u << ink;
    if (scan.gap || (scan.flags & bit))
        return false;
    const std::int32_t* held = rbm->held;
    const std::uint32_t* flags = rbm->flags;
    std::uint32_t any = scan.flags;
    // In stretches of slots up to the ring's end: slot s of a stretch holds line s + shift.
    for (std::int32_t line = scan.next, slot = line % rbm->ring_length; line <= scan.last; slot = 0) {
        const std::int32_t end = slot + std::min(scan.last - line + 1, rbm->ring_length - slot);
        const std::int32_t shift = line - slot;
        for (std::int32_t s = slot; s < end; ++s) {
            if (held[s] != s + shift) {
                scan.next = s + shift;
                scan.flags = any;
                scan.gap = true;
                return false;
            }
            any |= flags[s];
            if (any & bit) {
                scan.next = s + shift + 1;
                scan.flags = any;
                return false;
            }
        }
        line += end - slot;
    }
    scan.next = scan.last + 1;
    scan.flags = any;
    return true;
}
// Searches and counts read the flag words; a line the ring does not hold counts as blank.
std::int32_t RBM_SearchNextRaster(const RBM_INSTANCE_DEF* rbm, std::int32_t first, std::int32_t count);
std::int32_t RBM_SearchNextColorRaster(const RBM_INSTANCE_DEF* rbm, std::int32_t first, std::int32_t count);
std::int32_t RBM_SearchNextMonoRaster(const RBM_INSTANCE_DEF* rbm, std::int32_t first, std::int32_t count);
std::int32_t RBM_CountBlankRaster(const RBM_INSTANCE_DEF* rbm, std::int32_t first, std::int32_t count,
                                  std::int16_t ink);
// Output pixels by which plane p of l (repeat factor e) moves right at sub-byte pixel offset q: plane p
// holds the columns p, p + l, ... from the aligned origin, its output pixel k printing at column p + k x e,
// and the first input pixel of a group it keeps (its phase) lands at column q + phase.
inline std::int32_t RBM_PlaneShift(std::int32_t q, std::int32_t e, std::int32_t l, std::int32_t p)
{
    const std::int32_t phase = (l + p - q % l) % l;
    return (q + phase - p) / e;
}

std::int32_t RBM_GetLeftOffset(const RBM_INSTANCE_DEF* rbm);
std::int32_t RBM_GetRepeatNum(const RBM_INSTANCE_DEF* rbm);
std::int32_t RBM_CalcRasterTop(const RBM_INSTANCE_DEF* rbm, std::int32_t leading);
std::int32_t RBM_CalcRasterGraphicsWidth(const RBM_INSTANCE_DEF* rbm, std::int32_t top, std::int32_t trailing,
                                         std::int32_t* start, std::int32_t* width);

} // namespace wl
