// Property lists from files: size, form and nesting are checked before libplist sees the text, as
// libplist builds, copies and frees nested values recursively.
#include "PlistRead.h"

#include "QXMosaFile.h"
#include "XmlDepth.h"

#include <lw/ByteOrderMark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace QXMosa {

namespace {

// Calls visit with every item of an array or a dictionary, in order.
template <class Visit> void ForEachItem(plist_t node, Visit visit)
{
    if (plist_get_node_type(node) == PLIST_ARRAY) {
        plist_array_iter it = nullptr;
        plist_array_new_iter(node, &it);
        for (plist_t item = nullptr; it != nullptr;) {
            plist_array_next_item(node, it, &item);
            if (item == nullptr)
                break;
            visit(item);
        }
        std::free(it);
    } else if (plist_get_node_type(node) == PLIST_DICT) {
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        for (plist_t item = nullptr; it != nullptr;) {
            char* key = nullptr;
            plist_dict_next_item(node, it, &key, &item);
            std::free(key);
            if (item == nullptr)
                break;
            visit(item);
        }
        std::free(it);
    }
}

// Levels below every container (0 for one without items), walked with a stack of its own.
std::unordered_map<plist_t, int> Heights(plist_t root)
{
    std::unordered_map<plist_t, int> heights;
    std::vector<std::pair<plist_t, bool>> stack{{root, false}};
    while (!stack.empty()) {
        const auto [node, seen] = stack.back();
        stack.pop_back();
        if (seen) {
            int height = 0;
            ForEachItem(node, [&](plist_t item) {
                const auto found = heights.find(item);
                height = std::max(height, (found == heights.end() ? 0 : found->second) + 1);
            });
            heights[node] = height;
            continue;
        }
        stack.push_back({node, true});
        ForEachItem(node, [&](plist_t item) {
            const plist_type type = plist_get_node_type(item);
            if (type == PLIST_ARRAY || type == PLIST_DICT)
                stack.push_back({item, false});
        });
    }
    return heights;
}

// Removes and frees an item of a container; false when a dictionary's key does not find it again (a
// key cut at a NUL byte).
bool Remove(plist_t parent, plist_t item)
{
    if (plist_get_node_type(parent) == PLIST_ARRAY) {
        plist_array_item_remove(item);
        return true;
    }
    char* key = nullptr;
    plist_dict_get_item_key(item, &key);
    const bool found = key != nullptr && plist_dict_get_item(parent, key) == item;
    if (found)
        plist_dict_remove_item(parent, key);
    std::free(key);
    return found;
}

// libplist frees a tree recursively, one call per level: trees no deeper than this are freed so.
constexpr int kFreedWhole = 256;

// True when no container lies more than limit levels below root.
bool HeightWithin(plist_t root, int limit)
{
    std::vector<std::pair<plist_t, int>> stack{{root, 0}};
    while (!stack.empty()) {
        const auto [node, level] = stack.back();
        stack.pop_back();
        if (level > limit)
            return false;
        ForEachItem(node, [&, level = level](plist_t item) {
            const plist_type type = plist_get_node_type(item);
            if (type == PLIST_ARRAY || type == PLIST_DICT)
                stack.push_back({item, level + 1});
        });
    }
    return true;
}

// A leaf to copy into the rebuilt tree; null when it is to be left out.
plist_t LeafCopy(plist_t node, bool* leftOut)
{
    if (plist_get_node_type(node) == PLIST_STRING) {
        // A parsed string keeps its parsed length beside its text: with a raw NUL inside, a copy
        // (which duplicates the text up to the NUL) keeps the longer length, and writing the copy reads
        // past its end. Such a string is no text.
        uint64_t length = 0;
        const char* value = plist_get_string_ptr(node, &length);
        if (value == nullptr || std::memchr(value, 0, length) != nullptr) {
            if (leftOut != nullptr)
                *leftOut = true;
            return nullptr;
        }
        return plist_new_string(std::string(value, length).c_str());
    }
    return plist_copy(node);
}

// A container being rebuilt: the parsed one, its copy, and how far its items are copied.
struct Frame
{
    plist_t from;
    plist_t to;
    uint32_t index;
    plist_dict_iter iter;
};

// The tree rebuilt from its text, walked with a stack of its own; null when it is deeper than limit.
plist_t Rebuilt(plist_t root, int limit, bool* leftOut)
{
    const plist_type rootType = plist_get_node_type(root);
    if (rootType != PLIST_ARRAY && rootType != PLIST_DICT)
        return LeafCopy(root, leftOut);
    std::vector<Frame> stack;
    auto open = [&stack](plist_t from) {
        const bool dict = plist_get_node_type(from) == PLIST_DICT;
        Frame frame{from, dict ? plist_new_dict() : plist_new_array(), 0, nullptr};
        if (dict)
            plist_dict_new_iter(from, &frame.iter);
        stack.push_back(frame);
        return frame.to;
    };
    plist_t copy = open(root);
    bool ok = true;
    while (!stack.empty()) {
        Frame& top = stack.back();
        char* key = nullptr;
        plist_t item = nullptr;
        if (plist_get_node_type(top.from) == PLIST_DICT) {
            if (top.iter != nullptr)
                plist_dict_next_item(top.from, top.iter, &key, &item);
            if (item != nullptr && key == nullptr)
                item = nullptr;
        } else if (top.index < plist_array_get_size(top.from)) {
            item = plist_array_get_item(top.from, top.index++);
        }
        if (item == nullptr) {
            std::free(key);
            std::free(top.iter);
            stack.pop_back();
            continue;
        }
        const plist_t into = top.to;
        const bool intoDict = key != nullptr;
        plist_t child;
        const plist_type type = plist_get_node_type(item);
        if (type == PLIST_ARRAY || type == PLIST_DICT) {
            if (static_cast<int>(stack.size()) >= limit) {
                std::free(key);
                ok = false;
                break;
            }
            child = open(item); // top is no longer valid
        } else {
            child = LeafCopy(item, leftOut);
        }
        if (child != nullptr) {
            if (intoDict)
                plist_dict_set_item(into, key, child);
            else
                plist_array_append_item(into, child);
        }
        std::free(key);
    }
    for (Frame& frame : stack)
        std::free(frame.iter);
    if (!ok) {
        FreePlist(copy);
        return nullptr;
    }
    return copy;
}

} // namespace

plist_t ParsePlist(const char* text, std::size_t size, bool* leftOut, std::size_t maxItems)
{
    if (leftOut != nullptr)
        *leftOut = false;
    const std::size_t mark = lw::ByteOrderMarkLength(text, size);
    text += mark;
    size -= mark;
    // Files of this system are XML lists; the binary reader recurses once per level of the file.
    if (text == nullptr || size == 0 || size > std::numeric_limits<uint32_t>::max() ||
        plist_is_binary(text, static_cast<uint32_t>(size)) ||
        !XmlNestingWithin(text, size, kMaxXmlNesting, maxItems))
        return nullptr;
    plist_t parsed = nullptr;
    plist_from_xml(text, static_cast<uint32_t>(size), &parsed);
    if (parsed == nullptr)
        return nullptr;
    plist_t copy = Rebuilt(parsed, kMaxXmlNesting, leftOut);
    FreePlist(parsed);
    return copy;
}

plist_t ReadPlistFile(const std::string& path, std::size_t maxBytes, bool* leftOut, std::size_t maxItems)
{
    if (leftOut != nullptr)
        *leftOut = false;
    std::string text;
    if (!ReadPlistText(path, maxBytes, text))
        return nullptr;
    return ParsePlist(text.data(), text.size(), leftOut, maxItems);
}

bool ReadPlistText(const std::string& path, std::size_t maxBytes, std::string& text)
{
    text.clear();
    QXMosaFileIn file;
    if (!file.Open(path.c_str()))
        return false;
    const unsigned long size = file.GetSize();
    if (size == 0 || size > maxBytes)
        return false;
    text.resize(size);
    return file.Read(&text[0], size) && file.ReadSize() == static_cast<long>(size);
}

void FreePlist(plist_t root)
{
    if (root == nullptr)
        return;
    if (HeightWithin(root, kFreedWhole)) {
        plist_free(root);
        return;
    }
    const std::unordered_map<plist_t, int> heights = Heights(root);
    auto height = [&heights](plist_t node) {
        const auto found = heights.find(node);
        return found == heights.end() ? 0 : found->second;
    };
    // Deeper trees are taken apart from the bottom: a subtree is freed whole once no item of it heads
    // a subtree deeper than the bound, and only such deep items are removed one by one.
    std::vector<plist_t> path{root};
    while (!path.empty()) {
        const plist_t node = path.back();
        plist_t deep = nullptr;
        if (height(node) > kFreedWhole) {
            ForEachItem(node, [&](plist_t item) {
                if (deep == nullptr && height(item) >= kFreedWhole)
                    deep = item;
            });
        }
        if (deep != nullptr) {
            path.push_back(deep);
            continue;
        }
        path.pop_back();
        if (path.empty())
            plist_free(node);
        else if (!Remove(path.back(), node))
            return; // left allocated rather than freed by a recursion of unknown depth
    }
}

} // namespace QXMosa
