/*
 * Drives the render plug-in along two paths. For a print job, PrePrint loads the plug-in, sets the
 * job values and starts the job. Each layer then passes through StartLayerPrint, a run of DoPrint
 * bands and EndLayerPrint, and PostPrint ends the job and renames the finished parts. Output does
 * not come back through return values: the plug-in calls callBackSpool, which writes to the Part
 * held in Job, so a suitable part must be open before each plug-in call that may spool. The
 * under-white path uses an instance of its own, and callBackWhite copies white rows into the
 * caller's buffer while BandOut runs.
 */
#include "render/HalfToner.h"

#include "ImageModel.h"
#include "JsonParameter.h"
#include "SafeFile.h"
#include "URLEncoder.h"
#include "pipeline/PlaneSupport.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <iostream>
#include <new>
#include <sys/stat.h>
#include <vector>

namespace CI {

namespace {

using Param = IPrintExtention::tag_PrintParam;
using Layer = IPrintExtention::tag_LayerParam;

// Public values of the render plug-in.
enum : int {
    kPrintMode = 102,
    kValue106 = 106,
    kUniD = 306,
    kDoubleStrike = 419,
    kJobName = 500,
    kUserName = 501,
    kDrvInfo = 502,
    kOsInfo = 503,
    kMediaInfo = 504,
    kHostName = 505,
    kCopies = 512,
    kPlatenId = 514,
    kInkAmountOut = 515,
    kInkCounters = 516,
    kThumbnail = 517,
    kUsbStorage = 518,
    kSaturation = 603,
    kGamma = 607,
    kInkDuty = 619,
    kDryingTime = 701,
};
// Sizes both the local counter array in EndLayerPrint and param.inkAmounts, so the two stay equal
// in length.
constexpr int kInkCounterCount = 15;

// The page structures store pointers to these lists, so they need static storage. A pointer to a
// local array would dangle once MakePage returned.
int kAllInks[] = {100};
int kColourInks[] = {101};
int kYellowInks[] = {202};
int kAfterYellowInks[] = {200, 201, 203};
int kWhiteInk[] = {218};
// Runs parallel to Job::selectorConverts: 255 goes with entry 0 and 254 with entry 1. A page
// without a special colour uses the first pair alone.
int kSelectorValues[] = {255, 254};

// Channel code, data type and pixel bytes of a plane kind; false for a kind the page cannot carry.
bool PlaneFormat(int32_t kind, int& code, int& type, int& bytes)
{
    // Several kinds share a format, and a listed negative kind gives its positive code: -218
    // yields code 218, type 3 and one byte. For an unlisted kind the outputs keep the values the
    // caller gave them.
    switch (kind) {
    case 50:
    case 11:
        code = 50;
        type = 1;
        bytes = 4;
        return true;
    case 17:
    case -17:
        code = 17;
        type = 4;
        bytes = 1;
        return true;
    case 51:
        code = 51;
        type = 2;
        bytes = 4;
        return true;
    case 100:
        code = 100;
        type = 3;
        bytes = 5;
        return true;
    case 101:
        code = 101;
        type = 3;
        bytes = 4;
        return true;
    case 218:
    case -218:
        code = 218;
        type = 3;
        bytes = 1;
        return true;
    case 219:
        code = 219;
        type = 3;
        bytes = 1;
        return true;
    default:
        return false;
    }
}

// Works by pointer distance, so currentLayer must point into param.layers itself, not at a copy. A
// null pointer counts as layer 0.
size_t LayerIndex(const Param& param)
{
    return param.currentLayer ? static_cast<size_t>(param.currentLayer - param.layers.data()) : 0;
}

// Flushed at once, so that whoever reads the output sees the switch when it happens and not when
// the stream buffer fills.
void PartLine(size_t k, size_t n)
{
    std::cout << KnipErr::kPartSwitch << ",CreatePrintFile," << k << '/' << n << '\n' << std::flush;
}

// Positions and sizes are added in 64 bits and tested here before they are cast to the plug-in's
// int fields.
bool FitsInt(int64_t v)
{
    return v >= INT_MIN && v <= INT_MAX;
}

// A file of the thumbnail block, opened and sized before anything is read: Open gives 17 when it
// cannot be opened (not a regular file either) or is empty.
struct BlockFile : QXMosa::SafeFile::Input
{
    VIREO_ERR_CODE Open(const std::string& path)
    {
        // The Input:: qualifier is needed: a plain Open would find this method, turn the C string
        // back into a std::string and call itself without end.
        return Input::Open(path.c_str()) && Size() > 0 ? KnipErr::kOK : KnipErr::kOpenFailed;
    }
    // Reads the size found at opening into out; 17 when the file ends first.
    VIREO_ERR_CODE ReadInto(unsigned char* out)
    {
        return Read(out, static_cast<size_t>(Size())) ? KnipErr::kOK : KnipErr::kOpenFailed;
    }
};

// Shifting makes the byte order independent of the host: 0x01020304 is appended as 04 03 02 01.
void PutLe32(std::vector<unsigned char>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// Turns whatever the body throws into an error code, so no exception leaves a stage method. A
// thrown VIREO_ERR_CODE passes through unchanged, failed allocation becomes kNoMemory and the rest
// becomes kUnexpected.
template <typename Body> VIREO_ERR_CODE Guard(Body body)
{
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return KnipErr::kNoMemory;
    } catch (VIREO_ERR_CODE code) {
        return code;
    } catch (...) {
        return KnipErr::kUnexpected;
    }
}

} // namespace

// Holds the plug-in instance and all that a page description points to. The structures refer to
// each other by address, so they live here together and not in MakePage's locals.
struct Plugin_HalfToner::Job
{
    HTModule module;
    tagQXRN_BASE_INFO base{};
    tagQXRN_IMAGE_INFO images[4]{};
    int channelCodes[4]{};
    tagQXRN_CONVERT_INFO converts[3]{};
    tagQXRN_CUSTOM_PARAM custom[2]{};
    // Duty sets for the custom parameters. MakePage overwrites entry 4, the white ink, and the
    // other four stay at 1024.
    int designDuty[5] = {1024, 1024, 1024, 1024, 1024};
    int underDuty[5] = {1024, 1024, 1024, 1024, 1024};
    tagQXRN_COLOR_CONVERT_CH_INFO selector{};
    int selectorConverts[2]{};
    StartPageInfo page;
    Part part;
    bool started = false;
    bool repeating = false; // repeat mode started
};

// A failed allocation leaves job_ null instead of throwing. The stage methods test for that before
// they use it.
Plugin_HalfToner::Plugin_HalfToner() : job_(new (std::nothrow) Job) {}

Plugin_HalfToner::~Plugin_HalfToner()
{
    if (job_)
        job_->module.Delete();
}

// Returns 1 when the bytes are accepted and 0 on failure. A short write sets part.failed, which
// makes later calls fail too until OpenPart clears it. The discard test comes first because an
// ink-amount run has no file, yet its bytes must count as accepted.
int Plugin_HalfToner::callBackSpool(void* user, signed char* data, int length)
{
    if (!user)
        return 0;
    Part& part = *static_cast<Part*>(user);
    if (part.discard)
        return 1;
    if (part.failed || length < 0 || (length > 0 && !data))
        return 0;
    std::FILE* f = part.file ? part.file->Stream() : nullptr;
    if (!f || std::fwrite(data, 1, static_cast<size_t>(length), f) != static_cast<size_t>(length)) {
        part.failed = true;
        return 0;
    }
    return 1;
}

// Types 1 to 5 map to themselves, 6 shares id 5 with type 5, and 7 gives 6. Anything outside 1 to
// 7 gives 254.
int Plugin_HalfToner::GetPlatenID(int64_t platenType)
{
    static const int kIds[] = {1, 2, 3, 4, 5, 5, 6};
    return platenType >= 1 && platenType <= 7 ? kIds[platenType - 1] : 254;
}

// The colour image and under-white share one conversion, so having both adds one, not two. With
// all the flags set the sum is 4, which MakePage cuts to 3.
int Plugin_HalfToner::ConvertCount(const Layer& layer)
{
    return int(layer.inkColorImage) + int(layer.designWhite) + int(layer.colorImage || layer.underWhite) +
           int(layer.specialColor);
}

// The leading 1 stands for the main conversion, counted whatever the layer's flags are. MakePage
// uses the result to find where the colour conversions begin.
int Plugin_HalfToner::FilledConverts(const Layer& layer)
{
    return 1 + int(layer.designWhite) + int(layer.specialColor);
}

// Applies percent as a change relative to the duty the plug-in reports now, so the result depends
// on what was set before. From 1024, +50 gives 1536 and -55 gives 460.8, cut to 460. Increases are
// capped at 8192 and decreases stop at 128, so -95 gives 128 and not 51. Returns 0 when the value
// cannot be read.
int Plugin_HalfToner::GetInkDuty(double percent, int ink)
{
    int values[5] = {};
    int count = 5;
    if (job_->module.GetValue(kInkDuty, values, &count) != 0)
        return 0;
    // The plug-in may report fewer than five duties through count. An ink beyond that number
    // starts from 1024.
    const double d = count > ink ? values[ink] : 1024;
    double duty = d + percent * d / 100;
    duty = percent >= 0 ? std::min(duty, 8192.0) : std::max(duty, 128.0);
    return static_cast<int>(duty);
}

// True only when the layer prints both whites with different duties. One job-wide duty value
// cannot express that, so MakePage attaches a duty set to each conversion instead.
bool Plugin_HalfToner::IsCustomDuty(const Param& param) const
{
    const Layer* layer = param.currentLayer;
    if (!layer || !layer->designWhite || !layer->underWhite)
        return false;
    const double d = param.params->dutyDesignW(), u = param.params->dutyUnderW();
    return !(d == u);
}

// Sends the print mode before the duties, because GetInkDuty scales the values the plug-in holds
// at that moment. Start calls this once, and StartLayerPrint calls it again when a layer's mode
// differs.
VIREO_ERR_CODE Plugin_HalfToner::SetPMI(Param& param)
{
    const JsonParameter& job = *param.params;
    const Layer& layer = *param.currentLayer;
    HTModule& m = job_->module;
    // The uniD value is inverted: a job with uniD set sends 0.
    int mode = layer.printMode, uni = job.uniD() ? 0 : 1, strike = job.doubleStrikeColor() ? 1 : 0;
    if (m.SetValue(kPrintMode, &mode, 1) || m.SetValue(kUniD, &uni, 1) ||
        m.SetValue(kDoubleStrike, &strike, 1))
        return KnipErr::kValueRejected;
    if (!IsCustomDuty(param)) {
        // When colour and white print at once, the white duty is lowered by 55 percentage points:
        // a job value of 0 becomes -55, and 1024 turns into 460.
        int duties[5] = {GetInkDuty(job.dutyC(), 0), GetInkDuty(job.dutyM(), 1), GetInkDuty(job.dutyY(), 2),
                         GetInkDuty(job.dutyK(), 3),
                         GetInkDuty(layer.colorWhiteAtOnce ? job.dutyDesignW() - 55 : job.dutyDesignW(), 4)};
        if (m.SetValue(kInkDuty, duties, 5))
            return KnipErr::kValueRejected;
    }
    return KnipErr::kOK;
}

// Builds one block of two tagged sections. The first holds tag 1, the panel length and the panel
// bytes; the second holds tag 2, its length, the thumbnail length, the thumbnail and the encoded
// job text. The 20 extra bytes are the five 32-bit words. With a panel of 100 bytes, a thumbnail
// of 50 and a job text of 10, the text takes 30, the second section's length is 84 and the total
// is 200.
VIREO_ERR_CODE Plugin_HalfToner::MakeThumbnailParam(Param& param)
{
    const JsonParameter& job = *param.params;
    BlockFile panel, thumb;
    if (VIREO_ERR_CODE code = panel.Open(job.panelPath()))
        return code;
    if (!job.thumbnailPath().empty()) {
        if (VIREO_ERR_CODE code = thumb.Open(job.thumbnailPath()))
            return code;
    }
    // The job text is encoded three bytes per byte, up to its first 0x00.
    const uint64_t text = 3 * uint64_t(std::min(param.jobText.find('\0'), param.jobText.size()));
    const uint64_t total = panel.Size() + thumb.Size() + text + 20;
    // A block the render plug-in cannot hold as one value is refused before either file is read.
    if (total > static_cast<uint64_t>(QXRN_MAX_VALUE_BYTES))
        return KnipErr::kNoJob;
    // Laid out in place: each file is read once, straight into the block.
    std::vector<unsigned char> block;
    block.reserve(static_cast<size_t>(total));
    PutLe32(block, 1);
    PutLe32(block, static_cast<uint32_t>(panel.Size()));
    block.resize(block.size() + panel.Size());
    // The offset 8 skips the tag and length words written just before.
    if (VIREO_ERR_CODE code = panel.ReadInto(block.data() + 8))
        return code;
    PutLe32(block, 2);
    PutLe32(block, static_cast<uint32_t>(4 + thumb.Size() + text));
    PutLe32(block, static_cast<uint32_t>(thumb.Size()));
    if (thumb.Stream()) {
        block.resize(block.size() + thumb.Size());
        if (VIREO_ERR_CODE code = thumb.ReadInto(block.data() + block.size() - thumb.Size()))
            return code;
    }
    const std::string encoded = URLEncoder::encode(param.jobText);
    block.insert(block.end(), encoded.begin(), encoded.end());
    // The lengths in the block were written before the text was encoded. This comparison catches
    // an encoder result that is not three bytes per input byte, which would make those lengths
    // wrong.
    if (block.size() != total ||
        job_->module.SetValue(kThumbnail, block.data(), static_cast<int>(block.size())))
        return KnipErr::kNoJob;
    return KnipErr::kOK;
}

// Clears the failure left by an earlier part and opens the current output entry. Call ClosePart
// first when a part is open: the reset below drops a file that has not been moved to the written
// list.
VIREO_ERR_CODE Plugin_HalfToner::OpenPart(Param& param)
{
    Part& part = job_->part;
    part.failed = false;
    if (param.inkAmountMode) {
        part.discard = true;
        return KnipErr::kOK;
    }
    part.file.reset(new QXMosa::SafeFile::Output);
    if (!param.currentOutput || !part.file->Open(param.currentOutput->path.c_str()))
        return KnipErr::kOpenFailed;
    return KnipErr::kOK;
}

// Finishes the current part. Parts are renamed into place only when the whole job is written
// (CommitParts); until then a failed job leaves no part behind.
VIREO_ERR_CODE Plugin_HalfToner::ClosePart()
{
    Part& part = job_->part;
    if (part.discard || !part.file || !part.file->IsOpen())
        return KnipErr::kOK;
    std::FILE* f = part.file->Stream();
    // The flush brings out write errors still hidden in the stream buffer. Without it a full disk
    // could go unnoticed until the rename.
    if (part.failed || !f || std::fflush(f) != 0) {
        part.file.reset();
        return KnipErr::kWriteFailed;
    }
    // The move leaves part.file null, so a second ClosePart finds nothing open and returns kOK.
    part.written.push_back(std::move(part.file));
    return KnipErr::kOK;
}

// Commits the parts in the order they were written. After the first failure the remaining parts
// are abandoned without a commit, and that failure is returned.
VIREO_ERR_CODE Plugin_HalfToner::CommitParts()
{
    Part& part = job_->part;
    VIREO_ERR_CODE code = KnipErr::kOK;
    for (auto& done : part.written) {
        if (code == KnipErr::kOK && !done->Commit())
            code = KnipErr::kWriteFailed;
        done->Abandon();
    }
    part.written.clear();
    return code;
}

// Closes the current part and opens the next output entry, with its part line.
VIREO_ERR_CODE Plugin_HalfToner::NextPart(Param& param)
{
    if (VIREO_ERR_CODE code = ClosePart())
        return code;
    // With three outputs and the first one current, at is 0, so entry 1 is opened and the line
    // shows 1/3. From the last entry there is nowhere to go and the call fails. currentOutput must
    // point into param.outputs.
    const size_t at =
        param.currentOutput ? static_cast<size_t>(param.currentOutput - param.outputs.data()) : 0;
    if (at + 1 >= param.outputs.size())
        return KnipErr::kOpenFailed;
    param.currentOutput = &param.outputs[at + 1];
    PartLine(at + 1, param.outputs.size());
    return OpenPart(param);
}

VIREO_ERR_CODE Plugin_HalfToner::PrePrint(Param& param)
{
    if (!job_)
        return KnipErr::kNoMemory;
    if (!param.params || !param.currentLayer)
        return KnipErr::kBadRequest;
    return Guard([&] { return Start(param); });
}

// Prepares everything up to StartJob. The part is opened before Create hands the plug-in its
// callback, so there is a file to receive the first bytes. Job values are set before StartJob.
VIREO_ERR_CODE Plugin_HalfToner::Start(Param& param)
{
    const JsonParameter& job = *param.params;
    // Tested before OpenPart, which would open that path for writing. An ink-amount run writes no
    // file and needs no output entry.
    if (!param.inkAmountMode &&
        (!param.currentOutput || plane::NamesCallerFile(param, param.currentOutput->path)))
        return KnipErr::kBadRequest;
    std::string bundle, ini;
    if (!GetModuleFiles(job, bundle, ini))
        return KnipErr::kPluginLoad;
    if (OpenPart(param) != KnipErr::kOK)
        return KnipErr::kOutputOpen;
    HTModule& m = job_->module;
    if (!m.Init(bundle))
        return KnipErr::kPluginLoad;
    // The plug-in keeps the address of job_->part as its callback user, so the Job must stay at
    // the same address for as long as the instance exists.
    if (m.Create(ini, &Plugin_HalfToner::callBackSpool, &job_->part) != 0)
        return KnipErr::kPluginCall;
    int copies = job.copies(), platen = GetPlatenID(job.platenType()), zero = 0,
        usb = job.usbStorage() ? 1 : 0;
    if (m.SetValue(kCopies, &copies, 1) || m.SetValue(kPlatenId, &platen, 1))
        return KnipErr::kValueRejected;
    const struct
    {
        int id;
        std::string text;
        size_t limit;
    } texts[] = {{kJobName, job.jobName(), 125},   {kUserName, job.userName(), 61},
                 {kDrvInfo, job.drvInfo(), 39},    {kOsInfo, job.osInfo(), 9},
                 {kMediaInfo, job.mediaInfo(), 9}, {kHostName, job.hostName(), 31}};
    for (const auto& t : texts) {
        std::string text = t.text.substr(0, t.limit);
        // The length includes the terminating zero, which the limits do not count: a job name cut
        // to 125 bytes is sent as 126, and an empty text as a single zero byte.
        if (m.SetValue(t.id, &text[0], static_cast<int>(text.size() + 1)))
            return KnipErr::kValueRejected;
    }
    if (m.SetValue(kValue106, &zero, 1) || m.SetValue(kUsbStorage, &usb, 1))
        return KnipErr::kValueRejected;
    if (!job.panelPath().empty()) {
        if (VIREO_ERR_CODE code = MakeThumbnailParam(param))
            return code;
    }
    // The amounts start from zero here because EndLayerPrint adds to them layer by layer.
    if (param.inkAmountMode) {
        int two = 2;
        if (m.SetValue(kInkAmountOut, &two, 1))
            return KnipErr::kValueRejected;
        param.inkAmounts.resize(kInkCounterCount);
        std::fill(param.inkAmounts.begin(), param.inkAmounts.end(), 0);
    }
    // A gamma of 0 or less is not sent and leaves the plug-in's own value in place. Saturation is
    // sent whatever its value.
    int gamma = job.gamma(), saturation = job.saturation();
    if (gamma > 0 && m.SetValue(kGamma, &gamma, 1))
        return KnipErr::kValueRejected;
    if (m.SetValue(kSaturation, &saturation, 1))
        return KnipErr::kValueRejected;
    if (VIREO_ERR_CODE code = SetPMI(param))
        return code;
    if (m.StartJob() != 0)
        return KnipErr::kPluginCall;
    // Set last, so PostPrint can tell a running job from one whose start failed part of the way.
    job_->started = true;
    return KnipErr::kOK;
}

// Fills the Job's page structures for the current layer. StartLayerPrint must have checked that
// the sizes fit an int, since they are cast here, and the layer's plane indices must be valid for
// param.inputs.
void Plugin_HalfToner::MakePage(Param& param)
{
    Job& j = *job_;
    const Layer& layer = *param.currentLayer;
    const JsonParameter& job = *param.params;
    // Images.
    int images = 0;
    for (int32_t index : layer.planes) {
        int code = 0, type = 0, bytes = 0;
        // Stops at the first plane the page cannot carry, or after four images. The images stay
        // without gaps, in the order of the layer's planes.
        if (images >= 4 || !PlaneFormat(param.inputs[static_cast<size_t>(index)].kind, code, type, bytes))
            break;
        tagQXRN_IMAGE_INFO& im = j.images[images];
        j.channelCodes[images] = code;
        im.image_res_x = job.srcResX();
        im.image_res_y = job.srcResY();
        // The size runs from the page origin, not from the image's edge: posX 100 and width 500
        // give 600. DoPrint's band rectangles use the same origin.
        im.image_size_x = static_cast<int>(param.posX + param.width);
        im.image_size_y = static_cast<int>(param.posY + param.height);
        im.data_type = type;
        im.data_ch_num = 1;
        im.p_data_ch_code = &j.channelCodes[images];
        im.bytes_for_next_pixel = bytes;
        ++images;
    }
    // Custom duties.
    const bool custom = IsCustomDuty(param);
    if (custom) {
        j.designDuty[4] = GetInkDuty(job.dutyDesignW(), 4);
        j.underDuty[4] = GetInkDuty(job.dutyUnderW(), 4);
        j.custom[0] = {kInkDuty, 5, j.designDuty};
        j.custom[1] = {kInkDuty, 5, j.underDuty};
    }
    // Conversions: conversion i converts image i. Beside the colour image an ink-colour image gets a
    // conversion of its own after the filled ones; no selector names it, so its inks print wherever the
    // image holds them and join the colour image's dots.
    const int filled = FilledConverts(layer);
    const int converts = std::min(ConvertCount(layer), 3);
    for (int i = 0; i < converts; ++i) {
        tagQXRN_CONVERT_INFO& c = j.converts[i];
        c.image_index = i;
        int* inks = kAllInks;
        int count = 1;
        // The yellow layer takes precedence over afterYellow, and a layer with neither keeps
        // kAllInks. The after-yellow list is the only one with three entries, hence its own count.
        if (layer.yellowLayer)
            inks = kYellowInks;
        else if (layer.afterYellow)
            inks = kAfterYellowInks, count = 3;
        // Overrides the choice above from the last filled conversion on. With design white and no
        // special colour, filled is 2: conversion 0 keeps its list, and conversion 1 and later
        // ones take the colour inks.
        if (layer.colorWhiteAtOnce && i >= filled - 1)
            inks = kColourInks, count = 1;
        c.out_ink_num = count;
        c.p_out_ink_code = inks;
        c.color_reproduction = 12;
        c.custom_param_num = custom ? 1 : 0;
        // Conversion 0 gets the design-white duties and later ones the under-white duties,
        // matching the image order in which design white comes first.
        c.p_custom_param = custom ? &j.custom[i == 0 ? 0 : 1] : nullptr;
    }
    // Page and selector.
    j.base = tagQXRN_BASE_INFO{};
    j.base.paper_size_id = 0;
    j.base.paper_size_x = static_cast<int>(job.platenWidth());
    j.base.paper_size_y = static_cast<int>(param.posY + param.height);
    bool mask = false;
    for (int32_t index : layer.planes) {
        const int32_t kind = param.inputs[static_cast<size_t>(index)].kind;
        mask = mask || kind == FILE_TYPE_COLOR_MASK || kind == FILE_TYPE_UNDER_MASK;
    }
    if (mask) {
        int selectorImage = -1;
        for (int i = 0; i < images && selectorImage < 0; ++i)
            if (j.channelCodes[i] == 17)
                selectorImage = i;
        if (selectorImage >= 0) {
            // Design white takes conversion 0 and moves the colour conversions up by one. With it,
            // value 255 pairs with conversion 1 and 254 with 2; without it, they pair with 0 and
            // 1.
            const int w = layer.designWhite ? 1 : 0;
            j.selectorConverts[0] = w;
            j.selectorConverts[1] = w + 1;
            j.selector.image_index = selectorImage;
            j.selector.color_conv_index_value_num = layer.specialColor ? 2 : 1;
            j.selector.p_conv_info_index = j.selectorConverts;
            j.selector.p_color_conv_ch_value = kSelectorValues;
            j.base.color_conv_ch_info_num = 1;
            j.base.p_color_conv_ch_info = &j.selector;
        }
    }
    j.page.base = &j.base;
    j.page.imageCount = images;
    j.page.images = j.images;
    j.page.convertCount = converts;
    j.page.converts = j.converts;
}

// Opens the page for one layer. On the first layer it also leaves the header part for the first
// body and starts repeat mode if more layers follow. Part switches for later layers happen in
// EndLayerPrint.
VIREO_ERR_CODE Plugin_HalfToner::StartLayerPrint(Param& param)
{
    if (!job_ || !param.params || !param.currentLayer)
        return KnipErr::kBadRequest;
    return Guard([&]() -> VIREO_ERR_CODE {
        const JsonParameter& job = *param.params;
        const size_t index = LayerIndex(param), layers = param.layers.size();
        HTModule& m = job_->module;
        if (job.fileDevide() && index == 0) {
            if (VIREO_ERR_CODE code = NextPart(param))
                return code;
        }
        if (layers > 1 && index == 0) {
            if (m.StartRepeatMode() != 0)
                return KnipErr::kPluginCall;
            job_->repeating = true;
        }
        int mode = 0, count = 1;
        if (m.GetValue(kPrintMode, &mode, &count) != 0)
            return KnipErr::kPluginCall;
        // An unchanged mode is skipped because SetPMI scales the plug-in's current duties. Applied
        // twice, +50 would take 1024 to 1536 and then to 2304.
        if (mode != param.currentLayer->printMode) {
            if (VIREO_ERR_CODE code = SetPMI(param))
                return code;
        }
        if (layers > 1 && job.pageWait() != 0) {
            // The last layer has nothing to wait for and sends 0. Three layers with a wait of 30
            // send 30, 30 and 0.
            int wait = index + 1 == layers ? 0 : job.pageWait();
            if (m.SetValue(kDryingTime, &wait, 1))
                return KnipErr::kValueRejected;
        }
        if (!FitsInt(param.posX + param.width) || !FitsInt(param.posY + param.height) ||
            !FitsInt(job.platenWidth()))
            return KnipErr::kBadRequest;
        MakePage(param);
        // Rows are counted from the page origin, so the first band starts below the top offset.
        rowCursor_ = param.posY;
        if (m.StartPage(job_->page) != 0)
            return KnipErr::kPluginCall;
        return KnipErr::kOK;
    });
}

// Sends one band of all the layer's planes. Its height comes from param.bandLines, and its
// position from rowCursor_, which moves on after success. With posY 200 and bands of 64 lines, the
// rows are 200 to 264, then 264 to 328. An empty band succeeds without calling the plug-in.
VIREO_ERR_CODE Plugin_HalfToner::DoPrint(Param& param, unsigned long)
{
    if (!job_ || !param.currentLayer)
        return KnipErr::kBadRequest;
    const Layer& layer = *param.currentLayer;
    const int64_t lines = param.bandLines;
    if (lines <= 0)
        return KnipErr::kOK;
    if (!FitsInt(rowCursor_ + lines))
        return KnipErr::kBadRequest;
    tagQXRN_AREA_INFO area{};
    area.band_rect = {static_cast<int>(param.posX), static_cast<int>(rowCursor_),
                      static_cast<int>(param.posX + param.width), static_cast<int>(rowCursor_ + lines)};
    area.clip_rect = {-1, -1, -1, -1};
    tagQXRN_BANDBMP_INFO bitmaps[4]{};
    int count = 0;
    for (int32_t index : layer.planes) {
        if (count >= 4)
            break;
        tag_ImageFile& in = param.inputs[static_cast<size_t>(index)];
        const uint64_t line = static_cast<uint64_t>(param.width) * in.channels;
        // Dividing the buffer size avoids the overflow that multiplying line by lines could cause.
        // For 1000 pixels of 4 channels a line is 4000 bytes, so a band of 64 lines needs 256000.
        // The max keeps a zero width from dividing by zero.
        if (line > static_cast<uint64_t>(INT_MAX) ||
            in.buffer.size() / std::max<uint64_t>(line, 1) < static_cast<uint64_t>(lines))
            return KnipErr::kOpenFailed;
        bitmaps[count].p_bits = in.buffer.data();
        bitmaps[count].bytes_for_next_line = static_cast<int>(line);
        bitmaps[count].area_info_index = 0;
        ++count;
    }
    BandOutInfo band;
    band.areaCount = 1;
    band.areas = &area;
    band.bitmapCount = count;
    band.bitmaps = bitmaps;
    // part.failed tells a file error raised in the callback from an error of the plug-in itself.
    if (job_->module.BandOut(band) != 0)
        return job_->part.failed ? KnipErr::kWriteFailed : KnipErr::kPluginCall;
    rowCursor_ += lines;
    return KnipErr::kOK;
}

VIREO_ERR_CODE Plugin_HalfToner::EndLayerPrint(Param& param)
{
    if (!job_ || !param.params)
        return KnipErr::kBadRequest;
    return Guard([&]() -> VIREO_ERR_CODE {
        HTModule& m = job_->module;
        if (m.EndPage(!param.cancelled) != 0)
            return job_->part.failed ? KnipErr::kWriteFailed : KnipErr::kPluginCall;
        const size_t index = LayerIndex(param), layers = param.layers.size();
        if (layers > 1 && index + 1 < layers && !param.cancelled) {
            // The next body is opened before DoRepeat, so that what the plug-in spools from there
            // on goes into the new part.
            if (param.params->fileDevide()) {
                if (VIREO_ERR_CODE code = NextPart(param))
                    return code;
            }
            if (m.DoRepeat() != 0)
                return KnipErr::kPluginCall;
        }
        if (param.inkAmountMode) {
            uint64_t counters[kInkCounterCount] = {};
            // This length is in bytes, 15 counters of 8 bytes making 120, while the int values
            // elsewhere pass a number of elements.
            int bytes = sizeof counters;
            if (m.GetValue(kInkCounters, counters, &bytes) != 0)
                return KnipErr::kPluginCall;
            param.inkAmounts.resize(kInkCounterCount);
            for (int i = 0; i < kInkCounterCount; ++i)
                param.inkAmounts[static_cast<size_t>(i)] += counters[i];
        }
        return KnipErr::kOK;
    });
}

// Ends the job in a fixed order: repeat mode, the move to the footer part, EndJob, deleting the
// instance, closing the last part and committing. The parts are renamed only if each earlier step
// succeeded, and the first error is the one returned.
VIREO_ERR_CODE Plugin_HalfToner::PostPrint(Param& param)
{
    if (!job_ || !param.params)
        return KnipErr::kBadRequest;
    return Guard([&]() -> VIREO_ERR_CODE {
        HTModule& m = job_->module;
        VIREO_ERR_CODE code = KnipErr::kOK;
        if (!job_->started)
            return KnipErr::kPluginCall;
        if (job_->repeating && m.EndRepeatMode() != 0)
            code = KnipErr::kPluginCall;
        job_->repeating = false;
        if (code == KnipErr::kOK && param.params->fileDevide()) {
            // On to the footer. A cancelled job writes every body it did not reach empty, so no part
            // of an earlier job to the same path is left under the names a caller sends.
            do {
                // With a header, two bodies and a footer, a full run stands at entry 2 and moves
                // once, to 3. A job cancelled in the first body stands at 1 and passes through 2,
                // leaving it empty.
                code = NextPart(param);
            } while (code == KnipErr::kOK && param.currentOutput &&
                     param.currentOutput != &param.outputs.back());
        }
        // Called even after an earlier failure so that the plug-in's job is still ended, without
        // replacing the error already found.
        if (m.EndJob() != 0 && code == KnipErr::kOK)
            code = job_->part.failed ? KnipErr::kWriteFailed : KnipErr::kPluginCall;
        // The instance goes before ClosePart, so no callback can arrive for a part that is already
        // finished.
        m.Delete();
        job_->started = false;
        if (code == KnipErr::kOK)
            code = ClosePart();
        if (code == KnipErr::kOK)
            code = CommitParts();
        if (code != KnipErr::kOK) {
            job_->part.file.reset();
            job_->part.written.clear();
            return code;
        }
        // NextPart reports the index of the entry it opens, so its lines stop at 3/4 for four
        // parts. The closing 4/4 appears only after the commit has succeeded.
        if (param.params->fileDevide())
            PartLine(param.outputs.size(), param.outputs.size());
        return KnipErr::kOK;
    });
}

// Under-white renderer.

struct HTMWhite::Record
{
    HTModule module;
    tagQXRN_BASE_INFO base{};
    tagQXRN_IMAGE_INFO image{};
    tagQXRN_CONVERT_INFO convert{};
    tagQXRN_OUT_GROUP_INFO group{};
    StartPageInfo page;
    bool pageOpen = false;
};

HTMWhite::HTMWhite() : record_(new (std::nothrow) Record) {}

// Ends the page and deletes the instance here, because Terminate ends the page but leaves the
// instance in place.
HTMWhite::~HTMWhite()
{
    if (record_) {
        record_->module.EndPage(true);
        record_->module.Delete();
    }
}

// Returns null when the allocation fails, so the caller must test the pointer.
std::unique_ptr<UnderWhiteRenderer> HTMWhite::Make()
{
    return std::unique_ptr<UnderWhiteRenderer>(new (std::nothrow) HTMWhite);
}

// Runs the whole sequence up to an open page, after which BandOut can be called. The plug-in
// receives this object's address as callback user, so the object must not move while the instance
// exists.
int HTMWhite::Init(const JsonParameter& job, int32_t printMode, const TImageInfo& info, bool preview)
{
    if (!record_)
        return KnipErr::kNoMemory;
    return Guard([&]() -> VIREO_ERR_CODE {
        std::string bundle, ini;
        if (!GetModuleFiles(job, bundle, ini) || !record_->module.Init(bundle))
            return KnipErr::kPluginLoad;
        if (record_->module.Create(ini, &HTMWhite::callBackWhite, this) != 0)
            return KnipErr::kPluginCall;
        if (StartJob(job, printMode, preview) != 0)
            return KnipErr::kPluginCall;
        return StartPage(info);
    });
}

int HTMWhite::StartJob(const JsonParameter& job, int32_t printMode, bool preview)
{
    HTModule& m = record_->module;
    int gamma = job.gamma(), saturation = job.saturation(), mode = printMode;
    if (gamma > 0 && m.SetValue(kGamma, &gamma, 1))
        return KnipErr::kValueRejected;
    // A preview leaves the plug-in's own saturation in place.
    if (!preview && m.SetValue(kSaturation, &saturation, 1))
        return KnipErr::kValueRejected;
    if (m.SetValue(kPrintMode, &mode, 1))
        return KnipErr::kValueRejected;
    return m.StartJob() != 0 ? KnipErr::kPluginCall : KnipErr::kOK;
}

int HTMWhite::StartPage(const TImageInfo& info)
{
    Record& r = *record_;
    if (!FitsInt(info.width) || !FitsInt(info.height))
        return KnipErr::kBadRequest;
    int channel = 50, group = 0;
    const int width = static_cast<int>(info.width), height = static_cast<int>(info.height);
    r.group = {1, kWhiteInk, 1, &group};
    r.base = {0, width, height, 1, &r.group, 0, nullptr};
    // Channel code 50, type 1 and four bytes per pixel match what PlaneFormat gives for kind 50.
    r.image = {360, 360, width, height, 1, 1, &channel, 4};
    r.convert = {0, 1, kAllInks, 12, 0, nullptr};
    r.page.base = &r.base;
    r.page.imageCount = 1;
    r.page.images = &r.image;
    r.page.convertCount = 1;
    r.page.converts = &r.convert;
    if (r.module.StartPage(r.page) != 0)
        return KnipErr::kPluginCall;
    // BandOut refuses to work until this is set, so a failed StartPage also blocks later bands.
    r.pageOpen = true;
    return KnipErr::kOK;
}

// Publishes the destination in members, since callBackWhite receives nothing but this object as
// its user. The callback fills dst while the plug-in's BandOut runs. dst must hold width times
// rows bytes, and src must hold rows lines of lineSize bytes.
int HTMWhite::BandOut(const unsigned char* src, unsigned char* dst, int64_t width, int64_t rows,
                      int64_t lineSize, int64_t firstRow)
{
    if (!record_ || !record_->pageOpen || !FitsInt(width) || !FitsInt(firstRow + rows) || !FitsInt(lineSize))
        return KnipErr::kPluginCall;
    return Guard([&]() -> VIREO_ERR_CODE {
        out_ = dst;
        outWidth_ = width;
        outRows_ = rows;
        outTop_ = firstRow;
        outFailed_ = false;
        tagQXRN_AREA_INFO area{};
        area.band_rect = {0, static_cast<int>(firstRow), static_cast<int>(width),
                          static_cast<int>(firstRow + rows)};
        area.clip_rect = {-1, -1, -1, -1};
        tagQXRN_BANDBMP_INFO bitmap{const_cast<unsigned char*>(src), static_cast<int>(lineSize), 0};
        BandOutInfo band;
        band.areaCount = 1;
        band.areas = &area;
        band.bitmapCount = 1;
        band.bitmaps = &bitmap;
        const long rc = record_->module.BandOut(band);
        // Clearing the pointer makes a callback outside this call fail its check instead of
        // writing to a buffer the caller may have released.
        out_ = nullptr;
        // A callback that refused its data fails the band even when the plug-in itself reports
        // success.
        return rc != 0 || outFailed_ ? KnipErr::kPluginCall : KnipErr::kOK;
    });
}

int HTMWhite::Terminate()
{
    if (!record_)
        return KnipErr::kPluginCall;
    // Cleared before EndPage, so further bands are refused whatever EndPage returns.
    record_->pageOpen = false;
    return static_cast<int>(record_->module.EndPage(true));
}

// Copies the first ink plane into the current band's destination. Returns 1 on success, or 0 with
// outFailed_ set when the delivery does not match the band.
int HTMWhite::callBackWhite(void* user, signed char** planes, int inkNum, int*, tagQXRN_RECT* rect, int bits,
                            int lineBytes, int)
{
    HTMWhite* self = static_cast<HTMWhite*>(user);
    if (!self)
        return 0;
    // Rows of the current band only, each at most the caller's row length.
    const bool fits = self->out_ && planes && inkNum >= 1 && planes[0] && rect && bits == 8 &&
                      lineBytes >= 0 && rect->top >= self->outTop_ && rect->bottom >= rect->top &&
                      rect->bottom <= self->outTop_ + self->outRows_;
    if (!fits) {
        self->outFailed_ = true;
        return 0;
    }
    // The plug-in's rows may be longer than the caller's: with 1008 bytes against a width of 1000,
    // the last 8 are dropped. When they are shorter, the rest of the destination row is left
    // untouched.
    const int64_t copy = std::min<int64_t>(lineBytes, self->outWidth_);
    for (int64_t y = rect->top; y < rect->bottom; ++y) {
        // Rows are relative to the band: with outTop_ at 64, page row 70 goes to destination row
        // 6. The bottom row of rect is excluded.
        unsigned char* to = self->out_ + (y - self->outTop_) * self->outWidth_;
        std::memcpy(to, planes[0] + (y - rect->top) * static_cast<int64_t>(lineBytes),
                    static_cast<size_t>(copy));
    }
    return 1;
}

} // namespace CI
