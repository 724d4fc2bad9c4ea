// Plug-in bundles: a folder with Contents/Info.plist and Contents/MacOS/<executable>, whose
// Info.plist lists factories by UUID for each plug-in type they make.
#pragma once

#include "PlistNode.h"
#include "WIOPlugIn.h"

#include <memory>
#include <string>
#include <vector>

namespace QXMosa {

// Parses "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" (hex digits of either case).
bool ParseUUID(const std::string& text, WIOUUIDBytes& uuid);
bool SameUUID(const WIOUUIDBytes& a, const WIOUUIDBytes& b);

class PlugInBundle
{
public:
    // Loads the bundle's executable; null when the folder is no bundle or its executable does not load.
    static std::shared_ptr<PlugInBundle> Load(const std::string& bundlePath);
    ~PlugInBundle();
    PlugInBundle(const PlugInBundle&) = delete;
    PlugInBundle& operator=(const PlugInBundle&) = delete;

    // The factories that Info.plist lists for the type, in its order.
    std::vector<WIOUUIDBytes> FactoriesForType(const WIOUUIDBytes& type) const;
    // Calls the factory's exported function; the instance (IUnknown-style) or null.
    void* CreateInstance(const WIOUUIDBytes& factory, const WIOUUIDBytes& type) const;

private:
    PlugInBundle() = default;
    void* library_ = nullptr; // bundle handle of the common library's loader
    PlistNode info_;          // Contents/Info.plist
};

} // namespace QXMosa
