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
    sockaddr_storage storage = {}; // the socket address; a Unix one whose path does not fit holds no path
    socklen_t length = 0;          // 0 for a Unix path reached through its folder
    std::string text;              // the address as given
    std::string path;              // a Unix socket's whole path (empty for TCP)
    const char* problem = nullptr; // why ParseAddress refused it: kTooLong or kNotAnAddress
};

extern const char* const kTooLong;      // "address too long"
extern const char* const kNotAnAddress; // "not a printer address"

// False (with out.problem set) for any other form, a port outside 1-65535 (0 too when listening,
// where it picks a free port), or a Unix path whose socket name does not fit a socket address even
// when reached through its folder. A path longer than a socket address holds (108 bytes, as when a
// relative address lies in a deep folder) is reached through a descriptor of its folder.
bool ParseAddress(const std::string& text, const std::string& baseDir, Address& out, bool listening = false);

// Calls call(address, length) with the socket address of a parsed address: a Unix path that does not
// fit a socket address is named through /proc/self/fd and a descriptor of its folder, held open only
// during the call (the descriptor is the calling process's own, so threads and other processes do
// not disturb it). Returns call's result; -1 with errno set when the folder cannot be opened.
template <class Call> int WithSocketAddress(const Address& address, Call call);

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

namespace detail {
// Opens the folder of a Unix path reached through it and fills sa with the path through the
// descriptor; -1 (errno set) on failure, else the descriptor, which the caller closes.
int OpenThroughFolder(const Address& address, sockaddr_storage& sa, socklen_t& length);
void CloseFolder(int fd);
} // namespace detail

template <class Call> int WithSocketAddress(const Address& address, Call call)
{
    if (address.length > 0) {
        return call(reinterpret_cast<const sockaddr*>(&address.storage), address.length);
    }
    sockaddr_storage sa = {};
    socklen_t length = 0;
    const int folder = detail::OpenThroughFolder(address, sa, length);
    if (folder < 0) {
        return -1;
    }
    const int result = call(reinterpret_cast<const sockaddr*>(&sa), length);
    detail::CloseFolder(folder);
    return result;
}

} // namespace vprinter_wire
