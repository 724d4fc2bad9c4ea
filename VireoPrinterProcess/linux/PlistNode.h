// Property-list values over libplist: the dictionaries, arrays, strings and data that the printer
// code, the printer I/O plug-in and the user defaults share.
#pragma once

#include "AtomicFile.h"

#include <plist/plist.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace QXMosa {

// A node of a property-list tree. Handles share the tree: a node taken out of a dictionary or an
// array keeps the whole tree alive, so it stays valid after the container's handle is gone.
class PlistNode
{
public:
    PlistNode() = default;

    // Takes ownership of a tree that has no parent (null gives an empty handle).
    static PlistNode Adopt(plist_t root);
    // A deep copy of a node that someone else owns (null gives an empty handle).
    static PlistNode CopyOf(plist_t node);
    static PlistNode NewDict();
    static PlistNode NewArray();
    static PlistNode NewString(const std::string& text);
    static PlistNode NewData(const void* bytes, std::size_t length);

    // Reads an XML property list; empty when the file is missing, unreadable, binary or nested too deep.
    static PlistNode ReadFile(const std::string& path, std::size_t maxBytes = 16u << 20);
    // Writes the XML form to a temporary file beside path and renames it over path.
    bool WriteFile(const std::string& path) const;

    explicit operator bool() const { return node_ != nullptr; }
    plist_t get() const { return node_.get(); }
    plist_type Type() const;
    bool IsDict() const { return Type() == PLIST_DICT; }
    bool IsArray() const { return Type() == PLIST_ARRAY; }

    // Dictionary item (empty when absent or not a dictionary); shares the tree.
    PlistNode Get(const char* key) const;
    // Stores a deep copy of value under key; an empty value removes the key.
    void Set(const char* key, const PlistNode& value);
    // Array element count (0 for anything else) and element i (empty past the end).
    std::size_t Count() const;
    PlistNode At(std::size_t index) const;
    // Appends a deep copy of value to an array.
    void Append(const PlistNode& value);

    // String value; false for another type.
    bool GetString(std::string& text) const;
    // Data value; false for another type.
    bool GetData(std::vector<unsigned char>& bytes) const;

    PlistNode Copy() const;

private:
    explicit PlistNode(std::shared_ptr<void> node) : node_(std::move(node)) {}
    std::shared_ptr<void> node_; // points at the node, owns the tree's root
};

// Property-list file of one program's settings under the XDG config folder ($XDG_CONFIG_HOME, else
// ~/.config): "<folder>/<domain>.plist". Every Set rewrites the file (temporary file, then rename).
// Without any home folder there are no defaults: Get finds nothing and Set fails.
class UserDefaults
{
public:
    explicit UserDefaults(const std::string& domain);
    // The settings of the running program (its executable's name).
    static UserDefaults Standard();

    // A copy of the key's value. The file is parsed again only once it has changed (another
    // device, inode, size or time of change): the spooler's file holds its whole job list, and
    // every printer channel asks it for the printer cache.
    PlistNode Get(const char* key) const;
    // An empty value removes the key. False when the file could not be written.
    bool Set(const char* key, const PlistNode& value);
    // The whole file as read (empty when missing or damaged), and its whole replacement, written
    // as it stands without reading the file again: for a program that keeps its settings in memory.
    PlistNode Root() const;
    bool Replace(const PlistNode& root);
    // The whole file replaced by the bytes write hands to its sink, a property list's XML form.
    bool ReplaceWith(const std::function<bool(const ByteSink&)>& write);
    // Creates the folder of the file (and those above it, mode 0700) when missing.
    bool MakeFolder() const;
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

} // namespace QXMosa
