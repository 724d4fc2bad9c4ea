// Printer addresses: their forms, and Unix socket paths longer than a socket address, which are
// reached through a descriptor of their folder.
#include "PrinterWire.h"
#include "TestFiles.h"
#include "Wait.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace vprinter_wire;

// Checks ParseAddress against a table of addresses, then binds, connects and exchanges hellos over
// one Unix path too long for a socket address. The table test needs no socket or file, since
// parsing alone is checked. The second test takes a parsed address through WithSocketAddress for
// the bind and through Connect for the clients, so both sides must arrive at the same socket.
TEST(PrinterWire, AddressForms)
{
    // 203 characters, so a name in this folder is past the 108 bytes of a socket address. The
    // longest name that fits is 82: "/proc/self/fd/" takes 14, a descriptor up to 10 digits, a
    // slash 1, which makes 107 with the name and leaves one byte for the ending NUL.
    const std::string deep = "/d/" + std::string(200, 'f');
    struct Case
    {
        const char* what;
        std::string text, base;
        bool listening;
        const char* problem; // null: accepted
        std::string path;    // the whole Unix path when accepted
    } cases[] = {
        {"an absolute path", "unix:/run/p.sock", "/m", false, nullptr, "/run/p.sock"},
        {"a relative path, in the base folder", "unix:p.sock", "/m", false, nullptr, "/m/p.sock"},
        {"a path past a socket address, with a name that fits through its folder",
         "unix:" + std::string(82, 'n'), deep, false, nullptr, deep + "/" + std::string(82, 'n')},
        {"a name one byte too long for that", "unix:" + std::string(83, 'n'), deep, false, kTooLong, ""},
        {"a short path may have a long name", "unix:/" + std::string(100, 'n'), "/m", false, nullptr,
         "/" + std::string(100, 'n')},
        {"a path past the system's limit", "unix:" + std::string(PATH_MAX, 'n'), "/m", false, kTooLong, ""},
        {"no path", "unix:", "/m", false, kNotAnAddress, ""},
        {"no name", "unix:/run/", "/m", false, kNotAnAddress, ""},
        {"a NUL byte", std::string("unix:a\0b", 8), "/m", false, kNotAnAddress, ""},
        {"a port", "tcp:127.0.0.1:9100", "", false, nullptr, ""},
        {"port 0 to listen", "tcp:127.0.0.1:0", "", true, nullptr, ""},
        {"port 0 to connect", "tcp:127.0.0.1:0", "", false, kNotAnAddress, ""},
        {"another host", "tcp:192.0.2.1:9100", "", false, kNotAnAddress, ""},
        {"another form", "lpd://printer", "", false, kNotAnAddress, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Address address;
        EXPECT_EQ(c.problem == nullptr, ParseAddress(c.text, c.base, address, c.listening));
        // Compares pointers, not text: a refusal must hand out the shared constant itself, and an
        // accepted address must leave problem null.
        EXPECT_EQ(c.problem, address.problem);
        EXPECT_EQ(c.path, address.path);
        EXPECT_EQ(c.text, address.text);
    }
}

// A listener and its clients at a path far past a socket address: bound and connected through its
// folder, also from several threads at once.
TEST(PrinterWire, ALongPathIsBoundAndConnectedThroughItsFolder)
{
    lwtest::TempDir dir;
    std::string folder = dir.Path();
    for (char c : std::string("abcd"))
        folder += "/" + std::string(60, c);
    std::filesystem::create_directories(folder);
    const std::string name = std::string(82, 's');
    Address address;
    ASSERT_TRUE(ParseAddress("unix:" + name, folder, address, true));
    // Four folders of 61 characters with their slashes and a name of 83 with its slash give 327
    // before the temporary folder's own path is added.
    ASSERT_GT(address.path.size(), 300u);
    const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    ASSERT_EQ(0, WithSocketAddress(
                     address, [listener](const sockaddr* sa, socklen_t n) { return bind(listener, sa, n); }));
    // The clients are joined before the first accept, so the backlog has to hold all eight
    // connections.
    ASSERT_EQ(0, listen(listener, 64));
    EXPECT_EQ(0, access((folder + "/" + name).c_str(), F_OK)) << "the socket lies at the long path";
    std::vector<std::thread> clients;
    std::vector<int> connected(8, -1);
    // The vector keeps its size while the threads run, and each writes its own element, so no lock
    // is needed.
    for (size_t i = 0; i < connected.size(); ++i)
        clients.emplace_back(
            [&, i] { connected[i] = Connect(address, kSide, i, lwtest::HangSeconds() * 1000); });
    for (std::thread& t : clients)
        t.join();
    for (size_t i = 0; i < connected.size(); ++i) {
        ASSERT_GE(connected[i], 0) << i;
        // Connections may be accepted in another order than i, so the hello's kind is checked but
        // not its session id.
        const int peer = accept(listener, nullptr, nullptr);
        ASSERT_GE(peer, 0);
        char hello[9];
        EXPECT_TRUE(ReceiveAll(peer, hello, sizeof hello,
                               Clock::now() + std::chrono::seconds(lwtest::HangSeconds())));
        EXPECT_EQ(kSide, hello[0]);
        close(peer);
        close(connected[i]);
    }
    // A folder that is gone: the connection fails, nothing else.
    std::filesystem::remove_all(dir.Path() + "/" + std::string(60, 'a'));
    // The listener is still open, so it is the missing path that makes this fail.
    EXPECT_EQ(-1, Connect(address, kSide, 0, lwtest::HangSeconds() * 1000));
    close(listener);
}

} // namespace
