// Plane stages and preview jobs: planes and previews pixel by pixel against the formulas computed
// here, for several band heights; area entries; the mended failure paths.
#include "JsonParameter.h"
#include "PipelineFixtures.h"
#include "TestFiles.h"
#include "edit/DoubleGamma.h"
#include "edit/ImageEditer.h"
#include "pipeline/PreviewJobs.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <sys/stat.h>

namespace {

using namespace pipetest;
using Param = CI::IPrintExtention::tag_PrintParam;

// Looks at the three colour bytes alone; a fully transparent white pixel counts as white too, so
// callers test alpha themselves where it matters.
bool IsWhite(const unsigned char* p)
{
    return p[0] == 255 && p[1] == 255 && p[2] == 255;
}

// The design-white tone table: gamma, then the double-gamma inverse (300, 100).
std::vector<unsigned char> WhiteTable(int gammaWhite)
{
    // Starts as the identity, so after both steps t[v] is the plane byte for an input v. The order
    // matters, since the inverse is applied to values the gamma step has already changed.
    std::vector<unsigned char> t(256);
    for (int i = 0; i < 256; ++i)
        t[static_cast<size_t>(i)] = static_cast<unsigned char>(i);
    CI::CImageEditer::ToneAdjGamma(t.data(), gammaWhite);
    CDoubleGamma inverse;
    inverse.Initialize(300, 100);
    for (auto& v : t)
        v = static_cast<unsigned char>(inverse.InvDblGamma(v));
    return t;
}

// Colour management without profiles or tone changes: blend over white, restore white pixels.
Image Managed(const Image& src, bool designWhite)
{
    // The copy is changed in place while the white test reads src, so a pixel that turns white
    // through blending is not taken for design white.
    Image out = src;
    for (size_t i = 0; i < out.px.size(); i += 4) {
        unsigned char* p = out.px.data() + i;
        // Holds the source alpha of a design-white pixel; 0 means there is nothing to restore,
        // which is also the outcome for a fully transparent one.
        const unsigned char white = designWhite && IsWhite(src.px.data() + i) ? src.px[i + 3] : 0;
        // Alpha 255 keeps a colour and alpha 0 gives 255. In between, 55 at alpha 51 becomes 255 -
        // 200 * 51 / 255 = 215. The alpha byte itself stays.
        for (int c = 0; c < 3; ++c)
            p[c] = static_cast<unsigned char>(255.0 - (255.0 - p[c]) * p[3] / 255.0);
        if (white)
            p[0] = p[1] = p[2] = 255, p[3] = white;
    }
    return out;
}

// Works on the colour-managed image, so white is judged after blending: 0 for a transparent pixel
// and, with byWhite, for a white one, 255 for the rest.
Image Mask(const Image& cm, bool byWhite)
{
    Image out = MakeImage(cm.width, cm.height, 1);
    for (int64_t i = 0; i < cm.width * cm.height; ++i) {
        const unsigned char* p = cm.px.data() + i * 4;
        out.px[static_cast<size_t>(i)] = (p[3] == 0 || (byWhite && IsWhite(p))) ? 0 : 255;
    }
    return out;
}

// The default gamma of 180 matches jobs that name no gamma of their own, as in the tests here.
Image DesignWhitePlane(const Image& cm, bool designWhite, int gammaWhite = 180)
{
    const std::vector<unsigned char> table = WhiteTable(gammaWhite);
    Image out = MakeImage(cm.width, cm.height, 1);
    for (int64_t i = 0; i < cm.width * cm.height; ++i) {
        const unsigned char* p = cm.px.data() + i * 4;
        // The tone table is applied to the 0 of other pixels as well, so their plane byte is
        // table[0].
        out.px[static_cast<size_t>(i)] = table[designWhite && IsWhite(p) ? p[3] : 0];
    }
    return out;
}

// The colour preview of a job without areas, underWhite or monoWhite.
Image ColourPreview(const Image& cm, const Image& mask, const Image& white, bool showWhite)
{
    Image out = cm;
    for (int64_t i = 0; i < cm.width * cm.height; ++i) {
        unsigned char* p = out.px.data() + i * 4;
        if (p[3] != 0) { // white to translucency
            // The share of white in the colour. For 255, 255, 51 it is 51, so alpha becomes 204
            // and the division below gives 255, 255, 0: laid over white, that shows the first
            // colour again.
            const int w = p[0] * p[1] * p[2] / 65025;
            p[3] = static_cast<unsigned char>(255 - w);
            // Pure white has w = 255, which would divide by zero; its alpha is 0 by now. Otherwise
            // w is at most the smallest of the three values, so the result stays within 0 to 255.
            if (w < 255)
                for (int c = 0; c < 3; ++c)
                    p[c] = static_cast<unsigned char>(((p[c] + 255 - w) * 255 - 65025) / (255 - w));
        }
        // Comes last because it overrides the step above: a masked-out pixel turns white, with the
        // design-white byte as alpha or, without showWhite, fully transparent.
        if (mask.px[static_cast<size_t>(i)] == 0)
            p[0] = p[1] = p[2] = 255, p[3] = showWhite ? white.px[static_cast<size_t>(i)] : 0;
    }
    return out;
}

// Each test gets its own temporary folder and a 16 x 12 design, held in memory for the expected
// values and on disk as the job's input.
class Previews : public ::testing::Test
{
protected:
    void SetUp() override
    {
        design = Design(16, 12, 7);
        WritePng(Path("design.png"), design);
    }
    std::string Path(const std::string& name) const { return dir.File(name); }

    // The common members of a preview job on the design.
    std::vector<std::pair<std::string, std::string>> Base(const std::string& dst, int64_t band = 0) const
    {
        // The order counts: tests replace the source, output and temporary path through
        // members[0], [1] and [2], and add further members at the end.
        return {{"srcPath", Str(Path("design.png"))},
                {"dstPath", Str(Path(dst))},
                {"tmpPath", Str(Path("tmp.png"))},
                {"bandHeight", std::to_string(band)}};
    }

    template <typename JobT> VIREO_ERR_CODE Run(JobT& job, Param& param, const std::string& text)
    {
        // The job text travels in the parameter block, so it has to be set before RunJob starts
        // the job; the lambda passes one DoPrint call as the printing step.
        param.jobText = text;
        return RunJob(job, param, [&] { return job.DoPrint(param, 0); });
    }

    VIREO_ERR_CODE Colour(const std::string& text, Param& param)
    {
        // A new job for each call, so nothing carries over between runs in the job object; param
        // belongs to the test, which can inspect what the job left in it.
        CI::Plugin_PreviewColor job;
        return Run(job, param, text);
    }
    VIREO_ERR_CODE White(const std::string& text, Param& param)
    {
        CI::Plugin_PreviewWhite job;
        return Run(job, param, text);
    }

    Image Read(const std::string& name, int channels) const
    {
        Image image;
        // EXPECT, because ASSERT needs a function returning void. After a failed read the caller
        // goes on with whatever image holds, so size checks belong before indexing.
        EXPECT_TRUE(ReadPng(Path(name), image, channels)) << name;
        return image;
    }

    lwtest::TempDir dir;
    Image design;
};

TEST_F(Previews, ColourPreviewAndPlanesMatchTheFormulasAtEveryBandHeight)
{
    const Image cm = Managed(design, true);
    const Image mask = Mask(cm, true);
    const Image white = DesignWhitePlane(cm, true);
    const Image expect = ColourPreview(cm, mask, white, true);
    // The design has 12 rows: 7 leaves a last band of 5, 13 and 128 exceed the image, 1 gives
    // single rows, and 2^50 does not fit in 32 bits. Each height must give the same bytes, so no
    // band edge may show.
    for (int64_t band : {int64_t(1), int64_t(7), int64_t(128), int64_t(13), int64_t(0), int64_t(1) << 50}) {
        auto members = Base("preview.png", band);
        members.push_back({"designWhite", "true"});
        members.push_back({"whiteLayerNum", "1"});
        Param param;
        ASSERT_EQ(0, Colour(Job(members), param)) << "band " << band;
        EXPECT_TRUE(param.colorList.empty());
        EXPECT_EQ(cm.px, Read("tmp_ColorManage.png", 4).px) << "band " << band;
        EXPECT_EQ(mask.px, Read("tmp_cMask.png", 1).px) << "band " << band;
        EXPECT_EQ(white.px, Read("tmp_dWhite.png", 1).px) << "band " << band;
        const Image got = Read("preview.png", 4);
        ASSERT_EQ(expect.px.size(), got.px.size());
        for (size_t i = 0; i < got.px.size(); i += 4)
            ASSERT_EQ(0, memcmp(expect.px.data() + i, got.px.data() + i, 4))
                << "pixel " << i / 4 << " band " << band;
    }
}

TEST_F(Previews, ProfilesConvertEveryPixelsColourAndKeepItsAlpha)
{
    const std::string icc = "/usr/share/color/icc/colord/";
    cmsHPROFILE in = cmsOpenProfileFromFile((icc + "sRGB.icc").c_str(), "r");
    cmsHPROFILE out = cmsOpenProfileFromFile((icc + "AdobeRGB1998.icc").c_str(), "r");
    // The profiles come from the machine, so their absence skips the test instead of failing it.
    if (!in || !out)
        GTEST_SKIP() << "colord's profiles are not installed";
    // The expected colours depend on these settings: 8-bit RGB triples, perceptual intent and
    // black point compensation have to agree with the job's own transform for the bytes to be
    // equal.
    cmsHTRANSFORM t = cmsCreateTransform(in, TYPE_RGB_8, out, TYPE_RGB_8, INTENT_PERCEPTUAL,
                                         cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOCACHE);
    ASSERT_TRUE(t);
    Image expect = design;
    // The image has four bytes a pixel and the transform three, so a call per pixel steps over the
    // alpha, which keeps the design's value.
    for (size_t i = 0; i < expect.px.size(); i += 4)
        cmsDoTransform(t, &design.px[i], &expect.px[i], 1); // one pixel's three bytes at a time
    cmsDeleteTransform(t);
    // A device link as output profile: no transform at all.
    cmsHPROFILE link = cmsCreateLinearizationDeviceLink(cmsSigRgbData, nullptr);
    ASSERT_TRUE(link && cmsSaveProfileToFile(link, Path("link.icc").c_str()));
    cmsCloseProfile(link);
    cmsCloseProfile(in);
    cmsCloseProfile(out);
    for (int64_t band : {1, 5, 0}) {
        for (bool linked : {false, true}) {
            auto members = Base("preview.png", band);
            members.push_back({"monoWhite", "true"}); // no blending: the transform alone
            members.push_back({"inputProfile", Str(icc + "sRGB.icc")});
            members.push_back({"outputProfile", Str(linked ? Path("link.icc") : icc + "AdobeRGB1998.icc")});
            Param param;
            ASSERT_EQ(0, Colour(Job(members), param));
            EXPECT_EQ(linked ? design.px : expect.px, Read("tmp_ColorManage.png", 4).px) << "band " << band;
        }
    }
    // A profile that cannot be opened.
    auto members = Base("preview.png");
    // design.png exists and can be read but is no ICC profile, so this covers wrong contents, not
    // a missing file.
    members.push_back({"inputProfile", Str(Path("design.png"))});
    members.push_back({"outputProfile", Str(icc + "AdobeRGB1998.icc")});
    Param param;
    EXPECT_EQ(KnipErr::kProfileFailed, Colour(Job(members), param));
}

TEST_F(Previews, PlaneValuesOfWhiteGreyAndAreas)
{
    // Row 0: opaque pure white, opaque mid grey, transparent; rows 1-3: an opaque blue block.
    Image img = MakeImage(3, 4, 4, 0);
    const unsigned char row0[] = {255, 255, 255, 255, 128, 128, 128, 255, 7, 7, 7, 0};
    std::copy(row0, row0 + 12, img.px.begin());
    // Byte 12 is the start of row 1: row 0 holds three pixels of four bytes each.
    for (size_t i = 12; i < img.px.size(); i += 4)
        img.px[i + 2] = 200, img.px[i + 3] = 255;
    WritePng(Path("DESIGN.PNG"), img); // an upper-case extension reads like a lower-case one
    const std::vector<unsigned char> table = WhiteTable(180);
    // The click at (1, 2) falls in the blue block, and the area spreads from there to the whole
    // block: in its case below all nine blue pixels change, not just one.
    const std::string whiteArea = "[{\"transType\":1,\"clickedX\":1,\"clickedY\":2}]";
    struct Case
    {
        const char* name;
        std::vector<std::pair<std::string, std::string>> extra;
        std::vector<unsigned char> mask;  // colour mask
        std::vector<unsigned char> white; // design white before the tone table
    } cases[] = {
        {"print job",
         {},
         {0, 255, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255},
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"image only keeps white",
         {{"imageOnly", "true"}},
         {255, 255, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255},
         {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"design white",
         {{"designWhite", "true"}},
         {0, 255, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255},
         {255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"mono white by luminance",
         {{"monoWhite", "true"}},
         {0, 255, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255},
         {255, 128, 0, 22, 22, 22, 22, 22, 22, 22, 22, 22}},
        {"white area",
         {{"areaColorInfo", whiteArea}},
         {0, 255, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         {0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255}},
    };
    for (const Case& c : cases) {
        auto members = Base("preview.png");
        members[0].second = Str(Path("DESIGN.PNG"));
        members.insert(members.end(), c.extra.begin(), c.extra.end());
        Param param;
        ASSERT_EQ(0, Colour(Job(members), param)) << c.name;
        EXPECT_EQ(c.mask, Read("tmp_cMask.png", 1).px) << c.name;
        // The table is applied here, so the cases can state plain values: mono white gives 255 for
        // white, 128 for grey and 22 for blue 200.
        std::vector<unsigned char> white = c.white;
        for (auto& v : white)
            v = table[v];
        EXPECT_EQ(white, Read("tmp_dWhite.png", 1).px) << c.name;
    }
}

TEST_F(Previews, WhitePreviewIsWhiteWithTheDesignWhiteAsAlpha)
{
    const Image white = DesignWhitePlane(Managed(design, true), true);
    for (int64_t band : {1, 7, 128}) {
        auto members = Base("white.png", band);
        members.push_back({"designWhite", "true"});
        Param param;
        ASSERT_EQ(0, White(Job(members), param));
        const Image got = Read("white.png", 4);
        for (int64_t i = 0; i < design.width * design.height; ++i) {
            const unsigned char* p = got.px.data() + i * 4;
            ASSERT_TRUE(IsWhite(p)) << i;
            ASSERT_EQ(white.px[static_cast<size_t>(i)], p[3]) << "pixel " << i << " band " << band;
        }
    }
    // Neither design nor under white: fully transparent white of the design's size.
    Param param;
    ASSERT_EQ(0, White(Job(Base("none.png")), param));
    const Image none = Read("none.png", 4);
    EXPECT_EQ(design.width, none.width);
    for (size_t i = 0; i < none.px.size(); i += 4)
        ASSERT_TRUE(IsWhite(&none.px[i]) && none.px[i + 3] == 0);
}

TEST_F(Previews, UnderWhiteAnswersThatItsRendererCannotStart)
{
    auto members = Base("white.png");
    members.push_back({"underWhite", "true"});
    Param param;
    // White() builds the job without a factory argument, so it uses its default renderer; the
    // failed start must leave neither the preview nor the plane.
    EXPECT_EQ(KnipErr::kPluginCall, White(Job(members), param));
    struct stat st;
    EXPECT_NE(0, ::stat(Path("white.png").c_str(), &st));
    EXPECT_NE(0, ::stat(Path("tmp_uWhite.png").c_str(), &st)) << "no plane is left behind";
}

// A renderer that answers every pixel with its red value, and records its bands.
struct RedRenderer : CI::UnderWhiteRenderer
{
    // Static, since the job makes the renderer itself through Make and the test has no instance to
    // ask. Each band adds two values: first row and row count.
    static std::vector<int64_t> bands;
    static bool failSecond;
    int Init(const JsonParameter&, int32_t, const CI::TImageInfo&, bool) override { return 0; }
    int BandOut(const unsigned char* src, unsigned char* dst, int64_t width, int64_t rows, int64_t lineSize,
                int64_t firstRow) override
    {
        bands.push_back(firstRow);
        bands.push_back(rows);
        // The band is recorded first, so the list holds 2 values at the first band and 4 at the
        // second, which is refused. This counts on the list being empty when the run starts.
        if (failSecond && bands.size() > 2)
            return 1;
        // The source is RGBA with lineSize bytes a row; the plane is one byte a pixel, packed at
        // width bytes a row.
        for (int64_t y = 0; y < rows; ++y)
            for (int64_t x = 0; x < width; ++x)
                dst[y * width + x] = src[y * lineSize + x * 4];
        return 0;
    }
    int Terminate() override { return 0; }
    static std::unique_ptr<CI::UnderWhiteRenderer> Make()
    {
        return std::unique_ptr<CI::UnderWhiteRenderer>(new RedRenderer);
    }
};
std::vector<int64_t> RedRenderer::bands;
bool RedRenderer::failSecond = false;

TEST_F(Previews, UnderWhitePlaneThroughARendererInBands)
{
    Image tall = Design(5, 300, 4);
    WritePng(Path("tall.png"), tall);
    std::string full, zero;
    for (int i = 0; i < 256; ++i)
        full += "255\n", zero += "0\n";
    ASSERT_TRUE(lwtest::WriteFile(Path("full.lut"), full));
    ASSERT_TRUE(lwtest::WriteFile(Path("zero.lut"), zero));
    struct Case
    {
        const char* lut; // null: not translucent
        VIREO_ERR_CODE code;
        bool zeroed;
    } cases[] = {{nullptr, 0, false},
                 {"full.lut", 0, false},
                 {"zero.lut", 0, true},
                 {"none.lut", KnipErr::kOpenFailed, false}};
    for (const Case& c : cases) {
        auto members = Base("white.png", 128);
        members[0].second = Str(Path("tall.png"));
        members.push_back({"underWhite", "true"});
        if (c.lut) {
            members.push_back({"translucent", "true"});
            members.push_back({"alphaWhiteLutPath", Str(Path(c.lut))});
            members.push_back({"alphaColorLutPath", Str(Path("full.lut"))});
        }
        // The list is static and would still hold the previous case's bands.
        RedRenderer::bands.clear();
        CI::Plugin_PreviewWhite job(&RedRenderer::Make);
        Param param;
        ASSERT_EQ(c.code, Run(job, param, Job(members))) << (c.lut ? c.lut : "opaque");
        if (c.code)
            continue;
        // 300 rows in bands of 128: 0 to 127, 128 to 255, then the 44 rows from 256.
        EXPECT_EQ((std::vector<int64_t>{0, 128, 128, 128, 256, 44}), RedRenderer::bands);
        // Translucent jobs blend through the colour table (255: as if opaque, so nothing changes).
        const Image cm = c.lut ? tall : Managed(tall, false);
        const Image mask = Mask(cm, true);
        const Image plane = Read("tmp_uWhite.png", 1);
        const Image got = Read("white.png", 4);
        for (int64_t i = 0; i < 5 * 300; ++i) {
            // RedRenderer returns the red byte; the all-zero white table takes the plane to 0
            // whatever the renderer gave.
            const unsigned char w = c.zeroed ? 0 : cm.px[static_cast<size_t>(i * 4)];
            ASSERT_EQ(w, plane.px[static_cast<size_t>(i)]) << i;
            // The mask holds 0 or 255, so & either clears the white or passes it unchanged.
            ASSERT_EQ(mask.px[static_cast<size_t>(i)] & w, got.px[static_cast<size_t>(i * 4 + 3)]) << i;
        }
    }
    // A band the renderer refuses: 9, and no plane.
    RedRenderer::failSecond = true;
    // New output and temporary names: tmp_uWhite.png from the cases above still exists and would
    // spoil the check for a missing plane.
    auto members = Base("white2.png", 128);
    members[0].second = Str(Path("tall.png"));
    members[2].second = Str(Path("other.png"));
    members.push_back({"underWhite", "true"});
    CI::Plugin_PreviewWhite job(&RedRenderer::Make);
    Param param;
    EXPECT_EQ(KnipErr::kPluginCall, Run(job, param, Job(members)));
    // The flag is static and would make later runs in this process fail too.
    RedRenderer::failSecond = false;
    struct stat st;
    EXPECT_NE(0, ::stat(Path("other_uWhite.png").c_str(), &st));
}

TEST_F(Previews, AreaEntriesPaintMasksAndFillTheColourList)
{
    // A design of two colour blocks on transparency: a red block and a blue block.
    Image img = MakeImage(10, 6, 4, 0);
    for (int64_t y = 0; y < 6; ++y)
        for (int64_t x = 0; x < 10; ++x) {
            // Columns 0 to 4 are red over all six rows; columns 5 to 9 are blue in rows 0 to 2 and
            // stay transparent below.
            unsigned char* p = img.At(x, y);
            if (x < 5)
                p[0] = 200, p[1] = 10, p[2] = 10, p[3] = 255;
            else if (y < 3)
                p[0] = 10, p[1] = 10, p[2] = 200, p[3] = 255;
        }
    WritePng(Path("blocks.png"), img);
    auto members = Base("preview.png");
    members[0].second = Str(Path("blocks.png"));
    members.push_back({"areaColorInfo",
                       "[{\"transType\":2,\"clickedX\":1,\"clickedY\":1,\"transR\":0,"
                       "\"transG\":255,\"transB\":0},{\"transType\":0,\"clickedX\":7,\"clickedY\":1}]"});
    Param param;
    ASSERT_EQ(0, Colour(Job(members), param));
    // One entry per area, in order: the design's colour at the clicked point as 0xRRGGBB, so 200,
    // 10, 10 is 0xC80A0A. The replacement colour in transR, transG and transB does not appear
    // here.
    EXPECT_EQ((std::vector<uint64_t>{0xC80A0A, 0x0A0AC8}), param.colorList);
    const Image mask = Read("tmp_cMask.png", 1);
    const Image spec = Read("tmp_Spec.png", 4);
    const Image preview = Read("preview.png", 4);
    for (int64_t y = 0; y < 6; ++y)
        for (int64_t x = 0; x < 10; ++x) {
            const unsigned char m = mask.px[static_cast<size_t>(y * 10 + x)];
            const unsigned char* s = spec.At(x, y);
            const unsigned char* p = preview.At(x, y);
            if (x < 5) { // special colour: 254, the area's colour in the preview
                EXPECT_EQ(254, m);
                EXPECT_EQ((std::vector<unsigned char>{0, 255, 0, 255}), std::vector<unsigned char>(s, s + 4));
                EXPECT_EQ((std::vector<unsigned char>{0, 255, 0, 255}), std::vector<unsigned char>(p, p + 4));
            } else { // transparent area or transparent pixels: nothing, transparent white
                EXPECT_EQ(0, m) << x << "," << y;
                EXPECT_EQ(0, s[3]);
                EXPECT_TRUE(IsWhite(p) && p[3] == 0);
            }
        }
    // An area type the stages do not know.
    members.back().second = "[{\"transType\":0,\"clickedX\":1},{\"clickedX\":2}]";
    Param bad;
    EXPECT_EQ(KnipErr::kValueRejected, Colour(Job(members), bad));
    EXPECT_EQ(1u, bad.colorList.size()) << "the list as far as it was filled";
}

TEST_F(Previews, ShapedUnderMaskIsChokedByTheShapeWidth)
{
    // An opaque 12 x 12 block in a 20 x 20 transparent image.
    Image img = MakeImage(20, 20, 4, 0);
    for (int64_t y = 4; y < 16; ++y)
        for (int64_t x = 4; x < 16; ++x)
            img.At(x, y)[3] = 255;
    WritePng(Path("block.png"), img);
    auto members = Base("white.png");
    members[0].second = Str(Path("block.png"));
    members.push_back({"underWhite", "true"});
    members.push_back({"underShapeWidth", "2"});
    Param param;
    // The renderer fails after the mask is written, so tmp_uMask.png can be read although the job
    // answers an error.
    EXPECT_EQ(KnipErr::kPluginCall, White(Job(members), param)) << "the under-white plane follows the mask";
    const Image mask = Read("tmp_uMask.png", 1);
    for (int64_t y = 0; y < 20; ++y)
        for (int64_t x = 0; x < 20; ++x) {
            // A width of 2 takes two pixels off each side: the block from 4 to 15 shrinks to 6 to
            // 13.
            const bool inside = x >= 6 && x < 14 && y >= 6 && y < 14;
            ASSERT_EQ(inside ? 255 : 0, mask.px[static_cast<size_t>(y * 20 + x)]) << x << "," << y;
        }
}

TEST_F(Previews, TemporaryPathRules)
{
    // A temporary path that is not a PNG name, or none: 17, nothing written beside it.
    for (const std::string& tmp : {Path("job"), std::string("/dev/full")}) {
        auto members = Base("preview.png");
        members[2].second = Str(tmp);
        Param param;
        EXPECT_EQ(KnipErr::kOpenFailed, Colour(Job(members), param)) << tmp;
        struct stat st;
        if (tmp.rfind(dir.Path(), 0) == 0) { // (a folder of the machine may hold such names already)
            EXPECT_NE(0, ::stat((tmp + "_ColorManage.png").c_str(), &st)) << tmp;
        }
        EXPECT_NE(0, ::stat(Path("preview.png").c_str(), &st)) << tmp;
    }
    // An empty temporary path: 17, nothing written.
    lwtest::TempDir empty;
    auto members = Base("");
    members[1].second = Str(empty.File("p.png"));
    members[2].second = Str("");
    Param none;
    EXPECT_EQ(KnipErr::kOpenFailed, Colour(Job(members), none));
    struct stat st;
    EXPECT_NE(0, ::stat(empty.File("p.png").c_str(), &st));
}

TEST_F(Previews, AnUnreadableAlphaTableFailsInsteadOfBlendingToWhite)
{
    // A missing file and a folder: on Linux a folder can be opened for reading and fails at the
    // read, so a successful open is no proof of a table.
    for (const std::string& lut : {Path("missing.lut"), dir.Path()}) {
        auto members = Base("preview.png");
        members.push_back({"underWhite", "true"});
        members.push_back({"translucent", "true"});
        members.push_back({"alphaColorLutPath", Str(lut)});
        Param param;
        EXPECT_EQ(KnipErr::kOpenFailed, Colour(Job(members), param)) << lut;
    }
    // A readable table is used: 255 everywhere blends every pixel as if opaque.
    std::string table;
    for (int i = 0; i < 256; ++i)
        table += "255\n";
    ASSERT_TRUE(lwtest::WriteFile(Path("full.lut"), table));
    auto members = Base("preview.png");
    members.push_back({"underWhite", "true"});
    members.push_back({"translucent", "true"});
    members.push_back({"alphaColorLutPath", Str(Path("full.lut"))});
    Param param;
    ASSERT_EQ(0, Colour(Job(members), param));
    const Image cm = Read("tmp_ColorManage.png", 4);
    for (size_t i = 0; i < cm.px.size(); i += 4) {
        if (IsWhite(&design.px[i]))
            continue;
        ASSERT_EQ(0, memcmp(&design.px[i], &cm.px[i], 3)) << "pixel " << i / 4;
    }
}

TEST_F(Previews, AnOutputNamingAnInputIsRefused)
{
    const std::string text = lwtest::ReadFile(Path("design.png"));
    auto members = Base("");
    // Another spelling of the same file, which a plain comparison of the two path strings would
    // miss.
    members[1].second = Str(dir.Path() + "/./design.png");
    Param param;
    EXPECT_EQ(KnipErr::kBadRequest, Colour(Job(members), param));
    EXPECT_EQ(text, lwtest::ReadFile(Path("design.png")));
    // The same through a link.
    ASSERT_EQ(0, ::symlink(Path("design.png").c_str(), Path("link.png").c_str()));
    members[1].second = Str(Path("link.png"));
    Param linked;
    EXPECT_EQ(KnipErr::kBadRequest, White(Job(members), linked));
    EXPECT_EQ(text, lwtest::ReadFile(Path("design.png")));
}

TEST_F(Previews, DamagedInputs)
{
    ASSERT_TRUE(lwtest::WriteFile(Path("not.png"), "not a png at all"));
    WritePng(Path("gray.png"), MakeImage(16, 12, 1, 90));
    std::string png = lwtest::ReadFile(Path("design.png"));
    // Half the bytes: the file starts as a valid PNG and ends early.
    ASSERT_TRUE(lwtest::WriteFile(Path("cut.png"), png.substr(0, png.size() / 2)));
    // Opening a FIFO for reading normally blocks until a writer comes; none does here, so the job
    // has to refuse it instead of waiting.
    ASSERT_EQ(0, ::mkfifo(Path("pipe.png").c_str(), 0600));
    const std::pair<std::string, VIREO_ERR_CODE> cases[] = {
        {"not.png", KnipErr::kUnsupportedImage}, {"gray.png", KnipErr::kUnsupportedImage},
        {"cut.png", KnipErr::kUnsupportedImage}, {"missing.png", KnipErr::kOpenFailed},
        {"pipe.png", KnipErr::kOpenFailed},
    };
    for (const auto& c : cases) {
        auto members = Base("out.png");
        members[0].second = Str(Path(c.first));
        Param a, b;
        const VIREO_ERR_CODE colour = Colour(Job(members), a);
        const VIREO_ERR_CODE white = White(Job(members), b);
        EXPECT_EQ(c.second, colour) << c.first;
        EXPECT_EQ(colour, white) << c.first;
    }
}

} // namespace
