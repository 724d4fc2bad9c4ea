// Index resource (resource 0): a text table with one record per print mode naming the resources of
// that mode; the read controller picks the record that matches the job's halftone info.
#pragma once

#include "tnk/TnkMemory.h"

struct _IndexRecord
{
    int cmm_id, ink_id, csmb_id, msmb_id, smb_id, bsmb_id, ubec_dither, ubec_vinfo;
    char ink_set[32]; // text, empty when longer than 31 characters
    char micro[32];
    int halftone, media, h_res, v_res, doc_color, doc_mono, sub_type, out_bit;
    int cdbg0, cdbg255, mdbg0, mdbg255;
};

struct _IndexResParseInfo
{
    _IndexRecord* records; // one per record line
    int count;
};

// The chosen record of one intent, with the colour or mono values picked by output_type.
struct _IndexInfo
{
    int lut_id;      // CMM-ID
    int rate_id;     // INK-ID
    int sml_id;      // primary SML id
    int sml2_id;     // secondary SML id, -1 none
    int ubec_dither; // dither switch or single dither resource
    int ubec_vinfo;  // dither offset resource
    char ink_set[32];
    char micro[32];
    int ink_set_num;  // atoi of ink_set
    int dbg0, dbg255; // double gamma at 0 and 255
};

// (record, output_type) pair the value accessors read.
struct _IndexRecordRef
{
    const _IndexRecord* record;
    int output_type;
};

// text: the resource bytes (read to the first zero byte or size).
_IndexResParseInfo* TNKCreateIndexResParser(const char* text, uint32_t size, _MemoryManageInfo* mgr,
                                            TNK_STRCMP_FUNC strcmpf, TNK_STRCPY_FUNC strcpyf,
                                            TNK_ATOI_FUNC atoif, TNK_STRLEN_FUNC strlenf);
int TNKDeleteIndexResParser(_IndexResParseInfo* parser, _MemoryManageInfo* mgr);
int TNKGetMatchedPrintMode(const _IndexResParseInfo* parser, const _TNK_HALFTONE_INFO* ht);
int TNKCountMatchedMode(const _IndexResParseInfo* parser, int outputType, int mediaType, int intentType,
                        int cmSubType, int htType, int hRes, int vRes, int bitPerColor);
// The k-th matching record (from 1); record null when there are fewer.
_IndexRecordRef TNKSearchPrintMode(const _IndexResParseInfo* parser, int outputType, int mediaType,
                                   int intentType, int cmSubType, int htType, int hRes, int vRes,
                                   int bitPerColor, int k);
_IndexInfo* TNKCreateIndexInfo(const _IndexResParseInfo* parser, const _TNK_HALFTONE_INFO* ht, int k,
                               _MemoryManageInfo* mgr, TNK_STRCPY_FUNC strcpyf, TNK_ATOI_FUNC atoif);
int TNKDeleteIndexInfo(_IndexInfo* info, _MemoryManageInfo* mgr);
int TNKGetIndexData(_IndexRecordRef ref, TNK_ATOI_FUNC atoif, int item);
void TNKGetIndexString(_IndexRecordRef ref, int item, char* dst, TNK_STRCPY_FUNC strcpyf);
