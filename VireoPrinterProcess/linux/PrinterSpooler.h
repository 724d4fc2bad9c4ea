// The spooling functions over an opaque job handle, run by the spooler application, and the job
// hand-off that KNPP uses to give a print file to the spooler.
#pragma once

#include <string>
#include <vector>

namespace QXMosa {

// Results of the spooling functions and the hand-off.
enum SpoolResult : int {
    kSpoolOK = 0,
    kSpoolNullHandle = -1,    // null handle, or null out pointer for Create
    kSpoolNoScope = -2,       // (kept for callers; never produced on this platform)
    kSpoolNoChannel = -3,     // the printer channel cannot be opened
    kSpoolJobFileFailed = -4, // the job file was not written (also a path it cannot describe)
    kSpoolEmptyPart = -5,     // a part file stayed empty: the job is not sent complete
    kSpoolCancelled = -6,
    kSpoolNotTaken = -7,    // the spooler did not start or did not take the job in time
    kSpoolWriteFailed = -9, // a chunk was not taken or the final flush failed
};

// The most print files one job names: a header, at most 1000 bodies (as many as KNIP writes) and
// a footer. A job file naming more is refused like one with a bad key.
const int kMaxPrintFiles = 1002;
// The most copies one job file asks for; more refuses it.
const int kMaxJobCopies = 9999;

// The job file's name in the print file's folder.
extern const char* const kSpoolerJobFileName;
// The status-information file's name in the print file's folder.
extern const char* const kStatusInfoFileName;

class IPrinterSpooler
{
public:
    IPrinterSpooler() = delete;

    // A job object for one Print; 0 and *handle set, or 0 with *handle null when out of memory.
    static int Create(void** handle, const char* deviceUri, const char* prnPath, const char* jobName,
                      const char* statusInfoPath);
    // Sends the job: 0, -1, -3, -5, -6 or -9; status and statusErr are written with -3 and -9.
    static int Print(void* handle, int copies, int layers, bool sync, long* status, long* statusErr);
    // Requests a cancel; the running Print notices it at its next poll or pause.
    static int Cancel(void* handle);
    // Destroys the job object; never while Print runs on it.
    static int Delete(void* handle);
    // Where the job finds the printer list and the I/O plug-in (default: this program's module
    // directory). Returns -1 for a null handle.
    static int SetModuleDir(void* handle, const char* moduleDir);

    // Writes the job file beside the print file and hands it to the spooler application: 0 once
    // the spooler took it; -4 the job file not written; -7 the spooler did not take it.
    static int ExecuteSpooler(const char* jobName, const char* prnPath, const char* deviceUri,
                              const char* layers, const char* copies, const char* sync);
};

// The folder of a path as the job file forms it: the last component removed ("/" for a file in
// the root, empty for a bare name).
std::string PrintFileFolder(const std::string& prnPath);
// The status-information path of a print file: its folder followed by "/StatusInfo.txt".
std::string StatusInfoPathFor(const std::string& prnPath);
// True when the status-information path is the one a job file may name for the print file: its
// folder's StatusInfo.txt, for an absolute print-file path.
bool IsJobStatusInfoPath(const std::string& prnPath, const std::string& statusInfoPath);
// Removes a job's status-information file when its path is the one the job may name and it is a
// regular file (never through a link); false when nothing was removed.
bool RemoveJobStatusFile(const std::string& prnPath, const std::string& statusInfoPath);
// Removes what writes of the job file or of the status-information file cut short (a killed process)
// left in the folder: regular files of this user, never links, named "." + the file's name + "." +
// ten lower-case letters or digits + ".tmp" (as the safe output names them), unchanged for
// kLeftoverAgeSeconds (a writer renames its file a write and a sync after making it). The job
// file's ones go at any age while jobFileLockHeld: the hand-off lock of the folder, under which
// alone they are written, is held.
const long kLeftoverAgeSeconds = 600;
void RemoveLeftoverTemps(const std::string& folder, bool jobFileLockHeld);
// The part files of a split print file: header, n bodies, footer. The base is the path cut
// before the last "." of its file name (the whole path without one).
std::vector<std::string> divPrnFileName(const std::string& prnPath, int n);

} // namespace QXMosa
