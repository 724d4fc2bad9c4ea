// A private message bus (dbus-daemon) for tests of D-Bus clients.
#pragma once

#include <string>
#include <sys/types.h>

namespace lwtest {

// A dbus-daemon listening on a socket of the test's own; stopped on destruction.
class PrivateBus
{
public:
    PrivateBus() = default;
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;
    ~PrivateBus();
    // False where there is no dbus-daemon (the test skips) or it did not start.
    bool Start(const std::string& socket);
    std::string address; // "unix:path=<socket>"

private:
    pid_t pid = -1;
};

} // namespace lwtest
