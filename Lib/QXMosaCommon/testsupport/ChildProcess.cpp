// Child process over pipes for end-to-end tests.
#include "ChildProcess.h"

#include "TestFiles.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <pthread.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace lwtest {
namespace {

using Clock = std::chrono::steady_clock;

void CloseFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

Clock::time_point DeadlineIn(int timeoutSeconds)
{
    return Clock::now() + std::chrono::seconds(HangSeconds(timeoutSeconds));
}

int RemainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(left > 1000 ? 1000 : left);
}

} // namespace

ChildProcess::~ChildProcess()
{
    CloseFd(in_);
    CloseFd(outFd_);
    CloseFd(errFd_);
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
}

void ChildProcess::SetEnv(const std::string& name, const std::string& value)
{
    for (auto& entry : env_) {
        if (entry.first == name) {
            entry.second = value;
            return;
        }
    }
    env_.emplace_back(name, value);
}

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& args,
                         const std::string& workdir)
{
    if (pid_ > 0)
        return false;
    // Writes to a program that has gone must fail with EPIPE rather than end the test program.
    std::signal(SIGPIPE, SIG_IGN);
    int inPipe[2], outPipe[2], errPipe[2];
    if (::pipe2(inPipe, O_CLOEXEC) != 0)
        return false;
    if (::pipe2(outPipe, O_CLOEXEC) != 0) {
        ::close(inPipe[0]);
        ::close(inPipe[1]);
        return false;
    }
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        ::close(inPipe[0]);
        ::close(inPipe[1]);
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        return false;
    }
    std::vector<std::string> argvText;
    argvText.push_back(program);
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argvText)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    // The inherited environment with the overrides, prepared before fork.
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('='));
        bool overridden = false;
        for (const auto& o : env_)
            overridden = overridden || o.first == name;
        if (!overridden)
            envText.push_back(entry);
    }
    for (const auto& o : env_)
        envText.push_back(o.first + "=" + o.second);
    std::vector<char*> envp;
    for (std::string& e : envText)
        envp.push_back(&e[0]);
    envp.push_back(nullptr);

    sigset_t mask;
    sigemptyset(&mask);
    for (int signalNumber : blocked_)
        sigaddset(&mask, signalNumber);
    // Blocked around the fork, so that a signal sent as soon as Start returns finds them blocked in
    // the child from its first instruction.
    sigset_t before;
    ::pthread_sigmask(SIG_BLOCK, &mask, &before);

    const pid_t pid = ::fork();
    if (pid == 0) {
        // Child: only async-signal-safe calls from here on.
        // A process group of its own, tied to the session through this process: a test may hold the
        // program stopped, and a stopped member of a group that loses its last tie (the shell that
        // started the test run ends first) gets SIGHUP and SIGCONT from the kernel.
        ::setpgid(0, 0);
        ::dup2(inPipe[0], 0);
        ::dup2(outPipe[1], 1);
        ::dup2(errPipe[1], 2);
        ::sigprocmask(SIG_SETMASK, &mask, nullptr);
        ::signal(SIGPIPE, SIG_DFL);
        ::signal(SIGINT, SIG_DFL);
        ::signal(SIGTERM, SIG_DFL);
        if (fileSizeLimit_ >= 0) {
            struct rlimit lim;
            if (::getrlimit(RLIMIT_FSIZE, &lim) != 0)
                ::_exit(125);
            lim.rlim_cur = static_cast<rlim_t>(fileSizeLimit_);
            if (::setrlimit(RLIMIT_FSIZE, &lim) != 0)
                ::_exit(125);
            ::signal(SIGXFSZ, SIG_IGN);
        }
        if (!workdir.empty() && ::chdir(workdir.c_str()) != 0)
            ::_exit(126);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    // Here too, so that the group is the program's own before Start returns and a test stops it.
    if (pid > 0)
        ::setpgid(pid, pid);
    ::close(inPipe[0]);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    if (pid < 0) {
        ::close(inPipe[1]);
        ::close(outPipe[0]);
        ::close(errPipe[0]);
        return false;
    }
    pid_ = pid;
    in_ = inPipe[1];
    outFd_ = outPipe[0];
    errFd_ = errPipe[0];
    ::fcntl(in_, F_SETFL, ::fcntl(in_, F_GETFL) | O_NONBLOCK);
    return true;
}

// One poll round: reads what output is there and writes what input fits. False when nothing
// more can happen (output closed and nothing left to write).
bool ChildProcess::Pump(int timeoutMs, const std::string* pending, std::size_t* written)
{
    pollfd fds[3];
    int n = 0;
    int outIdx = -1, errIdx = -1, inIdx = -1;
    if (outFd_ >= 0) {
        fds[n] = {outFd_, POLLIN, 0};
        outIdx = n++;
    }
    if (errFd_ >= 0) {
        fds[n] = {errFd_, POLLIN, 0};
        errIdx = n++;
    }
    if (pending && in_ >= 0 && *written < pending->size()) {
        fds[n] = {in_, POLLOUT, 0};
        inIdx = n++;
    }
    if (n == 0)
        return false;
    const int ready = ::poll(fds, static_cast<nfds_t>(n), timeoutMs);
    if (ready < 0)
        return errno == EINTR;
    char buffer[65536];
    auto drain = [&](int idx, int& fd, std::string& sink) {
        if (idx < 0 || !(fds[idx].revents & (POLLIN | POLLHUP | POLLERR)))
            return;
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0)
            sink.append(buffer, static_cast<std::size_t>(got));
        else if (got == 0 || (errno != EINTR && errno != EAGAIN))
            CloseFd(fd);
    };
    drain(outIdx, outFd_, out_);
    drain(errIdx, errFd_, err_);
    if (inIdx >= 0 && (fds[inIdx].revents & (POLLOUT | POLLERR | POLLHUP))) {
        const ssize_t put = ::write(in_, pending->data() + *written, pending->size() - *written);
        if (put > 0)
            *written += static_cast<std::size_t>(put);
        else if (put < 0 && errno != EINTR && errno != EAGAIN)
            return false;
    }
    return true;
}

bool ChildProcess::Write(const std::string& data, int timeoutSeconds)
{
    if (in_ < 0)
        return false;
    const auto deadline = DeadlineIn(timeoutSeconds);
    std::size_t written = 0;
    while (written < data.size()) {
        if (Clock::now() >= deadline)
            return false;
        if (!Pump(RemainingMs(deadline), &data, &written))
            return false;
    }
    return true;
}

void ChildProcess::CloseStdin()
{
    CloseFd(in_);
}

bool ChildProcess::Signal(int signalNumber)
{
    return SignalPid(pid_, signalNumber);
}

bool ChildProcess::WaitForText(const std::string& text, const int& fd, const std::string& needle,
                               int timeoutSeconds)
{
    const auto deadline = DeadlineIn(timeoutSeconds);
    while (text.find(needle) == std::string::npos) {
        if (Clock::now() >= deadline || fd < 0)
            return false;
        Pump(RemainingMs(deadline), nullptr, nullptr);
    }
    return true;
}

bool ChildProcess::WaitForOutput(const std::string& needle, int timeoutSeconds)
{
    return WaitForText(out_, outFd_, needle, timeoutSeconds);
}

bool ChildProcess::WaitForError(const std::string& needle, int timeoutSeconds)
{
    return WaitForText(err_, errFd_, needle, timeoutSeconds);
}

namespace {

// Bit (signalNumber - 1) of the SigCgt mask in /proc/<pid>/status.
bool HasHandler(pid_t pid, int signalNumber)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.compare(0, 7, "SigCgt:") == 0) {
            const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
            return (mask >> (signalNumber - 1)) & 1u;
        }
    }
    return false;
}

// True when signalNumber is pending for the process or one of its threads.
bool IsPending(pid_t pid, int signalNumber)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    bool pending = false;
    while (std::getline(status, line)) {
        if (line.compare(0, 7, "SigPnd:") == 0 || line.compare(0, 7, "ShdPnd:") == 0) {
            const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
            pending = pending || ((mask >> (signalNumber - 1)) & 1u);
        }
    }
    return pending;
}

// 1 when the program sits in read(0, ...), 0 when it does not, -1 when /proc does not tell.
int InStdinRead(pid_t pid)
{
    std::ifstream file("/proc/" + std::to_string(pid) + "/syscall");
    std::string text;
    if (!file || !std::getline(file, text) || text.empty())
        return -1;
    std::istringstream in(text);
    std::string number, arg0;
    in >> number >> arg0;
    if (number == "running")
        return 0;
    return number == std::to_string(SYS_read) && (arg0 == "0x0" || arg0 == "0") ? 1 : 0;
}

} // namespace

bool ChildProcess::WaitUntilReading(int signalNumber, int timeoutSeconds)
{
    const auto deadline = DeadlineIn(timeoutSeconds);
    while (Clock::now() < deadline) {
        if (HasHandler(pid_, signalNumber)) {
            const int reading = InStdinRead(pid_);
            if (reading != 0)
                return true;
        }
        Pump(5, nullptr, nullptr);
    }
    return false;
}

bool ChildProcess::WaitSignalDelivered(int signalNumber, int timeoutSeconds)
{
    const auto deadline = DeadlineIn(timeoutSeconds);
    while (Clock::now() < deadline) {
        if (!IsPending(pid_, signalNumber))
            return true;
        Pump(1, nullptr, nullptr);
    }
    return false;
}

RunResult ChildProcess::Finish(int timeoutSeconds)
{
    RunResult result;
    CloseFd(in_);
    // Nothing runs (never started, or finished already): a wait for -1 would take another child's
    // end, and a kill of -1 would reach every process.
    if (pid_ <= 0) {
        result.out = out_;
        result.err = err_;
        return result;
    }
    const auto deadline = DeadlineIn(timeoutSeconds);
    int status = 0;
    bool reaped = false;
    while ((outFd_ >= 0 || errFd_ >= 0) && Clock::now() < deadline) {
        Pump(reaped ? 0 : 50, nullptr, nullptr);
        if (!reaped && ::waitpid(pid_, &status, WNOHANG) == pid_) {
            // Exited: take what is already in the pipes, but do not wait for a process it left
            // behind that still holds them open.
            reaped = true;
            std::size_t before;
            do {
                before = out_.size() + err_.size();
                Pump(0, nullptr, nullptr);
            } while (out_.size() + err_.size() != before && (outFd_ >= 0 || errFd_ >= 0));
            break;
        }
    }
    // Output closed (or the time is up): the program must still exit before the deadline.
    while (!reaped && Clock::now() < deadline) {
        const pid_t got = ::waitpid(pid_, &status, WNOHANG);
        if (got == pid_)
            reaped = true;
        else if (got < 0 && errno != EINTR)
            break;
        else
            ::poll(nullptr, 0, 10);
    }
    if (!reaped) {
        result.timedOut = Clock::now() >= deadline;
        ::kill(pid_, SIGKILL);
        reaped = ::waitpid(pid_, &status, 0) == pid_;
    }
    CloseFd(outFd_);
    CloseFd(errFd_);
    if (reaped) {
        if (WIFEXITED(status))
            result.exitCode = WEXITSTATUS(status);
        else if (WIFSIGNALED(status))
            result.termSignal = WTERMSIG(status);
    }
    pid_ = -1;
    result.out = out_;
    result.err = err_;
    return result;
}

char ProcessState(pid_t pid)
{
    const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t end = stat.rfind(')');
    return end == std::string::npos || end + 2 >= stat.size() ? 0 : stat[end + 2];
}

bool ProcessEnded(pid_t pid)
{
    const char state = ProcessState(pid);
    // A zombie's threads are listed until they have closed everything; the first one stays listed.
    return state == 0 || ((state == 'Z' || state == 'X') &&
                          ListFolder("/proc/" + std::to_string(pid) + "/task").size() <= 1);
}

std::vector<pid_t> ProcessesRunning(const std::string& program)
{
    std::vector<pid_t> running;
    for (const std::string& name : ListFolder("/proc")) {
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        char exe[4096];
        const ssize_t n = readlink(("/proc/" + name + "/exe").c_str(), exe, sizeof exe - 1);
        const pid_t pid = static_cast<pid_t>(std::atoi(name.c_str()));
        if (n > 0 && std::string(exe, static_cast<std::size_t>(n)) == program && pid > 0) {
            running.push_back(pid);
        }
    }
    return running;
}

bool SignalPid(pid_t pid, int signalNumber)
{
    return pid > 0 && ::kill(pid, signalNumber) == 0;
}

RunResult RunProgram(const std::string& program, const std::string& input,
                     const std::vector<std::string>& args, int timeoutSeconds,
                     const std::vector<std::pair<std::string, std::string>>& env)
{
    ChildProcess child;
    for (const auto& e : env)
        child.SetEnv(e.first, e.second);
    RunResult failed;
    if (!child.Start(program, args)) {
        failed.err = "cannot start " + program;
        return failed;
    }
    if (!input.empty() && !child.Write(input, timeoutSeconds)) {
        // The program stopped reading early; still collect what it did.
    }
    return child.Finish(timeoutSeconds);
}

} // namespace lwtest
