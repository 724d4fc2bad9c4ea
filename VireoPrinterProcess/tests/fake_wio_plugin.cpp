// A scriptable printer I/O plug-in for tests: every call is logged, results come from a script the
// test sets through the exported FakeWIO_* functions (the test keeps the library loaded).
#include "WIOPlugIn.h"

#include <plist/plist.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>

namespace {

// One scripted answer to a write call. The count is reported to the caller as it stands, even when
// it is negative or larger than what was offered.
struct WriteStep
{
    int result;
    long taken;
};

// State shared by all instances of the plug-in and by the exported functions, guarded by one lock
// because calls may come from several threads.
struct Script
{
    std::mutex lock;
    std::string log;
    int initResult = 0;
    int openResult = 0;
    // Used up from the front, one step for each write call. When it is empty, a write takes
    // everything.
    std::deque<WriteStep> writes;
    std::string written;
    std::string status;
    int statusResult = 0;
    std::string control;
    std::string listXml;
    IOPlugInStatusCallback callback = nullptr;
    void* callbackData = nullptr;
    int instances = 0;
} gScript;

// Takes the script lock itself, and std::mutex cannot be locked twice by one thread. Callers
// therefore log before they take the lock, or they would deadlock.
void Log(const std::string& entry)
{
    std::lock_guard<std::mutex> guard(gScript.lock);
    gScript.log += gScript.log.empty() ? entry : " " + entry;
}

struct Instance;
// What a caller holds as an interface pointer. The function table must come first, because callers
// read it through that pointer; the owner behind it leads back to the instance.
struct Iface
{
    const void* vtbl;
    Instance* owner;
};

// One object behind three interfaces with a single reference count, which starts at 1 for the
// factory's caller. The table pointer must stay the first member, since the instance's own address
// serves as its IUnknown pointer.
struct Instance
{
    const WIOIUnknownVTbl* vtbl;
    std::atomic<int> refs{1};
    Iface io;
    Iface port;
    plist_t list = nullptr;
};

// Valid for the io and port pointers. An IUnknown pointer is the instance itself and must not come
// through here.
Instance* Owner(void* self)
{
    return static_cast<Iface*>(self)->owner;
}

uint32_t AddRef(void* self)
{
    Log("addref");
    return static_cast<uint32_t>(++static_cast<Instance*>(self)->refs);
}

uint32_t Release(void* self)
{
    Instance* instance = static_cast<Instance*>(self);
    int left = --instance->refs;
    if (left == 0) {
        // Logged before the lock is taken below, as Log needs the same lock.
        Log("destroy");
        if (instance->list) {
            // The list goes with the last reference, so a pointer got from PortList is valid no
            // longer than that.
            plist_free(instance->list);
        }
        delete instance;
        std::lock_guard<std::mutex> guard(gScript.lock);
        --gScript.instances;
    }
    return static_cast<uint32_t>(left);
}

// Compares by value, so the case of the hex digits does not matter. Dashes are skipped and each
// pair of digits makes a byte: "11d6" gives 0x11 and 0xD6. The text must be a complete UUID, as
// all 16 bytes are compared.
bool Is(const WIOUUIDBytes& uuid, const char* text)
{
    WIOUUIDBytes other;
    std::string s = text;
    std::size_t byte = 0;
    for (std::size_t i = 0; i + 1 < s.size() && byte < 16; ++i) {
        if (s[i] != '-') {
            other.byte[byte++] = static_cast<unsigned char>(std::stoi(s.substr(i, 2), nullptr, 16));
            ++i;
        }
    }
    return std::memcmp(uuid.byte, other.byte, 16) == 0;
}

int32_t Query(void* self, WIOUUIDBytes iid, void** out)
{
    Instance* instance = static_cast<Instance*>(self);
    Log("query");
    if (Is(iid, WIO_IO_INTERFACE_UUID)) {
        *out = &instance->io;
    } else if (Is(iid, WIO_PORTINFO_INTERFACE_UUID)) {
        *out = &instance->port;
    } else if (Is(iid, WIO_IUNKNOWN_UUID)) {
        *out = instance;
    } else {
        *out = nullptr;
        return WIO_E_NOINTERFACE;
    }
    // Counts the new reference directly and not through AddRef, so an "addref" in the log stands
    // for a call made from outside.
    ++instance->refs;
    return WIO_S_OK;
}

const WIOIUnknownVTbl kUnknown = {nullptr, Query, AddRef, Release};

int IORelease(void* self)
{
    Log("release");
    return static_cast<int>(Release(Owner(self)));
}

int IOInit(void*, int mode, const IOPlugInInitParam* param)
{
    Log("init:" + std::to_string(mode));
    std::lock_guard<std::mutex> guard(gScript.lock);
    // Kept even when the scripted result makes the init fail.
    gScript.callback = param->callback;
    gScript.callbackData = param->callbackData;
    return gScript.initResult;
}

int IOTerm(void*)
{
    Log("term");
    return 0;
}

int IOOpen(void*)
{
    Log("open");
    std::lock_guard<std::mutex> guard(gScript.lock);
    return gScript.openResult;
}

int IOClose(void*)
{
    Log("close");
    return 0;
}

int IOCancel(void*)
{
    Log("cancel");
    return 0;
}

int IOWrite(void*, const char* data, long* length)
{
    // Logs the length offered, before it is overwritten with the length taken.
    Log("write:" + std::to_string(*length));
    std::lock_guard<std::mutex> guard(gScript.lock);
    WriteStep step = {0, *length};
    if (!gScript.writes.empty()) {
        step = gScript.writes.front();
        gScript.writes.pop_front();
    }
    // Stores what the step took, limited to what was offered: a count of 11 for 10 bytes stores
    // 10, and -3 stores none. Any result other than 0 or 1 stores nothing, whatever its count
    // says.
    if (step.result == 0 || step.result == 1) {
        gScript.written.append(data, static_cast<std::size_t>(std::min(std::max(step.taken, 0L), *length)));
    }
    *length = step.taken;
    return step.result;
}

int IOFlush(void*, unsigned char flag)
{
    Log("flush:" + std::to_string(flag));
    return 0;
}

int IOTab(void*)
{
    return 0;
}

int IOStatus(void*, char* buffer)
{
    Log("status");
    std::lock_guard<std::mutex> guard(gScript.lock);
    // Copies no more than the buffer holds and adds no end mark. After a shorter answer the rest
    // of the caller's buffer stays as it was.
    std::memcpy(buffer, gScript.status.data(),
                std::min<std::size_t>(gScript.status.size(), WIO_STATUS_BUFFER_SIZE));
    return gScript.statusResult;
}

int IORead(void*, char*, long* length)
{
    *length = 0;
    return 0;
}

int IOControl(void*, ControlElement* element)
{
    Log("control:" + std::to_string(element->length));
    std::lock_guard<std::mutex> guard(gScript.lock);
    if (element->data) {
        gScript.control.append(static_cast<const char*>(element->data),
                               static_cast<std::size_t>(element->length));
    }
    return 0;
}

int IOGetInfo(void*, WIOXInfo*)
{
    return 0;
}

const IOPlugInInterface kIO = {nullptr, IORelease, IOInit, IOTerm,   IOOpen, IOClose,   nullptr,  IOCancel,
                               IOWrite, IOFlush,   IOTab,  IOStatus, IORead, IOControl, IOGetInfo};

int PortRelease(void* self)
{
    Log("port-release");
    return static_cast<int>(Release(Owner(self)));
}

int PortInit(void* self, int mode, void* dict)
{
    Log("port-init:" + std::to_string(mode));
    Instance* instance = Owner(self);
    std::lock_guard<std::mutex> guard(gScript.lock);
    // An empty script list stands for a plug-in without printers: the init fails, and with it the
    // search.
    if (dict == nullptr || gScript.listXml.empty()) {
        return -1;
    }
    plist_from_xml(gScript.listXml.c_str(), static_cast<uint32_t>(gScript.listXml.size()), &instance->list);
    // XML that cannot be parsed leaves the list null, which fails the init as well.
    return instance->list ? 0 : -1;
}

int PortTerm(void*)
{
    Log("port-term");
    return 0;
}

// Lends the list without a copy; the instance still owns it and frees it.
void* PortList(void* self)
{
    return Owner(self)->list;
}

const PortInfoInterface kPort = {nullptr, PortRelease, PortInit, PortTerm, PortList};

} // namespace

// C linkage keeps the names unmangled and the visibility attribute exports them, so they can be
// looked up by name in the loaded library.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

FAKE_EXPORT void* FakeWIOFactory(void*, const WIOUUIDBytes* type)
{
    // For a plug-in type it does not know, the factory makes no object and logs nothing.
    if (!Is(*type, WIO_PLUGIN_TYPE_UUID)) {
        return nullptr;
    }
    Instance* instance = new Instance();
    instance->vtbl = &kUnknown;
    instance->io = {&kIO, instance};
    instance->port = {&kPort, instance};
    Log("create");
    std::lock_guard<std::mutex> guard(gScript.lock);
    ++gScript.instances;
    return instance;
}

// Leaves the instance count alone, since objects may still be alive and have to be counted down by
// their release. The callback is forgotten, so firing gives -2 until the next init.
FAKE_EXPORT void FakeWIO_Reset()
{
    std::lock_guard<std::mutex> guard(gScript.lock);
    gScript.log.clear();
    gScript.initResult = gScript.openResult = gScript.statusResult = 0;
    gScript.writes.clear();
    gScript.written.clear();
    gScript.status.clear();
    gScript.control.clear();
    gScript.listXml.clear();
    gScript.callback = nullptr;
    gScript.callbackData = nullptr;
}

FAKE_EXPORT void FakeWIO_SetResults(int init, int open)
{
    std::lock_guard<std::mutex> guard(gScript.lock);
    gScript.initResult = init;
    gScript.openResult = open;
}

// The next write calls answer result[i] and report taken[i]; afterwards every write takes all.
FAKE_EXPORT void FakeWIO_ScriptWrites(const int* result, const long* taken, int count)
{
    std::lock_guard<std::mutex> guard(gScript.lock);
    for (int i = 0; i < count; ++i) {
        gScript.writes.push_back({result[i], taken[i]});
    }
}

FAKE_EXPORT void FakeWIO_SetStatus(const char* bytes, long length, int result)
{
    std::lock_guard<std::mutex> guard(gScript.lock);
    // The explicit length lets an answer contain zero bytes.
    gScript.status.assign(bytes, static_cast<std::size_t>(length));
    gScript.statusResult = result;
}

FAKE_EXPORT void FakeWIO_SetList(const char* xml)
{
    std::lock_guard<std::mutex> guard(gScript.lock);
    gScript.listXml = xml;
}

// Calls the status callback given at init from the calling thread; its result, or -2 without one.
FAKE_EXPORT int FakeWIO_Fire(int status, char* text)
{
    IOPlugInStatusCallback callback;
    void* data;
    {
        // The callback is copied under the lock but called after it is released. Otherwise a
        // callback that called the plug-in again would block on the lock in Log.
        std::lock_guard<std::mutex> guard(gScript.lock);
        callback = gScript.callback;
        data = gScript.callbackData;
    }
    return callback ? callback(data, status, text) : -2;
}

// Copies of the call log, the print data and the control bytes received ("log", "written", "control").
FAKE_EXPORT long FakeWIO_Get(const char* what, char* out, long room)
{
    std::lock_guard<std::mutex> guard(gScript.lock);
    // A name other than "log" and "written" selects the control bytes.
    const std::string& s = std::strcmp(what, "log") == 0       ? gScript.log
                           : std::strcmp(what, "written") == 0 ? gScript.written
                                                               : gScript.control;
    long n = std::min<long>(room, static_cast<long>(s.size()));
    std::memcpy(out, s.data(), static_cast<std::size_t>(n));
    // Returns the full size even when less was copied, so a caller can tell that its room was too
    // small. No zero byte is added.
    return static_cast<long>(s.size());
}

FAKE_EXPORT int FakeWIO_Instances()
{
    std::lock_guard<std::mutex> guard(gScript.lock);
    return gScript.instances;
}
