// One page of a pass-weave model through the module interface for the step benchmarks: the stream
// counted and hashed, not kept; the code, the passes, the steps taken and the heap the job holds.
#pragma once

#include "passweave/Icm.h"

#include "PassWeaveCombination.h"
#include "StepPages.h"

#include <malloc.h>

namespace wlbench {

struct Counted
{
    std::int64_t bytes = 0;
    bool hashing = false;
    std::uint64_t hash = 1469598103934665603ull; // FNV-1a over each record's bytes, length and flag
    static int Out(void* self, const char* data, int length, char flag)
    {
        auto* c = static_cast<Counted*>(self);
        c->bytes += length;
        if (!c->hashing)
            return 1;
        std::uint64_t h = c->hash;
        auto mix = [&h](std::uint8_t b) { h = (h ^ b) * 1099511628211ull; };
        for (int i = 0; i < length; ++i)
            mix(static_cast<std::uint8_t>(data[i]));
        for (int shift = 0; shift < 32; shift += 8)
            mix(static_cast<std::uint8_t>(static_cast<unsigned>(length) >> shift));
        mix(static_cast<std::uint8_t>(flag));
        c->hash = h;
        return 1;
    }
};

struct PageResult
{
    std::int32_t code = -1;
    std::int64_t passes = 0;
    std::int64_t taken = 0;
    std::int64_t declined = 0;
    std::size_t held = 0; // bytes the job holds at the page's end
    std::uint64_t hash = 0;
    // The page's step work as the engine counted it (ICM_StepSpent, ICM_StepAllowance) and what it counts
    // from: trial passes, schedules built, covers whose masks were worked out and their bytes, the head's
    // height and the passes drawn.
    std::int64_t spent = 0, allowance = 0, walked = 0, height = 0, drawn = 0;
    std::uint64_t builds = 0, buildWork = 0, covers = 0, coverBytes = 0;
};

// The page `k.page` (its lines, records of perRecord lines) of the model `res`; `hash`: the stream hashed.
inline PageResult Weave(const wltest::ModelResources& res, const wltest::CombinationCase& k, int perRecord,
                        bool hash = false)
{
    wltest::ModelProvider provider;
    provider.res = res;
    Counted counted;
    counted.hashing = hash;
    wl::RasterOutRecord out{&counted, Counted::Out};
    QXF_COMMON table = provider.Table();
    table.sendDataContext = &out;
    IRACS_IDENTIFIER id{0, 0};
    id.paper_source = k.paperSource;
    IRACS_PRINTDATA_INFO print{k.read.hSize, k.length, static_cast<std::int16_t>(k.read.inks)};
    std::vector<std::int8_t> shift(static_cast<std::size_t>(k.read.inks), 0);
    IRACS_OPTION option{0, shift.data(), 0};
    IRACS_VALUE value{};
    IRAC_ENGINE* engine = nullptr;
    PageResult r;
    const std::size_t before = mallinfo2().uordblks;
    r.code = IRAC_StartJob(&engine, &id, &print, &option, &value, &table);
    if (r.code == 0) {
        std::vector<std::int8_t> codes = k.codes;
        r.code = IRAC_StartPage(engine, k.read.left, codes.data());
        const std::size_t lineBytes = static_cast<std::size_t>(k.read.inks) * k.read.hSize;
        const auto lines = static_cast<std::int32_t>(lineBytes ? k.page.size() / lineBytes : 0);
        for (std::int32_t l = 0; r.code == 0 && l < lines; l += perRecord) {
            std::uint8_t* ptrs[2] = {const_cast<std::uint8_t*>(k.page.data()) + l * lineBytes, nullptr};
            const int n = l + 1 < lines ? perRecord : 1;
            if (n == 2)
                ptrs[1] = ptrs[0] + lineBytes;
            IRACS_RASTERDATA rd{ptrs, k.read.hSize, static_cast<std::int16_t>(n), l};
            r.code = IRAC_DrawData(engine, &rd);
        }
        const std::int32_t end = IRAC_EndPage(engine);
        r.held = mallinfo2().uordblks - before;
        r.code = r.code ? r.code : end;
        const auto* icm = static_cast<wl::ICM_INSTANCE_DEF*>(engine);
        const wl::ICMS_STEP_LEDGER& l = icm->main.ledger;
        r.spent = wl::ICM_StepSpent(icm);
        r.allowance = wl::ICM_StepAllowance(icm);
        r.walked = l.walked;
        r.height = l.head_height;
        r.drawn = l.drawn_passes;
        r.builds = icm->mle->schedule_builds;
        r.buildWork = icm->mle->build_work;
        r.covers = l.cover_works;
        r.coverBytes = l.cover_bytes;
        const wl::ICMS_STEP_COUNTS& s = icm->main.steps;
        for (int kind = 0; kind < wl::ICM_STEP_KINDS; ++kind) {
            r.taken += s.taken[kind];
            r.declined += s.declined[kind];
        }
        r.passes = s.passes;
    }
    IRAC_EndJob(engine);
    r.hash = counted.hash;
    return r;
}

} // namespace wlbench
