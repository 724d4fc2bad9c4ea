// Loading plug-in bundles with dlopen and finding their factories through Info.plist.
#include "PlugInBundle.h"

#include "OSDepended.h"

#include <cstring>

namespace QXMosa {
namespace {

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
        parsed.byte[byte++] = static_cast<unsigned char>(high * 16 + low);
        i += 2;
    }
    if (byte != 16) {
        return false;
    }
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

std::vector<WIOUUIDBytes> PlugInBundle::FactoriesForType(const WIOUUIDBytes& type) const
{
    std::vector<WIOUUIDBytes> factories;
    PlistNode types = info_.Get("CFPlugInTypes");
    if (!types.IsDict()) {
        return factories;
    }
    // Keys are compared as UUIDs, so letter case does not matter.
    plist_dict_iter it = nullptr;
    plist_dict_new_iter(types.get(), &it);
    if (it == nullptr) {
        return factories;
    }
    for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(types.get(), it, &key, &value);
        if (key == nullptr) {
            break;
        }
        WIOUUIDBytes keyUUID;
        bool match = ParseUUID(key, keyUUID) && SameUUID(keyUUID, type);
        free(key);
        if (!match || value == nullptr || plist_get_node_type(value) != PLIST_ARRAY) {
            continue;
        }
        for (uint32_t i = 0; i < plist_array_get_size(value); ++i) {
            plist_t item = plist_array_get_item(value, i);
            char* text = nullptr;
            if (item != nullptr && plist_get_node_type(item) == PLIST_STRING) {
                plist_get_string_val(item, &text);
            }
            WIOUUIDBytes factory;
            if (text != nullptr && ParseUUID(text, factory)) {
                factories.push_back(factory);
            }
            free(text);
        }
    }
    free(it);
    return factories;
}

void* PlugInBundle::CreateInstance(const WIOUUIDBytes& factory, const WIOUUIDBytes& type) const
{
    PlistNode factories = info_.Get("CFPlugInFactories");
    if (!factories.IsDict()) {
        return nullptr;
    }
    std::string function;
    plist_dict_iter it = nullptr;
    plist_dict_new_iter(factories.get(), &it);
    if (it == nullptr) {
        return nullptr;
    }
    for (;;) {
        char* key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(factories.get(), it, &key, &value);
        if (key == nullptr) {
            break;
        }
        WIOUUIDBytes keyUUID;
        bool match = ParseUUID(key, keyUUID) && SameUUID(keyUUID, factory);
        free(key);
        if (match && value != nullptr && plist_get_node_type(value) == PLIST_STRING) {
            char* text = nullptr;
            plist_get_string_val(value, &text);
            function = text ? text : "";
            free(text);
            break;
        }
    }
    free(it);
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
