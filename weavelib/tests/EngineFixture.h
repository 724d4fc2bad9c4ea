// A pass-scheduling engine over a kit-written model, and the rasters its passes print.
#pragma once

#include "ModelFixture.h"
#include "passweave/Mle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace weavetest {

// A model of one unit and one paper source whose slot 0 runs `logic` (a logic object without its
// id); unitExtra and top are spliced into the unit entry and the model.
inline std::string EngineModel(const std::string& logic, const std::string& unitExtra = "",
                               const std::string& top = R"("nozzles": [8])")
{
    return R"({"version": 3, "revision": 4, "length_unit": 720, )" + top + R"(, "core_pairs": [],
        "units": [{"unit": 0, "repeat_base": 2, "v_resolution": 720, "bit_length": 1, "mir_entry_num": 2,
                   "paper_sources": [0], "logic_ids": [[5]], "ink_codes": [7])" +
           unitExtra + R"(}],
        "logics": [{"id": 5, )" +
           logic + R"(}],
        "commands": [{"unit": 0, "head_heights": [16], "base_resolution": 1440, "h_resolution": 720,
                      "v_resolution": 720, "repeat_div": 1}]})";
}

struct Engine
{
    Rsc rsc;
    IRACS_OPTION option{};
    QXF_COMMON table{};
    wl::MLE_INSTANCE_DEF* mle = nullptr;
    std::int32_t code = -1;

    explicit Engine(const std::string& json, std::int16_t correction = 0) : rsc(Build(json))
    {
        EXPECT_EQ(rsc.code, 0) << json;
        option.correction = correction;
        wl::FillPlatformTable(table);
        if (rsc.code == 0)
            code = wl::MLE_Constructor(&mle, &option, &table, rsc.instance);
    }
    ~Engine() { wl::MLE_Destructor(mle); }
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;
};

// How often each page ink prints each raster of [0, length) over a page, and prints outside it.
struct Coverage
{
    std::vector<std::vector<int>> counts; // [ink][raster]
    int outside = 0;
    int passes = 0;
    std::vector<std::int32_t> positions; // vertical position of each pass
    std::int32_t code = 0;
};

// Starts a page of one ink (code 7) and builds slot 0's schedule.
inline ::testing::AssertionResult StartPage(wl::MLE_INSTANCE_DEF* mle, std::int32_t length,
                                            std::int32_t* vpos)
{
    const std::uint8_t code = 7;
    std::int32_t top = 0;
    const std::int32_t started = wl::MLE_StartPage(mle, length, 1, &code, 1, &top);
    if (started)
        return ::testing::AssertionFailure() << "MLE_StartPage " << started;
    const std::int32_t built = wl::MLE_CreateSchedulingTable(mle, 0, vpos);
    if (built)
        return ::testing::AssertionFailure() << "MLE_CreateSchedulingTable " << built;
    return ::testing::AssertionSuccess();
}

// With `passOver`, the passes standing wholly above the page are passed over at once first (where the
// engine lets them be: MLE_SetPassesWalked).
inline Coverage PageCoverage(wl::MLE_INSTANCE_DEF* mle, std::int32_t length,
                             const std::vector<std::uint8_t>& codes, bool passOver = false)
{
    Coverage c;
    c.counts.assign(codes.size(), std::vector<int>(static_cast<std::size_t>(length), 0));
    std::int32_t top = 0, vpos = 0;
    c.code = wl::MLE_StartPage(mle, length, static_cast<std::int16_t>(codes.size()), codes.data(), 1, &top);
    if (c.code)
        return c;
    c.code = wl::MLE_CreateSchedulingTable(mle, 0, &vpos);
    if (c.code)
        return c;
    std::int32_t above = 0;
    if (passOver && (c.code = wl::MLE_PassesAbove(mle, 0, &above)) == 0 && above > 0)
        c.code = wl::MLE_PassOver(mle, above, &vpos);
    if (c.code)
        return c;
    const int heads = mle->resource->head.head_num;
    std::uint8_t end = 0;
    for (int guard = 0; !end && guard < 200000; ++guard) {
        ++c.passes;
        c.positions.push_back(wl::MLE_GetVPos(mle));
        for (std::int16_t h = 0; h < heads; ++h) {
            for (std::int16_t ink = 0; ink < static_cast<std::int16_t>(codes.size()); ++ink) {
                wl::MLES_NOZZLE_INFO* info = nullptr;
                c.code = wl::MLE_GetNozzleInfo(mle, h, ink, &info);
                if (c.code)
                    return c;
                for (std::int32_t n = info->first; n < info->end; ++n) {
                    if (!info->state[n - info->first])
                        continue;
                    const std::int32_t r = info->raster_top + n * info->raster_step;
                    if (r < 0 || r >= length)
                        ++c.outside;
                    else
                        ++c.counts[static_cast<std::size_t>(ink)][static_cast<std::size_t>(r)];
                }
            }
        }
        c.code = wl::MLE_Next(mle, &vpos, &end);
        if (c.code)
            return c;
    }
    c.code = wl::MLE_EndPage(mle);
    return c;
}

} // namespace weavetest
