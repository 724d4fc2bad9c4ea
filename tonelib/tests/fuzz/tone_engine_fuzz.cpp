// Fuzz target: an engine instance of the sample model driven through its function interface with
// option blocks, set values and line calls taken from the input. Byte 0 picks the print mode, byte 1
// the intent and input type; then three option blocks (a 16-bit count, then the bytes), set values
// (kind selector, 48 value bytes) until a zero selector, and the samples of one line pair.
#include "FuzzSample.h"
#include "htres/HTCallbacks.h"
#include "tnk/TnkApi.h"
#include "tnk/TnkColorKernels.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace {

using tonefuzz::kIntents;
using tonefuzz::kModes;
using tonefuzz::Mode;
const int kInputs[] = {3, 4, 104, 105};
const int kKinds[] = {256, 257, 258, 768, 769, 1024, 1025, 1026, 1280, 1281, 7};

struct Reader
{
    const uint8_t* p;
    size_t n;
    bool Take(size_t k, const uint8_t** out)
    {
        if (k > n)
            return false;
        *out = p;
        p += k;
        n -= k;
        return true;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > (1u << 16))
        return 0;
    tonefuzz::BlockPool::NextRun();
    CHTResourceController* ctrl = tonefuzz::SampleProvider();
    if (!ctrl)
        return 0;
    const _TNK_CALLBACK_FUNC cb = tonefuzz::SampleCallbacks(ctrl);
    const Mode& m = kModes[data[0] % 6];
    const int intent = kIntents[data[1] % 4];
    const int input = kInputs[(data[1] / 4) % 4];
    const int channels = input > 100 ? input - 100 : input;
    constexpr int kWidth = 24;
    const _TNK_IMAGE_INFO image{input, 1, channels, (data[1] & 0x40) ? channels : 0, kWidth};
    const _TNK_HALFTONE_INFO ht{m.inkSet, 1, intent, 0, m.ht, m.hres, m.vres, m.bits, 0, m.hres / 720, 1};
    _TNK_OPTION_INFO option;
    TNK_GetDefaultValue(&option);
    Reader in{data + 2, size - 2};

    // Each block is a copy of exactly the bytes the input gives, so a read past them is caught.
    std::vector<uint8_t> blocks[3];
    const uint8_t** slot[] = {&option.printer_id, &option.calib_table, &option.user_spec_color};
    uint32_t* count[] = {&option.printer_id_size, &option.calib_table_size, &option.user_spec_color_size};
    for (int b = 0; b < 3; ++b) {
        const uint8_t* len = nullptr;
        const uint8_t* bytes = nullptr;
        if (!in.Take(2, &len))
            break;
        const size_t k = std::min<size_t>(len[0] | (len[1] << 8), in.n);
        if (k == 0 || !in.Take(k, &bytes))
            continue;
        blocks[b].assign(bytes, bytes + k);
        *slot[b] = blocks[b].data();
        *count[b] = static_cast<uint32_t>(blocks[b].size());
    }
    TNK_HANDLE h = nullptr;
    if (TNK_CreateInstanceEx(&h, &image, &ht, &option, &cb, (data[0] & 0x80) ? 5 : 1) == 0) {
        const uint8_t* sel = nullptr;
        while (in.Take(1, &sel) && *sel != 0) {
            const uint8_t* value = nullptr;
            if (!in.Take(48, &value))
                break;
            // Room for the largest value block; the input fills its first 48 bytes.
            int ints[sizeof(_TNK_W_PRINT_W_INFO) / sizeof(int) + 1] = {};
            std::memcpy(ints, value, 48);
            const int kind = kKinds[*sel % (sizeof kKinds / sizeof kKinds[0])];
            if (kind == 1026) {
                _TNK_W_PRINT_REDUCTION_INFO r{};
                std::memcpy(&r, value, offsetof(_TNK_W_PRINT_REDUCTION_INFO, reduction_table));
                r.reduction_table = in.p;
                r.reduction_table_size = static_cast<uint32_t>(in.n);
                TNK_SetValue(h, kind, &r);
            } else if (kind == 1280 || kind == 1281) {
                const _TNK_ADDITIONAL_LUT_INFO extra{ints[0] & 0xFFF, value};
                if (extra.length <= 48)
                    TNK_SetValue(h, kind, &extra);
            } else {
                TNK_SetValue(h, kind, ints);
            }
        }
        if (TNK_StartJob(h) == 0 && TNK_StartPage(h, nullptr) == 0) {
            std::vector<uint8_t> samples(2 * kWidth * channels, 0);
            for (size_t i = 0; i < samples.size() && i < in.n; ++i)
                samples[i] = in.p[i];
            std::vector<const void*> lines;
            for (int l = 0; l < 2; ++l)
                for (int c = 0; c < channels; ++c)
                    lines.push_back(samples.data() + l * kWidth * channels + c);
            std::vector<uint8_t> intents(2 * kWidth * channels, 0);
            const uint8_t* intentLines[2] = {intents.data(), intents.data() + kWidth * channels};
            std::vector<std::vector<uint8_t>> planes(48, std::vector<uint8_t>(2 * kWidth * 2 + 8, 0));
            std::vector<uint8_t*> out;
            for (auto& p : planes)
                out.push_back(p.data());
            TNK_Halftone(h, out.data(), nullptr, lines.data(), intentLines, kWidth, 0, 2, 0);
            int start = 0, length = 0;
            TNK_ConvertColor(h, out.data(), &start, &length, lines.data(), intentLines, kWidth - 3, 3, 1, 2);
            TNK_EndPage(h);
        }
        TNK_EndJob(h);
    }
    TNK_DeleteInstance(h);
    TNKSetErrorInfo(0);
    return 0;
}
