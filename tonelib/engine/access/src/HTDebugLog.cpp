// Lines of the tone library's API trace and its binary dumps.
#include "htaccess/HTDebugLog.h"

#include "ZOD2Common/OSFile.h"
#include "tnk/TnkColorKernels.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Builds the trace text line by line and passes it to the log object, which opens the trace file
// for one block of lines and closes it afterwards. An entry method writes at the current depth and
// then raises it. The output method of the same call writes one level back, and the result method
// lowers the depth before writing its line. A call's output must therefore be dumped between its
// entry and its result, and each traced entry needs one result line to bring the depth back.
constexpr int kTraceLevel = 4;
constexpr int kLastNumber = 99998;
constexpr int kShown = 64; // values shown of an array without a limit of its own

// The cast gives the argument the exact type that the "%llx" format expects, whatever the pointer
// width of the platform.
unsigned long long Ptr(const void* p)
{
    return static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p));
}

bool RegularFileExists(const char* path)
{
    // A failed stat counts as absent, and so does a directory or another non-regular file, so
    // GetLogPath treats such a name as free.
    struct stat st;
    return ::stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

int Clamp(int n, int hi)
{
    // Keeps counts from callers usable as loop and array bounds: with hi = 16, -3 gives 0, 5 gives
    // 5 and 40 gives 16.
    return n < 0 ? 0 : std::min(n, hi);
}

} // namespace

// One block of lines written at the depth it was opened with; the file is opened and closed
// around it.
class CHTDebugLog::Block
{
public:
    // The depth is taken by value, so a later change of the owner's m_depth does not move the
    // lines of this block.
    Block(CHTDebugLog& owner, int depth) : m_owner(owner), m_depth(depth)
    {
        // The tracing state is read once, so all lines of one block are treated alike even if the
        // log level changes meanwhile.
        m_on = owner.IsTracing();
        if (m_on)
            m_file = owner.m_log->DumpOpenFile(owner.m_path);
    }
    ~Block()
    {
        // Text still waiting for its line end is written here, and this has to happen before the
        // file is closed.
        Flush();
        if (m_file)
            m_owner.m_log->DumpCloseFile(m_file);
    }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;

    bool on() const { return m_on; }
    // Extra tabs of the lines that follow.
    void Indent(int extra)
    {
        // Pending text goes out first, so it keeps the indentation under which it was started.
        Flush();
        m_extra = extra;
    }
    // Appends to the current line; a text ending in a line end writes the line.
    void Add(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        if (!m_on)
            return;
        va_list args;
        va_start(args, format);
        // Each piece is cut at 2047 characters, the size of the shared line buffer less its
        // terminator. The limit holds per call, not per line, because the pieces are collected in
        // m_text; long lines are therefore built from several Add calls.
        std::vsnprintf(m_owner.m_line, sizeof m_owner.m_line, format, args);
        va_end(args);
        m_text += m_owner.m_line;
        // Only the last character counts: Add("\t") followed by Add(" a = 1\n") leaves as one
        // line, and a text ending in two line ends goes out in one write.
        if (!m_text.empty() && m_text.back() == '\n')
            Flush();
    }
    // " name = { v0, v1... }\n"; a null array " name = NULL\n".
    template <class T, class F> void Array(const char* name, const T* values, int count, int limit, F format)
    {
        if (!values) {
            Add(" %s = NULL\n", name);
            return;
        }
        // The clamp only turns a negative count into 0; the limit then bounds how many elements
        // are read. The array must hold at least this many values.
        const int shown = std::min(Clamp(count, INT32_MAX), limit);
        Add(" %s = {", name);
        for (int i = 0; i < shown; ++i)
            Add(i == 0 ? " %s" : ", %s", format(values[i]).c_str());
        // The dots appear only when values were left out: 10 values with a limit of 4 give " name
        // = { 1, 2, 3, 4... }", while 4 values give no dots and a count of 0 gives " name = { }".
        Add("%s }\n", count > shown ? "..." : "");
    }
    void Ints(const char* name, const int* values, int count, int limit = kShown)
    {
        Array(name, values, count, limit, [](int v) { return std::to_string(v); });
    }
    void Bytes(const char* name, const uint8_t* values, int count, int limit)
    {
        Array(name, values, count, limit, [](uint8_t v) { return std::to_string(v); });
    }
    template <class P> void Pointers(const char* name, const P* values, int count)
    {
        // Prints the addresses alone; the memory they point to is not read, so null or unfilled
        // entries can be listed too.
        Array(name, values, count, kShown, [](const P& p) {
            char text[32];
            std::snprintf(text, sizeof text, "%llxh", Ptr(p));
            return std::string(text);
        });
    }

private:
    void Flush()
    {
        // The text is dropped below even when the file could not be opened, so a failed open costs
        // the lines but does not let them pile up.
        if (m_file && !m_text.empty())
            m_owner.m_log->DumpSTR(m_text.c_str(), m_file, m_depth + m_extra);
        m_text.clear();
    }

    CHTDebugLog& m_owner;
    int m_depth;
    int m_extra = 0;
    bool m_on = false;
    COSFile* m_file = nullptr;
    std::string m_text;
};

CHTDebugLog::CHTDebugLog() : m_log(nullptr), m_printerInkNum(0), m_sourceInkNum(0), m_depth(0)
{
    // An empty m_path means that no trace file has been chosen yet; SetLogPtr and IsTracing both
    // test for it.
    m_baseName[0] = m_path[0] = m_line[0] = '\0';
}

void CHTDebugLog::SetLogPtr(CLog* log)
{
    // The path is chosen once and kept, so a later log object continues in the same file. Passing
    // null stops the tracing but leaves the path in place.
    m_log = log;
    if (m_log && m_path[0] == '\0')
        GetLogPath();
}

void CHTDebugLog::GetLogPath()
{
    const char* prefix = m_log->GetLogPrefix();
    if (!prefix || !*prefix)
        return; // no log folder: nothing is traced, a later log object may choose
    const std::string base = prefix;
    // Takes the first number without a file: with API_HT1.log and API_HT2.log present, the trace
    // becomes API_HT3.log. Only the name is picked here; nothing is created.
    for (int n = 1; n <= kLastNumber; ++n) {
        const std::string name = base + "API_HT" + std::to_string(n);
        const std::string path = name + ".log";
        // The test leaves room for the terminator in m_path. The base name is four characters
        // shorter than the path, so it fits its buffer of the same size as well.
        if (path.size() >= sizeof m_path)
            break;
        // The copy comes before the existence test, so m_path still holds the last name tried when
        // the loop runs out.
        std::memcpy(m_path, path.c_str(), path.size() + 1);
        if (!RegularFileExists(m_path)) {
            std::memcpy(m_baseName, name.c_str(), name.size() + 1);
            return;
        }
    }
    // Every number taken: the last one is shared and the dumps have no base name.
    m_baseName[0] = '\0';
}

void CHTDebugLog::DumpErrSTR(const char* text)
{
    if (m_log)
        m_log->DumpErrSTR(text, nullptr);
}

void CHTDebugLog::SetInkNum(int printerInkNum, int sourceInkNum)
{
    m_printerInkNum = printerInkNum;
    m_sourceInkNum = sourceInkNum;
}

bool CHTDebugLog::IsTracing() const
{
    // Every dump method asks this anew. An entry and its result should get the same answer,
    // because only a traced entry raises the depth and only a traced result lowers it. The chosen
    // path is tested too, since a log object without a prefix leaves it empty.
    return m_log && m_log->IsLogLevel(kTraceLevel) && m_log->GetDataPath() && m_path[0] != '\0';
}

// An entry block at the current depth; the depth then rises.
#define HT_ENTRY(b)                                                                                          \
    if (!IsTracing())                                                                                        \
        return;                                                                                              \
    struct Rise                                                                                              \
    {                                                                                                        \
        int& d;                                                                                              \
        ~Rise() { ++d; }                                                                                     \
    } rise{m_depth};                                                                                         \
    Block b(*this, m_depth)

// An output block at the depth of its entry.
#define HT_OUTPUT(b)                                                                                         \
    if (!IsTracing())                                                                                        \
        return;                                                                                              \
    Block b(*this, m_depth > 0 ? m_depth - 1 : 0)

void CHTDebugLog::Simple(const char* line)
{
    // HT_ENTRY returns from the method when tracing is off. Otherwise it declares the depth guard
    // before the block, so on leaving the block is closed first and the depth rises last. Both are
    // destructors, hence an early return in an entry method still raises the depth for the
    // matching result line.
    HT_ENTRY(b);
    b.Add("%s", line);
}

void CHTDebugLog::DumpAPI_Initialize(const HT_INIT_PARAM_ST* p)
{
    // The ink counts are taken whatever the level: the engine-call arrays need them. The callback
    // reads the host's table, so it is not called without one.
    if (p && p->m_getValueFunc && p->m_getValueParam) {
        // The callback's return value is the count that is kept; value, size and type only receive
        // output that is not used here. The results replace whatever SetInkNum stored before.
        void* value = nullptr;
        int size = 0, type = 0;
        m_printerInkNum = p->m_getValueFunc(p->m_getValueParam, 786, &value, &size, &type);
        value = nullptr;
        m_sourceInkNum = p->m_getValueFunc(p->m_getValueParam, 518, &value, &size, &type);
    }
    // Stands after the count queries because it leaves the method when tracing is off.
    HT_ENTRY(b);
    b.Add("[HTIF_Initialize]\n");
    if (!p) {
        b.Add("\t initParam = NULL\n");
        return;
    }
    b.Add("\t initParam\n");
    b.Add("\t\t ht_conv_index = %d\n", p->ht_conv_index);
    b.Add("\t\t ht_input_img_is_white = %d\n", p->ht_input_img_is_white);
    b.Add("\t\t cmm_subtype_proper = %d\n", p->cmm_subtype_proper);
    b.Add("\t\t ht_mode = %d\n", p->ht_mode);
}

namespace {
// The switch positions: their count, then the positions.
template <class B> void Switch(B& b, const int* sw)
{
    if (!sw) {
        b.Add("\t switch_pos = NULL\n");
        return;
    }
    // Element 0 is the count and is printed with the positions: sw[0] = 3 shows four numbers. A
    // count of 40 is cut to 16, so at most 17 elements are read; as count and limit are then
    // equal, no dots mark the cut.
    b.Add("\t");
    b.Ints("switch_pos", sw, 1 + Clamp(sw[0], 16), 17);
}
} // namespace

void CHTDebugLog::DumpAPI_StartPage(const int* sw)
{
    HT_ENTRY(b);
    b.Add("[HTIF_StartPage]\n");
    Switch(b, sw);
}

void CHTDebugLog::DumpAPI_GetInkBufferSize(int lines, int inks)
{
    HT_ENTRY(b);
    b.Add("[HTIF_GetInkBufferSize]\n");
    b.Add("\t Line = %d\n", lines);
    b.Add("\t UseInkNum = %d\n", inks);
}

void CHTDebugLog::DumpAPI_GetOutputBufferSize(int lines, int inks)
{
    HT_ENTRY(b);
    b.Add("[HTIF_GetOutputBufferSize]\n");
    b.Add("\t Line = %d\n", lines);
    b.Add("\t UseInkNum = %d\n", inks);
}

void CHTDebugLog::DumpAPI_GetProcessLine()
{
    Simple("[HTIF_GetProcessLine]\n");
}
void CHTDebugLog::DumpAPI_GetInkOrder()
{
    Simple("[HTIF_GetInkOrder]\n");
}
void CHTDebugLog::DumpAPI_GetVPosition()
{
    Simple("[HTIF_GetVPosition]\n");
}
void CHTDebugLog::DumpAPI_GetUnprocessedLineNum()
{
    Simple("[HTIF_GetUnprocessedLineNum]\n");
}
void CHTDebugLog::DumpAPI_Remaind()
{
    Simple("[HTIF_Remaind]\n");
}
void CHTDebugLog::DumpAPI_EndPage()
{
    Simple("[HTIF_EndPage]\n");
}
void CHTDebugLog::DumpAPI_Terminate()
{
    Simple("[HTIF_Terminate]\n");
}
void CHTDebugLog::DumpAPI_ReInitCheck()
{
    Simple("[HTIF_ReInitCheck]\n");
}
void CHTDebugLog::DumpAPI_GetDoubleGamma()
{
    Simple("[HTIF_GetDoubleGamma]\n");
}
void CHTDebugLog::DumpAPI_GetOutBufSizeInHtBuf()
{
    Simple("[HTIF_GetOutBufSizeInHtBuf]\n");
}
void CHTDebugLog::DumpAPI_GetMsshtInfo()
{
    Simple("[HTIF_GetMsshtInfo]\n");
}

void CHTDebugLog::DumpAPI_SetVPosition(int vPosition)
{
    HT_ENTRY(b);
    b.Add("[HTIF_SetVPosition]\n");
    b.Add("\t vPosition = %d\n", vPosition);
}

namespace {
// A template because Block is a private class of CHTDebugLog: a free function cannot name it, but
// it can take it as a deduced type.
template <class B> void DoParam(B& b, const char* head, const HT_DO_PARAM_ST* p)
{
    b.Add("%s", head);
    if (!p) {
        b.Add("\t pDoParam = NULL\n");
        return;
    }
    b.Add("\t pDoParam\n");
    b.Add("\t\t inputChNum = %d", p->inputChNum);
    // The count is printed as the caller gave it, while the loop is held to HTIF_INK_NUM_MAX
    // entries. A wrong count thus stays visible in the trace without steering the reads.
    const int n = Clamp(p->inputChNum, HTIF_INK_NUM_MAX);
    b.Add(", inputData = {");
    for (int i = 0; i < n; ++i)
        b.Add(i == 0 ? " %llxh" : ", %llxh", Ptr(p->inputData[i]));
    b.Add(" }\n");
    b.Add("\t\t bpl = %d, h_data_size = %d", p->bpl, p->h_data_size);
    b.Add(", width = %d, height = %d, yExpand = %d", p->width, p->height, p->yExpand);
    b.Add(", xOffset = %d, yOffset = %d\n", p->xOffset, p->yOffset);
    b.Add("\t\t clipRect = { %d, %d, %d, %d }", p->clipRect.left, p->clipRect.top, p->clipRect.right,
          p->clipRect.bottom);
    b.Add(", ccc_yOffset = %d\n", p->ccc_yOffset);
}

// Prints the output structure after the call; the output data shows up as an address only, and the
// ink codes are limited to HTIF_INK_NUM_MAX whatever inkNum says.
template <class B> void DoOutput(B& b, const HT_DO_OUTPUT_ST* o)
{
    if (!o) {
        b.Add("\t pDoOutoput = NULL\n");
        return;
    }
    b.Add("\t pDoOutoput\n");
    b.Add("\t\t outputData = %llxh,", Ptr(o->outputData));
    b.Add(" bufferHeight = %d", o->bufferHeight);
    b.Add(", inkOffset = %d\n", o->inkOffset);
    b.Add("\t\t vPos = %d", o->vPos);
    b.Add(", outputLineNum = %d, outputHeadNum = %d, outputLineSize = %d\n", o->outputLineNum,
          o->outputHeadNum, o->outputLineSize);
    b.Add("\t\t inkNum = %d", o->inkNum);
    // Begins with a comma because it continues the inkNum line started just above; Ints supplies
    // the line end.
    b.Ints(", inkCode", o->inkCode, Clamp(o->inkNum, HTIF_INK_NUM_MAX));
}
} // namespace

void CHTDebugLog::DumpAPI_DoConvertColor(const HT_DO_PARAM_ST* param)
{
    HT_ENTRY(b);
    DoParam(b, "[HTIF_DoConvertColor]\n", param);
}

void CHTDebugLog::DumpAPI_DoHalftone(const HT_DO_PARAM_ST* param)
{
    HT_ENTRY(b);
    DoParam(b, "[HTIF_DoHalftone]\n", param);
}

namespace {
// Output values arrive by pointer, so a null one is shown as NULL instead of being read.
template <class B> void IntOut(B& b, const char* name, const int* v)
{
    if (v)
        b.Add("\t %s = %d\n", name, *v);
    else
        b.Add("\t %s = NULL\n", name);
}
} // namespace

void CHTDebugLog::DumpAPI_GetInkBufferSizeEnd(const unsigned* size)
{
    HT_OUTPUT(b);
    // IntOut takes a pointer to int, so the size is copied into a local first. The null case is
    // passed on separately, which keeps a missing pointer distinct from a size of 0.
    const int value = size ? static_cast<int>(*size) : 0;
    IntOut(b, "pSize", size ? &value : nullptr);
}

void CHTDebugLog::DumpAPI_GetOutputBufferSizeEnd(const unsigned* size)
{
    // Both size queries print the same pSize line. The called method opens the block, so none is
    // opened here.
    DumpAPI_GetInkBufferSizeEnd(size);
}

void CHTDebugLog::DumpAPI_GetProcessLineEnd(const int* lines)
{
    HT_OUTPUT(b);
    // Unlike the other output blocks, a null pointer leaves no line at all.
    if (lines)
        b.Add("\t pLineNum = %d\n", *lines);
}

void CHTDebugLog::DumpAPI_GetInkOrderEnd(const int* inkNum, signed char* const* order)
{
    HT_OUTPUT(b);
    IntOut(b, "pInkNum", inkNum);
    // Without a count, or with a count of 0, the order is not looked at and the block ends after
    // the pInkNum line.
    if (!inkNum || *inkNum == 0)
        return;
    const signed char* codes = order ? *order : nullptr;
    int values[HTIF_INK_NUM_MAX];
    const int n = Clamp(*inkNum, HTIF_INK_NUM_MAX);
    // The codes are widened to int because Ints takes int arrays; a code of -1 stays -1. If there
    // are no codes the loop does not run, and the unfilled array is not read since null is passed
    // on instead.
    for (int i = 0; codes && i < n; ++i)
        values[i] = codes[i];
    b.Add("\t");
    b.Ints("ppInkOrder", codes ? values : nullptr, n);
}

void CHTDebugLog::DumpAPI_GetVPositionEnd(const int* vPosition)
{
    HT_OUTPUT(b);
    IntOut(b, "pVPosition", vPosition);
}

void CHTDebugLog::DumpAPI_GetUnprocessedLineNumEnd(const int* num)
{
    HT_OUTPUT(b);
    IntOut(b, "pNum", num);
}

void CHTDebugLog::DumpAPI_DoConvertColorEnd(const HT_DO_OUTPUT_ST* out)
{
    HT_OUTPUT(b);
    DoOutput(b, out);
}
void CHTDebugLog::DumpAPI_DoHalftoneEnd(const HT_DO_OUTPUT_ST* out)
{
    // The output structure has one layout for conversion, halftoning and the remainder call, so a
    // single method prints it for all three.
    DumpAPI_DoConvertColorEnd(out);
}
void CHTDebugLog::DumpAPI_RemaindEnd(const HT_DO_OUTPUT_ST* out)
{
    DumpAPI_DoConvertColorEnd(out);
}

void CHTDebugLog::DumpAPI_ReInitCheckEnd(const int* need)
{
    HT_OUTPUT(b);
    IntOut(b, "pNeed", need);
}

void CHTDebugLog::DumpAPI_GetDoubleGammaEnd(const int* dg0, const int* dg255)
{
    HT_OUTPUT(b);
    IntOut(b, "pDblg0", dg0);
    IntOut(b, "pDblg255", dg255);
}

void CHTDebugLog::DumpAPI_GetOutBufSizeInHtBufEnd(const int* size, const int* lines)
{
    HT_OUTPUT(b);
    IntOut(b, "pSize", size);
    IntOut(b, "pLineNum", lines);
}

void CHTDebugLog::DumpAPI_GetMsshtInfoEnd(const int* mssht, const int* headNum)
{
    HT_OUTPUT(b);
    IntOut(b, "pMssht", mssht);
    IntOut(b, "pHeadNum", headNum);
}

void CHTDebugLog::DumpAPI_TNK_GetDefaultValue()
{
    Simple("[TNK_GetDefaultValue]\n");
}
void CHTDebugLog::DumpAPI_TNK_DeleteInstance()
{
    Simple("[TNK_DeleteInstance]\n");
}
void CHTDebugLog::DumpAPI_TNK_StartJob()
{
    Simple("[TNK_StartJob]\n");
}
void CHTDebugLog::DumpAPI_TNK_EndJob()
{
    Simple("[TNK_EndJob]\n");
}
void CHTDebugLog::DumpAPI_TNK_ConvertColor()
{
    Simple("[TNK_ConvertColor]\n");
}
void CHTDebugLog::DumpAPI_TNK_EndPage()
{
    Simple("[TNK_EndPage]\n");
}
void CHTDebugLog::DumpAPI_TNK_GetOutputColorOrder()
{
    Simple("[TNK_GetOutputColorOrder]\n");
}
void CHTDebugLog::DumpAPI_TNK_GetDoubleGamma()
{
    Simple("[TNK_GetDoubleGamma]\n");
}

void CHTDebugLog::DumpAPI_TNK_CreateInstanceEx(const _TNK_IMAGE_INFO* image, const _TNK_HALFTONE_INFO* h,
                                               const _TNK_OPTION_INFO* o, int mode)
{
    HT_ENTRY(b);
    b.Add("[TNK_CreateInstanceEx]\n");
    if (image) {
        b.Add("\t\t image\n");
        b.Add("\t\t\t input_type = %d", image->input_type);
        b.Add(", element_size = %d", image->element_size);
        b.Add(", pixel_offset = %d", image->pixel_offset);
        b.Add(", intent_offset = %d", image->intent_offset);
        b.Add(", h_size_max = %d\n", image->h_size_max);
    } else {
        b.Add("\t\t image = NULL\n");
    }
    if (h) {
        b.Add("\t\t halftone\n");
        b.Add("\t\t\t output_type = %d", h->output_type);
        b.Add(", media_type = %d", h->media_type);
        b.Add(", intent_type = %d", h->intent_type);
        b.Add(", cm_sub_type = %d", h->cm_sub_type);
        b.Add(", ht_type = %d\n", h->ht_type);
        b.Add("\t\t\t h_resolution = %d", h->h_resolution);
        b.Add(", v_resolution = %d", h->v_resolution);
        b.Add(", bit_per_color = %d", h->bit_per_color);
        b.Add(", ht_sub_type = %d", h->ht_sub_type);
        b.Add(", h_expansion = %d", h->h_expansion);
        b.Add(", v_expansion = %d\n", h->v_expansion);
    } else {
        b.Add("\t\t halftone = NULL\n");
    }
    if (o) {
        b.Add("\t\t option\n");
        // Shifts the two adjustment groups one tab deeper than their own text asks for, until
        // Indent(0) below takes the shift back.
        b.Indent(1);
        const _TNK_COLOR_ADJUST_INFO& c = o->color_adj;
        b.Add("\t\t color_adj\n");
        b.Add("\t\t\t gamma = %d", c.gamma);
        b.Add(", brightness = %d", c.brightness);
        b.Add(", saturation = %d", c.saturation);
        b.Add(", r_strength = %d", c.r_strength);
        b.Add(", g_strength = %d", c.g_strength);
        b.Add(", b_strength = %d\n", c.b_strength);
        const _TNK_MCTP_ADJUST_INFO& m = o->mctp_adj;
        b.Add("\t\t mctp_adj\n");
        b.Add("\t\t\t circle_x = %d", m.circle_x);
        b.Add(", circle_y = %d", m.circle_y);
        b.Add(", mono_gamma = %d", m.mono_gamma);
        b.Add(", mono_brightness = %d", m.mono_brightness);
        b.Add(", mono_contrast = %d", m.mono_contrast);
        b.Add(", shadow_tonality = %d", m.shadow_tonality);
        b.Add(", highlight_tonality = %d", m.highlight_tonality);
        b.Add(", max_od = %d", m.max_od);
        b.Add(", highlight_point = %d\n", m.highlight_point);
        b.Indent(0);
        // Blocks are shown only as far as the caller's byte count reaches.
        const int idSize = static_cast<int>(std::min<uint32_t>(o->printer_id_size, 0x10000));
        const uint8_t* id = o->printer_id;
        int idWant = 4, idLimit = 3; // an unknown form: 3 bytes and "..."
        // The first byte selects how the length is stored. After '0' it is a little-endian 16-bit
        // value plus one: bytes 10h and 01h give 110h + 1 = 273. After a space it is the single
        // next byte plus one, so 20 gives 21. The size checks come first so that the length bytes
        // are read only when present.
        if (id && idSize >= 3 && id[0] == '0')
            idWant = idLimit = (id[1] | (id[2] << 8)) + 1;
        else if (id && idSize >= 2 && id[0] == ' ')
            idWant = idLimit = id[1] + 1;
        b.Add("\t\t\t");
        // The wanted length serves as the count and the available one as the limit: 273 wanted
        // with 100 available prints 100 bytes and then dots.
        b.Bytes("printer_id", id, idWant, std::min(idLimit, idSize));
        // Capped before the cast, since a size above the int range could turn negative and the
        // table would look empty. Only the first four bytes are printed, but the count decides
        // whether dots follow.
        const int calibSize = static_cast<int>(std::min<uint32_t>(o->calib_table_size, 0x7FFFFFFF));
        b.Add("\t\t\t");
        b.Bytes("calib_table", o->calib_table, calibSize, 4);
        b.Add("\t\t\t");
        b.Ints("multi_duty", o->multi_duty, 12);
        const int userSize = static_cast<int>(std::min<uint32_t>(o->user_spec_color_size, 0x7FFFFFFF));
        b.Add("\t\t\t");
        b.Bytes("user_spec_color", o->user_spec_color, userSize, 4);
        b.Add("\t\t\t clear_flag = %d", o->clear_flag);
        b.Add(", intchg_intent_type = %d", o->intchg_intent_type);
        b.Add(", intchg_clear_flag = %d\n", o->intchg_clear_flag);
    } else {
        b.Add("\t\t option = NULL\n");
    }
    b.Add("\t\t mode = %d\n", mode);
}

void CHTDebugLog::DumpAPI_TNK_SetValue(int kind, const void* value)
{
    HT_ENTRY(b);
    b.Add("[TNK_SetValue]\n");
    // The kind is decoded twice: here for its printed name, and further down for the layout behind
    // the untyped value pointer. A new kind needs a case in both switches, otherwise it appears as
    // a number with raw bytes.
    const char* name = nullptr;
    switch (kind) {
    case TNK_CALIB_MDF:
        name = "TNK_CALIB_MDF";
        break;
    case TNK_CALIB_OTHER_MDF_1:
        name = "TNK_CALIB_OTHER_MDF_1";
        break;
    case TNK_LUT_ADJUST_W_PRINT_OUTPUT:
        name = "TNK_LUT_ADJUST_W_PRINT_OUTPUT";
        break;
    case TNK_LUT_ADJUST_W_PRINT_CALC_W:
        name = "TNK_LUT_ADJUST_W_PRINT_CALC_W";
        break;
    case TNK_LUT_ADJUST_W_PRINT_REDUCTION_INK:
        name = "TNK_LUT_ADJUST_W_PRINT_REDUCTION_INK";
        break;
    default:
        break;
    }
    if (name)
        b.Add("\t kind = %s\n", name);
    else
        b.Add("\t kind = %d\n", kind);
    // Has to come before the second switch, whose cases all read through the pointer.
    if (!value) {
        b.Add("\t value = NULL\n");
        return;
    }
    switch (kind) {
    case TNK_CALIB_MDF:
    case TNK_CALIB_OTHER_MDF_1:
        b.Add("\t");
        // Both of these kinds are read as an array of 12 ints.
        b.Ints("value", static_cast<const int*>(value), 12);
        return;
    case TNK_LUT_ADJUST_W_PRINT_OUTPUT:
        b.Add("\t value\n");
        b.Add("\t\t type = %d\n", static_cast<const _TNK_W_PRINT_OUTPUT_INFO*>(value)->type);
        return;
    case TNK_LUT_ADJUST_W_PRINT_CALC_W: {
        const auto* w = static_cast<const _TNK_W_PRINT_W_INFO*>(value);
        // The fields are converted into int arrays because Ints accepts nothing else.
        int rate[12], wmin[12];
        for (int i = 0; i < 12; ++i) {
            rate[i] = static_cast<int>(w->reduction_rate[i]);
            wmin[i] = static_cast<int>(w->reduction_w_min[i]);
        }
        b.Add("\t value\n");
        b.Add("\t\t");
        b.Ints("reduction_rate", rate, 12);
        b.Add("\t\t");
        b.Ints("reduction_w_min", wmin, 12);
        b.Add("\t\t w_max = %d", static_cast<int>(w->w_max));
        b.Add(", w_min = %d", static_cast<int>(w->w_min));
        b.Add(", rate = %d\n", w->rate);
        return;
    }
    case TNK_LUT_ADJUST_W_PRINT_REDUCTION_INK: {
        const auto* r = static_cast<const _TNK_W_PRINT_REDUCTION_INFO*>(value);
        int target[4], range[4];
        for (int i = 0; i < 4; ++i) {
            target[i] = static_cast<int>(r->target_color[i]);
            range[i] = static_cast<int>(r->range_color[i]);
        }
        // All four colour entries are copied above, but only as many as the dimension are printed;
        // a dimension of 6 shows four. The raw dimension follows on its own line.
        const int dim = Clamp(r->dimension, 4);
        b.Add("\t value\n");
        b.Add("\t\t");
        b.Ints("target_color", target, dim);
        b.Add("\t\t");
        b.Ints("range_color", range, dim);
        b.Add("\t\t dimension = %d", r->dimension);
        b.Add(", reduction_color_idx = %d", r->reduction_color_idx);
        b.Add(", reduction_white_idx = %d\n", r->reduction_white_idx);
        // One more than the eight bytes printed, just enough to tell whether something was left
        // out: a size of 256 becomes 9 and gives eight bytes with dots, a size of 8 gives eight
        // without.
        const int avail = static_cast<int>(std::min<uint32_t>(r->reduction_table_size, 9));
        b.Add("\t\t");
        b.Bytes("reduction_table", r->reduction_table, avail, 8);
        return;
    }
    default:
        b.Add("\t");
        // Nothing tells the length or layout of an unknown kind, so its first four bytes are
        // shown.
        b.Bytes("value", static_cast<const uint8_t*>(value), 4, 4);
        return;
    }
}

void CHTDebugLog::DumpAPI_TNK_StartPage(const int* sw)
{
    HT_ENTRY(b);
    b.Add("[TNK_StartPage]\n");
    Switch(b, sw);
}

void CHTDebugLog::DumpAPI_TNK_Halftone(uint8_t* const* output, const int* generate, const void* const* input,
                                       const uint8_t* const* intent, int hSize, int hOffset, int vSize,
                                       int vPosition)
{
    HT_ENTRY(b);
    b.Add("[TNK_Halftone]\n");
    // At most two lines' worth of pointers is listed, to keep the entry short for tall bands.
    const int lines = Clamp(vSize, 2);
    b.Add("\t");
    // The array is taken as one pointer per ink for each line: v_size 16 with 4 source inks lists
    // 2 * 4 = 8 addresses. If the ink counts were not set they are 0 and the list is empty.
    b.Pointers("input_buffer", input, lines * Clamp(m_sourceInkNum, HTIF_INK_NUM_MAX));
    b.Add("\t");
    b.Pointers("intent_data", intent, lines);
    b.Add("\t");
    b.Pointers("output_buffer", output, lines * Clamp(m_printerInkNum, HTIF_INK_NUM_MAX));
    // The entry is written before the engine runs, so this is the flag as handed in, not what the
    // engine may leave there.
    if (generate)
        b.Add(", generate_flag = %d", *generate);
    else
        b.Add("\t generate_flag = NULL");
    b.Add(", h_size = %d", hSize);
    b.Add(", h_offset = %d", hOffset);
    b.Add(", v_size = %d", vSize);
    b.Add(", v_position = %d\n", vPosition);
}

void CHTDebugLog::DumpAPI_TNK_GetOutputColorOrderEnd(const signed char* buffer, int count)
{
    HT_OUTPUT(b);
    int values[12];
    // The count is the engine's own return value, so it is held to the size of the local array; a
    // negative one gives an empty list.
    const int n = Clamp(count, 12);
    for (int i = 0; buffer && i < n; ++i)
        values[i] = buffer[i];
    b.Add("\t");
    b.Ints("buffer", buffer ? values : nullptr, n);
}

void CHTDebugLog::DumpAPI_TNK_GetDoubleGammaEnd(const int* dgLut0, const int* dgLut255, const int* dgSml0,
                                                const int* dgSml255)
{
    HT_OUTPUT(b);
    // The two lut values are single numbers, while the sml arrays hold one value per printer ink,
    // of which at most 12 are printed.
    const int n = Clamp(m_printerInkNum, 12);
    b.Add("\t");
    b.Ints("dg_lut0", dgLut0, 1);
    b.Add("\t");
    b.Ints("dg_lut255", dgLut255, 1);
    b.Add("\t");
    b.Ints("dg_sml0", dgSml0, n);
    b.Add("\t");
    b.Ints("dg_sml255", dgSml255, n);
}

namespace {
struct Lower
{
    int& d;
    Lower(int& depth) : d(depth)
    {
        // Stops at 0, so a result whose entry was not traced cannot drive the depth negative.
        if (d > 0)
            --d;
    }
};
} // namespace

void CHTDebugLog::DumpAPI_ReturnCode(int code)
{
    if (!IsTracing())
        return;
    // Declared before the block, because the block copies the depth when it is built. The result
    // line thus lands on the level of its entry: an entry at depth 1 raises the depth to 2, and
    // the result brings it back to 1 and writes there.
    Lower lower(m_depth);
    Block b(*this, m_depth);
    // The code is given in hex and decimal, so -1 reads FFFFFFFFh(-1). The second line end leaves
    // an empty line after the call.
    b.Add("\t return_code = %Xh(%d)\n\n", static_cast<unsigned>(code), code);
}

void CHTDebugLog::DumpAPI_ReturnCode(int code, int detail)
{
    if (!IsTracing())
        return;
    Lower lower(m_depth);
    Block b(*this, m_depth);
    // The engine's error detail follows the colon in the same two forms, for example
    // 1h(1):20h(32).
    b.Add("\t return_code = %Xh(%d):%Xh(%d)\n\n", static_cast<unsigned>(code), code,
          static_cast<unsigned>(detail), detail);
}

void CHTDebugLog::DumpAPI_ReturnCode()
{
    if (!IsTracing())
        return;
    // A call without a result still has to lower the depth, or everything traced after it would
    // stay one level too deep.
    Lower lower(m_depth);
    Block b(*this, m_depth);
    b.Add("\t return\n\n");
}

void CHTDebugLog::DumpBinaryFile(const char* suffix, const void* data, int length)
{
    // The base name is empty when no free number was found; dumps are then skipped, as there is no
    // name to build theirs from.
    if (!IsTracing() || !suffix || !data || length <= 0 || m_baseName[0] == '\0')
        return;
    char path[1024 + 16];
    // The base name has at most 1019 characters, so with "_USC" and ".bin" it needs 1027 and fits
    // the 1040-byte buffer. For API_HT3.log the file is API_HT3_USC.bin.
    std::snprintf(path, sizeof path, "%s%s%s", m_baseName, suffix, ".bin");
    m_log->DumpFile2(path, static_cast<const unsigned char*>(data), length);
}
