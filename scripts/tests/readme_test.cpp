// What the README promises a user, one row each, through the programs of a module-directory copy:
// KNIP prints, previews and counts designs on the sample model "03R"; KNPP hands print files to a
// headless Loomwright Spooler, which sends them to a virtual printer. Every row's name states the
// promise it holds.
#include "ChildProcess.h"
#include "FakeClock.h"
#include "JobFiles.h"
#include "JobStore.h"
#include "KPrintAppDelegate.h"
#include "KnppTestSupport.h"
#include "PipelineFixtures.h"
#include "PrinterSpooler.h"
#include "PrinterStream.h"
#include "PrnDump.h"
#include "SpoolerHandOff.h"
#include "TestFiles.h"
#include "URLDecoder.h"
#include "URLEncoder.h"
#include "Wait.h"
#include "WeaveJob.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <dirent.h>
#include <dlfcn.h>
#include <filesystem>
#include <functional>
#include <map>
#include <numeric>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <tiffio.h>
#include <unistd.h>

namespace {

using Bytes = fixtures::Bytes;

// An RGBA design: opaque colours that vary in x and y, so a turned or shifted print differs.
Bytes Pixels(uint32_t w, uint32_t h)
{
    Bytes px(static_cast<size_t>(w) * h * 4);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            unsigned char* p = &px[(static_cast<size_t>(y) * w + x) * 4];
            p[0] = static_cast<unsigned char>(40 + x * 150 / w);
            p[1] = static_cast<unsigned char>(20 + y * 180 / h);
            p[2] = static_cast<unsigned char>((x + y) % 2 ? 60 : 110);
            p[3] = 255;
        }
    }
    return px;
}

void WritePng(const std::string& path, uint32_t w, uint32_t h, const Bytes& px, double dpi)
{
    fixtures::PngSpec s;
    s.width = w;
    s.height = h;
    s.colorType = 6; // RGBA
    s.samples = px;
    s.ppmX = s.ppmY = static_cast<uint32_t>(dpi / 0.0254 + 0.5);
    fixtures::WritePng(path, s);
}

// A TIFF of four samples per pixel: RGBA (with unassociated alpha) or CMYK, 8 or 16 bits each.
void WriteTiff(const std::string& path, uint32_t w, uint32_t h, const Bytes& samples, float dpi,
               uint16_t photometric = PHOTOMETRIC_RGB, uint16_t bits = 8)
{
    fixtures::TiffSpec s;
    s.width = w;
    s.height = h;
    s.samplesPerPixel = 4;
    s.bitsPerSample = bits;
    s.photometric = photometric;
    if (photometric == PHOTOMETRIC_RGB)
        s.extraSamples = {EXTRASAMPLE_UNASSALPHA};
    s.xRes = s.yRes = dpi;
    s.samples = samples;
    fixtures::WriteTiff(path, s);
}

using lwtest::WaitUntil;

// The README's text with each run of blanks and line ends as one blank: its lines wrap anywhere.
std::string ReadmeText()
{
    std::string text;
    for (char c : lwtest::ReadFile(LW_SOURCE_DIR "/README.md")) {
        if (c != ' ' && c != '\n')
            text += c;
        else if (!text.empty() && text.back() != ' ')
            text += ' ';
    }
    return text;
}

bool Exists(const std::string& path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

class Readme;
struct Promise
{
    const char* name; // the README's promise
    void (Readme::*check)();
};
void PrintTo(const Promise& promise, std::ostream* out)
{
    *out << promise.name;
}

class Readme : public ::testing::TestWithParam<Promise>
{
public:
    // Bounds on one command word and one job (rows of kBoundPromises).
    void ACommandWordPast64MiBIsAnswered5ByTheCommandItNamesAndTheServersReadOn();
    void AThumbnailBlockPast16MiBAnswers15AndOneOfExactly16MiBPrintsWhole();
    void AListedSpecialColourPlaneIsReadOnlyBesideAnAreaOfTransType2WithoutMonoWhite();
    void TurnedDesignPrintsWholeWithTheCornerTheReadmeNamesAtItsPosition();
    void TheDesignsOwnDpiDoesNotChangeThePrint();
    void ATiffDesignPrintsPreviewsAndCountsLikeThePngOfItsPixels();
    void ACmykGrayJpegOr16BitTiffDesignAnswers18AndA16BitRgbaPngPrintsAsItsHighBytes();
    void InOrderedDitherModesTheBandHeightChangesNoByteAtTheDesignsHeightOrAWholeRatioOfIt();
    void AtOtherHeightsEveryBandHeightPrintsTheWholeDesignButNotTheSameRows();
    void InErrorDiffusionModesEveryBandHeightPrintsAWholePageTheSameEachTime();
    void PrintJobsAndTheColourAndWhitePreviewsNeedATmpPathEndingInPng();
    void TheUnderWhitePreviewNeedsPrinterCodeAndPrintModeWhite();
    void CalcInkAmountCountsTheDotsOfCMYKAndW();
    void TranslateColorAnswersTheSeedColourAsADecimalNumber();
    void ToneValuesOutsideTheirRangesAreRefusedWith12();
    void ASignalCutsTheRunningPrintJobWhichAnswers0AndTheSameJobThenPrintsWhole();
    void EveryCancelledCommandAnswersAndLeavesItsFilesAsTheReadmeSays();
    void SendPrintfileToAnUnknownPrinterAnswers0AndTheJobListShowsPrinterUnknown();
    void SendPrintfileOfAMissingPrintFileAnswers0AndTheJobListShowsInvalidJob();
    void SendPrintfileOfARelativePathAnswers17();
    void ASavedListThatCannotBeReadIsMovedAsideToTheFirstFreeDamagedNameAndTheNextJobPrints();
    void ASpoolerThatCannotLockItsJobListEndsWithStatus1AndItsHandOffIsAnswered17();
    void ASecondStartThatGetsNoAnswerWithin10SecondsEndsWithStatus1AndSaysWhyOnStandardError();
    void WithoutASpoolerKnppStartsOneWithoutArgumentsAndAsksItOnceItListens();
    void TheSpoolersStopSwitchHoldsItAfterAClaimOnlyWhenSetToAPointsExactName();
    void KnppExitsWithStatus5AfterAnUnknownCommandAndElse0();
    void TheVirtualPrintersStatusListNamesItsInksByItsOwnCodes();
    void AJobTextThatBreaksOffIsReadUpToTheBreak();
    void TranslucentNeedsBothLutTablesAsReadableFilesElse17();
    void TheStandInMonitoringLibraryFindsItsPrinterInThePrintersFileBesideIt();
    void TheVirtualPrinterFailsAJobWhoseBytesItCannotRecord();
    void ASavedListPastItsBoundsCountsAsOneThatCannotBeRead();
    void MonoWhiteWithUnderWhitePrintsWhereAnUnderMaskCanBeHadAndElseAnswers5();
    void AKnrRecordWhoseNameHoldsASlashABackslashOrTwoDotsIsSkipped();
    void APrinterListOrPrintersFileStartingWithAByteOrderMarkIsRead();
    void StandInAddressesRelativeToFoldersDeeperThanASocketAddressReachTheirPrinters();
    void TheVirtualPrinterMakesAMissingRecordFolderAndRefusesOneThatIsNoFolderOfTheUsers();
    void TheKnipExampleAnalysesTheBundledSampleDesignAsTheReadmeAnswers();
    void TheVirtualPrintersStateAndRecordsAreRegularFilesAndNoPipeHoldsItUp();
    void HeadCleaningAndNozzleCheckOfferAReadyPrinterTheJobOnceAndAnswerAtOnce();
    void APrinterThatTakesNothingHoldsAJobUntilItTakesAgainOrTheJobIsCancelled();
    void ASplitJobWhoseLayersPrintFewerPagesLeavesTheirBodiesEmptyAndPrintsAsUnsplit();
    void TheWeaveLibraryRefusesABandAboveTheLinesTakenAndEndsThatPageWithItsCode();
    void AnAreasSeedPixelIsTheClickedPixelTimesRealResOverSrcRes();
    void EveryFolderTheFolderTableNamesIsThere();
    void TheSampleModelPrintsAtTheWorkingResolutions360And720AndAt1440x720InItsWideModes();
    void AReadyMaskOrWhitePlaneIsOneGrayChannelAndAnRgbaOneAnswers18();
    void ThePrndumpThumbnailExampleWritesTheDemosPanelDesignAndJobText();

protected:
    // A design file and whether every job command treats it as the reference design (else it
    // answers 18 and writes nothing).
    struct DesignFile
    {
        std::string file;
        bool likeReference;
    };
    // Runs the five job commands (the print jobs, the colour and white previews, the panel) on the
    // reference design, then on each design file: its reply, output and planes equal the reference's,
    // or it answers 18 with no output and no plane.
    void RunTheJobCommandsOnDesigns(const std::string& reference, const std::vector<DesignFile>& designs);
    // Hands the complete split print file prn (parts files) to a headless spooler through KNPP and
    // checks that the virtual printer receives exactly sent.
    void SendThroughTheSpooler(const std::string& prn, int parts, const std::string& sent);

    void SetUp() override
    {
        module = lwtest::CopyModuleDir(LW_MODULE_DIR, dir.File("module"),
                                       {"KNIP", "03R", "KNPP", "WIO", "Loomwright Spooler.app"});
        ASSERT_FALSE(module.empty());
    }

    std::string Q(const std::string& name) const { return "\"" + dir.File(name) + "\""; }
    static std::string Word(const std::string& command, const std::string& job)
    {
        return command + "," + URLEncoder::encode(job) + "\n";
    }
    std::string Knip(const std::string& words) const
    {
        return lwtest::RunProgram(module + "KNIP", words).out;
    }
    // KNIP's result lines, without the progress lines of the print jobs.
    std::string Results(const std::string& words) const
    {
        std::istringstream lines(Knip(words));
        std::string out;
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("-1,", 0) != 0 && line.rfind("-2,", 0) != 0)
                out += line + "\n";
        }
        return out;
    }
    std::string Read(const std::string& name) const { return lwtest::ReadFile(dir.File(name)); }
    // The stand-in monitoring library where KNPP looks for it from the base folder <tree>/x/y/z/ (tree
    // relative to the test folder); returns its folder, or the empty text on failure.
    std::string LayMonitoringLibrary(const std::string& tree) const
    {
        const std::string sdk =
            dir.File(tree) +
            "/Korvane Software/Korvane UnitBridge/Korvane UnitBridge.app/Contents/Resources/sdk";
        std::error_code error;
        std::filesystem::create_directories(dir.File(tree + "/x/y/z"), error);
        std::filesystem::create_directories(sdk, error);
        return lwtest::CopyTree(LW_BINARY_DIR "/zdr-standin/full/ZDR_MIL.dylib", sdk + "/ZDR_MIL.dylib") ? sdk
                                                                                                         : "";
    }

    // A print job of the sample model: design (a file of the test folder) printed at size w x h
    // (pixels at 360 dpi) on a 200 x 200 platen, colour mode 2, planes beside tmp.
    std::string PrintJob(const std::string& design, const std::string& dst, int w, int h,
                         const std::string& extra = "", const std::string& tmp = "t.png") const
    {
        return "{\"printerCode\":\"03R\",\"srcPath\":[" + Q(design) +
               "],\"srcType\":[50],\"dstPath\":" + Q(dst) + ",\"tmpPath\":" + Q(tmp) +
               ",\"printModeColor\":2,\"colorLayerNum\":1,\"resizeWidth\":" + std::to_string(w) +
               ",\"resizeHeight\":" + std::to_string(h) + ",\"platenWidth\":200,\"platenHeight\":200" +
               extra + "}";
    }
    std::string Print(const std::string& job) const { return Results(Word("CreatePrintFile", job)); }

    // The print file parsed whole; fails the test when a byte does not parse.
    prndump::Summary Parse(const std::string& name) const
    {
        prndump::Summary s;
        std::ostringstream out;
        std::string error;
        EXPECT_TRUE(prndump::Dump(Read(name), out, s, error)) << name << ": " << error;
        return s;
    }

    lwtest::TempDir dir;
    std::string module;
};

// ---- "imagePosX", "imagePosY" with "angle"

// The box of print positions with dots of any colour: first and last dot, first and last line.
struct Box
{
    int left = INT32_MAX, right = -1, top = INT32_MAX, bottom = -1;
};

// Calls f(colour, line, dot, value) for every dot the print file places (value 1 to 3; 1 at 1 bit).
template <typename F> void ForEachDot(const lwtest::PrinterStream& s, int bits, F f)
{
    const int perByte = 8 / bits;
    for (const auto& colour : s.dots) {
        for (const auto& line : colour.second) {
            for (size_t k = 0; k < line.second.size(); ++k) {
                for (int d = 0; d < perByte; ++d) {
                    const int value = (line.second[k] >> (8 - bits * (d + 1))) & ((1 << bits) - 1);
                    if (value != 0)
                        f(colour.first, line.first, static_cast<int>(k) * perByte + d, value);
                }
            }
        }
    }
}

Box DotBox(const lwtest::PrinterStream& s, int bits)
{
    Box b;
    ForEachDot(s, bits, [&b](int, int line, int x, int) {
        b.left = std::min(b.left, x);
        b.right = std::max(b.right, x);
        b.top = std::min(b.top, line);
        b.bottom = std::max(b.bottom, line);
    });
    return b;
}

void Readme::TurnedDesignPrintsWholeWithTheCornerTheReadmeNamesAtItsPosition()
{
    // A 24 x 16 design at (100, 60). The position names the corner of the turned design that the
    // README gives for its angle; the print equals that of the design turned beforehand and placed
    // with its top-left corner where the turned design's top-left corner must lie.
    const uint32_t w = 24, h = 16;
    const int x = 100, y = 60;
    const Bytes px = Pixels(w, h);
    WritePng(dir.File("d.png"), w, h, px, 360);
    struct Case
    {
        int angle;
        const char* corner;
        int left, top; // where the turned design's top-left corner lies
    } cases[] = {
        {0, "top-left", x, y},
        {90, "top-right", x - static_cast<int>(h), y},
        {180, "bottom-right", x - static_cast<int>(w), y - static_cast<int>(h)},
        {270, "bottom-left", x, y - static_cast<int>(w)},
    };
    // One KNIP for every print: the design turned at (x, y), the same pixels turned beforehand at the
    // corner named, and the turned design at (0, 0).
    std::string words, expected;
    for (const Case& c : cases) {
        const bool swap = c.angle == 90 || c.angle == 270;
        const uint32_t tw = swap ? h : w, th = swap ? w : h;
        const std::string angle = std::to_string(c.angle);
        WritePng(dir.File("pre" + angle + ".png"), tw, th,
                 pipetest::Turn(pipetest::Image{w, h, 4, px}, c.angle, false, false).px, 360);
        words += Word("CreatePrintFile", PrintJob("d.png", "turned" + angle + ".prn", w, h,
                                                  ",\"imagePosX\":" + std::to_string(x) + ",\"imagePosY\":" +
                                                      std::to_string(y) + ",\"angle\":" + angle)) +
                 Word("CreatePrintFile", PrintJob("pre" + angle + ".png", "placed" + angle + ".prn",
                                                  static_cast<int>(tw), static_cast<int>(th),
                                                  ",\"imagePosX\":" + std::to_string(c.left) +
                                                      ",\"imagePosY\":" + std::to_string(c.top))) +
                 Word("CreatePrintFile", PrintJob("d.png", "off.prn", w, h, ",\"angle\":" + angle));
        // At (0, 0) a turned design lies off the platen.
        expected += c.angle == 0 ? "0,CreatePrintFile\n0,CreatePrintFile\n0,CreatePrintFile\n"
                                 : "0,CreatePrintFile\n0,CreatePrintFile\n5,CreatePrintFile\n";
    }
    ASSERT_EQ(expected, Results(words));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.corner);
        const bool swap = c.angle == 90 || c.angle == 270;
        const int tw = static_cast<int>(swap ? h : w), th = static_cast<int>(swap ? w : h);
        const std::string angle = std::to_string(c.angle);
        EXPECT_TRUE(Read("turned" + angle + ".prn") == Read("placed" + angle + ".prn"));
        // Mode 2 prints 1440 x 720 dpi, 2 bits a dot: 4 dots and 2 lines per pixel at 360 dpi.
        const lwtest::PrinterStream s = lwtest::ReadPrinterStream(Read("turned" + angle + ".prn"), 2);
        ASSERT_EQ("", s.error);
        const Box b = DotBox(s, 2);
        EXPECT_EQ(c.left * 4, b.left);
        EXPECT_EQ((c.left + tw) * 4 - 1, b.right);
        EXPECT_EQ(c.top * 2, b.top);
        EXPECT_EQ((c.top + th) * 2 - 1, b.bottom);
    }
}

// ---- "resizeWidth", "resizeHeight" and the design's resolution

void Readme::TheDesignsOwnDpiDoesNotChangeThePrint()
{
    const uint32_t w = 30, h = 20;
    const Bytes px = Pixels(w, h);
    std::string first;
    for (double dpi : {72.0, 150.0, 300.0, 360.0}) {
        SCOPED_TRACE(dpi);
        WritePng(dir.File("d.png"), w, h, px, dpi);
        ASSERT_EQ("0,CreatePrintFile\n", Print(PrintJob("d.png", "d.prn", 30, 20)));
        const std::string bytes = Read("d.prn");
        if (first.empty())
            first = bytes;
        EXPECT_TRUE(first == bytes);
    }
    // 30 x 20 pixels at 360 dpi: 120 x 40 dots at 1440 x 720 dpi.
    const Box b = DotBox(lwtest::ReadPrinterStream(first, 2), 2);
    EXPECT_EQ(119, b.right - b.left);
    EXPECT_EQ(39, b.bottom - b.top);
}

// ---- design formats

// The test design: colours that vary, pure white pixels (the design white) and a transparent corner.
Bytes DesignPixels(uint32_t w, uint32_t h)
{
    Bytes px = Pixels(w, h);
    for (uint32_t y = 0; y < 4; ++y) {
        for (uint32_t x = 0; x < 4; ++x) {
            std::fill_n(&px[(static_cast<size_t>(y) * w + x) * 4], 4, 255);
            px[(static_cast<size_t>(y) * w + w - 1 - x) * 4 + 3] = 0;
        }
    }
    return px;
}

void Readme::RunTheJobCommandsOnDesigns(const std::string& reference, const std::vector<DesignFile>& designs)
{
    std::string lines;
    for (int i = 0; i < 256; ++i)
        lines += std::to_string(i) + "\n";
    ASSERT_TRUE(lwtest::WriteFile(dir.File("lut.txt"), lines));
    const std::string white =
        ",\"printModeWhite\":7,\"whiteLayerNum\":1,\"underWhite\":true,\"translucent\":true,"
        "\"designWhite\":true,\"alphaWhiteLutPath\":" +
        Q("lut.txt") + ",\"alphaColorLutPath\":" + Q("lut.txt");
    const std::vector<std::string> planes = {"_ColorManage.png", "_cMask.png", "_dWhite.png", "_uWhite.png"};
    struct Command
    {
        const char* name;
        std::function<std::string(const std::string& design, const std::string& out, const std::string& tmp)>
            job;
        std::vector<std::string> planes; // written beside tmp
        bool writes = true;              // an output file at "dstPath"
    } commands[] = {
        {"CreatePrintFile",
         [&](const std::string& d, const std::string& out, const std::string& tmp) {
             return PrintJob(d, out, 24, 18, white, tmp);
         },
         planes},
        {"CalcInkAmount",
         [&](const std::string& d, const std::string& out, const std::string& tmp) {
             return PrintJob(d, out, 24, 18, white, tmp);
         },
         {},
         false},
        {"TranslateColor",
         [&](const std::string& d, const std::string& out, const std::string& tmp) {
             return "{\"srcPath\":" + Q(d) + ",\"dstPath\":" + Q(out) + ",\"tmpPath\":" + Q(tmp) +
                    ",\"designWhite\":true,\"whiteLayerNum\":1,\"areaColorInfo\":[{\"transType\":0,"
                    "\"clickedX\":20,\"clickedY\":10}]}";
         },
         {"_ColorManage.png", "_cMask.png", "_dWhite.png"}},
        {"CreateWhitePreview",
         [&](const std::string& d, const std::string& out, const std::string& tmp) {
             return "{\"printerCode\":\"03R\",\"srcPath\":" + Q(d) + ",\"dstPath\":" + Q(out) +
                    ",\"tmpPath\":" + Q(tmp) + white + "}";
         },
         planes},
        {"CreatePanel",
         [&](const std::string& d, const std::string& out, const std::string&) {
             return "{\"srcPath\":" + Q(d) + ",\"dstPath\":" + Q(out) +
                    ",\"resizeWidth\":24,\"resizeHeight\":18,\"platenWidth\":140,\"platenHeight\":168,"
                    "\"imagePosX\":40,\"imagePosY\":30,\"angle\":90,\"bgColor\":3355443}";
         },
         {}},
    };
    for (const Command& c : commands) {
        SCOPED_TRACE(c.name);
        // What the command answers, writes and leaves beside "tmpPath" for a design (file k).
        struct Run
        {
            std::string reply, output;
            std::vector<std::string> planes;
            bool outputExists = false;
        };
        auto run = [&](const std::string& design, size_t k) {
            const std::string base = std::string(c.name) + "_" + std::to_string(k);
            Run r;
            r.reply = Results(Word(c.name, c.job(design, base + ".out", base + ".png")));
            r.output = Read(base + ".out");
            r.outputExists = Exists(dir.File(base + ".out"));
            for (const std::string& suffix : c.planes)
                r.planes.push_back(Exists(dir.File(base + suffix)) ? Read(base + suffix) : "(none)");
            return r;
        };
        const Run want = run(reference, 0);
        EXPECT_EQ(0u, want.reply.rfind("0,", 0)) << want.reply;
        EXPECT_EQ(want.outputExists, c.writes);
        for (const std::string& plane : want.planes)
            EXPECT_TRUE(plane != "(none)" && !plane.empty());
        for (size_t k = 0; k < designs.size(); ++k) {
            SCOPED_TRACE(designs[k].file);
            const Run got = run(designs[k].file, k + 1);
            if (designs[k].likeReference) {
                EXPECT_EQ(want.reply, got.reply);
                EXPECT_TRUE(want.output == got.output);
                EXPECT_TRUE(want.planes == got.planes);
            } else {
                EXPECT_EQ("18," + std::string(c.name) + "\n", got.reply);
                EXPECT_FALSE(got.outputExists);
                for (const std::string& plane : got.planes)
                    EXPECT_EQ("(none)", plane);
            }
        }
    }
}

void Readme::ATiffDesignPrintsPreviewsAndCountsLikeThePngOfItsPixels()
{
    const Bytes px = DesignPixels(24, 18);
    WritePng(dir.File("design.png"), 24, 18, px, 360);
    WriteTiff(dir.File("design.tif"), 24, 18, px, 360);
    // Each command on the PNG, then on the same pixels as TIFF; every output and plane equals the PNG's.
    RunTheJobCommandsOnDesigns("design.png", {{"design.tif", true}});
}

void Readme::ACmykGrayJpegOr16BitTiffDesignAnswers18AndA16BitRgbaPngPrintsAsItsHighBytes()
{
    const uint32_t w = 24, h = 18;
    const Bytes px = DesignPixels(w, h);
    WritePng(dir.File("design.png"), w, h, px, 360);
    // The same pixels as a 16-bit RGBA PNG: each sample's high byte is the 8-bit one; the low bytes
    // vary, and are dropped.
    fixtures::PngSpec wide;
    wide.width = w;
    wide.height = h;
    wide.colorType = 6;
    wide.bitDepth = 16;
    wide.ppmX = wide.ppmY = static_cast<uint32_t>(360 / 0.0254 + 0.5);
    for (size_t i = 0; i < px.size(); ++i) {
        wide.samples.push_back(px[i]);
        wide.samples.push_back(static_cast<unsigned char>(i * 37 + 11));
    }
    fixtures::WritePng(dir.File("wide.png"), wide);
    // The same pixels as a 16-bit RGBA TIFF (little-endian samples, each byte twice), and as CMYK.
    Bytes twice;
    for (unsigned char b : px)
        twice.insert(twice.end(), {b, b});
    WriteTiff(dir.File("wide.tif"), w, h, twice, 360, PHOTOMETRIC_RGB, 16);
    WriteTiff(dir.File("cmyk.tif"), w, h, px, 360, PHOTOMETRIC_SEPARATED);
    // An RGB JPEG and a gray PNG of the same size.
    fixtures::JpegSpec jpeg;
    jpeg.width = w;
    jpeg.height = h;
    jpeg.components = 3;
    jpeg.densityUnit = 1;
    jpeg.xDensity = jpeg.yDensity = 360;
    for (size_t i = 0; i < px.size(); i += 4)
        jpeg.samples.insert(jpeg.samples.end(), px.begin() + i, px.begin() + i + 3);
    fixtures::WriteJpeg(dir.File("design.jpg"), jpeg);
    fixtures::PngSpec gray;
    gray.width = w;
    gray.height = h;
    gray.colorType = 0;
    for (size_t i = 0; i < px.size(); i += 4)
        gray.samples.push_back(px[i + 1]);
    fixtures::WritePng(dir.File("gray.png"), gray);
    RunTheJobCommandsOnDesigns("design.png", {{"wide.png", true},
                                              {"wide.tif", false},
                                              {"cmyk.tif", false},
                                              {"design.jpg", false},
                                              {"gray.png", false}});
}

// ---- "bandHeight"

void Readme::InOrderedDitherModesTheBandHeightChangesNoByteAtTheDesignsHeightOrAWholeRatioOfIt()
{
    // Printed heights that are the design's rows (its columns when turned) times or divided by a
    // whole number; widths need no such ratio. Each over more than one band of 128 rows.
    struct Case
    {
        const char* what;
        uint32_t w, h;      // the design
        int printW, printH; // "resizeWidth", "resizeHeight"
        std::string keys;
    } cases[] = {
        {"its own size", 8, 140, 8, 140, ""},
        {"only narrower", 12, 140, 7, 140, ""},
        {"three times as high", 8, 50, 8, 150, ""},
        {"a seventh of its height", 8, 1400, 8, 200, ""},
        {"a third, turned", 600, 8, 200, 8, ",\"angle\":90,\"imagePosX\":100"},
        {"twice, cut at the platen's top", 8, 100, 8, 200, ",\"imagePosY\":-7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WritePng(dir.File("d.png"), c.w, c.h, Pixels(c.w, c.h), 360);
        std::string words, expected;
        for (int band : {1, 2, 7, 128, 300}) {
            words += Word("CreatePrintFile",
                          PrintJob("d.png", "b" + std::to_string(band) + ".prn", c.printW, c.printH,
                                   c.keys + ",\"bandHeight\":" + std::to_string(band)));
            expected += "0,CreatePrintFile\n";
        }
        ASSERT_EQ(expected, Results(words));
        for (int band : {2, 7, 128, 300})
            EXPECT_TRUE(Read("b1.prn") == Read("b" + std::to_string(band) + ".prn")) << band;
    }
}

void Readme::AtOtherHeightsEveryBandHeightPrintsTheWholeDesignButNotTheSameRows()
{
    // A 20 x 1500 design printed 160 rows high: bands of one row yield no printed row most of the
    // time, which is normal; every band height prints the whole design (80 x 320 dots at 1440 x 720
    // dpi), and the rows each band keeps depend on the band height. Enlarged by 1.3 the same.
    struct Case
    {
        uint32_t h;
        int printH;
    } cases[] = {{1500, 160}, {100, 130}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.printH);
        WritePng(dir.File("d.png"), 20, c.h, Pixels(20, c.h), 360);
        std::string words;
        for (int band : {1, 2, 7, 128})
            words += Word("CreatePrintFile", PrintJob("d.png", "b" + std::to_string(band) + ".prn", 20,
                                                      c.printH, ",\"bandHeight\":" + std::to_string(band)));
        ASSERT_EQ("0,CreatePrintFile\n0,CreatePrintFile\n0,CreatePrintFile\n0,CreatePrintFile\n",
                  Results(words));
        std::vector<std::string> files;
        for (int band : {1, 2, 7, 128}) {
            files.push_back(Read("b" + std::to_string(band) + ".prn"));
            EXPECT_EQ(1, Parse("b" + std::to_string(band) + ".prn").pages);
            const Box b = DotBox(lwtest::ReadPrinterStream(files.back(), 2), 2);
            EXPECT_EQ(0, b.left);
            EXPECT_EQ(79, b.right);
            EXPECT_EQ(0, b.top);
            EXPECT_EQ(c.printH * 2 - 1, b.bottom) << band;
        }
        EXPECT_FALSE(files[1] == files[2]);
        EXPECT_FALSE(files[2] == files[3]);
        EXPECT_FALSE(files[1] == files[3]);
    }
    // The panel too: the 20 x 1500 design 160 rows high on the 140 x 168 panel at every band height.
    WritePng(dir.File("d.png"), 20, 1500, Pixels(20, 1500), 360);
    std::string words;
    for (int band : {1, 2, 7, 128})
        words += Word("CreatePanel", "{\"srcPath\":" + Q("d.png") +
                                         ",\"dstPath\":" + Q("p" + std::to_string(band) + ".png") +
                                         ",\"resizeWidth\":20,\"resizeHeight\":160,\"platenWidth\":140,"
                                         "\"platenHeight\":168,\"bandHeight\":" +
                                         std::to_string(band) + "}");
    ASSERT_EQ("0,CreatePanel\n0,CreatePanel\n0,CreatePanel\n0,CreatePanel\n", Knip(words));
    for (int band : {1, 2, 7, 128}) {
        pipetest::Image panel;
        EXPECT_TRUE(pipetest::ReadPng(dir.File("p" + std::to_string(band) + ".png"), panel, 3)) << band;
        EXPECT_EQ(140, panel.width);
        EXPECT_EQ(168, panel.height);
    }
}

void Readme::InErrorDiffusionModesEveryBandHeightPrintsAWholePageTheSameEachTime()
{
    // Mode 5 diffuses the error. With the sample model's two halftone workers every band height gives
    // its own file; with one worker they all give the same.
    WritePng(dir.File("d.png"), 8, 140, Pixels(8, 140), 360);
    // One print of the band height: a whole page.
    auto print = [&](int band) {
        SCOPED_TRACE(band);
        EXPECT_EQ("0,CreatePrintFile\n",
                  Print(PrintJob("d.png", "e.prn", 8, 140,
                                 ",\"printModeColor\":5,\"bandHeight\":" + std::to_string(band))));
        EXPECT_EQ(1, Parse("e.prn").pages);
        // The whole design at 1440 x 720 dpi: 32 x 280 dots.
        const std::string bytes = Read("e.prn");
        const Box b = DotBox(lwtest::ReadPrinterStream(bytes, 2), 2);
        EXPECT_EQ(0, b.left);
        EXPECT_EQ(31, b.right);
        EXPECT_EQ(0, b.top);
        EXPECT_EQ(279, b.bottom);
        return bytes;
    };
    const std::string b7 = print(7), b128 = print(128), b300 = print(300);
    EXPECT_FALSE(b7 == b128);
    EXPECT_FALSE(b128 == b300);
    EXPECT_FALSE(b7 == b300);
    EXPECT_TRUE(b128 == print(128)) << "the same band height gives the same file";
    // The other error-diffusion modes too: colour modes 1 and 3, the white-only mode 7 printing the
    // design white of a white design of varied alpha.
    Bytes white(8 * 140 * 4, 255);
    for (size_t i = 0; i < white.size(); i += 4)
        white[i + 3] = static_cast<unsigned char>(40 + i % 200); // the white amount: its alpha
    WritePng(dir.File("w.png"), 8, 140, white, 360);
    for (const auto& mode : std::vector<std::pair<std::string, std::string>>{
             {"d.png", ",\"printModeColor\":1"},
             {"d.png", ",\"printModeColor\":3"},
             {"w.png", ",\"designWhite\":true,\"printModeWhite\":7,\"whiteLayerNum\":1"}}) {
        SCOPED_TRACE(mode.second);
        EXPECT_EQ("0,CreatePrintFile\n0,CreatePrintFile\n",
                  Results(Word("CreatePrintFile",
                               PrintJob(mode.first, "7.prn", 8, 140, mode.second + ",\"bandHeight\":7")) +
                          Word("CreatePrintFile", PrintJob(mode.first, "300.prn", 8, 140,
                                                           mode.second + ",\"bandHeight\":300"))));
        EXPECT_FALSE(Read("7.prn") == Read("300.prn"));
    }
    ASSERT_TRUE(lwtest::SetIniValue(module + "03R/QXRN_MODULE_MACUB.ini", "HT_ThreadNum", "1"));
    EXPECT_TRUE(print(7) == print(300)) << "one worker";
}

// ---- keys a command needs

void Readme::PrintJobsAndTheColourAndWhitePreviewsNeedATmpPathEndingInPng()
{
    WritePng(dir.File("d.png"), 10, 10, Pixels(10, 10), 360);
    const std::string tmp = ",\"tmpPath\":" + Q("t.png");
    // No "tmpPath", a device, a name without ".png": nothing is written beside any of them.
    for (const std::string& given :
         {std::string(), std::string(",\"tmpPath\":\"/dev/full\""), ",\"tmpPath\":" + Q("t.tmp")}) {
        SCOPED_TRACE(given);
        std::string job = PrintJob("d.png", "p.prn", 10, 10);
        job.replace(job.find(tmp), tmp.size(), given);
        const std::string preview = "{\"srcPath\":" + Q("d.png") + ",\"dstPath\":" + Q("p.png") + given + "}";
        EXPECT_EQ("17,CreatePrintFile\n17,CalcInkAmount\n17,TranslateColor\n17,CreateWhitePreview\n",
                  Knip(Word("CreatePrintFile", job) + Word("CalcInkAmount", job) +
                       Word("TranslateColor", preview) + Word("CreateWhitePreview", preview)));
        std::vector<std::string> files = lwtest::ListFolder(dir.Path());
        std::sort(files.begin(), files.end());
        EXPECT_EQ((std::vector<std::string>{"d.png", "module"}), files);
    }
    // ".PNG" counts as well: the planes are named from what comes before it.
    std::string job = PrintJob("d.png", "p.prn", 10, 10, "", "T.PNG");
    const std::string preview =
        "{\"srcPath\":" + Q("d.png") + ",\"dstPath\":" + Q("p.png") + ",\"tmpPath\":" + Q("T.PNG") + "}";
    std::istringstream replies(Results(Word("CreatePrintFile", job) + Word("CalcInkAmount", job) +
                                       Word("TranslateColor", preview) +
                                       Word("CreateWhitePreview", preview)));
    for (const char* command : {"CreatePrintFile", "CalcInkAmount", "TranslateColor", "CreateWhitePreview"}) {
        std::string reply;
        std::getline(replies, reply);
        EXPECT_EQ(0u, reply.rfind(std::string("0,") + command, 0)) << reply;
    }
    std::vector<std::string> files = lwtest::ListFolder(dir.Path());
    std::sort(files.begin(), files.end());
    EXPECT_EQ((std::vector<std::string>{"T_ColorManage.png", "T_cMask.png", "T_dWhite.png", "d.png", "module",
                                        "p.png", "p.prn"}),
              files);
}

void Readme::TheUnderWhitePreviewNeedsPrinterCodeAndPrintModeWhite()
{
    WritePng(dir.File("d.png"), 10, 10, Pixels(10, 10), 360);
    auto job = [&](const std::string& keys) {
        return "{\"srcPath\":" + Q("d.png") + ",\"dstPath\":" + Q("w.png") + ",\"tmpPath\":" + Q("t.png") +
               ",\"underWhite\":true" + keys + "}";
    };
    EXPECT_EQ("9,CreateWhitePreview\n9,CreateWhitePreview\n0,CreateWhitePreview\n",
              Knip(Word("CreateWhitePreview", job(",\"printModeWhite\":7")) +
                   Word("CreateWhitePreview", job(",\"printerCode\":\"03R\"")) +
                   Word("CreateWhitePreview", job(",\"printerCode\":\"03R\",\"printModeWhite\":7"))));
}

// ---- reply values

// Dots of each value (1 to 3; 1 alone at 1 bit) per printer colour code, as the print file places them.
std::map<int, std::array<int64_t, 4>> DotValues(const lwtest::PrinterStream& s, int bits)
{
    std::map<int, std::array<int64_t, 4>> out;
    ForEachDot(s, bits,
               [&out](int colour, int, int, int value) { ++out[colour][static_cast<size_t>(value)]; });
    return out;
}

void Readme::CalcInkAmountCountsTheDotsOfCMYKAndW()
{
    // The counters are the print file's dots: three per ink of the print mode's ink set C, M, Y, K,
    // W in the 2-bit modes (dots of value 1, 2 and 3), one per ink in the 1-bit modes.
    WritePng(dir.File("d.png"), 12, 10, Pixels(12, 10), 360);
    Bytes px = Pixels(12, 10);
    for (size_t i = 0; i < px.size() / 2; ++i)
        px[i] = 255; // the upper half pure white: the design white
    WritePng(dir.File("w.png"), 12, 10, px, 360);
    const int colourCodes[] = {2, 1, 4, 0, 9}; // C, M, Y, K, W
    struct Case
    {
        const char* what;
        std::string design, keys;
        int bits;
    } cases[] = {
        {"colour in mode 2 over design white in mode 7", "w.png",
         ",\"designWhite\":true,\"printModeWhite\":7,\"whiteLayerNum\":1", 2},
        {"colour in the 1-bit mode 3", "d.png", ",\"printModeColor\":3", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string job = PrintJob(c.design, "ink.prn", 12, 10, c.keys);
        ASSERT_EQ("0,CreatePrintFile\n", Print(job));
        const lwtest::PrinterStream stream = lwtest::ReadPrinterStream(Read("ink.prn"), c.bits);
        ASSERT_EQ("", stream.error);
        const auto dots = DotValues(stream, c.bits);
        std::vector<int64_t> expected(15, 0);
        for (int ink = 0; ink < 5; ++ink) {
            const auto found = dots.find(colourCodes[ink]);
            if (found == dots.end())
                continue;
            for (int v = 1; v < (1 << c.bits); ++v)
                expected[static_cast<size_t>(c.bits == 2 ? ink * 3 + v - 1 : ink)] +=
                    found->second[static_cast<size_t>(v)];
        }
        std::string want = "0,CalcInkAmount";
        for (int64_t n : expected)
            want += "," + std::to_string(n);
        EXPECT_EQ(want + "\n", Results(Word("CalcInkAmount", job)));
        EXPECT_GT(std::accumulate(expected.begin(), expected.end(), int64_t{0}), 0);
    }
}

void Readme::TranslateColorAnswersTheSeedColourAsADecimalNumber()
{
    Bytes px(8 * 8 * 4);
    for (size_t i = 0; i < px.size(); i += 4) {
        px[i] = 0x12;
        px[i + 1] = 0x34;
        px[i + 2] = 0x56;
        px[i + 3] = 255;
    }
    WritePng(dir.File("d.png"), 8, 8, px, 360);
    const std::string job = "{\"srcPath\":" + Q("d.png") + ",\"dstPath\":" + Q("p.png") +
                            ",\"tmpPath\":" + Q("t.png") +
                            ",\"areaColorInfo\":[{\"transType\":0,\"clickedX\":3,\"clickedY\":3}]}";
    EXPECT_EQ("0,TranslateColor,1193046\n", Knip(Word("TranslateColor", job))); // 0x123456
}

void Readme::ToneValuesOutsideTheirRangesAreRefusedWith12()
{
    WritePng(dir.File("d.png"), 8, 8, Pixels(8, 8), 360);
    auto job = [&](const std::string& keys) {
        return Word("CreatePrintFile", PrintJob("d.png", "v.prn", 8, 8, keys));
    };
    // Every range's ends are taken together (with colour adjustments of any size: added to their
    // channel, which stays within 0-255); one step beyond any end answers 12.
    EXPECT_EQ(
        "0,CreatePrintFile\n0,CreatePrintFile\n",
        Results(job(",\"gamma\":50,\"saturation\":-50,\"lightness\":-50,\"contrast\":-100,\"redAdj\":-1000") +
                job(",\"gamma\":300,\"saturation\":50,\"lightness\":50,\"contrast\":100,\"blueAdj\":1000")));
    std::string beyond, refused;
    for (const char* value :
         {"\"gamma\":49", "\"gamma\":301", "\"saturation\":-51", "\"saturation\":51", "\"lightness\":-51",
          "\"lightness\":51", "\"contrast\":-101", "\"contrast\":101"}) {
        beyond += job(std::string(",") + value);
        refused += "12,CreatePrintFile\n";
    }
    EXPECT_EQ(refused, Results(beyond));
    // Gamma 0 or less keeps the model's own, 220 for "03R".
    ASSERT_EQ("0,CreatePrintFile\n", Print(PrintJob("d.png", "own.prn", 8, 8, ",\"gamma\":0")));
    ASSERT_EQ("0,CreatePrintFile\n", Print(PrintJob("d.png", "220.prn", 8, 8, ",\"gamma\":220")));
    EXPECT_TRUE(Read("own.prn") == Read("220.prn"));
    // The colour preview takes a saturation of -100 to 100.
    auto preview = [&](int saturation) {
        return Word("TranslateColor", "{\"srcPath\":" + Q("d.png") + ",\"dstPath\":" + Q("p.png") +
                                          ",\"tmpPath\":" + Q("t.png") +
                                          ",\"saturation\":" + std::to_string(saturation) + "}");
    };
    EXPECT_EQ("12,TranslateColor\n0,TranslateColor\n0,TranslateColor\n12,TranslateColor\n",
              Knip(preview(-101) + preview(-100) + preview(100) + preview(101)));
}

// ---- cancelling

void Readme::ASignalCutsTheRunningPrintJobWhichAnswers0AndTheSameJobThenPrintsWhole()
{
    // Two layers over a tall design in bands of one row: signalled in its first layer.
    WritePng(dir.File("tall.png"), 20, 1500, Pixels(20, 1500), 360);
    std::string job = PrintJob("tall.png", "cut.prn", 20, 1500, ",\"colorLayerNum\":2,\"bandHeight\":1");
    job.replace(job.find("\"platenHeight\":200"), 18, "\"platenHeight\":2000");
    // Held after its first progress line (KNIP's test switch) until the signal comes.
    lwtest::ChildProcess knip;
    knip.SetEnv("LW_KNIP_PAUSE_AT", "CreatePrintFile:progress");
    ASSERT_TRUE(knip.Start(module + "KNIP"));
    ASSERT_TRUE(knip.Write(Word("CreatePrintFile", job)));
    ASSERT_TRUE(knip.WaitForError("paused at CreatePrintFile:progress\n")) << knip.Output().substr(0, 300);
    ASSERT_TRUE(knip.Signal(SIGTERM));
    ASSERT_TRUE(knip.WaitForOutput("0,CreatePrintFile\n"));
    EXPECT_EQ(std::string::npos, knip.Output().find(",50\n")) << "no further layer";
    const std::string cut = Read("cut.prn");
    EXPECT_EQ(1, Parse("cut.prn").pages);
    // The same job again in the same KNIP prints both layers whole.
    ASSERT_TRUE(knip.Write(Word("CreatePrintFile", job)));
    const lwtest::RunResult r = knip.Finish();
    EXPECT_EQ(0, r.exitCode);
    EXPECT_NE(std::string::npos, r.out.find("-1,CreatePrintFile,100\n0,CreatePrintFile\n")) << r.out;
    const std::string whole = Read("cut.prn");
    EXPECT_EQ(2, Parse("cut.prn").pages);
    EXPECT_LT(cut.size(), whole.size());
    ASSERT_TRUE(lwtest::WriteFile(dir.File("cut.prn"), ""));
    ASSERT_EQ("0,CreatePrintFile\n", Print(job));
    EXPECT_TRUE(whole == Read("cut.prn")) << "the same as a job never signalled";
}

// ---- KNPP and the spooler

// KNPP beside a headless spooler and one virtual printer "VP" of the port LOCAL1 (whose disk takes
// fileSizeLimit bytes when that is not 0).
class PrinterSide
{
public:
    PrinterSide(const lwtest::TempDir& dir, const std::string& module, unsigned long fileSizeLimit = 0)
        : module_(module)
    {
        for (const char* folder : {"config", "run", "printer", "jobs"})
            ::mkdir(dir.File(folder).c_str(), 0700);
        ::setenv("XDG_CONFIG_HOME", dir.File("config").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", dir.File("run").c_str(), 1);
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + dir.File("no-bus")).c_str(), 1);
        ::setenv("LSAN_OPTIONS", "suppressions=" LW_SPOOLER_LSAN, 1);
        printer_.reset(
            new knpptest::VirtualPrinter(dir.File("printer"), "name=VP\n", false, fileSizeLimit, true));
        lwtest::WriteFile(module + "SupportPrinterList.xml",
                          knpptest::PrinterListXml({{"LOCAL1", printer_->Address()}}, 50));
    }
    // Once the spooler listens: its socket appears when it binds it, a moment before. With stopAt,
    // its stop switch set to that.
    bool Started(const char* stopAt = nullptr)
    {
        if (stopAt != nullptr)
            spooler_.SetEnv("LW_SPOOLER_STOP_AT", stopAt);
        return printer_->Started() &&
               spooler_.Start(module_ + "Loomwright Spooler.app/Contents/MacOS/Loomwright Spooler") &&
               WaitUntil(QXMosa::SpoolerListens);
    }
    pid_t SpoolerPid() const { return spooler_.Pid(); }
    lwtest::RunResult Knpp(const std::string& words) const
    {
        return lwtest::RunProgram(module_ + "KNPP", words);
    }
    // KNPP's answer to one SendPrintfile line, asked again while it is 17. On a loaded machine the
    // spooler may come to the job (or, started by the hand-off, come up) only after KNPP's own wait:
    // KNPP then answers 17 and withdraws its job file, so that job never prints, and the caller tries
    // again.
    std::string SendPrintfile(const std::string& line) const
    {
        // The print file is the line's fifth field; its job file is written beside it.
        std::string prn = line;
        for (int field = 0; field < 4; ++field)
            prn.erase(0, prn.find(',') + 1);
        prn = URLDecoder::decode(prn.substr(0, prn.find(',')));
        const std::string jobFile = prn.substr(0, prn.rfind('/')) + "/spooler_jobfile.plist";
        std::string answer;
        WaitUntil([&] {
            answer = Knpp(line).out;
            if (answer != "17,SendPrintfile\n")
                return true;
            struct stat info;
            EXPECT_NE(0, ::lstat(jobFile.c_str(), &info)) << "answered 17, not withdrawn";
            return testing::Test::HasFailure();
        });
        return answer;
    }
    // The status of every job of the spooler's saved job list (the user defaults and the journal of
    // the changes since), in order.
    std::vector<std::string> Statuses() const
    {
        std::vector<std::string> out;
        const auto list = KPrint::DefaultsJobStore::Read();
        for (const KPrint::SpoolerJob& job : list) {
            const auto status = job.find("STATUS");
            out.push_back(status == job.end() ? "?" : status->second);
        }
        return out;
    }
    knpptest::VirtualPrinter& Printer() { return *printer_; }

private:
    std::string module_;
    std::unique_ptr<knpptest::VirtualPrinter> printer_;
    lwtest::ChildProcess spooler_;
};

void Readme::SendThroughTheSpooler(const std::string& prn, int parts, const std::string& sent)
{
    PrinterSide side(dir, module);
    ASSERT_TRUE(side.Started());
    EXPECT_EQ("0,SendPrintfile\n",
              side.SendPrintfile("SendPrintfile,LOCAL1:VP,cut,1," + URLEncoder::encode(dir.File(prn)) + "," +
                                 std::to_string(parts) + ",1\n"));
    EXPECT_TRUE(WaitUntil([&] {
        return side.Printer().Data().size() >= sent.size() && side.Statuses().empty();
    })) << testing::PrintToString(side.Statuses());
    EXPECT_TRUE(sent == side.Printer().Data()) << "the printer gets the parts and nothing else";
}

// Whether folder holds a temporary file (a name starting with "."): an output not yet in place.
bool HoldsTemporary(const std::string& folder)
{
    bool found = false;
    if (DIR* d = ::opendir(folder.c_str())) {
        while (const dirent* e = ::readdir(d))
            found = found ||
                    (e->d_name[0] == '.' && std::string(e->d_name) != "." && std::string(e->d_name) != "..");
        ::closedir(d);
    }
    return found;
}

// The counters of a "0,CalcInkAmount,..." line.
std::vector<int64_t> Counters(const std::string& reply)
{
    std::vector<int64_t> out;
    std::istringstream in(reply.substr(std::min(reply.size(), std::string("0,CalcInkAmount,").size())));
    for (std::string item; std::getline(in, item, ',');)
        out.push_back(std::stoll(item));
    return out;
}

// The last line of KNIP's output that is no progress line.
std::string LastResult(const std::string& out)
{
    std::istringstream lines(out);
    std::string result;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("-1,", 0) != 0 && line.rfind("-2,", 0) != 0)
            result = line;
    }
    return result;
}

// An image cut short: its size is the whole one's, the first rows (at least one, not all) are the
// whole one's and every later byte is 0 (transparent). Returns the rows kept.
int64_t CutRows(const pipetest::Image& cut, const pipetest::Image& whole)
{
    EXPECT_EQ(whole.width, cut.width);
    EXPECT_EQ(whole.height, cut.height);
    if (whole.width != cut.width || whole.height != cut.height || cut.px.size() != whole.px.size())
        return -1;
    const size_t row = static_cast<size_t>(cut.width) * 4;
    int64_t kept = 0;
    while (kept < cut.height && std::equal(cut.px.begin() + kept * row, cut.px.begin() + (kept + 1) * row,
                                           whole.px.begin() + kept * row))
        ++kept;
    EXPECT_GT(kept, 0);
    EXPECT_LT(kept, cut.height);
    EXPECT_TRUE(std::all_of(cut.px.begin() + std::min<int64_t>(kept, cut.height) * row, cut.px.end(),
                            [](unsigned char b) { return b == 0; }))
        << "rows after the cut are transparent";
    return kept;
}

void Readme::EveryCancelledCommandAnswersAndLeavesItsFilesAsTheReadmeSays()
{
    // Each command is signalled while it works: KNIP holds it at a cancel point (its test switch
    // LW_KNIP_PAUSE_AT), where its output is not yet in place (a temporary file in "c"; for the
    // print jobs, after the first progress line of the first of two layers; for the copies, before
    // their first MiB), and goes on once SIGTERM has come.
    ::mkdir(dir.File("c").c_str(), 0700);
    WritePng(dir.File("big.png"), 1600, 1600, Pixels(1600, 1600), 360);
    WritePng(dir.File("tall.png"), 20, 1500, Pixels(20, 1500), 360);
    Bytes other = Pixels(20, 1500); // another job's design: other reds
    for (size_t i = 0; i < other.size(); i += 4)
        other[i] = static_cast<unsigned char>(255 - other[i]);
    WritePng(dir.File("other.png"), 20, 1500, other, 360);
    auto print = [&](const std::string& design, const std::string& dst, const std::string& extra) {
        std::string job =
            PrintJob(design, dst, 20, 1500, ",\"colorLayerNum\":2,\"bandHeight\":1" + extra, "c/t.png");
        job.replace(job.find("\"platenHeight\":200"), 18, "\"platenHeight\":2000");
        return job;
    };
    const std::string preview = "{\"printerCode\":\"03R\",\"srcPath\":" + Q("big.png") +
                                ",\"tmpPath\":" + Q("c/t.png") +
                                ",\"bandHeight\":16,\"printModeWhite\":7,\"designWhite\":true";
    const std::string decode = "{\"srcPath\":" + Q("big.png") +
                               ",\"resizeWidth\":1600,\"resizeHeight\":1600,\"srcResX\":360,\"srcResY\":360,"
                               "\"bandHeight\":8";
    const std::string panel =
        "{\"srcPath\":" + Q("big.png") +
        ",\"resizeWidth\":100,\"resizeHeight\":100,\"platenWidth\":140,\"platenHeight\":168,"
        "\"imagePosX\":20,\"imagePosY\":30,\"bgColor\":3355443";
    const std::string old = "what was there before";
    struct Case
    {
        const char* what;
        std::string command, job;
        const char* point; // where it is held: "progress" (a print job), "band" or "read" (a copy)
        std::string reply; // the result line, or its start
        std::function<void()> before, after;
    };
    std::vector<int64_t> whole;
    pipetest::Image wholeImage;
    Case cases[] = {
        {"TranslateColor: 0, an existing dstPath left as it was", "TranslateColor",
         preview + ",\"dstPath\":" + Q("c/p.png") + "}", "band", "0,TranslateColor",
         [&] { ASSERT_TRUE(lwtest::WriteFile(dir.File("c/p.png"), old)); },
         [&] { EXPECT_EQ(old, Read("c/p.png")); }},
        {"CreateWhitePreview: 0, no file", "CreateWhitePreview",
         preview + ",\"dstPath\":" + Q("c/w.png") + "}", "band", "0,CreateWhitePreview", [] {},
         [&] { EXPECT_FALSE(Exists(dir.File("c/w.png"))); }},
        {"CreatePanel: 0, an existing dstPath left as it was", "CreatePanel",
         panel + ",\"dstPath\":" + Q("c/panel.png") + "}", "band", "0,CreatePanel",
         [&] { ASSERT_TRUE(lwtest::WriteFile(dir.File("c/panel.png"), old)); },
         [&] { EXPECT_EQ(old, Read("c/panel.png")); }},
        {"DecodeImage: 0, the rows decoded so far and transparent rows to the full size", "DecodeImage",
         decode + ",\"dstPath\":" + Q("c/d.png") + "}", "band", "0,DecodeImage,0,1600,1600,1600,1600,",
         [&] {
             ASSERT_EQ(0u, Knip(Word("DecodeImage", decode + ",\"dstPath\":" + Q("whole.png") + "}"))
                               .rfind("0,DecodeImage,", 0));
             ASSERT_TRUE(pipetest::ReadPng(dir.File("whole.png"), wholeImage, 4));
         },
         [&] {
             pipetest::Image cut;
             ASSERT_TRUE(pipetest::ReadPng(dir.File("c/d.png"), cut, 4)) << "a whole PNG";
             CutRows(cut, wholeImage);
         }},
        {"imageOnly: 0, the rows made so far and transparent rows to the full size", "CreatePrintFile",
         print("tall.png", "c/img.png", ",\"imageOnly\":true"), "progress", "0,CreatePrintFile",
         [&] {
             ASSERT_EQ("0,CreatePrintFile\n", Print(print("tall.png", "whole.png", ",\"imageOnly\":true")));
             ASSERT_TRUE(pipetest::ReadPng(dir.File("whole.png"), wholeImage, 4));
         },
         [&] {
             pipetest::Image cut;
             ASSERT_TRUE(pipetest::ReadPng(dir.File("c/img.png"), cut, 4)) << "a whole PNG";
             CutRows(cut, wholeImage);
         }},
        {"CalcInkAmount: 0 and the counters of the cut job alone", "CalcInkAmount",
         print("tall.png", "ink.prn", ""), "progress", "0,CalcInkAmount,",
         [&] {
             const std::string reply = Results(Word("CalcInkAmount", print("tall.png", "ink.prn", "")));
             ASSERT_EQ(0u, reply.rfind("0,CalcInkAmount,", 0)) << reply;
             whole = Counters(reply);
         },
         [] {}},
        {"split CreatePrintFile: 0, header, the cut body, every unreached body empty and the footer",
         "CreatePrintFile", print("tall.png", "c/s.prn", ",\"fileDevide\":true"), "progress",
         "0,CreatePrintFile",
         [&] {
             // An earlier job of the same name, whole.
             ASSERT_EQ("0,CreatePrintFile\n", Print(print("other.png", "c/s.prn", ",\"fileDevide\":true")));
             ASSERT_FALSE(Read("c/s_body_1.prn").empty());
         },
         [&] {
             const std::string header = Read("c/s_header.prn"), body0 = Read("c/s_body_0.prn"),
                               footer = Read("c/s_footer.prn");
             EXPECT_FALSE(header.empty());
             EXPECT_FALSE(body0.empty());
             EXPECT_FALSE(footer.empty());
             EXPECT_TRUE(Exists(dir.File("c/s_body_1.prn")));
             EXPECT_EQ(0u, Read("c/s_body_1.prn").size()) << "the body the job did not reach";
             // What a caller sends as the README says: N = 2 layers + 2 parts, one cut page.
             const std::string sent = header + body0 + Read("c/s_body_1.prn") + footer;
             prndump::Summary s;
             std::ostringstream out;
             std::string error;
             EXPECT_TRUE(prndump::Dump(sent, out, s, error)) << error;
             EXPECT_EQ(1, s.pages);
             SendThroughTheSpooler("c/s.prn", 4, sent);
         }},
        {"reprint: 0, an existing dstPath left as it was", "CreatePrintFile",
         "{\"srcPath\":[" + Q("whole.prn") + "],\"dstPath\":" + Q("c/again.prn") + "}", "read",
         "0,CreatePrintFile",
         [&] {
             ASSERT_EQ("0,CreatePrintFile\n", Print(print("tall.png", "whole.prn", "")));
             ASSERT_TRUE(lwtest::WriteFile(dir.File("c/again.prn"), old));
         },
         [&] { EXPECT_EQ(old, Read("c/again.prn")); }},
        {"DecodeImage of a .knr container: 0 with the sizes 0, nothing unpacked or decoded", "DecodeImage",
         "{\"srcPath\":" + Q("project.knr") + ",\"dstPath\":" + Q("c/k.png") +
             ",\"tmpPath\":" + Q("c/kt.png") + ",\"jsonPath\":" + Q("c/k.json") +
             ",\"composeWorkPath\":" + Q("c/work/") + ",\"platenWidth\":100,\"platenHeight\":100}",
         "read", "0,DecodeImage,2,0,0,0,0,",
         [&] {
             Bytes knr = fixtures::ThumbnailBlock({}, fixtures::ReadFile(dir.File("tall.png")), "%7B%7D");
             const Bytes record = fixtures::KnrRecord("a.bin", fixtures::Pattern(size_t(2) << 20, 3));
             knr.insert(knr.end(), record.begin(), record.end());
             fixtures::WriteFile(dir.File("project.knr"), knr);
             ::mkdir(dir.File("c/work").c_str(), 0700);
             for (const char* name : {"c/k.png", "c/kt.png", "c/k.json"})
                 ASSERT_TRUE(lwtest::WriteFile(dir.File(name), old));
         },
         [&] {
             for (const char* name : {"c/k.png", "c/kt.png", "c/k.json"})
                 EXPECT_EQ(old, Read(name)) << name;
             EXPECT_EQ(std::vector<std::string>{}, lwtest::ListFolder(dir.File("c/work")));
         }},
        {"CreatePngFile: its fields and the rows read so far (none), transparent to the full size",
         "CreatePngFile",
         "{\"srcPath\":" + Q("dump.raw") + ",\"dstPath\":" + Q("c/dump.png") +
             ",\"resizeWidth\":512,\"resizeHeight\":1024}",
         "read", "0,CreatePngFile,0,512,1024,512,1024,1,360",
         [&] {
             const Bytes dump = fixtures::Pattern(size_t(512) * 1024 * 4, 9);
             ASSERT_TRUE(lwtest::WriteFile(dir.File("dump.raw"), std::string(dump.begin(), dump.end())));
         },
         [&] {
             pipetest::Image cut;
             ASSERT_TRUE(pipetest::ReadPng(dir.File("c/dump.png"), cut, 4)) << "a whole PNG";
             EXPECT_EQ(512, cut.width);
             EXPECT_EQ(1024, cut.height);
             EXPECT_EQ(cut.px.size(), size_t(std::count(cut.px.begin(), cut.px.end(), 0)));
         }},
    };
    // Each case on its own: a case that fails stops only itself.
    auto run = [&](Case& c) {
        const std::string point = c.command + ":" + c.point;
        lwtest::ChildProcess knip;
        knip.SetEnv("LW_KNIP_PAUSE_AT", point);
        ASSERT_TRUE(knip.Start(module + "KNIP"));
        ASSERT_TRUE(knip.Write(Word(c.command, c.job)));
        ASSERT_TRUE(knip.WaitForError("paused at " + point + "\n")) << knip.Output().substr(0, 300);
        const std::string folder = dir.File("c");
        if (c.command != "CalcInkAmount") {
            EXPECT_TRUE(HoldsTemporary(folder)) << "held while its output is not yet in place";
        }
        ASSERT_TRUE(knip.Signal(SIGTERM));
        const lwtest::RunResult r = knip.Finish();
        EXPECT_EQ(std::string::npos, r.out.find(",50\n")) << "no further layer";
        const std::string result = LastResult(r.out);
        EXPECT_EQ(0u, result.rfind(c.reply, 0)) << result;
        EXPECT_FALSE(HoldsTemporary(folder)) << "no temporary file is left";
        if (c.command == "CalcInkAmount") {
            const std::vector<int64_t> cut = Counters(result);
            ASSERT_EQ(15u, cut.size()) << result;
            ASSERT_EQ(15u, whole.size());
            // The two layers are the same; the cut one counts less than the first layer of the whole.
            for (size_t i = 0; i < cut.size(); ++i)
                EXPECT_LE(cut[i] * 2, whole[i]) << "counter " << i + 1;
            EXPECT_GT(std::accumulate(cut.begin(), cut.end(), int64_t{0}), 0);
            EXPECT_LT(std::accumulate(cut.begin(), cut.end(), int64_t{0}) * 2,
                      std::accumulate(whole.begin(), whole.end(), int64_t{0}));
        }
        c.after();
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.before();
        run(c);
    }
}

void Readme::SendPrintfileToAnUnknownPrinterAnswers0AndTheJobListShowsPrinterUnknown()
{
    PrinterSide side(dir, module);
    ASSERT_TRUE(side.Started());
    const std::string prn = dir.File("jobs/a.prn");
    ASSERT_TRUE(lwtest::WriteFile(prn, "print data"));
    // An unknown id, then an empty one; each sent once the job before has ended (a job that fails
    // stays listed, and jobs queued behind it while it ran wait for the user).
    const std::vector<std::string> ids = {"LOCAL9:Nobody", ""};
    for (size_t k = 0; k < ids.size(); ++k) {
        SCOPED_TRACE(ids[k]);
        EXPECT_EQ("0,SendPrintfile\n", side.SendPrintfile("SendPrintfile," + ids[k] + ",a,1," +
                                                          URLEncoder::encode(prn) + ",1,1\n"));
        EXPECT_TRUE(WaitUntil([&]() {
            const std::vector<std::string> statuses = side.Statuses();
            return statuses.size() == k + 1 && statuses[k] != "PREPARE" && statuses[k] != "PRINTING";
        }));
        EXPECT_EQ("PRINTER_UNKNOWN", side.Statuses().at(k));
    }
    EXPECT_EQ("", side.Printer().Data());
}

void Readme::SendPrintfileOfAMissingPrintFileAnswers0AndTheJobListShowsInvalidJob()
{
    PrinterSide side(dir, module);
    ASSERT_TRUE(side.Started());
    EXPECT_EQ("0,SendPrintfile\n",
              side.SendPrintfile("SendPrintfile,LOCAL1:VP,a,1," +
                                 URLEncoder::encode(dir.File("jobs/none.prn")) + ",1,1\n"));
    EXPECT_TRUE(WaitUntil([&]() {
        return side.Statuses().size() == 1 && side.Statuses()[0] == "INVALID_JOB";
    })) << testing::PrintToString(side.Statuses());
    EXPECT_EQ("", side.Printer().Data());
}

void Readme::SendPrintfileOfARelativePathAnswers17()
{
    PrinterSide side(dir, module);
    ASSERT_TRUE(lwtest::WriteFile(dir.File("jobs/a.prn"), "print data"));
    lwtest::ChildProcess knpp;
    ASSERT_TRUE(knpp.Start(module + "KNPP", {}, dir.Path()));
    ASSERT_TRUE(knpp.Write("SendPrintfile,LOCAL1:VP,a,1,jobs/a.prn,1,1\n"));
    EXPECT_EQ("17,SendPrintfile\n", knpp.Finish().out);
    EXPECT_FALSE(Exists(dir.File("jobs/spooler_jobfile.plist")));
}

void Readme::ASavedListThatCannotBeReadIsMovedAsideToTheFirstFreeDamagedNameAndTheNextJobPrints()
{
    PrinterSide side(dir, module);
    // Cut short, as a power loss may leave it; a list moved aside before keeps its name.
    const std::string cut = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>JOB_LIST_KEY</key><arr";
    ASSERT_TRUE(lwtest::WriteFile(dir.File("config/Loomwright Spooler.plist"), cut));
    ASSERT_TRUE(lwtest::WriteFile(dir.File("config/Loomwright Spooler.damaged-1.plist"), "earlier"));
    ASSERT_TRUE(side.Started());
    ASSERT_TRUE(lwtest::WriteFile(dir.File("jobs/a.prn"), "print data"));
    EXPECT_EQ("0,SendPrintfile\n", side.SendPrintfile("SendPrintfile,LOCAL1:VP,a,1," +
                                                      URLEncoder::encode(dir.File("jobs/a.prn")) + ",1,1\n"));
    EXPECT_TRUE(WaitUntil([&]() { return side.Printer().Data() == "print data"; }));
    EXPECT_EQ("earlier", Read("config/Loomwright Spooler.damaged-1.plist"));
    EXPECT_EQ(cut, Read("config/Loomwright Spooler.damaged-2.plist"));
}

void Readme::ASpoolerThatCannotLockItsJobListEndsWithStatus1AndItsHandOffIsAnswered17()
{
    PrinterSide side(dir, module);
    ASSERT_EQ(0, ::mkdir(dir.File("config/Loomwright Spooler.lock").c_str(), 0700));
    EXPECT_EQ(
        1,
        lwtest::RunProgram(module + "Loomwright Spooler.app/Contents/MacOS/Loomwright Spooler", "").exitCode);
    ASSERT_TRUE(lwtest::WriteFile(dir.File("jobs/a.prn"), "print data"));
    EXPECT_EQ("17,SendPrintfile\n", side.Knpp("SendPrintfile,LOCAL1:VP,a,1," +
                                              URLEncoder::encode(dir.File("jobs/a.prn")) + ",1,1\n")
                                        .out);
    EXPECT_EQ("", side.Printer().Data());
}

void Readme::ASecondStartThatGetsNoAnswerWithin10SecondsEndsWithStatus1AndSaysWhyOnStandardError()
{
    PrinterSide side(dir, module);
    ASSERT_TRUE(side.Started());
    // The running spooler holds its lock and its socket takes connections, but it answers nothing.
    ASSERT_TRUE(lwtest::SignalPid(side.SpoolerPid(), SIGSTOP));
    ASSERT_TRUE(WaitUntil([&]() { return lwtest::ProcessState(side.SpoolerPid()) == 'T'; }));
    const std::string jobFile = dir.File("jobs/spooler_jobfile.plist");
    ASSERT_TRUE(lwtest::WriteFile(jobFile, "job file"));
    const lwtest::RunResult second = lwtest::RunProgram(
        module + "Loomwright Spooler.app/Contents/MacOS/Loomwright Spooler", "", {jobFile});
    lwtest::SignalPid(side.SpoolerPid(), SIGCONT);
    EXPECT_EQ(1, second.exitCode);
    EXPECT_NE(second.err.find("gave no answer within 10 seconds for " + jobFile), std::string::npos)
        << second.err;
    EXPECT_TRUE(Exists(jobFile));
}

// The process that listens on the hand-off socket (0 when none).
pid_t ListeningSpooler()
{
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", QXMosa::SpoolerSocketPath().c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ucred peer = {};
    socklen_t length = sizeof peer;
    const bool found = fd >= 0 &&
                       ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                       ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0;
    if (fd >= 0)
        ::close(fd);
    return found ? peer.pid : 0;
}

void Readme::WithoutASpoolerKnppStartsOneWithoutArgumentsAndAsksItOnceItListens()
{
    PrinterSide side(dir, module);
    ASSERT_TRUE(side.Printer().Started());
    ASSERT_TRUE(lwtest::WriteFile(dir.File("jobs/a.prn"), "print data"));
    EXPECT_EQ("0,SendPrintfile\n", side.SendPrintfile("SendPrintfile,LOCAL1:VP,a,1," +
                                                      URLEncoder::encode(dir.File("jobs/a.prn")) + ",1,1\n"));
    // The job printed and ended (no longer listed): a quit request is refused while a job runs.
    EXPECT_TRUE(WaitUntil([&]() { return side.Printer().Data() == "print data" && side.Statuses().empty(); }))
        << testing::PrintToString(side.Statuses());
    const pid_t pid = ListeningSpooler();
    ASSERT_GT(pid, 0);
    // Its command line is the executable alone.
    const std::string command = lwtest::ReadFile("/proc/" + std::to_string(pid) + "/cmdline");
    EXPECT_EQ(std::count(command.begin(), command.end(), '\0'), 1) << command;
    EXPECT_FALSE(Exists(dir.File("jobs/spooler_jobfile.plist")));
    lwtest::SignalPid(pid, SIGTERM);
    EXPECT_TRUE(WaitUntil([pid]() { return lwtest::ProcessEnded(pid); }));
}

void Readme::TheSpoolersStopSwitchHoldsItAfterAClaimOnlyWhenSetToAPointsExactName()
{
    // The job file as KNPP writes it, handed off in this process with the wait in virtual time.
    const auto handOff = [this](const lwtest::TempDir& at) {
        const std::string prn = at.File("jobs/a.prn");
        lwtest::WriteFile(prn, "print data");
        const std::string jobFile = at.File("jobs/spooler_jobfile.plist");
        KPrint::NodeFromJob({{"LAYERS", "1"},
                             {"DEVICE_URI", "LOCAL1:VP"},
                             {"PRIN_FILE_PATH", prn},
                             {"STATUS_INFO_PATH", at.File("jobs/StatusInfo.txt")},
                             {"JOB_NAME", "a"},
                             {"COPIES", "1"},
                             {"SYNC", "1"},
                             {"WIO_PATH", module + "WIO/WIOP.plugin"}})
            .WriteFile(jobFile);
        return QXMosa::HandOffJobFile(jobFile, module + "Loomwright Spooler.app");
    };
    // Not a point's exact name: it does nothing, and the job prints at once.
    for (const char* unarmed : {"Claimed", "claimed ", ""}) {
        lwtest::TempDir at;
        PrinterSide side(at, module);
        ASSERT_TRUE(side.Started(unarmed));
        EXPECT_TRUE(handOff(at)) << unarmed;
        EXPECT_TRUE(WaitUntil([&]() { return side.Printer().Data() == "print data"; })) << unarmed;
    }
    // "claimed": the spooler stops right after its claim; the hand-off's wait ends and the answer is
    // 0; the job prints only once the spooler goes on.
    lwtest::TempDir at;
    PrinterSide side(at, module);
    ASSERT_TRUE(side.Started("claimed"));
    bool taken = false;
    {
        knpptest::FakeClock clock;
        clock.SetHook(
            [&](long long) { WaitUntil([&]() { return lwtest::ProcessState(side.SpoolerPid()) == 'T'; }); });
        taken = handOff(at);
    }
    EXPECT_TRUE(taken);
    EXPECT_EQ(lwtest::ProcessState(side.SpoolerPid()), 'T');
    EXPECT_EQ("", side.Printer().Data());
    ASSERT_TRUE(lwtest::SignalPid(side.SpoolerPid(), SIGCONT));
    EXPECT_TRUE(WaitUntil([&]() { return side.Printer().Data() == "print data"; }));
}

void Readme::KnppExitsWithStatus5AfterAnUnknownCommandAndElse0()
{
    PrinterSide side(dir, module);
    EXPECT_EQ(0, side.Knpp("GetPrinterList\n").exitCode);
    EXPECT_EQ(0, side.Knpp("HeadCleaning,LOCAL9:Nobody\n").exitCode);
    const lwtest::RunResult r = side.Knpp("GetPrinterList\nNoSuchCommand\n");
    EXPECT_EQ(5, r.exitCode);
    EXPECT_EQ("1,LOCAL1:VP,VP,VP", r.out);
}

void Readme::TheVirtualPrintersStatusListNamesItsInksByItsOwnCodes()
{
    PrinterSide side(dir, module);
    ASSERT_TRUE(side.Printer().Started());
    // Status 4, error 0, interface 0, tank, 5 inks: codes 1, 2, 3, 4 and 10, not the print file's
    // colour codes.
    const std::string list = side.Knpp("GetPrinterStatus,LOCAL1:VP\n").out;
    std::vector<std::string> items;
    std::istringstream in(list);
    for (std::string item; std::getline(in, item, ',');)
        items.push_back(item);
    ASSERT_GE(items.size(), 15u) << list;
    EXPECT_EQ("4", items[0]);
    EXPECT_EQ("5", items[4]);
    EXPECT_EQ(std::vector<std::string>({"1", "2", "3", "4", "10"}),
              std::vector<std::string>({items[5], items[7], items[9], items[11], items[13]}))
        << list;
}

// ---- job texts and the result codes

void Readme::AJobTextThatBreaksOffIsReadUpToTheBreak()
{
    // Cut after "platenHeight":2 of 200: a platen of 2 rows, so a strip of the design 2 rows high
    // (4 print lines at 720 dpi) prints with 0. Text that is no JSON at all stays code 5.
    WritePng(dir.File("d.png"), 10, 10, Pixels(10, 10), 360);
    const std::string job = PrintJob("d.png", "cut.prn", 10, 10);
    const std::string cut =
        job.substr(0, job.find("\"platenHeight\":200") + std::string("\"platenHeight\":2").size());
    ASSERT_EQ("0,CreatePrintFile\n5,CreatePrintFile\n",
              Results(Word("CreatePrintFile", cut) + Word("CreatePrintFile", "platenHeight")));
    const lwtest::PrinterStream s = lwtest::ReadPrinterStream(Read("cut.prn"), 2);
    ASSERT_EQ("", s.error);
    const Box b = DotBox(s, 2);
    EXPECT_EQ(0, b.top);
    EXPECT_EQ(3, b.bottom);
    EXPECT_EQ(39, b.right);
}

void Readme::TranslucentNeedsBothLutTablesAsReadableFilesElse17()
{
    WritePng(dir.File("d.png"), 10, 10, Pixels(10, 10), 360);
    std::string lines;
    for (int i = 0; i < 256; ++i)
        lines += std::to_string(i) + "\n";
    ASSERT_TRUE(lwtest::WriteFile(dir.File("lut.txt"), lines));
    // Tables read from their first MiB: the last line padded to end there, one byte past it, and a
    // sparse GiB without line feeds.
    const std::size_t mib = std::size_t(1) << 20;
    const std::string at = lines.substr(0, lines.size() - 4) + std::string(mib - lines.size(), ' ') + "255\n";
    ASSERT_EQ(mib, at.size());
    ASSERT_TRUE(lwtest::WriteFile(dir.File("at.txt"), at));
    ASSERT_TRUE(lwtest::WriteFile(dir.File("past.txt"), " " + at));
    ASSERT_TRUE(lwtest::WriteFile(dir.File("nolf.txt"), ""));
    ASSERT_EQ(0, ::truncate(dir.File("nolf.txt").c_str(), off_t(1) << 30));
    // The plain table, and a sparse GiB after its lines, which is never read.
    ASSERT_TRUE(lwtest::WriteFile(dir.File("tail.txt"), lines));
    ASSERT_EQ(0, ::truncate(dir.File("tail.txt").c_str(), off_t(1) << 30));
    ASSERT_EQ(0, ::mkdir(dir.File("folder").c_str(), 0700));
    auto job = [&](const std::string& white, const std::string& colour) {
        std::string keys =
            ",\"printModeWhite\":7,\"whiteLayerNum\":1,\"underWhite\":true,\"translucent\":true";
        if (!white.empty())
            keys += ",\"alphaWhiteLutPath\":" + Q(white);
        if (!colour.empty())
            keys += ",\"alphaColorLutPath\":" + Q(colour);
        return Word("CreatePrintFile", PrintJob("d.png", "t.prn", 10, 10, keys));
    };
    // Both tables, then each one missing, absent or a folder.
    EXPECT_EQ("0,CreatePrintFile\n17,CreatePrintFile\n17,CreatePrintFile\n17,CreatePrintFile\n"
              "17,CreatePrintFile\n17,CreatePrintFile\n17,CreatePrintFile\n",
              Results(job("lut.txt", "lut.txt") + job("", "lut.txt") + job("lut.txt", "") +
                      job("none.txt", "lut.txt") + job("lut.txt", "none.txt") + job("folder", "lut.txt") +
                      job("lut.txt", "folder")));
    // Tables whose lines end within their first MiB print as the plain one; past it, each answers 17.
    const std::string printed = Read("t.prn");
    EXPECT_EQ("0,CreatePrintFile\n17,CreatePrintFile\n17,CreatePrintFile\n17,CreatePrintFile\n"
              "17,CreatePrintFile\n",
              Results(job("at.txt", "at.txt") + job("past.txt", "lut.txt") + job("lut.txt", "past.txt") +
                      job("nolf.txt", "lut.txt") + job("lut.txt", "nolf.txt")));
    EXPECT_TRUE(printed == Read("t.prn"));
    ASSERT_EQ(0, std::remove(dir.File("t.prn").c_str()));
    EXPECT_EQ("0,CreatePrintFile\n", Results(job("tail.txt", "tail.txt")));
    EXPECT_TRUE(printed == Read("t.prn"));
}

void Readme::TheStandInMonitoringLibraryFindsItsPrinterInThePrintersFileBesideIt()
{
    // The library at the path KNPP builds from the base folder, its "printers" file beside it.
    PrinterSide side(dir, module);
    ASSERT_TRUE(side.Printer().Started());
    const std::string base = dir.File("tree/x/y/z/");
    const std::string sdk = LayMonitoringLibrary("tree");
    ASSERT_FALSE(sdk.empty());
    ASSERT_TRUE(lwtest::WriteFile(sdk + "/printers", "VP=" + side.Printer().Address() + "\n"));
    auto word = [&](const std::string& name, const char* flag) {
        return "PrinterMonitoring," + URLEncoder::encode(base) + "," + name + "," + flag + "\n";
    };
    const size_t before = side.Printer().Requests().size();
    EXPECT_EQ("0", side.Knpp(word("VP", "1")).out);
    EXPECT_EQ("0", side.Knpp(word("VP", "0")).out);
    EXPECT_EQ("10", side.Knpp(word("Nobody", "1")).out) << "not in the printers file";
    EXPECT_EQ("M 1\nM 0\n", side.Printer().Requests().substr(before));
    side.Printer().SetState("name=VP\nmonitor=refuse\n");
    EXPECT_EQ("10", side.Knpp(word("VP", "1")).out);
    EXPECT_FALSE(lwtest::ReadFile(sdk + "/calls.log").empty()) << "its calls, logged beside it";
    // A named pipe at the log holds up no call.
    side.Printer().SetState("name=VP\n");
    ASSERT_EQ(0, std::remove((sdk + "/calls.log").c_str()));
    ASSERT_TRUE(lwtest::MakeFifo(sdk + "/calls.log"));
    EXPECT_EQ("0", side.Knpp(word("VP", "1")).out);
}

void Readme::TheVirtualPrinterFailsAJobWhoseBytesItCannotRecord()
{
    // A disk that takes 61,440 bytes under the printer's folder: the job fails and stays listed with
    // its print file; what the printer recorded is the start of it.
    PrinterSide side(dir, module, 61440);
    ASSERT_TRUE(side.Started());
    const std::string prn = dir.File("jobs/a.prn");
    std::string bytes(200000, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 + i / 251);
    ASSERT_TRUE(lwtest::WriteFile(prn, bytes));
    ASSERT_EQ("0,SendPrintfile\n",
              side.SendPrintfile("SendPrintfile,LOCAL1:VP,a,1," + URLEncoder::encode(prn) + ",1,1\n"));
    EXPECT_TRUE(WaitUntil([&]() {
        const std::vector<std::string> statuses = side.Statuses();
        return statuses.empty() || (statuses[0] != "PREPARE" && statuses[0] != "PRINTING");
    }));
    EXPECT_EQ(std::vector<std::string>{"PRINTER_UNKNOWN"}, side.Statuses());
    EXPECT_TRUE(Exists(prn));
    const std::string recorded = side.Printer().Data();
    EXPECT_LE(recorded.size(), 61440u);
    EXPECT_TRUE(bytes.compare(0, recorded.size(), recorded) == 0);
    EXPECT_NE(std::string::npos, side.Printer().Requests().find("drop unrecorded\n"));
}

void Readme::ASavedListPastItsBoundsCountsAsOneThatCannotBeRead()
{
    // A saved list with a dictionary of 32,770 keys, or of 113,667 jobs, does what one that is no
    // list does: the same answer to a hand-off, and the same becomes of its bytes.
    std::string keys = "<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict>";
    for (int i = 0; i <= 32769; ++i)
        keys += "<key>" + std::to_string(i) + "</key><true/>";
    keys += "</dict></plist>";
    std::string jobs = "<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict><key>JOB_LIST_KEY</key><array>";
    for (int i = 0; i < 113667; ++i)
        jobs += "<dict/>";
    jobs += "</array></dict></plist>";
    const auto outcome = [this](const std::string& list) {
        lwtest::TempDir at;
        PrinterSide side(at, module);
        const std::string path = at.File("config/Loomwright Spooler.plist");
        lwtest::WriteFile(path, list);
        if (!side.Started())
            return std::string("not started");
        const std::string prn = at.File("jobs/a.prn");
        lwtest::WriteFile(prn, "print data");
        std::string seen = side.Knpp("SendPrintfile,LOCAL1:VP,a,1," + URLEncoder::encode(prn) + ",1,1\n").out;
        seen += "at its place " + std::to_string(lwtest::ReadFile(path) == list);
        bool kept = false;
        if (DIR* folder = ::opendir(at.File("config").c_str())) {
            while (const dirent* entry = ::readdir(folder)) {
                const std::string file = at.File(std::string("config/") + entry->d_name);
                struct stat info;
                kept = kept || (::lstat(file.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
                                lwtest::ReadFile(file) == list);
            }
            ::closedir(folder);
        }
        return seen + ", kept " + std::to_string(kept);
    };
    const std::string unreadable = outcome("<?xml version=\"1.0\"?>\n<plist version=\"1.0\">garbage</plist>");
    EXPECT_EQ(unreadable, outcome(keys));
    EXPECT_EQ(unreadable, outcome(jobs));
}

void Readme::MonoWhiteWithUnderWhitePrintsWhereAnUnderMaskCanBeHadAndElseAnswers5()
{
    WritePng(dir.File("d.png"), 10, 10, Pixels(10, 10), 360);
    // A one-byte plane of full white, usable as an under-white plane or an under mask.
    fixtures::PngSpec plane;
    plane.width = plane.height = 10;
    plane.colorType = 0;
    plane.samples = Bytes(10 * 10, 255);
    fixtures::WritePng(dir.File("plane.png"), plane);
    const std::string white = ",\"printModeWhite\":7,\"whiteLayerNum\":1";
    const std::string both = ",\"underWhite\":true,\"monoWhite\":true";
    // A job of the design, with a ready plane of kind listed beside it when listed is not 0.
    auto print = [&](const std::string& dst, int listed, const std::string& keys) {
        std::string job = PrintJob("d.png", dst, 10, 10, white + keys);
        if (listed != 0) {
            job.replace(job.find("],\"srcType\":[50]"), 16,
                        "," + Q("plane.png") + "],\"srcType\":[50," + std::to_string(listed) + "]");
        }
        return job;
    };
    const struct
    {
        const char* what;
        int listed;
        std::string keys;
        int code;
    } rows[] = {
        {"no under mask to be had", 0, both, 5},
        {"nor one with the under-white plane translucent makes", 0,
         both +
             ",\"translucent\":true"
             ",\"alphaWhiteLutPath\":" +
             Q("lut.txt") + ",\"alphaColorLutPath\":" + Q("lut.txt"),
         5},
        {"the under mask \"underShapeWidth\" makes", 0, both + ",\"underShapeWidth\":2", 0},
        {"a listed under-white plane, which needs no mask", -218, both, 0},
        {"a listed under mask", -17, both, 0},
    };
    std::string lines;
    for (int i = 0; i < 256; ++i)
        lines += std::to_string(i) + "\n";
    ASSERT_TRUE(lwtest::WriteFile(dir.File("lut.txt"), lines));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        const std::string code = std::to_string(row.code);
        const std::string counted = Results(Word("CalcInkAmount", print("c.prn", row.listed, row.keys)));
        EXPECT_EQ(code + ",CalcInkAmount", counted.substr(0, counted.find_first_of(",\n", code.size() + 1)));
        EXPECT_EQ(code + ",CreatePrintFile\n", Print(print("m.prn", row.listed, row.keys)));
        if (row.code != 0) {
            EXPECT_FALSE(Exists(dir.File("m.prn")));
            continue;
        }
        // The white layer, then the colour layer.
        const prndump::Summary printed = Parse("m.prn");
        EXPECT_EQ(2, printed.pages);
        EXPECT_EQ((std::map<int, std::set<int>>{{1, {9}}, {2, {0, 1, 2, 4}}}), printed.pageColours);
        ASSERT_EQ(0, std::remove(dir.File("m.prn").c_str()));
    }
    // What the README says of them, in its codes' table.
    EXPECT_NE(std::string::npos,
              ReadmeText().find(
                  "\"monoWhite\" together with \"underWhite\" in a print job that has no under mask: "
                  "neither \"underShapeWidth\" above 0 nor a -17 or -218 plane listed in \"srcPath\""));
    // The white preview answers 0 to both.
    const std::string preview = "{\"printerCode\":\"03R\",\"srcPath\":" + Q("d.png") +
                                ",\"dstPath\":" + Q("w.png") + ",\"tmpPath\":" + Q("t.png") + white + both +
                                "}";
    EXPECT_EQ("0,CreateWhitePreview\n", Results(Word("CreateWhitePreview", preview)));
    EXPECT_TRUE(Exists(dir.File("w.png")));
    // Each alone prints.
    EXPECT_EQ("0,CreatePrintFile\n0,CreatePrintFile\n",
              Results(Word("CreatePrintFile", print("u.prn", 0, ",\"underWhite\":true")) +
                      Word("CreatePrintFile", print("o.prn", 0, ",\"monoWhite\":true"))));
}

void Readme::AKnrRecordWhoseNameHoldsASlashABackslashOrTwoDotsIsSkipped()
{
    WritePng(dir.File("thumb.png"), 6, 3, Pixels(6, 3), 360);
    const Bytes thumb = fixtures::ReadFile(dir.File("thumb.png"));
    const Bytes data = {1, 2, 3};
    // A container of records with these names, decoded into work/.
    const auto decode = [&](const std::vector<std::string>& names) {
        Bytes knr = fixtures::ThumbnailBlock({}, thumb, "%7B%7D");
        for (const std::string& name : names) {
            const Bytes record = fixtures::KnrRecord(name, data);
            knr.insert(knr.end(), record.begin(), record.end());
        }
        fixtures::WriteFile(dir.File("design.knr"), knr);
        return Knip(Word("DecodeImage", "{\"srcPath\":" + Q("design.knr") + ",\"dstPath\":" + Q("out.png") +
                                            ",\"tmpPath\":" + Q("tmp.png") + ",\"jsonPath\":" +
                                            Q("job.json") + ",\"composeWorkPath\":" + Q("work/") +
                                            ",\"platenWidth\":100,\"platenHeight\":100}"));
    };
    ASSERT_EQ(0, ::mkdir(dir.File("work").c_str(), 0700));
    ASSERT_EQ(0, ::mkdir(dir.File("work/sub").c_str(), 0700));
    const std::string reply =
        decode({"a.png", "../up.png", "sub/b.png", "/abs.png", "c\\d.png", "e..f.png", "last.png"});
    EXPECT_EQ(0u, reply.rfind("0,DecodeImage,2,", 0)) << reply;
    // The records with plain names are written, in the work folder; the rest are skipped.
    std::vector<std::string> written = lwtest::ListFolder(dir.File("work"));
    std::sort(written.begin(), written.end());
    EXPECT_EQ((std::vector<std::string>{"a.png", "last.png", "sub"}), written);
    EXPECT_TRUE(lwtest::ListFolder(dir.File("work/sub")).empty());
    EXPECT_FALSE(Exists(dir.File("up.png")));
    EXPECT_FALSE(Exists("/abs.png"));
    EXPECT_EQ(std::string(data.begin(), data.end()), Read("work/last.png"));
    // A name past 4,096 bytes is refused, whatever it holds.
    for (const std::string& name : {std::string(4097, 'n'), "sub/" + std::string(5000, 'n')}) {
        const std::string refused = decode({name});
        EXPECT_EQ(0u, refused.rfind("17,DecodeImage,", 0)) << refused;
    }
    EXPECT_NE(std::string::npos, ReadmeText().find("a record name longer than 4,096 bytes answers 17"));
}

// The README's prndump example, as printed, on the demo's own output: the demo runs from this module
// copy (with prndump and the virtual printer beside it, as in the build folder) into an output folder
// that stands for build/demo/.
void Readme::ThePrndumpThumbnailExampleWritesTheDemosPanelDesignAndJobText()
{
    for (const auto& tool : std::vector<std::pair<std::string, std::string>>{
             {LW_BINARY_DIR "/tools/prndump/prndump", "tools/prndump/prndump"},
             {LW_VIRTUAL_PRINTER, "tools/virtual_printer"}})
        ASSERT_TRUE(lwtest::CopyTree(tool.first, dir.File(tool.second))) << tool.first;
    lwtest::ChildProcess demo;
    demo.SetEnv("LSAN_OPTIONS", "suppressions=" LW_SPOOLER_LSAN);
    ASSERT_TRUE(demo.Start(LW_SOURCE_DIR "/samples/demo.sh", {module, dir.File("demo")}));
    const lwtest::RunResult ran = demo.Finish();
    ASSERT_EQ(0, ran.exitCode) << ran.out << ran.err;
    // The example: its one line, with build/ standing for the folder of the demo and the tools.
    const std::string readme = lwtest::ReadFile(LW_SOURCE_DIR "/README.md");
    const std::string example =
        "build/tools/prndump/prndump build/demo/mode2.prn --thumbnail build/demo/thumbnail";
    const std::size_t at = readme.find("```\n" + example + "\n```");
    ASSERT_NE(std::string::npos, at) << "the README prints the example in a block of its own";
    std::string command = example;
    for (std::size_t from; (from = command.find("build/")) != std::string::npos;)
        command.replace(from, 6, dir.Path() + "/");
    lwtest::ChildProcess shell;
    ASSERT_TRUE(shell.Start("/bin/bash", {"-c", command}, LW_SOURCE_DIR));
    const lwtest::RunResult r = shell.Finish();
    EXPECT_EQ(0, r.exitCode) << r.err;
    EXPECT_NE(std::string::npos, r.out.find("\npages 1\n")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("\nthumbnail yes\n")) << r.out;
    // What the README says it writes.
    EXPECT_NE(std::string::npos,
              ReadmeText().find("`panel.png` is the demo's `preview_panel.png`, `thumbnail.png` "
                                "its `design_fit.png` and `job.json` the job's text."));
    EXPECT_EQ(Read("demo/preview_panel.png"), Read("demo/thumbnail/panel.png"));
    EXPECT_EQ(Read("demo/design_fit.png"), Read("demo/thumbnail/thumbnail.png"));
    EXPECT_NE(std::string::npos, Read("demo/thumbnail/job.json").find("\"jobName\": \"sample design\""));
}

// A ready plane's layout: the masks and white planes one gray channel, the special colour and the
// ink-colour image RGBA; a plane of another layout answers 18 in a print job that reads it.
void Readme::AReadyMaskOrWhitePlaneIsOneGrayChannelAndAnRgbaOneAnswers18()
{
    const uint32_t w = 24, h = 18;
    const Bytes px = DesignPixels(w, h);
    WritePng(dir.File("design.png"), w, h, px, 360);
    // One plane in each layout, at the design's size: gray (one channel) as PNG and TIFF, gray with
    // alpha, RGB and RGBA.
    auto png = [&](const std::string& name, int colorType, int channels) {
        fixtures::PngSpec spec;
        spec.width = w;
        spec.height = h;
        spec.colorType = colorType;
        for (size_t i = 0; i < px.size(); i += 4)
            spec.samples.insert(spec.samples.end(), px.begin() + i, px.begin() + i + channels);
        fixtures::WritePng(dir.File(name), spec);
    };
    png("gray.png", 0, 1);
    png("grayalpha.png", 4, 2);
    png("rgb.png", 2, 3);
    png("rgba.png", 6, 4);
    fixtures::TiffSpec tiff;
    tiff.width = w;
    tiff.height = h;
    for (size_t i = 0; i < px.size(); i += 4)
        tiff.samples.push_back(px[i]);
    fixtures::WriteTiff(dir.File("gray.tif"), tiff);
    const std::string white = ",\"printModeWhite\":7,\"whiteLayerNum\":1";
    const struct
    {
        int kind;
        std::string extra; // what makes the job use a plane of that kind
    } kinds[] = {
        {17, ""},
        {-17, white + ",\"underWhite\":true"},
        {218, white + ",\"designWhite\":true"},
        {-218, white + ",\"underWhite\":true"},
        {101, ""},
        {11, ",\"areaColorInfo\":[{\"transType\":2,\"clickedX\":1,\"clickedY\":1,\"transR\":40}]"},
    };
    for (const auto& k : kinds) {
        const bool rgba = k.kind == 11 || k.kind == 101;
        for (const char* plane : {"gray.png", "gray.tif", "grayalpha.png", "rgb.png", "rgba.png"}) {
            SCOPED_TRACE(std::to_string(k.kind) + " " + plane);
            std::string job = PrintJob("design.png", "p.prn", int(w), int(h), k.extra);
            job.replace(job.find("\"srcType\":[50]"), 14, "\"srcType\":[50," + std::to_string(k.kind) + "]");
            job.replace(job.find("],\"srcType"), 1, "," + Q(plane) + "]");
            const bool fits =
                rgba ? std::string(plane) == "rgba.png" : std::string(plane).rfind("gray.", 0) == 0;
            EXPECT_EQ(fits ? "0,CreatePrintFile\n" : "18,CreatePrintFile\n", Print(job));
        }
    }
    // What the README says of them, in its codes' table and the "srcType" row.
    const std::string readme = ReadmeText();
    EXPECT_NE(
        std::string::npos,
        readme.find("is not the 8-bit PNG or TIFF a design or plane must be (RGBA for the design and the "
                    "planes of kinds 11 and 101, one gray channel for the ready masks and white planes "
                    "of kinds 17, -17, 218 and -218)"));
    EXPECT_NE(
        std::string::npos,
        readme.find("A ready mask or white plane (17, -17, 218, -218) is one gray channel, an 8-bit PNG or "
                    "TIFF as KNIP writes its own planes; a special colour (11) or ink-colour image (101) "
                    "is 8-bit RGBA like the design; a plane of another layout (an RGBA mask, gray with "
                    "alpha, RGB) answers 18."));
}

void Readme::APrinterListOrPrintersFileStartingWithAByteOrderMarkIsRead()
{
    const std::string mark = "\xEF\xBB\xBF";
    PrinterSide side(dir, module);
    ASSERT_TRUE(
        lwtest::WriteFile(module + "SupportPrinterList.xml",
                          mark + knpptest::PrinterListXml({{"LOCAL1", side.Printer().Address()}}, 50)));
    ASSERT_TRUE(side.Started());
    EXPECT_EQ("1,LOCAL1:VP,VP,VP", side.Knpp("GetPrinterList\n").out);
    // The spooler reads the same list to reach the printer.
    ASSERT_TRUE(lwtest::WriteFile(dir.File("jobs/a.prn"), "print data"));
    EXPECT_EQ("0,SendPrintfile\n", side.SendPrintfile("SendPrintfile,LOCAL1:VP,a,1," +
                                                      URLEncoder::encode(dir.File("jobs/a.prn")) + ",1,1\n"));
    EXPECT_TRUE(WaitUntil([&] { return side.Printer().Data() == "print data" && side.Statuses().empty(); }))
        << testing::PrintToString(side.Statuses());
    // The stand-in monitoring library's "printers" file.
    const std::string sdk = LayMonitoringLibrary("tree");
    ASSERT_TRUE(lwtest::WriteFile(sdk + "/printers", mark + "VP=" + side.Printer().Address() + "\n"));
    EXPECT_EQ("0",
              side.Knpp("PrinterMonitoring," + URLEncoder::encode(dir.File("tree/x/y/z/")) + ",VP,1\n").out);
}

// Folder names of about 200 bytes in all below folder: far past the 108 bytes of a socket address.
std::string DeepFolder(const std::string& folder)
{
    std::string path = folder;
    for (char c : std::string("pqrs"))
        path += "/" + std::string(48, c);
    return path;
}

void Readme::StandInAddressesRelativeToFoldersDeeperThanASocketAddressReachTheirPrinters()
{
    // A name too long for a socket address even through its folder.
    const std::string tooLong = "unix:vp/" + std::string(90, 'n') + ".sock";
    // The I/O plug-in in a module folder far deeper than 108 bytes, the printer in a folder inside it.
    knpptest::Installation install(DeepFolder("deep") + "/module");
    const std::string vp = install.ModuleDir() + "vp";
    ASSERT_EQ(0, ::mkdir(vp.c_str(), 0700));
    knpptest::VirtualPrinter printer(vp, "name=VP\n");
    ASSERT_TRUE(printer.Started()) << "the virtual printer listens at a path longer than a socket address";
    install.WriteList({{"LONG", tooLong}, {"LOCAL1", "unix:vp/printer.sock"}});
    const lwtest::RunResult listed = install.Knpp("GetPrinterList\n");
    EXPECT_EQ("1,LOCAL1:VP,VP,VP", listed.out);
    EXPECT_NE(std::string::npos, listed.err.find("WIOP: address too long: " + tooLong + "\n")) << listed.err;
    EXPECT_EQ(0u, install.Knpp("GetPrinterStatus,LOCAL1:VP\n").out.rfind("4,0,0,", 0));
    EXPECT_EQ("0", install.Knpp("HeadCleaning,LOCAL1:VP\n").out);
    EXPECT_FALSE(printer.Data().empty()) << "a channel's connections, opened through the folder";
    // The monitoring library under a base folder as deep, its printer in a folder beside it.
    const std::string sdk = LayMonitoringLibrary(DeepFolder("tree"));
    ASSERT_GT(sdk.size(), 250u);
    ASSERT_EQ(0, ::mkdir((sdk + "/vp").c_str(), 0700));
    knpptest::VirtualPrinter monitored(sdk + "/vp", "name=VP\n");
    ASSERT_TRUE(monitored.Started());
    ASSERT_TRUE(lwtest::WriteFile(sdk + "/printers", "VP=unix:vp/printer.sock\nFar=" + tooLong + "\n"));
    const std::string base = URLEncoder::encode(dir.File(DeepFolder("tree") + "/x/y/z/"));
    EXPECT_EQ("0", install.Knpp("PrinterMonitoring," + base + ",VP,1\n").out);
    EXPECT_EQ("M 1\n", monitored.Requests());
    EXPECT_EQ("10", install.Knpp("PrinterMonitoring," + base + ",Far,1\n").out);
    EXPECT_NE(std::string::npos,
              lwtest::ReadFile(sdk + "/calls.log").find("\naddress too long " + tooLong + "\n"));
}

void Readme::TheVirtualPrinterMakesAMissingRecordFolderAndRefusesOneThatIsNoFolderOfTheUsers()
{
    const std::string records = dir.File("records");
    ASSERT_EQ(0, ::mkdir(records.c_str(), 0700));
    ASSERT_TRUE(lwtest::WriteFile(records + "/file", "x"));
    ASSERT_EQ(0, ::mkdir((records + "/folder").c_str(), 0700));
    ASSERT_EQ(0, ::symlink((records + "/folder").c_str(), (records + "/link").c_str()));
    ASSERT_EQ(0, ::symlink((records + "/none").c_str(), (records + "/dangling").c_str()));
    struct Case
    {
        const char* what;
        std::string folder;
        std::string why; // empty: it starts and records there
    };
    std::vector<Case> cases = {
        {"missing, two levels deep", records + "/a/b", ""},
        {"missing, given with a final slash", records + "/c/", ""},
        {"a file", records + "/file", "not a folder"},
        {"a link to a folder", records + "/link", "a link, not a folder"},
        {"a link to a folder, with a final slash", records + "/link/", "a link, not a folder"},
        {"a link to nothing", records + "/dangling", "a link, not a folder"},
    };
    // Only the superuser can lay out a folder of another user.
    if (::geteuid() == 0 && ::mkdir((records + "/theirs").c_str(), 0777) == 0 &&
        ::chown((records + "/theirs").c_str(), 65534, 65534) == 0)
        cases.push_back({"a folder of another user", records + "/theirs", "a folder of another user"});
    const std::string socket = records + "/p.sock";
    ::setenv("XDG_CONFIG_HOME", dir.File("config").c_str(), 1);
    ASSERT_TRUE(lwtest::WriteFile(module + "SupportPrinterList.xml",
                                  knpptest::PrinterListXml({{"LOCAL1", "unix:" + socket}})));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lwtest::ChildProcess printer;
        ASSERT_TRUE(printer.Start(LW_VIRTUAL_PRINTER, {"--listen", "unix:" + socket, "--dir", c.folder}));
        if (c.why.empty()) {
            ASSERT_TRUE(printer.WaitForOutput("\n"));
            // Its one request is recorded in the new folder.
            EXPECT_EQ("1,LOCAL1:Virtual Printer,Virtual Printer,Virtual Printer",
                      lwtest::RunProgram(module + "KNPP", "GetPrinterList\n").out);
            EXPECT_EQ("I\n", lwtest::ReadFile(c.folder + "/requests.log"));
            printer.Signal(SIGTERM);
            EXPECT_EQ(0u, printer.Finish().out.rfind("ready ", 0));
        } else {
            const lwtest::RunResult r = printer.Finish();
            EXPECT_EQ(1, r.exitCode);
            EXPECT_EQ("", r.out);
            EXPECT_EQ("virtual_printer: cannot record into " + c.folder + ": " + c.why + "\n", r.err);
        }
    }
    EXPECT_TRUE(lwtest::ListFolder(records + "/folder").empty()) << "nothing recorded through the link";
}

// A named pipe in place of the state file reads as none: the printer answers with its defaults. One in
// place of the request log, or a link there, is a log it cannot write: the request goes unanswered,
// nothing is written through the link, and the printer answers again once the log is a file.
void Readme::TheVirtualPrintersStateAndRecordsAreRegularFilesAndNoPipeHoldsItUp()
{
    const std::string records = dir.File("records");
    ASSERT_EQ(0, ::mkdir(records.c_str(), 0700));
    ASSERT_TRUE(lwtest::MakeFifo(records + "/state"));
    ::setenv("XDG_CONFIG_HOME", dir.File("config").c_str(), 1);
    ASSERT_TRUE(lwtest::WriteFile(module + "SupportPrinterList.xml",
                                  knpptest::PrinterListXml({{"LOCAL1", "unix:" + records + "/p.sock"}})));
    lwtest::ChildProcess printer;
    ASSERT_TRUE(
        printer.Start(LW_VIRTUAL_PRINTER, {"--listen", "unix:" + records + "/p.sock", "--dir", records}));
    ASSERT_TRUE(printer.WaitForOutput("\n"));
    const std::string listed = "1,LOCAL1:Virtual Printer,Virtual Printer,Virtual Printer";
    const auto list = [&] { return lwtest::RunProgram(module + "KNPP", "GetPrinterList\n").out; };
    EXPECT_EQ(listed, list()) << "the defaults, for a named pipe as its state";
    EXPECT_EQ("I\n", lwtest::ReadFile(records + "/requests.log"));
    const std::string log = records + "/requests.log";
    ASSERT_TRUE(lwtest::WriteFile(dir.File("elsewhere.log"), ""));
    for (const bool pipe : {true, false}) {
        SCOPED_TRACE(pipe ? "a named pipe" : "a link");
        ASSERT_EQ(0, std::remove(log.c_str()));
        if (pipe) {
            ASSERT_TRUE(lwtest::MakeFifo(log));
        } else {
            ASSERT_EQ(0, ::symlink(dir.File("elsewhere.log").c_str(), log.c_str()));
        }
        EXPECT_EQ("0", list()) << "unanswered";
        EXPECT_EQ("", lwtest::ReadFile(dir.File("elsewhere.log")));
        ASSERT_EQ(0, std::remove(log.c_str()));
        EXPECT_EQ(listed, list()) << "answered again";
        EXPECT_EQ("I\n", lwtest::ReadFile(log));
    }
    printer.Signal(SIGTERM);
    const lwtest::RunResult r = printer.Finish();
    EXPECT_EQ(0u, r.err.rfind("virtual_printer: cannot record requests.log: ", 0)) << r.err;
}

// The README's KNIP example, its commands as they stand (KNIP from this test's module copy), from the
// top of the source tree: its output is the answer the README gives.
void Readme::TheKnipExampleAnalysesTheBundledSampleDesignAsTheReadmeAnswers()
{
    const std::string readme = lwtest::ReadFile(LW_SOURCE_DIR "/README.md");
    const std::string knip = "build/module/KNIP";
    const std::size_t at = readme.find(knip + "\n```\n");
    ASSERT_NE(std::string::npos, at);
    const std::size_t start = readme.rfind("```\n", at) + 4;
    std::string commands = readme.substr(start, at + knip.size() - start);
    ASSERT_NE(std::string::npos, commands.find("AnalyzeImage")) << commands;
    commands.replace(commands.size() - knip.size(), knip.size(), "'" + module + "KNIP'");
    const std::size_t answer = readme.find("answers `", at) + 9;
    const std::string expected = readme.substr(answer, readme.find('`', answer) - answer);
    EXPECT_EQ("0,AnalyzeImage,480,360,300.0,300.0,1", expected);
    lwtest::ChildProcess shell;
    ASSERT_TRUE(shell.Start("/bin/bash", {"-c", commands}, LW_SOURCE_DIR));
    const lwtest::RunResult r = shell.Finish();
    EXPECT_EQ(expected + "\n", r.out) << commands;
    EXPECT_EQ(0, r.exitCode);
}

// ---- printers that pause, split jobs, the weave library, areas, folders and resolutions

void Readme::HeadCleaningAndNozzleCheckOfferAReadyPrinterTheJobOnceAndAnswerAtOnce()
{
    PrinterSide side(dir, module);
    ASSERT_TRUE(side.Printer().Started());
    // A ready printer that takes nothing: each job is offered once and answered 0 at once, and KNPP
    // serves the next command.
    side.Printer().SetState("name=VP\ntake=0\n");
    const std::string out =
        side.Knpp("HeadCleaning,LOCAL1:VP\nNozzleCheck,LOCAL1:VP,1\nGetPrinterStatus,LOCAL1:VP\n").out;
    EXPECT_EQ("004,0,", out.substr(0, 6)) << out;
    const std::string log = side.Printer().Requests();
    EXPECT_EQ(1, knpptest::Count(log, "W 25 0\n")) << log;
    EXPECT_EQ(1, knpptest::Count(log, "W 92 0\n")) << log;
    EXPECT_EQ(2, knpptest::Count(log, "W ")) << log;
    EXPECT_EQ("", side.Printer().Data());
    // One that takes part of it gets that part; one that is not ready gets nothing and 9.
    side.Printer().SetState("name=VP\ntake=10\n");
    EXPECT_EQ("0", side.Knpp("HeadCleaning,LOCAL1:VP\n").out);
    EXPECT_EQ(10u, side.Printer().Data().size());
    side.Printer().SetState("name=VP\nstate=cleaning\n");
    EXPECT_EQ("99", side.Knpp("HeadCleaning,LOCAL1:VP\nNozzleCheck,LOCAL1:VP,1\n").out);
    EXPECT_EQ(10u, side.Printer().Data().size());
}

void Readme::APrinterThatTakesNothingHoldsAJobUntilItTakesAgainOrTheJobIsCancelled()
{
    // Through KNPP and the headless spooler: the printer cleans and takes nothing; the job waits,
    // the status file shows the printer cleaning (7), and once it takes again the job prints whole.
    PrinterSide side(dir, module);
    side.Printer().SetState("name=VP\nstate=cleaning\ntake=0\n");
    ASSERT_TRUE(side.Started());
    std::string bytes(300000, '\0');
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 7 + i / 251);
    const std::string prn = dir.File("jobs/a.prn");
    ASSERT_TRUE(lwtest::WriteFile(prn, bytes));
    EXPECT_EQ("0,SendPrintfile\n",
              side.SendPrintfile("SendPrintfile,LOCAL1:VP,a,1," + URLEncoder::encode(prn) + ",1,1\n"));
    EXPECT_TRUE(WaitUntil([&] {
        return knpptest::Count(side.Printer().Requests(), " 0\n") >= 3 &&
               lwtest::ReadFile(dir.File("jobs/StatusInfo.txt")).rfind("7,", 0) == 0;
    })) << side.Printer().Requests();
    EXPECT_EQ(std::vector<std::string>{"PRINTING"}, side.Statuses());
    side.Printer().SetState("name=VP\n");
    EXPECT_TRUE(WaitUntil([&] { return side.Statuses().empty(); }))
        << testing::PrintToString(side.Statuses());
    EXPECT_TRUE(bytes == side.Printer().Data());
    // The spooling functions of the spooler, in this process, with the pause in virtual time: two
    // minutes of taking nothing, then the printer takes again (the job is DONE), the job is
    // cancelled (CANCELED), or the printer is gone (a printer's status, or PRINTER_UNKNOWN).
    enum End { kTakes, kCancel, kGone };
    for (const End end : {kTakes, kCancel, kGone}) {
        SCOPED_TRACE(end);
        ASSERT_TRUE(lwtest::WriteFile(prn, bytes));
        side.Printer().SetState("name=VP\nstate=cleaning\ntake=0\n");
        void* job = nullptr;
        ASSERT_EQ(0, QXMosa::IPrinterSpooler::Create(&job, "LOCAL1:VP", prn.c_str(), "a",
                                                     dir.File("jobs/StatusInfo.txt").c_str()));
        QXMosa::IPrinterSpooler::SetModuleDir(job, module.c_str());
        knpptest::FakeClock clock;
        clock.SetHook([&](long long now) {
            if (now < 120000)
                return;
            clock.SetHook(nullptr);
            if (end == kCancel)
                QXMosa::IPrinterSpooler::Cancel(job);
            else if (end == kGone)
                side.Printer().Stop();
            else
                side.Printer().SetState("name=VP\n");
        });
        const size_t before = side.Printer().Data().size();
        long status = -1, statusErr = -1;
        const int result = QXMosa::IPrinterSpooler::Print(job, 1, 1, true, &status, &statusErr);
        QXMosa::IPrinterSpooler::Delete(job);
        EXPECT_GE(clock.NowMs(), 120000);
        std::string key = KPrint::KPrintAppDelegate::JobStatusWithBSErr(result, status, statusErr);
        if (end == kGone) {
            EXPECT_EQ(-9, result);
            EXPECT_TRUE(key.empty() || key == "PRINTER_CLEANING") << key;
        } else {
            EXPECT_EQ(end == kCancel ? "CANCELED" : "DONE", key);
        }
        EXPECT_TRUE((end == kTakes ? bytes : std::string()) == side.Printer().Data().substr(before));
    }
}

void Readme::ASplitJobWhoseLayersPrintFewerPagesLeavesTheirBodiesEmptyAndPrintsAsUnsplit()
{
    // Two white layers asked without a white source, and one colour layer: 3 bodies, one page.
    WritePng(dir.File("d.png"), 12, 10, Pixels(12, 10), 360);
    const std::string keys = ",\"printModeWhite\":7,\"whiteLayerNum\":2";
    ASSERT_EQ("0,CreatePrintFile\n", Print(PrintJob("d.png", "whole.prn", 12, 10, keys)));
    ASSERT_EQ("0,CreatePrintFile\n",
              Print(PrintJob("d.png", "s.prn", 12, 10, keys + ",\"fileDevide\":true")));
    std::string joined;
    for (const char* part :
         {"s_header.prn", "s_body_0.prn", "s_body_1.prn", "s_body_2.prn", "s_footer.prn"}) {
        ASSERT_TRUE(Exists(dir.File(part))) << part;
        joined += Read(part);
    }
    EXPECT_FALSE(Read("s_body_0.prn").empty());
    EXPECT_EQ("", Read("s_body_1.prn") + Read("s_body_2.prn"));
    EXPECT_TRUE(Read("whole.prn") == joined);
    EXPECT_EQ(1, Parse("whole.prn").pages);
    // Sent as 5 parts with the sync flag 1, the printer gets the unsplit job's bytes.
    SendThroughTheSpooler("s.prn", 5, Read("whole.prn"));
}

void Readme::TheWeaveLibraryRefusesABandAboveTheLinesTakenAndEndsThatPageWithItsCode()
{
    // The module's weave library, driven as the render plug-in drives it.
    void* lib = ::dlopen((module + "03R/libQXRN_WL04R.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, lib) << ::dlerror();
    const auto init = reinterpret_cast<WLIF_INITIALIZE>(::dlsym(lib, "WLIF_Initialize"));
    const auto draw = reinterpret_cast<WLIF_DOWARPLACE>(::dlsym(lib, "WLIF_DoWarpLace"));
    const auto term = reinterpret_cast<WLIF_TERMINATE>(::dlsym(lib, "WLIF_Terminate"));
    ASSERT_TRUE(init && draw && term);
    wltest::WeaveJob job; // two inks, lines of 4 bytes, bands of 4 lines
    ASSERT_TRUE(job.WriteFile());
    void* handle = nullptr;
    ASSERT_EQ(0, init(&handle, &job.init));
    wltest::Bytes data(2 * 2 * 4, 0x5A);
    WL_DO_PARAM_ST lines02{2, 2 * 4, data.data(), 2 * 4, 2, 0, 0}; // lines 0 and 1
    WL_DO_PARAM_ST line1{2, 4, data.data(), 2 * 4, 1, 1, 0};       // line 1 again
    WL_DO_PARAM_ST line4{2, 4, data.data(), 2 * 4, 1, 4, 0};
    WL_DO_PARAM_ST end{0, 0, nullptr, 0, 1, 0, 1};
    EXPECT_EQ(0, draw(handle, &lines02));
    EXPECT_EQ(0x7F200268, draw(handle, &line1));
    EXPECT_EQ(0x7F20026A, draw(handle, &line4));
    EXPECT_EQ(0x7F200268, draw(handle, &end));
    EXPECT_EQ(0x7F20003B, init(&handle, &job.init));
    EXPECT_EQ(nullptr, handle);
    EXPECT_EQ(0, init(&handle, &job.init)) << "a fresh job";
    EXPECT_EQ(0, draw(handle, &lines02));
    EXPECT_EQ(0, draw(handle, &end));
    EXPECT_EQ(0, term(handle, 1));
    ::dlclose(lib);
}

void Readme::AnAreasSeedPixelIsTheClickedPixelTimesRealResOverSrcRes()
{
    // Every pixel of the design has a colour of its own: the colour preview answers the seed's.
    const uint32_t w = 40, h = 30;
    Bytes px(size_t(w) * h * 4);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            unsigned char* p = &px[(size_t(y) * w + x) * 4];
            p[0] = static_cast<unsigned char>(x);
            p[1] = static_cast<unsigned char>(y);
            p[2] = 7;
            p[3] = 255;
        }
    WritePng(dir.File("d.png"), w, h, px, 360);
    EXPECT_NE(std::string::npos,
              ReadmeText().find("the area grows from the pixel (\"clickedX\" × \"realResX\" / "
                                "\"srcResX\", \"clickedY\" × \"realResY\" / \"srcResY\")"));
    struct Case
    {
        const char* res; // the job's resolution keys
        int clickedX, clickedY;
        int x, y; // the seed pixel
    } cases[] = {
        {"", 5, 3, 5, 3},
        {",\"realResX\":720,\"realResY\":720", 5, 3, 10, 6},
        {",\"realResX\":720", 5, 3, 10, 3},
        {",\"realResX\":360,\"realResY\":360,\"srcResX\":720,\"srcResY\":720", 9, 7, 4, 3},
        {",\"realResX\":1440,\"srcResX\":720,\"realResY\":300,\"srcResY\":360", 6, 13, 12, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.res);
        const std::string job =
            "{\"srcPath\":" + Q("d.png") + ",\"dstPath\":" + Q("p.png") + ",\"tmpPath\":" + Q("t.png") +
            c.res + ",\"areaColorInfo\":[{\"transType\":0,\"clickedX\":" + std::to_string(c.clickedX) +
            ",\"clickedY\":" + std::to_string(c.clickedY) + "}]}";
        EXPECT_EQ("0,TranslateColor," + std::to_string(c.x * 65536 + c.y * 256 + 7) + "\n",
                  Knip(Word("TranslateColor", job)));
    }
}

void Readme::EveryFolderTheFolderTableNamesIsThere()
{
    // The table's first column: folders, ", " apart, each with its subfolders in brackets.
    const std::string readme = lwtest::ReadFile(LW_SOURCE_DIR "/README.md");
    const size_t start = readme.find("| folder | deliverable |\n|---|---|\n");
    ASSERT_NE(std::string::npos, start);
    std::istringstream rows(readme.substr(start + 35, readme.find("\n\n", start) - start - 35));
    int named = 0;
    for (std::string row; std::getline(rows, row);) {
        const std::string cell = row.substr(2, row.find(" |", 2) - 2);
        std::string top, text;
        for (char c : cell + ",") {
            if (c == '(' || c == ')' || c == ',') {
                text.erase(0, text.find_first_not_of(' '));
                text.erase(text.find_last_not_of(' ') + 1);
                if (!text.empty()) {
                    const std::string folder = top.empty() ? text : top + "/" + text;
                    EXPECT_TRUE(std::filesystem::is_directory(LW_SOURCE_DIR "/" + folder)) << row;
                    ++named;
                    if (c == '(')
                        top = text;
                }
                if (c == ')')
                    top.clear();
                text.clear();
            } else {
                text += c;
            }
        }
    }
    EXPECT_GT(named, 20);
}

void Readme::TheSampleModelPrintsAtTheWorkingResolutions360And720AndAt1440x720InItsWideModes()
{
    EXPECT_NE(std::string::npos,
              ReadmeText().find(
                  "takes the working resolutions 360 x 360 and 720 x 720, and 1440 x 720 in its print "
                  "modes of that resolution (2, 3, 5 and 7): a print job at any other, such as "
                  "\"srcResX\" 300, answers 9."));
    WritePng(dir.File("d.png"), 12, 10, Pixels(12, 10), 360);
    struct Case
    {
        int x, y, mode;
        const char* reply;
    } cases[] = {
        {360, 360, 1, "0"},  {720, 720, 1, "0"},  {360, 360, 2, "0"},   {720, 720, 2, "0"},
        {1440, 720, 2, "0"}, {1440, 720, 3, "0"}, {1440, 720, 5, "0"},  {1440, 720, 1, "9"},
        {1440, 720, 4, "9"}, {300, 300, 2, "9"},  {300, 360, 2, "9"},   {180, 180, 1, "9"},
        {360, 720, 2, "9"},  {720, 360, 1, "9"},  {1440, 1440, 2, "9"}, {720, 1440, 2, "9"},
    };
    std::string words, expected;
    int n = 0;
    for (const Case& c : cases) {
        words += Word("CreatePrintFile", PrintJob("d.png", "r" + std::to_string(n++) + ".prn", 12, 10,
                                                  ",\"printModeColor\":" + std::to_string(c.mode) +
                                                      ",\"srcResX\":" + std::to_string(c.x) +
                                                      ",\"srcResY\":" + std::to_string(c.y)));
        expected += std::string(c.reply) + ",CreatePrintFile\n";
    }
    EXPECT_EQ(expected, Results(words));
    // The white-only mode 7 prints at 1440 x 720 too, mode 6 does not.
    const std::string white = ",\"printModeColor\":0,\"printModeWhite\":%d,\"whiteLayerNum\":1,"
                              "\"designWhite\":true,\"srcResX\":1440,\"srcResY\":720";
    std::string seven = white, six = white;
    seven.replace(seven.find("%d"), 2, "7");
    six.replace(six.find("%d"), 2, "6");
    EXPECT_EQ("0,CreatePrintFile\n9,CreatePrintFile\n",
              Results(Word("CreatePrintFile", PrintJob("d.png", "w7.prn", 12, 10, seven)) +
                      Word("CreatePrintFile", PrintJob("d.png", "w6.prn", 12, 10, six))));
}

// One row per promise, named by it.
#define ROW(promise)                                                                                         \
    {                                                                                                        \
#promise, &Readme::promise                                                                           \
    }
const Promise kPromises[] = {
    ROW(TurnedDesignPrintsWholeWithTheCornerTheReadmeNamesAtItsPosition),
    ROW(TheDesignsOwnDpiDoesNotChangeThePrint),
    ROW(ATiffDesignPrintsPreviewsAndCountsLikeThePngOfItsPixels),
    ROW(ACmykGrayJpegOr16BitTiffDesignAnswers18AndA16BitRgbaPngPrintsAsItsHighBytes),
    ROW(AReadyMaskOrWhitePlaneIsOneGrayChannelAndAnRgbaOneAnswers18),
    ROW(ThePrndumpThumbnailExampleWritesTheDemosPanelDesignAndJobText),
    ROW(InOrderedDitherModesTheBandHeightChangesNoByteAtTheDesignsHeightOrAWholeRatioOfIt),
    ROW(AtOtherHeightsEveryBandHeightPrintsTheWholeDesignButNotTheSameRows),
    ROW(InErrorDiffusionModesEveryBandHeightPrintsAWholePageTheSameEachTime),
    ROW(PrintJobsAndTheColourAndWhitePreviewsNeedATmpPathEndingInPng),
    ROW(TheUnderWhitePreviewNeedsPrinterCodeAndPrintModeWhite),
    ROW(CalcInkAmountCountsTheDotsOfCMYKAndW),
    ROW(TranslateColorAnswersTheSeedColourAsADecimalNumber),
    ROW(ToneValuesOutsideTheirRangesAreRefusedWith12),
    ROW(ASignalCutsTheRunningPrintJobWhichAnswers0AndTheSameJobThenPrintsWhole),
    ROW(EveryCancelledCommandAnswersAndLeavesItsFilesAsTheReadmeSays),
    ROW(SendPrintfileToAnUnknownPrinterAnswers0AndTheJobListShowsPrinterUnknown),
    ROW(SendPrintfileOfAMissingPrintFileAnswers0AndTheJobListShowsInvalidJob),
    ROW(SendPrintfileOfARelativePathAnswers17),
    ROW(ASavedListThatCannotBeReadIsMovedAsideToTheFirstFreeDamagedNameAndTheNextJobPrints),
    ROW(ASpoolerThatCannotLockItsJobListEndsWithStatus1AndItsHandOffIsAnswered17),
    ROW(ASecondStartThatGetsNoAnswerWithin10SecondsEndsWithStatus1AndSaysWhyOnStandardError),
    ROW(WithoutASpoolerKnppStartsOneWithoutArgumentsAndAsksItOnceItListens),
    ROW(TheSpoolersStopSwitchHoldsItAfterAClaimOnlyWhenSetToAPointsExactName),
    ROW(KnppExitsWithStatus5AfterAnUnknownCommandAndElse0),
    ROW(TheVirtualPrintersStatusListNamesItsInksByItsOwnCodes),
    ROW(AJobTextThatBreaksOffIsReadUpToTheBreak),
    ROW(TranslucentNeedsBothLutTablesAsReadableFilesElse17),
    ROW(TheStandInMonitoringLibraryFindsItsPrinterInThePrintersFileBesideIt),
    ROW(TheVirtualPrinterFailsAJobWhoseBytesItCannotRecord),
    ROW(ASavedListPastItsBoundsCountsAsOneThatCannotBeRead),
    ROW(MonoWhiteWithUnderWhitePrintsWhereAnUnderMaskCanBeHadAndElseAnswers5),
    ROW(AKnrRecordWhoseNameHoldsASlashABackslashOrTwoDotsIsSkipped),
    ROW(APrinterListOrPrintersFileStartingWithAByteOrderMarkIsRead),
    ROW(StandInAddressesRelativeToFoldersDeeperThanASocketAddressReachTheirPrinters),
    ROW(TheVirtualPrinterMakesAMissingRecordFolderAndRefusesOneThatIsNoFolderOfTheUsers),
    ROW(TheKnipExampleAnalysesTheBundledSampleDesignAsTheReadmeAnswers),
    ROW(TheVirtualPrintersStateAndRecordsAreRegularFilesAndNoPipeHoldsItUp),
    ROW(HeadCleaningAndNozzleCheckOfferAReadyPrinterTheJobOnceAndAnswerAtOnce),
    ROW(APrinterThatTakesNothingHoldsAJobUntilItTakesAgainOrTheJobIsCancelled),
    ROW(ASplitJobWhoseLayersPrintFewerPagesLeavesTheirBodiesEmptyAndPrintsAsUnsplit),
    ROW(TheWeaveLibraryRefusesABandAboveTheLinesTakenAndEndsThatPageWithItsCode),
    ROW(AnAreasSeedPixelIsTheClickedPixelTimesRealResOverSrcRes),
    ROW(EveryFolderTheFolderTableNamesIsThere),
    ROW(TheSampleModelPrintsAtTheWorkingResolutions360And720AndAt1440x720InItsWideModes),
};
#undef ROW

TEST_P(Readme, Promise)
{
    (this->*GetParam().check)();
}

INSTANTIATE_TEST_SUITE_P(Rows, Readme, ::testing::ValuesIn(kPromises),
                         [](const ::testing::TestParamInfo<Promise>& row) {
                             return std::string(row.param.name);
                         });

// ---- Bounds on one command word and one job

void Readme::ACommandWordPast64MiBIsAnswered5ByTheCommandItNamesAndTheServersReadOn()
{
    WritePng(dir.File("d.png"), 10, 8, Pixels(10, 8), 360);
    const std::string past = std::string(std::size_t(64) << 20, 'x') + "\n";
    const lwtest::RunResult knip =
        lwtest::RunProgram(module + "KNIP",
                           "CreatePrintFile," + past + "NoSuchCommand," + past +
                               Word("AnalyzeImage", "{\"srcPath\":" + Q("d.png") + "}"),
                           {}, 240);
    EXPECT_EQ("5,CreatePrintFile\n0,AnalyzeImage,10,8,360.0,360.0,1\n", knip.out);
    EXPECT_EQ(0, knip.exitCode);
    // KNPP: the command's "5", then the next word's.
    const lwtest::RunResult knpp =
        lwtest::RunProgram(module + "KNPP", "NozzleCheck," + past + "NozzleCheck\n");
    EXPECT_EQ("55", knpp.out);
    EXPECT_EQ(0, knpp.exitCode);
}

void Readme::AThumbnailBlockPast16MiBAnswers15AndOneOfExactly16MiBPrintsWhole()
{
    WritePng(dir.File("d.png"), 10, 8, Pixels(10, 8), 360);
    WritePng(dir.File("thumb.png"), 4, 4, Pixels(4, 4), 360);
    const std::string thumb = Read("thumb.png");
    auto job = [&](const std::string& dst, const std::string& panel) {
        return PrintJob("d.png", dst, 10, 8,
                        ",\"panelPath\":" + Q(panel) + ",\"thumbnailPath\":" + Q("thumb.png"));
    };
    // Both jobs' texts are of one length; the panel fills the block to 16 MiB, or one byte past.
    const std::size_t panel = (std::size_t(16) << 20) - 20 - thumb.size() - 3 * job("a.prn", "p0.png").size();
    ASSERT_TRUE(lwtest::WriteFile(dir.File("p0.png"), std::string(panel, 'P')));
    ASSERT_TRUE(lwtest::WriteFile(dir.File("p1.png"), std::string(panel + 1, 'P')));
    EXPECT_EQ("0,CreatePrintFile\n15,CreatePrintFile\n",
              Print(job("a.prn", "p0.png")) + Print(job("b.prn", "p1.png")));
    const prndump::Summary whole = Parse("a.prn");
    EXPECT_EQ(panel, whole.panel.size());
    EXPECT_EQ(thumb, whole.thumbnail);
    EXPECT_FALSE(Exists(dir.File("b.prn")));
}

void Readme::AListedSpecialColourPlaneIsReadOnlyBesideAnAreaOfTransType2WithoutMonoWhite()
{
    WritePng(dir.File("d.png"), 10, 8, Pixels(10, 8), 360);
    ASSERT_EQ(0, ::mkfifo(dir.File("pipe.png").c_str(), 0600));
    const std::string area =
        ",\"areaColorInfo\":[{\"transType\":2,\"clickedX\":3,\"clickedY\":3,\"transR\":1}]";
    auto job = [&](const std::string& dst, bool listed, const std::string& keys) {
        std::string j = PrintJob("d.png", dst, 10, 8, keys);
        if (listed) {
            j.replace(j.find("],\"srcType\":[50]"), 16, "," + Q("pipe.png") + "],\"srcType\":[50,11]");
        }
        return Word("CreatePrintFile", j);
    };
    // A named pipe listed as the plane: not opened without such an area, 17 beside one.
    EXPECT_EQ(
        "0,CreatePrintFile\n0,CreatePrintFile\n0,CreatePrintFile\n0,CreatePrintFile\n17,CreatePrintFile\n",
        Results(job("plain.prn", false, "") + job("listed.prn", true, "") +
                job("mono.prn", true, area + ",\"monoWhite\":true") +
                job("mono0.prn", false, area + ",\"monoWhite\":true") + job("area.prn", true, area)));
    EXPECT_TRUE(Read("plain.prn") == Read("listed.prn"));
    EXPECT_TRUE(Read("mono0.prn") == Read("mono.prn"));
    EXPECT_FALSE(Exists(dir.File("area.prn")));
}

#define ROW(promise)                                                                                         \
    {                                                                                                        \
#promise, &Readme::promise                                                                           \
    }
const Promise kBoundPromises[] = {
    ROW(ACommandWordPast64MiBIsAnswered5ByTheCommandItNamesAndTheServersReadOn),
    ROW(AThumbnailBlockPast16MiBAnswers15AndOneOfExactly16MiBPrintsWhole),
    ROW(AListedSpecialColourPlaneIsReadOnlyBesideAnAreaOfTransType2WithoutMonoWhite),
};
#undef ROW

INSTANTIATE_TEST_SUITE_P(Bounds, Readme, ::testing::ValuesIn(kBoundPromises),
                         [](const ::testing::TestParamInfo<Promise>& row) {
                             return std::string(row.param.name);
                         });

} // namespace
