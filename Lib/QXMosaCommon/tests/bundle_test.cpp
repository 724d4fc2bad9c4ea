// Bundle loading over dlopen and the platform helpers.
#include "OSDepended.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>

namespace {

// Tests loading a plug-in bundle, looking up its functions and releasing it, then the helpers for
// unique ids, folders and file names. The bundle cases work on the ready-made test bundle or on
// folders that MakeBundle assembles around a copy of its executable. A handle comes from
// GetLibraryHandleforName, serves any number of lookups and ends with FinalaizeLibrary. The
// refusal cases mostly carry a loadable executable, so that the fault under test lies elsewhere in
// the bundle.
const char* kExec = "/Contents/MacOS/LWTestExec";

// The name goes in unescaped and with its full length, so a test can place path parts or a zero
// byte in it.
std::string Plist(const std::string& executable)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>CFBundleExecutable</key><string>" +
           executable + "</string></dict></plist>\n";
}

// Builds a bundle folder from the test bundle's executable with the given Info.plist text
// (empty: none) and executable file name.
std::string MakeBundle(const lwtest::TempDir& dir, const std::string& name, const std::string& plist,
                       const std::string& exeName, bool validExecutable = true)
{
    const std::string root = dir.File(name);
    std::filesystem::create_directories(root + "/Contents/MacOS");
    if (!plist.empty())
        lwtest::WriteFile(root + "/Contents/Info.plist", plist);
    const std::string exe = root + "/Contents/MacOS/" + exeName;
    if (validExecutable)
        lwtest::CopyTree(std::string(LW_TEST_BUNDLE) + kExec, exe);
    else
        lwtest::WriteFile(exe, "not an executable");
    return root;
}

using IntFn = int (*)();

} // namespace

TEST(Bundle, LoadsTheBuiltBundleAndResolvesExports)
{
    void* handle = GetLibraryHandleforName(LW_TEST_BUNDLE);
    ASSERT_NE(nullptr, handle);
    void* answer = GetFunctionPointerForName(handle, "LWTest_Answer");
    ASSERT_NE(nullptr, answer);
    // Looking up the same name again must give the same address.
    EXPECT_EQ(answer, GetFunctionPointerForName(handle, "LWTest_Answer"));
    EXPECT_EQ(42, reinterpret_cast<IntFn>(answer)());
    EXPECT_EQ(nullptr, GetFunctionPointerForName(handle, "LWTest_Missing"));
    EXPECT_EQ(nullptr, GetFunctionPointerForName(handle, nullptr));
    EXPECT_EQ(nullptr, GetFunctionPointerForName(nullptr, "LWTest_Answer"));
    auto count = reinterpret_cast<IntFn>(GetFunctionPointerForName(handle, "LWTest_CountCalls"));
    ASSERT_NE(nullptr, count);
    // The counter lives in the loaded executable, so these two calls leave it at 2.
    EXPECT_EQ(1, count());
    EXPECT_EQ(2, count());
    FinalaizeLibrary(handle);

    // Loading again after release starts from a fresh executable.
    handle = GetLibraryHandleforName((std::string(LW_TEST_BUNDLE) + "/").c_str());
    // The path was given with a trailing slash, a spelling that must load too.
    ASSERT_NE(nullptr, handle);
    // Looked up anew, since the earlier pointer belongs to the released library.
    count = reinterpret_cast<IntFn>(GetFunctionPointerForName(handle, "LWTest_CountCalls"));
    ASSERT_NE(nullptr, count);
    // An executable that had stayed loaded would answer 3 here.
    EXPECT_EQ(1, count());
    FinalaizeLibrary(handle);
    // Releasing a null handle must be harmless.
    FinalaizeLibrary(nullptr);
}

TEST(Bundle, RefusesWhatIsNotALoadableBundle)
{
    lwtest::TempDir dir;
    // Without Info.plist the executable is named like the folder without its extension.
    const std::string byName = MakeBundle(dir, "Named.plugin", "", "Named");
    void* handle = GetLibraryHandleforName(byName.c_str());
    // Shows that the fallback name works, so the refusals below are not due to the way MakeBundle
    // builds its folders.
    ASSERT_NE(nullptr, handle);
    EXPECT_NE(nullptr, GetFunctionPointerForName(handle, "LWTest_Answer"));
    FinalaizeLibrary(handle);

    std::filesystem::create_directories(dir.File("plain/sub"));
    lwtest::WriteFile(dir.File("file.plugin"), "x");
    // The target of the Escape case: from Escape.plugin/Contents/MacOS, three steps up lead to the
    // temporary folder, where this file lies.
    lwtest::WriteFile(dir.File("outside"), "x");
    // In the Nul case a loadable file named "Nul" exists, so a name cut at its zero byte would
    // load. BadPlist and Array hold an executable named like their folder, so falling back to the
    // folder name would load them: an Info.plist that is present but unusable must not count as
    // absent.
    const std::string refused[] = {
        dir.File("plain"),
        dir.File("missing.plugin"),
        dir.File("file.plugin"),
        MakeBundle(dir, "NotElf.plugin", Plist("X"), "X", false),
        MakeBundle(dir, "Absent.plugin", Plist("Absent"), "Other"),
        MakeBundle(dir, "Escape.plugin", Plist("../../../outside"), "Y"),
        MakeBundle(dir, "Dots.plugin", Plist(".."), "Z"),
        MakeBundle(dir, "Nul.plugin", Plist(std::string("Nul\0Other", 9)), "Nul"),
        MakeBundle(dir, "BadPlist.plugin", "<plist><dict><key>", "BadPlist"),
        MakeBundle(dir, "Array.plugin", "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>",
                   "Array"),
        std::string(),
    };
    for (const std::string& path : refused)
        EXPECT_EQ(nullptr, GetLibraryHandleforName(path.c_str())) << path;
    EXPECT_EQ(nullptr, GetLibraryHandleforName(nullptr));
}

// The executable is opened again at the first lookup: what lies there then is checked again, so a
// named pipe put in its place resolves nothing instead of holding the loader for good.
TEST(Bundle, ExecutableReplacedBeforeTheFirstLookupIsCheckedAgain)
{
    lwtest::TempDir dir;
    const std::string root = MakeBundle(dir, "Swapped.plugin", Plist("Swapped"), "Swapped");
    const std::string exe = root + "/Contents/MacOS/Swapped";
    void* handle = GetLibraryHandleforName(root.c_str());
    ASSERT_NE(nullptr, handle);
    // The path has to be free before a pipe can be made there; the handle stays in use all the
    // while.
    ASSERT_EQ(0, std::remove(exe.c_str()));
    ASSERT_TRUE(lwtest::MakeFifo(exe));
    // Opening a pipe for plain reading waits for a writer, so a loader without the second check
    // would hang on this line.
    EXPECT_EQ(nullptr, GetFunctionPointerForName(handle, "LWTest_Answer"));
    // Put back, it loads at the next lookup.
    ASSERT_EQ(0, std::remove(exe.c_str()));
    ASSERT_TRUE(lwtest::CopyTree(std::string(LW_TEST_BUNDLE) + kExec, exe));
    // The same handle is used, so a failed lookup must not be remembered.
    EXPECT_NE(nullptr, GetFunctionPointerForName(handle, "LWTest_Answer"));
    FinalaizeLibrary(handle);
}

TEST(PlatformHelpers, UuidTemporaryFolderDirectoriesAndNames)
{
    char* a = nullptr;
    char* b = nullptr;
    ASSERT_EQ(0, GetUUID(&a));
    ASSERT_EQ(0, GetUUID(&b));
    // Accepts 36 characters in groups of 8, 4, 4, 4 and 12, which puts the hyphens at 8, 13, 18
    // and 23. Lower-case hex digits are refused.
    auto form = [](const std::string& text) {
        if (text.size() != 36)
            return false;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
            if (hyphen ? text[i] != '-' : std::string("0123456789ABCDEF").find(text[i]) == std::string::npos)
                return false;
        }
        return true;
    };
    EXPECT_TRUE(form(a)) << a;
    EXPECT_TRUE(form(b)) << b;
    EXPECT_STRNE(a, b);
    // The helpers return memory that the caller releases with free.
    std::free(a);
    std::free(b);

    char* tmp = nullptr;
    ASSERT_EQ(0, GetTemporaryFolderPath(&tmp));
    // The folder path must end in a slash, so a file name can be appended directly.
    EXPECT_EQ('/', tmp[std::strlen(tmp) - 1]);
    EXPECT_TRUE(std::filesystem::is_directory(tmp));
    std::free(tmp);

    lwtest::TempDir dir;
    const std::string deep = dir.File("x/y/z");
    // None of x, x/y and x/y/z exists yet, so the parents must be created as well.
    EXPECT_TRUE(MakeDirectory(deep.c_str()));
    EXPECT_TRUE(std::filesystem::is_directory(deep));
    // A directory that already exists counts as success, while a regular file at the path, tested
    // below, does not.
    EXPECT_TRUE(MakeDirectory(deep.c_str()));
    lwtest::WriteFile(dir.File("file"), "x");
    EXPECT_FALSE(MakeDirectory(dir.File("file").c_str()));
    EXPECT_FALSE(MakeDirectory(nullptr));

    EXPECT_STREQ("QXRN_KG00.plugin", GetHtmLibraryFileName());
    EXPECT_STREQ("QXRN_MODULE_MACUB.ini", GetHtmInitializeFileName());
}
