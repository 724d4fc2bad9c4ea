// dbus-daemon started for one test.
#include "PrivateBus.h"

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lwtest {

bool PrivateBus::Start(const std::string& socket)
{
    const char* daemon = "/usr/bin/dbus-daemon";
    if (access(daemon, X_OK) != 0)
        return false;
    address = "unix:path=" + socket;
    const std::string option = "--address=" + address;
    pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0)
            dup2(null, 2);
        execl(daemon, daemon, "--session", "--nofork", "--nopidfile", option.c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    // Waits (with a generous bound that only stops a hang) until the socket exists.
    for (int i = 0; i < 3000; ++i) {
        struct stat st;
        if (stat(socket.c_str(), &st) == 0)
            return true;
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            pid = -1;
            return false;
        }
        usleep(10000);
    }
    return false;
}

PrivateBus::~PrivateBus()
{
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
}

} // namespace lwtest
