// The spooler's files: job files as they arrive, the saved list's form under "JOB_LIST_KEY", and
// the deletion rule for the files a job names.
#pragma once

#include "SpoolerPorts.h"

#include "AtomicFile.h"
#include "PlistNode.h"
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

// What reading a saved list may cost: elements, keys of one dictionary, nesting. They take every list
// the spooler writes: one that costs the most the store lets a list cost (40 bytes or more for each
// key with its value, two elements) holds fewer than kMaxSavedListItems elements, and a job has the
// keys of a job file of at most kMaxJobFileBytes (20 bytes or more each) and a few of its own.
const std::size_t kMaxSavedListItems = 4u << 20;
const std::size_t kMaxSavedListKeys = 1u << 16;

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
// property-list dictionary; false otherwise.
bool ReadJobFile(const std::string& path, SpoolerJob& job);

// The name a job file is claimed under: a name of the spooler's own in the same folder, new for
// each claim of the process. Empty when the path is not absolute or names no regular file (there
// is nothing to claim).
std::string ClaimedName(const std::string& path);
// True when claimed has the form ClaimedName gives for a job file at original (in its folder, with
// any process and claim number): the only names a saved claim may rename or delete.
bool IsClaimedName(const std::string& claimed, const std::string& original);
// Claims the job file for this process by renaming it to claimed; false, with nothing changed,
// when the file is gone (another side won it).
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
