// API trace entries, plane-callback entries and raw data dumps of a render instance.
#include "DebugLog.h"

#include "TraceFormat.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Counts the trace trusts at most: the trace runs before the call checks its arguments.
const int kMaxAreas = 200;
const int kMaxBitmaps = 400;
// Bounds both the plane pointers listed for an image and the files written for planar data.
const int kMaxChannels = 20;
const int kMaxInks = 20;

// A negative count becomes 0, so the loops that use it do not run; 500 with a limit of 400 becomes
// 400.
int Clamp(int n, int limit)
{
    return n < 0 ? 0 : std::min(n, limit);
}

// Reduces an address to what %X takes. On a 64-bit platform only the lower half is shown, so
// 0x7F0012345678 prints as 12345678.
unsigned Low32(const void* p)
{
    return static_cast<unsigned>(reinterpret_cast<uintptr_t>(p));
}

// The order has to match the FILE_ and DUMP_ constants that index m_fileNames. The first four are
// complete file names, the last three are stems that DumpName extends with page and plane numbers.
const char* const kFileSuffix[7] = {"API.log", "HTO.log", "IKO.log", "TableInfo.log", "IMG", "IKO", "HTO"};

} // namespace

CDebugLog::CDebugLog()
{
    std::memset(m_fileNames, 0, sizeof m_fileNames);
}

// The old names are cleared first, so a refused folder leaves empty names rather than those of the
// previous one. The prefix is read only after the log has accepted the folder.
int CDebugLog::SetDataPath(char* folder)
{
    std::memset(m_fileNames, 0, sizeof m_fileNames);
    if (!m_log.SetDataPath(folder))
        return 0;
    for (int i = 0; i < 7; ++i)
        std::snprintf(m_fileNames[i], sizeof m_fileNames[i], "%s%s", m_log.GetLogPrefix(), kFileSuffix[i]);
    return 1;
}

// Text entries need both a folder and the API level.
bool CDebugLog::Tracing() const
{
    return m_log.GetDataPath() && m_log.IsLogLevel(QXRN_LOG_API);
}

// Raw data has its own level test, apart from the one for text, so every method that writes data
// asks here.
bool CDebugLog::Dumping() const
{
    return m_log.GetDataPath() && m_log.IsLogLevel(QXRN_LOG_DATA);
}

// Tests the level itself, so short entries can be passed without a check. Methods that build long
// texts or read the caller's structures test Tracing first to spare that work.
void CDebugLog::Api(const char* text)
{
    if (Tracing())
        m_log.DumpSTR(m_fileNames[FILE_API], text, 0);
}

// --- entries without arguments and page numbering

void CDebugLog::DumpAPI_CreateInstance(const char* ini_path)
{
    // The precision limits how much of the path is printed, and a null path is replaced because %s
    // must not get one. The formatted string lives until the end of the full statement, so its
    // c_str() stays valid during the call.
    Api(TraceFmt("[QXRN_CreateInstance]\n\t p_ini_filepath = %.1023s\n", ini_path ? ini_path : "NULL")
            .c_str());
}

void CDebugLog::DumpAPI_CreateInstance2(const char* ini_path, int spool_type)
{
    Api(TraceFmt("[CreateInstance2]\n\t p_ini_filepath = %.1023s\n\t spool_func_type = %d\n",
                 ini_path ? ini_path : "NULL", spool_type)
            .c_str());
}

void CDebugLog::DumpAPI_DeleteInstance()
{
    Api("[QXRN_DeleteInstance]\n");
}

void CDebugLog::DumpAPI_StartJob()
{
    // Page and repeat numbers are kept up even with tracing off, because the data dump names are
    // built from them.
    m_pageNumber = 0;
    Api("[QXRN_StartJob]\n");
}

void CDebugLog::DumpAPI_EndJob()
{
    Api("[QXRN_EndJob]\n");
}

void CDebugLog::DumpAPI_StartPage(const tagQXRN_BASE_INFO* base, int image_num,
                                  const tagQXRN_IMAGE_INFO* images, int conv_num,
                                  const tagQXRN_CONVERT_INFO* convs)
{
    // In repeat mode the page was already counted by DumpAPI_StartRepeatMode, so the pages started
    // inside it share one number.
    if (!m_repeatFlag)
        ++m_pageNumber;
    // The structure dumps below go straight to m_log and do not pass the test in Api.
    if (!Tracing())
        return;
    const char* path = m_fileNames[FILE_API];
    Api("[QXRN_StartPage]\n");
    m_log.DumpBaseInfoSt(path, base, 0);
    m_log.DumpImageInfoSt(path, image_num, images, 0);
    m_log.DumpConvInfoSt(path, conv_num, convs, 0);
}

void CDebugLog::DumpAPI_EndPage(int terminate)
{
    Api(TraceFmt("[QXRN_EndPage]\n\t terminate = %d\n", terminate).c_str());
}

// Counts one page for the whole repeat run and starts at repeat 1. After two normal pages the dump
// names carry _p3_r1, and after the next DumpAPI_DoRepeat _p3_r2.
void CDebugLog::DumpAPI_StartRepeatMode()
{
    m_repeatFlag = 1;
    ++m_pageNumber;
    m_repeatNumber = 1;
    Api("[QXRN_StartRepeatMode]\n");
}

void CDebugLog::DumpAPI_DoRepeat()
{
    ++m_repeatNumber;
    Api("[QXRN_DoRepeat]\n");
}

// A repeat number of 0 takes the _r part out of the dump names. The page number stays, so the next
// page counts on from the repeated one.
void CDebugLog::DumpAPI_EndRepeatMode()
{
    m_repeatFlag = 0;
    m_repeatNumber = 0;
    Api("[QXRN_EndRepeatMode]\n");
}

// Closes an entry with the code in both forms and an empty line; -2 becomes FFFFFFFEh(-2) where
// int has 32 bits.
void CDebugLog::DumpAPI_ReturnCode(int code)
{
    Api(TraceFmt("\t return_code = %Xh(%d)\n\n", static_cast<unsigned>(code), code).c_str());
}

// --- bands

void CDebugLog::DumpAreaInfoSt(int area_num, const tagQXRN_AREA_INFO* areas)
{
    if (!Tracing())
        return;
    if (!areas) {
        Api("\t p_area_info == NULL\n");
        return;
    }
    std::string out;
    // The count comes from the caller unchecked, so it is cut before the array is read.
    for (int i = 0; i < Clamp(area_num, kMaxAreas); ++i) {
        const tagQXRN_RECT& b = areas[i].band_rect;
        const tagQXRN_RECT& c = areas[i].clip_rect;
        out += TraceFmt("\t p_area_info[%d]\n", i);
        out += TraceFmt("\t\t band_rect%d = {(%d,%d),(%d,%d)}\n", i, b.left, b.top, b.right, b.bottom);
        out += TraceFmt("\t\t clip_rect%d = {(%d,%d),(%d,%d)}\n", i, c.left, c.top, c.right, c.bottom);
    }
    Api(out.c_str());
}

namespace {

// The bitmap dump of a band; `pointers` gives the pointer lines of bitmap i.
template <class Bitmap, class F> std::string BitmapDump(int bmp_num, const Bitmap* bmps, F pointers)
{
    // Without an array there is nothing to index, so neither the count nor the pointer callback is
    // used.
    if (!bmps)
        return "\t p_bandbmp_info == NULL\n";
    std::string out = "\t p_bandbmp_info\n";
    for (int i = 0; i < Clamp(bmp_num, kMaxBitmaps); ++i) {
        out += TraceFmt("\t\t [%d]\n", i);
        // The two bitmap types differ only in their pointer member here; the callback writes that
        // part and the rest is shared.
        out += pointers(i);
        out += TraceFmt("\t\t\t bytes_for_next_line%d = %d\n", i, bmps[i].bytes_for_next_line);
        out += TraceFmt("\t\t\t area_info_index%d = %d\n", i, bmps[i].area_info_index);
    }
    return out;
}

} // namespace

void CDebugLog::DumpBandBmpInfoSt(int bmp_num, const tagQXRN_BANDBMP_INFO* bmps)
{
    if (!Tracing())
        return;
    // Both arms must have one type for the conditional, hence the explicit std::string.
    Api(BitmapDump(bmp_num, bmps, [&](int i) {
            return bmps[i].p_bits ? TraceFmt("\t\t\t p_bits = %X\n", Low32(bmps[i].p_bits))
                                  : std::string("\t\t\t p_bits = NULL\n");
        }).c_str());
}

// The number of planes is not in the bitmap itself but in the image entry with the same index.
void CDebugLog::DumpBandBmpInfo2St(int bmp_num, const tagQXRN_BANDBMP_INFO_2* bmps, int image_num,
                                   const tagQXRN_IMAGE_INFO* images)
{
    if (!Tracing())
        return;
    Api(BitmapDump(bmp_num, bmps, [&](int i) {
            unsigned char** planes = bmps[i].pp_bits;
            if (!planes)
                return std::string("\t\t\t pp_bits = NULL\n");
            // Without a matching image the plane count is unknown, so only the first pointer is
            // read.
            if (!images || i >= image_num)
                return TraceFmt("\t\t\t pp_bits[%d] = %X\n", 0, Low32(planes[0]));
            std::string out = "\t\t\t pp_bits\n";
            for (int c = 0; c < Clamp(images[i].data_ch_num, kMaxChannels); ++c)
                out += TraceFmt("\t\t\t\t [%d] = %X\n", c, Low32(planes[c]));
            return out;
        }).c_str());
}

// Writes the text entry first and the pixel data after it. Each step makes its own level test, so
// data can be dumped even where the text is not.
void CDebugLog::DumpAPI_BandOut(int area_num, const tagQXRN_AREA_INFO* areas, int bmp_num,
                                const tagQXRN_BANDBMP_INFO* bmps)
{
    Api("[QXRN_BandOut]\n");
    DumpAreaInfoSt(area_num, areas);
    DumpBandBmpInfoSt(bmp_num, bmps);
    WriteImage1(area_num, areas, bmp_num, bmps);
}

void CDebugLog::DumpAPI_BandOut2(int area_num, const tagQXRN_AREA_INFO* areas, int bmp_num,
                                 const tagQXRN_BANDBMP_INFO_2* bmps, int image_num,
                                 const tagQXRN_IMAGE_INFO* images)
{
    Api("[QXRN_BandOut2]\n");
    DumpAreaInfoSt(area_num, areas);
    DumpBandBmpInfo2St(bmp_num, bmps, image_num, images);
    WriteImage2(area_num, areas, bmp_num, bmps, image_num, images);
}

// Logs rectangles and plane pointers like DumpAPI_BandOut2 but writes no pixel data.
void CDebugLog::DumpAPI_HtBandOutIA(int area_num, const tagQXRN_AREA_INFO* areas, int bmp_num,
                                    const tagQXRN_BANDBMP_INFO_2* bmps, int image_num,
                                    const tagQXRN_IMAGE_INFO* images)
{
    Api("[QXRN_HtBandOutIA]\n");
    DumpAreaInfoSt(area_num, areas);
    DumpBandBmpInfo2St(bmp_num, bmps, image_num, images);
}

// --- data dumps

void CDebugLog::DumpName(char* buffer, int size, int prefix, const char* item, int index, int channel) const
{
    if (!buffer || size < 1)
        return;
    // The prefix must be one of the DUMP_ slots, whose names are stems without an extension.
    const char* p = m_fileNames[prefix];
    // Page 3, item i, index 0, channel 2 gives _p3_i0_c2.dat, and in repeat 2 _p3_r2_i0_c2.dat. A
    // negative channel leaves out the _c part, for data that is not split by channel.
    if (m_repeatNumber > 0 && channel >= 0)
        std::snprintf(buffer, size, "%s_p%d_r%d_%s%d_c%d.dat", p, m_pageNumber, m_repeatNumber, item, index,
                      channel);
    else if (m_repeatNumber > 0)
        std::snprintf(buffer, size, "%s_p%d_r%d_%s%d.dat", p, m_pageNumber, m_repeatNumber, item, index);
    else if (channel >= 0)
        std::snprintf(buffer, size, "%s_p%d_%s%d_c%d.dat", p, m_pageNumber, item, index, channel);
    else
        std::snprintf(buffer, size, "%s_p%d_%s%d.dat", p, m_pageNumber, item, index);
}

// WriteImage1 and WriteImage2 take their file names from here, so a caller can work out where an
// image was dumped.
void CDebugLog::GetImgFilename(char* buffer, int size, int index, int channel) const
{
    DumpName(buffer, size, DUMP_IMG, "i", index, channel);
}

// WritePlanes builds its names with the same item letter and the layer as index. The two must
// change together, or this name no longer leads to the file.
void CDebugLog::GetIkoFilename(char* buffer, int size, int index, int channel) const
{
    DumpName(buffer, size, DUMP_IKO, "g", index, channel);
}

void CDebugLog::GetHtoFilename(char* buffer, int size, int index, int channel) const
{
    DumpName(buffer, size, DUMP_HTO, "g", index, channel);
}

// Skips a missing plane, an empty or inverted rectangle and a stride that is not positive, so
// callers pass these on unchecked.
void CDebugLog::DumpLines(const char* path, const unsigned char* first, int lines, int line_bytes)
{
    if (!first || lines <= 0 || line_bytes <= 0)
        return;
    // The offset is computed in 64 bits: 70000 lines of 40000 bytes are 2.8 billion, more than a
    // 32-bit int holds.
    for (int j = 0; j < lines; ++j)
        m_log.DumpFile2(path, first + static_cast<int64_t>(j) * line_bytes, line_bytes);
}

void CDebugLog::WriteImage1(int area_num, const tagQXRN_AREA_INFO* areas, int bmp_num,
                            const tagQXRN_BANDBMP_INFO* bmps)
{
    if (!Dumping() || !areas || !bmps || area_num < 1)
        return;
    // The height of the first area's band is used for every bitmap, whatever area_info_index says.
    const int height = areas[0].band_rect.bottom - areas[0].band_rect.top;
    char name[1200];
    for (int i = 0; i < Clamp(bmp_num, kMaxBitmaps); ++i) {
        // These bitmaps have a single buffer, so -1 leaves the channel out of the name. Full
        // strides are written, including any padding at the line end.
        GetImgFilename(name, sizeof name, i, -1);
        DumpLines(name, bmps[i].p_bits, height, bmps[i].bytes_for_next_line);
    }
}

void CDebugLog::WriteImage2(int area_num, const tagQXRN_AREA_INFO* areas, int bmp_num,
                            const tagQXRN_BANDBMP_INFO_2* bmps, int image_num,
                            const tagQXRN_IMAGE_INFO* images)
{
    // Bitmap i is described by image i, so nothing is written unless both arrays have the same
    // length.
    if (!Dumping() || !areas || !bmps || !images || area_num < 1 || bmp_num != image_num)
        return;
    const int height = areas[0].band_rect.bottom - areas[0].band_rect.top;
    char name[1200];
    for (int i = 0; i < Clamp(bmp_num, kMaxBitmaps); ++i) {
        unsigned char** planes = bmps[i].pp_bits;
        // A bitmap without planes is passed over, and the others are still written.
        if (!planes)
            continue;
        const tagQXRN_IMAGE_INFO& img = images[i];
        const int channels = Clamp(img.data_ch_num, kMaxChannels);
        // The bytes one pixel takes if all channels lie together, with two bytes per channel for a
        // negative data_type. For 4 such channels the limit is 8: a pixel step of 2 means separate
        // planes, a step of 8 means interleaved data.
        const int limit = img.data_type < 0 ? 2 * img.data_ch_num : img.data_ch_num;
        if (img.bytes_for_next_pixel < limit) {
            // Planar data: one file per channel.
            for (int c = 0; c < channels; ++c) {
                GetImgFilename(name, sizeof name, i, c);
                DumpLines(name, planes[c], height, bmps[i].bytes_for_next_line);
            }
        } else {
            // Interleaved channels all lie in the first plane, so one file without a channel
            // number holds them.
            GetImgFilename(name, sizeof name, i, -1);
            DumpLines(name, planes[0], height, bmps[i].bytes_for_next_line);
        }
    }
}

// Shared by halftone and ink-amount data, which differ only in the name stem. A rectangle from top
// 10 to bottom 74 gives 64 lines, so bottom itself is not included.
void CDebugLog::WritePlanes(int prefix, signed char** planes, int ink_num, const tagQXRN_RECT* rect,
                            int line_bytes, int layer)
{
    if (!Dumping() || !planes || !rect)
        return;
    char name[1200];
    for (int c = 0; c < Clamp(ink_num, kMaxInks); ++c) {
        DumpName(name, sizeof name, prefix, "g", layer, c);
        // The cast only changes the pointer type; the bytes are dumped as they are.
        DumpLines(name, reinterpret_cast<unsigned char*>(planes[c]), rect->bottom - rect->top, line_bytes);
    }
}

void CDebugLog::WriteHalftone(signed char** planes, int ink_num, const tagQXRN_RECT* rect, int line_bytes,
                              int layer)
{
    WritePlanes(DUMP_HTO, planes, ink_num, rect, line_bytes, layer);
}

void CDebugLog::WriteInkAmount(signed char** planes, int ink_num, const tagQXRN_RECT* rect, int line_bytes,
                               int layer)
{
    WritePlanes(DUMP_IKO, planes, ink_num, rect, line_bytes, layer);
}

namespace {

// A missing array is noted and the count still printed. A missing count ends the list, because
// nothing then tells how many elements may be read.
void List(std::string& out, const char* array_name, const int* array, const int* data_num)
{
    if (!array)
        out += TraceFmt("\t %s = NULL\n", array_name);
    if (!data_num) {
        out += "\t p_data_num = NULL\n";
        return;
    }
    out += TraceFmt("\t p_data_num = %d\n", *data_num);
    // Testing the array in the loop condition keeps a null one from being read while its count is
    // still shown.
    for (int i = 0; array && i < *data_num; ++i)
        out += TraceFmt("\t %s[%d] = %d\n", array_name, i, array[i]);
}

} // namespace

void CDebugLog::DumpAPI_EnumPmIndex(const int* pm_index, const int* data_num)
{
    // Tested before the list is built, so with tracing off the caller's arrays are not read.
    if (!Tracing())
        return;
    std::string out = "[QXRN_EnumPmIndex]\n";
    List(out, "p_pm_index", pm_index, data_num);
    Api(out.c_str());
}

void CDebugLog::DumpAPI_EnumPmInfoID(const int* param_id, const int* data_num)
{
    if (!Tracing())
        return;
    std::string out = "[QXRN_EnumPmInfoID]\n";
    List(out, "p_param_id", param_id, data_num);
    Api(out.c_str());
}

// The value and the count may each be missing, and each is then noted on its own. Elements are
// listed only when both are there.
void CDebugLog::DumpAPI_GetPmInfoValue(int pmindex, int param_id, const void* value, int capacity,
                                       const int* data_num, int element_size)
{
    if (!Tracing())
        return;
    std::string out = "[QXRN_GetPmInfoValue]\n";
    out += TraceFmt("\t pmindex = %d\n", pmindex);
    out += TraceFmt("\t param_id = %d\n", param_id);
    if (!value)
        out += "\t p_value = NULL\n";
    if (!data_num) {
        out += "\t p_data_num = NULL\n";
    } else {
        out += TraceFmt("\t p_data_num = %d\n", *data_num);
        // A short buffer gets the needed count: only what it holds is listed.
        for (int i = 0; value && i < std::min(*data_num, capacity); ++i) {
            // Single bytes are read as unsigned, so 200 prints as 200 and not -56; any other
            // element size is read as int.
            const int v = element_size == 1 ? static_cast<const unsigned char*>(value)[i]
                                            : static_cast<const int*>(value)[i];
            out += TraceFmt("\t p_value[%d] = %d\n", i, v);
        }
    }
    Api(out.c_str());
}

// --- plane callbacks

void CDebugLog::Callback(int file, const char* head, signed char** planes, int ink_num, const int* ink_order,
                         const tagQXRN_RECT* rect, int bits, int line_bytes, int layer)
{
    // The entry goes to a callback log rather than the API log, so it bypasses Api and has to test
    // the level here.
    if (!Tracing())
        return;
    std::string out = head;
    const int inks = Clamp(ink_num, kMaxInks);
    for (int i = 0; planes && i < inks; ++i)
        out += TraceFmt("\t pp_data[%d] = %X\n", i, Low32(planes[i]));
    // The count is printed as received, although the lists are cut at kMaxInks, so a count out of
    // range can still be seen in the log.
    out += TraceFmt("\t ink_num = %d\n", ink_num);
    out += "\t p_ink_order = ";
    // Without an order array the label stays with nothing after it.
    for (int i = 0; ink_order && i < inks; ++i)
        out += TraceFmt("%d ", ink_order[i]);
    out += "\n";
    // A missing rectangle has no line of its own in the entry.
    if (rect)
        out += TraceFmt("\t p_data_rect = {left = %d, top = %d, right = %d, bottom = %d}\n", rect->left,
                        rect->top, rect->right, rect->bottom);
    out += TraceFmt("\t bit_per_pixel = %d\n", bits);
    out += TraceFmt("\t bytes_for_next_line = %d\n", line_bytes);
    out += TraceFmt("\t layer_number = %d\n", layer);
    out += "\n";
    m_log.DumpSTR(m_fileNames[file], out.c_str(), 0);
}

// The text goes to the callback log and the planes to files of their own, each under its own
// level. The entry shows only addresses; the contents are in the files that WriteHalftone writes.
void CDebugLog::DumpAPI_CallbackHalftone(signed char** planes, int ink_num, const int* ink_order,
                                         const tagQXRN_RECT* rect, int bits, int line_bytes, int layer)
{
    Callback(FILE_HTO, "CallBack_Halftone\n", planes, ink_num, ink_order, rect, bits, line_bytes, layer);
    WriteHalftone(planes, ink_num, rect, line_bytes, layer);
}

// Works like the halftone callback, with the ink-amount log and file stem.
void CDebugLog::DumpAPI_CallbackInkAmount(signed char** planes, int ink_num, const int* ink_order,
                                          const tagQXRN_RECT* rect, int bits, int line_bytes, int layer)
{
    Callback(FILE_IKO, "CallBack_InkAmount\n", planes, ink_num, ink_order, rect, bits, line_bytes, layer);
    WriteInkAmount(planes, ink_num, rect, line_bytes, layer);
}
