// The printer channel, the I/O handler, the plug-in loader and the printer lookups against the
// scriptable test plug-in.
#include "FakeClock.h"
#include "FakePlugIn.h"
#include "IOHandlerForRIP.h"
#include "KnppTestSupport.h"
#include "PrinterLibrary.h"
#include "SearchPrinter.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

using knpptest::Count;
using knpptest::FakePlugIn;

// A status answer: text, CR LF, then a block with the status and a 10-byte serial number.
std::string Answer(int status, const std::string& serial)
{
    // The block starts with five fixed-position bytes, the last being 0x0A, which matches the 10
    // bytes of serial number appended below.
    std::string fields = {0x01, 0x01, static_cast<char>(status), 0x40, 0x0A};
    std::string padded = serial;
    // Brings the serial to exactly 10 bytes: a shorter one is filled with zero bytes, a longer one
    // is cut. The zeros do not show up in the parsed text, where "SN" comes back as "SN".
    padded.resize(10, '\0');
    fields += padded;
    // The block's length goes in front of it as two bytes, low byte first. For Answer(4, "SN") the
    // block is 5 + 10 = 15 bytes, so the answer is "ST", CR LF, 0F 00 and the block: 21 bytes in
    // all.
    return "ST\r\n" + std::string(1, static_cast<char>(fields.size())) + std::string(1, '\0') + fields;
}

std::string StatusText(QXMosa::IPrinterLibrary& channel, bool* ok = nullptr)
{
    // Every call reads into a fresh reply, so nothing from an earlier answer can show in the text.
    // The text is built even when GetStatus fails, which is why the result is handed out
    // separately through ok.
    StatusReply reply;
    bool got = channel.GetStatus(reply);
    if (ok != nullptr) {
        *ok = got;
    }
    std::vector<std::string> list;
    reply.GetStatus(list);
    return QXMosa::StatusListText(list);
}

// The text of a reply in which no field was filled. It does not prove a failed request: an answer
// that ends right after its CR LF succeeds and still gives this text, so the tests check ok beside
// it.
const std::string kNoAnswer = "-1,-1,-1,0,8,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,,";

class Channel : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(fake.Loaded());
        // The name and target listed here must fit the id that Open() asks for, which is the
        // target, a colon and the name: "T:Printer".
        fake.SetList({{"Printer", "T", "addr"}});
    }
    int Open() { return channel.OpenLibrary("T:Printer", FakePlugIn::ModuleDir()); }

    // Declared before the channel so that it is destroyed after it. A channel left open by a
    // failed assertion can then still call into the plug-in while it closes.
    FakePlugIn fake;
    QXMosa::IPrinterLibrary channel;
};

// Runs the channel's write loop against scripted plug-in answers. Result 1 means the rest is to be
// offered again, 0 ends the write, and other results fail it, as does a count outside what was
// offered. In the first case 10 bytes are offered, 4 are taken, and the second call takes the
// remaining 6.
TEST_F(Channel, WritesUntilEveryByteIsTakenOrFail)
{
    // Pauses between writes that take nothing pass on a virtual clock.
    knpptest::FakeClock clock;
    std::atomic<bool> cancel{false};
    channel.SetCancelFlag(&cancel);
    // 5000 answers that take nothing, then one that takes all 10 bytes, which makes 5001 plug-in
    // calls. With pauses of 1, 2, 4 ... 128 ms and then 200 ms each, that is 255 + 4992 * 200 =
    // 998655 ms on the virtual clock.
    std::vector<int> pausing(5000, 1);
    pausing.push_back(0);
    std::vector<long> pausingTaken(5000, 0);
    pausingTaken.push_back(10);
    struct Case
    {
        const char* what;
        std::vector<int> results;
        std::vector<long> taken;
        bool ok;
        // The number of plug-in writes expected. In the cancel case the request comes at pause 50,
        // after 50 writes, and one more write is still made before the channel gives up, hence 51.
        int calls;
        // A cancel that is set before the write does not stop a printer that keeps taking data:
        // the last case still delivers 3 + 3 + 4 bytes. The request counts when a write takes
        // nothing.
        int cancelAtPause; // the pause at which the cancel request comes (0: none, -1: before the write)
    } cases[] = {
        {"4 then 6", {1, 0}, {4, 6}, true, 2, 0},
        {"refused", {-1}, {0}, false, 1, 0},
        {"result 2", {2}, {10}, false, 1, 0},
        {"more taken than offered", {0}, {11}, false, 1, 0},
        {"negative count taken", {1}, {-3}, false, 1, 0},
        {"nothing taken twice, then all", {1, 1, 0}, {0, 0, 10}, true, 3, 0},
        {"nothing taken for some 16 minutes, then all", pausing, pausingTaken, true, 5001, 0},
        {"nothing taken until a cancel", std::vector<int>(100000, 1), std::vector<long>(100000, 0), false, 51,
         50},
        {"a cancel while the printer takes data", {1, 1, 0}, {3, 3, 4}, true, 3, -1},
    };
    const std::string bytes = "0123456789";
    for (const Case& c : cases) {
        // Clears the script left by the case before, which may hold thousands of unused steps. It
        // also drops the printer list, so the list has to be set again before the channel can
        // open.
        fake.Reset();
        fake.SetList({{"Printer", "T", "addr"}});
        ASSERT_EQ(Open(), 0) << c.what;
        fake.ScriptWrites(c.results, c.taken);
        cancel = c.cancelAtPause < 0;
        int pauses = 0;
        // Pauses are counted from 1, so a cancelAtPause of 0 matches none of them. Once cancel is
        // set it stays set for the rest of the case.
        clock.SetHook([&](long long) { cancel = cancel || ++pauses == c.cancelAtPause; });
        long length = static_cast<long>(bytes.size());
        EXPECT_EQ(channel.Write(reinterpret_cast<const unsigned char*>(bytes.data()), length), c.ok)
            << c.what;
        // The caller's length keeps the number of bytes offered, also after partial takes and
        // failures.
        EXPECT_EQ(length, 10) << c.what;
        EXPECT_EQ(Count(fake.Log(), "write:"), c.calls) << c.what;
        // A failed write may have left some or all of its bytes in the plug-in's record, so the
        // data is compared for successful cases alone.
        if (c.ok) {
            EXPECT_EQ(fake.Get("written"), bytes) << c.what;
        }
        EXPECT_TRUE(channel.CloseLibrary());
    }
    // The flag is a local of this test while the channel belongs to the fixture and outlives it,
    // so the pointer is taken back here.
    channel.SetCancelFlag(nullptr);
    // Nothing to write needs no plug-in call.
    ASSERT_EQ(Open(), 0);
    // Done after the open so that its log entries are gone and the empty log below speaks for the
    // write alone.
    fake.Reset();
    long none = 0;
    EXPECT_TRUE(channel.Write(nullptr, none));
    EXPECT_EQ(fake.Log(), "");
}

TEST_F(Channel, OpenResults)
{
    EXPECT_EQ(channel.OpenLibrary("", FakePlugIn::ModuleDir()), 9);
    EXPECT_EQ(fake.Log(), "") << "no plug-in for an empty id";
    EXPECT_EQ(channel.OpenLibrary("T:Other", FakePlugIn::ModuleDir()), 9);
    // The id is compared with case: the listed printer is "T:Printer".
    EXPECT_EQ(channel.OpenLibrary("t:printer", FakePlugIn::ModuleDir()), 9);
    fake.SetList({{"Printer", "T", ""}});
    EXPECT_EQ(Open(), 9) << "an entry without an address matches no lookup";
    fake.SetList({{"Printer", "T", "string:addr"}});
    EXPECT_EQ(Open(), 6) << "an address that is no data";
    fake.SetList({{"Printer", "T", "addr"}});
    // The init succeeds and the plug-in's open answers -1, which OpenLibrary reports as 9, the
    // same result as for an unknown printer.
    fake.SetResults(0, -1);
    EXPECT_EQ(Open(), 9);
    EXPECT_EQ(fake.Instances(), 0) << "a refused open releases the plug-in";

    // An open that answers neither 0 nor -1 opens the channel object but not the handler.
    fake.Reset();
    fake.SetList({{"Printer", "T", "addr"}});
    fake.SetResults(0, 2);
    ASSERT_EQ(Open(), 0);
    long length = 3;
    EXPECT_FALSE(channel.Write(reinterpret_cast<const unsigned char*>("abc"), length));
    EXPECT_FALSE(channel.Flush());
    // Starts as true so that the false expected below must have come from the call.
    bool ok = true;
    EXPECT_EQ(StatusText(channel, &ok), kNoAnswer);
    EXPECT_FALSE(ok);
    // The refusals come from the handler's own state: none of the three requests reaches the
    // plug-in.
    EXPECT_EQ(Count(fake.Log(), "write:") + Count(fake.Log(), "status") + Count(fake.Log(), "flush"), 0);
    EXPECT_TRUE(channel.CloseLibrary());
    EXPECT_EQ(fake.Instances(), 0);
}

TEST_F(Channel, CallbackAnswersAreKeptAndPassedOn)
{
    int calls = 0;
    ASSERT_EQ(Open(), 0);
    // The channel initialises the plug-in in mode 2. A handler made without a callback shows mode
    // 3 in the IOHandler test below.
    EXPECT_NE(fake.Log().find("init:2"), std::string::npos);
    // An answer before registration fills the record without calling anyone.
    EXPECT_EQ(fake.Fire(0, Answer(2, "FIRST")), 0);
    channel.SetStatusCallback([](void* data) { ++*static_cast<int*>(data); }, &calls);
    EXPECT_EQ(fake.Fire(0, Answer(4, "SECOND")), 0);
    EXPECT_EQ(calls, 1);
    // Read twice to show that reading does not use up the held answer.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(StatusText(channel), "4,-1,0,0,8,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,SECOND,");
    }
    EXPECT_EQ(Count(fake.Log(), "status"), 0) << "the plug-in is not asked once an answer is held";

    // A non-zero status and a text without CR LF store nothing and call nobody.
    EXPECT_EQ(fake.Fire(7, Answer(0, "THIRD")), 7);
    EXPECT_EQ(fake.Fire(0, std::string(600, 'x')), 0);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(StatusText(channel), "4,-1,0,0,8,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,SECOND,");

    // A callback registered with null data is never called.
    channel.SetStatusCallback([](void*) { FAIL() << "called with null data"; }, nullptr);
    EXPECT_EQ(fake.Fire(0, Answer(4, "FOURTH")), 0);
    EXPECT_TRUE(channel.CloseLibrary());
}

TEST_F(Channel, OpeningAgainClosesTheOpenChannelFirst)
{
    ASSERT_EQ(Open(), 0);
    EXPECT_EQ(fake.Fire(0, Answer(2, "OLD")), 0);
    // Leaves a log that covers the second open alone. The instance count is not cleared, so an
    // instance kept from the first open would still show below.
    fake.Reset();
    fake.SetList({{"Printer", "T", "addr"}});
    // The first channel is closed and released before its status record goes, so no callback
    // can reach freed memory; the new channel starts without an answer.
    ASSERT_EQ(Open(), 0);
    const std::string log = fake.Log();
    // If the closing sequence were missing, find would give npos, the largest value, and the
    // comparison would fail.
    EXPECT_LT(log.find("close term release destroy"), log.find("init:2")) << log;
    EXPECT_EQ(fake.Instances(), 1);
    // The new channel holds no answer yet, so its first status read asks the plug-in and gets this
    // one. The answer fired afterwards replaces it.
    fake.SetStatus(Answer(4, "NEW"), 0);
    EXPECT_EQ(StatusText(channel), "4,-1,0,0,8,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,NEW,");
    EXPECT_EQ(fake.Fire(0, Answer(7, "FIRED")), 0);
    EXPECT_EQ(StatusText(channel), "7,-1,0,0,8,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,FIRED,");
    EXPECT_TRUE(channel.CloseLibrary());
    EXPECT_EQ(fake.Instances(), 0);
}

TEST_F(Channel, StatusRequestAnswers)
{
    // Separates a successful request from a useful answer. 255 characters plus CR LF fill 257
    // bytes: the CR LF is found, so the request succeeds, but no block follows and all fields keep
    // their defaults. The last case claims a block of 0xFFFF bytes, and its status 4 is still
    // read.
    struct Case
    {
        const char* what;
        std::string answer;
        int result;
        bool ok;
        std::string text;
    } cases[] = {
        {"good answer", Answer(4, "SN"), 0, true, "4,-1,0,0,8,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,SN,"},
        {"plug-in failure", Answer(4, "SN"), -1, false, kNoAnswer},
        {"empty buffer", std::string(), 0, false, kNoAnswer},
        {"no CR LF in 257 bytes", std::string(257, 'x'), 0, false, kNoAnswer},
        {"CR LF at the buffer's end", std::string(255, 'x') + "\r\n", 0, true, kNoAnswer},
        {"length past the buffer", "ST\r\n\xFF\xFF\x01\x01\x04" + std::string(250, '\0'), 0, true,
         "4,-1,0,0,8,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,,"},
    };
    for (const Case& c : cases) {
        fake.SetStatus(c.answer, c.result);
        // Opened anew for each case, since a channel that holds an answer would not ask the
        // plug-in again.
        ASSERT_EQ(Open(), 0) << c.what;
        // Set to the opposite of the expected value, so a call that left it alone would fail the
        // check.
        bool ok = !c.ok;
        EXPECT_EQ(StatusText(channel, &ok), c.text) << c.what;
        EXPECT_EQ(ok, c.ok) << c.what;
        EXPECT_TRUE(channel.CloseLibrary());
    }
}

TEST_F(Channel, SendsReportSuccessWhateverThePlugInSays)
{
    ASSERT_EQ(Open(), 0);
    // The one scripted write fails, yet SendSpooler returns true. The log below shows one write
    // and a flush, with no second attempt.
    fake.ScriptWrites({-1}, {0});
    const unsigned char reset[] = {0x72, 0x73, 0x01, 0x00, 0x01};
    EXPECT_TRUE(channel.SendSpooler(QXMosa::CommandVO(reset, 5)));
    EXPECT_TRUE(channel.SendCommandD4(QXMosa::CommandVO(reset, 5), nullptr));
    EXPECT_EQ(fake.Get("control"), std::string(reinterpret_cast<const char*>(reset), 5));
    const std::string log = fake.Log();
    EXPECT_NE(log.find("write:5 flush:0 control:5"), std::string::npos) << log;
    EXPECT_TRUE(channel.CloseLibrary());
    // Without a channel nothing is sent.
    EXPECT_FALSE(channel.SendSpooler(QXMosa::CommandVO(reset, 5)));
    // The temporary reply lives until the end of the whole expression, so the reference stays
    // valid during the call.
    EXPECT_FALSE(channel.GetStatus(*std::make_unique<StatusReply>()));
}

TEST(IOHandler, CallsOnlyInTheStateTheyNeed)
{
    FakePlugIn fake;
    ASSERT_TRUE(fake.Loaded());
    QXMosa::PlistNode address = QXMosa::PlistNode::NewData("a", 1);
    {
        IOHandler handler(address, nullptr, nullptr, FakePlugIn::PluginPath().c_str(), 1);
        EXPECT_TRUE(handler.IsInitialized());
        long length = 1;
        char status[WIO_STATUS_BUFFER_SIZE] = {};
        // Before Open the handler answers by itself: write and status fail, close reports success,
        // and the plug-in sees none of them.
        EXPECT_EQ(handler.Write("x", &length), -1);
        EXPECT_EQ(handler.Status(status), -1);
        EXPECT_EQ(handler.Close(), 0);
        EXPECT_EQ(Count(fake.Log(), "write") + Count(fake.Log(), "status") + Count(fake.Log(), "close"), 0);
        EXPECT_NE(fake.Log().find("init:3"), std::string::npos);
        ASSERT_EQ(handler.Open(), 0);
        EXPECT_EQ(handler.Close(), 0);
        EXPECT_EQ(handler.Close(), 0);
        EXPECT_EQ(Count(fake.Log(), "close"), 1);
        // Opened again and the log cleared, so that the end of the scope logs just what the
        // destructor does: it closes the open handler, then terminates and releases the plug-in.
        ASSERT_EQ(handler.Open(), 0);
        fake.Reset();
    }
    EXPECT_EQ(fake.Log(), "close term release destroy");

    // A failed init leaves a handler that calls nothing.
    fake.Reset();
    fake.SetResults(-1, 0);
    {
        IOHandler handler(address, nullptr, nullptr, FakePlugIn::PluginPath().c_str(), 0);
        EXPECT_EQ(handler.Open(), -1);
        EXPECT_EQ(handler.Cancel(), -1);
    }
    // An init that failed is not followed by a term call.
    EXPECT_EQ(Count(fake.Log(), "open") + Count(fake.Log(), "term"), 0);
    IOHandler nothing(address, nullptr, nullptr, "", 0);
    EXPECT_EQ(nothing.Open(), -1);
    IOHandler missing(address, nullptr, nullptr, "/nonexistent/WIOP.plugin", 0);
    EXPECT_EQ(missing.Open(), -1);
}

TEST(PlugInLoader, InterfacesByUUID)
{
    FakePlugIn fake;
    ASSERT_TRUE(fake.Loaded());
    WPlugin plugin(FakePlugIn::PluginPath(), std::string(WIO_PLUGIN_TYPE_UUID));
    ASSERT_TRUE(plugin.HasInstance());
    EXPECT_EQ(plugin.GetInterface(""), nullptr);
    EXPECT_EQ(plugin.GetInterface("not-a-uuid"), nullptr);
    EXPECT_EQ(plugin.GetInterface(static_cast<const char*>(nullptr)), nullptr);
    EXPECT_EQ(plugin.GetInterface("11111111-2222-3333-4444-555555555555"), nullptr);
    fake.Reset();
    EXPECT_NE(plugin.GetInterface(WIO_IUNKNOWN_UUID), nullptr);
    EXPECT_EQ(fake.Log(), "query") << "no AddRef, and QueryInterface's reference is given back";
    fake.Reset();
    // Lower-case hex digits are accepted. The interface comes with a reference that the caller
    // owns and has to release, unlike the IUnknown lookup above.
    void* io = plugin.GetInterface(std::string("0aebc5d8-53b8-11d6-8667-003065f95c1e"));
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(fake.Log(), "addref query");
    (*static_cast<IOPlugInInterface**>(io))->release(io);

    // A type the bundle makes no factory for, and a folder that is no bundle.
    WPlugin other(FakePlugIn::PluginPath(), std::string("11111111-2222-3333-4444-555555555555"));
    EXPECT_FALSE(other.HasInstance());
    WPlugin none(FakePlugIn::ModuleDir(), std::string(WIO_PLUGIN_TYPE_UUID));
    EXPECT_FALSE(none.HasInstance());
}

TEST(PrinterLookup, ListsCacheAndLiveQuery)
{
    FakePlugIn fake;
    ASSERT_TRUE(fake.Loaded());
    QXMosa::UserDefaults defaults("lookup");
    // Two entries share an id; an entry without a target name ends the list.
    fake.SetList(
        {{"P", "T", "first"}, {"Q", "T", "q"}, {"P", "T", "second"}, {"R", "", "r"}, {"S", "T", "s"}});
    // The old entry shows that a successful search replaces the contents of the vector.
    std::vector<QXMosa::PrinterVO> printers = {QXMosa::PrinterVO("old", "old")};
    ASSERT_TRUE(QXMosa::ISearchPrinter::Search(printers, FakePlugIn::ModuleDir(), defaults));
    // P, Q and the second P are listed. R has no target name and ends the walk, so S behind it is
    // left out.
    ASSERT_EQ(printers.size(), 3u);
    EXPECT_EQ(printers[2].printerId, "T:P");
    EXPECT_EQ(fake.Instances(), 0) << "the listing releases the plug-in";
    EXPECT_EQ(defaults.Get(QXMosa::kPrinterCacheKey).Count(), 5u) << "the cache keeps every entry";

    std::vector<unsigned char> bytes;
    QXMosa::PlistNode address;
    ASSERT_TRUE(QXMosa::PrinterAddress("T:P", address, FakePlugIn::ModuleDir(), defaults));
    address.GetData(bytes);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "first") << "the cache takes the first match";
    QXMosa::PlistNode live = QXMosa::nameToAddress(defaults.Get(QXMosa::kPrinterCacheKey), "T:P");
    live.GetData(bytes);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "second") << "the live walk takes the last";
    EXPECT_FALSE(QXMosa::nameToAddress(defaults.Get(QXMosa::kPrinterCacheKey), "T:S"))
        << "past the ended walk";

    // A cache whose first entry lacks an address matches nothing: lookups go live.
    fake.SetList({{"P", "T", ""}, {"Q", "T", "q"}});
    ASSERT_TRUE(QXMosa::ISearchPrinter::Search(printers, FakePlugIn::ModuleDir(), defaults));
    // Changes the plug-in's list but not the cache, which still has "q" for this printer. The
    // address found then tells which of the two was used.
    fake.SetList({{"Q", "T", "live-q"}});
    ASSERT_TRUE(QXMosa::PrinterAddress("T:Q", address, FakePlugIn::ModuleDir(), defaults));
    address.GetData(bytes);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "live-q");
    // The address outlives the lookup's plug-in and list.
    EXPECT_EQ(fake.Instances(), 0);

    // A plug-in without a list removes the cache and lists nothing.
    fake.Reset();
    EXPECT_FALSE(QXMosa::ISearchPrinter::Search(printers, FakePlugIn::ModuleDir(), defaults));
    EXPECT_FALSE(defaults.Get(QXMosa::kPrinterCacheKey));
    // The failed search leaves the vector as the last successful one filled it. Its two entries
    // also show that a printer without an address is still listed.
    EXPECT_EQ(printers.size(), 2u);
    fake.Reset();

    // Without the plug-in path nothing is loaded.
    MakeWIOPortInfo portInfo(QXMosa::PlistNode::NewDict());
    EXPECT_FALSE(portInfo.GetList());
    EXPECT_EQ(fake.Log(), "");
}

} // namespace
