// Printer operations: each opens its own channel, does one thing and closes it again.
#include "PrinterControl.h"

#include "PrinterCommands.h"
#include "PrinterLibrary.h"
#include "PrinterMonitoring.h"
#include "PrinterMutex.h"
#include "PrinterSpooler.h"
#include "StatusReply.h"
#include "StdUtil.h"
#include "StringTokenizer.h"
#include "VireoErrCode.h"

#include <lw/Guard.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace QXMosa {

// Turns a printer id and a few arguments into channel traffic, a spooler call or a monitoring
// call, and reports the outcome as a result code. Maintenance jobs are built in full first, then
// go through one shared routine that checks readiness. A print job takes a longer way: path and
// limits are checked, the printer lock is taken, the live status decides on a reset, and the
// spooler gets the job before the lock is released. Status items travel as a list of strings whose
// positions matter, since the reset decision reads items 0 and 2.
const char* const kStatusFailureLine = "-1,-1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,";

namespace {

const lw::GuardCodes<long> kGuardCodes = {KnppErr::kUnexpected, KnppErr::kUnexpected};

// A ready printer is offered the job once (one write and one flush) and the answer is 0 at once:
// a printer that takes none or part of it is not waited for, so KNPP serves the next command. Not
// ready, or not answering: 9 and nothing is written.
long SendMaintenanceJob(const std::string& printerId, const CommandVO& job)
{
    IPrinterLibrary channel;
    const int opened = channel.OpenLibrary(printerId);
    long result = opened;
    if (opened == 0) {
        StatusReply reply;
        channel.GetStatus(reply);
        // From here the answer is 9 unless the ready branch replaces it; a failed open keeps its
        // own code.
        result = KnppErr::kPrinterFailure;
        if (reply.IsStatusReady()) {
            channel.SendSpooler(job);
            result = KnppErr::kOK;
        }
    }
    channel.CloseLibrary();
    return result;
}

} // namespace

// Only the low byte of pattern is sent: 1 and 257 both give 0x01, and -1 gives 0xFF.
CommandVO MakeCommandMI(int pattern)
{
    const unsigned char bytes[] = {0x4D, 0x49, 0x04, 0x00,
                                   0x00, 0x03, 0x01, static_cast<unsigned char>(pattern & 0xFF)};
    return Command(bytes);
}

// The order is part of the job: both remote starts are closed by a remote end, and CMD_FF stands
// between the two remote sections.
CommandVO NozzleCheckJob(int pattern)
{
    CommandVO job = Command(CMD_INI);
    job += Command(CMD_REMOTE_START);
    job += Command(CMD_JOB_START);
    job += MakeCommandMI(pattern);
    job += Command(CMD_LD);
    job += Command(CMD_NC);
    job += Command(CMD_REMOTE_END);
    job += Command(CMD_FF);
    job += Command(CMD_REMOTE_START);
    job += Command(CMD_LD);
    job += Command(CMD_JOB_END);
    job += Command(CMD_REMOTE_END);
    return job;
}

void AppendStatusItems(std::vector<std::string>& list, const char* text, std::size_t length)
{
    // strnlen stops at the first NUL or at length, so text needs no terminator. Items are added
    // behind those the list already holds.
    StringTokenizer tokenizer(std::string(text, strnlen(text, length)), ",");
    while (tokenizer.hasMoreTokens()) {
        list.push_back(tokenizer.nextToken());
    }
}

bool ReadStatusFile(std::vector<std::string>& list, const std::string& path)
{
    if (path.empty()) {
        return false;
    }
    // Without blocking: a pipe or device named as the file must not stall KNPP.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat info;
    // The check is made on the open descriptor, so the file tested is the very one that is read.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return false;
    }
    char buffer[kStatusFileBytes + 1] = {};
    std::size_t got = 0;
    // One read may deliver less than was asked for, so reading goes on until 1024 bytes are held
    // or no more come; an interrupted read is repeated. An empty regular file still returns true,
    // and GetPrinterStatus then does not ask the printer.
    while (got < kStatusFileBytes) {
        const ssize_t n = read(fd, buffer + got, kStatusFileBytes - got);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    close(fd);
    AppendStatusItems(list, buffer, got);
    return true;
}

// Without a slash rfind gives npos, and npos + 1 is 0, so the whole path is taken as the name.
// "/a.prn/job.txt" is judged by "job.txt" and refused.
bool IsPrintFilePath(const std::string& path)
{
    // The extension of the file's own name: a "." in a folder name says nothing about the file.
    std::string extension = StdUtil::GetExtension(path.substr(path.rfind('/') + 1));
    for (char& c : extension) {
        // tolower is undefined for negative values other than EOF, so bytes above 0x7F must pass
        // through unsigned char.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return extension.compare(0, 4, ".prn") == 0;
}

bool IsNeedResetCommand(std::vector<std::string>& list)
{
    // The size test must come first, because list[2] exists only from three items on.
    return list.size() < 3 || (list[0] == "5" && list[2] != "0");
}

long PrinterControl::GetPrinterStatus(const std::string& printerId, std::vector<std::string>& list,
                                      const std::string& statusPath)
{
    if (ReadStatusFile(list, statusPath)) {
        return KnppErr::kOK;
    }
    IPrinterLibrary channel;
    const int opened = channel.OpenLibrary(printerId);
    if (opened != 0) {
        return opened;
    }
    StatusReply reply;
    channel.GetStatus(reply);
    // With no answer held, the reply still fills the list, beginning -1, -1, -1, and the result is
    // 0.
    reply.GetStatus(list);
    channel.CloseLibrary();
    return KnppErr::kOK;
}

long PrinterControl::HeadCleaning(const std::string& printerId)
{
    return lw::Guarded<long, VIREO_ERR_CODE>(
        kGuardCodes, [&]() { return SendMaintenanceJob(printerId, Command(CMD_PCH)); });
}

long PrinterControl::NozzleCheck(const std::string& printerId, int pattern)
{
    // The job is built inside the guarded call, so an exception while building it also ends as a
    // result code.
    return lw::Guarded<long, VIREO_ERR_CODE>(
        kGuardCodes, [&]() { return SendMaintenanceJob(printerId, NozzleCheckJob(pattern)); });
}

long PrinterControl::ResetCommand(const std::string& printerId)
{
    IPrinterLibrary channel;
    channel.OpenLibrary(printerId);
    channel.SendCommandD4(Command(CMD_RS), nullptr);
    channel.CloseLibrary();
    return KnppErr::kOK;
}

long PrinterControl::SendPrintfile(const std::string& printerId, const std::string& jobName, int copies,
                                   const std::string& prnPath, int layers, int sync)
{
    // The spooler deletes a single print file once it is printed: only print files go to it.
    if (!IsPrintFilePath(prnPath) || layers > kMaxPrintFiles || copies > kMaxJobCopies) {
        return KnppErr::kHandOffFailed;
    }
    // One lock spans status, reset and hand-off. When it is not obtained, its code is returned and
    // nothing is unlocked.
    IPrinterMutex* lock = IPrinterMutex::GetInstance();
    const long locked = lock->PrinterLock();
    if (locked != 0) {
        return locked;
    }
    // Exceptions end inside the guarded call, so PrinterUnLock below is reached after a failure
    // too.
    const long result = lw::Guarded<long, VIREO_ERR_CODE>(kGuardCodes, [&]() -> long {
        std::vector<std::string> list;
        // The empty path makes ReadStatusFile return false, so the status comes from the printer
        // itself. If the channel does not open, the list stays empty, which counts as a need for a
        // reset.
        GetPrinterStatus(printerId, list, std::string());
        if (IsNeedResetCommand(list)) {
            ResetCommand(printerId);
        }
        // The numbers go over as text; named strings keep their c_str pointers valid until
        // ExecuteSpooler returns.
        const std::string layersText = StdUtil::Format("%d", layers);
        const std::string copiesText = StdUtil::Format("%d", copies);
        const std::string syncText = StdUtil::Format("%d", sync);
        const int handedOff =
            IPrinterSpooler::ExecuteSpooler(jobName.c_str(), prnPath.c_str(), printerId.c_str(),
                                            layersText.c_str(), copiesText.c_str(), syncText.c_str());
        return handedOff == kSpoolOK ? KnppErr::kOK : KnppErr::kHandOffFailed;
    });
    lock->PrinterUnLock();
    return result;
}

long PrinterControl::PrinterMonitoring(std::string& baseFolder, std::string& printerName, int start)
{
    return lw::Guarded<long, VIREO_ERR_CODE>(kGuardCodes, [&]() -> long {
        IPrinterMonitoring monitoring;
        monitoring.Initialize();
        long result = monitoring.LoadModule(baseFolder);
        // Start or stop is called only after the module has loaded; Finish follows a failed load
        // as well.
        if (result == KnppErr::kOK) {
            result =
                start != 0 ? monitoring.StartMonitoring(printerName) : monitoring.StopMonitoring(printerName);
        }
        monitoring.Finish();
        return result;
    });
}

} // namespace QXMosa
