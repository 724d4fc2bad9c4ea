// PNG writer: 8-bit gray, gray+alpha, RGB and RGBA with resolution, fast compression.
#pragma once

#include "ImageWriter.h"
#include "SafeFile.h"

#include <cstdint>
#include <cstdio>
#include <vector>

struct png_struct_def;
struct png_info_def;

namespace CI {

// Row by row: Open, SetImgInfo, WriteInfo, WriteLineData per row top to bottom, Close.
// Whole image: Open, SetImgInfo, SetImgData, Write, Close.
// Every failure to write (a header libpng refuses, a full disk in any buffer, a stream that cannot be
// finished) is answered false, never thrown: callers answer it as a failed write. Once libpng has given
// up, every later call answers false and Close drops the file.
class CPngWriter : public MImageWriter
{
public:
    CPngWriter() = default;
    CPngWriter(CPngWriter const&) = delete;
    CPngWriter& operator=(CPngWriter const&) = delete;
    ~CPngWriter() override;

    // Creates the file (a temporary file beside path); true when it could.
    bool Open(std::string const& path) override;
    // Ends the PNG stream when rows were written, closes the file and puts it in place of path. False
    // when the stream could not be finished, fewer rows than the image height were written, or the
    // file failed to close; path is then as it was, unless KeepWhenIncomplete was called.
    bool Close() override;
    // The next Close puts the file in place even when rows are missing (a cancelled decode keeps the
    // rows written so far): it ends the image with rows of zero bytes (transparent where the image
    // has alpha) up to its height, so the file stays a whole PNG of the size its header gives.
    void KeepWhenIncomplete();
    // WriteInfo, then WriteData.
    bool Write() override;
    bool SetImgType(TImageType* t) override;
    bool SetImgInfo(TImageInfo* i) override;
    bool SetImgData(CImageData* d) override;
    TImageType* GetImgType() override;
    TImageInfo* GetImgInfo() override;
    CImageData* GetImgData() override;

    // Writes the whole image from the kept data (rows every lineSize bytes); false when the data
    // is shorter than height x lineSize or cannot be written.
    virtual bool WriteData();
    // Writes the next row (lineSize bytes); false when every row has been written already or the row
    // cannot be written.
    virtual bool WriteLineData(void* row);
    // Keeps the profile; no iCCP chunk is written.
    virtual bool SetICCProfile(void const* bytes, int size);
    // Writes the header chunks; false for image types other than 0-3, an inconsistent description, a
    // header libpng refuses or one that cannot be written.
    virtual bool WriteInfo();

private:
    void DestroyWriter();
    // Marks the stream as given up by libpng; false.
    bool Fail();
    // Writes rows of zero bytes up to the image height; false when one cannot be written.
    bool PadRows();
    std::vector<unsigned char>* Chooser();

    TImageInfo* info = nullptr;
    TImageType* type = nullptr;
    CImageData* data = nullptr;
    std::FILE* file = nullptr;    // the output's stream, owned by out
    QXMosa::SafeFile::Output out; // the file being written
    bool keepIncomplete = false;  // Close keeps a file with missing rows
    png_struct_def* writer = nullptr;
    png_info_def* header = nullptr;
    void const* iccProfile = nullptr;
    int profileSize = 0;
    bool rowsWritten = false;
    bool failed = false;   // libpng gave up on the stream: nothing more is written to it
    long rowCount = 0;     // rows written so far
    long rowsExpected = 0; // image height once the header is written; Close never reads info
    size_t padBytes = 0;   // bytes of a row as libpng reads it, once the header is written
    bool choose = false;   // rows are filtered with the filter chosen here (see WriteInfo)
    size_t filterBpp = 0;  // bytes a filter steps back: the whole bytes of a pixel, at least 1
    std::vector<unsigned char> previousRow; // the last row written, zeros before the first
};

namespace detail {

// Each PNG filter's cost on a row (None, Sub, Up, Average, Paeth): its bytes, each taken as its distance
// from 0 modulo 256, summed; `prev` is the row above, `bpp` the bytes a filter steps back.
void PngFilterCosts(unsigned char const* row, unsigned char const* prev, size_t n, size_t bpp,
                    uint64_t costs[5]);

} // namespace detail

} // namespace CI
