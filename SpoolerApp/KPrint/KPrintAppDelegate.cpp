// The spooler's delegate: intake, list, table, buttons, print thread, status keys, sleep guard.
#include "KPrintAppDelegate.h"

#include "JobFiles.h"
#include "PrinterSpooler.h"
#include "SpoolerHandOff.h"

#include <algorithm>
#include <initializer_list>

#include <cctype>
#include <cerrno>
#include <climits>
#include <sys/stat.h>

namespace KPrint {

const char* const kStatusPrepare = "PREPARE";
const char* const kStatusPrinting = "PRINTING";
const char* const kStatusCanceling = "CANCELING";
const char* const kStatusDone = "DONE";
const char* const kStatusCanceled = "CANCELED";
const char* const kStatusUnknown = "PRINTER_UNKNOWN";
const char* const kStatusInvalid = "INVALID_JOB";

const JobColumn kJobColumns[4] = {
    {"STATUS", "STATUS_TITLE"},
    {"JOB_NAME", "JOB_NAME_TITLE"},
    {"DEVICE_URI", "PRINTER_NAME_TITLE"},
    {"PRINT_DATE", "PRINT_DATE_TITLE"},
};

namespace {

const char* const kStatusKey = "STATUS";
const char* const kPrintDateKey = "PRINT_DATE";
const char* const kPrnPathKey = "PRIN_FILE_PATH";
const char* const kStatusInfoKey = "STATUS_INFO_PATH";
const char* const kCopiesKey = "COPIES";
const char* const kLayersKey = "LAYERS";
const char* const kRequiredKeys[] = {"LAYERS",   "DEVICE_URI", "PRIN_FILE_PATH",
                                     "JOB_NAME", "WIO_PATH",   "COPIES"};

// Keys of the printer status (status code 0 goes on to the error code).
struct StatusRow
{
    long long code;
    const char* key;
};
const StatusRow kPrinterStatusKeys[] = {
    {2, "PRINTER_BUSY"},      {3, "PRINTER_WAIT"},     {5, "PRINTER_NOTPRINT"},
    {6, "PRINTER_INKDRYING"}, {7, "PRINTER_CLEANING"}, {15, "PRINTER_INIT"},
};
const StatusRow kPrinterErrorKeys[] = {
    {0, "CANCELED"},
    {1, "PRINTER_OTHER_IF"},
    {2, "PRINTER_FT_COVER"},
    {5, "PRINTER_CARTRIDGE"},
    {61, "PRINTER_CARTRIDGE"},
    {7, "PRINTER_PANEL"},
    {16, "PRINTER_WASTE_INK_BOTTLE"},
    {60, "PRINTER_WASTE_INK_BOTTLE"},
    {24, "PRINTER_PLATEN_HEIGHT"},
    {26, "PRINTER_INK_COVER_OPEN"},
    {36, "PRINTER_COMMAND"},
    {41, "PRINTER_PLATEN_POSITION"},
    {65, "PRINTER_MAINTENANCE_REQ"},
    {80, "PRINTER_USB_MEMORY"},
    {81, "PRINTER_HEAD_CLEANING_SET"},
    {82, "PRINTER_HEAD_CLEANING_SET"},
};

template <std::size_t N> std::string Lookup(const StatusRow (&table)[N], long long code)
{
    for (const StatusRow& row : table) {
        if (row.code == code) {
            return row.key;
        }
    }
    return kStatusUnknown;
}

// Tokens of job files taken in for another asker that are remembered for their own requests, which
// come within their hand-offs' wait.
const std::size_t kHeldTokens = 64;

std::string Value(const SpoolerJob& job, const char* key)
{
    const auto found = job.find(key);
    return found == job.end() ? std::string() : found->second;
}

int ReadInt(const SpoolerJob& job, const char* key)
{
    const long long value = ReadInteger(Value(job, key));
    return static_cast<int>(value < INT_MIN ? INT_MIN : value > INT_MAX ? INT_MAX : value);
}

// The status file a job names, or the one its print file implies when it names none.
std::string StatusInfoPath(const SpoolerJob& job)
{
    const auto found = job.find(kStatusInfoKey);
    return found != job.end() ? found->second : QXMosa::StatusInfoPathFor(Value(job, kPrnPathKey));
}

} // namespace

long long ReadInteger(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    unsigned long long magnitude = 0;
    const unsigned long long limit = negative ? 0ull - static_cast<unsigned long long>(LLONG_MIN) : LLONG_MAX;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        const unsigned digit = static_cast<unsigned>(text[i] - '0');
        magnitude = magnitude > (limit - digit) / 10 ? limit : magnitude * 10 + digit;
    }
    if (negative) {
        return magnitude == limit ? LLONG_MIN : -static_cast<long long>(magnitude);
    }
    return static_cast<long long>(magnitude);
}

KPrintAppDelegate::KPrintAppDelegate(const Ports& ports, const StringTable& strings)
    : ports_(ports), strings_(strings)
{
}

void KPrintAppDelegate::AwakeFromNib()
{
    // Read (and recover) the saved list now, also when no window will ever ask for it, and finish
    // the intakes a spooler that died left half done.
    JobList();
    if (ports_.view != nullptr) {
        ports_.view->ReloadData();
    }
    ShowNotice();
    FinishIntakes();
    UpdateControls();
}

void KPrintAppDelegate::ShowNotice()
{
    const std::string aside = ports_.store->SetAsidePath();
    if (aside.empty() || aside == setAside_) {
        return;
    }
    setAside_ = aside;
    notice_ = Localized("LIST_SET_ASIDE");
    const std::size_t at = notice_.find("%@");
    if (at != std::string::npos) {
        notice_.replace(at, 2, aside);
    } else {
        notice_ += " " + aside;
    }
    if (ports_.view != nullptr) {
        ports_.view->ShowNotice(notice_);
    }
}

bool KPrintAppDelegate::OpenFile(const std::string& path, const Asker& asker, const std::string& token)
{
    // The job file is read and its jobs found to fit before it is claimed: a refusal leaves it where
    // it is, for its asker to withdraw. Claimed, it counts as taken for an asker that gives up, so
    // the claim is kept first (a spooler that dies after it takes the job in at its next start), and
    // a claim that cannot be kept is not made.
    // A claim for another asker may have taken this asker's job file in (whatever is at the name
    // now is another hand-off's).
    if (!token.empty() && std::any_of(heldTokens_.begin(), heldTokens_.end(), [&](const std::string& held) {
            return QXMosa::SameToken(held, token);
        })) {
        return true;
    }
    const std::string claimed = ClaimedName(path);
    if (claimed.empty()) {
        return false;
    }
    if (!ListReady()) {
        return false;
    }
    SpoolerJob job;
    long long count = 0;
    std::string read;
    if (!ReadJobFile(path, job, &read) || !HoldsToken(job, token) || !Acceptable(job, count) ||
        !ports_.store->Fits(job, count)) {
        return false;
    }
    if (!ports_.store->Claim(claimed, path)) {
        return false;
    }
    if (!ClaimJobFile(path, claimed)) {
        Settle(claimed);
        return false;
    }
    Checkpoint("claimed");
    // Checked at the act, since the spooler may have stalled between the read and the claim: the
    // file claimed must be the one read (another hand-off's job file may have taken the name once
    // this asker withdrew its own), and its asker must still wait.
    if (!HoldsBytes(claimed, read)) {
        HoldOther(claimed, path);
        return false;
    }
    if (asker && !asker()) {
        // Claimed for an asker that gave up: it goes back, for the asker to withdraw; held again
        // once the asker can no longer (it found it claimed and answered 0).
        switch (GiveBack(claimed, path, asker)) {
        case Back::kHeard:
            Settle(claimed);
            return false;
        case Back::kOther:
            HoldOther(claimed, path);
            return false;
        case Back::kHeld:
            break;
        }
        return TakeIn(claimed, path, nullptr) != Intake::kRefused;
    }
    return TakeIn(claimed, path, asker, &job) != Intake::kRefused;
}

bool KPrintAppDelegate::HoldOther(const std::string& claimed, const std::string& path)
{
    if (ReturnJobFile(claimed, path)) {
        Settle(claimed);
        return false;
    }
    // Its hand-off finds its name empty: answered 0 when its wait ends, or "yes" to its request.
    SpoolerJob job;
    ReadJobFile(claimed, job);
    const auto token = job.find(QXMosa::kHandOffTokenKey);
    if (token != job.end() && QXMosa::IsHandOffToken(token->second)) {
        // Its request comes within its wait: a few are remembered.
        if (heldTokens_.size() >= kHeldTokens) {
            heldTokens_.erase(heldTokens_.begin());
        }
        heldTokens_.push_back(token->second);
    }
    TakeIn(claimed, path, nullptr);
    return true;
}

bool KPrintAppDelegate::Acceptable(SpoolerJob& job, long long& count)
{
    for (const char* key : kRequiredKeys) {
        if (job.find(key) == job.end()) {
            return false;
        }
    }
    const long long copies = ReadInteger(job[kCopiesKey]);
    const long long layers = ReadInteger(job[kLayersKey]);
    if (copies > kMaxCopies || layers > kMaxLayers) {
        return false;
    }
    // A single print file is sent once per job, so its copies become jobs; a layered job repeats
    // its bodies itself.
    count = layers > 1 ? 1 : copies < 0 ? 0 : copies;
    job[kStatusKey] = kStatusPrepare;
    return true;
}

KPrintAppDelegate::Back KPrintAppDelegate::GiveBack(const std::string& claimed, const std::string& path,
                                                    const Asker& asker)
{
    // Back under its name while the asker still waits, its withdrawal takes the job file away and
    // the answer is 17. An asker that gave up may have found it claimed and answered 0: it is
    // claimed again and kept; gone again, the asker took it away (and a newer job file found under
    // the name in its place goes back to its own hand-off). Which file is claimed again is told by
    // what it holds.
    std::string held;
    if (!asker || !ReadFileStart(claimed, kMaxJobFileBytes + 1, held) || !ReturnJobFile(claimed, path)) {
        return Back::kHeld;
    }
    if (asker() || !RenameNoReplace(path, claimed)) {
        return Back::kHeard;
    }
    return HoldsBytes(claimed, held) ? Back::kHeld : Back::kOther;
}

bool KPrintAppDelegate::ListReady()
{
    JobList();
    if (listReadable_) {
        return true;
    }
    // A saved list that could not be read is read again: once it can be, it is the list.
    listLoaded_ = false;
    jobArray_.clear();
    JobList();
    if (!listReadable_) {
        return false;
    }
    if (ports_.view != nullptr) {
        ports_.view->ReloadData();
    }
    ShowNotice();
    FinishIntakes();
    UpdateControls();
    return true;
}

KPrintAppDelegate::Intake KPrintAppDelegate::TakeIn(const std::string& claimed, const std::string& path,
                                                    const Asker& asker, const SpoolerJob* read)
{
    SpoolerJob job;
    long long count = 0;
    struct stat info;
    if (read != nullptr) {
        job = *read;
        Acceptable(job, count);
    } else if (lstat(claimed.c_str(), &info) != 0 && errno == ENOENT) {
        // No claimed file: the claim was never made (the spooler died before its rename, or the
        // rename failed and its end was not kept) or its file went since. It takes nothing.
        openIntakes_.erase(claimed);
        Settle(claimed);
        return Intake::kRefused;
    } else if (!ReadJobFile(claimed, job) || !Acceptable(job, count)) {
        // Not a job file the list takes, found only once it was claimed (its asker may have
        // answered 0 already): refused while its asker can still hear it, else listed as an
        // invalid job that never starts by itself.
        switch (GiveBack(claimed, path, asker)) {
        case Back::kHeard:
            Settle(claimed);
            return Intake::kRefused;
        case Back::kOther:
            HoldOther(claimed, path);
            return Intake::kRefused;
        case Back::kHeld:
            break;
        }
        job[kStatusKey] = kStatusInvalid;
        count = 1;
    }
    // The jobs are kept before their job file goes, so a spooler that dies loses neither.
    if (!ports_.store->Take(claimed, job, count)) {
        // Jobs that cannot be kept, or that do not fit the list yet: refused while the asker can
        // still hear it; otherwise the claim stays and they are tried again (read again then: what
        // is held under the name is what is taken in).
        switch (GiveBack(claimed, path, asker)) {
        case Back::kHeard:
            Settle(claimed);
            return Intake::kRefused;
        case Back::kOther:
            HoldOther(claimed, path);
            return Intake::kRefused;
        case Back::kHeld:
            break;
        }
        openIntakes_[claimed] = path;
        RetryLater();
        return Intake::kOpen;
    }
    openIntakes_.erase(claimed);
    std::vector<JobRef> added;
    const long first = static_cast<long>(JobList().size());
    for (long long i = 0; i < count; ++i) {
        JobRef added_job = std::make_shared<SpoolerJob>(job);
        JobList().push_back(added_job);
        added.push_back(added_job);
    }
    if (ports_.view != nullptr && !added.empty()) {
        ports_.view->RowsInserted(first, static_cast<long>(added.size()));
    }
    Checkpoint("saved");
    RemoveClaimed(claimed);
    StartArrived(added);
    return Intake::kTaken;
}

void KPrintAppDelegate::Settle(const std::string& claimed)
{
    // An intake whose end is not kept is ended at a later attempt (or by the next fold of the list).
    if (ports_.store->Settle(claimed)) {
        unsettled_.erase(claimed);
    } else {
        unsettled_.insert(claimed);
        RetryLater();
    }
}

void KPrintAppDelegate::RemoveClaimed(const std::string& claimed)
{
    // The intake ends once its claimed file is gone: one that cannot be removed yet keeps its claim
    // (kept by folds too), so a later attempt or the next start removes it.
    struct stat info;
    if (DeleteJobFile(claimed) || lstat(claimed.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        undeleted_.erase(claimed);
        Settle(claimed);
    } else {
        undeleted_.insert(claimed);
        RetryLater();
    }
}

void KPrintAppDelegate::StartArrived(const std::vector<JobRef>& added)
{
    for (const JobRef& job : added) {
        // Once a start could not be kept, the rest wait behind it; an invalid job never starts.
        if (!IsRunning() && !waiting_ && Value(*job, kStatusKey) == kStatusPrepare) {
            RunPrintThred(job);
        }
    }
    UpdateControls();
}

void KPrintAppDelegate::FinishIntakes()
{
    for (const UnfinishedIntake& intake : ports_.store->Unfinished()) {
        if (!intake.taken) {
            // Claimed and not read yet: taken in now (a claimed file that is gone takes nothing).
            // No one waits for the answer: jobs that cannot be kept yet are tried again.
            TakeIn(intake.claimed, intake.original, nullptr);
            continue;
        }
        // Its jobs were kept: the claimed file goes and they start as if they had just come.
        RemoveClaimed(intake.claimed);
        std::vector<JobRef> added;
        for (long index : intake.jobs) {
            if (index >= 0 && static_cast<std::size_t>(index) < jobArray_.size() &&
                Value(*jobArray_[index], kStatusKey) == kStatusPrepare) {
                added.push_back(jobArray_[index]);
            }
        }
        StartArrived(added);
    }
}

std::vector<JobRef>& KPrintAppDelegate::JobList()
{
    if (listLoaded_) {
        return jobArray_;
    }
    listLoaded_ = true;
    std::vector<SpoolerJob> list = ports_.store->Load();
    listReadable_ = ports_.store->ListReadable();
    for (SpoolerJob& saved : list) {
        JobRef job = std::make_shared<SpoolerJob>(std::move(saved));
        // A job that was running when the spooler died: its print file stays, it is not sent again
        // by itself, and its status file no longer describes a running job.
        const std::string status = Value(*job, kStatusKey);
        if (status == kStatusPrinting || status == kStatusCanceling) {
            (*job)[kStatusKey] = kStatusUnknown;
            QXMosa::RemoveJobStatusFile(Value(*job, kPrnPathKey), StatusInfoPath(*job));
            ports_.store->Set(static_cast<long>(jobArray_.size()), {{kStatusKey, kStatusUnknown}});
        }
        jobArray_.push_back(job);
    }
    return jobArray_;
}

void KPrintAppDelegate::SaveList()
{
    std::vector<SpoolerJob> jobs;
    for (const JobRef& job : JobList()) {
        jobs.push_back(*job);
    }
    ports_.store->Save(jobs);
}

bool KPrintAppDelegate::Keep(const JobRef& job, std::initializer_list<const char*> keys)
{
    SpoolerJob values;
    for (const char* key : keys) {
        const auto found = job->find(key);
        if (found != job->end()) {
            values[key] = found->second;
        }
    }
    const long index = IndexOf(job);
    const bool kept = ports_.store->Set(index, values);
    if (ports_.view != nullptr && index >= 0) {
        ports_.view->RowChanged(index);
    }
    return kept;
}

void KPrintAppDelegate::RetryLater()
{
    if (!retrying_) {
        retrying_ = true;
        ports_.loop->AddRepeatingTimer(kRetryInterval, [this]() { return Retry(); });
    }
}

bool KPrintAppDelegate::Retry()
{
    // Jobs that ended while their removal could not be kept leave now.
    std::vector<JobRef>& list = JobList();
    bool pending = false;
    for (std::size_t i = list.size(); i-- > 0;) {
        const std::string status = Value(*list[i], kStatusKey);
        if ((status == kStatusDone || status == kStatusCanceled) && list[i] != running_) {
            pending = !RemoveJobAtIndex(static_cast<long>(i)) || pending;
        }
    }
    // Claimed files of intakes taken in that could not be removed, intake ends not kept, then
    // intakes left open.
    const std::set<std::string> undeleted = undeleted_;
    for (const std::string& claimed : undeleted) {
        RemoveClaimed(claimed);
    }
    const std::set<std::string> unsettled = unsettled_;
    for (const std::string& claimed : unsettled) {
        Settle(claimed);
    }
    const std::map<std::string, std::string> open = openIntakes_;
    for (const auto& intake : open) {
        TakeIn(intake.first, intake.second, nullptr);
    }
    // The job whose start could not be kept starts now.
    const JobRef waiting = waiting_;
    if (waiting && (IndexOf(waiting) < 0 || Value(*waiting, kStatusKey) != kStatusPrepare)) {
        waiting_.reset();
    } else if (waiting && !IsRunning()) {
        waiting_.reset();
        RunPrintThred(waiting);
    }
    UpdateControls();
    retrying_ =
        pending || waiting_ != nullptr || !openIntakes_.empty() || !unsettled_.empty() || !undeleted_.empty();
    return retrying_;
}

void KPrintAppDelegate::Checkpoint(const char* point)
{
    if (ports_.checkpoint) {
        ports_.checkpoint(point);
    }
}

void KPrintAppDelegate::UpdateControls()
{
    // The table's rows already follow each change of the list; only the buttons are set here.
    if (ports_.view == nullptr) {
        return;
    }
    const JobRef selected = SelectedJob();
    if (!selected) {
        ports_.view->SetButtonsEnabled(false, false, false);
        return;
    }
    const std::string status = Value(*selected, kStatusKey);
    ports_.view->SetButtonsEnabled(!IsRunning(), status == kStatusPrinting,
                                   status != kStatusPrinting && status != kStatusCanceling);
}

bool KPrintAppDelegate::RemoveJobAtIndex(long index)
{
    std::vector<JobRef>& list = JobList();
    if (index < 0 || static_cast<std::size_t>(index) >= list.size()) {
        return false;
    }
    // A removal that cannot be kept is not made: the job stays listed (and its print file stays)
    // until it can be.
    if (!ports_.store->Remove(index)) {
        RetryLater();
        return false;
    }
    const bool named = list[index]->count(kPrnPathKey) != 0;
    const std::string path = Value(*list[index], kPrnPathKey);
    list.erase(list.begin() + index);
    if (ports_.view != nullptr) {
        ports_.view->RowRemoved(index);
    }
    if (!named) {
        return true;
    }
    for (const JobRef& job : list) {
        const auto found = job->find(kPrnPathKey);
        if (found != job->end() && found->second == path) {
            return true;
        }
    }
    DeleteJobFile(path);
    return true;
}

std::string KPrintAppDelegate::JobStatusWithBSErr(long long result, long long status, long long statusErr)
{
    switch (result) {
    case QXMosa::kSpoolOK:
        return kStatusDone;
    case QXMosa::kSpoolCancelled:
        return kStatusCanceled;
    case QXMosa::kSpoolNoChannel:
    case QXMosa::kSpoolWriteFailed:
        break;
    default:
        return kStatusInvalid;
    }
    if (status == -1 || statusErr == -1) {
        return std::string();
    }
    return status == 0 ? Lookup(kPrinterErrorKeys, statusErr) : Lookup(kPrinterStatusKeys, status);
}

bool KPrintAppDelegate::RunPrintThred(const JobRef& job)
{
    if (IsRunning() || !job) {
        return false;
    }
    SpoolerJob& record = *job;
    const SpoolerJob before = record;
    record[kStatusKey] = kStatusPrinting;
    record[kPrintDateKey] = FormatDate(ports_.clock->Now(), Localized("DATE_FORMAT"));
    StartSystemStandby();

    // What killed writers left in the job's folder goes as it is used again (its status file's
    // temporary files written by an earlier job; a hand-off's).
    const std::string prnPath = Value(record, kPrnPathKey);
    if (!prnPath.empty() && prnPath[0] == '/') {
        QXMosa::RemoveLeftoverTemps(QXMosa::PrintFileFolder(prnPath), false);
    }
    void* handle = nullptr;
    const int created =
        ports_.spooler->Create(&handle, Value(record, "DEVICE_URI"), Value(record, kPrnPathKey),
                               Value(record, "JOB_NAME"), StatusInfoPath(record));
    std::string failedKey;
    if (created != 0 || handle == nullptr) {
        if (handle != nullptr) {
            ports_.spooler->Delete(handle);
        }
        failedKey = created == 0 ? std::string() : JobStatusWithBSErr(created, -1, -1);
    } else if (!Keep(job, {kStatusKey, kPrintDateKey})) {
        // Kept before the first byte goes: a spooler that dies while sending never sends it again.
        // A start that cannot be kept is not made; the job waits and is started again later.
        ports_.spooler->Delete(handle);
        record = before;
        inExecution_ = false;
        const long index = IndexOf(job);
        if (ports_.view != nullptr && index >= 0) {
            ports_.view->RowChanged(index);
        }
        if (!waiting_) {
            waiting_ = job;
        }
        RetryLater();
        UpdateControls();
        return false;
    } else {
        printHandle_ = handle;
        running_ = job;
        // The thread gets the job's numbers now: it reads nothing the main thread writes.
        const int copies = ReadInt(record, kCopiesKey);
        const int layers = ReadInt(record, kLayersKey);
        const bool sync = ReadInt(record, "SYNC") != 0;
        if (ports_.threads->Start([this, handle, copies, layers, sync, job]() {
                PrintingThread(handle, copies, layers, sync, job);
            })) {
            UpdateControls();
            return true;
        }
        // No thread: nothing will ever hand the job back, so it ends here.
        ports_.spooler->Delete(handle);
        printHandle_ = nullptr;
        running_.reset();
    }
    record[kStatusKey] = failedKey.empty() ? kStatusUnknown : failedKey;
    inExecution_ = false;
    Keep(job, {kStatusKey, kPrintDateKey});
    UpdateControls();
    return false;
}

void KPrintAppDelegate::PrintingThread(void* handle, int copies, int layers, bool sync, const JobRef& job)
{
    long status = 0;
    long statusErr = 0;
    const int result = ports_.spooler->Print(handle, copies, layers, sync, &status, &statusErr);
    std::string key = JobStatusWithBSErr(result, status, statusErr);
    if (key.empty()) {
        key = kStatusUnknown;
    }
    ports_.loop->PostToMain([this, job, key]() {
        (*job)[kStatusKey] = key;
        PrintFinished(job);
    });
}

void KPrintAppDelegate::PrintFinished(const JobRef& job)
{
    ports_.spooler->Delete(printHandle_);
    printHandle_ = nullptr;
    running_.reset();
    const std::string status = Value(*job, kStatusKey);
    if (status == kStatusDone || status == kStatusCanceled) {
        RemoveJobAtIndex(IndexOf(job));
        for (const JobRef& next : JobList()) {
            if (Value(*next, kStatusKey) == kStatusPrepare) {
                RunPrintThred(next);
                return;
            }
        }
    } else {
        Keep(job, {kStatusKey});
    }
    UpdateControls();
    inExecution_ = false;
}

long KPrintAppDelegate::NumberOfRows()
{
    return static_cast<long>(JobList().size());
}

std::string KPrintAppDelegate::ObjectValue(const std::string& columnId, long row)
{
    std::vector<JobRef>& list = JobList();
    if (row < 0 || static_cast<std::size_t>(row) >= list.size()) {
        return std::string();
    }
    const std::string value = Value(*list[row], columnId.c_str());
    return columnId == kStatusKey ? Localized(value) : value;
}

void KPrintAppDelegate::ActPrint()
{
    const JobRef selected = SelectedJob();
    if (IsRunning() || !selected) {
        return;
    }
    RunPrintThred(selected);
    UpdateControls();
}

void KPrintAppDelegate::ActCancel()
{
    const JobRef selected = SelectedJob();
    // Cancel is enabled only for the running job's row.
    if (!IsRunning() || !selected || selected != running_) {
        return;
    }
    (*selected)[kStatusKey] = kStatusCanceling;
    ports_.spooler->Cancel(printHandle_);
    Keep(selected, {kStatusKey});
    UpdateControls();
}

void KPrintAppDelegate::ActRemove()
{
    const JobRef selected = SelectedJob();
    if (!selected) {
        return;
    }
    const std::string status = Value(*selected, kStatusKey);
    if (status == kStatusPrinting || status == kStatusCanceling) {
        return;
    }
    RemoveJobAtIndex(IndexOf(selected));
    UpdateControls();
}

void KPrintAppDelegate::StartSystemStandby()
{
    inExecution_ = true;
    ports_.power->Hold();
    ports_.loop->AddRepeatingTimer(kStandbyInterval, [this]() { return StopSystemStandbyInterval(); });
}

bool KPrintAppDelegate::StopSystemStandbyInterval()
{
    if (GetInExecution()) {
        ports_.power->Hold();
        return true;
    }
    ports_.power->Release();
    return false;
}

JobRef KPrintAppDelegate::SelectedJob()
{
    if (ports_.view == nullptr) {
        return JobRef();
    }
    const long row = ports_.view->SelectedRow();
    std::vector<JobRef>& list = JobList();
    return row < 0 || static_cast<std::size_t>(row) >= list.size() ? JobRef() : list[row];
}

long KPrintAppDelegate::IndexOf(const JobRef& job)
{
    std::vector<JobRef>& list = JobList();
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i] == job) {
            return static_cast<long>(i);
        }
    }
    return -1;
}

} // namespace KPrint
