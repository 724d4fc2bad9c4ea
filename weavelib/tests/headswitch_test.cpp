// Head switching through the module interface on kit-written models: colour printing, a monochrome
// stretch printed by the switching ink's column alone, and colour again; every dot once.
#include "Icm.h"
#include "Irac.h"
#include "Rbm.h"

#include "PassWeaveKit.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using wltest::ModelSpec;
using wltest::PassWeaveJob;

const std::vector<int> kColours = {0, 1, 2, 3};

// Lines [from, to) of the inks in `inks` get random data.
void Fill(std::vector<std::uint8_t>& page, int inkNum, std::int32_t hSize, std::int32_t from, std::int32_t to,
          std::vector<int> inks, unsigned seed)
{
    std::mt19937 rng(seed);
    for (std::int32_t l = from; l < to; ++l)
        for (int i : inks) {
            std::uint8_t* in = page.data() + (static_cast<std::size_t>(l) * inkNum + i) * hSize;
            for (std::int32_t x = 0; x < hSize; ++x)
                in[x] = static_cast<std::uint8_t>(rng() | 1);
        }
}

ModelSpec SwitchModel(const std::string& switchRecord, const std::string& extra = "")
{
    ModelSpec m;
    m.unitExtra = R"(, "source_flags": [1024], "unit_values": [0, 16], "logic_ids": [[1, 1]], "switch_record": )" +
                  switchRecord + extra;
    return m;
}

TEST(HeadSwitch, Explore)
{
    const ModelSpec m = SwitchModel(R"({"values": [0, 16, 0], "passes": 2, "bytes": [1]})");
    PassWeaveJob job(wltest::BuildModel(wltest::ModelJson(m)), 4, 200, 2);
    ASSERT_EQ(job.code, 0);
    std::vector<std::uint8_t> page(200 * 2 * 4);
    Fill(page, 2, 4, 0, 200, {0, 1}, 1);
    const std::int32_t code = job.Page(page, {0, 1});
    EXPECT_EQ(code, 0);
    const wltest::PrintedPage printed = wltest::ReadPassWeave(job.rec.chunks, 0, 2, 1);
    EXPECT_EQ(printed.twice, 0);
    EXPECT_EQ(wltest::Trimmed(printed), wltest::InputDots(page, 2, 4, 1, kColours));
    std::printf("selections %zu blocks %d\n", printed.selections.size(), printed.blocks);
}

} // namespace
