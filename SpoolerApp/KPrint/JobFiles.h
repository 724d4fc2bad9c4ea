// The spooler's files: job files as they arrive, the saved job list under "JOB_LIST_KEY", and the
// deletion rule for the files a job names.
#pragma once

#include "SpoolerPorts.h"

#include "PlistNode.h"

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

// Reads a job file: an absolute path to a regular file (not a link) of bounded size holding a
// property-list dictionary; false otherwise.
bool ReadJobFile(const std::string& path, SpoolerJob& job);

// Claims a job file for this process by renaming it to a name of the spooler's own in the same
// folder (claimed); false, with nothing changed, when the path is not absolute, names no regular
// file, or the file is gone (another side won it).
bool ClaimJobFile(const std::string& path, std::string& claimed);
// Puts a claimed job file back under its name; when a newer job file has taken that name, the
// claimed one is removed instead.
void ReturnJobFile(const std::string& claimed, const std::string& path);

// Deletes what the path names when it is absolute and lstat shows a regular file or a link (the
// link itself goes, never what it points at); folders and anything else stay. False when nothing
// was deleted.
bool DeleteJobFile(const std::string& path);

// The saved list in a user-defaults file.
class DefaultsJobStore : public JobStore
{
public:
    explicit DefaultsJobStore(const std::string& domain = kSpoolerDefaultsDomain) : defaults_(domain) {}
    std::vector<SpoolerJob> Load() override;
    bool Save(const std::vector<SpoolerJob>& jobs) override;

private:
    QXMosa::UserDefaults defaults_;
};

} // namespace KPrint
