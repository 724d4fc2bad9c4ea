// The tone library's test model: the built libQXRN_DU17V.so opened with dlopen, a parameter table of
// the sample model (03R) for one print mode, one image and its conversion, band blocks and the
// output planes of a page.
#pragma once

#include "HTIF.h"
#include "PRTInfoSet.h"
#include "PrintModeControl.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace htiftest {

const std::string kModel = std::string(LW_MODULE_DIR) + "03R/";
const std::string kLibrary = kModel + "libQXRN_DU17V.so";

constexpr int kParam = 0xa000000;

// The eighteen exports, bound by name.
struct HtifApi
{
    void* lib = nullptr;
    HTIF_INITIALIZE Initialize = nullptr;
    HTIF_STARTPAGE StartPage = nullptr;
    HTIF_GETINKBUFFERSIZE GetInkBufferSize = nullptr;
    HTIF_GETOUTPUTBUFFERSIZE GetOutputBufferSize = nullptr;
    HTIF_GETVPOSITION GetVPosition = nullptr;
    HTIF_SETVPOSITION SetVPosition = nullptr;
    HTIF_GETUNPROCESSEDLINENUM GetUnprocessedLineNum = nullptr;
    HTIF_DOCONVERTCOLOR DoConvertColor = nullptr;
    HTIF_DOHALFTONE DoHalftone = nullptr;
    HTIF_REMAIND Remaind = nullptr;
    HTIF_ENDPAGE EndPage = nullptr;
    HTIF_TERMINATE Terminate = nullptr;
    HTIF_REINITCHECK ReInitCheck = nullptr;
    HTIF_GETDOUBLEGAMMA GetDoubleGamma = nullptr;
    HTIF_GETOUTBUFSIZEINHTBUF GetOutBufSizeInHtBuf = nullptr;
    HTIF_GETPROCESSLINE GetProcessLine = nullptr;
    HTIF_GETINKORDER GetInkOrder = nullptr;
    HTIF_GETMSSHTINFO GetMsshtInfo = nullptr;

    bool Open(const std::string& path = kLibrary)
    {
        lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!lib)
            return false;
#define HTIF_BIND(name) name = reinterpret_cast<decltype(name)>(dlsym(lib, "HTIF_" #name))
        HTIF_BIND(Initialize);
        HTIF_BIND(StartPage);
        HTIF_BIND(GetInkBufferSize);
        HTIF_BIND(GetOutputBufferSize);
        HTIF_BIND(GetVPosition);
        HTIF_BIND(SetVPosition);
        HTIF_BIND(GetUnprocessedLineNum);
        HTIF_BIND(DoConvertColor);
        HTIF_BIND(DoHalftone);
        HTIF_BIND(Remaind);
        HTIF_BIND(EndPage);
        HTIF_BIND(Terminate);
        HTIF_BIND(ReInitCheck);
        HTIF_BIND(GetDoubleGamma);
        HTIF_BIND(GetOutBufSizeInHtBuf);
        HTIF_BIND(GetProcessLine);
        HTIF_BIND(GetInkOrder);
        HTIF_BIND(GetMsshtInfo);
#undef HTIF_BIND
        return Initialize && StartPage && GetInkBufferSize && GetOutputBufferSize && GetVPosition &&
               SetVPosition && GetUnprocessedLineNum && DoConvertColor && DoHalftone && Remaind && EndPage &&
               Terminate && ReInitCheck && GetDoubleGamma && GetOutBufSizeInHtBuf && GetProcessLine &&
               GetInkOrder && GetMsshtInfo;
    }
    ~HtifApi()
    {
        if (lib)
            dlclose(lib);
    }
};

// The sample model's parameter table with one print mode selected.
class ModelTable
{
public:
    // 0 or the parameter set's code.
    int Load(int mode)
    {
        const std::string index = kModel + "QXRN_PMI_03R.tdf";
        if (int rc = control.LoadPmIndex(index.c_str(), nullptr))
            return rc;
        set.SetPRTInfo(&table);
        set.SetPrintModeControl(&control);
        std::vector<ST_MODULE_PATH> paths = {{262, index}, {261, kModel}, {264, kModel + "QXRN_JAR_03R.tdf"}};
        std::vector<ST_INI_VALUE> values;
        if (int rc = set.InitializeInternalParameter(&paths, &values))
            return rc;
        if (mode > 100000000) {
            const std::string folder = kModel + "media";
            if (int rc = set.SetValue(1042, folder.c_str(), static_cast<int>(folder.size() + 1), 1))
                return rc;
        }
        return Select(mode);
    }
    int Select(int mode)
    {
        if (int rc = set.SetValue(258, &mode, 1, 0))
            return rc;
        return set.SetPrintModeInfo(mode);
    }
    std::vector<int> Ints(int id)
    {
        void* v = nullptr;
        int size = 0, type = 0;
        const int n = CPRTInfo::ElementReferenceValue(&table, id, &v, &size, &type);
        std::vector<int> out;
        for (int i = 0; v && i < n && size == 4; ++i)
            out.push_back(static_cast<const int*>(v)[i]);
        return out;
    }
    int Set(int id, const void* values, int count) { return set.SetValue(id, values, count, 0); }

    CPRTInfo table;
    CPrintModeControl control;
    CPRTInfoSet set;
};

// A parameter callback over the model table that can hide parameters or replace their values.
struct ParamOverride
{
    int id;
    std::vector<int> ints;      // empty: the parameter is absent
    std::vector<uint8_t> bytes; // a byte parameter instead, when `isBytes`
    bool isBytes = false;
};

struct ParamView
{
    CPRTInfo* table = nullptr;
    std::vector<ParamOverride> overrides;

    static int Get(void* self, int id, void** value, int* size, int* type)
    {
        auto* v = static_cast<ParamView*>(self);
        for (ParamOverride& o : v->overrides)
            if (o.id == id && o.isBytes) {
                *value = o.bytes.empty() ? nullptr : o.bytes.data();
                *size = 1;
                *type = QXRN_TYPE_UINT8_ARRAY;
                return static_cast<int>(o.bytes.size());
            } else if (o.id == id) {
                *value = o.ints.empty() ? nullptr : o.ints.data();
                *size = 4;
                *type = QXRN_TYPE_SINT32_ARRAY;
                return static_cast<int>(o.ints.size());
            }
        return CPRTInfo::ElementReferenceValue(v->table, id, value, size, type);
    }
    void Override(int id, std::vector<int> ints)
    {
        for (ParamOverride& o : overrides)
            if (o.id == id) {
                o.ints = std::move(ints);
                return;
            }
        overrides.push_back({id, std::move(ints), {}, false});
    }
    void OverrideBytes(int id, std::vector<uint8_t> bytes)
    {
        overrides.push_back({id, {}, std::move(bytes), true});
    }
};

// An interleaved image with its description and one conversion onto the print mode's inks.
struct Page
{
    int width = 0, height = 0, channels = 4;
    std::vector<int> codes{0, 1, 2, 3};
    std::vector<uint8_t> pixels; // interleaved, channels bytes per pixel
    tagQXRN_IMAGE_INFO image{};
    std::vector<int> inks;
    tagQXRN_CONVERT_INFO conv{};
    std::vector<tagQXRN_CUSTOM_PARAM> custom;
    tagQXRN_BASE_INFO base{};

    void Make(int w, int h, int dataType, int res, const std::vector<int>& outInks, int intent,
              const std::function<void(int x, int y, uint8_t* px)>& fill)
    {
        width = w;
        height = h;
        channels = static_cast<int>(codes.size());
        pixels.assign(static_cast<size_t>(w) * h * channels, 0);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                fill(x, y, &pixels[(static_cast<size_t>(y) * w + x) * channels]);
        image = tagQXRN_IMAGE_INFO{res, res, w, h, dataType, channels, codes.data(), channels};
        inks = outInks;
        conv = tagQXRN_CONVERT_INFO{0, static_cast<int>(inks.size()), inks.data(), intent, 0, nullptr};
    }
    const uint8_t* Row(int y) const { return pixels.data() + static_cast<size_t>(y) * width * channels; }
};

inline HT_INIT_PARAM_ST InitBlock(ParamView& params, Page& page, int mode = HTIF_MODE_HALFTONE,
                                  CLog* log = nullptr)
{
    HT_INIT_PARAM_ST b{};
    b.m_getValueParam = &params;
    b.m_getValueFunc = &ParamView::Get;
    for (int& r : b.reserved1)
        r = -1;
    b.ht_image_info_num = 1;
    b.ht_conv_info_num = 1;
    b.ht_base_info = &page.base;
    b.ht_image_info = &page.image;
    b.ht_conv_info = &page.conv;
    b.ht_conv_index = 0;
    b.ht_log = log;
    b.ht_mode = mode;
    return b;
}

// The band block of image lines [first, first + count) clipped to [top, bottom) x [left, right).
// Its width is in output pixels, as the render plug-in gives it (`hExpansion` output pixels per input pixel).
inline HT_DO_PARAM_ST BandBlock(const Page& page, int first, int count, int yExpand, tagQXRN_RECT clip,
                                int hExpansion = 1)
{
    HT_DO_PARAM_ST p{};
    for (int c = 0; c < page.channels; ++c)
        p.inputData[c] = const_cast<uint8_t*>(page.Row(first)) + c;
    p.inputChNum = page.channels;
    p.bpl = page.width * page.channels;
    p.width = p.h_data_size = page.width * hExpansion;
    p.height = count;
    p.xOffset = 0;
    p.yOffset = first;
    p.yExpand = yExpand;
    p.clipRect = clip;
    return p;
}

// A 16-bit image: the samples of an 8-bit page as high bytes, and low bytes that must not matter.
// Interleaved, or planar (one plane per channel, two bytes per sample).
struct WideImage
{
    int width = 0, height = 0, channels = 0;
    bool planar = false;
    std::vector<uint8_t> bytes;

    WideImage(const Page& page, bool isPlanar)
        : width(page.width), height(page.height), channels(page.channels), planar(isPlanar),
          bytes(page.pixels.size() * 2)
    {
        uint32_t seed = 2024;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                for (int c = 0; c < channels; ++c) {
                    seed = seed * 69069u + 12345u;
                    const auto v = static_cast<uint16_t>(page.Row(y)[x * channels + c] << 8 | seed >> 24);
                    std::memcpy(&bytes[Offset(x, y, c)], &v, 2);
                }
    }
    size_t Offset(int x, int y, int c) const
    {
        const size_t w = static_cast<size_t>(width);
        if (planar)
            return ((static_cast<size_t>(c) * height + y) * w + x) * 2;
        return ((static_cast<size_t>(y) * w + x) * channels + c) * 2;
    }
    int Stride() const { return planar ? 2 : 2 * channels; }
    int LineBytes() const { return planar ? 2 * width : 2 * width * channels; }
    // The band block's planes and row length for the band that starts at image line yOffset.
    void Point(HT_DO_PARAM_ST& p) const
    {
        for (int c = 0; c < channels; ++c)
            p.inputData[c] = const_cast<uint8_t*>(bytes.data()) + Offset(0, p.yOffset, c);
        p.bpl = LineBytes();
    }
};

// The output planes of a page: per ink, every output line by position.
struct Planes
{
    int lineBytes = 0;
    std::vector<std::vector<uint8_t>> ink; // ink -> lines x lineBytes
    std::vector<int> written;              // times each line was written
    int lines = 0;

    void Reset(int inks, int lineCount, int bytes)
    {
        lineBytes = bytes;
        lines = lineCount;
        ink.assign(static_cast<size_t>(inks),
                   std::vector<uint8_t>(static_cast<size_t>(lineCount) * bytes, 0));
        written.assign(static_cast<size_t>(lineCount), 0);
    }
    // Copies the lines of an output block; false when a line lies outside the page.
    bool Take(const HT_DO_OUTPUT_ST& out)
    {
        if (out.outputLineNum <= 0)
            return true;
        const int perInk = out.outputLineSize / std::max(out.inkNum, 1);
        if (perInk != lineBytes || out.inkNum != static_cast<int>(ink.size()))
            return false;
        for (int l = 0; l < out.outputLineNum; ++l) {
            const int at = out.vPos + l;
            if (at < 0 || at >= lines)
                return false;
            ++written[static_cast<size_t>(at)];
            for (int k = 0; k < out.inkNum; ++k)
                std::memcpy(&ink[static_cast<size_t>(k)][static_cast<size_t>(at) * lineBytes],
                            out.outputData + static_cast<size_t>(k) * out.inkOffset +
                                static_cast<size_t>(l) * perInk,
                            static_cast<size_t>(lineBytes));
        }
        return true;
    }
};

} // namespace htiftest
