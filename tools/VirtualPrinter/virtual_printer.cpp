// A virtual printer for tests: listens on a Unix socket or on 127.0.0.1, records the print data and
// control requests it receives and answers status requests in the printer's binary status format.
// Its state is read from a key=value file before every request, so a test can change it at any time.
// Its state and record files are regular files only, opened without blocking; a record is not written
// through a link.
//
//   virtual_printer --listen unix:<path>|tcp:127.0.0.1:<port> --dir <record folder> [--state <file>]
//
// The record folder is made when missing, as mkdir -p does; one that is not a folder of the user's own
// (a file, a link, another user's folder) is refused with a message.
// Writes "ready <address>\n" to standard output once it listens (port 0 picks a free port).
// Records: <dir>/data.bin (print data), <dir>/control.bin (control requests), <dir>/requests.log
// (one line per request: "I", "S", "W <offered> <granted>", "F", "X <bytes>", "M 1" or "M 0"; "drop"
// when the data connection is dropped, "drop unrecorded" when print data could not be recorded). A
// request that cannot be recorded fails as on a printer that cannot take it (its connection closes
// unanswered); print data that cannot be recorded drops the data connection and fails every later
// flush of the session, as a printer whose buffer fails.
#include "PrinterWire.h"

#include <lw/SafeOpen.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace vprinter_wire;

struct State
{
    std::string name = "Virtual Printer";
    int status = 4;
    int error = 0;
    std::vector<int> warnings;
    std::vector<std::pair<int, int>> inks = {{1, 100}, {2, 100}, {3, 100}, {4, 100}, {10, 100}};
    int inkEntrySize = 3;
    std::vector<int> tanks = {200};
    int interfaceBit = 0;
    std::string serial = "VP00000001";
    bool silent = false;
    long long take = -1;         // bytes taken per write; -1 all, 0 nothing
    long long dropAfter = -1;    // the data connection is dropped after this many bytes
    std::string rawStatus;       // a whole answer given as hex, sent as it stands
    bool alternate = false;      // every other answer has other values
    bool monitorRefused = false; // monitoring requests are refused
};

std::vector<int> Numbers(const std::string& text)
{
    std::vector<int> out;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        if (!item.empty()) {
            out.push_back(std::atoi(item.c_str()));
        }
    }
    return out;
}

// The state file is read up to this size.
const std::size_t kMaxStateFile = 1u << 20;

// A state file that cannot be opened as a regular file (missing, a named pipe, a device) leaves the
// defaults.
State ReadState(const std::string& path)
{
    State s;
    std::string text;
    if (std::FILE* f = lw::OpenInputStream(path.c_str())) {
        char buffer[4096];
        for (std::size_t n;
             text.size() < kMaxStateFile && (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) {
            text.append(buffer, n);
        }
        std::fclose(f);
    }
    std::istringstream in(text);
    std::string line;
    bool interfaceSet = false;
    while (std::getline(in, line)) {
        std::size_t eq = line.find('=');
        if (line.empty() || line[0] == '#' || eq == std::string::npos) {
            continue;
        }
        std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "name") {
            // Escapes let a test give names with line ends: \n, \r and \\.
            std::string name;
            for (std::size_t i = 0; i < value.size(); ++i) {
                if (value[i] == '\\' && i + 1 < value.size()) {
                    char c = value[++i];
                    name += c == 'n' ? '\n' : c == 'r' ? '\r' : c;
                } else {
                    name += value[i];
                }
            }
            s.name = name;
        } else if (key == "state") {
            static const std::map<std::string, int> kStates = {
                {"ready", 4}, {"busy", 2}, {"error", 0}, {"needs_reset", 5}, {"cleaning", 7}};
            std::map<std::string, int>::const_iterator it = kStates.find(value);
            if (it != kStates.end()) {
                s.status = it->second;
                if (value == "needs_reset" && !interfaceSet) {
                    s.interfaceBit = 1;
                }
            }
        } else if (key == "status") {
            s.status = std::atoi(value.c_str());
        } else if (key == "error") {
            s.error = std::atoi(value.c_str());
        } else if (key == "warnings") {
            s.warnings = Numbers(value);
        } else if (key == "inks") {
            s.inks.clear();
            std::stringstream items(value);
            std::string item;
            while (std::getline(items, item, ',')) {
                std::size_t colon = item.find(':');
                if (colon != std::string::npos) {
                    s.inks.emplace_back(std::atoi(item.substr(0, colon).c_str()),
                                        std::atoi(item.substr(colon + 1).c_str()));
                }
            }
        } else if (key == "ink_entry_size") {
            s.inkEntrySize = std::min(std::max(std::atoi(value.c_str()), 0), 255);
        } else if (key == "tanks") {
            s.tanks = Numbers(value);
        } else if (key == "interface") {
            s.interfaceBit = std::atoi(value.c_str()) != 0;
            interfaceSet = true;
        } else if (key == "serial") {
            s.serial = value;
        } else if (key == "silent") {
            s.silent = value == "1";
        } else if (key == "take") {
            s.take = std::atoll(value.c_str());
        } else if (key == "drop_after") {
            s.dropAfter = std::atoll(value.c_str());
        } else if (key == "raw_status") {
            s.rawStatus = value;
        } else if (key == "alternate") {
            s.alternate = value == "1";
        } else if (key == "monitor") {
            s.monitorRefused = value == "refuse";
        }
    }
    return s;
}

// A field holds at most 255 data bytes; longer data is cut so the length byte stays true.
void Field(std::string& fields, int type, const std::string& data)
{
    const std::string kept = data.substr(0, 255);
    fields += static_cast<char>(type);
    fields += static_cast<char>(kept.size());
    fields += kept;
}

std::string Bytes(const std::vector<int>& values)
{
    std::string out;
    for (int v : values) {
        out += static_cast<char>(v);
    }
    return out;
}

// The answer: a text line, CR LF, a 16-bit little-endian length and the typed fields.
std::string StatusAnswer(State s, bool other)
{
    if (!s.rawStatus.empty()) {
        std::string raw;
        for (std::size_t i = 0; i + 1 < s.rawStatus.size(); i += 2) {
            raw += static_cast<char>(std::strtol(s.rawStatus.substr(i, 2).c_str(), nullptr, 16));
        }
        return raw;
    }
    if (other) {
        s.status = s.status == 4 ? 2 : 4;
        for (std::pair<int, int>& ink : s.inks) {
            ink.second = 255 - ink.second;
        }
        s.serial = "VP99999999";
    }
    std::string fields;
    Field(fields, 0x01, std::string(1, static_cast<char>(s.status)));
    Field(fields, 0x02, std::string(1, static_cast<char>(s.error)));
    if (!s.warnings.empty()) {
        Field(fields, 0x04, Bytes(s.warnings));
    }
    if (!s.tanks.empty()) {
        Field(fields, 0x0D, Bytes(s.tanks));
    }
    std::string inks(1, static_cast<char>(s.inkEntrySize));
    for (const std::pair<int, int>& ink : s.inks) {
        std::string entry(static_cast<std::size_t>(std::max(s.inkEntrySize, 0)), '\0');
        if (entry.size() > 0)
            entry[0] = static_cast<char>(ink.first);
        if (entry.size() > 2)
            entry[2] = static_cast<char>(ink.second);
        inks += entry;
    }
    Field(fields, 0x0F, inks.substr(0, 255));
    Field(fields, 0x28, std::string(1, static_cast<char>(s.interfaceBit ? 0x40 : 0x00)));
    std::string serial = s.serial.substr(0, 10);
    serial.resize(10, '\0');
    Field(fields, 0x40, serial);
    std::string answer = "VPRN STATUS\r\n";
    answer += static_cast<char>(fields.size() & 0xFF);
    answer += static_cast<char>(fields.size() >> 8);
    return answer + fields;
}

struct Session
{
    unsigned long long granted = 0;  // print bytes promised to the plug-in
    unsigned long long received = 0; // print bytes that arrived
    bool dropped = false;
    bool unrecorded = false; // print data could not be recorded: flushes fail
};

struct Connection
{
    int fd = -1;
    char kind = 0; // 0 until the hello arrived
    unsigned long long session = 0;
    std::string in;            // bytes not yet handled
    bool pendingFlush = false; // a flush waits for granted bytes
    bool closing = false;
};

std::string gDir;
std::string gStatePath;
std::map<unsigned long long, Session> gSessions;
unsigned long gAnswers = 0;

// Appends to a record; false when not every byte was written (a full disk, a file-size limit, no
// regular file at its name: a named pipe, a link), said once on standard error.
bool Append(const std::string& file, const char* data, std::size_t n)
{
    const bool written = lw::WriteToFile((gDir + "/" + file).c_str(), data, n);
    static bool said = false;
    if (!written && !said) {
        said = true;
        std::fprintf(stderr, "virtual_printer: cannot record %s: %s\n", file.c_str(), std::strerror(errno));
    }
    return written;
}

bool Log(const std::string& line)
{
    std::string text = line + "\n";
    return Append("requests.log", text.data(), text.size());
}

// A peer that takes no reply for this long is dropped.
const int kSendTimeoutMs = 30000;

void Reply(Connection& c, char op, const std::string& payload)
{
    const std::string frame = Frame(op, payload);
    if (!SendAll(c.fd, frame.data(), frame.size(), kSendTimeoutMs)) {
        c.closing = true;
    }
}

// Logs a request; a request that cannot be recorded fails as on a printer that cannot take it: its
// connection closes without an answer.
bool Record(Connection& c, const std::string& line)
{
    if (!Log(line)) {
        c.closing = true;
        return false;
    }
    return true;
}

void HandleRequest(Connection& c, char op, const std::string& payload)
{
    State state = ReadState(gStatePath);
    Session& session = gSessions[c.session];
    switch (op) {
    case kIdentify:
        if (Record(c, "I")) {
            Reply(c, op, state.name);
        }
        break;
    case kStatus:
        if (Record(c, "S") && !state.silent) {
            bool other = state.alternate && (gAnswers++ % 2) == 1;
            Reply(c, op, StatusAnswer(state, other));
        }
        break;
    case kCredit: {
        const unsigned long long offered = payload.size() == 8 ? GetNumber(payload.data(), 8) : 0;
        long long grant = static_cast<long long>(offered);
        if (state.take >= 0 && grant > state.take) {
            grant = state.take;
        }
        if (state.dropAfter >= 0) {
            long long room = state.dropAfter - static_cast<long long>(session.granted);
            if (room <= 0 && offered > 0) {
                grant = -1;
            } else if (grant > room) {
                grant = room;
            }
        }
        if (session.dropped) {
            grant = -1;
        }
        if (grant > 0) {
            session.granted += static_cast<unsigned long long>(grant);
        }
        if (!Record(c, "W " + std::to_string(offered) + " " + std::to_string(grant))) {
            break;
        }
        std::string granted;
        PutNumber(granted, static_cast<uint64_t>(grant), 8);
        Reply(c, op, granted);
        break;
    }
    case kFlush:
        if (!Record(c, "F")) {
            break;
        }
        if (session.unrecorded) {
            // Not every byte arrived whole: the flush fails.
            c.closing = true;
        } else if (session.received >= session.granted || session.dropped) {
            Reply(c, op, std::string());
        } else {
            c.pendingFlush = true;
        }
        break;
    case kMonitor:
        if (Record(c, "M " + std::to_string(payload.empty() ? -1 : static_cast<int>(payload[0])))) {
            Reply(c, op, state.monitorRefused ? "refused" : "");
        }
        break;
    case kControl:
        if (Record(c, "X " + std::to_string(payload.size()))) {
            if (Append("control.bin", payload.data(), payload.size())) {
                Reply(c, op, std::string());
            } else {
                c.closing = true;
            }
        }
        break;
    default:
        c.closing = true;
        break;
    }
}

void HandleInput(Connection& c, std::vector<Connection>& all)
{
    if (c.kind == 0) {
        if (c.in.size() < 9) {
            return;
        }
        c.kind = c.in[0];
        c.session = GetNumber(c.in.data() + 1, 8);
        c.in.erase(0, 9);
        if (c.kind != kData && c.kind != kSide) {
            c.closing = true;
            return;
        }
    }
    if (c.kind == kData) {
        Session& session = gSessions[c.session];
        State state = ReadState(gStatePath);
        std::size_t keep = c.in.size();
        if (state.dropAfter >= 0) {
            unsigned long long room = session.received < static_cast<unsigned long long>(state.dropAfter)
                                          ? state.dropAfter - session.received
                                          : 0;
            keep = static_cast<std::size_t>(std::min<unsigned long long>(keep, room));
        }
        // Print data that cannot be recorded fails the job as a printer whose buffer fails: the data
        // connection drops, and the session takes no more.
        const bool recorded = Append("data.bin", c.in.data(), keep);
        session.received += keep;
        c.in.clear();
        if (!recorded ||
            (state.dropAfter >= 0 && session.received >= static_cast<unsigned long long>(state.dropAfter))) {
            session.dropped = true;
            session.unrecorded = !recorded;
            c.closing = true;
            Log(recorded ? "drop" : "drop unrecorded");
        }
        for (Connection& other : all) {
            if (other.pendingFlush && other.session == c.session &&
                (session.received >= session.granted || session.dropped)) {
                other.pendingFlush = false;
                if (session.unrecorded) {
                    other.closing = true;
                } else {
                    Reply(other, kFlush, std::string());
                }
            }
        }
        return;
    }
    while (c.in.size() >= 5) {
        const uint64_t n = GetNumber(c.in.data() + 1, 4);
        if (n > kMaxPayload) {
            c.closing = true;
            return;
        }
        if (c.in.size() < 5 + static_cast<std::size_t>(n)) {
            return;
        }
        char op = c.in[0];
        std::string payload = c.in.substr(5, n);
        c.in.erase(0, 5 + n);
        HandleRequest(c, op, payload);
    }
}

// Makes the record folder when missing; false with why set when it is not a folder of this user's
// own (the last name is not followed when it is a link).
bool MakeRecordFolder(const std::string& dir, std::string& why)
{
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    std::string last = dir;
    while (last.size() > 1 && last.back() == '/') {
        last.pop_back();
    }
    struct stat info;
    if (lstat(last.c_str(), &info) != 0) {
        why = std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        why = S_ISLNK(info.st_mode) ? "a link, not a folder" : "not a folder";
        return false;
    }
    if (info.st_uid != geteuid()) {
        why = "a folder of another user";
        return false;
    }
    return true;
}

// The listening socket; -1 with why set on failure.
int Listen(const std::string& text, std::string& shown, std::string& why)
{
    Address address;
    if (!ParseAddress(text, ".", address, true)) {
        why = address.problem;
        return -1;
    }
    const int family = address.storage.ss_family;
    if (family == AF_UNIX) {
        unlink(address.path.c_str());
    }
    int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        why = std::strerror(errno);
        return -1;
    }
    int one = 1;
    if (family == AF_INET) {
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    }
    sockaddr_storage bound = {};
    socklen_t length = sizeof bound;
    if (WithSocketAddress(address, [fd](const sockaddr* sa, socklen_t n) { return bind(fd, sa, n); }) != 0 ||
        listen(fd, 16) != 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) != 0) {
        why = std::strerror(errno);
        close(fd);
        return -1;
    }
    // A free port picked for port 0 is shown as it was bound.
    shown =
        family == AF_INET
            ? "tcp:127.0.0.1:" + std::to_string(ntohs(reinterpret_cast<const sockaddr_in*>(&bound)->sin_port))
            : text;
    return fd;
}

} // namespace

int main(int argc, char** argv)
{
    std::string address;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string key = argv[i];
        if (key == "--listen") {
            address = argv[i + 1];
        } else if (key == "--dir") {
            gDir = argv[i + 1];
        } else if (key == "--state") {
            gStatePath = argv[i + 1];
        }
    }
    if (address.empty() || gDir.empty()) {
        std::fprintf(stderr, "usage: virtual_printer --listen <address> --dir <folder> [--state <file>]\n");
        return 2;
    }
    std::string why;
    if (!MakeRecordFolder(gDir, why)) {
        std::fprintf(stderr, "virtual_printer: cannot record into %s: %s\n", gDir.c_str(), why.c_str());
        return 1;
    }
    if (gStatePath.empty()) {
        gStatePath = gDir + "/state";
    }
    std::signal(SIGPIPE, SIG_IGN);
    // A file-size limit makes a record's write fail, like a full disk, instead of ending the printer.
    std::signal(SIGXFSZ, SIG_IGN);
    std::string shown;
    int listener = Listen(address, shown, why);
    if (listener < 0) {
        std::fprintf(stderr, "virtual_printer: cannot listen on %s: %s\n", address.c_str(), why.c_str());
        return 1;
    }
    std::printf("ready %s\n", shown.c_str());
    std::fflush(stdout);

    std::vector<Connection> connections;
    for (;;) {
        std::vector<pollfd> fds;
        fds.push_back({listener, POLLIN, 0});
        for (const Connection& c : connections) {
            fds.push_back({c.fd, POLLIN, 0});
        }
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return 1;
        }
        if (fds[0].revents & POLLIN) {
            int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                Connection c;
                c.fd = fd;
                connections.push_back(c);
            }
        }
        for (std::size_t i = 1; i < fds.size(); ++i) {
            if (fds[i].revents == 0) {
                continue;
            }
            Connection& c = connections[i - 1];
            char buffer[65536];
            ssize_t n = recv(c.fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                c.closing = true;
                continue;
            }
            c.in.append(buffer, static_cast<std::size_t>(n));
            HandleInput(c, connections);
        }
        for (std::size_t i = 0; i < connections.size();) {
            if (connections[i].closing) {
                close(connections[i].fd);
                connections.erase(connections.begin() + static_cast<long>(i));
            } else {
                ++i;
            }
        }
    }
}
