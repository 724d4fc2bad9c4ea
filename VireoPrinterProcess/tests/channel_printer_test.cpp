// The printer channel through the stand-in I/O plug-in to a virtual printer.
#include "FakeClock.h"
#include "IOHandlerForRIP.h"
#include "KnppTestSupport.h"
#include "PrinterLibrary.h"
#include "SearchPrinter.h"
#include "Wait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <iterator>
#include <set>
#include <thread>

namespace {

using knpptest::Installation;

std::string Pattern(std::size_t n)
{
    std::string bytes(n, '\0');
    for (std::size_t i = 0; i < n; ++i) {
        bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    }
    return bytes;
}

std::string StatusText(QXMosa::IPrinterLibrary& channel)
{
    StatusReply reply;
    channel.GetStatus(reply);
    std::vector<std::string> list;
    reply.GetStatus(list);
    return QXMosa::StatusListText(list);
}

class PrinterChannel : public ::testing::Test
{
protected:
    // One printer "VP" on target "USB1"; the status callback period and reply timeout are short.
    void Start(const std::string& state, int statusIntervalMs = 20,
               int replyTimeoutMs = knpptest::kReplyTimeoutMs, bool tcp = false)
    {
        printer = &install.AddPrinter("vp", "name=VP\n" + state, tcp);
        ASSERT_TRUE(printer->Started());
        install.WriteList({{"USB1", printer->Address()}}, statusIntervalMs, replyTimeoutMs);
        ASSERT_EQ(channel.OpenLibrary("USB1:VP", install.ModuleDir()), 0);
    }
    bool Write(const std::string& bytes)
    {
        long length = static_cast<long>(bytes.size());
        return channel.Write(reinterpret_cast<const unsigned char*>(bytes.data()), length);
    }

    Installation install;
    knpptest::VirtualPrinter* printer = nullptr;
    QXMosa::IPrinterLibrary channel;
};

TEST_F(PrinterChannel, PartialTakesAreOfferedAgainUntilAllIsTaken)
{
    Start("take=4096\n", 60000, knpptest::kReplyTimeoutMs, true);
    const std::string bytes = Pattern(10000);
    ASSERT_TRUE(Write(bytes));
    ASSERT_TRUE(channel.Flush());
    EXPECT_EQ(printer->Data(), bytes);
    const std::string log = printer->Requests();
    EXPECT_NE(log.find("W 10000 4096\nW 5904 4096\nW 1808 1808\n"), std::string::npos) << log;
    EXPECT_TRUE(channel.CloseLibrary());
}

// A printer that takes nothing is asked again with pauses that grow to 200 ms on the channel's
// clock, however long it pauses; the write ends when it takes again, at a cancel request, or when
// the printer is gone.
TEST_F(PrinterChannel, APrinterThatTakesNothingIsWaitedForUntilItTakesACancelOrItIsGone)
{
    Start("take=0\n", 60000);
    std::atomic<bool> cancel{false};
    channel.SetCancelFlag(&cancel);
    const std::string bytes = Pattern(100);
    enum End { kTakes, kCancel, kGone };
    struct Case
    {
        const char* what;
        End end;
        bool written;
    } cases[] = {
        {"the printer takes again", kTakes, true},
        {"a cancel request", kCancel, false},
        {"the printer is gone", kGone, false},
    };
    for (const Case& c : cases) {
        knpptest::FakeClock clock;
        cancel = false;
        int sleeps = 0;
        clock.SetHook([&](long long) {
            if (++sleeps < 1000) {
                return;
            }
            clock.SetHook(nullptr);
            if (c.end == kTakes) {
                printer->SetState("name=VP\n");
            } else if (c.end == kCancel) {
                cancel = true;
            } else {
                printer->Stop();
            }
        });
        const std::size_t before = printer->Data().size();
        EXPECT_EQ(Write(bytes), c.written) << c.what;
        if (c.written) {
            // The flush answers once every byte taken has reached the printer's record.
            EXPECT_TRUE(channel.Flush()) << c.what;
        }
        EXPECT_EQ(printer->Data().substr(before), c.written ? bytes : "") << c.what;
        // Paced: 1, 2, 4 ... 128 ms, then 200 ms pauses, over some three minutes of waiting.
        EXPECT_EQ(clock.Count(200), 1000 - 8) << c.what;
        EXPECT_EQ(clock.NowMs(), 255 + 200 * (1000 - 8)) << c.what;
        printer->SetState("name=VP\ntake=0\n");
    }
    EXPECT_TRUE(channel.CloseLibrary());
}

TEST_F(PrinterChannel, DroppedConnectionFailsTheWrite)
{
    Start("drop_after=1000\n", 60000);
    const std::string bytes = Pattern(5000);
    EXPECT_FALSE(Write(bytes));
    // Closing waits until the printer has every byte it took.
    EXPECT_TRUE(channel.CloseLibrary());
    EXPECT_EQ(printer->Data(), bytes.substr(0, 1000));
}

TEST_F(PrinterChannel, StatusAnswersAndControlRequests)
{
    Start("state=error\nerror=26\nwarnings=16,37\ninks=1:80,2:75\ntanks=200,150\nserial=SN01234567\n", 60000);
    EXPECT_EQ(StatusText(*&channel), "0,26,0,200,2,1,80,2,75,2,16,37,SN01234567,");
    printer->SetState("state=needs_reset\ninks=10:5\n");
    EXPECT_EQ(StatusText(channel), "5,0,1,200,1,10,5,0,VP00000001,");

    // The reset travels unframed through the control request; commands through the data connection.
    const unsigned char reset[] = {0x72, 0x73, 0x01, 0x00, 0x01};
    EXPECT_TRUE(channel.SendCommandD4(QXMosa::CommandVO(reset, 5), nullptr));
    EXPECT_EQ(printer->Control(), std::string(reinterpret_cast<const char*>(reset), 5));
    const char cleaning[] = "\x1B@CH\x02\x00\x00\x10";
    EXPECT_TRUE(channel.SendSpooler(QXMosa::CommandVO(cleaning, 8)));
    EXPECT_EQ(printer->Data(), std::string(cleaning, 8));
    EXPECT_TRUE(channel.CloseLibrary());
}

TEST_F(PrinterChannel, DamagedStatusAnswersParseSafely)
{
    struct Case
    {
        const char* what;
        const char* raw; // hex
        const char* text;
    } cases[] = {
        {"length past the answer", "53540D0AFFFF010104", "4,-1,0,0,8,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,,"},
        {"ink entry size 0", "53540D0A06000F0400010203", "-1,-1,0,0,0,0,,"},
        {"no CR LF", "5354FFFF010104", "-1,-1,-1,0,8,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,,"},
    };
    Start("", 60000);
    for (const Case& c : cases) {
        printer->SetState(std::string("name=VP\nraw_status=") + c.raw + "\n");
        EXPECT_EQ(StatusText(channel), c.text) << c.what;
    }
    // An answer longer than the plug-in's status buffer is cut to it.
    std::string longAnswer = "53540D0A0001";
    for (int i = 0; i < 300; ++i) {
        longAnswer += "00";
    }
    printer->SetState("name=VP\nraw_status=" + longAnswer + "\n");
    EXPECT_EQ(StatusText(channel), "-1,-1,0,0,8,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,,");
    EXPECT_TRUE(channel.CloseLibrary());
}

TEST_F(PrinterChannel, SilentPrinterGivesNoStatus)
{
    Start("silent=1\n", 60000, 200);
    StatusReply reply;
    EXPECT_FALSE(channel.GetStatus(reply));
    EXPECT_FALSE(reply.HasReply());
    // Once it answers again, so does the channel. The short reply timeout may run out on a busy
    // machine, so the request is repeated until it is answered.
    printer->SetState("name=VP\nstate=busy\n");
    EXPECT_TRUE(lwtest::WaitUntil([&]() { return channel.GetStatus(reply); }));
    EXPECT_EQ(reply.GetStatus(), 2);
    EXPECT_TRUE(channel.CloseLibrary());
}

TEST_F(PrinterChannel, CallbackArrivingWhileStatusIsRead)
{
    Start("alternate=1\ninks=1:10,2:20\nserial=VPAAAAAAAA\n", 1);
    std::atomic<int> calls{0};
    channel.SetStatusCallback([](void* data) { ++*static_cast<std::atomic<int>*>(data); }, &calls);
    const std::string first = "4,0,0,200,2,1,10,2,20,0,VPAAAAAAAA,";
    const std::string second = "2,0,0,200,2,1,245,2,235,0,VP99999999,";
    std::set<std::string> seen;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(lwtest::HangSeconds());
    while ((calls < 20 || seen.size() < 2) && std::chrono::steady_clock::now() < deadline) {
        const std::string text = StatusText(channel);
        ASSERT_TRUE(text == first || text == second) << text;
        seen.insert(text);
    }
    EXPECT_GE(calls.load(), 20);
    EXPECT_TRUE(channel.CloseLibrary());
    // The plug-in's thread is joined before close returns: no call after it.
    const int after = calls;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(calls.load(), after);
}

TEST_F(PrinterChannel, PrinterThatIsNotThereDoesNotOpen)
{
    install.WriteList({{"USB1", "unix:" + install.Folder("gone") + "/none.sock"}});
    // Listed in the cache but not reachable.
    QXMosa::UserDefaults::Standard().Set(QXMosa::kPrinterCacheKey, [&] {
        QXMosa::PlistNode entry = QXMosa::PlistNode::NewDict();
        entry.Set("InfoPrinterName", QXMosa::PlistNode::NewString("VP"));
        entry.Set("InfoTargetName", QXMosa::PlistNode::NewString("USB1"));
        std::string address = "unix:" + install.Folder("gone") + "/none.sock";
        entry.Set("InfoAddress", QXMosa::PlistNode::NewData(address.data(), address.size()));
        QXMosa::PlistNode list = QXMosa::PlistNode::NewArray();
        list.Append(entry);
        return list;
    }());
    EXPECT_EQ(channel.OpenLibrary("USB1:VP", install.ModuleDir()), 9);
    EXPECT_EQ(channel.OpenLibrary("USB1:Other", install.ModuleDir()), 9);
    EXPECT_TRUE(channel.CloseLibrary());
}

} // namespace

namespace {

// The stand-in's other slots through the I/O handler: info, cancel, read, tab; init in mode 3.
TEST(StandInPlugIn, HandlerSlots)
{
    Installation install;
    knpptest::VirtualPrinter& printer = install.AddPrinter("vp", "name=VP\n");
    ASSERT_TRUE(printer.Started());
    install.WriteList({{"USB1", printer.Address()}});
    QXMosa::PlistNode address =
        QXMosa::PlistNode::NewData(printer.Address().data(), printer.Address().size());
    const std::string plugin = install.ModuleDir() + "WIO/WIOP.plugin";
    IOHandler handler(address, nullptr, nullptr, plugin.c_str(), 1);
    ASSERT_TRUE(handler.IsInitialized());
    ASSERT_EQ(handler.Open(), 0);

    long length = 6;
    EXPECT_EQ(handler.Write("abcdef", &length), 0);
    EXPECT_EQ(length, 6);
    WIOXInfo info = {};
    info.size = sizeof info;
    ASSERT_EQ(handler.GetInfo(&info), 0);
    EXPECT_EQ(info.bytesWritten, 6);
    EXPECT_EQ(std::string(info.address), printer.Address());
    char buffer[16];
    length = sizeof buffer;
    EXPECT_EQ(handler.Read(buffer, &length), 0);
    EXPECT_EQ(length, 0) << "the printer sends nothing back";
    EXPECT_EQ(handler.Tab(), 0);

    // The status slot hands over status answers only (a CR LF within the buffer, no zero byte
    // before it); a longer answer is cut to the buffer and the byte after it is never written.
    struct StatusCase
    {
        const char* what;
        std::string answer;
        int result;
    } statusCases[] = {
        {"status answer", std::string("ST\r\n\x03\x00\x01\x01\x04", 9), 0},
        {"no CR LF", "ST\x01\x02", -1},
        {"zero byte before the CR LF", std::string("S\0T\r\n\x03\x00\x01\x01\x04", 10), -1},
        {"CR LF past the buffer", std::string(300, 'x') + "\r\n", -1},
        {"longer than the buffer", "ST\r\n" + std::string(300, 'A'), 0},
    };
    for (const StatusCase& c : statusCases) {
        std::string hex;
        for (unsigned char byte : c.answer) {
            static const char kDigits[] = "0123456789ABCDEF";
            hex += kDigits[byte >> 4];
            hex += kDigits[byte & 15];
        }
        printer.SetState("name=VP\nraw_status=" + hex + "\n");
        char status[WIO_STATUS_BUFFER_SIZE + 1] = {};
        status[WIO_STATUS_BUFFER_SIZE] = 'Z';
        EXPECT_EQ(handler.Status(status), c.result) << c.what;
        std::string expected = c.result == 0 ? c.answer.substr(0, WIO_STATUS_BUFFER_SIZE) : std::string();
        expected.resize(WIO_STATUS_BUFFER_SIZE, '\0');
        EXPECT_EQ(std::string(status, WIO_STATUS_BUFFER_SIZE), expected) << c.what;
        EXPECT_EQ(status[WIO_STATUS_BUFFER_SIZE], 'Z') << c.what;
    }

    // After a cancel the channel takes no more print data.
    EXPECT_EQ(handler.Cancel(), 0);
    length = 3;
    EXPECT_EQ(handler.Write("ghi", &length), -1);
    EXPECT_EQ(handler.Close(), 0);
    EXPECT_EQ(printer.Data(), "abcdef");
    EXPECT_EQ(knpptest::Count(printer.Requests(), "S\n"), static_cast<int>(std::size(statusCases)))
        << "status requests come only from the status slot: no polling without a callback";

    // Addresses of other hosts are refused at init.
    QXMosa::PlistNode remote = QXMosa::PlistNode::NewData("tcp:192.0.2.1:9100", 18);
    IOHandler refused(remote, nullptr, nullptr, plugin.c_str(), 0);
    EXPECT_FALSE(refused.IsInitialized());
    EXPECT_EQ(refused.Open(), -1);
}

} // namespace
