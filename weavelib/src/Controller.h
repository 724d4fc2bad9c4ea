// The object behind a weave handle: reads the page from the parameter table, restarts the job when
// the page's job values changed, writes the computed values back and feeds bands to the engine.
#pragma once

#include "DebugLog.h"
#include "Irac.h"
#include "Platform.h"
#include "WLIF.h"
#include "resource/ResourceData.h"

#include <cstdint>
#include <memory>

namespace wl {

// Results of the interface.
enum : std::int32_t {
    WL_OK = 0,
    WL_ERR_MEMORY = 0x09000000,
    WL_ERR_PARAM = 0x0A000000,
    WL_ERR_CHECK = 0x7F000000,
    WL_ERR_MODULE = 0x7F200000,
};

// Values computed from one page's parameters.
struct PageValues;

class CIRACModuleController
{
public:
    CIRACModuleController();
    ~CIRACModuleController();
    CIRACModuleController(const CIRACModuleController&) = delete;
    CIRACModuleController& operator=(const CIRACModuleController&) = delete;

    std::int32_t Initialize(WL_INIT_PARAM_ST* param);
    std::int32_t DoWarpLace(WL_DO_PARAM_ST* band);
    std::int32_t MoveDown(std::int32_t lines, std::int32_t position);
    std::int32_t Terminate();

    CWlDebugLog& Log() { return log_; }

    // Horizontal conversion factor of printer resolution p over image resolution i: 1 and the factor
    // (-1 halve, n multiply by n + 1, or a packed ratio 0x803 / 0x403); 0 for an unsupported pair.
    static int CalcHConv(std::int32_t* factor, std::uint32_t p, std::uint32_t i);

private:
    struct Remembered
    {
        std::int32_t resX = 0, resY = 0, hSize = 0, length = 0, planes = 0, leftMargin = 0, repeat = 0;
        std::uint8_t unitNo = 0;
        std::int32_t paperSource = 0;
        std::int32_t instruction = 0;
    };

    std::int32_t CheckJob(const WL_INIT_PARAM_ST& p, PageValues& v, bool* restart);
    std::int32_t StartJob(const WL_INIT_PARAM_ST& p, const PageValues& v);
    std::int32_t StartPage(const WL_INIT_PARAM_ST& p, const PageValues& v);
    std::int32_t DecompressModelResource();
    void EndJob();

    std::int32_t ConvertErrorCode(std::int32_t code);
    std::int32_t CallStartJob(IRACS_IDENTIFIER* id, IRACS_PRINTDATA_INFO* pd, IRACS_OPTION* opt,
                              IRACS_VALUE* val);
    std::int32_t CallStartPage(std::int32_t left, std::int8_t* codes);
    std::int32_t CallEndPage();
    std::int32_t CallDrawData(IRACS_RASTERDATA* raster);
    std::int32_t CallGetValue(std::int32_t kind, void* answer);
    std::int32_t CallSetValue(std::int32_t kind, void* value);
    void CallEndJob();
    std::int32_t CallGetResourceDataSize(const std::uint8_t* src, std::uint32_t size, std::uint32_t* out);
    std::int32_t CallDecompressResource(const std::uint8_t* src, std::uint32_t srcSize, std::uint8_t* dst,
                                        std::uint32_t dstSize);

    IRAC_ENGINE* engine_ = nullptr;
    bool jobRunning_ = false;
    Remembered job_;
    std::unique_ptr<CIRACResourceData> resources_;
    QXF_COMMON table_;
    RasterOutRecord rasterOut_;
    std::int8_t shift_[32] = {};
    CWlDebugLog log_;
};

} // namespace wl
