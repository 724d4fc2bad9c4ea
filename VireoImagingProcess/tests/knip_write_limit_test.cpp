// Every image KNIP writes, under a file-size limit (a full disk without filling one): the planes beside
// "tmpPath", the previews, the panel, the image-only PNG, the decoded image, the PNG of a raw dump, a
// turned design's private copy, and the print files behind them. A write that fails answers 10, in
// whichever buffer of the writer it fails, and leaves no partial file; a command that answers 0 has
// written every file whole.
#include "KnipTest.h"
#include "PipelineFixtures.h"
#include "support/Fixtures.h"

#include <algorithm>
#include <map>
#include <sys/stat.h>

namespace {

class KnipWriteLimit : public KnipTest
{
protected:
    KnipWriteLimit() : KnipTest({"KNIP", "03R"}) {}
    void SetUp() override
    {
        KnipTest::SetUp();
        if (HasFatalFailure())
            return;
        // Noise of every kind of pixel: its colour-managed plane and previews pass libpng's 128 KiB
        // compression buffer more than once, so a limit can cut them before their last buffer.
        pipetest::WritePng(dir.File("design.png"), pipetest::Design(kSide, kSide, 80), 360);
        const fixtures::Bytes dump = fixtures::Pattern(size_t(kSide) * kSide * 4, 80);
        ASSERT_TRUE(lwtest::WriteFile(dir.File("dump.raw"), std::string(dump.begin(), dump.end())));
    }

    static constexpr int kSide = 256;

    // One writing command: its job, given the folder that takes its outputs (ending in "/"), and the
    // name of its single output that is there before it runs ("older" in it), or null.
    struct Command
    {
        const char* what;
        const char* name;
        std::string (*job)(const KnipWriteLimit& t, const std::string& folder);
        const char* older;
    };

    std::string In(const std::string& name) const { return "\"" + dir.File(name) + "\""; }
    static std::string At(const std::string& folder, const std::string& name)
    {
        return "\"" + folder + name + "\"";
    }
    // A print job of the design at size x size pixels.
    std::string PrintJob(const std::string& folder, const std::string& extra, int size = kSide) const
    {
        return "{\"printerCode\":\"03R\",\"srcPath\":[" + In("design.png") +
               "],\"srcType\":[50],\"tmpPath\":" + At(folder, "job.png") +
               ",\"resizeWidth\":" + std::to_string(size) + ",\"resizeHeight\":" + std::to_string(size) +
               ",\"platenWidth\":600,\"platenHeight\":600,\"printModeColor\":2,\"colorLayerNum\":1,"
               "\"printModeWhite\":7,\"whiteLayerNum\":1,"
               "\"underWhite\":true,\"designWhite\":true" +
               extra + "}";
    }

    static const std::vector<Command>& Commands()
    {
        static const std::vector<Command> commands = {
            {"print file", "CreatePrintFile",
             [](const KnipWriteLimit& t, const std::string& f) {
                 return t.PrintJob(f, ",\"dstPath\":" + At(f, "p.prn"));
             },
             "p.prn"},
            {"split print file", "CreatePrintFile",
             [](const KnipWriteLimit& t, const std::string& f) {
                 return t.PrintJob(f, ",\"dstPath\":" + At(f, "s.prn") + ",\"fileDevide\":true");
             },
             nullptr},
            {"image only", "CreatePrintFile",
             [](const KnipWriteLimit& t, const std::string& f) {
                 // Printed at twice the design's size: the planes fit where the PNG does not.
                 return t.PrintJob(f, ",\"dstPath\":" + At(f, "image.png") + ",\"imageOnly\":true",
                                   2 * kSide);
             },
             "image.png"},
            {"turned design", "CreatePrintFile",
             [](const KnipWriteLimit& t, const std::string& f) {
                 return t.PrintJob(f, ",\"dstPath\":" + At(f, "turned.prn") +
                                          ",\"angle\":90,\"imagePosX\":300,\"imagePosY\":10");
             },
             "turned.prn"},
            {"ink amounts", "CalcInkAmount",
             [](const KnipWriteLimit& t, const std::string& f) { return t.PrintJob(f, ""); }, nullptr},
            {"colour preview", "TranslateColor",
             [](const KnipWriteLimit& t, const std::string& f) {
                 return "{\"srcPath\":" + t.In("design.png") + ",\"dstPath\":" + At(f, "colour.png") +
                        ",\"tmpPath\":" + At(f, "job.png") +
                        ",\"designWhite\":true,\"whiteLayerNum\":1,\"areaColorInfo\":[{\"transType\":0,"
                        "\"clickedX\":3,\"clickedY\":5}]}";
             },
             "colour.png"},
            {"white preview", "CreateWhitePreview",
             [](const KnipWriteLimit& t, const std::string& f) {
                 return "{\"srcPath\":" + t.In("design.png") + ",\"dstPath\":" + At(f, "white.png") +
                        ",\"tmpPath\":" + At(f, "job.png") +
                        ",\"printerCode\":\"03R\",\"printModeWhite\":7,\"underWhite\":true,"
                        "\"designWhite\":true}";
             },
             "white.png"},
            {"panel", "CreatePanel",
             [](const KnipWriteLimit& t, const std::string& f) {
                 return "{\"srcPath\":" + t.In("design.png") + ",\"dstPath\":" + At(f, "panel.png") +
                        ",\"tmpPath\":" + At(f, "job.png") +
                        ",\"resizeWidth\":120,\"resizeHeight\":90,\"platenWidth\":140,\"platenHeight\":168,"
                        "\"imagePosX\":10,\"imagePosY\":39,\"bgColor\":3355443}";
             },
             "panel.png"},
            {"decoded image", "DecodeImage",
             [](const KnipWriteLimit& t, const std::string& f) {
                 return "{\"srcPath\":" + t.In("design.png") + ",\"dstPath\":" + At(f, "decoded.png") +
                        ",\"resizeWidth\":256,\"resizeHeight\":256}";
             },
             "decoded.png"},
            {"PNG of a raw dump", "CreatePngFile",
             [](const KnipWriteLimit& t, const std::string& f) {
                 return "{\"srcPath\":" + t.In("dump.raw") + ",\"dstPath\":" + At(f, "dump.png") +
                        ",\"resizeWidth\":256,\"resizeHeight\":256}";
             },
             "dump.png"},
        };
        return commands;
    }

    // Runs every command once in one KNIP whose files are limited to limit bytes (0: no limit), each
    // into its own folder under run/; returns each command's result line.
    std::vector<std::string> RunAll(const std::string& run, unsigned long limit) const
    {
        std::string words;
        EXPECT_EQ(0, ::mkdir(dir.File(run).c_str(), 0755));
        for (size_t i = 0; i < Commands().size(); ++i) {
            const Command& c = Commands()[i];
            const std::string folder = dir.File(run + "/" + std::to_string(i)) + "/";
            EXPECT_EQ(0, ::mkdir(folder.c_str(), 0755));
            if (c.older && limit != 0) {
                EXPECT_TRUE(lwtest::WriteFile(folder + c.older, "older"));
            }
            words += Word(c.name, c.job(*this, folder));
        }
        lwtest::ChildProcess child;
        if (limit != 0)
            child.LimitFileSize(limit);
        EXPECT_TRUE(child.Start(knip));
        child.Write(words);
        const lwtest::RunResult r = child.Finish();
        EXPECT_EQ(0, r.termSignal) << "KNIP must outlive the limit";
        return ResultLines(r.out);
    }

    // The files of a command's folder by name.
    std::map<std::string, std::string> Files(const std::string& run, size_t i) const
    {
        std::map<std::string, std::string> files;
        const std::string folder = dir.File(run + "/" + std::to_string(i));
        for (const std::string& name : lwtest::ListFolder(folder))
            files[name] = lwtest::ReadFile(folder + "/" + name);
        return files;
    }
};

TEST_F(KnipWriteLimit, AWriteCutShortAnswers10AndLeavesNoPartialFileElseEveryFileIsWhole)
{
    const std::vector<std::string> reference = RunAll("reference", 0);
    ASSERT_EQ(Commands().size(), reference.size());
    for (size_t i = 0; i < Commands().size(); ++i) {
        const Command& c = Commands()[i];
        ASSERT_EQ(0u, reference[i].rfind(std::string("0,") + c.name, 0)) << c.what << ": " << reference[i];
        // Each command but the panel (140 x 168 pixels) writes a PNG that passes 48 KiB by more than
        // the writer's 128 KiB compression buffer: the limit cuts it before its last buffer.
        size_t largest = 0;
        for (const auto& file : Files("reference", i))
            if (file.first.size() > 4 && file.first.compare(file.first.size() - 4, 4, ".png") == 0)
                largest = std::max(largest, file.second.size());
        if (std::string(c.name) != "CreatePanel") {
            EXPECT_LT(size_t(48 + 128) << 10, largest) << c.what;
        }
    }
    // 1 KiB: no image fits. 48 and 160 KiB: the colour-managed plane, the previews, the decoded image
    // and the PNG of the dump fail past their first compression buffer, before their last. 400 KiB:
    // the planes fit, the print files and the image-only PNG (twice the design's size) fail. 64 MiB:
    // everything fits.
    const unsigned long kib = 1024;
    for (unsigned long limit : {1 * kib, 48 * kib, 160 * kib, 400 * kib, 64 * kib * kib}) {
        const std::string run = "limit" + std::to_string(limit);
        SCOPED_TRACE(run);
        const std::vector<std::string> replies = RunAll(run, limit);
        ASSERT_EQ(Commands().size(), replies.size());
        for (size_t i = 0; i < Commands().size(); ++i) {
            const Command& c = Commands()[i];
            SCOPED_TRACE(c.what);
            const std::map<std::string, std::string> made = Files(run, i), whole = Files("reference", i);
            const std::string code = replies[i].substr(0, replies[i].find(','));
            if (limit == 1 * kib) {
                EXPECT_EQ("10", code) << "nothing fits in 1 KiB";
            }
            if (limit == 64 * kib * kib) {
                EXPECT_EQ("0", code) << "everything fits in 64 MiB";
            }
            if (code == "0") {
                EXPECT_EQ(reference[i], replies[i]);
                EXPECT_EQ(whole.size(), made.size());
            } else {
                EXPECT_EQ("10," + std::string(c.name), replies[i].substr(0, replies[i].find(',', 3)));
            }
            // Each file there is whole, as the unlimited run made it; on 10 the output keeps what it
            // held before.
            for (const auto& file : made) {
                if (code != "0" && c.older && file.first == c.older) {
                    EXPECT_EQ("older", file.second) << file.first;
                    continue;
                }
                const auto same = whole.find(file.first);
                EXPECT_TRUE(same != whole.end() && same->second == file.second)
                    << file.first << (same == whole.end() ? " is no file of the unlimited run" : " is cut");
            }
        }
    }
}

} // namespace
