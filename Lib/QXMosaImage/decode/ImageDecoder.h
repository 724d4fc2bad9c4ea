// The image decoder: analyses design sources and turns any of them (PNG, TIFF, JPEG, BMP, a print
// file's thumbnail, a project container) into the working 8-bit RGBA PNG, band by band.
#pragma once

#include "ImageModel.h"

#include <cstdint>
#include <cstdio>
#include <string>

class JsonParameter;

namespace CI {

class MImageLoader;
class CPngWriter;
class ProfileTranslator;

// An ICC profile held in memory.
struct tag_ProfileOnMemory
{
    void* data = nullptr;  // profile bytes
    int size = 0;          // byte count
    bool notOwned = false; // the bytes belong to a loader and are not freed
};

// Source kinds reported by DecodeImage.
enum { SOURCE_IMAGE = 0, SOURCE_PRINT_FILE = 1, SOURCE_PROJECT = 2 };

class ImageDecoder
{
public:
    ImageDecoder();
    ~ImageDecoder();
    ImageDecoder(const ImageDecoder&) = delete;
    ImageDecoder& operator=(const ImageDecoder&) = delete;

    // Header facts of an image file: kOK, kOpenFailed, kUnsupportedImage (refused kind or no header),
    // kNoMemory, kUnexpected (KnipErr).
    int AnalyzeImage(const std::string& path, long& width, long& height, double& resX, double& resY,
                     bool& hasAlpha);
    // Decodes the job's "srcPath" to the RGBA PNG "dstPath". outW/outH: wanted size (0 or less: fit
    // into the platen) on entry, written size on return.
    int DecodeImage(JsonParameter* job, long& outW, long& outH, long& srcW, long& srcH, bool& hasAlpha,
                    int& sourceKind, int& imageType);
    // Print file: thumbnail PNG to "dstPath", job text to "jsonPath". A cancel while the thumbnail is
    // looked for or copied out answers kNoThumbnail, nothing written.
    int DecodePrn(JsonParameter* job, long& width, long& height, bool& hasAlpha);
    // Project container: thumbnail PNG to "tmpPath", job text to "jsonPath", records to "composeWorkPath".
    // A cancel stops the unpacking (Cancelled() then tells): the files written before it stay, each whole.
    int DecodeKnr(JsonParameter* job, long& width, long& height, bool& hasAlpha);
    // Reads one thumbnail block from the file's current position; a cancel while the thumbnail or the
    // text is read writes neither.
    int createInternalFile(std::FILE* file, long unused, const std::string& pngPath,
                           const std::string& textPath);
    // Reads named-file records from the current position to the end of the file; a cancel stops before
    // the next chunk or record.
    int createFileForComposeEdit(std::FILE* file, const std::string& composeWorkPath);
    // True when the last unpacking stopped at a cancel (its result is then kOK).
    bool Cancelled() const { return cancelled; }
    int getFileInfo(std::string& path, long& width, long& height, bool& hasAlpha);

    // True when every pixel of the open source has alpha 0; false when a cancel ends the scan first.
    bool CheckBlankAlpha();
    // The source-to-output transform the job asks for, or null (no conversion).
    ProfileTranslator* CreateCMM(JsonParameter* job, int& imageType);
    // -1 null argument, -3 unreadable file, -4 success (bytes unchanged).
    static int DecryptICCProfile(const char* path, tag_ProfileOnMemory* profile);
    static bool ReadProfileToMemory(const char* path, void** data, int* size);
    static void FillAlpha(unsigned char* bytes, long length, long step);
    void Finalize();

    // A record name of a project container that may be created inside the work folder.
    static bool IsSafeRecordName(const std::string& name);

private:
    // DecodeImage without the exception guard: picks the source by kind, then decodes it.
    int DecodeSource(JsonParameter* job, long& outW, long& outH, long& srcW, long& srcH, bool& hasAlpha,
                     int& sourceKind, int& imageType);
    // The open source, band by band, to the PNG at the job's "dstPath".
    int Decode(JsonParameter* job, const std::string& source, long& outW, long& outH, long& srcW, long& srcH,
               bool& hasAlpha, int& imageType);
    int OpenSource(const std::string& path);
    // Opens the output PNG and writes its header for an outW x outH RGBA image of source.
    int OpenOutput(JsonParameter* job, const TImageInfo& source, long outW, long outH);

    MImageLoader* loader = nullptr; // the open source (owned)
    CPngWriter* writer = nullptr;   // the PNG being written (owned)
    TImageInfo outInfo;             // description of the PNG being written (the writer keeps a pointer)
    bool cancelled = false;         // the last unpacking of a print file or container stopped at a cancel
};

} // namespace CI
