// The render stages: the print job's output stage that drives the render plug-in into the print file
// (split into header, body and footer parts on request), and the under-white renderer that turns
// colour rows into white-ink amounts through a second render instance.
#pragma once

#include "SafeFile.h"
#include "pipeline/PlaneStages.h"
#include "pipeline/PrintProcess.h"
#include "render/HTModule.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace CI {

class Plugin_HalfToner : public IOutPrintLayers, public IReportsPostPrint
{
public:
    Plugin_HalfToner();
    ~Plugin_HalfToner() override;

    VIREO_ERR_CODE PrePrint(tag_PrintParam& param) override;
    VIREO_ERR_CODE DoPrint(tag_PrintParam& param, unsigned long band) override;
    // 9, 10 or 17 when the print file cannot be finished; the job reports it.
    VIREO_ERR_CODE PostPrint(tag_PrintParam& param) override;
    VIREO_ERR_CODE StartLayerPrint(tag_PrintParam& param) override;
    VIREO_ERR_CODE EndLayerPrint(tag_PrintParam& param) override;

    static int GetPlatenID(int64_t platenType);
    // Conversions a layer's page describes (at most three fit the page), and how many of them convert
    // the main, design-white and special-colour images; the one more is the ink-colour image's own.
    static int ConvertCount(const tag_LayerParam& layer);
    static int FilledConverts(const tag_LayerParam& layer);

    // The part file being written: the spool callback's user.
    struct Part
    {
        std::unique_ptr<QXMosa::SafeFile::Output> file;                 // the part being written
        std::vector<std::unique_ptr<QXMosa::SafeFile::Output>> written; // finished parts, renamed at the end
        bool discard = false; // ink amounts only: the bytes go nowhere
        bool failed = false;
    };
    static int callBackSpool(void* user, signed char* data, int length);

private:
    struct Job;

    VIREO_ERR_CODE Start(tag_PrintParam& param);
    VIREO_ERR_CODE SetPMI(tag_PrintParam& param);
    VIREO_ERR_CODE MakeThumbnailParam(tag_PrintParam& param);
    int GetInkDuty(double percent, int ink);
    bool IsCustomDuty(const tag_PrintParam& param) const;
    VIREO_ERR_CODE NextPart(tag_PrintParam& param);
    VIREO_ERR_CODE OpenPart(tag_PrintParam& param);
    VIREO_ERR_CODE ClosePart();
    VIREO_ERR_CODE CommitParts();
    void MakePage(tag_PrintParam& param);

    std::unique_ptr<Job> job_;
    int64_t rowCursor_ = 0;
};

// Under-white renderer: one render instance with the plane callback, one page of one RGBA image
// converted to white, band after band into the caller's rows.
class HTMWhite : public UnderWhiteRenderer
{
public:
    HTMWhite();
    ~HTMWhite() override;
    int Init(const JsonParameter& job, int32_t printMode, const TImageInfo& info, bool preview) override;
    int BandOut(const unsigned char* src, unsigned char* dst, int64_t width, int64_t rows, int64_t lineSize,
                int64_t firstRow) override;
    int Terminate() override;

    static int callBackWhite(void* user, signed char** planes, int inkNum, int* inks, tagQXRN_RECT* rect,
                             int bits, int lineBytes, int layer);
    static std::unique_ptr<UnderWhiteRenderer> Make();

private:
    int StartJob(const JsonParameter& job, int32_t printMode, bool preview);
    int StartPage(const TImageInfo& info);

    struct Record;
    std::unique_ptr<Record> record_;
    unsigned char* out_ = nullptr; // the current band's destination
    int64_t outWidth_ = 0, outRows_ = 0, outTop_ = 0;
    bool outFailed_ = false;
};

} // namespace CI
