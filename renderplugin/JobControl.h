// The job engine of a render instance: band checks, ink-amount sampling of band descriptions,
// band contiguity, and the order in which the halftone and print-data stages run.
#pragma once

#include "BufferWriter.h"
#include "HalftoneData.h"
#include "PrintData.h"

#include <vector>

class CJobControl
{
public:
    CJobControl();
    ~CJobControl() = default;
    CJobControl(const CJobControl&) = delete;
    CJobControl& operator=(const CJobControl&) = delete;

    void SetPRTInfoSet(CPRTInfoSet* set);
    void SetDebugLog(CDebugLog* log);
    void SetBrambleStruct(CBrambleStructCTRL* page);

    int CreateInstance(int spool_type, void* callback, void* user);
    int DeleteInstance();
    int StartJob();
    int StartPage(CBrambleStructCTRL* page);
    int BandOut(int area_num, tagQXRN_AREA_INFO* areas, int bmp_num, tagQXRN_BANDBMP_INFO_2* bmps,
                int image_num, tagQXRN_IMAGE_INFO* images, int conv_num);
    int HtBandOut(int, tagQXRN_AREA_INFO*, int, tagQXRN_BANDBMP_INFO_2*, int, tagQXRN_IMAGE_INFO*, int)
    {
        return 0;
    }
    int RemainData();
    int EndPage(int terminate);
    int EndJob();
    int StartRepeatMode();
    int DoRepeat();
    int EndRepeatMode();
    void UpdateParam(int flag);

    CHalftoneData& Halftone() { return m_halftone; }
    CPrintData& PrintData() { return m_printData; }

private:
    int Error(int code, const char* format, ...) __attribute__((format(printf, 3, 4)));
    int CheckBand(int area_num, const tagQXRN_AREA_INFO* areas, int bmp_num,
                  const tagQXRN_BANDBMP_INFO_2* bmps, int image_num, const tagQXRN_IMAGE_INFO* images);
    void DumpBand(HT_DO_OUTPUT_ST* groups, unsigned first, unsigned count);
    bool Sample(int area_num, const tagQXRN_AREA_INFO* areas, int bmp_num, const tagQXRN_BANDBMP_INFO_2* bmps,
                const tagQXRN_IMAGE_INFO* images);

    CPRTInfoSet* m_set = nullptr;
    CPrintData m_printData;
    CHalftoneData m_halftone;
    std::vector<tagQXRN_AREA_INFO> m_areas; // the band's areas, clip made absolute
    CBrambleStructCTRL* m_page = nullptr;
    int m_printMode = 0;
    int m_nextTop = 0;
    CDebugLog* m_log = nullptr;
    char m_message[2048];
    // Working band description (sampled in ink-amount mode).
    std::vector<tagQXRN_AREA_INFO> m_workAreas;
    std::vector<tagQXRN_BANDBMP_INFO_2> m_workBmps;
    std::vector<std::vector<unsigned char*>> m_workPlanes;
    CBufferWriter m_dumps[QXRN_OUT_GROUP_MAX]; // halftoned page of each output group
};
