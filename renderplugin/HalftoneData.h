// The halftone stage of the job engine: tone contexts per conversion and worker, band slicing over
// worker threads, merging of conversions into output-group buffers, the held-line flush.
#pragma once

#include "BrambleStructCTRL.h"
#include "BufferWriter.h"
#include "HalftoneDirect.h"
#include "OSModule.h"

#include <memory>
#include <mutex>
#include <vector>

class CPRTInfoSet;
class CDebugLog;

constexpr int QXRN_WORKER_MAX = 16;

class CDebugLog;
// The page-image dumps of a job are on when the image-dump folder (299) has a value and the log
// has a usable image prefix.
bool PageDumpsEnabled(CPRTInfoSet* set, CDebugLog* log);

class CHalftoneData
{
public:
    CHalftoneData();
    ~CHalftoneData();
    CHalftoneData(const CHalftoneData&) = delete;
    CHalftoneData& operator=(const CHalftoneData&) = delete;

    void SetPRTInfoSet(CPRTInfoSet* set) { m_set = set; }
    void SetDebugLog(CDebugLog* log) { m_log = log; }
    void SetBrambleStruct(CBrambleStructCTRL* page) { m_page = page; }
    void SetSpoolType(int type) { m_spoolType = type; }

    int CreateInstance();
    int DeleteInstance();
    int StartJob();
    int StartPage(CBrambleStructCTRL* page, int print_mode);
    int GetHalftoneInkOrder(int* ink_num, int* codes, signed char* order, int count, const int* list);
    int PrepareHalftone(int area_num, tagQXRN_AREA_INFO* areas, int bmp_num, tagQXRN_BANDBMP_INFO_2* bmps,
                        int image_num, tagQXRN_IMAGE_INFO* images, int conv_num);
    int Halftone();
    int GetHalftoneData(HT_DO_OUTPUT_ST** groups, unsigned* first_line, unsigned* line_count);
    int PostHalftone(int area_num, tagQXRN_AREA_INFO* areas, int image_num, tagQXRN_IMAGE_INFO* images);
    int RemainData();
    int EndPage();
    int EndJob();
    int StartRepeatMode();
    int DoRepeat() { return 0; }
    int EndRepeatMode();
    void UpdateParam(int) {}

    void* GetHalftoneHandle(int conv, int worker) const;
    int GetAllInkNum() const { return m_inkNum; }
    const int* GetAllInkCodePtr() const { return m_inks; }
    int GetWorkerCount() const { return m_pageWorkers; }

private:
    struct Slice
    {
        int first = -1; // first output line, -1 none
        int count = 0;  // output lines
        int offset = 0; // output line offset of the worker in the buffers
    };
    int Error(int code, const char* text);
    int BuildInkList();
    int LayerSubTypes(std::vector<int>& sub);
    int SetupContexts();
    // The ink-amount page dump of every conversion ("INK[c]"), when dumps are on.
    int StartColorDumps();
    // Appends the converted lines of one pass to the conversions' dumps.
    int DumpColorLines(const std::vector<HT_DO_OUTPUT_ST>& conv);
    int Reduce16(int image, const tagQXRN_AREA_INFO& area, tagQXRN_BANDBMP_INFO_2& bmp);
    int SetDoHalftoneParameter(int area_num, tagQXRN_AREA_INFO* areas);
    int Worker(int t);
    int HalftoneStep(int t, std::vector<HT_DO_OUTPUT_ST>& conv, int line, const std::vector<int>& lineSize);
    int Merge(std::vector<HT_DO_OUTPUT_ST>& conv, HT_DO_OUTPUT_ST* groups);
    bool IsDirect(int conv) const;
    int DirectLineBytes() const;
    void ReleaseContexts();

    CPRTInfoSet* m_set = nullptr;
    CDebugLog* m_log = nullptr;
    std::unique_ptr<CBufferWriter[]> m_inkDumps; // ink amounts of each conversion; null while dumps are off
    CBrambleStructCTRL* m_page = nullptr;
    std::unique_ptr<CHTModule> m_module;
    int m_spoolType = 0;
    int m_inkNum = 0;
    int m_inks[QXRN_INK_NUM_MAX] = {};
    int m_groupFlag[QXRN_OUT_GROUP_MAX][QXRN_INK_NUM_MAX] = {};
    ST_INKSET m_all;
    void* m_ctx[QXRN_CONV_MAX][QXRN_WORKER_MAX] = {};
    std::vector<std::vector<unsigned char>> m_work; // per conversion
    std::vector<int> m_convBpl;                     // bytes per output line of all the conversion's inks
    int m_bufferLines = 0;
    int m_outWidth = 0;
    int m_outHeight = 0;
    int m_pageOffset = 0, m_pageBottom = 0;
    int m_repeat = 0;
    int m_continuous = 0;
    int m_pageWorkers = 1; // contexts per conversion
    int m_bandWorkers = 1; // workers of the current band
    int m_startWorker = 0; // worker holding the line the band continues
    int m_processLines = 2;
    int m_yExpand = 1;
    std::vector<unsigned char> m_groupBuf;
    int64_t m_groupSize = 0;
    int m_groupNum = 1;
    // 16-bit input.
    int m_reduce[QXRN_IMAGE_MAX] = {};
    int m_ownStride[QXRN_IMAGE_MAX] = {};
    unsigned m_noise[QXRN_IMAGE_MAX] = {};
    std::vector<std::vector<unsigned char>> m_reduced; // per image
    tagQXRN_IMAGE_INFO m_images[QXRN_IMAGE_MAX]{};
    int m_imageCodes[QXRN_IMAGE_MAX][QXRN_INK_NUM_MAX] = {};
    int m_imageNum = 0;
    int m_convNum = 0;
    tagQXRN_CONVERT_INFO* m_convs = nullptr;
    // The band as the stage works on it.
    std::vector<tagQXRN_BANDBMP_INFO_2> m_bmps;
    std::vector<std::vector<unsigned char*>> m_planes;
    std::vector<tagQXRN_BANDBMP_INFO_2> m_cccBmps;
    std::vector<std::vector<HT_DO_PARAM_ST>> m_doParam; // conversion x worker
    std::vector<HT_DO_OUTPUT_ST> m_convOut;
    HT_DO_OUTPUT_ST m_groupOut[QXRN_OUT_GROUP_MAX]{};
    Slice m_slice[QXRN_WORKER_MAX];
    int m_bandTop = 0;
    std::mutex m_lock;
    char m_message[2048];
    char m_workerError[QXRN_WORKER_MAX][2048];
    CHalftoneDirectLFP m_direct[QXRN_WORKER_MAX];
};
