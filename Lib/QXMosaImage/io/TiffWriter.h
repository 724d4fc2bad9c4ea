// TIFF writer: 8-bit samples, LZW-compressed strips, 360 dpi, written row by row or whole.
#pragma once

#include "ImageWriter.h"
#include "SafeFile.h"

struct tiff;

namespace CI {

// Row by row: Open, SetImgInfo, WriteInfo, WriteData(row, index, 0) for every row, Close.
// Photometric by channel count: 1 MinIsWhite (samples written unchanged), 3 RGB, other separated.
class CTiffWriter : public MImageWriter
{
public:
    CTiffWriter() = default;
    CTiffWriter(CTiffWriter const&) = delete;
    CTiffWriter& operator=(CTiffWriter const&) = delete;
    ~CTiffWriter() override;

    // Silences libtiff's (process-wide) messages and creates the file (big-endian) as a temporary
    // file beside path.
    bool Open(std::string const& path) override;
    // Writes the directory and closes the file, which then replaces path; false when that failed or
    // rows are missing (path is then as it was).
    bool Close() override;
    // WriteInfo, then the whole image.
    bool Write() override;
    bool SetImgType(TImageType* t) override;
    bool SetImgInfo(TImageInfo* i) override;
    bool SetImgData(CImageData* d) override;
    TImageType* GetImgType() override;
    TImageInfo* GetImgInfo() override;
    CImageData* GetImgData() override;

    // One scanline of width x channelNum 8-bit samples at rowIndex (the last argument is unused).
    virtual bool WriteLineData(void* row, long rowIndex, long unused);
    virtual bool WriteData(void* row, long rowIndex, long unused);
    // Sets the header tags.
    virtual bool WriteInfo();
    // Every row from the kept data, lineSize bytes apart; false when the data is too short.
    virtual bool WriteData();
    virtual int TiffTagPhotoMetoric();

private:
    TImageInfo* info = nullptr;
    TImageType* type = nullptr;
    CImageData* data = nullptr;
    tiff* handle = nullptr;
    QXMosa::SafeFile::Output out; // the file being written
    long rowsWritten = 0;
    long rowsExpected = 0; // image height once the header is set; Close never reads info
};

} // namespace CI
