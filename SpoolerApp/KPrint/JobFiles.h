// The spooler's files: job files as they arrive, the saved list's form under "JOB_LIST_KEY", and
// the deletion rule for the files a job names.
#pragma once

#include "SpoolerPorts.h"

#include "AtomicFile.h"
#include "PlistNode.h"
#include "PlistRead.h"
#include "PlistXml.h"

#include <string>
#include <vector>

namespace KPrint {

extern const char* const kJobListKey;
// The spooler's user-defaults domain: "$XDG_CONFIG_HOME/Loomwright Spooler.plist".
extern const char* const kSpoolerDefaultsDomain;
// The largest job file taken in.
const std::size_t kMaxJobFileBytes = 1u << 20;

// The string items of a dictionary node (other items are left out); false when it is no
// dictionary.
bool JobFromNode(const QXMosa::PlistNode& node, SpoolerJob& job);
QXMosa::PlistNode NodeFromJob(const SpoolerJob& job);
// The jobs of a saved list: entries that are no dictionaries are dropped; no array gives none.
std::vector<SpoolerJob> JobsFromNode(const QXMosa::PlistNode& list);

// The most of a saved list or a journal read back, and the most a list may cost to write out (in the
// reckoning below): a take that would make it cost more is refused, so what is written can always be
// read again.
const std::size_t kMaxListReadBytes = 80u << 20;
const std::size_t kMaxListBytes = 40u << 20;
// What a list costs to write out, at most: each job 24 bytes, each key with its value 40 bytes and
// their text (a markup character 6).
const std::size_t kJobEntryBytes = 24;
const std::size_t kPairBytes = 40;
// The cheapest job a take makes: the six keys a job file must have, with empty values, and its
// status "PREPARE".
const std::size_t kMinJobBytes = kJobEntryBytes + 7 * kPairBytes + sizeof "LAYERS" + sizeof "DEVICE_URI" +
                                 sizeof "PRIN_FILE_PATH" + sizeof "JOB_NAME" + sizeof "WIO_PATH" +
                                 sizeof "COPIES" + sizeof "STATUS" - 7 + sizeof "PREPARE" - 1;

// What reading a saved list may cost, from what the spooler writes; a list past any of them counts as
// one that cannot be read. Jobs: the cheapest jobs within the take bound. Keys of one dictionary: a job
// file's (each key and its value two of the job-file reader's elements), its status and its start
// date; the claims under way are held to as many. Elements: the keys with their values within the
// take bound, the jobs and the two keys a job's start and end may add to each; and apart from the
// jobs, the claims and as many other keys again, and the few keys and containers of the list's frame.
const std::size_t kMaxSavedListJobs = kMaxListBytes / kMinJobBytes;
const std::size_t kMaxSavedListKeys = QXMosa::kMaxPlistItems / 2 + 1;
const std::size_t kMaxSavedListOtherItems = 4 * kMaxSavedListKeys + 64;
const std::size_t kMaxSavedListItems =
    2 * (kMaxListBytes / kPairBytes) + 5 * kMaxSavedListJobs + kMaxSavedListOtherItems;

// The user-defaults file that holds the saved list: the jobs under "JOB_LIST_KEY" (in the form
// JobsFromNode reads them) and every other key with its value, in order.
struct SavedList
{
    std::vector<SpoolerJob> jobs;
    QXMosa::PlistValue others = QXMosa::PlistValue::Dict();
};
// Reads the file at path, of at most maxBytes, or its text; false when it is missing, empty, larger or
// unreadable, or holds no dictionary within the bounds above.
bool ReadSavedList(const std::string& path, std::size_t maxBytes, SavedList& list);
bool ParseSavedList(const char* text, std::size_t size, SavedList& list);
// The file's text: the other keys, the jobs under "JOB_LIST_KEY" (each as NodeFromJob makes it),
// then the keys of the dictionary tail; what libplist writes for that dictionary, byte for byte.
// Written handed to sink in pieces of about a megabyte; false when the sink fails.
bool WriteSavedList(const QXMosa::PlistValue& others, const std::vector<SpoolerJob>& jobs,
                    const QXMosa::PlistValue& tail, const QXMosa::ByteSink& sink);
std::string SavedListText(const QXMosa::PlistValue& others, const std::vector<SpoolerJob>& jobs,
                          const QXMosa::PlistValue& tail);

// Reads at most limit bytes of a regular file, opened without blocking or following a link; false
// when the path names no regular file.
bool ReadFileStart(const std::string& path, std::size_t limit, std::string& text);

// Reads a job file: an absolute path to a regular file (not a link) of bounded size holding a
// property-list dictionary; false otherwise. Its bytes in *text, when given.
bool ReadJobFile(const std::string& path, SpoolerJob& job, std::string* text = nullptr);

// Whether the file at path (a regular file, not a link) holds exactly the bytes: a claim's check, at
// the act, that it took the job file read before and not another one that took the name meanwhile.
// What a file holds tells it from any other (a hand-off's job file carries a random token); its
// device and inode do not (a new file may get those of one just removed).
bool HoldsBytes(const std::string& path, const std::string& bytes);
// True when the job holds the hand-off's token (a job file of that hand-off); any job for an empty
// token (a request that names none).
bool HoldsToken(const SpoolerJob& job, const std::string& token);

// The name a job file is claimed under: a name of the spooler's own in the same folder, new for
// each claim of the process and unlike any other process's (a random part). Empty when the path is
// not absolute or names no regular file (there is nothing to claim).
std::string ClaimedName(const std::string& path);
// True when claimed has the form ClaimedName gives for a job file at original (in its folder, with
// any process part and claim number): the only names a saved claim may rename or delete.
bool IsClaimedName(const std::string& claimed, const std::string& original);
// Claims the job file for this process by renaming it to claimed; false, with nothing changed,
// when the file is gone (another side won it) or something is at claimed already.
bool ClaimJobFile(const std::string& path, const std::string& claimed);
// Renames from to to unless something is there already; false, with errno set, when it could not
// (EEXIST: to is taken).
bool RenameNoReplace(const std::string& from, const std::string& to);
// Puts a claimed job file back under its name; true also when nothing is left to put back. False
// when it stays under the claimed name (a newer job file has taken the name, or the folder takes
// no rename): a job file the spooler did not take is never deleted.
bool ReturnJobFile(const std::string& claimed, const std::string& path);

// Deletes what the path names when it is absolute and lstat shows a regular file or a link (the
// link itself goes, never what it points at); folders and anything else stay. False when nothing
// was deleted.
bool DeleteJobFile(const std::string& path);

} // namespace KPrint
