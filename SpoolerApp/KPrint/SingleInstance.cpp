// The single-instance rule over the hand-off socket and a lock file beside it.
#include "SingleInstance.h"

#include "SpoolerHandOff.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KPrint {

namespace {

using QXMosa::HandOffAnswer;
using QXMosa::SpoolClock;

// How long a start looks for a running instance: one that is starting, ending or not answering.
const SpoolClock::Duration kInstanceWait{10000};
const SpoolClock::Duration kAttemptPause{100};

std::string LockPath()
{
    return QXMosa::SpoolerSocketFolder() + "/spooler.lock";
}

SpoolClock::Duration Remaining(SpoolClock::Duration end)
{
    const SpoolClock::Duration left = end - SpoolClock::Current().Now();
    return left > SpoolClock::Duration(0) ? left : SpoolClock::Duration(0);
}

bool Gone(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) != 0 && errno == ENOENT;
}

} // namespace

InstanceStart BecomeInstance(const std::vector<std::string>& files)
{
    InstanceStart start;
    start.files = files;
    SpoolClock& clock = SpoolClock::Current();
    const SpoolClock::Duration end = clock.Now() + kInstanceWait;
    for (;;) {
        // A connection alone proves no instance: one that is ending takes connections until its
        // descriptors close, and answers none of them.
        while (!start.files.empty()) {
            const HandOffAnswer answer = QXMosa::RequestOpen(start.files.front(), Remaining(end));
            if (answer != HandOffAnswer::kTaken && answer != HandOffAnswer::kRefused) {
                break;
            }
            start.files.erase(start.files.begin());
        }
        if (files.empty() ? QXMosa::SpoolerListens() : start.files.empty()) {
            start.forwarded = true;
            return start;
        }
        const std::string folder = QXMosa::SpoolerSocketFolder();
        if ((mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) || !QXMosa::IsPrivateFolder(folder)) {
            start.why = "the socket folder " + folder + " is not a folder of this user's own (mode 0700)";
            return start;
        }
        const int lock = open(LockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (lock < 0) {
            start.why = "cannot open " + LockPath() + " (" + std::strerror(errno) + ")";
            return start;
        }
        if (flock(lock, LOCK_EX | LOCK_NB) == 0) {
            // No instance lives: whatever socket is there was left behind.
            start.listener = QXMosa::ListenSpoolerSocket();
            if (start.listener < 0) {
                start.why =
                    "cannot listen on " + QXMosa::SpoolerSocketPath() + " (" + std::strerror(errno) + ")";
                close(lock);
                return start;
            }
            start.lock = lock;
            return start;
        }
        close(lock);
        if (clock.Now() >= end) {
            // A living instance that never answered: a file no longer at its name was claimed by it.
            start.forwarded = !files.empty() && std::all_of(start.files.begin(), start.files.end(), Gone);
            if (!start.forwarded) {
                start.why =
                    "the running spooler (it holds " + LockPath() + ") gave no answer within 10 seconds";
                for (const std::string& file : start.files) {
                    start.why += (file == start.files.front() ? " for " : ", ") + file;
                }
                start.why += "; the files were not handed to it";
            }
            return start;
        }
        // Another instance is starting (its socket appears shortly) or ending (its lock goes).
        clock.Sleep(kAttemptPause);
    }
}

void EndInstance(InstanceStart& instance)
{
    if (instance.listener >= 0) {
        close(instance.listener);
        unlink(QXMosa::SpoolerSocketPath().c_str());
        instance.listener = -1;
    }
    if (instance.lock >= 0) {
        close(instance.lock);
        instance.lock = -1;
    }
}

} // namespace KPrint
