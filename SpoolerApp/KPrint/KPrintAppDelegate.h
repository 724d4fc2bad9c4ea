// All of the spooler's behaviour, free of any toolkit: job intake, the job list and its saved form,
// the table's data, the buttons, one print thread at a time, the status keys and the sleep guard.
// Everything but the print thread's body runs on the main thread.
#pragma once

#include "PrinterSpooler.h"
#include "SpoolerPorts.h"
#include "StringTable.h"

#include <functional>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace KPrint {

// Status keys a job's "STATUS" holds besides those of the status mapping.
extern const char* const kStatusPrepare;
extern const char* const kStatusPrinting;
extern const char* const kStatusCanceling;
extern const char* const kStatusDone;
extern const char* const kStatusCanceled;
extern const char* const kStatusUnknown;
extern const char* const kStatusInvalid;

// A job file's "COPIES" above this refuses the file, and so does a "LAYERS" above the most print
// files a job names.
const long long kMaxCopies = QXMosa::kMaxJobCopies;
const long long kMaxLayers = QXMosa::kMaxPrintFiles;
// Interval of the sleep guard's timer, in seconds.
const double kStandbyInterval = 29.0;
// Seconds between attempts to keep a start, a removal, an intake or its end the saved list could
// not keep.
const double kRetryInterval = 3.0;

// One column of the job table.
struct JobColumn
{
    const char* identifier; // the job key the cell shows
    const char* titleKey;   // string-table key of its header
};
extern const JobColumn kJobColumns[4];

// Numbers as the job's texts carry them: leading blanks, an optional sign, digits; anything else
// counts as 0; values beyond the range of long long stop at its ends.
long long ReadInteger(const std::string& text);

class KPrintAppDelegate
{
public:
    KPrintAppDelegate(const Ports& ports, const StringTable& strings);
    KPrintAppDelegate(const KPrintAppDelegate&) = delete;
    KPrintAppDelegate& operator=(const KPrintAppDelegate&) = delete;

    void SetView(JobView* view) { ports_.view = view; }
    std::string Localized(const std::string& key) const { return strings_.Localized(key); }

    // Window completed: controls set from the list.
    void AwakeFromNib();
    // True while the one who asked for a job file still waits for the answer (has not closed its
    // connection); absent when no one waits (a job file from the command line).
    typedef std::function<bool()> Asker;
    // Takes in one job file; false when it is refused (also while the saved list cannot be read or
    // the claim cannot be kept). A job file is refused before it is claimed, or after it only while
    // the asker still waits once it is back under its name: otherwise the spooler holds it (true),
    // and takes its jobs in once they can be kept. A token names the asker's job file: one that
    // does not hold it is not the asker's (refused, or put back when it was claimed); one a claim
    // for another asker took in because it could not go back is this asker's job (true).
    bool OpenFile(const std::string& path, const Asker& asker = nullptr,
                  const std::string& token = std::string());
    // A message for the user about the saved list (empty when none): what became of a list that
    // could not be read. The view shows it above the table.
    const std::string& Notice() const { return notice_; }
    bool WindowShouldClose() const { return !IsRunning(); }
    static bool ShouldTerminateAfterLastWindowClosed() { return true; }
    bool ShouldTerminate() const { return !IsRunning(); }
    void WillTerminate() { SaveList(); }

    // The job list, read from the saved list on first use.
    std::vector<JobRef>& JobList();
    // Sets the buttons for the selected row (the table's rows follow each change of the list).
    void UpdateControls();
    // False, with the job still listed, when its removal could not be kept.
    bool RemoveJobAtIndex(long index);

    // The status key of a print result; empty when the mapping gives none.
    static std::string JobStatusWithBSErr(long long result, long long status, long long statusErr);
    bool RunPrintThred(const JobRef& job);
    void PrintFinished(const JobRef& job);

    long NumberOfRows();
    std::string ObjectValue(const std::string& columnId, long row);
    void SelectionDidChange() { UpdateControls(); }

    void ActPrint();
    void ActCancel();
    void ActRemove();

    bool GetInExecution() const { return inExecution_; }
    bool IsRunning() const { return printHandle_ != nullptr; }
    void StartSystemStandby();
    // One tick of a guard timer; false once the timer stops.
    bool StopSystemStandbyInterval();

private:
    enum class Intake {
        kTaken,   // its jobs are listed
        kRefused, // refused: it went back under its name, where its asker withdraws it
        kOpen,    // held: its jobs could not be kept or do not fit yet; it stays claimed
    };
    // Queues the jobs of a claimed job file (read before its claim, or read now). One refused, or
    // whose jobs cannot be kept, goes back under its name while its asker can still hear the
    // refusal; otherwise its intake stays open and is tried again later (and a file that is no job
    // file is listed as an invalid job).
    Intake TakeIn(const std::string& claimed, const std::string& path, const Asker& asker,
                  const SpoolerJob* read = nullptr);
    // Checks the required keys and bounds of a job file's dictionary; the number of jobs it makes
    // in count, and the waiting status set.
    static bool Acceptable(SpoolerJob& job, long long& count);
    // What became of a claimed job file given back.
    enum class Back {
        kHeard, // its asker hears the refusal: it still waited once the file was back, or took it away
        kHeld,  // the spooler holds it again (its asker may have found it claimed and answered 0)
        kOther, // the asker took it away, and what was claimed again is another hand-off's job file
                // that took the name meanwhile
    };
    // Puts a claimed job file refused back under its name.
    Back GiveBack(const std::string& claimed, const std::string& path, const Asker& asker);
    // A claimed file that is not the asker's (another hand-off's job file took the name) goes back
    // untouched; false when it went back. One that cannot go back is taken in as that hand-off's
    // job, whose own request is then answered as taken.
    bool HoldOther(const std::string& claimed, const std::string& path);
    // Ends an intake in the saved list, or tries again later.
    void Settle(const std::string& claimed);
    // Removes the claimed file of an intake taken in and ends the intake; tried again later while
    // the file cannot be removed.
    void RemoveClaimed(const std::string& claimed);
    // Shows what became of a saved list that could not be read.
    void ShowNotice();
    // Starts the first of the jobs that have just come when no job runs.
    void StartArrived(const std::vector<JobRef>& added);
    // The intakes the last run left half done, finished.
    void FinishIntakes();
    // The body of the print thread: Print with the job's numbers, then the hand-back.
    void PrintingThread(void* handle, int copies, int layers, bool sync, const JobRef& job);
    void SaveList();
    // Keeps the job's values of the keys in the saved list; false when they could not be kept.
    bool Keep(const JobRef& job, std::initializer_list<const char*> keys);
    // The list read; a saved list that could not be read is read again. False while it cannot be.
    bool ListReady();
    // Starts a timer that retries what the saved list could not keep, until nothing is left.
    void RetryLater();
    bool Retry();
    void Checkpoint(const char* point);
    JobRef SelectedJob();
    long IndexOf(const JobRef& job);

    Ports ports_;
    const StringTable& strings_;
    bool listLoaded_ = false;
    bool listReadable_ = true;
    std::vector<JobRef> jobArray_;
    void* printHandle_ = nullptr; // the running job's spooler object
    JobRef running_;              // the running job
    JobRef waiting_;              // the job whose start could not be kept, started again later
    std::map<std::string, std::string> openIntakes_; // claimed name -> job file name, taken in later
    std::vector<std::string> heldTokens_;            // tokens of job files taken in for another asker
    std::set<std::string> unsettled_;                // intakes whose end could not be kept yet
    std::set<std::string> undeleted_;                // intakes taken in whose claimed file stays yet
    std::string notice_;                             // the message about the saved list
    std::string setAside_;                           // the set-aside list the message is about
    bool retrying_ = false;                          // the retry timer runs
    bool inExecution_ = false;                       // the sleep guard is on
};

} // namespace KPrint
