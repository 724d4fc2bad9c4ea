// Print-mode control: loads the print-mode indexes, checks data-file signatures and answers the
// print-mode queries of the function interface and the parameter set, as full error words.
#pragma once

#include "PmIndex.h"

// The error word of a TDFF code: main code by the code's class, source 0x60, the code in bits 0-15.
int ConvertHrErrorCode(TDFF_ERR_CODE code);

// Signature kinds of CheckFormat.
enum : int {
    PMC_FORMAT_PMID = 0, // main print-mode index
    PMC_FORMAT_QXMI = 1, // custom-media print-mode index
    PMC_FORMAT_JAR = 2,  // tone resource
    PMC_FORMAT_QRSP = 3, // unused kind
    PMC_FORMAT_WLR = 4,  // weave resource
};

class CPrintModeControl
{
public:
    int LoadPmIndex(const char* mainPath, const char* customPath);
    int LoadPmIndex(const unsigned char* main, unsigned mainSize, const unsigned char* custom,
                    unsigned customSize);
    static int CheckFormat(const unsigned char* data, unsigned size, int kind);
    static int CheckFormat(const char* path, int kind);
    int ClearQxmcPmIndex();
    int EnumPmIndex(int* values, int capacity, int* count);
    int EnumPublicPmInfoID(int* ids, int capacity, int* count);
    int EnumPmInfoID(int* ids, int capacity, int* count);
    int GetPublicPmInfoValue(int mode, int item, void* value, int capacity, int* count);
    int GetPmInfoValue(int mode, int item, void* value, int capacity, int* count);
    int GetPrintIndexNum();
    int GetSupportIntent(int mode, int* intents, unsigned capacity, unsigned* count);
    int EnumConvInfo(CONVERT_TABLES& tables);
    int EnumParamIDInfo(PARAMID_INFO* records, unsigned* count, unsigned* size);
    int EnumCustomParamIDInfo(int mode, CUSTOM_PARAMID_INFO* records, unsigned* count, unsigned* size);
    int EnumPmInfoValue(int mode, PRINTMODE_INFO* records, int* count, int* size);

private:
    CPMIndexTable m_table; // the index pair
};
