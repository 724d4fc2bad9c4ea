// Stand-in printer I/O plug-in: reaches virtual printers over a Unix socket or TCP on 127.0.0.1.
// Print data goes raw over a data connection; status, write credit, flush and control requests
// go over a side connection. While a channel is open a thread of its own asks for the status at
// the configured interval and hands each answer to the status callback; close joins it.
#include "WIOPlugIn.h"
#include "PlistRead.h"
#include "PrinterWire.h"

#include <plist/plist.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <random>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace vprinter_wire;

// Settings of the printer list file; the defaults suit real use, tests shorten them.
struct Settings
{
    // Each wait here is in milliseconds. A value the list file omits, or gives outside the range
    // IntegerOf takes, keeps the number set here.
    int replyTimeoutMs = 2000;   // side request round trip
    int dataTimeoutMs = 30000;   // one piece of print data
    int statusIntervalMs = 1000; // status callback period while open
};

// Trailing slashes go first, so "/m/WIO/" and "/m/WIO" both give "/m". A path without a slash, or
// one directly under the root, gives an empty string.
std::string ParentFolder(std::string path)
{
    while (!path.empty() && path.back() == '/') {
        path.pop_back();
    }
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// The module directory holds WIO/WIOP.plugin.
std::string ModuleDirOf(const char* pluginPath)
{
    // Two steps up: "/m/WIO/WIOP.plugin" becomes "/m/WIO" and then "/m". A null path gives an
    // empty directory.
    return pluginPath ? ParentFolder(ParentFolder(pluginPath)) : std::string();
}

// A missing key, a node of another type and a null dict all give the fallback, so callers need no
// checks of their own.
int IntegerOf(plist_t dict, const char* key, int fallback)
{
    plist_t item = dict ? plist_dict_get_item(dict, key) : nullptr;
    if (item == nullptr || plist_get_node_type(item) != PLIST_UINT) {
        return fallback;
    }
    uint64_t value = 0;
    plist_get_uint_val(item, &value);
    // Zero and values from 3600000 (one hour) up are refused, which also keeps the cast to int in
    // range: 3599999 is taken, 3600000 gives the fallback.
    return value > 0 && value < 3600000 ? static_cast<int>(value) : fallback;
}

Settings SettingsOf(plist_t dict)
{
    Settings s;
    s.replyTimeoutMs = IntegerOf(dict, "ReplyTimeoutMs", s.replyTimeoutMs);
    s.dataTimeoutMs = IntegerOf(dict, "DataTimeoutMs", s.dataTimeoutMs);
    s.statusIntervalMs = IntegerOf(dict, "StatusIntervalMs", s.statusIntervalMs);
    return s;
}

Settings ReadSettings(const std::string& moduleDir)
{
    plist_t dict = QXMosa::ReadPlistFile(moduleDir + "/SupportPrinterList.xml", (1u << 20) - 1);
    // A file that did not parse, or whose root is not a dictionary, yields the defaults. Settings
    // holds plain integers, so the plist can be freed right afterwards.
    Settings s = SettingsOf(dict && plist_get_node_type(dict) == PLIST_DICT ? dict : nullptr);
    QXMosa::FreePlist(dict);
    return s;
}

// Parses a port's address; one it cannot use is said on standard error (its host's log).
bool PortAddress(const std::string& text, const std::string& moduleDir, Address& address)
{
    if (ParseAddress(text, moduleDir, address)) {
        return true;
    }
    std::fprintf(stderr, "WIOP: %s: %s\n", address.problem, text.c_str());
    return false;
}

std::string StringOf(plist_t dict, const char* key)
{
    plist_t item = dict ? plist_dict_get_item(dict, key) : nullptr;
    char* value = nullptr;
    if (item != nullptr && plist_get_node_type(item) == PLIST_STRING) {
        plist_get_string_val(item, &value);
    }
    // libplist hands out an allocated copy of the string, which is freed here once copied. A
    // missing key or another node type leaves value null and gives an empty string, so callers
    // cannot tell absent from empty.
    std::string text = value ? value : "";
    std::free(value);
    return text;
}

struct Instance;

// Callers hold a pointer to this struct and find the function table through its first member, so
// vtbl must stay first. The owner pointer leads from there back to the instance.
struct IOIface
{
    const IOPlugInInterface* vtbl;
    Instance* owner;
};

struct PortIface
{
    const PortInfoInterface* vtbl;
    Instance* owner;
};

// The I/O side of one instance: one channel to one printer.
struct Channel
{
    // Held for a whole request and its reply, so the poller and the caller's threads cannot mix
    // their messages on the side connection.
    std::mutex lock; // the side connection and the fields below
    Settings settings;
    Address address;
    IOPlugInStatusCallback callback = nullptr;
    void* callbackData = nullptr;
    bool initialized = false;
    // Stays true while the side connection is lost after a timeout, which is what lets SideRequest
    // connect again. CloseChannel resets it.
    bool opened = false;
    // Atomic because IOCancel sets it without taking the lock, so a cancel need not wait for a
    // write in progress. Opening a closed channel clears it.
    std::atomic<bool> cancelled{false};
    uint64_t session = 0;
    int side = -1;
    int data = -1;
    long bytesWritten = 0;

    std::thread poller;
    // Guards only stop. Being separate from lock, it lets CloseChannel signal the poller while a
    // status request still holds the other mutex.
    std::mutex stopLock;
    std::condition_variable stopSignal;
    bool stop = false;
};

// Both interfaces live inside the instance and share its reference count. The table pointer must
// stay first, because the instance's own address is handed out as its IUnknown interface.
struct Instance
{
    const WIOIUnknownVTbl* vtbl;
    // Starts at one: the caller of the factory owns that first reference.
    std::atomic<uint32_t> refs{1};
    IOIface io;
    PortIface port;
    Channel channel;
    plist_t list = nullptr; // the port-information list the plug-in keeps
};

Instance* OwnerOfIO(void* self)
{
    return static_cast<IOIface*>(self)->owner;
}

Instance* OwnerOfPort(void* self)
{
    return static_cast<PortIface*>(self)->owner;
}

// A request on the channel's side connection, connecting it again when an earlier request timed
// out (the printer may answer again). Called with the channel's lock held.
bool SideRequest(Channel& c, char op, const std::string& payload, std::string& reply, int timeoutMs)
{
    if (c.side < 0 && c.opened) {
        // The same session id is used again, so the new side connection still belongs with the
        // data connection that stayed open.
        c.side = Connect(c.address, kSide, c.session, c.settings.replyTimeoutMs);
    }
    return Request(c.side, op, payload, reply, timeoutMs);
}

// A status answer within its first limit bytes: a CR LF there with no zero byte before it.
bool IsStatusAnswer(const std::string& answer, std::size_t limit)
{
    const std::size_t lineEnd = answer.substr(0, limit).find("\r\n");
    // With no zero byte find returns npos, which is above any position, so the test passes. "OK",
    // CR LF and then a zero has its line end at 2 and its zero at 4 and passes; a zero at 1 would
    // fail.
    return lineEnd != std::string::npos && answer.find('\0') > lineEnd;
}

// Asks for the status and hands each answer to the callback with 258 readable bytes after it.
void PollStatus(Channel* c)
{
    for (;;) {
        {
            std::unique_lock<std::mutex> guard(c->stopLock);
            // Waiting comes first, so the first status request goes out one interval after
            // opening. The condition lets a stop end the wait at once and ignores spurious
            // wakeups.
            c->stopSignal.wait_for(guard, std::chrono::milliseconds(c->settings.statusIntervalMs),
                                   [c] { return c->stop; });
            if (c->stop) {
                return;
            }
        }
        std::string answer;
        bool ok;
        {
            // The lock covers the request but not the callback, so the callback can itself call
            // functions that take the lock, such as IOStatus.
            std::lock_guard<std::mutex> guard(c->lock);
            ok = SideRequest(*c, kStatus, std::string(), answer, c->settings.replyTimeoutMs);
        }
        if (ok && IsStatusAnswer(answer, answer.size())) {
            std::vector<char> text(answer.size() + 259, '\0');
            std::memcpy(text.data(), answer.data(), answer.size());
            // The text is freed when this round ends, so the callback must copy what it wants to
            // keep. Reading the callback without the lock works because IOInit refuses a second
            // setup and IOTerm clears it after the thread has been joined.
            c->callback(c->callbackData, 0, text.data());
        } else {
            char none[1] = {0};
            // A failed request or a malformed answer is reported as -1 with an empty string, and
            // polling goes on.
            c->callback(c->callbackData, -1, none);
        }
    }
}

// Serves IOClose, IOTerm and the last Release. It can run twice: the second time there is no
// thread to join, opened is false and both descriptors are -1.
void CloseChannel(Channel& c)
{
    {
        std::lock_guard<std::mutex> guard(c.stopLock);
        c.stop = true;
    }
    c.stopSignal.notify_all();
    if (c.poller.joinable()) {
        // Must come before the lock is taken: the poller needs that lock to finish its round, so
        // joining while holding it would deadlock. It also means the status callback must not
        // close the channel, as its thread would wait for itself.
        c.poller.join();
    }
    std::lock_guard<std::mutex> guard(c.lock);
    if (c.opened) {
        // The printer confirms every byte it was offered before the channel goes.
        std::string reply;
        // Calls Request directly, so a lost side connection is not made again just for closing.
        // The result is ignored, and the descriptors are closed even if the printer stays silent.
        Request(c.side, kFlush, std::string(), reply, c.settings.replyTimeoutMs);
    }
    if (c.side >= 0) {
        close(c.side);
    }
    if (c.data >= 0) {
        close(c.data);
    }
    c.side = c.data = -1;
    c.opened = false;
}

// IUnknown
int32_t QueryInterface(void* self, WIOUUIDBytes iid, void** out);
uint32_t AddRef(void* self);
uint32_t Release(void* self);
const WIOIUnknownVTbl kUnknownTable = {nullptr, QueryInterface, AddRef, Release};

// I/O interface
int IORelease(void* self)
{
    // The interface has no count of its own; this drops a reference to the whole instance.
    return static_cast<int>(Release(OwnerOfIO(self)));
}

int IOInit(void* self, int mode, const IOPlugInInitParam* param)
{
    Channel& c = OwnerOfIO(self)->channel;
    std::lock_guard<std::mutex> guard(c.lock);
    // A second IOInit fails until IOTerm has run, so address, settings and callback cannot change
    // under an open channel.
    if (c.initialized || param == nullptr || param->address == nullptr ||
        (mode != WIO_INIT_MODE_CALLBACK && mode != WIO_INIT_MODE_NO_CALLBACK)) {
        return -1;
    }
    plist_t address = const_cast<void*>(param->address);
    if (plist_get_node_type(address) != PLIST_DATA) {
        return -1;
    }
    char* bytes = nullptr;
    uint64_t length = 0;
    plist_get_data_val(address, &bytes, &length);
    // The address comes as plist data, which need not end in a zero byte, so the string is built
    // from the length.
    std::string text(bytes ? bytes : "", bytes ? length : 0);
    std::free(bytes);
    std::string moduleDir = ModuleDirOf(param->pluginPath);
    if (!PortAddress(text, moduleDir, c.address)) {
        return -1;
    }
    c.settings = ReadSettings(moduleDir);
    // Without callback mode a callback passed in is dropped, and the null pointer later tells
    // IOOpen to start no thread.
    c.callback = mode == WIO_INIT_MODE_CALLBACK ? param->callback : nullptr;
    c.callbackData = mode == WIO_INIT_MODE_CALLBACK ? param->callbackData : nullptr;
    c.initialized = true;
    return 0;
}

int IOClose(void* self)
{
    Channel& c = OwnerOfIO(self)->channel;
    CloseChannel(c);
    return 0;
}

int IOTerm(void* self)
{
    Channel& c = OwnerOfIO(self)->channel;
    // Runs before the lock is taken, because it takes the same non-recursive mutex itself. It also
    // joins the poller, so the callback can then be cleared.
    CloseChannel(c);
    std::lock_guard<std::mutex> guard(c.lock);
    c.initialized = false;
    c.callback = nullptr;
    c.callbackData = nullptr;
    return 0;
}

int IOOpen(void* self)
{
    Channel& c = OwnerOfIO(self)->channel;
    bool wantsStatus = false;
    {
        std::lock_guard<std::mutex> guard(c.lock);
        if (!c.initialized) {
            return -1;
        }
        // Opening an open channel succeeds and changes nothing: the byte count and a pending
        // cancel remain.
        if (c.opened) {
            return 0;
        }
        c.session = NewSession();
        c.side = Connect(c.address, kSide, c.session, c.settings.replyTimeoutMs);
        c.data = c.side >= 0 ? Connect(c.address, kData, c.session, c.settings.replyTimeoutMs) : -1;
        // The data connection is tried only after the side one succeeded, so on failure at most
        // the side descriptor is open and needs closing.
        if (c.side < 0 || c.data < 0) {
            if (c.side >= 0) {
                close(c.side);
            }
            c.side = -1;
            return -1;
        }
        c.opened = true;
        c.cancelled = false;
        c.bytesWritten = 0;
        // Left true by an earlier close; without this reset the new poller would end in its first
        // wait.
        c.stop = false;
        wantsStatus = c.callback != nullptr;
    }
    // Without a callback (mode 3) nobody wants the periodic answers.
    if (wantsStatus) {
        // The thread keeps a plain pointer to the channel. That holds because Release joins it
        // through CloseChannel before deleting the instance.
        c.poller = std::thread(PollStatus, &c);
    }
    return 0;
}

int IOCancel(void* self)
{
    Channel& c = OwnerOfIO(self)->channel;
    c.cancelled = true;
    return 0;
}

// Asks the printer how much it will take, then sends just that much. Returns 0 when everything
// went, 1 when the caller must offer the rest again, and -1 on failure with *length unchanged.
// Offering 5000 with a grant of 4096 sends 4096, sets *length to 4096 and returns 1, leaving 904
// to offer.
int IOWrite(void* self, const char* data, long* length)
{
    Channel& c = OwnerOfIO(self)->channel;
    std::lock_guard<std::mutex> guard(c.lock);
    if (!c.opened || c.cancelled || length == nullptr || (*length > 0 && data == nullptr)) {
        return -1;
    }
    const long offered = *length;
    if (offered <= 0) {
        *length = 0;
        return 0;
    }
    std::string payload, reply;
    PutNumber(payload, static_cast<uint64_t>(offered), 8);
    if (!SideRequest(c, kCredit, payload, reply, c.settings.replyTimeoutMs) || reply.size() != 8) {
        return -1;
    }
    const long long grant = static_cast<long long>(GetNumber(reply.data(), 8));
    // Negative covers the printer's -1 for a dropped job. A grant above the offer must be refused,
    // since sending it would read past the caller's data.
    if (grant < 0 || grant > offered) {
        return -1;
    }
    if (grant == 0) {
        *length = 0;
        return 1;
    }
    if (!SendAll(c.data, data, static_cast<std::size_t>(grant), c.settings.dataTimeoutMs)) {
        return -1;
    }
    // Counts only pieces sent completely; a failed send returns before this.
    c.bytesWritten += static_cast<long>(grant);
    *length = static_cast<long>(grant);
    return grant < offered ? 1 : 0;
}

int IOFlush(void* self, unsigned char /*flag*/)
{
    Channel& c = OwnerOfIO(self)->channel;
    std::lock_guard<std::mutex> guard(c.lock);
    std::string reply;
    if (!c.opened) {
        return -1;
    }
    // Waits with the longer data timeout, because the reply comes only after the granted print
    // data has arrived.
    return SideRequest(c, kFlush, std::string(), reply, c.settings.dataTimeoutMs) ? 0 : -1;
}

// This printer has no tab function; the request always succeeds while open.
int IOTab(void* self)
{
    Channel& c = OwnerOfIO(self)->channel;
    std::lock_guard<std::mutex> guard(c.lock);
    return c.opened ? 0 : -1;
}

int IOStatus(void* self, char* buffer)
{
    Channel& c = OwnerOfIO(self)->channel;
    std::lock_guard<std::mutex> guard(c.lock);
    std::string answer;
    if (!c.opened || buffer == nullptr ||
        !SideRequest(c, kStatus, std::string(), answer, c.settings.replyTimeoutMs)) {
        return -1;
    }
    // Only a status answer is handed over; one longer than the buffer is cut to it.
    if (!IsStatusAnswer(answer, WIO_STATUS_BUFFER_SIZE)) {
        return -1;
    }
    // No terminating zero is added, and a shorter answer leaves the rest of the buffer as it was.
    std::memcpy(buffer, answer.data(), std::min<std::size_t>(answer.size(), WIO_STATUS_BUFFER_SIZE));
    return 0;
}

// Bytes the printer sent back on the data connection, without waiting.
int IORead(void* self, char* buffer, long* length)
{
    Channel& c = OwnerOfIO(self)->channel;
    std::lock_guard<std::mutex> guard(c.lock);
    if (!c.opened || buffer == nullptr || length == nullptr || *length < 0) {
        return -1;
    }
    ssize_t n = *length > 0 ? recv(c.data, buffer, static_cast<std::size_t>(*length), MSG_DONTWAIT) : 0;
    // EAGAIN means nothing is waiting, which counts as success with a length of 0.
    if (n < 0 && errno != EAGAIN) {
        return -1;
    }
    *length = n > 0 ? static_cast<long>(n) : 0;
    return 0;
}

int IOControl(void* self, ControlElement* element)
{
    Channel& c = OwnerOfIO(self)->channel;
    std::lock_guard<std::mutex> guard(c.lock);
    // A payload of exactly kMaxPayload bytes is still accepted. A null data pointer is allowed
    // only with length 0.
    if (!c.opened || element == nullptr || element->length < 0 ||
        element->length > static_cast<long>(kMaxPayload) ||
        (element->length > 0 && element->data == nullptr)) {
        return -1;
    }
    std::string payload(static_cast<const char*>(element->data), static_cast<std::size_t>(element->length));
    std::string reply;
    return SideRequest(c, kControl, payload, reply, c.settings.replyTimeoutMs) ? 0 : -1;
}

int IOGetInfo(void* self, WIOXInfo* info)
{
    Channel& c = OwnerOfIO(self)->channel;
    std::lock_guard<std::mutex> guard(c.lock);
    // The caller states how large its struct is; a smaller one is refused, so nothing is written
    // past its end. The channel need not be open, and after a close the count of the last session
    // is still reported.
    if (info == nullptr || info->size < static_cast<long>(sizeof(WIOXInfo))) {
        return -1;
    }
    info->bytesWritten = c.bytesWritten;
    std::memset(info->address, 0, sizeof info->address);
    // Copies at most one byte less than the field, so the last zero from the memset remains and a
    // long address is cut but terminated.
    std::strncpy(info->address, c.address.text.c_str(), sizeof info->address - 1);
    return 0;
}

// Filled by position, so the order must match the members of IOPlugInInterface. The first slot and
// the one after IOClose are null and must not be called.
const IOPlugInInterface kIOTable = {nullptr, IORelease, IOInit,   IOTerm,    IOOpen,
                                    IOClose, nullptr,   IOCancel, IOWrite,   IOFlush,
                                    IOTab,   IOStatus,  IORead,   IOControl, IOGetInfo};

// Port-information interface
int PortRelease(void* self)
{
    return static_cast<int>(Release(OwnerOfPort(self)));
}

// Lists the printers of the file's "Printers" entries ("Target", "Address") that answer.
int PortInit(void* self, int mode, void* dictionary)
{
    Instance* instance = OwnerOfPort(self);
    plist_t request = static_cast<plist_t>(dictionary);
    if (mode != 2 || request == nullptr || plist_get_node_type(request) != PLIST_DICT) {
        return -1;
    }
    std::string moduleDir = ParentFolder(StringOf(request, "InfoWIOPluginPath"));
    moduleDir = ParentFolder(moduleDir);
    Settings settings = SettingsOf(request);
    plist_t printers = plist_dict_get_item(request, "Printers");
    plist_t found = plist_new_array();
    uint32_t count =
        printers && plist_get_node_type(printers) == PLIST_ARRAY ? plist_array_get_size(printers) : 0;
    for (uint32_t i = 0; i < count; ++i) {
        plist_t port = plist_array_get_item(printers, i);
        if (port == nullptr || plist_get_node_type(port) != PLIST_DICT) {
            continue;
        }
        std::string target = StringOf(port, "Target"), text = StringOf(port, "Address");
        Address address;
        if (target.empty() || !PortAddress(text, moduleDir, address)) {
            continue;
        }
        // A probe has no data connection to pair with, so each gets a fresh session id. Printers
        // are asked one after another, so silent ones add up their timeouts.
        int fd = Connect(address, kSide, NewSession(), settings.replyTimeoutMs);
        std::string name;
        // A name with a zero byte is refused because plist_new_string takes a C string and would
        // cut it there.
        if (!Request(fd, kIdentify, std::string(), name, settings.replyTimeoutMs) || name.empty() ||
            name.find('\0') != std::string::npos) {
            if (fd >= 0) {
                close(fd);
            }
            continue;
        }
        close(fd);
        plist_t entry = plist_new_dict();
        plist_dict_set_item(entry, "InfoPrinterName", plist_new_string(name.c_str()));
        plist_dict_set_item(entry, "InfoTargetName", plist_new_string(target.c_str()));
        // Stored as data, not as a string, because IOInit accepts an address only as a data node;
        // the caller can pass this entry on as it is.
        plist_dict_set_item(entry, "InfoAddress", plist_new_data(text.data(), text.size()));
        // The array now owns the entry, and the list dictionary later owns the array, so freeing
        // the list frees everything in it.
        plist_array_append_item(found, entry);
    }
    if (instance->list != nullptr) {
        plist_free(instance->list);
    }
    // Set even when no printer answered, so success with an empty array is possible. Replacing the
    // list makes a pointer from an earlier PortGetList invalid.
    instance->list = plist_new_dict();
    plist_dict_set_item(instance->list, "InfoPrinterList", found);
    return 0;
}

int PortTerm(void* self)
{
    Instance* instance = OwnerOfPort(self);
    if (instance->list != nullptr) {
        plist_free(instance->list);
        // Cleared so that the last Release does not free the list a second time.
        instance->list = nullptr;
    }
    return 0;
}

void* PortGetList(void* self)
{
    // The plug-in keeps ownership: the caller must not free the list, and may use it until the
    // next successful PortInit, PortTerm or the last Release. It is null before the first
    // successful PortInit.
    return OwnerOfPort(self)->list;
}

const PortInfoInterface kPortTable = {nullptr, PortRelease, PortInit, PortTerm, PortGetList};

// Reads two hex digits per byte and skips dashes, so "1A2B-3C" gives 0x1A, 0x2B, 0x3C. Fewer than
// 16 bytes returns false with out partly filled; text after the sixteenth byte is ignored.
bool Parse(const char* text, WIOUUIDBytes& out)
{
    std::string s = text;
    std::size_t byte = 0;
    for (std::size_t i = 0; i < s.size() && byte < 16; ++i) {
        if (s[i] == '-') {
            continue;
        }
        out.byte[byte++] = static_cast<unsigned char>(std::strtol(s.substr(i, 2).c_str(), nullptr, 16));
        // Steps over the second digit of the pair; the loop's own increment passes the first.
        ++i;
    }
    return byte == 16;
}

bool Is(const WIOUUIDBytes& uuid, const char* text)
{
    WIOUUIDBytes other;
    return Parse(text, other) && std::memcmp(uuid.byte, other.byte, 16) == 0;
}

int32_t QueryInterface(void* self, WIOUUIDBytes iid, void** out)
{
    // Cast directly, so self must be the instance pointer and not the address of its io or port
    // member.
    Instance* instance = static_cast<Instance*>(self);
    if (out == nullptr) {
        return WIO_E_NOINTERFACE;
    }
    *out = nullptr;
    if (Is(iid, WIO_IO_INTERFACE_UUID)) {
        *out = &instance->io;
    } else if (Is(iid, WIO_PORTINFO_INTERFACE_UUID)) {
        *out = &instance->port;
    } else if (Is(iid, WIO_IUNKNOWN_UUID)) {
        *out = instance;
    } else {
        return WIO_E_NOINTERFACE;
    }
    // Each successful query hands out a reference that the caller must give back through Release.
    AddRef(instance);
    return WIO_S_OK;
}

uint32_t AddRef(void* self)
{
    return ++static_cast<Instance*>(self)->refs;
}

uint32_t Release(void* self)
{
    Instance* instance = static_cast<Instance*>(self);
    // The atomic decrement yields the new count, so just one caller sees zero and does the
    // cleanup. The local copy can still be returned after the delete.
    uint32_t left = --instance->refs;
    if (left == 0) {
        CloseChannel(instance->channel);
        if (instance->list != nullptr) {
            plist_free(instance->list);
        }
        delete instance;
    }
    return left;
}

} // namespace

// Gives a new instance with one reference for the plug-in type, and null for another type, a null
// type or failed allocation. The caller then uses QueryInterface to reach the I/O or
// port-information side.
extern "C" __attribute__((visibility("default"))) void* WIOPlugInFactory(void* /*allocator*/,
                                                                         const WIOUUIDBytes* type)
{
    if (type == nullptr || !Is(*type, WIO_PLUGIN_TYPE_UUID)) {
        return nullptr;
    }
    Instance* instance = new (std::nothrow) Instance();
    if (instance == nullptr) {
        return nullptr;
    }
    instance->vtbl = &kUnknownTable;
    // The back pointers hold the instance's own address, so it must stay where it was allocated
    // until Release deletes it.
    instance->io = {&kIOTable, instance};
    instance->port = {&kPortTable, instance};
    return instance;
}
