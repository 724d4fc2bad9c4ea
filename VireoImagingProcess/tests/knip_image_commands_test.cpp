// KNIP's analysis and conversion commands end to end: percent-encoded jobs on standard input, the
// exact reply lines on standard output.
#include "ChildProcess.h"
#include "ImageModel.h"
#include "KnipTest.h"
#include "TestFiles.h"
#include "URLEncoder.h"
#include "io/PngLoader.h"
#include "io/PngWriter.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <sstream>

namespace {

// Feeds one batch of command words to a fresh KNIP process and compares its printed lines, exit
// code and written files with fixed expectations. Each test first writes its inputs into the
// fixture's folder, then joins the words into one string, so the replies come back in the order of
// the words. The words of a batch share one process: an image analysis changes how later replies
// print resolutions, and the exit code is that of the last word. Images that KNIP wrote are opened
// again with the PNG loader to check their pixels.
class KnipCommands : public KnipTest
{
protected:
    lwtest::RunResult Run(const std::string& input) const { return lwtest::RunProgram(knip, input); }

    // A gray PNG of one value, or an RGBA one, at dpi.
    void WritePng(const std::string& name, long w, long h, int type, unsigned char value, double dpi) const
    {
        CI::TImageInfo info(w, h, type == CI::RGBA ? 4 : 1);
        info.SetType(type);
        info.SetBitsPerSample(8);
        info.SetResX(dpi);
        info.SetResY(dpi);
        // Every byte of the row gets the value, alpha included, so an RGBA image of 200 is
        // translucent and not opaque.
        std::vector<unsigned char> row(static_cast<size_t>(info.lineSize), value);
        WriteRows(name, info, h, row);
    }
};

// getline drops the newline, so output that ends in one gives no extra empty entry, and empty
// output gives an empty list. A carriage return would stay in its line and make the comparison
// fail.
std::vector<std::string> Lines(const std::string& out)
{
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The same decode job runs before and after an analysis. Its numbers must agree, and only the
// print format of the resolutions may change, from 150 to 150.0.
TEST_F(KnipCommands, DecodeAndAnalyzeWithTheFloatingFormatSwitch)
{
    WritePng("big.png", 3000, 2400, CI::GRAY, 90, 300);
    WritePng("rgba.png", 1000, 800, CI::RGBA, 200, 300);
    const std::string decode =
        Word("DecodeImage", "{\"srcPath\":" + Q("big.png") + ",\"dstPath\":" + Q("out.png") +
                                ",\"resizeWidth\":1500,\"resizeHeight\":1200}");
    const std::string analyze = Word("AnalyzeImage", "{\"srcPath\":[" + Q("rgba.png") + "]}");
    // Nine words, but seven replies: the two without a job token print nothing. The order matters,
    // because the first decode has to come before the analysis to show the default format. The
    // last word names one file as both source and destination and is refused with 5, which is also
    // the exit code checked below.
    const std::string input =
        decode +                          // default floating format
        "DecodeImage\nAnalyzeImage,\n" +  // no job token: silent
        Word("DecodeImage", "not json") + // parse failure: bare reply
        Word("AnalyzeImage", "[" + std::string(100, '[') + std::string(101, ']')) + // too deep
        analyze + decode + // one decimal from here on
        Word("AnalyzeImage", "{\"srcPath\":" + Q("none.png") + "}") +
        Word("DecodeImage", "{\"srcPath\":" + Q("big.png") + ",\"dstPath\":" + Q("big.png") + "}");
    const lwtest::RunResult r = Run(input);
    // 3000 x 2400 pixels at 300 dpi are 3600 x 2880 at 360 dpi (3000 * 360 / 300 = 3600). Halving
    // the pixels to 1500 x 1200 halves the resolution as well, from 300 to 150.
    const std::vector<std::string> expect = {
        "0,DecodeImage,0,3600,2880,1500,1200,0,150,150,0,",
        "5,DecodeImage",
        "5,AnalyzeImage",
        "0,AnalyzeImage,1000,800,300.0,300.0,1",
        "0,DecodeImage,0,3600,2880,1500,1200,0,150.0,150.0,0,",
        "17,AnalyzeImage,0,0,0.0,0.0,0",
        "5,DecodeImage,0,0,0,0,0,0,0.0,0.0,0,",
    };
    EXPECT_EQ(expect, Lines(r.out)) << r.err;
    EXPECT_EQ(5, r.exitCode);

    CI::CPngLoader png;
    ASSERT_TRUE(png.Open(dir.File("out.png")));
    const CI::TImageInfo* info = png.GetImgInfo();
    ASSERT_NE(nullptr, info);
    EXPECT_EQ(1500, info->width);
    EXPECT_EQ(1200, info->height);
    EXPECT_EQ(150.0, info->resX);
    EXPECT_EQ(CI::RGBA, info->type);
    const CI::CImageData* band = png.GetImgData(600, 1);
    ASSERT_NE(nullptr, band);
    // The gray source comes out as RGBA: 90 is repeated in the three colour channels and alpha is
    // opaque.
    EXPECT_EQ((std::vector<unsigned char>{90, 90, 90, 255}),
              std::vector<unsigned char>(band->buffer, band->buffer + 4));
    png.Close();
}

// The 720 x 360 source is fitted into the 360 x 360 platen at half size, 360 x 180. The reported
// resolutions shrink with it: 180 * 360 / 720 = 90 across and 360 * 180 / 360 = 180 down.
TEST_F(KnipCommands, DecodeReportsTheJobResolutionForUnmarkedSources)
{
    WritePng("nodpi.png", 720, 360, CI::GRAY, 0, 0);
    // No stored resolution: the job's srcResX/srcResY stand in; a value of 0 counts as absent (360).
    const lwtest::RunResult r = Run(
        Word("DecodeImage", "{\"srcPath\":" + Q("nodpi.png") + ",\"dstPath\":" + Q("o.png") +
                                ",\"srcResX\":180,\"srcResY\":0,\"platenWidth\":360,\"platenHeight\":360}"));
    EXPECT_EQ("0,DecodeImage,0,720,360,360,180,0,90,180,0,\n", r.out) << r.err;
}

TEST_F(KnipCommands, AnalyzeIccProfile)
{
    // A profile whose description would forge fields and lines if printed as stored.
    const std::string forged = dir.File("forged.icc");
    cmsHPROFILE p = cmsCreate_sRGBProfile();
    cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(mlu, "en", "US", "Bad, profile\r\n0,AnalyzeIccProfile,x");
    // The tag has to be written before the profile is saved. Little CMS keeps its own copy of the
    // text, so mlu is still freed here.
    cmsWriteTag(p, cmsSigProfileDescriptionTag, mlu);
    ASSERT_TRUE(cmsSaveProfileToFile(p, forged.c_str()));
    cmsMLUfree(mlu);
    cmsCloseProfile(p);
    ASSERT_TRUE(lwtest::WriteFile(dir.File("text.icc"), "plain text"));

    const lwtest::RunResult r =
        Run(Word("AnalyzeIccProfile", "{\"srcPath\":" + Q("forged.icc") + "}") +
            Word("AnalyzeIccProfile", "{\"srcPath\":\"/usr/share/color/icc/ghostscript/default_cmyk.icc\"}") +
            Word("AnalyzeIccProfile", "{\"srcPath\":" + Q("text.icc") + "}") + "AnalyzeIccProfile\n" +
            Word("AnalyzeIccProfile", "\"text\"") + Word("AnalyzeIccProfile", ""));
    // An assertion and not an expectation, because the indexes below need all four lines.
    ASSERT_EQ(4u, Lines(r.out).size()) << r.out;
    // Each comma, carriage return and line feed of the description becomes one space, hence the
    // double spaces after "Bad" and "profile". The reply stays one line with its fixed number of
    // fields.
    EXPECT_EQ("0,AnalyzeIccProfile,5,3,0,3,Bad  profile  0 AnalyzeIccProfile x", Lines(r.out)[0]);
    // Only the start is compared, since the description that follows comes from the profile
    // installed on the machine.
    EXPECT_EQ(0u, Lines(r.out)[1].rfind("0,AnalyzeIccProfile,9,4,1,3,", 0)) << Lines(r.out)[1];
    // A file that is no profile still answers 0, but without any fields.
    EXPECT_EQ("0,AnalyzeIccProfile", Lines(r.out)[2]);
    EXPECT_EQ("5,AnalyzeIccProfile", Lines(r.out)[3]);
    EXPECT_EQ(5, r.exitCode); // the last word had an empty job token: silent, result 5
}

TEST_F(KnipCommands, RawPixelDumps)
{
    // Two pixels with alpha first: 80 10 20 30 and FF 40 50 60. The explicit lengths here and
    // below matter where the data holds zero bytes, which would otherwise end the string early.
    const std::string argb = std::string("\x80\x10\x20\x30\xFF\x40\x50\x60", 8);
    ASSERT_TRUE(lwtest::WriteFile(dir.File("two.raw"), argb));
    ASSERT_TRUE(lwtest::WriteFile(dir.File("short.raw"), argb.substr(0, 7)));
    ASSERT_TRUE(lwtest::WriteFile(dir.File("empty.raw"), ""));
    ASSERT_TRUE(lwtest::WriteFile(dir.File("clear.raw"), std::string(8, '\0')));
    ASSERT_TRUE(lwtest::WriteFile(dir.File("alpha1.raw"), std::string("\x01\0\0\0", 4)));
    // Differs from two.raw in the last byte only, 61 for 60, so a comparison that stops early
    // would call them the same.
    ASSERT_TRUE(lwtest::WriteFile(dir.File("last.raw"), argb.substr(0, 7) + "\x61"));
    ASSERT_TRUE(lwtest::WriteFile(dir.File("longer.raw"), argb + "\x01\x02\x03\x04"));
    auto png = [&](const std::string& src, const std::string& dst, int w, int h) {
        return Word("CreatePngFile", "{\"srcPath\":" + Q(src) + ",\"dstPath\":" + Q(dst) +
                                         ",\"resizeWidth\":" + std::to_string(w) +
                                         ",\"resizeHeight\":" + std::to_string(h) + "}");
    };
    auto transparent = [&](const std::string& src) {
        return Word("AnalyzeTransparentImage", "{\"srcPath\":" + Q(src) + "}");
    };
    auto compare = [&](const std::string& a, const std::string& b) {
        return Word("CompareSameImage", "{\"beforeSrcPath\":" + Q(a) + ",\"afterSrcPath\":" + Q(b) + "}");
    };
    // Unlike the decoder, these commands answer 5 even without a job token. A 2 x 1 image needs 2
    // * 1 * 4 = 8 bytes, so the 7 of short.raw give 10. The transparency and comparison replies
    // carry 1 on failure too, so that field means something only when the code is 0. Files of
    // different length differ whichever comes first, while short.raw equals itself although it
    // holds no whole number of pixels.
    struct
    {
        std::string word;
        std::string reply;
    } cases[] = {
        {png("two.raw", "two.png", 2, 1), "0,CreatePngFile,0,2,1,2,1,1,360,360,"},
        {png("short.raw", "s.png", 2, 1), "10,CreatePngFile"},
        {png("two.raw", "no/such/folder.png", 2, 1), "17,CreatePngFile"},
        {png("none.raw", "n.png", 2, 1), "17,CreatePngFile"},
        {"CreatePngFile\n", "5,CreatePngFile"},
        {Word("CreatePngFile", "bad"), "5,CreatePngFile"},
        {transparent("empty.raw"), "0,AnalyzeTransparentImage,1,"},
        {transparent("clear.raw"), "0,AnalyzeTransparentImage,1,"},
        {transparent("alpha1.raw"), "0,AnalyzeTransparentImage,0,"},
        {transparent("none.raw"), "17,AnalyzeTransparentImage,1,"},
        {"AnalyzeTransparentImage\n", "5,AnalyzeTransparentImage,1,"},
        {Word("AnalyzeTransparentImage", "[" + std::string(65, '{')), "5,AnalyzeTransparentImage,1,"},
        {compare("two.raw", "two.raw"), "0,CompareSameImage,1,"},
        {compare("two.raw", "last.raw"), "0,CompareSameImage,0,"},
        {compare("longer.raw", "two.raw"), "0,CompareSameImage,0,"},
        {compare("two.raw", "longer.raw"), "0,CompareSameImage,0,"},
        {compare("short.raw", "short.raw"), "0,CompareSameImage,1,"},
        {compare("empty.raw", "empty.raw"), "0,CompareSameImage,1,"},
        {compare("two.raw", "none.raw"), "17,CompareSameImage,1,"},
        {"CompareSameImage\n", "5,CompareSameImage,1,"},
        {Word("CompareSameImage", "7"), "5,CompareSameImage,1,"},
    };
    std::string input;
    std::vector<std::string> expect;
    for (const auto& c : cases) {
        input += c.word;
        expect.push_back(c.reply);
    }
    // After an analysis the resolutions carry one decimal.
    WritePng("a.png", 4, 4, CI::GRAY, 0, 72);
    // These words go last so that the table above is still answered in the default format. The
    // repeated CreatePngFile now prints 360.0 where the first printed 360.
    input += Word("AnalyzeImage", "{\"srcPath\":" + Q("a.png") + "}") + png("two.raw", "two.png", 2, 1);
    expect.push_back("0,AnalyzeImage,4,4,72.0,72.0,0");
    expect.push_back("0,CreatePngFile,0,2,1,2,1,1,360.0,360.0,");
    const lwtest::RunResult r = Run(input);
    EXPECT_EQ(expect, Lines(r.out)) << r.err;
    // Many words above fail, but the last one succeeds.
    EXPECT_EQ(0, r.exitCode);

    CI::CPngLoader loader;
    ASSERT_TRUE(loader.Open(dir.File("two.png")));
    const CI::TImageInfo* info = loader.GetImgInfo();
    ASSERT_NE(nullptr, info);
    EXPECT_EQ(360.0, info->resX);
    const CI::CImageData* data = loader.GetImgData(0, 0);
    ASSERT_NE(nullptr, data);
    // Alpha moves from the front of each pixel to its end: 80 10 20 30 is stored as 10 20 30 80.
    EXPECT_EQ((std::vector<unsigned char>{0x10, 0x20, 0x30, 0x80, 0x40, 0x50, 0x60, 0xFF}),
              std::vector<unsigned char>(data->buffer, data->buffer + data->length));
    loader.Close();
}

} // namespace
