// Read controller: print-mode search and the per-intent resource set.
#include "tnk/TnkReadController.h"

namespace {

// Picks the resources for one or two intents and keeps their parsers in one controller. The calls
// have an order: create, then TNKFindPrintMode, which fills info and intent_num from the index,
// then TNKReadAllResource, which turns the ids in info into parsers, then the getters, and last
// TNKDeleteResReadController. Slot 0 belongs to the requested intent and slot 1 to the
// interchanged one; where both name the same resource, slot 1 holds the same pointer as slot 0.
// Failures come back as numeric codes, some with a detail passed to TNKSetErrorInfo.
const int kSwitchResourceInfo[][2] = {{0, 0}, {1, 1}, {2, 1}, {3, 0},  {4, 0},
                                      {5, 0}, {6, 0}, {7, 0}, {-1, -1}};

// The getters share this bound. It follows intent_num, not the two array slots, so index 1 is
// refused while just one intent has been found.
bool ValidIntent(const _ResourceReadInfo* c, int intent)
{
    return c && intent >= 0 && intent < c->intent_num;
}

// One intent's search: 0, or the none / several / info failure code.
int FindOne(_ResourceReadInfo* c, _TNK_HALFTONE_INFO ht, int slot, int none, int noneDetail, int several,
            int infoFail)
{
    const int n = TNKGetMatchedPrintMode(c->index, &ht);
    if (n == 0) {
        TNKSetErrorInfo(noneDetail);
        return none;
    }
    // An ambiguous index is refused instead of taking the first match, so the caller learns that
    // the search key was not specific enough.
    if (n > 1) {
        TNKSetErrorInfo(4152);
        return several;
    }
    // The record goes straight into its slot, where TNKDeleteResReadController finds it even if a
    // later step fails.
    c->info[slot] = TNKCreateIndexInfo(c->index, &ht, 1, c->mem, c->strcpyf, c->atoif);
    return c->info[slot] ? 0 : infoFail;
}

_SmlResParseInfo* ReadSml(_ResourceReadInfo* c, int id)
{
    uint32_t size = 0;
    const uint8_t* bytes = TNKGetResource(c->res, id, TNK_RES_SML, &size);
    return bytes ? TNKCreateSmlResParser(bytes, size, c->strncmpf, c->mem) : nullptr;
}

} // namespace

// Tells whether a resource kind may differ between the two intents: 1 for yes, 0 for no, -1 for a
// kind not in the table. Kind 2 gives 1, kind 5 gives 0, and kind 42 falls through to -1.
// TNKReadAllResource tests for exactly 1, so an unknown kind counts as a refusal.
int TNKCheckSwitchResource(int kind)
{
    for (const auto& row : kSwitchResourceInfo)
        if (row[0] == kind && kind != -1)
            return row[1];
    return -1;
}

_ResourceReadInfo* TNKCreateResReadController(const _TNK_CALLBACK_FUNC* cb, _MemoryManageInfo* mem)
{
    if (!cb || !mem)
        return nullptr;
    auto* c = static_cast<_ResourceReadInfo*>(TNKAllocMem(mem, sizeof(_ResourceReadInfo)));
    if (!c)
        return nullptr;
    c->res = TNKCreateResMgr(cb->getres_func, cb->freeres_func, cb->user, cb->memcpy_func, mem);
    if (!c->res) {
        TNKSetErrorInfo(9023);
        TNKFreeMem(mem, c);
        return nullptr;
    }
    // The callbacks are copied one by one, so cb itself need not outlive this call.
    c->strncmpf = cb->strncmp_func;
    c->strcmpf = cb->strcmp_func;
    c->atoif = cb->atoi_func;
    c->strcpyf = cb->strcpy_func;
    c->memcmpf = cb->memcmp_func;
    c->strlenf = cb->strlen_func;
    c->mem = mem;
    return c;
}

// Searches the index (resource 0) for the requested mode and, when the option asks for another
// intent type, once more with only that field changed. Each failure of the second search has its
// own code, so a caller can tell which intent was not found.
int TNKFindPrintMode(_ResourceReadInfo* c, const _TNK_HALFTONE_INFO* ht, const _TNK_OPTION_INFO* option)
{
    if (!c || !ht)
        return 4101;
    uint32_t size = 0;
    const uint8_t* text = TNKGetResource(c->res, 0, TNK_RES_INDEX, &size);
    if (!text)
        return 4102;
    c->index = TNKCreateIndexResParser(reinterpret_cast<const char*>(text), size, c->mem, c->strcmpf,
                                       c->strcpyf, c->atoif, c->strlenf);
    if (!c->index)
        return 4103;
    int rc = FindOne(c, *ht, 0, 4131, 4151, 4132, 4133);
    if (rc)
        return rc;
    // Set only after slot 0 is filled, and raised to 2 only after slot 1 is, so intent_num counts
    // usable info records at every return.
    c->intent_num = 1;
    // An intent type of -1, or one equal to the requested type, means no second search. With a
    // requested type of 0 and an option of 2, slot 0 gets type 0 and slot 1 gets type 2.
    if (option && option->intchg_intent_type != -1 && option->intchg_intent_type != ht->intent_type) {
        _TNK_HALFTONE_INFO second = *ht;
        second.intent_type = option->intchg_intent_type;
        rc = FindOne(c, second, 1, 4134, 4153, 4135, 4136);
        if (rc)
            return rc;
        c->intent_num = 2;
    }
    return 0;
}

// Builds the parsers for slot 0 first, then fills slot 1 by sharing, loading or refusing. On an
// error it returns at once and leaves what it has built in the controller, for
// TNKDeleteResReadController to release.
int TNKReadAllResource(_ResourceReadInfo* c, const _ColorManageInfo* cm)
{
    if (!c || !cm)
        return 4111;
    if (c->intent_num < 1)
        return 4112;
    for (int i = 0; i < c->intent_num; ++i)
        if (!c->info[i])
            return 4113;
    uint32_t size = 0;
    const _IndexInfo* first = c->info[0];
    const uint8_t* bytes = TNKGetResource(c->res, first->lut_id, TNK_RES_LUT, &size);
    if (!bytes)
        return 4114;
    if (!(c->lut[0] = TNKCreateLutResParser(bytes, size, c->strncmpf, c->atoif, c->memcmpf, c->mem)))
        return 4115;
    // This first fetch separates a missing resource (4116) from one that does not parse (4117),
    // since ReadSml returns null for both. The fetch inside ReadSml is then answered from the
    // resource manager's cache.
    if (!TNKGetResource(c->res, first->sml_id, TNK_RES_SML, &size))
        return 4116;
    if (!(c->sml[0] = ReadSml(c, first->sml_id)))
        return 4117;
    // An id of -1 means the mode has no secondary SML; the same mark is used for the rate resource
    // below.
    if (first->sml2_id != -1) {
        if (!TNKGetResource(c->res, first->sml2_id, TNK_RES_SML, &size))
            return 4118;
        if (!(c->sml2[0] = ReadSml(c, first->sml2_id)))
            return 4119;
    }
    if (first->rate_id != -1) {
        bytes = TNKGetResource(c->res, first->rate_id, TNK_RES_RATE, &size);
        if (!bytes)
            return 4120;
        if (!(c->rate[0] = TNKCreateRateResParser(bytes, size, c->strncmpf, c->mem)))
            return 4121;
    }
    if (!(c->dither[0] =
              TNKCreateDthResMgr(first->ubec_dither, first->ubec_vinfo, cm, c->strncmpf, c->res, c->mem)))
        return 4122;

    // Slot 0 must be complete here, because each step below compares ids with the first intent and
    // may copy its pointer.
    if (c->intent_num == 2) {
        const _IndexInfo* second = c->info[1];
        // LUT
        if (second->lut_id == first->lut_id) {
            c->lut[1] = c->lut[0];
        } else if (TNKCheckSwitchResource(TNK_RES_LUT) == 1) {
            bytes = TNKGetResource(c->res, second->lut_id, TNK_RES_LUT, &size);
            if (!bytes)
                return 4114;
            if (!(c->lut[1] = TNKCreateLutResParser(bytes, size, c->strncmpf, c->atoif, c->memcmpf, c->mem)))
                return 4115;
        } else {
            return 4125;
        }
        // Primary and secondary SML
        struct
        {
            int id0, id1;
            _SmlResParseInfo** slot;
            int missing, failed, refused;
        } smls[2] = {
            {first->sml_id, second->sml_id, c->sml, 4116, 4117, 4126},
            {first->sml2_id, second->sml2_id, c->sml2, 4116, 4117, 4127},
        };
        for (auto& s : smls) {
            // Only the secondary SML may be absent; a primary id of -1 goes on to the comparison
            // and loading below.
            if (s.id1 == -1 && &s == &smls[1])
                continue;
            if (s.id1 == s.id0) {
                s.slot[1] = s.slot[0];
            } else if (TNKCheckSwitchResource(TNK_RES_SML) == 1) {
                if (!TNKGetResource(c->res, s.id1, TNK_RES_SML, &size))
                    return s.missing;
                if (!(s.slot[1] = ReadSml(c, s.id1)))
                    return s.failed;
            } else {
                TNKSetErrorInfo(4154);
                return s.refused;
            }
        }
        // Rate
        if (second->rate_id != -1) {
            if (second->rate_id == first->rate_id) {
                c->rate[1] = c->rate[0];
            } else if (TNKCheckSwitchResource(TNK_RES_RATE) == 1) {
                bytes = TNKGetResource(c->res, second->rate_id, TNK_RES_RATE, &size);
                if (!bytes)
                    return 4120;
                if (!(c->rate[1] = TNKCreateRateResParser(bytes, size, c->strncmpf, c->mem)))
                    return 4121;
            } else {
                TNKSetErrorInfo(4154);
                return 4128;
            }
        }
        // Dither pair
        if (second->ubec_dither == first->ubec_dither && second->ubec_vinfo == first->ubec_vinfo) {
            c->dither[1] = c->dither[0];
        } else {
            const bool may6 = TNKCheckSwitchResource(TNK_RES_DITHER) == 1;
            const bool may7 = TNKCheckSwitchResource(TNK_RES_DITHER_OFFSET) == 1;
            // A different ubec_dither needs may6 and a different ubec_vinfo needs may7; when both
            // differ, both flags must be set. If only ubec_vinfo differs, may7 alone is enough.
            if (!((may6 && second->ubec_vinfo == first->ubec_vinfo) ||
                  (may7 && (second->ubec_dither == first->ubec_dither || may6)))) {
                TNKSetErrorInfo(4154);
                return 4129;
            }
            if (!(c->dither[1] = TNKCreateDthResMgr(second->ubec_dither, second->ubec_vinfo, cm, c->strncmpf,
                                                    c->res, c->mem)))
                return 4122;
        }
    }
    // Configuration 991 is optional.
    bytes = TNKGetResource(c->res, 991, TNK_RES_CONFIG, &size);
    // A missing configuration leaves the read successful, but one that is present and does not
    // parse fails it.
    if (bytes && !(c->cfg = TNKCreateCfgResParser(bytes, size, c->strncmpf, c->mem)))
        return 4124;
    return 0;
}

// Releases the resource manager, the index, both slots and the configuration, then the controller
// itself. The first failing release stops the rest, and its code is returned with the controller
// still allocated.
int TNKDeleteResReadController(_ResourceReadInfo* c)
{
    if (!c)
        return 4141;
    _MemoryManageInfo* mem = c->mem;
    int rc = c->res ? TNKDeleteResMgr(c->res) : 0;
    if (!rc && c->index)
        rc = TNKDeleteIndexResParser(c->index, mem);
    for (int i = 0; i < 2 && !rc; ++i) {
        // A pointer that slot 1 shares with slot 0 was released in the first pass, so the second
        // pass must skip it or it would be freed twice. The info records need no such test,
        // because each search creates its own.
        const bool shared = i == 1;
        if (c->info[i])
            rc = TNKDeleteIndexInfo(c->info[i], mem);
        if (!rc && c->lut[i] && !(shared && c->lut[1] == c->lut[0]))
            rc = TNKDeleteLutResParser(c->lut[i], mem);
        if (!rc && c->sml[i] && !(shared && c->sml[1] == c->sml[0]))
            rc = TNKDeleteSmlResParser(c->sml[i], mem);
        if (!rc && c->sml2[i] && !(shared && c->sml2[1] == c->sml2[0]))
            rc = TNKDeleteSmlResParser(c->sml2[i], mem);
        if (!rc && c->rate[i] && !(shared && c->rate[1] == c->rate[0]))
            rc = TNKDeleteRateResParser(c->rate[i], mem);
        if (!rc && c->dither[i] && !(shared && c->dither[1] == c->dither[0]))
            rc = TNKDeleteDthResMgr(c->dither[i], mem);
    }
    if (!rc && c->cfg)
        rc = TNKDeleteCfgResParser(c->cfg, mem);
    if (!rc)
        rc = TNKFreeMem(mem, c);
    return rc;
}

int TNKGetIntentNum(const _ResourceReadInfo* c)
{
    return c ? c->intent_num : 0;
}
_LutResParseInfo* TNKGetLutParser(const _ResourceReadInfo* c, int i)
{
    return ValidIntent(c, i) ? c->lut[i] : nullptr;
}
_RateParseInfo* TNKGetRateParser(const _ResourceReadInfo* c, int i)
{
    return ValidIntent(c, i) ? c->rate[i] : nullptr;
}
_DthResManageInfo* TNKGetDthResMgr(const _ResourceReadInfo* c, int i)
{
    return ValidIntent(c, i) ? c->dither[i] : nullptr;
}

// which selects the primary (0) or secondary (1) SML. The result can be null for a valid intent
// that has no secondary one.
_SmlResParseInfo* TNKGetSmlParser(const _ResourceReadInfo* c, int i, int which)
{
    if (!ValidIntent(c, i) || (which != 0 && which != 1))
        return nullptr;
    return which == 0 ? c->sml[i] : c->sml2[i];
}

// There is one configuration for both intents, so the index is only checked for range.
_CfgResParseInfo* TNKGetCfgRateParser(const _ResourceReadInfo* c, int i)
{
    return ValidIntent(c, i) ? c->cfg : nullptr;
}
const char* TNKGetInkSetStr(const _ResourceReadInfo* c, int i)
{
    return ValidIntent(c, i) && c->info[i] ? c->info[i]->ink_set : nullptr;
}
const char* TNKGetMicroStr(const _ResourceReadInfo* c, int i)
{
    return ValidIntent(c, i) && c->info[i] ? c->info[i]->micro : nullptr;
}
// Here 0 also stands for a missing record, unlike TNKGetSmlDoubleGamma0, which reports an unknown
// colour as -1.
int TNKGetDblGamma0(const _ResourceReadInfo* c, int i)
{
    return ValidIntent(c, i) && c->info[i] ? c->info[i]->dbg0 : 0;
}
int TNKGetDblGamma255(const _ResourceReadInfo* c, int i)
{
    return ValidIntent(c, i) && c->info[i] ? c->info[i]->dbg255 : 0;
}
// Reads slot 0 whatever the number of intents, so it works as soon as the first search has
// succeeded.
int TNKGetBlackInkCode(const _ResourceReadInfo* c)
{
    return c && c->info[0] ? c->info[0]->ink_set_num : -1;
}
