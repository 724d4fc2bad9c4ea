// Fuzzes the command-word read loop: splitting, percent decoding and dispatch of any input.
#include "VireoImagingProcess.h"

#include <cstddef>
#include <cstdint>
#include <sstream>

namespace {

std::size_t g_bytes;

VIREO_ERR_CODE Count(std::vector<std::string>& args)
{
    for (const std::string& token : args)
        g_bytes += token.size();
    return static_cast<VIREO_ERR_CODE>(args.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const knip::CommandMap commands{{"A", &Count}, {"AnalyzeImage", &Count}, {"", &Count}};
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    knip::RunServer(in, commands);
    return 0;
}
