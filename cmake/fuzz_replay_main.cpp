// Replays fuzz seed files (files or folders of files) through LLVMFuzzerTestOneInput,
// for builds without libFuzzer.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

// Feeds each file named on the command line, and each regular file below a named folder, once to
// the fuzz target. The target's return value is ignored, so a bad input shows up only when it
// stops the process.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

static int replay(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", file.c_str());
        return 1;
    }
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    return 0;
}

int main(int argc, char** argv)
{
    int failures = 0;
    int count = 0;
    for (int i = 1; i < argc; ++i) {
        std::filesystem::path p(argv[i]);
        if (std::filesystem::is_directory(p)) {
            for (const auto& e : std::filesystem::recursive_directory_iterator(p)) {
                if (e.is_regular_file()) {
                    failures += replay(e.path());
                    ++count;
                }
            }
        } else {
            failures += replay(p);
            ++count;
        }
    }
    std::fprintf(stderr, "replayed %d inputs\n", count);
    // A run that found no input, such as one given an empty folder, fails too.
    return failures == 0 && count > 0 ? 0 : 1;
}
