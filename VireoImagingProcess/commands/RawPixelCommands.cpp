// "CreatePngFile", "AnalyzeTransparentImage" and "CompareSameImage": raw A,R,G,B pixel dumps of the
// controlling application, written as PNG, tested for transparency, compared.
#include "ImagingProcess.h"

#include "ImageModel.h"
#include "SafeFile.h"
#include "TerminateSignal.h"
#include "commands/CommandSupport.h"
#include "io/PngWriter.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sys/stat.h>
#include <vector>

namespace {

constexpr std::size_t kChunkBytes = std::size_t(1) << 20;

// A raw dump opened for reading: Open gives kOpenFailed when it cannot be opened (not a regular file
// either).
struct Dump : QXMosa::SafeFile::Input
{
    VIREO_ERR_CODE Open(const std::string& path)
    {
        return Input::Open(path.c_str()) ? KnipErr::kOK : KnipErr::kOpenFailed;
    }
};

// Reads the dump chunk by chunk (never whole): body(bytes, count) for each; kNoMemory when a read fails.
// A termination signal stops it before a chunk (cancel point "read") and sets cancelled.
template <typename Body>
VIREO_ERR_CODE ForEachChunk(Dump& dump, std::vector<unsigned char>& chunk, bool& cancelled, Body body)
{
    chunk.resize(static_cast<std::size_t>(std::min<uint64_t>(dump.Size(), kChunkBytes)));
    for (uint64_t left = dump.Size(); left > 0;) {
        if (QXMosa::IsTerminateRequested("read")) {
            cancelled = true;
            break;
        }
        const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(left, chunk.size()));
        if (!dump.Read(chunk.data(), n))
            return KnipErr::kNoMemory;
        if (!body(chunk.data(), n))
            break;
        left -= n;
    }
    return KnipErr::kOK;
}

void FlagReply(const char* name, VIREO_ERR_CODE code, int flag)
{
    knip::Out() << code << ',' << name << ',' << flag << ',';
    knip::EndLine();
}

// Writes the dump's rows as they are read: one row in memory, the PNG replaces dstPath only when complete.
// A termination signal stops the read before a MiB of rows (cancel point "read"); the PNG is then
// written at its full size as a cancelled decode's is: the rows read so far, then transparent rows.
VIREO_ERR_CODE WritePng(JsonParameter& job, long& width, long& height)
{
    CI::CPngWriter writer;
    if (!writer.Open(job.dstPath()))
        return KnipErr::kOpenFailed;
    Dump dump;
    VIREO_ERR_CODE code = dump.Open(job.srcPath());
    if (code != KnipErr::kOK)
        return code;
    // Writing the PNG over its own dump would destroy the source.
    if (QXMosa::SafeFile::SameFile(fileno(dump.Stream()), job.dstPath().c_str()))
        return KnipErr::kBadRequest;
    width = static_cast<long>(job.resizeWidth());
    height = static_cast<long>(job.resizeHeight());
    // The dump must hold every pixel the size names; a shorter one is never read past its end.
    const uint64_t need = width > 0 && height > 0 && uint64_t(width) <= (uint64_t(1) << 40) / uint64_t(height)
                              ? uint64_t(width) * uint64_t(height) * 4
                              : 0;
    if (need == 0 || need > dump.Size())
        return KnipErr::kWriteFailed;
    CI::TImageInfo info;
    info.width = width;
    info.height = height;
    info.resX = info.resY = 360.0;
    info.lineSize = 4 * width;
    info.bitsPerSample = 8;
    info.channelNum = 4;
    info.type = CI::RGBA;
    info.isInfo = true;
    writer.SetImgInfo(&info);
    std::vector<unsigned char> row(static_cast<std::size_t>(width) * 4);
    bool written = writer.WriteInfo();
    uint64_t sincePoll = kChunkBytes; // polled before the first row
    for (long y = 0; written && y < height; ++y, sincePoll += row.size()) {
        if (sincePoll >= kChunkBytes) {
            sincePoll = 0;
            if (QXMosa::IsTerminateRequested("read")) {
                writer.KeepWhenIncomplete();
                break;
            }
        }
        if (!dump.Read(row.data(), row.size()))
            return KnipErr::kNoMemory;
        // A,R,G,B to R,G,B,A.
        for (std::size_t i = 0; i < row.size(); i += 4) {
            const unsigned char a = row[i];
            row[i] = row[i + 1];
            row[i + 1] = row[i + 2];
            row[i + 2] = row[i + 3];
            row[i + 3] = a;
        }
        written = writer.WriteLineData(row.data());
    }
    // Close finishes the stream: a failure there is a failed write too.
    const bool closed = writer.Close();
    return written && closed ? KnipErr::kOK : KnipErr::kWriteFailed;
}

} // namespace

VIREO_ERR_CODE ImagingProcess::CreatePngFile(std::vector<std::string>& args)
{
    long width = 0, height = 0;
    const VIREO_ERR_CODE code =
        commands::GuardedJob(args, [&](JsonParameter& job) { return WritePng(job, width, height); });
    std::ostream& out = knip::Out();
    out << code << ",CreatePngFile";
    if (code == KnipErr::kOK)
        out << ",0," << width << ',' << height << ',' << width << ',' << height << ",1," << 360.0 << ','
            << 360.0 << ',';
    knip::EndLine();
    return code;
}

VIREO_ERR_CODE ImagingProcess::AnalyzeTransparentImage(std::vector<std::string>& args)
{
    int flag = 1;
    const VIREO_ERR_CODE code = commands::GuardedJob(args, [&](JsonParameter& job) {
        Dump dump;
        VIREO_ERR_CODE c = dump.Open(job.srcPath());
        if (c != KnipErr::kOK)
            return c;
        // Flag 1 when every alpha sample (the first byte of each pixel) is 0, or the dump is empty; a
        // cancelled check has not shown that: 0.
        std::vector<unsigned char> chunk;
        uint64_t offset = 0;
        bool cancelled = false;
        c = ForEachChunk(dump, chunk, cancelled, [&](const unsigned char* bytes, std::size_t n) {
            for (std::size_t i = static_cast<std::size_t>((4 - offset % 4) % 4); i < n; i += 4)
                if (bytes[i] != 0) {
                    flag = 0;
                    return false;
                }
            offset += n;
            return true;
        });
        if (cancelled)
            flag = 0;
        return c;
    });
    FlagReply("AnalyzeTransparentImage", code, code != KnipErr::kOK ? 1 : flag);
    return code;
}

VIREO_ERR_CODE ImagingProcess::CompareSameImage(std::vector<std::string>& args)
{
    int flag = 1;
    const VIREO_ERR_CODE code = commands::GuardedJob(args, [&](JsonParameter& job) {
        Dump before, after;
        VIREO_ERR_CODE c = before.Open(job.beforeSrcPath());
        if (c == KnipErr::kOK)
            c = after.Open(job.afterSrcPath());
        if (c != KnipErr::kOK)
            return c;
        // Dumps of different length are different images; equal lengths compare every byte.
        if (before.Size() != after.Size()) {
            flag = 0;
            return c;
        }
        // A cancelled comparison has not shown them the same: 0.
        std::vector<unsigned char> chunk,
            other(static_cast<std::size_t>(std::min<uint64_t>(after.Size(), kChunkBytes)));
        bool cancelled = false;
        const VIREO_ERR_CODE read =
            ForEachChunk(before, chunk, cancelled, [&](const unsigned char* bytes, std::size_t n) {
                if (!after.Read(other.data(), n)) {
                    c = KnipErr::kNoMemory;
                    return false;
                }
                if (std::memcmp(bytes, other.data(), n) != 0) {
                    flag = 0;
                    return false;
                }
                return true;
            });
        if (cancelled)
            flag = 0;
        return read == KnipErr::kOK ? c : KnipErr::kNoMemory;
    });
    FlagReply("CompareSameImage", code, code != KnipErr::kOK ? 1 : flag);
    return code;
}
