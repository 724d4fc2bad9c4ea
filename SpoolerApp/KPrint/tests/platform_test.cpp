// The string table and date patterns, the saved list's form, and the print thread's hand-back to
// a GLib main loop on real threads (run under ThreadSanitizer).
#include "GlibPlatform.h"
#include "JobFiles.h"
#include "JobStore.h"
#include "KPrintAppDelegate.h"
#include "KPrintFakes.h"
#include "StringTable.h"
#include "TestFiles.h"
#include "Wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <thread>

#include <sys/stat.h>

namespace {

using namespace kprinttest;

TEST(StringTable, ParsesEntriesAndShowsMissingKeysAsThemselves)
{
    // BROKEN has a value without quotes, and AFTER is found behind it, so one bad entry costs only
    // itself. UNTERMINATED runs into the end of the text and adds no entry. Both then show as
    // their keys, just like MISSING, which was never there.
    const KPrint::StringTable table = KPrint::StringTable::Parse(
        "/* comment */\n\"PRINT\" = \"Print\";\n// line comment\n\"Q\"=\"say \\\"hi\\\"\\n\" ;\n"
        "\"BROKEN\" = Print;\n\"AFTER\" = \"ok\";\n\"UNTERMINATED\" = \"x");
    EXPECT_EQ(table.Localized("PRINT"), "Print");
    EXPECT_EQ(table.Localized("Q"), "say \"hi\"\n");
    EXPECT_EQ(table.Localized("AFTER"), "ok");
    EXPECT_EQ(table.Localized("BROKEN"), "BROKEN");
    EXPECT_EQ(table.Localized("UNTERMINATED"), "UNTERMINATED");
    EXPECT_EQ(table.Localized("MISSING"), "MISSING");
}

TEST(StringTable, AByteOrderMarkBeforeTheFirstEntryIsNoPartOfIt)
{
    // The last hex escape ends at the backslash of the escaped quote. A hex digit placed directly
    // behind it would be read as part of the escape and change the bytes.
    const KPrint::StringTable table =
        KPrint::StringTable::Parse("\xEF\xBB\xBF\"PRINT\" = \"Print\";\n\"B\" = \"b\";");
    EXPECT_EQ(table.Localized("PRINT"), "Print");
    EXPECT_EQ(table.Localized("B"), "b");
}

TEST(StringTable, BundleTableHoldsEveryTitleButtonAndStatusKey)
{
    // The folder macro is joined without a separator, so its value has to end in a slash.
    const KPrint::StringTable table = KPrint::StringTable::Load(
        std::string(LW_MODULE_DIR) + "Loomwright Spooler.app/Contents/Resources/Localizable.strings");
    const char* keys[] = {"STATUS_TITLE",
                          "JOB_NAME_TITLE",
                          "PRINTER_NAME_TITLE",
                          "PRINT_DATE_TITLE",
                          "PRINT",
                          "CANCEL",
                          "REMOVE",
                          "DATE_FORMAT",
                          "PREPARE",
                          "PRINTING",
                          "CANCELING",
                          "DONE",
                          "CANCELED",
                          "INVALID_JOB",
                          "PRINTER_BUSY",
                          "PRINTER_WAIT",
                          "PRINTER_NOTPRINT",
                          "PRINTER_INKDRYING",
                          "PRINTER_CLEANING",
                          "PRINTER_INIT",
                          "PRINTER_UNKNOWN",
                          "PRINTER_OTHER_IF",
                          "PRINTER_FT_COVER",
                          "PRINTER_CARTRIDGE",
                          "PRINTER_PANEL",
                          "PRINTER_WASTE_INK_BOTTLE",
                          "PRINTER_PLATEN_HEIGHT",
                          "PRINTER_INK_COVER_OPEN",
                          "PRINTER_COMMAND",
                          "PRINTER_PLATEN_POSITION",
                          "PRINTER_MAINTENANCE_REQ",
                          "PRINTER_USB_MEMORY",
                          "PRINTER_HEAD_CLEANING_SET",
                          "LIST_SET_ASIDE"};
    // A missing key comes back as itself, so a result that differs from the key proves an entry
    // exists. An entry whose text equals its key would fail here too.
    for (const char* key : keys) {
        EXPECT_NE(table.Localized(key), key);
    }
    // The sizes must match as well: a key added to the bundle's table has to be added to this
    // array, or the test fails although each listed key is found.
    EXPECT_EQ(table.Size(), sizeof keys / sizeof keys[0]);
}

TEST(DatePattern, BecomesAStrftimeFormat)
{
    struct Case
    {
        const char* pattern;
        const char* format;
    } cases[] = {
        {"yyyy/MM/dd HH:mm:ss", "%Y/%m/%d %H:%M:%S"},
        {"yy-M-d h:mm a", "%y-%m-%d %I:%M %p"},
        {"EEEE, MMMM d", "%A, %B %d"},
        {"EEE MMM", "%a %b"},
        {"'at' HH 'o''clock'", "at %H o'clock"},
        {"100% ''", "100%% '"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KPrint::StrftimeFormat(c.pattern), c.format) << c.pattern;
    }
    // Time 0 is midnight only in UTC; another zone would shift the expected hour or even the day.
    // tzset makes the C library take up the changed variable.
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(KPrint::FormatDate(0, "yyyy/MM/dd HH:mm:ss"), "1970/01/01 00:00:00");
}

TEST(SavedList, KeepsDictionariesOfStringsAndDropsEverythingElse)
{
    lwtest::TempDir dir;
    // The store is given no path and finds its list through this variable, so it has to be set
    // before the stores below load or save.
    setenv("XDG_CONFIG_HOME", dir.Path().c_str(), 1);
    const std::string file = dir.File("Loomwright Spooler.plist");
    struct Case
    {
        const char* list; // the value of JOB_LIST_KEY
        std::size_t jobs;
        const char* names; // JOB_NAME of each job, "|" after each
    } cases[] = {
        {"<string>no array</string>", 0, ""},
        {"<dict><key>JOB_NAME</key><string>a</string></dict>", 0, ""},
        {"<array/>", 0, ""},
        {"<array><string>x</string><integer>3</integer><dict><key>JOB_NAME</key><string>a</string></dict>"
         "<array/><dict><key>JOB_NAME</key><integer>7</integer><key>STATUS</key><string>PREPARE</string></"
         "dict>"
         "</array>",
         2, "a||"},
    };
    for (const Case& c : cases) {
        lwtest::WriteFile(
            file, std::string("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>JOB_LIST_KEY</key>") +
                      c.list + "</dict></plist>");
        KPrint::DefaultsJobStore store;
        const std::vector<KPrint::SpoolerJob> jobs = store.Load();
        EXPECT_EQ(jobs.size(), c.jobs) << c.list;
        std::string names;
        for (const KPrint::SpoolerJob& job : jobs) {
            // Each job adds its name and a bar, so a job without a name still shows. In the last
            // case the string, the integer and the inner array are dropped; the first dictionary
            // gives "a|", and the second, whose integer name is dropped while its STATUS stays,
            // gives "|", together "a||".
            names += (job.count("JOB_NAME") ? job.at("JOB_NAME") : "") + "|";
        }
        EXPECT_EQ(names, c.names) << c.list;
    }
    // A round trip keeps every key; the file is replaced whole.
    KPrint::DefaultsJobStore store;
    // The name holds characters that XML must escape, and EXTRA is empty: it has to come back as a
    // key with an empty value, not vanish. The second job shows that a job without a name survives
    // as well.
    const std::vector<KPrint::SpoolerJob> jobs = {{{"JOB_NAME", "x<&>"}, {"EXTRA", ""}},
                                                  {{"STATUS", "DONE"}}};
    ASSERT_TRUE(store.Save(jobs));
    EXPECT_EQ(store.Load(), jobs);
    // A file that cannot be read is never written over: it is moved aside and a new list starts.
    lwtest::WriteFile(file, "damaged");
    // This load is what moves the damaged file away, so the two checks after it depend on it
    // having run. The list counts as readable again because the bad file no longer stands under
    // its name.
    EXPECT_TRUE(store.Load().empty());
    EXPECT_TRUE(store.ListReadable());
    EXPECT_EQ(lwtest::ReadFile(store.SetAsidePath()), "damaged");
    ASSERT_TRUE(store.Save(jobs));
    EXPECT_EQ(store.Load(), jobs);
}

// A main loop of GLib on its own context, run by the test.
struct ContextLoop
{
    ContextLoop() : context(g_main_context_new()), loop(context) {}
    ~ContextLoop() { g_main_context_unref(context); }
    // Iterates until the condition holds; false only after a hang's time.
    bool RunUntil(const std::function<bool()>& done)
    {
        // Wakes a loop that waits for nothing more.
        bool late = false;
        // The source is made by hand because it must be attached to this context; g_timeout_add
        // would put it on the default one, which is not iterated here.
        GSource* limit = g_timeout_source_new_seconds(lwtest::HangSeconds());
        g_source_set_callback(
            limit,
            [](gpointer data) {
                *static_cast<bool*>(data) = true;
                return G_SOURCE_REMOVE;
            },
            &late, nullptr);
        g_source_attach(limit, context);
        // The condition is tested before the first iteration, so one that already holds returns at
        // once. An iteration may block until a source is ready, and the limit source guarantees
        // that this ends.
        while (!done() && !late) {
            g_main_context_iteration(context, TRUE);
        }
        // The callback writes to a local variable through a pointer, so the source must be off the
        // context before this function returns. Destroying it is harmless if it has already fired;
        // the unref then drops the reference held since its creation.
        g_source_destroy(limit);
        g_source_unref(limit);
        // Asked once more, so a condition met in the same iteration as the limit still counts as
        // success. The condition is therefore called repeatedly and should have no side effects.
        return done();
    }
    // Must stay declared before loop: members are initialised in declaration order, and loop is
    // built from this context.
    GMainContext* context;
    KPrint::GlibMainLoop loop;
};

TEST(GlibMainLoop, PostedCallsRunLaterOnTheLoopAndTimersRepeatUntilTheyStop)
{
    ContextLoop main;
    std::vector<int> order;
    main.loop.PostToMain([&]() { order.push_back(1); });
    // Pushed after the post but expected first: had PostToMain run its call in place, the order
    // would be 1, 0.
    order.push_back(0); // a call made on the main thread is not run in place
    int ticks = 0;
    // The return value says whether to go on: ticks 1 and 2 return true, tick 3 returns false and
    // ends the timer.
    main.loop.AddRepeatingTimer(0.001, [&]() { return ++ticks < 3; });
    ASSERT_TRUE(main.RunUntil([&]() { return order.size() == 2 && ticks == 3; }));
    EXPECT_EQ(order, (std::vector<int>{0, 1}));
    // The stopped timer is gone from the context.
    main.loop.PostToMain([&]() { order.push_back(2); });
    ASSERT_TRUE(main.RunUntil([&]() { return order.size() == 3; }));
    EXPECT_EQ(ticks, 3);
}

TEST(GlibMainLoop, CallsPostedFromOtherThreadsRunOnTheLoopEachThreadsInOrder)
{
    // Many hand-offs while the loop runs, so that a thread checker sees the posting thread's writes
    // and the loop's reads of the same calls in every interleaving.
    ContextLoop main;
    const int kThreads = 4;
    const int kCalls = 500;
    const std::thread::id loopThread = std::this_thread::get_id();
    // These vectors and the two variables below are plain, without lock or atomics. That holds
    // only while the posted calls all run on the loop's thread, which offThread checks.
    std::vector<std::vector<int>> seen(kThreads); // touched on the loop's thread only
    int ran = 0;
    bool offThread = false;
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&, t]() {
            for (int i = 0; i < kCalls; ++i) {
                // Written on the posting thread and read on the loop's, so the only thing ordering
                // the two accesses is the hand-off under test.
                auto payload = std::make_shared<std::string>(std::to_string(i));
                // t and payload are copied because the poster's lambda may have ended before the
                // call runs. What is captured by reference belongs to the test body.
                main.loop.PostToMain([&, t, payload]() {
                    offThread = offThread || std::this_thread::get_id() != loopThread;
                    seen[t].push_back(std::stoi(*payload));
                    ++ran;
                });
            }
        });
    }
    // The result is kept and asserted only after the joins: an assertion that returned earlier
    // would destroy joinable threads, which terminates the process.
    const bool done = main.RunUntil([&]() { return ran == kThreads * kCalls; });
    for (std::thread& poster : posters) {
        poster.join();
    }
    ASSERT_TRUE(done);
    EXPECT_FALSE(offThread);
    // Order is checked within each thread's own 500 calls; how the four threads interleave is left
    // open.
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(kCalls));
        for (int i = 0; i < kCalls; ++i) {
            ASSERT_EQ(seen[t][i], i) << "thread " << t;
        }
    }
}

TEST(GlibMainLoop, ManyTimersShareTheLoopEachAtItsOwnInterval)
{
    ContextLoop main;
    std::vector<std::string> ticks;
    // Each stops at its third tick.
    auto timer = [&](const std::string& name, double seconds) {
        // The count is shared because it must outlive this helper's return and stay the same one
        // if the callback is copied. The name is copied for the same reason.
        auto count = std::make_shared<int>(0);
        main.loop.AddRepeatingTimer(seconds, [&ticks, name, count]() {
            ticks.push_back(name + std::to_string(++*count));
            return *count < 3;
        });
    };
    timer("slow", 0.040);
    timer("fast", 0.002);
    // One that starts another at its only tick.
    main.loop.AddRepeatingTimer(0.010, [&]() {
        // Adds a timer from inside a timer's callback, so the loop has to cope with its set of
        // timers changing while it runs one.
        ticks.push_back("starter");
        timer("late", 0.001);
        return false;
    });
    // slow, fast and starter; late does not exist until starter has ticked.
    EXPECT_EQ(main.loop.LiveTimers(), 3u);
    ASSERT_TRUE(main.RunUntil([&]() { return main.loop.LiveTimers() == 0; }));
    auto at = [&](const std::string& tick) {
        return std::find(ticks.begin(), ticks.end(), tick) - ticks.begin();
    };
    // Three ticks each from slow, fast and late plus one from starter. Checked before the
    // comparisons because a missing tick would get the position past the end and could pass as a
    // late one.
    ASSERT_EQ(ticks.size(), 10u);
    // Whatever the loop's delays, ticks due earlier run first.
    EXPECT_LT(at("fast1"), at("starter"));
    EXPECT_LT(at("starter"), at("late1"));
    EXPECT_LT(at("fast1"), at("slow1"));
    EXPECT_LT(at("slow1"), at("slow2"));
    EXPECT_LT(at("slow2"), at("slow3"));
    // By the intervals, starter is due at 10 ms and late3 about 3 ms after it, while slow3 is due
    // at 120 ms.
    EXPECT_LT(at("late3"), at("slow3"));
}

TEST(PrintThread, JobsRunOnRealThreadsAndComeBackThroughTheMainLoop)
{
    ContextLoop main;
    FakePorts fakes;
    FakeSpooler& spooler = fakes.spooler;
    KPrint::PrintThreadStarter threads;
    // Only the loop and the thread starter are real; the other ports stay fakes. The delegate is
    // given pointers to these locals, so they are declared before it and outlive it.
    KPrint::Ports ports = fakes.Ports();
    ports.loop = &main.loop;
    ports.threads = &threads;
    KPrint::StringTable strings;
    KPrint::KPrintAppDelegate delegate(ports, strings);
    delegate.AwakeFromNib();

    lwtest::TempDir dir;
    const std::string prn = dir.File("p.prn");
    lwtest::WriteFile(prn, "x");
    // Three copies of a one-layer file make three jobs. The first succeeds and leaves the list,
    // the second fails and stays with its printer key, and the third is never started, which
    // leaves the two rows checked below.
    const KPrint::SpoolerJob job = {{"LAYERS", "1"},   {"DEVICE_URI", "USB1:VP"}, {"PRIN_FILE_PATH", prn},
                                    {"JOB_NAME", "J"}, {"COPIES", "3"},           {"WIO_PATH", "w"}};
    const std::string jobFile = dir.File("spooler_jobfile.plist");
    ASSERT_TRUE(KPrint::NodeFromJob(job).WriteFile(jobFile));
    // The third answer is for a job that must not start; the two entries in printed confirm that
    // it was not used.
    spooler.answers = {{0, 0, 0}, {-9, 0, 26}, {0, 0, 0}};
    // Has to leave the first job running on return, or the wait below would find the delegate idle
    // and end at once.
    ASSERT_TRUE(delegate.OpenFile(jobFile));
    // While a job runs the main loop stays free; the first job's hand-back starts the second,
    // whose printer key then holds the queue.
    ASSERT_TRUE(main.RunUntil([&]() { return !delegate.IsRunning(); }));
    ASSERT_EQ(delegate.JobList().size(), 2u);
    EXPECT_EQ((*delegate.JobList()[0])["STATUS"], "PRINTER_INK_COVER_OPEN");
    EXPECT_EQ((*delegate.JobList()[1])["STATUS"], "PREPARE");
    EXPECT_EQ(spooler.live, 0);
    {
        // The print threads write to this list too, so it is read under the fake's lock.
        std::lock_guard<std::mutex> guard(spooler.lock);
        EXPECT_EQ(spooler.printed.size(), 2u);
    }
    EXPECT_FALSE(delegate.GetInExecution());
}

} // namespace
