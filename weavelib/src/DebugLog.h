// The weave API trace "API_WL.log": every interface call and every module call of the controller with
// its arguments and result, indented by nesting depth, written through the host's log object.
#pragma once

#include "Irac.h"
#include "WLIF.h"

#include <cstdint>
#include <string>

class COSFile;

namespace wl {

class CWlDebugLog
{
public:
    // Binds the host log (null: tracing does nothing) and names the trace file under its prefix.
    void SetLogPtr(CLog* log);
    // An error line for the host's error log (whether or not tracing is on).
    void DumpErrSTR(const char* text);
    int Depth() const { return depth_; }

    void TraceInitialize(const WL_INIT_PARAM_ST* p);
    void TraceDoWarpLace(const WL_DO_PARAM_ST* band);
    // An entry of a single line ("[WLIF_MoveDown]\n" and the like).
    void TraceEntry(const char* line);
    void TraceStartJob(const IRACS_IDENTIFIER* id, const IRACS_PRINTDATA_INFO* pd, const IRACS_OPTION* opt,
                       const IRACS_VALUE* val);
    void TraceStartPage(std::int32_t left, const std::int8_t* codes);
    void TraceDrawData(const IRACS_RASTERDATA* raster);
    void TraceGetValue(std::int32_t kind, const void* answer);
    void TraceSetValue(std::int32_t kind, const void* value);
    void TraceDecompress(const std::uint8_t* src, std::uint32_t srcSize, const std::uint8_t* dst,
                         std::uint32_t dstSize);
    void TraceGetResourceDataSize(const std::uint8_t* src, std::uint32_t size, std::uint32_t destSize);
    // "\t return_code = %X\n\n" / "\t return\n\n", one level up.
    void TraceResult(std::int32_t code);
    void TraceReturn();

private:
    class Entry;
    bool On() const;

    CLog* log_ = nullptr;
    std::int32_t inkNum_ = 0; // ink planes of the last traced job start
    int depth_ = 0;
    std::string path_;
};

} // namespace wl
