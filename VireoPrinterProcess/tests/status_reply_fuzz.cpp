// Status answers and remote commands from outside: parsing and packet building stay in bounds.
#include "SNMPPacket.h"
#include "StatusReply.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<unsigned char> copy(data, data + size);
    StatusReply reply;
    reply.SetReply(copy.data(), copy.size());
    std::vector<std::string> list;
    reply.GetStatus(list);
    int remain[4], color[4];
    reply.GetInkRemain(remain, color, 4);
    char packet[QXMosa::kSNMPPacketRoom];
    long length = 0;
    QXMosa::BuildSNMPCommand("harbor", reinterpret_cast<const char*>(copy.data()),
                             static_cast<long>(copy.size()), packet, &length);
    return 0;
}
