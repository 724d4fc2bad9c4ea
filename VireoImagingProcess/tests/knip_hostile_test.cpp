// KNIP given hostile input: special files in every path role, outputs that would clobber their
// source or an older file, a file-size limit, command words too long to be commands, print files and
// project containers whose counts claim gibibytes. Every command answers and the server keeps serving.
#include "ChildProcess.h"
#include "ImageModel.h"
#include "KnipTest.h"
#include "TestFiles.h"
#include "URLEncoder.h"
#include "io/PngWriter.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <iterator>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class KnipHostile : public KnipTest
{
protected:
    void SetUp() override
    {
        KnipTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(lwtest::MakeFifo(dir.File("pipe.png")));
        // A 4 x 2 gray PNG, and a raw A,R,G,B dump of 2 x 2 pixels.
        CI::TImageInfo info(4, 2, 1);
        info.SetType(CI::GRAY);
        info.SetBitsPerSample(8);
        std::vector<unsigned char> row(4, 77);
        CI::CPngWriter writer;
        ASSERT_TRUE(writer.Open(dir.File("a.png")));
        writer.SetImgInfo(&info);
        ASSERT_TRUE(writer.WriteInfo());
        ASSERT_TRUE(writer.WriteLineData(row.data()) && writer.WriteLineData(row.data()));
        ASSERT_TRUE(writer.Close());
        dump = std::string("\xFF\x01\x02\x03\xFF\x04\x05\x06\x00\x07\x08\x09\xFF\x0A\x0B\x0C", 16);
        ASSERT_TRUE(lwtest::WriteFile(dir.File("dump.raw"), dump));
    }

    std::string Png(const std::string& src, const std::string& dst, int w = 2, int h = 2) const
    {
        return Word("CreatePngFile", "{\"srcPath\":" + src + ",\"dstPath\":" + dst + ",\"resizeWidth\":" +
                                         std::to_string(w) + ",\"resizeHeight\":" + std::to_string(h) + "}");
    }
    std::string Decode(const std::string& src, const std::string& dst) const
    {
        return Word("DecodeImage", "{\"srcPath\":" + src + ",\"dstPath\":" + dst +
                                       ",\"platenWidth\":100,"
                                       "\"platenHeight\":100}");
    }
    std::string Analyze(const std::string& src) const
    {
        return Word("AnalyzeImage", "{\"srcPath\":" + src + "}");
    }

    static std::vector<std::string> Lines(const std::string& out)
    {
        std::vector<std::string> lines;
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    struct Case
    {
        std::string what;
        std::string word;
        std::string reply; // the reply line, or its beginning when it ends with "*"
    };
    // Runs every case's word through one KNIP and checks each reply line and that the server survived.
    void RunCases(const std::vector<Case>& cases) const
    {
        std::string input;
        for (const Case& c : cases)
            input += c.word;
        ExpectReplies(cases, lwtest::RunProgram(knip, input));
    }
    // Checks each case's reply line in r and that the server survived.
    static void ExpectReplies(const std::vector<Case>& cases, const lwtest::RunResult& r)
    {
        ASSERT_FALSE(r.timedOut) << r.out;
        ASSERT_EQ(0, r.termSignal) << r.out;
        const std::vector<std::string> lines = Lines(r.out);
        ASSERT_EQ(cases.size(), lines.size()) << r.out << r.err;
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const std::string& want = cases[i].reply;
            if (!want.empty() && want.back() == '*')
                EXPECT_EQ(want.substr(0, want.size() - 1), lines[i].substr(0, want.size() - 1))
                    << cases[i].what;
            else
                EXPECT_EQ(want, lines[i]) << cases[i].what;
        }
    }

    // The test folder holds exactly these names besides the module copy: no temporary file is left.
    void ExpectFolder(std::vector<std::string> names) const
    {
        names.push_back("module");
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, lwtest::ListFolder(dir.Path()));
    }

    std::string dump;
};

TEST_F(KnipHostile, SpecialFilesAnswerTheOpenFailureWithoutBlocking)
{
    const std::string pipe = Q("pipe.png");
    ASSERT_TRUE(lwtest::MakeFifo(dir.File("pipe.prn")));
    ASSERT_EQ(0, ::symlink("/dev/zero", dir.File("zero.png").c_str()));
    RunCases({
        {"decode from a pipe", Decode(pipe, Q("o.png")), "17,DecodeImage,*"},
        {"decode a print file from a pipe", Decode(Q("pipe.prn"), Q("o.png")), "17,DecodeImage,*"},
        {"decode to a pipe", Decode(Q("a.png"), pipe), "17,DecodeImage,*"},
        {"analyse a pipe", Analyze(pipe), "17,AnalyzeImage,*"},
        {"profile from a pipe: no profile", Word("AnalyzeIccProfile", "{\"srcPath\":" + pipe + "}"),
         "0,AnalyzeIccProfile"},
        {"dump from a pipe", Png(pipe, Q("o.png")), "17,CreatePngFile"},
        {"PNG to a pipe", Png(Q("dump.raw"), pipe), "17,CreatePngFile"},
        {"transparency of a pipe", Word("AnalyzeTransparentImage", "{\"srcPath\":" + pipe + "}"),
         "17,AnalyzeTransparentImage,1,"},
        {"compare a pipe",
         Word("CompareSameImage", "{\"beforeSrcPath\":" + pipe + ",\"afterSrcPath\":" + Q("dump.raw") + "}"),
         "17,CompareSameImage,1,"},
        {"compare with a pipe",
         Word("CompareSameImage", "{\"beforeSrcPath\":" + Q("dump.raw") + ",\"afterSrcPath\":" + pipe + "}"),
         "17,CompareSameImage,1,"},
        {"a device is no file either", Analyze(Q("zero.png")), "17,AnalyzeImage,*"},
        {"still serving", Analyze(Q("a.png")), "0,AnalyzeImage,4,2,*"},
    });
    struct stat st;
    ASSERT_EQ(0, lstat(dir.File("pipe.png").c_str(), &st));
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "an output never replaces a pipe";
    ExpectFolder({"a.png", "dump.raw", "pipe.png", "pipe.prn", "zero.png"});
}

TEST_F(KnipHostile, OutputsNeverClobberTheirSourceOrAnOlderFile)
{
    const std::string png = lwtest::ReadFile(dir.File("a.png"));
    ASSERT_TRUE(lwtest::WriteFile(dir.File("keep.png"), "older result"));
    ASSERT_EQ(0, ::link(dir.File("dump.raw").c_str(), dir.File("hard.raw").c_str()));
    ASSERT_TRUE(lwtest::WriteFile(dir.File("short.raw"), "tiny"));
    const std::string dotted = "\"" + dir.Path() + "/./";
    RunCases({
        {"PNG over its own dump", Png(Q("dump.raw"), Q("dump.raw")), "5,CreatePngFile"},
        {"PNG over its dump by another name", Png(Q("dump.raw"), dotted + "dump.raw\""), "5,CreatePngFile"},
        {"PNG over a hard link of its dump", Png(Q("dump.raw"), Q("hard.raw")), "5,CreatePngFile"},
        {"decode over its source by another name", Decode(Q("a.png"), dotted + "a.png\""), "5,DecodeImage,*"},
        {"a NUL inside a path", Decode(Q("a.png"), "\"" + dir.File("a.png") + "\\u0000x\""), "5,DecodeImage"},
        {"a failed decode keeps the older file", Decode(Q("none.png"), Q("keep.png")), "17,DecodeImage,*"},
        {"a short dump keeps the older file", Png(Q("short.raw"), Q("keep.png")), "10,CreatePngFile"},
        {"a missing dump keeps the older file", Png(Q("none.raw"), Q("keep.png")), "17,CreatePngFile"},
    });
    EXPECT_EQ(dump, lwtest::ReadFile(dir.File("dump.raw")));
    EXPECT_EQ(png, lwtest::ReadFile(dir.File("a.png")));
    EXPECT_EQ("older result", lwtest::ReadFile(dir.File("keep.png")));
    ExpectFolder({"a.png", "dump.raw", "hard.raw", "keep.png", "pipe.png", "short.raw"});
}

TEST_F(KnipHostile, AFileSizeLimitFailsTheWriteNotTheServer)
{
    // A dump whose PNG cannot stay under the limit (noise does not compress).
    std::string big;
    unsigned state = 1;
    for (int i = 0; i < 256 * 256 * 4; ++i) {
        state = state * 1103515245u + 12345u;
        big += static_cast<char>(state >> 24);
    }
    ASSERT_TRUE(lwtest::WriteFile(dir.File("big.raw"), big));
    ASSERT_TRUE(lwtest::WriteFile(dir.File("keep.png"), "older result"));
    {
        // SIGXFSZ keeps its default action here: KNIP itself must not die of it.
        lwtest::FileSizeLimit limit(64 * 1024, false);
        RunCases({
            {"PNG past the limit", Png(Q("big.raw"), Q("keep.png"), 256, 256), "10,CreatePngFile"},
            {"still serving", Png(Q("dump.raw"), Q("small.png")), "0,CreatePngFile,0,2,2,*"},
        });
    }
    EXPECT_EQ("older result", lwtest::ReadFile(dir.File("keep.png")));
    ExpectFolder({"a.png", "big.raw", "dump.raw", "keep.png", "pipe.png", "small.png"});
}

// A command word past the bound (64 MiB) is not kept: the command it names runs as with a job text that
// cannot be read, the empty text, and answers 5 in its own reply; KNIP reads on. Over-long words of the
// three reply shapes; every command's reply to the empty job text ("Name,,") beside them; a word of
// exactly the bound still runs.
TEST_F(KnipHostile, OverlongWordsAreAnswered5AndTheNextWordRuns)
{
    const std::size_t bound = std::size_t(64) << 20;
    // Each over-long word is its name, "," and this filler: past the bound whatever the name.
    const std::string filler = std::string(bound, 'x') + "\n";
    std::vector<Case> cases = {
        {"CreatePrintFile past the bound", "CreatePrintFile,", "5,CreatePrintFile"},
        {"AnalyzeTransparentImage past the bound", "AnalyzeTransparentImage,",
         "5,AnalyzeTransparentImage,1,"},
        {"AnalyzeImage past the bound", "AnalyzeImage,", "5,AnalyzeImage"},
    };
    for (const char* name :
         {"CreatePrintFile", "CalcInkAmount", "TranslateColor", "CreateWhitePreview", "CreatePanel",
          "DecodeImage", "AnalyzeImage", "AnalyzeIccProfile", "CreatePngFile"})
        cases.push_back({name, std::string(name) + ",,\n", "5," + std::string(name)});
    for (const char* name : {"AnalyzeTransparentImage", "CompareSameImage"})
        cases.push_back({name, std::string(name) + ",,\n", "5," + std::string(name) + ",1,"});
    // A valid job padded with encoded blanks to exactly the bound runs; three bytes more are refused.
    const std::string word = Analyze(Q("a.png"));
    const std::string head = word.substr(0, word.size() - 4); // without the encoded "}" and the line end
    ASSERT_EQ(0u, (bound - head.size()) % 3);
    std::string exact;
    exact.reserve(bound + 3);
    exact = head;
    while (exact.size() + 3 < bound)
        exact += "%20";
    exact += "%7D";
    ASSERT_EQ(bound, exact.size());
    cases.push_back({"a job of exactly the bound", exact + "\n", "0,AnalyzeImage,4,2,*"});
    cases.push_back(
        {"the same job three bytes longer", exact.substr(0, bound - 3) + "%20%7D\n", "5,AnalyzeImage"});
    cases.push_back({"the next word", word, "0,AnalyzeImage,4,2,*"});
    lwtest::ChildProcess child;
    ASSERT_TRUE(child.Start(knip));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        ASSERT_TRUE(child.Write(cases[i].word)) << cases[i].what;
        if (cases[i].word.back() == ',') {
            ASSERT_TRUE(child.Write(filler)) << cases[i].what;
        }
        // An unknown name past the bound gets no reply.
        if (i == 0) {
            ASSERT_TRUE(child.Write("NoSuchCommand,") && child.Write(filler));
        }
        cases[i].word.clear();
    }
    const lwtest::RunResult r = child.Finish();
    ExpectReplies(cases, r);
    EXPECT_EQ(0, r.exitCode);
}

// Print files and project containers whose counts claim up to 4 GiB: a job text or a record name of 4 GiB
// whose bytes past the first few are NUL (sparse files, a few bytes on disk), and tiny files whose counts
// run past their end. Each answers what the format gives for it, reading no more than the field's text:
// KNIP runs under an address-space limit of 1 GiB, far below a field read whole.
TEST_F(KnipHostile, CountsClaimingGibibytesAreAnsweredInBoundedMemory)
{
    using fixtures::Bytes;
    const Bytes thumb = fixtures::ReadFile(dir.File("a.png"));
    const Bytes command = {0x1B, 0x28, 0x52, 0x0A, 0x00, 0x00, 'T', 'H', 'U', 'M',
                           'B',  'N',  'A',  'I',  'L',  9,    9,   9,   9};
    const std::string text = "%7B%7D";
    const uint64_t most = 0xFFFFFFFFu;
    auto cat = [](std::initializer_list<Bytes> parts) {
        Bytes all;
        for (const Bytes& p : parts)
            all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    auto u32 = [](uint32_t v) {
        return Bytes{static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                     static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    };
    auto bytes = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
    // The block whose count B is the largest: its job text runs on for about 4 GiB.
    const Bytes hugeText =
        fixtures::ThumbnailBlock({}, thumb, text, int64_t(most) - int64_t(4 + thumb.size() + text.size()));
    const uint64_t hugeTextEnd = hugeText.size() - text.size() + (most - 4 - thumb.size());
    const Bytes block = fixtures::ThumbnailBlock({}, thumb, text);
    // A file of head's bytes, then tail's at offset at (NUL bytes between, not on disk); size: at least.
    auto sparse = [&](const std::string& name, const Bytes& head, uint64_t at, const Bytes& tail) {
        fixtures::WriteFile(dir.File(name), head);
        const int fd = ::open(dir.File(name).c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(0, ::ftruncate(fd, static_cast<off_t>(at)));
        ASSERT_EQ(static_cast<ssize_t>(tail.size()),
                  ::pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(at)));
        ::close(fd);
    };
    sparse("text.prn", cat({command, hugeText}), command.size() + hugeTextEnd, {});
    sparse("name.knr", cat({block, u32(uint32_t(most)), bytes("a.png")}), block.size() + 4 + most,
           cat({u32(3), bytes("abc")}));
    sparse("text.knr", hugeText, hugeTextEnd, fixtures::KnrRecord("b.bin", bytes("xyz")));
    fixtures::WriteFile(dir.File("long.knr"), cat({block, fixtures::KnrRecord(std::string(8192, 'n'), {1})}));
    fixtures::WriteFile(dir.File("short.knr"), cat({block, u32(uint32_t(most)), bytes("a.png")}));
    fixtures::WriteFile(dir.File("short.prn"), cat({command, hugeText}));
    ASSERT_EQ(0, ::mkdir(dir.File("w").c_str(), 0700));
    auto decode = [&](const std::string& src, const std::string& json) {
        return Word("DecodeImage", "{\"srcPath\":" + Q(src) + ",\"dstPath\":" + Q("o.png") + ",\"tmpPath\":" +
                                       Q("t.png") + ",\"jsonPath\":" + Q(json) + ",\"composeWorkPath\":\"" +
                                       dir.File("w/") + "\",\"platenWidth\":100,\"platenHeight\":100}");
    };
    const std::vector<Case> cases = {
        {"a print file's job text of 4 GiB", decode("text.prn", "1.json"), "0,DecodeImage,1,4,2,*"},
        {"a record name of 4 GiB", decode("name.knr", "2.json"), "0,DecodeImage,2,4,2,*"},
        {"a container's job text of 4 GiB, a record after it", decode("text.knr", "3.json"),
         "0,DecodeImage,2,4,2,*"},
        {"a record name longer than any path", decode("long.knr", "4.json"), "17,DecodeImage,2,*"},
        {"a record name count past the end", decode("short.knr", "5.json"), "17,DecodeImage,2,*"},
        {"a block count past the end", decode("short.prn", "6.json"), "18,DecodeImage,1,*"},
    };
    std::string input;
    for (const Case& c : cases)
        input += c.word;
        // The sanitizers' shadow memory conflicts with an address-space limit: there the replies alone are
        // checked.
#if defined(LW_SANITIZED)
    const std::string limit = "";
#else
    const std::string limit = "ulimit -v 1048576 && ";
#endif
    ExpectReplies(cases, lwtest::RunProgram("/bin/sh", input, {"-c", limit + "exec \"$0\"", knip}));
    for (const char* json : {"1.json", "2.json", "3.json"})
        EXPECT_EQ("{}", lwtest::ReadFile(dir.File(json))) << json;
    EXPECT_EQ("abc", lwtest::ReadFile(dir.File("w/a.png")));
    EXPECT_EQ("xyz", lwtest::ReadFile(dir.File("w/b.bin")));
    EXPECT_EQ((std::vector<std::string>{"a.png", "b.bin"}), lwtest::ListFolder(dir.File("w")));
}

} // namespace
