// Fuzz target: any command-template resource loads or fails cleanly, and every phase renders.
#include "Cmd.h"
#include "OutputSpooler.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// Each fuzz input goes to a temporary file the process reuses and is loaded as a command template
// with Lookup answering its queries; if that succeeds, each phase is sent through a spooler built
// on Sink.
int g_int = 0x01020304;
char g_text[] = "LOOM";

// The id modulo 3 picks an int, a text or nothing, so id 3 gives one element, 4 gives five bytes
// with the terminator, and 5 is absent.
int Lookup(void*, int id, void** value, int* element, int* type)
{
    switch (id % 3) {
    case 0:
        *value = &g_int, *element = 4, *type = 1;
        return 1;
    case 1:
        *value = g_text, *element = 1, *type = -4;
        return sizeof g_text;
    default:
        return 0;
    }
}

int Sink(void*, signed char*, int length)
{
    return length > 0;
}

std::string TempPath()
{
    const char* dir = std::getenv("TMPDIR");
    std::string path = std::string(dir ? dir : "/tmp") + "/comres_fuzz_XXXXXX";
    const int fd = mkstemp(&path[0]);
    if (fd < 0)
        return "";
    close(fd);
    // The static copy outlives this call, so the captureless exit handler can still reach the
    // name.
    static const std::string made = path;
    std::atexit([] { std::remove(made.c_str()); });
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::string path = TempPath();
    if (path.empty())
        return 0;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    CCmd cmd;
    if (cmd.LoadResource(path.c_str(), nullptr, &Lookup)) {
        COutputSpooler spooler(0, reinterpret_cast<void*>(&Sink), nullptr);
        for (int phase = -1; phase <= 14; ++phase)
            cmd.SendPhaseCommands(phase, &spooler);
    }
    return 0;
}
