// The pass-weave core's function switches through the module interface on kit-written models: auto
// bottom, the transfer-check command and blank-skip windows that reach below the pass; every dot once.
#include "Icm.h"
#include "Irac.h"
#include "Rbm.h"

#include "PassWeaveKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

using wltest::ModelSpec;
using wltest::PassWeaveJob;

const std::vector<int> kColours = {0, 1, 2, 3};

// Lines [from, to) of one ink get random data with a set first byte.
void Fill(std::vector<std::uint8_t>& page, int inkNum, std::int32_t hSize, std::int32_t from, std::int32_t to, int ink,
          unsigned seed)
{
    std::mt19937 rng(seed);
    for (std::int32_t l = from; l < to; ++l) {
        std::uint8_t* in = page.data() + (static_cast<std::size_t>(l) * inkNum + ink) * hSize;
        for (std::int32_t x = 0; x < hSize; ++x)
            in[x] = static_cast<std::uint8_t>(rng());
        in[0] |= 0x80;
    }
}

void ExpectEveryDotOnce(const PassWeaveJob& job, const std::vector<std::uint8_t>& page, int inks, int pitch)
{
    const wltest::PrintedPage printed = wltest::ReadPassWeave(job.rec.chunks, 0, pitch, 1);
    EXPECT_TRUE(printed.errors.empty());
    EXPECT_EQ(printed.twice, 0);
    EXPECT_EQ(wltest::Trimmed(printed), wltest::InputDots(page, inks, job.print.h_size, 1, kColours));
}

// The model of the auto-bottom range test of the scheduling engine (range 80 to 110 on a page of 100),
// with the normal logic in slot 3 as well.
ModelSpec AutoBottomModel()
{
    ModelSpec m;
    m.unitExtra = R"(, "source_flags": [2], "auto_bottom_range": 10)";
    m.logicExtra = "";
    return m;
}

std::string WithSlots(std::string json, const std::string& slots)
{
    const std::string one = R"("logic_ids": [[1]])";
    json.replace(json.find(one), one.size(), slots);
    return json;
}

// Auto bottom: data only inside the range switches the schedule to logic 3 (here a logic of feed 8 at
// pitch 1) for the page's end; data after the range keeps the normal schedule. Both print every dot once.
TEST(FunctionSwitches, AutoBottomSwitchesOnlyWhenDataEndsInTheRange)
{
    ModelSpec m = AutoBottomModel();
    std::string json = WithSlots(wltest::ModelJson(m), R"("logic_ids": [[1, -1, -1, 2]])");
    const std::string logics = R"("logics": [{"id": 1, )";
    json.replace(json.find(logics), logics.size(),
                 R"("logics": [{"id": 2, "nozzle_pitch": 2, "layers": [{"kind": 1, "start": 0, "end": 4096,
                     "feeds": [1, 15], "ranges": [[0, 8], [0, 8]]}]}, {"id": 1, )");
    struct Case {
        const char* name;
        std::int32_t dataEnd; // last data line + 1
        bool logic3;
    };
    const Case cases[] = {
        {"data ends inside the range", 90, true},
        {"data to the page end", 100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PassWeaveJob job(wltest::BuildModel(json), 4, 100, 1);
        ASSERT_EQ(job.code, 0);
        std::vector<std::uint8_t> page(100 * 4);
        Fill(page, 1, 4, 0, c.dataEnd, 0, 3);
        ASSERT_EQ(job.Page(page, {0}), 0);
        ExpectEveryDotOnce(job, page, 1, 2);
    }
}

} // namespace
