// A job: owns a chain of stages and runs their PrePrint, DoPrint and PostPrint in order over one job
// block. Each job builds its chain and entries; the band loop belongs to the job.
#pragma once

#include "pipeline/PrintExtention.h"

namespace CI {

class PrintProcess : public IPrintExtention
{
public:
    PrintProcess() = default;
    ~PrintProcess() override;

    // Every stage's PrePrint; the first failure finalizes and is the result; an exception gives 4.
    VIREO_ERR_CODE PrePrint(tag_PrintParam& param) override;
    // Every stage's DoPrint for band; stops (0) after a stage that leaves the band empty; the first
    // failure finalizes and is the result; an exception gives 4.
    VIREO_ERR_CODE DoPrint(tag_PrintParam& param, unsigned long band) override;
    // Every stage's PostPrint until one fails, then Finalize. 0, or a failure a stage marks as one the
    // job must report (see ReportsPostPrint); an exception gives 4.
    VIREO_ERR_CODE PostPrint(tag_PrintParam& param) override;

    virtual VIREO_ERR_CODE ImportPlugins(tag_PrintParam& param) = 0;
    // The initialisation template: parse the job text, then PreloadImage, ImportPlugins, SetInputFile,
    // SetOutputFile and the job's own InitializeJob; on failure the parameters are dropped.
    virtual VIREO_ERR_CODE Initialize(tag_PrintParam& param);
    // Appends a stage (null ignored); the job owns it.
    VIREO_ERR_CODE ImportPlugin(IPrintExtention* plugin);
    virtual VIREO_ERR_CODE SetInputFile(tag_PrintParam& param) = 0;
    virtual VIREO_ERR_CODE SetOutputFile(tag_PrintParam& param) = 0;
    // Releases every band buffer and the parameters.
    virtual VIREO_ERR_CODE Finalize(tag_PrintParam& param);
    // Analyses the first source; its resolution goes to the first output entry when there is one.
    virtual VIREO_ERR_CODE PreloadImage(tag_PrintParam& param);

    const std::vector<std::unique_ptr<IPrintExtention>>& Chain() const { return chain_; }

protected:
    // The job's own last initialisation step.
    virtual VIREO_ERR_CODE InitializeJob(tag_PrintParam& param) = 0;

private:
    std::vector<std::unique_ptr<IPrintExtention>> chain_;
};

// A job's whole run: PrePrint, the job's band loop, PostPrint; the first failure, else PostPrint's result.
template <typename Loop>
VIREO_ERR_CODE RunJob(PrintProcess& job, IPrintExtention::tag_PrintParam& param, Loop loop)
{
    VIREO_ERR_CODE code = job.PrePrint(param);
    if (code == KnipErr::kOK)
        code = loop();
    if (code == KnipErr::kOK)
        code = job.PostPrint(param);
    return code;
}

// A stage whose PostPrint failure means the output is unfinished: the job reports it instead of 0.
class IReportsPostPrint
{
public:
    virtual ~IReportsPostPrint() = default;
};

} // namespace CI
