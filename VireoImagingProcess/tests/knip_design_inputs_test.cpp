// Designs KNIP's stages cannot take as they are: every stage that reads the design answers 18 for a
// file that opens but is not an 8-bit RGBA PNG or TIFF (CMYK, four gray samples, 16 bits, JPEG,
// cut or broken TIFFs), and 17 only for one that cannot be opened. A tiny PNG that states a huge size
// answers within a memory limit.
#include "ChildProcess.h"
#include "KnipTest.h"
#include "TestFiles.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <sstream>
#include <tiffio.h>

namespace {

using fixtures::Bytes;

class KnipDesigns : public KnipTest
{
protected:
    KnipDesigns() : KnipTest({"KNIP", "03R"}) {}

    // An 8 x 8 TIFF of the given layout; its pixels from bytes (one value a sample byte).
    void Tiff(const std::string& name, uint16_t photometric, uint16_t samples, uint16_t bits,
              std::vector<uint16_t> extra, const Bytes& pixel) const
    {
        fixtures::TiffSpec s;
        s.width = s.height = 8;
        s.samplesPerPixel = samples;
        s.bitsPerSample = bits;
        s.photometric = photometric;
        s.extraSamples = std::move(extra);
        s.rowsPerStrip = 8;
        for (size_t i = 0; i < 64; ++i)
            s.samples.insert(s.samples.end(), pixel.begin(), pixel.end());
        fixtures::WriteTiff(dir.File(name), s);
    }
    Bytes Read(const std::string& name) const { return fixtures::ReadFile(dir.File(name)); }
    void Write(const std::string& name, const Bytes& b) const { fixtures::WriteFile(dir.File(name), b); }

    // Every stage that reads the design, in this order, with the design at path.
    std::string Stages(const std::string& design) const
    {
        const std::string src = "\"srcPath\":[" + Q(design) + "],\"srcType\":[50]";
        const std::string print = "{\"printerCode\":\"03R\"," + src + ",\"tmpPath\":" + Q("t.png") +
                                  ",\"printModeColor\":2,\"colorLayerNum\":1,\"resizeWidth\":8,"
                                  "\"resizeHeight\":8,\"platenWidth\":100,\"platenHeight\":100";
        const std::string preview = "{\"srcPath\":" + Q(design) + ",\"tmpPath\":" + Q("t.png");
        return Word("CreatePrintFile", print + ",\"dstPath\":" + Q("o.prn") + "}") +
               Word("CalcInkAmount", print + ",\"dstPath\":" + Q("i.prn") + "}") +
               Word("CreatePrintFile", print + ",\"dstPath\":" + Q("o.png") + ",\"imageOnly\":true}") +
               Word("TranslateColor", preview + ",\"dstPath\":" + Q("c.png") + "}") +
               Word("CreateWhitePreview", preview + ",\"dstPath\":" + Q("w.png") + ",\"designWhite\":true}") +
               Word("CreatePanel", preview + ",\"dstPath\":" + Q("p.png") +
                                       ",\"resizeWidth\":8,\"resizeHeight\":8,\"platenWidth\":140,"
                                       "\"platenHeight\":168}");
    }
    // The codes of the stages' result lines, "," separated.
    static std::string Codes(const std::vector<std::string>& results)
    {
        std::string codes;
        for (const std::string& line : results)
            codes += (codes.empty() ? "" : ",") + line.substr(0, line.find(','));
        return codes;
    }
};

TEST_F(KnipDesigns, EveryStageRefusesADesignThatIsNotRgbaWith18)
{
    Tiff("rgba.tif", PHOTOMETRIC_RGB, 4, 8, {EXTRASAMPLE_UNASSALPHA}, {200, 40, 30, 255});
    // Cyan and black: read as R, G, B, A it would print and preview in other colours.
    Tiff("cmyk.tif", PHOTOMETRIC_SEPARATED, 4, 8, {}, {255, 0, 0, 255});
    Tiff("cmyk_no_k.tif", PHOTOMETRIC_SEPARATED, 4, 8, {}, {0, 255, 0, 0});
    Tiff("gray4.tif", PHOTOMETRIC_MINISBLACK, 4, 8, {EXTRASAMPLE_UNASSALPHA, 0, 0}, {90, 255, 1, 2});
    Tiff("rgba16.tif", PHOTOMETRIC_RGB, 4, 16, {EXTRASAMPLE_UNASSALPHA}, {0, 200, 0, 40, 0, 30, 255, 255});
    fixtures::JpegSpec jpeg;
    jpeg.width = jpeg.height = 8;
    jpeg.samples = fixtures::Gradient(8, 8, 3);
    fixtures::WriteJpeg(dir.File("design.jpg"), jpeg);
    const Bytes tiff = Read("rgba.tif");
    Write("cut300.tif", Bytes(tiff.begin(), tiff.begin() + 300));
    Write("cut60.tif", Bytes(tiff.begin(), tiff.begin() + static_cast<long>(tiff.size() * 6 / 10)));
    ASSERT_TRUE(lwtest::WriteFile(dir.File("text.png"), "not an image"));

    const std::string all0 = "0,0,0,0,0,0", all17 = "17,17,17,17,17,17", all18 = "18,18,18,18,18,18";
    const struct
    {
        const char* design;
        std::string codes;
    } cases[] = {
        {"rgba.tif", all0}, // the RGBA TIFF the others are refused beside
        {"cmyk.tif", all18},    {"cmyk_no_k.tif", all18}, {"gray4.tif", all18}, {"rgba16.tif", all18},
        {"design.jpg", all18},  {"cut300.tif", all18},    {"cut60.tif", all18}, {"text.png", all18},
        {"missing.png", all17}, {"missing.tif", all17},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.design);
        const std::vector<std::string> results = Results(Stages(c.design));
        EXPECT_EQ(c.codes, Codes(results));
        if (c.codes != all0) {
            for (const char* none : {"o.prn", "o.png", "c.png", "w.png", "p.png"})
                EXPECT_FALSE(lwtest::ReadFile(dir.File(none)).size()) << none;
        }
        for (const char* made : {"o.prn", "o.png", "c.png", "w.png", "p.png"})
            std::remove(dir.File(made).c_str());
    }
}

TEST_F(KnipDesigns, DecodeAndAnalyseAnswer18ForATiffThatCannotBeRead)
{
    Tiff("rgba.tif", PHOTOMETRIC_RGB, 4, 8, {EXTRASAMPLE_UNASSALPHA}, {200, 40, 30, 255});
    const Bytes tiff = Read("rgba.tif");
    Write("cut300.tif", Bytes(tiff.begin(), tiff.begin() + 300));
    Write("cut60.tif", Bytes(tiff.begin(), tiff.begin() + static_cast<long>(tiff.size() * 6 / 10)));
    Bytes past = tiff;
    const size_t strip = fixtures::FindTiffEntry(past, TIFFTAG_STRIPOFFSETS);
    ASSERT_NE(0u, strip);
    fixtures::PutLe32(past, strip + 8, static_cast<uint32_t>(tiff.size() + 4096));
    Write("past.tif", past);
    Bytes oldJpeg = tiff;
    const size_t compression = fixtures::FindTiffEntry(oldJpeg, TIFFTAG_COMPRESSION);
    ASSERT_NE(0u, compression);
    fixtures::PutLe16(oldJpeg, compression + 8, COMPRESSION_OJPEG);
    Write("ojpeg.tif", oldJpeg);

    auto decode = [&](const std::string& src) {
        return Word("DecodeImage", "{\"srcPath\":" + Q(src) + ",\"dstPath\":" + Q("d.png") +
                                       ",\"platenWidth\":100,"
                                       "\"platenHeight\":100}");
    };
    auto analyse = [&](const std::string& src) {
        return Word("AnalyzeImage", "{\"srcPath\":" + Q(src) + "}");
    };
    // A failed read is not a failed write (10); the analysis reads only the header, which the strip
    // offset and the compression leave readable.
    const std::vector<std::string> results =
        Results(decode("rgba.tif") + decode("cut300.tif") + decode("cut60.tif") + decode("past.tif") +
                decode("ojpeg.tif") + decode("missing.tif") + analyse("cut300.tif") + analyse("cut60.tif") +
                analyse("missing.tif"));
    EXPECT_EQ("0,18,18,18,18,17,18,18,17", Codes(results));
}

TEST_F(KnipDesigns, ATinyPngOfAHugeSizeAnswersWithinAMemoryLimit)
{
#if defined(LW_SANITIZED)
    GTEST_SKIP() << "an address-space limit conflicts with the sanitizer's shadow memory";
#else
    // About 600 bytes stating 65535 x 65535 RGBA pixels; scaled down to the panel one band maps to
    // every source row.
    fixtures::PngSpec s;
    s.width = s.height = 64;
    s.colorType = 6;
    s.samples = fixtures::Gradient(64, 64, 4);
    fixtures::WritePng(dir.File("small.png"), s);
    const Bytes huge = fixtures::PngWithSize(Read("small.png"), 65535, 65535);
    Write("huge.png", huge);
    ASSERT_LT(huge.size(), 20000u);
    // The stages under an address-space limit of 1 GiB: no stage may try to hold the image.
    const std::string decode =
        Word("DecodeImage", "{\"srcPath\":" + Q("huge.png") + ",\"dstPath\":" + Q("d.png") +
                                ",\"platenWidth\":100,\"platenHeight\":100}");
    const lwtest::RunResult r = lwtest::RunProgram("/bin/sh", Stages("huge.png") + decode,
                                                   {"-c", "ulimit -v 1048576 && exec \"$0\"", knip}, 300);
    ASSERT_FALSE(r.timedOut);
    const std::vector<std::string> results = ResultLines(r.out);
    ASSERT_EQ(7u, results.size()) << r.out << r.err;
    for (const std::string& line : results) {
        const std::string code = line.substr(0, line.find(','));
        EXPECT_TRUE(code == "6" || code == "18") << line;
    }
#endif
}

} // namespace
