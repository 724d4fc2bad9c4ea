// Print-data stage: command phases, weave calls, dot counting, ink amounts and plane hand-over.
#include "PrintData.h"

#include "Cmd.h"
#include "DebugLog.h"
#include "OutputSpooler.h"
#include "ParamRead.h"
#include "PrintModeControl.h"
#include "QxrnGuard.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {
// Turns halftoned bands into printer output, from instance creation through jobs and pages to
// release. The spool type and parameter 1295 choose the route: commands and weave output through
// the spooler, planes handed to a callback, and dot counting beside either where enabled.
// StartPage must run before bands arrive, because it stores the page, the inks and their order,
// and prepares the counters and the weave module. Bands fill the counters, and EndPage turns them
// into ink amounts. The order of command phases depends on the print mode, on repeat mode and on
// flags carried from page to page.
constexpr int kOutput = QXRN_ERR_OUTPUT;
// Every failure gives an empty string, so callers test only for that. A stored length below 2 also
// counts as no text.
std::string TextParam(CPRTInfoSet* set, int id)
{
    int n = 0;
    void* p = nullptr;
    if (set->GetValueNum(id, &n, 0) || n < 2 || set->GetValue(id, &p, 0) || !p)
        return std::string();
    // The search for the terminator is bounded by the stored length, so text without one is not
    // read past its end.
    return std::string(static_cast<const char*>(p),
                       strnlen(static_cast<const char*>(p), static_cast<size_t>(n)));
}
} // namespace

// Both buffers start empty because Error skips empty text; m_weaveError is logged after a failed
// Initialize whether or not the module wrote to it.
CPrintData::CPrintData()
{
    m_message[0] = '\0';
    m_weaveError[0] = '\0';
}

// Ends a weave session that neither EndJob nor DeleteInstance has closed.
CPrintData::~CPrintData()
{
    if (m_weave && m_weaveHandle)
        m_weave->Terminate(m_weaveHandle, 0);
    m_weaveHandle = nullptr;
}

// Hands the code straight back, so that a caller can log and return in one expression.
int CPrintData::Error(int code, const char* text)
{
    if (m_log && text && *text)
        m_log->DumpErrSTR(text);
    return code;
}

// Together with DotCounting this splits parameter 1295. For spool type 0, a value of 0 gives
// commands only, 1 gives commands and counting, and 2 gives counting only.
bool CPrintData::CommandOutput()
{
    int v = -1;
    return (m_spoolType == 0 || m_spoolType == 1) && ReadParamInt(m_set, 1295, &v) == 0 && (v == 0 || v == 1);
}

bool CPrintData::DotCounting()
{
    int v = -1;
    return m_spoolType != 2 && ReadParamInt(m_set, 1295, &v) == 0 && (v == 1 || v == 2);
}

// Amounts are computed from the dot counters, so parameter 1299 has no effect unless counting is
// on.
bool CPrintData::InkAmountCalc()
{
    int v = -1;
    return DotCounting() && ReadParamInt(m_set, 1299, &v) == 0 && (v == 1 || v == 2);
}

// The read's return code is ignored, so a parameter that cannot be read is not reported as an
// error here.
int CPrintData::PrintMode()
{
    int mode = 0;
    ReadParamInt(m_set, 777, &mode);
    return mode;
}

// Without a command resource this succeeds and sends nothing. The spooler gets its phase number
// first, so that it is set when the commands arrive.
int CPrintData::Phase(int spoolPhase, int phase)
{
    if (!m_cmd)
        return 0;
    if (int rc = m_spooler->SetPhase(spoolPhase))
        return rc;
    return m_cmd->SendPhaseCommands(phase, m_spooler.get());
}

// The spooler reports success as nonzero; this turns it into the 0-for-success codes used by the
// callers.
int CPrintData::Flush()
{
    return m_spooler->Flush() ? 0 : kOutput;
}

// Sets up the spooler, the command resource and the weave module in that order, since the first
// commands are sent before the weave module is opened. The text parameters 268 and 265 are
// required, 266 is optional.
int CPrintData::CreateInstance(int spool_type, void* callback, void* user)
{
    m_spoolType = spool_type;
    // A spooler left from an earlier call is kept, along with the callback it was created with.
    if (!m_spooler) {
        m_spooler.reset(new (std::nothrow) COutputSpooler(spool_type, callback, user));
        if (!m_spooler)
            return QXRN_ERR_MEMORY;
        m_spooler->SetParamSet(m_set);
    }
    const std::string cr = TextParam(m_set, 268);
    if (cr.empty())
        return Error(0x6400000, "Command Resource path = QX_NULL\n");
    m_cmd.reset(new (std::nothrow) CCmd);
    if (!m_cmd)
        return QXRN_ERR_MEMORY;
    if (!m_cmd->LoadResource(cr.c_str(), m_set->GetPRTInfo(), &CPRTInfo::ElementReferenceValue)) {
        // The header result must be fetched before the object is released. It separates a wrong
        // file (0x7400000) from a wrong path (0x6400000).
        const bool headerWrong = m_cmd->CheckFileHeader() == 0;
        m_cmd.reset();
        std::snprintf(m_message, sizeof m_message,
                      headerWrong ? "Command resource file wrong [%s]\n"
                                  : "Command resource path wrong [%s]\n",
                      cr.c_str());
        return Error(headerWrong ? 0x7400000 : 0x6400000, m_message);
    }
    // Only the spool type is tested here, not CommandOutput, so the value of parameter 1295 does
    // not matter for this phase.
    if (spool_type == 0 || spool_type == 1)
        if (int rc = Phase(100, 0))
            return rc;
    const std::string wl = TextParam(m_set, 265);
    if (wl.empty())
        return Error(0x6200000, "WarplaceModule path = QX_NULL\n");
    m_weave.reset(new (std::nothrow) CIRACModule(wl.c_str()));
    if (!m_weave)
        return Error(0x9200000, "new fail(Warplace Module)\n");
    const int open = m_weave->Open();
    // -1 from Open is reported as a wrong path, any other nonzero value as a wrong module.
    if (open != 0) {
        std::snprintf(m_message, sizeof m_message,
                      open == -1 ? "Warplace module path wrong [%s]\n" : "Warplace module wrong [%s]\n",
                      wl.c_str());
        return Error(open == -1 ? 0x6200000 : 0x7200000, m_message);
    }
    const std::string mr = TextParam(m_set, 266);
    if (!mr.empty())
        if (int rc = CPrintModeControl::CheckFormat(mr.c_str(), PMC_FORMAT_WLR)) {
            std::snprintf(m_message, sizeof m_message, "Warplace resource file or path wrong [%s]\n",
                          mr.c_str());
            // The main code of the check is kept and marked with the weave module as its source.
            return Error(QxrnMainCode(rc) | QXRN_SRC_WEAVE, m_message);
        }
    return 0;
}

// Releases everything and returns the first error met. The delete phase comes first because it
// still needs the command resource and the spooler.
int CPrintData::DeleteInstance()
{
    int rc = 0;
    if (m_cmd && m_spooler && CommandOutput()) {
        rc = Phase(100, 10);
        if (!rc && !m_spooler->Flush())
            rc = kOutput;
    }
    // The objects are released whatever the delete phase gave: nothing may stay behind.
    if (m_weave && m_weaveHandle)
        m_weave->Terminate(m_weaveHandle, 0);
    // Cleared so that the destructor does not end the same session a second time.
    m_weaveHandle = nullptr;
    if (m_spooler) {
        const int end = m_spooler->End();
        if (!rc && end)
            rc = end;
    }
    // The weave module goes before the spooler, whose address it was given as its output target.
    m_weave.reset();
    m_cmd.reset();
    m_spooler.reset();
    return rc;
}

// Starts the spooler's thread, sends the job-start phase and sets the flags that the first page
// will read.
int CPrintData::StartJob()
{
    if (CommandOutput()) {
        // The ring is sized by the table's own value of 300, which it shrinks to the size it could have.
        const void* value = nullptr;
        int count = 0, elementSize = 0;
        if (ReadParamValue(m_set, 300, &value, &count, &elementSize) == 0 && value && elementSize == 4) {
            // Points into the parameter table itself, so a size changed by Start is seen by later
            // readers of parameter 300. The element size was checked because the value is accessed
            // as an int.
            int* size = static_cast<int*>(const_cast<void*>(value));
            // A failed start is logged only; the job goes on.
            if (*size > 0 && m_spooler->Start(size))
                Error(0, "Callback thread creatre error\n");
        }
        if (!m_spooler->SetEnterApiMaker())
            return kOutput;
        if (int rc = Phase(100, 2))
            return rc;
        if (int rc = Flush())
            return rc;
    }
    // With both flags set, the first InitializeWarpLace sends phase 3 but not the phase 8 that
    // ends earlier output.
    m_changed = 1;
    m_jobStart = 1;
    m_pageOpen = 1;
    return 0;
}

// Stores the page and copies its inks, then prepares amounts, counters and the weave module. The
// page is kept by pointer and must stay valid until EndPage has used it.
int CPrintData::StartPage(CBrambleStructCTRL* page, int ink_num, const int* ink_codes,
                          const signed char* ink_order, int print_mode)
{
    m_page = page;
    m_inkNum = ink_num;
    for (int i = 0; i < ink_num && i < QXRN_INK_NUM_MAX; ++i) {
        m_inks[i] = ink_codes[i];
        m_order[i] = ink_order[i];
    }
    const int all = page->AllInks().num;
    if (InkAmountCalc()) {
        std::vector<int> amounts;
        ReadParamInts(m_set, 1301, amounts);
        // Amounts run on from page to page in print modes 1 and 2 if one is stored per ink. With 6
        // inks, 6 stored values are kept in mode 1, while in mode 0 they are replaced by six
        // zeros.
        if (!((print_mode == 1 || print_mode == 2) && static_cast<int>(amounts.size()) == all)) {
            std::vector<int> zero(static_cast<size_t>(all), 0);
            if (int rc = m_set->SetValue(1301, zero.data(), all, 0))
                return rc;
        }
    } else {
        m_set->SetValue(1301, nullptr, 0, 0);
    }
    // Done for each page, so the counters start from zero and EndPage adds only this page's dots.
    if (DotCounting())
        if (int rc = SetupDotCount())
            return Error(rc, "dotcount initialize error\n");
    if (CommandOutput()) {
        if (!m_spooler->SetEnterApiMaker())
            return kOutput;
        if (int rc = InitializeWarpLace())
            return rc;
        if (int rc = Flush())
            return rc;
    }
    // Cleared only now, because InitializeWarpLace reads both flags to choose its phases.
    m_changed = 0;
    m_jobStart = 0;
    m_lastInRepeat = 0;
    m_pageOpen = 1;
    return 0;
}

// Opens a weave session for the page and sends the page's opening phases. The module gets pointers
// to members of this object, which must therefore outlive the session.
int CPrintData::InitializeWarpLace()
{
    WL_INIT_PARAM_ST p{};
    p.m_getValueParam = m_set->GetPRTInfo();
    p.m_getValueFunc = &CPRTInfo::ElementReferenceValue;
    p.leftMargin = 0;
    p.inkNum = m_inkNum;
    p.hr_inkCode = m_inks;
    p.ht_inkCode = m_order;
    // Finished raster data comes back through this callback, with the spooler as its context.
    p.rasterOut = &COutputSpooler::SpoolOut;
    p.rasterOutParam = m_spooler.get();
    p.m_repeatModeFlg = m_repeat;
    p.ht_image_info_num = m_page->GetImageNum();
    p.ht_conv_info_num = m_page->GetConvNum();
    p.ht_base_info = m_page->GetBaseInfo();
    p.ht_image_info = m_page->GetImageInfo();
    p.ht_conv_info = m_page->GetConvInfo();
    p.errStr = m_weaveError;
    p.errStrSize = sizeof m_weaveError;
    p.log = m_log ? m_log->GetLogPtr() : nullptr;
    if (int rc = m_weave->Initialize(&m_weaveHandle, &p)) {
        // Two lines are logged, a general one and the module's own text from m_weaveError; the
        // code is returned once.
        Error(rc, "Warplace Initialize fail\n");
        return Error(rc, m_weaveError);
    }
    if (!m_cmd)
        return 0;
    // Repeat mode is handled as print mode 0, whatever parameter 777 says.
    const int mode = m_repeat ? 0 : PrintMode();
    if (mode != 0 && mode != 1 && mode != 2) {
        std::snprintf(m_message, sizeof m_message, "Unkown Banner print mode [%d]\n", mode);
        return Error(QXRN_ERR_PARAM_OUTRANGE, m_message);
    }
    // EndPage leaves phases 7 and 8 unsent in mode 1, so a change within the job sends phase 8
    // before the new setup.
    if (mode == 1 && m_changed && !m_jobStart)
        if (int rc = Phase(220, 8))
            return rc;
    // The first page sends phases 3 and 4. On later unchanged pages, modes 0 and 2 send phase 4
    // again and mode 1 sends nothing.
    if (m_changed || m_jobStart) {
        if (int rc = Phase(210, 3))
            return rc;
        return Phase(220, 4);
    }
    if (mode == 0 || mode == 2)
        return Phase(220, 4);
    return 0;
}

// Dots are counted before the band is passed on. Spool type 3 can therefore count and hand over
// planes, while DotCounting excludes type 2.
int CPrintData::CreatePrintData(HT_DO_OUTPUT_ST* groups, int first_line, int line_offset, int line_count,
                                int ink_num, const int* ink_codes, int page_end)
{
    if (DotCounting())
        if (int rc = CountDots(groups, line_offset, line_count))
            return rc;
    if (m_spoolType == 2 || m_spoolType == 3)
        return HandPlanes(groups, first_line, line_offset, line_count, ink_num, ink_codes);
    if (!CommandOutput())
        return 0;
    if (!m_spooler->SetEnterApiMaker())
        return kOutput;
    return DoWarpLace(groups, first_line, line_offset, line_count, page_end);
}

// Passes one band to the weave module. With null `groups` the data fields stay zero; EndPage and
// EndJob use that form, with the page-end flag, to finish the weave.
int CPrintData::DoWarpLace(HT_DO_OUTPUT_ST* groups, int first_line, int line_offset, int line_count,
                           int page_end)
{
    const int groupNum = m_page->GetGroupNum();
    WL_DO_PARAM_ST p{};
    p.bPageEnd = page_end;
    p.lineNum = line_count;
    p.startLine = first_line + line_offset;
    if (groups) {
        const HT_DO_OUTPUT_ST& g0 = groups[0];
        // Also protects the division by inkNum below.
        if (g0.inkNum <= 0)
            return QXRN_ERR_PARAM;
        p.inkNum = g0.inkNum * groupNum;
        p.inkOffset = g0.inkOffset;
        p.size = g0.outputLineSize * groupNum;
        // All groups go over as one block, which needs them to be laid out like the first one.
        // With outputLineSize 4000, 4 inks, 2 groups and line offset 10, the data starts 10 * 1000
        // * 2 = 20000 bytes in.
        p.data =
            g0.outputData + static_cast<int64_t>(line_offset) * (g0.outputLineSize / g0.inkNum) * groupNum;
    }
    // Set before the call because the module writes to the spooler through its callback.
    if (int rc = m_spooler->SetPhase(221))
        return rc;
    if (int rc = m_weave->DoWarpLace(m_weaveHandle, &p))
        return Error(rc, "Warplace Execute fail\n");
    return 0;
}

// Creates zeroed counters in parameter 1296 and ties the counting object to them.
int CPrintData::SetupDotCount()
{
    const ST_INKSET& all = m_page->AllInks();
    // 24 bytes are three 64-bit counters per ink, so 6 inks take 144 bytes.
    std::vector<unsigned char> zero(static_cast<size_t>(all.num) * 24, 0);
    if (int rc = m_set->SetValue(1296, zero.data(), static_cast<int>(zero.size()), 0))
        return rc;
    int map[256] = {};
    int weights[QXRN_INK_NUM_MAX];
    for (int i = 0; i < QXRN_INK_NUM_MAX; ++i)
        weights[i] = 1;
    for (int i = 0; i < m_inkNum; ++i) {
        // Maps an ink's order value to its place in the page's full ink set, the order in which
        // CalcInkAmount reads the counters. The unsigned cast keeps a negative order value inside
        // the 256 slots.
        const int j = all.Find(m_inks[i]);
        if (j >= 0)
            map[static_cast<unsigned char>(m_order[i])] = j;
    }
    std::vector<int> w;
    ReadParamInts(m_set, 1303, w);
    // Weights stay 1 where parameter 1303 is shorter than the ink list or holds a value that is
    // not positive.
    for (size_t i = 0; i < w.size() && static_cast<int>(i) < m_inkNum; ++i)
        if (w[i] > 0)
            weights[i] = w[i];
    int mode = 0, bits = 0;
    ReadParamInt(m_set, 1295, &mode);
    ReadParamInt(m_set, 1568, &bits);
    void* storage = nullptr;
    // Fetched after SetValue, because counting writes straight into the table's storage and
    // CalcInkAmount later reads it from there.
    m_set->GetValue(1296, &storage, 0);
    return m_dots.Initialize(mode, static_cast<uint64_t*>(storage), bits, map, m_inkNum, weights);
}

// Builds a pointer to each line of each head for every group and lets the counting object add up
// the dots. Groups without inks are skipped.
int CPrintData::CountDots(HT_DO_OUTPUT_ST* groups, int line_offset, int line_count)
{
    const int groupNum = m_page->GetGroupNum();
    for (int g = 0; g < groupNum; ++g) {
        HT_DO_OUTPUT_ST& b = groups[g];
        if (b.inkNum <= 0 || line_count <= 0)
            continue;
        // A head number of 0 is treated as one head.
        const int heads = b.outputHeadNum > 0 ? b.outputHeadNum : 1;
        const int lineBytes = b.outputLineSize / b.inkNum;
        std::vector<unsigned char*> lines;
        if (int rc = QxrnGuarded([&] {
                lines.resize(static_cast<size_t>(heads) * static_cast<size_t>(line_count));
                return 0;
            }))
            return rc;
        for (int h = 0; h < heads; ++h)
            for (int l = 0; l < line_count; ++l)
                lines[static_cast<size_t>(h * line_count + l)] =
                    b.outputData + static_cast<int64_t>(h) * b.outputLineSize * b.bufferHeight +
                    static_cast<int64_t>(line_offset + l) * lineBytes;
        if (int rc =
                m_dots.DoDotCount(lines.data(), heads, b.inkNum, m_order, line_count, lineBytes, b.inkOffset))
            return rc;
    }
    return 0;
}

// Hands a band to the callback, one call per page group, with a plane pointer for each ink of that
// group. Nothing is copied here: the pointers lead into the band's own buffers.
int CPrintData::HandPlanes(HT_DO_OUTPUT_ST* groups, int first_line, int line_offset, int line_count,
                           int ink_num, const int* ink_codes)
{
    if (ink_num <= 0 || !ink_codes || !groups || groups[0].inkNum <= 0)
        return QXRN_ERR_PARAM;
    const int groupNum = m_page->GetGroupNum();
    const HT_DO_OUTPUT_ST& g0 = groups[0];
    const int lineBytes = g0.outputLineSize / g0.inkNum;
    const tagQXRN_IMAGE_INFO& im = m_page->GetImageInfo()[0];
    int right = im.image_size_x, bits = 8;
    if (m_spoolType == 3) {
        int prtX = 0;
        ReadParamInt(m_set, 770, &prtX);
        ReadParamInt(m_set, 1568, &bits);
        // Type 3 scales the width by parameter 770 over the image resolution: 3000 pixels at 300
        // with a value of 600 give 6000. The product is formed in 64 bits so that it cannot
        // overflow an int.
        right = static_cast<int>(static_cast<int64_t>(im.image_size_x) * prtX / im.image_res_x);
    }
    tagQXRN_RECT rect = {0, first_line + line_offset, right, first_line + line_offset + line_count};
    for (int l = 0; l < groupNum; ++l) {
        const ST_KEPT_GROUP& layer = m_page->GetGroup(l);
        // The buffers lie in reverse group order: with two groups, layer 0 is taken from
        // groups[1].
        const HT_DO_OUTPUT_ST& block = groups[groupNum - 1 - l];
        signed char* planes[QXRN_INK_NUM_MAX] = {};
        int codes[QXRN_INK_NUM_MAX];
        for (int i = 0; i < layer.inkNum; ++i) {
            int pos = -1;
            // The plane position follows the band's ink list, which may be ordered differently
            // from the layer's own inks.
            for (int k = 0; k < ink_num && pos < 0; ++k)
                if (ink_codes[k] == layer.inkCode[i])
                    pos = k;
            // A layer ink missing from the band's list has no plane.
            if (pos < 0)
                return QXRN_ERR_UNKNOWN;
            planes[i] = reinterpret_cast<signed char*>(block.outputData +
                                                       static_cast<int64_t>(block.inkOffset) * pos +
                                                       static_cast<int64_t>(line_offset) * lineBytes);
            codes[i] = layer.inkCode[i];
        }
        int ok;
        if (m_spoolType == 3) {
            if (m_log)
                m_log->DumpAPI_CallbackHalftone(planes, layer.inkNum, codes, &rect, bits, lineBytes, l);
            ok = m_spooler->SendHalftoneData(planes, layer.inkNum, codes, &rect, bits, lineBytes, l);
        } else {
            if (m_log)
                m_log->DumpAPI_CallbackInkAmount(planes, layer.inkNum, codes, &rect, bits, lineBytes, l);
            ok = m_spooler->SendInkAmountData(planes, layer.inkNum, codes, &rect, bits, lineBytes, l);
        }
        // The spooler reports success as nonzero. A refused layer ends the hand-over and the
        // remaining layers are not sent.
        if (!ok)
            return kOutput;
    }
    return 0;
}

// Converts the page's dot counts into amounts and adds them to parameter 1301. All inputs are
// checked before an amount changes, and the table is written only at the end.
int CPrintData::CalcInkAmount()
{
    const ST_INKSET& all = m_page->AllInks();
    std::vector<int> amounts;
    if (ReadParamInts(m_set, 1301, amounts) || amounts.empty())
        return Error(QXRN_ERR_UNKNOWN, "QXIDS32_J_INKAMOUNT_DATA pointer error.\n");
    if (static_cast<int>(amounts.size()) < all.num) {
        std::snprintf(m_message, sizeof m_message, "QXIDS32_J_INKAMOUNT_DATA data size error(%d).\n",
                      static_cast<int>(amounts.size()));
        return Error(QXRN_ERR_UNKNOWN, m_message);
    }
    int bits = 0;
    if (ReadParamInt(m_set, 1568, &bits))
        return Error(QXRN_ERR_UNKNOWN, "IDS32_H_PRT_BIT_P_COLOR pointer error.\n");
    if (bits != 1 && bits != 2) {
        std::snprintf(m_message, sizeof m_message, "Not suppoer bit_per_pixel(%d).\n", bits);
        return Error(QXRN_ERR_UNKNOWN, m_message);
    }
    // Number of droplet sizes per ink: one for 1-bit data, three for 2-bit data. Six output inks
    // with 2 bits need 18 entries.
    const int c = bits == 1 ? 1 : 3;
    std::vector<int> outInks, droplets;
    if (ReadParamInts(m_set, 1596, outInks) || outInks.empty())
        return Error(QXRN_ERR_UNKNOWN, "IDS32_H_OUT_INKSET_ALL pointer error.\n");
    if (ReadParamInts(m_set, 815, droplets) || droplets.empty())
        return Error(QXRN_ERR_UNKNOWN, "IDS32_PRT_INK_DROPLET_SIZE pointer error.\n");
    if (droplets.size() != static_cast<size_t>(c) * outInks.size()) {
        std::snprintf(m_message, sizeof m_message, "droplet_size_num error (%d).\n",
                      static_cast<int>(droplets.size()));
        return Error(QXRN_ERR_UNKNOWN, m_message);
    }
    void* storage = nullptr;
    int n = 0;
    if (m_set->GetValueNum(1296, &n, 0) || n < all.num * 24 || m_set->GetValue(1296, &storage, 0) || !storage)
        return Error(QXRN_ERR_UNKNOWN, "IDU08_J_DOT_COUNT_VALUE pointer error.\n");
    const uint64_t* counters = static_cast<const uint64_t*>(storage);
    // Each counted dot stands for f * f dots, so a skip count of 1 multiplies the result by 4.
    const uint64_t f = static_cast<uint64_t>(m_page->GetSkipCount() + 1);
    const ST_INKSET& mode = m_page->PrintModeInks();
    for (int i = 0; i < all.num; ++i) {
        // Two indexes are in play: i selects the counter and the amount in the full ink set, j the
        // droplet sizes in the print mode's set.
        const int j = mode.Find(all.code[i]);
        // The droplet table follows the print mode's ink set: an index past it is refused.
        if (j < 0)
            continue;
        if (static_cast<size_t>(c) * static_cast<size_t>(j + 1) > droplets.size())
            return Error(QXRN_ERR_UNKNOWN, "IDS32_PRT_INK_DROPLET_SIZE pointer error.\n");
        uint64_t L = 0;
        if (bits == 1) {
            if (counters[i] == 0)
                continue;
            L = f * f * counters[i] * static_cast<uint64_t>(droplets[static_cast<size_t>(j)]);
        } else {
            const uint64_t* s = counters + 3 * i;
            if (!s[0] && !s[1] && !s[2])
                continue;
            // Droplet sizes are stored in the opposite order to the counters: for j = 1, s[0] goes
            // with entry 5, s[1] with 4 and s[2] with 3.
            L = f * f *
                (s[0] * static_cast<uint64_t>(droplets[static_cast<size_t>(3 * j + 2)]) +
                 s[1] * static_cast<uint64_t>(droplets[static_cast<size_t>(3 * j + 1)]) +
                 s[2] * static_cast<uint64_t>(droplets[static_cast<size_t>(3 * j)]));
        }
        // Rounds to the nearest 100000000, but an ink that was counted gives at least 1. For
        // example 240000000 gives (24 + 5) / 10 = 2 and 250000000 gives (25 + 5) / 10 = 3.
        const uint64_t amount = L < 100000000ull ? 1 : (L / 10000000ull + 5) / 10;
        amounts[static_cast<size_t>(i)] += static_cast<int>(amount);
    }
    return m_set->SetValue(1301, amounts.data(), static_cast<int>(amounts.size()), 0);
}

// Settles ink amounts, finishes the weave where the mode ends it per page, and sends the closing
// phases. A `terminate` of 0 is the value that cancels the page.
int CPrintData::EndPage(int terminate, int print_mode)
{
    if (InkAmountCalc())
        if (int rc = CalcInkAmount())
            return rc;
    // Kept for EndJob, because EndRepeatMode may clear m_repeat before the job ends.
    m_lastInRepeat = m_repeat;
    const int mode = m_repeat ? 0 : print_mode;
    int R = 0;
    const bool commands = CommandOutput();
    if (commands) {
        if (!m_spooler->SetEnterApiMaker())
            return kOutput;
        // Only mode 0 finishes the weave on each page; the other modes leave that to EndJob.
        if (m_weaveHandle && mode == 0) {
            int rc = DoWarpLace(nullptr, 0, 0, 1, 1);
            // The error is held back so that the spooler is still flushed; the closing phases are
            // skipped.
            if (rc)
                R = rc | QXRN_SRC_WEAVE;
        }
    }
    if (terminate == 0 && m_spooler)
        m_spooler->Cancel();
    if (commands && m_cmd && !R) {
        if (terminate == 0) {
            if (int rc = Phase(220, 6))
                return rc;
            // Tells EndJob not to finish the weave again for a cancelled page.
            m_pageOpen = 0;
        }
        // Mode 0 sends phases 7 and 8, mode 2 only phase 8, and mode 1 neither, because EndJob
        // sends both once.
        if (mode == 0) {
            if (int rc = Phase(220, 7))
                return rc;
            if (int rc = Phase(220, 8))
                return rc;
        } else if (mode == 2) {
            if (int rc = Phase(220, 8))
                return rc;
        } else if (mode == 1) {
            return Flush();
        } else {
            return Flush() ? kOutput : QXRN_ERR_PARAM_OUTRANGE;
        }
    }
    if (!m_spooler)
        return R;
    return Flush() ? kOutput : R;
}

// Ends the weave session and sends the phases that were held back. Without command output, only
// the session is closed.
int CPrintData::EndJob()
{
    int result = 0;
    if (!CommandOutput()) {
        if (m_weaveHandle) {
            if (int rc = m_weave->Terminate(m_weaveHandle, 1)) {
                Error(rc, "Warplace Terminate fail : ");
                result = Error(rc, m_weaveError);
            }
        }
        m_weaveHandle = nullptr;
        m_repeat = 0;
        return result;
    }
    if (!m_spooler->SetEnterApiMaker())
        return kOutput;
    // Uses the repeat state of the last page, so that the job closes in the same mode as that
    // page.
    const int mode = m_lastInRepeat ? 0 : PrintMode();
    if (m_weaveHandle) {
        // In modes 1 and 2 the weave is still running unless the page was cancelled.
        if (mode != 0 && m_pageOpen) {
            if (int rc = DoWarpLace(nullptr, 0, 0, 1, 1))
                result = rc | QXRN_SRC_WEAVE;
        }
        // Runs even after a failed final call, so the session is closed in any case; the earlier
        // error is the one returned.
        if (int rc = m_weave->Terminate(m_weaveHandle, 1)) {
            Error(rc, "Warplace Terminate fail\n");
            if (!result)
                result = rc;
        }
        m_weaveHandle = nullptr;
    }
    // Weave output must leave before the closing commands are queued behind it.
    if (Flush()) {
        m_repeat = 0;
        return kOutput;
    }
    if (m_cmd) {
        if (mode == 1) {
            if (int rc = Phase(220, 7))
                return rc;
            if (int rc = Phase(220, 8))
                return rc;
        } else if (mode != 0 && mode != 2) {
            Flush();
            m_repeat = 0;
            return QXRN_ERR_PARAM_OUTRANGE;
        }
        if (int rc = Phase(100, 9))
            return rc;
    }
    const int flushed = Flush();
    m_repeat = 0;
    // The spooler is ended here only after a clean finish; otherwise DeleteInstance does it.
    if (result == 0 && flushed == 0)
        return m_spooler->End();
    return result ? result : flushed;
}

// Sends phase 11 and only then switches repeat mode on, so a failed output leaves the state as it
// was. Parameter 1584 is set to 0 for the new sequence.
int CPrintData::StartRepeatMode()
{
    if (CommandOutput()) {
        if (!m_spooler->SetEnterApiMaker())
            return kOutput;
        if (int rc = Phase(200, 11))
            return rc;
        if (Flush())
            return kOutput;
    }
    m_repeat = 1;
    const int zero = 0;
    return m_set->SetValue(1584, &zero, 1, 0);
}

// Sends phase 12 and flushes at once; without command output there is nothing to do.
int CPrintData::DoRepeat()
{
    if (!CommandOutput())
        return 0;
    if (!m_spooler->SetEnterApiMaker())
        return kOutput;
    if (int rc = Phase(200, 12))
        return rc;
    return Flush();
}

// Sends phase 13 before switching repeat mode off. If output fails, m_repeat stays set until
// EndJob or a later call clears it.
int CPrintData::EndRepeatMode()
{
    if (CommandOutput()) {
        if (!m_spooler->SetEnterApiMaker())
            return kOutput;
        if (int rc = Phase(200, 13))
            return rc;
        if (Flush())
            return kOutput;
    }
    m_repeat = 0;
    return 0;
}
