// A print file's thumbnail block and the project container's named-file records.
#include "decode/ImageDecoder.h"

#include "JsonParameter.h"
#include "SafeFile.h"
#include "TerminateSignal.h"
#include "URLDecoder.h"
#include "io/PngLoader.h"
#include "lw/Guard.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace CI {

namespace {

// The printer command that marks the thumbnail block inside a print file.
const unsigned char kThumbnailCmd[15] = {0x1B, 0x28, 0x52, 0x0A, 0x00, 0x00, 'T', 'H',
                                         'U',  'M',  'B',  'N',  'A',  'I',  'L'};

struct FileCloser
{
    void operator()(std::FILE* f) const
    {
        if (f)
            std::fclose(f);
    }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

using QXMosa::SafeFile::FieldRead;

// The longest record name that can name a file (PATH_MAX), and the longest job text a block holds: a
// job text KNIP reads (64 MiB) with every byte written as three.
constexpr std::size_t kMaxRecordName = 4096;
constexpr std::size_t kMaxBlockText = 3 * std::size_t(JsonParam::MAX_TEXT_BYTES);

bool ReadU32(std::FILE* f, uint32_t& v)
{
    unsigned char b[4];
    if (std::fread(b, 1, 4, f) != 4)
        return false;
    v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return true;
}

// Writes a new file at path through a temporary file: kOK, kBadRequest when path names the source
// being read, kOpenFailed when the output cannot be created or written.
int WriteWhole(std::FILE* source, const std::string& path, const void* data, size_t size)
{
    if (QXMosa::SafeFile::SameFile(fileno(source), path.c_str()))
        return KnipErr::kBadRequest;
    QXMosa::SafeFile::Output out;
    if (!out.Open(path.c_str()) || !out.Stream())
        return KnipErr::kOpenFailed;
    if (size > 0 && std::fwrite(data, 1, size, out.Stream()) != size)
        return KnipErr::kOpenFailed;
    return out.Commit() ? KnipErr::kOK : KnipErr::kOpenFailed;
}

// Opens a new file at path for n bytes to be copied out of in: kOK, shortCode when in holds fewer,
// kBadRequest when path names the file being read, kOpenFailed when it cannot be created.
int OpenCopy(std::FILE* in, uint64_t n, const std::string& path, QXMosa::SafeFile::Output& out, int shortCode)
{
    if (!QXMosa::SafeFile::Holds(in, n))
        return shortCode;
    if (QXMosa::SafeFile::SameFile(fileno(in), path.c_str()))
        return KnipErr::kBadRequest;
    if (!out.Open(path.c_str()) || !out.Stream())
        return KnipErr::kOpenFailed;
    return KnipErr::kOK;
}

// Copies n bytes from in into out in chunks of at most 1 MiB, uncommitted: kOK, kOpenFailed when out
// fails, shortCode when in is short. The cancel flag is polled before each chunk is written (cancel
// point "read"): a cancel sets cancelled and answers kOK with the copy cut, never to be committed.
int CopyInto(std::FILE* in, uint64_t n, QXMosa::SafeFile::Output& out, int shortCode, bool& cancelled)
{
    switch (QXMosa::SafeFile::ReadField(in, n, [&](const unsigned char* bytes, size_t got) {
        if (QXMosa::IsTerminateRequested("read")) {
            cancelled = true;
            return false;
        }
        return std::fwrite(bytes, 1, got, out.Stream()) == got;
    })) {
    case FieldRead::kOk:
        return KnipErr::kOK;
    case FieldRead::kStopped:
        return cancelled ? KnipErr::kOK : KnipErr::kOpenFailed;
    default:
        return shortCode;
    }
}

// Copies n bytes from in to a new file at path: as OpenCopy and CopyInto; the file is put in place
// only when whole and not cancelled.
int CopyOut(std::FILE* in, uint64_t n, const std::string& path, int shortCode, bool& cancelled)
{
    QXMosa::SafeFile::Output out;
    int code = OpenCopy(in, n, path, out, shortCode);
    if (code == KnipErr::kOK)
        code = CopyInto(in, n, out, shortCode, cancelled);
    if (code != KnipErr::kOK || cancelled)
        return code;
    return out.Commit() ? KnipErr::kOK : KnipErr::kOpenFailed;
}

// Offset just past the first thumbnail command, -1 when the file holds none or a termination signal
// stops the search (cancel point "read", before every MiB).
int64_t FindThumbnailCommand(std::FILE* f)
{
    const size_t kChunk = 1 << 20, kKeep = sizeof kThumbnailCmd - 1;
    std::vector<unsigned char> buf(kChunk + kKeep);
    size_t have = 0;
    int64_t base = 0; // file offset of buf[0]
    for (;;) {
        if (QXMosa::IsTerminateRequested("read"))
            return -1;
        size_t got = std::fread(buf.data() + have, 1, kChunk, f);
        if (got == 0)
            return -1;
        have += got;
        const unsigned char* end = buf.data() + have;
        const unsigned char* hit = std::search(static_cast<const unsigned char*>(buf.data()), end,
                                               kThumbnailCmd, kThumbnailCmd + sizeof kThumbnailCmd);
        if (hit != end)
            return base + (hit - buf.data()) + int64_t(sizeof kThumbnailCmd);
        size_t keep = std::min(have, kKeep);
        std::memmove(buf.data(), end - keep, keep);
        base += int64_t(have - keep);
        have = keep;
    }
}

} // namespace

bool ImageDecoder::IsSafeRecordName(const std::string& name)
{
    if (name.empty() || name[0] == '/')
        return false;
    return name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
           name.find("..") == std::string::npos;
}

int ImageDecoder::createInternalFile(std::FILE* file, long, const std::string& pngPath,
                                     const std::string& textPath)
{
    if (!file)
        return KnipErr::kOpenFailed;
    uint32_t tag = 0, l1 = 0;
    if (!ReadU32(file, tag) || !ReadU32(file, l1) || tag != 1)
        return KnipErr::kUnsupportedImage;
    // Every length is checked against what the file still holds before it is used, and read in chunks.
    if (QXMosa::SafeFile::SkipField(file, l1) != FieldRead::kOk)
        return KnipErr::kUnsupportedImage;
    uint32_t b = 0;
    if (!ReadU32(file, tag) || !ReadU32(file, b) || tag != 2 || b == 0)
        return KnipErr::kUnsupportedImage;
    if (!QXMosa::SafeFile::Holds(file, b))
        return KnipErr::kUnsupportedImage;
    uint32_t p = 0;
    if (!ReadU32(file, p))
        return KnipErr::kUnsupportedImage;
    // The thumbnail is put in place once the text after it has been read too, so that a cancel
    // while either is read writes neither; every other ending puts it in place as soon as it is whole.
    QXMosa::SafeFile::Output png;
    if (p > 0) {
        int code = OpenCopy(file, p, pngPath, png, KnipErr::kUnsupportedImage);
        if (code == KnipErr::kOK)
            code = CopyInto(file, p, png, KnipErr::kUnsupportedImage, cancelled);
        if (code != KnipErr::kOK || cancelled)
            return code;
    }
    auto keep = [&](int code) { return !png.IsOpen() || png.Commit() ? code : int(KnipErr::kOpenFailed); };
    const int64_t n = int64_t(b) - 4 - int64_t(p);
    if (n == 0)
        return keep(KnipErr::kUnsupportedImage);
    if (n < 0)
        return keep(KnipErr::kNoMemory); // the block's count is smaller than its own thumbnail
    // The text ends at its first NUL byte (as the decoding reads it): what follows is not read.
    std::string text;
    const FieldRead read = QXMosa::SafeFile::ReadTextField(file, uint64_t(n), kMaxBlockText, text, [&] {
        cancelled = QXMosa::IsTerminateRequested("read");
        return cancelled;
    });
    if (cancelled)
        return KnipErr::kOK;
    if (read != FieldRead::kOk)
        return keep(KnipErr::kUnsupportedImage);
    if (keep(KnipErr::kOK) != KnipErr::kOK)
        return KnipErr::kOpenFailed;
    const std::string decoded = URLDecoder::decode(text);
    const int written = WriteWhole(file, textPath, decoded.data(), decoded.size());
    if (written != KnipErr::kOK)
        return written;
    return p > 0 ? KnipErr::kOK : KnipErr::kUnsupportedImage;
}

int ImageDecoder::createFileForComposeEdit(std::FILE* file, const std::string& composeWorkPath)
{
    if (!file)
        return KnipErr::kOpenFailed;
    uint32_t nameLen = 0;
    if (!ReadU32(file, nameLen))
        return KnipErr::kOK; // the container ends with its thumbnail block
    for (;;) {
        if (std::ferror(file))
            return KnipErr::kOpenFailed;
        // A cancel stops before the next record too (cancel point "read"): the records written so far
        // stay, each whole.
        if (QXMosa::IsTerminateRequested("read")) {
            cancelled = true;
            return KnipErr::kOK;
        }
        // The name ends at its first NUL byte; one longer than a path cannot be written.
        std::string name;
        if (nameLen == 0 ||
            QXMosa::SafeFile::ReadTextField(file, nameLen, kMaxRecordName, name) != FieldRead::kOk)
            return KnipErr::kOpenFailed;
        uint32_t dataLen = 0;
        if (!ReadU32(file, dataLen))
            return KnipErr::kOpenFailed;
        if (dataLen > 0) {
            if (IsSafeRecordName(name)) {
                int code = CopyOut(file, dataLen, composeWorkPath + name, KnipErr::kOpenFailed, cancelled);
                if (code != KnipErr::kOK || cancelled)
                    return code;
            } else if (QXMosa::SafeFile::SkipField(file, dataLen) != FieldRead::kOk) {
                return KnipErr::kOpenFailed; // a name that would leave the work folder is skipped, the rest
                                             // extracts
            }
        }
        if (!ReadU32(file, nameLen))
            return KnipErr::kOK;
    }
}

int ImageDecoder::getFileInfo(std::string& path, long& width, long& height, bool& hasAlpha)
{
    CPngLoader png;
    if (!png.Open(path)) {
        png.Close();
        return KnipErr::kOpenFailed;
    }
    const TImageInfo* info = png.GetImgInfo();
    if (!info) {
        png.Close();
        return KnipErr::kUnsupportedImage;
    }
    width = info->width;
    height = info->height;
    hasAlpha = info->type == GRAY_ALPHA || info->type == RGBA || info->type == CMYK_ALPHA ||
               info->type == INDEXED_ALPHA;
    png.Close();
    return KnipErr::kOK;
}

int ImageDecoder::DecodePrn(JsonParameter* job, long& width, long& height, bool& hasAlpha)
{
    if (!job)
        return KnipErr::kNoJob;
    return lw::Guarded(KnipErr::kGuardCodes, [&] {
        File f(QXMosa::SafeFile::OpenInputStream(job->srcPath().c_str()));
        if (!f)
            return int(KnipErr::kOpenFailed);
        int64_t at = FindThumbnailCommand(f.get());
        if (at < 0)
            return int(KnipErr::kNoThumbnail);
        // The command is followed by 4 bytes that belong to the command templates.
        if (std::fseek(f.get(), static_cast<long>(at + 4), SEEK_SET) != 0)
            return int(KnipErr::kUnsupportedImage);
        cancelled = false;
        int code = createInternalFile(f.get(), 0, job->dstPath(), job->jsonPath());
        // Cancelled while the thumbnail was copied out: as without one, nothing written.
        if (cancelled)
            return int(KnipErr::kNoThumbnail);
        if (code != KnipErr::kOK)
            return code;
        f.reset();
        std::string png = job->dstPath();
        return getFileInfo(png, width, height, hasAlpha);
    });
}

int ImageDecoder::DecodeKnr(JsonParameter* job, long&, long&, bool&)
{
    if (!job)
        return KnipErr::kNoJob;
    return lw::Guarded(KnipErr::kGuardCodes, [&] {
        const std::string src = job->srcPath();
        if (src == job->tmpPath())
            return int(KnipErr::kBadRequest);
        File f(QXMosa::SafeFile::OpenInputStream(src.c_str()));
        if (!f)
            return int(KnipErr::kOpenFailed);
        cancelled = false;
        int code = createInternalFile(f.get(), 0, job->tmpPath(), job->jsonPath());
        if (code != KnipErr::kOK || cancelled)
            return code;
        return createFileForComposeEdit(f.get(), job->compseWorkPath());
    });
}

} // namespace CI
