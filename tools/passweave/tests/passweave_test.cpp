// passweave as a person runs it: the sample model's weave resource weaves a page at both units, and
// the printed dots are the page's; bad arguments and module codes end with their exit status.
#include "PassWeaveKit.h"

#include "ChildProcess.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

const std::string kResource = std::string(LW_MODULE_DIR) + "03R/QXRN_WLR_03R.tdf";

// The chunks of a command stream, cut where the reader expects them (commands and raster lines).
std::vector<wltest::Chunk> Chunks(const std::string& out)
{
    std::vector<wltest::Chunk> chunks;
    std::size_t at = 0;
    std::int32_t lines = 0, width = 0;
    bool initBytes = false;
    while (at < out.size()) {
        auto take = [&](std::size_t n) {
            n = std::min(n, out.size() - at);
            chunks.push_back(
                {wltest::Bytes(out.begin() + static_cast<long>(at), out.begin() + static_cast<long>(at + n)),
                 0});
            at += n;
        };
        const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(out[at + k]); };
        if (initBytes) {
            initBytes = false;
            take(static_cast<std::size_t>(width));
        } else if (lines > 0) {
            --lines;
            take(static_cast<std::size_t>(width)); // raw lines: the sample model does not pack
        } else if (byte(0) == 0x0D) {
            take(1);
        } else if (byte(0) == 0x1B && byte(1) == 0x69) {
            width = byte(5) | byte(6) << 8;
            lines = byte(7) | byte(8) << 8;
            take(byte(3) & 4 ? 14 : 9);
        } else if (byte(0) == 0x1B && byte(1) == 0x28) {
            const std::size_t n = static_cast<std::size_t>(byte(3) | byte(4) << 8);
            if (byte(2) == 0x66) {
                initBytes = true;
                width = static_cast<std::int32_t>(n) - 1;
                take(6);
            } else {
                take(5 + n);
            }
        } else {
            ADD_FAILURE() << "unknown byte at " << at;
            break;
        }
    }
    return chunks;
}

TEST(PassWeaveTool, SampleModelWeavesAPageAtBothUnits)
{
    lwtest::TempDir dir;
    const std::vector<std::int8_t> codes = {0, 1, 2, 3, 16};
    const std::vector<int> colours = {0, 2, 1, 4, 9}; // 03R's core pairs: K 0, C 1, M 2, Y 3, W 16
    constexpr std::int32_t kHSize = 20, kLines = 150;
    for (int unit : {0, 1}) {
        SCOPED_TRACE(unit);
        std::mt19937 rng(static_cast<unsigned>(unit) + 1);
        std::string page(static_cast<std::size_t>(kLines) * codes.size() * kHSize, '\0');
        for (char& c : page)
            c = rng() % 4 ? static_cast<char>(rng()) : 0;
        const std::string file = dir.File("page" + std::to_string(unit));
        ASSERT_TRUE(lwtest::WriteFile(file, page));
        const lwtest::RunResult r = lwtest::RunProgram(
            PASSWEAVE_PROGRAM, "",
            {kResource, std::to_string(unit), "0", "0,1,2,3,16", std::to_string(kHSize), file});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const wltest::PrintedPage printed = wltest::ReadPassWeave(Chunks(r.out), 0, 2, 1);
        EXPECT_TRUE(printed.errors.empty());
        EXPECT_EQ(printed.twice, 0);
        const std::vector<std::uint8_t> bytes(page.begin(), page.end());
        EXPECT_EQ(wltest::Trimmed(printed), wltest::InputDots(bytes, static_cast<int>(codes.size()), kHSize,
                                                              unit == 0 ? 1 : 2, colours));
    }
}

TEST(PassWeaveTool, ArgumentsAndModuleCodes)
{
    lwtest::TempDir dir;
    const std::string file = dir.File("page");
    ASSERT_TRUE(lwtest::WriteFile(file, std::string(40, '\x11')));
    struct Case
    {
        std::vector<std::string> args;
        int exit;
        const char* err;
    };
    const Case cases[] = {
        {{kResource, "0", "0", "0,1", "4"}, 2, "usage"},
        {{kResource, "0", "0", "0,x", "4", file}, 2, "usage"},
        {{kResource, "0", "0", "0,1", "0", file}, 2, "usage"},
        {{kResource, "0", "0", "0,1", "3", file}, 2, "whole number"},
        {{kResource, "0", "0", "0,1", "4", dir.File("missing")}, 2, "cannot read"},
        {{kResource, "7", "0", "0,1", "4", file}, 1, "IRAC_StartJob returned 165"},
        {{kResource, "0", "0", "0,77", "4", file}, 1, "IRAC_StartPage returned 17"},
    };
    for (const Case& c : cases) {
        const lwtest::RunResult r = lwtest::RunProgram(PASSWEAVE_PROGRAM, "", c.args);
        EXPECT_EQ(r.exitCode, c.exit) << c.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
}

} // namespace
