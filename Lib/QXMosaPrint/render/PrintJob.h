// The print job behind "CreatePrintFile" and "CalcInkAmount": builds the chain, inputs, outputs and
// layers from the job text and drives the layers band by band into the render output stage (or the
// PNG writer for image-only jobs); also re-uses an existing print file by copy and patch.
#pragma once

#include "pipeline/PrintProcess.h"

#include <string>

namespace CI {

class Plugin_Tamarind : public PrintProcess
{
public:
    VIREO_ERR_CODE PrePrint(tag_PrintParam& param) override;
    // The layer and band loop; the band argument is not used.
    VIREO_ERR_CODE DoPrint(tag_PrintParam& param, unsigned long band) override;
    VIREO_ERR_CODE PostPrint(tag_PrintParam& param) override;
    VIREO_ERR_CODE ImportPlugins(tag_PrintParam& param) override;
    VIREO_ERR_CODE SetInputFile(tag_PrintParam& param) override;
    VIREO_ERR_CODE SetOutputFile(tag_PrintParam& param) override;

    VIREO_ERR_CODE CreatePrintFileFromImage(tag_PrintParam& param);
    VIREO_ERR_CODE CreatePrintFileFromPrn(tag_PrintParam& param);
    VIREO_ERR_CODE StackWhiteLayer(tag_PrintParam& param);
    VIREO_ERR_CODE AddImageFile(tag_PrintParam& param, int32_t kind);

    // Part names of a split print file: dstPath's final ".prn" replaced by the suffix; empty when the
    // path does not end in ".prn".
    static std::string PartName(const std::string& dstPath, const std::string& suffix);
    // True when the source path's extension (from its last '.') contains ".prn", any case.
    static bool IsPrintFile(const std::string& srcPath);

protected:
    VIREO_ERR_CODE InitializeJob(tag_PrintParam& param) override;

private:
    IOutPrintLayers* writer_ = nullptr;
};

} // namespace CI
