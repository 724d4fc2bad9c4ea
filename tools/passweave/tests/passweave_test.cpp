// passweave as a person runs it: the sample model's weave resource weaves a page at both units, and
// the printed dots are the page's; a weave whose passes share rasters switches heads only where it can
// show the step sound, and prints the page whole; bad arguments and module codes end with their exit
// status.
#include "CaseRecord.h"
#include "PassWeaveKit.h"
#include "StepPages.h"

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

// The sample model's weave resource file with the case's model resource in place of its own.
std::string WeaveResourceFile(const lwtest::TempDir& dir, const std::string& modelResource)
{
    picojson::value model, resource;
    EXPECT_EQ(
        picojson::parse(model, lwtest::ReadFile(std::string(LW_SOURCE_DIR) + "/samples/models/03R.json")),
        "");
    EXPECT_EQ(picojson::parse(resource, modelResource), "");
    model.get("weave").get<picojson::object>()["model_resource"] = resource;
    const std::string name = model.get("weave_resource").get("file").get<std::string>();
    for (const modelkit::OutputFile& file : modelkit::BuildModel(model.serialize()))
        if (file.name == name &&
            lwtest::WriteFile(dir.File(name), std::string(file.bytes.begin(), file.bytes.end())))
            return dir.File(name);
    return "";
}

// Weaves whose passes share rasters (overlapping passes, fixed-transport passes) with head switching, and
// head offsets below 0 with ink offsets, as the combination cases found them, and a plausible white/colour
// model whose column is fed the whole head with a white lettering page. The program prints each page as the
// engine checked through its module interface does, byte for byte, and its stream holds every raster with
// data once: it switches heads where it can show the switch sound and saving passes (the white lettering)
// and declines the switch elsewhere; the page is never refused for it.
TEST(PassWeaveTool, AStepThatCannotBeShownSoundIsDeclinedAndThePagePrintsWhole)
{
    lwtest::TempDir dir;
    std::int64_t taken = 0, declined = 0;
    std::vector<wltest::CombinationCase> cases;
    for (unsigned seed : {689u, 998u, 7297u, 8649u, 16020u}) {
        cases.push_back(wltest::RecordedCase("found/seed-" + std::to_string(seed) + ".case"));
        ASSERT_NE(cases.back().summary.find(" switch "), std::string::npos);
    }
    cases.push_back(
        wltest::WhitePageCase(wltest::WhiteModel::Overlap, wltest::WhitePage::Lettering, 2000, 1));
    for (wltest::CombinationCase& k : cases) {
        SCOPED_TRACE(k.summary);
        // The program starts the page at the origin, on cut sheets, without arc moves.
        k.read.left = 0;
        ASSERT_EQ(k.paperSource, 0);
        ASSERT_FALSE(k.arcMoves);
        const std::string resource = WeaveResourceFile(dir, k.json);
        ASSERT_NE(resource, "");
        ASSERT_TRUE(lwtest::WriteFile(dir.File("page"), std::string(k.page.begin(), k.page.end())));
        std::string codes;
        for (std::int8_t code : k.codes)
            codes += (codes.empty() ? "" : ",") + std::to_string(code);
        const lwtest::RunResult r =
            lwtest::RunProgram(PASSWEAVE_PROGRAM, "",
                               {resource, "0", "0", codes, std::to_string(k.read.hSize), dir.File("page")});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const wltest::PageRun engine = wltest::WeavePage(k.json, k, k.page, k.length);
        ASSERT_EQ(engine.code, 0);
        std::string stream;
        for (const wltest::Chunk& chunk : engine.chunks)
            stream.append(chunk.bytes.begin(), chunk.bytes.end());
        EXPECT_TRUE(r.out == stream) << r.out.size() << " bytes from the program, " << stream.size()
                                     << " from the engine";
        EXPECT_EQ(wltest::PrintFaults(Chunks(r.out), k.page, k.read), "");
        for (int kind = 0; kind < wl::ICM_STEP_KINDS; ++kind) {
            taken += engine.steps.taken[kind];
            declined += engine.steps.declined[kind];
        }
    }
    // The pages switch heads where the switch is sound and decline it where it is not.
    EXPECT_GT(taken, 0);
    EXPECT_GT(declined, 0);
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
