// The spooling functions (one job object per print job, sent in 64 KiB chunks through a printer
// channel while the status-information file follows the printer) and the job hand-off.
#include "PrinterSpooler.h"

#include "AtomicFile.h"
#include "PlistNode.h"
#include "PrinterLibrary.h"
#include "QXMosaFile.h"
#include "SpoolClock.h"
#include "SpoolerHandOff.h"
#include "StatusReply.h"
#include "StdUtil.h"

#include <lw/Guard.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace QXMosa {

const char* const kSpoolerJobFileName = "spooler_jobfile.plist";
const char* const kStatusInfoFileName = "StatusInfo.txt";

namespace {

const long kChunkBytes = 65536;
const SpoolClock::Duration kPassPause{10000};
// The growing-file writer gives a file up at its 32nd failed open.
const int kMaxFailedOpens = 31;
// Written when sending starts: status 3 and fifteen zeros, no "," at the end.
const char* const kInitialStatusText = "3,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0";

const char* const TPrnFileHeaderStr = "_header.prn";
const char* const TPrnFileFooterStr = "_footer.prn";

const lw::GuardCodes<int> kSpoolGuard = {kSpoolWriteFailed, kSpoolWriteFailed};

struct SpoolerObject
{
    IPrinterLibrary channel;        // opened and closed by Print
    std::string deviceUri;          // printer id the channel is opened with
    std::string prnPath;            // print file, or the base of the part files
    std::string jobName;            // stored, not used by the sending
    std::string statusInfoPath;     // status-information file of the job file
    std::string moduleDir;          // printer list and plug-in; empty: the program's
    bool statusFileAllowed = false; // the path is StatusInfo.txt in the print file's folder
    std::atomic<bool> cancelRequested{false};
};

SpoolerObject* ObjectOf(void* handle)
{
    return static_cast<SpoolerObject*>(handle);
}

bool IsValidUtf8(const char* text)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    while (*p != 0) {
        int extra = 0;
        unsigned int code = *p;
        if (code < 0x80) {
            ++p;
            continue;
        } else if ((code & 0xE0) == 0xC0) {
            extra = 1;
            code &= 0x1F;
        } else if ((code & 0xF0) == 0xE0) {
            extra = 2;
            code &= 0x0F;
        } else if ((code & 0xF8) == 0xF0) {
            extra = 3;
            code &= 0x07;
        } else {
            return false;
        }
        ++p;
        for (int i = 0; i < extra; ++i, ++p) {
            if ((*p & 0xC0) != 0x80) {
                return false;
            }
            code = (code << 6) | (*p & 0x3F);
        }
        static const unsigned int kMinimum[] = {0, 0x80, 0x800, 0x10000};
        if (code < kMinimum[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
            return false;
        }
    }
    return true;
}

// The status-information file is rewritten only as a regular file (or created), never through a
// link, and only at the one place the job file may name.
void WriteStatusText(SpoolerObject& job, const std::string& text)
{
    if (!job.statusFileAllowed) {
        return;
    }
    struct stat info;
    if (lstat(job.statusInfoPath.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
        return;
    }
    ReplaceFile(job.statusInfoPath, text.data(), text.size());
}

void RemoveStatusFile(SpoolerObject& job)
{
    if (job.statusFileAllowed) {
        RemoveJobStatusFile(job.prnPath, job.statusInfoPath);
    }
}

void CallbackStatusFunc(void* data)
{
    if (data == nullptr) {
        return;
    }
    SpoolerObject& job = *ObjectOf(data);
    if (job.cancelRequested.load()) {
        return;
    }
    lw::GuardedVoid<int>(kSpoolGuard, 0, [&]() {
        StatusReply reply;
        job.channel.GetStatus(reply);
        std::vector<std::string> list;
        reply.GetStatus(list);
        const std::string text = StatusListText(list);
        if (!job.cancelRequested.load()) {
            WriteStatusText(job, text);
        }
    });
}

// 0 once the channel took the chunk; -6 when a cancel ended a printer that took nothing; -9.
int WriteChunk(SpoolerObject& job, const char* chunk, long count)
{
    long length = count;
    if (job.channel.Write(reinterpret_cast<const unsigned char*>(chunk), length)) {
        return kSpoolOK;
    }
    return job.cancelRequested.load() ? kSpoolCancelled : kSpoolWriteFailed;
}

// A complete file: sent up to the size it had at opening. A file that cannot be opened, or that
// delivers nothing before that size is reached (it shrank), leaves the job incomplete.
int WriteSpoolFile(SpoolerObject& job, const std::string& path)
{
    QXMosaFileIn file;
    if (!file.Open(path.c_str())) {
        return kSpoolEmptyPart;
    }
    const unsigned long size = file.GetSize();
    std::unique_ptr<char[]> chunk(new char[kChunkBytes]);
    unsigned long sent = 0;
    while (sent < size) {
        file.Read(chunk.get(), kChunkBytes);
        const long count = file.ReadSize();
        if (count <= 0) {
            return kSpoolEmptyPart;
        }
        if (const int written = WriteChunk(job, chunk.get(), count)) {
            return written;
        }
        sent += static_cast<unsigned long>(count);
        if (job.cancelRequested.load()) {
            return kSpoolCancelled;
        }
    }
    return kSpoolOK;
}

// A file that may still be growing: passes from the last offset, 10 s apart, until a pass adds
// nothing. A file missing or still empty is tried again every 20 s and given up (incomplete job)
// at the 32nd failure. Every pause ends at a cancel.
int AsyncWriteSpoolFile(SpoolerObject& job, const std::string& path)
{
    SpoolClock& clock = SpoolClock::Current();
    std::unique_ptr<char[]> chunk(new char[kChunkBytes]);
    unsigned long offset = 0;
    int failedOpens = 0;
    bool pause = false;
    for (;;) {
        if (pause && !clock.Sleep(kPassPause, &job.cancelRequested)) {
            return kSpoolCancelled;
        }
        pause = true;
        QXMosaFileIn file;
        bool opened = file.Open(path.c_str());
        if (opened && offset == 0 && file.GetSize() == 0) {
            opened = false; // an empty part is waited for like a missing one
        }
        if (!opened) {
            if (!clock.Sleep(kPassPause, &job.cancelRequested)) {
                return kSpoolCancelled;
            }
            if (failedOpens == kMaxFailedOpens) {
                return kSpoolEmptyPart;
            }
            ++failedOpens;
            continue;
        }
        file.Seek(offset);
        const unsigned long passStart = offset;
        for (;;) {
            if (job.cancelRequested.load()) {
                return kSpoolCancelled;
            }
            file.Read(chunk.get(), kChunkBytes);
            const long count = file.ReadSize() > 0 ? file.ReadSize() : 0;
            if (count > 0) {
                if (const int written = WriteChunk(job, chunk.get(), count)) {
                    return written;
                }
            }
            offset += static_cast<unsigned long>(count);
            if (count != kChunkBytes) {
                break;
            }
        }
        file.Close();
        if (offset == passStart) {
            return kSpoolOK;
        }
    }
}

typedef int (*SpoolWriter)(SpoolerObject&, const std::string&);

// The base of the part-file names: the path cut before the last "." of its file name.
std::string PartBase(const std::string& prnPath)
{
    const std::size_t slash = prnPath.rfind('/');
    const std::size_t dot = prnPath.rfind('.');
    const bool dotInName = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return dotInName ? prnPath.substr(0, dot) : prnPath;
}

std::string BodyName(const std::string& base, int body)
{
    return StdUtil::Format("%s_body_%d.prn", base.c_str(), body);
}

// Sends the print file, or the header, the bodies once per copy and the footer; the first result
// other than 0 ends the job. Part names are formed one at a time, as they are sent.
int Send(SpoolerObject& job, int copies, int layers, bool sync)
{
    const bool complete = layers < 2 || sync;
    const SpoolWriter writer = complete ? WriteSpoolFile : AsyncWriteSpoolFile;
    if (layers < 2) {
        QXMosaFileIn file;
        if (!file.Open(job.prnPath.c_str())) {
            return kSpoolEmptyPart;
        }
        file.Close();
        return writer(job, job.prnPath);
    }
    const std::string base = PartBase(job.prnPath);
    const std::string header = base + TPrnFileHeaderStr;
    const std::string footer = base + TPrnFileFooterStr;
    const int bodies = layers - 2;
    if (complete) {
        // Complete files are all there before the first byte goes out.
        for (int body = -1; body <= bodies; ++body) {
            const std::string path = body < 0 ? header : body == bodies ? footer : BodyName(base, body);
            QXMosaFileIn file;
            if (!file.Open(path.c_str())) {
                return kSpoolEmptyPart;
            }
        }
    }
    int result = writer(job, header);
    for (int copy = 0; copy < copies && result == kSpoolOK; ++copy) {
        for (int body = 0; body < bodies && result == kSpoolOK; ++body) {
            result = writer(job, BodyName(base, body));
        }
    }
    if (result == kSpoolOK) {
        result = writer(job, footer);
    }
    return result;
}

void SetOut(long* out, long value)
{
    if (out != nullptr) {
        *out = value;
    }
}

} // namespace

std::string PrintFileFolder(const std::string& prnPath)
{
    std::string path = prnPath;
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return std::string();
    }
    if (slash == 0) {
        return "/";
    }
    path.resize(slash);
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

std::string StatusInfoPathFor(const std::string& prnPath)
{
    return PrintFileFolder(prnPath) + "/" + kStatusInfoFileName;
}

bool IsJobStatusInfoPath(const std::string& prnPath, const std::string& statusInfoPath)
{
    return !prnPath.empty() && prnPath[0] == '/' && statusInfoPath == StatusInfoPathFor(prnPath);
}

bool RemoveJobStatusFile(const std::string& prnPath, const std::string& statusInfoPath)
{
    struct stat info;
    return IsJobStatusInfoPath(prnPath, statusInfoPath) && lstat(statusInfoPath.c_str(), &info) == 0 &&
           S_ISREG(info.st_mode) && unlink(statusInfoPath.c_str()) == 0;
}

namespace {

// True for "." + base + "." + ten lower-case letters or digits + ".tmp".
bool IsTempOf(const std::string& name, const std::string& base)
{
    const std::string start = "." + base + ".", end = ".tmp";
    const std::size_t length = start.size() + 10 + end.size();
    return name.size() == length && name.compare(0, start.size(), start) == 0 &&
           name.compare(length - end.size(), end.size(), end) == 0 &&
           name.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz", start.size()) ==
               length - end.size();
}

} // namespace

void RemoveLeftoverTemps(const std::string& folder, bool jobFileLockHeld)
{
    const int fd =
        folder.empty() ? -1 : open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    DIR* entries = fd < 0 ? nullptr : fdopendir(fd);
    if (entries == nullptr) {
        if (fd >= 0) {
            close(fd);
        }
        return;
    }
    const time_t now = time(nullptr);
    while (const dirent* entry = readdir(entries)) {
        const std::string name = entry->d_name;
        const bool jobFile = IsTempOf(name, kSpoolerJobFileName);
        struct stat info;
        if ((!jobFile && !IsTempOf(name, kStatusInfoFileName)) ||
            fstatat(dirfd(entries), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(info.st_mode) || info.st_uid != getuid()) {
            continue;
        }
        // A writer still at work touched its file moments ago (a write, then the rename).
        const bool old = info.st_mtime <= now - kLeftoverAgeSeconds;
        if (old || (jobFile && jobFileLockHeld)) {
            unlinkat(dirfd(entries), name.c_str(), 0);
        }
    }
    closedir(entries);
}

std::vector<std::string> divPrnFileName(const std::string& prnPath, int n)
{
    const std::string base = PartBase(prnPath);
    std::vector<std::string> names;
    names.push_back(base + TPrnFileHeaderStr);
    for (int i = 0; i < n; ++i) {
        names.push_back(BodyName(base, i));
    }
    names.push_back(base + TPrnFileFooterStr);
    return names;
}

int IPrinterSpooler::Create(void** handle, const char* deviceUri, const char* prnPath, const char* jobName,
                            const char* statusInfoPath)
{
    if (handle == nullptr) {
        return kSpoolNullHandle;
    }
    *handle = nullptr;
    if (deviceUri == nullptr || prnPath == nullptr || jobName == nullptr || statusInfoPath == nullptr) {
        return kSpoolNullHandle;
    }
    lw::GuardedVoid<int>(kSpoolGuard, 0, [&]() {
        std::unique_ptr<SpoolerObject> job(new SpoolerObject());
        job->deviceUri = deviceUri;
        job->prnPath = prnPath;
        job->jobName = jobName;
        job->statusInfoPath = statusInfoPath;
        job->statusFileAllowed = IsJobStatusInfoPath(job->prnPath, job->statusInfoPath);
        *handle = job.release();
    });
    return kSpoolOK;
}

int IPrinterSpooler::SetModuleDir(void* handle, const char* moduleDir)
{
    if (handle == nullptr) {
        return kSpoolNullHandle;
    }
    ObjectOf(handle)->moduleDir = moduleDir != nullptr ? moduleDir : "";
    return kSpoolOK;
}

int IPrinterSpooler::Print(void* handle, int copies, int layers, bool sync, long* status, long* statusErr)
{
    if (handle == nullptr) {
        return kSpoolNullHandle;
    }
    SpoolerObject& job = *ObjectOf(handle);
    if (job.cancelRequested.load()) {
        return kSpoolCancelled;
    }
    const int opened = job.moduleDir.empty() ? job.channel.OpenLibrary(job.deviceUri)
                                             : job.channel.OpenLibrary(job.deviceUri, job.moduleDir);
    if (opened != 0) {
        job.channel.CloseLibrary();
        SetOut(status, -1);
        SetOut(statusErr, -1);
        return kSpoolNoChannel;
    }
    int result = lw::Guarded<int>(kSpoolGuard, [&]() {
        WriteStatusText(job, kInitialStatusText);
        job.channel.SetStatusCallback(CallbackStatusFunc, &job);
        job.channel.SetCancelFlag(&job.cancelRequested);
        return Send(job, copies, layers, sync);
    });
    if (result == kSpoolOK && !job.channel.Flush()) {
        result = kSpoolWriteFailed;
    }
    if (result == kSpoolWriteFailed) {
        StatusReply reply;
        job.channel.GetStatus(reply);
        SetOut(status, reply.GetStatus());
        SetOut(statusErr, reply.GetErrorCode());
    }
    job.channel.CloseLibrary();
    RemoveStatusFile(job);
    return result;
}

int IPrinterSpooler::Cancel(void* handle)
{
    if (handle == nullptr) {
        return kSpoolNullHandle;
    }
    ObjectOf(handle)->cancelRequested.store(true);
    return kSpoolOK;
}

int IPrinterSpooler::Delete(void* handle)
{
    if (handle == nullptr) {
        return kSpoolNullHandle;
    }
    delete ObjectOf(handle);
    return kSpoolOK;
}

int IPrinterSpooler::ExecuteSpooler(const char* jobName, const char* prnPath, const char* deviceUri,
                                    const char* layers, const char* copies, const char* sync)
{
    const char* const arguments[] = {jobName, prnPath, deviceUri, layers, copies, sync};
    for (const char* argument : arguments) {
        if (argument == nullptr || !IsValidUtf8(argument)) {
            return kSpoolJobFileFailed;
        }
    }
    // A relative path would put the status file in "/" and the job file in KNPP's folder.
    if (prnPath[0] != '/') {
        return kSpoolJobFileFailed;
    }
    return lw::Guarded<int>({kSpoolJobFileFailed, kSpoolJobFileFailed}, [&]() {
        // The whole hand-off, waiting for its turn in the folder included, answers within one wait.
        const SpoolClock::Duration end = SpoolClock::Current().Now() + kHandOffWait;
        const std::string folder = PrintFileFolder(prnPath);
        const std::string moduleDir = StdUtil::GetModuleDir();
        // The token tells this hand-off's job file from any other, for the spooler and for the
        // withdrawal below; without a random source there is no hand-off.
        const std::string token = NewHandOffToken();
        if (token.empty()) {
            return kSpoolJobFileFailed;
        }
        PlistNode job = PlistNode::NewDict();
        job.Set("LAYERS", PlistNode::NewString(layers));
        job.Set("DEVICE_URI", PlistNode::NewString(deviceUri));
        job.Set("PRIN_FILE_PATH", PlistNode::NewString(prnPath));
        job.Set("STATUS_INFO_PATH", PlistNode::NewString(StatusInfoPathFor(prnPath)));
        job.Set("JOB_NAME", PlistNode::NewString(jobName));
        job.Set("COPIES", PlistNode::NewString(copies));
        job.Set("SYNC", PlistNode::NewString(sync));
        job.Set("WIO_PATH", PlistNode::NewString(moduleDir + "WIO/WIOP.plugin"));
        job.Set(kHandOffTokenKey, PlistNode::NewString(token));
        const std::string jobFile = (folder == "/" ? folder : folder + "/") + kSpoolerJobFileName;
        // Another hand-off from this folder would replace the job file while the spooler takes it:
        // the lock is held from writing the job file until it is taken or withdrawn.
        FolderLock turn;
        if (!turn.Acquire(folder, end)) {
            return kSpoolNotTaken;
        }
        RemoveLeftoverTemps(folder, turn.Held());
        // A job file that reached its name is withdrawn on every way out but a job taken (a write
        // whose folder sync failed after its rename, a failure thrown later), before the folder's
        // turn passes on.
        struct Withdrawal
        {
            const std::string& jobFile;
            const std::string& token;
            bool taken;
            ~Withdrawal()
            {
                try {
                    if (!taken) {
                        WithdrawOwnJobFile(jobFile, token);
                    }
                } catch (...) {
                    // No memory left to read it: nothing more can be done here.
                }
            }
        } withdrawal{jobFile, token, false};
        if (!job.WriteFile(jobFile)) {
            return kSpoolJobFileFailed;
        }
        withdrawal.taken = HandOffJobFile(jobFile, moduleDir + "Loomwright Spooler.app", end, token);
        return withdrawal.taken ? kSpoolOK : kSpoolNotTaken;
    });
}

} // namespace QXMosa
