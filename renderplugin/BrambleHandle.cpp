// Render instance: creation from the ini file, page start, bands and values.
#include "BrambleHandle.h"

#include "ParamRead.h"
#include "ZOD2Common/ConfigurationFileReader.h"
#include "ZOD2Common/OSFile.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

namespace {
// Carries out the plug-in calls on one render instance. CreateInstance2 must come first: it reads
// the ini file, loads the print-mode index, connects the shared parameter table, log and page to a
// new job object and opens the state machine for the other calls. Job, page and band calls then
// ask the state machine for permission, check their arguments, hand the work to the job object and
// advance the state only after success. Errors travel as one word holding main code, source and
// detail, which Finish takes apart for GetErrDetails.
struct IniPathKey
{
    const char* key;
    int id;
};
// Path keys in the order they are stored.
const IniPathKey kPathKeys[] = {{"HT", 263}, {"HR", 264}, {"WL", 265}, {"MR", 266}, {"UC", 267}, {"YS", 290},
                                {"YR", 291}, {"SL", 292}, {"SR", 293}, {"TM", 294}, {"TR", 295}, {"CR", 268},
                                {"PM", 262}, {"JM", 811}, {"OR", 269}, {"IB", 299}};
const IniPathKey kNumberKeys[] = {{"HT_ThreadNum", 289}, {"WL_SpoolBufferSize", 300}, {"LogLevel", 270}};
const char kVersion[] = "2.0.1.8488";
} // namespace

CBrambleHandle::CBrambleHandle()
{
    m_message[0] = '\0';
    std::strcpy(m_logFolder, "/tmp/qxrnlog");
    std::strcpy(m_imageFolder, "/tmp/qxrnimg");
}

CBrambleHandle::~CBrambleHandle()
{
    // Done in the destructor body, this destroys the job while every other member still exists. By
    // declaration order alone, m_bmps and m_planes would go before it.
    m_job.reset();
}

// Formats the text into m_message, cut to 2047 characters plus terminator, logs it and returns
// code unchanged, so a caller can report and leave in one statement.
int CBrambleHandle::Error(int code, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vsnprintf(m_message, sizeof m_message, format, args);
    va_end(args);
    m_log.DumpErrSTR(m_message);
    return code;
}

int CBrambleHandle::Finish(int word)
{
    // The source stays in its bit position: the word 0x00120034 gives source 0x00120000 and detail
    // 0x34. A word of 0 clears both, so a successful call wipes the details of an earlier failure.
    m_errSource = word & 0x00FF0000;
    m_errDetail = word & 0x0000FFFF;
    return QxrnMainCode(word);
}

// Collects the numbers into values and the folders into paths. The ini file's own folder goes in
// first as id 261, followed by the non-empty path keys in table order, which is also the order in
// which CreateInstance2 acts on them.
int CBrambleHandle::ReadIni(const char* ini, std::vector<ST_MODULE_PATH>& paths,
                            std::vector<ST_INI_VALUE>& values)
{
    for (const IniPathKey& k : kNumberKeys) {
        const int v = CConfigurationFileReader::GetConfigurationInt(ini, nullptr, k.key, -1);
        // An explicit 0 is kept; -1, the fallback handed to the reader, and other negative numbers
        // are dropped.
        if (v >= 0)
            values.push_back({k.id, v});
    }
    // strnlen stops at 1024 characters, so an unterminated or overlong path is not scanned
    // further; the longest accepted path has 1023.
    const size_t length = strnlen(ini, 1024);
    if (length >= 1024)
        return Error(QXRN_ERR_BUFFER_SIZE, "inifile path GetLength fail\n");
    std::string folder(ini, length);
    const size_t slash = folder.rfind('/');
    // "/opt/x/a.ini" gives "/opt/x/", while "/a.ini" and a bare "a.ini" both give "/".
    folder = (slash == std::string::npos || slash == 0) ? "/" : folder.substr(0, slash) + "/";
    if (folder.size() >= 1024)
        return Error(QXRN_ERR_BUFFER_SIZE, "current path GetLength() fail\n");
    paths.push_back({261, folder});
    for (const IniPathKey& k : kPathKeys) {
        char value[1024] = {};
        const int n =
            CConfigurationFileReader::GetConfigurationFullPath(ini, nullptr, k.key, value, sizeof value, "");
        if (n < 0)
            return QXRN_ERR_BUFFER_SIZE;
        if (value[0])
            paths.push_back({k.id, value});
    }
    return 0;
}

// Works in order of dependency: log folders, ini lists, print-mode index, wiring, parameter set,
// job engine. The state changes in the last step, so a failure anywhere before leaves it as it
// was.
int CBrambleHandle::CreateInstance2(const char* ini, int spool_type, void* callback, void* user)
{
    m_log.ClearErrMessage();
    // The default folders are tried first. The ini's OR path (269) or IB path (299) takes over in
    // the loop below only where the matching call did not return 1.
    const bool logDefault = m_log.SetDataPath(m_logFolder) == 1;
    const bool imageDefault = m_log.SetImagePath(m_imageFolder) == 1;
    if (!ini)
        return Error(QXRN_ERR_PARAM_NOT_SUPPORT, "ini file path is QX_NULL");
    {
        // Tests that the ini file opens, so that a missing one gets its own error instead of
        // looking like a file without keys. The inner block destroys the file object before
        // ReadIni uses the path.
        COSFile file(ini, 1);
        if (!file.Open())
            return Error(QXRN_ERR_FILE_OPEN | QXRN_SRC_INI, "inifile not open ->%s\n", ini);
    }
    std::vector<ST_MODULE_PATH> paths;
    std::vector<ST_INI_VALUE> values;
    if (int rc = ReadIni(ini, paths, values))
        return rc;
    // Starts at -1 for "no PM entry seen". After the loop only 0 passes both tests: -1 is reported
    // as a missing path, and any other value is returned as the error code.
    int pmResult = -1;
    for (const ST_MODULE_PATH& p : paths) {
        if (p.id == 262)
            pmResult = m_control.LoadPmIndex(p.path.c_str(), nullptr);
        else if (p.id == 269 && !logDefault) {
            std::snprintf(m_logFolder, sizeof m_logFolder, "%s", p.path.c_str());
            m_log.SetDataPath(m_logFolder);
        } else if (p.id == 299 && !imageDefault) {
            std::snprintf(m_imageFolder, sizeof m_imageFolder, "%s", p.path.c_str());
            m_log.SetImagePath(m_imageFolder);
        }
    }
    if (pmResult > 0 || pmResult < -1)
        return Error(pmResult, "PMI path or PMI file analysis error\n");
    if (pmResult == -1)
        return Error(QXRN_ERR_FILE_OPEN, "PMI path is not in the INI file\n");
    if (spool_type < 0 || spool_type > 3)
        return Error(QXRN_ERR_PARAM_OUTRANGE, "spool_func_type(%d) is not support\n", spool_type);
    if (!callback)
        return Error(QXRN_ERR_PARAM_NOT_SUPPORT, "spool func is QX_NULL");
    // With nothrow, a failed allocation of the object yields null and becomes an error word
    // instead of an exception.
    m_job.reset(new (std::nothrow) CJobControl);
    if (!m_job)
        return Error(QXRN_ERR_MEMORY, "new fail (Job Controler)\n");
    // The job and the page receive pointers to members of this handle, so these objects must not
    // outlive it. The wiring comes before InitializeInternalParameter and the job's
    // CreateInstance.
    m_job->SetPRTInfoSet(&m_set);
    m_job->SetDebugLog(&m_log);
    m_job->SetBrambleStruct(&m_page);
    m_page.SetPrtInfoSet(&m_set);
    m_page.SetPrintModeControl(&m_control);
    m_page.SetOutputMode(spool_type);
    m_set.SetPRTInfo(&m_table);
    m_set.SetPrintModeControl(&m_control);
    if (int rc = m_set.InitializeInternalParameter(&paths, &values)) {
        m_log.DumpErrSTR(m_set.GetMessage());
        return rc;
    }
    const int unit = 300;
    m_set.SetValue(301, &unit, 1, 0);
    // The count includes the terminator: ten characters plus one make 11.
    m_set.SetValue(302, kVersion, static_cast<int>(sizeof kVersion), 0);
    // The ini's LogLevel is stored under id 270. If it is 0 or cannot be read, the log keeps the
    // level it has.
    int level = 0;
    if (ReadParamInt(&m_set, 270, &level) == 0 && level != 0)
        m_log.SetLogLevel(level);
    if (int rc = m_job->CreateInstance(spool_type, callback, user))
        return rc;
    m_state.ChangeNextState(QXRN_API_CREATE);
    return 0;
}

// Needs no particular state and returns 0 when there is no job, so it also works after a failed
// creation or a second time. The job's result is kept before the object is freed.
int CBrambleHandle::DeleteInstance()
{
    m_log.ClearErrMessage();
    int rc = 0;
    if (m_job)
        rc = m_job->DeleteInstance();
    m_job.reset();
    return rc;
}

int CBrambleHandle::StartJob()
{
    if (int rc = m_state.CheckState(QXRN_API_START_JOB))
        return rc;
    if (int rc = m_job->StartJob())
        return rc;
    // Value 795 is 1 during repeat mode and 0 otherwise: StartRepeatMode sets it, EndRepeatMode
    // clears it, and each job starts with 0.
    const int zero = 0;
    if (int rc = m_set.SetValue(795, &zero, 1, 0))
        return rc;
    m_state.ChangeNextState(QXRN_API_START_JOB);
    return 0;
}

int CBrambleHandle::EndJob()
{
    if (int rc = m_state.CheckState(QXRN_API_END_JOB))
        return rc;
    if (int rc = m_job->EndJob())
        return rc;
    m_state.ChangeNextState(QXRN_API_END_JOB);
    return 0;
}

// Shared by StartPage and DoRepeat, so the internal parameters are set again before the engine
// starts a page or a repeat.
int CBrambleHandle::InternalPass()
{
    if (int rc = m_set.SetInternalParameters())
        return Error(rc, "Internal parameter setting error\n");
    return 0;
}

// The order matters: layer and paper values go into the parameter set, InternalPass works on them,
// and the resulting paper size is read back before the page copies the caller's structures.
int CBrambleHandle::StartPage(tagQXRN_BASE_INFO* base, int image_num, tagQXRN_IMAGE_INFO* images,
                              int conv_num, tagQXRN_CONVERT_INFO* convs)
{
    if (int rc = m_state.CheckState(QXRN_API_START_PAGE))
        return rc;
    if (!base)
        return Error(QXRN_ERR_PARAM_NOT_SUPPORT, "base_info = NULL\n");
    if (!images)
        return Error(QXRN_ERR_PARAM_NOT_SUPPORT, "image_info = NULL\n");
    if (!convs)
        return Error(QXRN_ERR_PARAM_NOT_SUPPORT, "conv_info = NULL\n");
    if (int rc = m_set.SetWLParameters(base->out_group_info_num)) {
        if (QxrnMainCode(rc) == QXRN_ERR_PARAM_OUTRANGE)
            return Error(rc, "One pass layer print setting error(out_group_info_num=%d)\n",
                         base->out_group_info_num);
        return Error(rc, "Internal parameter(Set WL Parameters) error\n");
    }
    if (int rc = m_set.SetValue(783, &base->paper_size_id, 1, 0))
        return Error(rc, "base_info paper_size_id(%d) is not support\n", base->paper_size_id);
    if (int rc = m_set.SetValue(784, &base->paper_size_x, 1, 0))
        return Error(rc, "base_info paper_size_x(%d) is not support\n", base->paper_size_x);
    if (int rc = m_set.SetValue(785, &base->paper_size_y, 1, 0))
        return Error(rc, "base_info paper_size_y(%d) is not support\n", base->paper_size_y);
    if (int rc = InternalPass())
        return rc;
    int x = 0, y = 0;
    // Without a paper size the page cannot be described to the printer.
    if (ReadParamInt(&m_set, 784, &x) || ReadParamInt(&m_set, 785, &y))
        return Error(QXRN_ERR_RESOURCE, "Internal parameter(PaperSize) error\n");
    // base is also an output: the caller's size is overwritten with the one the set now holds, and
    // CopyAPIStParams below therefore sees that size.
    base->paper_size_x = x;
    base->paper_size_y = y;
    if (int rc = m_set.ResetValue(2323, 0))
        return Error(rc, "ESC i flag reset error\n");
    if (int rc = m_page.CopyAPIStParams(base, image_num, images, conv_num, convs)) {
        if (m_page.GetMessage()[0])
            m_log.DumpErrSTR(m_page.GetMessage());
        return rc;
    }
    // The table as this page starts it, without names; a table log that cannot be written fails nothing.
    if (m_log.Logging())
        m_table.DumpIDTable(m_log.GetLogPtr(), m_log.GetFileName(CDebugLog::FILE_TABLE), 0);
    const int rc = m_job->StartPage(&m_page);
    // On failure the state stays where it was, so band and end-page calls remain refused. A
    // sequence error is returned without this extra log line.
    if (rc == 0)
        m_state.ChangeNextState(QXRN_API_START_PAGE);
    else if (QxrnMainCode(rc) != QXRN_ERR_SEQUENCE)
        m_log.DumpErrSTR("(JOBCtrl StartPage error)\n");
    return rc;
}

// The state reached depends on where the page was opened: back to the running job, or in repeat
// mode to the point where DoRepeat or EndRepeatMode is expected.
int CBrambleHandle::EndPage(int terminate)
{
    if (int rc = m_state.CheckState(QXRN_API_END_PAGE))
        return rc;
    if (int rc = m_job->EndPage(terminate))
        return rc;
    m_state.ChangeNextState(QXRN_API_END_PAGE);
    return 0;
}

// Takes bitmaps with a single base pointer, builds an array of plane pointers for each and
// continues through BandOut2. The arrays are members, so they stay valid during the engine call
// and are rebuilt by the next BandOut1.
int CBrambleHandle::BandOut1(int area_num, tagQXRN_AREA_INFO* areas, int bmp_num, tagQXRN_BANDBMP_INFO* bmps)
{
    if (int rc = m_state.CheckState(QXRN_API_BAND_OUT))
        return rc;
    if (!bmps)
        return Error(QXRN_ERR_PARAM_NOT_SUPPORT, "p_bandbmp_info = QX_NULL\n");
    // The loop below indexes the page's image list with the bitmap index, so both counts must
    // agree.
    if (bmp_num != m_page.GetImageNum())
        return Error(QXRN_ERR_PARAM_OUTRANGE, "image_info_num(%d) != bandbmp_info_num(%d)\n",
                     m_page.GetImageNum(), bmp_num);
    if (bmp_num > QXRN_IMAGE_MAX)
        return Error(QXRN_ERR_PARAM, "bandbmp_info num(%d) <= %d\n", bmp_num, QXRN_IMAGE_MAX);
    // A negative count would turn into a huge size_t. Clamped to 0 it leaves the arrays empty and
    // the loop unused, and the checks further down refuse the band.
    m_bmps.assign(static_cast<size_t>(std::max(bmp_num, 0)), tagQXRN_BANDBMP_INFO_2{});
    m_planes.assign(static_cast<size_t>(std::max(bmp_num, 0)),
                    std::vector<unsigned char*>(QXRN_INK_NUM_MAX, nullptr));
    const tagQXRN_IMAGE_INFO* images = m_page.GetImageInfo();
    for (int i = 0; i < bmp_num; ++i) {
        if (!bmps[i].p_bits)
            return Error(QXRN_ERR_PARAM_NOT_SUPPORT, "p_bandbmp_info->p_bits = QX_NULL\n");
        tagQXRN_BANDBMP_INFO_2& out = m_bmps[static_cast<size_t>(i)];
        out.bytes_for_next_line = bmps[i].bytes_for_next_line;
        out.area_info_index = bmps[i].area_info_index;
        int n = images[i].data_ch_num;
        int s = images[i].bytes_for_next_pixel;
        // With a skip count of 1, a pixel step of 8 bytes is halved to 4 before the planes are
        // spread over it.
        if (m_page.IsInkAmountMode() && m_page.GetSkipCount() > 0)
            s /= m_page.GetSkipCount() + 1;
        if (n == 1) {
            // Pairs of channel code and parameter id. A single channel with a listed code stands
            // for a group whose plane count is the number of entries of that parameter: code 100
            // uses the count of value 518. Other codes keep one plane.
            static const int kGroup[][2] = {{50, 517},  {51, 516},  {52, 523},
                                            {100, 518}, {101, 519}, {102, 520}};
            for (const auto& g : kGroup)
                if (images[i].p_data_ch_code[0] == g[0]) {
                    int count = 0;
                    if (int rc = m_set.GetValueNum(g[1], &count, 0))
                        return rc;
                    n = count;
                }
        }
        // Covers the page's channel count as well as the group count read above, which may be 0.
        // Each row of m_planes has exactly QXRN_INK_NUM_MAX slots.
        if (n < 1 || n > QXRN_INK_NUM_MAX)
            return Error(QXRN_ERR_PARAM, "bandbmp_info[%d] planes (%d) > %d (need rebuild)\n", i, n,
                         QXRN_INK_NUM_MAX);
        // Spreads n planes evenly over the s bytes of a pixel: s = 8 and n = 4 give offsets 0, 2,
        // 4 and 6. Multiplying before dividing matters when s is no multiple of n: s = 6 and n = 4
        // give 0, 1, 3 and 4.
        for (int j = 0; j < n; ++j)
            m_planes[static_cast<size_t>(i)][static_cast<size_t>(j)] =
                bmps[i].p_bits + static_cast<int64_t>(j) * s / n;
        out.pp_bits = m_planes[static_cast<size_t>(i)].data();
    }
    return BandOut2(area_num, areas, bmp_num, m_bmps.data(), 0);
}

int CBrambleHandle::BandOut2(int area_num, tagQXRN_AREA_INFO* areas, int bmp_num,
                             tagQXRN_BANDBMP_INFO_2* bmps, unsigned)
{
    if (int rc = m_state.CheckState(QXRN_API_BAND_OUT))
        return rc;
    // The limit is read again for every band. If the read leaves it untouched, this 0 makes the
    // next test fail rather than letting an old limit apply.
    m_bmpLimit = 0;
    ReadParamInt(&m_set, 283, &m_bmpLimit);
    if (m_bmpLimit < 1)
        return Error(QXRN_ERR_PARAM_OUTRANGE, "bandbmp_info num(%d) >= 1\n", m_bmpLimit);
    return Band(area_num, areas, bmp_num, bmps, false);
}

// Differs from BandOut2 in two ways: the bitmap limit is fixed at 1 instead of coming from value
// 283, and Band passes the data to the job's HtBandOut.
int CBrambleHandle::HtBandOutIA(int area_num, tagQXRN_AREA_INFO* areas, int bmp_num,
                                tagQXRN_BANDBMP_INFO_2* bmps, unsigned)
{
    if (int rc = m_state.CheckState(QXRN_API_BAND_OUT))
        return rc;
    m_bmpLimit = 1;
    return Band(area_num, areas, bmp_num, bmps, true);
}

// Common end of the band calls. The caller must have checked the state and set m_bmpLimit; the
// area limit is read here from value 282.
int CBrambleHandle::Band(int area_num, tagQXRN_AREA_INFO* areas, int bmp_num, tagQXRN_BANDBMP_INFO_2* bmps,
                         bool direct)
{
    if (!areas)
        return Error(QXRN_ERR_PARAM_NOT_SUPPORT, "AreaInfo = QX_NULL\n");
    if (!bmps)
        return Error(QXRN_ERR_PARAM_NOT_SUPPORT, "BandBmpInfo = QX_NULL\n");
    m_areaLimit = 0;
    ReadParamInt(&m_set, 282, &m_areaLimit);
    if (m_areaLimit < 1)
        return Error(QXRN_ERR_PARAM_OUTRANGE, "area_info num(%d) >= 1\n", m_areaLimit);
    if (area_num > m_areaLimit)
        return Error(QXRN_ERR_PARAM_OUTRANGE, "area_info num(%d) <= %d\n", area_num, m_areaLimit);
    if (area_num < 1)
        return Error(QXRN_ERR_PARAM_OUTRANGE, "area_info num(%d) >= 1\n", area_num);
    // The page's extra images widen the limit: a limit of 1 with GetCccImageNum() of 2 allows 3
    // bitmaps. The sum is formed in 64 bits so that it cannot overflow.
    if (static_cast<int64_t>(bmp_num) > static_cast<int64_t>(m_bmpLimit) + m_page.GetCccImageNum())
        return Error(QXRN_ERR_PARAM_OUTRANGE, "bandbmp_info num(%d) <= %d\n", bmp_num, m_bmpLimit);
    if (bmp_num < 1)
        return Error(QXRN_ERR_PARAM_OUTRANGE, "bandbmp_info num(%d) >= 1\n", bmp_num);
    if (bmp_num > QXRN_IMAGE_MAX || area_num > QXRN_IMAGE_MAX)
        return Error(QXRN_ERR_PARAM, "bandbmp_info num(%d) <= %d\n", bmp_num, QXRN_IMAGE_MAX);
    for (int i = 0; i < bmp_num; ++i)
        if (bmps[i].bytes_for_next_line < 1)
            return Error(QXRN_ERR_PARAM_OUTRANGE, "bandbmp_info[%d].bytes_for_next_line(%d) >= 1]\n", i,
                         bmps[i].bytes_for_next_line);
    // Stored only after all checks have passed, so a refused band leaves the page's counts alone.
    m_page.SetBandCounts(area_num, bmp_num);
    if (direct)
        return m_job->HtBandOut(area_num, areas, bmp_num, bmps, m_page.GetImageNum(), m_page.GetImageInfo(),
                                m_page.GetConvNum());
    return m_job->BandOut(area_num, areas, bmp_num, bmps, m_page.GetImageNum(), m_page.GetImageInfo(),
                          m_page.GetConvNum());
}

// Translates the public id and passes 1 as the last argument; the Prv variant takes an internal id
// as it is and passes 0. SetValue and PrvSetValue differ in the same way. count is both input and
// output.
int CBrambleHandle::GetValueWriteBack(int public_id, void* buffer, int* count)
{
    if (int rc = m_state.CheckState(QXRN_API_GET_VALUE))
        return rc;
    if (!count)
        return Error(QXRN_ERR_PARAM_NOT_SUPPORT, "pNum = QX_NULL\n");
    int id = 0;
    if (int rc = m_set.ConvertParamID(public_id, &id))
        return Error(rc, "ParamID convert error -> ConvertParamID()\n");
    return m_set.GetValueWriteBack(id, buffer, count, 1);
}

int CBrambleHandle::PrvGetValueWriteBack(int id, void* buffer, int* count)
{
    if (int rc = m_state.CheckState(QXRN_API_GET_VALUE))
        return rc;
    if (!count)
        return Error(QXRN_ERR_PARAM_NOT_SUPPORT, "pNum = QX_NULL\n");
    return m_set.GetValueWriteBack(id, buffer, count, 0);
}

int CBrambleHandle::SetValue(int public_id, void* values, int count)
{
    if (int rc = m_state.CheckState(QXRN_API_SET_VALUE))
        return rc;
    if (count < 0)
        return Error(QXRN_ERR_PARAM_OUTRANGE, "SetValue num(%d) < 0\n", count);
    int id = 0;
    if (int rc = m_set.ConvertParamID(public_id, &id))
        return rc;
    const int rc = m_set.SetValue(id, values, count, 1);
    // The job is told to update even if the set refused the value; the caller gets the set's
    // result. PrvSetValue does not notify the job.
    m_job->UpdateParam(1);
    return rc;
}

int CBrambleHandle::PrvSetValue(int id, void* values, int count)
{
    if (int rc = m_state.CheckState(QXRN_API_SET_VALUE))
        return rc;
    if (!values)
        return Error(QXRN_ERR_PARAM_NOT_SUPPORT, "the_value = NULL\n");
    if (count < 1)
        return Error(QXRN_ERR_PARAM_OUTRANGE, "num(%d) < 0\n", count);
    return m_set.SetValue(id, values, count, 0);
}

int CBrambleHandle::EnumPmIndex(int* values, int* count)
{
    if (int rc = m_state.CheckState(QXRN_API_ENUM_PM_INDEX))
        return rc;
    if (!count)
        return Error(QXRN_ERR_PARAM_NOT_SUPPORT, "p_data_num = NULL\n");
    return m_control.EnumPmIndex(values, *count, count);
}

// On entry *count is the capacity of ids, on return the number of entries. With null ids only the
// count is delivered; otherwise the internal ids are replaced by public ones in place.
int CBrambleHandle::EnumPmInfoID(int* ids, int* count)
{
    if (int rc = m_state.CheckState(QXRN_API_ENUM_PM_INFO_ID))
        return rc;
    if (!count)
        return Error(QXRN_ERR_PARAM_NOT_SUPPORT, "p_data_num = QX_NULL\n");
    const int rc = m_control.EnumPublicPmInfoID(ids, *count, count);
    if (rc || !ids)
        return rc;
    for (int i = 0; i < *count; ++i) {
        int pub = 0;
        // Zeroing the count keeps the caller from using a list that is only partly converted.
        if (m_set.ConvertToPublicID(ids[i], &pub)) {
            *count = 0;
            return QXRN_ERR_UNKNOWN;
        }
        ids[i] = pub;
    }
    return 0;
}

int CBrambleHandle::GetPmInfoValue(int mode, int public_id, void* value, int* count)
{
    if (int rc = m_state.CheckState(QXRN_API_GET_PM_INFO_VALUE))
        return rc;
    if (!count)
        return Error(QXRN_ERR_PARAM_NOT_SUPPORT, "p_data_num = QX_NULL\n");
    int id = 0;
    if (int rc = m_set.ConvertParamID(public_id, &id))
        return Error(rc, "QXRN_GetPmInfoValue : specified wrong ParameterID.\n");
    // Ink set ids take the route that drops negative entries; other ids are copied by the
    // print-mode control directly.
    const int rc = CPRTInfoSet::IsInkSetID(id)
                       ? GetPmInfoInksetValue(mode, id, value, count)
                       : m_control.GetPublicPmInfoValue(mode, id, value, *count, count);
    if (rc && (rc & 0xFFFF) == 0x3200)
        m_log.DumpErrSTR("QXRN_GetPmInfoValue : specified wrong PrintModeIndex or ParameterID.\n");
    return rc;
}

int CBrambleHandle::GetPmInfoInksetValue(int mode, int id, void* value, int* count)
{
    // Saved first, because *count is overwritten with the number of entries before the capacity is
    // tested.
    const int capacity = *count;
    int codes[20] = {};
    int n = 0;
    if (int rc = m_control.GetPublicPmInfoValue(mode, id, codes, 20, &n)) {
        *count = n;
        return rc;
    }
    int kept = 0;
    // Compacts in place: 3, -1, 5 becomes 3, 5 with kept = 2. kept never runs ahead of i, so no
    // unread entry is overwritten, and the second bound holds even if n exceeds the array.
    for (int i = 0; i < n && i < 20; ++i)
        if (codes[i] >= 0)
            codes[kept++] = codes[i];
    *count = kept;
    if (kept == 0)
        return 0;
    // *count already holds the needed size here, so a caller can pass a null value, get
    // QXRN_ERR_BUFFER_SIZE and call again with enough room.
    if (!value || capacity < kept)
        return QXRN_ERR_BUFFER_SIZE;
    std::memcpy(value, codes, sizeof(int) * static_cast<size_t>(kept));
    return 0;
}

int CBrambleHandle::StartRepeatMode()
{
    if (int rc = m_state.CheckState(QXRN_API_START_REPEAT))
        return rc;
    int support = 0;
    // A model without value 288 gets the same error code as one where it is 0, but no log text.
    if (ReadParamInt(&m_set, 288, &support))
        return QXRN_ERR_SEQUENCE;
    if (support == 0)
        return Error(QXRN_ERR_SEQUENCE, "Repeatitive Print Mode is not supported in this model.\n");
    if (int rc = m_job->StartRepeatMode())
        return rc;
    const int one = 1;
    if (int rc = m_set.SetValue(795, &one, 1, 0))
        return rc;
    m_state.ChangeNextState(QXRN_API_START_REPEAT);
    return 0;
}

// Allowed only after a repeat page has ended; success returns to the state in which the next
// repeat page can start.
int CBrambleHandle::DoRepeat()
{
    if (int rc = m_state.CheckState(QXRN_API_DO_REPEAT))
        return rc;
    if (int rc = InternalPass())
        return rc;
    if (int rc = m_job->DoRepeat())
        return rc;
    m_state.ChangeNextState(QXRN_API_DO_REPEAT);
    return 0;
}

int CBrambleHandle::EndRepeatMode()
{
    if (int rc = m_state.CheckState(QXRN_API_END_REPEAT))
        return rc;
    if (int rc = m_job->EndRepeatMode())
        return rc;
    const int zero = 0;
    if (int rc = m_set.SetValue(795, &zero, 1, 0))
        return rc;
    m_state.ChangeNextState(QXRN_API_END_REPEAT);
    return 0;
}

// Each output may be null. Source and detail come from the last Finish, so they describe an
// earlier call; message is the log's own pointer, not a copy made here.
int CBrambleHandle::GetErrDetails(int* source, int* detail, char** message)
{
    if (source)
        *source = m_errSource;
    if (detail)
        *detail = m_errDetail;
    if (message)
        *message = m_log.GetErrMessagePointer();
    return 0;
}

// Tests only whether value 258 can be read; the value itself is not used.
int CBrambleHandle::PrepareReqResource()
{
    int mode = 0;
    return ReadParamInt(&m_set, 258, &mode) ? QXRN_ERR_PARAM : 0;
}

int CBrambleHandle::ReqResourece(int index, unsigned char* buffer, int* size)
{
    if (!size)
        return QXRN_ERR_PARAM_NOT_SUPPORT;
    if (index < 0)
        return QXRN_ERR_PARAM_OUTRANGE;
    if (!buffer)
        return QXRN_ERR_BUFFER_SIZE;
    return 0;
}

void CBrambleHandle::TraceSetValue(int public_id, const void* values, int count)
{
    m_set.DumpAPI_SetValue(m_log.GetLogPtr(), m_log.GetFileName(CDebugLog::FILE_API), public_id, values,
                           count);
}

void CBrambleHandle::TraceGetValue(int public_id, const void* values, int capacity, const int* count)
{
    m_set.DumpAPI_GetValue(m_log.GetLogPtr(), m_log.GetFileName(CDebugLog::FILE_API), public_id, values,
                           capacity, count);
}

void CBrambleHandle::TraceGetPmInfoValue(int mode, int public_id, const void* value, int capacity,
                                         const int* count)
{
    // Text and byte values are listed byte by byte, every other value as ints.
    int id = 0;
    // If the id cannot be converted or has no table element, e is null and the value is listed as
    // ints.
    const ST_IDTABLE_ELEMENT* e =
        m_set.ConvertParamID(public_id, &id) == 0 ? m_table.GetTableElementPtr(id) : nullptr;
    const bool bytes = e && (e->type == QXRN_TYPE_STR || e->type == QXRN_TYPE_UINT8_ARRAY);
    m_log.DumpAPI_GetPmInfoValue(mode, public_id, value, capacity, count, bytes ? 1 : 4);
}
