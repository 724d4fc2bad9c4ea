// Fuzz target: HTIF_Initialize over the sample model's parameters with values and counts replaced
// from the input (ink lists, input types, resolutions, option blocks, duties, spot-colour table,
// white print), the image and conversion descriptions, custom parameters and CCC entries, and the
// white-print reduction table of the tone resource file; a set-up that succeeds runs one band and a
// re-initialisation. Nothing may crash, leak or read out of bounds.
#include "../HtifModel.h"

#include "htres/HTResource.h"
#include "tdff/TdffData.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unistd.h>

using namespace htiftest;

namespace {

// The parameters the set-up reads; bytes parameters are marked.
struct Target
{
    int id;
    bool bytes;
};
constexpr Target kTargets[] = {
    {258, false},  {786, false},  {518, false},  {516, false},  {517, false},  {1596, false}, {1566, false},
    {1567, false}, {1569, false}, {1559, false}, {1536, false}, {1568, false}, {1573, false}, {1574, false},
    {1575, false}, {1577, false}, {1537, false}, {1543, false}, {1549, true},  {1585, true},  {1555, false},
    {1572, false}, {1587, true},  {770, false},  {771, false},  {1597, false}, {1046, false}, {1598, false},
    {1599, false}, {1600, false}, {1601, false}, {1602, false}, {1603, false}, {1604, false}, {1605, false},
    {1606, false}, {1607, false},
};

struct Reader
{
    const uint8_t* p;
    size_t n;
    uint8_t u8() { return n ? (--n, *p++) : 0; }
    int i32()
    {
        uint32_t v = 0;
        for (int k = 0; k < 4; ++k)
            v = v << 8 | u8();
        return static_cast<int>(v);
    }
    // Small values most of the time, any 32-bit value sometimes.
    int value()
    {
        const uint8_t k = u8();
        return k < 200 ? k * 8 : i32();
    }
};

ModelTable* Model(int mode)
{
    static ModelTable* models[6] = {};
    if (!models[mode]) {
        auto* m = new ModelTable;
        if (m->Load(mode)) {
            delete m;
            return nullptr;
        }
        models[mode] = m;
    }
    return models[mode];
}

// The sample's tone resource file with its reduction table replaced, written to a file of this
// process; the file's path, or empty when it could not be written.
std::string ToneFileWithReduction(const std::vector<uint8_t>& table)
{
    static CTdffData* doc = nullptr;
    static std::string path;
    if (!doc) {
        doc = new CTdffData;
        char name[] = "/tmp/htif_init_fuzzXXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0 || doc->Load((kModel + "QXRN_JAR_03R.tdf").c_str(), 1) != TDFF_ERR_SUCCESS)
            return {};
        close(fd);
        path = name;
        static const std::string remove = path;
        std::atexit([] { std::remove(remove.c_str()); });
    }
    const int32_t at[] = {HTRES_DIR_REDUCTION, 0, -1};
    if (doc->SetValue(at, TDFF_TYPE_UNDEFINE, static_cast<uint32_t>(table.size()),
                      table.empty() ? nullptr : table.data()) != TDFF_ERR_SUCCESS ||
        doc->Save(path.c_str(), 0) != TDFF_ERR_SUCCESS)
        return {};
    return path;
}

// A reduction table from the input: 0 none (the sample's own), 1 well formed with curves drawn from the
// input, 2 its header fields from the input, 3 raw bytes.
std::vector<uint8_t> ReductionTable(Reader& in, int kind)
{
    std::vector<uint8_t> t;
    if (kind == 3) {
        t.resize(static_cast<size_t>(in.u8()) * 8);
        for (uint8_t& b : t)
            b = in.u8();
        return t;
    }
    // A count byte, the entry count (16-bit), the entry size and the precision.
    uint8_t header[5] = {0, 0x00, 0x01, 2, 12};
    size_t entries = 256;
    if (kind == 2) {
        for (uint8_t& b : header)
            b = in.u8();
        if (in.u8() % 2)
            entries = static_cast<size_t>(header[1] | header[2] << 8);
    } else {
        header[0] = static_cast<uint8_t>(1 + in.u8() % 4);
    }
    const uint8_t curves = header[0];
    t.assign(header, header + 5);
    const int step = in.u8(), start = in.u8(), shift = in.u8() % 8;
    const size_t count = static_cast<size_t>(curves) * entries;
    for (size_t i = 0; i < count && t.size() < (size_t(1) << 20); ++i) {
        const uint16_t v = static_cast<uint16_t>(((start + i * step) << shift) & 0xffff);
        t.push_back(static_cast<uint8_t>(v & 0xff));
        t.push_back(static_cast<uint8_t>(v >> 8));
    }
    if (kind == 2 && in.u8() % 2 && !t.empty())
        t.resize(in.u8() % t.size());
    return t;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    Reader in{data, size};
    ModelTable* model = Model(in.u8() % 6);
    if (!model)
        return 0;
    ParamView params;
    params.table = &model->table;
    Page page;
    const int dataType = static_cast<int>(in.u8() % 12) - 4;
    const int channels = 1 + in.u8() % 6;
    page.codes.clear();
    for (int c = 0; c < channels; ++c)
        page.codes.push_back(in.u8() % 8 == 0 ? 3 : static_cast<int>(in.u8() % 24));
    const int width = 1 + in.u8() % 40;
    std::vector<int> inks = model->Ints(786);
    if (in.u8() % 4 == 0 && !inks.empty())
        inks.resize(1 + in.u8() % inks.size());
    // Read in the input's order (the order of a call's arguments is unspecified).
    const int res = 360 * (1 + in.u8() % 4);
    const int intent = in.u8() % 14;
    page.Make(width, 4, dataType, res, inks, intent, [&](int x, int y, uint8_t* px) {
        for (int c = 0; c < channels; ++c)
            px[c] = static_cast<uint8_t>(x * 31 + y * 7 + c * 50);
    });
    // A 16-bit type's samples take two bytes: the band then points into a 16-bit form of the page. Another
    // pixel distance keeps to the pixel's bytes (the band block describes the caller's buffer).
    std::unique_ptr<WideImage> wide;
    if (dataType < 0)
        wide = std::make_unique<WideImage>(page, in.u8() % 2 == 1);
    const int stride = wide ? wide->Stride() : channels;
    page.image.bytes_for_next_pixel = in.u8() % 8 == 0 ? static_cast<int>(in.u8() % (stride + 1)) : stride;
    const int htMode = in.u8() % 3 == 0 ? HTIF_MODE_INK_AMOUNT : HTIF_MODE_HALFTONE;

    // Custom parameters of the conversion.
    std::vector<std::vector<int>> customValues;
    const int customs = in.u8() % 4;
    for (int i = 0; i < customs; ++i) {
        static constexpr int kIds[] = {601, 602, 603, 607, 613, 615, 619, 616, 600};
        const int id = kIds[in.u8() % 9];
        customValues.emplace_back(static_cast<size_t>(in.u8() % 6), in.value());
        page.custom.push_back({id, static_cast<int>(customValues.back().size()), customValues.back().data()});
    }
    page.conv.custom_param_num = static_cast<int>(page.custom.size());
    page.conv.p_custom_param = page.custom.data();

    // Replaced parameters: absent, other counts, other values, raw bytes.
    const int changes = in.u8() % 8;
    for (int i = 0; i < changes; ++i) {
        const Target& t = kTargets[in.u8() % (sizeof kTargets / sizeof kTargets[0])];
        const size_t count = in.u8() % 24;
        if (t.bytes) {
            std::vector<uint8_t> bytes(count * (1 + in.u8() % 64));
            for (uint8_t& b : bytes)
                b = in.u8();
            params.OverrideBytes(t.id, std::move(bytes));
        } else {
            std::vector<int> ints(count);
            for (int& v : ints)
                v = in.value();
            params.Override(t.id, std::move(ints));
        }
    }

    // CCC entries naming this conversion.
    int cccConv[3] = {0, 0, in.u8() % 3}, cccValue[3] = {in.u8(), in.u8(), in.u8()};
    tagQXRN_COLOR_CONVERT_CH_INFO ccc{0, 1 + in.u8() % 3, cccConv, cccValue};
    const bool withCcc = in.u8() % 4 == 0;
    page.base.color_conv_ch_info_num = withCcc ? 1 : 0;
    page.base.p_color_conv_ch_info = withCcc ? &ccc : nullptr;

    HT_INIT_PARAM_ST block = InitBlock(params, page, htMode);
    block.ht_input_img_is_white = in.u8() % 4 == 0;
    block.cmm_subtype_proper = in.u8() % 3;

    // The white-print reduction table the set-up fetches from the tone resource file.
    if (const int kind = in.u8() % 4) {
        const std::string path = ToneFileWithReduction(ReductionTable(in, kind));
        if (!path.empty())
            params.OverrideBytes(264, std::vector<uint8_t>(path.c_str(), path.c_str() + path.size() + 1));
    }
    block.ht_ccc_info_num = page.base.color_conv_ch_info_num;
    block.ht_ccc_info = page.base.p_color_conv_ch_info;

    void* handle = nullptr;
    if (HTIF_Initialize(&handle, &block) == 0 && handle) {
        std::vector<uint8_t> buffer(static_cast<size_t>(width) * 8 * 2 * 24 + 64);
        unsigned char* cccPlanes[1] = {page.pixels.data()};
        tagQXRN_BANDBMP_INFO_2 bmp{cccPlanes, width * page.channels, 0};
        if (HTIF_StartPage(handle, nullptr) == 0) {
            HT_DO_PARAM_ST p = BandBlock(page, 0, 4, 1, {0, 0, width, 4});
            if (wide)
                wide->Point(p);
            p.cccNum = 1;
            p.cccBandBmp = &bmp;
            unsigned need = 0;
            HTIF_GetOutputBufferSize(handle, &need, 2, 0);
            if (need <= buffer.size())
                for (int k = 0; k < 3; ++k) {
                    HT_DO_OUTPUT_ST out{};
                    out.outputData = buffer.data();
                    out.bufferHeight = 2;
                    if (htMode == HTIF_MODE_INK_AMOUNT ? HTIF_DoConvertColor(handle, &p, &out)
                                                       : HTIF_DoHalftone(handle, &p, &out))
                        break;
                }
            HTIF_EndPage(handle);
        }
        int need = 0;
        HTIF_ReInitCheck(handle, &block, &need);
        if (in.u8() % 2)
            params.Override(kTargets[in.u8() % (sizeof kTargets / sizeof kTargets[0])].id, {in.value()});
        HTIF_Initialize(&handle, &block);
    }
    HT_TERM_PARAM_ST term{};
    HTIF_Terminate(handle, &term);
    return 0;
}
