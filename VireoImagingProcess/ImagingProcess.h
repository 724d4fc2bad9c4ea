// KNIP's command handlers. Each is defined in its own file and entered in CommandTable.cpp.
#pragma once

#include "VireoImagingProcess.h"

// Groups the command handlers as static functions of one signature, so that their plain addresses
// fit the command table and doRun can call them without an object.
class ImagingProcess
{
public:
    // RunServer builds a new args vector for each word, so changes a handler makes to it don't
    // reach the next command.
    static VIREO_ERR_CODE CreatePrintFile(std::vector<std::string>& args);
    static VIREO_ERR_CODE TranslateColor(std::vector<std::string>& args);
    static VIREO_ERR_CODE CreateWhitePreview(std::vector<std::string>& args);
    static VIREO_ERR_CODE CreatePanel(std::vector<std::string>& args);
    static VIREO_ERR_CODE CalcInkAmount(std::vector<std::string>& args);
    static VIREO_ERR_CODE DecodeImage(std::vector<std::string>& args);
    static VIREO_ERR_CODE AnalyzeImage(std::vector<std::string>& args);
    static VIREO_ERR_CODE AnalyzeIccProfile(std::vector<std::string>& args);
    static VIREO_ERR_CODE CreatePngFile(std::vector<std::string>& args);
    static VIREO_ERR_CODE AnalyzeTransparentImage(std::vector<std::string>& args);
    static VIREO_ERR_CODE CompareSameImage(std::vector<std::string>& args);
};
