// The saved list's journal: every change kept as it happens and read back after a crash, folds,
// torn and damaged ends, stale and foreign journals, intakes cut short; and seeded random changes
// with crashes between them, read back against a list kept by the test itself.
#include "JobStore.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using KPrint::SpoolerJob;

long long FileSize(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0 ? static_cast<long long>(info.st_size) : -1;
}

// Removes a file, a link or an empty folder.
void RemovePath(const std::string& path)
{
    if (rmdir(path.c_str()) != 0) {
        unlink(path.c_str());
    }
}

int Count(const std::string& text, const std::string& word)
{
    int n = 0;
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + word.size())) {
        ++n;
    }
    return n;
}

SpoolerJob Job(const std::string& name)
{
    return {{"JOB_NAME", name}, {"STATUS", "PREPARE"}, {"PRIN_FILE_PATH", "/p/" + name + ".prn"}};
}

class Journal : public ::testing::Test
{
protected:
    Journal() { setenv("XDG_CONFIG_HOME", dir.Path().c_str(), 1); }
    std::string Plist() const { return dir.File("Loomwright Spooler.plist"); }
    std::string JournalFile() const { return dir.File("Loomwright Spooler.journal"); }
    // The name a job file in folder is claimed under by process pid.
    std::string Claimed(const std::string& folder, int pid) const
    {
        return dir.File(folder) + "/.spooler_jobfile." + std::to_string(pid) + ".claimed";
    }
    std::string Original(const std::string& folder) const
    {
        return dir.File(folder) + "/spooler_jobfile.plist";
    }
    // A store over the saved list with count copies of job taken in from a job file in folder.
    std::unique_ptr<KPrint::DefaultsJobStore> WithJobs(const SpoolerJob& job, long long count,
                                                       const std::string& folder = "f") const
    {
        auto store = std::make_unique<KPrint::DefaultsJobStore>();
        store->Load();
        EXPECT_TRUE(store->Claim(Claimed(folder, 1), Original(folder)));
        EXPECT_TRUE(store->Take(Claimed(folder, 1), job, count));
        EXPECT_TRUE(store->Settle(Claimed(folder, 1)));
        return store;
    }
    std::vector<SpoolerJob> Folded() const
    {
        return KPrint::JobsFromNode(QXMosa::PlistNode::ReadFile(Plist()).Get(KPrint::kJobListKey));
    }

    lwtest::TempDir dir;
};

TEST_F(Journal, EveryChangeIsKeptAsItHappensAndFoldsAtACleanEnd)
{
    const std::string claimed = Claimed("f", 77);
    std::vector<SpoolerJob> expected = {Job("a"), Job("a")};
    expected[0]["STATUS"] = "PRINTING";
    expected[0]["PRINT_DATE"] = "2026/01/02 03:04:05, with\nline end and %41";
    {
        KPrint::DefaultsJobStore store;
        EXPECT_TRUE(store.Load().empty());
        ASSERT_TRUE(store.Claim(claimed, Original("f")));
        ASSERT_TRUE(store.Take(claimed, Job("a"), 3));
        ASSERT_TRUE(store.Settle(claimed));
        ASSERT_TRUE(store.Set(0, {{"STATUS", "PRINTING"}, {"PRINT_DATE", expected[0]["PRINT_DATE"]}}));
        ASSERT_TRUE(store.Remove(2));
        // Changes that do not fit the list are refused and kept nowhere.
        EXPECT_FALSE(store.Set(2, {{"STATUS", "DONE"}}));
        EXPECT_FALSE(store.Remove(-1));
        EXPECT_FALSE(store.Take(claimed, Job("b"), 1)); // settled already
        EXPECT_FALSE(store.Claim("/etc/passwd", Original("f")));
        // No clean end: the store goes as if the spooler died.
    }
    EXPECT_EQ(FileSize(Plist()), -1);
    EXPECT_EQ(KPrint::DefaultsJobStore::Read(), expected);
    KPrint::DefaultsJobStore after;
    EXPECT_EQ(after.Load(), expected);
    EXPECT_TRUE(after.Unfinished().empty());
    // A clean end writes the list into the user defaults and empties the journal.
    ASSERT_TRUE(after.Save(expected));
    EXPECT_EQ(Folded(), expected);
    EXPECT_EQ(FileSize(JournalFile()), 0);
    EXPECT_EQ(KPrint::DefaultsJobStore::Read(), expected);
    // Later changes follow the folded list.
    ASSERT_TRUE(after.Remove(0));
    EXPECT_EQ(KPrint::DefaultsJobStore::Read(), std::vector<SpoolerJob>{expected[1]});
}

TEST_F(Journal, IntakesCutShortAreNamedWithTheirJobs)
{
    {
        KPrint::DefaultsJobStore store;
        store.Load();
        EXPECT_FALSE(store.Take(Claimed("x", 1), Job("none"), 1)); // no claim, no take
        ASSERT_TRUE(store.Claim(Claimed("done", 5), Original("done")));
        ASSERT_TRUE(store.Take(Claimed("done", 5), Job("d"), 1));
        ASSERT_TRUE(store.Settle(Claimed("done", 5)));
        ASSERT_TRUE(store.Claim(Claimed("read", 6), Original("read")));
        ASSERT_TRUE(store.Claim(Claimed("taken", 7), Original("taken")));
        ASSERT_TRUE(store.Take(Claimed("taken", 7), Job("t"), 2));
        ASSERT_TRUE(store.Remove(0));
    }
    KPrint::DefaultsJobStore store;
    ASSERT_EQ(store.Load().size(), 2u);
    const std::vector<KPrint::UnfinishedIntake> intakes = store.Unfinished();
    ASSERT_EQ(intakes.size(), 2u);
    EXPECT_EQ(intakes[0].claimed, Claimed("read", 6));
    EXPECT_EQ(intakes[0].original, Original("read"));
    EXPECT_FALSE(intakes[0].taken);
    EXPECT_TRUE(intakes[0].jobs.empty());
    EXPECT_EQ(intakes[1].claimed, Claimed("taken", 7));
    EXPECT_TRUE(intakes[1].taken);
    EXPECT_EQ(intakes[1].jobs, (std::vector<long>{0, 1}));
    // Settled, they are no longer named, also after a fold.
    ASSERT_TRUE(store.Settle(Claimed("taken", 7)));
    ASSERT_TRUE(store.Save(store.Load()));
    KPrint::DefaultsJobStore later;
    later.Load();
    ASSERT_EQ(later.Unfinished().size(), 1u);
    EXPECT_EQ(later.Unfinished()[0].claimed, Claimed("read", 6));
}

TEST_F(Journal, AFoldKeepsATakenClaimWhileItsClaimedFileIsThere)
{
    // A job before, then a take of two whose claimed file stays (a spooler killed before removing
    // it); changes of 300 KB fold the journal into the list.
    const std::string taken = Claimed("kept", 3), gone = Claimed("gone", 4);
    ASSERT_EQ(mkdir(dir.File("kept").c_str(), 0700), 0);
    ASSERT_TRUE(lwtest::WriteFile(taken, "claimed job file"));
    const std::string note(300000, 'n');
    {
        auto store = WithJobs(Job("before"), 1);
        ASSERT_TRUE(store->Claim(taken, Original("kept")));
        ASSERT_TRUE(store->Take(taken, Job("t"), 2));
        // A taken claim whose file is gone already: nothing of it is left to finish.
        ASSERT_TRUE(store->Claim(gone, Original("gone")));
        ASSERT_TRUE(store->Take(gone, Job("g"), 1));
        ASSERT_TRUE(store->Set(0, {{"NOTE", note}}));
        ASSERT_LT(FileSize(JournalFile()), 1000) << "not folded";
    }
    {
        KPrint::DefaultsJobStore store;
        ASSERT_EQ(store.Load().size(), 4u);
        const std::vector<KPrint::UnfinishedIntake> intakes = store.Unfinished();
        ASSERT_EQ(intakes.size(), 1u);
        EXPECT_EQ(intakes[0].claimed, taken);
        EXPECT_EQ(intakes[0].original, Original("kept"));
        EXPECT_TRUE(intakes[0].taken);
        EXPECT_EQ(intakes[0].jobs, (std::vector<long>{1, 2}));
        // Changes after the fold move its jobs; another fold keeps it as they stand.
        ASSERT_TRUE(store.Remove(0));
        ASSERT_TRUE(store.Set(0, {{"NOTE", note + "2"}}));
        ASSERT_TRUE(store.Set(0, {{"NOTE", note + "3"}}));
    }
    {
        KPrint::DefaultsJobStore store;
        ASSERT_EQ(store.Load().size(), 3u);
        ASSERT_EQ(store.Unfinished().size(), 1u);
        EXPECT_EQ(store.Unfinished()[0].jobs, (std::vector<long>{0, 1}));
        // Its file removed, the next fold forgets it.
        ASSERT_EQ(std::remove(taken.c_str()), 0);
        ASSERT_TRUE(store.Set(0, {{"NOTE", note + "4"}}));
        ASSERT_TRUE(store.Set(0, {{"NOTE", note + "5"}}));
    }
    KPrint::DefaultsJobStore later;
    ASSERT_EQ(later.Load().size(), 3u);
    EXPECT_TRUE(later.Unfinished().empty());
}

TEST_F(Journal, ATornOrDamagedEndIsCutOffAndLaterChangesFollowWhatCameBefore)
{
    struct Case
    {
        const char* name;
        std::string tail; // appended to a journal of two whole records
    } cases[] = {
        {"torn record", "3 %72%65"},
        {"field not encoded", "3 remove %30\n"},
        {"bad escape", "3 %7Z%65\n"},
        {"number again", "2 %72%65%6D%6F%76%65 %30\n"},
        {"unknown change", "3 %78\n"},
        {"index past the list", "3 %72%65%6D%6F%76%65 %39\n"},
        {"no number", "%72%65%6D%6F%76%65 %30\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(Plist().c_str());
        std::remove(JournalFile().c_str());
        {
            KPrint::DefaultsJobStore store;
            store.Load();
            ASSERT_TRUE(store.Claim(Claimed("f", 1), Original("f")));
            ASSERT_TRUE(store.Take(Claimed("f", 1), Job("a"), 1));
        }
        const long long whole = FileSize(JournalFile());
        lwtest::WriteFile(JournalFile(),
                          lwtest::ReadFile(JournalFile()) + c.tail + "4 %72%65%6D%6F%76%65 %30\n");
        EXPECT_EQ(KPrint::DefaultsJobStore::Read().size(), 1u);
        KPrint::DefaultsJobStore store;
        EXPECT_EQ(store.Load().size(), 1u);
        EXPECT_EQ(FileSize(JournalFile()), whole);
        ASSERT_TRUE(store.Set(0, {{"STATUS", "PRINTING"}}));
        const std::vector<SpoolerJob> read = KPrint::DefaultsJobStore::Read();
        ASSERT_EQ(read.size(), 1u);
        EXPECT_EQ(read[0].at("STATUS"), "PRINTING");
    }
}

TEST_F(Journal, AStaleOrForeignJournalIsNotReplayed)
{
    std::string early;
    {
        KPrint::DefaultsJobStore store;
        store.Load();
        ASSERT_TRUE(store.Claim(Claimed("f", 1), Original("f")));
        ASSERT_TRUE(store.Take(Claimed("f", 1), Job("a"), 2));
        ASSERT_TRUE(store.Settle(Claimed("f", 1)));
        early = lwtest::ReadFile(JournalFile());
        ASSERT_TRUE(store.Remove(0));
        ASSERT_TRUE(store.Save(store.Load()));
    }
    // A fold whose journal was not emptied: its records are in the list already.
    lwtest::WriteFile(JournalFile(), early);
    KPrint::DefaultsJobStore store;
    EXPECT_EQ(store.Load().size(), 1u);
    EXPECT_EQ(FileSize(JournalFile()), 0);
    // A list written by something else (no change number) owns no journal.
    lwtest::WriteFile(JournalFile(), early);
    lwtest::WriteFile(Plist(), "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>JOB_LIST_KEY</key>"
                               "<array/><key>OTHER</key><string>kept</string></dict></plist>");
    EXPECT_TRUE(KPrint::DefaultsJobStore::Read().empty());
    KPrint::DefaultsJobStore foreign;
    EXPECT_TRUE(foreign.Load().empty());
    EXPECT_TRUE(foreign.Unfinished().empty());
    ASSERT_TRUE(foreign.Save({Job("b")}));
    // Other keys of the user defaults stay.
    EXPECT_EQ(QXMosa::UserDefaults("Loomwright Spooler").Get("OTHER").Type(), PLIST_STRING);
    EXPECT_EQ(KPrint::DefaultsJobStore::Read(), std::vector<SpoolerJob>{Job("b")});
}

// A saved list folded at change 10 holding jobs a and b.
void WriteFoldedAtTen(const std::string& plist)
{
    QXMosa::PlistNode root = QXMosa::PlistNode::NewDict();
    QXMosa::PlistNode list = QXMosa::PlistNode::NewArray();
    list.Append(KPrint::NodeFromJob(Job("a")));
    list.Append(KPrint::NodeFromJob(Job("b")));
    root.Set(KPrint::kJobListKey, list);
    root.Set(KPrint::kJournalSequenceKey, QXMosa::PlistNode::NewString("10"));
    ASSERT_TRUE(root.WriteFile(plist));
}

TEST_F(Journal, FoldsOnceAsLargeAsTheListAlsoWhileClaimsAreUnderWay)
{
    KPrint::DefaultsJobStore store;
    store.Load();
    ASSERT_TRUE(store.Claim(Claimed("f", 1), Original("f")));
    ASSERT_TRUE(store.Take(Claimed("f", 1), Job("a"), 2));
    ASSERT_TRUE(store.Claim(Claimed("g", 1), Original("g")));
    // A large change grows the journal past the fold size while both claims are open: the list
    // moves into the user defaults all the same.
    const std::string large(120000, 'x');
    ASSERT_TRUE(store.Set(0, {{"NOTE", large}}));
    ASSERT_EQ(Folded().size(), 2u);
    EXPECT_EQ(Folded()[0].at("NOTE"), large);
    // The claim not taken in yet goes on in the new journal; the one taken in has its jobs in the
    // list and nothing left to recover.
    {
        KPrint::DefaultsJobStore reader;
        EXPECT_EQ(reader.Load().size(), 2u);
        ASSERT_EQ(reader.Unfinished().size(), 1u);
        EXPECT_EQ(reader.Unfinished()[0].claimed, Claimed("g", 1));
        EXPECT_FALSE(reader.Unfinished()[0].taken);
    }
    // Its settle comes later, and the journal may now grow as large as the folded list.
    ASSERT_TRUE(store.Settle(Claimed("f", 1)));
    ASSERT_TRUE(store.Set(1, {{"STATUS", "PRINTER_BUSY"}}));
    EXPECT_GT(FileSize(JournalFile()), 0);
    EXPECT_EQ(Folded()[1].at("STATUS"), "PREPARE");
    EXPECT_EQ(KPrint::DefaultsJobStore::Read()[1].at("STATUS"), "PRINTER_BUSY");
}

TEST_F(Journal, ASettleThatCannotBeKeptLeavesTheJournalFolding)
{
    KPrint::DefaultsJobStore store;
    store.Load();
    ASSERT_TRUE(store.Claim(Claimed("f", 1), Original("f")));
    ASSERT_TRUE(store.Take(Claimed("f", 1), Job("a"), 1));
    {
        lwtest::FileSizeLimit limit(1);
        EXPECT_FALSE(store.Settle(Claimed("f", 1)));
    }
    // Thirty changes of 100 KB each: folded as they come, the journal stays near the list's size.
    const std::string note(100000, 'n');
    long long largest = 0;
    for (int i = 0; i < 30; ++i) {
        ASSERT_TRUE(store.Set(0, {{"NOTE", note + std::to_string(i)}})) << i;
        largest = std::max(largest, FileSize(JournalFile()));
    }
    EXPECT_LT(largest, 2ll << 20);
    KPrint::DefaultsJobStore later;
    const std::vector<SpoolerJob> jobs = later.Load();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].at("NOTE"), note + "29");
    EXPECT_TRUE(later.Unfinished().empty());
}

TEST_F(Journal, AJournalTheStoreWritesIsNeverLongerThanWhatIsReadBack)
{
    const auto owner = WithJobs(Job("a"), 1);
    KPrint::DefaultsJobStore& store = *owner;
    ASSERT_TRUE(store.Save(store.Load()));
    // The user defaults cannot be written any more (a folder in their place), the journal can:
    // changes of 3 MB each are kept in the journal until it would pass the read bound, then refused.
    ASSERT_EQ(rename(Plist().c_str(), dir.File("list").c_str()), 0);
    ASSERT_EQ(mkdir(Plist().c_str(), 0700), 0);
    const std::string value(1u << 20, '%');
    int kept = 0;
    for (int i = 0; i < 30; ++i) {
        kept += store.Set(0, {{"NOTE" + std::to_string(i), value}});
    }
    EXPECT_GT(kept, 20);
    EXPECT_LT(kept, 30);
    EXPECT_LE(FileSize(JournalFile()), static_cast<long long>(KPrint::kMaxListReadBytes));
    // Every change kept is read back.
    ASSERT_EQ(rmdir(Plist().c_str()), 0);
    ASSERT_EQ(rename(dir.File("list").c_str(), Plist().c_str()), 0);
    const std::vector<SpoolerJob> read = KPrint::DefaultsJobStore::Read();
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].size(), 3u + static_cast<std::size_t>(kept));
}

TEST_F(Journal, TheListNamesTheJournalThatContinuesItAndRecordsItHoldsAreNotReplayed)
{
    // Folded at change 10 with jobs a and b; both journals begin after it.
    const std::string spare = dir.File("Loomwright Spooler.spare.journal");
    const std::string remove = "11 %72%65%6D%6F%76%65 %30\n";            // remove 0
    const std::string set = "11 %73%65%74 %30 %53%54%41%54%55%53 %58\n"; // set 0 STATUS X
    struct Case
    {
        const char* name;
        const char* named; // the journal the list names ("" none)
        std::string first, spare;
        const char* jobs; // JOB_NAME and STATUS of each job read back
    } cases[] = {
        {"names the spare", "Loomwright Spooler.spare.journal", remove, set, "a X,b PREPARE,"},
        {"names the first", "Loomwright Spooler.journal", remove, set, "b PREPARE,"},
        {"names none", "", remove, set, "b PREPARE,"},
        {"names an unknown file", "../elsewhere.journal", "", set, "a X,b PREPARE,"},
        {"held records first", "Loomwright Spooler.journal",
         "9 %72%65%6D%6F%76%65 %30\n10 %72%65%6D%6F%76%65 %30\n" + remove, "", "b PREPARE,"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFoldedAtTen(Plist());
        if (c.named[0] != '\0') {
            QXMosa::PlistNode root = QXMosa::PlistNode::ReadFile(Plist());
            root.Set(KPrint::kJournalNameKey, QXMosa::PlistNode::NewString(c.named));
            ASSERT_TRUE(root.WriteFile(Plist()));
        }
        lwtest::WriteFile(JournalFile(), c.first);
        lwtest::WriteFile(spare, c.spare);
        std::string jobs;
        for (const SpoolerJob& job : KPrint::DefaultsJobStore::Read()) {
            jobs += job.at("JOB_NAME") + " " + job.at("STATUS") + ",";
        }
        EXPECT_EQ(jobs, c.jobs);
        // The store goes on with the journal it read.
        KPrint::DefaultsJobStore store;
        store.Load();
        ASSERT_TRUE(store.Set(0, {{"STATUS", "Y"}}));
        EXPECT_EQ(KPrint::DefaultsJobStore::Read().at(0).at("STATUS"), "Y");
        std::remove(spare.c_str());
    }
}

TEST_F(Journal, AChangeThatCannotBeKeptIsNotMade)
{
    KPrint::DefaultsJobStore store;
    store.Load();
    ASSERT_TRUE(store.Claim(Claimed("f", 1), Original("f")));
    ASSERT_TRUE(store.Take(Claimed("f", 1), Job("a"), 3));
    ASSERT_TRUE(store.Settle(Claimed("f", 1)));
    {
        // A full disk: the journal takes no more, nor does the user-defaults file.
        lwtest::FileSizeLimit limit(1);
        EXPECT_FALSE(store.Remove(0));
    }
    EXPECT_EQ(KPrint::DefaultsJobStore::Read().size(), 3u);
    // With room again, later changes follow the list as it was: the refused one is not in it.
    ASSERT_TRUE(store.Set(0, {{"STATUS", "PRINTING"}}));
    const std::vector<SpoolerJob> read = KPrint::DefaultsJobStore::Read();
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[0].at("STATUS"), "PRINTING");
    EXPECT_EQ(read[1].at("STATUS"), "PREPARE");
    ASSERT_TRUE(store.Remove(0));
    EXPECT_EQ(KPrint::DefaultsJobStore::Read().size(), 2u);
    KPrint::DefaultsJobStore later;
    EXPECT_EQ(later.Load(), KPrint::DefaultsJobStore::Read());
}

TEST_F(Journal, OnlyAJournalThatContinuesTheListIsReplayedAndWhatIsDroppedIsSaid)
{
    struct Case
    {
        const char* name;
        std::string journal;
        std::size_t jobs;
        std::string said; // on standard error, after the file's name
    } cases[] = {
        {"continues", "11 %72%65%6D%6F%76%65 %30\n", 1, ""},
        {"starts past the list", "21 %72%65%6D%6F%76%65 %30\n", 2, "does not continue"},
        {"skips a number", "11 %72%65%6D%6F%76%65 %30\n13 %72%65%6D%6F%76%65 %30\n", 1, "cut off"},
        {"garbage", "not a journal\n", 2, "does not continue"},
        {"damaged end", "11 %72%65%6D%6F%76%65 %30\n12 %7", 1, "cut off"},
        {"folded already", "9 %72%65%6D%6F%76%65 %30\n10 %72%65%6D%6F%76%65 %30\n", 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFoldedAtTen(Plist());
        lwtest::WriteFile(JournalFile(), c.journal);
        EXPECT_EQ(KPrint::DefaultsJobStore::Read().size(), c.jobs);
        ::testing::internal::CaptureStderr();
        {
            KPrint::DefaultsJobStore store;
            EXPECT_EQ(store.Load().size(), c.jobs);
            store.Load();
        }
        const std::string err = ::testing::internal::GetCapturedStderr();
        if (c.said.empty()) {
            EXPECT_EQ(err, "");
        } else {
            // Said once, with the file's name.
            EXPECT_EQ(Count(err, c.said), 1) << err;
            EXPECT_EQ(Count(err, JournalFile()), 1) << err;
        }
    }
}

TEST_F(Journal, ASavedListThatCannotBeReadIsMovedAsideAndANewOneStarted)
{
    std::string nested = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>JOB_LIST_KEY</key>";
    for (int i = 0; i < 100000; ++i) {
        nested += "<array>";
    }
    // A list of two jobs folded at change 10, as written.
    WriteFoldedAtTen(Plist());
    const std::string sound = lwtest::ReadFile(Plist());
    struct Case
    {
        const char* name;
        std::function<void(const std::string&)> make;
        std::string bytes; // what the set-aside file holds ("" for no regular file)
    } cases[] = {
        {"cut in half",
         [&](const std::string& path) { lwtest::WriteFile(path, sound.substr(0, sound.size() / 2)); },
         sound.substr(0, sound.size() / 2)},
        {"garbage", [](const std::string& path) { lwtest::WriteFile(path, "\x01garbage\xff"); },
         "\x01garbage\xff"},
        {"nested too deep", [&](const std::string& path) { lwtest::WriteFile(path, nested); }, nested},
        {"fifo", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); }, ""},
        {"over the read bound",
         [&](const std::string& path) {
             std::string big = sound;
             big.insert(big.rfind("</dict>"),
                        "<key>PAD</key><string>" + std::string(KPrint::kMaxListReadBytes, 'p') + "</string>");
             lwtest::WriteFile(path, big);
         },
         "<big>"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++n;
        RemovePath(Plist());
        c.make(Plist());
        // The journal holds a claim not taken in yet, after the changes of the damaged list.
        lwtest::WriteFile(
            JournalFile(), "11 %72%65%6D%6F%76%65 %30\n12 " + [&]() {
                std::string fields;
                for (const std::string& field : {std::string("claim"), Claimed("f", 7), Original("f")}) {
                    for (unsigned char ch : field) {
                        static const char* const kHex = "0123456789ABCDEF";
                        fields += '%';
                        fields += kHex[ch >> 4];
                        fields += kHex[ch & 15];
                    }
                    fields += ' ';
                }
                fields.pop_back();
                return fields;
            }() + "\n");
        // Another process reading the list beside the spooler changes nothing.
        EXPECT_TRUE(KPrint::DefaultsJobStore::Read().empty());
        const std::string aside = dir.File("Loomwright Spooler.damaged-" + std::to_string(n) + ".plist");
        EXPECT_EQ(FileSize(aside), -1);
        ::testing::internal::CaptureStderr();
        {
            KPrint::DefaultsJobStore store;
            EXPECT_TRUE(store.Load().empty());
            EXPECT_TRUE(store.ListReadable());
            EXPECT_EQ(store.SetAsidePath(), aside);
            // The claim still open is taken in; the list is kept again at once.
            ASSERT_EQ(store.Unfinished().size(), 1u);
            EXPECT_EQ(store.Unfinished()[0].claimed, Claimed("f", 7));
            EXPECT_NE(FileSize(Plist()), -1);
            ASSERT_TRUE(store.Take(Claimed("f", 7), Job("new"), 1));
            ASSERT_TRUE(store.Settle(Claimed("f", 7)));
            store.Load();
        }
        const std::string err = ::testing::internal::GetCapturedStderr();
        // Kept under its new name (a list set aside before is not written over), said once.
        if (c.bytes == "<big>") {
            EXPECT_GT(FileSize(aside), static_cast<long long>(KPrint::kMaxListReadBytes));
        } else if (!c.bytes.empty()) {
            EXPECT_EQ(lwtest::ReadFile(aside), c.bytes);
        } else {
            struct stat info;
            EXPECT_TRUE(lstat(aside.c_str(), &info) == 0 && S_ISFIFO(info.st_mode));
        }
        EXPECT_EQ(Count(err, aside), 1) << err;
        EXPECT_EQ(Count(err, Plist()), 1) << err;
        for (int before = 1; before < n; ++before) {
            EXPECT_NE(FileSize(dir.File("Loomwright Spooler.damaged-" + std::to_string(before) + ".plist")),
                      -1);
        }
        // Its journal goes along with it; the new list holds what came since.
        EXPECT_NE(FileSize(dir.File("Loomwright Spooler.damaged-" + std::to_string(n) + ".journal")), -1);
        EXPECT_EQ(KPrint::DefaultsJobStore::Read(), std::vector<SpoolerJob>{Job("new")});
        KPrint::DefaultsJobStore later;
        EXPECT_EQ(later.Load(), std::vector<SpoolerJob>{Job("new")});
        EXPECT_TRUE(later.Unfinished().empty());
        EXPECT_EQ(later.SetAsidePath(), "");
    }
}

TEST_F(Journal, ASavedListThatCanNeitherBeReadNorMovedIsNeverWrittenOver)
{
    // Every name it could be moved to is taken.
    for (int n = 1; n <= 1000; ++n) {
        lwtest::WriteFile(dir.File("Loomwright Spooler.damaged-" + std::to_string(n) + ".plist"), "");
    }
    lwtest::WriteFile(Plist(), "damaged");
    ::testing::internal::CaptureStderr();
    KPrint::DefaultsJobStore store;
    EXPECT_TRUE(store.Load().empty());
    EXPECT_FALSE(store.ListReadable());
    EXPECT_FALSE(store.Claim(Claimed("f", 1), Original("f")));
    EXPECT_FALSE(store.Save({Job("a")}));
    EXPECT_TRUE(store.Load().empty());
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(Count(err, "cannot read the saved job list " + Plist()), 1) << err;
    EXPECT_EQ(lwtest::ReadFile(Plist()), "damaged");
    EXPECT_EQ(FileSize(JournalFile()), -1);
    // Once one name is free, it is moved there and the list is kept again.
    ASSERT_EQ(std::remove(dir.File("Loomwright Spooler.damaged-500.plist").c_str()), 0);
    EXPECT_TRUE(store.Load().empty());
    EXPECT_TRUE(store.ListReadable());
    EXPECT_EQ(lwtest::ReadFile(dir.File("Loomwright Spooler.damaged-500.plist")), "damaged");
    ASSERT_TRUE(store.Claim(Claimed("f", 1), Original("f")));
    KPrint::DefaultsJobStore reader;
    EXPECT_EQ(reader.Load(), std::vector<SpoolerJob>{});
    EXPECT_EQ(reader.Unfinished().size(), 1u);
}

TEST_F(Journal, ALongListIsReadBackAndATakeBeyondTheBoundIsRefused)
{
    // 9,999 copies of a job whose paths are about 1,000 characters long: more than 16 MB saved.
    SpoolerJob job = Job("long");
    job["PRIN_FILE_PATH"] = "/" + std::string(1000, 'p') + "/print.prn";
    job["STATUS_INFO_PATH"] = "/" + std::string(1000, 's') + "/StatusInfo.txt";
    {
        KPrint::DefaultsJobStore store;
        store.Load();
        ASSERT_TRUE(store.Claim(Claimed("f", 1), Original("f")));
        ASSERT_TRUE(store.Take(Claimed("f", 1), job, 9999));
        ASSERT_TRUE(store.Settle(Claimed("f", 1)));
        ASSERT_TRUE(store.Save(store.Load()));
    }
    EXPECT_GT(FileSize(Plist()), 16ll << 20);
    KPrint::DefaultsJobStore store;
    EXPECT_EQ(store.Load().size(), 9999u);
    EXPECT_TRUE(store.ListReadable());
    // Another such take would make the list too long to read back: refused, nothing changes.
    ASSERT_TRUE(store.Claim(Claimed("g", 1), Original("g")));
    EXPECT_FALSE(store.Take(Claimed("g", 1), job, 9999));
    ASSERT_TRUE(store.Settle(Claimed("g", 1)));
    ASSERT_TRUE(store.Save(store.Load()));
    EXPECT_EQ(KPrint::DefaultsJobStore::Read().size(), 9999u);
}

TEST_F(Journal, AJournalReadBackCostsNoMoreThanTheListMay)
{
    // Takes of 9,999 copies of a job of 2,000 bytes: a journal of a few kilobytes asks for close to
    // a hundred megabytes of jobs; what it may add ends at the list's bound.
    std::string journal;
    const std::string name = Claimed("f", 1);
    unsigned long long number = 0;
    auto record = [&](const std::vector<std::string>& fields) {
        journal += std::to_string(++number);
        for (const std::string& field : fields) {
            journal += " ";
            for (unsigned char c : field) {
                static const char* const kHex = "0123456789ABCDEF";
                journal += '%';
                journal += kHex[c >> 4];
                journal += kHex[c & 15];
            }
        }
        journal += "\n";
    };
    for (int i = 0; i < 4; ++i) {
        const std::string claimed = Claimed("f" + std::to_string(i), 1);
        record({"claim", claimed, Original("f" + std::to_string(i))});
        record({"take", claimed, "9999", "NOTE", std::string(2000, 'n')});
    }
    lwtest::WriteFile(JournalFile(), journal);
    KPrint::DefaultsJobStore store;
    const std::vector<SpoolerJob> jobs = store.Load();
    EXPECT_LT(jobs.size() * 2000, KPrint::kMaxListBytes);
    EXPECT_GT(jobs.size(), 0u);
    EXPECT_LE(FileSize(JournalFile()), static_cast<long long>(journal.size()));
}

TEST_F(Journal, AnUnusableJournalGivesWayToASpareOneAndChangesStayCheap)
{
    struct Case
    {
        const char* name;
        std::function<void(const std::string&)> make;
    } cases[] = {
        {"directory", [](const std::string& path) { mkdir(path.c_str(), 0700); }},
        {"symlink",
         [this](const std::string& path) { symlink(dir.File("elsewhere").c_str(), path.c_str()); }},
        {"fifo", [](const std::string& path) { mkfifo(path.c_str(), 0600); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RemovePath(dir.File("elsewhere"));
        std::remove(Plist().c_str());
        std::remove(dir.File("Loomwright Spooler.spare.journal").c_str());
        RemovePath(JournalFile());
        c.make(JournalFile());
        std::vector<SpoolerJob> expected;
        {
            KPrint::DefaultsJobStore store;
            store.Load();
            ASSERT_TRUE(store.Claim(Claimed("f", 1), Original("f")));
            // The claim itself was kept: a spooler that dies now takes the job in at its next start.
            KPrint::DefaultsJobStore reader;
            reader.Load();
            ASSERT_EQ(reader.Unfinished().size(), 1u);
            ASSERT_TRUE(store.Take(Claimed("f", 1), Job("a"), 40));
            ASSERT_TRUE(store.Settle(Claimed("f", 1)));
            // Later changes go to the spare journal: the user defaults are not written again.
            struct stat before;
            ASSERT_EQ(stat(Plist().c_str(), &before), 0);
            for (int i = 0; i < 30; ++i) {
                ASSERT_TRUE(store.Set(0, {{"STATUS", "DONE"}})) << i;
                ASSERT_TRUE(store.Remove(0));
            }
            struct stat after;
            ASSERT_EQ(stat(Plist().c_str(), &after), 0);
            EXPECT_EQ(after.st_ino, before.st_ino);
            EXPECT_GT(FileSize(dir.File("Loomwright Spooler.spare.journal")), 0);
            expected = KPrint::DefaultsJobStore::Read();
        }
        EXPECT_EQ(expected.size(), 10u);
        KPrint::DefaultsJobStore later;
        EXPECT_EQ(later.Load(), expected);
        // Once the first journal can be used again, a fold goes back to it.
        RemovePath(JournalFile());
        ASSERT_TRUE(later.Save(expected));
        ASSERT_TRUE(later.Remove(0));
        EXPECT_GT(FileSize(JournalFile()), 0);
        EXPECT_EQ(KPrint::DefaultsJobStore::Read().size(), 9u);
    }
}

TEST_F(Journal, OneStoreAtATimeHoldsAConfigFoldersList)
{
    using Lock = KPrint::DefaultsJobStore::LockResult;
    auto first = std::make_unique<KPrint::DefaultsJobStore>();
    EXPECT_EQ(first->Lock(), Lock::kLocked);
    KPrint::DefaultsJobStore second;
    EXPECT_EQ(second.Lock(), Lock::kTaken);
    first.reset();
    EXPECT_EQ(second.Lock(), Lock::kLocked);
}

TEST_F(Journal, TheLockHolderRemovesOnlyTheListsLeftoverTemporaryFiles)
{
    // A spooler killed while it wrote the list leaves its temporary file; the next one to hold the
    // lock removes it and leaves the list, and every name of another form, as they are.
    {
        KPrint::DefaultsJobStore store;
        store.Load();
        ASSERT_TRUE(store.Save({Job("kept")}));
    }
    const std::string list = lwtest::ReadFile(Plist());
    const std::string stale = dir.File(".Loomwright Spooler.plist.k3x9q0ab7z.tmp");
    const std::vector<std::string> others = {
        ".Loomwright Spooler.plist.k3x9q0ab7.tmp",  ".Loomwright Spooler.plist.k3x9q0ab7zz.tmp",
        ".Loomwright Spooler.plist.K3X9Q0AB7Z.tmp", ".Loomwright Spooler.plist.k3x9q0ab7z.tmp.keep",
        "Loomwright Spooler.plist.k3x9q0ab7z.tmp",  ".Loomwright Spooler.journal.k3x9q0ab7z.tmp",
        ".Other Program.plist.k3x9q0ab7z.tmp",      ".Loomwright Spooler.plist.k3x-q0ab7z.tmp",
    };
    for (const std::string& name : others) {
        lwtest::WriteFile(dir.File(name), "other");
    }
    // A folder and a link of the form stay too.
    const std::string folder = dir.File(".Loomwright Spooler.plist.f0lder0000.tmp");
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    const std::string link = dir.File(".Loomwright Spooler.plist.l1nk000000.tmp");
    ASSERT_EQ(symlink(Plist().c_str(), link.c_str()), 0);
    KPrint::DefaultsJobStore second;
    {
        // Not while another store holds the lock: that one may be writing it.
        KPrint::DefaultsJobStore holder;
        ASSERT_EQ(holder.Lock(), KPrint::DefaultsJobStore::LockResult::kLocked);
        lwtest::WriteFile(stale, std::string(100000, 's'));
        EXPECT_EQ(second.Lock(), KPrint::DefaultsJobStore::LockResult::kTaken);
        EXPECT_EQ(FileSize(stale), 100000);
    }
    ASSERT_EQ(second.Lock(), KPrint::DefaultsJobStore::LockResult::kLocked);
    EXPECT_EQ(FileSize(stale), -1);
    EXPECT_EQ(lwtest::ReadFile(Plist()), list);
    for (const std::string& name : others) {
        EXPECT_EQ(lwtest::ReadFile(dir.File(name)), "other") << name;
    }
    EXPECT_EQ(FileSize(folder) >= 0, true);
    EXPECT_EQ(FileSize(link) >= 0, true);
    EXPECT_EQ(second.Load(), std::vector<SpoolerJob>{Job("kept")});
}

TEST_F(Journal, AClaimOfANameClaimedAlreadyIsRefusedAndTheFirstStays)
{
    {
        KPrint::DefaultsJobStore store;
        store.Load();
        ASSERT_TRUE(store.Claim(Claimed("f", 7), Original("f")));
        // Another intake's claim of the same name: refused, kept nowhere.
        EXPECT_FALSE(store.Claim(Claimed("f", 7), Original("f") + ".other"));
        ASSERT_EQ(store.Unfinished().size(), 1u);
        EXPECT_EQ(store.Unfinished()[0].original, Original("f"));
    }
    // Read back (also from the list a fold writes), the first claim stands; settled, the name can
    // be claimed again.
    for (bool folded : {false, true}) {
        SCOPED_TRACE(folded);
        KPrint::DefaultsJobStore store;
        const std::vector<SpoolerJob> jobs = store.Load();
        ASSERT_EQ(store.Unfinished().size(), 1u);
        EXPECT_EQ(store.Unfinished()[0].original, Original("f"));
        EXPECT_FALSE(store.Claim(Claimed("f", 7), Original("f") + ".other"));
        if (!folded) {
            ASSERT_TRUE(store.Save(jobs));
        }
    }
    KPrint::DefaultsJobStore store;
    store.Load();
    ASSERT_TRUE(store.Settle(Claimed("f", 7)));
    EXPECT_TRUE(store.Claim(Claimed("f", 7), Original("f") + ".other"));
    // The claims under way are held to as many as a list's dictionary may hold.
    KPrint::SavedListState state;
    for (std::size_t i = 0; i < KPrint::kMaxSavedListKeys; ++i) {
        ASSERT_TRUE(state.Apply({"claim", Claimed("c", static_cast<int>(i)), Original("c")}));
    }
    EXPECT_FALSE(state.Apply({"claim", Claimed("c", -1), Original("c")}));
}

TEST_F(Journal, ALockPathThatCannotBeALockFileLocksNothing)
{
    // Each would let every store go on unlocked, and two spoolers keep one list.
    const std::string lock = dir.File("Loomwright Spooler.lock");
    struct Case
    {
        const char* name;
        std::function<void()> make;
    } cases[] = {
        {"folder", [&]() { ASSERT_EQ(mkdir(lock.c_str(), 0700), 0); }},
        {"link", [&]() { ASSERT_EQ(symlink(dir.File("elsewhere").c_str(), lock.c_str()), 0); }},
        {"link to a file",
         [&]() {
             lwtest::WriteFile(dir.File("target"), "");
             ASSERT_EQ(symlink(dir.File("target").c_str(), lock.c_str()), 0);
         }},
        {"fifo", [&]() { ASSERT_EQ(mkfifo(lock.c_str(), 0600), 0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RemovePath(lock);
        c.make();
        KPrint::DefaultsJobStore first, second;
        EXPECT_EQ(first.Lock(), KPrint::DefaultsJobStore::LockResult::kUnusable);
        EXPECT_FALSE(first.LockError().empty());
        EXPECT_EQ(second.Lock(), KPrint::DefaultsJobStore::LockResult::kUnusable);
    }
}

// Seeded random changes, with crashes (a store dropped without a clean end) and clean ends
// between them; after each, the saved list read back equals the list the test keeps itself.
TEST_F(Journal, RandomChangesAndCrashesReadBackAsKeptByTheTest)
{
    for (unsigned seed : {1u, 2u, 3u, 4u, 5u}) {
        SCOPED_TRACE(seed);
        std::remove(Plist().c_str());
        std::remove(JournalFile().c_str());
        std::mt19937 random(seed);
        std::vector<SpoolerJob> model;
        std::vector<std::string> open; // claimed names not settled
        std::unique_ptr<KPrint::DefaultsJobStore> store(new KPrint::DefaultsJobStore);
        store->Load();
        int claims = 0;
        for (int step = 0; step < 30; ++step) {
            const unsigned kind = random() % 8;
            if (kind == 0) {
                const std::string claimed = Claimed("c", ++claims);
                ASSERT_TRUE(store->Claim(claimed, Original("c")));
                open.push_back(claimed);
            } else if (kind == 1 && !open.empty()) {
                const int copies = static_cast<int>(random() % 4);
                SpoolerJob job = Job("j" + std::to_string(step));
                job["TEXT"] = std::string(random() % 3, ' ') + "\n%,\xc3\xa9";
                ASSERT_TRUE(store->Take(open.back(), job, copies));
                model.insert(model.end(), static_cast<std::size_t>(copies), job);
                ASSERT_TRUE(store->Settle(open.back()));
                open.pop_back();
            } else if (kind == 2 && !model.empty()) {
                const long index = static_cast<long>(random() % model.size());
                const std::string value = "S" + std::to_string(random() % 100);
                ASSERT_TRUE(store->Set(index, {{"STATUS", value}}));
                model[static_cast<std::size_t>(index)]["STATUS"] = value;
            } else if (kind == 3 && !model.empty()) {
                const long index = static_cast<long>(random() % model.size());
                ASSERT_TRUE(store->Remove(index));
                model.erase(model.begin() + index);
            } else if (kind == 4) {
                store.reset(new KPrint::DefaultsJobStore); // a crash
                EXPECT_EQ(store->Load(), model) << step;
                EXPECT_EQ(store->Unfinished().size(), open.size()) << step;
            } else if (kind == 5 && open.empty()) {
                ASSERT_TRUE(store->Save(model)); // a clean end
            }
            EXPECT_EQ(KPrint::DefaultsJobStore::Read(), model) << step;
        }
    }
}

} // namespace
