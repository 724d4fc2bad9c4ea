// Runs a program with piped standard input, output and error, for end-to-end tests of the
// command servers. Timeouts only stop hangs (kHangSeconds unless a test names less for a hang it
// makes itself), grown as HangSeconds grows them; nothing here measures time.
#pragma once

#include "Wait.h"

#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace lwtest {

struct RunResult
{
    std::string out;       // everything the program wrote to standard output
    std::string err;       // everything it wrote to standard error
    int exitCode = -1;     // exit status (0-255) when it exited normally, else -1
    int termSignal = 0;    // the signal that ended it, else 0
    bool timedOut = false; // killed because it did not finish in time
};

class ChildProcess
{
public:
    ChildProcess() = default;
    ~ChildProcess(); // kills and reaps a program still running
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Sets (or overrides) an environment variable for the program; call before Start.
    void SetEnv(const std::string& name, const std::string& value);
    // Starts the program with these signals blocked (the rest unblocked); call before Start.
    void BlockSignals(const std::vector<int>& signalNumbers) { blocked_ = signalNumbers; }
    // Starts the program with its files limited to bytes (RLIMIT_FSIZE, as `ulimit -f`) and SIGXFSZ
    // ignored, so that a write past the limit fails as on a full disk; call before Start. This
    // process's own limit stays as it is.
    void LimitFileSize(unsigned long bytes) { fileSizeLimit_ = bytes; }
    // Starts program (a path) with args; workdir empty keeps the current folder. The program runs in
    // a process group of its own, so that one held stopped lives on whatever becomes of ours.
    bool Start(const std::string& program, const std::vector<std::string>& args = {},
               const std::string& workdir = std::string());
    // Writes to the program's standard input, collecting its output meanwhile.
    bool Write(const std::string& data, int timeoutSeconds = kHangSeconds);
    void CloseStdin();
    bool Signal(int signalNumber);
    // Waits until a signal sent with Signal is no longer pending (the program has taken it).
    bool WaitSignalDelivered(int signalNumber, int timeoutSeconds = kHangSeconds);
    pid_t Pid() const { return pid_; }
    // Collects output until standard output holds needle; false on end of output or timeout.
    bool WaitForOutput(const std::string& needle, int timeoutSeconds = kHangSeconds);
    // The same for standard error.
    bool WaitForError(const std::string& needle, int timeoutSeconds = kHangSeconds);
    // Waits until the program has a handler for signalNumber and sits in a read of standard
    // input (where /proc tells; otherwise only the handler is awaited).
    bool WaitUntilReading(int signalNumber, int timeoutSeconds = kHangSeconds);
    // Closes standard input, collects all output and the exit status. A program not running (never
    // started, or finished already) gives exit code -1 and what it wrote before, at once.
    RunResult Finish(int timeoutSeconds = kHangSeconds);
    const std::string& Output() const { return out_; }

private:
    bool Pump(int timeoutMs, const std::string* pending, std::size_t* written);
    // Collects output until text (out_ or err_, filled from fd) holds needle.
    bool WaitForText(const std::string& text, const int& fd, const std::string& needle, int timeoutSeconds);

    pid_t pid_ = -1;
    int in_ = -1;
    int outFd_ = -1;
    int errFd_ = -1;
    std::string out_;
    std::string err_;
    std::vector<std::pair<std::string, std::string>> env_; // overrides of the inherited environment
    std::vector<int> blocked_;                             // signals the program starts with blocked
    long long fileSizeLimit_ = -1; // bytes a file of the program may hold, -1: as ours
};

// The scheduler state of a process from /proc ('T' stopped, 'Z' a zombie), or 0 when it is gone.
char ProcessState(pid_t pid);
// True once the process has ended with every thread of it, reaped or not. A killed process's first
// thread shows as a zombie while another may still be ending (releasing the memory), holding its
// descriptors (a listening socket, a lock) open until then.
bool ProcessEnded(pid_t pid);
// The processes running program (its path as /proc shows it), also those no child of this one (a
// program started detached).
std::vector<pid_t> ProcessesRunning(const std::string& program);
// Sends a signal to one process: false, sending nothing, for a pid of 0 or less (a number read before
// the process was known, or one already reaped), which kill would take as this process's group or as
// every process.
bool SignalPid(pid_t pid, int signalNumber);

// Runs program with input on standard input (then closed) and returns what it did.
RunResult RunProgram(const std::string& program, const std::string& input,
                     const std::vector<std::string>& args = {}, int timeoutSeconds = kHangSeconds,
                     const std::vector<std::pair<std::string, std::string>>& env = {});

} // namespace lwtest
