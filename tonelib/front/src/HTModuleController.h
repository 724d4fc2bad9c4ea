// The tone context behind one handle of the tone library interface: one colour conversion of the
// page for one caller thread, over one engine instance and one resource provider.
#pragma once

#include "HTIF.h"
#include "HTParams.h"
#include "htaccess/TNKAccess.h"

#include "htres/HTResource.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace htf {

// An image description as the context keeps it, with its own channel codes.
struct ImageCopy
{
    tagQXRN_IMAGE_INFO info{};
    int codes[kMaxCodes] = {};
};

// A CCC entry as the context keeps it: low bytes of the caller's conversion indexes and values.
struct CccCopy
{
    int image = 0;
    int count = 0;
    int conv[kMaxCcc] = {};
    int value[kMaxCcc] = {};
};

// One colour-control item (printer id, calibration table, per-ink duty).
struct ColorControl
{
    std::vector<int> values; // one element per value (bytes widened, or the clamped duties)
    int count = 0;
};

// What the re-initialisation check compares beyond the engine blocks: the resource choice and
// the white-print values.
struct ResourceKey
{
    int number = 0;                          // tone resource number (258)
    std::optional<std::string> path, folder; // resource file (264), custom-media folder (1042); none: absent
    bool operator==(const ResourceKey& o) const
    {
        return number == o.number && path == o.path && folder == o.folder;
    }
};

class CHTModuleController
{
public:
    CHTModuleController();
    ~CHTModuleController();
    CHTModuleController(const CHTModuleController&) = delete;
    CHTModuleController& operator=(const CHTModuleController&) = delete;

    void SetLog(CLog* log);
    CHTDebugLog& Trace() { return m_trace; }

    // Set-up and parameters.
    int Initialize(HT_INIT_PARAM_ST* param);
    int ReInitCheck(HT_INIT_PARAM_ST* param, int* need);
    void Terminate();
    int GetDoubleGamma(int count, int* dg0, int* dg255);
    int GetInkOrder(int* count, signed char** order);

    // Line path.
    int StartPage(int* htSwitch);
    int EndPage();
    int SetVPosition(int position);
    int GetVPosition(int* position) const;
    int GetUnprocessedLineNum(int* lines) const;
    int DoHalftone(HT_DO_PARAM_ST* param, HT_DO_OUTPUT_ST* out, bool remainder);
    int DoConvertColor(HT_DO_PARAM_ST* param, HT_DO_OUTPUT_ST* out);
    int GetInkBufferSize(unsigned* size, int lines, int inks) const;
    int GetOutputBufferSize(unsigned* size, int lines, int inks) const;
    int GetOutBufSizeInHtBuf(int* size, int* lines) const;

private:
    // Set-up steps.
    int SetupDataChannelInfo(const HT_INIT_PARAM_ST& p, const ParamSource& src);
    int InitializeResource(const ResourceKey& key);
    int SetupInitializeParamater(const HT_INIT_PARAM_ST& p, const ParamSource& src);
    int CheckCustomIds(const tagQXRN_CONVERT_INFO& conv);
    int SetupOptionParamater(const HT_INIT_PARAM_ST& p, const ParamSource& src);
    int SetupColorControl(const HT_INIT_PARAM_ST& p, const ParamSource& src);
    int SetupSpotColorTable(const ParamSource& src);
    int SetupReductionInkMode(const ParamSource& src);
    int StartJob();
    void EndJob();
    int CopyConvInfoToMember(const HT_INIT_PARAM_ST& p);
    int CopyImageInfoToMember(const HT_INIT_PARAM_ST& p);
    int InitializeCCC(const HT_INIT_PARAM_ST& p, const ParamSource& src);
    int SetupGeometry();
    void DeleteInstance();
    void ReleaseResources();
    int Fail(int code, const char* message);
    int FailEngine(int result, const char* format);

    // Reading the block: the conversion and image it names, checked against the arrays.
    static int Conversion(const HT_INIT_PARAM_ST& p, const tagQXRN_CONVERT_INFO** conv,
                          const tagQXRN_IMAGE_INFO** image);
    int GetInputType(const ParamSource& src, int dataType, int channels, int* out) const;
    static ParamView GetHtIDValue(const tagQXRN_CONVERT_INFO& conv, const ParamSource& src, int customId,
                                  int paramId);
    bool Differs(const HT_INIT_PARAM_ST& p, const ParamSource& src);
    static int ReadResourceKey(const ParamSource& src, ResourceKey* key);
    std::vector<int> ReadWhitePrint(const ParamSource& src) const;

    // Line path helpers.
    int CheckBand(const HT_DO_PARAM_ST& p) const;
    int Gather(const HT_DO_PARAM_ST& p);
    int64_t InputOffset(int channel, int line) const;
    void ClearTables();
    int BuildOutputTable(HT_DO_OUTPUT_ST* out, int lines);
    int Emitted(HT_DO_OUTPUT_ST* out, int lines);
    void MaskCcc(HT_DO_OUTPUT_ST* out, int lines);
    void MaskCccEntry(const CccCopy& entry, int e, HT_DO_OUTPUT_ST* out, int lines);

    // Engine and its access.
    CHTDebugLog m_trace;
    CTNKAccess m_tnk;
    CLog* m_log = nullptr;
    TNK_HANDLE m_instance = nullptr;
    bool m_jobStarted = false;
    int m_htMode = HTIF_MODE_HALFTONE;
    int m_htModeBuilt = HTIF_MODE_HALFTONE; // the mode the instance was built for

    _TNK_IMAGE_INFO m_image{};
    _TNK_HALFTONE_INFO m_halftone{};
    _TNK_OPTION_INFO m_option{};
    _TNK_CALLBACK_FUNC m_callbacks{};

    // Resources.
    std::unique_ptr<CHTResourceController> m_resource;
    ResourceKey m_resourceKey;
    uint8_t* m_reduction = nullptr; // white-print reduction table, kept until termination
    uint32_t m_reductionSize = 0;
    std::vector<int> m_whitePrint; // the white-print values the instance was built with

    // Geometry.
    int m_width = 0;       // line width (image pixels)
    int m_outInkCount = 0; // output ink list count (1596, else 786)
    int m_inputChNum = 0;
    signed char m_colorOrder[kMaxColors] = {};
    int m_colorCount = 0;
    int64_t m_inBpl = 0;        // input bytes per line
    int64_t m_outBplPerInk = 0; // output bytes per line per ink
    int64_t m_outBpl = 0;       // over all output inks
    int m_sampleBytes = 1;      // bytes per output sample in ink-amount mode (2 for MCTP amounts)
    int m_buffered = 0;         // input lines waiting for their pair
    int m_outBits = 1;
    int m_vpos = 0;
    bool m_interleaved = true;
    bool m_intentPlane = false;

    // Ink and channel lists.
    int m_prtInks[kMaxCodes] = {};
    int m_prtInkCount = 0;
    int m_srcInks[kMaxCodes] = {};
    int m_srcInkCount = 0;
    int m_chCodes[kMaxCodes] = {};
    int m_chCodeCount = 0;
    int m_outInkMap[kMaxCodes] = {};

    // The conversion and images.
    int m_convImage = 0;
    int m_convInkNum = 0;
    int m_convInks[kMaxCodes] = {};
    int m_colorReproduction = 0;
    int m_customParamNum = 0;
    int m_convIndex = 0;
    int m_convNum = 0;
    std::vector<ImageCopy> m_images;
    int m_dataType = 0;

    // Colour control and spot colours.
    ColorControl m_printerId, m_calib, m_duty;
    std::vector<uint8_t> m_printerIdBytes, m_calibBytes;
    std::vector<uint8_t> m_spot;
    bool m_hasSpot = false;

    // CCC.
    bool m_ccc = false;
    int m_cccCount = 0;
    std::vector<CccCopy> m_cccEntries;
    int m_cccImage = 0;
    int m_cccWidth = 0;
    int m_cccResX = 0, m_cccResY = 0;
    std::vector<uint8_t> m_cccMap; // 1 where a mask entry is the conversion's own, then kCccMapSlack bytes
    static constexpr int64_t kCccMapSlack = 8;
    std::vector<uint8_t> m_cccMask;

    // Page buffers and pointer tables.
    bool m_pageOpen = false;
    std::vector<uint8_t> m_pageInput;
    std::vector<int> m_pageCcc;
    const void* m_inputTable[2 * kMaxCodes] = {};
    const uint8_t* m_intentTable[2] = {};
    uint8_t* m_outTable[2 * kMaxCodes] = {};

    char m_message[1024] = {};
};

} // namespace htf
