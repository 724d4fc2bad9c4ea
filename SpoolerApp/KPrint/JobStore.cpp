// The saved list's records, their state and the journal that keeps them between folds.
#include "JobStore.h"

#include "PrinterSpooler.h"
#include "SafeFile.h"
#include "URLDecoder.h"
#include "URLEncoder.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KPrint {

const char* const kJournalSequenceKey = "JOB_LIST_JOURNAL";
const char* const kJournalNameKey = "JOB_LIST_JOURNAL_NAME";
const char* const kClaimsKey = "JOB_LIST_CLAIMS";

namespace {

// The journal folds when it has grown as large as the saved list, and at least this large.
const std::size_t kMinFoldBytes = 256u << 10;
// Positions and counts in records: plain decimal digits, no more than this many.
const std::size_t kMaxDigits = 18;
// Names tried for a saved list set aside: "<list>.damaged-<n>.plist", n from 1 up to this.
const int kMaxSetAside = 1000;

bool ParseNumber(const std::string& text, unsigned long long& value)
{
    if (text.empty() || text.size() > kMaxDigits ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    value = std::stoull(text);
    return true;
}

bool ParseIndex(const std::string& text, std::size_t size, std::size_t& index)
{
    unsigned long long value = 0;
    if (!ParseNumber(text, value) || value >= size) {
        return false;
    }
    index = static_cast<std::size_t>(value);
    return true;
}

// The key and value pairs of a record from field first on; false for a key without its value.
bool ReadPairs(const std::vector<std::string>& record, std::size_t first, SpoolerJob& values)
{
    if ((record.size() - first) % 2 != 0) {
        return false;
    }
    for (std::size_t i = first; i < record.size(); i += 2) {
        values[record[i]] = record[i + 1];
    }
    return true;
}

// What a text costs in the saved form at most (markup characters are written as entities).
std::size_t SavedBytes(const std::string& text)
{
    std::size_t bytes = text.size();
    for (char c : text) {
        if (c == '&' || c == '<' || c == '>' || c == '"' || c == '\'') {
            bytes += 5;
        }
    }
    return bytes;
}

// A key and its value in the saved form, with their markup.
std::size_t PairBytes(const std::string& key, const std::string& value)
{
    return SavedBytes(key) + SavedBytes(value) + kPairBytes;
}

std::size_t JobBytes(const SpoolerJob& job)
{
    std::size_t bytes = kJobEntryBytes;
    for (const auto& item : job) {
        bytes += PairBytes(item.first, item.second);
    }
    return bytes;
}

void AddPairs(std::vector<std::string>& record, const SpoolerJob& values)
{
    for (const auto& item : values) {
        record.push_back(item.first);
        record.push_back(item.second);
    }
}

// One journal line: the change's number and its fields, each percent-encoded, blanks between.
std::string EncodeRecord(unsigned long long sequence, const std::vector<std::string>& record)
{
    std::string line = std::to_string(sequence);
    for (const std::string& field : record) {
        line += ' ';
        line += URLEncoder::encode(field);
    }
    line += '\n';
    return line;
}

bool DecodeRecord(const std::string& line, unsigned long long& sequence, std::vector<std::string>& record)
{
    record.clear();
    std::size_t start = 0;
    bool first = true;
    for (;;) {
        const std::size_t blank = line.find(' ', start);
        const std::string field =
            line.substr(start, blank == std::string::npos ? std::string::npos : blank - start);
        if (first) {
            if (!ParseNumber(field, sequence)) {
                return false;
            }
            first = false;
        } else {
            // Fields are written encoded byte by byte: anything else is damage.
            if (field.size() % 3 != 0) {
                return false;
            }
            for (std::size_t i = 0; i < field.size(); i += 3) {
                if (field[i] != '%' || !std::isxdigit(static_cast<unsigned char>(field[i + 1])) ||
                    !std::isxdigit(static_cast<unsigned char>(field[i + 2]))) {
                    return false;
                }
            }
            record.push_back(URLDecoder::decode(field));
        }
        if (blank == std::string::npos) {
            return !record.empty();
        }
        start = blank + 1;
    }
}

// The file name of a path.
std::string BaseName(const std::string& path)
{
    return path.substr(path.rfind('/') + 1);
}

// True when a claimed file is no longer there (removed once taken in, or never made).
bool ClaimedFileGone(const std::string& claimed)
{
    struct stat info;
    return lstat(claimed.c_str(), &info) != 0 && errno == ENOENT;
}

// A journal opened for appending without blocking or following a link (a named pipe at the path
// cannot hang the spooler): a regular file only, its folder synced; -1 otherwise.
int OpenJournalFile(const std::string& path)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    struct stat info;
    if (fd >= 0 && (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || fcntl(fd, F_SETFL, O_APPEND) != 0 ||
                    !QXMosa::SafeFile::SyncFolder(path))) {
        close(fd);
        fd = -1;
    }
    return fd;
}

// A claim taken in, as the saved list names it among the claims: "taken:" + the positions of its
// jobs (ranges "a-b" and single ones, comma-separated, ascending) + " " + the job file's name. An
// untaken claim's value is the name alone (an absolute path), so a spooler that knows no taken ones
// passes these over.
const char* const kTakenPrefix = "taken:";

std::string TakenClaimText(const UnfinishedIntake& intake)
{
    std::string ranges;
    for (std::size_t i = 0; i < intake.jobs.size();) {
        std::size_t j = i;
        while (j + 1 < intake.jobs.size() && intake.jobs[j + 1] == intake.jobs[j] + 1) {
            ++j;
        }
        ranges += (ranges.empty() ? "" : ",") + std::to_string(intake.jobs[i]) +
                  (j > i ? "-" + std::to_string(intake.jobs[j]) : "");
        i = j + 1;
    }
    return kTakenPrefix + ranges + " " + intake.original;
}

// The positions and name of a taken claim's text; false for any other text, and for positions that
// are not ascending or would name more jobs than a take makes.
bool ReadTakenClaim(const std::string& text, std::vector<long>& positions, std::string& original)
{
    const std::size_t prefix = std::strlen(kTakenPrefix);
    const std::size_t blank = text.find(' ');
    if (text.compare(0, prefix, kTakenPrefix) != 0 || blank == std::string::npos) {
        return false;
    }
    original = text.substr(blank + 1);
    positions.clear();
    const std::string ranges = text.substr(prefix, blank - prefix);
    for (std::size_t at = 0; at < ranges.size();) {
        const std::size_t comma = std::min(ranges.find(',', at), ranges.size());
        const std::string range = ranges.substr(at, comma - at);
        const std::size_t dash = range.find('-');
        unsigned long long first = 0, last = 0;
        if (!ParseNumber(range.substr(0, dash), first) ||
            !ParseNumber(dash == std::string::npos ? range : range.substr(dash + 1), last) || last < first ||
            (!positions.empty() && first <= static_cast<unsigned long long>(positions.back())) ||
            last - first >= static_cast<unsigned long long>(QXMosa::kMaxJobCopies) - positions.size()) {
            return false;
        }
        for (unsigned long long p = first; p <= last; ++p) {
            positions.push_back(static_cast<long>(p));
        }
        at = comma + 1;
        if (comma + 1 == ranges.size()) {
            return false; // a trailing comma
        }
    }
    return true;
}

} // namespace

void SavedListState::Reset(std::vector<SpoolerJob> list)
{
    jobs = std::move(list);
    takeOf_.assign(jobs.size(), -1);
    bytes_ = 0;
    for (const SpoolerJob& job : jobs) {
        bytes_ += JobBytes(job);
    }
    last_ = LastChange();
}

bool SavedListState::Apply(const std::vector<std::string>& record)
{
    // The list may have been replaced as a whole; its jobs then came from no take.
    if (takeOf_.size() != jobs.size()) {
        Reset(std::move(jobs));
    }
    last_ = LastChange();
    if (record.empty()) {
        return false;
    }
    const std::string& op = record[0];
    LastChange change;
    change.op = op;
    change.takes = takes_;
    change.bytes = bytes_;
    if (op == "claim" || op == "settle") {
        if (op == "claim" ? record.size() != 3 || !IsClaimedName(record[1], record[2]) : record.size() != 2) {
            return false;
        }
        change.claimed = record[1];
        const auto found = claims_.find(record[1]);
        change.hadClaim = found != claims_.end();
        if (change.hadClaim) {
            change.claim = found->second;
        }
        if (op == "claim") {
            // A name claimed already is another intake's: never taken over.
            if (change.hadClaim || claims_.size() >= kMaxSavedListKeys) {
                return false;
            }
            claims_[record[1]] = Claim{record[2], -1};
        } else {
            // A claim whose own record was never kept settles all the same.
            claims_.erase(record[1]);
        }
        last_ = std::move(change);
        return true;
    }
    if (op == "take") {
        unsigned long long count = 0;
        SpoolerJob job;
        const auto claim = record.size() >= 3 ? claims_.find(record[1]) : claims_.end();
        if (claim == claims_.end() || claim->second.take >= 0 || !ParseNumber(record[2], count) ||
            count > static_cast<unsigned long long>(QXMosa::kMaxJobCopies) || !ReadPairs(record, 3, job)) {
            return false;
        }
        if (!Fits(job, count)) {
            return false;
        }
        claim->second.take = ++takes_;
        bytes_ += static_cast<std::size_t>(count) * JobBytes(job);
        jobs.insert(jobs.end(), static_cast<std::size_t>(count), job);
        takeOf_.insert(takeOf_.end(), static_cast<std::size_t>(count), takes_);
        for (unsigned long long i = 0; replaying_ && i < count; ++i) {
            // A new last position holds the sums of the positions its lowest bit spans.
            const std::size_t p = tree_.size();
            std::size_t sum = 1;
            for (std::size_t q = p - 1; q > p - (p & (~p + 1)); q -= q & (~q + 1)) {
                sum += tree_[q];
            }
            tree_.push_back(sum);
            alive_.push_back(1);
            ++live_;
        }
        change.claimed = record[1];
        change.count = static_cast<std::size_t>(count);
        last_ = std::move(change);
        return true;
    }
    std::size_t index = 0;
    if (op == "set") {
        SpoolerJob values;
        if (record.size() < 2 || !ParseIndex(record[1], Size(), index) || !ReadPairs(record, 2, values)) {
            return false;
        }
        index = Slot(index);
        change.index = index;
        for (const auto& item : values) {
            const auto found = jobs[index].find(item.first);
            if (found == jobs[index].end()) {
                bytes_ += PairBytes(item.first, item.second);
                jobs[index].insert(item);
                change.missing.push_back(item.first);
            } else {
                bytes_ += PairBytes(item.first, item.second);
                bytes_ -= PairBytes(found->first, found->second);
                change.job.insert(*found);
                found->second = item.second;
            }
        }
        last_ = std::move(change);
        return true;
    }
    if (op == "remove") {
        if (record.size() != 2 || !ParseIndex(record[1], Size(), index)) {
            return false;
        }
        index = Slot(index);
        bytes_ -= JobBytes(jobs[index]);
        if (replaying_) {
            // A gap: its job's memory goes now, its position at the end.
            jobs[index] = SpoolerJob();
            alive_[index] = 0;
            --live_;
            for (std::size_t p = index + 1; p < tree_.size(); p += p & (~p + 1)) {
                --tree_[p];
            }
            return true;
        }
        change.index = index;
        change.job = std::move(jobs[index]);
        change.takeOf = takeOf_[index];
        jobs.erase(jobs.begin() + static_cast<long>(index));
        takeOf_.erase(takeOf_.begin() + static_cast<long>(index));
        last_ = std::move(change);
        return true;
    }
    return false;
}

bool SavedListState::Fits(const SpoolerJob& job, unsigned long long count) const
{
    if (count > static_cast<unsigned long long>(QXMosa::kMaxJobCopies) || job.size() >= kMaxSavedListKeys ||
        count > kMaxSavedListJobs - std::min(Size(), kMaxSavedListJobs)) {
        return false;
    }
    const std::size_t added = static_cast<std::size_t>(count) * JobBytes(job);
    return added <= kMaxListBytes && bytes_ <= kMaxListBytes - added;
}

void SavedListState::Undo()
{
    LastChange change = std::move(last_);
    last_ = LastChange();
    if (change.op == "claim" || change.op == "settle") {
        if (change.hadClaim) {
            claims_[change.claimed] = change.claim;
        } else {
            claims_.erase(change.claimed);
        }
    } else if (change.op == "take") {
        jobs.resize(jobs.size() - change.count);
        takeOf_.resize(takeOf_.size() - change.count);
        claims_[change.claimed].take = -1;
    } else if (change.op == "set") {
        SpoolerJob& job = jobs[change.index];
        for (const std::string& key : change.missing) {
            job.erase(key);
        }
        for (const auto& item : change.job) {
            job[item.first] = item.second;
        }
    } else if (change.op == "remove") {
        jobs.insert(jobs.begin() + static_cast<long>(change.index), std::move(change.job));
        takeOf_.insert(takeOf_.begin() + static_cast<long>(change.index), change.takeOf);
    } else {
        return;
    }
    takes_ = change.takes;
    bytes_ = change.bytes;
}

void SavedListState::BeginReplay()
{
    if (takeOf_.size() != jobs.size()) {
        Reset(std::move(jobs));
    }
    replaying_ = true;
    live_ = jobs.size();
    alive_.assign(jobs.size(), 1);
    tree_.assign(jobs.size() + 1, 0);
    for (std::size_t p = 1; p < tree_.size(); ++p) {
        tree_[p] += 1;
        const std::size_t parent = p + (p & (~p + 1));
        if (parent < tree_.size()) {
            tree_[parent] += tree_[p];
        }
    }
}

void SavedListState::EndReplay()
{
    if (!replaying_) {
        return;
    }
    std::size_t kept = 0;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        if (alive_[i]) {
            if (kept != i) {
                jobs[kept] = std::move(jobs[i]);
                takeOf_[kept] = takeOf_[i];
            }
            ++kept;
        }
    }
    jobs.resize(kept);
    takeOf_.resize(kept);
    replaying_ = false;
    alive_.clear();
    tree_.clear();
    live_ = 0;
    last_ = LastChange();
}

std::size_t SavedListState::Slot(std::size_t index) const
{
    if (!replaying_) {
        return index;
    }
    // The smallest position whose prefix of live jobs holds index + 1 of them.
    std::size_t position = 0, left = index + 1, step = 1;
    while (step * 2 < tree_.size()) {
        step *= 2;
    }
    for (; step > 0; step /= 2) {
        if (position + step < tree_.size() && tree_[position + step] < left) {
            position += step;
            left -= tree_[position];
        }
    }
    return position; // the 1-based position + 1, as a 0-based one
}

std::vector<UnfinishedIntake> SavedListState::Unfinished() const
{
    std::vector<UnfinishedIntake> intakes;
    for (const auto& item : claims_) {
        UnfinishedIntake intake;
        intake.claimed = item.first;
        intake.original = item.second.original;
        intake.taken = item.second.take >= 0;
        for (std::size_t i = 0; intake.taken && i < takeOf_.size() && i < jobs.size(); ++i) {
            if (takeOf_[i] == item.second.take) {
                intake.jobs.push_back(static_cast<long>(i));
            }
        }
        intakes.push_back(std::move(intake));
    }
    return intakes;
}

void SavedListState::DropTakenClaims(const std::function<bool(const std::string& claimed)>& gone)
{
    for (auto it = claims_.begin(); it != claims_.end();) {
        it = it->second.take >= 0 && gone(it->first) ? claims_.erase(it) : std::next(it);
    }
    last_ = LastChange();
}

std::vector<UnfinishedIntake> SavedListState::TakenClaims() const
{
    std::vector<UnfinishedIntake> taken;
    for (const UnfinishedIntake& intake : Unfinished()) {
        if (intake.taken) {
            taken.push_back(intake);
        }
    }
    return taken;
}

bool SavedListState::AddTaken(const std::string& claimed, const std::string& original,
                              const std::vector<long>& positions)
{
    if (takeOf_.size() != jobs.size()) {
        Reset(std::move(jobs));
    }
    if (!IsClaimedName(claimed, original) || claims_.count(claimed) != 0 ||
        claims_.size() >= kMaxSavedListKeys) {
        return false;
    }
    for (long position : positions) {
        if (position < 0 || static_cast<std::size_t>(position) >= jobs.size() || takeOf_[position] >= 0) {
            return false;
        }
    }
    claims_[claimed] = Claim{original, ++takes_};
    for (long position : positions) {
        takeOf_[position] = takes_;
    }
    last_ = LastChange();
    return true;
}

std::vector<std::vector<std::string>> SavedListState::UntakenClaims() const
{
    std::vector<std::vector<std::string>> records;
    for (const auto& item : claims_) {
        if (item.second.take < 0) {
            records.push_back({"claim", item.first, item.second.original});
        }
    }
    return records;
}

bool RecordingJobStore::Change(const std::vector<std::string>& record)
{
    BeforeChange();
    if (!state_.Apply(record)) {
        return false;
    }
    if (!Keep(record)) {
        // Not kept, not made: the saved list and the running one stay the same.
        state_.Undo();
        return false;
    }
    return true;
}

bool RecordingJobStore::Claim(const std::string& claimed, const std::string& original)
{
    return Change({"claim", claimed, original});
}

bool RecordingJobStore::Fits(const SpoolerJob& job, long long count)
{
    BeforeChange();
    if (state_.Fits(job, static_cast<unsigned long long>(count < 0 ? 0 : count))) {
        return true;
    }
    Full();
    return false;
}

bool RecordingJobStore::Take(const std::string& claimed, const SpoolerJob& job, long long count)
{
    if (!Fits(job, count)) {
        return false;
    }
    std::vector<std::string> record = {"take", claimed, std::to_string(count < 0 ? 0 : count)};
    AddPairs(record, job);
    return Change(record);
}

bool RecordingJobStore::Settle(const std::string& claimed)
{
    return Change({"settle", claimed});
}

bool RecordingJobStore::Set(long index, const SpoolerJob& values)
{
    std::vector<std::string> record = {"set", std::to_string(index)};
    AddPairs(record, values);
    return index >= 0 && Change(record);
}

bool RecordingJobStore::Remove(long index)
{
    return index >= 0 && Change({"remove", std::to_string(index)});
}

DefaultsJobStore::DefaultsJobStore(const std::string& domain) : defaults_(domain)
{
    const std::string& path = defaults_.Path();
    const std::string suffix = ".plist";
    if (path.size() > suffix.size()) {
        const std::string base = path.substr(0, path.size() - suffix.size());
        journalPath_ = base + ".journal";
        sparePath_ = base + ".spare.journal";
        lockPath_ = base + ".lock";
    }
    inUse_ = journalPath_;
}

DefaultsJobStore::~DefaultsJobStore()
{
    CloseJournal();
    if (lock_ >= 0) {
        close(lock_);
    }
}

DefaultsJobStore::LockResult DefaultsJobStore::Lock()
{
    if (lock_ >= 0) {
        return LockResult::kLocked;
    }
    if (lockPath_.empty() || !defaults_.MakeFolder()) {
        return LockResult::kLocked; // no list to share
    }
    // Only a regular file locks: a folder, a link or a named pipe at the path would let two
    // spoolers keep one list.
    const int fd = open(lockPath_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0600);
    struct stat info;
    if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        lockError_ = fd < 0 ? std::strerror(errno) : "not a regular file";
        if (fd >= 0) {
            close(fd);
        }
        return LockResult::kUnusable;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool held = errno == EWOULDBLOCK;
        close(fd);
        // A file system without locks: the spooler goes on without one.
        return held ? LockResult::kTaken : LockResult::kLocked;
    }
    lock_ = fd;
    RemoveLeftovers();
    return LockResult::kLocked;
}

void DefaultsJobStore::RemoveLeftovers()
{
    // A write of the list cut short (the spooler killed while it folded) leaves its temporary file
    // beside the list: "." + the list's name + "." + ten letters or digits + ".tmp". Only regular
    // files of exactly that form go.
    const std::string& path = defaults_.Path();
    const std::string folder = path.substr(0, path.rfind('/') + 1);
    const std::string start = "." + BaseName(path) + ".", end = ".tmp";
    const std::size_t length = start.size() + 10 + end.size();
    DIR* entries = folder.empty() ? nullptr : opendir(folder.c_str());
    if (entries == nullptr) {
        return;
    }
    while (const dirent* entry = readdir(entries)) {
        const std::string name = entry->d_name;
        struct stat info;
        if (name.size() == length && name.compare(0, start.size(), start) == 0 &&
            name.compare(length - end.size(), end.size(), end) == 0 &&
            name.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz", start.size()) ==
                length - end.size() &&
            fstatat(dirfd(entries), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode)) {
            unlinkat(dirfd(entries), name.c_str(), 0);
        }
    }
    closedir(entries);
}

std::vector<SpoolerJob> DefaultsJobStore::Load()
{
    loaded_ = true;
    stale_ = false;
    CloseJournal();
    const std::string aside = setAside_;
    const std::size_t whole = ReadFiles(true);
    if (unreadable_ || setAside_ != aside) {
        // Unreadable, nothing is written; set aside, the new list and its journal are written.
        return state_.jobs;
    }
    // The journal read (or the first, when none was) is the one the saved list goes on with.
    named_ = inUse_;
    // Later changes follow the last whole record: a torn or stale end is cut off.
    journalBytes_ = 0;
    struct stat journal;
    if (!inUse_.empty() && lstat(inUse_.c_str(), &journal) == 0) {
        if (OpenJournal() && ftruncate(journal_, static_cast<off_t>(whole)) == 0) {
            journalBytes_ = whole;
        } else {
            stale_ = true;
        }
    }
    return state_.jobs;
}

std::vector<SpoolerJob> DefaultsJobStore::Read(const std::string& domain)
{
    DefaultsJobStore store(domain);
    store.quiet_ = true;
    store.ReadFiles(false);
    return store.state_.jobs;
}

std::size_t DefaultsJobStore::ReadFiles(bool recover)
{
    struct stat info;
    const bool exists = !defaults_.Path().empty() && lstat(defaults_.Path().c_str(), &info) == 0;
    SavedList saved;
    const bool read = exists && ReadSavedList(defaults_.Path(), kMaxListReadBytes, saved);
    state_ = SavedListState();
    inUse_ = journalPath_;
    named_.clear();
    sequence_ = 0;
    unreadable_ = exists && !read;
    if (unreadable_ && recover && SetAside()) {
        unreadable_ = false;
        return 0;
    }
    if (unreadable_) {
        // Whatever it holds stays: nothing is written over it while it cannot be read.
        Say("cannot read the saved job list " + defaults_.Path() + "; no job is taken until it can be read");
        return 0;
    }
    // The journal continues the list folded with its number; without a saved list yet it continues
    // the empty one. A list from elsewhere (no number) owns no journal.
    unsigned long long folded = 0;
    bool continued = !exists;
    std::string name;
    if (read) {
        const QXMosa::PlistValue* number = saved.others.Find(kJournalSequenceKey);
        continued = number != nullptr && number->type == QXMosa::PlistValue::kString &&
                    ParseNumber(number->text, folded);
        const QXMosa::PlistValue* journal = saved.others.Find(kJournalNameKey);
        if (journal != nullptr && journal->type == QXMosa::PlistValue::kString) {
            name = journal->text;
        }
    }
    // Claims under way when the list was written go on: the journal may take them in.
    std::vector<std::pair<std::string, std::string>> claims;
    const QXMosa::PlistValue* savedClaims = saved.others.Find(kClaimsKey);
    if (savedClaims != nullptr && savedClaims->type == QXMosa::PlistValue::kDict) {
        for (std::size_t i = 0; i < savedClaims->keys.size() && i < savedClaims->items.size(); ++i) {
            if (savedClaims->items[i].type == QXMosa::PlistValue::kString) {
                claims.emplace_back(savedClaims->keys[i], savedClaims->items[i].text);
            }
        }
    }
    for (const char* key : {kJournalSequenceKey, kJournalNameKey, kClaimsKey}) {
        saved.others.Remove(key);
    }
    others_ = std::move(saved.others);
    state_.Reset(std::move(saved.jobs));
    for (const auto& claim : claims) {
        std::vector<long> positions;
        std::string original;
        if (ReadTakenClaim(claim.second, positions, original)) {
            state_.AddTaken(claim.first, original, positions);
        } else {
            state_.Apply({"claim", claim.first, claim.second});
        }
    }
    sequence_ = folded;
    if (!continued) {
        return 0;
    }
    // Changes go to one journal at a time, started afresh at each fold, and the list names it (a
    // file name, never a path). A list without a name (or an unknown one) is continued by the one
    // whose first record follows the folded one.
    std::vector<std::string> candidates = {journalPath_, sparePath_};
    for (const std::string& path : {journalPath_, sparePath_}) {
        if (!name.empty() && !path.empty() && name == BaseName(path)) {
            candidates = {path};
            named_ = path;
            inUse_ = path;
        }
    }
    std::size_t whole = 0;
    state_.BeginReplay();
    for (const std::string& path : candidates) {
        whole = Replay(path, folded);
        if (whole > 0) {
            inUse_ = path;
            break;
        }
    }
    state_.EndReplay();
    return whole;
}

std::size_t DefaultsJobStore::Replay(const std::string& path, unsigned long long folded)
{
    std::string text;
    if (path.empty() || !ReadFileStart(path, kMaxListReadBytes + 1, text) || text.empty()) {
        return 0;
    }
    std::size_t start = 0, whole = 0;
    unsigned long long next = folded + 1;
    std::vector<std::string> record;
    while (start < text.size() && start < kMaxListReadBytes) {
        const std::size_t end = text.find('\n', start);
        unsigned long long sequence = 0;
        if (end == std::string::npos || !DecodeRecord(text.substr(start, end - start), sequence, record)) {
            break;
        }
        // Records the list holds already (a journal not emptied after its fold) are passed over.
        if (whole == 0 && sequence <= folded) {
            start = end + 1;
            continue;
        }
        if (sequence != next) {
            break;
        }
        // The first record that does not fit the list ends what is read.
        if (!state_.Apply(record)) {
            break;
        }
        sequence_ = sequence;
        ++next;
        start = end + 1;
        whole = start;
    }
    if (whole == 0) {
        // Records folded already (a journal not emptied after its fold) are no loss.
        const std::size_t end = text.find('\n');
        unsigned long long first = 0;
        if (end == std::string::npos || !DecodeRecord(text.substr(0, end), first, record) || first > folded) {
            Say("the journal " + path + " does not continue the saved job list; it is ignored");
        }
        return 0;
    }
    if (whole < text.size()) {
        Say("the end of the journal " + path + " is damaged or does not fit the list; it is cut off after " +
            std::to_string(whole) + " bytes");
    }
    return whole;
}

bool DefaultsJobStore::SetAside()
{
    const std::string& path = defaults_.Path();
    const std::string suffix = ".plist";
    if (path.size() <= suffix.size()) {
        return false;
    }
    const std::string base = path.substr(0, path.size() - suffix.size());
    // The claims the journals leave open: a job file claimed and not taken in yet is still taken
    // in. Their records come from the journal written last (its first number is the higher), and
    // no number of theirs is given again.
    std::map<std::string, std::string> open;
    unsigned long long newest = 0, last = 0;
    for (const std::string& journal : {journalPath_, sparePath_}) {
        std::string text;
        if (journal.empty() || !ReadFileStart(journal, kMaxListReadBytes, text)) {
            continue;
        }
        std::map<std::string, std::string> claims;
        unsigned long long first = 0, sequence = 0;
        std::vector<std::string> record;
        for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
             start = end + 1) {
            if (!DecodeRecord(text.substr(start, end - start), sequence, record)) {
                break;
            }
            first = first == 0 ? sequence : first;
            last = std::max(last, sequence);
            if (record[0] == "claim" && record.size() == 3) {
                claims[record[1]] = record[2];
            } else if ((record[0] == "take" || record[0] == "settle") && record.size() >= 2) {
                claims.erase(record[1]); // taken in: its jobs are in the list set aside
            }
        }
        if (first > newest) {
            newest = first;
            open = std::move(claims);
        }
    }
    // A new name beside the list, never one that is there.
    std::string aside;
    int error = EEXIST;
    for (int n = 1; n <= kMaxSetAside && error == EEXIST; ++n) {
        aside = base + ".damaged-" + std::to_string(n) + suffix;
        error = RenameNoReplace(path, aside) ? 0 : errno;
    }
    if (error != 0) {
        Say("cannot move the saved job list " + path + " aside (" + std::strerror(error) + ")");
        return false;
    }
    setAside_ = aside;
    unreadable_ = false;
    const std::string asideBase = aside.substr(0, aside.size() - suffix.size());
    RenameNoReplace(journalPath_, asideBase + ".journal");
    RenameNoReplace(sparePath_, asideBase + ".spare.journal");
    Say("the saved job list " + path + " could not be read; it was moved to " + aside +
        " and a new list was started; the print files of its jobs were left where they are");
    others_ = QXMosa::PlistValue::Dict();
    state_ = SavedListState();
    state_.Reset({});
    sequence_ = last;
    named_.clear();
    for (const auto& claim : open) {
        state_.Apply({"claim", claim.first, claim.second});
    }
    if (!Fold()) {
        stale_ = true;
        Say("cannot keep the job list in " + path + " (" + foldError_ +
            "); jobs are refused and none starts until it can be kept");
    }
    return true;
}

void DefaultsJobStore::Say(const std::string& what)
{
    if (!quiet_ && said_.insert(what).second) {
        std::fprintf(stderr, "Loomwright Spooler: %s\n", what.c_str());
    }
}

bool DefaultsJobStore::Save(const std::vector<SpoolerJob>& jobs)
{
    if (!loaded_) {
        Load();
    }
    if (unreadable_) {
        return false;
    }
    state_.Reset(jobs);
    if (Fold()) {
        return true;
    }
    Say("cannot keep the job list in " + defaults_.Path() + " (" + foldError_ + ")");
    return false;
}

void DefaultsJobStore::Full()
{
    Say("the job list is full (a list of more jobs would pass what it may cost to write out); jobs are "
        "refused until some leave it");
}

void DefaultsJobStore::BeforeChange()
{
    // Changes apply to what was saved.
    if (!loaded_) {
        Load();
    }
}

bool DefaultsJobStore::Keep(const std::vector<std::string>& record)
{
    if (unreadable_) {
        return false;
    }
    // After a change that could not be kept only the whole list brings the saved one up to date.
    if (!stale_ && Append(record)) {
        // A fold writes the whole list: once the journal is as large, its cost is spread over as
        // many bytes of changes. Claims under way go along with it. One that fails leaves the
        // journal going on.
        if (journalBytes_ >= std::max(kMinFoldBytes, state_.Bytes())) {
            Fold();
        }
        return true;
    }
    stale_ = true;
    if (Fold()) {
        return true;
    }
    Say("cannot keep the job list in " + defaults_.Path() + " (" + foldError_ +
        "); jobs are refused and none starts until it can be kept");
    return false;
}

bool DefaultsJobStore::Append(const std::vector<std::string>& record)
{
    if (!OpenJournal()) {
        return false;
    }
    const std::string line = EncodeRecord(sequence_ + 1, record);
    // What the spooler writes it can always read back: a journal is never longer than the read
    // bound (the change is kept by a fold instead).
    if (journalBytes_ + line.size() > kMaxListReadBytes) {
        return false;
    }
    const bool whole = QXMosa::SafeFile::WriteAll(journal_, line.data(), line.size());
    if (whole && fdatasync(journal_) == 0) {
        ++sequence_;
        journalBytes_ += line.size();
        return true;
    }
    const int error = errno;
    Say("cannot write the journal " + inUse_ + " (" + std::strerror(error) + ")");
    // A part of a record would hide every later one.
    if (ftruncate(journal_, static_cast<off_t>(journalBytes_)) == 0) {
        return false;
    }
    CloseJournal();
    if (whole) {
        // Only its sync failed and it cannot be taken out: it is read back as it stands, so it
        // counts as kept, and its number is never given to another change.
        ++sequence_;
        journalBytes_ += line.size();
        return true;
    }
    // A torn end, cut off when read: the next change folds (and starts a journal afresh).
    return false;
}

bool DefaultsJobStore::WriteList(const std::string& path)
{
    // After the jobs: the folded number, the journal that continues the list, and the claims under
    // way (their job files are not in the list yet).
    QXMosa::PlistValue tail = QXMosa::PlistValue::Dict();
    QXMosa::PlistValue text;
    text.text = std::to_string(sequence_);
    tail.Set(kJournalSequenceKey, text);
    if (!path.empty()) {
        text.text = BaseName(path);
        tail.Set(kJournalNameKey, text);
    }
    QXMosa::PlistValue claims = QXMosa::PlistValue::Dict();
    for (const std::vector<std::string>& claim : state_.UntakenClaims()) {
        text.text = claim[2];
        claims.Set(claim[1], text);
    }
    // Claims taken in whose claimed file is still there: a start removes the file and starts their
    // jobs as they would have started.
    for (const UnfinishedIntake& taken : state_.TakenClaims()) {
        if (!ClaimedFileGone(taken.claimed)) {
            text.text = TakenClaimText(taken);
            claims.Set(taken.claimed, text);
        }
    }
    if (!claims.keys.empty()) {
        tail.Set(kClaimsKey, std::move(claims));
    }
    const auto write = [this, &tail](const QXMosa::ByteSink& sink) {
        return WriteSavedList(others_, state_.jobs, tail, sink);
    };
    struct stat before;
    const bool existed = lstat(defaults_.Path().c_str(), &before) == 0;
    if (!defaults_.ReplaceWith(write)) {
        foldError_ = std::strerror(errno);
        // A list renamed into place whose folder could not be synced is the list read back: it
        // counts as written.
        struct stat after;
        return lstat(defaults_.Path().c_str(), &after) == 0 && S_ISREG(after.st_mode) &&
               (!existed || after.st_ino != before.st_ino || after.st_dev != before.st_dev);
    }
    return true;
}

int DefaultsJobStore::EmptyJournal(const std::string& path)
{
    if (path.empty() || !defaults_.MakeFolder()) {
        return -1;
    }
    const int fd = OpenJournalFile(path);
    if (fd >= 0 && ftruncate(fd, 0) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

bool DefaultsJobStore::Fold()
{
    if (unreadable_) {
        return false;
    }
    // A journal starts again: the first one, else the spare. The list names it. A journal other
    // than the one the saved list names holds nothing the list needs, so it is emptied before the
    // list names it; the named one only after the list no longer needs it. One that cannot be
    // emptied holds only changes the list holds (no number above the list's), which a read passes
    // over.
    bool written = false;
    int fd = -1;
    for (const std::string& path : {journalPath_, sparePath_}) {
        if (path.empty()) {
            continue;
        }
        if (path != named_) {
            fd = EmptyJournal(path);
            if (fd < 0) {
                continue;
            }
            if (!WriteList(path)) {
                // A list written already holds the change: it goes on without a journal.
                close(fd);
                fd = -1;
                if (!written) {
                    return false;
                }
                break;
            }
        } else {
            if (!WriteList(path)) {
                return false;
            }
            written = true;
            if (checkpoint_) {
                checkpoint_("folded");
            }
            fd = EmptyJournal(path);
            if (fd < 0) {
                continue;
            }
        }
        CloseJournal();
        journal_ = fd;
        inUse_ = path;
        if (checkpoint_ && path == sparePath_ && named_ != sparePath_) {
            checkpoint_("spare");
        }
        named_ = path;
        break;
    }
    if (fd < 0) {
        // Neither journal can be used: the list alone, written whole at every change.
        if (!written && !WriteList(named_)) {
            return false;
        }
        CloseJournal();
        stale_ = true;
        state_.DropTakenClaims(ClaimedFileGone);
        Say("neither " + journalPath_ + " nor " + sparePath_ +
            " can be written; every change rewrites the whole job list");
        return true;
    }
    stale_ = false;
    state_.DropTakenClaims(ClaimedFileGone);
    if (inUse_ != journalPath_) {
        Say("the journal " + journalPath_ + " cannot be used; changes go to " + sparePath_);
    }
    journalBytes_ = 0;
    return true;
}

bool DefaultsJobStore::OpenJournal()
{
    if (journal_ >= 0) {
        return true;
    }
    if (inUse_.empty() || !defaults_.MakeFolder()) {
        return false;
    }
    journal_ = OpenJournalFile(inUse_);
    return journal_ >= 0;
}

void DefaultsJobStore::CloseJournal()
{
    if (journal_ >= 0) {
        close(journal_);
        journal_ = -1;
    }
}

} // namespace KPrint
