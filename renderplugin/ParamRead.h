// Typed reads of parameters for the job engine and its stages (internal access).
#pragma once

#include "PRTInfoSet.h"

#include <vector>

// The live value of a parameter with its element count and element size: 0 or the table's code;
// a count of 0 leaves the pointer null.
inline int ReadParamValue(CPRTInfoSet* set, int id, const void** value, int* count, int* elementSize)
{
    *value = nullptr;
    *count = 0;
    *elementSize = 0;
    if (!set)
        return QXRN_ERR_UNKNOWN;
    int rc = set->GetValueNum(id, count, 0);
    if (rc || *count < 1)
        return rc;
    void* p = nullptr;
    if ((rc = set->GetValue(id, &p, 0)) != 0)
        return rc;
    const ST_IDTABLE_ELEMENT* e = set->GetPRTInfo() ? set->GetPRTInfo()->GetTableElementPtr(id) : nullptr;
    *elementSize = e ? CPRTInfo::ElementSize(e->type) : 4;
    *value = p;
    return p ? 0 : QXRN_ERR_UNKNOWN;
}

// One int (or boolean) parameter: 0, or the table's code; QXRN_ERR_UNKNOWN when it has no value.
inline int ReadParamInt(CPRTInfoSet* set, int id, int* value)
{
    const void* p = nullptr;
    int count = 0, size = 0;
    if (int rc = ReadParamValue(set, id, &p, &count, &size))
        return rc;
    if (!p)
        return QXRN_ERR_UNKNOWN;
    *value = size == 1 ? *static_cast<const unsigned char*>(p) : *static_cast<const int*>(p);
    return 0;
}

// An int array parameter (an empty one gives an empty list): 0 or the table's code.
inline int ReadParamInts(CPRTInfoSet* set, int id, std::vector<int>& out)
{
    out.clear();
    const void* p = nullptr;
    int count = 0, size = 0;
    if (int rc = ReadParamValue(set, id, &p, &count, &size))
        return rc;
    if (!p)
        return 0;
    if (size != 4)
        return QXRN_ERR_UNKNOWN;
    const int* v = static_cast<const int*>(p);
    out.assign(v, v + count);
    return 0;
}
