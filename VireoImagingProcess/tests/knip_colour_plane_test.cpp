// The colour plane of "CreatePrintFile" end to end: every job key that changes it (profiles, the
// design's own profile, rendering intent, tone keys) run through KNIP from a module copy with the 03R
// bundle, the plane read back and checked against lcms2 and the tone curves' formulas. Most jobs write
// the processed image ("imageOnly"), which makes the same plane without loading the render plug-in;
// print jobs confirm it.
#include "KnipTest.h"
#include "PipelineFixtures.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

using pipetest::Image;
using Curve = std::array<int, 256>;

Curve Identity()
{
    Curve g;
    for (int i = 0; i < 256; ++i)
        g[static_cast<size_t>(i)] = i;
    return g;
}

// "lightness": the brightness curve, integer arithmetic truncating toward zero.
Curve Brightness(int64_t v)
{
    Curve g = Identity();
    if (v == 0)
        return g;
    for (int64_t i = 1; i < 255; ++i) {
        int64_t y;
        if (v < 0) {
            const int64_t s = 10000 / (100 + v), k = (768 * s - 76800) / (2 * s), q = 65536 * s / (3 * k * k);
            y = i < k ? q * i * i * i / 6553600 : (25600 + (i - 256) * s) / 100;
        } else {
            const int64_t s = 10000 / (100 - v), k = (76800 - 256 * s) / (2 * s),
                          q = 65536 * s / (3 * (k - 256) * (k - 256));
            y = i < k ? i * s / 100 : q * (i - 256) * (i - 256) * (i - 256) / 6553600 + 256;
        }
        g[static_cast<size_t>(i)] = static_cast<int>(std::min<int64_t>(255, std::max<int64_t>(0, y)));
    }
    return g;
}

// "contrast": a natural cubic spline through five knots, each segment kept between its knots.
Curve Contrast(int v)
{
    if (v == 0)
        return Identity();
    const int c = 64 * v / 100;
    const double x[5] = {0, 64, 127, 191, 255};
    const double y[5] = {0, double(v < 0 ? 64 - 63 * v / 100 : 64 - c), 127, double(191 + c), 255};
    // Second derivatives m[1..3] (m[0] = m[4] = 0) from the tridiagonal system, by elimination.
    double h[4], diag[5] = {}, upper[5] = {}, rhs[5] = {}, m[5] = {};
    for (int k = 0; k < 4; ++k)
        h[k] = x[k + 1] - x[k];
    for (int j = 1; j <= 3; ++j) {
        diag[j] = 2 * (h[j - 1] + h[j]);
        upper[j] = h[j];
        rhs[j] = 6 * ((y[j + 1] - y[j]) / h[j] - (y[j] - y[j - 1]) / h[j - 1]);
    }
    for (int j = 2; j <= 3; ++j) {
        const double f = h[j - 1] / diag[j - 1];
        diag[j] -= f * upper[j - 1];
        rhs[j] -= f * rhs[j - 1];
    }
    for (int j = 3; j >= 1; --j)
        m[j] = (rhs[j] - upper[j] * m[j + 1]) / diag[j];
    Curve g = Identity();
    int k = 0;
    for (int i = 1; i < 255; ++i) {
        if (i == int(x[k + 1])) {
            g[static_cast<size_t>(i)] = int(y[k + 1]);
            ++k;
            continue;
        }
        const double t = i - x[k];
        const double b = (y[k + 1] - y[k]) / h[k] - h[k] * (2 * m[k] + m[k + 1]) / 6;
        const double value = y[k] + b * t + m[k] / 2 * t * t + (m[k + 1] - m[k]) / (6 * h[k]) * t * t * t;
        const double lo = std::min(y[k], y[k + 1]), hi = std::max(y[k], y[k + 1]);
        g[static_cast<size_t>(i)] = int(std::min(hi, std::max(lo, value)));
    }
    return g;
}

// The tone keys of a job and the three tables they make.
struct Tone
{
    int lightness = 0, contrast = 0, red = 0, green = 0, blue = 0;

    std::array<Curve, 3> Tables() const
    {
        std::array<Curve, 3> t;
        const Curve b = Brightness(lightness), c = Contrast(contrast);
        const int adj[3] = {red, green, blue};
        for (size_t ch = 0; ch < 3; ++ch) {
            for (size_t j = 0; j < 256; ++j) {
                const int v = c[static_cast<size_t>(b[j])] + adj[ch];
                t[ch][j] = std::min(255, std::max(0, v));
            }
        }
        return t;
    }
    std::string Keys() const
    {
        std::string keys;
        const std::pair<const char*, int> all[] = {{"lightness", lightness},
                                                   {"contrast", contrast},
                                                   {"redAdj", red},
                                                   {"greenAdj", green},
                                                   {"blueAdj", blue}};
        for (const auto& k : all) {
            if (k.second != 0)
                keys += ",\"" + std::string(k.first) + "\":" + std::to_string(k.second);
        }
        return keys;
    }
};

// An ICC transform as the colour plane makes it: source, optional proof, output; black-point
// compensation, no cache; intents above 3 taken as relative colorimetric.
struct Icc
{
    std::string source, proof, output; // profile files; an empty output: no transform
    int intent = 0;
};

class KnipColourPlane : public KnipTest
{
protected:
    KnipColourPlane() : KnipTest({"KNIP", "03R"}) {}

    void SetUp() override
    {
        KnipTest::SetUp();
        if (HasFatalFailure())
            return;
        // Every red level once, green falling, blue scattered; a fifth of the pixels half transparent.
        design = pipetest::MakeImage(16, 16, 4);
        for (int64_t i = 0; i < 256; ++i) {
            unsigned char* p = design.px.data() + i * 4;
            p[0] = static_cast<unsigned char>(i);
            p[1] = static_cast<unsigned char>(255 - i);
            p[2] = static_cast<unsigned char>(i * 37 + 11);
            p[3] = i % 5 == 0 ? 128 : 255;
        }
        pipetest::WritePng(dir.File("design.png"), design, 360);
        SaveProfiles();
        // The same pixels carrying the wide profile in an iCCP chunk.
        fixtures::PngSpec tagged;
        tagged.width = tagged.height = 16;
        tagged.colorType = 6;
        tagged.samples = design.px;
        tagged.icc = fixtures::ReadFile(dir.File("wide.icc"));
        fixtures::WritePng(dir.File("tagged.png"), tagged);
    }

    static void Save(cmsHPROFILE p, const std::string& path)
    {
        ASSERT_NE(nullptr, p);
        ASSERT_TRUE(cmsSaveProfileToFile(p, path.c_str()));
        cmsCloseProfile(p);
    }
    static cmsHPROFILE Rgb(const cmsCIExyYTRIPLE& primaries, double gamma)
    {
        cmsCIExyY white;
        cmsWhitePointFromTemp(&white, 6504);
        cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
        cmsToneCurve* curves[3] = {curve, curve, curve};
        cmsHPROFILE p = cmsCreateRGBProfile(&white, &primaries, curves);
        cmsFreeToneCurve(curve);
        return p;
    }
    // A device-to-PCS table: curves of the gamma, a matrix, identity curves.
    static cmsPipeline* Table(double gamma)
    {
        static const cmsFloat64Number kToXyz[9] = {0.4361, 0.3851, 0.1431, 0.2225, 0.7169,
                                                   0.0606, 0.0139, 0.0971, 0.7141};
        cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
        cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
        cmsToneCurve* curves[3] = {curve, curve, curve};
        cmsToneCurve* linears[3] = {linear, linear, linear};
        cmsPipeline* table = cmsPipelineAlloc(nullptr, 3, 3);
        cmsPipelineInsertStage(table, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, curves));
        cmsPipelineInsertStage(table, cmsAT_END, cmsStageAllocMatrix(nullptr, 3, 3, kToXyz, nullptr));
        cmsPipelineInsertStage(table, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, linears));
        cmsFreeToneCurve(curve);
        cmsFreeToneCurve(linear);
        return table;
    }
    void SaveProfiles() const
    {
        Save(cmsCreate_sRGBProfile(), dir.File("srgb.icc"));
        Save(Rgb({{0.7347, 0.2653, 1.0}, {0.1596, 0.8404, 1.0}, {0.0366, 0.0001, 1.0}}, 1.8),
             dir.File("wide.icc"));
        // A proof device of small gamut: its primaries lie near the white point.
        Save(Rgb({{0.45, 0.36, 1.0}, {0.30, 0.45, 1.0}, {0.24, 0.22, 1.0}}, 2.2), dir.File("small.icc"));
        // sRGB whose perceptual table differs from its colorimetric one.
        cmsHPROFILE tabled = cmsCreate_sRGBProfile();
        cmsPipeline* perceptual = Table(1.8);
        cmsPipeline* colorimetric = Table(1.0);
        EXPECT_TRUE(cmsWriteTag(tabled, cmsSigAToB0Tag, perceptual));
        EXPECT_TRUE(cmsWriteTag(tabled, cmsSigAToB1Tag, colorimetric));
        cmsPipelineFree(perceptual);
        cmsPipelineFree(colorimetric);
        Save(tabled, dir.File("tabled.icc"));
    }

    // The plane the colour-management stage must write for the design: the ICC transform (alpha
    // kept), blending over white, the tone tables.
    Image Expected(const Icc& icc, const Tone& tone) const
    {
        Image want = design;
        if (!icc.output.empty()) {
            std::vector<cmsHPROFILE> chain = {cmsOpenProfileFromFile(dir.File(icc.source).c_str(), "r")};
            if (!icc.proof.empty()) {
                cmsHPROFILE proof = cmsOpenProfileFromFile(dir.File(icc.proof).c_str(), "r");
                chain.push_back(proof);
                chain.push_back(proof);
            }
            chain.push_back(cmsOpenProfileFromFile(dir.File(icc.output).c_str(), "r"));
            cmsHTRANSFORM t = cmsCreateMultiprofileTransform(
                chain.data(), static_cast<cmsUInt32Number>(chain.size()), TYPE_RGB_8, TYPE_RGB_8,
                icc.intent > 3 ? 1 : static_cast<cmsUInt32Number>(icc.intent),
                cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOCACHE);
            EXPECT_NE(nullptr, t);
            for (size_t i = 0; t && i < want.px.size(); i += 4)
                cmsDoTransform(t, &design.px[i], &want.px[i], 1);
            if (t)
                cmsDeleteTransform(t);
            for (size_t i = 0; i < chain.size(); ++i) {
                if (i == 0 || chain[i] != chain[i - 1])
                    cmsCloseProfile(chain[i]);
            }
        }
        const std::array<Curve, 3> tables = tone.Tables();
        for (size_t i = 0; i < want.px.size(); i += 4) {
            const double a = want.px[i + 3];
            for (size_t c = 0; c < 3; ++c) {
                const int blended = static_cast<int>(255 - (255 - want.px[i + c]) * a / 255);
                want.px[i + c] = static_cast<unsigned char>(tables[c][static_cast<size_t>(blended)]);
            }
        }
        return want;
    }

    // Row n's job: a print file r<n>.prn, or with imageOnly the processed image r<n>.out.png.
    std::string Job(int row, const std::string& source, const std::string& extra, bool print = false) const
    {
        const std::string name = "r" + std::to_string(row);
        return "{\"printerCode\":\"03R\",\"srcPath\":[" + Q(source) +
               "],\"srcType\":[50],\"dstPath\":" + Q(name + (print ? ".prn" : ".out.png")) +
               ",\"imageOnly\":" + (print ? "false" : "true") + ",\"tmpPath\":" + Q(name + ".png") +
               ",\"printModeColor\":1,\"colorLayerNum\":1,\"resizeWidth\":16,\"resizeHeight\":16,"
               "\"platenWidth\":400,\"platenHeight\":400" +
               extra + "}";
    }

    Image design;
};

// Every key of the colour plane, one job each in one KNIP process: the plane beside "tmpPath" holds
// the design through the profiles the keys name and then through the tone tables.
TEST_F(KnipColourPlane, EveryColourKeyAgainstLcmsAndTheToneFormulas)
{
    auto path = [&](const char* name) { return Q(name); };
    const std::string srgbToWide =
        ",\"inputProfile\":" + path("srgb.icc") + ",\"outputProfile\":" + path("wide.icc");
    const struct
    {
        const char* name;
        const char* design;
        std::string keys;
        Icc icc;
        Tone tone;
        std::string reply;  // the result line
        bool print = false; // a print job, not image-only
    } rows[] = {
        {"no key: the design over white", "design.png", "", {}, {}, "0"},
        {"input and output profiles", "design.png", srgbToWide, {"srgb.icc", "", "wide.icc"}, {}, "0"},
        {"a proof profile between them",
         "design.png",
         srgbToWide + ",\"proofProfile\":" + path("small.icc"),
         {"srgb.icc", "small.icc", "wide.icc"},
         {},
         "0"},
        {"a proof profile without an output profile converts nothing",
         "design.png",
         ",\"inputProfile\":" + path("srgb.icc") + ",\"proofProfile\":" + path("small.icc"),
         {},
         {},
         "0"},
        {"the design's embedded profile as source",
         "tagged.png",
         ",\"outputProfile\":" + path("srgb.icc"),
         {"wide.icc", "", "srgb.icc"},
         {},
         "0"},
        {"an input profile before the embedded one",
         "tagged.png",
         ",\"inputProfile\":" + path("srgb.icc") + ",\"outputProfile\":" + path("small.icc"),
         {"srgb.icc", "", "small.icc"},
         {},
         "0"},
        {"an embedded profile without an output profile converts nothing", "tagged.png", "", {}, {}, "0"},
        {"a CMYK design takes the default CMYK output profile",
         "design.png",
         ",\"cmkyImage\":true,\"cmykDefaultOutputProfile\":" + path("wide.icc") +
             ",\"inputProfile\":" + path("srgb.icc"),
         {"srgb.icc", "", "wide.icc"},
         {},
         "0"},
        {"a CMYK design with an output profile keeps it",
         "design.png",
         ",\"cmkyImage\":true,\"cmykDefaultOutputProfile\":" + path("wide.icc") +
             ",\"inputProfile\":" + path("srgb.icc") + ",\"outputProfile\":" + path("small.icc"),
         {"srgb.icc", "", "small.icc"},
         {},
         "0"},
        {"the default CMYK output profile without a CMYK design converts nothing",
         "design.png",
         ",\"cmykDefaultOutputProfile\":" + path("wide.icc") + ",\"inputProfile\":" + path("srgb.icc"),
         {},
         {},
         "0"},
        {"lightness 30", "design.png", "", {}, {30}, "0"},
        {"lightness -40", "design.png", "", {}, {-40}, "0"},
        {"lightness 50", "design.png", "", {}, {50}, "0"},
        {"contrast 60", "design.png", "", {}, {0, 60}, "0"},
        {"contrast -70", "design.png", "", {}, {0, -70}, "0"},
        {"contrast -100", "design.png", "", {}, {0, -100}, "0"},
        {"red, green and blue adjustments", "design.png", "", {}, {0, 0, 40, -25, 7}, "0"},
        {"every tone key", "design.png", "", {}, {-20, 35, -10, 5, 60}, "0"},
        {"profiles first, then the tone tables",
         "design.png",
         srgbToWide,
         {"srgb.icc", "", "wide.icc"},
         {25, -30, 0, 0, -15},
         "0"},
        {"a print job: profiles and tone tables",
         "design.png",
         srgbToWide + ",\"proofProfile\":" + path("small.icc"),
         {"srgb.icc", "small.icc", "wide.icc"},
         {25, -30, 0, 0, -15},
         "0",
         true},
        {"a print job leaves saturation to the render plug-in",
         "design.png",
         ",\"saturation\":40",
         {},
         {},
         "0",
         true},
        {"lightness 51 is refused", "design.png", ",\"lightness\":51", {}, {}, "12"},
        {"contrast -101 is refused", "design.png", ",\"contrast\":-101", {}, {}, "12"},
    };
    std::vector<std::string> names;
    std::string input;
    int n = 0;
    for (const auto& r : rows) {
        input += Word("CreatePrintFile", Job(n++, r.design, r.keys + r.tone.Keys(), r.print));
        names.push_back(r.name);
    }
    // Rendering intents over a source whose perceptual table differs from its colorimetric one.
    const std::vector<int> intents = {0, 1, 2, 3, 7};
    for (int intent : intents) {
        input += Word("CreatePrintFile", Job(n++, "design.png",
                                             ",\"inputProfile\":" + path("tabled.icc") +
                                                 ",\"outputProfile\":" + path("srgb.icc") +
                                                 ",\"renderingIntent\":" + std::to_string(intent)));
        names.push_back("rendering intent " + std::to_string(intent));
    }
    const std::vector<std::string> replies = Results(input);
    ASSERT_EQ(names.size(), replies.size()) << ::testing::PrintToString(replies);

    auto check = [&](int row, const std::string& reply, const Icc& icc, const Tone& tone) {
        SCOPED_TRACE(names[static_cast<size_t>(row)]);
        EXPECT_EQ(reply + ",CreatePrintFile", replies[static_cast<size_t>(row)]);
        if (reply != "0")
            return;
        Image got;
        ASSERT_TRUE(pipetest::ReadPng(dir.File("r" + std::to_string(row) + "_ColorManage.png"), got, 4));
        const Image want = Expected(icc, tone);
        ASSERT_EQ(want.px.size(), got.px.size());
        for (size_t i = 0; i < got.px.size(); i += 4) {
            ASSERT_TRUE(
                std::equal(got.px.begin() + long(i), got.px.begin() + long(i) + 4, want.px.begin() + long(i)))
                << "pixel " << i / 4 << ": " << int(got.px[i]) << " " << int(got.px[i + 1]) << " "
                << int(got.px[i + 2]) << " " << int(got.px[i + 3]) << ", want " << int(want.px[i]) << " "
                << int(want.px[i + 1]) << " " << int(want.px[i + 2]) << " " << int(want.px[i + 3]);
        }
    };
    n = 0;
    for (const auto& r : rows)
        check(n++, r.reply, r.icc, r.tone);
    for (int intent : intents)
        check(n++, "0", {"tabled.icc", "", "srgb.icc", intent}, {});
    // The profiles make the rows differ: each transform changes the design, the proof changes the
    // transform, and the perceptual and colorimetric tables give different planes.
    const Image plain = Expected({}, {});
    EXPECT_NE(plain.px, Expected({"srgb.icc", "", "wide.icc"}, {}).px);
    EXPECT_NE(Expected({"srgb.icc", "", "wide.icc"}, {}).px,
              Expected({"srgb.icc", "small.icc", "wide.icc"}, {}).px);
    EXPECT_NE(plain.px, Expected({"wide.icc", "", "srgb.icc"}, {}).px);
    EXPECT_NE(Expected({"tabled.icc", "", "srgb.icc", 0}, {}).px,
              Expected({"tabled.icc", "", "srgb.icc", 1}, {}).px);
}

} // namespace
