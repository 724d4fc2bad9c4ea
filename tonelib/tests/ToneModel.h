// The sample model's tone resources (written by the model kit into the module directory), unpacked
// through the engine, for parser tests.
#pragma once

#include "TnkTestSupport.h"

#include "htres/HTResource.h"
#include "tnk/TnkResource.h"

namespace tnktest {

inline std::string ToneFile()
{
    return std::string(LW_MODULE_DIR) + "03R/QXRN_JAR_03R.tdf";
}
inline std::string MediaFolder()
{
    return std::string(LW_MODULE_DIR) + "03R/media";
}

// Stored bytes of resource id of the sample model.
inline std::vector<uint8_t> Stored(int32_t id, const std::string& file = ToneFile())
{
    uint32_t size = 0;
    uint8_t* raw = CHTResourceRegular::ReadEntry(file.c_str(), HTRES_DIR_RESOURCES, id, &size);
    std::vector<uint8_t> out;
    if (raw)
        out.assign(raw, raw + size);
    delete[] raw;
    return out;
}

// Unpacked bytes as the engine caches them (without the padding).
inline std::vector<uint8_t> Unpacked(int32_t id, const std::string& file = ToneFile())
{
    std::vector<uint8_t> raw = Stored(id, file);
    std::vector<uint8_t> out;
    if (raw.empty())
        return out;
    _MemoryManageInfo* mem = TNKCreateMemMgr(Calloc, Free);
    DecompCommonInfo* state = nullptr;
    const uint8_t* bytes = nullptr;
    uint32_t size = 0;
    if (TNKDeCompNew(&state, mem) == 0 &&
        TNKDeComp(state, raw.data(), static_cast<uint32_t>(raw.size()), &bytes, &size, mem) == 0)
        out.assign(bytes, bytes + size);
    TNKDeleteMemMgr(mem);
    return out;
}

} // namespace tnktest
