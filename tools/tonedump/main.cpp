// tonedump [--folder DIR --number N] FILE [ID | --job SPEC [--nodes | --device slut|rh]]
#include "ToneDump.h"

#include <cstdio>

int main(int argc, char** argv)
{
    ToneDumpArgs args;
    std::string out, error;
    if (!ParseToneDumpArgs(argc, argv, &args, &error)) {
        std::fprintf(stderr, "tonedump: %s\n", error.c_str());
        return 2;
    }
    if (RunToneDump(args, &out, &error) != 0) {
        std::fprintf(stderr, "tonedump: %s\n", error.c_str());
        return 1;
    }
    return std::fwrite(out.data(), 1, out.size(), stdout) == out.size() && std::fflush(stdout) == 0 ? 0 : 1;
}
