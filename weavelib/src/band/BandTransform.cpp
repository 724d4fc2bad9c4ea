// Band collection, blank trimming and band emission of the band transform.
#include "BandTransform.h"
#include "Platform.h"
#include "passweave/ZeroMargin.h"

#include <algorithm>
#include <new>

namespace wl {
namespace {

// Turns page raster lines into printer commands, one band at a time. STM_Constructor builds the
// instance, STM_StartPage works out the page's alignment and colours, and STM_DrawRasterData
// copies lines into one band buffer per plane. Each full band goes through EmitBand and EmitPlane
// to the encoder, and STM_EndPage sends the last, partial one. The state field guards this order,
// and the masks, starts and trails tables tell the emitter which lines of a plane hold ink and
// where. The logic engine, when chosen, runs beside this with its own page schedule.
constexpr std::uint8_t kLayerBits[4] = {0x00, 0x80, 0x40, 0xC0};

// The debug slot is not among those required, so code here must not call it without a test.
bool TableComplete(const QXF_COMMON& t)
{
    return t.IRAC_QXF_malloc && t.IRAC_QXF_realloc && t.IRAC_QXF_free && t.IRAC_QXF_memcpy &&
           t.IRAC_QXF_memmove && t.IRAC_QXF_memset && t.IRAC_QXF_memsearch && t.IRAC_QXF_memrsearch &&
           t.IRAC_QXF_SendData && t.IRAC_QXF_GetResource && t.IRAC_QXF_FreeResource;
}

template <class T> T* Alloc(const QXF_COMMON& t, std::int64_t count)
{
    return TableAlloc<T>(t, count);
}

std::int32_t Planes(const StmInstance* s)
{
    return s->printData.ink_num;
}

std::int32_t Lines(const StmInstance* s)
{
    return s->str->GetLineNum();
}

// Moves the instance to an error state and hands the code back, so callers can fail in one
// statement. Only the first draw error is kept, for STM_EndPage to report. No function here leads
// from STM_PAGE_ERROR back to STM_JOB, so such an instance starts no further page.
std::int32_t Fail(StmInstance* s, std::int32_t state, std::int32_t code)
{
    s->state = state;
    if (state == STM_DRAW_ERROR && s->drawError == 0)
        s->drawError = code;
    return code;
}

// Sends one plane of the band of n lines; sets *moved after the band's vertical move.
std::int32_t EmitPlane(StmInstance* s, int j, std::int32_t n, bool* moved)
{
    QxcEncoder& enc = *s->encoder;
    const std::uint32_t bit = 1u << j;
    // c and d shrink to the smallest leading and trailing zero counts of the plane's inked lines,
    // so one span covers all its ink. Lines without the mask bit are passed over because their
    // starts and trails entries are left from earlier bands.
    std::int32_t c = s->lineBytes;
    std::int32_t d = s->lineBytes;
    bool any = false;
    for (std::int32_t t = 0; t < n; ++t) {
        if (s->masks[t] & bit) {
            any = true;
            c = std::min(c, s->starts[j][t]);
            d = std::min(d, s->trails[j][t]);
        }
    }
    if (!any)
        return 0;
    // The vertical move waits for the first plane with ink and is made once per band, so a blank
    // band sends nothing at all.
    if (!*moved) {
        if (std::int32_t code = enc.SendVPos(s->bandStart))
            return code;
        *moved = true;
    }
    // Rounds the left edge down to a multiple of pad, which keeps the position on the same dot
    // grid as origin. With 2 bits per dot and pad 4, c = 10 becomes 8, which is 32 dots right of
    // origin.
    c -= c % s->pad;
    if (std::int32_t code = enc.SendHPos(c * 8 / s->bitLength + s->origin))
        return code;
    const std::int32_t w = s->lineBytes - c - d;
    if (w < 0)
        return STM_ERR_WIDTH;
    auto lineAt = [&](std::int32_t t) -> const std::uint8_t* {
        // A line without ink in this plane must come from the blank buffer: TakePlaneLine leaves
        // its band bytes untouched, so they may still hold an earlier band's data.
        return (s->masks[t] & bit) ? s->bands[j] + static_cast<std::int64_t>(t) * s->lineBytes + c : s->blank;
    };
    const auto colour = static_cast<std::int16_t>(s->colours[j]);
    const auto bits = static_cast<std::uint8_t>(s->bitLength);
    if (enc.CheckCompress()) {
        // Packed when the packed lines together take no more than the raw band. Each line is packed once,
        // straight into the packing buffer (which holds a whole band of raw lines), until the total would
        // pass that bound.
        const std::int32_t w2 = w + (w & 1);
        // Packing works on an even width, so w = 7 is packed as 8. The added byte lies inside the
        // line, because the last byte of a band line is always zero and d is therefore at least 1.
        const std::int64_t bound = std::int64_t{w2} * n;
        std::int64_t size = 0;
        std::int32_t t = 0;
        enc.DropPacked();
        for (; t < n; ++t) {
            const std::int64_t room = bound - size;
            const std::int32_t packed =
                (s->masks[t] & bit) ? enc.EncodeRaster(lineAt(t), w2, room) : enc.EncodeNullRaster(w2, room);
            // A negative result ends the attempt and sends the whole plane raw, whatever the
            // reason for it.
            if (packed < 0)
                break;
            size += packed;
        }
        if (t == n) {
            if (std::int32_t code = enc.SendRasterHeadStm(0, colour, w2, static_cast<std::int32_t>(size), n,
                                                          true, bits, s->form))
                return code;
            // The packed lines already sit in the encoder's buffer, so no line pointer is passed.
            if (std::int32_t code = enc.SendRasterDataMulti(nullptr))
                return code;
            return enc.SendCR();
        }
        enc.DropPacked();
    }
    if (std::int32_t code = enc.SendRasterHeadStm(0, colour, w, w * n, n, false, bits, s->form))
        return code;
    for (std::int32_t t = 0; t < n; ++t) {
        if (std::int32_t code = enc.SendRasterDataMulti(lineAt(t)))
            return code;
    }
    return enc.SendCR();
}

std::int32_t EmitBand(StmInstance* s)
{
    const std::int32_t l = Lines(s);
    // A remainder of 0 means a full band. With 32 lines per band, 64 lines taken give n = 32 and
    // 70 give 6. Callers must not come here with nothing pending, since that would also read as a
    // full band.
    const std::int32_t n = s->linesTaken % l == 0 ? l : s->linesTaken % l;
    bool moved = false;
    for (int j = 0; j < Planes(s); ++j) {
        if (std::int32_t code = EmitPlane(s, j, n, &moved))
            return code;
    }
    s->bandStart = s->linesTaken;
    return 0;
}

// Counts a line; emits the band when it is full.
std::int32_t CountLine(StmInstance* s)
{
    ++s->linesTaken;
    return s->linesTaken % Lines(s) == 0 ? EmitBand(s) : 0;
}

// Copies plane j's input line into band line t, shifted to the page's origin.
void TakePlaneLine(StmInstance* s, int j, std::int32_t t, const std::uint8_t* in)
{
    const std::int32_t h = s->printData.h_size;
    const std::int32_t z = s->table.IRAC_QXF_memsearch(in, h);
    // A blank line leaves its mask bit clear and returns before touching the band buffer, starts
    // or trails. The caller must have cleared masks[t] beforehand, as this function only sets
    // bits.
    if (z >= h)
        return;
    s->masks[t] |= 1u << j;
    std::uint8_t* line = s->bands[j] + static_cast<std::int64_t>(t) * s->lineBytes;
    std::fill(line, line + s->lineBytes, std::uint8_t{0});
    const std::int32_t start = z + s->byteOffset;
    const int shift = s->bitShift;
    std::uint8_t carry = 0;
    std::int32_t o = start;
    // Shifts the line right across byte borders, each byte passing its low bits to the next. With
    // a shift of 3, 0xFF writes 0x1F and carries 0xE0 into the following byte; the last carry
    // lands just after the input's width.
    for (std::int32_t i = z; i < h; ++i, ++o) {
        line[o] = shift ? static_cast<std::uint8_t>((in[i] >> shift) | carry) : in[i];
        carry = shift ? static_cast<std::uint8_t>(in[i] << (8 - shift)) : 0;
    }
    line[o] = carry;
    // The shift can push all bits of the first byte into the next one, so start may be one byte
    // too early. That only widens the span sent. The trailing count is taken from the shifted
    // line, so it accounts for the final carry.
    s->starts[j][t] = start;
    s->trails[j][t] = s->table.IRAC_QXF_memrsearch(line, s->lineBytes);
}

std::int32_t AllocPageBuffers(StmInstance* s)
{
    const QXF_COMMON& t = s->table;
    s->pad = s->bitLength * s->bitLength;
    // byteOffset is at most pad - 1, so the last carry lands no further than h_size + pad - 1. The
    // final byte, at h_size + pad, thus stays zero, and EmitPlane relies on it when it rounds an
    // odd width up.
    s->lineBytes = s->printData.h_size + s->pad + 1;
    const std::int64_t band = std::int64_t{Lines(s)} * s->lineBytes;
    // The size is computed in 64 bits and limited before it is narrowed to bandBytes.
    if (band > kMaxBandBytes)
        return STM_ERR_PAGE_BUFFERS;
    s->bandBytes = static_cast<std::int32_t>(band);
    for (int j = 0; j < Planes(s); ++j) {
        s->bands[j] = Alloc<std::uint8_t>(t, band);
        if (!s->bands[j])
            return STM_ERR_PAGE_BUFFERS;
    }
    s->blank = Alloc<std::uint8_t>(t, s->lineBytes + 1);
    if (!s->blank)
        return STM_ERR_PAGE_BUFFERS;
    std::fill(s->blank, s->blank + s->lineBytes + 1, std::uint8_t{0});
    // Set only once every buffer exists, so later pages reuse them. After a failure part way, the
    // buffers already obtained stay in the instance until STM_Destructor frees them.
    s->pageBuffers = true;
    return 0;
}

std::int32_t LayersInkCode(StmInstance* s, IRACS_LAYERS_INKCODE* q)
{
    if (s->state != STM_JOB && s->state != STM_PAGE)
        return IRAC_ERR_VALUE_STATE;
    if (q->in_layer_num < 1 || q->in_layer_num > 4)
        return STM_ERR_LAYER_COUNT;
    // The layer list must hold exactly one entry per layer and base ink: 2 layers of 4 base inks
    // need 8.
    if (q->in_base_ink_num < 1 || q->in_base_ink_num > kMaxPlanes || q->in_layers_ink_num < 1 ||
        q->in_layers_ink_num > kMaxPlanes || q->in_layers_ink_num != q->in_layer_num * q->in_base_ink_num)
        return STM_ERR_INK_COUNT;
    if (!q->p_in_base_ink || !q->p_out_layers_ink)
        return STM_ERR_LIST_NULL;
    for (std::int32_t b = 0; b < q->in_base_ink_num; ++b) {
        if (q->p_in_base_ink[b] < 0 || q->p_in_base_ink[b] > 31)
            return STM_ERR_BASE_CODE;
    }
    for (std::int32_t i = 0; i < q->in_layer_num; ++i) {
        for (std::int32_t b = 0; b < q->in_base_ink_num; ++b) {
            // Base codes stop at 31, so they never overlap the layer's two top bits. Base code 3
            // in the second layer gives 0x83. Output runs layer by layer: with 4 base inks, ink 2
            // of the second layer goes to entry 6. An unknown code stops the loop with the earlier
            // entries already written.
            const auto code = static_cast<std::uint8_t>(q->p_in_base_ink[b] | kLayerBits[i]);
            if (std::int32_t err = s->str->CheckTNKInkCodeExist(code))
                return err;
            q->p_out_layers_ink[i * q->in_base_ink_num + b] = static_cast<std::int8_t>(code);
        }
    }
    return 0;
}

// The logic engine's page: the page inks through the core pairs, printable lines and the slot-0
// schedule.
std::int32_t StartSchedule(StmInstance* s, const std::int8_t* inkCodes)
{
    const ICMS_RESOURCE& r = *s->core;
    std::uint8_t codes[kMaxPlanes] = {};
    // Uses no more pairs than both lists really hold, and treats a negative count as none.
    const std::size_t pairs = std::min({static_cast<std::size_t>(std::max<std::int16_t>(r.core_pair_num, 0)),
                                        r.core_pair_first.size(), r.core_pair_second.size()});
    for (int j = 0; j < Planes(s); ++j) {
        codes[j] = static_cast<std::uint8_t>(inkCodes[j]);
        for (std::size_t k = 0; k < pairs; ++k) {
            if (r.core_pair_first[k] == codes[j]) {
                codes[j] = r.core_pair_second[k];
                // Stops at the first match; otherwise the replaced code could match a later pair
                // and be replaced again.
                break;
            }
        }
    }
    // A negative skip would print lines the page does not have.
    const std::int64_t printable = std::int64_t{s->printData.length} - r.top_skip - r.bottom_skip;
    if (printable < 1 || r.top_skip < 0 || r.bottom_skip < 0)
        return STM_ERR_JOB_VALUE;
    std::int32_t top = 0;
    if (std::int32_t code =
            MLE_StartPage(s->mle, static_cast<std::int32_t>(printable), static_cast<std::int16_t>(Planes(s)),
                          codes, static_cast<std::int16_t>(s->bitLength), &top))
        return code;
    // Set as soon as the engine's page is open, so that MLE_EndPage still runs if creating the
    // table fails below.
    s->schedule = true;
    std::int32_t vpos = 0;
    return MLE_CreateSchedulingTable(s->mle, MLEE_LOGIC_NORMAL, &vpos);
}

// Zero-margin kinds: only with the logic engine.
std::int32_t ZeroMarginValue(StmInstance* s, std::int32_t kind, void* answer)
{
    if (!s->mle)
        return kind == IRAC_GET_USE_HEAD ? STM_ERR_NO_HEAD : STM_ERR_NO_LOGIC;
    const bool jobOrPage = s->state == STM_JOB || s->state == STM_PAGE;
    // The start-of-job and head queries are answered with or without an open page; the other kinds
    // need one.
    const bool needsPage = kind != IRAC_GET_BRS_STARTJOB && kind != IRAC_GET_USE_HEAD;
    if (needsPage ? s->state != STM_PAGE : !jobOrPage)
        return IRAC_ERR_VALUE_STATE;
    const std::int32_t startRaster = s->identifier.paper_source == 2 ? s->core->top_skip : 0;
    switch (kind) {
    case IRAC_GET_BRS_STARTJOB:
        ZeroMarginStartJob(s->mle, startRaster, static_cast<ZEROS_IRAC_INFO*>(answer));
        return 0;
    case IRAC_GET_BRS_STARTPAGE:
        return ZeroMarginStartPage(s->mle, startRaster, s->unitRaster, static_cast<ZEROS_IRAC_INFO*>(answer));
    case IRAC_GET_MINIMUM_LENGTH:
        return MLE_GetMinLength(s->mle, static_cast<std::int32_t*>(answer));
    case IRAC_GET_SWITCHING_POSITION: {
        if (std::int32_t code = ZeroMarginSwitching(s->mle, s->unitRaster, s->switching))
            return code;
        auto* out = static_cast<IRACS_SWITCHING_POSITION*>(answer);
        out->num = 2;
        // The caller receives a pointer into the instance, not a copy. It ends with the instance,
        // and the next query of this kind writes to the same array.
        out->p_switching_position = s->switching;
        return 0;
    }
    // STM_GetValue passes only five kinds, so this branch is IRAC_GET_USE_HEAD. The answer points
    // into the core resource's own bytes, which callers must only read.
    default: {
        const ICMS_RESOURCE& r = *s->core;
        if (r.head_byte_num <= 0 || r.head_bytes.empty())
            return STM_ERR_NO_HEAD;
        auto* out = static_cast<IRACS_USE_HEAD*>(answer);
        out->num = static_cast<std::int32_t>(r.head_bytes.size());
        out->p_enable = const_cast<std::uint8_t*>(r.head_bytes.data());
        return 0;
    }
    }
}

} // namespace

std::int32_t STM_Constructor(StmInstance** out, IRACS_IDENTIFIER* identifier, IRACS_PRINTDATA_INFO* printData,
                             IRACS_OPTION* option, IRACS_VALUE* value, QXF_COMMON* table)
{
    *out = nullptr;
    if (!identifier || !printData || !option || !option->p_shift)
        return STM_ERR_NULL;
    const std::int32_t planes = printData->ink_num;
    if (printData->h_size <= 0 || printData->length <= 0 || planes < 1 || planes > kMaxPlanes ||
        option->correction != 0 || !value)
        return STM_ERR_JOB_VALUE;
    for (std::int32_t i = 0; i < planes; ++i) {
        if (option->p_shift[i] != 0)
            return STM_ERR_JOB_VALUE;
    }
    const bool logic = (option->instruction & IRAC_INSTRUCTION_LOGIC) != 0;
    // The unsigned cast refuses negative sources along with those above 4, since -1 becomes
    // 4294967295. Without the logic engine only source 0 is accepted.
    if (logic ? static_cast<std::uint32_t>(identifier->paper_source) > 4 : identifier->paper_source != 0)
        return STM_ERR_JOB_VALUE;
    if (!table)
        return STM_ERR_TABLE_NULL;
    if (!TableComplete(*table))
        return STM_ERR_TABLE_ENTRY;
    void* block = table->IRAC_QXF_malloc(sizeof(StmInstance));
    if (!block)
        return STM_ERR_MEMORY;
    // The instance lives in memory from the table's allocator, so STM_Destructor ends it by an
    // explicit destructor call and the table's free. Cleanup after a partial construction relies
    // on pointers not yet set being null.
    auto* s = new (block) StmInstance{};
    s->kind = IRAC_KIND_BAND;
    s->identifier = *identifier;
    s->printData = *printData;
    s->instruction = option->instruction;
    // The parts created below are given addresses inside the instance, such as that of this table
    // copy, so the instance must not be moved or copied elsewhere while they exist.
    s->table = *table;
    s->state = STM_JOB;
    s->option = *option;
    std::copy(option->p_shift, option->p_shift + planes, s->shift);
    // Points the stored option at the instance's own shift list, so the engine is not handed the
    // caller's array.
    s->option.p_shift = s->shift;
    // From here each step runs only while code is 0, and the order matters: the engine takes the
    // resource object, and the encoder takes the run-length part of str.
    std::int32_t code = StrResource::Create(&s->table, printData->h_size, &s->str);
    if (code == 0 && logic) {
        code = RSC_Constructor(&s->rsc, &s->identifier, &s->table, s->instruction);
        if (code == 0)
            code = RSC_GetICMResourceData(s->rsc, &s->core);
        if (code == 0)
            code = MLE_Constructor(&s->mle, &s->option, &s->table, s->rsc);
    }
    if (code == 0)
        code = QxcEncoder::CreateForStm(&s->table, s->str->GetRle(), &s->encoder);
    if (code == 0) {
        value->offarea_top = 0;
        value->offarea_bottom = 0;
        s->form = 1;
        const std::int32_t l = s->str->GetLineNum();
        s->colours = Alloc<std::uint8_t>(s->table, planes);
        if (!s->colours)
            code = STM_ERR_COLOUR_LIST;
        for (std::int32_t j = 0; code == 0 && j < planes; ++j) {
            s->starts[j] = Alloc<std::int32_t>(s->table, l);
            s->trails[j] = Alloc<std::int32_t>(s->table, l);
            if (!s->starts[j] || !s->trails[j])
                code = STM_ERR_PLANE_TABLES;
        }
        if (code == 0) {
            s->masks = Alloc<std::uint32_t>(s->table, l);
            if (!s->masks)
                code = STM_ERR_MASK_TABLE;
        }
    }
    if (code != 0) {
        // Frees whatever was built before the failure; *out is still null.
        STM_Destructor(s);
        return code;
    }
    *out = s;
    return 0;
}

void STM_Destructor(StmInstance* s)
{
    if (!s)
        return;
    // The table is copied out because the instance holding it is destroyed before the last free
    // call. Buffers never allocated are passed to free as null, so the table's free slot must
    // accept null.
    const QXF_COMMON table = s->table;
    QxcEncoder::Destroy(s->encoder);
    // A page still open in the engine is ended before the engine goes, and the engine goes before
    // the resource object it was built on.
    if (s->schedule)
        MLE_EndPage(s->mle);
    MLE_Destructor(s->mle);
    RSC_Destructor(s->rsc);
    StrResource::Destroy(s->str);
    for (int j = 0; j < kMaxPlanes; ++j) {
        table.IRAC_QXF_free(s->bands[j]);
        table.IRAC_QXF_free(s->starts[j]);
        table.IRAC_QXF_free(s->trails[j]);
    }
    table.IRAC_QXF_free(s->colours);
    table.IRAC_QXF_free(s->masks);
    table.IRAC_QXF_free(s->blank);
    s->~StmInstance();
    table.IRAC_QXF_free(s);
}

std::int32_t STM_StartPage(StmInstance* s, std::int32_t leftOffset, std::int8_t* inkCodes)
{
    if (s->state != STM_JOB)
        return Fail(s, STM_PAGE_ERROR, STM_ERR_PAGE_STATE);
    // The page counts as open before its arguments are checked, so a refusal below leaves the
    // instance in STM_PAGE_ERROR, not in STM_JOB.
    s->state = STM_PAGE;
    s->drawError = 0;
    if (leftOffset < 0 || !inkCodes || s->bitLength == 0)
        return Fail(s, STM_PAGE_ERROR, STM_ERR_PAGE_ARGUMENT);
    if (!s->pageBuffers) {
        if (std::int32_t code = AllocPageBuffers(s))
            return Fail(s, STM_PAGE_ERROR, code);
    }
    for (int j = 0; j < Planes(s); ++j)
        std::fill(s->bands[j], s->bands[j] + s->bandBytes, std::uint8_t{0});
    // Splits the left offset into an aligned origin, whole bytes and leftover bits. With 2 bits
    // per dot and pad 4, align is 16 dots and a byte holds 4; offset 23 gives r = 7, origin 16,
    // byteOffset 1 and bitShift 6.
    const std::int32_t align = s->pad * 8 / s->bitLength;
    const std::int32_t dotsPerByte = 8 / s->bitLength;
    const std::int32_t r = leftOffset % align;
    s->origin = leftOffset - r;
    s->byteOffset = r / dotsPerByte;
    s->bitShift = (r % dotsPerByte) * s->bitLength;
    if (s->str->GetInkCount() < Planes(s))
        return Fail(s, STM_PAGE_ERROR, STM_ERR_COLOUR);
    for (int j = 0; j < Planes(s); ++j) {
        const std::int32_t colour = s->str->ColourOf(static_cast<std::uint8_t>(inkCodes[j]));
        if (colour < 0)
            return Fail(s, STM_PAGE_ERROR, STM_ERR_COLOUR);
        s->colours[j] = static_cast<std::uint8_t>(colour);
    }
    s->linesTaken = 0;
    s->bandStart = 0;
    if (s->mle) {
        if (std::int32_t code = StartSchedule(s, inkCodes))
            return Fail(s, STM_PAGE_ERROR, code);
    }
    if (std::int32_t code =
            s->encoder->StartPageForStm(s->lineBytes + 1, static_cast<std::uint32_t>(Lines(s))))
        return Fail(s, STM_PAGE_ERROR, code);
    return 0;
}

std::int32_t STM_DrawRasterData(StmInstance* s, IRACS_RASTERDATA* rec)
{
    if (s->state != STM_PAGE)
        return Fail(s, STM_DRAW_ERROR, STM_ERR_DRAW_STATE);
    if (!rec)
        return Fail(s, STM_DRAW_ERROR, STM_ERR_RECORD_NULL);
    // A record must continue the page. One that starts above the lines already taken is refused,
    // not appended after them: appended, its lines would print lower on the page than they belong,
    // and every later line with them.
    if (!rec->p_buffers || rec->next_ink_offset < 0 || rec->v_size < 1 || rec->v_size > 2 ||
        rec->v_position < 0 || rec->v_position < s->linesTaken)
        return Fail(s, STM_DRAW_ERROR, STM_ERR_RECORD);
    for (int k = 0; k < rec->v_size; ++k) {
        if (!rec->p_buffers[k])
            return Fail(s, STM_DRAW_ERROR, STM_ERR_RECORD);
    }
    const std::int32_t l = Lines(s);
    while (s->linesTaken < rec->v_position) {
        // Whole blank bands emit nothing: step over them at once.
        if (s->linesTaken % l == 0 && rec->v_position - s->linesTaken >= l) {
            // With 32 lines per band, 32 lines taken and a record at 110, this jumps by 64 to 96,
            // and the 14 lines left are counted one by one. bandStart must move along, or the next
            // vertical move would go to the skipped band's position.
            s->linesTaken += (rec->v_position - s->linesTaken) / l * l;
            s->bandStart = s->linesTaken;
            continue;
        }
        // Mask entries are reused from band to band, so a skipped line has to be cleared or it
        // would print old ink.
        s->masks[s->linesTaken % l] = 0;
        if (std::int32_t code = CountLine(s))
            return Fail(s, STM_DRAW_ERROR, code);
    }
    for (int k = 0; k < rec->v_size; ++k) {
        const std::int32_t t = s->linesTaken % l;
        s->masks[t] = 0;
        // The planes of one line lie next_ink_offset bytes apart in its buffer: with an offset of
        // 100, plane 2 starts at byte 200.
        for (int j = 0; j < Planes(s); ++j)
            TakePlaneLine(s, j, t, rec->p_buffers[k] + static_cast<std::int64_t>(j) * rec->next_ink_offset);
        if (std::int32_t code = CountLine(s))
            return Fail(s, STM_DRAW_ERROR, code);
    }
    return 0;
}

std::int32_t STM_EndPage(StmInstance* s)
{
    // Runs whatever the state is, so a failed page closes its schedule too.
    if (s->schedule) {
        MLE_EndPage(s->mle);
        s->schedule = false;
    }
    if (s->state == STM_PAGE) {
        s->state = STM_JOB;
        // Full bands were sent as they filled, so only a remainder is sent here. An error in it
        // replaces the STM_JOB state just set.
        if (s->linesTaken % Lines(s) != 0) {
            if (std::int32_t code = EmitBand(s))
                return Fail(s, STM_PAGE_ERROR, code);
        }
        return 0;
    }
    if (s->state == STM_DRAW_ERROR) {
        // The page lost a band: its end reports that band's error, never success.
        s->state = STM_PAGE_ERROR;
        return s->drawError;
    }
    return Fail(s, STM_PAGE_ERROR, STM_ERR_END_STATE);
}

std::int32_t STM_GetValue(StmInstance* s, std::int32_t kind, void* answer)
{
    // The kind decides what answer points to, and the caller must pass a record of that type.
    switch (kind) {
    case IRAC_GET_LAYERS_INKCODE:
        return LayersInkCode(s, static_cast<IRACS_LAYERS_INKCODE*>(answer));
    case IRAC_GET_BRS_STARTJOB:
    case IRAC_GET_BRS_STARTPAGE:
    case IRAC_GET_MINIMUM_LENGTH:
    case IRAC_GET_SWITCHING_POSITION:
    case IRAC_GET_USE_HEAD:
        return ZeroMarginValue(s, kind, answer);
    default:
        return IRAC_ERR_GET_VALUE;
    }
}

std::int32_t STM_SetValue(StmInstance* s, std::int32_t kind, void* value)
{
    switch (kind) {
    case IRAC_SET_BITLEN: {
        // The bit length shapes the line layout and alignment, so it cannot change during a page.
        // STM_StartPage refuses to begin while it is 0.
        if (s->state != STM_JOB)
            return IRAC_ERR_SET_STATE;
        const std::int32_t bits = *static_cast<std::int32_t*>(value);
        if (bits != 1 && bits != 2)
            return STM_ERR_BIT_LENGTH;
        s->bitLength = bits;
        return 0;
    }
    case IRAC_SET_ESCI_FORM: {
        if (s->state != STM_JOB)
            return IRAC_ERR_SET_STATE;
        const std::uint8_t form = *static_cast<std::uint8_t*>(value);
        if (form > 1)
            return STM_ERR_FORM;
        s->form = static_cast<std::int8_t>(form);
        return 0;
    }
    case IRAC_SET_UNITRASTER: {
        if (s->state != STM_JOB && s->state != STM_PAGE)
            return IRAC_ERR_SET_STATE;
        const std::uint32_t unit = *static_cast<std::uint32_t*>(value);
        if (unit == 0)
            return IRAC_ERR_UNIT_RASTER;
        s->unitRaster = unit;
        return 0;
    }
    case IRAC_SET_LENGTH: {
        // The length can change only on an open page whose first band is not yet complete.
        if (s->state != STM_PAGE || s->linesTaken >= Lines(s))
            return IRAC_ERR_SET_STATE;
        const std::int32_t length = *static_cast<std::int32_t*>(value);
        if (s->mle) {
            std::int32_t minimum = 0;
            if (std::int32_t code = MLE_GetMinLength(s->mle, &minimum))
                return code;
            if (minimum > length)
                return IRAC_ERR_LENGTH;
            // The refusals above leave the page usable, but a failure while rebuilding the
            // schedule puts it in the draw error state, and STM_EndPage then reports it.
            if (std::int32_t code = MLE_ReCreateSchedulingTable(s->mle, length))
                return Fail(s, STM_DRAW_ERROR, code);
        }
        s->setLength = length;
        return 0;
    }
    default:
        return IRAC_ERR_SET_VALUE;
    }
}

} // namespace wl
