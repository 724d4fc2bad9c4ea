/*
 * Runs a job's stages in chain order over one shared parameter block, turning exceptions in the
 * three chain calls into an error code. Initialize parses the job text and then lets the concrete
 * job add its stages and file entries; PrePrint, DoPrint per band and PostPrint follow. The band
 * buffers and parsed parameters live in the block, and Finalize releases them after a failing
 * stage or at the end of PostPrint.
 */
#include "pipeline/PrintProcess.h"

#include "JsonParameter.h"
#include "decode/ImageDecoder.h"
#include "pipeline/PlaneSupport.h"

namespace CI {

// Defined here, where JsonParameter is a complete type, because the unique_ptr member has to be
// able to delete it.
IPrintExtention::tag_PrintParam::tag_PrintParam() = default;
IPrintExtention::tag_PrintParam::~tag_PrintParam() = default;

int32_t IPrintExtention::GetImageIndex(const tag_PrintParam& param, int32_t kind, int32_t start) const
{
    // Passing the last hit plus one finds the next plane of a kind: with kinds 50, 17, 50, start 1
    // gives index 2 and start 3 gives -1.
    const size_t from = start < 1 ? 0 : static_cast<size_t>(start);
    for (size_t i = from; i < param.inputs.size(); ++i) {
        if (param.inputs[i].kind == kind)
            return static_cast<int32_t>(i);
    }
    return -1;
}

namespace {

// A chain call: any exception becomes 4.
template <typename Call> VIREO_ERR_CODE ChainCall(Call call)
{
    try {
        return call();
    } catch (...) {
        return KnipErr::kChainFailed;
    }
}

} // namespace

PrintProcess::~PrintProcess() = default;

VIREO_ERR_CODE PrintProcess::PrePrint(tag_PrintParam& param)
{
    // Every area-colour entry is a pass over the whole image in the stages below.
    return ChainCall([&] {
        if (param.params && param.params->areaColorCount() > JsonParam::MAX_AREA_COLORS) {
            // The qualified call runs this class's release even if a job overrides Finalize;
            // DoPrint and PostPrint go through the virtual one.
            PrintProcess::Finalize(param);
            return VIREO_ERR_CODE(KnipErr::kBadRequest);
        }
        for (auto& stage : chain_) {
            const VIREO_ERR_CODE code = stage->PrePrint(param);
            if (code != KnipErr::kOK) {
                PrintProcess::Finalize(param);
                return code;
            }
        }
        return VIREO_ERR_CODE(KnipErr::kOK);
    });
}

VIREO_ERR_CODE PrintProcess::DoPrint(tag_PrintParam& param, unsigned long band)
{
    return ChainCall([&] {
        for (auto& stage : chain_) {
            const VIREO_ERR_CODE code = stage->DoPrint(param, band);
            if (code != KnipErr::kOK) {
                Finalize(param);
                return code;
            }
            // A stage with no rows to pass on sets bandLines to 0, and later stages skip this
            // band. The result is still success, so the caller has to look at bandLines itself.
            if (param.bandLines == 0)
                break;
        }
        return VIREO_ERR_CODE(KnipErr::kOK);
    });
}

VIREO_ERR_CODE PrintProcess::PostPrint(tag_PrintParam& param)
{
    return ChainCall([&] {
        VIREO_ERR_CODE result = KnipErr::kOK;
        for (auto& stage : chain_) {
            const VIREO_ERR_CODE code = stage->PostPrint(param);
            if (code != KnipErr::kOK) {
                // Only an unfinished output is worth reporting; other stages' failures here are not.
                if (dynamic_cast<IReportsPostPrint*>(stage.get()))
                    result = code;
                // Later stages get no PostPrint, but Finalize below still runs.
                break;
            }
        }
        Finalize(param);
        return result;
    });
}

VIREO_ERR_CODE PrintProcess::Initialize(tag_PrintParam& param)
{
    param.params.reset(new (std::nothrow) JsonParameter);
    VIREO_ERR_CODE code = param.params ? param.params->Parse(param.jobText) : VIREO_ERR_CODE(KnipErr::kNoJob);
    // The order matters: PreloadImage needs the parsed source path. Each step runs only while code
    // is still kOK.
    if (code == KnipErr::kOK)
        code = PreloadImage(param);
    if (code == KnipErr::kOK)
        code = ImportPlugins(param);
    if (code == KnipErr::kOK)
        code = SetInputFile(param);
    if (code == KnipErr::kOK)
        code = SetOutputFile(param);
    if (code == KnipErr::kOK)
        code = InitializeJob(param);
    if (code != KnipErr::kOK)
        param.params.reset();
    return code;
}

VIREO_ERR_CODE PrintProcess::ImportPlugin(IPrintExtention* plugin)
{
    if (plugin)
        chain_.emplace_back(plugin);
    return KnipErr::kOK;
}

VIREO_ERR_CODE PrintProcess::Finalize(tag_PrintParam& param)
{
    // Swapping with an empty vector gives the memory back, which clear() need not do; sizes and
    // paths in the entries stay.
    for (auto& entry : param.inputs)
        std::vector<unsigned char>().swap(entry.buffer);
    for (auto& entry : param.outputs)
        std::vector<unsigned char>().swap(entry.buffer);
    param.params.reset();
    return KnipErr::kOK;
}

VIREO_ERR_CODE PrintProcess::PreloadImage(tag_PrintParam& param)
{
    if (!param.params)
        return KnipErr::kNoJob;
    long width = 0, height = 0;
    double resX = 0, resY = 0;
    bool alpha = false;
    if (!plane::IsInputFile(param.params->srcPath()))
        return KnipErr::kOpenFailed;
    ImageDecoder decoder;
    const VIREO_ERR_CODE code =
        decoder.AnalyzeImage(param.params->srcPath(), width, height, resX, resY, alpha);
    // Initialize calls this before SetOutputFile, so the resolution is kept only if an output
    // entry already exists. The cast truncates: 299.9 becomes 299.
    if (!param.outputs.empty()) {
        param.outputs.front().resX = static_cast<int64_t>(resX);
        param.outputs.front().resY = static_cast<int64_t>(resY);
    }
    return code;
}

} // namespace CI
