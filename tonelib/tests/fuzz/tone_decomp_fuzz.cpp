// Fuzz target: any resource unpacks or is refused, never reading or writing outside its buffers.
#include "tnk/TnkResource.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {
void* Calloc(size_t n, size_t s)
{
    return std::calloc(n, s);
}
void Free(void* p)
{
    std::free(p);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    _MemoryManageInfo* mem = TNKCreateMemMgr(Calloc, Free);
    DecompCommonInfo* state = nullptr;
    if (TNKDeCompNew(&state, mem) == 0) {
        std::vector<uint8_t> in(data, data + size);
        const uint8_t* out = nullptr;
        uint32_t n = 0;
        if (TNKDeComp(state, in.data(), static_cast<uint32_t>(in.size()), &out, &n, mem) == 0 && n)
            (void)out[n - 1];
        // The raw stream form with the input's own N, bounded.
        if (size >= 4) {
            uint32_t want = static_cast<uint32_t>(data[0] | (data[1] << 8));
            std::vector<uint8_t> stream(data, data + size);
            stream[2] = stream[3] = 0;
            std::vector<uint8_t> dst(want);
            TNKDecompress(stream.data(), static_cast<uint32_t>(stream.size()), dst.data(), want, state);
        }
    }
    TNKDeleteMemMgr(mem);
    return 0;
}
