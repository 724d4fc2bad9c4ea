// TDFF document: load a data file read-only or editable, query it by tag path, edit and save it.
//
// Usage (every call returns a TDFF_ERR_CODE, 0 = success; no exception leaves the library):
//
//   #include "tdff/TdffData.h"            // link target: tdff (pulls in zod2common)
//
//   // Reading (what the render plug-in, tone and weave libraries do):
//   CTdffData doc;
//   if (doc.Load("/path/model.tdf", 0) != 0) ...              // 0 = read-only, lazy
//   const int32_t sig[] = {0x40000001, -1};                    // tag path, ended by -1
//   uint32_t type = 0, count = 0;
//   doc.GetValue(sig, &type, &count, nullptr, 0, nullptr);     // size query: TDFF_ERR_INSUFFICENT_BUFFER
//   std::vector<char> text(count);
//   doc.GetValue(sig, &type, &count, text.data(), count, nullptr);   // lengths count elements
//   const int32_t dir[] = {0x40000007, -1};
//   uint32_t n = 0; doc.GetEntryCount(dir, &n, nullptr);
//   int32_t tag; doc.EnumTag(dir, 0, &tag, &type, &count, nullptr);
//   std::vector<CEntryData> all; doc.GetValueAll(dir, all, nullptr); // read-only documents only
//
//   // Writing (new document: load the empty image editable, set values, save):
//   CTdffData out;
//   out.Load(CTdffData::EmptyImage(), CTdffData::kEmptyImageSize, 1); // 1 = editable
//   const int32_t p[] = {0x40000007, 0x40001001, 5, 0x40003064, -1};
//   int32_t v = 3;
//   out.SetValue(p, TDFF_TYPE_SINT32, 1, &v);                  // creates the nested directories
//   out.SetValue(sig, TDFF_TYPE_STR, 0, "PMID");               // count 0: text length + NUL
//   out.GetDirectory()->SortDirectoryEntry(dir, 0);            // move, delete, copy subtrees likewise
//   out.Save("/path/out.tdf", 0);                              // 0 little-endian, TDFF_BIG_ENDIAN big
//   uint32_t needed = 0; out.Save(nullptr, 0, &needed, 0);     // size query for saving to memory
#pragma once

#include "tdff/DataFileDirectory.h"
#include "tdff/DirectoryEntry.h"
#include "tdff/TdffAccess.h"
#include "tdff/TdffError.h"

#include <cstdint>
#include <vector>

class CTdffData
{
public:
    CTdffData();
    ~CTdffData();
    CTdffData(const CTdffData&) = delete;
    CTdffData& operator=(const CTdffData&) = delete;

    // Byte-order word 0, version 1.0, signature zeroed, directory destroyed; the edit flag stays.
    void Clear();
    // edit 1: editable tree (whole file read); any other value: read-only, read lazily on each query.
    TDFF_ERR_CODE Load(const char* path, int32_t edit);
    // From a memory image; a read-only document keeps its own copy, so the caller's buffer may go away.
    TDFF_ERR_CODE Load(const void* buffer, uint32_t size, int32_t edit);
    // Editable documents only; word TDFF_BIG_ENDIAN writes big-endian numbers, any other little-endian.
    TDFF_ERR_CODE Save(const char* path, uint16_t word);
    // *needed receives the byte size; a null buffer or smaller capacity gives TDFF_ERR_INSUFFICENT_BUFFER.
    TDFF_ERR_CODE Save(void* buffer, uint32_t capacity, uint32_t* needed, uint16_t word);

    TDFF_ERR_CODE GetValue(const int32_t* path, uint32_t* type, uint32_t* count, void* buffer,
                           uint32_t length, ENTRY_POINT* point);
    TDFF_ERR_CODE GetValueAll(const int32_t* path, std::vector<CEntryData>& values, ENTRY_POINT* point);
    TDFF_ERR_CODE GetValueAll(int32_t index, std::vector<CEntryData>& values, ENTRY_POINT* point);
    TDFF_ERR_CODE EnumTag(const int32_t* path, int32_t index, int32_t* tag, uint32_t* type, uint32_t* count,
                          ENTRY_POINT* point);
    TDFF_ERR_CODE GetEntryCount(const int32_t* path, uint32_t* count, ENTRY_POINT* point);
    TDFF_ERR_CODE GetEntryPoint(const int32_t* path, ENTRY_POINT* point);
    // Editable documents only.
    TDFF_ERR_CODE GetDirectoryEntry(const int32_t* path, CDirectoryEntry** entry);
    TDFF_ERR_CODE SetValue(const int32_t* path, uint32_t type, uint32_t count, const void* bytes);

    // The four signature characters of the last loaded file and a NUL ("TDFF"; zero when none).
    const char* GetSignature() const { return m_szSignature; }
    uint16_t GetEndian() const { return m_usEndian; }
    uint8_t GetMajorVersion() const { return m_abVersion[0]; }
    uint8_t GetMinorVersion() const { return m_abVersion[1]; }
    int32_t GetEditFlag() const { return m_lEdit; }
    // The document's directory (null before the first load): the editable tree's move, sort, delete and
    // subtree copy are reached through it.
    CDataFileDirectory* GetDirectory() const { return m_pDirectory; }

    // A new, empty document's bytes (header and an empty root) to load editable.
    static constexpr uint32_t kEmptyImageSize = 32;
    static const uint8_t* EmptyImage();

private:
    TDFF_ERR_CODE LoadFrom(CTdffAccess* access);
    TDFF_ERR_CODE WriteTo(CTdffAccess* access);

    char m_szSignature[5];                      // first four bytes of the last loaded file, NUL
    uint16_t m_usEndian = 0;                    // byte-order word
    uint8_t m_abVersion[2];                     // major, minor
    CDataFileDirectory* m_pDirectory = nullptr; // owned directory
    int32_t m_lEdit = 0;                        // 1: editable
};
