// Shared by the loader fuzz targets: the input as a file the loaders can open by path, and one
// walk over a loader (header, bands top to bottom, an earlier band again, the profile).
#pragma once

#include "ImageLoader.h"
#include "io/BandLoop.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzz {

// Decoded pixels a run may ask for; larger images are only opened.
constexpr uint64_t kMaxPixels = uint64_t(1) << 24;

class MemoryFile
{
public:
    MemoryFile(uint8_t const* data, size_t size)
    {
        fd = memfd_create("fuzz-input", 0);
        if (fd < 0)
            return;
        size_t done = 0;
        while (done < size) {
            ssize_t n = write(fd, data + done, size - done);
            if (n <= 0)
                break;
            done += static_cast<size_t>(n);
        }
        path = "/proc/self/fd/" + std::to_string(fd);
    }
    ~MemoryFile()
    {
        if (fd >= 0)
            close(fd);
    }
    MemoryFile(MemoryFile const&) = delete;
    MemoryFile& operator=(MemoryFile const&) = delete;
    bool Ok() const { return fd >= 0; }
    std::string const& Path() const { return path; }

private:
    int fd = -1;
    std::string path;
};

// maxPixels: the largest image whose bands are read; larger ones are only opened.
inline void Walk(CI::MImageLoader& loader, std::string const& path, uint64_t maxPixels = kMaxPixels)
{
    if (!loader.Open(path)) {
        loader.Close();
        return;
    }
    CI::TImageInfo* info = loader.GetImgInfo();
    if (info && info->width > 0 && info->height > 0 &&
        static_cast<uint64_t>(info->width) * static_cast<uint64_t>(info->height) <= maxPixels) {
        volatile unsigned sum = 0;
        for (long row = 0; row < info->height; row += 16) {
            CI::CImageData* band = loader.GetImgData(row, 16);
            if (!band)
                break;
            for (unsigned long i = 0; i < band->length; i += 97)
                sum = sum + band->buffer[i];
            if (band->length > 0)
                sum = sum + band->buffer[band->length - 1];
        }
        if (info->height > 16)
            loader.GetImgData(info->height / 2, 0);
        loader.GetImgData(0, 1);
        unsigned char const* profile = loader.GetICCProfile();
        int size = loader.GetProfileSize();
        if (profile && size > 0)
            sum = sum + profile[0] + profile[size - 1];
    }
    loader.Close();
}

// The decoder's way through an image: the band loop over the loader with bands of bandRows rows,
// then an earlier band again (a rewind).
inline void WalkBands(CI::MImageLoader& loader, std::string const& path, int64_t bandRows)
{
    CI::TImageInfo* info = loader.Open(path) ? loader.GetImgInfo() : nullptr;
    if (info && info->width > 0 && info->height > 0 && info->lineSize > 0 &&
        static_cast<uint64_t>(info->width) * static_cast<uint64_t>(info->height) <= kMaxPixels) {
        volatile unsigned sum = 0;
        CI::LoaderBands bands(loader, info->lineSize, info->lineSize);
        CI::BandLoopOptions options;
        options.bandRows = bandRows;
        options.pollCancel = false;
        CI::RunBandLoop(bands, info->height, options, [&sum](const CI::Band& band) {
            for (int64_t r = 0; r < band.rows; ++r)
                sum = sum + band.data[r * band.stride] + band.data[r * band.stride + band.rowBytes - 1];
            return VIREO_ERR_CODE(KnipErr::kOK);
        });
        if (info->height > 1)
            loader.GetImgData(info->height / 2, 1);
    }
    loader.Close();
}

} // namespace fuzz
