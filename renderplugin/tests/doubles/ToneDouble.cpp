// Tone library double: the HTIF_* contract (line pairs, the held line and its flush, v-position,
// yExpand, clip, pass-through for pre-halftoned input, colour conversion, Remaind) over the
// deterministic rule of DoubleRule.h, so the plug-in's output can be predicted exactly.
#include "DoubleCore.h"
#include "DoubleRule.h"
#include "HTIF.h"
#include "lw/Export.h"

#include <cstring>
#include <map>
#include <new>
#include <vector>

namespace {

// Simulates the tone library so that each output line follows from samples, ink codes and position
// alone. HTIF_Initialize builds a ToneContext from the conversion, its image and the host's
// parameters. Colour and halftone calls pass through BeginBand, which prepares the output header
// and applies armed failures, then Enter, which places vpos in the block, and RenderLine, which
// computes the lines. A halftone line without a partner stays in the context until a later
// HTIF_DoHalftone or HTIF_Remaind releases it. Contexts have no lock of their own; g_core, which
// they share, locks its log, failures and hold.
TdCore<TD_HT_ENTRIES> g_core;

// Output colour codes of the engine's ink sets that the sample model uses: CMYK and CMYK with white.
const std::map<int, std::vector<int>> kInkSetCodes = {{1, {1, 2, 3, 0}}, {34, {1, 2, 3, 0, 16}}};

constexpr int kErrParam = 0x0A000000;
constexpr int kErrMemory = 0x09000000;
// Injected band and page-end failures keep these high bits and carry the test's code in the low 20
// bits.
constexpr int kErrEngine = 0x7F100000;

struct ToneContext
{
    int mode = HTIF_MODE_HALFTONE;
    bool passThrough = false; // pre-halftoned image: no engine
    int bits = 1;
    int width = 0;          // line width in output pixels
    // Kept as a fraction so that scaling stays in integers: with 1440 over 720, output pixels 0
    // and 1 read input 0, and 2 and 3 read input 1.
    int xNum = 1, xDen = 1; // output pixel x -> input pixel x * xDen / xNum
    int pixelBytes = 1;     // input pixel stride
    int channels = 0;
    int chCodes[HTIF_INK_NUM_MAX] = {};
    std::vector<int> inks;          // output inks (the conversion's)
    std::vector<signed char> order; // one byte per ink of the all-ink set
    int vpos = 0;                   // next output line
    bool held = false;              // one line waits for its pair
    int heldLine = 0;
    // The inks are packed one after another at LineBytes each, without the spacing of the output
    // block.
    std::vector<unsigned char> heldDots; // per ink, one line
};

int LineBytes(const ToneContext& c)
{
    // An ink amount takes one byte per pixel, while dots are packed: 10 pixels at 2 bits need (20
    // + 7) / 8 = 3 bytes.
    return c.mode == HTIF_MODE_INK_AMOUNT ? c.width : TdLineBytes(c.width, c.bits);
}

// Computes output line y of every ink into dst (ink k at dst + k * stride).
void RenderLine(const ToneContext& c, const HT_DO_PARAM_ST& p, int y, unsigned char* dst, int stride)
{
    const int lineBytes = LineBytes(c);
    // Clearing comes first because TdPut only sets bits, and because lines and pixels outside the
    // clip are skipped below and must come out blank.
    for (size_t k = 0; k < c.inks.size(); ++k)
        std::memset(dst + k * static_cast<size_t>(stride), 0, static_cast<size_t>(lineBytes));
    const int yExpand = p.yExpand > 0 ? p.yExpand : 1;
    const int iy = y / yExpand;
    if (iy < p.clipRect.top || iy >= p.clipRect.bottom)
        return;
    const int row = iy - p.yOffset;
    unsigned char samples[HTIF_INK_NUM_MAX];
    // The channel count comes from the caller, so it is limited to the size of samples before it
    // drives the loop.
    const int nch =
        p.inputChNum < 0 ? 0 : (p.inputChNum > HTIF_INK_NUM_MAX ? HTIF_INK_NUM_MAX : p.inputChNum);
    for (int x = 0; x < c.width; ++x) {
        const int ix = static_cast<int>(static_cast<int64_t>(x) * c.xDen / c.xNum);
        if (ix < p.clipRect.left || ix >= p.clipRect.right)
            continue;
        for (int j = 0; j < nch; ++j) {
            const unsigned char* plane = p.inputData[j];
            // The offsets are computed in 64 bits so that a far row times a long line cannot
            // overflow an int. A null plane reads as zero samples.
            samples[j] = plane ? plane[static_cast<int64_t>(row) * p.bpl +
                                       static_cast<int64_t>(ix - p.xOffset) * c.pixelBytes]
                               : 0;
        }
        for (size_t k = 0; k < c.inks.size(); ++k) {
            const int amount = TdAmount(samples, nch, c.chCodes, c.inks[k]);
            unsigned char* line = dst + k * static_cast<size_t>(stride);
            if (c.mode == HTIF_MODE_INK_AMOUNT)
                line[x] = static_cast<unsigned char>(amount);
            else
                TdPut(line, x, c.bits, TdDot(amount, x, y, c.inks[k], c.bits));
        }
    }
}

// Describes the block layout with zero lines. It runs before the outcome is known, so a call that
// yields nothing, or fails by injection, still leaves a consistent header.
void FillHead(const ToneContext& c, HT_DO_OUTPUT_ST* out)
{
    const int lineBytes = LineBytes(c);
    // The caller's height sets the distance between inks: 4 lines of 100 bytes put the second ink
    // at 400. Without a height, two lines are assumed, the most that one call writes.
    const int height = out->bufferHeight > 0 ? out->bufferHeight : 2;
    out->outputLineNum = 0;
    out->outputHeadNum = 1;
    out->inkNum = static_cast<int>(c.inks.size());
    for (size_t k = 0; k < c.inks.size(); ++k)
        out->inkCode[k] = c.inks[k];
    out->outputLineSize = lineBytes * out->inkNum;
    out->inkOffset = height * lineBytes;
}

// Copies one line of every ink from src (ink stride lineBytes) to output line `at` of the block.
void Place(const ToneContext& c, HT_DO_OUTPUT_ST* out, const unsigned char* src, int at)
{
    const int lineBytes = LineBytes(c);
    // The source packs its inks tightly while the block spaces them by inkOffset, so each ink
    // needs its own copy.
    for (size_t k = 0; k < c.inks.size(); ++k)
        std::memcpy(out->outputData + static_cast<int64_t>(at) * lineBytes +
                        k * static_cast<size_t>(out->inkOffset),
                    src + k * static_cast<size_t>(lineBytes), static_cast<size_t>(lineBytes));
}

// Moves the context onto the block: false when the block has nothing left for it.
bool Enter(ToneContext& c, const HT_DO_PARAM_ST& p, int* lo, int* hi)
{
    const int yExpand = p.yExpand > 0 ? p.yExpand : 1;
    *lo = p.clipRect.top * yExpand;
    *hi = p.clipRect.bottom * yExpand;
    if (p.height <= 0 || *lo >= *hi)
        return false;
    // A position inside the block is kept, which lets repeated calls work through it. With clip 10
    // to 14 and no expansion, vpos 12 goes on, 14 means finished, and another value such as 3 or
    // 20 restarts at 10.
    if (c.vpos >= *lo && c.vpos < *hi)
        return true;
    // This must be tested before the jump below; otherwise a finished block would start again from
    // its top and the caller would never see it end.
    if (c.vpos == *hi)
        return false;
    c.vpos = *lo;
    return true;
}

// Called after the work, so the record holds the resulting position and line count. Calls that end
// in BeginBand are not recorded, and without a param the block fields stay zero.
void LogBand(int entry, const void* h, const HT_DO_PARAM_ST* p, const HT_DO_OUTPUT_ST* out, int conv)
{
    TdCall call = g_core.Call(entry, h);
    call.a[0] = conv;
    if (p) {
        call.a[1] = p->yOffset;
        call.a[2] = p->height;
        call.a[3] = p->clipRect.top;
        call.a[4] = p->clipRect.bottom;
        call.a[5] = p->yExpand;
    }
    if (out) {
        call.b[0] = out->vPos;
        call.b[1] = out->outputLineNum;
    }
    g_core.Log(call);
}

// The context of a band call, ready to write its output block; null when the call ends here, with
// *rc its result (0 for a pass-through context).
ToneContext* BeginBand(void* handle, const void* param, HT_DO_OUTPUT_ST* out, int entry, int* rc)
{
    *rc = 0;
    if (!handle) {
        *rc = kErrParam;
        return nullptr;
    }
    ToneContext* c = static_cast<ToneContext*>(handle);
    // Tested before the other arguments, so a pre-halftoned image succeeds even with null blocks
    // and its output header is left untouched.
    if (c->passThrough)
        return nullptr;
    if (!out || !param) {
        *rc = kErrParam;
        return nullptr;
    }
    FillHead(*c, out);
    // Each query counts an armed failure down, so it is made once per call and only after the
    // argument checks; refused and pass-through calls do not use it up.
    if (int code = g_core.Hit(entry)) {
        *rc = kErrEngine | (code & 0xFFFFF);
        return nullptr;
    }
    return c;
}

} // namespace

LW_EXPORT int QXRN_DU17V_Control(int op, int a, int b, int c, void* out)
{
    return g_core.Control(op, a, b, c, out);
}

LW_EXPORT int HTIF_Initialize(void** handle, HT_INIT_PARAM_ST* param)
{
    if (!handle || !param || !param->m_getValueFunc || !param->m_getValueParam)
        return kErrParam;
    // The handle is logged as passed in, so null marks a first initialization. Logging before the
    // failure check keeps injected failures in the record as well.
    TdCall call = g_core.Call(TD_HT_INITIALIZE, *handle);
    call.a[0] = param->ht_conv_index;
    call.a[1] = param->ht_mode;
    g_core.Log(call);
    ToneContext* c = static_cast<ToneContext*>(*handle);
    // A handle that is already set is initialized again in place, which keeps its vpos.
    const bool fresh = c == nullptr;
    if (fresh) {
        c = new (std::nothrow) ToneContext;
        if (!c)
            return kErrMemory;
        ++g_core.live;
    }
    // A failure destroys the context, even one the caller passed in, and clears the handle, so the
    // live count drops by one on both paths and the old handle must not be used again.
    auto fail = [&](int code) {
        delete c;
        --g_core.live;
        *handle = nullptr;
        return code;
    };
    if (int code = g_core.Hit(TD_HT_INITIALIZE))
        return fail(code);
    GET_VALUE_FUNC fn = param->m_getValueFunc;
    void* table = param->m_getValueParam;
    const int conv = param->ht_conv_index;
    // The index is checked against the array before the conversion is read; the image index gets
    // the same check below.
    if (!param->ht_conv_info || !param->ht_image_info || conv < 0 || conv >= param->ht_conv_info_num)
        return fail(kErrParam);
    const tagQXRN_CONVERT_INFO& ci = param->ht_conv_info[conv];
    if (ci.image_index < 0 || ci.image_index >= param->ht_image_info_num || ci.out_ink_num < 1 ||
        ci.out_ink_num > HTIF_INK_NUM_MAX || !ci.p_out_ink_code)
        return fail(kErrParam);
    const tagQXRN_IMAGE_INFO& im = param->ht_image_info[ci.image_index];
    int bits = 0, resX = 0;
    // Evaluation stops at the first failure, so each value is tested only after it was read. The
    // dot rule handles only 1 and 2 bits, image_res_x is a divisor below, and the channel count
    // must fit chCodes.
    if (!TdInt(fn, table, 1568, &bits) || (bits != 1 && bits != 2) || !TdInt(fn, table, 770, &resX) ||
        resX < 1 || im.image_res_x < 1 || im.data_ch_num < 1 || im.data_ch_num > HTIF_INK_NUM_MAX)
        return fail(kErrEngine | 0x101);
    const std::vector<int> all = TdInts(fn, table, 786);
    c->mode = param->ht_mode;
    c->bits = bits;
    // Ink amounts stay at the image's own width, while halftone lines are scaled to the output
    // resolution: 1000 pixels at 720 become 2000 at 1440.
    if (c->mode == HTIF_MODE_INK_AMOUNT) {
        c->xNum = c->xDen = 1;
        c->width = im.image_size_x;
    } else {
        c->xNum = resX;
        c->xDen = im.image_res_x;
        c->width = static_cast<int>(static_cast<int64_t>(im.image_size_x) * resX / im.image_res_x);
    }
    c->pixelBytes = im.bytes_for_next_pixel;
    c->channels = im.data_ch_num;
    for (int j = 0; j < im.data_ch_num; ++j)
        c->chCodes[j] = im.p_data_ch_code ? im.p_data_ch_code[j] : 0;
    c->inks.assign(ci.p_out_ink_code, ci.p_out_ink_code + ci.out_ink_num);
    // The engine reports its output colour codes, fixed by the ink set (OUTPUT_TYPE); ink sets it
    // does not know, or a test's order base, give the ink's position instead.
    int inkSet = -1;
    const std::vector<int>* codes = nullptr;
    if (g_core.orderBase == 0 && TdInt(fn, table, 1569, &inkSet)) {
        const auto known = kInkSetCodes.find(inkSet);
        // The code list is used only when it has as many entries as the ink list, since the loop
        // below indexes both by the same position.
        if (known != kInkSetCodes.end() && known->second.size() == all.size())
            codes = &known->second;
    }
    c->order.resize(all.size());
    for (size_t i = 0; i < all.size(); ++i)
        c->order[i] = static_cast<signed char>(codes ? (*codes)[i] : g_core.orderBase + static_cast<int>(i));
    c->passThrough = im.data_type == 8;
    // Mode, bits, width and inks must be set by now, because the size of the held line follows
    // from them.
    c->heldDots.assign(static_cast<size_t>(LineBytes(*c)) * c->inks.size(), 0);
    if (fresh)
        c->held = false;
    *handle = c;
    return 0;
}

LW_EXPORT int HTIF_StartPage(void* handle, int*)
{
    if (!handle)
        return kErrParam;
    // The context is left alone here: vpos is moved by Enter when the first block arrives.
    if (int code = g_core.Hit(TD_HT_STARTPAGE))
        return code;
    return 0;
}

LW_EXPORT int HTIF_GetInkBufferSize(void* handle, unsigned* size, int lines, int inks)
{
    if (!size || !handle)
        return kErrParam;
    const ToneContext* c = static_cast<ToneContext*>(handle);
    // Rounded up to whole line pairs, so 5 lines count as 6, and zero or less counts as one pair.
    const int64_t l = lines <= 0 ? 2 : (lines + 1) / 2 * 2;
    const int64_t n = inks <= 0 ? static_cast<int64_t>(c->inks.size()) : inks;
    *size = static_cast<unsigned>(l * n * c->width);
    return 0;
}

LW_EXPORT int HTIF_GetOutputBufferSize(void* handle, unsigned* size, int lines, int inks)
{
    if (!size || !handle)
        return kErrParam;
    if (int code = g_core.Hit(TD_HT_GETOUTPUTBUFFERSIZE))
        return code;
    const ToneContext* c = static_cast<ToneContext*>(handle);
    const int64_t l = lines <= 0 ? 2 : lines;
    const int64_t n = inks <= 0 ? static_cast<int64_t>(c->inks.size()) : inks;
    // The product is formed in 64 bits, so a size beyond 32 bits is reported as a memory error
    // with size 0 instead of being cut short.
    const int64_t s = l * n * LineBytes(*c);
    if (s < 0 || s > 0xFFFFFFFFll) {
        *size = 0;
        return kErrMemory;
    }
    *size = static_cast<unsigned>(s);
    return 0;
}

LW_EXPORT int HTIF_GetVPosition(void* handle, int* line)
{
    if (!handle || !line)
        return kErrParam;
    *line = static_cast<ToneContext*>(handle)->vpos;
    return 0;
}

LW_EXPORT int HTIF_SetVPosition(void* handle, int line)
{
    if (!handle || line < 0)
        return kErrParam;
    TdCall call = g_core.Call(TD_HT_SETVPOSITION, handle);
    call.a[1] = line;
    g_core.Log(call);
    // Only the position moves. If a line is held and the new position is not the one right after
    // it, the next HTIF_DoHalftone sends that line out alone.
    static_cast<ToneContext*>(handle)->vpos = line;
    return 0;
}

LW_EXPORT int HTIF_GetUnprocessedLineNum(void* handle, int* lines)
{
    // The answer is 0 or 1, because a held line is paired or sent out before another can be held.
    if (!handle || !lines)
        return kErrParam;
    *lines = static_cast<ToneContext*>(handle)->held ? 1 : 0;
    return 0;
}

LW_EXPORT int HTIF_DoConvertColor(void* handle, HT_DO_PARAM_ST* param, HT_DO_OUTPUT_ST* out)
{
    int rc = 0;
    ToneContext* ctx = BeginBand(handle, param, out, TD_HT_DOCONVERTCOLOR, &rc);
    if (!ctx)
        return rc;
    // This may block while a test holds a slice. It comes after BeginBand, so a call that fails
    // there never counts as having arrived.
    g_core.BandCall(param->yOffset);
    ToneContext& c = *ctx;
    int lo = 0, hi = 0;
    if (param->bpl != 0 && Enter(c, *param, &lo, &hi)) {
        // Conversion holds nothing back: with three lines left it gives two, and the next call
        // gives the last one alone.
        const int n = hi - c.vpos >= 2 ? 2 : 1;
        for (int i = 0; i < n; ++i)
            RenderLine(c, *param, c.vpos + i, out->outputData + static_cast<int64_t>(i) * LineBytes(c),
                       out->inkOffset);
        out->vPos = c.vpos;
        out->outputLineNum = n;
        c.vpos += n;
    }
    LogBand(TD_HT_DOCONVERTCOLOR, handle, param, out, 0);
    return 0;
}

LW_EXPORT int HTIF_DoHalftone(void* handle, HT_DO_PARAM_ST* param, HT_DO_OUTPUT_ST* out)
{
    int rc = 0;
    ToneContext* ctx = BeginBand(handle, param, out, TD_HT_DOHALFTONE, &rc);
    if (!ctx)
        return rc;
    g_core.BandCall(param->yOffset);
    ToneContext& c = *ctx;
    const int lineBytes = LineBytes(c);
    int lo = 0, hi = 0;
    if (param->bpl == 0) {
        // empty output
    } else if (c.held &&
               !(c.heldLine + 1 == param->clipRect.top * (param->yExpand > 0 ? param->yExpand : 1) &&
                 c.vpos == c.heldLine + 1)) {
        // The block does not continue the held line: it goes out alone first.
        Place(c, out, c.heldDots.data(), 0);
        // No line of the new block has been rendered and vpos has not moved, so the caller has to
        // pass the same block again to get its lines.
        out->vPos = c.heldLine;
        out->outputLineNum = 1;
        c.held = false;
    } else if (Enter(c, *param, &lo, &hi)) {
        // The held line goes first and the block's first line completes the pair, so the output
        // starts at heldLine, one line above the block.
        if (c.held) {
            Place(c, out, c.heldDots.data(), 0);
            RenderLine(c, *param, c.vpos, out->outputData + lineBytes, out->inkOffset);
            out->vPos = c.heldLine;
            out->outputLineNum = 2;
            c.held = false;
            c.vpos += 1;
        } else if (c.vpos + 1 < hi) {
            RenderLine(c, *param, c.vpos, out->outputData, out->inkOffset);
            RenderLine(c, *param, c.vpos + 1, out->outputData + lineBytes, out->inkOffset);
            out->vPos = c.vpos;
            out->outputLineNum = 2;
            c.vpos += 2;
        } else {
            // Rendered into the context with the packed ink stride, not inkOffset. The line is
            // computed now because the block's input may be gone when its partner arrives.
            RenderLine(c, *param, c.vpos, c.heldDots.data(), lineBytes);
            c.held = true;
            c.heldLine = c.vpos;
            c.vpos += 1;
        }
    }
    LogBand(TD_HT_DOHALFTONE, handle, param, out, 0);
    return 0;
}

LW_EXPORT int HTIF_Remaind(void* handle, HT_DO_OUTPUT_ST* out)
{
    int rc = 0;
    // There is no input block here, so out is passed as param too, just to satisfy the null check.
    ToneContext* ctx = BeginBand(handle, out, out, TD_HT_REMAIND, &rc);
    if (!ctx)
        return rc;
    ToneContext& c = *ctx;
    // Clearing the flag makes a second call return zero lines, so callers can repeat until nothing
    // comes.
    if (c.held) {
        Place(c, out, c.heldDots.data(), 0);
        out->vPos = c.heldLine;
        out->outputLineNum = 1;
        c.held = false;
    }
    LogBand(TD_HT_REMAIND, handle, nullptr, out, 0);
    return 0;
}

LW_EXPORT int HTIF_EndPage(void* handle)
{
    if (!handle)
        return kErrParam;
    // A held line is not sent out here, so HTIF_Remaind has to fetch it before the page ends.
    if (int code = g_core.Hit(TD_HT_ENDPAGE))
        return kErrEngine | (code & 0xFFFFF);
    return 0;
}

LW_EXPORT int HTIF_Terminate(void* handle, HT_TERM_PARAM_ST*)
{
    // A null handle counts as success and leaves the live count alone, which keeps that count
    // equal to the contexts that exist.
    if (handle) {
        delete static_cast<ToneContext*>(handle);
        --g_core.live;
    }
    return 0;
}

LW_EXPORT int HTIF_ReInitCheck(void* handle, HT_INIT_PARAM_ST*, int* need)
{
    if (!handle || !need)
        return kErrParam;
    *need = 0;
    return 0;
}

LW_EXPORT int HTIF_GetDoubleGamma(void* handle, int, int* dg0, int* dg255)
{
    if (!handle || !dg0 || !dg255)
        return kErrParam;
    *dg0 = 0;
    *dg255 = 255;
    return 0;
}

LW_EXPORT int HTIF_GetOutBufSizeInHtBuf(void* handle, int* size, int* lines)
{
    if (!handle || !size || !lines)
        return kErrParam;
    // Two lines of every ink are the most that one band call returns.
    const ToneContext* c = static_cast<ToneContext*>(handle);
    *size = 2 * LineBytes(*c) * static_cast<int>(c->inks.size());
    *lines = 2;
    return 0;
}

LW_EXPORT int HTIF_GetProcessLine(void* handle, int* lines)
{
    if (!handle || !lines)
        return kErrParam;
    *lines = 2;
    return 0;
}

LW_EXPORT int HTIF_GetInkOrder(void* handle, int* ink_num, signed char** order)
{
    if (!handle || !ink_num || !order)
        return kErrParam;
    if (int code = g_core.Hit(TD_HT_GETINKORDER))
        return code;
    // The pointer leads into the context's own vector, so it holds only until the handle is
    // initialized again or terminated. The count is that of the all-ink set and can differ from
    // the conversion's inkNum.
    ToneContext* c = static_cast<ToneContext*>(handle);
    *ink_num = static_cast<int>(c->order.size());
    *order = c->order.data();
    return 0;
}

LW_EXPORT int HTIF_GetMsshtInfo(void* handle, int* mssht, int* head_num)
{
    if (!handle || !mssht || !head_num)
        return kErrParam;
    *mssht = 0;
    *head_num = 1;
    return 0;
}
