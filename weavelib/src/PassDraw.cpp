// Pass drawing of the pass-weave core: the switches that change the schedule before a pass (auto
// bottom, blank skipping, head switching, page extension), null passes, and the plain, split and
// packed pass forms.
#include "Icm.h"

#include <algorithm>
#include <climits>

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
        asked = static_cast<std::int16_t>(MLE_GetUpperColumnIndex(icm->mle));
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

// Walks the block's lines in order: null for lines without data.
template <class Emit>
std::int32_t WalkBlock(ICM_INSTANCE_DEF* icm, const Block& b, std::int32_t left, std::int32_t start,
                       std::int32_t width, bool mask, Emit emit)
{
    std::int32_t sent = 0;
    const std::int32_t code =
        ForEachMember(icm, b, [&](std::int16_t ink, const MemberNozzles& nz) -> std::int32_t {
            const MLES_NOZZLE_INFO& info = *nz.info;
            // Block line i is nozzle row + i x rows; members continue where the previous one stopped.
            const std::int32_t firstLine = (info.first - b.row + b.rows - 1) / b.rows;
            for (; sent < firstLine && sent < b.height; ++sent) {
                if (std::int32_t c = emit(nullptr))
                    return c;
            }
            for (std::int32_t n = b.row + sent * b.rows; n < info.end && sent < b.height;
                 n += b.rows, ++sent) {
                const std::uint8_t* line = nullptr;
                if (n >= info.first) {
                    if (std::int32_t c = MaskedLine(icm, b, nz, ink, n, left, start, width, mask, &line))
                        return c;
                }
                if (std::int32_t c = emit(line))
                    return c;
            }
            return 0;
        });
    if (code)
        return code;
    for (; sent < b.height; ++sent) {
        if (std::int32_t c = emit(nullptr))
            return c;
    }
    return 0;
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
    bool moved = false;
    return ForEachBlock(icm, [&](const Block& b) {
        return packed ? DrawBlockPacked(icm, b, &moved) : DrawBlockRaw(icm, b, &moved);
    });
}

// Whether the current pass prints nothing: every block it would send is blank.
std::int32_t PassIsBlank(ICM_INSTANCE_DEF* icm, bool* blank)
{
    *blank = true;
    if (std::int32_t code = MLE_MakeHeadTable(icm->mle))
        return code;
    return ForEachBlock(icm, [&](const Block& b) -> std::int32_t {
        bool none = true;
        std::int32_t lead = 0, trail = 0;
        std::int16_t plane = 0;
        const std::int32_t code = IsBlank(icm, b, &none, &lead, &trail, &plane);
        *blank = *blank && none;
        return code;
    });
}

// Auto bottom: past the printable lines, the schedule ends with logic 3 when only the range has data.
std::int32_t AutoBottom(ICM_INSTANCE_DEF* icm)
{
    ICMS_MAIN_INFO& m = icm->main;
    ICMS_AUTO_BOTTOM* ab = m.functions.auto_bottom;
    if (!ab || !ab->active || m.buffered < m.printable)
        return 0;
    // On continuous paper the sheet's last line is not the page's: a line after it grows the page. The
    // choice waits for the page's end, else the auto-lower schedule would print the sheet's end and the
    // grown page's schedule take over from its passes.
    if (ContinuousPageOpen(m))
        return 0;
    ab->active = 0;
    const std::int32_t end = Clamp32(std::int64_t{ab->start} + ab->length);
    const bool after = RBM_SearchNextRaster(icm->rbm, end, m.buffered - end) >= 0;
    const bool inside = RBM_SearchNextRaster(icm->rbm, ab->start, ab->length) >= 0;
    if (after || !inside)
        return 0;
    if (m.functions.blank_skip)
        m.functions.blank_skip->active = 0;
    if (std::int32_t code = MLE_ChangeWarpLaceLogic(icm->mle, MLEE_LOGIC_AUTO_LOWER, 0, &m.vpos))
        return code;
    ArcFollow(icm);
    // A range that ends inside the page gives a shorter schedule: when the passes drawn already reach
    // past its last pass, they printed every line up to its end and the page is done.
    if (MLE_IsPastLastPass(icm->mle))
        m.end_of_page = 1;
    ICM_Updata_Bufferingarea(icm);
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
    if (found >= 0) {
        ICMS_HEAD_SWITCH* hs = Has(m, ICM_FN_HEAD_SWITCH) ? m.functions.head_switch : nullptr;
        // While the monochrome column prints, its inks sit at the largest offset: nothing prints above
        // the pass, so the jump goes to the line itself.
        const bool column = hs && hs->phase >= 3;
        std::int32_t jump = found;
        if (found != from && most < 0 && !column) {
            std::int32_t extra = std::min(-most, bs->target - found);
            for (std::int16_t ink = 0; ink < m.print_data.ink_num; ++ink) {
                const std::int32_t o = MLE_GetOffsetNozzle(icm->mle, ink);
                extra = std::min(extra, RBM_CountBlankRaster(icm->rbm, found + o, extra, ink));
            }
            jump = found + std::max(extra, 0);
        }
        ICMS_SWITCH_RANGE& range = m.functions.ranges[m.functions.current];
        if (hs && hs->phase == 2 && jump > range.found) {
            // The colour passes since the monochrome stretch was found stop at its first line: a stretch
            // whose lines above the window hold data (of the monochrome ink) is left to the monochrome
            // column, the skip is not made.
            if (RBM_SearchNextRaster(icm->rbm, range.found, from - range.found) >= 0) {
                bs->state = 0;
                return 0;
            }
            // The stretch is blank up to the jump: colour printing goes on.
            hs->phase = 1;
            range = {0, INT32_MAX, 0, range.start};
            MLE_SetNotPrintRaster(icm->mle, -1, m.printable);
        }
        const MLES_LOGIC_STATE before = MLE_GetLogicState(icm->mle);
        if (std::int32_t code = MLE_ChangeWarpLaceLogic(icm->mle, MLEE_LOGIC_2, jump, &m.vpos))
            return code;
        // The jumped schedule anchors its footer to the page end anew: one that stops short of the
        // page's last raster is not taken, the pass prints normally. Nor is one that leaves the
        // auto-lower schedule higher up than the ring holds the lines of the passes waiting for it.
        std::uint8_t reaches = 0;
        if (std::int32_t code = MLE_ReachesPageEnd(icm->mle, &reaches))
            return code;
        if (!reaches || !ICM_AutoLowerWaitFits(icm)) {
            bs->state = 0;
            return MLE_ResumeLogic(icm->mle, before, &m.vpos);
        }
        m.schedule_pass = 0;
        if (hs)
            hs->passes = 0; // the switch period counts the new schedule's passes
        ArcFollow(icm);
        ICM_Updata_Bufferingarea(icm);
        bs->state = -1;
        *skipped = true;
        return 0;
    }
    // Nothing to print in the window so far: advance without printing. The window ends short of the
    // buffered lines by the largest ink offset, while a pass prints the inks without one down to its
    // last nozzle: only a pass that prints nothing for any ink is passed over, the first that prints
    // is drawn.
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
        // While the monochrome column prints, the colour search runs at every switch period's first
        // pass: such a pass is not passed over unsearched.
        if (hs && hs->phase == 3 && hs->passes % std::max<std::int16_t>(hs->period, 1) == 0)
            break;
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
        advanced = true;
    } while (end >= bs->target && m.schedule_pass % period != 0 && !endFlag);
    if (!advanced) {
        bs->state = 0;
        return 0; // prints normally
    }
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
    MLE_SetNotPrintRaster(icm->mle, std::max(at, from), m.printable);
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
    const std::int64_t first = std::max(r.switch_record.values[0], 0);
    const std::int64_t span = std::int64_t{r.unit_value_2} - r.unit_value_1;
    std::uint8_t end = 0;
    for (std::int64_t passes = 1; *fits && !end; ++passes) {
        const std::int32_t last = position;
        if ((code = MLE_Next(icm->mle, &position, &end)))
            return code;
        // Past the schedule's end the page-end switch takes over, as it does for any stretch.
        if (end || passes % period != 0)
            continue;
        // A period whose passes leave the colour line a whole span further on does not switch back.
        const bool due = span <= 0 || (std::int64_t{colour} - position - first) / span < 1;
        if (due && std::min(colour, position) >= std::int64_t{last} + hs.head_offset) {
            // The colour logic must fit the rest of the page from there as well (a colour line not in
            // yet may never come).
            if (known) {
                std::int32_t at = 0;
                code = MLE_ChangeWarpLaceLogic(icm->mle, MLEE_LOGIC_NORMAL, std::min(colour, position), &at);
                if (code != 0 && code != MLE_ERR_PAGE_SHORT)
                    return code;
                *clean = code == 0;
            }
            break;
        }
        if (position >= colour) {
            *clean = false;
            break;
        }
    }
    return MLE_ResumeLogic(icm->mle, before, &m.vpos);
}

// The line colour prints from when it comes back at line `from` (the pass's line or the colour line,
// whichever comes first): past the rasters the column's passes drawn so far have printed beyond it (a
// footer's passes reach below the next pass's line, and colour passes printing them again would print
// them twice; colour has no data there). *ready is false while a raster before that line with
// monochrome data is still unprinted: the column's next passes print it.
std::int32_t ColourRestart(ICM_INSTANCE_DEF* icm, std::int32_t from, std::int32_t* restart, bool* ready)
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
    if (std::int32_t code = MLE_PrintedInks(icm->mle, from, &printed, mono, MLE_GetLogicState(icm->mle).pass))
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

// The switch to monochrome is due once the colour passes are past the stretch by its column's offset,
// at the switch period.
bool MonoDue(const ICMS_MAIN_INFO& m, const ICMS_HEAD_SWITCH& hs)
{
    return hs.phase == 2 && m.vpos >= m.functions.ranges[m.functions.current].end &&
           hs.passes % std::max<std::int16_t>(m.resource->switch_record.passes, 1) == 0;
}

// Head switching before a pass, at every switch period: searches for the next monochrome stretch
// (phase 1) or colour line (phase 3), and switches back to colour once the colour line lies within
// the window the next passes print (k < 1). Colour then restarts at the pass: the monochrome passes
// before printed every line above it and none below, and it lies below every one of them, so the head
// never moves back. Both searches start at the pass at the earliest: lines above it are printed.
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
        if (std::int32_t code = HeadSwitchTo(icm, true, cur.found, cur.found))
            return code;
        ArcFollow(icm);
        return 0;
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
        bool fits = false, clean = false;
        if (std::int32_t code = MonoFits(icm, f, colour, known, &fits, &clean))
            return code;
        if (fits && !clean) {
            // Colour printing, which prints the monochrome ink too, goes on over the stretch (a stretch
            // whose end is not in yet is looked at again once more lines are).
            if (known)
                cur.start = colour;
            return 0;
        }
        if (!fits) {
            // Colour printing, which prints the monochrome ink too, goes on to the page end: a later
            // stretch leaves even less of the page.
            cur.start = INT32_MAX;
            return 0;
        }
        // Colour prints on until its passes are past the stretch by the column's offset, and by the
        // largest ink offset: the passes that print an ink placed that far above the pass print its
        // lines up to the stretch.
        cur.flag = 1;
        cur.end = Clamp32(std::int64_t{found} + r.unit_value_1 +
                          std::max(sw.values[2], -MLE_GetOffsetNozzleMax(icm->mle)));
        cur.found = f;
        other.start = Clamp32(std::int64_t{found} + hs->upper);
        MLE_SetNotPrintRaster(icm->mle, -1, f);
        hs->phase = 2;
    } else if (hs->phase == 3) {
        const std::int32_t from = std::max(cur.start, m.vpos);
        const std::int32_t f = RBM_SearchNextColorRaster(icm->rbm, from, m.buffered - from);
        if (f < 0)
            return 0;
        cur.flag = 0;
        cur.found = f;
        other.start = f;
        MLE_SetNotPrintRaster(icm->mle, -1, f);
        hs->phase = 4;
    }
    // A switch found while the old schedule has run out (blank skipping advanced it to its end) is
    // taken now: its passes print nothing past the found line.
    if (hs->phase == 2 && m.end_of_page) {
        *switched = true;
        if (std::int32_t code = HeadSwitchTo(icm, true, cur.found, cur.found))
            return code;
        ArcFollow(icm);
        return 0;
    }
    if (hs->phase != 4)
        return 0;
    const std::int64_t span = std::int64_t{r.unit_value_2} - r.unit_value_1;
    const std::int64_t k = span > 0 ? (std::int64_t{cur.found} - m.vpos - first) / span : 0;
    if (k >= 1 && !m.end_of_page)
        return 0; // the next passes print no line of it
    // Colour restarts where the head stands: a restart above the last pass sent (colour passes run
    // past the stretch's start for an ink placed above the monochrome ink, and the column may not
    // have printed yet) waits for the column's next period, which prints on up to the colour line.
    const std::int32_t restart = std::min(cur.found, m.vpos);
    std::int32_t from = restart;
    bool ready = true;
    if (std::int32_t code = ColourRestart(icm, restart, &from, &ready))
        return code;
    if (!ready && !m.end_of_page)
        return 0;
    if (restart < std::int64_t{icm->encoder->CurrentVPos()} + hs->head_offset && !m.end_of_page)
        return 0;
    *switched = true;
    std::int32_t code = ColourBack(icm, restart, from);
    if (code)
        return code;
    ArcFollow(icm);
    return 0;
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
    const std::int32_t found = m.functions.ranges[m.functions.current].found;
    return hs->phase == 2 ? HeadSwitchTo(icm, true, found, found) : ColourBack(icm, found, found);
}

// Page extended (continuous paper): the schedule is rebuilt for the new length before anything reads
// it (a blank test or search on the sheet's schedule stops at the sheet's end); *moved when the
// position moved on.
std::int32_t Extend(ICM_INSTANCE_DEF* icm, bool* moved)
{
    ICMS_MAIN_INFO& m = icm->main;
    *moved = false;
    m.extended = 0;
    std::int32_t position = 0;
    if (std::int32_t code = MLE_ChangeWarpLaceLogic(icm->mle, MLEE_LOGIC_LENGTH, m.printable, &position))
        return code;
    // The longer schedule's own end: the sheet's may have ended on its last pass.
    m.end_of_page = MLE_IsPastLastPass(icm->mle) ? 1 : 0;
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
        ICM_Updata_Bufferingarea(icm);
    }
    return 0;
}

} // namespace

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
        if (m.extended) {
            bool moved = false;
            if (std::int32_t code = Extend(icm, &moved))
                return code;
            if (moved)
                continue;
            if (m.end_of_page)
                break;
        }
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
            if (std::int32_t code = icm->encoder->SendVPosZero())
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
        ++m.pass;
        ++m.schedule_pass;
        if ((code = HeadSwitchAfter(icm)))
            return code;
        ICM_Updata_Bufferingarea(icm);
        if (Has(m, ICM_FN_ARC))
            ICM_Calc_ARC_vpos(icm, m.vpos);
        if (Has(m, ICM_FN_HCYCLE) && m.functions.hcycle) {
            ICMS_HCYCLE& c = *m.functions.hcycle;
            const std::vector<std::int16_t>& counts = r.cycle_table.first;
            ++c.passes;
            if (!counts.empty() && c.passes >= counts[static_cast<std::size_t>(c.index) % counts.size()]) {
                c.passes = 0;
                c.index = static_cast<std::int16_t>((c.index + 1) % static_cast<int>(counts.size()));
            }
        }
    }
    return 0;
}

} // namespace wl
