// Wraps a printer remote command into an SNMPv1 GetRequest whose object identifier carries it.
#pragma once

#include <string>

namespace QXMosa {

// Room the caller provides for a packet; every packet within the limits fits.
const long kSNMPPacketRoom = 300;
// Community of the request when the printer list names none.
const char* const kDefaultSNMPCommunity = "harbor";

// 0 with the packet in out (kSNMPPacketRoom bytes) and its size in *outLength; -1 with nothing
// written when the command is 200 bytes or longer, its payload above 195 bytes, its identifier
// above 201 sub-identifier bytes, or a length of the message would pass 255.
int BuildSNMPCommand(const std::string& community, const char* command, long length, char* out,
                     long* outLength);

} // namespace QXMosa
