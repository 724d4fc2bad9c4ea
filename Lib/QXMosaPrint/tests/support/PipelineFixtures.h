// Test fixtures of the print pipeline: tiny images written as PNG and read back with libpng itself,
// job texts, and a job block run through a job's PrePrint, band loop and PostPrint.
#pragma once

#include "pipeline/PrintProcess.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pipetest {

// 8-bit pixels, rows packed: channels 1 (gray), 3 (RGB) or 4 (RGBA).
struct Image
{
    int64_t width = 0;
    int64_t height = 0;
    int channels = 4;
    std::vector<unsigned char> px;
    unsigned char* At(int64_t x, int64_t y) { return px.data() + (y * width + x) * channels; }
    const unsigned char* At(int64_t x, int64_t y) const { return px.data() + (y * width + x) * channels; }
};

Image MakeImage(int64_t width, int64_t height, int channels, unsigned char fill = 0);
// A design of every kind of pixel: opaque colours, pure white at several alphas, transparent and
// half-transparent pixels, from a seed.
Image Design(int64_t width, int64_t height, uint32_t seed);
// Turned clockwise by angle (0, 90, 180, 270) after mirroring, as the rotation stage defines it.
Image Turn(const Image& image, int angle, bool mirrorX, bool mirrorY);
// Written with the project's PNG writer at dpi (0: no resolution).
void WritePng(const std::string& path, const Image& image, double dpi = 300);
// Read back with libpng alone; false when the file is not a PNG of that many channels.
bool ReadPng(const std::string& path, Image& image, int channels);

// A new folder under parent for a fuzz target's runs, removed with its contents when the process exits.
std::string FolderRemovedAtExit(const std::string& prefix, const std::string& parent = "/tmp");
// Removes the entries of folder except the names listed.
void EmptyFolder(const std::string& folder, const std::vector<std::string>& keep);

// A JSON object from "key": value pairs whose values are already JSON.
std::string Job(const std::vector<std::pair<std::string, std::string>>& members);
std::string Str(const std::string& text);

// The image-only chain of a print job: rotation, loader, resizer, clipper, platen mask (with
// "platenImagePath"), PNG output; inputs colour, colour mask and design white from planes, run over two
// layers ({colour, mask} and {design white}; only the first is written).
class ImageOnlyJob : public CI::PrintProcess
{
public:
    explicit ImageOnlyJob(std::vector<std::string> planes) : planes_(std::move(planes)) {}
    VIREO_ERR_CODE PrePrint(CI::IPrintExtention::tag_PrintParam& param) override;
    VIREO_ERR_CODE ImportPlugins(CI::IPrintExtention::tag_PrintParam& param) override;
    VIREO_ERR_CODE SetInputFile(CI::IPrintExtention::tag_PrintParam& param) override;
    VIREO_ERR_CODE SetOutputFile(CI::IPrintExtention::tag_PrintParam& param) override;
    // Every layer's bands until the printed height; an empty band before it gives 17.
    VIREO_ERR_CODE Layers(CI::IPrintExtention::tag_PrintParam& param);

protected:
    VIREO_ERR_CODE InitializeJob(CI::IPrintExtention::tag_PrintParam& param) override;

private:
    std::vector<std::string> planes_;
};

using CI::RunJob;

} // namespace pipetest
