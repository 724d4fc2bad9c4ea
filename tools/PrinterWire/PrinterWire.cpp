// Addresses, framing and whole sends and receives over the printer's sockets.
#include "PrinterWire.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <sys/un.h>
#include <unistd.h>

namespace vprinter_wire {

namespace {

int RemainingMs(Clock::time_point deadline)
{
    long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return ms < 0 ? 0 : static_cast<int>(ms);
}

} // namespace

bool ParseAddress(const std::string& text, const std::string& baseDir, Address& out, bool listening)
{
    out = Address();
    out.text = text;
    if (text.compare(0, 5, "unix:") == 0) {
        std::string path = text.substr(5);
        if (path.empty() || path.find('\0') != std::string::npos) {
            return false;
        }
        if (path[0] != '/') {
            path = baseDir + "/" + path;
        }
        sockaddr_un* sa = reinterpret_cast<sockaddr_un*>(&out.storage);
        if (path.size() >= sizeof sa->sun_path) {
            return false;
        }
        sa->sun_family = AF_UNIX;
        std::memcpy(sa->sun_path, path.c_str(), path.size() + 1);
        out.length = sizeof(sockaddr_un);
        return true;
    }
    const std::string prefix = "tcp:127.0.0.1:";
    if (text.compare(0, prefix.size(), prefix) == 0) {
        std::string port = text.substr(prefix.size());
        if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) {
            return false;
        }
        long value = std::strtol(port.c_str(), nullptr, 10);
        if (value < (listening ? 0 : 1) || value > 65535) {
            return false;
        }
        sockaddr_in* sa = reinterpret_cast<sockaddr_in*>(&out.storage);
        sa->sin_family = AF_INET;
        sa->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sa->sin_port = htons(static_cast<uint16_t>(value));
        out.length = sizeof(sockaddr_in);
        return true;
    }
    return false;
}

void PutNumber(std::string& out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

uint64_t GetNumber(const char* data, int bytes)
{
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) {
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

bool ReceiveAll(int fd, char* data, std::size_t n, Clock::time_point deadline)
{
    std::size_t done = 0;
    while (done < n) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, RemainingMs(deadline)) <= 0) {
            return false;
        }
        ssize_t got = recv(fd, data + done, n - done, MSG_DONTWAIT);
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
    int r = connect(fd, reinterpret_cast<const sockaddr*>(&address.storage), address.length);
    if (r != 0 && errno == EINPROGRESS) {
        pollfd p = {fd, POLLOUT, 0};
        int error = 0;
        socklen_t len = sizeof error;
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
    ok = ok && length <= kMaxPayload;
    if (ok) {
        reply.assign(length, '\0');
        ok = ReceiveAll(fd, &reply[0], length, deadline);
    }
    if (!ok) {
        close(fd);
        fd = -1;
    }
    return ok;
}

uint64_t NewSession()
{
    std::random_device device;
    return (static_cast<uint64_t>(device()) << 32) ^ device();
}

} // namespace vprinter_wire
