// Fuzz target: any plain model resource (the first input byte picks the unit, the paper source and the
// page's data) starts a pass-weave job through the module interface and weaves a short page, or is
// refused with a code; every resource is handed back.
#include "Irac.h"
#include "Platform.h"

#include "ModelInput.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

// A page sends at most this much: past it the send fails, as a full pipe's would, and the job ends
// there. A model's passes may each send a line per nozzle of a tall head; that output is sound but
// would take one input past the fuzzer's time limit under the sanitizers.
constexpr std::int64_t kOutputBytes = std::int64_t{1} << 22;

int Discard(void* sent, const char*, int length, char)
{
    std::int64_t& total = *static_cast<std::int64_t*>(sent);
    total += length;
    return total <= kOutputBytes ? 1 : 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size > (1u << 16))
        return 0;
    wlfuzz::ModelInput in{data + 1, size - 1, 0};
    QXF_COMMON table{};
    wl::FillPlatformTable(table);
    in.Fill(table);
    std::int64_t sent = 0;
    wl::RasterOutRecord out{&sent, Discard};
    table.sendDataContext = &out;

    constexpr std::int32_t kHSize = 6, kLines = 24;
    constexpr std::int16_t kInks = 2;
    IRACS_IDENTIFIER id{static_cast<std::uint8_t>(data[0] & 1), (data[0] >> 1) & 3};
    IRACS_PRINTDATA_INFO print{kHSize, kLines, kInks};
    std::int8_t shift[kInks] = {};
    IRACS_OPTION option{0, shift, 0};
    IRACS_VALUE value{};
    IRAC_ENGINE* engine = nullptr;
    if (IRAC_StartJob(&engine, &id, &print, &option, &value, &table) == 0) {
        std::int8_t codes[kInks] = {0, 1};
        if (IRAC_StartPage(engine, data[0] >> 3, codes) == 0) {
            std::vector<std::uint8_t> line(kHSize * kInks);
            for (std::int32_t l = 0; l < kLines; ++l) {
                for (std::size_t i = 0; i < line.size(); ++i)
                    line[i] =
                        static_cast<std::uint8_t>((l * 29 + static_cast<int>(i) * 7) & (l % 3 ? 0xFF : 0));
                std::uint8_t* ptr = line.data();
                IRACS_RASTERDATA raster{&ptr, kHSize, 1, l};
                if (IRAC_DrawData(engine, &raster) != 0)
                    break;
            }
            IRAC_EndPage(engine);
        }
        IRAC_EndJob(engine);
    }
    if (in.out != 0)
        std::abort(); // every resource handed back
    return 0;
}
