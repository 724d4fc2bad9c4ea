// The fuzz targets' resource provider: the input bytes as the model resource (256), handed out as
// exact-size copies (a read past the resource is caught) and counted back.
#pragma once

#include "Irac.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace wlfuzz {

struct ModelInput
{
    const std::uint8_t* data;
    std::size_t size;
    int out; // copies not yet handed back

    static void* Get(void* ctx, std::int32_t id, std::int32_t* size)
    {
        auto* in = static_cast<ModelInput*>(ctx);
        *size = 0;
        if (id != IRAC_RESOURCE_MODEL || in->size == 0)
            return nullptr;
        void* copy = std::malloc(in->size);
        std::memcpy(copy, in->data, in->size);
        *size = static_cast<std::int32_t>(in->size);
        ++in->out;
        return copy;
    }
    static void Free(void* ctx, void* p)
    {
        --static_cast<ModelInput*>(ctx)->out;
        std::free(p);
    }
    // The controller's table with this provider in the resource slots.
    void Fill(QXF_COMMON& table)
    {
        table.IRAC_QXF_GetResource = Get;
        table.IRAC_QXF_FreeResource = Free;
        table.resourceContext = this;
    }
};

} // namespace wlfuzz
