// Weave controller: job check, conversion factor, write-backs into a parameter table with guard
// words, restart and banner pages, resource paths and the model resource.
#include "Controller.h"
#include "WeaveJob.h"

#include <functional>

namespace {

using namespace wltest;

// One row of the table below: the job's resolutions and unit, then the value expected at each
// parameter id that depends on them. The u and base fields carry the hexadecimal id they are
// compared with.
struct WriteBackCase
{
    const char* name;
    int resX, resY, imageRes, unit;
    int u919, u91A, u91B, u923, base90F, base910;
};

// The rows fit simple quotients with the fraction dropped. 0x919 is the value at 0x923 divided by
// the unit: 2880 / 360 = 8 in the second row, 1441 / 720 = 2 in the fifth. The two bases are 14400
// divided by the horizontal and the vertical resolution: 14400 / 1441 gives 9 and 14400 / 540
// gives 26. At 1441 dots 0x923 holds 1441 instead of 2880, and at a vertical 540 the value at
// 0x91A is 0.
TEST(WeaveController, WriteBacksForResolutionPairs)
{
    const WriteBackCase cases[] = {
        {"720 x 720 over 360", 720, 720, 360, 720, 4, 4, 4, 2880, 20, 20},
        {"1440 x 2880", 1440, 2880, 720, 360, 8, 1, 2, 2880, 10, 5},
        {"2880 x 720", 2880, 720, 720, 720, 4, 4, 1, 2880, 5, 20},
        {"1440 x 1440", 1440, 1440, 720, 1440, 2, 2, 2, 2880, 10, 10},
        {"1441 x 720", 1441, 720, 720, 720, 2, 2, 1, 1441, 9, 20},
        {"vertical 540", 720, 540, 540, 720, 4, 0, 4, 2880, 20, 26},
    };
    for (const WriteBackCase& c : cases) {
        SCOPED_TRACE(c.name);
        JobSetup s;
        s.resX = c.resX;
        s.resY = c.resY;
        s.imageRes = c.imageRes;
        WeaveJob job(s);
        job.params.Int(0x200, c.unit);
        job.params.Int(0x203, 10);
        ASSERT_EQ(job.Initialize(), 0);
        EXPECT_EQ(job.params.At(0x919), c.u919);
        EXPECT_EQ(job.params.At(0x91A), c.u91A);
        EXPECT_EQ(job.params.At(0x91B), c.u91B);
        EXPECT_EQ(job.params.At(0x923), c.u923);
        EXPECT_EQ(job.params.At(0x90F), c.base90F);
        EXPECT_EQ(job.params.At(0x910), c.base910);
        EXPECT_EQ(job.params.At(0x917), 7);
        EXPECT_EQ(job.params.At(0x914), 1);
        EXPECT_EQ(job.params.At(0x915), 0);
        // From here to 0x91F the expected numbers are the same in every row, so they must not move
        // with resolution or unit. The top of 10 set at 0x203 shows up as 10, as 2000 - 10 and as
        // 2000 - 2 x 10.
        EXPECT_EQ(job.params.At(0x920), 2000 - 20);
        EXPECT_EQ(job.params.At(0x91C), 10);
        EXPECT_EQ(job.params.At(0x91D), 1990);
        EXPECT_EQ(job.params.At(0x91E), 1000);
        EXPECT_EQ(job.params.At(0x91F), 2000);
        // Index 1 is the second element of each target, which must be set to 1 along with the
        // value. The header bases 0x90F and 0x910 are left out of this check.
        for (int id : {0x914, 0x915, 0x917, 0x919, 0x91A, 0x91B, 0x91C, 0x91D, 0x91E, 0x91F, 0x920, 0x923})
            EXPECT_EQ(job.params.At(id, 1), 1) << std::hex << id;
        EXPECT_TRUE(job.params.GuardsIntact());
    }
}

// A base of 28800 at 0x90E gives 40, which is 28800 / 720 and twice the 20 the table above expects
// at 720 dots. With 3 at 0x306 the flag at 0x914 is 0, where the table expects 1.
TEST(WeaveController, HeaderBaseAndFlagDefaults)
{
    WeaveJob job;
    job.params.Int(0x90E, 28800);
    job.params.Int(0x306, 3);
    ASSERT_EQ(job.Initialize(), 0);
    EXPECT_EQ(job.params.At(0x90F), 40);
    EXPECT_EQ(job.params.At(0x914), 0);
    // Absent header-base targets are skipped.
    WeaveJob bare;
    bare.params.Erase(0x90F);
    bare.params.Erase(0x910);
    EXPECT_EQ(bare.Initialize(), 0);
}

// The factor is a power of two for the plain ratios: 720 / 360 = 2 gives 1, 720 / 1440 = 1/2 gives
// -1. 1080 / 720 = 1.5 is accepted with 0, the same as equal resolutions, while 3/8 and 4/3 return
// the special values 0x803 and 0x403. A zero image resolution is refused.
TEST(WeaveController, ConversionFactor)
{
    struct Case
    {
        std::uint32_t p, i;
        int ok, factor;
    } cases[] = {{720, 360, 1, 1},  {720, 720, 1, 0},     {1080, 720, 1, 0},    {720, 1440, 1, -1},
                 {720, 1080, 0, 0}, {270, 720, 1, 0x803}, {720, 540, 1, 0x403}, {720, 0, 0, 0}};
    for (const Case& c : cases) {
        std::int32_t f = 99;
        EXPECT_EQ(wl::CIRACModuleController::CalcHConv(&f, c.p, c.i), c.ok) << c.p << "/" << c.i;
        if (c.ok) {
            EXPECT_EQ(f, c.factor) << c.p << "/" << c.i;
        }
    }
}

// The line width the job took, found by the narrowest band it accepts.
int AcceptedLineWidth(WeaveJob& job)
{
    // Large enough for the widest band tried, 1023 bytes a line, with up to four planes.
    Bytes data(4096, 0);
    // Widths are tried upwards from 1, so the first accepted one is the smallest. This relies on a
    // refused band leaving the job able to take the next.
    for (int h = 1; h < 1024; ++h) {
        WL_DO_PARAM_ST band{job.Planes(), h, data.data(), job.Planes() * h, 1, 0, 0};
        if (wl::ApiDoWarpLace(job.handle, &band) == 0)
            return h;
    }
    // No row expects -1, so a job that takes no width fails the caller's comparison.
    return -1;
}

// The expected size is the width scaled to printer dots, times the bits per dot, rounded up to
// whole bytes. 100 dots doubled are 200 bits, 25 bytes; 101 halved are about 50 bits, 7 bytes; 256
// x 3/8 = 96 dots of 2 bits are 24 bytes.
TEST(WeaveController, LineWidthInPrinterDots)
{
    struct Case
    {
        const char* name;
        int resX, imageRes, bits, width, hSize;
    } cases[] = {
        {"720 over 360 doubles", 720, 360, 1, 100, 25}, {"720 over 360, 2 bits", 720, 360, 2, 100, 50},
        {"720 over 1440 halves", 720, 1440, 1, 101, 7}, {"720 over 540 is 4/3", 720, 540, 1, 96, 16},
        {"270 over 720 is 3/8", 270, 720, 2, 256, 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        JobSetup s;
        s.resX = c.resX;
        s.imageRes = c.imageRes;
        s.bits = c.bits;
        s.widthDots = c.width;
        WeaveJob job(s);
        job.image.image_res_y = 720;
        ASSERT_EQ(job.Initialize(), 0);
        EXPECT_EQ(AcceptedLineWidth(job), c.hSize);
    }
}

// Each case spoils one thing in a job that otherwise starts.
TEST(WeaveController, RefusedParametersWriteNothing)
{
    struct Case
    {
        const char* name;
        std::function<void(WeaveJob&)> spoil;
    } cases[] = {
        {"unsupported pair",
         [](WeaveJob& j) {
             j.params.Int(0x302, 720);
             j.image.image_res_x = 1080;
         }},
        {"no horizontal resolution", [](WeaveJob& j) { j.params.Erase(0x302); }},
        {"zero vertical resolution", [](WeaveJob& j) { j.params.Int(0x303, 0); }},
        {"negative horizontal resolution", [](WeaveJob& j) { j.params.Int(0x302, -720); }},
        {"zero unit", [](WeaveJob& j) { j.params.Int(0x200, 0); }},
        {"no top", [](WeaveJob& j) { j.params.Erase(0x203); }},
        {"zero image resolution y", [](WeaveJob& j) { j.image.image_res_y = 0; }},
        {"page length beyond int32",
         [](WeaveJob& j) {
             // This size is only 15 below the int32 maximum, so the top margin set next carries
             // the page length over it.
             j.image.image_size_y = 0x7FFFFFF0;
             j.params.Int(0x203, 7200);
         }},
        {"width beyond int32",
         [](WeaveJob& j) {
             // The width fits int32 by itself; 2880 over 360 multiplies it by 8 and two bits a dot
             // double that again.
             j.image.image_size_x = 0x7FFFFFFF;
             j.params.Int(0x302, 2880);
             j.image.image_res_x = 360;
             j.params.Int(0x620, 2);
         }},
        {"write-back target with one element", [](WeaveJob& j) { j.params.Ints(0x91E, {-1}); }},
        {"write-back target of bytes", [](WeaveJob& j) { j.params.SetBytes(0x919, -3, Bytes(8, 0xFF)); }},
        {"write-back target absent", [](WeaveJob& j) { j.params.Erase(0x923); }},
        {"header-base target of bytes", [](WeaveJob& j) { j.params.SetBytes(0x910, -3, Bytes(4, 0xFF)); }},
        {"bit count absent", [](WeaveJob& j) { j.params.Erase(0x620); }},
        {"layer count absent", [](WeaveJob& j) { j.params.Erase(0x317); }},
        {"no image info", [](WeaveJob& j) { j.init.ht_image_info = nullptr; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WeaveJob job;
        c.spoil(job);
        EXPECT_EQ(job.Initialize(), 0x7F000000);
        EXPECT_EQ(job.handle, nullptr);
        // Targets must still hold -1, so everything has to be checked before the first write: a
        // missing 0x923 may not leave 0x919 already filled in. The case that turns 0x919 into
        // bytes skips this loop and relies on the guard words.
        for (int id : {0x914, 0x917, 0x919, 0x91A, 0x91B, 0x91C, 0x920, 0x923, 0x90F})
            if (job.params.Has(id) && c.name != std::string("write-back target of bytes")) {
                EXPECT_EQ(job.params.At(id), -1) << std::hex << id;
            }
        EXPECT_TRUE(job.params.GuardsIntact());
    }
}

TEST(WeaveController, LayerCountMustMatchThePageLayers)
{
    WeaveJob job;
    job.base.out_group_info_num = 2;
    EXPECT_EQ(job.Initialize(), 0x7F200000 | 633);
}

// The path at 0x10A is enough, and without it the one at 0x108 is used. No path at all gives
// 0xA000000, whereas a path to a file that does not exist gets as far as a module error, 704.
TEST(WeaveController, ResourcePaths)
{
    WeaveJob none;
    none.params.Erase(0x10A);
    EXPECT_EQ(none.Initialize(), 0xA000000);
    WeaveJob tone;
    tone.params.Erase(0x10A);
    tone.params.Text(0x108, tone.path);
    EXPECT_EQ(tone.Initialize(), 0);
    // A path text that does not end within its element counts as absent.
    WeaveJob open;
    open.params.SetBytes(0x10A, -4, Bytes(open.path.begin(), open.path.end()));
    EXPECT_EQ(open.Initialize(), 0xA000000);
    WeaveJob missing;
    missing.params.Text(0x10A, missing.dir.File("nothing.tdf"));
    EXPECT_EQ(missing.Initialize(), 0x7F200000 | 704);
}

TEST(WeaveController, ModelResourceMustBeCompressed)
{
    WeaveJob job;
    job.resources[256] = Bytes{3, 0, 4, 0, 0, 0, 3, 0, 0, 0xAB, 0xB0, 0xA0};
    EXPECT_EQ(job.Initialize(), 0x7F200000 | 532);
    WeaveJob good;
    good.resources[256] = Bytes{3, 0, 4, 0, 1, 0, 3, 0, 0, 0x91, 0xCA, 0x23, 0x00};
    EXPECT_EQ(good.Initialize(), 0);
}

TEST(WeaveController, BannerPagesContinueTheOpenPage)
{
    WeaveJob job;
    job.params.Int(0x309, 1);
    ASSERT_EQ(job.Initialize(), 0);
    std::vector<std::vector<Bytes>> planes(2, std::vector<Bytes>(12, Bytes(4, 0)));
    planes[0][1] = Bytes{0x80, 0, 0, 0};
    planes[0][9] = Bytes{0x80, 0, 0, 0};
    ASSERT_EQ(job.Band(planes, 0, 6), 0);
    // Reset so that the 1000 read afterwards can only come from the second Initialize.
    job.params.Ints(0x91E, {-1, -1});
    ASSERT_EQ(job.Initialize(), 0);
    EXPECT_EQ(job.params.At(0x91E), 1000);
    // The page goes on: lines 6.. continue below the first page's lines.
    ASSERT_EQ(job.Band(planes, 6, 6), 0);
    ASSERT_EQ(job.EndPage(), 0);
    const Page page = ReadRaster(job.out.chunks, 1);
    EXPECT_TRUE(page.at(5).count(1));
    EXPECT_TRUE(page.at(5).count(9));
}

// EndPage followed by Initialize with unchanged parameters opens the next page of the same job.
// The Initialize at the end of each round prepares the page that the next round draws.
TEST(WeaveController, NextPageStartsAfterPageEnd)
{
    WeaveJob job;
    ASSERT_EQ(job.Initialize(), 0);
    std::vector<std::vector<Bytes>> planes(2, std::vector<Bytes>(6, Bytes(4, 0)));
    planes[1][3] = Bytes{0, 0x01, 0, 0};
    for (int page = 0; page < 2; ++page) {
        job.out.chunks.clear();
        ASSERT_EQ(job.Band(planes, 0, 6), 0);
        ASSERT_EQ(job.EndPage(), 0);
        const Page got = ReadRaster(job.out.chunks, 1);
        EXPECT_EQ(got.at(3).at(3), (Bytes{0, 0x01})) << page;
        // Same parameters: the page values are written again, the job-start values are not.
        job.params.Ints(0x919, {-1, -1});
        job.params.Ints(0x91E, {-1, -1});
        ASSERT_EQ(job.Initialize(), 0);
        EXPECT_EQ(job.params.At(0x919), -1);
        EXPECT_EQ(job.params.At(0x91E), 1000);
    }
    // A changed resolution restarts the job.
    job.params.Int(0x303, 1440);
    // The restart writes the job-start values again: 2 is 2880 / 1440.
    ASSERT_EQ(job.Initialize(), 0);
    EXPECT_EQ(job.params.At(0x91A), 2);
}

// The returned code combines 0x7F200000 with the module's number, but the log line shows the bare
// 633. The folder and the log are declared before the job, so they outlive it.
TEST(WeaveController, ModuleErrorsAreLoggedWithTheirModuleName)
{
    lwtest::TempDir logs;
    CLog log;
    std::string folder = logs.Path();
    ASSERT_EQ(log.SetDataPath(folder.data()), 1);
    WeaveJob job;
    job.init.log = &log;
    job.base.out_group_info_num = 2;
    EXPECT_EQ(job.Initialize(), 0x7F200000 | 633);
    EXPECT_EQ(lwtest::ReadFile(log.GetErrLogPath()), "WL : Simple Trandform Module Error(633)\n");
}

} // namespace
