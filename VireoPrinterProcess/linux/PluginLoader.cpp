// Plug-in instance creation and interface lookup with IUnknown reference rules.
#include "PluginLoader.h"

// Creates one instance of a plug-in type and queries it for interfaces. Loading runs from the
// type's UUID to the bundle, its factories and the instance; a step that fails leaves instance_
// null, and GetInterface then returns null. The null test comes before the texts become
// std::string, which cannot be built from null.
WPlugin::WPlugin(const char* bundlePath, const char* typeUUID)
{
    if (bundlePath != nullptr && typeUUID != nullptr && bundlePath[0] != '\0' && typeUUID[0] != '\0') {
        LoadPluginCommon(bundlePath, typeUUID);
    }
}

WPlugin::WPlugin(const std::string& bundlePath, const std::string& typeUUID)
    : WPlugin(bundlePath.c_str(), typeUUID.c_str())
{
}

void WPlugin::LoadPluginCommon(const std::string& bundlePath, const std::string& typeUUID)
{
    WIOUUIDBytes type;
    if (!QXMosa::ParseUUID(typeUUID, type)) {
        return;
    }
    plugin_ = QXMosa::PlugInBundle::Load(bundlePath);
    if (!plugin_) {
        return;
    }
    std::vector<WIOUUIDBytes> factories = plugin_->FactoriesForType(type);
    if (!factories.empty()) {
        // The first listed factory is used; if it returns null, the others are not tried.
        instance_ = plugin_->CreateInstance(factories.front(), type);
    }
}

const WIOIUnknownVTbl* WPlugin::Table() const
{
    if (!plugin_ || instance_ == nullptr) {
        return nullptr;
    }
    // The instance begins with a pointer to its function table, hence the double indirection.
    return *static_cast<WIOIUnknownVTbl* const*>(instance_);
}

void* WPlugin::GetInterface(const char* uuid)
{
    if (uuid == nullptr || Table() == nullptr) {
        return nullptr;
    }
    return GetInterface(std::string(uuid));
}

void* WPlugin::GetInterface(const std::string& uuid)
{
    const WIOIUnknownVTbl* table = Table();
    WIOUUIDBytes iid, unknown;
    if (table == nullptr || !QXMosa::ParseUUID(uuid, iid)) {
        return nullptr;
    }
    QXMosa::ParseUUID(WIO_IUNKNOWN_UUID, unknown);
    const bool isUnknown = QXMosa::SameUUID(iid, unknown);
    if (!isUnknown) {
        table->AddRef(instance_);
    }
    void* out = nullptr;
    int32_t result = table->QueryInterface(instance_, iid, &out);
    table->Release(instance_);
    // The result code decides: with anything but WIO_S_OK, out is disregarded.
    return result == WIO_S_OK ? out : nullptr;
}

WPlugin::~WPlugin()
{
    if (plugin_) {
        const WIOIUnknownVTbl* table = Table();
        if (table != nullptr) {
            // Release runs code of the bundle's library, so it has to come before plugin_ lets the
            // bundle go.
            table->Release(instance_);
        }
        instance_ = nullptr;
        plugin_.reset();
    }
}
