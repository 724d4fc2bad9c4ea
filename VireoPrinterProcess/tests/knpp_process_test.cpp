// KNPP run from a copy of the module directory, spoken to over standard input and output, with
// virtual printers behind the stand-in I/O plug-in.
#include "KnppTestSupport.h"
#include "PlistNode.h"
#include "SearchPrinter.h"

#include <gtest/gtest.h>

namespace {

using knpptest::Installation;
using knpptest::Port;

std::string AddressText(const QXMosa::PlistNode& address)
{
    std::vector<unsigned char> bytes;
    address.GetData(bytes);
    return std::string(bytes.begin(), bytes.end());
}

TEST(KnppProcess, PrinterListNamesEveryAnsweringPrinter)
{
    Installation install;
    knpptest::VirtualPrinter& alpha = install.AddPrinter("alpha", "name=Alpha\n");
    knpptest::VirtualPrinter& beta = install.AddPrinter("beta", "name=Beta, Lab\\nRoom:2\n", true);
    ASSERT_TRUE(alpha.Started() && beta.Started());
    ASSERT_EQ(beta.Address().compare(0, 14, "tcp:127.0.0.1:"), 0);
    // Ports without a printer, and hosts other than this one, are never listed.
    install.WriteList({{"LOCAL1", alpha.Address()},
                       {"GHOST", "unix:" + install.Folder("ghost") + "/none.sock"},
                       {"REMOTE", "tcp:192.0.2.1:9100"},
                       {"LOCAL2", beta.Address()}});

    lwtest::RunResult run = install.Knpp("GetPrinterList\n");
    EXPECT_EQ(run.exitCode, 0);
    // Commas and line ends in names become "_", so the fields stay where the reader expects them.
    EXPECT_EQ(run.out,
              "2,LOCAL1:Alpha,Alpha,Alpha,LOCAL2:Beta_ Lab_Room:2,Beta_ Lab_Room:2,Beta_ Lab_Room:2");

    // The list is cached in KNPP's user defaults and maps each id to its printer's address.
    QXMosa::UserDefaults knppDefaults("KNPP");
    QXMosa::PlistNode cache = knppDefaults.Get(QXMosa::kPrinterCacheKey);
    ASSERT_EQ(cache.Count(), 2u);
    QXMosa::PlistNode address;
    ASSERT_TRUE(
        QXMosa::PrinterAddress("LOCAL2:Beta_ Lab_Room:2", address, install.ModuleDir(), knppDefaults));
    EXPECT_EQ(AddressText(address), beta.Address());
    EXPECT_FALSE(QXMosa::PrinterAddress("local1:Alpha", address, install.ModuleDir(), knppDefaults));

    // The cached address holds until the next listing, even when the ports change.
    install.WriteList({{"LOCAL1", beta.Address()}, {"LOCAL2", alpha.Address()}});
    ASSERT_TRUE(QXMosa::PrinterAddress("LOCAL1:Alpha", address, install.ModuleDir(), knppDefaults));
    EXPECT_EQ(AddressText(address), alpha.Address());
    // A printer missing from the cache is found live, without touching the cache.
    ASSERT_TRUE(
        QXMosa::PrinterAddress("LOCAL1:Beta_ Lab_Room:2", address, install.ModuleDir(), knppDefaults));
    EXPECT_EQ(AddressText(address), beta.Address());
    EXPECT_EQ(knppDefaults.Get(QXMosa::kPrinterCacheKey).Count(), 2u);

    run = install.Knpp("GetPrinterList");
    EXPECT_EQ(run.out,
              "2,LOCAL1:Beta_ Lab_Room:2,Beta_ Lab_Room:2,Beta_ Lab_Room:2,LOCAL2:Alpha,Alpha,Alpha");
    ASSERT_TRUE(
        QXMosa::PrinterAddress("LOCAL1:Beta_ Lab_Room:2", address, install.ModuleDir(), knppDefaults));
    EXPECT_EQ(AddressText(address), beta.Address());
}

TEST(KnppProcess, TheShippedPrinterListFindsPrintersOnSocketsInTheModuleFolder)
{
    // The list the build ships beside KNPP: its ports are sockets inside the module folder, so two
    // module folders on one machine never reach each other's printers.
    Installation install;
    ASSERT_TRUE(lwtest::CopyTree(LW_MODULE_DIR "SupportPrinterList.xml",
                                 install.ModuleDir() + "SupportPrinterList.xml"));
    EXPECT_EQ(install.Knpp("GetPrinterList").out, "0");
    const std::string records = install.Folder("records");
    lwtest::WriteFile(records + "/state", "name=Shipped One\n");
    lwtest::ChildProcess printer;
    ASSERT_TRUE(printer.Start(
        LW_VIRTUAL_PRINTER, {"--listen", "unix:" + install.ModuleDir() + "printer1.sock", "--dir", records}));
    ASSERT_TRUE(printer.WaitForOutput("\n")) << printer.Output();
    EXPECT_EQ(install.Knpp("GetPrinterList").out, "1,LOCAL1:Shipped One,Shipped One,Shipped One");
    // A second module folder with the same list sees no printer.
    Installation other;
    ASSERT_TRUE(lwtest::CopyTree(LW_MODULE_DIR "SupportPrinterList.xml",
                                 other.ModuleDir() + "SupportPrinterList.xml"));
    EXPECT_EQ(other.Knpp("GetPrinterList").out, "0");
    printer.Signal(SIGTERM);
}

TEST(KnppProcess, WordsTokensAndReplies)
{
    Installation install;
    knpptest::VirtualPrinter& printer = install.AddPrinter("p", "name=Solo\n");
    ASSERT_TRUE(printer.Started());
    install.WriteList({{"USB1", printer.Address()}});
    struct Case
    {
        const char* what;
        const char* input;
        const char* out;
        int exitCode;
    } cases[] = {
        {"no input", "", "", 0},
        {"one word without line end", "GetPrinterList", "1,USB1:Solo,Solo,Solo", 0},
        {"arguments are ignored", "GetPrinterList,x,%2C,", "1,USB1:Solo,Solo,Solo", 0},
        {"two words on one line", "GetPrinterList \t GetPrinterList\r\n",
         "1,USB1:Solo,Solo,Solo1,USB1:Solo,Solo,Solo", 0},
        {"escaped name", "Get%50rinterList", "1,USB1:Solo,Solo,Solo", 0},
        {"unknown command last", "GetPrinterList\ngetprinterlist\n", "1,USB1:Solo,Solo,Solo", 5},
        {"empty command name", ",GetPrinterList", "", 5},
        {"blank splits a command", "Get PrinterList", "", 5},
        {"known after unknown", "Nothing GetPrinterList", "1,USB1:Solo,Solo,Solo", 0},
    };
    for (const Case& c : cases) {
        lwtest::RunResult run = install.Knpp(c.input);
        EXPECT_EQ(run.out, c.out) << c.what;
        EXPECT_EQ(run.exitCode, c.exitCode) << c.what;
        EXPECT_EQ(run.err, "") << c.what;
    }
}

TEST(KnppProcess, NoPrinterListFileOrNoPrinters)
{
    Installation install;
    lwtest::RunResult run = install.Knpp("GetPrinterList\n");
    EXPECT_EQ(run.out, "0");
    EXPECT_EQ(run.exitCode, 0);

    // A list whose ports all stay silent: an empty list, cached as such.
    install.WriteList({{"GHOST", "unix:" + install.Folder("ghost") + "/none.sock"}});
    run = install.Knpp("GetPrinterList\n");
    EXPECT_EQ(run.out, "0");
    EXPECT_EQ(QXMosa::UserDefaults("KNPP").Get(QXMosa::kPrinterCacheKey).Count(), 0u);
    EXPECT_TRUE(QXMosa::UserDefaults("KNPP").Get(QXMosa::kPrinterCacheKey).IsArray());

    // A file that is no property list counts as missing: the cache stays.
    lwtest::WriteFile(install.ModuleDir() + "SupportPrinterList.xml", "not a list");
    run = install.Knpp("GetPrinterList\n");
    EXPECT_EQ(run.out, "0");
    EXPECT_TRUE(QXMosa::UserDefaults("KNPP").Get(QXMosa::kPrinterCacheKey).IsArray());
}

} // namespace
