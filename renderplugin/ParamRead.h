// Typed reads of parameters for the job engine and its stages (internal access).
#pragma once

#include "PRTInfoSet.h"

#include <vector>

// One int (or boolean) parameter: 0, or the table's code; QXRN_ERR_UNKNOWN when it has no value.
inline int ReadParamInt(CPRTInfoSet* set, int id, int* value)
{
    int count = 0;
    void* p = nullptr;
    if (!set)
        return QXRN_ERR_UNKNOWN;
    int rc = set->GetValueNum(id, &count, 0);
    if (rc)
        return rc;
    if (count < 1)
        return QXRN_ERR_UNKNOWN;
    rc = set->GetValue(id, &p, 0);
    if (rc)
        return rc;
    if (!p)
        return QXRN_ERR_UNKNOWN;
    int type = 0;
    const ST_IDTABLE_ELEMENT* e = set->GetPRTInfo() ? set->GetPRTInfo()->GetTableElementPtr(id) : nullptr;
    type = e ? e->type : QXRN_TYPE_SINT32;
    *value = CPRTInfo::ElementSize(type) == 1 ? *static_cast<unsigned char*>(p) : *static_cast<int*>(p);
    return 0;
}

// An int array parameter (an empty one gives an empty list): 0 or the table's code.
inline int ReadParamInts(CPRTInfoSet* set, int id, std::vector<int>& out)
{
    out.clear();
    int count = 0;
    void* p = nullptr;
    if (!set)
        return QXRN_ERR_UNKNOWN;
    int rc = set->GetValueNum(id, &count, 0);
    if (rc)
        return rc;
    if (count < 1)
        return 0;
    rc = set->GetValue(id, &p, 0);
    if (rc)
        return rc;
    const ST_IDTABLE_ELEMENT* e = set->GetPRTInfo() ? set->GetPRTInfo()->GetTableElementPtr(id) : nullptr;
    if (!p || !e || CPRTInfo::ElementSize(e->type) != 4)
        return QXRN_ERR_UNKNOWN;
    const int* v = static_cast<const int*>(p);
    out.assign(v, v + count);
    return 0;
}
