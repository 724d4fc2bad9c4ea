// "CreatePrintFile" and "CalcInkAmount": the print job on a fresh job block. The job object, and with
// it the render plug-in instance, is gone before the reply is written.
#include "ImagingProcess.h"

#include "commands/CommandSupport.h"
#include "render/PrintJob.h"

namespace {

using Param = CI::IPrintExtention::tag_PrintParam;

// Number of counter fields a successful "CalcInkAmount" reply carries, whatever length the print
// job leaves in inkAmounts.
constexpr size_t kInkCounters = 15;

} // namespace

VIREO_ERR_CODE ImagingProcess::CreatePrintFile(std::vector<std::string>& args)
{
    // Stays the result when the job token is absent. The reply below is still written with it,
    // whereas CalcInkAmount then returns without a reply.
    VIREO_ERR_CODE code = KnipErr::kBadRequest;
    if (knip::HasJobToken(args)) {
        code = lw::Guarded(KnipErr::kGuardCodes, [&]() -> VIREO_ERR_CODE {
            // Parsed here to turn down a bad job text before the job object is made, and to read
            // srcPath, which chooses between the two print paths. The job itself gets the raw text
            // through param.
            JsonParameter check;
            if (VIREO_ERR_CODE parsed = check.Parse(knip::Token(args, 1)))
                return parsed;
            Param param;
            CI::Plugin_Tamarind job;
            param.jobText = knip::Token(args, 1);
            return CI::Plugin_Tamarind::IsPrintFile(check.srcPath()) ? job.CreatePrintFileFromPrn(param)
                                                                     : job.CreatePrintFileFromImage(param);
        });
    }
    knip::Out() << code << ",CreatePrintFile";
    knip::EndLine();
    return code;
}

VIREO_ERR_CODE ImagingProcess::CalcInkAmount(std::vector<std::string>& args)
{
    if (!knip::HasJobToken(args))
        return KnipErr::kBadRequest;
    std::vector<uint64_t> counters;
    const VIREO_ERR_CODE code = lw::Guarded(KnipErr::kGuardCodes, [&]() -> VIREO_ERR_CODE {
        Param param;
        CI::Plugin_Tamarind job;
        param.jobText = knip::Token(args, 1);
        param.inkAmountMode = true;
        const VIREO_ERR_CODE result = job.CreatePrintFileFromImage(param);
        // Copied out because param ends with the lambda, before the reply is written. After an
        // exception counters stays empty, but then the code is not kOK and no counter is printed.
        counters = param.inkAmounts;
        return result;
    });
    std::ostream& out = knip::Out();
    out << code << ",CalcInkAmount";
    if (code == KnipErr::kOK) {
        // Fixes the field count: missing counters are filled with 0, surplus ones are cut off.
        counters.resize(kInkCounters);
        for (uint64_t v : counters)
            out << ',' << v;
    }
    knip::EndLine();
    return code;
}
