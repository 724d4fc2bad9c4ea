// Job files, the saved list's form and the deletion rule.
#include "JobFiles.h"

#include "PlistRead.h"
#include "SafeFile.h"
#include "SpoolerHandOff.h"
#include "XmlDepth.h"

#include "lw/SafeRename.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>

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

bool ParseSavedList(const char* text, std::size_t size, SavedList& list)
{
    list = SavedList();
    QXMosa::PlistXmlReader reader(
        text, size, QXMosa::PlistBounds{kMaxSavedListItems, kMaxSavedListKeys, QXMosa::kMaxXmlNesting});
    if (!reader.Next() || reader.Type() != QXMosa::PlistValue::kDict) {
        return false;
    }
    reader.Enter();
    // Where each other key is: one met again takes its new value in the old place.
    std::unordered_map<std::string, std::size_t> others;
    // The elements of job lists (a list met again counts again: the bound is on what is read).
    std::size_t jobItems = 0;
    // Elements beside the jobs are held to their own bound while they are read, so that a value
    // past it is never built whole.
    const auto boundOthers = [&reader, &jobItems]() {
        reader.SetItemBound(std::min(kMaxSavedListItems, jobItems + kMaxSavedListOtherItems));
    };
    boundOthers();
    while (reader.Next()) {
        if (reader.Key() != kJobListKey) {
            const auto place = others.emplace(reader.Key(), list.others.keys.size());
            if (place.second) {
                list.others.keys.push_back(reader.Key());
                list.others.items.emplace_back();
            }
            reader.Read(list.others.items[place.first->second]);
            continue;
        }
        // A key met again replaces what it held.
        list.jobs.clear();
        if (reader.Type() != QXMosa::PlistValue::kArray) {
            continue;
        }
        const std::size_t before = reader.Items();
        reader.SetItemBound(kMaxSavedListItems);
        reader.Enter();
        while (reader.Next()) {
            if (reader.Type() != QXMosa::PlistValue::kDict) {
                continue;
            }
            if (list.jobs.size() >= kMaxSavedListJobs) {
                list = SavedList();
                return false;
            }
            reader.Enter();
            SpoolerJob job;
            while (reader.Next()) {
                // Only strings are texts of a job.
                if (reader.Type() == QXMosa::PlistValue::kString) {
                    job.insert_or_assign(job.end(), reader.Key(), std::move(reader.Value().text));
                } else {
                    job.erase(reader.Key());
                }
            }
            list.jobs.push_back(std::move(job));
        }
        jobItems += reader.Items() - before;
        boundOthers();
    }
    if (!reader.Finish() || reader.Items() - jobItems > kMaxSavedListOtherItems) {
        list = SavedList();
        return false;
    }
    return true;
}

bool ReadSavedList(const std::string& path, std::size_t maxBytes, SavedList& list)
{
    std::string text;
    list = SavedList();
    return QXMosa::ReadPlistText(path, maxBytes, text) && ParseSavedList(text.data(), text.size(), list);
}

namespace {

// The text of a saved list goes to its file in pieces of about this many bytes.
const std::size_t kSavedListPiece = 1u << 20;

// A job as NodeFromJob's dictionary is written: a key or a value ends at a NUL byte (as libplist's
// strings do), and a key met again takes its new value in the old place.
void AppendJob(std::string& out, const SpoolerJob& job, int depth)
{
    bool cut = false;
    for (const auto& item : job) {
        cut =
            cut || item.first.find('\0') != std::string::npos || item.second.find('\0') != std::string::npos;
    }
    if (cut) {
        QXMosa::PlistValue dict = QXMosa::PlistValue::Dict();
        for (const auto& item : job) {
            QXMosa::PlistValue text;
            text.text = item.second.c_str();
            dict.Set(item.first.c_str(), std::move(text));
        }
        QXMosa::AppendPlistXml(out, dict, depth);
        return;
    }
    out.append(static_cast<std::size_t>(depth), '\t');
    if (job.empty()) {
        out += "<dict/>\n";
        return;
    }
    out += "<dict>\n";
    for (const auto& item : job) {
        QXMosa::AppendPlistXmlKey(out, item.first, depth + 1);
        QXMosa::AppendPlistXmlString(out, item.second, depth + 1);
    }
    out.append(static_cast<std::size_t>(depth), '\t');
    out += "</dict>\n";
}

} // namespace

bool WriteSavedList(const QXMosa::PlistValue& others, const std::vector<SpoolerJob>& jobs,
                    const QXMosa::PlistValue& tail, const QXMosa::ByteSink& sink)
{
    std::string out;
    out.reserve(kSavedListPiece + (64u << 10));
    const auto flush = [&out, &sink](bool all) {
        if (out.size() < kSavedListPiece && !all) {
            return true;
        }
        const bool written = sink(out.data(), out.size());
        out.clear();
        return written;
    };
    out += QXMosa::kPlistXmlHead;
    out += "<dict>\n";
    for (std::size_t i = 0; i < others.items.size() && i < others.keys.size(); ++i) {
        QXMosa::AppendPlistXmlKey(out, others.keys[i], 1);
        QXMosa::AppendPlistXml(out, others.items[i], 1);
        if (!flush(false)) {
            return false;
        }
    }
    QXMosa::AppendPlistXmlKey(out, kJobListKey, 1);
    if (jobs.empty()) {
        out += "\t<array/>\n";
    } else {
        out += "\t<array>\n";
        for (const SpoolerJob& job : jobs) {
            AppendJob(out, job, 2);
            if (!flush(false)) {
                return false;
            }
        }
        out += "\t</array>\n";
    }
    for (std::size_t i = 0; i < tail.items.size() && i < tail.keys.size(); ++i) {
        QXMosa::AppendPlistXmlKey(out, tail.keys[i], 1);
        QXMosa::AppendPlistXml(out, tail.items[i], 1);
    }
    out += "</dict>\n";
    out += QXMosa::kPlistXmlTail;
    return flush(true);
}

std::string SavedListText(const QXMosa::PlistValue& others, const std::vector<SpoolerJob>& jobs,
                          const QXMosa::PlistValue& tail)
{
    std::string text;
    WriteSavedList(others, jobs, tail, [&text](const char* data, std::size_t length) {
        text.append(data, length);
        return true;
    });
    return text;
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
        const ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, limit - text.size()));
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

bool ReadJobFile(const std::string& path, SpoolerJob& job, std::string* text)
{
    job.clear();
    std::string read;
    if (path.empty() || path[0] != '/' || !ReadFileStart(path, kMaxJobFileBytes + 1, read) ||
        read.size() > kMaxJobFileBytes) {
        return false;
    }
    const bool parsed =
        JobFromNode(QXMosa::PlistNode::Adopt(QXMosa::ParsePlist(read.data(), read.size())), job);
    if (text != nullptr) {
        *text = std::move(read);
    }
    return parsed;
}

bool HoldsBytes(const std::string& path, const std::string& bytes)
{
    std::string held;
    return ReadFileStart(path, bytes.size() + 1, held) && held == bytes;
}

bool HoldsToken(const SpoolerJob& job, const std::string& token)
{
    if (token.empty()) {
        return true;
    }
    const auto held = job.find(QXMosa::kHandOffTokenKey);
    return held != job.end() && QXMosa::SameToken(held->second, token);
}

namespace {

const char* const kClaimedPrefix = ".spooler_jobfile.";
const char* const kClaimedSuffix = ".claimed";

} // namespace

namespace {

// This process's part of its claim names: random, so that a process number that comes back (in
// a sandbox's own process numbering, or after wrap-around) never names another spooler's claim. A
// child made by fork draws its own.
std::string ProcessPart()
{
    static pid_t drawnBy = 0;
    static std::string part;
    if (drawnBy != getpid()) {
        drawnBy = getpid();
        unsigned long long value = 0;
        if (getrandom(&value, sizeof value, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof value)) {
            timespec now = {};
            clock_gettime(CLOCK_REALTIME, &now);
            value = (static_cast<unsigned long long>(now.tv_sec) * 1000000000ull +
                     static_cast<unsigned long long>(now.tv_nsec)) ^
                    (static_cast<unsigned long long>(getpid()) << 40);
        }
        char text[17];
        std::snprintf(text, sizeof text, "%016llx", value);
        part = text;
    }
    return part;
}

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
    const std::string number = ProcessPart() + "-" + std::to_string(claims++);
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
    // The process's part (hexadecimal; earlier spoolers used their process number), and "-" and the
    // claim's number (earlier spoolers left it out of a process's first claim).
    const std::string number = claimed.substr(start.size(), claimed.size() - start.size() - end.size());
    const std::size_t dash = number.find('-');
    const std::string process = number.substr(0, dash);
    const std::string claim = dash == std::string::npos ? "0" : number.substr(dash + 1);
    return !process.empty() && process.size() <= 32 && !claim.empty() &&
           process.find_first_not_of("0123456789abcdef") == std::string::npos &&
           claim.find_first_not_of("0123456789") == std::string::npos;
}

bool ClaimJobFile(const std::string& path, const std::string& claimed)
{
    // Never over a file at the claimed name: it may be another spooler's claim.
    if (claimed.empty() || !RenameNoReplace(path, claimed)) {
        return false;
    }
    // The claim is made; synced, it lasts through a power loss as the journal's record of it does.
    QXMosa::SafeFile::SyncFolder(claimed);
    return true;
}

bool RenameNoReplace(const std::string& from, const std::string& to)
{
    return lw::RenameNoReplace(from.c_str(), to.c_str());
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
