// The parameter table of a render instance: typed values indexed by parameter id, with their
// defaults, value and count checks and access levels, served to the libraries by one callback.
#pragma once

#include "QxrnHost.h"

#include <memory>
#include <string>
#include <vector>

// Access levels.
enum : int {
    QXRN_ACCESS_PUBLIC = 0,     // public read and write
    QXRN_ACCESS_READ_ONLY = 1,  // public read only
    QXRN_ACCESS_WRITE_ONLY = 2, // public write only
    QXRN_ACCESS_PRIVATE = 3,    // 3 and above: private
};

// Value-check kinds.
enum : int {
    QXRN_CHECK_NONE = 0,
    QXRN_CHECK_RANGE = 1,
    QXRN_CHECK_LIST = 2,
    QXRN_CHECK_FILE = 3,
};

// {minimum, maximum}, both inclusive.
struct ST_RANGE
{
    int min; // smallest accepted
    int max; // largest accepted
};

// One parameter of the table.
struct ST_IDTABLE_ELEMENT
{
    int type = 0;                      // 1, 2, -1, -3, -4 (QXRN_TYPE_*)
    int access = 0;                    // access level
    int paramId = 0;                   // own id, 0 when the print-mode index does not describe it
    int publicId = -1;                 // public id, -1 when none
    char name[52] = {};                // name cut to 49 characters
    int nameLength = 0;                // full name length plus 1
    int checkKind = 0;                 // value-check kind
    std::vector<ST_RANGE> ranges;      // value ranges
    std::vector<int> allowed;          // allowed values
    int countCheckKind = 0;            // 1: count must lie in a count range
    std::vector<ST_RANGE> countRanges; // count ranges
    int emptyAllowed = 0;              // non-zero: an array may be set empty
    int scalar = 0;                    // value of types 1 and 2
    unsigned char* buffer = nullptr;   // owned array buffer (kept when emptied, see m_retired)
    void* value = nullptr;             // &scalar for scalars, else buffer
    int count = 0;                     // valid elements
    int capacity = 0;                  // elements the array buffer holds
    std::vector<unsigned char> def;    // default value bytes (ints for 1, 2, -1; bytes for -3, -4)
    int defCount = 0;                  // default element count
};

class CPRTInfo
{
public:
    static constexpr int kCategories = 10;

    CPRTInfo() = default;
    ~CPRTInfo();
    CPRTInfo(const CPRTInfo&) = delete;
    CPRTInfo& operator=(const CPRTInfo&) = delete;

    int SetupParamIDTable();
    void CleanIDTable();

    ST_IDTABLE_ELEMENT* GetTableElementPtr(int id);
    static bool IsValidId(int id);
    static int CategorySize(int category);

    int GetType(int id, int* type);
    int GetValue(int id, void** value, int isPublic);
    int GetValueNum(int id, int* count, int isPublic);
    int GetValueWriteBack(int id, void* buffer, int* count, int isPublic);
    int SetValue(int id, const void* values, int count, int isPublic);
    int CheckValue(int id, const void* values, int count);
    int SetDefaultValue(int id, const void* values, int count);
    int ResetValue(int id, int isPublic);
    int GetMinMaxValue(int id, int* minimum, int* maximum);
    // Hands an array buffer allocated with new[] (bytes) over to the table.
    int SetPointer(int id, unsigned char* buffer, int size);
    // Formats the table dump ("[ParamID]" and one line per described element) into `out`.
    int DumpIDTable(std::string& out, int withNames);
    // Appends the dump to the table log at `path` through the diagnostic log.
    int DumpIDTable(CLog* log, const char* path, int withNames);

    // Replaces the value storage of an element (scalar or empty array); used when defining it.
    void ResetStorage(ST_IDTABLE_ELEMENT& e);

    // The parameter callback (GET_VALUE_FUNC).
    static int ElementReferenceValue(void* table, int id, void** value, int* size, int* type);

    static int ConvertMdfRaw2Ratio(int raw);
    static int ConvertMdfRatio2Raw(int ratio);

    // Element size for a value type (4 for 1 and -1, 1 for 2, -2, -3, -4), 0 for others.
    static int ElementSize(int type);

private:
    // The element of a valid id that the call may read (public calls: levels 0 and 1), else null.
    const ST_IDTABLE_ELEMENT* Readable(int id, int isPublic);
    int SetupParamIDCategory(int firstId, int endId);
    int CheckScalar(const ST_IDTABLE_ELEMENT& e, int value) const;
    int CheckArray(const ST_IDTABLE_ELEMENT& e, const void* values, int count) const;
    int StoreArray(ST_IDTABLE_ELEMENT& e, const void* values, int count);
    // Moves an element's buffer to the retired list; 0, or the memory code (nothing moved).
    int Retire(ST_IDTABLE_ELEMENT& e);

    std::unique_ptr<ST_IDTABLE_ELEMENT[]> m_category[kCategories];
    int m_count[kCategories] = {};
    // Array buffers that were replaced: kept until the table is destroyed, so a pointer that a
    // library took through the callback never dangles.
    std::vector<std::unique_ptr<unsigned char[]>> m_retired;
};
