// I/O handler and port-information holder over the printer I/O plug-in.
#include "IOHandlerForRIP.h"

#include "SNMPPacket.h"

// Drives a printer I/O plug-in through its function tables, one for exchanging bytes with the
// printer and one for its port list. Both holders load the bundle through WPlugin, ask it for an
// interface and run that interface's init, and a flag records whether init returned 0. The I/O
// side then expects Open before transfers; a transfer without an open channel returns -1 and does
// not reach the plug-in. On destruction the interface is given back before the bundle is let go.
IOHandler::IOHandler(const QXMosa::PlistNode& address, IOPlugInStatusCallback callback, void* callbackData,
                     const char* pluginPath, unsigned char noCallback)
{
    if (pluginPath == nullptr || pluginPath[0] == '\0') {
        return;
    }
    pluginPath_ = pluginPath;
    address_ = address;
    plugin_.reset(new WPlugin(pluginPath, WIO_PLUGIN_TYPE_UUID));
    interface_ = plugin_->GetInterface(WIO_IO_INTERFACE_UUID);
    if (interface_ == nullptr) {
        return;
    }
    IOPlugInInitParam param = {};
    // The plug-in receives bare pointers, so they lead into the members address_ and pluginPath_,
    // which live as long as the handler, and not into the constructor's arguments.
    param.address = address_.get();
    param.pluginPath = pluginPath_.c_str();
    int mode = WIO_INIT_MODE_NO_CALLBACK;
    if (noCallback == 0) {
        mode = WIO_INIT_MODE_CALLBACK;
        param.callback = callback;
        param.callbackData = callbackData;
    }
    initialized_ = Table()->init(interface_, mode, &param) == 0;
}

// Undoes the steps in reverse order: close, term, release, then the plug-in. The calls go through
// the interface's table, so they must come before plugin_.reset().
IOHandler::~IOHandler()
{
    if (plugin_) {
        if (interface_ != nullptr) {
            if (opened_) {
                Table()->close(interface_);
            }
            if (initialized_) {
                Table()->term(interface_);
            }
            Table()->release(interface_);
        }
        plugin_.reset();
    }
    interface_ = nullptr;
    initialized_ = false;
    opened_ = false;
}

int IOHandler::Open()
{
    if (!initialized_) {
        return -1;
    }
    int result = Table()->open(interface_);
    if (result == 0) {
        opened_ = true;
    }
    return result;
}

int IOHandler::Close()
{
    // Closing a handler that has no open channel counts as success, so a repeated Close returns 0
    // without a second call into the plug-in.
    if (!opened_) {
        return 0;
    }
    try {
        Table()->close(interface_);
    } catch (...) {
        return -1;
    }
    opened_ = false;
    return 0;
}

int IOHandler::Cancel()
{
    // Cancel asks for a successful init and not for an open channel, unlike the transfer methods
    // below.
    if (!initialized_) {
        return -1;
    }
    try {
        return Table()->cancel(interface_);
    } catch (...) {
        return -1;
    }
}

int IOHandler::Write(const char* data, long* length)
{
    return opened_ ? Table()->write(interface_, data, length) : -1;
}

int IOHandler::Flush(unsigned char flag)
{
    return opened_ ? Table()->flush(interface_, flag) : -1;
}

int IOHandler::Tab()
{
    return opened_ ? Table()->tab(interface_) : -1;
}

int IOHandler::Read(char* buffer, long* length)
{
    return opened_ ? Table()->read(interface_, buffer, length) : -1;
}

int IOHandler::Status(char* buffer)
{
    return opened_ ? Table()->status(interface_, buffer) : -1;
}

int IOHandler::GetInfo(WIOXInfo* info)
{
    return opened_ ? Table()->getinfo(interface_, info) : -1;
}

int IOHandler::Control(ControlElement* element)
{
    return opened_ ? Table()->control(interface_, element) : -1;
}

int IOHandler::CreateSNMPCommand(const char* command, long length, char* out, long* outLength)
{
    std::string community = QXMosa::kDefaultSNMPCommunity;
    std::string folder = pluginPath_;
    // Two levels are cut off the plug-in path, trailing slashes first: "/a/b/c.plugin/" becomes
    // "/a/b" and then "/a", so "/a/SupportPrinterList.xml" is read. A path with too few levels
    // ends up empty and leaves the default community in place.
    for (int up = 0; up < 2 && !folder.empty(); ++up) {
        while (!folder.empty() && folder.back() == '/') {
            folder.pop_back();
        }
        std::size_t slash = folder.rfind('/');
        folder = slash == std::string::npos ? std::string() : folder.substr(0, slash);
    }
    if (!folder.empty()) {
        QXMosa::PlistNode list = QXMosa::PlistNode::ReadFile(folder + "/SupportPrinterList.xml");
        std::string configured;
        // A missing file, a missing key, a value of another type and an empty string all keep the
        // default.
        if (list.Get("SNMPCommunity").GetString(configured) && !configured.empty()) {
            community = configured;
        }
    }
    return QXMosa::BuildSNMPCommand(community, command, length, out, outLength);
}

MakeWIOPortInfo::MakeWIOPortInfo(const QXMosa::PlistNode& printerList)
{
    std::string path;
    if (!printerList.IsDict() || !printerList.Get("InfoWIOPluginPath").GetString(path)) {
        return;
    }
    // The handle shares the caller's tree, so the pointer given to init stays valid after the
    // caller drops its own handle.
    request_ = printerList;
    plugin_.reset(new WPlugin(path, std::string(WIO_PLUGIN_TYPE_UUID)));
    interface_ = plugin_->GetInterface(WIO_PORTINFO_INTERFACE_UUID);
    if (interface_ != nullptr) {
        initialized_ = Table()->init(interface_, 2, request_.get()) == 0;
    }
}

MakeWIOPortInfo::~MakeWIOPortInfo()
{
    if (plugin_) {
        if (interface_ != nullptr) {
            Table()->term(interface_);
            Table()->release(interface_);
        }
        plugin_.reset();
    }
}

QXMosa::PlistNode MakeWIOPortInfo::GetList()
{
    if (!initialized_) {
        return QXMosa::PlistNode();
    }
    // The plug-in keeps its list; the copy outlives the plug-in.
    return QXMosa::PlistNode::CopyOf(static_cast<plist_t>(Table()->getlist(interface_)));
}
