// Stand-in for the spooler application's side of the job hand-off, for tests.
//
//   LoomwrightSpoolerStandIn --listen yes|no|silent --dir <record folder>
//       listens on the spooler socket, prints "ready\n" and serves until it is ended: "yes" takes
//       every job, "no" refuses it, "silent" reads the request and never answers.
//   LoomwrightSpoolerStandIn
//       started by the printer process: with $LW_SPOOLER_STANDIN_MODE "take" (the default) it
//       listens, takes the first job asked for and ends; with "ignore" it ends without listening;
//       records in $LW_SPOOLER_STANDIN_DIR.
//
// A job is taken only for a request whose asker still waits and that names the job file's own token:
// the job file is claimed as the spooler claims it (KPrint's job-file functions), read with the file
// named by $LW_SPOOLER_STANDIN_PROBE (when set) and written aside to <record>/probe-<n> and
// <record>/job-<n>.plist.part; then the claimed file is deleted, and once it is the job's record is
// renamed into place. A job file not taken goes back under its name. Every request or start is logged
// in <record>/requests.log.
//
// With $LW_SPOOLER_STANDIN_HOLD naming a named pipe, the stand-in holds while any writer has the pipe
// open: started by the printer process, before it listens; with --listen, before it answers each
// request it has read. A test holds the pipe open to make a hand-off come after the asker's wait.
#include "JobFiles.h"
#include "SpoolerHandOff.h"

#include <lw/SafeOpen.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::string gRecord;

// Files are opened as the printer process opens its own: regular files only, without blocking (a named
// pipe in a file's place is no file), records not written through a link.
std::string Read(const std::string& path)
{
    std::string text;
    if (std::FILE* in = lw::OpenInputStream(path.c_str())) {
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) {
            text.append(buffer, n);
        }
        std::fclose(in);
    }
    return text;
}

bool Write(const std::string& path, const std::string& data)
{
    return lw::WriteToFile(path.c_str(), data.data(), data.size(), O_TRUNC);
}

void Log(const std::string& line)
{
    const std::string text = line + "\n";
    lw::WriteToFile((gRecord + "/requests.log").c_str(), text.data(), text.size());
}

bool Exists(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

// Waits while a writer holds the pipe named by $LW_SPOOLER_STANDIN_HOLD open (none set, or no pipe
// there: at once).
void Hold()
{
    const char* path = std::getenv("LW_SPOOLER_STANDIN_HOLD");
    const int fd = path != nullptr ? open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    if (fd < 0) {
        return;
    }
    struct stat info;
    if (fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode) && fcntl(fd, F_SETFL, 0) == 0) {
        // A blocking read ends once the pipe has no writer (what is written is passed over).
        for (char byte;;) {
            const ssize_t n = read(fd, &byte, 1);
            if (n == 0 || (n < 0 && errno != EINTR)) {
                break;
            }
        }
    }
    close(fd);
}

// Takes the job file for a request, answered on connection, that named token.
bool Take(const std::string& jobFile, const std::string& token, int connection)
{
    // An asker that has given up has withdrawn its job: its request claims nothing.
    if (!QXMosa::PeerWaits(connection)) {
        return false;
    }
    // Claimed under a name of its own, never over another file: one its asker withdrew first (its wait
    // ended) is recorded nowhere.
    const std::string claimed = KPrint::ClaimedName(jobFile);
    if (!KPrint::ClaimJobFile(jobFile, claimed)) {
        return false;
    }
    // Only the asker's own job file (a request without a token names any), its record written aside
    // whole, is taken; else it goes back (where no newer job file has taken its name meanwhile).
    KPrint::SpoolerJob held;
    const bool own = token.empty() || (KPrint::ReadJobFile(claimed, held) && KPrint::HoldsToken(held, token));
    const std::string job = Read(claimed);
    const char* probePath = std::getenv("LW_SPOOLER_STANDIN_PROBE");
    // Numbered on from the jobs already recorded, also by earlier starts; the job's record last, so
    // that its probe is there once it is.
    int taken = 1;
    while (Exists(gRecord + "/job-" + std::to_string(taken) + ".plist")) {
        ++taken;
    }
    const std::string name = gRecord + "/job-" + std::to_string(taken) + ".plist";
    const bool recorded =
        own &&
        (probePath == nullptr || Write(gRecord + "/probe-" + std::to_string(taken), Read(probePath))) &&
        Write(name + ".part", job);
    if (!recorded || unlink(claimed.c_str()) != 0) {
        std::remove((name + ".part").c_str());
        KPrint::ReturnJobFile(claimed, jobFile);
        return false;
    }
    return rename((name + ".part").c_str(), name.c_str()) == 0;
}

// Serves requests until it is ended, or only the first one.
int Serve(const std::string& mode, bool once = false)
{
    const int listener = QXMosa::ListenSpoolerSocket();
    if (listener < 0) {
        std::perror("spooler stand-in: listen");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    std::vector<int> unanswered;
    for (;;) {
        int connection = -1;
        std::string jobFile, token;
        if (!QXMosa::AcceptOpenRequest(listener, &connection, jobFile, QXMosa::kHandOffWait, &token)) {
            Log("bad request");
            continue;
        }
        Log("open " + jobFile);
        if (!once) {
            Hold(); // one serving until it is ended, before each answer
        }
        if (mode == "silent") {
            unanswered.push_back(connection);
        } else {
            QXMosa::AnswerRequest(connection, mode == "yes" && Take(jobFile, token, connection));
        }
        if (once) {
            return 0;
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && std::string(argv[1]) == "--listen" && std::string(argv[3]) == "--dir") {
        gRecord = argv[4];
        return Serve(argv[2]);
    }
    if (argc != 1) {
        std::fprintf(stderr, "usage: LoomwrightSpoolerStandIn [--listen yes|no|silent --dir <folder>]\n");
        return 2;
    }
    const char* record = std::getenv("LW_SPOOLER_STANDIN_DIR");
    const char* mode = std::getenv("LW_SPOOLER_STANDIN_MODE");
    gRecord = record != nullptr ? record : ".";
    Log("start");
    if (mode == nullptr || std::string(mode) == "take") {
        Hold(); // one started by the printer process, before it listens
        return Serve("yes", true);
    }
    return 0;
}
