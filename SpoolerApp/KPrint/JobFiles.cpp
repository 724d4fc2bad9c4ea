// Job files, the saved list's form and the deletion rule.
#include "JobFiles.h"

#include "SafeFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KPrint {

const char* const kJobListKey = "JOB_LIST_KEY";
const char* const kSpoolerDefaultsDomain = "Loomwright Spooler";

bool JobFromNode(const QXMosa::PlistNode& node, SpoolerJob& job)
{
    job.clear();
    if (!node.IsDict()) {
        return false;
    }
    plist_dict_iter it = nullptr;
    plist_dict_new_iter(node.get(), &it);
    if (it == nullptr) {
        return true;
    }
    for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(node.get(), it, &key, &value);
        if (key == nullptr) {
            break;
        }
        // A string with a NUL inside is no text of a job (and libplist's copying getter asserts on it).
        uint64_t length = 0;
        const char* text = value != nullptr && plist_get_node_type(value) == PLIST_STRING
                               ? plist_get_string_ptr(value, &length)
                               : nullptr;
        if (text != nullptr && std::memchr(text, 0, length) == nullptr) {
            job[key] = std::string(text, length);
        }
        free(key);
    }
    free(it);
    return true;
}

QXMosa::PlistNode NodeFromJob(const SpoolerJob& job)
{
    QXMosa::PlistNode node = QXMosa::PlistNode::NewDict();
    for (const auto& item : job) {
        node.Set(item.first.c_str(), QXMosa::PlistNode::NewString(item.second));
    }
    return node;
}

std::vector<SpoolerJob> JobsFromNode(const QXMosa::PlistNode& list)
{
    std::vector<SpoolerJob> jobs;
    for (std::size_t i = 0; i < list.Count(); ++i) {
        SpoolerJob job;
        if (JobFromNode(list.At(i), job)) {
            jobs.push_back(std::move(job));
        }
    }
    return jobs;
}

bool ReadFileStart(const std::string& path, std::size_t limit, std::string& text)
{
    text.clear();
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return false;
    }
    struct stat info;
    const bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    char buffer[65536];
    while (regular && text.size() < limit) {
        const ssize_t n = read(fd, buffer, std::min(sizeof buffer, limit - text.size()));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return regular;
}

bool ReadJobFile(const std::string& path, SpoolerJob& job)
{
    struct stat info;
    if (path.empty() || path[0] != '/' || lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        static_cast<std::size_t>(info.st_size) > kMaxJobFileBytes) {
        return false;
    }
    return JobFromNode(QXMosa::PlistNode::ReadFile(path, kMaxJobFileBytes), job);
}

namespace {

const char* const kClaimedPrefix = ".spooler_jobfile.";
const char* const kClaimedSuffix = ".claimed";

} // namespace

std::string ClaimedName(const std::string& path)
{
    struct stat info;
    if (path.empty() || path[0] != '/' || lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::string();
    }
    // A claimed file that could not be put back stays: the next claim in its folder takes another
    // name.
    static unsigned long long claims = 0;
    const std::string number = std::to_string(getpid()) + (claims == 0 ? "" : "-" + std::to_string(claims));
    ++claims;
    return path.substr(0, path.rfind('/') + 1) + kClaimedPrefix + number + kClaimedSuffix;
}

bool IsClaimedName(const std::string& claimed, const std::string& original)
{
    if (original.empty() || original[0] != '/') {
        return false;
    }
    const std::string start = original.substr(0, original.rfind('/') + 1) + kClaimedPrefix;
    const std::string end = kClaimedSuffix;
    if (claimed.size() <= start.size() + end.size() || claimed.compare(0, start.size(), start) != 0 ||
        claimed.compare(claimed.size() - end.size(), end.size(), end) != 0) {
        return false;
    }
    // The process number, and from a process's second claim on "-" and the claim's number.
    const std::string number = claimed.substr(start.size(), claimed.size() - start.size() - end.size());
    const std::size_t dash = number.find('-');
    const std::string process = number.substr(0, dash);
    const std::string claim = dash == std::string::npos ? "0" : number.substr(dash + 1);
    return !process.empty() && !claim.empty() &&
           process.find_first_not_of("0123456789") == std::string::npos &&
           claim.find_first_not_of("0123456789") == std::string::npos;
}

bool ClaimJobFile(const std::string& path, const std::string& claimed)
{
    if (claimed.empty() || rename(path.c_str(), claimed.c_str()) != 0) {
        return false;
    }
    // The claim is made; synced, it lasts through a power loss as the journal's record of it does.
    QXMosa::SafeFile::SyncFolder(claimed);
    return true;
}

bool RenameNoReplace(const std::string& from, const std::string& to)
{
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return false;
    }
    // A file system without the no-replace rename: a hard link cannot replace either.
    if (link(from.c_str(), to.c_str()) == 0) {
        unlink(from.c_str());
        return true;
    }
    if (errno == EEXIST || errno == ENOENT) {
        return false;
    }
    // Nor hard links: a plain rename, when nothing is there.
    struct stat info;
    if (lstat(to.c_str(), &info) == 0) {
        errno = EEXIST;
        return false;
    }
    return rename(from.c_str(), to.c_str()) == 0;
}

bool ReturnJobFile(const std::string& claimed, const std::string& path)
{
    if (RenameNoReplace(claimed, path)) {
        return true;
    }
    struct stat info;
    return errno == ENOENT && lstat(claimed.c_str(), &info) != 0;
}

bool DeleteJobFile(const std::string& path)
{
    struct stat info;
    if (path.empty() || path[0] != '/' || lstat(path.c_str(), &info) != 0 ||
        !(S_ISREG(info.st_mode) || S_ISLNK(info.st_mode))) {
        return false;
    }
    return unlink(path.c_str()) == 0;
}

} // namespace KPrint
