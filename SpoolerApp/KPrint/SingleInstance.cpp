// The single-instance rule over the hand-off socket and a lock file beside it.
#include "SingleInstance.h"

#include "SpoolerHandOff.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KPrint {

namespace {

const int kAttempts = 100;
const useconds_t kAttemptPause = 100000;

std::string LockPath()
{
    return QXMosa::SpoolerSocketFolder() + "/spooler.lock";
}

} // namespace

InstanceStart BecomeInstance(const std::vector<std::string>& files)
{
    InstanceStart start;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        if (!files.empty()) {
            if (QXMosa::RequestOpen(files.front()) != QXMosa::HandOffAnswer::kNoListener) {
                for (std::size_t i = 1; i < files.size(); ++i) {
                    QXMosa::RequestOpen(files[i]);
                }
                start.forwarded = true;
                return start;
            }
        } else if (QXMosa::SpoolerListens()) {
            start.forwarded = true;
            return start;
        }
        const std::string folder = QXMosa::SpoolerSocketFolder();
        if ((mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) || !QXMosa::IsPrivateFolder(folder)) {
            return start;
        }
        const int lock = open(LockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (lock < 0) {
            return start;
        }
        if (flock(lock, LOCK_EX | LOCK_NB) == 0) {
            // No instance lives: whatever socket is there was left behind.
            start.listener = QXMosa::ListenSpoolerSocket();
            if (start.listener < 0) {
                close(lock);
                return start;
            }
            start.lock = lock;
            return start;
        }
        close(lock);
        // Another instance is starting: its socket appears shortly.
        usleep(kAttemptPause);
    }
    return start;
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
