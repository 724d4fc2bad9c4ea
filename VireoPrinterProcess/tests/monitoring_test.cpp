// "PrinterMonitoring" through the stand-in monitoring library laid out at the path KNPP expects,
// backed by a virtual printer.
#include "KnppTestSupport.h"
#include "URLEncoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <unistd.h>

namespace {

using knpptest::Installation;

const char* const kSdk = "Korvane Software/Korvane UnitBridge/Korvane UnitBridge.app/Contents/Resources/sdk";

class Monitoring : public ::testing::Test
{
protected:
    // base: <tree>/x/y/z/, three levels below the tree that holds the library.
    void Lay(const char* variant)
    {
        tree = install.Folder("tree");
        base = tree + "/x/y/z/";
        sdk = tree + "/" + kSdk;
        std::filesystem::create_directories(base);
        std::filesystem::create_directories(sdk);
        ASSERT_TRUE(lwtest::CopyTree(std::string(LW_ZDR_STANDIN_DIR) + variant + "/ZDR_MIL.dylib",
                                     sdk + "/ZDR_MIL.dylib"));
        printer = &install.AddPrinter("vp", "name=VP\n");
        ASSERT_TRUE(printer->Started());
        lwtest::WriteFile(sdk + "/printers", "VP=" + printer->Address() + "\n");
    }
    std::string Word(const std::string& folder, const std::string& name, const std::string& flag)
    {
        return "PrinterMonitoring," + URLEncoder::encode(folder) + "," + name + "," + flag;
    }
    std::string Calls()
    {
        const std::string log = lwtest::ReadFile(sdk + "/calls.log");
        std::remove((sdk + "/calls.log").c_str());
        return log;
    }

    Installation install;
    knpptest::VirtualPrinter* printer = nullptr;
    std::string tree, base, sdk;
};

TEST_F(Monitoring, StartStopAndRefusals)
{
    Lay("full");
    struct Case
    {
        const char* what;
        std::string word, reply, calls, requests;
    } cases[] = {
        {"start", Word(base, "VP", "1"), "0", "open VP 3 0\nstart 0 0\nclose 0 0\nunloaded\n", "M 1\n"},
        {"2 starts", Word(base, "VP", "2"), "0", "open VP 3 0\nstart 0 0\nclose 0 0\nunloaded\n", "M 1\n"},
        {"-1 starts", Word(base, "VP", "-1"), "0", "open VP 3 0\nstart 0 0\nclose 0 0\nunloaded\n", "M 1\n"},
        {"0 stops", Word(base, "VP", "0"), "0", "open VP 3 0\nstop 0 0\nclose 0 0\nunloaded\n", "M 0\n"},
        {"non-numeric stops", Word(base, "VP", "on"), "0", "open VP 3 0\nstop 0 0\nclose 0 0\nunloaded\n",
         "M 0\n"},
        {"unknown printer: no close", Word(base, "Nobody", "1"), "10", "open Nobody 3 -1\nunloaded\n", ""},
        {"no final slash: not found", Word(base.substr(0, base.size() - 1), "VP", "1"), "29", "", ""},
        {"too few tokens", "PrinterMonitoring," + URLEncoder::encode(base) + ",VP", "5", "", ""},
    };
    for (const Case& c : cases) {
        const std::size_t before = printer->Requests().size();
        lwtest::RunResult run = install.Knpp(c.word);
        EXPECT_EQ(run.out, c.reply) << c.what;
        EXPECT_EQ(Calls(), c.calls) << c.what;
        EXPECT_EQ(printer->Requests().substr(before), c.requests) << c.what;
    }
    // A printer that refuses: the handle is still closed.
    printer->SetState("name=VP\nmonitor=refuse\n");
    EXPECT_EQ(install.Knpp(Word(base, "VP", "1")).out, "10");
    EXPECT_EQ(Calls(), "open VP 3 0\nstart 0 1\nclose 0 0\nunloaded\n");
    EXPECT_EQ(install.Knpp(Word(base, "VP", "0")).out, "10");
    EXPECT_EQ(Calls(), "open VP 3 0\nstop 0 1\nclose 0 0\nunloaded\n");
}

TEST_F(Monitoring, LibraryIsUnloadedBeforeTheReply)
{
    Lay("full");
    lwtest::ChildProcess knpp;
    ASSERT_TRUE(knpp.Start(install.ModuleDir() + "KNPP"));
    ASSERT_TRUE(knpp.Write(Word(base, "VP", "1") + "\n"));
    ASSERT_TRUE(knpp.WaitForOutput("0"));
    // KNPP is still running, waiting for its next word.
    EXPECT_EQ(lwtest::ReadFile(sdk + "/calls.log"), "open VP 3 0\nstart 0 0\nclose 0 0\nunloaded\n");
    EXPECT_EQ(knpp.Finish().exitCode, 0);
}

// The library's call log is opened as KNPP opens its own files: a named pipe in its place takes no line
// and holds up no call (KNPP answers), and a link there is not written through.
TEST_F(Monitoring, ANamedPipeOrLinkAtTheCallLogHoldsUpNoCall)
{
    Lay("full");
    const std::string log = sdk + "/calls.log";
    const std::string elsewhere = install.Folder("side") + "/elsewhere.log";
    ASSERT_TRUE(lwtest::WriteFile(elsewhere, ""));
    ASSERT_TRUE(lwtest::MakeFifo(log));
    lwtest::RunResult run = install.Knpp(Word(base, "VP", "1"));
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.out, "0");
    ASSERT_EQ(0, std::remove(log.c_str()));
    ASSERT_EQ(0, ::symlink(elsewhere.c_str(), log.c_str()));
    EXPECT_EQ(install.Knpp(Word(base, "VP", "0")).out, "0");
    EXPECT_EQ(lwtest::ReadFile(elsewhere), "");
    EXPECT_EQ(printer->Requests(), "M 1\nM 0\n");
}

TEST_F(Monitoring, MissingLibraryOrFunction)
{
    Lay("nostop");
    // One of the four functions missing: 29 before any call, start and stop alike.
    EXPECT_EQ(install.Knpp(Word(base, "VP", "1")).out, "29");
    EXPECT_EQ(install.Knpp(Word(base, "VP", "0")).out, "29");
    EXPECT_EQ(Calls(), "unloaded\nunloaded\n");
    std::remove((sdk + "/ZDR_MIL.dylib").c_str());
    EXPECT_EQ(install.Knpp(Word(base, "VP", "1")).out, "29");
    EXPECT_EQ(printer->Requests(), "");
}

// Whatever lies at the library's path in place of a library answers 29 at once, and KNPP goes on
// serving: a named pipe (which the loader's own open would wait on for good), a link to a device, a
// folder, an empty file and a large sparse file.
TEST_F(Monitoring, NoLibraryAtThePathAnswers29AtOnce)
{
    Lay("full");
    const std::string library = sdk + "/ZDR_MIL.dylib";
    const struct
    {
        const char* what;
        std::function<bool()> lay;
    } cases[] = {
        {"named pipe", [&] { return lwtest::MakeFifo(library); }},
        {"link to /dev/zero", [&] { return ::symlink("/dev/zero", library.c_str()) == 0; }},
        {"folder", [&] { return std::filesystem::create_directory(library); }},
        {"empty file", [&] { return lwtest::WriteFile(library, ""); }},
        {"64 GiB sparse file",
         [&] {
             const int fd = ::open(library.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
             const bool sized = fd >= 0 && ::ftruncate(fd, off_t(64) << 30) == 0;
             if (fd >= 0)
                 ::close(fd);
             return sized;
         }},
    };
    for (const auto& c : cases) {
        std::filesystem::remove_all(library);
        ASSERT_TRUE(c.lay()) << c.what;
        const std::size_t before = printer->Requests().size();
        const lwtest::RunResult run =
            install.Knpp(Word(base, "VP", "1") + "\n" + Word(base, "VP", "0") + "\n");
        EXPECT_FALSE(run.timedOut) << c.what;
        EXPECT_EQ(run.out, "2929") << c.what;
        EXPECT_EQ(run.exitCode, 0) << c.what;
        EXPECT_EQ(printer->Requests().substr(before), "") << c.what;
    }
}

} // namespace
