// The printer I/O plug-in's I/O interface behind a state check, and its port-information interface.
#pragma once

#include "PlistNode.h"
#include "PluginLoader.h"
#include "WIOPlugIn.h"

#include <memory>
#include <string>

class IOHandler
{
public:
    // Loads the plug-in at pluginPath and initialises its I/O interface with the printer's address;
    // with noCallback 0 in mode 2 (callback and data passed), else mode 3.
    IOHandler(const QXMosa::PlistNode& address, IOPlugInStatusCallback callback, void* callbackData,
              const char* pluginPath, unsigned char noCallback);
    IOHandler(const IOHandler&) = delete;
    IOHandler& operator=(const IOHandler&) = delete;
    virtual ~IOHandler();

    virtual int Open();
    virtual int Close();
    virtual int Cancel();
    virtual int Write(const char* data, long* length);
    virtual int Flush(unsigned char flag);
    virtual int Tab();
    virtual int Read(char* buffer, long* length);
    virtual int Status(char* buffer);
    virtual int GetInfo(WIOXInfo* info);
    virtual int Control(ControlElement* element);
    // Wraps a printer remote command into an SNMP request (out: 300 bytes); the community comes
    // from "SNMPCommunity" of the printer list file beside the plug-in's folder.
    virtual int CreateSNMPCommand(const char* command, long length, char* out, long* outLength);

    bool IsInitialized() const { return initialized_; }
    bool IsOpened() const { return opened_; }

private:
    IOPlugInInterface* Table() const { return *static_cast<IOPlugInInterface**>(interface_); }

    std::unique_ptr<WPlugin> plugin_; // null when no plug-in path was given
    void* interface_ = nullptr;       // IOPlugInInterface**, null when not obtained
    bool initialized_ = false;        // the plug-in's init returned 0
    bool opened_ = false;             // a channel is open
    QXMosa::PlistNode address_;       // kept alive for the plug-in while the handler lives
    std::string pluginPath_;
};

class MakeWIOPortInfo
{
public:
    // Loads the plug-in named by the dictionary's "InfoWIOPluginPath" and initialises its
    // port-information interface with the whole dictionary.
    explicit MakeWIOPortInfo(const QXMosa::PlistNode& printerList);
    MakeWIOPortInfo(const MakeWIOPortInfo&) = delete;
    MakeWIOPortInfo& operator=(const MakeWIOPortInfo&) = delete;
    virtual ~MakeWIOPortInfo();

    // A copy of the plug-in's list; empty when not initialised or when the plug-in gives none.
    virtual QXMosa::PlistNode GetList();

private:
    PortInfoInterface* Table() const { return *static_cast<PortInfoInterface**>(interface_); }

    std::unique_ptr<WPlugin> plugin_;
    void* interface_ = nullptr; // PortInfoInterface**
    bool initialized_ = false;
    QXMosa::PlistNode request_; // the dictionary handed to init, alive while the plug-in may read it
};
