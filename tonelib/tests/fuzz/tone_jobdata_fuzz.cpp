// Fuzz target: the sample model's job data built with one LUT, SML or dither resource replaced by the
// input. Byte 0 picks the resource, byte 1 the print mode and intent; the set builds or is refused,
// never reading outside its resources.
#include "FuzzSample.h"
#include "htres/HTCallbacks.h"
#include "htres/HTResource.h"
#include "tnk/TnkHtData.h"
#include "tnk/TnkLutColor.h"

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// The callback user data for one run: requests for id are answered from data, all others go on to
// ctrl. It only points at the fuzz input, so it must not outlive the run.
struct Source
{
    CHTResourceController* ctrl;
    int32_t id;
    const uint8_t* data;
    uint32_t size;
    std::set<void*> copies; // handed out in place of resource id
};

// Each request for the replaced id gets its own exact-size heap copy, recorded so that Release can
// tell it from the sample's blocks. An empty resource still gets one byte, because null means
// failure here.
void* Get(void* user, uint32_t* size, int32_t id, int32_t kind)
{
    auto* s = static_cast<Source*>(user);
    if (id != s->id)
        return tonefuzz::Unpacked::Get(s->ctrl, size, id, kind);
    void* copy = std::malloc(s->size ? s->size : 1);
    if (!copy)
        return nullptr;
    if (s->size)
        std::memcpy(copy, s->data, s->size);
    s->copies.insert(copy);
    *size = s->size;
    return copy;
}

// Erasing the pointer doubles as the ownership test: a recorded copy is freed once, and any other
// block goes back with ctrl, since Unpacked expects the controller as its user and not a Source.
void Release(void* user, void* bytes)
{
    auto* s = static_cast<Source*>(user);
    if (s->copies.erase(bytes)) {
        std::free(bytes);
        return;
    }
    tonefuzz::Unpacked::Release(s->ctrl, bytes);
}

using tonefuzz::kIntents;
using tonefuzz::kModes;
using tonefuzz::Mode;
// Byte 0 modulo the 14 entries picks the id, so 35 gives index 7, which is id 21.
const int32_t kIds[] = {1, 2, 3, 4, 5, 6, 20, 21, 23, 30, 31, 41, 42, 50};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > (1u << 20))
        return 0;
    tonefuzz::BlockPool::NextRun();
    CHTResourceController* ctrl = tonefuzz::SampleProvider();
    if (!ctrl)
        return 0;
    Source src{
        ctrl, kIds[data[0] % (sizeof kIds / sizeof kIds[0])], data + 2, static_cast<uint32_t>(size - 2), {}};
    _TNK_CALLBACK_FUNC cb = HTMakeCallbackTable(ctrl);
    cb.getres_func = Get;
    cb.freeres_func = Release;
    cb.calloc_func = tonefuzz::BlockPool::Calloc;
    cb.free_func = tonefuzz::BlockPool::Free;
    // Get and Release cast user to Source, so the table made for ctrl has to point at src before
    // the engine uses it.
    cb.user = &src;

    // A byte 1 of 136 gives mode 136 % 6 = 4 and intent index 22 % 4 = 2, so intent 7; its top bit
    // also sets brightness 20.
    const Mode& m = kModes[data[1] % 6];
    const int intent = kIntents[(data[1] / 6) % 4];
    const _TNK_HALFTONE_INFO ht{m.inkSet, 1, intent, 0, m.ht, m.hres, m.vres, m.bits, 0, 1, 1};
    _TNK_OPTION_INFO option;
    TNKSetDefaultOption(&option);
    option.color_adj.brightness = (data[1] & 0x80) ? 20 : 0;
    _SET_VALUE_PARAM_INFO values;
    TNKInitSetValueParam(&values, &option);
    _TnkHtRequest req;
    TNKGetHtRequest(intent == 1 ? 4 : 3, intent, &req);

    _MemoryManageInfo* mem = TNKCreateMemMgr(cb.calloc_func, cb.free_func);
    _ResourceReadInfo* rc = TNKCreateResReadController(&cb, mem);
    if (rc && TNKFindPrintMode(rc, &ht, &option) == 0) {
        _ColorManageInfo* cm = TNKCreateClrMgr(ht.output_type, ht.bit_per_color, TNKGetBlackInkCode(rc), mem);
        if (cm && TNKReadAllResource(rc, cm) == 0) {
            _PXCL2DataInfo* set =
                TNKCreatePXCL2Data(rc, &req, &ht, &option, &values, &cb, cm, mem, "DUTY_FACTOR_MODE");
            if (set)
                TNKDeletePXCL2Data(set, mem);
        }
    }
    if (rc)
        TNKDeleteResReadController(rc);
    TNKDeleteMemMgr(mem);
    TNKSetErrorInfo(0);
    return 0;
}
