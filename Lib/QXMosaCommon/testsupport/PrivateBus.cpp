// dbus-daemon started for one test.
#include "PrivateBus.h"

#include "Wait.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace lwtest {

// Returns true only after the daemon has printed its address, so a client can connect at once.
// When no full line comes, the child is killed and reaped before false is returned.
bool PrivateBus::Start(const std::string& socket, const std::vector<std::string>& wrapper)
{
    const char* daemon = "/usr/bin/dbus-daemon";
    if (access(daemon, X_OK) != 0)
        return false;
    address = "unix:path=" + socket;
    const std::string option = "--address=" + address;
    // The daemon prints its address on descriptor 3 once it listens.
    int ready[2];
    // Close-on-exec keeps both ends out of the started program except for the copy on descriptor
    // 3. dup2 clears the flag on a new copy, but does nothing when the end already is 3, so the
    // child then clears it by hand.
    if (pipe2(ready, O_CLOEXEC) != 0)
        return false;
    std::vector<std::string> words = wrapper;
    for (const char* word : {daemon, "--session", "--nofork", "--nopidfile", "--print-address=3"})
        words.push_back(word);
    words.push_back(option);
    // argv points into the strings of words, so words must not change from here on. It is built
    // before the fork because a child forked from a process with several threads should not
    // allocate memory.
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(&word[0]);
    argv.push_back(nullptr);
    group = !wrapper.empty();
    pid = fork();
    if (pid == 0) {
        // Under a wrapper the daemon is its child: both end together as one process group.
        if (group)
            setpgid(0, 0);
        int null = open("/dev/null", O_WRONLY);
        if (null >= 0)
            dup2(null, 2);
        // The copy on descriptor 3 stays open across exec.
        if (ready[1] == 3 ? fcntl(3, F_SETFD, 0) != 0 : dup2(ready[1], 3) != 3)
            _exit(127);
        // execv does not search PATH, so the first word of a wrapper must be a path. It returns
        // only on failure, and _exit then ends the child without running the parent's exit
        // handlers or flushing its buffers.
        execv(argv[0], argv.data());
        _exit(127);
    }
    // While the parent held the write end open, the read below would never see the end of the pipe
    // if the daemon died.
    close(ready[1]);
    if (pid < 0) {
        close(ready[0]);
        return false;
    }
    // Done in parent and child alike, so the group exists whichever of them runs first and Stop
    // can signal it. The call may fail once the child has run execv, which does no harm, as the
    // child has made the group by then.
    if (group)
        setpgid(pid, pid);
    // The first line, or the end of the pipe when the daemon ends without one; the bound only
    // stops a hang.
    std::string line;
    pollfd wait = {ready[0], POLLIN, 0};
    while (line.find('\n') == std::string::npos) {
        const int polled = poll(&wait, 1, HangSeconds() * 1000);
        if (polled < 0 && errno == EINTR)
            continue;
        char buffer[256];
        // A timeout counts as zero bytes read and so leaves the loop like the end of the pipe.
        const ssize_t n = polled > 0 ? read(ready[0], buffer, sizeof buffer) : 0;
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        line.append(buffer, static_cast<std::size_t>(n));
    }
    close(ready[0]);
    if (line.find('\n') != std::string::npos)
        return true;
    Stop(SIGKILL);
    return false;
}

// Waits without a time limit, so the signal has to be one that ends the process. Setting pid to -1
// makes another call do nothing, which lets the destructor run after an explicit Stop.
void PrivateBus::Stop(int signalNumber)
{
    if (pid > 0) {
        kill(group ? -pid : pid, signalNumber);
        waitpid(pid, nullptr, 0);
    }
    pid = -1;
}

PrivateBus::~PrivateBus()
{
    Stop(SIGTERM);
}

// The socket listens before the thread starts, so clients can connect as soon as this returns
// true. A failure leaves descriptors already opened to the destructor. bind fails when the path
// already exists.
bool MuteBus::Start(const std::string& socket, Mode mode)
{
    mode_ = mode;
    sockaddr_un where = {};
    where.sun_family = AF_UNIX;
    // The path needs room for its terminating null: with the 108 bytes Linux gives sun_path, 107
    // characters are the most.
    if (socket.size() >= sizeof where.sun_path || pipe2(wake_, O_CLOEXEC) != 0)
        return false;
    std::snprintf(where.sun_path, sizeof where.sun_path, "%s", socket.c_str());
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 ||
        listen(listener_, 16) != 0)
        return false;
    address = "unix:path=" + socket;
    // Started last, as Serve reads the mode and the descriptors without a lock.
    worker_ = std::thread([this] { Serve(); });
    return true;
}

// Accepts connections and, after the authentication where asked, reads what comes and never answers.
void MuteBus::Serve()
{
    struct Peer
    {
        int fd;
        std::string line;
        bool talking; // still in the authentication
    };
    std::vector<Peer> peers;
    for (;;) {
        // Rebuilt on each turn: entry 0 is the wake pipe, entry 1 the listener, and entry i from 2
        // on belongs to peers[i - 2]. A peer accepted in this turn has no entry yet and is first
        // read in the next one.
        std::vector<pollfd> watch = {{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
        for (const Peer& p : peers)
            watch.push_back({p.fd, POLLIN, 0});
        if (poll(watch.data(), watch.size(), -1) < 0)
            continue;
        if (watch[0].revents)
            break;
        if (watch[1].revents & POLLIN) {
            const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0)
                peers.push_back({fd, "", mode_ == kAfterAuthentication});
        }
        for (size_t i = 2; i < watch.size(); ++i) {
            if (!watch[i].revents)
                continue;
            Peer& p = peers[i - 2];
            char buffer[512];
            const ssize_t n = read(p.fd, buffer, sizeof buffer);
            if (n <= 0) {
                // Hung up: dropped below.
                close(p.fd);
                // Only marked here, because removing the peer inside the loop would shift the
                // others away from their watch entries.
                p.fd = -1;
                continue;
            }
            // From here on the bytes are read and dropped, so the client's writes do not block on
            // a full socket buffer.
            if (!p.talking)
                continue;
            // The authentication is line by line: a bare AUTH learns of EXTERNAL, which is accepted, fd
            // passing agreed to, and BEGIN ends it.
            for (ssize_t k = 0; k < n; ++k) {
                // A line may arrive in several reads, so its start is kept in p.line until the
                // newline comes. The null byte a D-Bus client sends first is dropped, as is the
                // carriage return.
                if (buffer[k] != '\n') {
                    if (buffer[k] != '\0' && buffer[k] != '\r')
                        p.line += buffer[k];
                    continue;
                }
                std::string answer;
                if (p.line == "AUTH")
                    answer = "REJECTED EXTERNAL\r\n";
                else if (p.line.rfind("AUTH ", 0) == 0)
                    answer = "OK 0123456789abcdef0123456789abcdef\r\n";
                else if (p.line.rfind("NEGOTIATE_UNIX_FD", 0) == 0)
                    answer = "AGREE_UNIX_FD\r\n";
                else if (p.line.rfind("BEGIN", 0) == 0)
                    p.talking = false;
                else
                    answer = "ERROR\r\n";
                p.line.clear();
                if (!answer.empty() && write(p.fd, answer.data(), answer.size()) < 0)
                    p.talking = false;
                // What follows BEGIN in the same buffer is message data, not lines of text, and
                // must not be answered.
                if (!p.talking)
                    break;
            }
        }
        std::vector<Peer> left;
        for (Peer& p : peers)
            if (p.fd >= 0)
                left.push_back(p);
        peers.swap(left);
    }
    for (const Peer& p : peers)
        close(p.fd);
}

// The byte in the pipe ends Serve's endless poll. The descriptors are closed only after the join,
// since the thread uses them until then. Without a started thread, only what Start had opened is
// closed.
MuteBus::~MuteBus()
{
    if (worker_.joinable()) {
        const char stop = 1;
        const ssize_t woken = write(wake_[1], &stop, 1);
        static_cast<void>(woken);
        worker_.join();
    }
    for (int fd : {listener_, wake_[0], wake_[1]})
        if (fd >= 0)
            close(fd);
}

} // namespace lwtest
