// The saved job list: the list in the spooler's user defaults ("JOB_LIST_KEY") and a journal beside
// it ("<domain>.journal") that keeps every change since, appended and synced as it happens, so a
// change costs the same however long the list is. The journal folds into the user defaults once it
// has grown as large as the list's text, and at a clean end. It also keeps the intake's claims: a job file
// claimed by a spooler that died is taken in at the next start, and never twice.
#pragma once

#include "JobFiles.h"
#include "SpoolerPorts.h"

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace KPrint {

// The user-defaults key that holds the number of the last change folded into the saved list.
extern const char* const kJournalSequenceKey;
// The user-defaults key that names the journal continuing the saved list (its file name).
extern const char* const kJournalNameKey;
// The user-defaults key that holds the claims under way when the list was written: a dictionary
// from the claimed name to the job file's name before the claim.
extern const char* const kClaimsKey;

// The list as its changes leave it, by the same rules for a running store and for a journal read
// back. A change is a record of texts:
//   "claim" claimed original      a job file is about to be claimed under the name claimed
//   "take" claimed count key value ...   count copies of the job join the end of the list
//   "settle" claimed              the claimed file is gone
//   "set" index key value ...     keys set on the job at index
//   "remove" index                the job at index leaves the list
class SavedListState
{
public:
    // A new list; claims under way stay.
    void Reset(std::vector<SpoolerJob> list);
    // Applies one record; false, with nothing changed, for a record that does not fit: a take that
    // Fits refuses, a claim of a name already claimed (never taken over) or past the claims' bound.
    bool Apply(const std::vector<std::string>& record);
    // Whether count copies of job fit the list: within the bounds of its cost, of its jobs and of a
    // job's keys (room left for a start date), so that what is written can be read back.
    bool Fits(const SpoolerJob& job, unsigned long long count) const;
    // Takes back the record applied last.
    void Undo();
    std::vector<UnfinishedIntake> Unfinished() const;
    // The claims not taken in yet, as their "claim" records.
    std::vector<std::vector<std::string>> UntakenClaims() const;
    // The claims taken in and not settled, with the list positions of their jobs.
    std::vector<UnfinishedIntake> TakenClaims() const;
    // A claim taken in whose jobs are at the positions (a list written whole names it so); false,
    // with nothing changed, for one that does not fit (as a claim record) or a position past the list.
    bool AddTaken(const std::string& claimed, const std::string& original, const std::vector<long>& jobs);
    // Forgets the claims taken in whose claimed file is gone: once the list holding their jobs is
    // written whole, nothing of them is left to recover (their jobs have started as they came). One
    // whose file is still there stays, to be finished at a start.
    void DropTakenClaims(const std::function<bool(const std::string& claimed)>& gone);
    // What writing the list out costs at most, in bytes of its saved form.
    std::size_t Bytes() const { return bytes_; }
    // While a journal is read back, removed jobs stay behind as gaps found through a tree of the
    // live ones, so each change costs a time that grows with the logarithm of the list only; the
    // end closes the gaps. Undo is for changes outside of it.
    void BeginReplay();
    void EndReplay();

    std::vector<SpoolerJob> jobs;

private:
    struct Claim
    {
        std::string original; // the job file's name before the claim
        long long take = -1;  // the take that added its jobs; -1 until taken in
    };
    // What the record applied last changed, to take it back.
    struct LastChange
    {
        std::string op;
        std::string claimed;
        bool hadClaim = false;
        Claim claim;
        std::size_t index = 0, count = 0;
        SpoolerJob job;                   // a removed job; a set job's earlier values
        std::vector<std::string> missing; // keys a set added
        long long takeOf = -1;
        long long takes = 0;
        std::size_t bytes = 0;
    };
    // The number of jobs, and the position in jobs of the job at index.
    std::size_t Size() const { return replaying_ ? live_ : jobs.size(); }
    std::size_t Slot(std::size_t index) const;
    std::map<std::string, Claim> claims_;
    std::vector<long long> takeOf_; // per job: the take that added it (-1 for none)
    bool replaying_ = false;
    std::vector<char> alive_;       // while replaying: per position, whether its job is listed
    std::vector<std::size_t> tree_; // while replaying: Fenwick sums of alive_ (from 1; 0 unused)
    std::size_t live_ = 0;
    long long takes_ = 0;
    std::size_t bytes_ = 0;
    LastChange last_;
};

// A store whose changes are records applied to its state; Keep makes each one last.
class RecordingJobStore : public JobStore
{
public:
    std::vector<UnfinishedIntake> Unfinished() const override { return state_.Unfinished(); }
    bool Claim(const std::string& claimed, const std::string& original) override;
    bool Fits(const SpoolerJob& job, long long count) override;
    bool Take(const std::string& claimed, const SpoolerJob& job, long long count) override;
    bool Settle(const std::string& claimed) override;
    bool Set(long index, const SpoolerJob& values) override;
    bool Remove(long index) override;

protected:
    // Runs before a change is applied.
    virtual void BeforeChange() {}
    // Runs when a take does not fit the list.
    virtual void Full() {}
    // Keeps a record that has just been applied; false when it could not be kept.
    virtual bool Keep(const std::vector<std::string>& record) = 0;
    SavedListState state_;

private:
    bool Change(const std::vector<std::string>& record);
};

// The saved list in a user-defaults file and its journal.
class DefaultsJobStore : public RecordingJobStore
{
public:
    explicit DefaultsJobStore(const std::string& domain = kSpoolerDefaultsDomain);
    ~DefaultsJobStore() override;
    DefaultsJobStore(const DefaultsJobStore&) = delete;
    DefaultsJobStore& operator=(const DefaultsJobStore&) = delete;

    // The folded list with the journal's changes; a torn or stale end of the journal is cut off.
    std::vector<SpoolerJob> Load() override;
    // The saved list as it stands, read without changing either file (as another process may,
    // while the spooler runs).
    static std::vector<SpoolerJob> Read(const std::string& domain = kSpoolerDefaultsDomain);
    // Replaces the list and folds the journal into the user defaults.
    bool Save(const std::vector<SpoolerJob>& jobs) override;
    bool ListReadable() const override { return !unreadable_; }
    std::string SetAsidePath() const override { return setAside_; }
    // Locks the list for this store's life (a lock file beside it): one spooler per config folder.
    // kTaken when another process holds it; kUnusable when the lock path cannot be a lock file
    // (a folder, a link, a named pipe), said once on standard error. Locked, the temporary files
    // of the list's writes that a killed spooler left behind are removed.
    enum class LockResult { kLocked, kTaken, kUnusable };
    LockResult Lock();
    // Why the lock path cannot be used (after kUnusable).
    const std::string& LockError() const { return lockError_; }
    const std::string& LockPath() const { return lockPath_; }
    const std::string& JournalPath() const { return journalPath_; }
    const std::string& ListPath() const { return defaults_.Path(); }
    // The journal used while the first cannot be: the list names which one continues it.
    const std::string& SpareJournalPath() const { return sparePath_; }
    // Test hook: called with "folded" once a fold has written the list and before it empties the
    // journal the list named, and with "spare" once changes move to the spare journal. Unset in
    // normal runs.
    void SetCheckpoint(std::function<void(const char* point)> checkpoint)
    {
        checkpoint_ = std::move(checkpoint);
    }

protected:
    void BeforeChange() override;
    void Full() override;
    bool Keep(const std::vector<std::string>& record) override;

private:
    // Writes the whole list into the user defaults, naming the journal that continues it, and
    // starts that journal afresh (the spare one when the first cannot be used).
    bool Fold();
    // Writes the list, naming the journal at path as its continuation.
    bool WriteList(const std::string& path);
    // An empty journal at path, open for appending; -1 when the path cannot be one.
    int EmptyJournal(const std::string& path);
    bool Append(const std::vector<std::string>& record);
    bool OpenJournal();
    void CloseJournal();
    void RemoveLeftovers();
    // Reads both files into the state; the length of the journal's whole records that follow the
    // folded list (0 when none applies). With recover, a saved list that cannot be read is set
    // aside and a new one started.
    std::size_t ReadFiles(bool recover);
    // Applies the records of the journal at path when they continue the folded list; the length of
    // its whole records (0 when it does not continue the list). Records the list holds already are
    // passed over.
    std::size_t Replay(const std::string& path, unsigned long long folded);
    // Moves a saved list that cannot be read aside under a new name beside it, with its journals,
    // and starts an empty list holding the claims the journals left open; false when it cannot be
    // moved.
    bool SetAside();
    // Says once on standard error what became of a file, or why the list cannot be kept.
    void Say(const std::string& what);

    QXMosa::UserDefaults defaults_;
    QXMosa::PlistValue others_; // the defaults' other keys, written back as they were read
    std::string journalPath_;
    std::string sparePath_;
    std::string lockPath_;
    std::string lockError_;
    std::string inUse_;    // the journal changes go to
    std::string named_;    // the journal the saved list names as its continuation (empty: none named)
    std::string setAside_; // where a saved list that could not be read was moved
    int journal_ = -1;
    int lock_ = -1;
    bool unreadable_ = false; // the saved list is there and could not be read: it stays as it is
    bool loaded_ = false;
    bool stale_ = false;              // a change was not kept: only the whole list catches up
    unsigned long long sequence_ = 0; // number of the last change kept
    std::size_t journalBytes_ = 0;    // length of the journal's whole records
    std::string foldError_;           // why the last fold failed
    std::set<std::string> said_;      // what was said on standard error
    bool quiet_ = false;              // a reader beside the spooler says nothing
    std::function<void(const char*)> checkpoint_;
};

} // namespace KPrint
