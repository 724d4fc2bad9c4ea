// Pass drawing of the pass-weave core: the drawing loop, which calls the step decisions (StepDetail.h)
// before and after a pass, null passes, the plain and packed pass forms, blocks, lines, the blank test
// and the horizontal position.
#include "CoverSink.h"
#include "StepDetail.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

namespace wl {

using detail::Clamp32;
using detail::Has;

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
    const std::int32_t code = ForEachBlock(icm, [&](const Block& b) {
        return packed ? DrawBlockPacked(icm, b, &moved) : DrawBlockRaw(icm, b, &moved);
    });
    icm->main.steps.passes += moved ? 1 : 0;
    return code;
}

// Whether the mask is one of the fixed words.
bool FixedWord(const ICMS_POLMASK_WORK& w, const std::uint8_t* mask)
{
    auto within = [&](const std::vector<std::uint32_t>& words) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(words.data());
        return !words.empty() && mask >= p && mask < p + 4 * words.size();
    };
    return within(w.fixed_a) || within(w.fixed_b);
}

// The fixed masks are read from the block's first byte, the patterns from the line's place: a fixed word
// whose bytes differ prints by where its block starts, which a cover cannot tell.
bool PlaceFree(const ICMS_POLMASK_WORK& w, const std::uint8_t* mask, std::int32_t width)
{
    if (!mask || width != 4 || !FixedWord(w, mask))
        return true;
    return mask[0] == mask[1] && mask[0] == mask[2] && mask[0] == mask[3];
}

// What a nozzle line's masks are chosen by, the masks' tables aside (they stay as they are while a pass's
// pieces are taken), for a line outside the overlap ranges on a page whose masks read by no head.
struct CoverKey
{
    // The nozzle's state and mask group; its ink, plane and row group; the nozzle information's values.
    std::uint32_t line;
    std::uint64_t member, info;
    std::int32_t index; // the row a pattern mask is read at (only a pattern's cover depends on it)
    std::uint32_t run;  // the run's part of the memo's hash
    CoverKey() = default;
    // The key of a member ink's lines in a block, less the line's own part (Line sets it).
    CoverKey(std::int16_t ink, std::int16_t plane, std::int16_t maskRow, const MLES_NOZZLE_INFO& i)
        : line(0), member(Pack(ink, plane, maskRow, 0)),
          info(Pack(i.parity, i.value_1, i.value_2, i.head_value)), index(0),
          run(static_cast<std::uint32_t>(member ^ member >> 29 ^ info ^ info >> 31))
    {
    }
    void Line(std::uint8_t state, std::int16_t pol, std::int32_t row)
    {
        line = state | std::uint32_t{static_cast<std::uint16_t>(pol)} << 8;
        index = row;
    }
    static std::uint64_t Pack(std::int16_t a, std::int16_t b, std::int16_t c, std::int16_t d)
    {
        return std::uint64_t{static_cast<std::uint16_t>(a)} |
               std::uint64_t{static_cast<std::uint16_t>(b)} << 16 |
               std::uint64_t{static_cast<std::uint16_t>(c)} << 32 |
               std::uint64_t{static_cast<std::uint16_t>(d)} << 48;
    }
    // The memo's bucket of the key (the index aside: a fixed word's cover does not depend on it).
    unsigned Bucket() const { return ((line ^ run) * 0x9E3779B1u) >> 28; }
    bool operator==(const CoverKey& o) const
    {
        return line == o.line && member == o.member && info == o.info;
    }
};

// The covers a pass's lines worked out, by their keys: a line that chooses its masks as one before takes
// that line's cover and leaves the masks' work as working it out would (Settle sets it: a line taking a
// cover only notes which).
class CoverMemo
{
public:
    static constexpr std::int32_t kWidth = 256;

    explicit CoverMemo(ICMS_POLMASK_WORK& work) : work_(work)
    {
        std::fill(std::begin(hint_), std::end(hint_), -1);
    }
    // The pass's pieces are taken: the masks' work as its last line left it.
    ~CoverMemo() { Settle(); }
    CoverMemo(const CoverMemo&) = delete;
    CoverMemo& operator=(const CoverMemo&) = delete;

    // The entry of the key, or -1. A key matches one entry at most (one is kept only where none
    // matched): its bucket's entry is tried first.
    int Find(const CoverKey& key)
    {
        const unsigned h = key.Bucket();
        if (hint_[h] >= 0 && Matches(hint_[h], key))
            return hint_[h];
        for (int e = 0; e < used_; ++e)
            if (Matches(e, key)) {
                hint_[h] = static_cast<std::int8_t>(e);
                return e;
            }
        return -1;
    }
    // Takes entry e's cover (null when it has none), the masks' work to be set as its line left it.
    const std::uint8_t* Take(int e)
    {
        const Entry& x = entries_[e];
        if (e != taken_) {
            taken_ = e;
            if (x.first_mask)
                firstFrom_ = e;
            if (x.second_mask)
                secondFrom_ = e;
        }
        return x.none ? nullptr : bytes_ + e * kWidth;
    }
    bool Pattern(int e) const { return entries_[e].pattern; }
    // Sets the masks' work as the lines taken since the last call left it (before the masks are worked
    // out, and when the pass's pieces are taken).
    void Settle()
    {
        if (taken_ < 0)
            return;
        const Entry& x = entries_[taken_];
        ICMS_POLMASK_WORK& w = work_;
        w.first_mask = x.first_mask;
        w.second_mask = x.second_mask;
        w.first_width = x.first_width;
        w.second_width = x.second_width;
        if (firstFrom_ >= 0)
            w.first_start = entries_[firstFrom_].first_start;
        if (secondFrom_ >= 0)
            w.second_start = entries_[secondFrom_].second_start;
        w.masking = x.masking;
        taken_ = firstFrom_ = secondFrom_ = -1;
    }
    // Keeps the cover a line with the key worked out (width bytes), the oldest entry making room (its
    // entry); the masks' work is settled.
    int Keep(const CoverKey& key, const std::uint8_t* cover, std::int32_t width)
    {
        const ICMS_POLMASK_WORK& w = work_;
        const int e = next_;
        next_ = (next_ + 1) % kEntries;
        used_ = std::max(used_, e + 1);
        hint_[key.Bucket()] = static_cast<std::int8_t>(e);
        // A mask that is not a fixed word is a pattern's row.
        const bool pattern = w.first_mask && !FixedWord(w, w.first_mask);
        entries_[e] = Entry{key,           cover == nullptr, pattern,       w.first_mask,   w.second_mask,
                            w.first_width, w.second_width,   w.first_start, w.second_start, w.masking};
        if (cover)
            std::copy(cover, cover + width, bytes_ + e * kWidth);
        return e;
    }

private:
    static constexpr int kEntries = 8;
    struct Entry
    {
        CoverKey key;
        bool none;
        bool pattern;
        const std::uint8_t* first_mask;
        const std::uint8_t* second_mask;
        std::int32_t first_width, second_width;
        std::int16_t first_start, second_start;
        std::uint8_t masking;
    };
    bool Matches(int e, const CoverKey& key) const
    {
        return entries_[e].key == key && (!entries_[e].pattern || entries_[e].key.index == key.index);
    }
    ICMS_POLMASK_WORK& work_;
    Entry entries_[kEntries];
    std::uint8_t bytes_[kEntries * kWidth];
    int used_ = 0, next_ = 0;
    std::int8_t hint_[16]; // by bucket: the entry last found or kept there
    int taken_ = -1, firstFrom_ = -1, secondFrom_ = -1;
};

// The bytes of one period (width bytes, from buffer byte 0) the masks of nozzle n let through; null when
// they cannot be summed up over that period.
const std::uint8_t* WorkCover(ICM_INSTANCE_DEF* icm, const Block& b, const MemberNozzles& nz,
                              std::int16_t ink, std::int32_t n, std::int32_t width, bool overlap,
                              std::uint8_t* cover)
{
    ICMS_MAIN_INFO& m = icm->main;
    const MLES_NOZZLE_INFO& info = *nz.info;
    const std::int32_t k = n - info.first;
    ++m.ledger.cover_works;
    m.ledger.cover_bytes += static_cast<std::uint64_t>(std::max(width, 1));
    if (m.masks.reading.columns > 0 && info.head)
        ICM_SetReadingPositionPOLMaskInfo(&m.masks, icm->mle, b.group, info.head[k]);
    std::uint8_t op = ICM_SetMaskInfo(&m.masks, m.resource, &info, k, ink, 0, nz.plane, m.repeat);
    if (overlap)
        op = ICM_SetMaskInfo_ol(&m.masks, m.resource, &info, k, ink, 0, nz.plane, m.repeat);
    const std::int32_t w = std::max(width, 1);
    if (op == ICM_MASKING_NONE) {
        std::fill(cover, cover + w, std::uint8_t{0xFF});
        return cover;
    }
    const ICMS_POLMASK_WORK& mw = m.masks;
    if (width <= 0 || !PlaceFree(mw, mw.first_mask, mw.first_width) ||
        (op == ICM_MASKING_POLPOL && !PlaceFree(mw, mw.second_mask, mw.second_width)))
        return nullptr;
    ICM_CopyMask(cover, w, mw.first_mask, mw.first_width, mw.first_start);
    if (op == ICM_MASKING_POLPOL)
        ICM_AndMask(cover, w, mw.second_mask, mw.second_width, mw.second_start);
    return cover;
}

// What a member ink's run of lines in a block shares for their covers.
struct CoverRun
{
    CoverKey key; // the run's part of its lines' keys
    bool ranged;  // a nozzle of the run may lie in an overlap range (else no line is looked up in them)
    bool memo;    // lines outside the ranges may take their covers from the memo
    // The run's lines are nozzles [first, last] of nz.
    CoverRun(ICM_INSTANCE_DEF* icm, std::int16_t ink, const MemberNozzles& nz, std::int32_t first,
             std::int32_t last, std::int32_t width)
        : key(ink, nz.plane, icm->main.masks.mask_row, *nz.info)
    {
        auto meets = [&](const MLES_OVERLAP_INFO& o) {
            return o.start < o.end && last >= o.start && first < o.end;
        };
        ranged = meets(nz.info->upper) || meets(nz.info->lower);
        // Lines reading by their head set the reading offsets the masks of every line after them read.
        memo = icm->main.masks.reading.columns <= 0 && std::max(width, 1) <= CoverMemo::kWidth;
    }
};

// The run's last line that took a memo entry, which a line after it choosing its masks alike takes
// again (the rest of a key is the run's, and only the run's lines keep entries): a local of the run's
// loop, so that its values stay at hand while the pieces are added.
struct LastLine
{
    // The run's nozzle information and the values a line is matched by.
    const MLES_NOZZLE_INFO* info;
    std::int32_t first;
    const std::uint8_t* states;
    const std::int16_t* pols;
    const std::int32_t* indices;
    bool ranged;
    // The entry (-1: none), whether the memo has it noted as taken (no masks worked out since), the
    // line's state, mask group and row, whether its cover is a pattern's, and the cover.
    int entry = -1;
    bool taken = false;
    std::uint8_t state = 0;
    std::int16_t pol = 0;
    std::int32_t index = 0;
    bool pattern = false;
    const std::uint8_t* cover = nullptr;
    LastLine(const MemberNozzles& nz, const CoverRun& run)
        : info(nz.info), first(info->first), states(info->state), pols(info->pol), indices(info->index),
          ranged(run.ranged)
    {
    }
};

// A line's cover as NewCover gives it: the memo entry it took or kept (-1: none, its masks worked out
// apart), whether the memo notes that entry as taken (not where the line's masks were worked out), and
// whether the entry is a pattern's.
struct NewCoverOf
{
    const std::uint8_t* cover;
    int entry;
    bool taken, pattern;
};

// PieceCover for a line the run's last one does not answer: worked out (a line in an overlap range, or
// masks reading by head), or taken from the memo, or worked out and kept in it.
NewCoverOf NewCover(ICM_INSTANCE_DEF* icm, const Block& b, const MemberNozzles& nz, std::int16_t ink,
                    std::int32_t n, std::int32_t width, std::uint8_t* cover, CoverMemo& memo, CoverRun& run,
                    bool overlap)
{
    memo.Settle();
    if (overlap || !run.memo)
        return NewCoverOf{WorkCover(icm, b, nz, ink, n, width, overlap, cover), -1, false, false};
    const MLES_NOZZLE_INFO& info = *nz.info;
    const std::int32_t k = n - info.first;
    run.key.Line(info.state[k], info.pol ? info.pol[k] : std::int16_t{-1}, info.index ? info.index[k] : 0);
    if (const int e = memo.Find(run.key); e >= 0)
        return NewCoverOf{memo.Take(e), e, true, memo.Pattern(e)};
    const std::uint8_t* made = WorkCover(icm, b, nz, ink, n, width, false, cover);
    const int e = memo.Keep(run.key, made, std::max(width, 1));
    return NewCoverOf{made, e, false, memo.Pattern(e)};
}

// WorkCover, taken from the memo where a line before chose its masks alike. Inline: the lines of a
// trial pass that the run's last line does not answer at once ask it.
inline const std::uint8_t* PieceCover(ICM_INSTANCE_DEF* icm, const Block& b, const MemberNozzles& nz,
                                      std::int16_t ink, std::int32_t n, std::int32_t width,
                                      std::uint8_t* cover, CoverMemo& memo, CoverRun& run, LastLine& last)
{
    const std::int32_t k = n - last.first;
    const bool overlap = last.ranged && (InRange(last.info->upper, n) || InRange(last.info->lower, n));
    auto pol = [&] { return last.pols ? last.pols[k] : std::int16_t{-1}; };
    auto index = [&] { return last.indices ? last.indices[k] : 0; };
    if (!overlap && last.entry >= 0 && last.states[k] == last.state && pol() == last.pol &&
        (!last.pattern || index() == last.index)) {
        if (!last.taken)
            memo.Take(last.entry);
        last.taken = true;
        return last.cover;
    }
    const NewCoverOf made = NewCover(icm, b, nz, ink, n, width, cover, memo, run, overlap);
    if (made.entry >= 0) {
        last.entry = made.entry;
        last.state = last.states[k];
        last.pol = pol();
        last.index = index();
        last.pattern = made.pattern;
        last.cover = made.cover;
    }
    // Masks worked out leave the memo's entries as they are, but the work as that line left it.
    last.taken = made.taken;
    return made.cover;
}

// The sum of the arc table's entries the next `calls` arc amounts add, from count `count` on: the count
// is 16 bits and wraps, and a negative one reads its entry as the unsigned index it converts to.
std::int64_t ArcEntrySum(const std::vector<std::int16_t>& e, std::int16_t count, std::int64_t calls)
{
    const auto n = static_cast<std::int64_t>(e.size());
    std::vector<std::int64_t> pre(e.size() + 1, 0);
    for (std::size_t k = 0; k < e.size(); ++k)
        pre[k + 1] = pre[k] + e[k];
    // The entries from index `start` on, cyclic, `length` of them.
    auto range = [&](std::int64_t start, std::int64_t length) {
        const std::int64_t r = length % n;
        const std::int64_t tail = start + r <= n ? pre[static_cast<std::size_t>(start + r)] - pre[start]
                                                 : pre[static_cast<std::size_t>(n)] - pre[start] +
                                                       pre[static_cast<std::size_t>(start + r - n)];
        return length / n * pre[static_cast<std::size_t>(n)] + tail;
    };
    std::int64_t sum = 0, c = count;
    while (calls > 0) {
        // A run of counts the index climbs by one through: up to 32767, or up to -1 from below 0.
        const std::int64_t run = std::min(calls, c >= 0 ? 32768 - c : -c);
        const auto index = static_cast<std::int64_t>(static_cast<std::size_t>(static_cast<std::int16_t>(c)) %
                                                     static_cast<std::size_t>(n));
        sum += range(index, run);
        c += run;
        if (c == 32768)
            c = -32768;
        calls -= run;
    }
    return sum;
}

// The arc amounts of passes from + 1 .. from + n, the last the pass in use, as ICM_Calc_ARC_vpos adds them
// pass by pass: a section's first pass (and the first and last of all) by the call itself, the rest of
// the section in sums over its feed cycle, the round-up of a count come back to 0 at its pass.
std::int32_t ArcOver(ICM_INSTANCE_DEF* icm, std::int32_t from, std::int32_t n)
{
    ICMS_MAIN_INFO& m = icm->main;
    ICMS_ARC* arc = m.functions.arc;
    const ICMS_OFFAREA_TABLE& t = m.resource->offarea_table;
    if (!Has(m, ICM_FN_ARC) || !arc || t.entries.empty())
        return 0;
    const std::int32_t resolution = std::max<std::int16_t>(m.resource->v_resolution, 1);
    // The pass in use may follow the normal sections: its place is the one drawing it would take.
    auto position = [&](std::int32_t pass, std::int32_t* at) {
        if (pass != from + n)
            return MLE_PassPosition(icm->mle, pass, at);
        *at = m.vpos;
        return std::int32_t{0};
    };
    for (std::int32_t i = from + 1, left = n; left > 0;) {
        std::int32_t at = 0;
        if (std::int32_t code = position(i, &at))
            return code;
        ICM_Calc_ARC_vpos(icm, at);
        const std::int32_t run = std::max(std::min(left, MLE_SectionRest(icm->mle, i)) - 1, 0);
        if (run > 0) {
            std::int64_t sum = 0;
            if (std::int32_t code = MLE_MoveSum(icm->mle, i, run, t.value, resolution, &sum))
                return code;
            sum += ArcEntrySum(t.entries, arc->count, run);
            // The calls at which the count is 0 round their amount up.
            for (std::int64_t k = (65536 - (std::int64_t{arc->count} + 65536) % 65536) % 65536; k < run;
                 k += 65536) {
                std::int32_t a = 0, b = 0;
                if (std::int32_t code = position(static_cast<std::int32_t>(i + k), &a))
                    return code;
                if (std::int32_t code = position(static_cast<std::int32_t>(i + k + 1), &b))
                    return code;
                if ((std::int64_t{b} - a) * t.value % resolution > 0)
                    ++sum;
            }
            if (std::int32_t code = position(i + run, &arc->last))
                return code;
            arc->count = static_cast<std::int16_t>(static_cast<std::uint16_t>(arc->count) +
                                                   static_cast<std::uint16_t>(run % 65536));
            for (; sum != 0;) {
                const std::int64_t part = std::clamp<std::int64_t>(sum, INT32_MIN / 2, INT32_MAX / 2);
                icm->encoder->SetArcVPos(static_cast<std::int32_t>(part));
                sum -= part;
            }
        }
        i += run + 1;
        left -= run + 1;
    }
    return 0;
}

// The horizontal cycle moves on by n passes (n CycleStep calls): the rest of the current entry's passes,
// whole rounds of the table, then entries while their passes fit.
void CycleSteps(ICM_INSTANCE_DEF* icm, std::int64_t n)
{
    ICMS_MAIN_INFO& m = icm->main;
    if (!Has(m, ICM_FN_HCYCLE) || !m.functions.hcycle || n <= 0)
        return;
    ICMS_HCYCLE& c = *m.functions.hcycle;
    const std::vector<std::int16_t>& counts = m.resource->cycle_table.first;
    if (counts.empty()) {
        c.passes = Clamp32(c.passes + n);
        return;
    }
    const auto size = static_cast<std::int64_t>(counts.size());
    // An entry of count k takes k passes (one when k is below 1).
    auto passes = [&](std::int64_t index) {
        return std::max<std::int64_t>(counts[static_cast<std::size_t>(index % size)], 1);
    };
    const std::int64_t first = std::max<std::int64_t>(
        counts[static_cast<std::size_t>(c.index) % counts.size()] - std::int64_t{c.passes}, 1);
    if (n < first) {
        c.passes = Clamp32(c.passes + n);
        return;
    }
    n -= first;
    std::int64_t index = (c.index + 1) % size, round = 0;
    for (std::int64_t k = 0; k < size; ++k)
        round += passes(k);
    n %= round;
    while (n >= passes(index)) {
        n -= passes(index);
        index = (index + 1) % size;
    }
    c.index = static_cast<std::int16_t>(index);
    c.passes = static_cast<std::int32_t>(n);
}

// Passes wholly above the page (a logic starting far above it) print nothing and send nothing. Where no
// step reads the passes one by one (MLE_SetPassesWalked), the drawing passes over them at once, moving
// what drawing them moves: the schedule, the pass counters, the needed lines, the arc amounts and the
// horizontal cycle. None of them is a null pass (those follow the normal sections).
std::int32_t PassOverAbove(ICM_INSTANCE_DEF* icm, bool* passed)
{
    *passed = false;
    ICMS_MAIN_INFO& m = icm->main;
    const ICMS_FUNCTION_INFO& f = m.functions;
    if (f.head_switch || (Has(m, ICM_FN_BLANK_SKIP) && f.blank_skip && f.blank_skip->active) ||
        (f.auto_bottom && f.auto_bottom->active) || m.extended)
        return 0;
    std::int32_t n = 0;
    if (std::int32_t code = MLE_PassesAbove(icm->mle, m.schedule_pass, &n))
        return code;
    if (n < 1)
        return 0;
    const std::int32_t from = MLE_GetLogicState(icm->mle).pass;
    if (std::int32_t code = MLE_PassOver(icm->mle, n, &m.vpos))
        return code;
    m.pass += n;
    m.schedule_pass += n;
    ICM_Updata_Bufferingarea(icm);
    if (std::int32_t code = ArcOver(icm, from, n))
        return code;
    CycleSteps(icm, n);
    *passed = true;
    return 0;
}

} // namespace

namespace detail {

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

} // namespace detail

namespace {

// The nozzle lines a member ink's run of a block offers (ForEachLine's lines with a nozzle that prints):
// block lines n0 + i x rows for i in [lo, hi], those whose nozzle prints; lo and hi are offered.
struct OfferedRun
{
    const MLES_NOZZLE_INFO* info;
    std::int32_t n0, rows, lo, hi;
    std::int32_t Nozzle(std::int32_t i) const { return n0 + i * rows; }
    bool Offered(std::int32_t i) const
    {
        const std::int32_t n = Nozzle(i);
        return n >= info->first && info->state[n - info->first] != 0;
    }
    std::int32_t Raster(std::int32_t i) const { return info->raster_top + Nozzle(i) * info->raster_step; }
};

// Calls run(ink, nozzles, offered) for each member ink of the block with a line offered, in ForEachLine's
// order; the first code ends it.
template <class Run> std::int32_t ForEachOffered(ICM_INSTANCE_DEF* icm, const Block& b, Run run)
{
    // The block lines ForEachLine gives each member: `sent` counts those given before it.
    std::int32_t sent = 0;
    return ForEachMember(icm, b, [&](std::int16_t ink, const MemberNozzles& nz) -> std::int32_t {
        const MLES_NOZZLE_INFO& info = *nz.info;
        // A block of every nozzle (one row) needs no division.
        const bool one = b.rows == 1;
        const std::int32_t firstLine = one ? info.first - b.row : (info.first - b.row + b.rows - 1) / b.rows;
        sent = std::max(sent, std::min(firstLine, b.height));
        const std::int32_t n0 = b.row + sent * b.rows;
        const std::int64_t left = std::int64_t{info.end} - n0;
        const std::int32_t count = n0 < info.end
                                       ? static_cast<std::int32_t>(std::min<std::int64_t>(
                                             b.height - sent, one ? left : (left + b.rows - 1) / b.rows))
                                       : 0;
        sent += std::max(count, 0);
        if (!info.state || count <= 0)
            return 0;
        OfferedRun r{&info, n0, b.rows, 0, count - 1};
        while (r.lo < count && !r.Offered(r.lo))
            ++r.lo;
        if (r.lo == count)
            return 0;
        while (!r.Offered(r.hi))
            --r.hi;
        return run(ink, nz, r);
    });
}

} // namespace

namespace {

// The lines of a run [0, count) whose raster r0 + j x advance lies in [from, to): [*lo, *hi).
void LinesWithin(std::int64_t r0, std::int64_t advance, std::int64_t count, std::int64_t from,
                 std::int64_t to, std::int64_t* lo, std::int64_t* hi)
{
    // The least j >= 0 at which j x d reaches x (d > 0).
    auto reach = [](std::int64_t x, std::int64_t d) { return x <= 0 ? 0 : (x + d - 1) / d; };
    if (advance > 0) {
        *lo = reach(from - r0, advance);
        *hi = reach(to - r0, advance);
    } else if (advance < 0) {
        *lo = reach(r0 - to + 1, -advance);
        *hi = reach(r0 - from + 1, -advance);
    } else {
        *lo = 0;
        *hi = r0 >= from && r0 < to ? count : 0;
    }
    *lo = std::min(*lo, count);
    *hi = std::clamp(*hi, *lo, count);
}

// What the lines a run's last line answers share: the last line's state, mask group and row, and where
// the run's lines read them and their pieces go.
struct Answer
{
    const std::uint8_t* states;
    const std::int16_t* pols;
    const std::int32_t* indices; // null: the cover is no pattern's (the row is not matched)
    std::uint8_t state;
    std::int16_t pol;
    std::int32_t index;
    std::int32_t rows;
    std::uint32_t word; // the last line's cover
};

// The answer's and the units' values a run's loop reads for each line, taken into locals: the pieces' byte
// stores would have them read again from memory for each line.
struct AnswerLocals
{
    AnswerLocals(const Answer& a, const CoverUnits::Column& c)
        : states(a.states), pols(a.pols), indices(a.indices), state(a.state), pol(a.pol), index(a.index),
          rows(a.rows), word(a.word), first(CoverUnits::FirstFlags(a.word)), flags(c.flags), bytes(c.bytes),
          stamps(c.stamps), era(c.era)
    {
    }
    // Whether line k, state s (not 0), is printed by another cover than the answer's.
    template <bool kPols, bool kIndices> bool Other(std::uint8_t s, std::int64_t k) const
    {
        return s != state || (kPols && pols[k] != pol) || (kIndices && indices[k] != index);
    }

    const std::uint8_t* const states;
    const std::int16_t* const pols;
    const std::int32_t* const indices;
    const std::uint8_t state;
    const std::int16_t pol;
    const std::int32_t index;
    const std::int64_t rows;
    const std::uint32_t word;
    const std::uint8_t first;
    std::uint8_t* const flags;
    std::uint8_t* const bytes;
    const std::uint32_t* const stamps;
    const std::uint32_t era;
};

// Lines [j, end) of a run from its line 0 (raster r0), the pass known to print: an answered line adds its
// word (to unit u0 + j x step where kAdd) with no test of its data, which only a line not answered is
// asked for (none: it is passed over). Returns the first line not answered with data, or end. Apart from
// the run's walk, so that the loop's values stay in registers.
template <bool kAdd, bool kRecording, bool kPols, bool kIndices>
__attribute__((noinline)) std::int64_t AnswerLines(const Answer& a, std::int64_t j, std::int64_t end,
                                                   std::int32_t r0, std::int32_t advance, CoverUnits& into,
                                                   const CoverUnits::Column& c, std::int64_t u0,
                                                   std::int64_t step, const CoverSink::Run& units)
{
    const AnswerLocals l(a, c);
    CoverUnits::Recording record(into);
    std::int64_t u = u0 + j * step;
    for (std::int64_t k = j * l.rows, last = end * l.rows; k < last; k += l.rows, u += step) {
        const std::uint8_t s = l.states[k];
        if (s == 0)
            continue;
        if (l.Other<kPols, kIndices>(s, k)) {
            if (CoverSink::Data(units, static_cast<std::int32_t>(r0 + k / l.rows * advance)))
                return k / l.rows;
            continue;
        }
        if (kAdd) {
            if (kRecording)
                record.Add(l.flags, l.bytes, u, l.word, l.first);
            else
                into.AddWordAt<false>(l.flags, l.bytes, l.stamps, l.era, u, l.word, l.first);
        }
    }
    return end;
}

// AnswerLines over lines [j, end) of a run outside the overlap ranges: the lines whose rasters the units
// hold add their pieces, those before and after them are matched alone.
template <bool kPols, bool kIndices>
std::int64_t AnswerStretch(const Answer& a, std::int64_t j, std::int64_t end, std::int32_t r0,
                           std::int32_t advance, CoverUnits& into, const CoverUnits::Column& c,
                           const CoverSink::Run& units)
{
    std::int64_t lo = 0, hi = 0;
    LinesWithin(r0, advance, end, c.from, c.to, &lo, &hi);
    const std::int64_t u0 = std::int64_t{r0} * c.stride + c.offset, step = std::int64_t{advance} * c.stride;
    if (j < lo && (j = AnswerLines<false, false, kPols, kIndices>(a, j, lo, r0, advance, into, c, u0, step,
                                                                  units)) < lo)
        return j;
    j = std::max(j, lo);
    if (j < hi) {
        j = c.recording
                ? AnswerLines<true, true, kPols, kIndices>(a, j, hi, r0, advance, into, c, u0, step, units)
                : AnswerLines<true, false, kPols, kIndices>(a, j, hi, r0, advance, into, c, u0, step, units);
        if (j < hi)
            return j;
    }
    j = std::max(j, hi);
    return AnswerLines<false, false, kPols, kIndices>(a, j, end, r0, advance, into, c, u0, step, units);
}

// AnswerLines for a run of a ring's units (the ledger's): a line answered adds its word where the ring
// holds its raster.
template <bool kRecording, bool kPols, bool kIndices>
__attribute__((noinline)) std::int64_t
AnswerRingLines(const Answer& a, std::int64_t count, std::int32_t r0, std::int32_t advance, CoverUnits& into,
                const CoverUnits::Column& c, const CoverSink::Run& units)
{
    const AnswerLocals l(a, c);
    const std::int64_t stride = c.stride, member = c.member;
    const std::int32_t lines = into.Lines();
    const std::int32_t* const tags = into.Tags();
    for (std::int64_t j = 0; j < count; ++j) {
        const std::int64_t k = j * l.rows;
        const std::uint8_t s = l.states[k];
        if (s == 0)
            continue;
        const auto raster = static_cast<std::int32_t>(r0 + j * advance);
        if (l.Other<kPols, kIndices>(s, k)) {
            if (CoverSink::Data(units, raster))
                return j;
            continue;
        }
        // CoverUnits::Slot of the ring form.
        if (raster < 0 || lines <= 0)
            continue;
        const std::int64_t slot = raster % lines;
        if (tags[slot] == raster)
            into.AddWordAt<kRecording>(l.flags, l.bytes, l.stamps, l.era, slot * stride + member, l.word,
                                       l.first);
    }
    return count;
}

std::int64_t AnswerRing(const Answer& a, std::int64_t count, std::int32_t r0, std::int32_t advance,
                        CoverUnits& into, const CoverUnits::Column& c, const CoverSink::Run& units)
{
    auto lines = [&](auto recording) {
        constexpr bool kRecording = decltype(recording)::value;
        return a.pols
                   ? (a.indices
                          ? AnswerRingLines<kRecording, true, true>(a, count, r0, advance, into, c, units)
                          : AnswerRingLines<kRecording, true, false>(a, count, r0, advance, into, c, units))
                   : (a.indices
                          ? AnswerRingLines<kRecording, false, true>(a, count, r0, advance, into, c, units)
                          : AnswerRingLines<kRecording, false, false>(a, count, r0, advance, into, c, units));
    };
    return c.recording ? lines(std::true_type{}) : lines(std::false_type{});
}

// Adds the lines of a Plain run from nozzle n to `end` (every `rows`th) that the run's last line answers:
// it has taken its memo entry (a line answered then changes nothing but the units). Returns the first line
// with data it does not answer (its cover to be worked out as PieceCover does), or one past the run. Once
// the pass is known to print, a line answered is not asked for its data.
std::int32_t AnsweredLines(CoverSink& sink, const CoverSink::Run& units, const LastLine& last, std::int32_t n,
                           std::int32_t end, std::int32_t rows, bool* prints)
{
    // What the lines share is held in locals: the pieces' byte stores would have it read again for each.
    const MLES_NOZZLE_INFO& info = *last.info;
    const MLES_OVERLAP_INFO upper = info.upper, lower = info.lower;
    const std::uint8_t* states = last.states;
    const std::int16_t* pols = last.pols;
    const std::int32_t* indices = last.pattern ? last.indices : nullptr;
    const std::int32_t first = last.first, rasterTop = info.raster_top, step = info.raster_step;
    const std::uint8_t state = last.state;
    const std::int16_t pol = last.pol;
    const std::int32_t index = last.index;
    const bool ranged = last.ranged;
    const std::uint8_t* cover = last.cover;
    bool printed = false;
    // Until the pass is known to print, and with no cover, each line's data is asked for.
    for (; n <= end && (!cover || !(sink.prints || *prints || printed)); n += rows) {
        if ((n = CoverSink::NextData(units, states, first, n, end, rows, rasterTop, step)) > end)
            break;
        const std::int32_t k = n - first;
        const std::int32_t raster = rasterTop + n * step;
        // A line without a mask group or index reads them as -1 and 0, as the last line did.
        if (states[k] != state || (pols && pols[k] != pol) || (indices && indices[k] != index) ||
            (ranged && (InRange(upper, n) || InRange(lower, n))))
            break;
        printed = true;
        if (CoverSink::Plain(units))
            sink.PlainPiece(units, raster, cover);
        else
            sink.Piece(units, raster, cover);
    }
    *prints = *prints || printed;
    if (n > end || !cover || !(sink.prints || *prints))
        return n;
    // The pass prints: a blank line prints or not alike, so a line answered adds its piece whatever its data
    // (a unit is judged only where its line has data).
    Answer a{nullptr, pols, indices, state, pol, index, rows, 0};
    std::memcpy(&a.word, cover, sizeof a.word);
    CoverUnits& into = *sink.units;
    while (n <= end) {
        // A line in an overlap range is never answered: its masks are worked out.
        std::int32_t stop = end;
        if (ranged) {
            if (InRange(upper, n) || InRange(lower, n)) {
                if (states[n - first] != 0 && CoverSink::Data(units, rasterTop + n * step))
                    break;
                n += rows;
                continue;
            }
            // The lines before the next range (none of the ranges holds n).
            for (const MLES_OVERLAP_INFO& o : {upper, lower})
                if (o.start < o.end && o.start > n && o.start <= stop)
                    stop = o.start - 1;
        }
        const std::int64_t count = (std::int64_t{stop} - n) / rows + 1;
        a.states = states + (n - first);
        a.pols = pols ? pols + (n - first) : nullptr;
        a.indices = indices ? indices + (n - first) : nullptr;
        const std::int32_t r0 = rasterTop + n * step, advance = rows * step;
        const CoverUnits::Column& c = units.column;
        const std::int64_t j =
            c.ring ? AnswerRing(a, count, r0, advance, into, c, units)
            : pols ? (indices ? AnswerStretch<true, true>(a, 0, count, r0, advance, into, c, units)
                              : AnswerStretch<true, false>(a, 0, count, r0, advance, into, c, units))
                   : (indices ? AnswerStretch<false, true>(a, 0, count, r0, advance, into, c, units)
                              : AnswerStretch<false, false>(a, 0, count, r0, advance, into, c, units));
        n = static_cast<std::int32_t>(n + j * rows);
        if (j < count)
            break;
    }
    return n;
}

// PassPiecesTo into cover units, the same lines in the same order: what a run's lines share (the
// sink's reach and test, the units' ink and plane, the cover key) worked out once for it.
std::int32_t CoverPiecesTo(ICM_INSTANCE_DEF* icm, std::int32_t width, std::uint8_t* scratch, CoverSink& sink)
{
    CoverMemo memo(icm->main.masks);
    return ForEachBlock(icm, [&](const Block& b) -> std::int32_t {
        return ForEachOffered(icm, b, [&](std::int16_t ink, const MemberNozzles& nz, const OfferedRun& r) {
            const std::int32_t top = r.Raster(r.lo), bottom = r.Raster(r.hi);
            const std::int32_t lo = std::min(top, bottom), hi = std::max(top, bottom);
            if (sink.Blank(lo, hi, ink, nz.plane))
                return 0;
            const CoverSink::Run units = sink.Start(lo, hi, ink, nz.plane);
            CoverRun run(icm, ink, nz, r.Nozzle(r.lo), r.Nozzle(r.hi), width);
            LastLine last(nz, run);
            // The run's first line is offered: the nozzles from it on lie within the information's.
            const MLES_NOZZLE_INFO& info = *nz.info;
            const std::uint8_t* state = info.state;
            const std::int32_t first = info.first, rasterTop = info.raster_top, step = info.raster_step;
            bool prints = false;
            if (CoverSink::Single(units)) {
                // The common run (one set of units of the fixed masks' word: a trial's linear ones or the
                // ledger's ring): the lines its last line answers apart.
                const bool plain = CoverSink::Plain(units);
                for (std::int32_t n = r.Nozzle(r.lo), end = r.Nozzle(r.hi); n <= end; n += r.rows) {
                    if (last.entry >= 0 && last.taken) {
                        if ((n = AnsweredLines(sink, units, last, n, end, r.rows, &prints)) > end)
                            break;
                    } else if ((n = CoverSink::NextData(units, state, first, n, end, r.rows, rasterTop,
                                                        step)) > end) {
                        break;
                    }
                    prints = true;
                    const std::uint8_t* cover =
                        PieceCover(icm, b, nz, ink, n, width, scratch, memo, run, last);
                    if (plain)
                        sink.PlainPiece(units, rasterTop + n * step, cover);
                    else
                        sink.Piece(units, rasterTop + n * step, cover);
                }
            } else {
                // Most lines of these runs have data: each is asked in turn.
                for (std::int32_t n = r.Nozzle(r.lo), end = r.Nozzle(r.hi); n <= end; n += r.rows) {
                    if (state[n - first] == 0)
                        continue;
                    const std::int32_t raster = rasterTop + n * step;
                    if (!CoverSink::Data(units, raster))
                        continue;
                    prints = true;
                    sink.Piece(units, raster,
                               PieceCover(icm, b, nz, ink, n, width, scratch, memo, run, last));
                }
            }
            sink.prints = sink.prints || prints;
            return 0;
        });
    });
}

} // namespace

std::int32_t ICM_PassPieces(ICM_INSTANCE_DEF* icm, std::int32_t width, std::uint8_t* scratch, CoverSink& sink)
{
    return CoverPiecesTo(icm, width, scratch, sink);
}

std::int32_t ICM_PassReach(ICM_INSTANCE_DEF* icm, ICMS_PIECE_SINK& sink, ICMS_PASS_REACH* reach)
{
    *reach = ICMS_PASS_REACH{};
    return ForEachBlock(icm, [&](const Block& b) -> std::int32_t {
        return ForEachOffered(icm, b, [&](std::int16_t ink, const MemberNozzles& nz, const OfferedRun& r) {
            const std::int32_t top = r.Raster(r.lo), bottom = r.Raster(r.hi);
            reach->least = std::min({reach->least, top, bottom});
            reach->most = std::max({reach->most, top, bottom});
            // The last raster first: past the lines in it has data.
            if (reach->prints || (reach->prints = sink.Wants(std::max(top, bottom), ink, nz.plane)) ||
                sink.Blank(std::min(top, bottom), std::max(top, bottom), ink, nz.plane))
                return 0;
            for (std::int32_t i = r.lo; !reach->prints && i <= r.hi; ++i)
                if (r.Offered(i))
                    reach->prints = sink.Wants(r.Raster(i), ink, nz.plane);
            return 0;
        });
    });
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

std::int32_t ICM_BeforeStore(ICM_INSTANCE_DEF* icm)
{
    bool switched = false;
    if (std::int32_t code = detail::HeadSwitchHoldRing(icm, &switched); code || !switched)
        return code;
    return ICM_Draw_Rasterdata(icm);
}

std::int32_t ICM_Draw_Rasterdata(ICM_INSTANCE_DEF* icm)
{
    ICMS_MAIN_INFO& m = icm->main;
    const ICMS_RESOURCE& r = *m.resource;
    while (m.buffered >= m.needed && !m.end_of_page) {
        const bool plain = detail::FollowsPlainGrowth(m);
        const std::int64_t read = plain ? detail::PlainRead(icm) : 0;
        if (m.extended) {
            // That page would wait for lines not read yet: its length then is not known.
            if (plain && ContinuousPageOpen(m) && read > m.buffered) {
                m.needed = Clamp32(std::max<std::int64_t>(m.needed, read));
                break;
            }
            std::int32_t length = plain ? detail::PlainLength(m, read) : m.printable;
            // A logic that draws the same passes up to that length's end section grows at once.
            std::uint8_t same = 0;
            if (length < m.printable && MLE_SameStartAtLengths(icm->mle, length, m.printable, &same) == 0 &&
                same)
                length = m.printable;
            if (length > m.scheduled || !plain) {
                bool moved = false;
                if (std::int32_t code = detail::Extend(icm, length, &moved))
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
            if (std::int32_t code = detail::PlanAgainAtColour(icm, &moved))
                return code;
            if (moved)
                continue;
        }
        if (plain)
            m.plain_lines = Clamp32(read);
        // The switch-off page makes the auto-bottom choice only at a pass it draws after the page ended.
        if (!plain || detail::PlainPastGiven(m, read))
            if (std::int32_t code = detail::AutoBottom(icm))
                return code;
        if (m.end_of_page)
            break;
        bool skipped = false;
        if (std::int32_t code = detail::BlankSkip(icm, &skipped))
            return code;
        bool switched = false;
        const ICMS_HEAD_SWITCH* hs = Has(m, ICM_FN_HEAD_SWITCH) ? m.functions.head_switch : nullptr;
        const bool looking = hs && hs->phase == 1;
        if (std::int32_t code = detail::HeadSwitchBefore(icm, &switched))
            return code;
        // A switch planned before its colour line is in (a bet on its stretch running on) is weighed at
        // its cut before the pass it cuts is drawn (PlanAgainAtColour), as it is at any later pass.
        const bool bet = looking && hs->phase == 2 && m.functions.ranges[m.functions.current].flag == 2;
        // A jump, an advance or a switch moves the schedule: its pass may need more lines. The loop goes
        // on rather than ending the call: at the page end no further call would draw the rest.
        if (skipped || switched || bet)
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
            ++m.steps.passes;
            ++m.pass;
            ++m.schedule_pass;
            continue;
        }
        bool over = false;
        if (std::int32_t code = PassOverAbove(icm, &over))
            return code;
        if (over)
            continue;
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
        if ((code = detail::HeadSwitchAfter(icm)))
            return code;
        ICM_Updata_Bufferingarea(icm);
        if (Has(m, ICM_FN_ARC))
            ICM_Calc_ARC_vpos(icm, m.vpos);
        detail::CycleStep(icm);
    }
    return 0;
}

} // namespace wl
