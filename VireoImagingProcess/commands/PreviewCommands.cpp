// "TranslateColor", "CreateWhitePreview" and "CreatePanel": the preview jobs run on a fresh job block.
#include "ImagingProcess.h"

#include "commands/CommandSupport.h"
#include "pipeline/PreviewJobs.h"

namespace {

using Param = CI::IPrintExtention::tag_PrintParam;

// PrePrint, the job's band loop, PostPrint: the first failure, else PostPrint's result. Exceptions
// outside the chain's own guard become 6, the thrown code or 7.
template <typename Job, typename Loop>
VIREO_ERR_CODE RunJob(const std::vector<std::string>& args, Param& param, Job& job, Loop loop)
{
    return lw::Guarded(KnipErr::kGuardCodes, [&]() -> VIREO_ERR_CODE {
        param.jobText = knip::Token(args, 1);
        VIREO_ERR_CODE code = job.PrePrint(param);
        if (code == KnipErr::kOK)
            code = loop();
        if (code == KnipErr::kOK)
            code = job.PostPrint(param);
        return code;
    });
}

void Reply(VIREO_ERR_CODE code, const char* name, const std::vector<uint64_t>& values = {})
{
    std::ostream& out = knip::Out();
    out << code << name;
    for (uint64_t v : values)
        out << ',' << v;
    knip::EndLine();
}

} // namespace

VIREO_ERR_CODE ImagingProcess::TranslateColor(std::vector<std::string>& args)
{
    if (!knip::HasJobToken(args))
        return KnipErr::kBadRequest;
    Param param;
    CI::Plugin_PreviewColor job;
    const VIREO_ERR_CODE code = RunJob(args, param, job, [&] { return job.DoPrint(param, 0); });
    Reply(code, ",TranslateColor", param.colorList);
    return code;
}

VIREO_ERR_CODE ImagingProcess::CreateWhitePreview(std::vector<std::string>& args)
{
    if (!knip::HasJobToken(args))
        return KnipErr::kBadRequest;
    Param param;
    CI::Plugin_PreviewWhite job;
    const VIREO_ERR_CODE code = RunJob(args, param, job, [&] { return job.DoPrint(param, 0); });
    Reply(code, ",CreateWhitePreview");
    return code;
}

VIREO_ERR_CODE ImagingProcess::CreatePanel(std::vector<std::string>& args)
{
    if (!knip::HasJobToken(args))
        return KnipErr::kBadRequest;
    Param param;
    CI::Plugin_Panel job;
    const VIREO_ERR_CODE code = RunJob(args, param, job, [&] { return job.DoPrint(param); });
    Reply(code, ",CreatePanel");
    return code;
}
