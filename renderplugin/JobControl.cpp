// Job engine.
#include "JobControl.h"

#include "DebugLog.h"
#include "ParamRead.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

// Runs halftoning and print-data creation as one sequence over job, page and band. BandOut copies
// and, in one mode, thins the band description, checks it, halftones it and hands the resulting
// lines to the print-data stage. RemainData pushes out lines the halftone stage still holds, both
// at a gap between bands and at the end of a page. The calls nest: CreateInstance, StartJob,
// StartPage, BandOut per band, EndPage, EndJob, DeleteInstance, with the parameter set supplied
// beforehand. A result of 0 means success, and several calls OR in a flag for the stage that
// failed.
CJobControl::CJobControl()
{
    m_message[0] = '\0';
}

void CJobControl::SetPRTInfoSet(CPRTInfoSet* set)
{
    m_set = set;
    m_halftone.SetPRTInfoSet(set);
    m_printData.SetPRTInfoSet(set);
}

void CJobControl::SetDebugLog(CDebugLog* log)
{
    m_log = log;
    m_halftone.SetDebugLog(log);
    m_printData.SetDebugLog(log);
}

// The page object is borrowed, not owned. StartPage replaces m_page with its own argument, and the
// band calls use that pointer until the page ends, so it has to outlive EndPage.
void CJobControl::SetBrambleStruct(CBrambleStructCTRL* page)
{
    m_page = page;
    m_halftone.SetBrambleStruct(page);
    m_printData.SetBrambleStruct(page);
}

// Returns the code it was given, so a check can report and leave in one statement. The text is cut
// to fit m_message and overwritten by the next error; without a log it is only kept there.
int CJobControl::Error(int code, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vsnprintf(m_message, sizeof m_message, format, args);
    va_end(args);
    if (m_log)
        m_log->DumpErrSTR(m_message);
    return code;
}

int CJobControl::CreateInstance(int spool_type, void* callback, void* user)
{
    m_halftone.SetSpoolType(spool_type);
    if (int rc = m_halftone.CreateInstance())
        return rc;
    return m_printData.CreateInstance(spool_type, callback, user);
}

// Takes the stages in the reverse order of CreateInstance. When both fail, the print-data code is
// the one returned.
int CJobControl::DeleteInstance()
{
    // Both stages are released whatever the first gave; the libraries unload last.
    const int rc = m_printData.DeleteInstance();
    const int ht = m_halftone.DeleteInstance();
    return rc ? rc : ht;
}

int CJobControl::StartJob()
{
    if (int rc = m_halftone.StartJob())
        return rc;
    if (int rc = m_printData.StartJob())
        return rc;
    // Both stages have to be started before their parameters are refreshed. The flag is 1 here at
    // job level and 0 when StartPage makes the same call.
    UpdateParam(1);
    const int dumps = PageDumpsEnabled(m_set, m_log);
    for (CBufferWriter& w : m_dumps)
        w.Initialize(dumps);
    return 0;
}

void CJobControl::UpdateParam(int flag)
{
    m_halftone.UpdateParam(flag);
    m_printData.UpdateParam(flag);
}

int CJobControl::StartPage(CBrambleStructCTRL* page)
{
    m_page = page;
    // Cleared before the read so that the previous page's mode cannot carry over when no new value
    // is stored.
    m_printMode = 0;
    ReadParamInt(m_set, 777, &m_printMode);
    // The first image description is read further down for the page size, so an empty list has to
    // be refused here.
    if (page->GetImageNum() == 0)
        return Error(QXRN_ERR_PARAM_NOT_SUPPORT, "ImageInfo num = 0\n");
    if (page->GetConvNum() == 0)
        return Error(QXRN_ERR_PARAM_NOT_SUPPORT, "ConvInfo num = 0\n");
    // Both resolutions start at 0, so a value that is never filled in fails the same test as a
    // zero or negative one.
    int hx = 0, hy = 0;
    ReadParamInt(m_set, 1566, &hx);
    if (hx <= 0)
        return Error(QXRN_ERR_PARAM, "ht_prt_resolution_x [0 >= %d]\n", hx);
    ReadParamInt(m_set, 1567, &hy);
    if (hy <= 0)
        return Error(QXRN_ERR_PARAM, "ht_prt_resolution_y [0 >= %d]\n", hy);
    // 0 stands for "no band yet on this page", which keeps the first band from being taken for a
    // gap.
    m_nextTop = 0;
    if (int rc = m_halftone.StartPage(page, m_printMode))
        return rc;
    int inks = 0;
    int codes[QXRN_INK_NUM_MAX];
    signed char order[QXRN_INK_NUM_MAX];
    // The ink order is asked for only after the halftone stage has started the page, and the
    // print-data stage needs the count, codes and order for its own start. These three calls
    // cannot be swapped.
    if (int rc = m_halftone.GetHalftoneInkOrder(&inks, codes, order, 0, nullptr))
        return rc;
    if (int rc = m_printData.StartPage(page, inks, codes, order, m_printMode))
        return rc;
    UpdateParam(0);
    const tagQXRN_IMAGE_INFO& im = page->GetImageInfo()[0];
    // Converts the size of the first image from its own resolution to the print resolution,
    // dropping any fraction: 3000 pixels at 300 with hx 1200 give 12000 dots. The product is
    // formed in 64 bits because resolution times size can exceed an int. The result is used for
    // the debug dumps only.
    const int width = static_cast<int>(static_cast<int64_t>(hx) * im.image_size_x / im.image_res_x);
    const int height = static_cast<int>(static_cast<int64_t>(hy) * im.image_size_y / im.image_res_y);
    int bits = 1;
    ReadParamInt(m_set, 1568, &bits);
    const char* prefix = m_log ? m_log->GetImagePath() : nullptr;
    for (int g = 0; g < page->GetGroupNum(); ++g) {
        char name[16];
        std::snprintf(name, sizeof name, "HT[%d]", g);
        // Unlike a failed write in DumpBand, a dump that cannot be started fails the page.
        if (m_dumps[g].StartPageHalftoneData(prefix, name, hx, hy, width, height, inks, codes, 1, bits))
            return Error(QXRN_ERR_OUTPUT, "Fail [Debug] file open()\n");
    }
    return 0;
}

void CJobControl::DumpBand(HT_DO_OUTPUT_ST* groups, unsigned first, unsigned count)
{
    // A dump that fails does not fail the band.
    for (int g = 0; g < m_page->GetGroupNum(); ++g) {
        const HT_DO_OUTPUT_ST& b = groups[g];
        // Skipping groups without inks also protects the division by inkNum below.
        if (b.inkNum == 0 || count == 0)
            continue;
        // outputLineSize covers one line of all inks together, so the share of one ink is passed:
        // 4800 bytes with 4 inks give 1200. A failure also ends the dumps of the remaining groups
        // for this band.
        if (m_dumps[g].WriteBufferHT(b.outputData, static_cast<int>(first), b.outputLineSize / b.inkNum,
                                     static_cast<int>(count), b.inkNum, b.inkCode,
                                     b.outputHeadNum > 0 ? b.outputHeadNum : 1, b.inkOffset, b.bufferHeight))
            return;
    }
}

// Builds the working copies that BandOut uses from then on. In ink-amount mode 2 with a skip count
// it keeps only the rows and columns whose page coordinate is a multiple of skip + 1, by changing
// rectangles, strides and plane pointers; no pixel is copied. Returns false when sampling leaves
// no bitmap with anything to print.
bool CJobControl::Sample(int area_num, const tagQXRN_AREA_INFO* areas, int bmp_num,
                         const tagQXRN_BANDBMP_INFO_2* bmps, const tagQXRN_IMAGE_INFO* images)
{
    // The copies are made in either case, so the caller's area and bitmap arrays stay unchanged.
    // They are shallow: the plane pointers still lead to the caller's pixels.
    m_workAreas.assign(areas, areas + area_num);
    m_workBmps.assign(bmps, bmps + bmp_num);
    const bool sampling =
        m_page->IsInkAmountMode() && m_page->GetInkAmountMode() == 2 && m_page->GetSkipCount() > 0;
    if (!sampling)
        return true;
    const int f = m_page->GetSkipCount() + 1;
    // Divides and rounds up for coordinates from 0. With f = 3, 6 gives 2.9999 and so 2, while 7
    // gives 3.33 and so 3. The result is the index of the first kept row or column at or after c.
    auto scale = [f](int c) { return static_cast<int>(c / static_cast<double>(f) + 0.9999); };
    std::vector<int> rowShift(static_cast<size_t>(area_num)), colShift(static_cast<size_t>(area_num));
    for (int i = 0; i < area_num; ++i) {
        const tagQXRN_RECT& b = areas[i].band_rect;
        const tagQXRN_RECT& c = areas[i].clip_rect;
        tagQXRN_AREA_INFO& w = m_workAreas[static_cast<size_t>(i)];
        w.band_rect = {scale(b.left), scale(b.top), scale(b.right), scale(b.bottom)};
        // Source rows to skip from the top of the band to the first kept one. With f = 3 and top
        // 7, the scaled top is 3, so 3 * 3 - 7 = 2 and reading starts at page row 9. Bands cut at
        // other rows therefore still share one sampling grid.
        rowShift[static_cast<size_t>(i)] = f * w.band_rect.top - b.top;
        colShift[static_cast<size_t>(i)] = f * w.band_rect.left - b.left;
        // A negative edge means that no clip is given; it is normalised to -1 so that the later
        // tests against -1 recognise it.
        if (c.left < 0 || c.top < 0 || c.right < 0 || c.bottom < 0)
            w.clip_rect = {-1, -1, -1, -1};
        else
            w.clip_rect = {scale(b.left + c.left) - w.band_rect.left, scale(b.top + c.top) - w.band_rect.top,
                           scale(b.left + c.right) - w.band_rect.left,
                           scale(b.top + c.bottom) - w.band_rect.top};
    }
    // The working bitmaps point into these inner vectors, so they must keep their storage until
    // the band is done. The next sampled band replaces them.
    m_workPlanes.assign(static_cast<size_t>(bmp_num), std::vector<unsigned char*>(QXRN_INK_NUM_MAX, nullptr));
    bool any = false;
    for (int i = 0; i < bmp_num; ++i) {
        tagQXRN_BANDBMP_INFO_2& w = m_workBmps[static_cast<size_t>(i)];
        const int a = bmps[i].area_info_index;
        // The index and pointer are tested here as well because CheckBand runs only after this
        // method.
        if (a < 0 || a >= area_num || !bmps[i].pp_bits)
            continue;
        // One step of the stride now passes over f source rows.
        w.bytes_for_next_line = f * bmps[i].bytes_for_next_line;
        const tagQXRN_IMAGE_INFO& im = images[i];
        // The pixel step is treated as already multiplied by f, so dividing by f gives back the
        // step of one source pixel. The column shift counts source pixels, not sampled ones.
        const int64_t advance =
            static_cast<int64_t>(bmps[i].bytes_for_next_line) * rowShift[static_cast<size_t>(a)] +
            static_cast<int64_t>(im.bytes_for_next_pixel / f) * colShift[static_cast<size_t>(a)];
        for (int k = 0; k < im.data_ch_num && k < QXRN_INK_NUM_MAX; ++k)
            m_workPlanes[static_cast<size_t>(i)][static_cast<size_t>(k)] =
                bmps[i].pp_bits[k] ? bmps[i].pp_bits[k] + advance : nullptr;
        w.pp_bits = m_workPlanes[static_cast<size_t>(i)].data();
        const tagQXRN_RECT& r = m_workAreas[static_cast<size_t>(a)].band_rect;
        // A thin band can fall between two kept rows: with f = 3, rows 7 and 8 scale to top 3 and
        // bottom 3, which is empty.
        any |= r.top < r.bottom && r.left < r.right;
    }
    return any;
}

// Checks the working description, so the coordinates compared are the sampled ones when sampling
// is on. Clips are still relative to their band here. Reading areas[0] relies on BandOut having
// refused an area count below 1.
int CJobControl::CheckBand(int area_num, const tagQXRN_AREA_INFO* areas, int bmp_num,
                           const tagQXRN_BANDBMP_INFO_2* bmps, int image_num,
                           const tagQXRN_IMAGE_INFO* images)
{
    const std::vector<int>& types = m_page->SupportedTypes();
    if (!areas || !bmps || !images)
        return QXRN_ERR_PARAM;
    int supported = 0;
    // Images with an unsupported data type may be listed but have no bitmap, so only the supported
    // ones are counted against bmp_num. The two messages differ by whether any image was left out.
    for (int i = 0; i < image_num; ++i)
        supported += std::find(types.begin(), types.end(), images[i].data_type) != types.end();
    if (supported != bmp_num) {
        if (supported == image_num)
            return Error(QXRN_ERR_PARAM_OUTRANGE, "image_info_num(%d) != bandbmp_info_num(%d)\n", image_num,
                         bmp_num);
        return Error(QXRN_ERR_PARAM_OUTRANGE,
                     "image_info_num(%d) with support data type != bandbmp_info_num(%d)\n", supported,
                     bmp_num);
    }
    // With the count test above, this also guarantees at least area_num images, which the loop
    // below needs to index images by area.
    if (bmp_num < area_num)
        return Error(QXRN_ERR_PARAM_OUTRANGE, "image_info_num(%d) <  area_info_num(%d)\n", bmp_num, area_num);
    const int h0 = areas[0].band_rect.bottom - areas[0].band_rect.top;
    for (int i = 0; i < area_num; ++i) {
        const tagQXRN_RECT& b = areas[i].band_rect;
        const tagQXRN_IMAGE_INFO& im = images[i];
        if (b.left < 0)
            return Error(QXRN_ERR_PARAM_OUTRANGE, "p_area_info[%d].band_rect.left(%d) < 0\n", i, b.left);
        if (b.top < 0)
            return Error(QXRN_ERR_PARAM_OUTRANGE, "p_area_info[%d].band_rect.top(%d) < 0\n", i, b.top);
        if (b.right < 1)
            return Error(QXRN_ERR_PARAM_OUTRANGE, "p_area_info[%d].band_rect.right(%d) < 1\n", i, b.right);
        if (b.bottom < 1)
            return Error(QXRN_ERR_PARAM_OUTRANGE, "p_area_info[%d].band_rect.bottom(%d) < 1\n", i, b.bottom);
        if (im.image_size_x < b.left)
            return Error(QXRN_ERR_PARAM_OUTRANGE, "p_area_info[%d]: image_size_x(%d) < band_rect.left(%d)]\n",
                         i, im.image_size_x, b.left);
        if (im.image_size_y < b.top)
            return Error(QXRN_ERR_PARAM_OUTRANGE, "p_area_info[%d]: image_size_y(%d) < band_rect.top(%d)\n",
                         i, im.image_size_y, b.top);
        if (im.image_size_x < b.right)
            return Error(QXRN_ERR_PARAM_OUTRANGE, "p_area_info[%d]: image_size_x(%d) < band_rect.right(%d)\n",
                         i, im.image_size_x, b.right);
        if (im.image_size_y < b.bottom)
            return Error(QXRN_ERR_PARAM_OUTRANGE,
                         "p_area_info[%d]: image_size_y(%d) < band_rect.bottom(%d)\n", i, im.image_size_y,
                         b.bottom);
        if (b.right - b.left < 1)
            return Error(QXRN_ERR_PARAM_OUTRANGE,
                         "p_area_info[%d]: band_rect.right(%d) > band_rect.left(%d)\n", i, b.right, b.left);
        if (b.bottom - b.top < 1)
            return Error(QXRN_ERR_PARAM_OUTRANGE,
                         "p_area_info[%d]: band_rect.bottom(%d) > band_rect.top(%d)\n", i, b.bottom, b.top);
        // Heights have to agree because BandOut follows the progress down the page through the
        // first area only.
        if (b.bottom - b.top != h0)
            return Error(QXRN_ERR_PARAM_OUTRANGE,
                         "p_area_info[%d].band_height(%d) != p_area_info[%d].band_height(%d)\n", i,
                         b.bottom - b.top, 0, h0);
    }
    const tagQXRN_RECT& c0 = areas[0].clip_rect;
    // An edge of -1 in the first area's clip stands for "no clip" and skips these checks. Edges
    // are measured from the band's corner, so they are limited by the band's width and height and
    // not by the image size.
    if (c0.left != -1 && c0.top != -1 && c0.right != -1 && c0.bottom != -1) {
        const int ch0 = c0.bottom - c0.top;
        for (int i = 0; i < area_num; ++i) {
            const tagQXRN_RECT& b = areas[i].band_rect;
            const tagQXRN_RECT& c = areas[i].clip_rect;
            const int bw = b.right - b.left, bh = b.bottom - b.top;
            if (c.left < 0)
                return Error(QXRN_ERR_PARAM_OUTRANGE, "p_area_info[%d].clip_rect.left(%d) < 0\n", i, c.left);
            if (c.top < 0)
                return Error(QXRN_ERR_PARAM_OUTRANGE, "p_area_info[%d].clip_rect.top(%d) < 0\n", i, c.top);
            if (c.right < 1)
                return Error(QXRN_ERR_PARAM_OUTRANGE, "p_area_info[%d].clip_rect.right(%d) < 1\n", i,
                             c.right);
            if (c.bottom < 1)
                return Error(QXRN_ERR_PARAM_OUTRANGE, "p_area_info[%d].clip_rect.bottom(%d) < 1\n", i,
                             c.bottom);
            if (bw < c.left)
                return Error(QXRN_ERR_PARAM_OUTRANGE,
                             "p_area_info[%d]: band_width(%d) < clip_rect.left(%d)\n", i, bw, c.left);
            if (bw < c.right)
                return Error(QXRN_ERR_PARAM_OUTRANGE,
                             "p_area_info[%d]: band_width(%d) < clip_rect.right(%d)\n", i, bw, c.right);
            if (bh < c.top)
                return Error(QXRN_ERR_PARAM_OUTRANGE,
                             "p_area_info[%d]: band_height(%d) < clip_rect.top(%d)\n", i, bh, c.top);
            if (bh < c.bottom)
                return Error(QXRN_ERR_PARAM_OUTRANGE,
                             "p_area_info[%d]: band_height(%d) < clip_rect.bottom(%d)\n", i, bh, c.bottom);
            if (c.right - c.left < 1)
                return Error(QXRN_ERR_PARAM_OUTRANGE,
                             "p_area_info[%d].clip_rect.left(%d) > clip_rect.right(%d)\n", i, c.left,
                             c.right);
            if (c.bottom - c.top < 1)
                return Error(QXRN_ERR_PARAM_OUTRANGE,
                             "p_area_info[%d].clip_rect.top(%d) > clip_rect.bottom(%d)\n", i, c.top,
                             c.bottom);
            if (c.bottom - c.top != ch0)
                return Error(QXRN_ERR_PARAM_OUTRANGE,
                             "p_area_info[%d].clip_height(%d) != p_area_info[%d].clip_height(%d)\n", i,
                             c.bottom - c.top, 0, ch0);
        }
    }
    // Ensures that each bitmap names an existing area before the description goes on to the
    // halftone stage.
    for (int i = 0; i < bmp_num; ++i) {
        if (bmps[i].area_info_index < 0)
            return Error(QXRN_ERR_PARAM_OUTRANGE, "p_bandbmp_info[%d].area_info_index(%d) < 0\n", i,
                         bmps[i].area_info_index);
        if (bmps[i].area_info_index >= area_num)
            return Error(QXRN_ERR_PARAM_OUTRANGE,
                         "p_bandbmp_info[%d].area_info_index(%d) >= area_info_num(%d)\n", i,
                         bmps[i].area_info_index, area_num);
    }
    for (int i = 0; i < bmp_num; ++i) {
        if (!bmps[i].pp_bits)
            return Error(QXRN_ERR_PARAM_NOT_SUPPORT, "BandBmpInfo[%d].p_bits = QX_NULL\n", i);
        if (bmps[i].bytes_for_next_line < 1)
            return Error(QXRN_ERR_PARAM_OUTRANGE, "p_area_info[%d].bytes_for_next_line(%d) <= 0\n", i,
                         bmps[i].bytes_for_next_line);
    }
    return 0;
}

int CJobControl::BandOut(int area_num, tagQXRN_AREA_INFO* areas, int bmp_num, tagQXRN_BANDBMP_INFO_2* bmps,
                         int image_num, tagQXRN_IMAGE_INFO* images, int conv_num)
{
    if (!areas || !bmps || !images || area_num < 1 || bmp_num < 1)
        return QXRN_ERR_PARAM;
    // Nothing of this band survives sampling, which is a success. m_nextTop stays as it was, so
    // the next band is still compared with the last one processed.
    if (!Sample(area_num, areas, bmp_num, bmps, images))
        return 0;
    if (int rc = CheckBand(area_num, m_workAreas.data(), bmp_num, m_workBmps.data(), image_num, images))
        return rc;
    // The halftone stage gets clips in page coordinates, and an area without a clip gets its whole
    // band. A band top of 100 with a clip from 10 to 50 becomes 110 to 150. This follows
    // CheckBand, which expects relative edges.
    m_areas = m_workAreas;
    for (tagQXRN_AREA_INFO& a : m_areas) {
        const tagQXRN_RECT& b = a.band_rect;
        tagQXRN_RECT& c = a.clip_rect;
        if (c.left == -1 || c.top == -1 || c.right == -1 || c.bottom == -1)
            c = b;
        else
            c = {b.left + c.left, b.top + c.top, b.left + c.right, b.top + c.bottom};
    }
    // The previous clip ended at m_nextTop. If it ended at 200 and this one starts at 200,
    // halftoning simply goes on; if this one starts at 260, the lines still held belong to the
    // earlier part and must go out before the new band is prepared.
    if (m_nextTop != 0 && m_nextTop != m_areas[0].clip_rect.top)
        if (int rc = RemainData())
            return rc;
    if (int rc = m_halftone.PrepareHalftone(area_num, m_areas.data(), bmp_num, m_workBmps.data(), image_num,
                                            images, conv_num))
        return rc;
    if (int rc = m_halftone.Halftone())
        return rc | QXRN_SRC_TONE;
    HT_DO_OUTPUT_ST* groups = nullptr;
    unsigned first = 0, count = 0;
    if (int rc = m_halftone.GetHalftoneData(&groups, &first, &count))
        return rc | QXRN_SRC_TONE;
    DumpBand(groups, first, count);
    // The halftone stage may deliver no lines for a band; the print-data stage is then left out,
    // but PostHalftone still runs.
    if (count != 0)
        if (int rc = m_printData.CreatePrintData(groups, static_cast<int>(first), 0, static_cast<int>(count),
                                                 m_halftone.GetAllInkNum(), m_halftone.GetAllInkCodePtr(), 0))
            return rc | QXRN_SRC_WEAVE;
    const int rc = m_halftone.PostHalftone(area_num, m_areas.data(), image_num, images);
    // Moved on even when PostHalftone reports an error, which is then returned.
    m_nextTop = m_areas[0].clip_rect.bottom;
    return rc;
}

// Drains the halftone stage and sends the lines through the same dump and print-data steps as a
// band. Without a first halftone handle there is nothing to drain, and that counts as success.
int CJobControl::RemainData()
{
    if (!m_halftone.GetHalftoneHandle(0, 0))
        return 0;
    if (int rc = m_halftone.RemainData())
        return rc | QXRN_SRC_TONE;
    HT_DO_OUTPUT_ST* groups = nullptr;
    unsigned first = 0, count = 0;
    if (int rc = m_halftone.GetHalftoneData(&groups, &first, &count))
        return rc | QXRN_SRC_TONE;
    if (count == 0)
        return 0;
    DumpBand(groups, first, count);
    if (int rc = m_printData.CreatePrintData(groups, static_cast<int>(first), 0, static_cast<int>(count),
                                             m_halftone.GetAllInkNum(), m_halftone.GetAllInkCodePtr(), 0))
        return rc | QXRN_SRC_WEAVE;
    return 0;
}

// The held lines have to reach the print-data stage before it ends its page, so the drain comes
// first. The halftone stage ends last.
int CJobControl::EndPage(int terminate)
{
    if (int rc = RemainData())
        return rc;
    if (int rc = m_printData.EndPage(terminate, m_printMode))
        return rc | QXRN_SRC_WEAVE;
    // An error here does not return at once, so the dumps are still closed. A dump that fails to
    // close replaces the halftone code in the result.
    int result = m_halftone.EndPage();
    if (result)
        result |= QXRN_SRC_TONE;
    for (int g = 0; g < m_page->GetGroupNum(); ++g)
        if (m_dumps[g].EndPageHalftoneData())
            result = Error(QXRN_ERR_OUTPUT, "Fail [Debug] file terminate()\n");
    return result;
}

// Ends the print-data stage first, the reverse of StartJob, and marks an error with the stage it
// came from.
int CJobControl::EndJob()
{
    if (int rc = m_printData.EndJob())
        return rc | QXRN_SRC_WEAVE;
    if (int rc = m_halftone.EndJob())
        return rc | QXRN_SRC_TONE;
    return 0;
}

// Like the other two repeat calls, it goes to the halftone stage first and reaches the print-data
// stage only if that succeeded.
int CJobControl::StartRepeatMode()
{
    if (int rc = m_halftone.StartRepeatMode())
        return rc;
    return m_printData.StartRepeatMode();
}

int CJobControl::DoRepeat()
{
    if (int rc = m_halftone.DoRepeat())
        return rc;
    return m_printData.DoRepeat();
}

int CJobControl::EndRepeatMode()
{
    if (int rc = m_halftone.EndRepeatMode())
        return rc;
    return m_printData.EndRepeatMode();
}
