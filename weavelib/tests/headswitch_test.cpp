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
    Fill(page, 2, 4, 0, 50, {0, 1}, 1);
    Fill(page, 2, 4, 50, 200, {1}, 2);
    const std::int32_t code = job.Page(page, {0, 1});
    EXPECT_EQ(code, 0);
    const wltest::PrintedPage printed = wltest::ReadPassWeave(job.rec.chunks, 0, 2, 1, {}, 0);
    EXPECT_EQ(printed.twice, 0);
    auto got = wltest::Trimmed(printed);
    auto want = wltest::InputDots(page, 2, 4, 1, kColours);
    for (int ink : {0, 1}) {
        std::string miss, extra;
        for (auto& [r, row] : want[ink]) if (got[ink][r] != row) miss += std::to_string(r) + " ";
        for (auto& [r, row] : got[ink]) if (!want[ink].count(r)) extra += std::to_string(r) + " ";
        std::printf("ink %d wrong: %s\n extra: %s\n", ink, miss.c_str(), extra.c_str());
    }
    for (auto& sel : printed.selections) std::printf("sel %d at %zu\n", sel.value, sel.chunk);
    for (std::size_t i = 0; i < printed.moves.size(); ++i) std::printf("%d@%zu ", printed.moves[i], printed.moveChunks[i]);
    std::printf("\n");
    std::printf("selections %zu blocks %d\n", printed.selections.size(), printed.blocks);
}

} // namespace
