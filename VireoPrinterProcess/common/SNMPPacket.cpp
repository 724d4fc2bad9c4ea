// SNMPv1 GetRequest around a printer remote command (BER encoding with short lengths).
#include "SNMPPacket.h"

#include <cstring>
#include <vector>

namespace QXMosa {
namespace {

// Builds the packet from the inside out, because each BER element needs the size of its content
// before its own header can be written. The command loses its remote start and leave sequences,
// gets a small length header, and is spread over sub-identifiers behind a fixed prefix. That
// identifier is then wrapped layer by layer up to the whole message. Size checks along the way end
// the build with -1 before the caller's buffer is touched.
const unsigned char kRemoteStart[15] = {0x1B, 0x40, 0x1B, 0x28, 0x52, 0x08, 0x00, 0x00,
                                        'R',  'E',  'M',  'O',  'T',  'E',  '1'};
const unsigned char kRemoteEnd[4] = {0x1B, 0x00, 0x00, 0x00};

// 1.3.6.1.4.1, the private-enterprise number, then .1.2.2.40.1.1.2.
const unsigned char kPrefixHead[] = {0x2B, 0x06, 0x01, 0x04, 0x01};
// 4242 = 33 * 128 + 18: 33 with the continuation bit set is 0xA1, and 18 is 0x12.
const unsigned char kEnterprise[] = {0xA1, 0x12}; // 4242 in base 128
const unsigned char kPrefixTail[] = {0x01, 0x02, 0x02, 0x28, 0x01, 0x01, 0x02};

const long kMaxCommand = 199;
const std::size_t kMaxPayload = 195;
// At this limit the message takes 243 bytes plus the community, so a community of up to 12 bytes
// still fits within 255.
const std::size_t kMaxSubIdentifierBytes = 201;

typedef std::vector<unsigned char> Bytes;

// Tag, length (one byte below 128, else 0x81 and one byte), content. False past 255.
bool Wrap(unsigned char tag, const Bytes& content, Bytes& out)
{
    if (content.size() > 255) {
        return false;
    }
    out.push_back(tag);
    // 200 content bytes get the length 0x81 0xC8, 100 bytes just 0x64.
    if (content.size() >= 128) {
        out.push_back(0x81);
    }
    out.push_back(static_cast<unsigned char>(content.size()));
    out.insert(out.end(), content.begin(), content.end());
    return true;
}

void Append(Bytes& out, const unsigned char* bytes, std::size_t n)
{
    out.insert(out.end(), bytes, bytes + n);
}

} // namespace

int BuildSNMPCommand(const std::string& community, const char* command, long length, char* out,
                     long* outLength)
{
    if (length < 0 || length > kMaxCommand || (length > 0 && command == nullptr) || out == nullptr ||
        outLength == nullptr) {
        return -1;
    }
    const unsigned char* begin = reinterpret_cast<const unsigned char*>(command);
    const unsigned char* end = begin + length;
    if (length >= 15 && std::memcmp(begin, kRemoteStart, 15) == 0) {
        begin += 15;
    }
    // The leave sequence is dropped only from the bytes the command still holds.
    if (end - begin >= 4 && std::memcmp(end - 4, kRemoteEnd, 4) == 0) {
        end -= 4;
    }
    const std::size_t n = static_cast<std::size_t>(end - begin);
    // Only commands of 196 to 199 bytes from which nothing was stripped can fail here.
    if (n > kMaxPayload) {
        return -1;
    }

    Bytes wrapped;
    // Counts the 0x08, the two length bytes and the payload; with n at most 195 the sum is at most
    // 198 and fits one byte.
    wrapped.push_back(static_cast<unsigned char>(n + 3));
    wrapped.push_back(0x08);
    wrapped.push_back(static_cast<unsigned char>(n >> 8));
    wrapped.push_back(static_cast<unsigned char>(n & 0xFF));
    Append(wrapped, begin, n);

    Bytes subIds;
    // Each byte becomes a sub-identifier of its own, and values from 128 on need two base-128
    // bytes: 0xC8 becomes 0x81 0x48.
    for (unsigned char b : wrapped) {
        if (b < 0x80) {
            subIds.push_back(b);
        } else {
            subIds.push_back(0x81);
            subIds.push_back(static_cast<unsigned char>(b - 0x80));
        }
    }
    // The limit applies after that expansion: 195 payload bytes below 0x80 give exactly 201, but
    // 100 bytes of 0x80 or more give 204 and are refused.
    if (subIds.size() > kMaxSubIdentifierBytes) {
        return -1;
    }

    Bytes oid;
    Append(oid, kPrefixHead, sizeof kPrefixHead);
    Append(oid, kEnterprise, sizeof kEnterprise);
    Append(oid, kPrefixTail, sizeof kPrefixTail);
    oid.insert(oid.end(), subIds.begin(), subIds.end());

    Bytes binding, bindingList, pdu, message, packet;
    const unsigned char nullValue[] = {0x05, 0x00};
    const unsigned char requestFields[] = {0x02, 0x01, 0x02, 0x02, 0x01, 0x00, 0x02, 0x01, 0x00};
    const unsigned char version[] = {0x02, 0x01, 0x00};

    Bytes name;
    if (!Wrap(0x06, oid, name)) {
        return -1;
    }
    name.insert(name.end(), nullValue, nullValue + 2);
    Bytes bindingElement;
    if (!Wrap(0x30, name, bindingElement) || !Wrap(0x30, bindingElement, bindingList)) {
        return -1;
    }
    Append(pdu, requestFields, sizeof requestFields);
    pdu.insert(pdu.end(), bindingList.begin(), bindingList.end());

    Append(message, version, sizeof version);
    Bytes communityBytes(community.begin(), community.end());
    Bytes communityElement, pduElement;
    if (!Wrap(0x04, communityBytes, communityElement) || !Wrap(0xA0, pdu, pduElement)) {
        return -1;
    }
    message.insert(message.end(), communityElement.begin(), communityElement.end());
    message.insert(message.end(), pduElement.begin(), pduElement.end());
    // The outer header adds at most 3 bytes to at most 255, so a packet never exceeds 258 bytes.
    if (!Wrap(0x30, message, packet) || packet.size() > static_cast<std::size_t>(kSNMPPacketRoom)) {
        return -1;
    }
    std::memcpy(out, packet.data(), packet.size());
    *outLength = static_cast<long>(packet.size());
    return 0;
}

} // namespace QXMosa
