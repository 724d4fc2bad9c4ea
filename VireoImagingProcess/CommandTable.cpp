// KNIP's command table: the one place where a command name meets its handler. A command that
// is not in it gets no reply and the result -1.
#include "ImagingProcess.h"

namespace knip {
namespace {

// Add one line per command: {"Name", &ImagingProcess::Name}.
const CommandEntry kCommands[] = {
    {"CreatePrintFile", &ImagingProcess::CreatePrintFile},
    {"CalcInkAmount", &ImagingProcess::CalcInkAmount},
    {"TranslateColor", &ImagingProcess::TranslateColor},
    {"CreateWhitePreview", &ImagingProcess::CreateWhitePreview},
    {"CreatePanel", &ImagingProcess::CreatePanel},
    {"DecodeImage", &ImagingProcess::DecodeImage},
    {"AnalyzeImage", &ImagingProcess::AnalyzeImage},
    {"AnalyzeIccProfile", &ImagingProcess::AnalyzeIccProfile},
    {"CreatePngFile", &ImagingProcess::CreatePngFile},
    {"AnalyzeTransparentImage", &ImagingProcess::AnalyzeTransparentImage},
    {"CompareSameImage", &ImagingProcess::CompareSameImage},
    {nullptr, nullptr}, // end of the table
};

CommandMap BuildMap()
{
    CommandMap map;
    for (const CommandEntry& entry : kCommands) {
        if (entry.name && entry.handler)
            map[entry.name] = entry.handler;
    }
    return map;
}

} // namespace

const CommandMap& NativeProcessFunction()
{
    static const CommandMap map = BuildMap();
    return map;
}

} // namespace knip
