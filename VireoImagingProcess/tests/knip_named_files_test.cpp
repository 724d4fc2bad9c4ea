// Every file a job text names for KNIP to read, replaced by a named pipe: the command answers at
// once with the code of a file that cannot be opened (23 for a colour profile), instead of waiting in
// an open for a writer that never comes, and the server goes on serving.
#include "ChildProcess.h"
#include "KnipTest.h"
#include "PipelineFixtures.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <lcms2.h>
#include <sstream>

namespace {

class KnipNamedFiles : public KnipTest
{
protected:
    KnipNamedFiles() : KnipTest({"KNIP", "03R"}) {}

    void SetUp() override
    {
        KnipTest::SetUp();
        if (HasFatalFailure())
            return;
        pipetest::WritePng(dir.File("design.png"), pipetest::Design(12, 10, 4));
        pipetest::WritePng(dir.File("mask.png"), pipetest::MakeImage(12, 10, 1, 255));
        pipetest::WritePng(dir.File("plane.png"), pipetest::MakeImage(12, 10, 4, 200));
        cmsHPROFILE srgb = cmsCreate_sRGBProfile();
        ASSERT_TRUE(cmsSaveProfileToFile(srgb, dir.File("rgb.icc").c_str()));
        cmsCloseProfile(srgb);
        std::string lut;
        for (int i = 0; i < 256; ++i)
            lut += std::to_string(i) + "\n";
        ASSERT_TRUE(lwtest::WriteFile(dir.File("lut.txt"), lut));
        ASSERT_TRUE(lwtest::MakeFifo(dir.File("pipe.icc")));
        ASSERT_TRUE(lwtest::MakeFifo(dir.File("pipe.txt")));
        ASSERT_TRUE(lwtest::MakeFifo(dir.File("pipe.png")));
    }

    // A print job of the design with extra keys; srcPath and srcType as given.
    std::string Print(const std::string& extra, const std::string& sources = "",
                      const std::string& kinds = "") const
    {
        return "{\"printerCode\":\"03R\",\"srcPath\":[" + Q("design.png") + sources + "],\"srcType\":[50" +
               kinds + "],\"dstPath\":" + Q("o.prn") + ",\"tmpPath\":" + Q("t.png") +
               ",\"printModeColor\":2,\"colorLayerNum\":1,\"printModeWhite\":7,\"whiteLayerNum\":1,"
               "\"resizeWidth\":12,\"resizeHeight\":10,\"platenWidth\":100,\"platenHeight\":100" +
               extra + "}";
    }
    std::string Preview(const std::string& dst, const std::string& extra) const
    {
        return "{\"srcPath\":" + Q("design.png") + ",\"dstPath\":" + Q(dst) + ",\"tmpPath\":" + Q("t.png") +
               extra + "}";
    }
};

TEST_F(KnipNamedFiles, APipeAtEveryNamedInputAnswersAtOnce)
{
    const std::string rgb = Q("rgb.icc"), pipe = Q("pipe.icc");
    // Each key that names a profile, with the others naming real ones; a profile that cannot be
    // opened answers 23 in every command that converts colours.
    const std::vector<std::pair<std::string, std::string>> profiles = {
        {"inputProfile", ",\"inputProfile\":" + pipe + ",\"outputProfile\":" + rgb},
        {"outputProfile", ",\"inputProfile\":" + rgb + ",\"outputProfile\":" + pipe},
        {"proofProfile",
         ",\"inputProfile\":" + rgb + ",\"outputProfile\":" + rgb + ",\"proofProfile\":" + pipe},
        {"cmykDefaultOutputProfile",
         ",\"inputProfile\":" + rgb + ",\"cmkyImage\":true,\"cmykDefaultOutputProfile\":" + pipe},
    };
    struct Row
    {
        std::string what;
        std::string word;
        std::string reply; // the result line
    };
    std::vector<Row> rows;
    for (const auto& p : profiles) {
        // A proof profile that cannot be read is left out of the transform, as none.
        const std::string code = p.first == "proofProfile" ? "0," : "23,";
        rows.push_back(
            {p.first + " in a print", Word("CreatePrintFile", Print(p.second)), code + "CreatePrintFile"});
        rows.push_back(
            {p.first + " in a count", Word("CalcInkAmount", Print(p.second)), code + "CalcInkAmount"});
        rows.push_back({p.first + " in the colour preview",
                        Word("TranslateColor", Preview("c.png", p.second)), code + "TranslateColor"});
        rows.push_back({p.first + " in the white preview",
                        Word("CreateWhitePreview", Preview("w.png", p.second + ",\"designWhite\":true")),
                        code + "CreateWhitePreview"});
    }
    // The decoder converts only with profiles it can read: without one it writes the image unconverted.
    rows.push_back(
        {"rgbDefaultProfile in a decode",
         Word("DecodeImage", "{\"srcPath\":" + Q("design.png") + ",\"dstPath\":" + Q("d.png") +
                                 ",\"platenWidth\":100,\"platenHeight\":100,\"rgbDefaultProfile\":" + pipe +
                                 ",\"outputProfile\":" + rgb + "}"),
         "0,DecodeImage,0,"});
    // The tables of translucent printing, the platen image, the thumbnail block's images.
    const std::string translucent = ",\"underWhite\":true,\"translucent\":true";
    rows.push_back({"alphaWhiteLutPath",
                    Word("CreatePrintFile", Print(translucent + ",\"alphaWhiteLutPath\":" + Q("pipe.txt") +
                                                  ",\"alphaColorLutPath\":" + Q("lut.txt"))),
                    "17,CreatePrintFile"});
    rows.push_back({"alphaColorLutPath",
                    Word("CreatePrintFile", Print(translucent + ",\"alphaWhiteLutPath\":" + Q("lut.txt") +
                                                  ",\"alphaColorLutPath\":" + Q("pipe.txt"))),
                    "17,CreatePrintFile"});
    rows.push_back({"platenImagePath",
                    Word("CreatePrintFile", Print(",\"platenImagePath\":" + Q("pipe.png"))),
                    "17,CreatePrintFile"});
    rows.push_back({"a design",
                    Word("TranslateColor", "{\"srcPath\":" + Q("pipe.png") + ",\"dstPath\":" + Q("c.png") +
                                               ",\"tmpPath\":" + Q("t.png") + "}"),
                    "17,TranslateColor"});
    rows.push_back({"the panel of the thumbnail block",
                    Word("CreatePrintFile", Print(",\"panelPath\":" + Q("pipe.png"))), "17,CreatePrintFile"});
    rows.push_back({"the thumbnail of the thumbnail block",
                    Word("CreatePrintFile",
                         Print(",\"panelPath\":" + Q("plane.png") + ",\"thumbnailPath\":" + Q("pipe.png"))),
                    "17,CreatePrintFile"});
    // Ready planes of every kind.
    // Ready planes of every kind, in a job that uses each.
    const std::string uses = ",\"underWhite\":true,\"designWhite\":true,\"areaColorInfo\":[{\"transType\":2,"
                             "\"clickedX\":1,\"clickedY\":1,\"transR\":10,\"transG\":20,\"transB\":30}]";
    for (const char* kind : {"17", "-17", "218", "-218", "11", "101"}) {
        rows.push_back({std::string("a ready plane of kind ") + kind,
                        Word("CreatePrintFile", Print(uses, "," + Q("pipe.png"), std::string(",") + kind)),
                        "17,CreatePrintFile"});
    }
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const lwtest::RunResult r = lwtest::RunProgram(
            knip, row.word + Word("AnalyzeImage", "{\"srcPath\":" + Q("design.png") + "}"));
        ASSERT_FALSE(r.timedOut);
        const std::vector<std::string> results = ResultLines(r.out);
        ASSERT_EQ(2u, results.size()) << r.out;
        EXPECT_EQ(row.reply, results[0].substr(0, row.reply.size())) << results[0];
        EXPECT_EQ("0,AnalyzeImage,12,10,", results[1].substr(0, 21)) << "still serving";
        for (const char* out : {"o.prn", "c.png", "w.png", "d.png"}) {
            if (row.reply[0] != '0') {
                EXPECT_TRUE(lwtest::ReadFile(dir.File(out)).empty()) << out;
            }
            std::remove(dir.File(out).c_str());
        }
    }
}

} // namespace
