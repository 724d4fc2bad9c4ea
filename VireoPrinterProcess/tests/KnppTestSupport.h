// Test helpers: virtual printers run as child processes, and module directories that list them.
#pragma once

#include "ChildProcess.h"
#include "TestFiles.h"
#include "Wait.h"

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace knpptest {

// A binary property list of arrays nested so many deep, each holding the next (4-byte references and
// offsets).
inline std::string DeepBinaryList(int arrays)
{
    auto put = [](std::string& out, uint64_t value, int bytes) {
        for (int i = bytes - 1; i >= 0; --i)
            out += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    std::string data = "bplist00";
    std::vector<uint64_t> offsets;
    for (int i = 0; i < arrays; ++i) {
        offsets.push_back(data.size());
        data += static_cast<char>(0xA1);
        put(data, static_cast<uint64_t>(i) + 1, 4);
    }
    offsets.push_back(data.size());
    data += static_cast<char>(0xA0);
    const uint64_t table = data.size();
    for (uint64_t offset : offsets)
        put(data, offset, 4);
    data += std::string(6, '\0');
    data += static_cast<char>(4); // offset size
    data += static_cast<char>(4); // reference size
    put(data, offsets.size(), 8);
    put(data, 0, 8); // top object
    put(data, table, 8);
    return data;
}

// Occurrences of word in a call or request log.
inline int Count(const std::string& log, const std::string& word)
{
    int n = 0;
    for (std::size_t pos = log.find(word); pos != std::string::npos; pos = log.find(word, pos + 1)) {
        ++n;
    }
    return n;
}

// One virtual printer listening on a Unix socket in its own record folder.
class VirtualPrinter
{
public:
    // state: the key=value lines of its state file; tcp listens on a free port of 127.0.0.1;
    // fileSizeLimit, when not 0, the most bytes a file the printer writes may hold, past which its
    // writes fail: with SIGXFSZ as it comes (a file-size limit), or with the signal ignored from the
    // start (as on a full disk, which sends none).
    VirtualPrinter(const std::string& folder, const std::string& state = std::string(), bool tcp = false,
                   unsigned long fileSizeLimit = 0, bool signalIgnored = false)
        : folder_(folder)
    {
        lwtest::WriteFile(folder_ + "/state", state);
        const std::string listen = tcp ? "tcp:127.0.0.1:0" : "unix:" + folder_ + "/printer.sock";
        std::vector<std::string> args = {LW_VIRTUAL_PRINTER, "--listen", listen, "--dir", folder_};
        if (fileSizeLimit == 0) {
            started_ = process_.Start(LW_VIRTUAL_PRINTER, {args.begin() + 1, args.end()});
        } else {
            const std::string limit =
                "exec /usr/bin/prlimit --fsize=" + std::to_string(fileSizeLimit) + " -- \"$@\"";
            args.insert(args.begin(), {"-c", (signalIgnored ? "trap '' XFSZ; " : "") + limit, "sh"});
            started_ = process_.Start("/bin/sh", args);
        }
        started_ = started_ && process_.WaitForOutput("\n");
        const std::string& out = process_.Output();
        if (started_ && out.compare(0, 6, "ready ") == 0) {
            address_ = out.substr(6, out.find('\n') - 6);
        }
        started_ = started_ && !address_.empty();
    }
    ~VirtualPrinter() { process_.Signal(SIGTERM); }

    bool Started() const { return started_; }
    const std::string& Address() const { return address_; }
    // Replaces the state file at once (the printer reads it before every request).
    void SetState(const std::string& state)
    {
        lwtest::WriteFile(folder_ + "/state.new", state);
        std::rename((folder_ + "/state.new").c_str(), (folder_ + "/state").c_str());
    }
    // Ends the printer at once and waits until it is gone: its connections close unanswered.
    void Stop()
    {
        process_.Signal(SIGKILL);
        process_.Finish();
    }
    std::string Data() const { return lwtest::ReadFile(folder_ + "/data.bin"); }
    std::string Control() const { return lwtest::ReadFile(folder_ + "/control.bin"); }
    std::string Requests() const { return lwtest::ReadFile(folder_ + "/requests.log"); }

private:
    std::string folder_;
    std::string address_;
    lwtest::ChildProcess process_;
    bool started_ = false;
};

// Reply timeout of the stand-in plug-in in tests: a hang's length, so that it only stops a hang.
const int kReplyTimeoutMs = lwtest::HangSeconds() * 1000;
// Reply timeout where a test asks a printer that never answers: long enough for any answering
// printer on a loaded machine.
const int kQuietTimeoutMs = 2000;

struct Port
{
    std::string target;
    std::string address;
};

// The printer list file: the ports to probe and short timeouts for tests.
inline std::string PrinterListXml(const std::vector<Port>& ports, int statusIntervalMs = 50,
                                  int replyTimeoutMs = kReplyTimeoutMs)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
                      "<key>Printers</key>\n<array>\n";
    for (const Port& p : ports) {
        xml += "<dict><key>Target</key><string>" + p.target + "</string><key>Address</key><string>" +
               p.address + "</string></dict>\n";
    }
    xml += "</array>\n<key>StatusIntervalMs</key><integer>" + std::to_string(statusIntervalMs) +
           "</integer>\n<key>ReplyTimeoutMs</key><integer>" + std::to_string(replyTimeoutMs) +
           "</integer>\n</dict>\n</plist>\n";
    return xml;
}

// A temporary folder with a copy of KNPP and the plug-in (in moduleFolder, a relative path that may
// name nested folders), its own user defaults folder (set for this process and the programs it
// starts) and room for virtual printers.
class Installation
{
public:
    explicit Installation(const std::string& moduleFolder = "module")
    {
        moduleDir_ = lwtest::CopyModuleDir(LW_MODULE_DIR, dir_.File(moduleFolder), {"KNPP", "WIO"});
        setenv("XDG_CONFIG_HOME", dir_.File("config").c_str(), 1);
    }
    const std::string& ModuleDir() const { return moduleDir_; }
    std::string Folder(const std::string& name) const
    {
        std::string path = dir_.File(name);
        mkdir(path.c_str(), 0700);
        return path;
    }
    VirtualPrinter& AddPrinter(const std::string& name, const std::string& state = std::string(),
                               bool tcp = false, unsigned long fileSizeLimit = 0, bool signalIgnored = false)
    {
        printers_.emplace_back(new VirtualPrinter(Folder(name), state, tcp, fileSizeLimit, signalIgnored));
        return *printers_.back();
    }
    void WriteList(const std::vector<Port>& ports, int statusIntervalMs = 50,
                   int replyTimeoutMs = kReplyTimeoutMs)
    {
        lwtest::WriteFile(moduleDir_ + "SupportPrinterList.xml",
                          PrinterListXml(ports, statusIntervalMs, replyTimeoutMs));
    }
    // Runs KNPP from the copy with the words on its standard input.
    lwtest::RunResult Knpp(const std::string& input) const
    {
        return lwtest::RunProgram(moduleDir_ + "KNPP", input);
    }

private:
    lwtest::TempDir dir_;
    std::string moduleDir_;
    std::vector<std::unique_ptr<VirtualPrinter>> printers_;
};

} // namespace knpptest
