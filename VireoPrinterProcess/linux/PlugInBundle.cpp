// Loading plug-in bundles with dlopen and finding their factories through Info.plist.
#include "PlugInBundle.h"

#include "OSDepended.h"

#include <cstring>

namespace QXMosa {
namespace {

// Finds and calls the factory functions of a plug-in bundle. Load reads Contents/Info.plist and
// then opens the library, and the resulting object holds both until it is destroyed. A plug-in
// type's UUID leads to factory UUIDs, and a factory's UUID leads to the name of an exported
// function, which CreateInstance looks up in the library and calls. UUIDs are compared as 16
// parsed bytes, not as text.
int HexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace

bool ParseUUID(const std::string& text, WIOUUIDBytes& uuid)
{
    static const std::size_t kDashes[] = {8, 13, 18, 23};
    if (text.size() != 36) {
        return false;
    }
    WIOUUIDBytes parsed;
    std::size_t byte = 0;
    for (std::size_t i = 0; i < text.size();) {
        // The groups have 8, 4, 4, 4 and 12 digits, all even, so a pair of digits does not
        // straddle a dash.
        if (i == kDashes[0] || i == kDashes[1] || i == kDashes[2] || i == kDashes[3]) {
            if (text[i] != '-') {
                return false;
            }
            ++i;
            continue;
        }
        int high = HexValue(text[i]);
        int low = i + 1 < text.size() ? HexValue(text[i + 1]) : -1;
        if (high < 0 || low < 0 || byte >= 16) {
            return false;
        }
        // Bytes are stored in the order of the text: "4F" gives 4 * 16 + 15 = 79.
        parsed.byte[byte++] = static_cast<unsigned char>(high * 16 + low);
        i += 2;
    }
    if (byte != 16) {
        return false;
    }
    // The caller's uuid is assigned after the whole text has passed, so a failure leaves it as it
    // was.
    uuid = parsed;
    return true;
}

bool SameUUID(const WIOUUIDBytes& a, const WIOUUIDBytes& b)
{
    return std::memcmp(a.byte, b.byte, 16) == 0;
}

std::shared_ptr<PlugInBundle> PlugInBundle::Load(const std::string& bundlePath)
{
    if (bundlePath.empty()) {
        return nullptr;
    }
    // The factories are listed in Info.plist, so a bundle without one makes nothing.
    PlistNode info = PlistNode::ReadFile(bundlePath + "/Contents/Info.plist");
    if (!info.IsDict()) {
        return nullptr;
    }
    // The library is opened after the property list has been accepted, so a folder without one
    // gets no code loaded.
    void* library = GetLibraryHandleforName(bundlePath.c_str());
    if (library == nullptr) {
        return nullptr;
    }
    std::shared_ptr<PlugInBundle> bundle(new PlugInBundle());
    bundle->library_ = library;
    bundle->info_ = info;
    return bundle;
}

PlugInBundle::~PlugInBundle()
{
    FinalaizeLibrary(library_);
}

namespace {

// The value under the first key of dict that names uuid (keys are compared as UUIDs, so letter
// case does not matter) and has the type; empty when there is none.
PlistNode ValueForUUID(const PlistNode& dict, const WIOUUIDBytes& uuid, plist_type type)
{
    PlistNode found;
    if (!dict.IsDict()) {
        return found;
    }
    plist_dict_iter it = nullptr;
    plist_dict_new_iter(dict.get(), &it);
    while (it != nullptr && !found) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(dict.get(), it, &key, &value);
        // libplist reports the end of the dictionary with a null key.
        if (key == nullptr) {
            break;
        }
        WIOUUIDBytes keyUUID;
        // A key that is no UUID, or whose value has another type, is passed over and the search
        // goes on.
        if (ParseUUID(key, keyUUID) && SameUUID(keyUUID, uuid) && value != nullptr &&
            plist_get_node_type(value) == type) {
            // Get yields a handle that shares the tree, so the value outlives this iteration. The
            // key's text and the iterator are allocated for the caller and freed here.
            found = dict.Get(key);
        }
        free(key);
    }
    free(it);
    return found;
}

} // namespace

std::vector<WIOUUIDBytes> PlugInBundle::FactoriesForType(const WIOUUIDBytes& type) const
{
    std::vector<WIOUUIDBytes> factories;
    const PlistNode listed = ValueForUUID(info_.Get("CFPlugInTypes"), type, PLIST_ARRAY);
    for (std::size_t i = 0; i < listed.Count(); ++i) {
        std::string text;
        WIOUUIDBytes factory;
        // Entries that are not strings or not UUIDs are skipped and the rest keep their order.
        if (listed.At(i).GetString(text) && ParseUUID(text, factory)) {
            factories.push_back(factory);
        }
    }
    return factories;
}

void* PlugInBundle::CreateInstance(const WIOUUIDBytes& factory, const WIOUUIDBytes& type) const
{
    std::string function;
    // GetString leaves the text empty when the factory is not listed, so the check below covers
    // that case too.
    ValueForUUID(info_.Get("CFPlugInFactories"), factory, PLIST_STRING).GetString(function);
    if (function.empty()) {
        return nullptr;
    }
    void* symbol = GetFunctionPointerForName(library_, function.c_str());
    if (symbol == nullptr) {
        return nullptr;
    }
    WIOPlugInFactoryFunction make = reinterpret_cast<WIOPlugInFactoryFunction>(symbol);
    return make(nullptr, &type);
}

} // namespace QXMosa
