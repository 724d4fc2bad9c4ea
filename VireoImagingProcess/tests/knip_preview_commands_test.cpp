// "TranslateColor", "CreateWhitePreview" and "CreatePanel" end to end: exact replies, silent without
// the job token, hostile paths, and a signal during a preview.
#include "ChildProcess.h"
#include "KnipTest.h"
#include "ImageModel.h"
#include "TestFiles.h"
#include "URLEncoder.h"
#include "io/PngWriter.h"

#include <gtest/gtest.h>

#include <csignal>
#include <dirent.h>
#include <sys/stat.h>

namespace {

class KnipPreviews : public KnipTest
{
protected:
    void SetUp() override
    {
        KnipTest::SetUp();
        if (HasFatalFailure())
            return;
        WriteRgba("design.png", 16, 12, {200, 10, 10, 255});
    }

    std::string Job(const std::string& dst, const std::string& extra = "") const
    {
        return "{\"srcPath\":" + Q("design.png") + ",\"dstPath\":" + Q(dst) + ",\"tmpPath\":" + Q("t.png") + extra + "}";
    }

    // An RGBA PNG of one colour, at 360 dpi.
    void WriteRgba(const std::string& name, long w, long h, std::vector<unsigned char> colour) const
    {
        CI::TImageInfo info(w, h, 4);
        info.SetType(CI::RGBA);
        info.SetBitsPerSample(8);
        info.SetResX(360);
        info.SetResY(360);
        std::vector<unsigned char> row;
        for (long x = 0; x < w; ++x)
            row.insert(row.end(), colour.begin(), colour.end());
        WriteRows(name, info, h, row);
    }

    bool Exists(const std::string& name) const
    {
        struct stat st;
        return ::stat(dir.File(name).c_str(), &st) == 0;
    }
};

TEST_F(KnipPreviews, RepliesOfTheThreeCommands)
{
    const std::string areas = ",\"areaColorInfo\":[{\"transType\":0,\"clickedX\":1,\"clickedY\":1},"
                              "{\"transType\":1,\"clickedX\":20,\"clickedY\":1}]";
    const std::string input =
        Word("TranslateColor", Job("c.png")) + Word("TranslateColor", Job("c2.png", areas)) +
        Word("CreateWhitePreview", Job("w.png", ",\"designWhite\":true")) +
        Word("CreateWhitePreview", Job("w2.png", ",\"underWhite\":true")) +
        Word("CreatePanel", Job("p.png", ",\"resizeWidth\":16,\"resizeHeight\":12,\"platenWidth\":140,"
                                         "\"platenHeight\":168")) +
        "TranslateColor\nCreateWhitePreview\nCreatePanel,\n" + // no job token: silent
        Word("TranslateColor", "not json") + Word("CreatePanel", Job("p2.png", ",\"angle\":45")) +
        Word("CreateWhitePreview", Job("x.png", ",\"srcPath\":" + Q("none.png")));
    const lwtest::RunResult r = lwtest::RunProgram(knip, input);
    EXPECT_EQ("0,TranslateColor\n"
              "0,TranslateColor,13109770,0\n" // the seed colours; a seed outside the image has none
              "0,CreateWhitePreview\n"
              "9,CreateWhitePreview\n" // the under-white renderer needs the render plug-in
              "0,CreatePanel\n"
              "5,TranslateColor\n"
              "12,CreatePanel\n"
              "17,CreateWhitePreview\n",
              r.out)
        << r.err;
    EXPECT_EQ(17, r.exitCode);
    for (const char* made : {"c.png", "c2.png", "w.png", "p.png"})
        EXPECT_TRUE(Exists(made)) << made;
    for (const char* none : {"w2.png", "p2.png", "x.png"})
        EXPECT_FALSE(Exists(none)) << none;
    const lwtest::RunResult silent = lwtest::RunProgram(knip, "CreatePanel\n");
    EXPECT_EQ("", silent.out);
    EXPECT_EQ(5, silent.exitCode);
}

TEST_F(KnipPreviews, AreaColourEntriesAreBounded)
{
    // Each entry is a pass over the whole image: 100 are taken, one more refuses the job (5) before
    // anything is made.
    auto areas = [](int n) {
        std::string list = ",\"areaColorInfo\":[";
        for (int i = 0; i < n; ++i)
            list += std::string(i ? "," : "") + "{\"transType\":0,\"clickedX\":1,\"clickedY\":" + std::to_string(i % 12) + "}";
        return list + "]";
    };
    const std::string input = Word("TranslateColor", Job("c100.png", areas(100))) +
                              Word("TranslateColor", Job("c101.png", areas(101))) +
                              Word("CreateWhitePreview", Job("w101.png", ",\"designWhite\":true" + areas(101))) +
                              Word("TranslateColor", Job("c100k.png", areas(100000)));
    const lwtest::RunResult r = lwtest::RunProgram(knip, input, {}, 120);
    EXPECT_FALSE(r.timedOut);
    std::string seeds;
    for (int i = 0; i < 100; ++i)
        seeds += ",13109770";
    EXPECT_EQ("0,TranslateColor" + seeds + "\n5,TranslateColor\n5,CreateWhitePreview\n5,TranslateColor\n", r.out)
        << r.err;
    EXPECT_TRUE(Exists("c100.png"));
    for (const char* none : {"c101.png", "w101.png", "c100k.png"})
        EXPECT_FALSE(Exists(none)) << none;
}

TEST_F(KnipPreviews, SourcesThatAreNotPlainFilesAndOutputsOverInputs)
{
    ASSERT_EQ(0, ::mkfifo(dir.File("pipe.png").c_str(), 0600));
    const std::string before = lwtest::ReadFile(dir.File("design.png"));
    const std::string input =
        Word("TranslateColor", Job("c.png", ",\"srcPath\":" + Q("pipe.png"))) +
        Word("CreatePanel", Job("p.png", ",\"srcPath\":\"" + dir.Path() + "\"")) +
        Word("TranslateColor", "{\"srcPath\":" + Q("design.png") + ",\"dstPath\":\"" + dir.Path() +
                                   "/./design.png\",\"tmpPath\":" + Q("t.png") + "}") +
        Word("CreatePanel", Job("", ",\"dstPath\":" + Q("design.png") +
                                        ",\"resizeWidth\":16,\"resizeHeight\":12,\"angle\":180,"
                                        "\"imagePosX\":16,\"imagePosY\":12,\"platenWidth\":140,\"platenHeight\":168"));
    const lwtest::RunResult r = lwtest::RunProgram(knip, input, {}, 60);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ("17,TranslateColor\n17,CreatePanel\n5,TranslateColor\n5,CreatePanel\n", r.out) << r.err;
    EXPECT_EQ(before, lwtest::ReadFile(dir.File("design.png")));
}

TEST_F(KnipPreviews, ASignalDuringAPreviewAnswersZeroAndTheNextCommandRunsWhole)
{
    WriteRgba("big.png", 3000, 3000, {30, 60, 90, 255});
    const std::string job = "{\"srcPath\":" + Q("big.png") + ",\"dstPath\":" + Q("big_preview.png") +
                            ",\"tmpPath\":" + Q("big_t.png") + ",\"bandHeight\":16}";
    lwtest::ChildProcess child;
    ASSERT_TRUE(child.Start(knip));
    ASSERT_TRUE(child.Write(Word("TranslateColor", job)));
    // Signal once the job is writing its first plane.
    bool working = false;
    for (int i = 0; i < 20000 && !working; ++i) {
        if (DIR* d = ::opendir(dir.Path().c_str())) {
            while (const dirent* e = ::readdir(d))
                working = working || std::string(e->d_name).rfind(".big_t_", 0) == 0;
            ::closedir(d);
        }
        if (!working)
            ::usleep(500);
    }
    ASSERT_TRUE(working);
    ASSERT_TRUE(child.Signal(SIGINT));
    ASSERT_TRUE(child.WaitForOutput("0,TranslateColor\n"));
    EXPECT_FALSE(Exists("big_preview.png")) << "a cancelled preview leaves no partial file";
    ASSERT_TRUE(child.Write(Word("CreateWhitePreview", Job("after.png", ",\"designWhite\":true"))));
    const lwtest::RunResult r = child.Finish();
    EXPECT_EQ("0,TranslateColor\n0,CreateWhitePreview\n", r.out);
    EXPECT_TRUE(Exists("after.png"));
}

TEST_F(KnipPreviews, DecodeImageKeepsAWholeWidth)
{
    // 13 pixels at 360 dpi are 13 pixels at the job's 360 dpi, not 12.
    WriteRgba("narrow.png", 13, 7, {1, 2, 3, 255});
    const lwtest::RunResult r = lwtest::RunProgram(
        knip, Word("DecodeImage", "{\"srcPath\":" + Q("narrow.png") + ",\"dstPath\":" + Q("n_out.png") +
                                      ",\"resizeWidth\":13,\"resizeHeight\":7,\"srcResX\":360,\"srcResY\":360}"));
    EXPECT_EQ(0u, r.out.rfind("0,DecodeImage,0,13,7,13,7,", 0)) << r.out;
}

} // namespace
