// Tone context line path: page buffers, gathering and clipping of input lines into pairs, the
// engine's line-pair calls, the output layout, CCC masking and the buffer-size queries.
#include "HTModuleController.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

namespace htf {

namespace {

// Selector values are read from bytes, 0 to 255, so 512 cannot collide with one. It is also why
// the page's CCC buffer holds ints and not bytes.
constexpr int kNoValue = 512; // CCC marker of a position without a selector value

// In these modes MaskCccEntry works on whole samples of ink amount instead of packed halftone
// dots.
bool IsInkAmountMode(int mode)
{
    return mode == 1 || mode == HTIF_MODE_INK_AMOUNT;
}

// The engine takes one byte per sample: of a 16-bit sample (the machine's byte order) its high byte,
// which lies at this offset.
constexpr int kHighByte = __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? 1 : 0;

} // namespace

// Starts the engine's page first, then allocates the two-line buffers. Without an engine instance
// it succeeds but opens no page.
int CHTModuleController::StartPage(int* htSwitch)
{
    if (!m_instance)
        return HT_OK;
    // The engine's code is or-ed into HT_ERR_ENGINE, so one return value carries both.
    if (int rc = m_tnk.StartPage(m_instance, htSwitch))
        return HT_ERR_ENGINE | rc;
    // Stays false until both buffers exist, so after a failed allocation the conversion calls
    // refuse to run instead of writing into empty buffers.
    m_pageOpen = false;
    // The wider of the two widths: Gather fills image columns up to the clip, while MaskCccEntry
    // reads m_cccWidth columns.
    const int64_t lineInts = m_ccc ? static_cast<int64_t>(std::max(m_cccWidth, m_width)) : 0;
    try {
        // Room for a line pair. The zeros matter, because Gather leaves a channel alone when the
        // band has no plane for it.
        m_pageInput.assign(static_cast<size_t>(2 * m_inBpl * std::max(m_halftone.h_expansion, 1)), 0);
        m_pageCcc.assign(static_cast<size_t>(2 * lineInts * (m_ccc ? m_cccCount : 0)), kNoValue);
    } catch (const std::bad_alloc&) {
        m_pageInput.clear();
        m_pageCcc.clear();
        return Fail(HT_ERR_MEMORY, "HT: memory alloc error\n");
    }
    m_pageOpen = true;
    return HT_OK;
}

int CHTModuleController::EndPage()
{
    m_pageOpen = false;
    // Swapping with an empty vector releases the memory, which clear() would not promise. It
    // happens before the engine call, so the buffers are gone even if that call fails.
    std::vector<uint8_t>().swap(m_pageInput);
    std::vector<int>().swap(m_pageCcc);
    if (!m_instance)
        return HT_OK;
    if (int rc = m_tnk.EndPage(m_instance))
        return HT_ERR_ENGINE | rc;
    return HT_OK;
}

// The position counts lines after vertical expansion, the unit in which Gather compares it with
// the clip.
int CHTModuleController::SetVPosition(int position)
{
    if (position < 0)
        return HT_ERR_PARAM;
    m_vpos = position;
    return HT_OK;
}

int CHTModuleController::GetVPosition(int* position) const
{
    if (!position)
        return HT_ERR_PARAM;
    *position = m_vpos;
    return HT_OK;
}

// Counts lines gathered but not yet emitted, such as a single line waiting for its partner.
int CHTModuleController::GetUnprocessedLineNum(int* lines) const
{
    if (!lines)
        return HT_ERR_PARAM;
    *lines = m_buffered;
    return HT_OK;
}

int64_t CHTModuleController::InputOffset(int channel, int line) const
{
    const int64_t s = m_image.pixel_offset;
    if (m_interleaved)
        return channel + line * m_inBpl;
    return (2 * static_cast<int64_t>(channel) + line) * m_width * s;
}

// Empties the pointer tables and then refills them for both buffer lines. Slots follow the order
// of m_chCodes, not the order of the input planes, and a code the image lacks leaves its slot
// null. The page buffer must already be allocated, since the pointers lead into it.
void CHTModuleController::ClearTables()
{
    std::fill(std::begin(m_inputTable), std::end(m_inputTable), nullptr);
    std::fill(std::begin(m_intentTable), std::end(m_intentTable), nullptr);
    const ImageCopy& im = m_images[static_cast<size_t>(m_convImage)];
    for (int i = 0; i < 2; ++i) {
        for (int k = 0; k < m_chCodeCount; ++k) {
            const int* at = std::find(im.codes, im.codes + im.info.data_ch_num, m_chCodes[k]);
            if (at != im.codes + im.info.data_ch_num)
                m_inputTable[k + m_chCodeCount * i] =
                    m_pageInput.data() + InputOffset(static_cast<int>(at - im.codes), i);
        }
        // Code 3 is the intent plane and goes to its own table with one slot per line.
        const int* intent = std::find(im.codes, im.codes + im.info.data_ch_num, 3);
        if (intent != im.codes + im.info.data_ch_num)
            m_intentTable[i] = m_pageInput.data() + InputOffset(static_cast<int>(intent - im.codes), i);
    }
}

// Checks the band block against what the gathering will read: planes, rows and clip inside the band.
int CHTModuleController::CheckBand(const HT_DO_PARAM_ST& p) const
{
    // Clip columns are page positions; xOffset is the page column where the band's data begins.
    const tagQXRN_RECT& c = p.clipRect;
    // yExpand must be at least 1 because Gather divides by it.
    if (p.yExpand < 1 || p.inputChNum < 0 || p.inputChNum > HTIF_INK_NUM_MAX || p.bpl < 0 || p.height < 0 ||
        c.left < 0 || c.left > c.right || c.right > m_width || c.top < 0 || c.top > c.bottom)
        return HT_ERR_PARAM;
    // An empty clip reads no samples, so its columns need no check. Otherwise a right edge of 110
    // with xOffset 10 and pixel_offset 3 needs (110 - 10) * 3 = 300 bytes in bpl.
    if (c.left < c.right) {
        const int64_t extent = (static_cast<int64_t>(c.right) - p.xOffset) * m_image.pixel_offset;
        if (c.left < p.xOffset || extent > p.bpl)
            return HT_ERR_PARAM;
    }
    if (m_ccc) {
        // The CCC rows must start no lower on the page than the band, or the row index that Gather
        // derives from ccc_yOffset could turn negative.
        if (!p.cccBandBmp || p.cccNum < m_cccCount || p.ccc_yOffset > p.yOffset)
            return HT_ERR_PARAM;
        for (int e = 0; e < m_cccCount; ++e) {
            const tagQXRN_BANDBMP_INFO_2& b = p.cccBandBmp[e];
            // Selector planes hold one byte per pixel, so the column count is compared directly
            // with the row stride.
            if (!b.pp_bits || !b.pp_bits[0] || b.bytes_for_next_line < 0 ||
                (c.left<c.right&& static_cast<int64_t>(c.right) - p.xOffset> b.bytes_for_next_line))
                return HT_ERR_PARAM;
        }
    }
    return HT_OK;
}

// Tops the page buffer up to two lines, continuing at slot m_buffered. It can end with fewer when
// the clip's bottom comes first; a line left over waits for the next band. Band and rows are
// checked before the position or buffer changes, so a refused band leaves both as they were.
int CHTModuleController::Gather(const HT_DO_PARAM_ST& p)
{
    if (int rc = CheckBand(p))
        return rc;
    const int64_t y = p.yExpand;
    const int64_t top = p.clipRect.top * y, bottom = p.clipRect.bottom * y;
    int64_t vpos = m_vpos;
    // The jump to the clip's top is made with an empty buffer only; otherwise the line already
    // held would be emitted at the wrong position.
    if (m_buffered == 0 && vpos < top)
        vpos = top;
    const int64_t end = std::min(vpos + 2, bottom);
    // Every row read lies inside the band's planes.
    for (int64_t n = vpos + m_buffered; n < end; ++n)
        if (n >= top) {
            const int64_t row = n / y - p.yOffset;
            if (row < 0 || row >= p.height)
                return HT_ERR_PARAM;
        }
    // Emitted later adds up to two lines to the int position, which must not overflow.
    if (vpos > INT_MAX - 2)
        return HT_ERR_PARAM;
    m_vpos = static_cast<int>(vpos);
    // Follows the checks and needs no gathered data: it sets pointers into the buffer that the
    // loop below fills.
    ClearTables();

    const ImageCopy& im = m_images[static_cast<size_t>(m_convImage)];
    const int s = m_image.pixel_offset;
    const bool wide = im.info.data_type < 0; // 16-bit samples
    // Outside the clip, data types 1 and -1 are filled with 0xFF and the others with zero.
    const uint8_t background = (im.info.data_type == 1 || im.info.data_type == -1) ? 0xFF : 0x00;
    const int left = p.clipRect.left, right = p.clipRect.right;
    const int64_t cccLine = std::max(m_cccWidth, m_width);
    const int channels = std::min(p.inputChNum, im.info.data_ch_num);
    const int64_t xOffset = p.xOffset;
    // Planes the conversion does not look at are skipped; wanted are the intent plane and the
    // codes in m_chCodes.
    auto copied = [&](int c) {
        const int code = im.codes[c];
        return code == 3 ||
               std::find(m_chCodes, m_chCodes + m_chCodeCount, code) != m_chCodes + m_chCodeCount;
    };
    // Interleaved samples whose every channel is copied from one interleaved source row go in one move.
    bool wholePixels =
        !wide && s > 1 && m_interleaved && s == im.info.data_ch_num && channels == s && p.inputData[0];
    // One move is right only if each channel pointer is the first one plus its index and no
    // channel would have been skipped.
    for (int c = 0; wholePixels && c < s; ++c)
        wholePixels = copied(c) && p.inputData[c] == p.inputData[0] + c;
    for (int64_t n = vpos + m_buffered; n < end; ++n) {
        const int i = m_buffered;
        const bool above = n < top;
        const int64_t row = n / y - p.yOffset;
        const bool whole = wholePixels && !above;
        for (int c = 0; c < im.info.data_ch_num; ++c) {
            if (!copied(c))
                continue;
            // The intent plane's outside is intent 0, whatever the samples' background.
            const uint8_t fill = im.codes[c] == 3 ? 0 : background;
            // Slot i of this channel, at the same address that ClearTables put in the engine's
            // tables.
            uint8_t* dst = m_pageInput.data() + InputOffset(c, i);
            const uint8_t* src =
                (!above && c < channels && p.inputData[c]) ? p.inputData[c] + row * p.bpl : nullptr;
            // No plane was supplied for this channel, so its slot keeps its earlier contents.
            if (!above && !src)
                continue;
            // Fill outside the clip, the samples inside it (one copy when they are adjacent).
            const int from = src ? std::clamp(left, 0, m_width) : m_width;
            // Without a source, from and to both equal the width, so the left fill covers the
            // whole line.
            const int to = src ? std::clamp(right, from, m_width) : m_width;
            if (s == 1) { // 8-bit samples only: a 16-bit image's pixels are at least two bytes apart
                std::memset(dst, fill, static_cast<size_t>(from));
                if (to > from)
                    std::memcpy(dst + from, src + (from - xOffset), static_cast<size_t>(to - from));
                std::memset(dst + to, fill, static_cast<size_t>(m_width - to));
            } else {
                // Steps by s, because the bytes between belong to other channels.
                for (int64_t x = 0; x < from; ++x)
                    dst[x * s] = fill;
                if (whole) {
                    // The first channel's pass moves the bytes of all channels; the later passes
                    // write just their own margins, which lie outside the moved range.
                    if (c == 0 && to > from)
                        std::memcpy(dst + static_cast<int64_t>(from) * s, src + (from - xOffset) * s,
                                    static_cast<size_t>(to - from) * static_cast<size_t>(s));
                } else if (wide) {
                    // Reads the high byte of each sample but stores it at the start of the
                    // sample's place, where the tables point.
                    const uint8_t* in = src + (from - xOffset) * s + kHighByte;
                    uint8_t* out = dst + static_cast<int64_t>(from) * s;
                    for (int64_t x = 0, count = to - from; x < count; ++x)
                        out[x * s] = in[x * s];
                } else {
                    const uint8_t* in = src + (from - xOffset) * s;
                    uint8_t* out = dst + static_cast<int64_t>(from) * s;
                    for (int64_t x = 0, count = to - from; x < count; ++x)
                        out[x * s] = in[x * s];
                }
                for (int64_t x = to; x < m_width; ++x)
                    dst[x * s] = fill;
            }
        }
        if (m_ccc) {
            for (int e = 0; e < m_cccCount; ++e) {
                // Each entry owns two consecutive lines of cccLine ints, so line i of entry e
                // starts at (2 * e + i) * cccLine. MaskCccEntry relies on the same layout.
                int* dst = m_pageCcc.data() + static_cast<int64_t>(e) * 2 * cccLine + i * cccLine;
                const tagQXRN_BANDBMP_INFO_2& b = p.cccBandBmp[e];
                const uint8_t* src =
                    above ? nullptr : b.pp_bits[0] + (n / y - p.ccc_yOffset) * b.bytes_for_next_line;
                // Same clipping as for the samples, but positions outside get kNoValue, which no
                // selector byte can match.
                const int64_t from = src ? std::clamp<int64_t>(left, 0, cccLine) : cccLine;
                const int64_t to = src ? std::clamp<int64_t>(right, from, cccLine) : cccLine;
                std::fill(dst, dst + from, kNoValue);
                if (to > from) {
                    const uint8_t* in = src + (from - xOffset);
                    for (int64_t x = 0, count = to - from; x < count; ++x)
                        dst[from + x] = in[x];
                }
                std::fill(dst + to, dst + cccLine, kNoValue);
            }
        }
        // Raised once the samples and the selector values are both stored, so the count covers
        // complete lines.
        ++m_buffered;
    }
    return HT_OK;
}

int CHTModuleController::BuildOutputTable(HT_DO_OUTPUT_ST* out, int lines)
{
    if (!out->outputData || out->bufferHeight < lines)
        return HT_ERR_PARAM;
    std::fill(std::begin(m_outTable), std::end(m_outTable), nullptr);
    for (int i = 0; i < lines; ++i)
        for (int k = 0; k < m_convInkNum; ++k)
            m_outTable[i * m_outInkCount + m_outInkMap[k]] =
                out->outputData + static_cast<int64_t>(k) * out->inkOffset + i * m_outBplPerInk;
    return HT_OK;
}

// Output block fields shared by both conversion calls: 0 when the offsets fit the block's ints.
static int SetInkLayout(HT_DO_OUTPUT_ST* out, int inkNum, int64_t bytesPerInk)
{
    const int64_t offset = static_cast<int64_t>(out->bufferHeight) * bytesPerInk;
    // The second product becomes outputLineSize in Emitted, where it is cast to int.
    if (out->bufferHeight < 0 || offset > INT_MAX || bytesPerInk * inkNum > INT_MAX)
        return HT_ERR_PARAM;
    out->inkNum = inkNum;
    out->inkOffset = static_cast<int>(offset);
    return HT_OK;
}

// Converts a full pair of lines, or the held ones on a flush. A lone line is kept and the call
// succeeds with outputLineNum 0. When a band forces a flush, its samples are not gathered in that
// call, so the caller has to pass the band again.
int CHTModuleController::DoHalftone(HT_DO_PARAM_ST* param, HT_DO_OUTPUT_ST* out, bool remainder)
{
    if (!m_instance)
        return HT_OK;
    if (!out || (!param && !remainder))
        return Fail(HT_ERR_PARAM, "HT: halftone parameter error\n");
    if (!m_pageOpen)
        return HT_ERR_PARAM;
    // A height of zero is taken as two lines, the most one call emits.
    if (out->bufferHeight == 0)
        out->bufferHeight = 2;
    // These defaults, the whole line from column 0, serve a remainder call without a parameter
    // block.
    int64_t hSize = m_width;
    int hOffset = 0;
    if (param) {
        // A band without bytes produces nothing and leaves held lines in place.
        if (param->bpl == 0) {
            out->outputLineNum = 0;
            out->outputLineSize = 0;
            return HT_OK;
        }
        // The band's width comes in output pixels; the engine counts input pixels from xOffset.
        hSize = std::min<int64_t>(param->width / std::max(m_halftone.h_expansion, 1),
                                  static_cast<int64_t>(m_width) - param->xOffset);
        // The size above is cut to what remains right of this offset: band width 400, h_expansion
        // 2, m_width 220 and xOffset 50 give min(200, 170) = 170.
        hOffset = param->xOffset;
    }
    // Cleared early, so a later error or a waiting line reports no output.
    out->outputLineNum = 0;
    out->outputLineSize = 0;
    const bool flush = remainder || (m_buffered > 0 && param &&
                                     static_cast<int64_t>(m_vpos) + 2 <
                                         static_cast<int64_t>(param->yExpand) * param->clipRect.top);
    int lines = 2;
    if (flush) {
        if (m_buffered == 0)
            return HT_OK;
        lines = m_buffered;
    } else if (int rc = Gather(*param)) {
        return rc;
    }
    // Comes before the early return below, so the ink layout is filled in even when the line has
    // to wait.
    if (int rc = SetInkLayout(out, m_convInkNum, m_outBplPerInk))
        return rc;
    if (!flush && m_buffered < 2)
        return HT_OK;
    out->outputHeadNum = 1;
    if (int rc = BuildOutputTable(out, lines))
        return rc;
    if (int rc = m_tnk.Halftone(m_instance, m_outTable, nullptr, m_inputTable, m_intentTable,
                                static_cast<int>(hSize), hOffset, lines, m_vpos)) {
        std::snprintf(m_message, sizeof m_message, "HT: halftone error(%d:%d)\n", rc,
                      TNK_GetErrorInfo(nullptr));
        m_trace.DumpErrSTR(m_message);
        return HT_ERR_ENGINE | rc;
    }
    return Emitted(out, lines);
}

// Converts whatever Gather collected, one line or two, without waiting for a pair, so it leaves no
// remainder to flush. It covers the full line width whatever the band's xOffset.
int CHTModuleController::DoConvertColor(HT_DO_PARAM_ST* param, HT_DO_OUTPUT_ST* out)
{
    if (!m_instance)
        return HT_OK;
    if (!param || !out)
        return Fail(HT_ERR_PARAM, "HT: halftone parameter error\n");
    if (!m_pageOpen)
        return HT_ERR_PARAM;
    if (out->bufferHeight == 0)
        out->bufferHeight = 2;
    out->outputLineNum = 0;
    out->outputLineSize = 0;
    if (int rc = Gather(*param))
        return rc;
    // Both ink-amount modes lay out the conversion's own inks (see BuildOutputTable).
    if (int rc = SetInkLayout(out, m_convInkNum, m_outBplPerInk))
        return rc;
    if (m_buffered == 0)
        return HT_OK;
    const int lines = m_buffered;
    if (int rc = BuildOutputTable(out, lines))
        return rc;
    // These types bypass the engine: the samples are copied straight to the output slots.
    if (m_dataType == 3 || m_dataType == -3) {
        // Ink-direct samples are the amounts: output slot i x inks + m takes input line i's ink m.
        const void* in[2 * kMaxCodes] = {};
        for (int i = 0; i < lines; ++i)
            for (int m = 0; m < m_outInkCount && m < m_chCodeCount; ++m)
                in[i * m_outInkCount + m] = m_inputTable[m + m_chCodeCount * i];
        CTNKAccess::CopyInkAount(m_outTable, reinterpret_cast<const uint8_t* const*>(in),
                                 lines * m_outInkCount, m_width, m_image.pixel_offset);
    } else {
        int start = 0, length = 0;
        if (int rc = m_tnk.ConvertColor(m_instance, m_outTable, &start, &length, m_inputTable, m_intentTable,
                                        m_width, 0, lines, m_vpos)) {
            // Drops the gathered lines but keeps the position, so the next call gathers again from
            // the same line.
            m_buffered = 0;
            std::snprintf(m_message, sizeof m_message, "HT: convertcolor error(%d:%d)\n", rc,
                          TNK_GetErrorInfo(nullptr));
            m_trace.DumpErrSTR(m_message);
            return HT_ERR_ENGINE | rc;
        }
    }
    out->outputHeadNum = 1;
    return Emitted(out, lines);
}

// The block of `lines` lines written at the v-position, which advances; then the CCC masking.
int CHTModuleController::Emitted(HT_DO_OUTPUT_ST* out, int lines)
{
    // Recorded before the position advances, so it names the first line of this block.
    out->vPos = m_vpos;
    out->outputLineNum = lines;
    out->outputLineSize = static_cast<int>(out->inkNum * m_outBplPerInk);
    std::copy(m_convInks, m_convInks + m_convInkNum, out->inkCode);
    m_vpos += lines;
    m_buffered = 0;
    // Runs last, because masking works on the finished output and uses the ink count and offsets
    // set earlier.
    if (m_ccc)
        MaskCcc(out, lines);
    return HT_OK;
}

// Entries are and-ed in one after another, so a dot survives where every entry that applies lets
// it through.
void CHTModuleController::MaskCcc(HT_DO_OUTPUT_ST* out, int lines)
{
    for (int e = 0; e < m_cccCount; ++e)
        MaskCccEntry(m_cccEntries[static_cast<size_t>(e)], e, out, lines);
}

// Works in three steps: selector values become a map of 0 and 1 entries, the map is packed into
// mask bytes laid out like an output line, and each ink's line is and-ed with its mask. An entry
// that does not name this conversion changes nothing.
void CHTModuleController::MaskCccEntry(const CccCopy& entry, int e, HT_DO_OUTPUT_ST* out, int lines)
{
    // The loop has no break, so the last match wins if a conversion is listed twice.
    int p = -1;
    for (int i = 0; i < entry.count; ++i)
        if (entry.conv[i] == m_convIndex)
            p = i;
    if (p < 0)
        return;
    const int v = entry.value[p];
    const bool amounts = IsInkAmountMode(m_htMode);
    const int bits = amounts ? 8 : m_outBits;
    const int perByte = 8 / bits; // map entries (pixels) per output byte
    const int bytesPerEntry = amounts ? m_sampleBytes : 1;
    const int64_t C = m_outBplPerInk; // mask bytes per line
    // f repeats a selector value, g skips values, and at most one of them exceeds 1. A CCC
    // resolution of 1200 on a 600 image gives f = 2; 300 on 600 gives f = 0, replaced by 1, and g
    // = 2.
    int64_t f = 1, g = 1;
    if (!amounts) {
        const int res = m_images[static_cast<size_t>(m_cccImage)].info.image_res_x;
        f = m_cccResX / res;
        if (f < 1) {
            f = 1;
            g = std::max<int64_t>(1, res / m_cccResX);
        }
    }
    const int64_t A = static_cast<int64_t>(m_cccWidth) * f;
    // The size stays kCccMapSlack short of the real buffer, because the eight-byte writes below
    // may run past the last entry.
    const int64_t mapSize =
        std::min<int64_t>(A * lines, static_cast<int64_t>(m_cccMap.size()) - kCccMapSlack);
    // Map: each selector value walked with step g yields f entries, 1 where the entry is this conversion's.
    const int64_t cccLine = std::max(m_cccWidth, m_width);
    const int* values = m_pageCcc.data() + static_cast<int64_t>(e) * 2 * cccLine;
    // If this conversion's index equals kNoValue, misses count as hits too and the mask clears
    // nothing.
    const uint8_t hitValue = 1, missValue = kNoValue == m_convIndex ? 1 : 0;
    uint8_t* map = m_cccMap.data();
    int64_t written = 0;
    const int64_t width = m_cccWidth;
    if (g == 1) {
        // Every value in turn, row by row.
        for (int64_t r = 0; r < lines && written < mapSize; ++r) {
            const int* row = values + r * cccLine;
            uint8_t* out = map + written;
            int64_t c = 0;
            if (f == 1) {
                c = std::min(width, mapSize - written);
                for (int64_t x = 0; x < c; ++x)
                    out[x] = row[x] == v ? hitValue : missValue;
                written += c;
            } else if (f <= kCccMapSlack) {
                // Eight bytes at once; the slack behind the map takes what lies past the f entries.
                c = std::min(width, (mapSize - written) / f);
                for (int64_t x = 0; x < c; ++x) {
                    // The multiplication copies the 0 or 1 into all eight bytes. Writes advance by
                    // f and overlap, so they must go left to right for the next value to overwrite
                    // the surplus.
                    const uint64_t eight = (row[x] == v ? hitValue : missValue) * 0x0101010101010101ull;
                    std::memcpy(out + x * f, &eight, sizeof eight);
                }
                written += c * f;
            }
            // Takes what the faster forms left: larger factors, and a last run cut short by the
            // end of the map.
            for (; c < width && written < mapSize; ++c) {
                const int64_t n = std::min(f, mapSize - written);
                std::memset(map + written, row[c] == v ? hitValue : missValue, static_cast<size_t>(n));
                written += n;
            }
        }
    } else {
        // Every g-th value of the rows laid end to end, one entry each.
        const int64_t total = width * lines;
        // Row and column are tracked apart from t because stored rows are cccLine apart, not
        // width. With width 5 and g 2 the walk visits columns 0, 2 and 4 of row 0, then column 1
        // of row 1.
        for (int64_t t = 0, r = 0, c = 0; t < total && written < mapSize; t += g) {
            map[written++] = values[r * cccLine + c] == v ? hitValue : missValue;
            c += g;
            if (c >= width) {
                r += c / width;
                c %= width;
            }
        }
    }
    // Entries that were not reached count as misses. Taking the maximum keeps the length from
    // going negative.
    std::memset(map + written, missValue, static_cast<size_t>(std::max(written, mapSize) - written));
    // Mask bytes per line, then every ink's line and-ed with them.
    for (int i = 0; i < lines; ++i) {
        const int64_t from = A * i / g, to = std::min(A * (i + 1) / g, mapSize);
        uint8_t* mask = m_cccMask.data() + static_cast<int64_t>(i) * C;
        const uint8_t* hits = map + from;
        const int64_t n = std::max<int64_t>(to - from, 0); // map entries of this line
        int64_t j = 0;
        if (amounts) {
            // Negating a hit of 1 gives 0xFF and a miss gives 0. With two bytes per sample, bytes
            // 0 and 1 both use entry 0.
            for (; j < C && j / bytesPerEntry < n; ++j)
                mask[j] = static_cast<uint8_t>(0u - hits[j / bytesPerEntry]);
        } else if (bits == 2) {
            // Four entries per byte, the first in the top two bits.
            static constexpr uint8_t kPairs[16] = {0x00, 0x03, 0x0C, 0x0F, 0x30, 0x33, 0x3C, 0x3F,
                                                   0xC0, 0xC3, 0xCC, 0xCF, 0xF0, 0xF3, 0xFC, 0xFF};
            for (; j < C && 4 * j + 4 <= n; ++j) {
                const uint8_t* h = hits + 4 * j;
                const uint32_t x = h[0] | static_cast<uint32_t>(h[1]) << 8 |
                                   static_cast<uint32_t>(h[2]) << 16 | static_cast<uint32_t>(h[3]) << 24;
                // The product gathers the four flags in bits 27 to 24, first entry highest, and no
                // partial sums collide. Entries 1, 0, 0, 1 give index 9, and kPairs[9] doubles
                // each bit to 0xC3.
                mask[j] = kPairs[(x * 0x08040201u) >> 24 & 0xF];
            }
        } else if (bits == 1) {
            // Eight entries per byte, the first in the top bit.
            for (; j < C && 8 * j + 8 <= n; ++j) {
                const uint8_t* h = hits + 8 * j;
                uint64_t x = 0;
                for (int k = 0; k < 8; ++k)
                    x |= static_cast<uint64_t>(h[k]) << (8 * k);
                // The same trick with eight flags, gathered in the top byte: hits in the first and
                // last entry give 0x81.
                mask[j] = static_cast<uint8_t>((x * 0x8040201008040201ull) >> 56);
            }
        }
        // The bytes the whole-byte forms leave: a byte holding the line's last entries, and the bytes past
        // them.
        for (; j < C; ++j) {
            // Entries past the end add no bits, so output there is cleared. With 2 bits and six
            // entries, byte 1 holds entries 4 and 5, and two hits give 0xF0.
            uint8_t m = 0;
            if (amounts) {
                if (j / bytesPerEntry < n && hits[j / bytesPerEntry])
                    m = 0xFF;
            } else {
                for (int k = 0; k < perByte; ++k) {
                    const int64_t at = j * perByte + k;
                    if (at >= n)
                        break;
                    if (hits[at])
                        m |= static_cast<uint8_t>(((1u << bits) - 1) << (8 - bits * (k + 1)));
                }
            }
            mask[j] = m;
        }
        // Summarises the mask: ones stays 0xFF if every byte is full, and any stays 0 if every
        // byte is empty.
        uint8_t ones = 0xFF, any = 0;
        for (int64_t k = 0; k < C; ++k) {
            ones &= mask[k];
            any |= mask[k];
        }
        // A mask of all ones keeps the lines as they are, one of all zeros clears them.
        if (ones == 0xFF)
            continue;
        for (int k = 0; k < out->inkNum; ++k) {
            // Same placement as in BuildOutputTable, so each ink gets the mask of its own line.
            uint8_t* line = out->outputData + static_cast<int64_t>(k) * out->inkOffset + i * C;
            if (any == 0) {
                std::memset(line, 0, static_cast<size_t>(C));
                continue;
            }
            for (int64_t j2 = 0; j2 < C; ++j2)
                line[j2] &= mask[j2];
        }
    }
}

// Sizes a buffer of unpacked ink amounts, rounded up to whole line pairs: 5 lines count as 6, and
// zero or fewer as 2. A non-positive ink count means all output inks.
int CHTModuleController::GetInkBufferSize(unsigned* size, int lines, int inks) const
{
    if (!size)
        return HT_ERR_PARAM;
    if (inks <= 0)
        inks = m_outInkCount;
    const int64_t n = lines <= 0 ? 2 : (static_cast<int64_t>(lines) + 1) / 2 * 2;
    const int64_t v = n * inks * m_width * m_sampleBytes;
    // A total that does not fit is reported as size 0 with the memory error, not as a wrapped
    // value.
    if (v > UINT_MAX) {
        *size = 0;
        return HT_ERR_MEMORY;
    }
    *size = static_cast<unsigned>(v);
    return HT_OK;
}

// Sizes packed output lines and, unlike the ink-amount query, takes the line count as given: 5
// stays 5.
int CHTModuleController::GetOutputBufferSize(unsigned* size, int lines, int inks) const
{
    if (!size)
        return HT_ERR_PARAM;
    if (inks <= 0)
        inks = m_outInkCount;
    const int64_t v = (lines <= 0 ? 2 : static_cast<int64_t>(lines)) * inks * m_outBplPerInk;
    if (v > UINT_MAX) {
        *size = 0;
        return HT_ERR_MEMORY;
    }
    *size = static_cast<unsigned>(v);
    return HT_OK;
}

// Size of one line pair over all of m_outBpl. On overflow neither output is written, whereas the
// queries above set the size to 0.
int CHTModuleController::GetOutBufSizeInHtBuf(int* size, int* lines) const
{
    if (!size || !lines)
        return HT_ERR_PARAM;
    const int64_t v = 2 * m_outBpl;
    if (v > INT_MAX)
        return HT_ERR_MEMORY;
    *size = static_cast<int>(v);
    *lines = 2;
    return HT_OK;
}

} // namespace htf
