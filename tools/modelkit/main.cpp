// modelkit <description.json> <model folder>: writes a printer model's data folder.
#include "ModelKit.h"

#include <cstdio>
#include <fstream>
#include <sstream>

// Reads the whole description, builds all output files in memory and only then writes them, so a
// description that BuildModel refuses leaves the model folder untouched. Wrong usage returns 2 and
// other failures return 1, each with a message on stderr. BuildModel reports trouble by throwing,
// WriteModel by returning a text that is empty on success.
int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: modelkit <description.json> <model folder>\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "modelkit: cannot read %s\n", argv[1]);
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    try {
        std::vector<modelkit::OutputFile> files = modelkit::BuildModel(text.str());
        std::string failure = modelkit::WriteModel(argv[2], files);
        if (!failure.empty()) {
            std::fprintf(stderr, "modelkit: %s\n", failure.c_str());
            return 1;
        }
    } catch (const modelkit::KitError& e) {
        std::fprintf(stderr, "modelkit: %s: %s\n", argv[1], e.what());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "modelkit: %s: %s\n", argv[1], e.what());
        return 1;
    }
    return 0;
}
