// Helpers of the spooler's process tests: a listener that never speaks (a hung peer: a message
// bus or a spooler).
#pragma once

#include <cstdio>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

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
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    bool Listening() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

} // namespace kprinttest
