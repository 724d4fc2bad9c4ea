// Fuzz target: any plain model resource (single form; the first input byte picks unit, source and the
// no-buffering flag) builds the four records or is refused, without reading outside its bytes.
#include "Irac.h"
#include "Platform.h"
#include "Rsc.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

struct Input {
    const std::uint8_t* data;
    std::size_t size;
    int out;
};

void* Get(void* ctx, std::int32_t id, std::int32_t* size)
{
    auto* in = static_cast<Input*>(ctx);
    *size = 0;
    if (id != IRAC_RESOURCE_MODEL || in->size == 0)
        return nullptr;
    // An exact-size copy, so a read past the resource is caught.
    void* copy = std::malloc(in->size);
    std::memcpy(copy, in->data, in->size);
    *size = static_cast<std::int32_t>(in->size);
    ++in->out;
    return copy;
}

void Free(void* ctx, void* p)
{
    --static_cast<Input*>(ctx)->out;
    std::free(p);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size > (1u << 20))
        return 0;
    Input in{data + 1, size - 1, 0};
    QXF_COMMON table{};
    wl::FillPlatformTable(table);
    table.IRAC_QXF_GetResource = Get;
    table.IRAC_QXF_FreeResource = Free;
    table.resourceContext = &in;
    IRACS_IDENTIFIER id{static_cast<std::uint8_t>(data[0] & 1), (data[0] >> 1) & 7};
    wl::RSC_INSTANCE_DEF* rsc = nullptr;
    wl::RSC_Constructor(&rsc, &id, &table, data[0] & 0x10 ? 4 : 0);
    if (in.out != 0)
        std::abort(); // every resource handed back
    wl::RSC_Destructor(rsc);
    return 0;
}
