#include "IOHandlerForRIP.h"
#include "SNMPPacket.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>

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

// One BER element at pos with the tag: its content's bounds. The length must be in its short form
// below 128 and 0x81 and one byte from 128 on, and the content must lie inside the packet.
bool Element(const Bytes& b, std::size_t& pos, unsigned char tag, std::size_t& begin, std::size_t& end)
{
    if (pos + 2 > b.size() || b[pos] != tag) {
        return false;
    }
    std::size_t length = b[pos + 1];
    begin = pos + 2;
    if (length == 0x81) {
        if (pos + 3 > b.size() || b[pos + 2] < 128) {
            return false;
        }
        length = b[pos + 2];
        begin = pos + 3;
    } else if (length >= 128) {
        return false;
    }
    end = begin + length;
    pos = end;
    return end <= b.size();
}

// The wrapped command carried by a packet, after checking every element and length around it;
// empty when the packet is not the expected nesting.
Bytes Carried(const Bytes& packet)
{
    const Bytes prefix = {0x2B, 0x06, 0x01, 0x04, 0x01, 0xA1, 0x12, 0x01, 0x02, 0x02, 0x28, 0x01, 0x01, 0x02};
    auto content = [&](std::size_t b, std::size_t e) {
        return Bytes(packet.begin() + b, packet.begin() + e);
    };
    std::size_t pos = 0, b = 0, e = 0, pduEnd = 0, listEnd = 0, bindingEnd = 0;
    // Message, then into it: version, community, PDU.
    if (!Element(packet, pos, 0x30, b, e) || e != packet.size()) {
        return {};
    }
    pos = b;
    if (!Element(packet, pos, 0x02, b, e) || content(b, e) != Bytes{0x00} ||
        !Element(packet, pos, 0x04, b, e) || !Element(packet, pos, 0xA0, b, pduEnd) ||
        pduEnd != packet.size()) {
        return {};
    }
    // Into the PDU: request id 2, error status 0, error index 0, the list, its one binding.
    pos = b;
    for (unsigned char value : {0x02, 0x00, 0x00}) {
        if (!Element(packet, pos, 0x02, b, e) || content(b, e) != Bytes{value}) {
            return {};
        }
    }
    if (!Element(packet, pos, 0x30, b, listEnd) || listEnd != pduEnd) {
        return {};
    }
    pos = b;
    if (!Element(packet, pos, 0x30, b, bindingEnd) || bindingEnd != listEnd) {
        return {};
    }
    // Into the binding: the name, then the NULL value.
    pos = b;
    if (!Element(packet, pos, 0x06, b, e) || pos + 2 != bindingEnd || packet[pos] != 0x05 ||
        packet[pos + 1] != 0x00) {
        return {};
    }
    const Bytes oid = content(b, e);
    if (oid.size() < prefix.size() || !std::equal(prefix.begin(), prefix.end(), oid.begin())) {
        return {};
    }
    Bytes carried;
    for (std::size_t i = prefix.size(); i < oid.size(); ++i) {
        if (oid[i] == 0x81 && i + 1 < oid.size() && oid[i + 1] < 0x80) {
            carried.push_back(static_cast<unsigned char>(0x80 + oid[++i]));
        } else if (oid[i] < 0x80) {
            carried.push_back(oid[i]);
        } else {
            return {};
        }
    }
    return carried;
}

TEST(SNMPPacket, EveryAcceptedSizeNestsWithTrueLengths)
{
    // Payloads of every length up to the limit, of low bytes and of bytes at 0x80 and above, so
    // that each enclosing length passes 127 somewhere along the way.
    for (unsigned char fill : {static_cast<unsigned char>('a'), static_cast<unsigned char>(0xC5)}) {
        for (std::size_t n = 0; n <= 195; ++n) {
            const Bytes payload(n, fill);
            Bytes packet;
            // Sub-identifier bytes: one per byte of the wrapped command, two for each at 0x80 or above.
            const std::size_t m =
                4 + n + (n + 3 >= 0x80 ? 1 : 0) + (n >= 0x80 ? 1 : 0) + (fill >= 0x80 ? n : 0);
            const int result = Build(payload, packet);
            ASSERT_EQ(result, m > 201 ? -1 : 0) << "n " << n << " fill " << int(fill);
            if (result != 0) {
                continue;
            }
            Bytes wrapped = {static_cast<unsigned char>(n + 3), 0x08, 0x00, static_cast<unsigned char>(n)};
            wrapped.insert(wrapped.end(), payload.begin(), payload.end());
            EXPECT_EQ(Carried(packet), wrapped) << "n " << n << " fill " << int(fill);
        }
    }
    // The sub-identifier limit exactly: 201 bytes pass, 202 do not.
    Bytes mixed(100, 'a');
    std::fill(mixed.begin(), mixed.begin() + 97, 0x90);
    Bytes packet;
    EXPECT_EQ(Build(mixed, packet), 0);
    EXPECT_EQ(Carried(packet).size(), 104u);
    mixed[97] = 0x90;
    EXPECT_EQ(Build(mixed, packet), -1);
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
