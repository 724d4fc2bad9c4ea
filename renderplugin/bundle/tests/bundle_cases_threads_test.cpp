// The worked examples and argument cases of the render instance through its exports: band slices
// from the tone double's call log, ini and band-argument cases, dot counts and ink amounts,
// failing deletes.
#include "BundleRun.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <dlfcn.h>
#include <set>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

int Band(BundleRun& run, const TestImage& im, int top, int rows)
{
    return SendBand(run, im.pixels.data(), im.width, im.width * 4, top, rows);
}

TD_CONTROL ToneControl(BundleRun& run, void** lib)
{
    *lib = dlopen((run.folder + "libQXRN_DU17V.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
    return *lib ? reinterpret_cast<TD_CONTROL>(dlsym(*lib, "QXRN_DU17V_Control")) : nullptr;
}

// The (first line, lines) of the slices the tone double saw in one band, by thread.
std::map<uint64_t, std::pair<int, int>> Slices(TD_CONTROL ctl)
{
    std::map<uint64_t, std::pair<int, int>> slices;
    const int n = ctl(TD_LOG_COUNT, 0, 0, 0, nullptr);
    for (int i = 0; i < n; ++i) {
        TdCall c{};
        ctl(TD_LOG_GET, i, 0, 0, &c);
        if (c.entry == TD_HT_DOHALFTONE && !slices.count(c.thread))
            slices[c.thread] = {c.a[1], c.a[2]};
    }
    return slices;
}

std::multiset<std::pair<int, int>> Values(const std::map<uint64_t, std::pair<int, int>>& m)
{
    std::multiset<std::pair<int, int>> s;
    for (auto& kv : m)
        s.insert(kv.second);
    return s;
}

TEST(BundleCases, BandSlicesAcrossFourWorkers)
{
    TestImage im(32, 400);
    Received got;
    BundleRun run(4);
    ASSERT_EQ(run.Create(1, reinterpret_cast<void*>(&ReceiveType1), &got), 0);
    RgbPage job(im.width, im.height);
    ASSERT_EQ(job.Begin(run), 0);
    void* lib = nullptr;
    TD_CONTROL ctl = ToneControl(run, &lib);
    ASSERT_NE(ctl, nullptr);
    ctl(TD_LOG_ON, 1, 0, 0, nullptr);
    // 128 lines: four slices of 32 from the clip top, each on its own thread.
    ASSERT_EQ(Band(run, im, 0, 128), 0);
    EXPECT_EQ(Values(Slices(ctl)),
              (std::multiset<std::pair<int, int>>{{0, 32}, {32, 32}, {64, 32}, {96, 32}}));
    // 127 lines: 32, 32, 32 and 31; the last worker holds a line back.
    ctl(TD_RESET, 0, 0, 0, nullptr);
    ctl(TD_LOG_ON, 1, 0, 0, nullptr);
    ASSERT_EQ(Band(run, im, 128, 127), 0);
    EXPECT_EQ(Values(Slices(ctl)),
              (std::multiset<std::pair<int, int>>{{128, 32}, {160, 32}, {192, 32}, {224, 31}}));
    // The next band starts with the worker that holds the line: its slice is one line shorter and the
    // band's last lines still go to a worker.
    ctl(TD_RESET, 0, 0, 0, nullptr);
    ctl(TD_LOG_ON, 1, 0, 0, nullptr);
    ASSERT_EQ(Band(run, im, 255, 128), 0);
    EXPECT_EQ(Values(Slices(ctl)),
              (std::multiset<std::pair<int, int>>{{255, 31}, {286, 32}, {318, 32}, {350, 33}}));
    // A short band runs on the caller's thread.
    ctl(TD_RESET, 0, 0, 0, nullptr);
    ctl(TD_LOG_ON, 1, 0, 0, nullptr);
    ASSERT_EQ(Band(run, im, 383, 10), 0);
    auto shortBand = Slices(ctl);
    ASSERT_EQ(shortBand.size(), 1u);
    EXPECT_EQ(shortBand.begin()->first, static_cast<uint64_t>(syscall(SYS_gettid)));
    ctl(TD_RESET, 0, 0, 0, nullptr);
    ASSERT_EQ(Band(run, im, 393, 7), 0);
    ASSERT_EQ(run.api.EndPage(run.handle, 1), 0);
    ASSERT_EQ(got.pages.size(), 1u);
    ASSERT_EQ(got.pages[0].size(), 400u);
    for (int y = 0; y < im.height; ++y)
        ASSERT_EQ(got.pages[0].at(y), ExpectedLine(im, y, {200, 201, 202, 203}, 1)) << y;
    dlclose(lib);
}

TEST(BundleCases, AWorkerThatGivesNoLineMayEndLast)
{
    // Four workers share the first band; one gives no line of it. The tone double holds that
    // worker's first call until the other three threads have ended, so it ends last: the band and
    // the page still come out whole.
    struct Case
    {
        const char* what;
        int width, height, res, band;
        int heldTop; // the slice of the worker that gives no line
    };
    const Case cases[] = {
        {"an empty slice (10 rows at half resolution: 4, 4, 2, 0)", 30, 21, 360, 10, 10},
        {"a slice of one held line (25 rows: 8, 8, 8, 1)", 32, 40, 720, 25, 24},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        TestImage im(k.width, k.height);
        Received got;
        BundleRun run(4);
        ASSERT_EQ(run.Create(1, reinterpret_cast<void*>(&ReceiveType1), &got), 0);
        RgbPage page(im.width, im.height, k.res);
        ASSERT_EQ(page.Begin(run), 0);
        void* lib = nullptr;
        TD_CONTROL ctl = ToneControl(run, &lib);
        ASSERT_NE(ctl, nullptr);
        ctl(TD_LOG_ON, 1, 0, 0, nullptr);
        ctl(TD_HOLD_SLICE, k.heldTop, 3, 0, nullptr);
        EXPECT_EQ(Band(run, im, 0, k.band), 0);
        EXPECT_EQ(Slices(ctl).size(), 4u);
        EXPECT_EQ(Values(Slices(ctl)).count({k.heldTop, k.band - k.heldTop}), 1u);
        ctl(TD_RESET, 0, 0, 0, nullptr);
        dlclose(lib);
        for (int top = k.band; top < im.height; top += k.band)
            ASSERT_EQ(Band(run, im, top, std::min(k.band, im.height - top)), 0) << top;
        ASSERT_EQ(run.api.EndPage(run.handle, 1), 0);
        // Output pixel x of line y takes input pixel x / e of input line y / e.
        const int e = 720 / k.res;
        TestImage wide(im.width * e, im.height * e);
        for (int y = 0; y < wide.height; ++y)
            for (int x = 0; x < wide.width; ++x)
                std::memcpy(&wide.pixels[(static_cast<size_t>(y) * wide.width + x) * 4],
                            &im.pixels[(static_cast<size_t>(y / e) * im.width + x / e) * 4], 4);
        ASSERT_EQ(got.pages.size(), 1u);
        ASSERT_EQ(got.pages[0].size(), static_cast<size_t>(wide.height));
        for (int y = 0; y < wide.height; ++y)
            EXPECT_EQ(got.pages[0].at(y), ExpectedLine(wide, y, {200, 201, 202, 203}, 1)) << y;
    }
}

TEST(BundleCases, IniCases)
{
    Received got;
    BundleRun run(1);
    std::string ini = lwtest::ReadFile(run.folder + "QXRN_MODULE_MACUB.ini");
    // Without "PM" the instance has no print modes.
    std::string noPm = ini;
    noPm.erase(noPm.find("PM="), noPm.find('\n', noPm.find("PM=")) - noPm.find("PM=") + 1);
    lwtest::WriteFile(run.folder + "nopm.ini", noPm);
    void* h = nullptr;
    std::string path = run.folder + "nopm.ini";
    EXPECT_EQ(run.api.CreateInstance2(&h, &path[0], 1, reinterpret_cast<void*>(&ReceiveType1), &got),
              0x06000000);
    EXPECT_EQ(h, nullptr);
    path = run.folder + "absent.ini";
    EXPECT_EQ(run.api.CreateInstance2(&h, &path[0], 1, reinterpret_cast<void*>(&ReceiveType1), &got),
              0x06000000);
    EXPECT_EQ(run.api.CreateInstance2(&h, nullptr, 1, reinterpret_cast<void*>(&ReceiveType1), &got),
              0x04000000);
    EXPECT_EQ(run.api.CreateInstance2(&h, &path[0], 1, nullptr, &got),
              0x06000000); // the ini is checked first
    // A negative thread count is ignored: the print-mode index's default stays.
    run.SetWorkers(-3);
    ASSERT_EQ(run.Create(1, reinterpret_cast<void*>(&ReceiveType1), &got), 0);
    int threads = 0, n = 1;
    ASSERT_EQ(run.api.PrvGetValue(run.handle, 289, &threads, &n), 0);
    EXPECT_EQ(threads, 1);
}

TEST(BundleCases, ThreadCountOutsideItsRangeIsRefused)
{
    // The sample model's range of HT_ThreadNum is 1-16; the stage clamps whatever a model allows.
    for (int threads : {0, 17}) {
        Received got;
        BundleRun run(threads);
        EXPECT_EQ(run.Create(1, reinterpret_cast<void*>(&ReceiveType1), &got), 0x03000000) << threads;
        EXPECT_EQ(run.handle, nullptr);
    }
}

TEST(BundleCases, BandArgumentsAndErrorDetails)
{
    TestImage im(16, 16);
    Received got;
    BundleRun run(1);
    ASSERT_EQ(run.Create(1, reinterpret_cast<void*>(&ReceiveType1), &got), 0);
    RgbPage job(im.width, im.height);
    ASSERT_EQ(job.Begin(run), 0);
    tagQXRN_AREA_INFO area = {{0, 0, 16, 16}, {0, 0, 16, 16}};
    tagQXRN_BANDBMP_INFO two[2] = {{im.pixels.data(), 64, 0}, {im.pixels.data(), 64, 0}};
    tagQXRN_BANDBMP_INFO& bmp = two[0];
    EXPECT_EQ(run.api.BandOut(run.handle, 1, &area, 2, two), 0x03000000);
    char* message = nullptr;
    int source = -1, detail = -1;
    ASSERT_EQ(run.api.GetErrDetails(run.handle, &source, &detail, &message), 0);
    EXPECT_EQ(source, 0);
    // The message exists only while error logging is on; it is empty otherwise.
    EXPECT_NE(message, nullptr);
    // Values are refused during a page.
    int copies = 2;
    EXPECT_EQ(run.api.SetValue(run.handle, 512, &copies, 1), 0x01000000);
    // A band outside the image.
    tagQXRN_AREA_INFO outside = {{0, 10, 16, 20}, {0, 0, 16, 10}};
    EXPECT_EQ(run.api.BandOut(run.handle, 1, &outside, 1, &bmp), 0x03000000);
    EXPECT_EQ(run.api.BandOut(run.handle, 1, &area, 1, &bmp), 0);
    EXPECT_EQ(run.api.GetErrDetails(run.handle, &source, &detail, nullptr), 0);
    EXPECT_EQ(source, 0);
    EXPECT_EQ(detail, 0);
    // A buffer too small for a value: the needed count comes back.
    int64_t counters[2];
    int n = 2;
    EXPECT_EQ(run.api.GetValue(run.handle, 516, counters, &n), 0x02000000);
    EXPECT_EQ(n, 5 * 24); // the model's counters of five inks (no dot counting here)
    ASSERT_EQ(run.api.EndPage(run.handle, 1), 0);
    // A model without repeat mode refuses it.
    int none = 0;
    ASSERT_EQ(run.api.PrvSetValue(run.handle, 288, &none, 1), 0);
    EXPECT_EQ(run.api.StartRepeatMode(run.handle), 0x01000000);
}

TEST(BundleCases, LogFolderHoldsTheTraceAndTheLastErrorText)
{
    struct stat st
    {
    };
    if (stat("/tmp/qxrnlog", &st) == 0)
        GTEST_SKIP() << "/tmp/qxrnlog exists and takes precedence over the ini's log folder";
    TestImage im(16, 16);
    Received got;
    BundleRun run(1);
    const std::string logs = run.dir.Path() + "/logs";
    ASSERT_EQ(mkdir(logs.c_str(), 0700), 0);
    std::string ini = lwtest::ReadFile(run.folder + "QXRN_MODULE_MACUB.ini");
    lwtest::WriteFile(run.folder + "QXRN_MODULE_MACUB.ini", ini + "OR=" + logs + "\n");
    ASSERT_EQ(run.Create(1, reinterpret_cast<void*>(&ReceiveType1), &got), 0);
    RgbPage job(im.width, im.height);
    ASSERT_EQ(job.Begin(run), 0);
    tagQXRN_AREA_INFO area = {{0, 0, 16, 16}, {0, 0, 16, 16}};
    tagQXRN_BANDBMP_INFO two[2] = {{im.pixels.data(), 64, 0}, {im.pixels.data(), 64, 0}};
    EXPECT_EQ(run.api.BandOut(run.handle, 1, &area, 2, two), 0x03000000);
    char* message = nullptr;
    ASSERT_EQ(run.api.GetErrDetails(run.handle, nullptr, nullptr, &message), 0);
    EXPECT_STREQ(message, "image_info_num(1) != bandbmp_info_num(2)\n");
    ASSERT_EQ(Band(run, im, 0, 16), 0);
    ASSERT_EQ(run.api.GetErrDetails(run.handle, nullptr, nullptr, &message), 0);
    EXPECT_STREQ(message, "");
    ASSERT_EQ(run.api.EndPage(run.handle, 1), 0);
    ASSERT_EQ(run.api.EndJob(run.handle), 0);
    ASSERT_EQ(run.Delete(), 0);
    std::string trace;
    if (DIR* d = opendir(logs.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name.size() > 7 && name.compare(name.size() - 7, 7, "API.log") == 0)
                trace = lwtest::ReadFile(logs + "/" + name);
        }
        closedir(d);
    }
    for (const char* line :
         {"[CreateInstance2]", "[QXRN_StartJob]", "[QXRN_EndJob]", "return_code = 3000000h"})
        EXPECT_NE(trace.find(line), std::string::npos) << line << "\n" << trace;
}

TEST(BundleCases, ImageFolderHoldsThePageDump)
{
    struct stat st
    {
    };
    if (stat("/tmp/qxrnimg", &st) == 0)
        GTEST_SKIP() << "/tmp/qxrnimg exists and takes precedence over the ini's image folder";
    TestImage im(16, 24);
    Received got;
    BundleRun run(2);
    const std::string images = run.dir.Path() + "/images";
    ASSERT_EQ(mkdir(images.c_str(), 0700), 0);
    std::string ini = lwtest::ReadFile(run.folder + "QXRN_MODULE_MACUB.ini");
    lwtest::WriteFile(run.folder + "QXRN_MODULE_MACUB.ini", ini + "IB=" + images + "\n");
    ASSERT_EQ(run.Create(1, reinterpret_cast<void*>(&ReceiveType1), &got), 0);
    RgbPage job(im.width, im.height);
    ASSERT_EQ(job.Begin(run), 0);
    ASSERT_EQ(Band(run, im, 0, 24), 0);
    ASSERT_EQ(run.api.EndPage(run.handle, 1), 0);
    ASSERT_EQ(run.api.EndJob(run.handle), 0);
    // The page dump holds every halftoned line of the four inks.
    size_t bytes = 0;
    int files = 0;
    if (DIR* d = opendir(images.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            // The data file beside its ".ini" description.
            if (name.find("HT[0]") == std::string::npos || name.size() < 4 ||
                name.compare(name.size() - 4, 4, ".ini") == 0)
                continue;
            ++files;
            struct stat fs
            {
            };
            if (stat((images + "/" + name).c_str(), &fs) == 0)
                bytes = std::max(bytes, static_cast<size_t>(fs.st_size));
        }
        closedir(d);
    }
    EXPECT_GE(files, 1);
    EXPECT_EQ(bytes, static_cast<size_t>(24 * 4 * TdLineBytes(16, 1)));
}

TEST(BundleCases, DotCountsAndInkAmountsOfAPage)
{
    TestImage im(24, 20);
    Received got;
    BundleRun run(2);
    ASSERT_EQ(run.Create(1, reinterpret_cast<void*>(&ReceiveType1), &got), 0);
    int count = 1, calc = 1;
    ASSERT_EQ(run.api.PrvSetValue(run.handle, 1295, &count, 1), 0);
    ASSERT_EQ(run.api.SetValue(run.handle, 515, &calc, 1), 0);
    // Order bytes above 127 are negative as signed chars: the counters still find their slots.
    void* lib = nullptr;
    TD_CONTROL ctl = ToneControl(run, &lib);
    ASSERT_NE(ctl, nullptr);
    ctl(TD_ORDER_BASE, 250, 0, 0, nullptr);
    RgbPage job(im.width, im.height);
    ASSERT_EQ(job.Begin(run, 1), 0); // 2 bits
    ctl(TD_RESET, 0, 0, 0, nullptr);
    dlclose(lib);
    ASSERT_EQ(Band(run, im, 0, 20), 0);
    ASSERT_EQ(run.api.EndPage(run.handle, 1), 0);
    // Counters of each ink from the lines the weave double received.
    std::vector<uint64_t> want(12, 0);
    const int lineBytes = TdLineBytes(im.width, 2);
    for (auto& kv : got.pages.at(0))
        for (int k = 0; k < 4; ++k)
            for (int x = 0; x < im.width; ++x) {
                const int v =
                    (static_cast<unsigned char>(kv.second[static_cast<size_t>(k * lineBytes + x / 4)]) >>
                     (6 - 2 * (x % 4))) &
                    3;
                if (v)
                    ++want[static_cast<size_t>(3 * k + v - 1)];
            }
    std::vector<uint64_t> counters(15, 0);
    int n = 15 * 8;
    ASSERT_EQ(run.api.GetValue(run.handle, 516, counters.data(), &n), 0);
    EXPECT_EQ(n, 4 * 24);
    counters.resize(12);
    EXPECT_EQ(counters, want);
    // Small droplets give an amount of 1 per ink that printed.
    std::vector<int> amounts(4);
    n = 4;
    ASSERT_EQ(run.api.PrvGetValue(run.handle, 1301, amounts.data(), &n), 0);
    EXPECT_EQ(amounts, (std::vector<int>{1, 1, 1, 1}));
}

TEST(BundleCases, InkAmountOfFive)
{
    // 100 small dots of 5000000 give L = 500000000 and an amount of 5: a page of one ink direct
    // image whose cyan amount prints only small dots.
    Received got;
    BundleRun run(1);
    ASSERT_EQ(run.Create(1, reinterpret_cast<void*>(&ReceiveType1), &got), 0);
    int count = 1, calc = 1, mode = 1;
    ASSERT_EQ(run.api.PrvSetValue(run.handle, 1295, &count, 1), 0);
    ASSERT_EQ(run.api.SetValue(run.handle, 515, &calc, 1), 0);
    ASSERT_EQ(run.api.SetValue(run.handle, 102, &mode, 1), 0);
    std::vector<int> droplets;
    for (int k = 0; k < 4; ++k)
        droplets.insert(droplets.end(), {20000000, 10000000, 5000000});
    ASSERT_EQ(run.api.PrvSetValue(run.handle, 815, droplets.data(), 12), 0);
    ASSERT_EQ(run.api.StartJob(run.handle), 0);
    // Amount 1 gives dot value 1 wherever the threshold is below 255 - 3 = 252 (most pixels): count
    // them from the rule instead of assuming.
    const int w = 100, h = 1;
    std::vector<unsigned char> cyan(static_cast<size_t>(w), 1);
    int codes[1] = {200};
    int outInks = 200;
    tagQXRN_IMAGE_INFO info = {720, 720, w, h, 3, 1, codes, 1};
    tagQXRN_CONVERT_INFO conv = {0, 1, &outInks, 12, 0, nullptr};
    tagQXRN_BASE_INFO base = {0, w, h, 0, nullptr, 0, nullptr};
    ASSERT_EQ(run.api.StartPage(run.handle, &base, 1, &info, 1, &conv), 0);
    tagQXRN_AREA_INFO area = {{0, 0, w, h}, {0, 0, w, h}};
    tagQXRN_BANDBMP_INFO bmp = {cyan.data(), w, 0};
    ASSERT_EQ(run.api.BandOut(run.handle, 1, &area, 1, &bmp), 0);
    ASSERT_EQ(run.api.EndPage(run.handle, 1), 0);
    uint64_t small = 0, other = 0;
    for (int x = 0; x < w; ++x) {
        const int dot = TdDot(1, x, 0, 200, 2);
        small += dot == 1;
        other += dot > 1;
    }
    ASSERT_EQ(other, 0u);
    const uint64_t L = small * 5000000ull;
    const int want = L < 100000000ull ? 1 : static_cast<int>((L / 10000000 + 5) / 10);
    std::vector<int> amounts(4);
    int n = 4;
    ASSERT_EQ(run.api.PrvGetValue(run.handle, 1301, amounts.data(), &n), 0);
    EXPECT_EQ(amounts[0], want);
    EXPECT_EQ(amounts[1], 0);
}

// Ends the n-th call of the delete phase with a refusal.
int RefuseAtDelete(void* user, signed char* data, int length, int phase)
{
    int& left = *static_cast<int*>(user);
    (void)data;
    (void)length;
    (void)phase;
    return left-- > 0 ? 1 : 0;
}

TEST(BundleCases, FailedDeleteFreesEverything)
{
    const int before = CountThreadsBaseline();
    int left = 1000000;
    {
        BundleRun run(4);
        int size = 0;
        (void)size;
        ASSERT_EQ(run.Create(1, reinterpret_cast<void*>(&RefuseAtDelete), &left), 0);
        TestImage im(16, 40);
        RgbPage job(im.width, im.height);
        ASSERT_EQ(job.Begin(run), 0);
        ASSERT_EQ(Band(run, im, 0, 40), 0);
        ASSERT_EQ(run.api.EndPage(run.handle, 1), 0);
        ASSERT_EQ(run.api.EndJob(run.handle), 0);
        void* lib = nullptr;
        TD_CONTROL ctl = ToneControl(run, &lib);
        ASSERT_NE(ctl, nullptr);
        left = 0;
        EXPECT_EQ(run.Delete(), 0x0D000000);
        // Every tone context went with the instance (LSan checks the rest).
        EXPECT_EQ(ctl(TD_LIVE, 0, 0, 0, nullptr), 0);
        dlclose(lib);
    }
    EXPECT_EQ(CountThreads(), before);
}

} // namespace
