// Page set-up, write-backs, band split and module-call wrappers of the weave controller.
#include "Controller.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace wl {
namespace {

// Parameters named P_ are read from the host's table, while those named W_ are the targets written
// back into it.
enum : PARAM_ID {
    P_TONE_RESOURCE = 0x108,
    P_WEAVE_RESOURCE = 0x10A,
    P_UNIT = 0x200,
    P_TOP = 0x203,
    P_RES_X = 0x302,
    P_RES_Y = 0x303,
    P_FLAG_306 = 0x306,
    P_BANNER = 0x309,
    P_LAYERS = 0x317,
    P_HEADER_FORM = 0x32E,
    P_BITS = 0x620,
    P_BYTE_901 = 0x901,
    P_HEADER_BASE = 0x90E,
    W_BASE_X = 0x90F,
    W_BASE_Y = 0x910,
    W_914 = 0x914,
    W_915 = 0x915,
    W_917 = 0x917,
    W_UNIT = 0x919,
    W_UNIT_Y = 0x91A,
    W_UNIT_X = 0x91B,
    W_TOP = 0x91C,
    W_BOTTOM = 0x91D,
    W_PAPER_X = 0x91E,
    W_PAPER_Y = 0x91F,
    W_PRINT_Y = 0x920,
    W_BASE_UNIT = 0x923,
};

constexpr std::int32_t kDefaultHeaderBase = 14400;
constexpr std::int32_t kPackedThirdsUp = 0x403; // 720 over 540: 4/3
constexpr std::int32_t kPackedEighths = 0x803;  // 270 over 720

bool FitsInt32(std::int64_t v)
{
    return v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max();
}

// The parameter table seen through the callback, with every answer checked against its type and count.
class Params
{
public:
    explicit Params(const WL_INIT_PARAM_ST& p) : table_(p.m_getValueParam), func_(p.m_getValueFunc) {}

    // On a missing or mistyped parameter *out keeps its value, so a caller can preset a default,
    // as CheckJob does for the header base and StartJob for the header form.
    bool ReadInt(PARAM_ID id, std::int32_t* out) const
    {
        void* v = nullptr;
        if (Count(id, &v, IntKind) < 1)
            return false;
        std::memcpy(out, v, sizeof *out);
        return true;
    }
    bool ReadByte(PARAM_ID id, std::uint8_t* out) const
    {
        void* v = nullptr;
        if (Count(id, &v, ByteKind) < 1)
            return false;
        *out = *static_cast<const std::uint8_t*>(v);
        return true;
    }
    // A text that ends within its element count; null otherwise.
    const char* ReadText(PARAM_ID id) const
    {
        void* v = nullptr;
        const int n = Count(id, &v, ByteKind);
        if (n < 1 || !std::memchr(v, 0, static_cast<std::size_t>(n)))
            return nullptr;
        return static_cast<const char*>(v);
    }
    // int32 storage of at least minCount elements; null otherwise.
    std::int32_t* Writable(PARAM_ID id, int minCount) const
    {
        // The pointer leads into the host's own storage, so storing through it is the write-back
        // itself.
        void* v = nullptr;
        return Count(id, &v, IntKind) >= minCount ? static_cast<std::int32_t*>(v) : nullptr;
    }
    // The table holds the parameter, of whatever type.
    bool Present(PARAM_ID id) const
    {
        void* v = nullptr;
        return Count(id, &v, [](int, int) { return true; }) > 0;
    }

private:
    static bool IntKind(int type, int size) { return (type == 1 || type == -1) && size == 4; }
    static bool ByteKind(int type, int size)
    {
        return (type == 2 || type == -2 || type == -3 || type == -4) && size == 1;
    }

    // Returns the callback's element count, or 0 when there is no callback, no value or a type the
    // kind test rejects. The pointer is cleared beforehand, so a callback that leaves it untouched
    // counts as having no value.
    int Count(PARAM_ID id, void** value, bool (*kind)(int, int)) const
    {
        if (!func_)
            return 0;
        int size = 0;
        int type = 0;
        *value = nullptr;
        const int n = func_(table_, id, value, &size, &type);
        return n > 0 && *value && kind(type, size) ? n : 0;
    }

    void* table_;
    GET_VALUE_FUNC func_;
};

struct WriteBack
{
    PARAM_ID id;
    std::int32_t value;
};

} // namespace

// Values of one page, computed by CheckJob and used by StartJob, StartPage and Initialize. The
// jobStart entries are written only when a job starts, the everyPage entries on each page that
// passes the checks.
struct PageValues
{
    std::int32_t resX = 0, resY = 0, factor = 0, hSize = 0, unit = 0, top = 0, length = 0, leftMargin = 0;
    std::int32_t planes = 0, bits = 0;
    std::int32_t u = 0;
    WriteBack jobStart[4];
    WriteBack everyPage[8];
    bool hasBaseX = false, hasBaseY = false;
    std::int32_t baseX = 0, baseY = 0;
    bool banner = false;
};

// Finds the conversion factor from image resolution i to printer resolution p; 0 means the pair is
// refused. A whole multiple is stored less one: 1440 over 720 gives r = 20 and factor 1, equal
// resolutions give 0. A half, such as 720 over 1440, gives r = 5 and factor -1. The two packed
// pairs must be tested first: 270 over 720 would otherwise be refused with r = 3, and 720 over 540
// would pass as equal size with r = 13.
int CIRACModuleController::CalcHConv(std::int32_t* factor, std::uint32_t p, std::uint32_t i)
{
    if (p == 270 && i == 720) {
        *factor = kPackedEighths;
        return 1;
    }
    if (p == 720 && i == 540) {
        *factor = kPackedThirdsUp;
        return 1;
    }
    if (i == 0)
        return 0;
    const std::uint64_t r = std::uint64_t{p} * 10 / i;
    if (r == 5) {
        *factor = -1;
        return 1;
    }
    if (r < 10)
        return 0;
    *factor = static_cast<std::int32_t>(r / 10 - 1);
    return 1;
}

namespace {

// Printer dots of x image dots under the conversion factor (printer over image resolution).
std::int64_t ScaleWidth(std::int64_t x, std::int32_t factor, std::int32_t p, std::int32_t i)
{
    // The packed factors only select this branch; the ratio comes from the resolutions, so 800
    // dots at 720 become 300 at 270.
    if (factor == kPackedEighths || factor == kPackedThirdsUp)
        return x * p / i;
    // Halving rounds up so that an odd last dot keeps its place: 101 dots become 51.
    if (factor == -1)
        return (x + 1) / 2;
    return x * (std::int64_t{factor} + 1);
}

std::int64_t ScaleMargin(std::int64_t x, std::int32_t factor, std::int32_t p, std::int32_t i)
{
    // A halved margin rounds down, unlike a width: 101 becomes 50. Other factors scale both alike.
    return factor == -1 ? x / 2 : ScaleWidth(x, factor, p, i);
}

} // namespace

CIRACModuleController::CIRACModuleController()
{
    FillPlatformTable(table_);
}

CIRACModuleController::~CIRACModuleController()
{
    EndJob();
}

// Can be called repeatedly: once engine_ is null the engine call is skipped. StartJob, Terminate
// and the destructor all depend on that. The loaded resources stay for the next job.
void CIRACModuleController::EndJob()
{
    if (engine_)
        CallEndJob();
    engine_ = nullptr;
    jobRunning_ = false;
}

// Passes 0 through; any other engine code is logged with its module name and returned with
// WL_ERR_MODULE set in it, which tells it apart from this library's own codes.
std::int32_t CIRACModuleController::ConvertErrorCode(std::int32_t code)
{
    if (code == 0)
        return 0;
    char text[2048];
    std::snprintf(text, sizeof text, "WL : %s(%d)\n", IracModuleName(code), code);
    log_.DumpErrSTR(text);
    return code | WL_ERR_MODULE;
}

// Checks the page and computes all its values without writing to the host's table, so a refused
// page leaves the table as it was. *restart is set only on success and tells whether a value that
// defines the job differs from the remembered one.
std::int32_t CIRACModuleController::CheckJob(const WL_INIT_PARAM_ST& p, PageValues& v, bool* restart)
{
    const Params params(p);
    bool changed = false;
    // Stores the new value even when a change was already found, so job_ ends up describing this
    // page completely. Don't short-circuit these calls.
    auto note = [&](auto& remembered, auto value) {
        if (remembered != value)
            changed = true;
        remembered = value;
    };
    note(job_.unitNo, std::uint8_t{0});
    note(job_.paperSource, 0);
    if (!p.ht_image_info || !p.ht_base_info)
        return WL_ERR_CHECK;
    const tagQXRN_IMAGE_INFO& image = p.ht_image_info[0];
    if (!params.ReadInt(P_RES_X, &v.resX) || !params.ReadInt(P_RES_Y, &v.resY) || v.resX <= 0 || v.resY <= 0)
        return WL_ERR_CHECK;
    if (image.image_res_x <= 0 || image.image_res_y <= 0 || image.image_size_x < 0 || image.image_size_y < 0)
        return WL_ERR_CHECK;
    if (!CalcHConv(&v.factor, static_cast<std::uint32_t>(v.resX),
                   static_cast<std::uint32_t>(image.image_res_x)))
        return WL_ERR_CHECK;
    if (!params.ReadInt(P_BITS, &v.bits))
        return WL_ERR_CHECK;
    const std::int64_t width = ScaleWidth(image.image_size_x, v.factor, v.resX, image.image_res_x);
    // Bytes of one plane's line, rounded up to whole bytes: 1001 dots of 2 bits are 2002 bits,
    // hence 251 bytes. DoWarpLace later requires lines at least this wide.
    const std::int64_t hSize = (std::int64_t{v.bits} * width + 7) / 8;
    if (!FitsInt32(hSize))
        return WL_ERR_CHECK;
    v.hSize = static_cast<std::int32_t>(hSize);
    if (!params.ReadInt(P_UNIT, &v.unit) || !params.ReadInt(P_TOP, &v.top) || v.unit <= 0)
        return WL_ERR_CHECK;
    // The top margin is turned into image lines before scaling. With unit 720, top 360, an image
    // of 1000 lines at 360 and a printer at 720, this is 2 * (180 + 1000) = 2360 lines.
    const std::int64_t length = std::int64_t{v.resY / image.image_res_y} *
                                (std::int64_t{v.top} * image.image_res_y / v.unit + image.image_size_y);
    const std::int64_t margin = ScaleMargin(std::int64_t{p.leftMargin} * image.image_res_x / v.unit, v.factor,
                                            v.resX, image.image_res_x);
    std::int32_t layers = 0;
    if (!params.ReadInt(P_LAYERS, &layers))
        return WL_ERR_CHECK;
    // Each layer needs its own plane per ink, so 4 inks in 2 layers make 8 planes, the count a
    // band must bring to DoWarpLace.
    const std::int64_t planes = std::int64_t{p.inkNum} * layers;
    if (!FitsInt32(length) || !FitsInt32(margin) || !FitsInt32(planes))
        return WL_ERR_CHECK;
    v.length = static_cast<std::int32_t>(length);
    v.leftMargin = static_cast<std::int32_t>(margin);
    v.planes = static_cast<std::int32_t>(planes);
    note(job_.resX, v.resX);
    note(job_.resY, v.resY);
    note(job_.hSize, v.hSize);
    note(job_.length, v.length);
    note(job_.leftMargin, v.leftMargin);
    note(job_.planes, v.planes);
    note(job_.instruction, std::int32_t{IRAC_INSTRUCTION_BAND});
    note(job_.repeat, p.m_repeatModeFlg);

    // Write-back values, all computed before anything is written.
    v.u = (v.resX > 1440 || v.resY > 1440) ? std::max(v.resX, v.resY) : 2880;
    const std::int32_t yPrime = v.resY == 540 ? 5760 : v.resY;
    // These are divisors of the common unit v.u. At 720 by 720 with unit 720, v.u is 2880 and all
    // three are 4; at 5760 by 1440, v.u is 5760, so X gets 1 and Y gets 4.
    v.jobStart[0] = {W_UNIT, v.u / v.unit};
    v.jobStart[1] = {W_UNIT_Y, v.u / yPrime};
    v.jobStart[2] = {W_UNIT_X, v.u / v.resX};
    v.jobStart[3] = {W_BASE_UNIT, v.u};
    std::uint8_t byte901 = 0;
    std::int32_t flag306 = 0;
    if (!params.ReadByte(P_BYTE_901, &byte901) || !params.ReadInt(P_FLAG_306, &flag306))
        return WL_ERR_CHECK;
    const std::int64_t paperX = p.ht_base_info->paper_size_x;
    const std::int64_t paperY = p.ht_base_info->paper_size_y;
    // The top margin is taken off both ends for the printable height but once for the bottom edge:
    // paper 10000 with top 100 gives 9800 and 9900.
    const std::int64_t printY = paperY - 2 * std::int64_t{v.top};
    const std::int64_t bottom = paperY - v.top;
    if (!FitsInt32(printY) || !FitsInt32(bottom))
        return WL_ERR_CHECK;
    v.everyPage[0] = {W_917, byte901};
    // The flag is inverted: 0 is written as 1, any other value as 0.
    v.everyPage[1] = {W_914, flag306 == 0 ? 1 : 0};
    v.everyPage[2] = {W_915, 0};
    v.everyPage[3] = {W_PRINT_Y, static_cast<std::int32_t>(printY)};
    v.everyPage[4] = {W_TOP, v.top};
    v.everyPage[5] = {W_BOTTOM, static_cast<std::int32_t>(bottom)};
    v.everyPage[6] = {W_PAPER_X, static_cast<std::int32_t>(paperX)};
    v.everyPage[7] = {W_PAPER_Y, static_cast<std::int32_t>(paperY)};
    // The default stays when the host gives no base; at a resolution of 720 it yields 14400 / 720
    // = 20.
    std::int32_t base = kDefaultHeaderBase;
    params.ReadInt(P_HEADER_BASE, &base);
    v.baseX = base / v.resX;
    v.baseY = base / v.resY;
    // Every target must hold int32 storage for what is written into it.
    for (const WriteBack& w : v.jobStart)
        if (!params.Writable(w.id, 2))
            return WL_ERR_CHECK;
    for (const WriteBack& w : v.everyPage)
        if (!params.Writable(w.id, 2))
            return WL_ERR_CHECK;
    // These two targets are optional: an absent one is accepted and Initialize skips its write,
    // but one present without int32 storage refuses the page.
    for (PARAM_ID id : {W_BASE_X, W_BASE_Y})
        if (params.Present(id) && !params.Writable(id, 1))
            return WL_ERR_CHECK;
    std::int32_t banner = 0;
    v.banner = params.ReadInt(P_BANNER, &banner) && banner != 0;
    *restart = changed;
    return WL_OK;
}

std::int32_t CIRACModuleController::DecompressModelResource()
{
    // The unpacker gets the engine's size query and decompression as callbacks, so both still pass
    // through the wrappers that log and convert codes.
    return UnpackModelResource(
        *resources_,
        [this](const std::uint8_t* src, std::uint32_t size, std::uint32_t* out) {
            return CallGetResourceDataSize(src, size, out);
        },
        [this](const std::uint8_t* src, std::uint32_t size, std::uint8_t* dst, std::uint32_t dstSize) {
            return CallDecompressResource(src, size, dst, dstSize);
        },
        WL_ERR_MEMORY);
}

std::int32_t CIRACModuleController::StartJob(const WL_INIT_PARAM_ST& p, const PageValues& v)
{
    // The old job must end before anything is replaced, because table_ and rasterOut_ are about to
    // be changed for the new one.
    EndJob();
    const Params params(p);
    // Resources are loaded once per controller and reused by later jobs, so a different path given
    // on a later page has no effect. The weave path is preferred, the tone path the fallback.
    if (!resources_) {
        const char* path = params.ReadText(P_WEAVE_RESOURCE);
        if (!path)
            path = params.ReadText(P_TONE_RESOURCE);
        if (!path)
            return WL_ERR_PARAM;
        resources_.reset(new CIRACResourceData);
        if (std::int32_t code = resources_->Initialize(path))
            return code;
        if (std::int32_t code = DecompressModelResource())
            return code;
    }
    // table_ keeps the address of this member, so it has to outlive the call and can't be a local.
    // It is set at job start only: pages that continue the job go on using the output function and
    // context given here.
    rasterOut_ = {p.rasterOutParam, p.rasterOut};
    table_.sendDataContext = &rasterOut_;
    table_.resourceContext = resources_.get();
    table_.strResourceContext = resources_.get();
    // CheckJob has already verified that these targets hold two elements, so the pointers need no
    // null test.
    for (const WriteBack& w : v.jobStart) {
        std::int32_t* target = params.Writable(w.id, 2);
        target[0] = w.value;
        target[1] = 1;
    }
    IRACS_IDENTIFIER identifier{job_.unitNo, job_.paperSource};
    IRACS_PRINTDATA_INFO printData{v.hSize, v.length, static_cast<std::int16_t>(v.planes)};
    // The test uses the count before narrowing, since the 16-bit cast could turn a large value
    // into a valid one: 65537 would become 1.
    if (v.planes < 1 || v.planes > 32)
        printData.ink_num = 0; // refused by the engine with its own code
    IRACS_OPTION option{0, shift_, IRAC_INSTRUCTION_BAND};
    IRACS_VALUE value{0, 0};
    if (std::int32_t code = CallStartJob(&identifier, &printData, &option, &value))
        return code;
    // Set only after the engine accepted the job; until then Initialize would start a new one.
    jobRunning_ = true;
    std::uint8_t form = 0;
    params.ReadByte(P_HEADER_FORM, &form);
    return CallSetValue(IRAC_SET_ESCI_FORM, &form);
}

std::int32_t CIRACModuleController::StartPage(const WL_INIT_PARAM_ST& p, const PageValues& v)
{
    std::int32_t bits = v.bits;
    if (std::int32_t code = CallSetValue(IRAC_SET_BITLEN, &bits))
        return code;
    // At least one byte is requested because calloc may return null for zero, which would be
    // mistaken for lack of memory. The list is freed below whether or not the engine calls
    // succeed.
    auto* list = static_cast<std::int8_t*>(std::calloc(static_cast<std::size_t>(std::max(v.planes, 1)), 1));
    if (!list)
        return WL_ERR_MEMORY;
    IRACS_LAYERS_INKCODE codes{p.ht_base_info->out_group_info_num, p.inkNum, p.ht_inkCode,
                               static_cast<std::int16_t>(v.planes), list};
    if (!FitsInt32(v.planes) || v.planes > 0x7FFF)
        codes.in_layers_ink_num = 0;
    // The engine fills the list with the ink code of each plane, and StartPage then takes that
    // same list, so the two calls can't be swapped.
    std::int32_t code = CallGetValue(IRAC_GET_LAYERS_INKCODE, &codes);
    if (code == WL_OK)
        code = CallStartPage(0, list);
    std::free(list);
    return code;
}

std::int32_t CIRACModuleController::Initialize(WL_INIT_PARAM_ST* param)
{
    if (!param)
        return WL_ERR_PARAM;
    PageValues v;
    bool restart = false;
    if (std::int32_t code = CheckJob(*param, v, &restart))
        return code;
    bool started = false;
    // A running job carries on over pages while CheckJob finds no change; otherwise StartJob ends
    // it and begins another.
    if (!jobRunning_ || restart) {
        if (std::int32_t code = StartJob(*param, v))
            return code;
        started = true;
    }
    const Params params(*param);
    for (const WriteBack& w : v.everyPage) {
        std::int32_t* target = params.Writable(w.id, 2);
        target[0] = w.value;
        target[1] = 1;
    }
    if (std::int32_t* x = params.Writable(W_BASE_X, 1))
        *x = v.baseX;
    if (std::int32_t* y = params.Writable(W_BASE_Y, 1))
        *y = v.baseY;
    // In banner mode a page that continues the job adds no page start to the engine. The page that
    // started the job still needs one.
    if (v.banner && !started)
        return WL_OK;
    return StartPage(*param, v);
}

std::int32_t CIRACModuleController::DoWarpLace(WL_DO_PARAM_ST* band)
{
    if (!band)
        return WL_ERR_PARAM;
    // Only a band without data ends the page; one with data is drawn even if bPageEnd is 1.
    if (band->bPageEnd == 1 && !band->data)
        return CallEndPage();
    if (band->lineNum <= 0)
        return WL_OK;
    // The band must hold every plane of the job, each line at least a plane's line wide.
    if (!band->data || band->inkNum != job_.planes || band->inkNum <= 0 ||
        band->size / band->inkNum < job_.hSize)
        return WL_ERR_CHECK;
    // Keeps startLine + k within int32 in the loop below.
    if (std::int64_t{band->startLine} + band->lineNum > std::numeric_limits<std::int32_t>::max())
        return WL_ERR_CHECK;
    // Bytes from one line to the next within one ink: size 1000 for 4 inks gives 250. The other
    // inks are reached by the engine through inkOffset.
    const std::int64_t stride = band->size / band->inkNum;
    for (std::int32_t k = 0; k < band->lineNum;) {
        // Lines go to the engine in pairs, with a single one last if the count is odd: 5 lines are
        // sent as 2, 2 and 1. The second pointer is null for the single line.
        const std::int16_t n = band->lineNum - k >= 2 ? 2 : 1;
        std::uint8_t* lines[2] = {band->data + k * stride, n == 2 ? band->data + (k + 1) * stride : nullptr};
        IRACS_RASTERDATA raster{lines, band->inkOffset, n, band->startLine + k};
        if (std::int32_t code = CallDrawData(&raster))
            return code;
        k += n;
    }
    return WL_OK;
}

std::int32_t CIRACModuleController::MoveDown(std::int32_t lines, std::int32_t position)
{
    IRACS_RASTERDATA raster{nullptr, 0, static_cast<std::int16_t>(lines), position};
    // Null line pointers make this a draw call without data. An engine failure is logged by
    // CallDrawData, but the caller gets plain WL_ERR_CHECK instead of the module code.
    return CallDrawData(&raster) == WL_OK ? WL_OK : WL_ERR_CHECK;
}

std::int32_t CIRACModuleController::Terminate()
{
    EndJob();
    return WL_OK;
}

std::int32_t CIRACModuleController::CallStartJob(IRACS_IDENTIFIER* id, IRACS_PRINTDATA_INFO* pd,
                                                 IRACS_OPTION* opt, IRACS_VALUE* val)
{
    log_.TraceStartJob(id, pd, opt, val);
    // As in the other wrappers, the engine's raw code is traced before conversion. This call also
    // receives the address of engine_, the handle that the later calls use.
    const std::int32_t code = IRAC_StartJob(&engine_, id, pd, opt, val, &table_);
    log_.TraceResult(code);
    return ConvertErrorCode(code);
}

std::int32_t CIRACModuleController::CallStartPage(std::int32_t left, std::int8_t* codes)
{
    log_.TraceStartPage(left, codes);
    const std::int32_t code = IRAC_StartPage(engine_, left, codes);
    log_.TraceResult(code);
    return ConvertErrorCode(code);
}

std::int32_t CIRACModuleController::CallEndPage()
{
    log_.TraceEntry("[WL_EndPage]\n");
    const std::int32_t code = IRAC_EndPage(engine_);
    log_.TraceResult(code);
    return ConvertErrorCode(code);
}

std::int32_t CIRACModuleController::CallDrawData(IRACS_RASTERDATA* raster)
{
    log_.TraceDrawData(raster);
    const std::int32_t code = IRAC_DrawData(engine_, raster);
    log_.TraceResult(code);
    return ConvertErrorCode(code);
}

std::int32_t CIRACModuleController::CallGetValue(std::int32_t kind, void* answer)
{
    const std::int32_t code = IRAC_GetValue(engine_, kind, answer);
    // Traced after the call, unlike in CallSetValue, because the answer is filled in by the
    // engine.
    log_.TraceGetValue(kind, answer);
    log_.TraceResult(code);
    return ConvertErrorCode(code);
}

std::int32_t CIRACModuleController::CallSetValue(std::int32_t kind, void* value)
{
    log_.TraceSetValue(kind, value);
    const std::int32_t code = IRAC_SetValue(engine_, kind, value);
    log_.TraceResult(code);
    return ConvertErrorCode(code);
}

void CIRACModuleController::CallEndJob()
{
    log_.TraceEntry("[WL_EndJob]\n");
    IRAC_EndJob(engine_);
    log_.TraceReturn();
}

std::int32_t CIRACModuleController::CallGetResourceDataSize(const std::uint8_t* src, std::uint32_t size,
                                                            std::uint32_t* out)
{
    // *out is read here before the engine sets it, so the caller must have initialized it.
    log_.TraceGetResourceDataSize(src, size, *out);
    const std::int32_t code = IRAC_GetResourceDataSize(src, size, out);
    log_.TraceResult(code);
    return ConvertErrorCode(code);
}

std::int32_t CIRACModuleController::CallDecompressResource(const std::uint8_t* src, std::uint32_t srcSize,
                                                           std::uint8_t* dst, std::uint32_t dstSize)
{
    log_.TraceDecompress(src, srcSize, dst, dstSize);
    // Resources are unpacked before StartJob sets the context pointers in table_, so this
    // information can't depend on them.
    const IRACS_DECOMPRESS_INFO info = DecompressInfo(table_);
    const std::int32_t code = IRAC_DecompressResource(src, srcSize, dst, dstSize, nullptr, &info);
    log_.TraceResult(code);
    return ConvertErrorCode(code);
}

} // namespace wl
