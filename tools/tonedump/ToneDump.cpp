// Listing and extraction of tone resources through the provider and the engine's resource cache.
#include "ToneDump.h"

#include "htres/HTCallbacks.h"
#include "htres/HTResource.h"
#include "tdff/TdffData.h"
#include "tnk/TnkDevice.h"
#include "tnk/TnkHtData.h"
#include "tnk/TnkLutMctp.h"
#include "tnk/TnkResource.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

namespace {

// Turns a command line into one of four results: a listing of resources, the bytes of one
// resource, a job's halftone data as JSON, or a device image of that job. ParseToneDumpArgs fills
// the ToneDumpArgs that RunToneDump then acts on. RunToneDump sets up the resource controller
// first, because the job paths, the listing and the single read fetch resources through callbacks
// bound to it. Job requests branch off to RunDevice or RunJob; the rest goes through the engine's
// resource cache. Failures come back as a message and a nonzero result.
bool Number(const char* text, int32_t* value)
{
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(text, &end, 10);
    if (!*text || *end || errno || v < INT32_MIN || v > INT32_MAX)
        return false;
    *value = static_cast<int32_t>(v);
    return true;
}

// Negative codes print in decimal and the others in hex, so -200 stays "-200" while 201326592
// becomes "0xc000000". The parameter is 64 bits wide so that signed and unsigned 32-bit codes both
// keep their value.
std::string Hex(int64_t code)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, code < 0 ? "%lld" : "0x%llx", static_cast<long long>(code));
    return buf;
}

// The engine's memory manager for one run.
struct Engine
{
    // Objects created from this manager must be finished with before the Engine goes out of scope,
    // so declare the Engine ahead of them.
    _MemoryManageInfo* mem = TNKCreateMemMgr(TNK_Calloc, TNK_Free);
    ~Engine() { TNKDeleteMemMgr(mem); }
};

// Classifies the bytes as stored, before unpacking. The size is tested before each compare because
// memcmp reads 8 bytes; a shorter resource falls through to "plain".
const char* FormOf(const uint8_t* bytes, uint32_t size)
{
    if (size >= 8 && std::memcmp(bytes, TNK_SIG_LUT_BLOB, 8) == 0)
        return "lut-blob";
    if (size >= 8 && std::memcmp(bytes, TNK_SIG_COMPRESSED, 8) == 0)
        return "compressed";
    return "plain";
}

// Nine comma-separated numbers.
bool JobSpec(const char* text, int* out)
{
    // Numbers land in out as they are parsed, so a failure part way leaves the earlier entries
    // overwritten.
    std::string spec(text);
    size_t start = 0;
    for (int k = 0; k < 9; ++k) {
        // The ninth number, k == 8, must be the one with no comma after it. "1,2,3" fails at k ==
        // 2 because the commas run out early, and a tenth number fails at k == 8 because a comma
        // is still found.
        size_t end = spec.find(',', start);
        if ((end == std::string::npos) != (k == 8))
            return false;
        int32_t v;
        if (!Number(spec.substr(start, end == std::string::npos ? std::string::npos : end - start).c_str(),
                    &v))
            return false;
        out[k] = v;
        // After the last number end is npos and this wraps to 0, which does no harm as the loop is
        // over.
        start = end + 1;
    }
    return true;
}

// Formats n values as a JSON array without spaces, so {16, 8} gives "[16,8]". With n of 0 the
// result is "[]" and v is not read.
template <typename T> std::string Ints(const T* v, int n)
{
    std::string s = "[";
    for (int i = 0; i < n; ++i)
        s += (i ? "," : "") + std::to_string(v[i]);
    return s + "]";
}

// Describes one LUT in one of two shapes, depending on which record the engine reports behind slc.
// A null LUT becomes the JSON word null, which keeps the surrounding array valid.
std::string LutJson(const _PXCL2LutSlcInfo* slc, bool nodes)
{
    if (!slc)
        return "null";
    std::string s = "{\"type\":" + std::to_string(slc->type);
    // A non-null MCTP record ends the object here with grid * ink_num table entries, so the nodes
    // flag has no effect on this kind.
    if (const auto* m = static_cast<const _PXCL2LutMCTPDataInfo*>(TNKGetPXCL2LutMCTP(slc)))
        return s + ",\"grid\":" + std::to_string(m->grid) +
               ",\"table\":" + Ints(m->table, m->grid * m->ink_num) + "}";
    const _PXCL2LutColorDataInfo* c = static_cast<const _PXCL2LutColorDataInfo*>(slc->record);
    // The encode table has 257 entries, one more than the other two; the counts are fixed here and
    // not read from the record.
    s += ",\"grid\":" + std::to_string(c->grid) + ",\"pre\":" + Ints(c->pre_table, 256) +
         ",\"decode\":" + Ints(c->dec_table, 256) + ",\"encode\":" + Ints(c->enc_table, 257);
    if (nodes && c->nodes) {
        // The node count is grid to the power of dim, times the 32-bit words per node. With grid
        // 64, three dimensions and one word per node that is 262144 words, or 2097152 hex digits.
        // The product is kept in size_t because four-dimensional tables grow quickly.
        size_t words = static_cast<size_t>(TNKGetLutUnitSizeU32(c->ink_num));
        for (int k = 0; k < c->dim; ++k)
            words *= static_cast<size_t>(c->grid);
        std::string hex;
        hex.reserve(words * 8);
        static const char kDigits[] = "0123456789abcdef";
        for (size_t w = 0; w < words; ++w)
            for (int b = 0; b < 4; ++b) {
                // Bytes are taken from the low end of the word by shifting, so 0x04030201 prints
                // as "01020304" whatever the byte order of the host.
                unsigned byte = (c->nodes[w] >> (8 * b)) & 0xFF;
                hex += kDigits[byte >> 4];
                hex += kDigits[byte & 15];
            }
        s += ",\"nodes\":\"" + hex + "\"";
    }
    return s + "}";
}

// Writes one object per output colour with its dot weights and a table of rates, one row per
// gradation. The colour's position o is translated to an ink code first, since the rate table is
// fetched by code and not by position.
std::string SmlJson(const _PXCL2SmlDataMgrInfo* m, const _ColorManageInfo* cm)
{
    const _PXCL2SmlDataInfo* sml = TNKGetSDMOrgSmlTable(m);
    if (!sml)
        return "null";
    std::string s = "[";
    for (int o = 0; o < sml->color_num; ++o) {
        const auto& c = sml->color[o];
        const int code = TNKGetOutputColorCode(cm, o);
        // One flat block of grad_num rows of dot_num rates; row l starts at l * dot_num, which is
        // how the loop below slices it.
        std::vector<int> rates(static_cast<size_t>(c.grad_num) * c.dot_num);
        // A single colour that cannot be read turns the whole result into null and discards the
        // colours already written.
        if (TNKGetSDMSmlTable(rates.data(), m, code) != 0)
            return "null";
        s += std::string(o ? "," : "") + "{\"code\":" + std::to_string(code) +
             ",\"g\":" + std::to_string(c.grad_num) + ",\"d\":" + std::to_string(c.dot_num) +
             ",\"weights\":" + Ints(c.weight, c.dot_num) + ",\"rates\":[";
        for (int l = 0; l < c.grad_num; ++l)
            s += (l ? "," : "") + Ints(rates.data() + static_cast<size_t>(l) * c.dot_num, c.dot_num);
        s += "]}";
    }
    return s + "]";
}

// Nests the output as areas, then output colours, then one matrix object. The array positions
// carry the area and colour numbers, so a gap has to be filled and not skipped.
std::string DitherJson(const _PXCL2DthDataMgrInfo* m, const _ColorManageInfo* cm)
{
    if (!m)
        return "null";
    std::string s = "[";
    for (int a = 0; a < TNKGetPXCL2DthAreaNum(m); ++a) {
        s += a ? ",[" : "[";
        for (int o = 0; o < TNKGetOutputColorNum(cm); ++o) {
            const _PXCL2DthDataSingleInfo* d = TNKGetPXCL2DthDataMgrDthSingleInfo(m, a, o);
            const int* off = TNKGetPXCL2DthDataMgrDthOffSingleInfo(m, a, o);
            if (o)
                s += ",";
            // Both the matrix and its offset pair are needed; if either is missing the slot holds
            // null, and later colours keep their index.
            if (!d || !off) {
                s += "null";
                continue;
            }
            // Values are read one at a time through the engine's accessor, which spares this code
            // from knowing how the matrix stores them.
            std::vector<int> values(static_cast<size_t>(d->count));
            for (int i = 0; i < d->count; ++i)
                values[i] = TNKGetPXCL2DthValue(d, i);
            const int shift[2] = {d->shift_h, d->shift_v};
            s += "{\"w\":" + std::to_string(d->width) + ",\"h\":" + std::to_string(d->height) +
                 ",\"row\":" + std::to_string(d->row) + ",\"shift\":" + Ints(shift, 2) +
                 ",\"offset\":" + Ints(off, 2) + ",\"values\":" + Ints(values.data(), d->count) + "}";
        }
        s += "]";
    }
    return s + "]";
}

// The RH record's shape as JSON.
std::string RhJson(const _TnkRHData* rh)
{
    const _TnkRHHeader& h = rh->header;
    const _TnkRHDescriptor& d = rh->descriptor;
    // Copied into int arrays so that Ints prints them as numbers. The copies hold TNK_RH_INKS
    // entries and only the first ink_num are printed, so ink_num must not exceed that size.
    int codes[TNK_RH_INKS], lutCodes[TNK_RH_INKS];
    for (int i = 0; i < TNK_RH_INKS; ++i)
        codes[i] = d.output_codes[i], lutCodes[i] = d.lut_codes[i];
    const int dg[2] = {d.dg0, d.dg255};
    // The bracket opened here is closed in the return statement, just before the size.
    std::string matrices = "[";
    for (int k = 0; k < h.matrix_num; ++k) {
        const int m[3] = {h.matrix_w[k], h.matrix_h[k], h.matrix_shift_h[k]};
        matrices += (k ? "," : "") + Ints(m, 3);
    }
    return "{\"P\":" + std::to_string(h.ink_num) + ",\"grid\":" + std::to_string(h.grid_num) +
           ",\"sets\":" + std::to_string(h.lut_set_num) + ",\"codes\":" + Ints(codes, h.ink_num) +
           ",\"lut_codes\":" + Ints(lutCodes, h.ink_num) + ",\"dg\":" + Ints(dg, 2) +
           ",\"dim\":" + std::to_string(d.lut_dim) + ",\"matrices\":" + matrices +
           "],\"size\":" + std::to_string(rh->size) + "}\n";
}

// The device image of a job: a job start through the engine interface with create mode 3 (chunk
// image) or 5 (RH record); a refused image fails with the job start's result and detail.
int RunDevice(const ToneDumpArgs& args, const _TNK_CALLBACK_FUNC& cb, std::string* out, std::string* error)
{
    const int* j = args.job;
    // The first eight job numbers fill the halftone record in the order they were given; the
    // ninth, j[8], is the input and goes into the image record below.
    const _TNK_HALFTONE_INFO ht{j[0], j[1], j[2], j[3], j[4], j[5], j[6], j[7], 0, 1, 1};
    // Input 4 means four channels; every other input value is passed on with three.
    const _TNK_IMAGE_INFO image{j[8], 1, j[8] == 4 ? 4 : 3, 0, 64};
    const bool slut = args.device == "slut";
    // Clears the error detail left by earlier work, so the detail reported below belongs to this
    // job.
    TNKSetErrorInfo(0);
    TNK_HANDLE h = nullptr;
    int result =
        TNK_CreateInstanceEx(&h, &image, &ht, nullptr, &cb,
                             TNK_CREATE_HALFTONE | (slut ? TNK_CREATE_DEVICE_RES : TNK_CREATE_DEVICE_DATA));
    if (result == 0)
        result = TNK_StartJob(h);
    if (result == 0) {
        if (slut) {
            // The image is reached through the handle, so it is copied into out before the
            // instance is deleted.
            const _TnkDeviceImage* bytes = TNKGetDeviceResImageForTest(h);
            out->assign(reinterpret_cast<const char*>(bytes->data), bytes->length);
        } else {
            *out = RhJson(TNKGetDeviceDataImageForTest(h));
        }
    } else {
        // Must be read before the reset below, which would turn the reported detail into 0.
        const int detail = TNKGetErrorInfo(nullptr);
        *error = "the " + args.device + " image cannot be built (result " + std::to_string(result) +
                 ", detail " + std::to_string(detail) + ")";
    }
    TNKSetErrorInfo(0);
    // Reached on success and on failure alike, so a job that was created but refused at its start
    // is released too.
    TNK_DeleteInstance(h);
    return result == 0 ? 0 : 1;
}

// The job's halftone data as a job start builds it: read controller, colour manager, resources, set.
int RunJob(const ToneDumpArgs& args, const _TNK_CALLBACK_FUNC& cb, std::string* out, std::string* error)
{
    const int* j = args.job;
    const _TNK_HALFTONE_INFO ht{j[0], j[1], j[2], j[3], j[4], j[5], j[6], j[7], 0, 1, 1};
    _TNK_OPTION_INFO option;
    // The defaults have to be in place before the set-value parameters are initialised from them
    // and before the print mode is looked up with them.
    TNKSetDefaultOption(&option);
    _SET_VALUE_PARAM_INFO values;
    TNKInitSetValueParam(&values, &option);
    const char* marker = "DUTY_FACTOR_MODE";
    Engine engine;
    TNKSetErrorInfo(0);
    int result = 0;
    _ResourceReadInfo* rc = TNKCreateResReadController(&cb, engine.mem);
    _ColorManageInfo* cm = nullptr;
    _PXCL2DataInfo* set = nullptr;
    _TnkHtRequest req;
    // Each step runs only if the ones before it succeeded, and it uses their results: the print
    // mode is found before the black ink code is asked for, the colour manager needs that code,
    // and reading the resources needs the colour manager. The result number tells the stages
    // apart: 20205 up to the resources, 20206 for the request, 20207 for the data set.
    if (!rc || TNKFindPrintMode(rc, &ht, &option) != 0 || TNKGetBlackInkCode(rc) == -1)
        result = 20205;
    else if (!(cm = TNKCreateClrMgr(ht.output_type, ht.bit_per_color, TNKGetBlackInkCode(rc), engine.mem))) {
        // This step sets its own detail, which the message below then reports.
        TNKSetErrorInfo(9012);
        result = 20205;
    } else if (TNKReadAllResource(rc, cm) != 0)
        result = 20205;
    else if (TNKGetHtRequest(j[8], ht.intent_type, &req) != 0)
        result = 20206;
    else if (!(set = TNKCreatePXCL2Data(rc, &req, &ht, &option, &values, &cb, cm, engine.mem, marker)))
        result = 20207;
    if (result) {
        // Saved first, because the next line clears it.
        const int detail = TNKGetErrorInfo(nullptr);
        TNKSetErrorInfo(0);
        // The controller itself may be what failed, in which case there is nothing to delete.
        if (rc)
            TNKDeleteResReadController(rc);
        *error = "the job's data cannot be built (result " + std::to_string(result) + ", detail " +
                 std::to_string(detail) + ")";
        return 1;
    }
    const int intents = TNKGetIntentNum(rc);
    std::string lut = "[", sml = "[", dither = "[";
    // The three arrays grow together, one element per intent, so the same index in lut, sml and
    // dither refers to the same intent.
    for (int i = 0; i < intents; ++i) {
        const char* sep = i ? "," : "";
        lut += sep + LutJson(set->lut[i], args.nodes);
        sml += sep + SmlJson(TNKGetSmlDataMgr(set, i, 0), cm);
        dither += sep + DitherJson(TNKGetDthDataMgr(set, i), cm);
    }
    *out = "{\"lut\":" + lut + "],\"sml\":" + sml + "],\"dither\":" + dither + "]}\n";
    // The JSON text is complete by now, and both objects go before engine's destructor deletes the
    // memory manager they were built with.
    TNKDeletePXCL2Data(set, engine.mem);
    TNKDeleteResReadController(rc);
    return 0;
}

} // namespace

// Reads options up to the first argument that does not start with "--", takes that one as the
// file, then accepts either a job with its own switches or a single resource id. Because of this
// order --folder and --number must come before the file.
bool ParseToneDumpArgs(int argc, char** argv, ToneDumpArgs* args, std::string* error)
{
    int i = 1;
    bool haveNumber = false;
    for (; i < argc && std::strncmp(argv[i], "--", 2) == 0; ++i) {
        if (i + 1 >= argc) {
            *error = std::string(argv[i]) + " needs a value";
            return false;
        }
        if (std::strcmp(argv[i], "--folder") == 0) {
            args->folder = argv[++i];
        } else if (std::strcmp(argv[i], "--number") == 0) {
            if (!Number(argv[++i], &args->number)) {
                *error = "--number needs a resource number";
                return false;
            }
            // A separate flag is needed because 0 is both the default number and one the user may
            // give.
            haveNumber = true;
        } else {
            *error = std::string("unknown option ") + argv[i];
            return false;
        }
    }
    // True when exactly one of the two was given. With a folder and no number it compares false
    // with true and refuses; an empty folder string counts as no folder.
    if (args->folder.empty() != !haveNumber) {
        *error = "--folder and --number go together";
        return false;
    }
    const char* usage =
        "usage: tonedump [--folder DIR --number N] FILE [ID | --job OT,MEDIA,INTENT,SUB,HT,H,V,BITS,INPUT "
        "[--nodes | --device slut|rh]]";
    if (i >= argc) {
        *error = usage;
        return false;
    }
    args->file = argv[i];
    if (i + 1 < argc && std::strcmp(argv[i + 1], "--job") == 0) {
        if (i + 2 >= argc || !JobSpec(argv[i + 2], args->job)) {
            *error = "--job needs nine numbers: OT,MEDIA,INTENT,SUB,HT,H,V,BITS,INPUT";
            return false;
        }
        args->haveJob = true;
        // Starts after the job numbers at i + 2. A --device without a following slut or rh fails
        // its condition and ends in the usage message, like an unknown word.
        for (int k = i + 3; k < argc; ++k) {
            if (std::strcmp(argv[k], "--nodes") == 0) {
                args->nodes = true;
            } else if (std::strcmp(argv[k], "--device") == 0 && k + 1 < argc &&
                       (std::strcmp(argv[k + 1], "slut") == 0 || std::strcmp(argv[k + 1], "rh") == 0)) {
                args->device = argv[++k];
            } else {
                *error = usage;
                return false;
            }
        }
        // Checked after the loop so that the order of the two switches does not matter.
        if (args->nodes && !args->device.empty()) {
            *error = "--nodes and --device do not go together";
            return false;
        }
        return true;
    }
    // The file and at most one id may remain, so argc - i is 1 or 2 from here on.
    if (argc - i > 2) {
        *error = usage;
        return false;
    }
    if (argc - i == 2) {
        if (!Number(argv[i + 1], &args->id)) {
            *error = "the resource id must be a number";
            return false;
        }
        args->haveId = true;
    }
    return true;
}

int RunToneDump(const ToneDumpArgs& args, std::string* out, std::string* error)
{
    CHTResourceController ctrl;
    const bool custom = !args.folder.empty();
    // Without a folder the controller gets number 0 and a null folder, whatever args.number holds.
    int32_t rc =
        ctrl.Initialize(custom ? args.number : 0, args.file.c_str(), custom ? args.folder.c_str() : nullptr);
    if (rc != HTRES_OK) {
        *error = "the resource provider cannot be set up (" + Hex(rc) + ")";
        return 1;
    }
    if (args.haveJob && !args.device.empty())
        return RunDevice(args, HTMakeCallbackTable(&ctrl), out, error);
    if (args.haveJob)
        return RunJob(args, HTMakeCallbackTable(&ctrl), out, error);
    // Ids of the file, and those an override file replaces.
    std::set<int32_t> ids;
    {
        CTdffData doc;
        TDFF_ERR_CODE trc = doc.Load(args.file.c_str(), 0);
        const int32_t dir[] = {HTRES_DIR_RESOURCES, -1};
        uint32_t n = 0;
        // trc carries the first failure through loading, counting and enumeration, so one check
        // after the loop covers all three.
        if (trc == TDFF_ERR_SUCCESS)
            trc = doc.GetEntryCount(dir, &n, nullptr);
        for (uint32_t k = 0; trc == TDFF_ERR_SUCCESS && k < n; ++k) {
            int32_t tag;
            uint32_t type, count;
            trc = doc.EnumTag(dir, static_cast<int32_t>(k), &tag, &type, &count, nullptr);
            ids.insert(tag);
        }
        if (trc != TDFF_ERR_SUCCESS) {
            *error =
                args.file + ": not a tone resource file (TDFF " + Hex(trc) + " " + TdffErrorName(trc) + ")";
            return 1;
        }
    }
    std::set<int32_t> replaced;
    if (custom && args.number > HTRES_CUSTOM_MEDIA_FIRST) {
        // The cast is unchecked and relies on the number test above matching the kind of resource
        // object the controller made active.
        auto* add = static_cast<CHTResourceAddMedia*>(ctrl.Active());
        CTdffData doc;
        const int32_t dir[] = {HTRES_DIR_RESOURCES, -1};
        uint32_t n = 0;
        if (doc.Load(add->Info().GetAddMediaRosourcePath(), 0) == TDFF_ERR_SUCCESS &&
            doc.GetEntryCount(dir, &n, nullptr) == TDFF_ERR_SUCCESS)
            for (uint32_t k = 0; k < n; ++k) {
                int32_t tag;
                uint32_t type, count;
                if (doc.EnumTag(dir, static_cast<int32_t>(k), &tag, &type, &count, nullptr) ==
                    TDFF_ERR_SUCCESS) {
                    // Added to both sets: an id found only in the override file is still listed,
                    // and it is marked as an override too.
                    ids.insert(tag);
                    replaced.insert(tag);
                }
            }
    }

    _TNK_CALLBACK_FUNC cb = HTMakeCallbackTable(&ctrl);
    Engine engine;
    _ResMgrInfo* res = TNKCreateResMgr(cb.getres_func, cb.freeres_func, cb.user, cb.memcpy_func, engine.mem);
    if (!res) {
        *error = "out of memory";
        return 1;
    }
    // Why a resource could not be read: missing in the file, or the engine's unpacking code.
    auto failure = [&](int32_t id) {
        // TNKGetResource reports failure only as a null pointer, so the resource is fetched and
        // unpacked again here to obtain a code for the message.
        uint32_t size = 0;
        uint8_t* raw = ctrl.GetResource(HTRES_DIR_RESOURCES, id, &size);
        if (!raw)
            return "resource " + std::to_string(id) + " cannot be read (" + Hex(HTRES_ERR_RESOURCE) + ")";
        // A memory manager of its own keeps this second attempt apart from the cache; deleting it
        // below ends the use of state and unpacked.
        _MemoryManageInfo* mem = TNKCreateMemMgr(TNK_Calloc, TNK_Free);
        DecompCommonInfo* state = nullptr;
        const uint8_t* unpacked = nullptr;
        uint32_t unpackedSize = 0;
        int code = TNKDeCompNew(&state, mem);
        if (code == 0)
            code = TNKDeComp(state, raw, size, &unpacked, &unpackedSize, mem);
        TNKDeleteMemMgr(mem);
        ctrl.ReleaseResource(raw);
        return "resource " + std::to_string(id) + " is damaged (" + Hex(code) + ")";
    };

    if (args.haveId) {
        uint32_t size = 0;
        const uint8_t* bytes = TNKGetResource(res, args.id, 0, &size);
        if (!bytes) {
            *error = failure(args.id);
            return 1;
        }
        // Copies the bytes out, as engine and its memory manager end with this function.
        out->assign(reinterpret_cast<const char*>(bytes), size);
        return 0;
    }
    // Built in a local string and handed over only at the end, so a resource that fails half way
    // leaves out untouched.
    std::string listing = "id\tstored\tunpacked\tform\n";
    for (int32_t id : ids) {
        uint32_t stored = 0;
        uint8_t* raw = ctrl.GetResource(HTRES_DIR_RESOURCES, id, &stored);
        if (!raw) {
            *error = failure(id);
            return 1;
        }
        std::string form = FormOf(raw, stored);
        ctrl.ReleaseResource(raw);
        uint32_t size = 0;
        // The first read gave the stored size and form; this one goes through the engine to get
        // the unpacked size and proves that the resource can be unpacked.
        if (!TNKGetResource(res, id, 0, &size)) {
            *error = failure(id);
            return 1;
        }
        listing += std::to_string(id) + "\t" + std::to_string(stored) + "\t" + std::to_string(size) + "\t" +
                   form + (replaced.count(id) ? "\toverride" : "") + "\n";
    }
    *out = listing;
    return 0;
}
