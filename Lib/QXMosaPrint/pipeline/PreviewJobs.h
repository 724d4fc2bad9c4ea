// The preview jobs: colour preview ("TranslateColor"), white-ink preview ("CreateWhitePreview") and
// the 140 x 168 panel thumbnail ("CreatePanel"). Each builds its chain and writes its PNG band by band.
#pragma once

#include "pipeline/PlaneStages.h"
#include "pipeline/PrintProcess.h"

namespace CI {

// What the three jobs share: band height, the one layer, the output entry.
class PreviewJob : public PrintProcess
{
public:
    // Initialize, then the chain's PrePrint.
    VIREO_ERR_CODE PrePrint(tag_PrintParam& param) override;
    VIREO_ERR_CODE SetOutputFile(tag_PrintParam& param) override;

protected:
    // Band height ("bandHeight", 128 below 1), the one layer as the current layer.
    VIREO_ERR_CODE InitializeJob(tag_PrintParam& param) override;
    // Appends an input entry of kind with path; returns its index.
    static int32_t AddInput(tag_PrintParam& param, int32_t kind, const std::string& path = std::string());

    tag_LayerParam layer_; // the one layer, filled by SetInputFile
};

class Plugin_PreviewColor : public PreviewJob
{
public:
    VIREO_ERR_CODE DoPrint(tag_PrintParam& param, unsigned long band) override;
    VIREO_ERR_CODE ImportPlugins(tag_PrintParam& param) override;
    VIREO_ERR_CODE SetInputFile(tag_PrintParam& param) override;
};

class Plugin_PreviewWhite : public PreviewJob
{
public:
    explicit Plugin_PreviewWhite(Plugin_UnderWhite::RendererFactory renderer = nullptr) : renderer_(renderer)
    {
    }
    VIREO_ERR_CODE DoPrint(tag_PrintParam& param, unsigned long band) override;
    VIREO_ERR_CODE ImportPlugins(tag_PrintParam& param) override;
    VIREO_ERR_CODE SetInputFile(tag_PrintParam& param) override;

private:
    Plugin_UnderWhite::RendererFactory renderer_;
};

class Plugin_Panel : public PreviewJob
{
public:
    static constexpr int64_t kWidth = 140;
    static constexpr int64_t kHeight = 168;

    using PrintProcess::DoPrint;
    // The panel's own band loop.
    virtual VIREO_ERR_CODE DoPrint(tag_PrintParam& param);
    VIREO_ERR_CODE ImportPlugins(tag_PrintParam& param) override;
    VIREO_ERR_CODE SetInputFile(tag_PrintParam& param) override;
};

} // namespace CI
