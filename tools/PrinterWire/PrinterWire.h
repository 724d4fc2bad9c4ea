// Wire protocol between the stand-in printer I/O plug-in and the virtual printer, and the socket
// helpers both sides use.
//
// Every connection starts with a hello: one kind byte and an 8-byte little-endian session id.
// Kind 'D' is the data connection: raw print data, one way. Kind 'C' is the side connection:
// requests and replies, each one op byte, a 32-bit little-endian payload length and the payload.
// The two connections of one plug-in channel share the session id.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/socket.h>

namespace vprinter_wire {

const char kData = 'D';
const char kSide = 'C';

const char kIdentify = 'I'; // reply: the printer's name
const char kStatus = 'S';   // reply: the status answer (text, CR LF, block); a silent printer never replies
const char kCredit = 'W';   // payload: 8-byte bytes offered; reply: 8-byte signed bytes it takes, -1 dropped
const char kFlush = 'F';    // reply (empty) once every byte granted so far has arrived
const char kControl = 'X';  // payload: a control request, recorded; reply empty
const char kMonitor = 'M';  // payload: 1 start or 0 stop monitoring; reply empty, or "refused"

const uint32_t kMaxPayload = 1u << 20;

typedef std::chrono::steady_clock Clock;

// A printer's address: "unix:<path>" (a relative path lies in baseDir) or "tcp:127.0.0.1:<port>".
// No other host is ever reached.
struct Address
{
    sockaddr_storage storage = {};
    socklen_t length = 0;
    std::string text;
};

// False for any other form, a path too long for a socket, or a port outside 1-65535 (0 too when
// listening, where it picks a free port).
bool ParseAddress(const std::string& text, const std::string& baseDir, Address& out, bool listening = false);

// Little-endian numbers of 1 to 8 bytes.
void PutNumber(std::string& out, uint64_t value, int bytes);
uint64_t GetNumber(const char* data, int bytes);

// A request or reply: op byte, payload length, payload.
std::string Frame(char op, const std::string& payload);

// Sends every byte, waiting for room up to timeoutMs in all; false on an error or timeout.
bool SendAll(int fd, const char* data, std::size_t n, int timeoutMs);
// Receives exactly n bytes before the deadline; false on an error, the end of the stream or timeout.
bool ReceiveAll(int fd, char* data, std::size_t n, Clock::time_point deadline);

// Connects to the printer and sends the hello of a connection of the kind; -1 on failure.
int Connect(const Address& address, char kind, uint64_t session, int timeoutMs);
// One request on a side connection; false (and the connection closed) when no reply arrives.
bool Request(int& fd, char op, const std::string& payload, std::string& reply, int timeoutMs);
// A fresh random session id.
uint64_t NewSession();

} // namespace vprinter_wire
