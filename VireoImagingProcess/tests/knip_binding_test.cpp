// KNIP's binding to the render plug-in, end to end on a recording bundle: the values, pages and call
// order the print job and the under-white renderer send, the answers to each failing call, the bundle
// without QXRN_CreateInstance2, and where the bundle's fixed output lands.
#include "ChildProcess.h"
#include "KnipTest.h"
#include "PipelineFixtures.h"
#include "TestFiles.h"
#include "Wait.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Runs KNIP against a bundle that logs the calls it receives to calls.log. A test sets the bundle
// up with Settings, sends words with Run, then checks the returned log, the answer in reply and
// the files in the test folder.
class KnipBinding : public KnipTest
{
protected:
    void SetUp() override
    {
        KnipTest::SetUp();
        // A failed ASSERT in the base SetUp leaves just that function, so without this check the
        // copying would go on with an empty module path.
        if (HasFatalFailure())
            return;
        // The recording bundle as printer "REC"; its variant without QXRN_CreateInstance2 as "RNC".
        for (const std::string code : {"REC", "RNC"}) {
            // The base fixture copies nothing but "KNIP", so the bundles are added here. The
            // folder is named after the printer code, which a job then gives as printerCode.
            ASSERT_TRUE(
                lwtest::CopyTree(std::string(LW_BINARY_DIR) + "/test-bundles/QXRN_KG" + code + ".plugin",
                                 module + code + "/QXRN_KG" + code + ".plugin"));
        }
        // Starts each test with the log path alone, with no failure or pause set.
        Settings("");
        pipetest::WritePng(dir.File("design.png"), pipetest::Design(24, 20, 7), 360);
        pipetest::WritePng(dir.File("panel.png"), pipetest::Design(14, 16, 3), 360);
        pipetest::WritePng(dir.File("thumb.png"), pipetest::Design(8, 8, 5), 360);
    }

    // The bundle's ini settings beside the log (for both printers).
    void Settings(const std::string& extra) const
    {
        // The file is written anew each time, so a setting of an earlier call, such as RecFail,
        // does not carry over unless extra repeats it.
        for (const std::string code : {"REC", "RNC"})
            ASSERT_TRUE(lwtest::WriteFile(module + code + "/QXRN_MODULE_MACUB.ini",
                                          "RecLog=" + dir.File("calls.log") + "\n" + extra));
    }

    // The job text for a 24 x 20 print with one colour layer. extra must begin with a comma. It
    // comes last, so a key it repeats follows the default: the tests give "colorLayerNum":2 this
    // way and expect two layers.
    std::string Job(const std::string& dst, const std::string& extra = "",
                    const std::string& code = "REC") const
    {
        return "{\"printerCode\":\"" + code + "\",\"srcPath\":[" + Q("design.png") +
               "],\"srcType\":[50],\"dstPath\":" + Q(dst) + ",\"tmpPath\":" + Q("t.png") +
               ",\"printModeColor\":2,\"colorLayerNum\":1,\"resizeWidth\":24,\"resizeHeight\":20,"
               "\"platenWidth\":400,\"platenHeight\":400" +
               extra + "}";
    }

    // Runs the words and returns the log they left.
    std::string Run(const std::string& words) const
    {
        ::unlink(dir.File("calls.log").c_str());
        // The old log is removed first, so a run that never reaches the bundle cannot return the
        // lines of the run before. Each call starts a new KNIP process; its whole output stays in
        // reply for the checks after it.
        reply = lwtest::RunProgram(knip, words).out;
        return lwtest::ReadFile(dir.File("calls.log"));
    }

    // The log lines of the instance of one spool type (0 the print job's, 2 the under-white renderer's)
    // whose entry starts with one of the prefixes (all with none).
    static std::vector<std::string> Lines(const std::string& log, int type,
                                          const std::vector<std::string>& prefixes = {})
    {
        // A log line is the spool type, a blank and the entry: "0 StartJob" gives "StartJob" for
        // type 0. Lines that start with "-", such as the creation of the plane's instance, belong
        // to neither type and are left out.
        std::vector<std::string> out;
        std::istringstream in(log);
        std::string line;
        const std::string mine = std::to_string(type) + " ";
        while (std::getline(in, line)) {
            if (line.rfind(mine, 0) != 0)
                continue;
            const std::string entry = line.substr(mine.size());
            bool wanted = prefixes.empty();
            for (const std::string& p : prefixes)
                wanted = wanted || entry.rfind(p, 0) == 0;
            if (wanted)
                out.push_back(entry);
        }
        return out;
    }

    // The reply's last line, the answer.
    std::string Last() const
    {
        // The search starts before the closing line break:
        // "-1,CreatePrintFile,100\n0,CreatePrintFile\n" gives "0,CreatePrintFile\n". A reply of
        // one line is returned whole, as is one shorter than two characters, for which size() - 2
        // would wrap round.
        const size_t at = reply.size() < 2 ? std::string::npos : reply.rfind('\n', reply.size() - 2);
        return at == std::string::npos ? reply : reply.substr(at + 1);
    }

    bool Exists(const std::string& name) const
    {
        struct stat st;
        return ::stat(dir.File(name).c_str(), &st) == 0;
    }

    // Writes a table of 256 lines, one value each: the line's own index when value is negative
    // (the identity table), else the same value throughout. Returns the quoted path, ready to be
    // put into a job text.
    std::string WriteLut(const std::string& name, int value) const
    {
        std::string lut;
        for (int i = 0; i < 256; ++i)
            lut += std::to_string(value < 0 ? i : value) + "\n";
        EXPECT_TRUE(lwtest::WriteFile(dir.File(name), lut));
        return Q(name);
    }

    // Output of the last Run, progress lines included. It is mutable because Run is const.
    mutable std::string reply;
};

// Compares the complete, ordered list of SetValue calls, so a value that is added, missing or
// moved fails as well as a wrong one.
TEST_F(KnipBinding, ValuesAPrintJobSets)
{
    // The long names test the cut: 200 characters arrive as 125 and 70 as 61. The count n is one
    // more than the text's length, hence 126 and 62. osInfo arrives without its last part, as
    // "linux-6.1".
    const std::string text = ",\"jobName\":\"" + std::string(200, 'j') + "\",\"userName\":\"" +
                             std::string(70, 'u') +
                             "\",\"drvInfo\":\"drv\",\"osInfo\":\"linux-6.1-amd64\",\"mediaInfo\":\"cotton\","
                             "\"hostName\":\"host\"";
    // Percentages that also reach both limits. 1000 + 10 % is 1100; 1100 + 900 % would be 11000
    // and is held at 8192; 1200 - 95 % would be 60 and is raised to 128; 1300 - 50 % is 650; 1400
    // + 20 % is 1680.
    const std::string duties = ",\"dutyC\":10,\"dutyM\":900,\"dutyY\":-95,\"dutyK\":-50,\"dutyDesignW\":20";
    const std::string panel = ",\"panelPath\":" + Q("panel.png") + ",\"thumbnailPath\":" + Q("thumb.png");
    // Kept in a variable because the expected size of value 517 depends on the length of this very
    // text, counted at three bytes a character.
    const std::string full =
        Job("a.prn", text + duties + panel +
                         ",\"copies\":3,\"platenType\":6,\"usbStorage\":true,\"gamma\":0,"
                         "\"saturation\":15,\"uniD\":true,\"doubleStrikeColor\":true");
    // The thumbnail block: 20 bytes of fields, the two files and the job text percent-encoded.
    const size_t block = 20 + lwtest::ReadFile(dir.File("panel.png")).size() +
                         lwtest::ReadFile(dir.File("thumb.png")).size() + 3 * full.size();
    // Texts the job does not name are still sent, as empty strings with a count of 1.
    const std::vector<std::string> none = {"SetValue 500 n=1 \"\"", "SetValue 501 n=1 \"\"",
                                           "SetValue 502 n=1 \"\"", "SetValue 503 n=1 \"\"",
                                           "SetValue 504 n=1 \"\"", "SetValue 505 n=1 \"\""};
    // Puts the six empty texts between the values expected before and after them, since their
    // place in the order is checked too.
    auto with = [](std::vector<std::string> a, const std::vector<std::string>& mid,
                   std::vector<std::string> b) {
        a.insert(a.end(), mid.begin(), mid.end());
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // Beyond the changed numbers, the cases differ in which values are sent at all: 607 is missing
    // when gamma is 0, 517 comes with the panel and thumbnail, and 515 comes with the ink amount
    // command.
    const struct
    {
        std::string name, words;
        std::vector<std::string> values;
    } cases[] = {
        {"defaults", Word("CreatePrintFile", Job("a.prn")),
         with({"SetValue 512 n=1 1", "SetValue 514 n=1 254"}, none,
              {"SetValue 106 n=1 0", "SetValue 518 n=1 0", "SetValue 607 n=1 220", "SetValue 603 n=1 0",
               "SetValue 102 n=1 2", "SetValue 306 n=1 1", "SetValue 419 n=1 0",
               "SetValue 619 n=5 1000,1100,1200,1300,1400"})},
        {"every value",
         Word("CreatePrintFile", full),
         {"SetValue 512 n=1 3", "SetValue 514 n=1 5", "SetValue 500 n=126 \"" + std::string(125, 'j') + "\"",
          "SetValue 501 n=62 \"" + std::string(61, 'u') + "\"", "SetValue 502 n=4 \"drv\"",
          "SetValue 503 n=10 \"linux-6.1\"", "SetValue 504 n=7 \"cotton\"", "SetValue 505 n=5 \"host\"",
          "SetValue 106 n=1 0", "SetValue 518 n=1 1", "SetValue 517 n=" + std::to_string(block),
          "SetValue 603 n=1 15", "SetValue 102 n=1 2", "SetValue 306 n=1 0", "SetValue 419 n=1 1",
          // base duties {1000, 1100, 1200, 1300, 1400} moved by 10, 900, -95, -50 and 20 %
          "SetValue 619 n=5 1100,8192,128,650,1680"}},
        {"ink amounts", Word("CalcInkAmount", Job("a.prn")),
         with({"SetValue 512 n=1 1", "SetValue 514 n=1 254"}, none,
              {"SetValue 106 n=1 0", "SetValue 518 n=1 0", "SetValue 515 n=1 2", "SetValue 607 n=1 220",
               "SetValue 603 n=1 0", "SetValue 102 n=1 2", "SetValue 306 n=1 1", "SetValue 419 n=1 0",
               "SetValue 619 n=5 1000,1100,1200,1300,1400"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string log = Run(c.words);
        // Position 0 means that the answer line begins with code 0. The line itself is shown when
        // it does not.
        EXPECT_EQ(0u, Last().find("0,")) << Last();
        EXPECT_EQ(c.values, Lines(log, 0, {"SetValue"}));
    }
    // Platen types 1-7 and the values outside them.
    const int types[][2] = {{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 5}, {7, 6}, {0, 254}, {8, 254}};
    // Each pair is the job's platenType and the value expected for 514. Types 5 and 6 share the
    // value 5, so 7 gives 6; 0 and 8 give 254, as a job without the key does.
    for (const auto& t : types) {
        const std::string log =
            Run(Word("CreatePrintFile", Job("a.prn", ",\"platenType\":" + std::to_string(t[0]))));
        // at(0) throws when no such call was logged, which fails the test instead of reading past
        // an empty list.
        EXPECT_EQ("SetValue 514 n=1 " + std::to_string(t[1]), Lines(log, 0, {"SetValue 514"}).at(0)) << t[0];
    }
}

// Checks how many pages a job sends, in which order, and the fields of each StartPage for the
// different kinds of layer.
TEST_F(KnipBinding, PagesOfEachLayerKind)
{
    // The page of a plain colour layer: the 24 x 20 design as a four-channel image and a
    // one-channel image of the same size. The paper takes its 400 from the platen width and its 20
    // from the image height.
    const std::string colour =
        "StartPage paper=0,400,20 groups=0 selectors=1[1:0:255] images=2[360x360 24x20 t1 "
        "ch50 b4][360x360 24x20 t4 ch17 b1] converts=1[i0 inks100 r12]";
    // Two cases hold worked numbers. A dutyUnderW of 10 raises the last duty of the under white
    // from 1400 to 1540, while the design white on the same page keeps 1400. An image placed at
    // 30,12 grows to 54 x 32, and the paper's height with it from 20 to 32, while its width stays
    // 400.
    const struct
    {
        std::string name, extra;
        std::vector<std::string> pages;
    } cases[] = {
        {"colour", "", {colour}},
        {"opaque under white, then colour",
         ",\"printModeWhite\":5,\"whiteLayerNum\":1,\"underWhite\":true",
         {"StartPage paper=0,400,20 groups=0 selectors=1[1:0:255] images=2[360x360 24x20 t1 ch50 b4][360x360 "
          "24x20 "
          "t4 ch17 b1] converts=1[i0 inks100 r12]",
          colour}},
        {"design white after colour",
         ",\"printModeWhite\":4,\"whiteLayerNum\":1,\"designWhite\":true,"
         "\"reverseLayer\":true",
         {colour, "StartPage paper=0,400,20 groups=0 selectors=0 images=1[360x360 24x20 t3 ch218 b1] "
                  "converts=1[i0 inks100 r12]"}},
        {"design and under white with their own duties",
         ",\"printModeWhite\":5,\"whiteLayerNum\":1,\"underWhite\":true,\"designWhite\":true,\"dutyUnderW\":"
         "10",
         {"StartPage paper=0,400,20 groups=0 selectors=1[2:1:255] images=3[360x360 24x20 t3 ch218 "
          "b1][360x360 24x20 "
          "t1 ch50 b4][360x360 24x20 t4 ch17 b1] converts=2[i0 inks100 r12 p619:1024,1024,1024,1024,1400][i1 "
          "inks100 r12 p619:1024,1024,1024,1024,1540]",
          colour}},
        {"yellow separated",
         ",\"colorLayerNum\":2,\"yellowSeparation\":true",
         {"StartPage paper=0,400,20 groups=0 selectors=1[1:0:255] images=2[360x360 24x20 t1 ch50 b4][360x360 "
          "24x20 t4 ch17 b1] converts=1[i0 inks202 r12]",
          "StartPage paper=0,400,20 groups=0 selectors=1[1:0:255] images=2[360x360 24x20 t1 ch50 b4][360x360 "
          "24x20 t4 ch17 b1] converts=1[i0 inks200,201,203 r12]"}},
        {"placed image",
         ",\"imagePosX\":30,\"imagePosY\":12",
         {"StartPage paper=0,400,32 groups=0 selectors=1[1:0:255] images=2[360x360 54x32 t1 ch50 b4][360x360 "
          "54x32 "
          "t4 ch17 b1] converts=1[i0 inks100 r12]"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string log = Run(Word("CreatePrintFile", Job("a.prn", c.extra)));
        // The whole list is compared, so an extra page or two pages in the wrong order fail too.
        EXPECT_EQ(c.pages, Lines(log, 0, {"StartPage"}));
    }
}

// Follows a job of two layers from StartJob to DeleteInstance and checks what it leaves in the
// print file.
TEST_F(KnipBinding, CallOrderOfTwoLayersAndTheirBands)
{
    const std::string log =
        Run(Word("CreatePrintFile", Job("a.prn", ",\"colorLayerNum\":2,\"bandHeight\":8")));
    // 20 rows in bands of 8 give rows 0-8, 8-16 and a last band of 4, 16-20. The line sizes are
    // those of 24 pixels: 96 bytes with four channels, 24 with one.
    const std::vector<std::string> bands = {"BandOut areas=1[0,0,24,8/-1,-1,-1,-1] bitmaps=2[96/0][24/0]",
                                            "BandOut areas=1[0,8,24,16/-1,-1,-1,-1] bitmaps=2[96/0][24/0]",
                                            "BandOut areas=1[0,16,24,20/-1,-1,-1,-1] bitmaps=2[96/0][24/0]"};
    // The layers lie inside one repeat mode: DoRepeat stands between the two pages, not after the
    // last, and value 102 is read before each page.
    std::vector<std::string> want = {"StartJob", "StartRepeatMode", "GetValue 102 n=1", "StartPage"};
    want.insert(want.end(), bands.begin(), bands.end());
    for (const char* s : {"EndPage 1", "DoRepeat", "GetValue 102 n=1", "StartPage"})
        want.push_back(s);
    want.insert(want.end(), bands.begin(), bands.end());
    for (const char* s : {"EndPage 1", "EndRepeatMode", "EndJob", "DeleteInstance"})
        want.push_back(s);
    // Other calls, the SetValue ones among them, are left out here; a test of their own checks
    // them.
    std::vector<std::string> calls =
        Lines(log, 0, {"Start", "Band", "End", "DoRepeat", "GetValue 102", "Delete"});
    // StartPage is cut down to its name, since the test of the layer kinds checks its fields. The
    // band entries keep theirs.
    for (std::string& c : calls)
        c = c.rfind("StartPage", 0) == 0 ? "StartPage" : c;
    EXPECT_EQ(want, calls);
    // The bundle's fixed output has a line for the job, page and band calls. The repeat mode calls
    // and DoRepeat leave nothing in the file.
    EXPECT_EQ("StartJob\nStartPage\nBandOut\nBandOut\nBandOut\nEndPage\nStartPage\nBandOut\nBandOut\nBandOut"
              "\nEndPage\n"
              "EndJob\n",
              lwtest::ReadFile(dir.File("a.prn")));
}

// With fileDevide the output goes to parts named after dstPath: j.prn becomes j_header.prn, one
// j_body_ file per layer counted from 0, and j_footer.prn. Put together in that order they hold
// the job's output from StartJob to EndJob. Without a bandHeight the 20 rows go out as one band.
TEST_F(KnipBinding, SplitPartsHoldTheirShareOfTheOutput)
{
    Run(Word("CreatePrintFile", Job("j.prn", ",\"colorLayerNum\":2,\"fileDevide\":true")));
    const struct
    {
        std::string part, bytes;
    } parts[] = {{"j_header.prn", "StartJob\n"},
                 {"j_body_0.prn", "StartPage\nBandOut\nEndPage\n"},
                 {"j_body_1.prn", "StartPage\nBandOut\nEndPage\n"},
                 {"j_footer.prn", "EndJob\n"}};
    for (const auto& p : parts)
        EXPECT_EQ(p.bytes, lwtest::ReadFile(dir.File(p.part))) << p.part;
}

TEST_F(KnipBinding, InkCountersAreSummedOverLayers)
{
    // Counter i after p pages is p * 100 + i: one layer gives 100 + i, two 100 + i + 200 + i.
    for (int layers : {1, 2}) {
        Run(Word("CalcInkAmount", Job("a.prn", ",\"colorLayerNum\":" + std::to_string(layers))));
        // For the last counter, i = 14, one layer gives 114 and two give 114 + 214 = 328. The 15
        // fields match the fixed count of the command's reply.
        std::string want = "0,CalcInkAmount";
        for (int i = 0; i < 15; ++i)
            want += "," + std::to_string(layers == 1 ? 100 + i : 300 + 2 * i);
        EXPECT_EQ(want + "\n", Last());
    }
}

// Logs one successful job, then repeats it once for each call in that log with just that call
// refused, and checks the answer and whether a print file is left.
TEST_F(KnipBinding, EachFailingCallGivesItsAnswer)
{
    // Two layers bring the calls between pages, such as DoRepeat, into the list, and the calls of
    // a second page.
    const std::string job = Job("a.prn", ",\"colorLayerNum\":2,\"panelPath\":" + Q("panel.png"));
    const std::vector<std::string> calls = Lines(Run(Word("CreatePrintFile", job)), 0);
    // An ASSERT, because the rest of the test is derived from this run: if it did not succeed, its
    // log would not be the full list of calls. The two progress lines are the two layers, at 50
    // and 100.
    ASSERT_EQ("-1,CreatePrintFile,50\n-1,CreatePrintFile,100\n0,CreatePrintFile\n", reply);
    // The creation is not among the instance's own log lines, so it is put in front. Then the
    // position in this list is the number RecFail counts by: 1 refuses the creation, 2 the first
    // call after it.
    std::vector<std::string> all = {"CreateInstance"};
    all.insert(all.end(), calls.begin(), calls.end());
    // What a refusal of each call answers.
    auto answer = [](const std::string& call) -> std::string {
        // The first matching prefix wins, so "SetValue 517" must stand before "SetValue" and
        // "GetValue 619" before "GetValue". Refusing GetValue 619 or DeleteInstance does not fail
        // the job, which still answers 0.
        const struct
        {
            const char* prefix;
            const char* code;
        } codes[] = {
            {"SetValue 517", "15"},  {"SetValue", "12"},      {"GetValue 619", "0"},  {"GetValue", "9"},
            {"DeleteInstance", "0"}, {"CreateInstance", "9"}, {"Start", "9"},         {"BandOut", "9"},
            {"EndPage", "9"},        {"DoRepeat", "9"},       {"EndRepeatMode", "9"}, {"EndJob", "9"},
        };
        for (const auto& c : codes)
            if (call.rfind(c.prefix, 0) == 0)
                return c.code;
        // A call that has no entry in the table gives "?", which no reply matches, so a new kind
        // of call fails the test until its answer is added.
        return "?";
    };
    for (size_t n = 1; n <= all.size(); ++n) {
        SCOPED_TRACE("call " + std::to_string(n) + ": " + all[n - 1]);
        // RecFail counts from 1, like n. Each round runs a new KNIP process, so the bundle's count
        // starts afresh.
        Settings("RecFail=" + std::to_string(n) + "\n");
        ::unlink(dir.File("a.prn").c_str());
        Run(Word("CreatePrintFile", job));
        const std::string code = answer(all[n - 1]);
        EXPECT_EQ(code + ",CreatePrintFile\n", Last());
        // A refused call that fails the job must leave no print file. The file of the round before
        // is removed above, so that it cannot be taken for this round's.
        EXPECT_EQ(code == "0", Exists("a.prn"));
    }
}

// A job without an under-white plane prints normally with this bundle; one that needs the plane
// answers 9 and leaves no file.
TEST_F(KnipBinding, BundleWithoutThePlaneCreate)
{
    // One identity table serves for both white and colour. WriteLut creates the file, and Q then
    // just names it again.
    const std::string under =
        ",\"printModeWhite\":5,\"whiteLayerNum\":1,\"underWhite\":true,\"translucent\":true,"
        "\"alphaWhiteLutPath\":" +
        WriteLut("lut.txt", -1) + ",\"alphaColorLutPath\":" + Q("lut.txt");
    Run(Word("CreatePrintFile", Job("a.prn", "", "RNC")));
    EXPECT_EQ("-1,CreatePrintFile,100\n0,CreatePrintFile\n", reply);
    Run(Word("CreatePrintFile", Job("b.prn", under, "RNC")));
    // The whole reply is compared, so the refusal must come before the first progress line.
    EXPECT_EQ("9,CreatePrintFile\n", reply);
    EXPECT_FALSE(Exists("b.prn"));
}

// Checks the calls of the renderer's own instance, first within a print job and then within the
// white preview, against one list.
TEST_F(KnipBinding, UnderWhiteRendererCalls)
{
    // Replaces the fixture's design by one of 300 rows, so that bands of 128 rows give two full
    // ones and a last one of 44.
    pipetest::WritePng(dir.File("design.png"), pipetest::Design(20, 300, 9), 360);
    const std::string lut = WriteLut("lut.txt", -1);
    const std::string translucent =
        ",\"printModeWhite\":4,\"whiteLayerNum\":1,\"underWhite\":true,\"translucent\":"
        "true,\"gamma\":150,\"saturation\":7,\"alphaWhiteLutPath\":" +
        lut + ",\"alphaColorLutPath\":" + lut;
    // The complete calls of the type 2 instance. The line size of 80 is 20 pixels of four bytes.
    // EndPage is expected twice in a row, and DeleteInstance follows with no EndJob between.
    std::vector<std::string> want = {
        "SetValue 607 n=1 150",
        "SetValue 603 n=1 7",
        "SetValue 102 n=1 4",
        "StartJob",
        "StartPage paper=0,20,300 groups=1[218/0] selectors=0 images=1[360x360 20x300 t1 "
        "ch50 b4] converts=1[i0 inks100 r12]",
        "BandOut areas=1[0,0,20,128/-1,-1,-1,-1] bitmaps=1[80/0]",
        "BandOut areas=1[0,128,20,256/-1,-1,-1,-1] bitmaps=1[80/0]",
        "BandOut areas=1[0,256,20,300/-1,-1,-1,-1] bitmaps=1[80/0]",
        "EndPage 1",
        "EndPage 1",
        "DeleteInstance"};
    std::string log = Run(Word("CreatePrintFile", Job("a.prn", translucent + ",\"bandHeight\":128")));
    // The first line of the log: the plane's instance is created before the print job makes any
    // logged call of its own.
    EXPECT_EQ("- CreateInstance2 type=2\n", log.substr(0, log.find('\n') + 1));
    EXPECT_EQ(want, Lines(log, 2));
    EXPECT_EQ(2u, Lines(log, 0, {"StartPage"}).size()) << "the print job's own instance, a page per layer";
    // The white preview starts its renderer the same way (only the colour preview, which makes no
    // under-white plane, would leave the saturation out); a gamma of 0 is not sent.
    std::string preview = translucent;
    // The 11 characters replaced are exactly "gamma":150 with its quotes. The rest of the settings
    // stays as in the print job.
    preview.replace(preview.find("\"gamma\":150"), 11, "\"gamma\":0");
    log = Run(Word("CreateWhitePreview", "{\"printerCode\":\"REC\",\"srcPath\":" + Q("design.png") +
                                             ",\"dstPath\":" + Q("w.png") + ",\"tmpPath\":" + Q("p.png") +
                                             preview + "}"));
    EXPECT_EQ("0,CreateWhitePreview\n", reply);
    // Without value 607, the first entry, the list must be the same. This job names no bandHeight,
    // yet the same bands of 128 rows are expected.
    EXPECT_EQ(std::vector<std::string>(want.begin() + 1, want.end()), Lines(log, 2));
}

// Recomputes the alpha of each preview pixel from the colour mask the command leaves and the
// bundle's known plane.
TEST_F(KnipBinding, WhitePreviewAlphaIsMaskAndPlane)
{
    // The bundle's white plane is (7x + 13y) & 255; the white table scales it by the pixel's alpha.
    const pipetest::Image design = pipetest::Design(24, 20, 7);
    // The tables hold one value for all alphas, which makes the result easy to foresee: 255 leaves
    // the plane as it is, 0 empties it.
    const struct
    {
        std::string name, extra;
        int lut; // -1 without the table
    } cases[] = {{"opaque", "", -1},
                 {"translucent, table 255", ",\"translucent\":true", 255},
                 {"translucent, table 0", ",\"translucent\":true", 0}};
    WriteLut("identity.txt", -1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The white table changes from case to case while the colour table stays the identity, so
        // they need separate files.
        const std::string lut = c.lut < 0 ? ""
                                          : ",\"alphaWhiteLutPath\":" + WriteLut("lut.txt", c.lut) +
                                                ",\"alphaColorLutPath\":" + Q("identity.txt");
        Run(Word("CreateWhitePreview", "{\"printerCode\":\"REC\",\"srcPath\":" + Q("design.png") +
                                           ",\"dstPath\":" + Q("w.png") + ",\"tmpPath\":" + Q("p.png") +
                                           ",\"underWhite\":true" + c.extra + lut + "}"));
        ASSERT_EQ("0,CreateWhitePreview\n", reply);
        pipetest::Image preview, mask;
        ASSERT_TRUE(pipetest::ReadPng(dir.File("w.png"), preview, 4));
        // The mask lies beside tmpPath, with "_cMask" added to the name: p.png gives p_cMask.png.
        ASSERT_TRUE(pipetest::ReadPng(dir.File("p_cMask.png"), mask, 1));
        int masked = 0;
        for (int64_t y = 0; y < design.height; ++y)
            for (int64_t x = 0; x < design.width; ++x) {
                // The plane at pixel (20,10) is 140 + 130 = 270, which & 255 makes 14. Where the
                // mask is 255 the alpha must then be 14, where it is 0 the alpha must be 0.
                const int plane = c.lut == 0 ? 0 : (7 * x + 13 * y) & 255;
                const unsigned char* p = preview.At(x, y);
                EXPECT_EQ(mask.At(x, y)[0] & plane, p[3]) << x << "," << y;
                // The colour is white at every pixel, transparent ones included; the preview shows
                // the plane through its alpha alone.
                EXPECT_EQ(255 * 3, p[0] + p[1] + p[2]);
                masked += mask.At(x, y)[0] != 255;
            }
        // Were the mask 255 everywhere, the alpha check above would hold even if the mask were
        // ignored.
        EXPECT_GT(masked, 0) << "the design has pixels outside the mask";
    }
}

// Sends SIGINT while the renderer is held in the plane's first band. The plane is still finished,
// but the print job sends no page and answers success with an empty job.
TEST_F(KnipBinding, CancelWhileTheUnderWhitePlaneIsMadeEndsTheJobWithoutAPage)
{
    // The bundle makes this file when it reaches the band and waits until it is removed, so the
    // file serves as both the sign to the test and the hold on KNIP.
    const std::string pause = dir.File("pause");
    Settings("RecPause=" + pause + "\n");
    // A bandHeight of 4 splits the 20 rows into five bands, so four are still to come when the
    // signal arrives.
    const std::string job =
        Job("a.prn", ",\"printModeWhite\":5,\"whiteLayerNum\":1,\"underWhite\":true,"
                     "\"translucent\":true,\"bandHeight\":4,\"alphaWhiteLutPath\":" +
                         WriteLut("lut.txt", -1) + ",\"alphaColorLutPath\":" + Q("lut.txt"));
    lwtest::ChildProcess child;
    ASSERT_TRUE(child.Start(knip));
    ASSERT_TRUE(child.Write(Word("CreatePrintFile", job)));
    // The bundle holds the plane's first band until the pause file is gone.
    struct stat st;
    // Signalling before the file exists could cancel the job before the plane is begun, which is
    // another case.
    ASSERT_TRUE(lwtest::WaitUntil([&] { return ::stat(pause.c_str(), &st) == 0; }))
        << "the plane never reached the bundle";
    ASSERT_TRUE(child.Signal(SIGINT));
    // The pause may end only after the signal has been delivered; otherwise the plane and the
    // pages could be done before KNIP sees it.
    ASSERT_TRUE(child.WaitSignalDelivered(SIGINT));
    ::unlink(pause.c_str());
    ASSERT_TRUE(child.WaitForOutput("0,CreatePrintFile\n"));
    const lwtest::RunResult r = child.Finish();
    // No progress line stands before the answer, as no layer was printed.
    EXPECT_EQ("0,CreatePrintFile\n", r.out);
    const std::string log = lwtest::ReadFile(dir.File("calls.log"));
    EXPECT_EQ(5u, Lines(log, 2, {"BandOut"}).size()) << "the plane is made whole";
    // Both prefixes would also match StartPage, EndPage and the repeat mode calls, so this shows
    // that none of them was made.
    EXPECT_EQ((std::vector<std::string>{"StartJob", "EndJob"}), Lines(log, 0, {"Start", "End"}));
    // The cancelled job still leaves its print file, opened and closed properly but without a
    // page.
    EXPECT_EQ("StartJob\nEndJob\n", lwtest::ReadFile(dir.File("a.prn")));
}

} // namespace
