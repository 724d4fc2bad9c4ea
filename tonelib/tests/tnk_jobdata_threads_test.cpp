// Eight threads building the same job's halftone data at once, each with its own engine memory and
// provider, get the bytes of one build alone.
#include "JobModel.h"

#include "tnk/TnkHtData.h"

#include <thread>

using namespace tnktest;

namespace {

// Flattens a job's halftone data into one byte string and compares the strings of eight
// simultaneous builds with that of a lone one. Each BuildBytes call makes its own memory manager,
// resources, option and values, so the threads share none of the objects created here. It appends
// LUT, rates and dither values in a fixed order, then deletes the set before the manager. A failed
// build leaves the string empty, which is why the test first requires the lone result to hold
// something.
void Append(std::vector<uint8_t>& out, const void* p, size_t n)
{
    const auto* b = static_cast<const uint8_t*>(p);
    out.insert(out.end(), b, b + n);
}

// The set's LUT, corrected rates and dither values as one byte string; empty when the build fails.
std::vector<uint8_t> BuildBytes(int intent, int input)
{
    std::vector<uint8_t> out;
    _MemoryManageInfo* mem = TNKCreateMemMgr(Calloc, Free);
    {
        // The inner block ends the life of res before mem, which it was constructed with, is
        // deleted below.
        JobResources res(mem);
        _TNK_OPTION_INFO o;
        TNKSetDefaultOption(&o);
        o.color_adj.brightness = 10;
        _SET_VALUE_PARAM_INFO v;
        TNKInitSetValueParam(&v, &o);
        _TnkHtRequest req;
        const _TNK_HALFTONE_INFO ht = HalftoneOf(kPrintModes[4], intent);
        _PXCL2DataInfo* set = nullptr;
        // The order matters: resources are read once they are known to be there, and creation
        // needs the req that the last call fills.
        if (res.ok && res.Read(ht, &o) == 0 && TNKGetHtRequest(input, intent, &req) == 0)
            set = TNKCreatePXCL2Data(res.rc, &req, &ht, &o, &v, &res.cb, res.cm, mem, "DUTY_FACTOR_MODE");
        if (set) {
            const _PXCL2LutColorDataInfo* lut =
                input == 4 ? TNKGetLut4DData(set, 0) : TNKGetLut3DData(set, 0);
            // Words per node times the grid size once per dimension: up to four inks on a 64-point
            // 3D grid make 1 x 64 x 64 x 64 = 262144 words.
            size_t words = static_cast<size_t>(TNKGetLutUnitSizeU32(lut->ink_num));
            for (int k = 0; k < lut->dim; ++k)
                words *= static_cast<size_t>(lut->grid);
            Append(out, lut->nodes, words * 4);
            // One copy spans three tables, so pre_table, dec_table and enc_table must stay next to
            // each other in the record in this order.
            Append(out, lut->pre_table,
                   sizeof lut->pre_table + sizeof lut->dec_table + sizeof lut->enc_table);
            const _PXCL2SmlDataMgrInfo* sml = TNKGetSmlDataMgr(set, 0, 0);
            for (int o2 = 0; o2 < TNKGetOutputColorNum(res.cm); ++o2) {
                std::vector<int> rates(256 * 6);
                TNKGetSDMSmlTable(rates.data(), sml, TNKGetOutputColorCode(res.cm, o2));
                Append(out, rates.data(), rates.size() * sizeof(int));
                const _PXCL2DthDataSingleInfo* d =
                    TNKGetPXCL2DthDataMgrDthSingleInfo(TNKGetDthDataMgr(set, 0), 0, o2);
                Append(out, d->data, static_cast<size_t>(d->count) * d->data_bytes);
            }
            TNKDeletePXCL2Data(set, mem);
        }
    }
    TNKDeleteMemMgr(mem);
    return out;
}

TEST(JobDataThreads, EightBuildsAtOnceGiveTheBytesOfOne)
{
    for (int intent : {0, 1}) {
        const int input = intent == 1 ? 4 : 3;
        const std::vector<uint8_t> alone = BuildBytes(intent, input);
        ASSERT_FALSE(alone.empty());
        std::vector<std::vector<uint8_t>> got(8);
        std::vector<std::thread> threads;
        // got has its final size before the first thread starts, so the references stay valid and
        // each thread writes its own element.
        for (auto& g : got)
            threads.emplace_back([&g, intent, input] { g = BuildBytes(intent, input); });
        for (auto& t : threads)
            t.join();
        for (const auto& g : got)
            EXPECT_TRUE(g == alone) << "intent " << intent;
    }
}

} // namespace
