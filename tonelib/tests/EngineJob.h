// One engine instance over the sample model's tone resource: the job's descriptions, the calls of
// a page and the planes they fill.
#pragma once

#include "JobModel.h"

#include "tnk/TnkApi.h"
#include "tnk/TnkColorManager.h"

namespace tnktest {

// Interleaved 8-bit lines of `channels` samples a pixel.
struct Lines
{
    int channels = 3, width = 0;
    std::vector<std::vector<uint8_t>> line;
    Lines(int ch, int w, int n)
        : channels(ch), width(w), line(static_cast<size_t>(n), std::vector<uint8_t>(ch * w))
    {
    }
    void Fill(int l, int x, std::initializer_list<int> px)
    {
        int c = 0;
        for (int v : px)
            line[static_cast<size_t>(l)][static_cast<size_t>(x * channels + c++)] = static_cast<uint8_t>(v);
    }
    // Channel pointers of lines first .. first + n - 1.
    std::vector<const void*> Table(int first, int n) const
    {
        std::vector<const void*> t;
        for (int l = first; l < first + n; ++l)
            for (int c = 0; c < channels; ++c)
                t.push_back(line[static_cast<size_t>(l)].data() + c);
        return t;
    }
};

struct EngineJob
{
    EngineJob(const _TNK_CALLBACK_FUNC& callbacks, const PrintMode& m, int intent = 0, int width = 64,
              int inputType = 3)
        : cb(callbacks)
    {
        image = _TNK_IMAGE_INFO{inputType, 1, inputType == 4 ? 4 : 3, 0, width};
        ht = HalftoneOf(m, intent);
        TNK_GetDefaultValue(&option);
    }
    ~EngineJob() { TNK_DeleteInstance(h); }
    EngineJob(const EngineJob&) = delete;
    EngineJob& operator=(const EngineJob&) = delete;

    int Create(int mode = TNK_CREATE_HALFTONE, const _TNK_OPTION_INFO* o = nullptr)
    {
        return TNK_CreateInstanceEx(&h, &image, &ht, o ? o : &option, &cb, mode);
    }
    // Created and started; the halftone plane layout taken from the job's ink set.
    int Start()
    {
        int r = h ? 0 : Create();
        if (r == 0)
            r = TNK_StartJob(h);
        if (r == 0) {
            signed char order[12];
            colours = TNK_GetOutputColorOrder(h, order);
            _MemoryManageInfo* mem = TNKCreateMemMgr(Calloc, Free);
            _ColorManageInfo* cm = TNKCreateClrMgr(ht.output_type, ht.bit_per_color, 0, mem);
            planesPerLine = cm ? TNKGetHalftoneColorNum(cm) : 0;
            TNKDeleteMemMgr(mem);
        }
        return r;
    }
    // Bytes of one halftoned line of one colour.
    size_t PlaneBytes() const
    {
        const int bits = ht.bit_per_color == 1 ? 1 : 2;
        return (static_cast<size_t>(image.h_size_max) * ht.h_expansion * bits + 7) / 8 + 1;
    }
    // One line pair halftoned into fresh planes (line l, colour c at l x colours + c).
    int Halftone(const std::vector<const void*>& input, int vSize, int vPos,
                 std::vector<std::vector<uint8_t>>* planes, int hSize = -1, int hOffset = 0)
    {
        planes->assign(static_cast<size_t>(2 * planesPerLine), std::vector<uint8_t>(PlaneBytes(), 0));
        std::vector<uint8_t*> out;
        for (auto& p : *planes)
            out.push_back(p.data());
        return TNK_Halftone(h, out.data(), nullptr, input.data(), nullptr,
                            hSize < 0 ? image.h_size_max : hSize, hOffset, vSize, vPos);
    }

    _TNK_CALLBACK_FUNC cb;
    _TNK_IMAGE_INFO image{};
    _TNK_HALFTONE_INFO ht{};
    _TNK_OPTION_INFO option{};
    TNK_HANDLE h = nullptr;
    int colours = 0;
    int planesPerLine = 0;
};

} // namespace tnktest
