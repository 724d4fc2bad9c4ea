#include "IOHandlerForRIP.h"
#include "SNMPPacket.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

namespace {

typedef std::vector<unsigned char> Bytes;

// -1, or the packet's bytes.
int Build(const Bytes& command, Bytes& packet, const std::string& community = "harbor")
{
    char out[QXMosa::kSNMPPacketRoom];
    long length = -7;
    int result = QXMosa::BuildSNMPCommand(community, reinterpret_cast<const char*>(command.data()),
                                          static_cast<long>(command.size()), out, &length);
    packet.assign(out, out + (result == 0 ? length : 0));
    if (result != 0) {
        EXPECT_EQ(length, -7) << "length written on failure";
    }
    return result;
}

const Bytes kRemoteStart = {0x1B, 0x40, 0x1B, 0x28, 0x52, 0x08, 0x00, 0x00,
                            'R',  'E',  'M',  'O',  'T',  'E',  '1'};
const Bytes kRemoteEnd = {0x1B, 0x00, 0x00, 0x00};

Bytes Framed(const Bytes& body)
{
    Bytes all = kRemoteStart;
    all.insert(all.end(), body.begin(), body.end());
    all.insert(all.end(), kRemoteEnd.begin(), kRemoteEnd.end());
    return all;
}

TEST(SNMPPacket, ResetCommandGoldenBytes)
{
    const Bytes expected = {0x30, 0x35, 0x02, 0x01, 0x00, 0x04, 0x06, 'h',  'a',  'r',  'b',
                            'o',  'r',  0xA0, 0x28, 0x02, 0x01, 0x02, 0x02, 0x01, 0x00, 0x02,
                            0x01, 0x00, 0x30, 0x1D, 0x30, 0x1B, 0x06, 0x17, 0x2B, 0x06, 0x01,
                            0x04, 0x01, 0xA1, 0x12, 0x01, 0x02, 0x02, 0x28, 0x01, 0x01, 0x02,
                            0x08, 0x08, 0x00, 0x05, 0x72, 0x73, 0x01, 0x00, 0x01, 0x05, 0x00};
    Bytes packet;
    ASSERT_EQ(Build({0x72, 0x73, 0x01, 0x00, 0x01}, packet), 0);
    EXPECT_EQ(packet, expected);
    // Framed by both sequences the same command gives the same packet.
    ASSERT_EQ(Build(Framed({0x72, 0x73, 0x01, 0x00, 0x01}), packet), 0);
    EXPECT_EQ(packet, expected);
}

// Where the wrapped command ends: the last bytes before the NULL value.
Bytes Tail(const Bytes& packet, std::size_t n)
{
    return Bytes(packet.end() - 2 - static_cast<long>(n), packet.end() - 2);
}

TEST(SNMPPacket, FramingAndPayloadBytes)
{
    Bytes packet;
    ASSERT_EQ(Build({}, packet), 0);
    EXPECT_EQ(Tail(packet, 4), (Bytes{0x03, 0x08, 0x00, 0x00}));
    // A start sequence that differs in its last byte is payload.
    Bytes almost = kRemoteStart;
    almost.back() = '2';
    ASSERT_EQ(Build(almost, packet), 0);
    EXPECT_EQ(Tail(packet, 4 + 15), ([&] {
                  Bytes p = {18, 0x08, 0x00, 15};
                  p.insert(p.end(), almost.begin(), almost.end());
                  return p;
              }()));
    // A byte at 0x80 or above becomes two sub-identifier bytes.
    ASSERT_EQ(Build({0x90}, packet), 0);
    EXPECT_EQ(Tail(packet, 6), (Bytes{0x04, 0x08, 0x00, 0x01, 0x81, 0x10}));
}

TEST(SNMPPacket, LengthBoundaries)
{
    struct Case
    {
        const char* what;
        Bytes command;
        int result;
        std::size_t size; // packet bytes when accepted
        Bytes head;       // its first bytes
    } cases[] = {
        {"message length 127", Bytes(79, 'a'), 0, 129, {0x30, 0x7F}},
        {"message length 128 takes two bytes", Bytes(80, 'a'), 0, 131, {0x30, 0x81, 0x80}},
        {"195 payload bytes", Bytes(195, 'a'), 0, 0, {0x30, 0x81}},
        {"196 payload bytes", Bytes(196, 'a'), -1, 0, {}},
        {"framed 200 bytes", Framed(Bytes(181, 'a')), -1, 0, {}},
        {"framed 199 bytes", Framed(Bytes(180, 'a')), 0, 0, {0x30, 0x81}},
        {"200 identifier bytes", Bytes(98, 0x90), 0, 0, {0x30, 0x81}},
        {"204 identifier bytes", Bytes(100, 0x90), -1, 0, {}},
    };
    for (const Case& c : cases) {
        Bytes packet;
        ASSERT_EQ(Build(c.command, packet), c.result) << c.what;
        if (c.result != 0) {
            continue;
        }
        if (c.size != 0) {
            EXPECT_EQ(packet.size(), c.size) << c.what;
        }
        ASSERT_GE(packet.size(), c.head.size());
        EXPECT_EQ(Bytes(packet.begin(), packet.begin() + static_cast<long>(c.head.size())), c.head) << c.what;
        EXPECT_LE(packet.size(), static_cast<std::size_t>(QXMosa::kSNMPPacketRoom)) << c.what;
    }
}

TEST(SNMPPacket, CommunityComesFromThePrinterList)
{
    lwtest::TempDir dir;
    ASSERT_TRUE(
        lwtest::WriteFile(dir.File("SupportPrinterList.xml"),
                          "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>SNMPCommunity</key>"
                          "<string>lab</string></dict></plist>"));
    std::string plugin = dir.File("WIO/WIOP.plugin");
    IOHandler handler(QXMosa::PlistNode(), nullptr, nullptr, plugin.c_str(), 0);
    char out[QXMosa::kSNMPPacketRoom];
    long length = 0;
    const char reset[] = {0x72, 0x73, 0x01, 0x00, 0x01};
    ASSERT_EQ(handler.CreateSNMPCommand(reset, 5, out, &length), 0);
    EXPECT_EQ(length, 52);
    EXPECT_EQ(std::string(out + 5, 5), std::string("\x04\x03lab", 5));

    // Without the key the default community stands.
    ASSERT_TRUE(lwtest::WriteFile(dir.File("SupportPrinterList.xml"),
                                  "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>"));
    ASSERT_EQ(handler.CreateSNMPCommand(reset, 5, out, &length), 0);
    EXPECT_EQ(std::string(out + 5, 8), std::string("\x04\x06harbor", 8));
}

} // namespace
