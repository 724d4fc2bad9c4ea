// Lines of the weave API trace.
#include "DebugLog.h"

#include "ZOD2Common/OSFile.h"

#include <cstdarg>
#include <cstdio>

namespace wl {
namespace {
// Writes a trace of interface and module calls through the host's log object, as text indented by
// call depth. Each call is traced in two halves: an Entry prints the arguments and, when it is
// destroyed, raises depth_; TraceResult or TraceReturn later lowers it and prints the outcome.
// Every entry therefore needs exactly one closing call, or the lines after it are indented
// wrongly. The trace file is opened and closed for each entry, not held open between calls.
// TraceStartJob also stores the ink count that TraceStartPage uses as its list length.
constexpr int kTraceLevel = 4;

// Pointers are printed with all their bits.
unsigned long long Ptr(const void* p)
{
    // Going through uintptr_t to a 64-bit type makes the value fit %llx whatever the pointer width
    // of the platform.
    return static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(p));
}
} // namespace

// One entry: opens the trace file, writes lines at the current depth, closes it and goes one level down.
class CWlDebugLog::Entry
{
public:
    // on_ is sampled once, so the destructor takes the same branch as the constructor even if the
    // log level changes in between.
    explicit Entry(CWlDebugLog& owner) : owner_(owner), on_(owner.On())
    {
        if (on_)
            file_ = owner_.log_->DumpOpenFile(owner_.path_.c_str());
    }
    ~Entry()
    {
        if (!on_)
            return;
        owner_.log_->DumpCloseFile(file_);
        // The depth rises only now, so the entry's own lines stay at the caller's level and calls
        // traced before the matching result sit one deeper. Example: an interface entry at depth 0
        // leaves 1, a module entry prints at 1 and leaves 2, and the two results bring it back to
        // 1 and then 0.
        ++owner_.depth_;
    }
    // A copy would close the same file twice and raise the depth twice.
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;

    bool on() const { return on_; }
    // The format attribute counts the implicit this as argument 1, hence 2 and 3. The compiler
    // then checks the arguments against the format at each call.
    void Line(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        va_list args;
        va_start(args, format);
        Write(owner_.depth_, format, args);
        va_end(args);
    }
    // The rest of a line, without indent.
    void More(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        va_list args;
        va_start(args, format);
        Write(0, format, args);
        va_end(args);
    }
    // The head carries no line break, so the values follow on the same line and DumpCR ends it.
    // values must hold at least n elements, as n goes to the host unchecked.
    void Ints(const char* head, const int* values, int n)
    {
        Line("%s", head);
        if (file_) {
            owner_.log_->DumpSINT32(values, n, file_);
            owner_.log_->DumpCR(file_);
        }
    }
    void Bytes(const char* head, const void* values, int n)
    {
        Line("%s", head);
        if (file_) {
            owner_.log_->DumpUINT8(static_cast<const unsigned char*>(values), n, file_);
            owner_.log_->DumpCR(file_);
        }
    }
    // The host's own dumps append to the path: our lines so far must be in the file first.
    template <class Dump> void HostDump(Dump dump)
    {
        // No file means that tracing is off or the open failed; the host's dumps are then skipped
        // as well.
        if (!file_)
            return;
        owner_.log_->DumpCloseFile(file_);
        // One level deeper than the entry's header line: an entry at depth 0 passes 1.
        dump(owner_.path_.c_str(), owner_.depth_ + 1);
        file_ = owner_.log_->DumpOpenFile(owner_.path_.c_str());
    }

private:
    void Write(int tabs, const char* format, va_list args)
    {
        // The single guard behind Line and More: with no open file they do nothing, so callers
        // need not test on() before using them.
        if (!file_)
            return;
        char text[1024];
        // vsnprintf cuts a longer text at 1023 characters plus the terminator, so an oversized
        // line is shortened and cannot overrun the buffer.
        std::vsnprintf(text, sizeof text, format, args);
        owner_.log_->DumpSTR(text, file_, tabs);
    }

    CWlDebugLog& owner_;
    bool on_;
    COSFile* file_ = nullptr;
};

bool CWlDebugLog::On() const
{
    return log_ && log_->IsLogLevel(kTraceLevel);
}

void CWlDebugLog::SetLogPtr(CLog* log)
{
    // Only the log and the path change here; depth_ and inkNum_ keep their values. With a null log
    // the path stays empty and On() is false.
    log_ = log;
    path_.clear();
    if (log_)
        path_ = std::string(log_->GetLogPrefix()) + "API_WL.log";
}

void CWlDebugLog::DumpErrSTR(const char* text)
{
    if (log_)
        log_->DumpErrSTR(text, nullptr);
}

void CWlDebugLog::TraceInitialize(const WL_INIT_PARAM_ST* p)
{
    Entry e(*this);
    if (!e.on())
        return;
    e.Line("[WLIF_Initialize]\n");
    if (!p) {
        e.Line("\t initParam == NULL\n");
        // The early return still runs the Entry destructor, so the file is closed and the depth
        // raised for the result line that follows.
        return;
    }
    e.Line("\t initParam\n");
    e.Line("\t\t m_getValueParam = %llxh\n", Ptr(p->m_getValueParam));
    // A function pointer does not convert implicitly to const void*, so it needs the explicit cast
    // before Ptr can take it.
    e.Line("\t\t m_getValueFunc = %llxh\n", Ptr(reinterpret_cast<const void*>(p->m_getValueFunc)));
    e.Line("\t\t leftMargin = %d\n", p->leftMargin);
    e.Line("\t\t inkNum = %d\n", p->inkNum);
    // inkNum is the length of both ink code arrays, so each must hold that many elements.
    e.Ints("\t\t hr_inkCode = ", p->hr_inkCode, p->inkNum);
    e.Bytes("\t\t ht_inkCode = ", p->ht_inkCode, p->inkNum);
    e.Line("\t\t rasterOut = %llxh\n", Ptr(reinterpret_cast<const void*>(p->rasterOut)));
    e.Line("\t\t rasterOutParam = %llxh\n", Ptr(p->rasterOutParam));
    e.Line("\t\t m_repeatModeFlg = %d\n", p->m_repeatModeFlg);
    e.Line("\t\t ht_image_info_num = %d\n", p->ht_image_info_num);
    e.Line("\t\t ht_conv_info_num = %d\n", p->ht_conv_info_num);
    e.HostDump([&](const char* path, int tabs) {
        log_->DumpBaseInfoSt(path, p->ht_base_info, tabs);
        log_->DumpImageInfoSt(path, p->ht_image_info_num, p->ht_image_info, tabs);
        log_->DumpConvInfoSt(path, p->ht_conv_info_num, p->ht_conv_info, tabs);
    });
    e.Line("\t\t log = %llxh\n", Ptr(p->log));
}

void CWlDebugLog::TraceDoWarpLace(const WL_DO_PARAM_ST* band)
{
    Entry e(*this);
    if (!e.on())
        return;
    e.Line("[WLIF_DoWarpLace]\n");
    if (!band) {
        e.Line("\t pDoParam == NULL\n");
        return;
    }
    e.Line("\t pDoParam\n");
    e.Line("\t\t inkNum = %d\n", band->inkNum);
    e.Line("\t\t inkOffset = %d\n", band->inkOffset);
    e.Line("\t\t data = %llxh\n", Ptr(band->data));
    e.Line("\t\t size = %d\n", band->size);
    e.Line("\t\t htLineNum = %d\n", band->lineNum);
    e.Line("\t\t bPageEnd = %d\n", band->bPageEnd);
}

void CWlDebugLog::TraceEntry(const char* line)
{
    // No on() test is needed: Line writes nothing without a file, and the destructor leaves the
    // depth alone when tracing is off.
    Entry e(*this);
    e.Line("%s", line);
}

void CWlDebugLog::TraceStartJob(const IRACS_IDENTIFIER* id, const IRACS_PRINTDATA_INFO* pd,
                                const IRACS_OPTION* opt, const IRACS_VALUE* val)
{
    Entry e(*this);
    if (!e.on())
        return;
    e.Line("[WL_StartJob]\n");
    if (id) {
        e.Line("\t p_identifier\n");
        e.Line("\t\t unit_no = %02xh\n", id->unit_no);
        e.Line("\t\t paper_source = %d\n", id->paper_source);
    } else {
        e.Line("\t p_identifier == NULL\n");
    }
    if (pd) {
        // Kept for the lists that come without a length of their own: p_shift below and the ink
        // codes of TraceStartPage. It is updated only while tracing is on.
        inkNum_ = pd->ink_num;
        e.Line("\t p_printdata_info\n");
        e.Line("\t\t h_size = %d\n", pd->h_size);
        e.Line("\t\t length = %d\n", pd->length);
        e.Line("\t\t ink num = %d\n", pd->ink_num);
    } else {
        e.Line("\t p_printdata_info == NULL\n");
    }
    if (opt) {
        e.Line("\t p_option\n");
        e.Line("\t\t correction = %d\n", opt->correction);
        // Without pd the count is still that of an earlier traced job start, or 0 if there was
        // none.
        e.Bytes("\t\t p_shift = ", opt->p_shift, inkNum_);
        e.Line("\t\t instruction = %d\n", opt->instruction);
    } else {
        e.Line("\t p_option == NULL\n");
    }
    if (val) {
        e.Line("\t p_value\n");
        e.Line("\t\t offarea_top = %d\n", val->offarea_top);
        e.Line("\t\t offarea_bottom = %d\n", val->offarea_bottom);
    } else {
        e.Line("\t p_value == NULL\n");
    }
}

void CWlDebugLog::TraceStartPage(std::int32_t left, const std::int8_t* codes)
{
    Entry e(*this);
    e.Line("[WL_StartPage]\n");
    e.Line("\t leftoffset = %d\n", left);
    e.Bytes("\t p_ink = ", codes, inkNum_);
}

void CWlDebugLog::TraceDrawData(const IRACS_RASTERDATA* raster)
{
    Entry e(*this);
    if (!e.on())
        return;
    e.Line("[WL_DrawData]\n");
    if (!raster) {
        e.Line("\t p_rasterdata == NULL\n");
        return;
    }
    e.Line("\t p_rasterdata\n");
    if (raster->p_buffers) {
        // At most the first two line pointers are shown, however many lines the record has; with
        // v_size 1 only p_buffers[0] is read.
        for (int k = 0; k < raster->v_size && k < 2; ++k) {
            e.Line("\t\t p_buffers[%d] = ", k);
            // More adds no indent, so the address lands on the line just begun.
            e.More("%llxh\n", Ptr(raster->p_buffers[k]));
        }
    } else {
        e.Line("\t\t p_buffers = NULL\n");
    }
    e.Line("\t\t next_ink_offset = %d\n", raster->next_ink_offset);
    e.Line("\t\t v_size = %d\n", raster->v_size);
    e.Line("\t\t v_position = %d\n", raster->v_position);
}

void CWlDebugLog::TraceGetValue(std::int32_t kind, const void* answer)
{
    Entry e(*this);
    if (!e.on())
        return;
    e.Line("[WL_GetValue]\n");
    // kind decides which record answer is cast to, so the two must belong together. A null answer
    // fails every such test and falls through to the bare kind number at the end.
    if (kind == IRAC_GET_LAYERS_INKCODE && answer) {
        const auto* q = static_cast<const IRACS_LAYERS_INKCODE*>(answer);
        e.Line("\t kind = LAYERS_INK_CODE\n");
        e.Line("\t in_layer_num = %d\n", q->in_layer_num);
        e.Line("\t in_base_ink_num = %d\n", q->in_base_ink_num);
        e.Bytes("\t p_in_base_ink = ", q->p_in_base_ink, q->in_base_ink_num);
        e.Line("\t in_layers_ink_num = %d\n", q->in_layers_ink_num);
        e.Bytes("\t p_out_layers_ink = ", q->p_out_layers_ink, q->in_layers_ink_num);
        return;
    }
    // Both kinds answer with the same record and differ only in the name printed.
    if ((kind == IRAC_GET_BRS_STARTJOB || kind == IRAC_GET_BRS_STARTPAGE) && answer) {
        const auto* z = static_cast<const ZEROS_IRAC_INFO*>(answer);
        e.Line(kind == IRAC_GET_BRS_STARTJOB ? "\t kind = ZERO_STARTJOB\n" : "\t kind = ZERO_STARTPAGE\n");
        e.Line("\t CorrectLowerPosition = %d\n", z->CorrectLowerPosition);
        e.Line("\t StartRaster = %d\n", z->StartRaster);
        e.Line("\t PositioningGap = %d\n", z->PositioningGap);
        e.Line("\t Upper = %d\n", z->Upper);
        e.Line("\t Lower = %d\n", z->Lower);
        e.Line("\t AutoLower = %d\n", z->AutoLower);
        return;
    }
    if (kind == IRAC_GET_MINIMUM_LENGTH && answer) {
        e.Line("\t kind = MINIMUM_LENGTH\n");
        e.Line("\t Minimum Length = %d\n", *static_cast<const std::int32_t*>(answer));
        return;
    }
    if (kind == IRAC_GET_SWITCHING_POSITION && answer) {
        const auto* q = static_cast<const IRACS_SWITCHING_POSITION*>(answer);
        e.Line("\t kind = SWITCHING_POSITION\n");
        e.Line("\t num = %d\n", q->num);
        e.Ints("\t p_switching_position = ", q->p_switching_position, q->num);
        return;
    }
    if (kind == IRAC_GET_USE_HEAD && answer) {
        const auto* q = static_cast<const IRACS_USE_HEAD*>(answer);
        e.Line("\t kind = USE_HEAD\n");
        e.Line("\t num = %d\n", q->num);
        e.Bytes("\t p_enable = ", q->p_enable, q->num);
        return;
    }
    e.Line("\t kind = %d\n", kind);
}

void CWlDebugLog::TraceSetValue(std::int32_t kind, const void* value)
{
    Entry e(*this);
    if (!e.on())
        return;
    e.Line("[WL_SetValue]\n");
    // Set kinds reuse numbers of the get kinds with other meanings: 2 is the bit length here but a
    // page-start record there. That is why the two directions have separate methods.
    if (kind == IRAC_SET_BITLEN && value) {
        e.Line("\t kind = BITLEN\n");
        e.Line("\t Bit Length  = %d\n", *static_cast<const std::int32_t*>(value));
    } else if (kind == IRAC_SET_ESCI_FORM && value) {
        e.Line("\t kind = ESCi_FORM\n");
        // This value is a single byte, unlike the 32-bit bit length and unit raster; a wider read
        // would take in the bytes next to it.
        e.Line("\t ESC i Form  = %d\n", *static_cast<const std::uint8_t*>(value));
    } else if (kind == IRAC_SET_UNITRASTER && value) {
        e.Line("\t kind = UNITRASTER\n");
        e.Line("\t Unit Raster  = %d\n", *static_cast<const std::int32_t*>(value));
    } else {
        e.Line("\t kind = %d\n", kind);
    }
}

void CWlDebugLog::TraceDecompress(const std::uint8_t* src, std::uint32_t srcSize, const std::uint8_t* dst,
                                  std::uint32_t dstSize)
{
    Entry e(*this);
    e.Line("[WL_DecompressResource]\n");
    e.Line("\t p_src = %llxh\n", Ptr(src));
    e.Line("\t src_size = %d\n", static_cast<int>(srcSize));
    e.Line("\t p_dest = %llxh\n", Ptr(dst));
    e.Line("\t dest_size = %d\n", static_cast<int>(dstSize));
    // A constant 0, since the method receives no ID code argument.
    e.Line("\t p_IDCode = %llxh\n", 0ull);
}

void CWlDebugLog::TraceGetResourceDataSize(const std::uint8_t* src, std::uint32_t size,
                                           std::uint32_t destSize)
{
    Entry e(*this);
    e.Line("[WL_GetResourceDataSize]\n");
    e.Line("\t p_src = %llxh\n", Ptr(src));
    e.Line("\t src_size = %d\n", static_cast<int>(size));
    e.Line("\t dest_size = %d\n", static_cast<int>(destSize));
}

void CWlDebugLog::TraceResult(std::int32_t code)
{
    if (!On())
        return;
    // Lowered before printing, so the result lines up with the entry it closes. The line is
    // written through the path directly, because an Entry would raise the depth again.
    --depth_;
    // A result without a traced entry, for example when the level was raised between the two,
    // would otherwise give a negative indent.
    if (depth_ < 0)
        depth_ = 0;
    char text[64];
    // Codes appear in hex without leading zeros: WL_ERR_PARAM shows as A000000, module code 801 as
    // 321.
    std::snprintf(text, sizeof text, "\t return_code = %X\n\n", static_cast<unsigned>(code));
    log_->DumpSTR(path_.c_str(), text, depth_);
}

void CWlDebugLog::TraceReturn()
{
    if (!On())
        return;
    // Same pairing as in TraceResult, for calls that have no code to report.
    --depth_;
    if (depth_ < 0)
        depth_ = 0;
    log_->DumpSTR(path_.c_str(), "\t return\n\n", depth_);
}

} // namespace wl
