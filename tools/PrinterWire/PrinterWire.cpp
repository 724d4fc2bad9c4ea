// Addresses, framing and whole sends and receives over the printer's sockets.
#include "PrinterWire.h"

#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <sys/un.h>
#include <unistd.h>

namespace vprinter_wire {

namespace {

// Turns printer address texts into socket addresses and moves framed messages over stream sockets
// within time limits. ParseAddress fills an Address, Connect opens a non-blocking socket from it
// and introduces itself with a kind byte and a session number, and Request then exchanges one
// frame for one reply on that descriptor. Sends and receives loop until the whole length is
// through, waiting in poll for no longer than the time left. Unix socket paths too long for the
// address structure are reached through a descriptor of their folder.
int RemainingMs(Clock::time_point deadline)
{
    long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // A negative timeout would make poll wait without end, so a passed deadline becomes 0, which
    // still lets poll report a socket that is ready.
    return ms < 0 ? 0 : static_cast<int>(ms);
}

const std::size_t kSunPath = sizeof(sockaddr_un::sun_path);
// A path through a folder's descriptor: this prefix, the descriptor's number (at most 10 digits),
// "/" and the socket's name.
const char kThroughFolder[] = "/proc/self/fd/";
// With the 108-byte sun_path of Linux this gives 108 - 1 - 14 - 10 - 1 = 82 characters, the first
// 1 being the closing null.
const std::size_t kLongestName = kSunPath - 1 - (sizeof kThroughFolder - 1) - 10 - 1;

// The folder and the name of a socket path ("." for a bare name).
void SplitPath(const std::string& path, std::string& folder, std::string& name)
{
    const std::size_t slash = path.rfind('/');
    // A socket directly under the root keeps "/" as its folder, since cutting at position 0 would
    // leave an empty string.
    folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    name = slash == std::string::npos ? path : path.substr(slash + 1);
}

bool Refuse(Address& out, const char* problem)
{
    out.problem = problem;
    return false;
}

} // namespace

const char* const kTooLong = "address too long";
const char* const kNotAnAddress = "not a printer address";

bool ParseAddress(const std::string& text, const std::string& baseDir, Address& out, bool listening)
{
    out = Address();
    out.text = text;
    if (text.compare(0, 5, "unix:") == 0) {
        std::string path = text.substr(5);
        // A null character would end the path early once it is copied as a C string.
        if (path.empty() || path.find('\0') != std::string::npos) {
            return Refuse(out, kNotAnAddress);
        }
        if (path[0] != '/') {
            path = baseDir + "/" + path;
        }
        std::string folder, name;
        SplitPath(path, folder, name);
        if (name.empty()) {
            return Refuse(out, kNotAnAddress);
        }
        // A long folder is fine because a descriptor can stand in for it, but the name must be
        // spelled out. A 200-character path therefore passes with a name of 82 characters and
        // fails with 83.
        if (path.size() >= PATH_MAX || (path.size() >= kSunPath && name.size() > kLongestName)) {
            return Refuse(out, kTooLong);
        }
        out.path = path;
        sockaddr_un* sa = reinterpret_cast<sockaddr_un*>(&out.storage);
        // The family is set even when the path does not fit, because Connect takes the socket's
        // family from this storage.
        sa->sun_family = AF_UNIX;
        if (path.size() < kSunPath) {
            std::memcpy(sa->sun_path, path.c_str(), path.size() + 1);
            out.length = sizeof(sockaddr_un);
        }
        return true;
    }
    const std::string prefix = "tcp:127.0.0.1:";
    if (text.compare(0, prefix.size(), prefix) == 0) {
        std::string port = text.substr(prefix.size());
        // Digits only, and at most five, rules out signs and spaces and keeps strtol far from
        // overflow.
        if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) {
            return Refuse(out, kNotAnAddress);
        }
        long value = std::strtol(port.c_str(), nullptr, 10);
        // Port 0 asks the system to pick a free port, which makes sense only for a listener.
        if (value < (listening ? 0 : 1) || value > 65535) {
            return Refuse(out, kNotAnAddress);
        }
        sockaddr_in* sa = reinterpret_cast<sockaddr_in*>(&out.storage);
        sa->sin_family = AF_INET;
        sa->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sa->sin_port = htons(static_cast<uint16_t>(value));
        out.length = sizeof(sockaddr_in);
        return true;
    }
    return Refuse(out, kNotAnAddress);
}

namespace detail {

// Builds a short path to the socket by way of its folder's descriptor. The caller must keep the
// returned descriptor open while it uses sa, since the path names it by number, and then release
// it with CloseFolder. Returns -1 with errno set on failure.
int OpenThroughFolder(const Address& address, sockaddr_storage& sa, socklen_t& length)
{
    std::string folder, name;
    SplitPath(address.path, folder, name);
    if (address.path.empty() || name.empty()) {
        errno = EINVAL;
        return -1;
    }
    const int fd = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    const std::string through = kThroughFolder + std::to_string(fd) + "/" + name;
    sockaddr_un* un = reinterpret_cast<sockaddr_un*>(&sa);
    // ParseAddress limits the name only when the whole path is long, so a long name in a short
    // path can still fail here.
    if (through.size() >= kSunPath) {
        CloseFolder(fd);
        errno = ENAMETOOLONG;
        return -1;
    }
    un->sun_family = AF_UNIX;
    std::memcpy(un->sun_path, through.c_str(), through.size() + 1);
    length = sizeof(sockaddr_un);
    return fd;
}

void CloseFolder(int fd)
{
    // close may overwrite errno, which the caller may still need from an earlier call.
    const int saved = errno;
    close(fd);
    errno = saved;
}

} // namespace detail

void PutNumber(std::string& out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        // The lowest byte goes first, so 300 in four bytes becomes 2C 01 00 00.
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

uint64_t GetNumber(const char* data, int bytes)
{
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) {
        // Without the unsigned char step, a byte above 127 would be sign-extended and set all the
        // higher bits.
        value |= static_cast<uint64_t>(static_cast<unsigned char>(data[i])) << (8 * i);
    }
    return value;
}

std::string Frame(char op, const std::string& payload)
{
    std::string frame(1, op);
    PutNumber(frame, payload.size(), 4);
    return frame + payload;
}

bool SendAll(int fd, const char* data, std::size_t n, int timeoutMs)
{
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::size_t done = 0;
    while (done < n) {
        // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE, and MSG_DONTWAIT
        // keeps a blocking socket from outlasting the deadline.
        ssize_t sent = send(fd, data + done, n - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            done += static_cast<std::size_t>(sent);
            continue;
        }
        if (sent < 0 && errno != EAGAIN && errno != EINTR) {
            return false;
        }
        pollfd p = {fd, POLLOUT, 0};
        if (poll(&p, 1, RemainingMs(deadline)) <= 0) {
            return false;
        }
    }
    return true;
}

// Takes a deadline rather than a duration so that several reads, such as a reply's head and body,
// can share one time limit.
bool ReceiveAll(int fd, char* data, std::size_t n, Clock::time_point deadline)
{
    std::size_t done = 0;
    while (done < n) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, RemainingMs(deadline)) <= 0) {
            return false;
        }
        ssize_t got = recv(fd, data + done, n - done, MSG_DONTWAIT);
        // A result of 0 means the peer has closed the connection, so the remaining bytes will not
        // come.
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
            return false;
        }
        done += got > 0 ? static_cast<std::size_t>(got) : 0;
    }
    return true;
}

int Connect(const Address& address, char kind, uint64_t session, int timeoutMs)
{
    int fd = socket(address.storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return -1;
    }
    int r = WithSocketAddress(address,
                              [fd](const sockaddr* sa, socklen_t length) { return connect(fd, sa, length); });
    if (r != 0 && errno == EINPROGRESS) {
        pollfd p = {fd, POLLOUT, 0};
        int error = 0;
        socklen_t len = sizeof error;
        // Becoming writable only means that the connection attempt has ended; SO_ERROR tells
        // whether it succeeded.
        r = (poll(&p, 1, timeoutMs) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 &&
             error == 0)
                ? 0
                : -1;
    }
    std::string hello(1, kind);
    PutNumber(hello, session, 8);
    if (r != 0 || !SendAll(fd, hello.data(), hello.size(), timeoutMs)) {
        close(fd);
        return -1;
    }
    return fd;
}

// Sends one frame and waits for a reply that carries the same op. On failure reply may be partly
// filled.
bool Request(int& fd, char op, const std::string& payload, std::string& reply, int timeoutMs)
{
    if (fd < 0) {
        return false;
    }
    const std::string frame = Frame(op, payload);
    Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    char head[5];
    bool ok = SendAll(fd, frame.data(), frame.size(), timeoutMs) && ReceiveAll(fd, head, 5, deadline) &&
              head[0] == op;
    const uint64_t length = ok ? GetNumber(head + 1, 4) : 0;
    // The announced length is checked before the reply is sized to it.
    ok = ok && length <= kMaxPayload;
    if (ok) {
        reply.assign(length, '\0');
        ok = ReceiveAll(fd, &reply[0], length, deadline);
    }
    if (!ok) {
        // After a failure the stream may stop in the middle of a frame, so the descriptor is
        // closed and set to -1, and later calls fail at once.
        close(fd);
        fd = -1;
    }
    return ok;
}

uint64_t NewSession()
{
    std::random_device device;
    // Two 32-bit draws fill the upper and lower halves of the number.
    return (static_cast<uint64_t>(device()) << 32) ^ device();
}

} // namespace vprinter_wire
