// Every reader of property-list files given hostile lists, each in a child with a small stack: the
// printer code's reader, the bundle loader's Info.plist reader and the I/O plug-in's printer list.
#include "IOHandlerForRIP.h"
#include "KnppTestSupport.h"
#include "OSDepended.h"
#include "PlistNode.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A bundle's Info.plist naming executable "B", with a further key holding arrays nested so many deep,
// after the prefix (a DOCTYPE, say); other adds more items to the dictionary.
std::string InfoPlist(int arrays, const std::string& prefix = std::string(),
                      const std::string& other = std::string())
{
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + prefix + "<plist version=\"1.0\"><dict>";
    xml += "<key>CFBundleExecutable</key><string>B</string>" + other + "<key>Deep</key>";
    xml.reserve(xml.size() + std::size_t(arrays) * 15 + 32);
    for (int i = 0; i < arrays; ++i)
        xml += "<array>";
    for (int i = 0; i < arrays; ++i)
        xml += "</array>";
    return xml + "</dict></plist>\n";
}

std::string Repeated(const std::string& text, int count)
{
    std::string out;
    out.reserve(text.size() * std::size_t(count));
    for (int i = 0; i < count; ++i)
        out += text;
    return out;
}

// A DOCTYPE whose internal subset holds end tags, which the parser passes over.
std::string SubsetOfEndTags(int count)
{
    return "<!DOCTYPE plist [\n" + Repeated("</a>", count) + "\n]>\n";
}

// Runs read in a child whose stack may not grow past 1 MB: its exit code (1 when read is true, 0
// when false), or -1 when it did not exit normally.
int InSmallStack(const std::function<bool()>& read)
{
    const pid_t child = fork();
    if (child == 0) {
        rlimit limit{1u << 20, 1u << 20};
        setrlimit(RLIMIT_STACK, &limit);
        _exit(read() ? 1 : 0);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

TEST(PlistReaders, HostileListsAreUnreadableAndNothingCrashes)
{
    lwtest::TempDir dir;
    const std::string module = lwtest::CopyModuleDir(LW_MODULE_DIR, dir.File("module"), {"WIO"});
    const std::string bundle = dir.File("B.plugin");
    ASSERT_EQ(mkdir(bundle.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((bundle + "/Contents").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((bundle + "/Contents/MacOS").c_str(), 0700), 0);
    ASSERT_TRUE(lwtest::WriteFile(bundle + "/Contents/MacOS/B", "not run"));
    const std::string plist = dir.File("list.plist");
    const std::string info = bundle + "/Contents/Info.plist";
    const std::string printerList = module + "SupportPrinterList.xml";

    struct Case
    {
        const char* what;
        std::string text;
        bool readable;       // the printer code's reader gives a tree
        bool bundleReadable; // the bundle loader finds its executable
    };
    const Case cases[] = {
        {"end tags in a DOCTYPE subset", InfoPlist(100000, SubsetOfEndTags(200000)), false, false},
        {"a quoted end of a processing instruction",
         InfoPlist(100000, "<?x \"?>" + Repeated("</a>", 200000) + "\" ?>\n"), false, false},
        {"a DOCTYPE subset of a bearable list", InfoPlist(4, SubsetOfEndTags(10)), true, true},
        {"64 elements deep", InfoPlist(62), true, true},
        {"65 elements deep", InfoPlist(63), false, false},
        {"a NUL in a key", InfoPlist(2, "", std::string("<key>Ot\0her</key><integer>1</integer>", 37)), true,
         true},
        {"a NUL in a string", InfoPlist(2, "", std::string("<key>Other</key><string>a\0b</string>", 36)),
         true, false},
        {"a deep binary list", knpptest::DeepBinaryList(100000), false, false},
    };
    for (const Case& c : cases) {
        for (const std::string& path : {plist, info, printerList})
            ASSERT_TRUE(lwtest::WriteFile(path, c.text)) << c.what;
        EXPECT_EQ(InSmallStack([&] { return static_cast<bool>(QXMosa::PlistNode::ReadFile(plist)); }),
                  c.readable ? 1 : 0)
            << c.what;
        EXPECT_EQ(InSmallStack([&] {
                      std::string executable;
                      return QXMosa::BundleExecutablePath(bundle, executable) &&
                             executable == bundle + "/Contents/MacOS/B";
                  }),
                  c.bundleReadable ? 1 : 0)
            << c.what;
        // The plug-in reads its settings from the list when a channel is set up.
        EXPECT_EQ(InSmallStack([&] {
                      IOHandler handler(QXMosa::PlistNode::NewData("unix:/nowhere", 13), nullptr, nullptr,
                                        (module + "WIO/WIOP.plugin").c_str(), 1);
                      return false;
                  }),
                  0)
            << c.what;
    }
}
