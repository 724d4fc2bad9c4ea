// The bundle end to end with the library doubles: whole jobs through the exports, identical output
// for every worker count and band split, and injected failures.
#include "BundleRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <dlfcn.h>

namespace {

// Drives one whole job on a fresh instance in the order the exports need: create, page begin,
// bands, end. It returns the first non-zero code at once, so a failed step leaves the later ones
// undone and a test can compare against 0.
int RunJob(BundleRun& run, const TestImage& im, const std::vector<int>& heights, Received& got, int mode = 0)
{
    if (int rc = run.Create(1, reinterpret_cast<void*>(&ReceiveType1), &got))
        return rc;
    RgbPage page(im.width, im.height);
    if (int rc = page.Begin(run, mode))
        return rc;
    if (int rc = SendBands(run, im, heights))
        return rc;
    return run.EndAll();
}

const std::vector<int> kInks = {200, 201, 202, 203};

TEST(BundleJob, WholeJobGivesEveryLineOnceInPlace)
{
    TestImage im(100, 300);
    // Declared before run and so destroyed after it, because the instance is given the address of
    // got as its callback context.
    Received got;
    BundleRun run(4);
    ASSERT_NE(run.bundle, nullptr);
    ASSERT_EQ(RunJob(run, im, {128}, got), 0);
    // Lines are stored by line number, so a line delivered twice would not raise the page's size.
    // The duplicate count is what shows it.
    EXPECT_EQ(got.duplicates, 0);
    ASSERT_EQ(got.pages.size(), 1u);
    // The size has to be checked before the loop, since indexing a missing line number there would
    // give an empty entry instead of an error.
    ASSERT_EQ(got.pages[0].size(), 300u);
    for (int y = 0; y < im.height; ++y)
        ASSERT_EQ(got.pages[0][y], ExpectedLine(im, y, kInks, 1)) << "line " << y;
    EXPECT_EQ(got.pageEnds, 1);
    // Job commands at phase 100, page set-up at 210, the rest of the page at 220.
    EXPECT_EQ(got.phases.front(), 100);
    EXPECT_NE(std::find(got.phases.begin(), got.phases.end(), 210), got.phases.end());
    EXPECT_NE(std::find(got.phases.begin(), got.phases.end(), 220), got.phases.end());
    EXPECT_FALSE(got.commands.empty());
}

TEST(BundleJob, LibrariesFromTheBundleFolder)
{
    TestImage im(40, 20);
    Received got;
    BundleRun run(1, true);
    ASSERT_EQ(RunJob(run, im, {20}, got), 0);
    ASSERT_EQ(got.pages.size(), 1u);
    EXPECT_EQ(got.pages[0].size(), 20u);
}

TEST(BundleJob, SameBytesForEveryWorkerCountAndSplit)
{
    TestImage im(64, 261);
    // The lists add up to less than 261, so the test relies on SendBands repeating them. With
    // {128} the bands are 128, 128 and 5 lines; with {33, 5, 64} two full rounds make 204 and the
    // rest is 33, 5 and 19.
    const std::vector<std::vector<int>> splits = {{1}, {15}, {7}, {127}, {128}, {33, 5, 64}, {16, 15}};
    std::string reference;
    for (const auto& split : splits)
        for (int threads : {1, 2, 3, 4, 16}) {
            Received got;
            BundleRun run(threads);
            ASSERT_EQ(RunJob(run, im, split, got), 0) << threads << " workers, band " << split[0];
            std::string all;
            ASSERT_EQ(got.pages.size(), 1u);
            // The line number goes in front of the bytes, so equal bytes delivered under another
            // number still change the string.
            for (auto& kv : got.pages[0])
                all += std::to_string(kv.first) + ":" + kv.second;
            ASSERT_EQ(got.pages[0].size(), 261u) << threads << " workers, band " << split[0];
            EXPECT_EQ(got.duplicates, 0);
            // The first combination, bands of one line on one worker, sets the reference for the
            // other 34. The string cannot be empty here, as 261 lines were just asserted.
            if (reference.empty())
                reference = all;
            EXPECT_EQ(all, reference) << threads << " workers, band " << split[0];
        }
}

// A page of up to three output groups (the model set for split heads) at 720 or 360 dpi.
std::string GroupJob(int threads, int groups, int res, const std::vector<int>& heights)
{
    TestImage im(40, 77);
    Received got;
    BundleRun run(threads);
    if (run.Create(1, reinterpret_cast<void*>(&ReceiveType1), &got))
        return "create";
    int mode = 4;
    run.api.SetValue(run.handle, 102, &mode, 1);
    // Both parameters get the same group count that the page description passes below, and they
    // are set before the job starts.
    run.api.PrvSetValue(run.handle, 791, &groups, 1);
    run.api.PrvSetValue(run.handle, 280, &groups, 1);
    if (run.api.StartJob(run.handle))
        return "job";
    int code = 50, white = 218, colour = 101;
    // The 0 only fills the row: inkNum limits the first group to one ink.
    int inks[3][2] = {{218, 0}, {200, 201}, {202, 203}};
    int inkNum[3] = {1, 2, 2};
    tagQXRN_IMAGE_INFO info = {res, res, im.width, im.height, 1, 1, &code, 4};
    // Groups refer to these by position: the first group uses conversion 0, the second and third
    // share conversion 1.
    tagQXRN_CONVERT_INFO convs[2] = {{0, 1, &white, 12, 0, nullptr}, {0, 1, &colour, 12, 0, nullptr}};
    int use[3][1] = {{0}, {1}, {1}};
    tagQXRN_OUT_GROUP_INFO g[3];
    for (int i = 0; i < 3; ++i)
        g[i] = {inkNum[i], inks[i], 1, use[i]};
    // A single group names no inks of its own and draws on both conversions, so its conversion
    // count becomes 2.
    if (groups == 1)
        g[0] = {0, nullptr, 2, use[0]};
    int both[2] = {0, 1};
    // use[0] holds just one index while the count is now 2, so the pointer must move to a list of
    // two before StartPage reads it.
    if (groups == 1)
        g[0].p_use_conv_index = both;
    tagQXRN_BASE_INFO base = {0, im.width, im.height, groups, g, 0, nullptr};
    if (int rc = run.api.StartPage(run.handle, &base, 1, &info, 2, convs))
        return "page " + std::to_string(rc);
    if (int rc = SendBands(run, im, heights))
        return "band " + std::to_string(rc);
    // The order matters: the page is ended before the job, and the page count is looked at only
    // when both succeeded. It also guards the use of pages[0] below.
    if (run.api.EndPage(run.handle, 1) || run.api.EndJob(run.handle) || got.pages.size() != 1)
        return "end";
    // Every line carries the page's inks (those of its groups) once per group, 2 bits per pixel.
    const int pageInks = groups == 2 ? 3 : 5;
    // Two groups at 360 dpi give 2 * 3 = 6 planes of TdLineBytes(80, 2), as the 40 pixels double
    // to 80. One group gives 5 planes and three groups give 15.
    const size_t lineBytes = static_cast<size_t>(groups * pageInks) * TdLineBytes(im.width * 720 / res, 2);
    // At 360 dpi the 77 image lines become 154 output lines. The count is compared first, so
    // begin() is not read on an empty page.
    if (got.pages[0].size() != static_cast<size_t>(im.height * 720 / res) ||
        got.pages[0].begin()->second.size() != lineBytes)
        return "lines";
    std::string all;
    for (auto& kv : got.pages[0])
        all += std::to_string(kv.first) + ":" + kv.second;
    return all;
}

TEST(BundleJob, SameBytesForEveryWorkerCountWithOutputGroups)
{
    for (int groups : {1, 2, 3})
        for (int res : {720, 360})
            for (const std::vector<int>& split :
                 {std::vector<int>{7}, std::vector<int>{64}, std::vector<int>{16, 3}}) {
                // The reference is made anew for each group count, resolution and split, so only
                // the number of workers differs between the compared strings.
                const std::string reference = GroupJob(1, groups, res, split);
                // The failure words are far shorter than 100 characters. Without this check two
                // runs failing at the same step would compare as equal.
                ASSERT_GT(reference.size(), 100u) << groups << " groups: " << reference;
                for (int threads : {2, 3, 16})
                    EXPECT_EQ(GroupJob(threads, groups, res, split), reference)
                        << groups << " groups, " << res << " dpi, " << threads << " workers, band "
                        << split[0];
            }
}

TEST(BundleJob, FailedToneCallInAWorkerReportsItsSourceAndTheNextPageWorks)
{
    TestImage im(64, 128);
    Received got;
    BundleRun run(4);
    ASSERT_EQ(run.Create(1, reinterpret_cast<void*>(&ReceiveType1), &got), 0);
    RgbPage page(im.width, im.height);
    ASSERT_EQ(page.Begin(run), 0);
    // The double loaded by the plug-in is found through the loader's list of loaded objects.
    void* tone = dlopen((run.folder + "libQXRN_DU17V.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(tone, nullptr);
    auto ctl = reinterpret_cast<TD_CONTROL>(dlsym(tone, "QXRN_DU17V_Control"));
    ASSERT_NE(ctl, nullptr);
    // Armed after the page has started, so the failure falls within SendBands. The caller sees the
    // general code 0x7F000000, not 0x123; GetErrDetails tells which library it came from.
    ctl(TD_FAIL_CALL, TD_HT_DOHALFTONE, 20, 0x123, nullptr);
    EXPECT_EQ(SendBands(run, im, {128}), 0x7F000000);
    int source = 0, detail = 0;
    char* message = nullptr;
    run.api.GetErrDetails(run.handle, &source, &detail, &message);
    EXPECT_EQ(source, 0x00100000);
    // The injected failure is cleared before the page is ended, so that EndPage and the next page
    // run normally.
    ctl(TD_RESET, 0, 0, 0, nullptr);
    EXPECT_EQ(run.api.EndPage(run.handle, 0), 0);
    // Assigned in place because the instance still holds this address. It also drops what the
    // failed page delivered, so the count of one below means the second page alone.
    got = Received{};
    // Only the page is started again, as the job is still open after the failed band.
    ASSERT_EQ(page.StartPage(run), 0);
    EXPECT_EQ(SendBands(run, im, {128}), 0);
    EXPECT_EQ(run.api.EndPage(run.handle, 1), 0);
    ASSERT_EQ(got.pages.size(), 1u);
    EXPECT_EQ(got.pages[0].size(), 128u);
    EXPECT_EQ(run.api.EndJob(run.handle), 0);
    // Gives back the reference that the dlopen above added.
    dlclose(tone);
}

TEST(BundleJob, FailedCallerCallbackFailsTheWeaveDraw)
{
    TestImage im(32, 40);
    Received got;
    BundleRun run(2);
    ASSERT_EQ(run.Create(1, reinterpret_cast<void*>(&ReceiveType1), &got), 0);
    RgbPage page(im.width, im.height);
    ASSERT_EQ(page.Begin(run), 0);
    // Set once the job and page are under way, so the refusal meets the band output and not the
    // set-up.
    got.failAfter = 3;
    // The weave library sees the refusal and fails its draw with its own module code.
    EXPECT_EQ(SendBands(run, im, {40}), 0x7F000000);
    int source = 0, detail = 0;
    run.api.GetErrDetails(run.handle, &source, &detail, nullptr);
    EXPECT_EQ(source, 0x00200000);
}

TEST(BundleJob, DeleteLeavesNoThreadAndCyclesAreClean)
{
    const int before = CountThreadsBaseline();
    TestImage im(32, 64);
    for (int i = 0; i < 3; ++i) {
        Received got;
        // Scoped to the loop body, so each instance is gone before the next is made and before the
        // threads are counted.
        BundleRun run(4);
        ASSERT_EQ(RunJob(run, im, {32}, got), 0);
    }
    EXPECT_EQ(CountThreads(), before);
}

TEST(BundleJob, LoadingTable)
{
    // ini: replacements of whole ini lines; inBundle: the doubles lie in Contents/Libraries.
    struct Case
    {
        const char* name;
        const char* tone;
        const char* weave;
        // Pairs of text to find and its replacement; only the first match is changed.
        std::vector<std::pair<std::string, std::string>> ini;
        bool removeTone;
        bool inBundle;
        // Expected result of Create. In the table 0x06000000 goes with a library that cannot be
        // loaded, 0x07000000 with one that lacks an entry or is paired with the wrong resource.
        int code;
    } cases[] = {
        {"ink order missing",
         "libQXRN_DU17V_no_HTIF_GetInkOrder.so",
         "libQXRN_WL04R.so",
         {},
         false,
         false,
         0x07000000},
        {"double gamma missing",
         "libQXRN_DU17V_no_HTIF_GetDoubleGamma.so",
         "libQXRN_WL04R.so",
         {},
         false,
         false,
         0x07000000},
        {"move down missing",
         "libQXRN_DU17V.so",
         "libQXRN_WL04R_no_WLIF_MoveDown.so",
         {},
         false,
         false,
         0x07000000},
        {"no tone library", "libQXRN_DU17V.so", "libQXRN_WL04R.so", {}, true, false, 0x06000000},
        {"tone resource not JAR",
         "libQXRN_DU17V.so",
         "libQXRN_WL04R.so",
         {{"HR=./QXRN_JAR_03R.tdf", "HR=./QXRN_PMI_03R.tdf"}},
         false,
         false,
         0x07000000},
        {"weave resource not WLR",
         "libQXRN_DU17V.so",
         "libQXRN_WL04R.so",
         {{"MR=./QXRN_WLR_03R.tdf", "MR=./QXRN_JAR_03R.tdf"}},
         false,
         false,
         0x07000000},
        // A file name alone is looked up in the bundle's library folder, never on the loader's path.
        {"bare name from the bundle",
         "libQXRN_DU17V.so",
         "libQXRN_WL04R.so",
         {{"HT=./libQXRN_DU17V.so", "HT=libQXRN_DU17V.so"}},
         false,
         true,
         0},
        {"bare system name",
         "libQXRN_DU17V.so",
         "libQXRN_WL04R.so",
         {{"HT=./libQXRN_DU17V.so", "HT=libc.so.6"}},
         false,
         false,
         0x06000000},
        // A path that does not exist beside the ini falls back to its file name in the bundle.
        {"fallback by file name",
         "libQXRN_DU17V.so",
         "libQXRN_WL04R.so",
         {{"HT=./libQXRN_DU17V.so", "HT=./absent/libQXRN_DU17V.so"}},
         false,
         true,
         0},
    };
    for (const Case& c : cases) {
        Received got;
        BundleRun run(1, c.inBundle, c.tone, c.weave);
        // Must come after run has set up its folder and before Create. The case also needs
        // inBundle false, or the file name would be found in the bundle instead.
        if (c.removeTone)
            std::remove((run.folder + "libQXRN_DU17V.so").c_str());
        std::string ini = lwtest::ReadFile(run.folder + "QXRN_MODULE_MACUB.ini");
        for (const auto& r : c.ini) {
            const size_t at = ini.find(r.first);
            // Stops the test if the ini no longer holds the text, since the case would otherwise
            // run on an unchanged ini.
            ASSERT_NE(at, std::string::npos) << r.first;
            ini.replace(at, r.first.size(), r.second);
        }
        lwtest::WriteFile(run.folder + "QXRN_MODULE_MACUB.ini", ini);
        // A marker value that is only compared, to show that a failed Create leaves the caller's
        // handle untouched.
        void* before = reinterpret_cast<void*>(0x1);
        run.handle = before;
        const int rc = run.Create(1, reinterpret_cast<void*>(&ReceiveType1), &got);
        EXPECT_EQ(rc, c.code) << c.name;
        if (rc == 0)
            EXPECT_EQ(run.Delete(), 0) << c.name;
        else
            EXPECT_EQ(run.handle, before) << c.name;
        // Clears the marker before run goes out of scope, as 0x1 is no instance.
        run.handle = nullptr;
    }
}

TEST(BundleJob, NullHandleAndReservedEntries)
{
    BundleRun run(1);
    EXPECT_EQ(run.api.StartJob(nullptr), 0x04000000);
    // The entry must be found by name although it is reserved; calling it gives the same code as a
    // null handle.
    auto reserved = reinterpret_cast<int (*)()>(GetFunctionPointerForName(run.bundle, "QXRN_GetNozzleNoIA"));
    ASSERT_NE(reserved, nullptr);
    EXPECT_EQ(reserved(), 0x04000000);
    Received got;
    void* h = nullptr;
    std::string ini = run.folder + "QXRN_MODULE_MACUB.ini";
    // The ini path is a real one, so the refusal comes from the callback type 4; the other tests
    // use 1 with ReceiveType1 or 0 with ReceiveType0.
    EXPECT_EQ(run.api.CreateInstance2(&h, &ini[0], 4, reinterpret_cast<void*>(&ReceiveType1), &got),
              0x03000000);
    EXPECT_EQ(h, nullptr);
}

} // namespace
