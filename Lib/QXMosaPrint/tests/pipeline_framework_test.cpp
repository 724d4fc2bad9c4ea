// The job template and chain rules, with test stages; plane file names.
#include "JsonParameter.h"
#include "io/PngLoader.h"
#include "io/TiffLoader.h"
#include "pipeline/PlaneSupport.h"
#include "pipeline/PrintProcess.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using CI::IPrintExtention;
using Param = IPrintExtention::tag_PrintParam;

// A stage that records its calls and answers as told.
struct Probe : IPrintExtention
{
    // The parameters hide the members of the same name: log binds the member reference to the
    // caller's vector, which must outlive the stage, and name is moved from the parameter.
    Probe(std::vector<std::string>& log, std::string name) : log(log), name(std::move(name)) {}
    VIREO_ERR_CODE PrePrint(Param&) override { return Call("pre", pre); }
    VIREO_ERR_CODE DoPrint(Param& p, unsigned long) override
    {
        // Zeroed before Call, so the stage that empties the band still logs its own "do"; the
        // stages after it are the ones left out.
        if (emptiesBand)
            p.bandLines = 0;
        return Call("do", doCode);
    }
    VIREO_ERR_CODE PostPrint(Param&) override { return Call("post", post); }
    VIREO_ERR_CODE Call(const char* what, VIREO_ERR_CODE code)
    {
        log.push_back(name + ":" + what);
        if (code == -99)
            throw std::runtime_error("stage failed");
        return code;
    }
    std::vector<std::string>& log;
    std::string name;
    VIREO_ERR_CODE pre = 0, doCode = 0, post = 0;
    bool emptiesBand = false;
};

// Differs from Probe by the extra base alone, which makes the job hand on this stage's PostPrint
// code, where a plain Probe's code is dropped.
struct Reporting : Probe, CI::IReportsPostPrint
{
    using Probe::Probe;
};

// Answers 0 from the four steps a concrete job supplies, so a test's result comes from
// PrintProcess's handling of the chain.
struct TestJob : CI::PrintProcess
{
    VIREO_ERR_CODE ImportPlugins(Param&) override { return 0; }
    VIREO_ERR_CODE SetInputFile(Param&) override { return 0; }
    VIREO_ERR_CODE SetOutputFile(Param&) override { return 0; }
    VIREO_ERR_CODE InitializeJob(Param&) override { return 0; }
};

// The log is declared before the job and so destroyed after it, since the stages given to the job
// hold a reference to the log.
struct Chain : ::testing::Test
{
    template <typename Stage = Probe> Stage* Add(const std::string& name)
    {
        // The job takes the raw pointer and the test gets it too, to change the stage's answers
        // after import; stages run in the order they were added.
        Stage* s = new Stage(log, name);
        job.ImportPlugin(s);
        return s;
    }
    std::vector<std::string> log;
    TestJob job;
    Param param;
};

TEST(ImageIndex, FirstOfKindFromStart)
{
    Param param;
    for (int32_t kind : {50, 17, 218, 218}) {
        param.inputs.emplace_back();
        param.inputs.back().kind = kind;
    }
    TestJob job;
    struct Case
    {
        int32_t kind, start, expect;
    } cases[] = {{17, 0, 1}, {17, 2, -1}, {11, 0, -1}, {218, 2, 2}, {218, 3, 3}, {50, -5, 0}, {218, 9, -1}};
    // The start is inclusive: kind 218 from 3 finds index 3. Kind 17 sits at 1, so a start of 2
    // misses it and gives -1; -5 searches from the front and 9 lies past the four inputs.
    for (const Case& c : cases)
        EXPECT_EQ(c.expect, job.GetImageIndex(param, c.kind, c.start)) << c.kind << " from " << c.start;
}

TEST_F(Chain, AnEmptyBandStopsTheChainForThatBand)
{
    Add("a");
    Add("b")->emptiesBand = true;
    Add("c");
    param.bandLines = 5;
    EXPECT_EQ(0, job.DoPrint(param, 0));
    EXPECT_EQ((std::vector<std::string>{"a:do", "b:do"}), log);
}

TEST_F(Chain, FailuresAndExceptionsPerPhase)
{
    Add("a");
    Probe* b = Add("b");
    Add("c");
    b->pre = -99; // throws
    EXPECT_EQ(KnipErr::kChainFailed, job.PrePrint(param));
    b->pre = 12;
    // Set so the check below can tell that the failed PrePrint released it. The stage's own code
    // 12 comes back unchanged, unlike an exception, which becomes kChainFailed.
    param.params.reset(new JsonParameter);
    EXPECT_EQ(12, job.PrePrint(param));
    EXPECT_FALSE(param.params) << "a failing PrePrint finalizes";
    b->doCode = -99;
    param.bandLines = 1;
    EXPECT_EQ(KnipErr::kChainFailed, job.DoPrint(param, 0));
    b->doCode = 17;
    EXPECT_EQ(17, job.DoPrint(param, 0));
    // Drops the entries of the earlier phases, so the comparison below holds PostPrint calls
    // alone.
    log.clear();
    b->post = 9;
    EXPECT_EQ(0, job.PostPrint(param)) << "a stage's PostPrint failure is not the job's";
    EXPECT_EQ((std::vector<std::string>{"a:post", "b:post"}), log) << "later PostPrints are skipped";
    b->post = -99;
    EXPECT_EQ(KnipErr::kChainFailed, job.PostPrint(param));
}

TEST_F(Chain, AnUnfinishedOutputIsReportedFromPostPrint)
{
    Add("a");
    Add<Reporting>("out")->post = KnipErr::kWriteFailed;
    EXPECT_EQ(KnipErr::kWriteFailed, job.PostPrint(param));
}

TEST(PlanePath, SuffixReplacesTheFinalExtensionOfAPngNameOnly)
{
    const std::pair<const char*, const char*> cases[] = {
        {"/w/job.png", "/w/job_cMask.png"},
        {"/w/job.PNG", "/w/job_cMask.png"},
        {"/w/a.png.png", "/w/a.png_cMask.png"},
        // Any other name gives no plane file: "/dev/full" would have made "/dev/full_cMask.png".
        {"/w/job", ""},
        {"/dev/full", ""},
        {"/w/job.png.bak", ""},
        {"/w/job.Png", ""},
        {"/w/a.png/job", ""},
        {"/w/x.pngtail/that/is/long", ""},
        // A ".png" in a folder name stays: the plane lies beside the temporary file.
        {"/w/a.png.d/job.png", "/w/a.png.d/job_cMask.png"},
        {"/w/.png", "/w/_cMask.png"},
        {"job.png", "job_cMask.png"},
        {"", ""}, // no temporary path: no plane file
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.second, CI::plane::PlanePath(c.first, "_cMask.png")) << c.first;
}

TEST(StageLoader, ChosenByExtensionInAnyCaseWithPngForOtherNamesOfWholeImages)
{
    enum Kind { kNone, kPng, kTiff };
    // A cast of a null pointer gives null, so an empty loader falls through both tests to kNone.
    auto kind = [](const std::unique_ptr<CI::MImageLoader>& loader) {
        if (dynamic_cast<CI::CTiffLoader*>(loader.get()))
            return kTiff;
        return dynamic_cast<CI::CPngLoader*>(loader.get()) ? kPng : kNone;
    };
    const struct
    {
        const char* path;
        Kind stage, whole; // the image loader stage's choice; the colour source's and the rotation's
    } cases[] = {
        {"/w/d.png", kPng, kPng},     {"/w/d.PNG", kPng, kPng},       {"/w/d.tif", kTiff, kTiff},
        {"/w/d.TIF", kTiff, kTiff},   {"/w/d.tiff", kTiff, kTiff},    {"/w/d.Tiff", kTiff, kTiff},
        {"/w/d.tif.png", kPng, kPng}, {"/w/d.png.tif", kTiff, kTiff}, {"/w/d.jpg", kNone, kPng},
        {"/w/d.tifx", kNone, kPng},   {"/w/d", kNone, kPng},
    };
    // The last extension decides: d.tif.png is a PNG, d.png.tif a TIFF. For d.jpg LoaderFor gives
    // no loader, while WholeImageLoader falls back to PNG.
    for (const auto& c : cases) {
        EXPECT_EQ(c.stage, kind(CI::plane::LoaderFor(c.path))) << c.path;
        EXPECT_EQ(c.whole, kind(CI::plane::WholeImageLoader(c.path))) << c.path;
    }
}

} // namespace
