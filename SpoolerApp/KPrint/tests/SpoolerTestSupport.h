// Helpers of the spooler's process tests: a listener that never speaks (a hung peer: a message
// bus or a spooler).
#pragma once

#include <cstdio>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace kprinttest {

// A Unix socket at path whose backlog takes connections and which never says a word; closed on
// destruction.
class SilentListener
{
public:
    explicit SilentListener(const std::string& path)
    {
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        if (fd_ >= 0 &&
            (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd_, 16) != 0)) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~SilentListener()
    {
        for (const int fd : taken_) {
            close(fd);
        }
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    bool Listening() const { return fd_ >= 0; }
    // Takes the connections waiting in the backlog (still never saying a word); how many came.
    std::size_t Connections()
    {
        pollfd waiting = {fd_, POLLIN, 0};
        while (fd_ >= 0 && poll(&waiting, 1, 0) == 1) {
            const int fd = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                break;
            }
            taken_.push_back(fd);
        }
        return taken_.size();
    }
    // True once a peer has closed a connection that came (its attempt has ended).
    bool AConnectionEnded()
    {
        Connections();
        for (const int fd : taken_) {
            pollfd peer = {fd, POLLRDHUP, 0};
            if (poll(&peer, 1, 0) != 0) {
                return true;
            }
        }
        return false;
    }

private:
    int fd_ = -1;
    std::vector<int> taken_;
};

} // namespace kprinttest
