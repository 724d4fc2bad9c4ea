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
// Taking a job copies the job file to <record>/job-<n>.plist, first copies the file named by
// $LW_SPOOLER_STANDIN_PROBE (when set) to <record>/probe-<n>, then deletes the job file. Every
// request or start is logged in <record>/requests.log.
#include "SpoolerHandOff.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

std::string gRecord;

std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void Write(const std::string& path, const std::string& data)
{
    std::ofstream(path, std::ios::binary) << data;
}

void Log(const std::string& line)
{
    std::ofstream(gRecord + "/requests.log", std::ios::app) << line << "\n";
}

bool Take(const std::string& jobFile)
{
    std::ifstream probe(jobFile, std::ios::binary);
    if (!probe) {
        return false;
    }
    // Numbered on from the jobs already recorded, also by earlier starts.
    int taken = 1;
    while (std::ifstream(gRecord + "/job-" + std::to_string(taken) + ".plist")) {
        ++taken;
    }
    const char* probePath = std::getenv("LW_SPOOLER_STANDIN_PROBE");
    if (probePath != nullptr) {
        Write(gRecord + "/probe-" + std::to_string(taken), Read(probePath));
    }
    Write(gRecord + "/job-" + std::to_string(taken) + ".plist", Read(jobFile));
    return unlink(jobFile.c_str()) == 0;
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
