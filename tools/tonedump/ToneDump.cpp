// Listing and extraction of tone resources through the provider and the engine's resource cache.
#include "ToneDump.h"

#include "htres/HTCallbacks.h"
#include "htres/HTResource.h"
#include "tdff/TdffData.h"
#include "tnk/TnkResource.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

namespace {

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

std::string Hex(int64_t code)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, code < 0 ? "%lld" : "0x%llx", static_cast<long long>(code));
    return buf;
}

// The engine's memory manager for one run.
struct Engine {
    _MemoryManageInfo* mem = TNKCreateMemMgr(TNK_Calloc, TNK_Free);
    ~Engine() { TNKDeleteMemMgr(mem); }
};

const char* FormOf(const uint8_t* bytes, uint32_t size)
{
    if (size >= 8 && std::memcmp(bytes, TNK_SIG_LUT_BLOB, 8) == 0)
        return "lut-blob";
    if (size >= 8 && std::memcmp(bytes, TNK_SIG_COMPRESSED, 8) == 0)
        return "compressed";
    return "plain";
}

} // namespace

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
            haveNumber = true;
        } else {
            *error = std::string("unknown option ") + argv[i];
            return false;
        }
    }
    if (args->folder.empty() != !haveNumber) {
        *error = "--folder and --number go together";
        return false;
    }
    if (i >= argc || argc - i > 2) {
        *error = "usage: tonedump [--folder DIR --number N] FILE [ID]";
        return false;
    }
    args->file = argv[i];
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
    int32_t rc = ctrl.Initialize(custom ? args.number : 0, args.file.c_str(), custom ? args.folder.c_str() : nullptr);
    if (rc != HTRES_OK) {
        *error = "the resource provider cannot be set up (" + Hex(rc) + ")";
        return 1;
    }
    // Ids of the file, and those an override file replaces.
    std::set<int32_t> ids;
    {
        CTdffData doc;
        TDFF_ERR_CODE trc = doc.Load(args.file.c_str(), 0);
        const int32_t dir[] = {HTRES_DIR_RESOURCES, -1};
        uint32_t n = 0;
        if (trc == TDFF_ERR_SUCCESS)
            trc = doc.GetEntryCount(dir, &n, nullptr);
        for (uint32_t k = 0; trc == TDFF_ERR_SUCCESS && k < n; ++k) {
            int32_t tag;
            uint32_t type, count;
            trc = doc.EnumTag(dir, static_cast<int32_t>(k), &tag, &type, &count, nullptr);
            ids.insert(tag);
        }
        if (trc != TDFF_ERR_SUCCESS) {
            *error = args.file + ": not a tone resource file (TDFF " + Hex(trc) + " " + TdffErrorName(trc) + ")";
            return 1;
        }
    }
    std::set<int32_t> replaced;
    if (custom && args.number > HTRES_CUSTOM_MEDIA_FIRST) {
        auto* add = static_cast<CHTResourceAddMedia*>(ctrl.Active());
        CTdffData doc;
        const int32_t dir[] = {HTRES_DIR_RESOURCES, -1};
        uint32_t n = 0;
        if (doc.Load(add->Info().GetAddMediaRosourcePath(), 0) == TDFF_ERR_SUCCESS &&
            doc.GetEntryCount(dir, &n, nullptr) == TDFF_ERR_SUCCESS)
            for (uint32_t k = 0; k < n; ++k) {
                int32_t tag;
                uint32_t type, count;
                if (doc.EnumTag(dir, static_cast<int32_t>(k), &tag, &type, &count, nullptr) == TDFF_ERR_SUCCESS) {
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
        uint32_t size = 0;
        uint8_t* raw = ctrl.GetResource(HTRES_DIR_RESOURCES, id, &size);
        if (!raw)
            return "resource " + std::to_string(id) + " cannot be read (" + Hex(HTRES_ERR_RESOURCE) + ")";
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
        out->assign(reinterpret_cast<const char*>(bytes), size);
        return 0;
    }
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
        if (!TNKGetResource(res, id, 0, &size)) {
            *error = failure(id);
            return 1;
        }
        listing += std::to_string(id) + "\t" + std::to_string(stored) + "\t" + std::to_string(size) + "\t" + form +
                   (replaced.count(id) ? "\toverride" : "") + "\n";
    }
    *out = listing;
    return 0;
}
