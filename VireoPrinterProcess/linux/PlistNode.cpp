// Property-list nodes with shared ownership, files and the user defaults.
#include "PlistNode.h"

#include <cstring>

#include "AtomicFile.h"
#include "PlistRead.h"
#include "QXMosaFile.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <limits.h>
#include <map>
#include <mutex>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace QXMosa {

// Wraps libplist trees in shared handles and keeps a program's settings on disk as such a tree. A
// handle points at one node while its reference count belongs to the root, so Get and At give
// views into the same tree, whereas Set, Append and Copy make deep copies. UserDefaults derives
// its file path from the config folder and a domain name, and changes the file by replacing it
// whole. Values read are remembered by path and key in a map that the process shares under
// gReadLock; a replacement drops those of its path.
PlistNode PlistNode::Adopt(plist_t root)
{
    if (root == nullptr) {
        return PlistNode();
    }
    return PlistNode(std::shared_ptr<void>(root, [](void* p) { FreePlist(p); }));
}

PlistNode PlistNode::CopyOf(plist_t node)
{
    return node ? Adopt(plist_copy(node)) : PlistNode();
}

PlistNode PlistNode::NewDict()
{
    return Adopt(plist_new_dict());
}

PlistNode PlistNode::NewArray()
{
    return Adopt(plist_new_array());
}

PlistNode PlistNode::NewString(const std::string& text)
{
    return Adopt(plist_new_string(text.c_str()));
}

PlistNode PlistNode::NewData(const void* bytes, std::size_t length)
{
    return Adopt(plist_new_data(static_cast<const char*>(bytes), length));
}

PlistNode PlistNode::ReadFile(const std::string& path, std::size_t maxBytes)
{
    return Adopt(ReadPlistFile(path, maxBytes));
}

bool PlistNode::WriteFile(const std::string& path) const
{
    if (!node_) {
        return false;
    }
    char* xml = nullptr;
    uint32_t length = 0;
    // libplist allocates the XML text, which is why it goes back through plist_to_xml_free whether
    // or not the file was written.
    plist_to_xml(node_.get(), &xml, &length);
    if (xml == nullptr) {
        return false;
    }
    const bool ok = ReplaceFile(path, xml, length);
    plist_to_xml_free(xml);
    return ok;
}

plist_type PlistNode::Type() const
{
    return node_ ? plist_get_node_type(node_.get()) : PLIST_NONE;
}

PlistNode PlistNode::Get(const char* key) const
{
    if (!IsDict() || key == nullptr) {
        return PlistNode();
    }
    plist_t item = plist_dict_get_item(node_.get(), key);
    // This shared_ptr constructor takes the count of node_ but points at item, so the item's
    // handle holds the root and does not free the item by itself.
    return item ? PlistNode(std::shared_ptr<void>(node_, item)) : PlistNode();
}

void PlistNode::Set(const char* key, const PlistNode& value)
{
    if (!IsDict() || key == nullptr) {
        return;
    }
    if (!value) {
        plist_dict_remove_item(node_.get(), key);
        return;
    }
    // The dictionary takes ownership of the node it is given. The copy keeps value's own tree from
    // ending up with two owners.
    plist_dict_set_item(node_.get(), key, plist_copy(value.get()));
}

std::size_t PlistNode::Count() const
{
    return IsArray() ? plist_array_get_size(node_.get()) : 0;
}

PlistNode PlistNode::At(std::size_t index) const
{
    // Count is 0 for anything but an array, so this check also turns away other node types.
    if (index >= Count()) {
        return PlistNode();
    }
    plist_t item = plist_array_get_item(node_.get(), static_cast<uint32_t>(index));
    return item ? PlistNode(std::shared_ptr<void>(node_, item)) : PlistNode();
}

void PlistNode::Append(const PlistNode& value)
{
    if (IsArray() && value) {
        plist_array_append_item(node_.get(), plist_copy(value.get()));
    }
}

bool PlistNode::GetString(std::string& text) const
{
    if (Type() != PLIST_STRING) {
        return false;
    }
    // A string with a NUL inside is no text (and libplist's copying getter asserts on it).
    uint64_t length = 0;
    // The pointer leads into the node and is not freed here; the text is copied out below.
    const char* value = plist_get_string_ptr(node_.get(), &length);
    if (value == nullptr || std::memchr(value, 0, length) != nullptr) {
        return false;
    }
    text.assign(value, length);
    return true;
}

bool PlistNode::GetData(std::vector<unsigned char>& bytes) const
{
    if (Type() != PLIST_DATA) {
        return false;
    }
    char* value = nullptr;
    uint64_t length = 0;
    plist_get_data_val(node_.get(), &value, &length);
    bytes.assign(reinterpret_cast<unsigned char*>(value), reinterpret_cast<unsigned char*>(value) + length);
    free(value);
    return true;
}

PlistNode PlistNode::Copy() const
{
    return CopyOf(get());
}

namespace {

std::string ConfigFolder()
{
    const char* xdg = getenv("XDG_CONFIG_HOME");
    // A relative path is passed over here and for HOME, since it would make the settings depend on
    // the current folder.
    if (xdg != nullptr && xdg[0] == '/') {
        return xdg;
    }
    const char* home = getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return std::string(home) + "/.config";
    }
    // Without HOME the user's home folder from the password database; never a shared folder.
    struct passwd entry;
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/') {
        return std::string(found->pw_dir) + "/.config";
    }
    return std::string();
}

bool MakeFolders(const std::string& path)
{
    // Starting at 1 skips the leading slash, which would otherwise give an empty name. For "/a/b"
    // the loop makes "/a" at position 2 and "/a/b" at position 4, the end of the text. A folder
    // that exists already is no failure.
    for (std::size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos == path.size() || path[pos] == '/') {
            std::string part = path.substr(0, pos);
            if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
                return false;
            }
        }
    }
    return true;
}

// A domain is a file name: no folder separators, no hidden or parent names.
std::string SafeDomain(const std::string& domain)
{
    std::string name;
    for (char c : domain) {
        // Examples: "a/b" becomes "a_b", ".." becomes "_.." and an empty domain becomes "_".
        name += (c == '/' || c == '\0') ? '_' : c;
    }
    if (name.empty() || name[0] == '.') {
        name = "_" + name;
    }
    return name;
}

} // namespace

UserDefaults::UserDefaults(const std::string& domain)
{
    const std::string folder = ConfigFolder();
    // An empty path_ is the sign for having no defaults; Get, Root and MakeFolder test it.
    if (!folder.empty()) {
        path_ = folder + "/" + SafeDomain(domain) + ".plist";
    }
}

UserDefaults UserDefaults::Standard()
{
    char exe[PATH_MAX];
    // readlink writes no terminating NUL, so the name is built from the returned length.
    // "/usr/bin/tool" gives the domain "tool"; the fixed name stands in when the link cannot be
    // read.
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string name = "KNPP";
    if (n > 0) {
        std::string path(exe, static_cast<std::size_t>(n));
        name = path.substr(path.rfind('/') + 1);
    }
    return UserDefaults(name);
}

namespace {

// The last value read of a key of a file, with what the file was then. Files are replaced by a
// rename, so a new content comes with a new inode, or at least a new time of change.
struct ReadValue
{
    dev_t device;
    ino_t inode;
    off_t size;
    timespec modified;
    timespec changed;
    PlistNode value;
};

std::mutex gReadLock;
std::map<std::pair<std::string, std::string>, ReadValue> gRead;

bool SameFileState(const ReadValue& read, const struct stat& info)
{
    // The time of change is compared as well because a program can set the modification time back
    // to an older value.
    return read.device == info.st_dev && read.inode == info.st_ino && read.size == info.st_size &&
           read.modified.tv_sec == info.st_mtim.tv_sec && read.modified.tv_nsec == info.st_mtim.tv_nsec &&
           read.changed.tv_sec == info.st_ctim.tv_sec && read.changed.tv_nsec == info.st_ctim.tv_nsec;
}

} // namespace

PlistNode UserDefaults::Get(const char* key) const
{
    struct stat info;
    if (key == nullptr || path_.empty() || stat(path_.c_str(), &info) != 0) {
        return PlistNode();
    }
    const std::pair<std::string, std::string> name(path_, key);
    {
        std::lock_guard<std::mutex> guard(gReadLock);
        const auto found = gRead.find(name);
        if (found != gRead.end() && SameFileState(found->second, info)) {
            // A copy is handed out so that a caller who changes the result does not alter the
            // remembered value.
            return found->second.value.Copy();
        }
    }
    // The state is taken before the file is read: a file replaced meanwhile is read again later.
    const PlistNode value = Root().Get(key).Copy();
    std::lock_guard<std::mutex> guard(gReadLock);
    gRead[name] = ReadValue{info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim, value};
    return value.Copy();
}

bool UserDefaults::Set(const char* key, const PlistNode& value)
{
    PlistNode root = Root();
    // A missing or unreadable file starts a new dictionary, so the file written then holds at most
    // this key.
    if (!root.IsDict()) {
        root = PlistNode::NewDict();
    }
    root.Set(key, value);
    return Replace(root);
}

PlistNode UserDefaults::Root() const
{
    return path_.empty() ? PlistNode() : PlistNode::ReadFile(path_);
}

namespace {

// A new file may take the inode of an old one: what this process read of it is gone.
void ForgetReadValues(const std::string& path)
{
    std::lock_guard<std::mutex> guard(gReadLock);
    // Keys sort by path first, and the empty string sorts before other key names. The walk
    // therefore begins at the first entry of this path and ends where the path changes.
    for (auto it = gRead.lower_bound({path, std::string()}); it != gRead.end() && it->first.first == path;) {
        it = gRead.erase(it);
    }
}

} // namespace

bool UserDefaults::Replace(const PlistNode& root)
{
    const bool written = MakeFolder() && root.WriteFile(path_);
    // The entries are dropped even after a failed write; the cost is one more parse.
    ForgetReadValues(path_);
    return written;
}

bool UserDefaults::ReplaceWith(const std::function<bool(const ByteSink&)>& write)
{
    const bool written = MakeFolder() && ReplaceFileWith(path_, write);
    ForgetReadValues(path_);
    return written;
}

bool UserDefaults::MakeFolder() const
{
    return !path_.empty() && MakeFolders(path_.substr(0, path_.rfind('/')));
}

} // namespace QXMosa
