// prndump FILE... [--thumbnail DIR]: lists the commands of a print file (split parts given in order
// are read as one stream), then a summary; with --thumbnail writes panel.png, thumbnail.png and
// job.json from the thumbnail block into DIR, created when missing. Exit 1 on unreadable or
// malformed input, 2 on bad usage.
#include "PrnDump.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

namespace {

bool WriteFile(const std::string& path, const std::string& bytes)
{
    std::ofstream f(path, std::ios::binary);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(f.flush());
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> files;
    std::string thumbDir;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--thumbnail") {
            if (++i >= argc) {
                std::cerr << "usage: prndump FILE... [--thumbnail DIR]\n";
                return 2;
            }
            thumbDir = argv[i];
        } else {
            files.push_back(arg);
        }
    }
    if (files.empty()) {
        std::cerr << "usage: prndump FILE... [--thumbnail DIR]\n";
        return 2;
    }
    std::string data;
    for (const std::string& file : files) {
        std::ifstream f(file, std::ios::binary);
        if (!f) {
            std::cerr << "prndump: cannot read " << file << '\n';
            return 1;
        }
        data.append(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    prndump::Summary summary;
    std::string error;
    const bool ok = prndump::Dump(data, std::cout, summary, error);
    if (!ok) {
        std::cerr << "prndump: " << error << '\n';
        return 1;
    }
    prndump::PrintSummary(summary, std::cout);
    if (!thumbDir.empty()) {
        if (!summary.hasThumbnail) {
            std::cerr << "prndump: no thumbnail block\n";
            return 1;
        }
        std::error_code made;
        std::filesystem::create_directories(thumbDir, made);
        if (made) {
            std::cerr << "prndump: cannot create " << thumbDir << ": " << made.message() << '\n';
            return 1;
        }
        if (!WriteFile(thumbDir + "/panel.png", summary.panel) ||
            !WriteFile(thumbDir + "/thumbnail.png", summary.thumbnail) ||
            !WriteFile(thumbDir + "/job.json", summary.jobText)) {
            std::cerr << "prndump: cannot write into " << thumbDir << '\n';
            return 1;
        }
    }
    return 0;
}
