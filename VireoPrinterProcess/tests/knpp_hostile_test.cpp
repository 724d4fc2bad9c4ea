// KNPP given hostile files and input: special files, deeply nested property lists, long printer
// names, command words too long to be commands. The server answers and keeps serving.
#include "KnppTestSupport.h"
#include "PlistNode.h"
#include "SearchPrinter.h"

#include <gtest/gtest.h>

namespace {

using knpptest::Installation;

std::string NestedPlist(int arrays, const std::string& prolog = std::string())
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + prolog + "<plist version=\"1.0\">\n";
    xml.reserve(xml.size() + std::size_t(arrays) * 15 + 32);
    for (int i = 0; i < arrays; ++i)
        xml += "<array>";
    for (int i = 0; i < arrays; ++i)
        xml += "</array>";
    return xml + "\n</plist>\n";
}

TEST(KnppHostile, LongPrinterNameHidesOnlyItsOwnEntry)
{
    Installation install;
    const std::string longName(1100, 'L');
    knpptest::VirtualPrinter& first = install.AddPrinter("first", "name=" + longName + "\n");
    knpptest::VirtualPrinter& second = install.AddPrinter("second", "name=Beta\n");
    ASSERT_TRUE(first.Started() && second.Started());
    install.WriteList({{"P1", first.Address()}, {"P2", second.Address()}});

    const lwtest::RunResult run = install.Knpp("GetPrinterList\n");
    EXPECT_EQ(run.out, "1,P2:Beta,Beta,Beta");
    EXPECT_EQ(run.exitCode, 0);
    QXMosa::UserDefaults knppDefaults("KNPP");
    QXMosa::PlistNode address;
    EXPECT_TRUE(QXMosa::PrinterAddress("P2:Beta", address, install.ModuleDir(), knppDefaults))
        << "the cache walk goes past the long entry too";
}

TEST(KnppHostile, SpecialAndDeeplyNestedFilesCountAsUnreadable)
{
    Installation install;
    knpptest::VirtualPrinter& printer = install.AddPrinter("p", "name=Solo\n");
    ASSERT_TRUE(printer.Started());
    const std::string list = install.ModuleDir() + "SupportPrinterList.xml";
    const std::string defaults = install.Folder("config") + "/KNPP.plist";
    struct Case
    {
        const char* what;
        bool listIsPipe;      // SupportPrinterList.xml is a named pipe
        bool listTooDeep;     // SupportPrinterList.xml is 200,000 nested arrays
        bool defaultsIsPipe;  // the user-defaults file is a named pipe
        bool defaultsTooDeep; // the user-defaults file is 200,000 nested arrays
        const char* out;
    } cases[] = {
        {"list is a pipe", true, false, false, false, "0"},
        {"list nested too deep", false, true, false, false, "0"},
        {"defaults are a pipe", false, false, true, false, "1,USB1:Solo,Solo,Solo"},
        {"defaults nested too deep", false, false, false, true, "1,USB1:Solo,Solo,Solo"},
    };
    for (const Case& c : cases) {
        std::remove(list.c_str());
        std::remove(defaults.c_str());
        if (c.listIsPipe) {
            ASSERT_TRUE(lwtest::MakeFifo(list));
        } else if (c.listTooDeep) {
            ASSERT_TRUE(lwtest::WriteFile(list, NestedPlist(200000)));
        } else {
            install.WriteList({{"USB1", printer.Address()}});
        }
        if (c.defaultsIsPipe) {
            ASSERT_TRUE(lwtest::MakeFifo(defaults));
        } else if (c.defaultsTooDeep) {
            ASSERT_TRUE(lwtest::WriteFile(defaults, NestedPlist(200000)));
        }
        // The second word shows the server still serving after the first.
        const lwtest::RunResult run = install.Knpp("GetPrinterList\nGetPrinterList\n");
        EXPECT_FALSE(run.timedOut) << c.what;
        EXPECT_EQ(run.termSignal, 0) << c.what;
        EXPECT_EQ(run.out, std::string(c.out) + c.out) << c.what;
        EXPECT_EQ(run.exitCode, 0) << c.what;
    }
}

TEST(KnppHostile, PrinterListsPastTheNestingGuardAreUnreadable)
{
    Installation install;
    knpptest::VirtualPrinter& printer = install.AddPrinter("p", "name=Solo\n");
    ASSERT_TRUE(printer.Started());
    install.WriteList({{"USB1", printer.Address()}});
    // Found once while the list is sound, so the status asks go on to the plug-in's channel.
    ASSERT_EQ(install.Knpp("GetPrinterList\n").out, "1,USB1:Solo,Solo,Solo");
    std::string endTags = "<!DOCTYPE plist [\n";
    for (int i = 0; i < 300000; ++i)
        endTags += "</a>";
    endTags += "\n]>\n";
    const struct
    {
        const char* what;
        std::string list;
    } cases[] = {
        {"end tags in a DOCTYPE subset", NestedPlist(200000, endTags)},
        {"a deep binary list", knpptest::DeepBinaryList(140000)},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(lwtest::WriteFile(install.ModuleDir() + "SupportPrinterList.xml", c.list));
        const lwtest::RunResult run = install.Knpp("GetPrinterStatus,USB1:Solo\nGetPrinterList\n");
        EXPECT_FALSE(run.timedOut) << c.what;
        EXPECT_EQ(run.termSignal, 0) << c.what;
        EXPECT_EQ(run.exitCode, 0) << c.what;
        // An unreadable list counts as missing: no printers.
        EXPECT_EQ(run.out.substr(run.out.size() < 1 ? 0 : run.out.size() - 1), "0")
            << c.what << ": " << run.out;
    }
}

// A command word past the bound (64 MiB) is not kept: a command answers it "5", as a word it cannot read,
// and KNPP reads on; an unknown name gets no reply.
TEST(KnppHostile, OverlongWordIsAnswered5AndTheNextWordRuns)
{
    Installation install;
    knpptest::VirtualPrinter& printer = install.AddPrinter("p", "name=Solo\n");
    ASSERT_TRUE(printer.Started());
    install.WriteList({{"USB1", printer.Address()}});
    // Each over-long word is its name, "," and this filler: past the bound whatever the name.
    const std::string filler = std::string(std::size_t(64) << 20, 'x') + "\n";
    lwtest::ChildProcess knpp;
    ASSERT_TRUE(knpp.Start(install.ModuleDir() + "KNPP"));
    std::string expected;
    // A command whose short word answers "5", and the two whose short words do not.
    for (const char* name : {"SendPrintfile", "GetPrinterList", "GetPrinterStatus"}) {
        ASSERT_TRUE(knpp.Write(name + std::string(",")) && knpp.Write(filler)) << name;
        expected += "5";
    }
    ASSERT_TRUE(knpp.Write("GetPrinterList\n"));
    expected += "1,USB1:Solo,Solo,Solo";
    // The last word, an unknown name, gets no reply and sets exit status 5.
    ASSERT_TRUE(knpp.Write("NoSuchCommand,") && knpp.Write(filler));
    const lwtest::RunResult run = knpp.Finish();
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(run.exitCode, 5);
}

} // namespace
