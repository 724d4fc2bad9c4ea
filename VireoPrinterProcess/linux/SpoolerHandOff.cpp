// The spooler hand-off over a Unix socket, and the detached start of the spooler's executable.
#include "SpoolerHandOff.h"

#include "OSDepended.h"
#include "PlistNode.h"
#include "URLDecoder.h"
#include "URLEncoder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace QXMosa {

const char* const kHandOffTokenKey = "HAND_OFF_TOKEN";

namespace {

// A token's length in hexadecimal digits (128 random bits).
const std::size_t kTokenDigits = 32;

// The request line: "open " and at most a long path, percent-encoded.
const std::size_t kMaxRequest = 5 + 3 * 4096 + 1 + kTokenDigits;
const SpoolClock::Duration kPollSlice{20};

bool SocketAddress(const std::string& path, sockaddr_un& address)
{
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        return false;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

bool PeerIsThisUser(int fd)
{
    ucred peer = {};
    socklen_t length = sizeof peer;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == getuid();
}

// Sends the whole text; a socket that takes nothing for now (non-blocking) is tried again in short
// slices until end.
bool SendText(int fd, const std::string& text, SpoolClock::Duration end)
{
    SpoolClock& clock = SpoolClock::Current();
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && clock.Now() < end) {
            clock.Sleep(kPollSlice);
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

enum class Connected {
    kYes,
    kNoListener, // nothing listens at the address
    kBusy,       // a listener that took no connection before the end (its backlog full)
};

// Connects a non-blocking socket: a listener whose backlog is full refuses at once (EAGAIN), so
// the connection is tried again in short slices until end instead of blocking.
Connected ConnectWithin(int fd, const sockaddr_un& address, SpoolClock::Duration end)
{
    SpoolClock& clock = SpoolClock::Current();
    for (;;) {
        if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 ||
            errno == EISCONN) {
            return Connected::kYes;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EAGAIN && errno != EINPROGRESS && errno != EALREADY) {
            return Connected::kNoListener;
        }
        if (clock.Now() >= end) {
            return Connected::kBusy;
        }
        clock.Sleep(kPollSlice);
    }
}

// Reads one line (without its "\n") until end; false on the end of the stream, an error, a line
// longer than limit or the end of the wait.
bool ReadLine(int fd, std::string& line, std::size_t limit, SpoolClock::Duration end)
{
    SpoolClock& clock = SpoolClock::Current();
    line.clear();
    for (;;) {
        pollfd p = {fd, POLLIN, 0};
        const int ready = poll(&p, 1, 0);
        if (ready < 0 && errno != EINTR) {
            return false;
        }
        if (ready > 0) {
            char buffer[512];
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
                continue;
            }
            if (n <= 0) {
                return false;
            }
            line.append(buffer, static_cast<std::size_t>(n));
            const std::size_t newline = line.find('\n');
            if (newline != std::string::npos) {
                line.resize(newline);
                return true;
            }
            if (line.size() > limit) {
                return false;
            }
            continue;
        }
        if (clock.Now() >= end) {
            return false;
        }
        clock.Sleep(kPollSlice);
    }
}

// Closes every descriptor from first on (in a child after fork: no allocation, no locks).
void CloseFrom(int first)
{
#ifdef SYS_close_range
    if (syscall(SYS_close_range, static_cast<unsigned>(first), ~0u, 0u) == 0) {
        return;
    }
#endif
    const long last = sysconf(_SC_OPEN_MAX);
    for (long fd = first; fd < (last > 0 ? last : 1024); ++fd) {
        close(static_cast<int>(fd));
    }
}

// What is left of a wait that ends at end (nothing once it has passed).
SpoolClock::Duration Remaining(SpoolClock::Duration end)
{
    const SpoolClock::Duration left = end - SpoolClock::Current().Now();
    return left > SpoolClock::Duration(0) ? left : SpoolClock::Duration(0);
}

} // namespace

std::string NewHandOffToken()
{
    unsigned char bytes[kTokenDigits / 2];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    if (got < sizeof bytes) {
        // A kernel without getrandom: its random device.
        const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
        got = 0;
        while (fd >= 0 && got < sizeof bytes) {
            const ssize_t n = read(fd, bytes + got, sizeof bytes - got);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            got += static_cast<std::size_t>(n);
        }
        if (fd >= 0) {
            close(fd);
        }
        if (got < sizeof bytes) {
            return std::string();
        }
    }
    static const char kDigits[] = "0123456789abcdef";
    std::string token;
    for (unsigned char byte : bytes) {
        token += kDigits[byte >> 4];
        token += kDigits[byte & 15];
    }
    return token;
}

bool IsHandOffToken(const std::string& text)
{
    return text.size() == kTokenDigits && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

bool SameToken(const std::string& a, const std::string& b)
{
    if (a.size() != b.size() || a.empty()) {
        return false;
    }
    unsigned char differ = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        differ |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return differ == 0;
}

std::string SpoolerSocketFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') {
        return std::string(runtime) + "/loomwright";
    }
    return "/tmp/loomwright-" + std::to_string(getuid());
}

std::string SpoolerSocketPath()
{
    return SpoolerSocketFolder() + "/spooler.sock";
}

bool IsPrivateFolder(const std::string& folder)
{
    struct stat info;
    return lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == getuid() &&
           (info.st_mode & 077) == 0;
}

HandOffAnswer RequestOpen(const std::string& jobFile, SpoolClock::Duration wait, const std::string& token)
{
    // Connecting, sending and the answer share the one wait.
    const SpoolClock::Duration end = SpoolClock::Current().Now() + wait;
    const std::string folder = SpoolerSocketFolder();
    struct stat info;
    if (lstat(folder.c_str(), &info) != 0) {
        return HandOffAnswer::kNoListener;
    }
    if (!IsPrivateFolder(folder)) {
        return HandOffAnswer::kRefused;
    }
    sockaddr_un address;
    if (!SocketAddress(SpoolerSocketPath(), address)) {
        return HandOffAnswer::kNoListener;
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return HandOffAnswer::kNoListener;
    }
    const Connected connected = ConnectWithin(fd, address, end);
    HandOffAnswer answer = HandOffAnswer::kRefused;
    std::string line;
    if (connected == Connected::kNoListener) {
        answer = HandOffAnswer::kNoListener;
    } else if (connected == Connected::kBusy) {
        answer = HandOffAnswer::kNoAnswer;
    } else if (!PeerIsThisUser(fd)) {
        answer = HandOffAnswer::kRefused;
    } else if (!SendText(fd,
                         "open " + URLEncoder::encode(jobFile) + (token.empty() ? "" : " " + token) + "\n",
                         end) ||
               !ReadLine(fd, line, 16, end)) {
        answer = HandOffAnswer::kNoAnswer;
    } else {
        answer = line == "yes" ? HandOffAnswer::kTaken : HandOffAnswer::kRefused;
    }
    close(fd);
    return answer;
}

bool SpoolerListens()
{
    sockaddr_un address;
    if (!SocketAddress(SpoolerSocketPath(), address)) {
        return false;
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return false;
    }
    // One attempt: a listener too busy to take the connection still listens.
    const bool listens = ConnectWithin(fd, address, SpoolClock::Current().Now()) != Connected::kNoListener;
    close(fd);
    return listens;
}

bool FolderLock::Acquire(const std::string& folder, SpoolClock::Duration end)
{
    Release();
    fd_ = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) {
        return true; // nothing to lock: writing the job file there fails on its own
    }
    SpoolClock& clock = SpoolClock::Current();
    for (;;) {
        if (flock(fd_, LOCK_EX | LOCK_NB) == 0) {
            return true;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EWOULDBLOCK) {
            // A file system without locks: the hand-off goes on untouched by them.
            Release();
            return true;
        }
        if (clock.Now() >= end) {
            Release();
            return false;
        }
        clock.Sleep(kPollSlice);
    }
}

void FolderLock::Release()
{
    if (fd_ >= 0) {
        close(fd_);
        fd_ = -1;
    }
}

bool StartDetached(const std::string& program)
{
    // The grandchild reports a failed exec through a pipe that the exec closes.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        return false;
    }
    const char* argv[] = {program.c_str(), nullptr};
    const pid_t child = fork();
    if (child < 0) {
        close(report[0]);
        close(report[1]);
        return false;
    }
    if (child == 0) {
        setsid();
        const pid_t grandchild = fork();
        if (grandchild != 0) {
            _exit(grandchild < 0 ? 1 : 0);
        }
        const int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
        }
        if (report[1] != 3) {
            dup3(report[1], 3, O_CLOEXEC);
        }
        CloseFrom(4);
        execv(argv[0], const_cast<char* const*>(argv));
        const int error = errno;
        ssize_t ignored = write(3, &error, sizeof error);
        (void)ignored;
        _exit(127);
    }
    close(report[1]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    bool started = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    int error = 0;
    ssize_t n;
    do {
        n = read(report[0], &error, sizeof error);
    } while (n < 0 && errno == EINTR);
    close(report[0]);
    return started && n == 0;
}

bool WithdrawJobFile(const std::string& jobFile)
{
    return unlink(jobFile.c_str()) == 0 || errno != ENOENT;
}

bool WithdrawOwnJobFile(const std::string& jobFile, const std::string& token)
{
    // Read first: only a job file holding the token is this hand-off's.
    const PlistNode held = PlistNode::ReadFile(jobFile).Get(kHandOffTokenKey);
    std::string text;
    return held.GetString(text) && SameToken(text, token) && unlink(jobFile.c_str()) == 0;
}

bool HandOffJobFile(const std::string& jobFile, const std::string& appPath)
{
    return HandOffJobFile(jobFile, appPath, SpoolClock::Current().Now() + kHandOffWait);
}

bool HandOffJobFile(const std::string& jobFile, const std::string& appPath, SpoolClock::Duration end,
                    const std::string& token)
{
    HandOffAnswer answer = RequestOpen(jobFile, Remaining(end), token);
    std::string executable;
    if (answer == HandOffAnswer::kNoListener && BundleExecutablePath(appPath, executable) &&
        StartDetached(executable)) {
        // The spooler started gets the job file as a running one does: only its own answer, or its
        // claim, takes the job. It is asked again until it listens, within the same wait.
        SpoolClock& clock = SpoolClock::Current();
        while (answer == HandOffAnswer::kNoListener && clock.Now() < end) {
            clock.Sleep(kPollSlice);
            answer = RequestOpen(jobFile, Remaining(end), token);
        }
    }
    if (answer == HandOffAnswer::kTaken) {
        return true;
    }
    if (answer == HandOffAnswer::kRefused) {
        // Refused is never taken: the spooler refuses only a job file it has not claimed or has put
        // back while this side still waited.
        WithdrawJobFile(jobFile);
        return false;
    }
    // Not taken in time, or no spooler listens: a job file the spooler has not claimed is
    // withdrawn, so it can never print later; one it has claimed was taken after all.
    return !WithdrawJobFile(jobFile);
}

int ListenSpoolerSocket()
{
    const std::string folder = SpoolerSocketFolder();
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        return -1;
    }
    sockaddr_un address;
    if (!IsPrivateFolder(folder) || !SocketAddress(SpoolerSocketPath(), address)) {
        return -1;
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    unlink(address.sun_path);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || listen(fd, 8) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int AcceptRequestConnection(int listener)
{
    for (;;) {
        const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0 && errno == EINTR) {
            continue;
        }
        if (fd >= 0 && !PeerIsThisUser(fd)) {
            close(fd);
            errno = EPERM;
            return -1;
        }
        return fd;
    }
}

RequestRead ReadRequest(int connection, std::string& buffer, std::string& jobFile, std::string* token)
{
    for (;;) {
        char chunk[512];
        const ssize_t n = recv(connection, chunk, sizeof chunk, 0);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return RequestRead::kMore;
        }
        if (n <= 0) {
            return RequestRead::kFailed;
        }
        buffer.append(chunk, static_cast<std::size_t>(n));
        const std::size_t newline = buffer.find('\n');
        if (newline != std::string::npos) {
            buffer.resize(newline);
            if (buffer.compare(0, 5, "open ") != 0 || buffer.size() == 5) {
                return RequestRead::kFailed;
            }
            // The path is encoded byte by byte: a blank ends it, and the token follows.
            const std::size_t blank = buffer.find(' ', 5);
            const std::string named = blank == std::string::npos ? std::string() : buffer.substr(blank + 1);
            if (blank != std::string::npos && (blank == 5 || !IsHandOffToken(named))) {
                return RequestRead::kFailed;
            }
            jobFile = URLDecoder::decode(
                buffer.substr(5, blank == std::string::npos ? std::string::npos : blank - 5));
            if (token != nullptr) {
                *token = named;
            }
            return RequestRead::kDone;
        }
        if (buffer.size() > kMaxRequest) {
            return RequestRead::kFailed;
        }
    }
}

bool PeerWaits(int connection)
{
    pollfd p = {connection, POLLRDHUP, 0};
    int ready;
    do {
        ready = poll(&p, 1, 0);
    } while (ready < 0 && errno == EINTR);
    return ready == 0;
}

bool AcceptOpenRequest(int listener, int* connection, std::string& jobFile, SpoolClock::Duration wait,
                       std::string* token)
{
    *connection = -1;
    pollfd waiting = {listener, POLLIN, 0};
    while (poll(&waiting, 1, -1) < 0 && errno == EINTR) {
    }
    const int fd = AcceptRequestConnection(listener);
    if (fd < 0) {
        return false;
    }
    SpoolClock& clock = SpoolClock::Current();
    const SpoolClock::Duration end = clock.Now() + wait;
    std::string buffer;
    for (;;) {
        const RequestRead read = ReadRequest(fd, buffer, jobFile, token);
        if (read == RequestRead::kDone) {
            *connection = fd;
            return true;
        }
        if (read == RequestRead::kFailed || clock.Now() >= end) {
            close(fd);
            return false;
        }
        clock.Sleep(kPollSlice);
    }
}

void AnswerRequest(int connection, bool taken)
{
    if (connection >= 0) {
        // One attempt: the few bytes always fit, and the main loop never waits for a peer.
        SendText(connection, taken ? "yes\n" : "no\n", SpoolClock::Current().Now());
        close(connection);
    }
}

} // namespace QXMosa
