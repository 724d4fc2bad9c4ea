// Any bytes as a property-list file: the guarded reader gives a tree no deeper than the bound, without
// strings holding a NUL, or nothing; where the nesting guard lets text through, the parser builds no
// deeper tree than the guard counted. The XML reader of our own reads only what libplist reads, to
// the same value: libplist writes the tree it reads as our writer writes ours, and ours reads its own
// text back to the same bytes.
#include "PlistRead.h"
#include "PlistTrees.h"
#include "PlistXml.h"
#include "XmlDepth.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

// The deepest node (the root is 1), walked without recursion; false when a string holds a NUL.
bool Measure(plist_t root, int& depth)
{
    depth = 0;
    std::vector<std::pair<plist_t, int>> stack{{root, 1}};
    while (!stack.empty()) {
        const auto [node, level] = stack.back();
        stack.pop_back();
        depth = level > depth ? level : depth;
        switch (plist_get_node_type(node)) {
        case PLIST_ARRAY:
            for (uint32_t i = 0; i < plist_array_get_size(node); ++i)
                stack.push_back({plist_array_get_item(node, i), level + 1});
            break;
        case PLIST_DICT: {
            plist_dict_iter it = nullptr;
            plist_dict_new_iter(node, &it);
            for (;;) {
                char* key = nullptr;
                plist_t item = nullptr;
                plist_dict_next_item(node, it, &key, &item);
                std::free(key);
                if (item == nullptr)
                    break;
                stack.push_back({item, level + 1});
            }
            std::free(it);
            break;
        }
        case PLIST_STRING: {
            uint64_t length = 0;
            const char* text = plist_get_string_ptr(node, &length);
            if (text == nullptr || std::memchr(text, 0, length) != nullptr)
                return false;
            break;
        }
        default:
            break;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* text = reinterpret_cast<const char*>(data);
    int depth = 0;
    if (plist_t tree = QXMosa::ParsePlist(text, size)) {
        if (!Measure(tree, depth) || depth > QXMosa::kMaxXmlNesting)
            __builtin_trap();
        QXMosa::FreePlist(tree);
    }
    const QXMosa::PlistBounds bounds{1u << 16, 1u << 16, QXMosa::kMaxXmlNesting};
    QXMosa::PlistXmlReader reader(text, size, bounds);
    QXMosa::PlistValue ours;
    if (reader.Next() && reader.Read(ours) && reader.Finish()) {
        const std::string written = QXMosa::PlistXmlDocument(ours);
        plist_t theirs = QXMosa::ParsePlist(text, size, nullptr, std::numeric_limits<std::size_t>::max());
        if (theirs == nullptr || lwtest::LibplistXml(theirs) != written)
            __builtin_trap();
        QXMosa::FreePlist(theirs);
        QXMosa::PlistXmlReader again(written.data(), written.size(), bounds);
        QXMosa::PlistValue back;
        if (!again.Next() || !again.Read(back) || !again.Finish() ||
            QXMosa::PlistXmlDocument(back) != written)
            __builtin_trap();
    }
    // The parser unguarded, on text the guard finds shallow: a root that closes on itself takes its
    // following siblings as items, one level more than the guard counts, and leaves are one more.
    constexpr int kShallow = 6;
    if (size > 0 && size < (1u << 20) && !plist_is_binary(text, static_cast<uint32_t>(size)) &&
        QXMosa::XmlNestingWithin(text, size, kShallow)) {
        plist_t raw = nullptr;
        plist_from_xml(text, static_cast<uint32_t>(size), &raw);
        if (raw != nullptr) {
            Measure(raw, depth);
            if (depth > kShallow + 2)
                __builtin_trap();
            QXMosa::FreePlist(raw);
        }
    }
    return 0;
}
