// "TranslateColor", "CreateWhitePreview" and "CreatePanel" end to end: exact replies, silent without
// the job token, hostile paths, and a signal during a preview.
#include "ChildProcess.h"
#include "ColorDaemon.h"
#include "ImageModel.h"
#include "KnipTest.h"
#include "PipelineFixtures.h"
#include "PrivateBus.h"
#include "TestFiles.h"
#include "URLEncoder.h"
#include "io/PngWriter.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <csignal>
#include <cstring>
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
        return "{\"srcPath\":" + Q("design.png") + ",\"dstPath\":" + Q(dst) + ",\"tmpPath\":" + Q("t.png") +
               extra + "}";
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

// The monitor transform of the colour-management plane: the display profile comes from the colour daemon
// on the system bus (a stand-in on a private bus here), and the plane holds the design converted from the
// input profile to it; without a daemon the profile is missing (23).
TEST_F(KnipPreviews, MonitorTransformThroughTheColourDaemon)
{
    lwtest::PrivateBus bus;
    if (!bus.Start(dir.File("bus")))
        GTEST_SKIP() << "no message bus daemon on this machine";
    // Input sRGB; the display: sRGB primaries with a linear tone curve.
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    ASSERT_TRUE(cmsSaveProfileToFile(srgb, dir.File("in.icc").c_str()));
    cmsCIExyY white;
    cmsWhitePointFromTemp(&white, 6504);
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
    cmsToneCurve* curves[3] = {linear, linear, linear};
    cmsHPROFILE display = cmsCreateRGBProfile(&white, &primaries, curves);
    ASSERT_TRUE(cmsSaveProfileToFile(display, dir.File("display.icc").c_str()));
    // What the plane must hold for the design's colour (intent 0, 8-bit RGB).
    cmsHTRANSFORM t = cmsCreateTransform(srgb, TYPE_RGB_8, display, TYPE_RGB_8, INTENT_PERCEPTUAL, 0);
    ASSERT_NE(nullptr, t);
    const unsigned char in[3] = {200, 10, 10};
    unsigned char want[3];
    cmsDoTransform(t, in, want, 1);
    cmsDeleteTransform(t);
    cmsFreeToneCurve(linear);
    cmsCloseProfile(display);
    cmsCloseProfile(srgb);
    ASSERT_NE(0, std::memcmp(in, want, 3)) << "the display profile changes the colour";

    const std::string job = "{\"srcPath\":" + Q("design.png") + ",\"dstPath\":" + Q("c.png") +
                            ",\"tmpPath\":" + Q("m.png") + ",\"inputProfile\":" + Q("in.icc") +
                            ",\"monitorProfile\":true}";
    const std::vector<std::pair<std::string, std::string>> env = {{"DBUS_SYSTEM_BUS_ADDRESS", bus.address}};
    {
        lwtest::ColorDaemon daemon;
        ASSERT_TRUE(daemon.Start(bus.address, {{{dir.File("display.icc")}}}));
        const lwtest::RunResult r =
            lwtest::RunProgram(knip, Word("TranslateColor", job), {}, lwtest::kHangSeconds, env);
        EXPECT_EQ("0,TranslateColor\n", r.out) << r.err;
        daemon.Stop();
    }
    pipetest::Image plane;
    ASSERT_TRUE(pipetest::ReadPng(dir.File("m_ColorManage.png"), plane, 4));
    ASSERT_EQ(16, plane.width);
    ASSERT_EQ(12, plane.height);
    for (int64_t y = 0; y < plane.height; ++y)
        for (int64_t x = 0; x < plane.width; ++x) {
            const unsigned char* p = plane.At(x, y);
            ASSERT_EQ(std::vector<int>({want[0], want[1], want[2], 255}),
                      std::vector<int>({p[0], p[1], p[2], p[3]}))
                << x << "," << y;
        }
    // The bus without the daemon: no display profile.
    ASSERT_EQ(0, ::unlink(dir.File("m_ColorManage.png").c_str()));
    const lwtest::RunResult none =
        lwtest::RunProgram(knip, Word("TranslateColor", job), {}, lwtest::kHangSeconds, env);
    EXPECT_EQ("23,TranslateColor\n", none.out) << none.err;
    // A daemon naming a named pipe as the display's profile: no profile (23), at once.
    ASSERT_TRUE(lwtest::MakeFifo(dir.File("display.pipe")));
    {
        lwtest::ColorDaemon daemon;
        ASSERT_TRUE(daemon.Start(bus.address, {{{dir.File("display.pipe")}}}));
        const lwtest::RunResult r =
            lwtest::RunProgram(knip, Word("TranslateColor", job), {}, lwtest::kHangSeconds, env);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ("23,TranslateColor\n", r.out) << r.err;
        daemon.Stop();
    }
}

// A system bus that takes the connection and never answers, at once or after the authentication (then
// the bus's Hello goes unanswered), has no display profile: the lookup gives up within its few seconds'
// bound and the command answers 23, as without a bus.
TEST_F(KnipPreviews, MonitorProfileOnABusThatNeverAnswers)
{
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    ASSERT_TRUE(cmsSaveProfileToFile(srgb, dir.File("in.icc").c_str()));
    cmsCloseProfile(srgb);
    const std::string job = "{\"srcPath\":" + Q("design.png") + ",\"dstPath\":" + Q("c.png") +
                            ",\"tmpPath\":" + Q("m.png") + ",\"inputProfile\":" + Q("in.icc") +
                            ",\"monitorProfile\":true}";
    const struct
    {
        const char* name;
        lwtest::MuteBus::Mode mode;
    } buses[] = {{"silent", lwtest::MuteBus::kSilent}, {"hello", lwtest::MuteBus::kAfterAuthentication}};
    for (const auto& b : buses) {
        SCOPED_TRACE(b.name);
        lwtest::MuteBus bus;
        ASSERT_TRUE(bus.Start(dir.File(b.name), b.mode));
        const lwtest::RunResult r =
            lwtest::RunProgram(knip, Word("TranslateColor", job), {}, lwtest::kHangSeconds,
                               {{"DBUS_SYSTEM_BUS_ADDRESS", bus.address}});
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ("23,TranslateColor\n", r.out) << r.err;
    }
}

TEST_F(KnipPreviews, PlaneFilesLieBesideTheTemporaryPath)
{
    // A ".png" in a folder name neither moves the planes into the parent folder nor cuts their names.
    ASSERT_EQ(0, ::mkdir(dir.File("a.png.d").c_str(), 0700));
    const std::vector<std::string> parentBefore = lwtest::ListFolder(dir.Path());
    const std::string job = "{\"srcPath\":" + Q("design.png") + ",\"dstPath\":" + Q("c.png") +
                            ",\"tmpPath\":" + Q("a.png.d/job.png") +
                            ",\"designWhite\":true,\"areaColorInfo\":[{\"transType\":0,\"clickedX\":1,"
                            "\"clickedY\":1}]}";
    const lwtest::RunResult r = lwtest::RunProgram(knip, Word("TranslateColor", job));
    EXPECT_EQ(0u, r.out.rfind("0,TranslateColor", 0)) << r.out << r.err;
    std::vector<std::string> parentAfter = lwtest::ListFolder(dir.Path());
    parentAfter.erase(std::remove(parentAfter.begin(), parentAfter.end(), "c.png"), parentAfter.end());
    EXPECT_EQ(parentBefore, parentAfter);
    const std::vector<std::string> planes = lwtest::ListFolder(dir.File("a.png.d"));
    EXPECT_FALSE(planes.empty());
    for (const std::string& name : planes) {
        EXPECT_EQ(0u, name.rfind("job_", 0)) << name;
        EXPECT_EQ(name.size() - 4, name.rfind(".png")) << name;
        EXPECT_EQ(name.find(".png"), name.rfind(".png")) << name;
    }
    EXPECT_NE(std::find(planes.begin(), planes.end(), "job_cMask.png"), planes.end());
}

TEST_F(KnipPreviews, AreaColourEntriesAreBounded)
{
    // Each entry is a pass over the whole image: 100 are taken, one more refuses the job (5) before
    // anything is made.
    auto areas = [](int n) {
        std::string list = ",\"areaColorInfo\":[";
        for (int i = 0; i < n; ++i)
            list += std::string(i ? "," : "") +
                    "{\"transType\":0,\"clickedX\":1,\"clickedY\":" + std::to_string(i % 12) + "}";
        return list + "]";
    };
    const std::string input =
        Word("TranslateColor", Job("c100.png", areas(100))) +
        Word("TranslateColor", Job("c101.png", areas(101))) +
        Word("CreateWhitePreview", Job("w101.png", ",\"designWhite\":true" + areas(101))) +
        Word("TranslateColor", Job("c100k.png", areas(100000)));
    const lwtest::RunResult r = lwtest::RunProgram(knip, input);
    EXPECT_FALSE(r.timedOut);
    std::string seeds;
    for (int i = 0; i < 100; ++i)
        seeds += ",13109770";
    EXPECT_EQ("0,TranslateColor" + seeds + "\n5,TranslateColor\n5,CreateWhitePreview\n5,TranslateColor\n",
              r.out)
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
        Word("CreatePanel",
             Job("", ",\"dstPath\":" + Q("design.png") +
                         ",\"resizeWidth\":16,\"resizeHeight\":12,\"angle\":180,"
                         "\"imagePosX\":16,\"imagePosY\":12,\"platenWidth\":140,\"platenHeight\":168"));
    const lwtest::RunResult r = lwtest::RunProgram(knip, input);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ("17,TranslateColor\n17,CreatePanel\n5,TranslateColor\n5,CreatePanel\n", r.out) << r.err;
    EXPECT_EQ(before, lwtest::ReadFile(dir.File("design.png")));
}

TEST_F(KnipPreviews, ASignalDuringAPreviewAnswersZeroAndTheNextCommandRunsWhole)
{
    WriteRgba("big.png", 3000, 3000, {30, 60, 90, 255});
    const std::string job = "{\"srcPath\":" + Q("big.png") + ",\"dstPath\":" + Q("big_preview.png") +
                            ",\"tmpPath\":" + Q("big_t.png") + ",\"bandHeight\":16}";
    // Held after the preview's first band (KNIP's test switch) until the signal comes.
    lwtest::ChildProcess child;
    child.SetEnv("LW_KNIP_PAUSE_AT", "TranslateColor:band");
    ASSERT_TRUE(child.Start(knip));
    ASSERT_TRUE(child.Write(Word("TranslateColor", job)));
    ASSERT_TRUE(child.WaitForError("paused at TranslateColor:band\n"));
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
        knip,
        Word("DecodeImage", "{\"srcPath\":" + Q("narrow.png") + ",\"dstPath\":" + Q("n_out.png") +
                                ",\"resizeWidth\":13,\"resizeHeight\":7,\"srcResX\":360,\"srcResY\":360}"));
    EXPECT_EQ(0u, r.out.rfind("0,DecodeImage,0,13,7,13,7,", 0)) << r.out;
}

} // namespace
