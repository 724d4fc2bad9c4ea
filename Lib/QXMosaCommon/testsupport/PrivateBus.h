// A private message bus (dbus-daemon) for tests of D-Bus clients.
#pragma once

#include <string>
#include <sys/types.h>
#include <thread>
#include <vector>

namespace lwtest {

// A dbus-daemon listening on a socket of the test's own; stopped on destruction.
class PrivateBus
{
public:
    PrivateBus() = default;
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;
    ~PrivateBus();
    // False where there is no dbus-daemon (the test skips) or it did not start. Returns once the
    // daemon has said it takes connections (it prints its address then), not when its socket
    // appears: it binds the socket before it listens on it. wrapper, when given, is the command
    // the daemon runs under (a tracer that slows it down, for the helper's own test).
    bool Start(const std::string& socket, const std::vector<std::string>& wrapper = {});
    std::string address; // "unix:path=<socket>"

private:
    void Stop(int signalNumber);
    pid_t pid = -1;
    bool group = false; // the daemon runs under a wrapper, in a process group of their own
};

// A bus that takes every connection and then never answers: at once (kSilent), or after the
// authentication, so that the client hangs on its first message (kAfterAuthentication). Stopped on
// destruction.
class MuteBus
{
public:
    enum Mode { kSilent, kAfterAuthentication };
    MuteBus() = default;
    MuteBus(const MuteBus&) = delete;
    MuteBus& operator=(const MuteBus&) = delete;
    ~MuteBus();
    bool Start(const std::string& socket, Mode mode);
    std::string address; // "unix:path=<socket>"

private:
    void Serve();
    Mode mode_ = kSilent;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    std::thread worker_;
};

} // namespace lwtest
