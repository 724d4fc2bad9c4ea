// Loads a plug-in bundle, creates one instance of a plug-in type and hands out its interfaces.
#pragma once

#include "PlugInBundle.h"

#include <memory>
#include <string>

class WPlugin
{
public:
    // Nothing is loaded when either text is null or empty.
    WPlugin(const char* bundlePath, const char* typeUUID);
    WPlugin(const std::string& bundlePath, const std::string& typeUUID);
    WPlugin(const WPlugin&) = delete;
    WPlugin& operator=(const WPlugin&) = delete;
    virtual ~WPlugin();

    // The interface for the UUID, holding the reference that QueryInterface took (given back through
    // the interface's release slot); null when there is no instance, the text is no UUID or the
    // instance does not answer it.
    virtual void* GetInterface(const char* uuid);
    virtual void* GetInterface(const std::string& uuid);

    bool HasInstance() const { return instance_ != nullptr; }

private:
    void LoadPluginCommon(const std::string& bundlePath, const std::string& typeUUID);
    const WIOIUnknownVTbl* Table() const;

    std::shared_ptr<QXMosa::PlugInBundle> plugin_; // the loaded bundle, null until loaded
    void* instance_ = nullptr;                     // IUnknown-style instance, null until created
};
