// "CreatePngFile", "AnalyzeTransparentImage" and "CompareSameImage": raw A,R,G,B pixel dumps of the
// controlling application, written as PNG, tested for transparency, compared.
#include "ImagingProcess.h"

#include "ImageModel.h"
#include "QXMosaFile.h"
#include "commands/CommandSupport.h"
#include "io/PngWriter.h"

#include <cstring>
#include <iostream>
#include <new>

namespace {

// Reads a whole file: kOpenFailed when it cannot be opened, kNoMemory when it opens but cannot be read.
VIREO_ERR_CODE ReadWhole(const std::string& path, std::vector<char>& bytes)
{
    QXMosaFileIn in;
    if (!in.Open(path.c_str()))
        return KnipErr::kOpenFailed;
    const unsigned long size = in.GetSize();
    bytes.assign(size, 0);
    bool ok = size == 0 || (in.Read(bytes.data(), size) && in.ReadSize() == static_cast<long>(size));
    in.Close();
    return ok ? KnipErr::kOK : KnipErr::kNoMemory;
}

void FlagReply(const char* name, VIREO_ERR_CODE code, int flag)
{
    knip::Out() << code << ',' << name << ',' << flag << ',';
    knip::EndLine();
}

VIREO_ERR_CODE WritePng(JsonParameter& job, long& width, long& height)
{
    CI::CPngWriter writer;
    if (!writer.Open(job.dstPath()))
        return KnipErr::kOpenFailed;
    std::vector<char> raw;
    VIREO_ERR_CODE code = ReadWhole(job.srcPath(), raw);
    if (code != KnipErr::kOK) {
        writer.Close();
        return code;
    }
    width = static_cast<long>(job.resizeWidth());
    height = static_cast<long>(job.resizeHeight());
    // The dump must hold every pixel the size names; a shorter one is never read past its end.
    const uint64_t need = width > 0 && height > 0 && uint64_t(width) <= (uint64_t(1) << 40) / uint64_t(height)
                              ? uint64_t(width) * uint64_t(height) * 4
                              : 0;
    if (need == 0 || need > raw.size()) {
        writer.Close();
        return KnipErr::kWriteFailed;
    }
    CI::CImageData data;
    data.SetImgBufSize(need);
    if (!data.SetImgBufARGBToRGBA(reinterpret_cast<const unsigned char*>(raw.data())))
        throw std::bad_alloc();
    raw = std::vector<char>();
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
    writer.SetImgData(&data);
    bool written = false;
    try {
        written = writer.Write();
    } catch (VIREO_ERR_CODE) {
        written = false;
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
        std::vector<char> raw;
        const VIREO_ERR_CODE c = ReadWhole(job.srcPath(), raw);
        // Flag 1 when every alpha sample (the first byte of each pixel) is 0, or the dump is empty.
        if (c == KnipErr::kOK)
            for (size_t i = 0; i < raw.size(); i += 4)
                if (raw[i] != 0) {
                    flag = 0;
                    break;
                }
        return c;
    });
    FlagReply("AnalyzeTransparentImage", code, code != KnipErr::kOK ? 1 : flag);
    return code;
}

VIREO_ERR_CODE ImagingProcess::CompareSameImage(std::vector<std::string>& args)
{
    int flag = 1;
    const VIREO_ERR_CODE code = commands::GuardedJob(args, [&](JsonParameter& job) {
        std::vector<char> before, after;
        VIREO_ERR_CODE c = ReadWhole(job.beforeSrcPath(), before);
        if (c == KnipErr::kOK)
            c = ReadWhole(job.afterSrcPath(), after);
        // Dumps of different length are different images; equal lengths compare every byte.
        if (c == KnipErr::kOK)
            flag = before.size() == after.size() &&
                           (before.empty() || std::memcmp(before.data(), after.data(), before.size()) == 0)
                       ? 1
                       : 0;
        return c;
    });
    FlagReply("CompareSameImage", code, code != KnipErr::kOK ? 1 : flag);
    return code;
}
