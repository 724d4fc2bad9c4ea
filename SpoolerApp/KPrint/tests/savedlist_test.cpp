// The saved list's file: written byte for byte as the libplist tree that held it before, read both
// ways with libplist's reader; bounds that take the longest list the spooler writes; a crafted list
// refused as an unreadable one is.
#include "JobFiles.h"
#include "JobStore.h"
#include "PlistRead.h"
#include "PlistTrees.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using KPrint::SpoolerJob;
using QXMosa::PlistValue;

int Count(const std::string& text, const std::string& word)
{
    int n = 0;
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + word.size()))
        ++n;
    return n;
}

// The file as the store wrote it before: a libplist tree of the other keys, the jobs (NodeFromJob)
// and the change number, written by libplist.
std::string LibplistListText(const PlistValue& others, const std::vector<SpoolerJob>& jobs,
                             const PlistValue& tail)
{
    QXMosa::PlistNode root = QXMosa::PlistNode::Adopt(lwtest::ToLibplist(others));
    QXMosa::PlistNode list = QXMosa::PlistNode::NewArray();
    for (const SpoolerJob& job : jobs)
        list.Append(KPrint::NodeFromJob(job));
    root.Set(KPrint::kJobListKey, list);
    for (std::size_t i = 0; i < tail.keys.size(); ++i)
        root.Set(tail.keys[i].c_str(), QXMosa::PlistNode::Adopt(lwtest::ToLibplist(tail.items[i])));
    return lwtest::LibplistXml(root.get());
}

// What the store writes after the jobs: the folded number, the journal's name and claims under way.
PlistValue ListTail(bool named, bool claims)
{
    PlistValue tail = PlistValue::Dict();
    PlistValue text = PlistValue::OfType(PlistValue::kString);
    text.text = "42";
    tail.Set(KPrint::kJournalSequenceKey, text);
    if (named) {
        text.text = "Loomwright Spooler.spare.journal";
        tail.Set(KPrint::kJournalNameKey, text);
    }
    if (claims) {
        PlistValue dict = PlistValue::Dict();
        text.text = "/home/operator/Jobs/spooler_jobfile.plist";
        dict.Set("/home/operator/Jobs/.spooler-claim-12-3", text);
        tail.Set(KPrint::kClaimsKey, dict);
    }
    return tail;
}

// The jobs libplist's guarded reader finds in the text.
std::vector<SpoolerJob> LibplistJobs(const std::string& text, bool& read)
{
    const QXMosa::PlistNode root = QXMosa::PlistNode::Adopt(
        QXMosa::ParsePlist(text.data(), text.size(), nullptr, KPrint::kMaxSavedListItems));
    read = root.IsDict();
    return KPrint::JobsFromNode(root.Get(KPrint::kJobListKey));
}

SpoolerJob RealisticJob(int i)
{
    const std::string n = std::to_string(i);
    const std::string folder = "/home/operator/Loomwright/Jobs/order-" + n;
    return {{"LAYERS", "1"},
            {"DEVICE_URI", "USB1:Loomwright TX-1000 S/N 00412"},
            {"PRIN_FILE_PATH", folder + "/design_" + n + ".prn"},
            {"STATUS_INFO_PATH", folder + "/StatusInfo.txt"},
            {"JOB_NAME", "Order " + n + " front & back <cotton>"},
            {"COPIES", "1"},
            {"SYNC", "1"},
            {"WIO_PATH", "/opt/loomwright/module/WIO/WIOP.plugin"},
            {"STATUS", "ERROR"},
            {"PRINT_DATE", "2024/05/17 14:03:22"}};
}

class SavedListFile : public ::testing::Test
{
protected:
    SavedListFile() { setenv("XDG_CONFIG_HOME", dir.Path().c_str(), 1); }
    std::string Plist() const { return dir.File("Loomwright Spooler.plist"); }
    std::string Claimed(int n) const
    {
        return dir.File(".spooler_jobfile." + std::to_string(n) + ".claimed");
    }
    std::string Original() const { return dir.File("spooler_jobfile.plist"); }
    // Takes copies of job into the list until its bound refuses them, in takes of fewer and fewer
    // copies; the number of jobs taken.
    std::size_t FillToTheBound(KPrint::DefaultsJobStore& store, const SpoolerJob& job)
    {
        std::size_t taken = 0;
        int claim = 0;
        for (long long copies = 9999; copies > 0; copies /= 10) {
            for (;;) {
                const std::string claimed = Claimed(++claim);
                EXPECT_TRUE(store.Claim(claimed, Original()));
                const bool took = store.Take(claimed, job, copies);
                EXPECT_TRUE(store.Settle(claimed));
                if (!took)
                    break;
                taken += static_cast<std::size_t>(copies);
            }
        }
        return taken;
    }

    lwtest::TempDir dir;
};

} // namespace

TEST_F(SavedListFile, IsWrittenAsLibplistWroteItAndReadsTheSameEitherWay)
{
    std::vector<std::pair<PlistValue, std::vector<SpoolerJob>>> lists;
    lists.push_back({PlistValue::Dict(), {}});
    lists.push_back({PlistValue::Dict(), {SpoolerJob(), RealisticJob(1), RealisticJob(2)}});
    // Markup characters, control bytes and UTF-8 in keys and values; NUL bytes (a journal can bring
    // them) end a key or a value as libplist's strings end, and a key cut so meets another.
    lists.push_back(
        {PlistValue::Dict(),
         {{{"JOB_NAME", "a&b<c>d\"e'f\tg\r\nh]]>\x01\x7F\xC3\xA9\xFF"}, {"", ""}, {"K<&>", "%41"}},
          {{std::string("AB\0x", 4), "first"}, {"AB", std::string("second\0cut", 10)}, {"Z", "z"}},
          {{std::string("Q\0a", 3), "1"}, {std::string("Q\0b", 3), "2"}}}});
    // Other keys of every kind stay ahead of the list, in their order.
    for (unsigned seed = 1; seed <= 40; ++seed) {
        std::mt19937 random(seed);
        PlistValue others = PlistValue::Dict();
        for (int i = 0; i < 4; ++i)
            others.Set("OTHER" + std::to_string(random() % 6), lwtest::RandomPlistValue(random, 3));
        std::vector<SpoolerJob> jobs;
        for (int i = static_cast<int>(random() % 4); i > 0; --i)
            jobs.push_back(RealisticJob(static_cast<int>(random() % 1000)));
        lists.push_back({others, jobs});
    }
    for (std::size_t i = 0; i < lists.size(); ++i) {
        SCOPED_TRACE("list " + std::to_string(i));
        const PlistValue& others = lists[i].first;
        const std::vector<SpoolerJob>& jobs = lists[i].second;
        const PlistValue tail = ListTail(i % 2 == 1, i % 3 == 1);
        const std::string theirs = LibplistListText(others, jobs, tail);
        const std::string ours = KPrint::SavedListText(others, jobs, tail);
        ASSERT_EQ(ours, theirs);
        bool read = false;
        const std::vector<SpoolerJob> libplistJobs = LibplistJobs(theirs, read);
        ASSERT_TRUE(read);
        KPrint::SavedList list;
        ASSERT_TRUE(KPrint::ParseSavedList(theirs.data(), theirs.size(), list));
        EXPECT_EQ(list.jobs, libplistJobs);
        PlistValue expected = others;
        for (std::size_t k = 0; k < tail.keys.size(); ++k)
            expected.Set(tail.keys[k], tail.items[k]);
        EXPECT_TRUE(list.others == expected);
    }
}

TEST_F(SavedListFile, TheReadersBoundsTakeTheLongestListsTheSpoolerWrites)
{
    // Realistic jobs up to the bound of what a list may cost, and jobs of the most keys a job file
    // may bring (the guarded reader's element bound) with the shortest keys and values; each list
    // is saved, read back whole and saved again to the same bytes.
    SpoolerJob dense = {{"STATUS", "PREPARE"}};
    const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (std::size_t i = 0; dense.size() < QXMosa::kMaxPlistItems / 2; ++i)
        dense[std::string(1, letters[i % 62]) + letters[i / 62 % 62] + letters[i / 3844 % 62]] = "";
    // The cheapest job a take makes: the keys a job file must have, empty, and its status.
    const SpoolerJob cheapest = {{"LAYERS", ""},       {"DEVICE_URI", ""}, {"PRIN_FILE_PATH", ""},
                                 {"JOB_NAME", ""},     {"WIO_PATH", ""},   {"COPIES", ""},
                                 {"STATUS", "PREPARE"}};
    const struct
    {
        const char* what;
        SpoolerJob job;
        std::size_t fewest; // jobs the bound takes at least
    } cases[] = {{"realistic", RealisticJob(7), 50000},
                 {"dense", dense, 20},
                 {"cheapest", cheapest, KPrint::kMaxSavedListJobs - 8}}; // takes of 9 copies at the end
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::remove(Plist().c_str());
        std::size_t taken = 0;
        {
            KPrint::DefaultsJobStore store;
            store.Load();
            taken = FillToTheBound(store, c.job);
            ASSERT_TRUE(store.Save(store.Load()));
        }
        EXPECT_GE(taken, c.fewest);
        EXPECT_LE(taken, KPrint::kMaxSavedListJobs);
        {
            // Every job started once, with the longest status and a start date.
            KPrint::DefaultsJobStore store;
            std::vector<SpoolerJob> jobs = store.Load();
            for (SpoolerJob& job : jobs) {
                job["STATUS"] = "PRINTER_HEAD_CLEANING_SET";
                job["PRINT_DATE"] = "2026/12/16 01:23:45";
            }
            ASSERT_TRUE(store.Save(jobs));
        }
        const std::string text = lwtest::ReadFile(Plist());
        KPrint::SavedList list;
        ASSERT_TRUE(KPrint::ReadSavedList(Plist(), KPrint::kMaxListReadBytes, list));
        ASSERT_EQ(list.jobs.size(), taken);
        SpoolerJob started = c.job;
        started["STATUS"] = "PRINTER_HEAD_CLEANING_SET";
        started["PRINT_DATE"] = "2026/12/16 01:23:45";
        EXPECT_EQ(list.jobs.back(), started);
        KPrint::DefaultsJobStore store;
        EXPECT_EQ(store.Load().size(), taken);
        EXPECT_TRUE(store.ListReadable());
        ASSERT_TRUE(store.Save(store.Load()));
        EXPECT_TRUE(lwtest::ReadFile(Plist()) == text);
    }
}

TEST_F(SavedListFile, AListOfCheapJobsTakesNoMoreThanItReadsBackAndSaysWhenItIsFull)
{
    // A list read back whose jobs cost less than any the spooler takes (empty ones, say): the jobs
    // that may join it are held to the number of jobs a list is read back with.
    std::string text = "<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict><key>JOB_LIST_KEY</key><array>";
    for (std::size_t i = 0; i + 1 < KPrint::kMaxSavedListJobs; ++i)
        text += "<dict/>";
    // The journal that goes on from it holds the changes after change 0.
    text += "</array><key>JOB_LIST_JOURNAL</key><string>0</string></dict></plist>";
    lwtest::WriteFile(Plist(), text);
    ::testing::internal::CaptureStderr();
    {
        KPrint::DefaultsJobStore store;
        ASSERT_EQ(store.Load().size(), KPrint::kMaxSavedListJobs - 1);
        ASSERT_TRUE(store.Claim(Claimed(1), Original()));
        EXPECT_FALSE(store.Fits(RealisticJob(1), 2));
        EXPECT_FALSE(store.Take(Claimed(1), RealisticJob(1), 2));
        EXPECT_TRUE(store.Take(Claimed(1), RealisticJob(1), 1));
        ASSERT_TRUE(store.Settle(Claimed(1)));
    }
    // Said, once: the list is full.
    EXPECT_EQ(Count(::testing::internal::GetCapturedStderr(), "the job list is full"), 1);
    KPrint::DefaultsJobStore store;
    EXPECT_EQ(store.Load().size(), KPrint::kMaxSavedListJobs);
    EXPECT_TRUE(store.ListReadable());
}

TEST_F(SavedListFile, ACraftedListIsRefusedAsAnUnreadableOneIs)
{
    const std::string head = "<?xml version=\"1.0\"?>\n<plist version=\"1.0\">";
    // About 15 MB of one dictionary of tiny keys, more than a dictionary of the list may hold.
    std::string keys = head + "<dict>";
    for (std::size_t i = 0; keys.size() < 15000000; ++i)
        keys += "<key>" + std::to_string(i) + "</key><true/>";
    keys += "</dict></plist>";
    // More elements than a list may hold, in dictionaries small enough.
    std::string items = head + "<dict><key>JOB_LIST_KEY</key><array>";
    for (std::size_t i = 0; i < KPrint::kMaxSavedListItems / 8; ++i)
        items += "<dict><key>a</key><true/><key>b</key><true/><key>c</key><true/><key>d</key><true/></dict>";
    items += "</array></dict></plist>";
    // One job more than the cheapest jobs the bound takes, each as small as a dictionary can be.
    auto jobs = [&head](std::size_t n) {
        std::string text = head + "<dict><key>JOB_LIST_KEY</key><array>";
        for (std::size_t i = 0; i < n; ++i)
            text += "<dict/>";
        return text + "</array></dict></plist>";
    };
    const std::string tooMany = jobs(KPrint::kMaxSavedListJobs + 1);
    // A job of one key more than a job may have.
    std::string wide = head + "<dict><key>JOB_LIST_KEY</key><array><dict>";
    for (std::size_t i = 0; i <= KPrint::kMaxSavedListKeys; ++i)
        wide += "<key>" + std::to_string(i) + "</key><string/>";
    wide += "</dict></array></dict></plist>";
    // Other keys past what the list keeps besides its jobs.
    std::string others = head + "<dict>";
    for (std::size_t i = 0; i * 2 <= KPrint::kMaxSavedListOtherItems; i += 1000) {
        others += "<key>" + std::to_string(i) + "</key><dict>";
        for (std::size_t k = 0; k < 1000; ++k)
            others += "<key>" + std::to_string(k) + "</key><true/>";
        others += "</dict>";
    }
    others += "</dict></plist>";
    std::string deep = head + "<dict><key>JOB_LIST_KEY</key>";
    for (int i = 0; i < 100; ++i)
        deep += "<array>";
    // What a store does with the list at path, and what becomes of the files in its folder.
    const auto observe = [this](const std::string& text) {
        lwtest::WriteFile(Plist(), text);
        ::testing::internal::CaptureStderr();
        KPrint::DefaultsJobStore store;
        const std::size_t loaded = store.Load().size();
        std::string seen =
            "readable " + std::to_string(store.ListReadable()) + ", jobs " + std::to_string(loaded);
        seen += ", claim " + std::to_string(store.Claim(Claimed(1), Original()));
        seen += ", save " + std::to_string(store.Save({RealisticJob(1)}));
        seen += ", kept " + std::to_string(lwtest::ReadFile(Plist()) == text);
        // Every file goes after each look (a list moved aside among them), so each starts alike.
        std::vector<std::string> files;
        if (DIR* folder = opendir(dir.Path().c_str())) {
            while (const dirent* entry = readdir(folder))
                if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
                    files.push_back(entry->d_name);
            closedir(folder);
        }
        seen += ", files " + std::to_string(files.size());
        seen += ", said " + std::to_string(!::testing::internal::GetCapturedStderr().empty());
        for (const std::string& name : files)
            std::remove(dir.File(name).c_str());
        return seen;
    };
    const std::string unreadable = observe(head + "garbage");
    KPrint::SavedList atTheBound;
    const std::string most = jobs(KPrint::kMaxSavedListJobs);
    EXPECT_TRUE(KPrint::ParseSavedList(most.data(), most.size(), atTheBound));
    EXPECT_EQ(atTheBound.jobs.size(), KPrint::kMaxSavedListJobs);
    for (const std::string* crafted :
         std::initializer_list<const std::string*>{&keys, &items, &deep, &tooMany, &wide, &others}) {
        KPrint::SavedList list;
        EXPECT_FALSE(KPrint::ParseSavedList(crafted->data(), crafted->size(), list));
        EXPECT_EQ(observe(*crafted), unreadable);
    }
}

// Elements beside the jobs are counted as they are read: a list with more of them in one value than
// it may hold beside its jobs (but within the bound of all its elements) is refused before that value
// is built whole. Read in a child process whose data may grow by 128 MB only, which building the
// value (over 2.7 million elements) would pass.
TEST_F(SavedListFile, ItemsBesideTheJobsAreCountedWhileTheListIsRead)
{
#ifdef LW_SANITIZED
    GTEST_SKIP() << "a sanitizer's runtime maps its own memory under the data limit";
#else
    std::string text = "<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict><key>PAD</key><array>";
    for (std::size_t i = 0; i + 64 < KPrint::kMaxSavedListItems; ++i)
        text += "<true/>";
    text += "</array><key>JOB_LIST_KEY</key><array/></dict></plist>";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The data the child has now, and 128 MB more.
        std::string status = lwtest::ReadFile("/proc/self/status");
        const std::size_t at = status.find("VmData:");
        const unsigned long long kb = at == std::string::npos ? 0 : std::stoull(status.substr(at + 7));
        const rlimit limit = {(kb << 10) + (128ull << 20), (kb << 10) + (128ull << 20)};
        if (kb == 0 || setrlimit(RLIMIT_DATA, &limit) != 0)
            _exit(3);
        KPrint::SavedList list;
        _exit(KPrint::ParseSavedList(text.data(), text.size(), list) ? 2 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << (WIFEXITED(status) ? "exit " + std::to_string(WEXITSTATUS(status))
                              : "signal " + std::to_string(WTERMSIG(status)));
#endif
}
