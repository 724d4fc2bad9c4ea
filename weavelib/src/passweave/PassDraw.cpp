// Pass drawing of the pass-weave core: the switches that change the schedule before a pass (auto
// bottom, blank skipping, head switching, page extension), null passes, and the plain, split and
// packed pass forms.
#include "Icm.h"

#include <algorithm>
#include <climits>
#include <vector>

namespace wl {
namespace {

struct Block
{
    std::int16_t head;
    std::int16_t group;
    std::int32_t rows;   // sub-blocks of the head (k)
    std::int32_t row;    // this sub-block (r)
    std::int32_t height; // nozzle lines of the block
    std::uint8_t colour;
};

std::int32_t Clamp32(std::int64_t v)
{
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
}

bool Has(const ICMS_MAIN_INFO& m, std::uint16_t bit)
{
    return (m.functions.flags & bit) != 0;
}

// The arc amount of a schedule position reached without a drawn pass (jump, advance, rebuilt
// schedule): the next pass's move must carry it.
void ArcFollow(ICM_INSTANCE_DEF* icm)
{
    const ICMS_MAIN_INFO& m = icm->main;
    if (Has(m, ICM_FN_ARC) && m.functions.arc && m.vpos != m.functions.arc->last)
        ICM_Calc_ARC_vpos(icm, m.vpos);
}

std::int16_t Heads(const ICMS_MAIN_INFO& m)
{
    return m.resource->head_info ? m.resource->head_info->head_num : 0;
}

std::int32_t Nozzles(const ICMS_MAIN_INFO& m, std::int16_t head)
{
    const MLES_HEAD_INFO* h = m.resource->head_info;
    return h && head >= 0 && static_cast<std::size_t>(head) < h->nozzle_num.size() ? h->nozzle_num[head] : 0;
}

std::int16_t Member(const ICMS_MAIN_INFO& m, std::int16_t group, std::int16_t k)
{
    return m.groups[std::int64_t{group} * m.members + k];
}

// The overlap plane a nozzle information prints: its head entry's first value counts from 1.
std::int16_t PlaneOf(const ICMS_MAIN_INFO& m, const MLES_NOZZLE_INFO* info)
{
    const int l = std::max<std::int16_t>(m.resource->overlap_num, 1);
    return static_cast<std::int16_t>(info->value_1 > 0 ? (info->value_1 - 1) % l : 0);
}

bool InRange(const MLES_OVERLAP_INFO& r, std::int32_t n)
{
    return r.start < r.end && n >= r.start && n < r.end;
}

// The nozzles of a member ink in a block: the nozzle information and the nozzles r, r + k, ...
struct MemberNozzles
{
    MLES_NOZZLE_INFO* info = nullptr;
    std::int16_t plane = 0;
};

std::int32_t InfoFor(ICM_INSTANCE_DEF* icm, const Block& b, std::int16_t ink, MemberNozzles* out)
{
    const ICMS_MAIN_INFO& m = icm->main;
    std::int16_t asked = ink;
    if (m.functions.head_switch && m.functions.head_switch->phase >= 3)
        asked = MLE_GetUpperColumnInk(icm->mle);
    if (std::int32_t code = MLE_GetNozzleInfo(icm->mle, b.head, asked, &out->info))
        return code;
    out->plane = PlaneOf(m, out->info);
    return 0;
}

// Calls visit(ink, nozzles) for the member inks of the block's group in order; the first code ends it.
template <class Visit> std::int32_t ForEachMember(ICM_INSTANCE_DEF* icm, const Block& b, Visit visit)
{
    const ICMS_MAIN_INFO& m = icm->main;
    for (std::int16_t k = 0; k < m.members; ++k) {
        const std::int16_t ink = Member(m, b.group, k);
        if (ink < 0)
            break;
        MemberNozzles nz;
        if (std::int32_t code = InfoFor(icm, b, ink, &nz))
            return code;
        if (std::int32_t code = visit(ink, nz))
            return code;
    }
    return 0;
}

// Blank test of a block over its member inks: the smallest leading and trailing blanks and the plane.
std::int32_t IsBlank(ICM_INSTANCE_DEF* icm, const Block& b, bool* blank, std::int32_t* lead,
                     std::int32_t* trail, std::int16_t* plane)
{
    const ICMS_MAIN_INFO& m = icm->main;
    *blank = true;
    *lead = m.line_bytes;
    *trail = m.line_bytes;
    *plane = 0;
    return ForEachMember(icm, b, [&](std::int16_t ink, const MemberNozzles& nz) -> std::int32_t {
        *plane = nz.plane;
        const MLES_NOZZLE_INFO& info = *nz.info;
        for (std::int32_t n = info.first; n < info.end; ++n) {
            if ((n - b.row) % b.rows != 0 || !info.state || info.state[n - info.first] == 0)
                continue;
            const std::int32_t raster = info.raster_top + n * info.raster_step;
            std::int32_t l = 0, t = 0, printed = 0;
            if (std::int32_t code = RBM_GetSpacesize(icm->rbm, raster, ink, nz.plane, &l, &t, &printed))
                return code;
            if (printed) {
                *blank = false;
                *lead = std::min(*lead, l);
                *trail = std::min(*trail, t);
            }
        }
        return 0;
    });
}

std::int32_t CalcHpos(const ICM_INSTANCE_DEF* icm, std::int16_t plane, std::int32_t left)
{
    const ICMS_MAIN_INFO& m = icm->main;
    const ICMS_RESOURCE& r = *m.resource;
    std::int64_t x = RBM_GetLeftOffset(icm->rbm);
    if (left > 0)
        x += std::int64_t{left} * 8 / std::max<std::int16_t>(r.bit_length, 1);
    if (Has(m, ICM_FN_HCYCLE) && m.functions.hcycle) {
        const ICMS_CYCLE_TABLE& c = r.cycle_table;
        x = x * c.head / std::max<std::int16_t>(r.repeat_base, 1);
        const std::size_t at =
            static_cast<std::size_t>(m.functions.hcycle->index) * std::max<std::int16_t>(r.overlap_num, 1) +
            plane;
        if (at < c.second.size())
            x += c.second[at];
    } else {
        x += plane;
    }
    return Clamp32(x);
}

// Masks (or copies) the nozzle line from the buffer into the output line, padded to the even width.
std::int32_t MaskedLine(ICM_INSTANCE_DEF* icm, const Block& b, const MemberNozzles& nz, std::int16_t ink,
                        std::int32_t n, std::int32_t left, std::int32_t start, std::int32_t width, bool mask,
                        const std::uint8_t** line)
{
    ICMS_MAIN_INFO& m = icm->main;
    *line = nullptr;
    const MLES_NOZZLE_INFO& info = *nz.info;
    const std::int32_t k = n - info.first;
    if (!info.state || info.state[k] == 0)
        return 0;
    const std::uint8_t* data = nullptr;
    if (std::int32_t code =
            RBM_GetRasterdata(icm->rbm, info.raster_top + n * info.raster_step, ink, nz.plane, &data))
        return code;
    if (!data)
        return 0;
    if (!mask) {
        *line = data + start; // the estimate reads the stored line as it is
        return 0;
    }
    if (m.masks.reading.columns > 0 && info.head)
        ICM_SetReadingPositionPOLMaskInfo(&m.masks, icm->mle, b.group, info.head[k]);
    std::uint8_t op = ICM_SetMaskInfo(&m.masks, m.resource, &info, k, ink, left, nz.plane, m.repeat);
    if (InRange(info.upper, n) || InRange(info.lower, n))
        op = ICM_SetMaskInfo_ol(&m.masks, m.resource, &info, k, ink, left, nz.plane, m.repeat);
    const std::uint8_t* src = data + start;
    std::uint8_t* out = m.output_line;
    if (op == ICM_MASKING_POLPOL)
        ICM_Masking_RasterData_polpol(src, width, &m.masks, out);
    else if (op == ICM_MASKING_POL)
        ICM_Masking_RasterData_pol(src, width, &m.masks, out);
    else
        std::copy(src, src + width, out);
    out[width] = 0; // the pad byte of an odd width
    *line = out;
    return 0;
}

// Walks the block's lines in order: line(ink, nozzles, n) for nozzle n of a member ink, n -1 (and no
// nozzles) for a line no member prints. Members continue where the previous one stopped.
template <class Line> std::int32_t ForEachLine(ICM_INSTANCE_DEF* icm, const Block& b, Line line)
{
    std::int32_t sent = 0;
    const std::int32_t code =
        ForEachMember(icm, b, [&](std::int16_t ink, const MemberNozzles& nz) -> std::int32_t {
            const MLES_NOZZLE_INFO& info = *nz.info;
            // Block line i is nozzle row + i x rows.
            const std::int32_t firstLine = (info.first - b.row + b.rows - 1) / b.rows;
            for (; sent < firstLine && sent < b.height; ++sent) {
                if (std::int32_t c = line(ink, nullptr, -1))
                    return c;
            }
            for (std::int32_t n = b.row + sent * b.rows; n < info.end && sent < b.height;
                 n += b.rows, ++sent) {
                if (std::int32_t c = line(ink, &nz, n >= info.first ? n : -1))
                    return c;
            }
            return 0;
        });
    if (code)
        return code;
    for (; sent < b.height; ++sent) {
        if (std::int32_t c = line(std::int16_t{-1}, nullptr, -1))
            return c;
    }
    return 0;
}

// Walks the block's lines in order: null for lines without data.
template <class Emit>
std::int32_t WalkBlock(ICM_INSTANCE_DEF* icm, const Block& b, std::int32_t left, std::int32_t start,
                       std::int32_t width, bool mask, Emit emit)
{
    return ForEachLine(
        icm, b, [&](std::int16_t ink, const MemberNozzles* nz, std::int32_t n) -> std::int32_t {
            const std::uint8_t* line = nullptr;
            if (n >= 0) {
                if (std::int32_t c = MaskedLine(icm, b, *nz, ink, n, left, start, width, mask, &line))
                    return c;
            }
            return emit(line);
        });
}

// Run-length coding of a raw block: on when the packed estimate of its lines stays within the raw size.
std::int32_t IsRleCompress(ICM_INSTANCE_DEF* icm, const Block& b, std::int32_t left, std::int32_t start,
                           std::int32_t width, bool* on)
{
    ICMS_MAIN_INFO& m = icm->main;
    QxcEncoder& enc = *icm->encoder;
    if (!enc.CheckCompress()) {
        *on = false;
        return 0;
    }
    if (m.resource->overlap_num >= 2 || m.resource->no_compress_buffer) {
        *on = true;
        return 0;
    }
    const std::int64_t budget = std::int64_t{b.height} * width;
    const std::int64_t zero = enc.EstimateRunLength(m.zero_line, width);
    std::int64_t sum = 0;
    bool over = false;
    const std::int32_t code =
        WalkBlock(icm, b, left, start, width, false, [&](const std::uint8_t* line) -> std::int32_t {
            if (over)
                return 0;
            sum += line ? enc.EstimateRunLength(line, width) : zero;
            over = sum > budget;
            return 0;
        });
    *on = !over;
    return code;
}

// Places the block: vertical move before the pass's first block, horizontal position, width.
std::int32_t PlaceBlock(ICM_INSTANCE_DEF* icm, const Block& b, bool* moved, bool* blank, std::int32_t* left,
                        std::int32_t* start, std::int32_t* width)
{
    std::int32_t lead = 0, trail = 0;
    std::int16_t plane = 0;
    if (std::int32_t code = IsBlank(icm, b, blank, &lead, &trail, &plane))
        return code;
    if (*blank)
        return 0;
    QxcEncoder& enc = *icm->encoder;
    if (!*moved) {
        if (std::int32_t code = enc.SendVPos(MLE_GetVPos(icm->mle)))
            return code;
        *moved = true;
    }
    *left = RBM_CalcRasterTop(icm->rbm, lead);
    if (std::int32_t code = enc.SendHPos(CalcHpos(icm, plane, *left)))
        return code;
    return RBM_CalcRasterGraphicsWidth(icm->rbm, *left, trail, start, width);
}

std::int32_t DrawBlockRaw(ICM_INSTANCE_DEF* icm, const Block& b, bool* moved)
{
    ICMS_MAIN_INFO& m = icm->main;
    bool blank = true;
    std::int32_t left = 0, start = 0, width = 0;
    if (std::int32_t code = PlaceBlock(icm, b, moved, &blank, &left, &start, &width))
        return code;
    if (blank)
        return 0;
    const std::int32_t padded = width + (width & 1);
    QxcEncoder& enc = *icm->encoder;
    bool rle = false;
    if (std::int32_t code = IsRleCompress(icm, b, left, start, width, &rle))
        return code;
    const bool multi = m.resource->no_compress_buffer != 0;
    std::int32_t code = multi ? enc.SendRasterHeadMulti(static_cast<std::int8_t>(b.head + 1), b.colour,
                                                        padded, padded * b.height, b.height, false)
                              : enc.SendRasterHead(b.colour, padded, b.height, rle, m.zero_line);
    if (code)
        return code;
    code = WalkBlock(icm, b, left, start, width, true, [&](const std::uint8_t* line) -> std::int32_t {
        if (multi)
            return enc.SendRasterDataMulti(line ? line : m.zero_line);
        return line ? enc.SendRasterData(line, false) : enc.SendRasterData(m.zero_line, true);
    });
    if (code)
        return code;
    return enc.SendCR();
}

std::int32_t DrawBlockPacked(ICM_INSTANCE_DEF* icm, const Block& b, bool* moved)
{
    bool blank = true;
    std::int32_t left = 0, start = 0, width = 0;
    if (std::int32_t code = PlaceBlock(icm, b, moved, &blank, &left, &start, &width))
        return code;
    if (blank)
        return 0;
    const std::int32_t padded = width + (width & 1);
    QxcEncoder& enc = *icm->encoder;
    std::int64_t size = 0;
    std::int32_t code =
        WalkBlock(icm, b, left, start, width, true, [&](const std::uint8_t* line) -> std::int32_t {
            const std::int32_t n = line ? enc.EncodeRaster(line, padded) : enc.EncodeNullRaster(padded);
            if (n < 0)
                return QXC_ERR_RASTER_DATA;
            size += n;
            return 0;
        });
    if (code)
        return code;
    code = enc.SendRasterHeadMulti(static_cast<std::int8_t>(b.head + 1), b.colour, padded, Clamp32(size),
                                   b.height, true);
    if (code)
        return code;
    if ((code = enc.SendRasterDataMulti(nullptr)))
        return code;
    return enc.SendCR();
}

// Calls visit(block) for the sub-blocks of every group and head the pass prints (k interleaved row
// blocks with split heads, 1 otherwise), the masks' row group set for each; the first code ends it.
template <class Visit> std::int32_t ForEachBlock(ICM_INSTANCE_DEF* icm, Visit visit)
{
    ICMS_MAIN_INFO& m = icm->main;
    const ICMS_RESOURCE& r = *m.resource;
    const std::int16_t heads = Heads(m);
    const std::int32_t groupShifts = static_cast<std::int32_t>(r.byte_table_3.size());
    const ICMS_HEAD_SWITCH* hs = Has(m, ICM_FN_HEAD_SWITCH) ? m.functions.head_switch : nullptr;
    const bool split = Has(m, ICM_FN_SPLIT_HEADS) && r.has_nozzle_row_table &&
                       r.nozzle_row_table.row_count > 0 && !(hs && hs->phase <= 2);
    const std::int32_t rows = split ? r.nozzle_row_table.row_count : 1;
    for (std::int16_t g = 0; g < m.group_num; ++g) {
        if (hs && hs->phase >= 3 && g != hs->ink)
            continue;
        const std::int16_t firstInk = std::max<std::int16_t>(Member(m, g, 0), 0);
        const std::int32_t index = MLE_GetIndexNozzle(icm->mle, firstInk);
        if (groupShifts > 1)
            m.masks.mask_row = static_cast<std::int16_t>(std::min(index, groupShifts - 1));
        // The group's place among the unit's inks (split heads).
        std::int32_t inkIndex = 0;
        if (split) {
            while (inkIndex < r.ink_num && static_cast<std::size_t>(inkIndex) < r.ink_code_table.size() &&
                   r.ink_code_table[static_cast<std::size_t>(inkIndex)] != m.colour_codes[g])
                ++inkIndex;
        }
        for (std::int16_t h = 0; h < heads; ++h) {
            for (std::int32_t row = 0; row < rows; ++row) {
                Block b{h, g, rows, row, Nozzles(m, h) / rows, 0};
                if (split) {
                    const std::size_t at =
                        (static_cast<std::size_t>(h) * std::max<std::int16_t>(r.ink_num, 1) + inkIndex) *
                            rows +
                        row;
                    b.colour = at < r.nozzle_row_table.rows.size() ? r.nozzle_row_table.rows[at] : 255;
                    if (b.colour == 255)
                        continue;
                    if (r.nozzle_row_table.kind == 2 && groupShifts > 0)
                        m.masks.mask_row =
                            static_cast<std::int16_t>(std::min(rows - 1 + index - row, groupShifts - 1));
                } else {
                    b.colour = m.colour_codes[std::int64_t{g} * std::max<std::int16_t>(heads, 1) + h];
                }
                if (b.height <= 0)
                    continue;
                if (std::int32_t code = visit(b))
                    return code;
            }
        }
    }
    return 0;
}

std::int32_t DrawPass(ICM_INSTANCE_DEF* icm, bool packed)
{
    if (std::int32_t code = MLE_MakeHeadTable(icm->mle))
        return code;
    if (std::int32_t code = ICM_LedgerDraw(icm))
        return code;
    bool moved = false;
    return ForEachBlock(icm, [&](const Block& b) {
        return packed ? DrawBlockPacked(icm, b, &moved) : DrawBlockRaw(icm, b, &moved);
    });
}

// Whether the current pass prints nothing: every block it would send is blank. A pass that reads a line
// the ring does not hold (not in yet) is not known to be blank.
std::int32_t PassIsBlank(ICM_INSTANCE_DEF* icm, bool* blank)
{
    *blank = true;
    if (std::int32_t code = MLE_MakeHeadTable(icm->mle))
        return code;
    return ForEachBlock(icm, [&](const Block& b) -> std::int32_t {
        bool none = true;
        std::int32_t lead = 0, trail = 0;
        std::int16_t plane = 0;
        std::int32_t code = IsBlank(icm, b, &none, &lead, &trail, &plane);
        if (code == RBM_ERR_NOT_HELD) {
            none = false;
            code = 0;
        }
        *blank = *blank && none;
        return code;
    });
}

// The fixed masks are read from the block's first byte, the patterns from the line's place: a fixed word
// whose bytes differ prints by where its block starts, which a cover cannot tell.
bool PlaceFree(const ICMS_POLMASK_WORK& w, const std::uint8_t* mask, std::int32_t width)
{
    auto within = [&](const std::vector<std::uint32_t>& words) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(words.data());
        return !words.empty() && mask >= p && mask < p + 4 * words.size();
    };
    if (!mask || width != 4 || !(within(w.fixed_a) || within(w.fixed_b)))
        return true;
    return mask[0] == mask[1] && mask[0] == mask[2] && mask[0] == mask[3];
}

// The bytes of one period (width bytes, from buffer byte 0) the masks of nozzle n let through; null when
// they cannot be summed up over that period.
const std::uint8_t* PieceCover(ICM_INSTANCE_DEF* icm, const Block& b, const MemberNozzles& nz,
                               std::int16_t ink, std::int32_t n, std::int32_t width, std::uint8_t* cover)
{
    ICMS_MAIN_INFO& m = icm->main;
    const MLES_NOZZLE_INFO& info = *nz.info;
    const std::int32_t k = n - info.first;
    if (m.masks.reading.columns > 0 && info.head)
        ICM_SetReadingPositionPOLMaskInfo(&m.masks, icm->mle, b.group, info.head[k]);
    std::uint8_t op = ICM_SetMaskInfo(&m.masks, m.resource, &info, k, ink, 0, nz.plane, m.repeat);
    if (InRange(info.upper, n) || InRange(info.lower, n))
        op = ICM_SetMaskInfo_ol(&m.masks, m.resource, &info, k, ink, 0, nz.plane, m.repeat);
    const std::int32_t w = std::max(width, 1);
    std::fill(cover, cover + w, std::uint8_t{0xFF});
    if (op == ICM_MASKING_NONE)
        return cover;
    const ICMS_POLMASK_WORK& mw = m.masks;
    if (width <= 0 || !PlaceFree(mw, mw.first_mask, mw.first_width) ||
        (op == ICM_MASKING_POLPOL && !PlaceFree(mw, mw.second_mask, mw.second_width)))
        return nullptr;
    auto apply = [&](const std::uint8_t* mask, std::int32_t mwidth, std::int32_t start) {
        if (!mask || mwidth <= 0)
            return;
        for (std::int32_t x = 0; x < w; ++x)
            cover[x] &= mask[((start + x) % mwidth + mwidth) % mwidth];
    };
    apply(mw.first_mask, mw.first_width, mw.first_start);
    if (op == ICM_MASKING_POLPOL)
        apply(mw.second_mask, mw.second_width, mw.second_start);
    return cover;
}

// The horizontal cycle moves on by one pass of the schedule, drawn or passed over.
void CycleStep(ICM_INSTANCE_DEF* icm)
{
    ICMS_MAIN_INFO& m = icm->main;
    if (!Has(m, ICM_FN_HCYCLE) || !m.functions.hcycle)
        return;
    ICMS_HCYCLE& c = *m.functions.hcycle;
    const std::vector<std::int16_t>& counts = m.resource->cycle_table.first;
    ++c.passes;
    if (!counts.empty() && c.passes >= counts[static_cast<std::size_t>(c.index) % counts.size()]) {
        c.passes = 0;
        c.index = static_cast<std::int16_t>((c.index + 1) % static_cast<int>(counts.size()));
    }
}

// Whether a schedule restarted at another pass prints its rasters at the horizontal places the passes
// it replaces would: the cycle table's place offsets do not change from one cycle entry to the next.
bool CycleKeepsPlaces(const ICMS_MAIN_INFO& m)
{
    if (!Has(m, ICM_FN_HCYCLE) || !m.functions.hcycle)
        return true;
    const ICMS_CYCLE_TABLE& c = m.resource->cycle_table;
    const std::size_t l = static_cast<std::size_t>(std::max<std::int16_t>(m.resource->overlap_num, 1));
    for (std::size_t i = l; i < c.second.size(); ++i)
        if (c.second[i] != c.second[i % l])
            return false;
    return true;
}

// Codes of a schedule the scheduling engine cannot build from a line (the page too short for the logic
// from there, and the like): a step to it is declined, the page is not refused.
bool ScheduleRefused(std::int32_t code)
{
    return code == MLE_ERR_PAGE_SHORT || code == MLE_ERR_PATTERN || code == MLE_ERR_FOOTER_SPAN ||
           code == MLE_ERR_LOGIC || code == MLE_ERR_NO_DUMMY || code == MLE_ERR_CHANGE;
}

// Auto bottom: past the printable lines, the schedule ends with logic 3 when only the range has data.
std::int32_t AutoBottom(ICM_INSTANCE_DEF* icm)
{
    ICMS_MAIN_INFO& m = icm->main;
    ICMS_AUTO_BOTTOM* ab = m.functions.auto_bottom;
    if (!ab || !ab->active || m.buffered < m.printable || !ICM_AutoBottomDue(icm))
        return 0;
    // On continuous paper the sheet's last line is not the page's: a line after it grows the page. The
    // choice waits for the page's end, else the auto-lower schedule would print the sheet's end and the
    // grown page's schedule take over from its passes.
    if (ContinuousPageOpen(m))
        return 0;
    // Continuous paper may have grown since the wait's fit was judged: the choice is given up where the
    // grown page's wait is not held, as the page with the switches off gives it up.
    ab->active = 0;
    const std::int32_t end = Clamp32(std::int64_t{ab->start} + ab->length);
    const bool after = RBM_SearchNextRaster(icm->rbm, end, m.buffered - end) >= 0;
    const bool inside = RBM_SearchNextRaster(icm->rbm, ab->start, ab->length) >= 0;
    if (after || !inside)
        return 0;
    if (m.functions.blank_skip)
        m.functions.blank_skip->active = 0;
    const MLES_LOGIC_STATE before = MLE_GetLogicState(icm->mle);
    if (std::int32_t code = MLE_ChangeWarpLaceLogic(icm->mle, MLEE_LOGIC_AUTO_LOWER, 0, &m.vpos)) {
        // After steps the page's schedule may stand where no auto-lower schedule can be built from (a
        // jump restarted it further down): the page keeps its own, which prints every line.
        if (m.ledger.on && m.ledger.page_steps > 0 && ScheduleRefused(code))
            return MLE_ResumeLogic(icm->mle, before, &m.vpos);
        return code;
    }
    // On a page where steps were taken (blank skipping, head switching), or with a switch to the column
    // planned (the passes are cut at its stretch), the auto-lower schedule takes over only where it prints
    // every raster with data once together with the passes drawn: else the page keeps its own schedule.
    const ICMS_HEAD_SWITCH* hs = Has(m, ICM_FN_HEAD_SWITCH) ? m.functions.head_switch : nullptr;
    if (m.ledger.on && (m.ledger.page_steps > 0 || (hs && hs->phase >= 2))) {
        bool sound = false;
        if (std::int32_t code = ICM_StepIsSound(icm, ICMS_STEP_PLAN{}, &sound))
            return code;
        if (!sound)
            return MLE_ResumeLogic(icm->mle, before, &m.vpos);
    }
    ArcFollow(icm);
    // A range that ends inside the page gives a shorter schedule: when the passes drawn already reach
    // past its last pass, they printed every line up to its end and the page is done.
    if (MLE_IsPastLastPass(icm->mle))
        m.end_of_page = 1;
    ICM_Updata_Bufferingarea(icm);
    return 0;
}

// Blank skipping's jump to the line with data the window found (further down by the blank lines every
// other ink's offset allows), or to a line above it: the first of them from which the restarted logic
// (slot 2) prints every raster with data once together with the passes drawn, never moving the paper
// back, and moves the schedule on. None: the jump is declined and the pass prints normally.
std::int32_t BlankJump(ICM_INSTANCE_DEF* icm, std::int32_t from, std::int32_t found, std::int32_t most,
                       bool* skipped)
{
    ICMS_MAIN_INFO& m = icm->main;
    ICMS_BLANK_SKIP* bs = m.functions.blank_skip;
    ICMS_HEAD_SWITCH* hs = Has(m, ICM_FN_HEAD_SWITCH) ? m.functions.head_switch : nullptr;
    bs->state = 0;
    // While the monochrome column prints, the passes are the switch's; a horizontal cycle whose places
    // change would print the restarted passes elsewhere.
    if ((hs && hs->phase >= 3) || !CycleKeepsPlaces(m)) {
        ICM_CountStep(icm, ICM_STEP_JUMP, false);
        return 0;
    }
    // A monochrome stretch found ahead whose lines up to the window are blank is given up: colour
    // printing goes on past it (restored when no jump is taken). One with data stays the column's.
    ICMS_SWITCH_RANGE& range = m.functions.ranges[m.functions.current];
    const ICMS_SWITCH_RANGE kept = range;
    const bool pending = hs && hs->phase == 2;
    auto restore = [&] {
        if (!pending)
            return;
        hs->phase = 2;
        range = kept;
        MLE_SetNotPrintRaster(icm->mle, -1, kept.found);
    };
    if (pending) {
        if (RBM_SearchNextRaster(icm->rbm, range.found, from - range.found) >= 0) {
            ICM_CountStep(icm, ICM_STEP_JUMP, false);
            return 0;
        }
        hs->phase = 1;
        range = {0, INT32_MAX, 0, range.start, 0};
        MLE_SetNotPrintRaster(icm->mle, -1, m.printable);
    }
    std::int32_t jump = found;
    if (found != from && most < 0) {
        std::int32_t extra = std::min(-most, bs->target - found);
        for (std::int16_t ink = 0; ink < m.print_data.ink_num; ++ink) {
            const std::int32_t o = MLE_GetOffsetNozzle(icm->mle, ink);
            extra = std::min(extra, RBM_CountBlankRaster(icm->rbm, found + o, extra, ink));
        }
        jump = found + std::max(extra, 0);
    }
    std::vector<std::int32_t> lines = {jump};
    if (found != jump)
        lines.push_back(found);
    for (std::int64_t d = 1; found - d > m.vpos && lines.size() < 24; d *= 2)
        lines.push_back(static_cast<std::int32_t>(found - d));
    const MLES_LOGIC_STATE before = MLE_GetLogicState(icm->mle);
    const std::int32_t at = m.vpos;
    ICMS_STEP_PLAN plan;
    plan.floor = at;
    for (std::int32_t line : lines) {
        std::int32_t position = 0;
        std::int32_t code = MLE_ChangeWarpLaceLogic(icm->mle, MLEE_LOGIC_2, line, &position);
        if (code == 0) {
            const std::int32_t passes = hs ? hs->passes : 0;
            if (hs)
                hs->passes = 0; // the switch period counts the new schedule's passes
            bool sound = false;
            code = ICM_StepIsSound(icm, plan, &sound);
            if (code == 0 && sound && ICM_AutoLowerWaitFits(icm)) {
                m.vpos = position;
                m.schedule_pass = 0;
                ArcFollow(icm);
                ICM_Updata_Bufferingarea(icm);
                bs->state = -1;
                *skipped = true;
                ICM_CountStep(icm, ICM_STEP_JUMP, true);
                return 0;
            }
            if (hs)
                hs->passes = passes;
        }
        if (code != 0 && !ScheduleRefused(code))
            return code;
        if ((code = MLE_ResumeLogic(icm->mle, before, &m.vpos)))
            return code;
    }
    restore();
    ICM_CountStep(icm, ICM_STEP_JUMP, false);
    return 0;
}

// Blank skipping; *skipped when the schedule jumped or advanced without printing.
std::int32_t BlankSkip(ICM_INSTANCE_DEF* icm, bool* skipped)
{
    ICMS_MAIN_INFO& m = icm->main;
    const ICMS_RESOURCE& r = *m.resource;
    ICMS_BLANK_SKIP* bs = m.functions.blank_skip;
    *skipped = false;
    if (!Has(m, ICM_FN_BLANK_SKIP) || !bs || !bs->active)
        return 0;
    const std::int32_t period = std::max<std::int16_t>(r.mir_entry_num, 1);
    std::int32_t start = 0;
    bool fresh = false;
    if (bs->state <= 0) {
        if (m.schedule_pass % period != 0)
            return 0;
        if (bs->state == -1) {
            bs->state = 0;
            return 0;
        }
        start = Clamp32(std::int64_t{m.vpos} + r.unit_value_1);
        bs->target = Clamp32(std::int64_t{m.vpos} + r.unit_value_2);
        fresh = true;
    } else {
        start = bs->state;
    }
    if ((bs->footer_known && bs->target >= bs->footer_top) || bs->target >= m.printable - 1) {
        bs->active = 0;
        bs->state = 0;
        return 0;
    }
    const std::int32_t most = MLE_GetOffsetNozzleMax(icm->mle);
    const std::int32_t end = std::min(bs->target, Clamp32(std::int64_t{m.buffered} - 1 + most));
    if (fresh && most < 0) {
        for (std::int16_t ink = 0; ink < m.print_data.ink_num; ++ink) {
            const std::int32_t o = MLE_GetOffsetNozzle(icm->mle, ink);
            const std::int32_t from = std::max(start + o, 0);
            const std::int32_t span = start - from;
            if (span > 0 && RBM_CountBlankRaster(icm->rbm, from, span, ink) < span) {
                bs->state = 0;
                return 0;
            }
        }
    }
    // A window that starts before the pass (unit_value_1 below 0) reaches lines the passes drawn so far
    // have printed: a jump back there would print them again, so the search starts at the pass.
    const std::int32_t from = std::max(start, m.vpos);
    const std::int32_t found = RBM_SearchNextRaster(icm->rbm, from, end - from + 1);
    if (found == from && fresh)
        return 0; // prints normally
    if (found >= 0)
        return BlankJump(icm, from, found, most, skipped);
    // Nothing to print in the window so far: advance without printing. Only a pass known to print
    // nothing for any ink (every line it reads in the ring, and blank) is passed over; the first that
    // prints, or reads a line not in yet, is drawn.
    std::uint8_t endFlag = 0;
    bool advanced = false;
    const ICMS_HEAD_SWITCH* hs = Has(m, ICM_FN_HEAD_SWITCH) ? m.functions.head_switch : nullptr;
    const std::int64_t span = std::int64_t{r.unit_value_2} - r.unit_value_1;
    do {
        // A switch found ahead cuts these passes at its line, so they look blank past it: the passes
        // near it are drawn, and the switch comes when due.
        const ICMS_SWITCH_RANGE& range = m.functions.ranges[m.functions.current];
        if (hs && (hs->phase == 2 || hs->phase == 4) && m.vpos + span >= range.found)
            break;
        // While the monochrome column prints, the colour search, and once the colour line is found the
        // return to colour, run at every switch period's first pass: such a pass is not passed over
        // unsearched (a return left for a later period finds none sound once the column has run out).
        if (hs && hs->phase >= 3 && hs->passes % std::max<std::int16_t>(hs->period, 1) == 0)
            break;
        // A pass passed over is one drawn blank: it waits for its lines as a drawn one does (the passes
        // waiting for the auto-bottom choice, the page's end).
        if (advanced) {
            ICM_Updata_Bufferingarea(icm);
            if (m.buffered < m.needed)
                break;
        }
        bool blank = true;
        if (std::int32_t code = PassIsBlank(icm, &blank))
            return code;
        if (!blank)
            break;
        if (std::int32_t code = MLE_Next(icm->mle, &m.vpos, &endFlag))
            return code;
        ++m.pass;
        ++m.schedule_pass;
        if (hs)
            ++m.functions.head_switch->passes;
        CycleStep(icm);
        advanced = true;
    } while (end >= bs->target && m.schedule_pass % period != 0 && !endFlag);
    if (!advanced) {
        bs->state = 0;
        return 0; // prints normally
    }
    ICM_CountStep(icm, ICM_STEP_ADVANCE, true);
    m.end_of_page = endFlag;
    ArcFollow(icm);
    ICM_Updata_Bufferingarea(icm);
    bs->state = m.schedule_pass % period == 0 ? 0 : end + 1;
    *skipped = true;
    return 0;
}

// Switches the schedule to monochrome (logic 1) or colour (logic 0) printing from page line `at`, its
// passes printing from line `from` (at or below it); the passes before printed every line with data
// above that.
std::int32_t HeadSwitchTo(ICM_INSTANCE_DEF* icm, bool toMono, std::int32_t at, std::int32_t from)
{
    ICMS_MAIN_INFO& m = icm->main;
    ICMS_HEAD_SWITCH* hs = m.functions.head_switch;
    const ICMS_RESOURCE& r = *m.resource;
    MLE_SetNotPrintRaster(icm->mle, from, m.printable);
    if (std::int32_t code =
            MLE_ChangeWarpLaceLogic(icm->mle, toMono ? MLEE_LOGIC_1 : MLEE_LOGIC_NORMAL, at, &m.vpos))
        return code;
    m.schedule_pass = 0;
    // The new schedule's own end: the old one may have ended on its last pass.
    m.end_of_page = MLE_IsPastLastPass(icm->mle) ? 1 : 0;
    hs->phase = toMono ? 3 : 1;
    QxcEncoder& enc = *icm->encoder;
    if (std::int32_t code = enc.SendColorMonoSelection(toMono ? 1 : 2))
        return code;
    enc.ChangeCurrentHeadPos(toMono ? -hs->head_offset : hs->head_offset);
    hs->printed_to = std::max(hs->printed_to, from);
    hs->period = std::max<std::int16_t>(toMono ? r.switch_record.passes : r.mir_entry_num, 1);
    m.functions.ranges[m.functions.current].end = INT32_MAX;
    m.functions.current = static_cast<std::int16_t>(1 - m.functions.current);
    hs->passes = 0;
    ICM_Updata_Bufferingarea(icm);
    return 0;
}

// Switches back to colour at line `at`, printing from line `from`. A colour logic that leaves the rest
// of the page too short for its layers from there is placed further up, as far as the head allows: its
// passes print from the same line (the colour passes before printed every colour line above it).
std::int32_t ColourBack(ICM_INSTANCE_DEF* icm, std::int32_t at, std::int32_t from)
{
    const ICMS_HEAD_SWITCH& hs = *icm->main.functions.head_switch;
    std::int32_t code = HeadSwitchTo(icm, false, at, from);
    const std::int64_t lowest =
        std::max<std::int64_t>(std::int64_t{icm->encoder->CurrentVPos()} + hs.head_offset, 0);
    for (std::int64_t up = std::int64_t{at} - 1; code == MLE_ERR_PAGE_SHORT && up >= lowest; --up)
        code = HeadSwitchTo(icm, false, static_cast<std::int32_t>(up), from);
    return code;
}

// Whether the monochrome logic fits the rest of the page from line f: one built from there that leaves
// the page too short for its layers would fail the page at the switch, after the colour passes had been
// cut at the stretch. *clean: colour can come back at the colour line `colour` (INT32_MAX: the page has
// none; the first line not in yet unless `known`) without moving the paper back. Colour restarts at a switch
// period's first pass p, at min(colour, p), once the head, which stands at the column's last pass plus its
// offset, is not past it: a colour line that comes within the column's offset of a period's last pass, before
// the next period starts, could never be printed (the column's passes have carried the head past it), and a
// colour logic built there that leaves the page too short for its layers would fail the page. The schedule in
// use is built again.
std::int32_t MonoFits(ICM_INSTANCE_DEF* icm, std::int32_t f, std::int32_t colour, bool known, bool* fits,
                      bool* clean)
{
    ICMS_MAIN_INFO& m = icm->main;
    const ICMS_HEAD_SWITCH& hs = *m.functions.head_switch;
    const MLES_LOGIC_STATE before = MLE_GetLogicState(icm->mle);
    std::int32_t position = 0;
    std::int32_t code = MLE_ChangeWarpLaceLogic(icm->mle, MLEE_LOGIC_1, f, &position);
    if (code != 0 && code != MLE_ERR_PAGE_SHORT)
        return code;
    *fits = code == 0;
    *clean = true;
    const ICMS_RESOURCE& r = *m.resource;
    const std::int32_t period = std::max<std::int16_t>(r.switch_record.passes, 1);
    std::uint8_t end = 0;
    for (std::int64_t passes = 1; *fits && !end; ++passes) {
        const std::int32_t last = position;
        if ((code = MLE_Next(icm->mle, &position, &end)))
            return code;
        // Past the schedule's end the page-end switch takes over, as it does for any stretch.
        if (end || passes % period != 0)
            continue;
        // The colour line is seen at the first period whose pass waits for it (the column's passes wait
        // for the head height's lines): colour comes back from there at a line between the head (the
        // column's last pass plus its offset) and the colour line, or not at all.
        if (std::int64_t{position} + m.resource->head_height <= colour && position < colour)
            continue;
        const std::int64_t lowest = std::int64_t{last} + hs.head_offset;
        *clean = colour >= lowest;
        // The colour logic must fit the rest of the page from there as well (a colour line not in yet
        // may never come).
        if (*clean && known) {
            std::int32_t at = 0;
            const auto x =
                static_cast<std::int32_t>(std::max<std::int64_t>(lowest, std::min(colour, position)));
            code = MLE_ChangeWarpLaceLogic(icm->mle, MLEE_LOGIC_NORMAL, x, &at);
            if (code != 0 && code != MLE_ERR_PAGE_SHORT)
                return code;
            *clean = code == 0;
        }
        break;
    }
    return MLE_ResumeLogic(icm->mle, before, &m.vpos);
}

// The line colour prints from when it comes back at line `from` (the pass's line or the colour line,
// whichever comes first): past the rasters the column's passes drawn so far have printed beyond it (a
// footer's passes reach below the next pass's line, and colour passes printing them again would print
// them twice; colour has no data there). *ready is false while a raster before that line with
// monochrome data is still unprinted: the column's next passes print it.
std::int32_t ColourRestart(ICM_INSTANCE_DEF* icm, std::int32_t from, std::int32_t* restart, bool* ready,
                           std::int32_t passes = -1)
{
    ICMS_MAIN_INFO& m = icm->main;
    const ICMS_HEAD_SWITCH& hs = *m.functions.head_switch;
    *restart = from;
    *ready = true;
    std::uint32_t mono = 0;
    std::vector<std::int16_t> inks;
    for (std::int16_t k = 0; k < m.members; ++k) {
        const std::int16_t ink = m.groups[std::int64_t{hs.ink} * m.members + k];
        if (ink >= 0 && ink < 32) {
            mono |= 1u << ink;
            inks.push_back(ink);
        }
    }
    std::vector<std::uint32_t> printed;
    if (std::int32_t code = MLE_PrintedInks(icm->mle, from, &printed, mono,
                                            passes < 0 ? MLE_GetLogicState(icm->mle).pass : passes))
        return code;
    std::size_t reach = printed.size();
    while (reach > 0 && !(printed[reach - 1] & mono))
        --reach;
    for (std::size_t k = 0; k < reach && *ready; ++k) {
        if (printed[k] & mono)
            continue;
        const auto line = static_cast<std::int32_t>(from + static_cast<std::int64_t>(k));
        for (std::int16_t ink : inks)
            *ready = *ready && RBM_CountBlankRaster(icm->rbm, line, 1, ink) != 0;
    }
    *restart = Clamp32(std::int64_t{from} + static_cast<std::int64_t>(reach));
    return 0;
}

// The schedule, position and head-switch phase a trial of a switch leaves as they were.
struct Kept
{
    MLES_LOGIC_STATE logic;
    std::int32_t vpos;
    std::int32_t phase;
};

Kept Keep(ICM_INSTANCE_DEF* icm)
{
    return {MLE_GetLogicState(icm->mle), icm->main.vpos, icm->main.functions.head_switch->phase};
}

std::int32_t Restore(ICM_INSTANCE_DEF* icm, const Kept& k)
{
    icm->main.functions.head_switch->phase = k.phase;
    std::int32_t vpos = 0;
    const std::int32_t code = MLE_ResumeLogic(icm->mle, k.logic, &vpos);
    icm->main.vpos = k.vpos;
    return code;
}

// The switch period of the column (monochrome) or of colour printing.
std::int32_t SwitchPeriod(const ICMS_MAIN_INFO& m, bool mono)
{
    const ICMS_RESOURCE& r = *m.resource;
    return std::max<std::int16_t>(mono ? r.switch_record.passes : r.mir_entry_num, 1);
}

// Moves the engine's schedule to the logic of the column (monochrome) or of colour restarted at line `at`,
// its passes printing from line `from`, in its phase; *built false when the logic cannot be built there.
std::int32_t RestartFor(ICM_INSTANCE_DEF* icm, bool toMono, std::int32_t at, std::int32_t from, bool* built)
{
    ICMS_MAIN_INFO& m = icm->main;
    *built = false;
    MLE_SetNotPrintRaster(icm->mle, from, m.printable);
    std::int32_t position = 0;
    const std::int32_t code =
        MLE_ChangeWarpLaceLogic(icm->mle, toMono ? MLEE_LOGIC_1 : MLEE_LOGIC_NORMAL, at, &position);
    if (code)
        return ScheduleRefused(code) ? 0 : code;
    *built = true;
    m.functions.head_switch->phase = toMono ? 3 : 1;
    return 0;
}

// The passes of that logic added to the trial.
std::int32_t TrialRestart(ICM_INSTANCE_DEF* icm, StepTrial& trial, bool toMono, std::int32_t at,
                          std::int32_t from, bool* built)
{
    const ICMS_HEAD_SWITCH& hs = *icm->main.functions.head_switch;
    if (std::int32_t code = RestartFor(icm, toMono, at, from, built); code || !*built)
        return code;
    return trial.Passes(0, INT32_MAX, hs.phase, SwitchPeriod(icm->main, toMono), 0,
                        toMono ? -hs.head_offset : hs.head_offset, INT32_MIN);
}

// The colour passes of the schedule in use, cut at the stretch from `from`, drawn until the switch to the
// column is due (the first of them at or past `due` at the switch period is not drawn), added to the trial.
std::int32_t ColourUntilDue(ICM_INSTANCE_DEF* icm, StepTrial& trial, std::int32_t from, std::int32_t due)
{
    const ICMS_HEAD_SWITCH& hs = *icm->main.functions.head_switch;
    MLE_SetNotPrintRaster(icm->mle, -1, from);
    const std::int32_t current = MLE_GetLogicState(icm->mle).pass;
    const std::int32_t total = MLE_GetPassCount(icm->mle);
    const std::int32_t period = SwitchPeriod(icm->main, true);
    std::int32_t until = total;
    for (std::int32_t p = current + 1; p < total && until == total; ++p) {
        std::int32_t v = 0;
        if (std::int32_t code = MLE_DescribePass(icm->mle, p, &v))
            return code;
        if (v >= due && (hs.passes + p - current) % period == 0)
            until = p;
    }
    return trial.Passes(current, until, 2, hs.period, hs.passes, 0, INT32_MIN);
}

// Lines around a restart in which its passes and those before it meet: beyond them each is printed by the
// restarted logic alone, as anywhere else on the page.
std::int64_t MeetingLines(ICM_INSTANCE_DEF* icm)
{
    const ICMS_MAIN_INFO& m = icm->main;
    const std::int64_t span = std::int64_t{m.resource->unit_value_2} - m.resource->unit_value_1;
    return 2 * (std::int64_t{MLE_GetHeadheight(icm->mle)} +
                std::abs(std::int64_t{m.functions.head_switch->head_offset})) +
           std::max<std::int64_t>(span, 0) + 2 * m.resource->head_height;
}

// A return to colour: the colour logic restarted at line `at`, its passes printing from line `from`.
struct Return
{
    std::int32_t at;
    std::int32_t from;
};

// The returns to colour to try at the colour line `colour` from the column's pass `passes` (at vpos):
// restarted at the pass's line or the colour line, whichever comes first, further down up to the colour
// line, further up as far as `lowest`, or where the head stands (`stands`, in the colour logic's terms)
// and below; each printing from its line, from past
// the rasters the column's passes printed beyond it, or from as far up as the inks placed above the pass
// reach.
std::int32_t ReturnsToTry(ICM_INSTANCE_DEF* icm, std::int32_t colour, std::int32_t vpos, std::int32_t passes,
                          std::int64_t lowest, std::int64_t stands, std::vector<Return>* out)
{
    out->clear();
    const std::int32_t restart = std::min(colour, vpos);
    std::vector<std::int32_t> lines = {restart};
    const std::int64_t reach = MeetingLines(icm);
    for (std::int64_t d = 1; restart - d >= lowest && d <= reach; d *= 2)
        lines.push_back(static_cast<std::int32_t>(restart - d));
    for (std::int64_t x = std::int64_t{restart} + 1; x <= colour && x - restart <= reach && lines.size() < 40;
         ++x)
        lines.push_back(static_cast<std::int32_t>(x));
    // Where the head stands in the colour logic's terms, and further down towards the colour line: a
    // colour logic restarted above it would move the paper back.
    for (std::int64_t d = 0; stands > restart && stands + d <= colour && d <= reach; d = d ? 2 * d : 1)
        if (std::find(lines.begin(), lines.end(), stands + d) == lines.end())
            lines.push_back(static_cast<std::int32_t>(stands + d));
    const std::int32_t spread = std::max(0, -MLE_GetOffsetNozzleMax(icm->mle));
    for (std::int32_t at : lines) {
        std::int32_t past = at;
        bool ready = true;
        if (std::int32_t code = ColourRestart(icm, at, &past, &ready, passes))
            return code;
        for (std::int32_t from : {past, at, at - spread}) {
            const bool seen = std::any_of(out->begin(), out->end(),
                                          [&](const Return& r) { return r.at == at && r.from == from; });
            if (!seen)
                out->push_back({at, from});
        }
    }
    return 0;
}

// A future the trials of a return play out first: passes added to the trial and the engine's schedule
// moved as they leave it, and where colour is looked for then. *ok false when it cannot be played.
struct Prelude
{
    // 0 none, 1 the column's passes up to `until`, 2 the switch to the column and its first period,
    // 3 the switch and the column's passes up to `until`
    std::int32_t kind = 0;
    std::int32_t until = 0;
    std::int32_t at = 0, from = 0, due = 0; // the planned switch to the column
    std::int32_t search = INT32_MAX;        // where the column's colour search starts
};

// The first pass of the column's restarted logic at a switch period at which colour at line `colour` is
// due (it lies within the window the next passes print): the column returns to colour there.
std::int32_t ColourDuePass(ICM_INSTANCE_DEF* icm, std::int32_t colour, std::int32_t* until)
{
    const ICMS_RESOURCE& r = *icm->main.resource;
    const std::int64_t span = std::int64_t{r.unit_value_2} - r.unit_value_1;
    const std::int32_t first = std::max(r.switch_record.values[0], 0);
    const std::int32_t period = SwitchPeriod(icm->main, true);
    const std::int32_t total = MLE_GetPassCount(icm->mle);
    *until = total;
    for (std::int32_t p = 0; p < total; p += period) {
        std::int32_t v = 0;
        if (std::int32_t code = MLE_DescribePass(icm->mle, p, &v))
            return code;
        if (span <= 0 || (std::int64_t{colour} - v - first) / span < 1) {
            *until = p;
            break;
        }
    }
    return 0;
}

// Plays the prelude; *end: the pass of the schedule it leaves in use that comes next.
std::int32_t Play(ICM_INSTANCE_DEF* icm, StepTrial& trial, const Prelude& p, bool* ok, std::int32_t* end)
{
    const ICMS_HEAD_SWITCH& hs = *icm->main.functions.head_switch;
    *ok = true;
    *end = MLE_GetLogicState(icm->mle).pass;
    if (p.kind == 1) {
        *end = p.until;
        return trial.Passes(MLE_GetLogicState(icm->mle).pass, p.until, hs.phase, hs.period, hs.passes, 0,
                            INT32_MIN);
    }
    if (p.kind < 2)
        return 0;
    if (std::int32_t code = ColourUntilDue(icm, trial, p.from, p.due))
        return code;
    if (std::int32_t code = RestartFor(icm, true, p.at, p.from, ok); code || !*ok)
        return code;
    // The column's first pass looks for the colour line from the search start (or the pass) and cuts the
    // column's passes there: a colour line already in is cut at from the first.
    if (p.search != INT32_MAX && MLE_GetPassCount(icm->mle) > 0) {
        std::int32_t v = 0;
        if (std::int32_t code = MLE_DescribePass(icm->mle, 0, &v))
            return code;
        const ICMS_MAIN_INFO& m = icm->main;
        const std::int32_t from = std::max(p.search, v);
        const std::int32_t colour = RBM_SearchNextColorRaster(icm->rbm, from, m.buffered - from);
        if (colour >= 0)
            MLE_SetNotPrintRaster(icm->mle, -1, colour);
    }
    *end = p.kind == 3 ? p.until : SwitchPeriod(icm->main, true);
    return trial.Passes(0, *end, hs.phase, SwitchPeriod(icm->main, true), 0, -hs.head_offset, INT32_MIN);
}

// The first return to colour, after the prelude, that prints every raster with data once together with
// the passes drawn (the colour inks taken to be blank on the lines not in yet up to the colour line), never
// moving the paper back, judged over the whole rest of the page: a return judged only where it meets the
// passes before it let the column print on past the last period a return was sound at, and the return forced
// at the column's end lost rasters, moved the paper back or read lines the ring had dropped. *any false when
// none does.
std::int32_t SoundReturn(ICM_INSTANCE_DEF* icm, const Prelude& prelude, std::int32_t known,
                         std::int64_t lowest, Return* found, bool* any)
{
    ICMS_MAIN_INFO& m = icm->main;
    const ICMS_HEAD_SWITCH& hs = *m.functions.head_switch;
    *any = false;
    // The returns to try where the prelude leaves the column: the colour line found, or the first line
    // not in yet by then.
    std::vector<Return> returns;
    std::int32_t colour = 0;
    {
        const Kept kept = Keep(icm);
        StepTrial scratch(icm);
        bool ok = true;
        // The column's pass the return is tried at: past those the prelude drew.
        std::int32_t at = 0;
        std::int32_t code = Play(icm, scratch, prelude, &ok, &at);
        std::int32_t v = 0;
        if (code == 0 && ok && at < MLE_GetPassCount(icm->mle))
            code = MLE_DescribePass(icm->mle, at, &v);
        else
            ok = false;
        if (code == 0 && ok) {
            // A colour line not seen yet may be the first line not in.
            colour = known >= 0 ? known : m.buffered;
            // No colour line can come past the page's end: none is needed.
            if (known < 0 && colour >= m.printable && !ContinuousPageOpen(m))
                *any = true;
            else {
                // The head after the prelude, in the colour logic's terms.
                const std::int64_t head = scratch.Head();
                const std::int64_t stands = head == INT64_MIN ? INT64_MIN : head + hs.head_offset;
                code =
                    ReturnsToTry(icm, colour, prelude.kind == 0 ? m.vpos : v, at, lowest, stands, &returns);
            }
        }
        const std::int32_t restored = Restore(icm, kept);
        if (code || restored)
            return code ? code : restored;
        if (!ok || *any)
            return 0;
    }
    const std::uint32_t colourInks = ~ICM_GroupInks(m, hs.ink);
    for (const Return& ret : returns) {
        const Kept kept = Keep(icm);
        StepTrial trial(icm);
        bool ok = true, built = false;
        std::int32_t end = 0;
        std::int32_t code = Play(icm, trial, prelude, &ok, &end);
        // Tried at a later pass of the column: the lines read in for that pass are in by then.
        if (code == 0 && ok && prelude.kind != 0 && end < MLE_GetPassCount(icm->mle)) {
            std::int32_t v = 0;
            if ((code = MLE_DescribePass(icm->mle, end, &v)) == 0)
                trial.ReadFor(v, hs.phase);
        }
        if (code == 0 && ok)
            code = TrialRestart(icm, trial, false, ret.at, ret.from, &built);
        const bool sound = code == 0 && ok && built && trial.Judge(colourInks, m.buffered, colour);
        const std::int32_t restored = Restore(icm, kept);
        if (code || restored)
            return code ? code : restored;
        if (sound) {
            *found = ret;
            *any = true;
            return 0;
        }
    }
    return 0;
}

// Periods of the column a planned switch looks for a later return at.
constexpr std::int32_t kLaterReturns = 16;

// Whether the switch to the monochrome column at the stretch from line `from`, its logic restarted at `at`
// (at or above it), may be planned: the colour passes, cut at the stretch, drawn until the switch is due
// (past line `due`), then the column's passes, print every raster with data of the monochrome inks once
// together with those drawn, and every colour raster above the stretch, never moving the paper back
// and reading only lines the ring holds; and at the column's first period colour can still come back.
std::int32_t MonoPlanSound(ICM_INSTANCE_DEF* icm, std::int32_t at, std::int32_t from, std::int32_t due,
                           std::int32_t colour, std::int32_t search, bool* sound)
{
    ICMS_MAIN_INFO& m = icm->main;
    const ICMS_HEAD_SWITCH& hs = *m.functions.head_switch;
    *sound = false;
    const Kept kept = Keep(icm);
    StepTrial trial(icm);
    bool built = false;
    std::int32_t code = ColourUntilDue(icm, trial, from, due);
    if (code == 0)
        code = TrialRestart(icm, trial, true, at, from, &built);
    const bool column = code == 0 && built && trial.Judge(~ICM_GroupInks(m, hs.ink), from);
    const std::int32_t restored = Restore(icm, kept);
    if (code || restored || !column)
        return code ? code : restored;
    Prelude prelude;
    prelude.kind = 2;
    prelude.at = at;
    prelude.from = from;
    prelude.due = due;
    prelude.search = search;
    Return ret{0, 0};
    if (std::int32_t code = SoundReturn(icm, prelude, colour, INT64_MIN, &ret, sound); code || *sound)
        return code;
    // With the colour line known, colour may come back soundly only at a later period, up to where it is
    // due (a column placed further down than the largest feed prints its first passes past a gap colour
    // cannot fill): the column's passes until then, then the return. At each period the column returns
    // when the next allows none, so one sound return is enough.
    if (colour < 0)
        return 0;
    std::int32_t duePass = 0;
    {
        const Kept kept = Keep(icm);
        bool built = false;
        std::int32_t code = RestartFor(icm, true, at, from, &built);
        if (code == 0 && built)
            code = ColourDuePass(icm, colour, &duePass);
        const std::int32_t restored = Restore(icm, kept);
        if (code || restored || !built)
            return code ? code : restored;
    }
    const std::int32_t period = SwitchPeriod(m, true);
    prelude.kind = 3;
    for (std::int32_t p = duePass, tried = 0; p > period && tried < kLaterReturns && !*sound;
         p -= period, ++tried) {
        prelude.until = p;
        if (std::int32_t code = SoundReturn(icm, prelude, colour, INT64_MIN, &ret, sound))
            return code;
    }
    return 0;
}

// Whether switching from the schedule in use (its current pass on) to the column's logic restarted at
// `at`, printing from `from`, prints every raster with data once together with the passes drawn.
std::int32_t MonoSound(ICM_INSTANCE_DEF* icm, std::int32_t at, std::int32_t from, bool* sound)
{
    ICMS_MAIN_INFO& m = icm->main;
    const ICMS_HEAD_SWITCH& hs = *m.functions.head_switch;
    *sound = false;
    const Kept kept = Keep(icm);
    StepTrial trial(icm);
    bool built = false;
    const std::int32_t code = TrialRestart(icm, trial, true, at, from, &built);
    if (code == 0 && built)
        *sound = trial.Judge(~ICM_GroupInks(m, hs.ink), from);
    const std::int32_t restored = Restore(icm, kept);
    return code ? code : restored;
}

// Colour printing's logic restarted at line `at`, its passes printing from line `from`, added to the trial
// (the column not switched to: the head stays).
std::int32_t TrialColour(ICM_INSTANCE_DEF* icm, StepTrial& trial, std::int32_t at, std::int32_t from,
                         bool* built)
{
    if (std::int32_t code = RestartFor(icm, false, at, from, built); code || !*built)
        return code;
    return trial.Passes(0, INT32_MAX, 1, SwitchPeriod(icm->main, false), 0, 0, INT32_MIN);
}

// A planned switch to the column that the page can no longer take soundly (a step taken since moved the
// schedule, or lines read since show what the plan could not): the plan is dropped and colour printing goes
// on as if the switch were off there: the colour passes, cut at the stretch, uncut, or colour's logic
// restarted at the stretch or near it, printing from the stretch's line or from its own. *dropped false when
// none of these prints every raster with data once together with the passes drawn.
std::int32_t DropMonoPlan(ICM_INSTANCE_DEF* icm, bool* dropped)
{
    ICMS_MAIN_INFO& m = icm->main;
    ICMS_HEAD_SWITCH& hs = *m.functions.head_switch;
    ICMS_SWITCH_RANGE& cur = m.functions.ranges[m.functions.current];
    const std::int32_t f = cur.found;
    *dropped = false;
    const auto giveUp = [&] {
        hs.phase = 1;
        hs.printed_to = std::max(hs.printed_to, f);
        // The stretch is looked for again past the lines in (a later plan starts further down).
        cur = {0, INT32_MAX, 0, std::max(m.buffered, f + 1), 0};
        ICM_CountStep(icm, ICM_STEP_MONO, false);
        *dropped = true;
    };
    {
        const Kept kept = Keep(icm);
        MLE_SetNotPrintRaster(icm->mle, -1, m.printable);
        hs.phase = 1;
        bool sound = false;
        std::int32_t code = ICM_StepIsSound(icm, ICMS_STEP_PLAN{}, &sound);
        if (code == 0 && sound) {
            giveUp();
            return 0;
        }
        MLE_SetNotPrintRaster(icm->mle, -1, f);
        const std::int32_t restored = Restore(icm, kept);
        if (code || restored)
            return code ? code : restored;
    }
    const std::int64_t reach = MeetingLines(icm);
    std::vector<std::int32_t> lines = {f};
    for (std::int64_t d = 1; f - d >= 0 && d <= reach; d *= 2)
        lines.push_back(static_cast<std::int32_t>(f - d));
    for (std::int32_t at : lines) {
        for (std::int32_t from : {f, at}) {
            const Kept kept = Keep(icm);
            StepTrial trial(icm);
            bool built = false;
            std::int32_t code = TrialColour(icm, trial, at, from, &built);
            const bool sound = code == 0 && built && trial.Judge();
            const std::int32_t restored = Restore(icm, kept);
            if (code || restored)
                return code ? code : restored;
            if (!sound)
                continue;
            MLE_SetNotPrintRaster(icm->mle, from, m.printable);
            if ((code = MLE_ChangeWarpLaceLogic(icm->mle, MLEE_LOGIC_NORMAL, at, &m.vpos)))
                return code;
            m.schedule_pass = 0;
            m.end_of_page = MLE_IsPastLastPass(icm->mle) ? 1 : 0;
            hs.period = static_cast<std::int16_t>(SwitchPeriod(m, false));
            hs.passes = 0;
            giveUp();
            ICM_CountStep(icm, ICM_STEP_COLOUR, true);
            ICM_Updata_Bufferingarea(icm);
            ArcFollow(icm);
            return 0;
        }
    }
    return 0;
}

// The switch to monochrome is due once the colour passes are past the stretch by its column's offset,
// at the switch period.
bool MonoDue(const ICMS_MAIN_INFO& m, const ICMS_HEAD_SWITCH& hs)
{
    return hs.phase == 2 && m.vpos >= m.functions.ranges[m.functions.current].end &&
           hs.passes % std::max<std::int16_t>(m.resource->switch_record.passes, 1) == 0;
}

// The switch to the monochrome column planned at the stretch: checked again against the passes drawn
// (the plan was checked when the stretch was found; the colour passes since have been cut at it, so the
// page can only go on with the column).
std::int32_t ToMono(ICM_INSTANCE_DEF* icm)
{
    ICMS_SWITCH_RANGE& cur = icm->main.functions.ranges[icm->main.functions.current];
    bool sound = false;
    if (std::int32_t code = MonoSound(icm, cur.at, cur.found, &sound))
        return code;
    if (sound) {
        ICM_CountStep(icm, ICM_STEP_MONO, true);
    } else {
        bool dropped = false;
        if (std::int32_t code = DropMonoPlan(icm, &dropped))
            return code;
        if (dropped)
            return 0;
        ICM_CountForced(icm, ICM_STEP_MONO);
    }
    if (std::int32_t code = HeadSwitchTo(icm, true, cur.at, cur.found))
        return code;
    ArcFollow(icm);
    return 0;
}

// While the monochrome column prints, at its period's passes: colour comes back at the colour line once
// the line lies within the window the next passes print (k < 1), or earlier (at the colour line, or
// before one is seen) when at the column's next period no return to colour would be sound any more. The
// first return the check lets the page take now is taken; none: the column prints on. With `must` (the
// column's schedule has run out) the colour line's own restart is made regardless.
std::int32_t ToColour(ICM_INSTANCE_DEF* icm, bool due, bool must, bool* switched)
{
    ICMS_MAIN_INFO& m = icm->main;
    const ICMS_HEAD_SWITCH& hs = *m.functions.head_switch;
    const ICMS_SWITCH_RANGE& cur = m.functions.ranges[m.functions.current];
    const std::int32_t known = hs.phase == 4 ? cur.found : -1;
    *switched = false;
    const std::int32_t current = MLE_GetLogicState(icm->mle).pass;
    Return ret{0, 0};
    bool any = false;
    if (!due && !must) {
        const std::int32_t total = MLE_GetPassCount(icm->mle);
        const std::int32_t period = std::max<std::int16_t>(hs.period, 1);
        std::int32_t next = current + 1;
        while (next < total && (hs.passes + next - current) % period != 0)
            ++next;
        // The column's schedule ends before its next period: no later return; colour comes back now
        // where it soundly can, else the page-end switch takes over.
        if (next < total) {
            Prelude prelude;
            prelude.kind = 1;
            prelude.until = next;
            if (std::int32_t code = SoundReturn(icm, prelude, known, INT64_MIN, &ret, &any))
                return code;
            if (any)
                return 0; // the column prints on
        }
    }
    ret = Return{INT32_MIN, INT32_MIN};
    if (std::int32_t code = SoundReturn(icm, Prelude{}, known, INT64_MIN, &ret, &any))
        return code;
    if (any && ret.at == INT32_MIN)
        return 0; // no colour line can come: the column prints to the page end
    if (any) {
        *switched = true;
        ICM_CountStep(icm, ICM_STEP_COLOUR, true);
        if (std::int32_t code = HeadSwitchTo(icm, false, ret.at, ret.from))
            return code;
        ArcFollow(icm);
        return 0;
    }
    if (!must)
        return 0;
    *switched = true;
    ICM_CountForced(icm, ICM_STEP_COLOUR);
    const std::int32_t restart = std::min(known >= 0 ? known : m.vpos, m.vpos);
    std::int32_t past = restart;
    bool ready = true;
    if (std::int32_t code = ColourRestart(icm, restart, &past, &ready))
        return code;
    if (std::int32_t code = ColourBack(icm, restart, past))
        return code;
    ArcFollow(icm);
    return 0;
}

// Head switching before a pass, at every switch period: searches for the next monochrome stretch
// (phase 1) or colour line (phase 3), and while the column prints sees to colour coming back. Both
// searches start at the pass at the earliest: lines above it are printed.
std::int32_t HeadSwitchBefore(ICM_INSTANCE_DEF* icm, bool* switched)
{
    ICMS_MAIN_INFO& m = icm->main;
    ICMS_HEAD_SWITCH* hs = m.functions.head_switch;
    *switched = false;
    if (!Has(m, ICM_FN_HEAD_SWITCH) || !hs)
        return 0;
    const ICMS_RESOURCE& r = *m.resource;
    const ICMS_SWITCH_RECORD& sw = r.switch_record;
    ICMS_SWITCH_RANGE& cur = m.functions.ranges[m.functions.current];
    if (MonoDue(m, *hs)) {
        // Reached without a drawn pass (blank skipping advanced the schedule).
        *switched = true;
        return ToMono(icm);
    }
    if (hs->period <= 0 || hs->passes % hs->period != 0)
        return 0;
    ICMS_SWITCH_RANGE& other = m.functions.ranges[1 - m.functions.current];
    // The first value brings the colour restart forward (k), but the search and the restart start at
    // the pass: lines between it and the pass plus a positive first value are printed by no monochrome
    // pass yet, and a colour line among them would be lost.
    const std::int32_t first = std::max(sw.values[0], 0);
    if (hs->phase == 1) {
        const std::int32_t from =
            std::max({cur.start, m.vpos, Clamp32(std::int64_t{m.vpos} + r.unit_value_1)});
        const std::int32_t found = RBM_SearchNextMonoRaster(icm->rbm, from, m.buffered - from);
        if (found < 0)
            return 0;
        // An ink placed further up than the monochrome ink keeps the colour passes running below the
        // monochrome column's first pass from the stretch's start: the column starts that much later,
        // the colour passes printing the lines between (colour-free in the stretch), and the paper
        // never moves back.
        const std::int32_t f = Clamp32(std::int64_t{found} + hs->mono_lead);
        // The colour line that ends the stretch; past the buffered lines it is not known yet, unless the
        // page ends there.
        std::int32_t colour = RBM_SearchNextColorRaster(icm->rbm, found, m.buffered - found);
        const bool known = colour >= 0;
        if (colour < 0)
            colour = m.buffered >= m.printable && m.identifier.paper_source != 3 ? INT32_MAX : m.buffered;
        // Colour prints on until its passes are past the stretch by the column's offset, and by the
        // largest ink offset: the passes that print an ink placed that far above the pass print its
        // lines up to the stretch.
        const std::int32_t due = Clamp32(std::int64_t{found} + r.unit_value_1 +
                                         std::max(sw.values[2], -MLE_GetOffsetNozzleMax(icm->mle)));
        // The column's logic restarts at the stretch, or further up (its first passes print nothing
        // above the stretch): the first place the plan's check lets the page take.
        std::int32_t at = INT32_MIN;
        bool fits = true, clean = true;
        const std::int64_t span = std::max<std::int64_t>(std::int64_t{r.unit_value_2} - r.unit_value_1, 1);
        // A switch that would print from no further down than the last one (the colour passes since
        // printed nothing) moves the page walk no further: it is not taken, so the walk ends.
        const bool onward = f > hs->printed_to;
        for (std::int64_t d = 0; onward && d <= span && at == INT32_MIN && fits; d = d ? 2 * d : 1) {
            const std::int32_t line = Clamp32(f - d);
            if (std::int32_t code = MonoFits(icm, line, colour, known, &fits, &clean))
                return code;
            bool sound = false;
            if (fits && clean) {
                if (std::int32_t code = MonoPlanSound(icm, line, f, due, known ? colour : -1,
                                                      Clamp32(std::int64_t{found} + hs->upper), &sound))
                    return code;
            }
            if (sound)
                at = line;
        }
        if (at == INT32_MIN) {
            // Colour printing, which prints the monochrome ink too, goes on over the stretch (a stretch
            // whose end is not in yet is looked at again once more lines are); where the monochrome logic
            // leaves the rest of the page too short for its layers, on to the page end: a later stretch
            // leaves even less of the page.
            ICM_CountStep(icm, ICM_STEP_MONO, false);
            cur.start = !fits ? INT32_MAX : known ? colour : std::max(m.buffered, cur.start);
            return 0;
        }
        cur.flag = known ? 1 : 2;
        cur.end = due;
        cur.found = f;
        cur.at = at;
        other.start = Clamp32(std::int64_t{found} + hs->upper);
        MLE_SetNotPrintRaster(icm->mle, -1, f);
        hs->phase = 2;
    } else if (hs->phase == 3) {
        const std::int32_t from = std::max(cur.start, m.vpos);
        const std::int32_t f = RBM_SearchNextColorRaster(icm->rbm, from, m.buffered - from);
        if (f >= 0) {
            cur.flag = 0;
            cur.found = f;
            other.start = f;
            MLE_SetNotPrintRaster(icm->mle, -1, f);
            hs->phase = 4;
        }
    }
    // A switch found while the old schedule has run out (blank skipping advanced it to its end) is
    // taken now: its passes print nothing past the found line.
    if (hs->phase == 2 && m.end_of_page) {
        *switched = true;
        return ToMono(icm);
    }
    if (hs->phase < 3)
        return 0;
    const std::int64_t span = std::int64_t{r.unit_value_2} - r.unit_value_1;
    const bool due = hs->phase == 4 && (span <= 0 || (std::int64_t{cur.found} - m.vpos - first) / span < 1);
    return ToColour(icm, due, m.end_of_page != 0, switched);
}

// Head switching after a pass: the switch to monochrome when due (right away, before the ring takes
// the lines the next colour pass needs), or as soon as the old schedule has run out with a switch
// found (its passes print nothing past the found line, so the page's last lines would be lost).
std::int32_t HeadSwitchAfter(ICM_INSTANCE_DEF* icm)
{
    ICMS_MAIN_INFO& m = icm->main;
    ICMS_HEAD_SWITCH* hs = m.functions.head_switch;
    if (!Has(m, ICM_FN_HEAD_SWITCH) || !hs)
        return 0;
    ++hs->passes;
    if (!MonoDue(m, *hs) && !(m.end_of_page && (hs->phase == 2 || hs->phase == 4)))
        return 0;
    if (hs->phase == 2)
        return ToMono(icm);
    bool switched = false;
    return ToColour(icm, true, true, &switched);
}

// The colour line that ends a planned switch's stretch, looked for from the stretch's first line (the
// column's, less the lead) as when the switch was planned; -1 while none is in.
std::int32_t PlannedColourLine(ICM_INSTANCE_DEF* icm)
{
    const ICMS_MAIN_INFO& m = icm->main;
    const std::int32_t stretch = Clamp32(std::int64_t{m.functions.ranges[m.functions.current].found} -
                                         m.functions.head_switch->mono_lead);
    return RBM_SearchNextColorRaster(icm->rbm, stretch, m.buffered - stretch);
}

// A switch to the column planned while continuous paper was open was judged with the page as it stood:
// when the page grows, the grown page's schedule replaces the sheet's end passes; when it ends, the
// lines past its end that the plan's passes were to wait for never come (a column placed further down by
// an ink's lead starts past them, the colour passes cut there reading lines the page does not have). The
// plan is judged again then and, no longer sound, dropped now, while the colour passes can still print
// the stretch (when due it could only be forced).
std::int32_t JudgePlanAgain(ICM_INSTANCE_DEF* icm, bool* moved)
{
    ICMS_MAIN_INFO& m = icm->main;
    const ICMS_HEAD_SWITCH* hs = Has(m, ICM_FN_HEAD_SWITCH) ? m.functions.head_switch : nullptr;
    if (!hs || hs->phase != 2)
        return 0;
    const ICMS_SWITCH_RANGE& cur = m.functions.ranges[m.functions.current];
    const std::int32_t colour = PlannedColourLine(icm);
    bool sound = false;
    if (std::int32_t code = MonoPlanSound(icm, cur.at, cur.found, cur.end, colour,
                                          m.functions.ranges[1 - m.functions.current].start, &sound);
        code || sound)
        return code;
    bool dropped = false;
    if (std::int32_t code = DropMonoPlan(icm, &dropped))
        return code;
    *moved = *moved || dropped;
    return 0;
}

// A switch planned before its stretch's colour line was in was judged with colour taken to come back at the
// first line not in yet: where the colour line does come in, no return may be sound (before the column's
// first line, where the colour passes print it). The plan is judged again, once, when that line is in,
// before the next pass is drawn, and dropped when no longer sound.
std::int32_t PlanAgainAtColour(ICM_INSTANCE_DEF* icm, bool* moved)
{
    ICMS_MAIN_INFO& m = icm->main;
    const ICMS_HEAD_SWITCH* hs = Has(m, ICM_FN_HEAD_SWITCH) ? m.functions.head_switch : nullptr;
    ICMS_SWITCH_RANGE& cur = m.functions.ranges[m.functions.current];
    if (!hs || hs->phase != 2 || cur.flag != 2 || PlannedColourLine(icm) < 0)
        return 0;
    cur.flag = 1;
    return JudgePlanAgain(icm, moved);
}

// Head switching reads lines further ahead than the page with the switches off, so continuous paper
// grows sooner; its schedule (whose end passes stand where the length puts them) is rebuilt at the
// switch-off page's passes and lengths while no step has been taken: a page on which none is taken sends
// that page's stream.
bool FollowsPlainGrowth(const ICMS_MAIN_INFO& m)
{
    return m.identifier.paper_source == 3 && Has(m, ICM_FN_HEAD_SWITCH) && m.functions.head_switch &&
           m.ledger.page_steps == 0;
}

// The lines the switch-off page has read when it draws the pass in use: those it read for the passes
// before, or those the pass waits for (its own, or the line after the schedule's end where the passes
// ending the page or the auto-bottom wait wait for the end, or the schedule has run out).
std::int64_t PlainRead(ICM_INSTANCE_DEF* icm)
{
    ICMS_MAIN_INFO& m = icm->main;
    const std::int64_t after = std::int64_t{m.scheduled} + 1;
    std::int64_t need = std::int64_t{m.vpos} + m.resource->head_height + MLE_GetOffsetNozzleMax(icm->mle);
    const ICMS_AUTO_BOTTOM* ab = m.functions.auto_bottom;
    std::int32_t due = INT32_MAX, top = 0;
    if (Has(m, ICM_FN_AUTO_BOTTOM) && ab && ab->active &&
        MLE_GetAutoLowerDivergence(icm->mle, &due, &top) == 0 && MLE_GetLogicState(icm->mle).pass >= due)
        need = std::max(need, after);
    if (MLE_IsEndSectionPass(icm->mle) || MLE_IsPastLastPass(icm->mle) || m.end_of_page)
        need = std::max(need, after);
    return std::max<std::int64_t>(m.plain_lines, need);
}

// Whether the switch-off page, having read `read` lines, has read past the lines the caller gave: it
// draws the pass once the page has ended.
bool PlainPastGiven(const ICMS_MAIN_INFO& m, std::int64_t read)
{
    return !ContinuousPageOpen(m) && read > std::int64_t{m.next_position} - m.resource->top_skip;
}

// The length the switch-off page's schedule has when it draws the pass in use, having read `read` lines:
// the length the page had grown to by then, the whole page's once it read past the lines the caller gave.
std::int32_t PlainLength(const ICMS_MAIN_INFO& m, std::int64_t read)
{
    if (PlainPastGiven(m, read))
        return m.printable;
    std::int32_t length = m.scheduled;
    for (const ICMS_GROWTH& g : m.growth)
        if (g.read < read)
            length = std::max(length, g.length);
    return std::min(length, m.printable);
}

// Page extended (continuous paper): the schedule is rebuilt for the new length before anything reads
// it (a blank test or search on the sheet's schedule stops at the sheet's end); *moved when the
// position moved on. A length short of the page's leaves the growth pending.
std::int32_t Extend(ICM_INSTANCE_DEF* icm, std::int32_t length, bool* moved)
{
    ICMS_MAIN_INFO& m = icm->main;
    *moved = false;
    m.extended = length < m.printable ? 1 : 0;
    m.scheduled = length;
    // The growths the schedule has taken in are done with.
    std::size_t done = 0;
    while (done < m.growth.size() && m.growth[done].length <= length)
        ++done;
    m.growth.erase(m.growth.begin(), m.growth.begin() + static_cast<std::ptrdiff_t>(done));
    std::int32_t position = 0;
    if (std::int32_t code = MLE_ChangeWarpLaceLogic(icm->mle, MLEE_LOGIC_LENGTH, length, &position))
        return code;
    // The longer schedule's own end: the sheet's may have ended on its last pass (the page goes on
    // while a growth is pending).
    m.end_of_page = MLE_IsPastLastPass(icm->mle) && !m.extended ? 1 : 0;
    // A switch found before the page grew still stops these passes at its line.
    const ICMS_HEAD_SWITCH* hs = Has(m, ICM_FN_HEAD_SWITCH) ? m.functions.head_switch : nullptr;
    if (hs && (hs->phase == 2 || hs->phase == 4))
        MLE_SetNotPrintRaster(icm->mle, -1, m.functions.ranges[m.functions.current].found);
    const ICMS_POLMASK_PAGE page = ICM_MaskPage(m);
    if (std::int32_t code = ICM_ReAlloc_POLMaskPattern(&m.masks, m.resource, icm->mle, &page))
        return code;
    if (position < m.vpos)
        return ICM_ERR_EXTENSION;
    if (position > m.vpos) {
        *moved = true;
        m.vpos = position;
        ArcFollow(icm);
    }
    // The pass waits for the lines the grown page's schedule gives it (a pass left to the auto-bottom
    // choice waits for the grown page's end, as it waited for the sheet's).
    ICM_Updata_Bufferingarea(icm);
    return JudgePlanAgain(icm, moved);
}

} // namespace

std::int32_t ICM_PassPieces(ICM_INSTANCE_DEF* icm, std::int32_t width, std::uint8_t* scratch,
                            ICMS_PIECE_SINK& sink)
{
    return ForEachBlock(icm, [&](const Block& b) -> std::int32_t {
        return ForEachLine(icm, b,
                           [&](std::int16_t ink, const MemberNozzles* nz, std::int32_t n) -> std::int32_t {
                               if (n < 0)
                                   return 0;
                               const MLES_NOZZLE_INFO& info = *nz->info;
                               if (!info.state || info.state[n - info.first] == 0)
                                   return 0;
                               const std::uint8_t* cover = PieceCover(icm, b, *nz, ink, n, width, scratch);
                               sink.Piece(info.raster_top + n * info.raster_step, ink, nz->plane, cover);
                               return 0;
                           });
    });
}

std::int32_t ICM_PlanAtPageEnd(ICM_INSTANCE_DEF* icm)
{
    bool moved = false;
    return JudgePlanAgain(icm, &moved);
}

void ICM_Calc_ARC_vpos(ICM_INSTANCE_DEF* icm, std::int32_t position)
{
    ICMS_MAIN_INFO& m = icm->main;
    ICMS_ARC* arc = m.functions.arc;
    const ICMS_OFFAREA_TABLE& t = m.resource->offarea_table;
    if (!arc || t.entries.empty())
        return;
    const std::int32_t resolution = std::max<std::int16_t>(m.resource->v_resolution, 1);
    const std::int64_t c = (std::int64_t{position} - arc->last) * t.value;
    // The first amount is rounded up whatever its sign: a first pass above the page start (a logic that
    // starts before the page) moves up by the whole distance, not one raster less.
    std::int64_t whole = c / resolution;
    if (arc->count == 0 && c % resolution > 0)
        ++whole;
    const std::int64_t value = whole + t.entries[static_cast<std::size_t>(arc->count) % t.entries.size()];
    arc->last = position;
    arc->count = static_cast<std::int16_t>(arc->count + 1);
    icm->encoder->SetArcVPos(Clamp32(value));
}

std::int32_t ICM_Draw_Rasterdata(ICM_INSTANCE_DEF* icm)
{
    ICMS_MAIN_INFO& m = icm->main;
    const ICMS_RESOURCE& r = *m.resource;
    while (m.buffered >= m.needed && !m.end_of_page) {
        const bool plain = FollowsPlainGrowth(m);
        const std::int64_t read = plain ? PlainRead(icm) : 0;
        if (m.extended) {
            // That page would wait for lines not read yet: its length then is not known.
            if (plain && ContinuousPageOpen(m) && read > m.buffered) {
                m.needed = Clamp32(std::max<std::int64_t>(m.needed, read));
                break;
            }
            std::int32_t length = plain ? PlainLength(m, read) : m.printable;
            // A logic that draws the same passes up to that length's end section grows at once.
            std::uint8_t same = 0;
            if (length < m.printable && MLE_SameStartAtLengths(icm->mle, length, m.printable, &same) == 0 &&
                same)
                length = m.printable;
            if (length > m.scheduled || !plain) {
                bool moved = false;
                if (std::int32_t code = Extend(icm, length, &moved))
                    return code;
                // Judged again at the new length: that page may grow further at this pass.
                if (moved || m.buffered < m.needed || m.extended)
                    continue;
                if (m.end_of_page)
                    break;
            }
        }
        {
            bool moved = false;
            if (std::int32_t code = PlanAgainAtColour(icm, &moved))
                return code;
            if (moved)
                continue;
        }
        if (plain)
            m.plain_lines = Clamp32(read);
        // The switch-off page makes the auto-bottom choice only at a pass it draws after the page ended.
        if (!plain || PlainPastGiven(m, read))
            if (std::int32_t code = AutoBottom(icm))
                return code;
        if (m.end_of_page)
            break;
        bool skipped = false;
        if (std::int32_t code = BlankSkip(icm, &skipped))
            return code;
        bool switched = false;
        if (std::int32_t code = HeadSwitchBefore(icm, &switched))
            return code;
        // A jump, an advance or a switch moves the schedule: its pass may need more lines. The loop goes
        // on rather than ending the call: at the page end no further call would draw the rest.
        if (skipped || switched)
            continue;
        const bool rle = icm->encoder->CheckCompress();
        if (MLE_IsInsertNullPass(icm->mle, m.schedule_pass)) {
            // A null pass's zero move is made where the head stands. Before the page's first move the head
            // stands at the page top, while the passes to come may stand above it (a logic starting above
            // the page, its passes up to here blank): the head is placed at the next pass first, or that
            // pass would move the paper back after the null pass.
            QxcEncoder& enc = *icm->encoder;
            if (!enc.Moved() && MLE_GetVPos(icm->mle) < enc.CurrentVPos())
                if (std::int32_t code = enc.SendVPos(MLE_GetVPos(icm->mle)))
                    return code;
            if (std::int32_t code = enc.SendVPosZero())
                return code;
            ++m.pass;
            ++m.schedule_pass;
            continue;
        }
        std::int32_t code = 0;
        if (r.no_compress_buffer && rle)
            code = DrawPass(icm, true);
        else if (!Has(m, ICM_FN_SIMILAR4))
            code = DrawPass(icm, false);
        if (code)
            return code;
        if ((code = MLE_Next(icm->mle, &m.vpos, &m.end_of_page)))
            return code;
        // A schedule built shorter than the page has run out: it grows before the page ends.
        if (m.extended)
            m.end_of_page = 0;
        ++m.pass;
        ++m.schedule_pass;
        if ((code = HeadSwitchAfter(icm)))
            return code;
        ICM_Updata_Bufferingarea(icm);
        if (Has(m, ICM_FN_ARC))
            ICM_Calc_ARC_vpos(icm, m.vpos);
        CycleStep(icm);
    }
    return 0;
}

} // namespace wl
