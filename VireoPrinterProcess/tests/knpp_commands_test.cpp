// KNPP's status, maintenance and print-file hand-off commands, run from a copy of the module
// directory against virtual printers and the stand-in spooler.
#include "KnppTestSupport.h"
#include "PlistNode.h"
#include "SpoolerHandOff.h"
#include "URLEncoder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using knpptest::Installation;

const char* const kFailureLine = "-1,-1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,";
// The status list of an empty answer: 23 items.
const char* const kNoAnswer = "-1,-1,-1,0,8,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,,";
// A printer set to the worked example of the status answer.
const char* const kGoldenState =
    "status=4\nerror=0\ninks=1:80,2:75\nwarnings=16,37\ntanks=200,150\ninterface=1\nserial=SN01234567\n";
const char* const kGoldenList = "4,0,1,200,2,1,80,2,75,2,16,37,SN01234567,";

std::string Hex(const std::string& hex)
{
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 3) {
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return bytes;
}

// Printers "USB1:VP" (set by the test) and "USB2:Quiet" (never answers).
class KnppCommands : public ::testing::Test
{
protected:
    void Start(const std::string& state)
    {
        printer = &install.AddPrinter("vp", "name=VP\n" + state);
        quiet = &install.AddPrinter("quiet", "name=Quiet\nsilent=1\n");
        ASSERT_TRUE(printer->Started() && quiet->Started());
    }
    // KNPP on the input. Replies time out fast only where it asks the quiet printer: an answering
    // printer on a busy machine is never taken for a quiet one.
    lwtest::RunResult Knpp(const std::string& input)
    {
        const bool asksQuiet = input.find("USB2:Quiet") != std::string::npos;
        install.WriteList({{"USB1", printer->Address()}, {"USB2", quiet->Address()}}, 50,
                          asksQuiet ? knpptest::kQuietTimeoutMs : knpptest::kReplyTimeoutMs);
        return install.Knpp(input);
    }

    Installation install;
    knpptest::VirtualPrinter* printer = nullptr;
    knpptest::VirtualPrinter* quiet = nullptr;
};

TEST_F(KnppCommands, StatusFromThePrinter)
{
    Start(kGoldenState);
    const std::string missing = URLEncoder::encode(install.Folder("files") + "/none.txt");
    struct Case
    {
        std::string input, out;
    } cases[] = {
        {"GetPrinterStatus,USB1:VP", kGoldenList},
        {"GetPrinterStatus,USB1:VP,,tokens,after", kGoldenList},
        {"GetPrinterStatus,USB1:VP," + missing, kGoldenList},
        {"GetPrinterStatus,USB2:Quiet", kNoAnswer},
        {"GetPrinterStatus,USB9:Nobody", kFailureLine},
        {"GetPrinterStatus,,", kFailureLine},
        {"GetPrinterStatus", ""},
        {"GetPrinterStatus,", ""},
    };
    for (const Case& c : cases) {
        lwtest::RunResult run = Knpp(c.input);
        EXPECT_EQ(run.out, c.out) << c.input;
        EXPECT_EQ(run.exitCode, 0) << c.input;
    }
}

// The ink count is the ink field's length (its entry-size byte counted) divided by the entry size;
// each entry's colour code is its byte 0, its level its byte 2, which for a last entry the field
// cuts short is the byte after the field.
TEST_F(KnppCommands, InkCountIsTheFieldLengthOverTheEntrySize)
{
    Start("");
    const auto hex = [](const std::vector<int>& bytes) {
        std::string text;
        for (int b : bytes) {
            static const char* const kDigits = "0123456789ABCDEF";
            text += kDigits[(b >> 4) & 15];
            text += kDigits[b & 15];
        }
        return text;
    };
    // 66 entries of 3 in 198 bytes: the last one's level lies past the field, at the block's end.
    std::vector<int> long198 = {0x0F, 198, 3};
    std::string long198List = "0,66,";
    for (int i = 0; i < 66; ++i) {
        long198.insert(long198.end(), {i + 1, 0, 100 + i});
        long198List += std::to_string(i + 1) + "," + std::to_string(i == 65 ? 0 : 100 + i) + ",";
    }
    long198.pop_back();
    struct Case
    {
        const char* what;
        std::vector<int> inks; // the ink field and what follows it
        std::string list;      // the list from the first tank level to the warning count
    } cases[] = {
        {"length 7, entries of 3", {0x0F, 7, 3, 1, 0, 80, 2, 0, 75}, "0,2,1,80,2,75,0,"},
        {"length 6, entries of 3, the last field", {0x0F, 6, 3, 1, 0, 80, 2, 0}, "0,2,1,80,2,0,0,"},
        {"length 6, entries of 3, a field after it",
         {0x0F, 6, 3, 1, 0, 80, 2, 0, 0x0D, 1, 200},
         "200,2,1,80,2,13,0,"},
        {"length 16, entries of 3",
         {0x0F, 16, 3, 1, 0, 10, 2, 0, 20, 3, 0, 30, 4, 0, 40, 10, 0, 50},
         "0,5,1,10,2,20,3,30,4,40,10,50,0,"},
        {"length 8, entries of 4", {0x0F, 8, 4, 1, 0, 80, 9, 2, 0, 75}, "0,2,1,80,2,75,0,"},
        {"length 9, entries of 4", {0x0F, 9, 4, 1, 0, 80, 9, 2, 0, 75, 9}, "0,2,1,80,2,75,0,"},
        {"length 6, entries of 6", {0x0F, 6, 6, 1, 0, 80, 0, 0}, "0,1,1,80,0,"},
        {"length 5, entries of 6", {0x0F, 5, 6, 1, 0, 80, 0}, "0,0,0,"},
        {"entries of 2", {0x0F, 5, 2, 1, 80, 2, 75}, "0,0,0,"},
        {"entries of 0", {0x0F, 4, 0, 1, 0, 80}, "0,0,0,"},
        {"length 0", {0x0F, 0}, "0,0,0,"},
        {"length 198, entries of 3", long198, long198List + "0,"},
    };
    for (const Case& c : cases) {
        std::vector<int> fields = {0x01, 1, 4, 0x02, 1, 0};
        fields.insert(fields.end(), c.inks.begin(), c.inks.end());
        const std::string text = "VPRN STATUS\r\n";
        std::vector<int> answer(text.begin(), text.end());
        answer.insert(answer.end(),
                      {static_cast<int>(fields.size() & 0xFF), static_cast<int>(fields.size() >> 8)});
        answer.insert(answer.end(), fields.begin(), fields.end());
        printer->SetState("name=VP\nraw_status=" + hex(answer) + "\n");
        EXPECT_EQ(Knpp("GetPrinterStatus,USB1:VP").out, "4,0,0," + c.list + ",") << c.what;
    }
}

TEST_F(KnppCommands, StatusFromTheStatusInformationFile)
{
    // The quiet printer answers nothing: a reply other than its 23 items came from the file.
    Start("");
    const std::string folder = install.Folder("files");
    const std::string sixteen = "3,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0";
    std::string exact(1024, 'x');
    for (std::size_t i = 0; i < exact.size(); i += 8) {
        exact[i] = ',';
    }
    std::string longer(1020, '1');
    longer += ",22345678,";
    struct Case
    {
        const char* what;
        std::string text, out;
    } cases[] = {
        {"sixteen items without a final comma", sixteen, sixteen + ","},
        {"text ending with a comma", kGoldenList, kGoldenList},
        {"empty file", "", ""},
        {"line end stays in the last item", "4,0\n", "4,0\n,"},
        {"empty items kept", ",a,,b", ",a,,b,"},
        {"exactly 1024 bytes without NUL", exact, exact + ","},
        {"only 1024 bytes count, the item is cut", longer, longer.substr(0, 1020) + ",223,"},
        {"text ends at a NUL byte", std::string("5,1\0,9,9,", 9), "5,1,"},
    };
    for (const Case& c : cases) {
        const std::string path = folder + "/StatusInfo.txt";
        ASSERT_TRUE(lwtest::WriteFile(path, c.text));
        lwtest::RunResult run = Knpp("GetPrinterStatus,USB2:Quiet," + URLEncoder::encode(path));
        EXPECT_EQ(run.out, c.out) << c.what;
    }
    // What is not a readable regular file falls back to the printer; a pipe does not block.
    const std::string fifo = folder + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {fifo, folder}) {
        lwtest::RunResult run = Knpp("GetPrinterStatus,USB2:Quiet," + URLEncoder::encode(path));
        EXPECT_EQ(run.out, kNoAnswer) << path;
    }
}

std::string NozzleJob(unsigned char pattern)
{
    const std::string remoteStart = "1B 40 1B 28 52 08 00 00 52 45 4D 4F 54 45 31 ";
    const std::string remoteEnd = "1B 00 00 00 ";
    std::string pat = "00 ";
    const char* digits = "0123456789ABCDEF";
    pat[0] = digits[pattern >> 4];
    pat[1] = digits[pattern & 15];
    return Hex("1B 40 " + remoteStart + "4A 53 10 00 00 00 00 4E 6F 7A 7A 6C 65 20 43 68 65 63 6B 00 " +
               "4D 49 04 00 00 03 01 " + pat + "4C 44 00 00 " + "4E 43 02 00 00 00 " + remoteEnd +
               "0D 0A 0C 1B 40 " + remoteStart + "4C 44 00 00 " + "4A 45 01 00 00 " + remoteEnd);
}

TEST_F(KnppCommands, MaintenanceBytesReachAReadyPrinter)
{
    Start("");
    struct Case
    {
        std::string input, out, bytes;
    } cases[] = {
        {"HeadCleaning,USB1:VP", "0",
         Hex("1B 40 1B 28 52 08 00 00 52 45 4D 4F 54 45 31 43 48 02 00 00 10 1B 00 00 00 ")},
        {"NozzleCheck,USB1:VP,2", "0", NozzleJob(2)},
        {"NozzleCheck,USB1:VP,256", "0", NozzleJob(0)},
        {"NozzleCheck,USB1:VP,-1", "0", NozzleJob(0xFF)},
        {"NozzleCheck,USB1:VP,x", "0", NozzleJob(0)},
        {"NozzleCheck,USB1:VP,", "5", ""},
        {"NozzleCheck,USB1:VP,,", "0", NozzleJob(0)},
        {"NozzleCheck,USB1:VP", "5", ""},
        {"HeadCleaning", "5", ""},
        {"HeadCleaning,", "5", ""},
        {"HeadCleaning,USB9:Nobody", "9", ""},
        {"HeadCleaning,USB2:Quiet", "9", ""},
    };
    std::string sent;
    for (const Case& c : cases) {
        lwtest::RunResult run = Knpp(c.input);
        EXPECT_EQ(run.out, c.out) << c.input;
        sent += c.bytes;
        EXPECT_EQ(printer->Data(), sent) << c.input;
    }
    const std::string job = NozzleJob(2);
    ASSERT_EQ(job.size(), 92u);
    EXPECT_EQ(job.substr(37, 2), "MI");
    EXPECT_EQ(job[44], '\x02');
    EXPECT_EQ(quiet->Data(), "");
}

// A printer that is not ready gets nothing. A ready one is offered the job once, in one write and
// one flush, and KNPP answers 0 at once, whether the printer takes all of it, part of it or none,
// and goes on with the next command.
TEST_F(KnppCommands, MaintenanceOffersAReadyPrinterTheJobOnceAndAnswersAtOnce)
{
    Start("state=busy\n");
    EXPECT_EQ(Knpp("HeadCleaning,USB1:VP").out, "9");
    EXPECT_EQ(Knpp("NozzleCheck,USB1:VP,1").out, "9");
    EXPECT_EQ(printer->Data(), "");
    struct Case
    {
        const char* what;
        std::string state;
        std::size_t taken;
    } cases[] = {
        {"takes all", "", 92},
        {"takes nothing", "take=0\n", 0},
        {"takes part", "take=10\n", 10},
        {"drops the data connection after 10 bytes", "drop_after=10\n", 10},
    };
    for (const Case& c : cases) {
        printer->SetState("name=VP\nstate=ready\n" + c.state);
        const std::size_t data = printer->Data().size(), requests = printer->Requests().size();
        const lwtest::RunResult run = Knpp("NozzleCheck,USB1:VP,1\nGetPrinterStatus,USB1:VP");
        EXPECT_EQ(run.out.substr(0, 5), "04,0,") << c.what << ": " << run.out;
        EXPECT_EQ(printer->Data().substr(data), NozzleJob(1).substr(0, c.taken)) << c.what;
        const std::string log = printer->Requests().substr(requests);
        EXPECT_EQ(knpptest::Count(log, "W 92 "), 1) << c.what << ":\n" << log;
        EXPECT_EQ(knpptest::Count(log, "W "), 1) << c.what << ":\n" << log;
    }
}

// The stand-in spooler, listening, or installed as the spooler application.
class KnppHandOff : public KnppCommands
{
protected:
    void SetUp() override
    {
        runtime = install.Folder("runtime");
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        record = install.Folder("record");
        jobs = install.Folder("jobs");
        setenv("LW_SPOOLER_STANDIN_DIR", record.c_str(), 1);
        unsetenv("LW_SPOOLER_STANDIN_MODE");
        unsetenv("LW_SPOOLER_STANDIN_PROBE");
        // Every stand-in holds while the test holds this pipe open.
        hold = install.Folder("hold") + "/hold";
        ASSERT_TRUE(lwtest::MakeFifo(hold));
        setenv("LW_SPOOLER_STANDIN_HOLD", hold.c_str(), 1);
    }
    void TearDown() override
    {
        Release();
        EndStartedSpoolers();
        unsetenv("XDG_RUNTIME_DIR");
        unsetenv("LW_SPOOLER_STANDIN_DIR");
        unsetenv("LW_SPOOLER_STANDIN_PROBE");
        unsetenv("LW_SPOOLER_STANDIN_HOLD");
    }
    bool Listen(const std::string& mode)
    {
        return spooler.Start(LW_SPOOLER_STANDIN, {"--listen", mode, "--dir", record}) &&
               spooler.WaitForOutput("ready\n");
    }
    bool InstallApp()
    {
        return lwtest::CopyTree(LW_SPOOLER_STANDIN_APP, install.ModuleDir() + "Loomwright Spooler.app");
    }
    std::string Word(const std::string& id, const std::string& copies, const std::string& prn,
                     const std::string& layers, const std::string& sync)
    {
        return "SendPrintfile," + id + ",Job%20One," + copies + "," + URLEncoder::encode(prn) + "," + layers +
               "," + sync;
    }
    // The n-th job file the spooler took, as key=value lines in key order.
    std::string Taken(int n)
    {
        QXMosa::PlistNode job = QXMosa::PlistNode::ReadFile(record + "/job-" + std::to_string(n) + ".plist");
        std::string out;
        for (const char* key : {"LAYERS", "DEVICE_URI", "PRIN_FILE_PATH", "STATUS_INFO_PATH", "JOB_NAME",
                                "COPIES", "SYNC", "WIO_PATH"}) {
            std::string value;
            out += std::string(key) + "=" + (job.Get(key).GetString(value) ? value : "<none>") + "\n";
        }
        return out;
    }
    // How many jobs the stand-in has recorded.
    int Recorded() const
    {
        int n = 0;
        struct stat info;
        while (stat((record + "/job-" + std::to_string(n + 1) + ".plist").c_str(), &info) == 0) {
            ++n;
        }
        return n;
    }
    // KNPP's answer to one SendPrintfile, asked again while it is 17. On a loaded machine the
    // stand-in may come to the request only after KNPP's own wait: KNPP answers 17 and withdraws its
    // job file, which the stand-in then records nowhere. Answered 0 by a stand-in that took the job
    // file once KNPP's wait had ended, its record may follow the answer: it is awaited.
    // How many times KNPP ran goes to *runs. A late stand-in holds until KNPP has answered the
    // first time: that answer must be 17.
    enum class Late {
        kNo,
        kComes,        // then let go: one listening comes to the request, one started comes up
        kNeverListens, // one the hand-off started is ended before it listens
    };
    std::string Handed(const std::string& words, int* runs = nullptr, Late late = Late::kNo)
    {
        const int before = Recorded();
        std::string answer;
        int ran = 0;
        lwtest::WaitUntil([&]() {
            const bool held = late != Late::kNo && ran == 0 && Hold();
            answer = Knpp(words).out;
            ++ran;
            if (held) {
                if (late == Late::kNeverListens) {
                    EndStartedSpoolers();
                }
                Release();
                EXPECT_EQ(answer, "17,SendPrintfile\n") << "held past KNPP's wait";
            }
            if (answer != "17,SendPrintfile\n") {
                return true;
            }
            EXPECT_FALSE(JobFileThere()) << "answered 17, not withdrawn";
            EXPECT_EQ(Recorded(), before) << "answered 17, taken";
            return ::testing::Test::HasFailure();
        });
        if (answer == "0,SendPrintfile\n") {
            EXPECT_TRUE(lwtest::WaitUntil([&]() { return Recorded() > before; }));
        }
        if (runs != nullptr) {
            *runs = ran;
        }
        return answer;
    }
    // Holds every stand-in (see LW_SPOOLER_STANDIN_HOLD) until Release.
    bool Hold()
    {
        Release();
        held = open(hold.c_str(), O_RDWR | O_CLOEXEC);
        EXPECT_GE(held, 0);
        return held >= 0;
    }
    void Release()
    {
        if (held >= 0) {
            close(held);
            held = -1;
        }
    }
    // Ends every stand-in the hand-offs started from this module copy and waits until each has
    // ended: one that came up after its hand-off gave up may still listen.
    void EndStartedSpoolers() const
    {
        const std::string program =
            install.ModuleDir() + "Loomwright Spooler.app/Contents/MacOS/LoomwrightSpoolerStandIn";
        for (const pid_t pid : lwtest::ProcessesRunning(program)) {
            if (lwtest::SignalPid(pid, SIGKILL)) {
                EXPECT_TRUE(lwtest::WaitUntil([pid]() { return lwtest::ProcessEnded(pid); }));
            }
        }
    }
    bool JobFileThere() const
    {
        struct stat info;
        return stat((jobs + "/spooler_jobfile.plist").c_str(), &info) == 0;
    }

    std::string runtime, record, jobs, hold;
    int held = -1; // the held pipe, open while the stand-ins hold
    lwtest::ChildProcess spooler;
};

// Hand-offs whose stand-in may come after KNPP's wait, as on a loaded machine: run as they come, and
// with chosen hand-offs' stand-ins late (Late).
class KnppHandOffAskedAgain : public KnppHandOff, public ::testing::WithParamInterface<bool>
{
};

TEST_F(KnppHandOff, RunningSpoolerTakesTheJobFile)
{
    Start("");
    ASSERT_TRUE(Listen("yes"));
    EXPECT_EQ(Handed(Word("USB1:VP", "02", jobs + "/print.prn", "4", "0")), "0,SendPrintfile\n");
    EXPECT_EQ(Taken(1), "LAYERS=4\nDEVICE_URI=USB1:VP\nPRIN_FILE_PATH=" + jobs +
                            "/print.prn\nSTATUS_INFO_PATH=" + jobs +
                            "/StatusInfo.txt\nJOB_NAME=Job One\n"
                            "COPIES=2\nSYNC=0\nWIO_PATH=" +
                            install.ModuleDir() + "WIO/WIOP.plugin\n");
    EXPECT_FALSE(JobFileThere());
    // Every value is a string; numbers are passed on as decimal values.
    EXPECT_EQ(Handed(Word("USB1:VP", "x", jobs + "/print.prn", "1", "7")), "0,SendPrintfile\n");
    EXPECT_EQ(Handed(Word("USB9:Nobody", "3", jobs + "/other.prn", "+1", "-2")), "0,SendPrintfile\n");
    EXPECT_NE(Taken(2).find("LAYERS=1\n"), std::string::npos);
    EXPECT_NE(Taken(2).find("COPIES=0\n"), std::string::npos);
    EXPECT_NE(Taken(2).find("SYNC=7\n"), std::string::npos);
    EXPECT_NE(Taken(3).find("DEVICE_URI=USB9:Nobody\nPRIN_FILE_PATH=" + jobs + "/other.prn\n"),
              std::string::npos);
    EXPECT_NE(Taken(3).find("SYNC=-2\n"), std::string::npos);
    QXMosa::PlistNode job = QXMosa::PlistNode::ReadFile(record + "/job-1.plist");
    EXPECT_EQ(job.Get("LAYERS").Type(), PLIST_STRING);
    // The eight keys and the hand-off's token, new for each hand-off.
    EXPECT_EQ(plist_dict_get_size(job.get()), 9u);
    std::string token, other;
    EXPECT_TRUE(job.Get(QXMosa::kHandOffTokenKey).GetString(token));
    EXPECT_TRUE(QXMosa::IsHandOffToken(token)) << token;
    EXPECT_TRUE(
        QXMosa::PlistNode::ReadFile(record + "/job-2.plist").Get(QXMosa::kHandOffTokenKey).GetString(other));
    EXPECT_FALSE(QXMosa::SameToken(token, other));
}

TEST_P(KnppHandOffAskedAgain, ResetGoesOutBeforeTheJobOnlyWhenTheStatusAsksForIt)
{
    Start("");
    setenv("LW_SPOOLER_STANDIN_PROBE", (install.Folder("vp") + "/control.bin").c_str(), 1);
    ASSERT_TRUE(Listen("yes"));
    const std::string reset = Hex("72 73 01 00 01 ");
    struct Case
    {
        const char* state;
        std::string id;
        bool resets; // a reset goes out with each KNPP run
        bool late;   // held past KNPP's wait once in the late run
    } cases[] = {
        {"state=ready\n", "USB1:VP", false, true},
        {"status=5\ninterface=0\n", "USB1:VP", false, false},
        {"status=5\ninterface=1\n", "USB1:VP", true, true},
        {"status=7\ninterface=1\n", "USB1:VP", false, false}, // no reset; the record keeps the last
        {"", "USB2:Quiet", false, false},                     // no answer: status -1, no reset
        {"", "USB9:Nobody", false, false},                    // no channel: nothing to send the reset through
    };
    // The printer's control requests: they accumulate, one reset for each KNPP run asked for one.
    std::string control;
    int n = 0;
    for (const Case& c : cases) {
        printer->SetState(std::string("name=VP\n") + c.state);
        int runs = 0;
        EXPECT_EQ(Handed(Word(c.id, "1", jobs + "/print.prn", "1", "1"), &runs,
                         GetParam() && c.late ? Late::kComes : Late::kNo),
                  "0,SendPrintfile\n")
            << c.state << c.id;
        for (int run = 0; c.resets && run < runs; ++run) {
            control += reset;
        }
        ++n;
        // The printer's control requests as they stood when the spooler took the job.
        EXPECT_EQ(lwtest::ReadFile(record + "/probe-" + std::to_string(n)), control) << c.state << c.id;
        EXPECT_EQ(printer->Control(), control) << c.state << c.id;
    }
    EXPECT_EQ(quiet->Control(), "");
}

TEST_F(KnppHandOff, FailedHandOffsAnswer17)
{
    Start("");
    // Six tokens: "5" without a line end, no job file.
    lwtest::RunResult run = Knpp("SendPrintfile,USB1:VP,Job,1," + URLEncoder::encode(jobs + "/p.prn") + ",1");
    EXPECT_EQ(run.out, "5");
    EXPECT_FALSE(JobFileThere());
    // No spooler listens and none is installed.
    run = Knpp(Word("USB1:VP", "1", jobs + "/print.prn", "1", "1"));
    EXPECT_EQ(run.out, "17,SendPrintfile\n");
    // Paths the job file cannot describe are refused before anything is written.
    for (const std::string& prn : {std::string("print.prn"), std::string("relative/print.prn"),
                                   jobs + "/missing/print.prn", jobs + "/\xff\xfe.prn"}) {
        run = Knpp(Word("USB1:VP", "1", prn, "1", "1"));
        EXPECT_EQ(run.out, "17,SendPrintfile\n") << prn;
    }
    // A spooler that refuses the job: the job file is withdrawn.
    ASSERT_TRUE(Listen("no"));
    std::remove((jobs + "/spooler_jobfile.plist").c_str());
    run = Knpp(Word("USB1:VP", "1", jobs + "/print.prn", "1", "1"));
    EXPECT_EQ(run.out, "17,SendPrintfile\n");
    EXPECT_FALSE(JobFileThere());
    EXPECT_NE(lwtest::ReadFile(record + "/requests.log").find("open " + jobs + "/spooler_jobfile.plist\n"),
              std::string::npos);
}

TEST_P(KnppHandOffAskedAgain, WithoutAListenerTheInstalledSpoolerIsStarted)
{
    Start("");
    ASSERT_TRUE(InstallApp());
    int runs = 0;
    EXPECT_EQ(Handed(Word("USB1:VP", "3", jobs + "/print.prn", "1", "1"), &runs,
                     GetParam() ? Late::kNeverListens : Late::kNo),
              "0,SendPrintfile\n");
    EXPECT_FALSE(JobFileThere());
    EXPECT_NE(Taken(1).find("COPIES=3\n"), std::string::npos);
    // Started without the job file, then asked for it once it listens. Each KNPP run starts at most
    // one stand-in (none while one listens) and asks once.
    const std::string asked = "open " + jobs + "/spooler_jobfile.plist";
    const std::string log = lwtest::ReadFile(record + "/requests.log");
    if (runs == 1) {
        EXPECT_EQ(log, "start\n" + asked + "\n");
    } else {
        std::istringstream lines(log);
        int starts = 0, opens = 0;
        for (std::string line; std::getline(lines, line);) {
            EXPECT_TRUE(line == "start" || line == asked) << log;
            starts += line == "start";
            opens += line == asked;
            EXPECT_GT(starts, 0) << "asked before a start:\n" << log;
        }
        EXPECT_LE(starts, runs) << log;
        EXPECT_GE(opens, 1) << log;
        EXPECT_LE(opens, runs) << log;
    }

    // A spooler that starts but never listens: 17 after the wait, and the job file is withdrawn,
    // so no later start can print it. No stand-in started before may listen.
    EndStartedSpoolers();
    setenv("LW_SPOOLER_STANDIN_MODE", "ignore", 1);
    lwtest::RunResult run = Knpp(Word("USB1:VP", "4", jobs + "/print.prn", "1", "1"));
    EXPECT_EQ(run.out, "17,SendPrintfile\n");
    EXPECT_FALSE(JobFileThere());
    unsetenv("LW_SPOOLER_STANDIN_MODE");
    EXPECT_EQ(Handed(Word("USB1:VP", "5", jobs + "/print.prn", "1", "1"), nullptr,
                     GetParam() ? Late::kComes : Late::kNo),
              "0,SendPrintfile\n");
    EXPECT_NE(Taken(2).find("COPIES=5\n"), std::string::npos);
    EXPECT_FALSE(JobFileThere());
}

TEST_F(KnppHandOff, OnlyPrintFilesWithinTheBoundsAreHandedOff)
{
    Start("status=5\ninterface=1\n"); // a printer that would get a reset before a hand-off
    ASSERT_TRUE(Listen("yes"));
    struct Case
    {
        std::string prn;
        const char* copies;
        const char* layers;
        bool handed;
    } cases[] = {
        {jobs + "/print.prn", "1", "1", true},
        {jobs + "/PRINT.PRN", "1", "1", true},   // the extension is compared lower-cased
        {jobs + "/print.prn_2", "1", "1", true}, // an extension that begins with ".prn"
        {jobs + "/letter.pdf", "1", "1", false}, // a document the spooler would delete
        {jobs + "/spooler_jobfile.plist", "1", "1", false},
        {jobs + "/noextension", "1", "1", false},
        {jobs + "/print.pr", "1", "1", false},
        {jobs + "/x.prn/letter", "1", "1", false}, // ".prn" only in a folder name
        {jobs + "/a.prn.d/letter.pdf", "1", "1", false},
        {jobs + "/a.d/print.prn", "1", "1", true},
        {jobs + "/print.prn", "1", "1002", true}, // a header, 1000 bodies and a footer
        {jobs + "/print.prn", "1", "1003", false},
        {jobs + "/print.prn", "1", "2147483647", false},
        {jobs + "/print.prn", "9999", "1", true},
        {jobs + "/print.prn", "10000", "3", false},
    };
    ASSERT_EQ(mkdir((jobs + "/a.d").c_str(), 0700), 0);
    for (const Case& c : cases) {
        const std::string requests = lwtest::ReadFile(record + "/requests.log");
        const std::string control = printer->Control();
        const std::string words = Word("USB1:VP", c.copies, c.prn, c.layers, "1");
        EXPECT_EQ(c.handed ? Handed(words) : Knpp(words).out,
                  c.handed ? "0,SendPrintfile\n" : "17,SendPrintfile\n")
            << c.prn << " " << c.layers;
        EXPECT_FALSE(JobFileThere());
        if (!c.handed) {
            // Refused before anything is written or sent.
            EXPECT_EQ(lwtest::ReadFile(record + "/requests.log"), requests) << c.prn;
            EXPECT_EQ(printer->Control(), control) << c.prn;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Stand, KnppHandOffAskedAgain, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Late" : "AsItComes"; });

} // namespace
