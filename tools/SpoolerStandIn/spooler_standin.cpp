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
// Taking a job reads the job file and the file named by $LW_SPOOLER_STANDIN_PROBE (when set), deletes
// the job file and, once it has, writes them to <record>/probe-<n> and then <record>/job-<n>.plist.
// Every request or start is logged in <record>/requests.log.
#include "SpoolerHandOff.h"

#include <lw/SafeOpen.h>

#include <cstdio>
#include <cstdlib>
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

void Write(const std::string& path, const std::string& data)
{
    lw::WriteToFile(path.c_str(), data.data(), data.size(), O_TRUNC);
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

bool Take(const std::string& jobFile)
{
    if (!lw::IsInputFile(jobFile.c_str())) {
        return false;
    }
    const std::string job = Read(jobFile);
    const char* probePath = std::getenv("LW_SPOOLER_STANDIN_PROBE");
    const std::string probe = probePath != nullptr ? Read(probePath) : std::string();
    // Taken by removing the job file: one its asker withdrew first (its wait ended) is recorded nowhere.
    if (unlink(jobFile.c_str()) != 0) {
        return false;
    }
    // Numbered on from the jobs already recorded, also by earlier starts; the job's record last, so
    // that its probe is there once it is.
    int taken = 1;
    while (Exists(gRecord + "/job-" + std::to_string(taken) + ".plist")) {
        ++taken;
    }
    if (probePath != nullptr) {
        Write(gRecord + "/probe-" + std::to_string(taken), probe);
    }
    // Whole once it is there: written aside, then renamed into place.
    const std::string name = gRecord + "/job-" + std::to_string(taken) + ".plist";
    Write(name + ".part", job);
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
        std::string jobFile;
        if (!QXMosa::AcceptOpenRequest(listener, &connection, jobFile)) {
            Log("bad request");
            continue;
        }
        Log("open " + jobFile);
        if (mode == "silent") {
            unanswered.push_back(connection);
        } else {
            QXMosa::AnswerRequest(connection, mode == "yes" && Take(jobFile));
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
        return Serve("yes", true);
    }
    return 0;
}
