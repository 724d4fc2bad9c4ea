// The IRAC_ calls: argument checks and dispatch on the engine kind; the module names by code range.
#include "Irac.h"
#include "band/BandTransform.h"
#include "passweave/Icm.h"

namespace {

// Starting a job picks one of two engines from the option's instruction bits and hands it back as
// a plain IRAC_ENGINE pointer. Each later call reads the engine's kind, downcasts through Core or
// Band, and forwards to the matching ICM_ or STM_ function, whose code goes back unchanged. Both
// helpers read kind without a null test, so callers must check the engine first; they give null
// for the other kind.
wl::StmInstance* Band(IRAC_ENGINE* engine)
{
    return engine->kind == IRAC_KIND_BAND ? static_cast<wl::StmInstance*>(engine) : nullptr;
}

wl::ICM_INSTANCE_DEF* Core(IRAC_ENGINE* engine)
{
    return engine->kind == IRAC_KIND_PASSWEAVE ? static_cast<wl::ICM_INSTANCE_DEF*>(engine) : nullptr;
}

struct ModuleRange
{
    std::int32_t first;
    std::int32_t last;
    const char* name;
};

// Both ends are inclusive: code 100 gives the core name, 101 the resource name. Codes outside the
// table, such as 0, a negative code or 901, fall through to "Unknown Error".
constexpr ModuleRange kModules[] = {
    {1, 100, "Core Module Error"},
    {101, 200, "Resource Module Error"},
    {201, 300, "Logic Engine Module Error"},
    {301, 400, "PXC/L Command Module Error"},
    {401, 500, "Raster data Buffering Module Error"},
    {501, 600, "Decompress Module Error"},
    {601, 700, "Simple Trandform Module Error"},
    {701, 800, "Simple Trandform Resource Module Error"},
    {801, 900, "API Error"},
};

} // namespace

const char* IracModuleName(std::int32_t code)
{
    for (const ModuleRange& m : kModules) {
        if (code >= m.first && code <= m.last)
            return m.name;
    }
    return "Unknown Error";
}

std::int32_t IRAC_StartJob(IRAC_ENGINE** out, IRACS_IDENTIFIER* identifier, IRACS_PRINTDATA_INFO* printData,
                           IRACS_OPTION* option, IRACS_VALUE* value, QXF_COMMON* table)
{
    // The other pointers go on to the engine's start function unchecked.
    if (!out || !option)
        return IRAC_ERR_ARGUMENT;
    *out = nullptr;
    // Tested before the logic bit, so a request with both bits set goes to the band engine.
    if (option->instruction & IRAC_INSTRUCTION_BAND) {
        if (option->instruction & IRAC_INSTRUCTION_PASSWEAVE_OFF)
            return IRAC_ERR_ARGUMENT;
        wl::StmInstance* stm = nullptr;
        const std::int32_t code = wl::STM_Constructor(&stm, identifier, printData, option, value, table);
        // The caller's pointer is set only on success; after a failed start it stays null from the
        // clearing above.
        if (code == 0)
            *out = stm;
        return code;
    }
    if (option->instruction & IRAC_INSTRUCTION_LOGIC)
        return IRAC_ERR_ARGUMENT;
    wl::ICM_INSTANCE_DEF* icm = nullptr;
    const std::int32_t code = wl::ICM_StartJob(&icm, identifier, printData, option, value, table);
    if (code == 0) {
        // Core matches on this kind: without it the later calls would not recognise the engine and
        // IRAC_EndJob would not end it.
        icm->kind = IRAC_KIND_PASSWEAVE;
        *out = icm;
    }
    return code;
}

// A null engine or an unknown kind is silently ignored, as there is no code to return.
void IRAC_EndJob(IRAC_ENGINE* engine)
{
    if (!engine)
        return;
    if (engine->kind == IRAC_KIND_BAND)
        wl::STM_Destructor(Band(engine));
    else if (engine->kind == IRAC_KIND_PASSWEAVE)
        wl::ICM_EndJob(Core(engine));
}

std::int32_t IRAC_StartPage(IRAC_ENGINE* engine, std::int32_t leftOffset, std::int8_t* inkCodes)
{
    if (!engine)
        return IRAC_ERR_START_PAGE_NULL;
    if (wl::ICM_INSTANCE_DEF* icm = Core(engine))
        return wl::ICM_StartPage(icm, leftOffset, inkCodes);
    // Not a pass-weave engine, so Band gives null only for an unknown kind, which becomes the
    // engine kind error.
    wl::StmInstance* stm = Band(engine);
    return stm ? wl::STM_StartPage(stm, leftOffset, inkCodes) : IRAC_ERR_ENGINE_KIND;
}

std::int32_t IRAC_EndPage(IRAC_ENGINE* engine)
{
    if (!engine)
        return IRAC_ERR_END_PAGE_NULL;
    if (wl::ICM_INSTANCE_DEF* icm = Core(engine))
        return wl::ICM_EndPage(icm);
    wl::StmInstance* stm = Band(engine);
    return stm ? wl::STM_EndPage(stm) : IRAC_ERR_ENGINE_KIND;
}

std::int32_t IRAC_DrawData(IRAC_ENGINE* engine, IRACS_RASTERDATA* raster)
{
    if (!engine)
        return IRAC_ERR_DRAW_NULL;
    if (wl::ICM_INSTANCE_DEF* icm = Core(engine))
        return wl::ICM_DrawData(icm, raster);
    wl::StmInstance* stm = Band(engine);
    return stm ? wl::STM_DrawRasterData(stm, raster) : IRAC_ERR_ENGINE_KIND;
}

std::int32_t IRAC_GetValue(IRAC_ENGINE* engine, std::int32_t kind, void* answer)
{
    // A null engine and a null answer share one code, so the caller can't tell them apart.
    if (!engine || !answer)
        return IRAC_ERR_GET_VALUE;
    if (wl::ICM_INSTANCE_DEF* icm = Core(engine))
        return kind == IRAC_GET_LAYERS_INKCODE ? IRAC_ERR_LAYERS_ON_CORE
                                               : wl::ICM_GetValue(icm, kind, answer);
    wl::StmInstance* stm = Band(engine);
    if (!stm)
        return IRAC_ERR_ENGINE_KIND;
    // These kinds are refused here for the band engine and never reach STM_GetValue; the
    // pass-weave branch above forwards them.
    switch (kind) {
    case IRAC_GET_LFP_STARTPAGE:
    case IRAC_GET_MIR:
    case IRAC_GET_COLORCODE:
    case IRAC_GET_DOTSIZE:
    case IRAC_GET_PREBUFF_RASTER:
        return IRAC_ERR_GET_KIND;
    default:
        return wl::STM_GetValue(stm, kind, answer);
    }
}

std::int32_t IRAC_SetValue(IRAC_ENGINE* engine, std::int32_t kind, void* value)
{
    if (!engine || !value)
        return IRAC_ERR_SET_VALUE;
    if (wl::ICM_INSTANCE_DEF* icm = Core(engine)) {
        // Only the pass-weave engine refuses these two kinds; the band engine gets every kind
        // unfiltered.
        if (kind == IRAC_SET_BITLEN || kind == IRAC_SET_ESCI_FORM)
            return IRAC_ERR_SET_KIND;
        return wl::ICM_SetValue(icm, kind, value);
    }
    wl::StmInstance* stm = Band(engine);
    return stm ? wl::STM_SetValue(stm, kind, value) : IRAC_ERR_ENGINE_KIND;
}
