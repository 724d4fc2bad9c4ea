// "TranslateColor", "CreateWhitePreview" and "CreatePanel": the preview jobs run on a fresh job block.
#include "ImagingProcess.h"

#include "commands/CommandSupport.h"
#include "pipeline/PreviewJobs.h"
#include "render/HalfToner.h"

namespace {

using Param = CI::IPrintExtention::tag_PrintParam;

// Runs a preview job on a fresh job block and replies with its code (and, for the colour preview, the
// colour list). Without the job token: 5 and no reply. Exceptions outside the chain's own guard
// become 6, the thrown code or 7.
template <typename Job> Job MakeJob()
{
    return Job();
}
// The white preview renders its under-white plane through the render plug-in.
template <> CI::Plugin_PreviewWhite MakeJob<CI::Plugin_PreviewWhite>()
{
    return CI::Plugin_PreviewWhite(&CI::HTMWhite::Make);
}

template <typename Job, typename Loop>
VIREO_ERR_CODE RunPreview(const std::vector<std::string>& args, const char* reply, bool colours, Loop loop)
{
    if (!knip::HasJobToken(args))
        return KnipErr::kBadRequest;
    Param param;
    Job job = MakeJob<Job>();
    const VIREO_ERR_CODE code = lw::Guarded(KnipErr::kGuardCodes, [&]() -> VIREO_ERR_CODE {
        param.jobText = knip::Token(args, 1);
        return CI::RunJob(job, param, [&] { return loop(job, param); });
    });
    std::ostream& out = knip::Out();
    out << code << reply;
    if (colours) {
        for (uint64_t v : param.colorList)
            out << ',' << v;
    }
    knip::EndLine();
    return code;
}

} // namespace

VIREO_ERR_CODE ImagingProcess::TranslateColor(std::vector<std::string>& args)
{
    return RunPreview<CI::Plugin_PreviewColor>(args, ",TranslateColor", true,
                                               [](auto& job, Param& param) { return job.DoPrint(param, 0); });
}

VIREO_ERR_CODE ImagingProcess::CreateWhitePreview(std::vector<std::string>& args)
{
    return RunPreview<CI::Plugin_PreviewWhite>(args, ",CreateWhitePreview", false,
                                               [](auto& job, Param& param) { return job.DoPrint(param, 0); });
}

VIREO_ERR_CODE ImagingProcess::CreatePanel(std::vector<std::string>& args)
{
    return RunPreview<CI::Plugin_Panel>(args, ",CreatePanel", false,
                                        [](auto& job, Param& param) { return job.DoPrint(param); });
}
