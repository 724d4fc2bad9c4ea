// Conversions without a colour lookup table: monochrome tone (one tone index per pixel) and direct
// input (ink samples replicated to the output resolution).
#include "TnkColorCvtLines.h"

#include "tnk/TnkColorCvt.h"
#include "tnk/TnkColorManager.h"

namespace {

using MCTPFunc = void (*)(_IntermediateInfo* interm, int stride, int kind, int e, const void* const* lines,
                          int start, int end);
using DrtFunc = void (*)(int n, int v, _IntermediateInfo* interm, int stride, int kind, int e,
                         const void* const* lines, const uint8_t* const* intent, int intentStride, int start,
                         int end);

// One entry of the kernel tables below. CreateDirect takes the first row whose color_num equals
// the output colour count and does not look at reserved.
struct DrtRow
{
    int color_num; // -1 ends the table
    DrtFunc func;
    DrtFunc reserved;
};

// The sample's high byte: 8-bit samples are their own.
inline int High(const void* line, int kind, long i)
{
    // i counts samples, not bytes, so a caller scales by a stride in samples. A 16-bit 0x80FF
    // yields 128, the same as the 8-bit sample 0x80.
    return kind == 2 ? static_cast<const uint16_t*>(line)[i] >> 8 : static_cast<const uint8_t*>(line)[i];
}

inline uint8_t Tone(const void* const* ch, int kind, long i)
{
    // The weights add up to 100, so equal channels keep their value: 255, 255, 255 gives 25500 /
    // 100 = 255. The division truncates: 255, 0, 0 gives 7650 / 100 = 76.
    return static_cast<uint8_t>(
        (30 * High(ch[0], kind, i) + 59 * High(ch[1], kind, i) + 11 * High(ch[2], kind, i)) / 100);
}

// Kernel for two differing lines, and for a doubled line when e is odd. It walks output pixels and
// finds the source pixel as x / e. With a doubled line both row pointers address row 0, which is
// then written twice with the same tones.
void TNKMCTPConvertNormal(_IntermediateInfo* interm, int stride, int kind, int e, const void* const* lines,
                          int start, int end)
{
    uint8_t* rows[2] = {TNKGetInkQuantityBuf(interm, 0, 0), TNKGetInkQuantityBuf(interm, 0, 1)};
    TNKSetWritingArea(interm, e * start, e * end);
    const int xEnd = e * end;
    for (int l = 0; l < 2; ++l) {
        // A null row means the record holds no 8-bit row for this line, so the line is passed
        // over.
        if (!rows[l])
            continue;
        const void* const* ch = lines + 3 * l;
        // Pixels are written in pairs counted from e * start. With e = 1 and the span 0 to 3, x
        // takes 0 and 2, and the second pair writes pixels 2 and 3, although 3 lies outside the
        // writing area.
        for (int x = e * start; x < xEnd; x += 2) {
            const uint8_t t = Tone(ch, kind, static_cast<long>(x / e) * stride);
            rows[l][x] = t;
            // The pair's second pixel: past the end it repeats the first into the row's spare pixel.
            rows[l][x + 1] = x + 1 == xEnd ? t : Tone(ch, kind, static_cast<long>((x + 1) / e) * stride);
        }
    }
}

// Kernel for a doubled line with an even e. It works out one tone per source pixel and stores it e
// times, into row 0 alone, because the doubled flag makes that row stand for both lines.
void TNKMCTPConvertExpandH2NxV2(_IntermediateInfo* interm, int stride, int kind, int e,
                                const void* const* lines, int start, int end)
{
    uint8_t* row = TNKGetInkQuantityBuf(interm, 0, 0);
    TNKSetWritingArea(interm, e * start, e * end);
    if (!row)
        return;
    for (int x = start; x < end; ++x) {
        const uint8_t t = Tone(lines, kind, static_cast<long>(x) * stride);
        // The step of two relies on e being even: with e = 4 and x = 3 it fills pixels 12 to 15.
        // An odd e would write one pixel into the next source pixel's group.
        for (int k = 0; k < e; k += 2)
            row[e * x + k] = row[e * x + k + 1] = t;
    }
}

// e copies of v: the usual expansions as plain stores, not a call per pixel.
template <class T> inline void Spread(T* out, T v, int e)
{
    switch (e) {
    case 1:
        out[0] = v;
        break;
    case 2:
        out[0] = out[1] = v;
        break;
    case 4:
        out[0] = out[1] = out[2] = out[3] = v;
        break;
    default:
        for (int k = 0; k < e; ++k)
            out[k] = v;
    }
}

// Widens one ink line. The output position is absolute (e * x), so a call for a later span lands
// beside the earlier ones; stride counts samples of T. With off set the span is still written, as
// zeros, so no older ink amounts remain in it.
template <class T> void ExpandRow(T* row, const T* in, int e, int stride, int start, int end, bool off)
{
    in += static_cast<long>(start) * stride;
    for (int x = start; x < end; ++x, in += stride)
        Spread(row + static_cast<long>(e) * x, off ? T(0) : *in, e);
}

void TNKColorConvertDirectExpand(int n, int v, _IntermediateInfo* interm, int stride, int kind, int e,
                                 const void* const* lines, const uint8_t* const* intent, int intentStride,
                                 int start, int end)
{
    uint8_t* intentRows[2] = {TNKGetIntentBuf(interm, 0), TNKGetIntentBuf(interm, 1)};
    TNKSetWritingArea(interm, e * start, e * end);
    const int lineNum = v == 1 ? 1 : 2;
    for (int l = 0; l < lineNum; ++l)
        for (int i = 0; i < n; ++i) {
            const void* in = lines[l * n + i];
            const bool off = TNKGetInkDirectInkOffFlag(interm, i) != 0;
            if (kind == 2) {
                // The record returns null when its sample size is not two bytes or the row is
                // marked invalid; such an ink is skipped and its row left as it was.
                uint16_t* row = TNKGetInkQuantityBuf16(interm, i, static_cast<unsigned>(l));
                if (row && in)
                    ExpandRow(row, static_cast<const uint16_t*>(in), e, stride, start, end, off);
            } else {
                uint8_t* row = TNKGetInkQuantityBuf(interm, i, static_cast<unsigned>(l));
                if (row && in)
                    ExpandRow(row, static_cast<const uint8_t*>(in), e, stride, start, end, off);
            }
        }
    // Intent is copied when both rows and both source lines exist. For a single input line
    // LinePair has set the second pointer to the first, so this test holds there too.
    if (!intentRows[0] || !intentRows[1] || !intent[0] || !intent[1])
        return;
    for (int l = 0; l < lineNum; ++l)
        for (int x = start; x < end; ++x)
            Spread(intentRows[l] + static_cast<long>(e) * x, intent[l][static_cast<long>(intentStride) * x],
                   e);
}

// Colour counts accepted for direct input; a count not listed, such as 3 or 11, makes creation
// fail. The -1 row must stay last, because the search has no other bound.
const DrtRow DirectFuncTable[] = {
    {1, TNKColorConvertDirectExpand, nullptr},  {4, TNKColorConvertDirectExpand, nullptr},
    {5, TNKColorConvertDirectExpand, nullptr},  {6, TNKColorConvertDirectExpand, nullptr},
    {7, TNKColorConvertDirectExpand, nullptr},  {8, TNKColorConvertDirectExpand, nullptr},
    {9, TNKColorConvertDirectExpand, nullptr},  {10, TNKColorConvertDirectExpand, nullptr},
    {12, TNKColorConvertDirectExpand, nullptr}, {-1, nullptr, nullptr},
};
const DrtRow MCTPDirectFuncTable[] = {
    {6, TNKColorConvertDirectExpand, nullptr},  {7, TNKColorConvertDirectExpand, nullptr},
    {8, TNKColorConvertDirectExpand, nullptr},  {10, TNKColorConvertDirectExpand, nullptr},
    {12, TNKColorConvertDirectExpand, nullptr}, {-1, nullptr, nullptr},
};

} // namespace

// Converter record for monochrome tone. Creation fills the kernels and image fields, and
// TNKSetColorCvtMCTPData adds the tables later. The kernels here do not read the tables; they are
// handed out through the getters.
struct _ColorCvtMCTPInfo
{
    // Indexed by LinePair's v: 0 for two differing lines, 1 for one line doubled.
    MCTPFunc kernel[2];
    const _PXCL2LutMCTPDataInfo* lut[2];
    _ColorCvtImageInfo image;
};

struct _ColorCvtDirectInfo
{
    DrtFunc func;
    int color_num;
    _ColorCvtImageInfo image;
};

_ColorCvtMCTPInfo* TNKCreateColorCvtMCTP(const _TNK_IMAGE_INFO* image, int e, const _ColorManageInfo* cm,
                                         _MemoryManageInfo* mem)
{
    if (!image || !cm || TNKGetOutputColorNum(cm) == 0)
        return nullptr;
    auto* rec = static_cast<_ColorCvtMCTPInfo*>(TNKAllocMem(mem, sizeof(_ColorCvtMCTPInfo)));
    if (!rec)
        return nullptr;
    rec->kernel[0] = TNKMCTPConvertNormal;
    // The doubled-line kernel stores pixels two at a time within each source pixel, so an odd e
    // falls back to the general kernel.
    rec->kernel[1] = e % 2 == 0 ? TNKMCTPConvertExpandH2NxV2 : TNKMCTPConvertNormal;
    rec->image = tnkcvt::ImageFields(image, e);
    return rec;
}

// Stores pointers without copying the tables, so the data set must outlive their use through this
// record. Set 0 is required; if set 1 is missing, both entries address set 0. On failure the
// earlier pointers stay.
int TNKSetColorCvtMCTPData(_ColorCvtMCTPInfo* rec, const _PXCL2DataInfo* set)
{
    if (!rec)
        return 1;
    const auto* lut0 = static_cast<const _PXCL2LutMCTPDataInfo*>(TNKGetLutMCTPData(set, 0));
    if (!lut0)
        return 1;
    const auto* lut1 = static_cast<const _PXCL2LutMCTPDataInfo*>(TNKGetLutMCTPData(set, 1));
    rec->lut[0] = lut0;
    rec->lut[1] = lut1 ? lut1 : lut0;
    return 0;
}

int TNKColorConvertMCTP(_ColorCvtMCTPInfo* rec, _IntermediateInfo* interm, _RandNumInfo* rnd,
                        const void* const* input, const uint8_t* const* intent, int h_size, int h_offset,
                        int v_size, int v_position)
{
    if (!rec || !interm || !rnd)
        return 1;
    tnkcvt::LinePair pair;
    const _ColorCvtImageInfo& im = rec->image;
    // All three channel pointers of each line must be present. Intent lines do not reach the
    // kernel, yet they count for v: equal colour lines with different intent lines give v = 0 and
    // so kernel[0].
    if (!pair.Take(3, input, intent, im.intent_offset != 0, h_size, h_offset, v_size, im.h_size_max, true))
        return 1;
    if (TNKSetVExpansion(interm, pair.v) != 0)
        return 1;
    TNKGetRandNum(rnd, static_cast<uint32_t>(v_position / 2)); // reseeded; the tone uses no noise
    rec->kernel[pair.v](interm, im.pixel_offset, im.element_size, im.e, pair.lines, h_offset,
                        h_offset + h_size);
    return 0;
}

const _PXCL2LutMCTPDataInfo* TNKGetColorCvtMCTPLutInfo(const _ColorCvtMCTPInfo* rec, int set)
{
    return rec && (set == 0 || set == 1) ? rec->lut[set] : nullptr;
}

const int* TNKGetColorCvtMCTPLUTData(const _ColorCvtMCTPInfo* rec, int set)
{
    const _PXCL2LutMCTPDataInfo* lut = TNKGetColorCvtMCTPLutInfo(rec, set);
    return lut ? lut->table : nullptr;
}

namespace {
// Shared by both direct creators, which differ in their table alone. The colour count found here
// is fixed in the record and later sets the layout of the caller's line table.
_ColorCvtDirectInfo* CreateDirect(const DrtRow* table, const _TNK_IMAGE_INFO* image, int e,
                                  const _ColorManageInfo* cm, _MemoryManageInfo* mem)
{
    if (!image || !cm)
        return nullptr;
    const int n = TNKGetOutputColorNum(cm);
    if (n == 0)
        return nullptr;
    const DrtRow* row = table;
    while (row->color_num != -1 && row->color_num != n)
        ++row;
    if (row->color_num == -1 || !row->func)
        return nullptr;
    auto* rec = static_cast<_ColorCvtDirectInfo*>(TNKAllocMem(mem, sizeof(_ColorCvtDirectInfo)));
    if (!rec)
        return nullptr;
    rec->func = row->func;
    rec->color_num = n;
    rec->image = tnkcvt::ImageFields(image, e);
    return rec;
}
} // namespace

_ColorCvtDirectInfo* TNKCreateColorCvtDirect(const _TNK_IMAGE_INFO* image, int e, const _ColorManageInfo* cm,
                                             _MemoryManageInfo* mem)
{
    return CreateDirect(DirectFuncTable, image, e, cm, mem);
}

_ColorCvtDirectInfo* TNKCreateColorCvtDirectMCTP(const _TNK_IMAGE_INFO* image, int e,
                                                 const _ColorManageInfo* cm, _MemoryManageInfo* mem)
{
    return CreateDirect(MCTPDirectFuncTable, image, e, cm, mem);
}

// Converts one or two lines of ink samples. A null ink line is accepted, unlike in the tone
// converter: it is marked invalid and skipped. Missing intent lines are accepted too, and then no
// intent is written. The random number record must be given but is not used.
int TNKColorConvertDirect(_ColorCvtDirectInfo* rec, _IntermediateInfo* interm, _RandNumInfo* rnd,
                          const void* const* input, const uint8_t* const* intent, int h_size, int h_offset,
                          int v_size)
{
    if (!rec || !interm || !rnd)
        return 1;
    tnkcvt::LinePair pair;
    const _ColorCvtImageInfo& im = rec->image;
    if (!pair.Take(rec->color_num, input, intent, im.intent_offset != 0, h_size, h_offset, v_size,
                   im.h_size_max, false, false))
        return 1;
    // The validity call indexes pair.lines by the record's own ink count, so that count must equal
    // color_num; otherwise the flags would describe other inks.
    if (TNKSetVExpansion(interm, pair.v) != 0 || TNKSetValidInput(interm, pair.lines, v_size) != 0)
        return 1;
    rec->func(rec->color_num, static_cast<int>(pair.v), interm, im.pixel_offset, im.element_size, im.e,
              pair.lines, pair.intent, im.intent_offset, h_offset, h_offset + h_size);
    return 0;
}

int TNKGetColorCvtDirectElementSize(const _ColorCvtDirectInfo* rec)
{
    return rec ? rec->image.element_size : 0;
}
int TNKGetColorCvtDirectColorNum(const _ColorCvtDirectInfo* rec)
{
    return rec ? rec->color_num : 0;
}
