// Stand-in monitoring library for tests. The file "printers" beside the library maps printer
// names to virtual printer addresses ("name=address" lines); starting and stopping send the side
// request 'M' (payload 1 or 0) to that printer, which may refuse. Every call, and the unload, is
// logged to "calls.log" beside the library (a regular file; not through a link), and so is an address
// it cannot use.
#include "PrinterWire.h"

#include <lw/ByteOrderMark.h>
#include <lw/Export.h>
#include <lw/SafeOpen.h>

#include <cstdio>
#include <dlfcn.h>
#include <mutex>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace vprinter_wire;

const int kTimeoutMs = 30000;

std::mutex gLock;
std::vector<std::string> gOpened; // address per handle; empty once closed

std::string Folder()
{
    Dl_info info = {};
    if (dladdr(reinterpret_cast<void*>(&Folder), &info) == 0 || info.dli_fname == nullptr) {
        return ".";
    }
    const std::string path = info.dli_fname;
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// The log is opened as the host program's own files are: a named pipe or link in its place takes no
// line and holds up no call.
void Log(const std::string& line)
{
    const std::string text = line + "\n";
    lw::WriteToFile((Folder() + "/calls.log").c_str(), text.data(), text.size());
}

// The printers file is read up to this size.
const std::size_t kMaxPrintersFile = 1u << 20;

std::string AddressOf(const std::string& name)
{
    std::string text;
    if (std::FILE* f = lw::OpenInputStream((Folder() + "/printers").c_str())) {
        char buffer[4096];
        for (std::size_t n;
             text.size() < kMaxPrintersFile && (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) {
            text.append(buffer, n);
        }
        std::fclose(f);
    }
    std::istringstream in(text.substr(lw::ByteOrderMarkLength(text.data(), text.size())));
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t eq = line.find('=');
        if (eq != std::string::npos && line.substr(0, eq) == name) {
            return line.substr(eq + 1);
        }
    }
    return std::string();
}

// 0 accepted, 1 refused, -1 unknown handle or printer unreachable.
int Monitor(int handle, bool start)
{
    std::string text;
    {
        std::lock_guard<std::mutex> guard(gLock);
        if (handle < 0 || static_cast<std::size_t>(handle) >= gOpened.size() || gOpened[handle].empty()) {
            return -1;
        }
        text = gOpened[handle];
    }
    Address address;
    if (!ParseAddress(text, Folder(), address)) {
        Log(std::string(address.problem) + " " + text);
        return -1;
    }
    int fd = Connect(address, kSide, NewSession(), kTimeoutMs);
    std::string reply;
    if (!Request(fd, kMonitor, std::string(1, start ? '\1' : '\0'), reply, kTimeoutMs)) {
        return -1;
    }
    close(fd);
    return reply.empty() ? 0 : 1;
}

__attribute__((destructor)) void Unloaded()
{
    Log("unloaded");
}

} // namespace

LW_EXPORT int ZDR_Open(const char* printerName, int mode)
{
    const std::string name = printerName != nullptr ? printerName : "";
    const std::string address = AddressOf(name);
    int handle = -1;
    if (!address.empty()) {
        std::lock_guard<std::mutex> guard(gLock);
        gOpened.push_back(address);
        handle = static_cast<int>(gOpened.size()) - 1;
    }
    Log("open " + name + " " + std::to_string(mode) + " " + std::to_string(handle));
    return handle;
}

LW_EXPORT int ZDR_Close(int handle)
{
    int result = -1;
    {
        std::lock_guard<std::mutex> guard(gLock);
        if (handle >= 0 && static_cast<std::size_t>(handle) < gOpened.size() && !gOpened[handle].empty()) {
            gOpened[handle].clear();
            result = 0;
        }
    }
    Log("close " + std::to_string(handle) + " " + std::to_string(result));
    return result;
}

LW_EXPORT int ZDR_StartMonitoring(int handle)
{
    const int result = Monitor(handle, true);
    Log("start " + std::to_string(handle) + " " + std::to_string(result));
    return result;
}

#ifndef ZDR_WITHOUT_STOP
LW_EXPORT int ZDR_StopMonitoring(int handle)
{
    const int result = Monitor(handle, false);
    Log("stop " + std::to_string(handle) + " " + std::to_string(result));
    return result;
}
#endif
