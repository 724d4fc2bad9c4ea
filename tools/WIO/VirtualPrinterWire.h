// Wire protocol between the stand-in printer I/O plug-in and the virtual printer.
//
// Every connection starts with a hello: one kind byte and an 8-byte little-endian session id.
// Kind 'D' is the data connection: raw print data, one way. Kind 'C' is the side connection:
// requests and replies, each one op byte, a 32-bit little-endian payload length and the payload.
// The two connections of one plug-in channel share the session id.
#pragma once

#include <cstdint>

namespace vprinter_wire {

const char kData = 'D';
const char kSide = 'C';

const char kIdentify = 'I'; // reply: the printer's name
const char kStatus = 'S';   // reply: the status answer (text, CR LF, block); a silent printer never replies
const char kCredit = 'W';   // payload: 8-byte bytes offered; reply: 8-byte signed bytes it takes, -1 dropped
const char kFlush = 'F';    // reply (empty) once every byte granted so far has arrived
const char kControl = 'X';  // payload: a control request, recorded; reply empty

const uint32_t kMaxPayload = 1u << 20;

} // namespace vprinter_wire
