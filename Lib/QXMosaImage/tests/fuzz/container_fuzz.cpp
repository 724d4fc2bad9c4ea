// Fuzz target: a print file's thumbnail block and a project container over arbitrary bytes.
#include "FuzzInput.h"
#include "JsonParameter.h"
#include "decode/ImageDecoder.h"

#include <cstdlib>
#include <filesystem>

namespace {

// One work folder for the whole run, emptied after every input.
const std::string& WorkDir()
{
    // The lambda runs once, on the first call, so every later input reuses the same folder.
    // mkdtemp replaces the six X characters in the string itself, which is why tmpl must be
    // writable.
    static const std::string dir = [] {
        std::string tmpl = (std::filesystem::temp_directory_path() / "container_fuzz_XXXXXX").string();
        if (!mkdtemp(tmpl.data()))
            return std::string("/nonexistent");
        // The exit handler must be a plain function pointer and so cannot capture tmpl; a static
        // can be named without a capture. It is built before atexit registers the handler, so it
        // is destroyed only after the handler has run.
        static const std::string made = tmpl;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(made, ec);
        });
        return tmpl;
    }();
    return dir;
}

void Empty(const std::string& dir)
{
    // With an error code, a folder that cannot be opened gives an empty loop instead of an
    // exception.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
        std::filesystem::remove_all(entry.path(), ec);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::MemoryFile file(data, size);
    if (!file.Ok())
        return 0;
    const std::string& w = WorkDir();
    JsonParameter job;
    job.Parse("{\"srcPath\":\"" + file.Path() + "\",\"dstPath\":\"" + w + "/t.png\",\"tmpPath\":\"" + w +
              "/k.png\",\"jsonPath\":\"" + w + "/j.json\",\"composeWorkPath\":\"" + w + "/\"}");
    long width = 0, height = 0;
    bool alpha = false;
    CI::ImageDecoder decoder;
    decoder.DecodeKnr(&job, width, height, alpha);
    decoder.DecodePrn(&job, width, height, alpha);
    Empty(w);
    return 0;
}
