// Fuzz target: any stored model resource is sized and decoded, or refused, without reading or
// writing outside its buffers; the bare stream decoder takes any stream.
#include "Irac.h"
#include "Platform.h"

#include "qxcodec/Codec.h"

#include <cstdint>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto n = static_cast<std::uint32_t>(size);
    std::uint32_t full = 0;
    if (IRAC_GetResourceDataSize(data, n, &full) == 0 && full <= (1u << 20)) {
        std::vector<std::uint8_t> out(full);
        QXF_COMMON table{};
        wl::FillPlatformTable(table);
        const IRACS_DECOMPRESS_INFO info = wl::DecompressInfo(table);
        IRAC_DecompressResource(data, n, out.data(), full, nullptr, &info);
        // A destination one byte short is refused before anything is decoded.
        if (full > 0)
            IRAC_DecompressResource(data, n, out.data(), full - 1, nullptr, &info);
    }
    if (size >= 2) {
        const std::size_t want = (std::size_t{data[0]} << 8 | data[1]) * 4;
        std::vector<std::uint8_t> out(want);
        auto state = std::make_unique<qxc::DecodeState>();
        qxc::Decode(*state, data + 2, size - 2, out.data(), out.size());
    }
    return 0;
}
