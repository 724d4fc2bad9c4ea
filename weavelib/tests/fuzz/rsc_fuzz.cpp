// Fuzz target: any plain model resource (single form; the first input byte picks unit, source and the
// no-buffering flag) builds the four records or is refused, without reading outside its bytes.
#include "Irac.h"
#include "Platform.h"
#include "resource/Rsc.h"

#include "ModelInput.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size > (1u << 20))
        return 0;
    wlfuzz::ModelInput in{data + 1, size - 1, 0};
    QXF_COMMON table{};
    wl::FillPlatformTable(table);
    in.Fill(table);
    IRACS_IDENTIFIER id{static_cast<std::uint8_t>(data[0] & 1), (data[0] >> 1) & 7};
    wl::RSC_INSTANCE_DEF* rsc = nullptr;
    wl::RSC_Constructor(&rsc, &id, &table, data[0] & 0x10 ? 4 : 0);
    if (in.out != 0)
        std::abort(); // every resource handed back
    wl::RSC_Destructor(rsc);
    return 0;
}
