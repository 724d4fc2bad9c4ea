// Parameter set: table construction from the print-mode index, print-mode selection, public ids,
// duty ratios, the custom-media folder and the per-page internal parameters.
#include "PRTInfoSet.h"

#include "QxrnGuard.h"

#include "ZOD2Common/OSFile.h"
#include "trace/TraceFormat.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace {

// Limits of this build that values from the print-mode index must respect: counts of ink-set and
// plane-count parameters (20 codes) and the image, conversion, selector and layer maxima.
struct Limit
{
    // The range of paramId values is sparse, so CheckDataLimits looks each id up in the table and
    // passes over those the loaded index does not describe.
    int id;
    bool countLimit; // true: element count, false: first value
    // Inclusive: with 280 limited to 3, a first value of 3 passes and 4 is refused.
    int max;
};
const Limit kLimits[] = {{516, true, 20},   {517, true, 20},   {518, true, 20},   {519, true, 20},
                         {520, true, 20},   {523, true, 20},   {786, true, 20},   {787, true, 20},
                         {789, true, 20},   {1596, true, 20},  {278, false, 200}, {279, false, 200},
                         {281, false, 200}, {283, false, 200}, {280, false, 3}};

// Capacity given to the table when ink codes, ratios and raw duties are read, and the size of the
// stack arrays in CPRTInfoSet::GetValueWriteBack. It matches the count limits of 20 above, so the
// two have to change together.
constexpr int kInkSetMax = 20;

bool IsInkSet(int id)
{
    return CPRTInfoSet::IsInkSetID(id);
}

// The element type a value of the given parameter type must have in the file.
bool DefaultTypeFits(int paramType, uint32_t tdffType)
{
    // Signed and unsigned variants of one width are accepted for each other because only the
    // element size matters when the bytes are copied; a 32-bit parameter given 8-bit data would be
    // read beyond the data.
    switch (paramType) {
    case QXRN_TYPE_SINT32:
    case QXRN_TYPE_BOOL:
    case QXRN_TYPE_SINT32_ARRAY:
        return tdffType == TDFF_TYPE_SINT32 || tdffType == TDFF_TYPE_UINT32;
    case QXRN_TYPE_UINT8_ARRAY:
        return tdffType == TDFF_TYPE_UINT8 || tdffType == TDFF_TYPE_SINT8 || tdffType == TDFF_TYPE_UNDEFINE ||
               tdffType == TDFF_TYPE_STR;
    case QXRN_TYPE_STR:
        return tdffType == TDFF_TYPE_STR || tdffType == TDFF_TYPE_UINT8 || tdffType == TDFF_TYPE_SINT8;
    default:
        return true; // the table refuses the type itself
    }
}

// Reads a whole file for a table parameter; bounded so a damaged path cannot exhaust memory.
constexpr uint32_t kMaxTableFile = 64u << 20;

} // namespace

// Derives a public id from the internal one: the high part is the category, the low byte the
// index, and the result is category * 100 + index. For example 259 is 0x103, category 1 and index
// 3, giving 103, while 260 has index 4, which category 1 does not reach, and gives -1.
int CPRTInfoSet::FixedPublicId(int paramId)
{
    static const int kIndexes[] = {0, 4, 9, 15, 20, 12, 22, 18, 11}; // indexes per category 1-8
    // 796 is 0x31C, index 28 of category 3, and 1570 is 0x622, index 34 of category 6. Both lie
    // past their category's limit and would give -1 below, so they are answered before the general
    // rule.
    if (paramId == 796)
        return 322;
    if (paramId == 1570)
        return 622;
    int category = paramId >> 8, index = paramId & 0xFF;
    // The category is tested before it is used as a subscript of kIndexes; entry 0 there is only a
    // filler that keeps the subscripts equal to the categories.
    if (paramId < 0 || category < 1 || category > 8 || index >= kIndexes[category])
        return -1;
    return category * 100 + index;
}

// Returns the code it was given, so a caller can record the text and leave in one statement. The
// text replaces the previous one and is cut to the size of m_message.
int CPRTInfoSet::Message(int code, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vsnprintf(m_message, sizeof m_message, format, args);
    va_end(args);
    return code;
}

const char* CPRTInfoSet::NameOf(int id)
{
    // The result points into the element itself, so it must not be kept beyond the life of that
    // element. Without a table or element the caller gets an empty string, not null.
    ST_IDTABLE_ELEMENT* e = m_table ? m_table->GetTableElementPtr(id) : nullptr;
    return e ? e->name : "";
}

std::vector<int> CPRTInfoSet::ReadInts(int id, int capacity)
{
    // At least one slot is allocated, so that data() is a usable pointer even for a capacity of 0.
    std::vector<int> values(static_cast<size_t>(std::max(capacity, 1)));
    int n = capacity;
    // A failed read ends as an empty vector, so callers cannot tell it from an empty parameter and
    // have to test empty() before taking element 0.
    if (m_table->GetValueWriteBack(id, values.data(), &n, 0) != 0)
        n = 0;
    values.resize(static_cast<size_t>(std::max(n, 0)));
    return values;
}

// Fills one table element from an index record. The order matters: type and checks go in first,
// then ResetStorage makes storage for that type, and only then are default and value stored, so
// that both meet the new definition.
int CPRTInfoSet::InitializeParamIdInfo(const PARAMID_INFO& info)
{
    const int id = static_cast<int>(info.paramId);
    ST_IDTABLE_ELEMENT* e = m_table->GetTableElementPtr(id);
    if (!e)
        return Message(QXRN_ERR_PARAM_OUTRANGE,
                       "Initialize ParameterID Error! : Not found parameter id information in PMI resource. "
                       "(id = %d) \n",
                       id);
    // Growing the vectors can throw, so this part runs inside QxrnGuarded and its result is tested
    // like any other code.
    int stored = QxrnGuarded([&] {
        e->paramId = id;
        e->publicId = info.publicId == PMI_PUBLIC_ID_FIXED ? FixedPublicId(id) : info.publicId;
        e->type = info.type;
        e->access = info.access;
        e->checkKind = info.checkKind;
        e->ranges.clear();
        for (int i = 0; i < info.rangeNum; ++i)
            e->ranges.push_back({info.ranges[2 * i], info.ranges[2 * i + 1]});
        // A negative count is taken as 0, which keeps the end pointer from lying before the start.
        e->allowed.assign(info.allowed, info.allowed + std::max(info.allowedNum, 0));
        e->countCheckKind = info.countCheckKind;
        e->countRanges.clear();
        for (int i = 0; i < info.countRangeNum; ++i)
            e->countRanges.push_back({info.countRanges[2 * i], info.countRanges[2 * i + 1]});
        e->emptyAllowed = info.emptyAllowed;
        return 0;
    });
    if (stored)
        return stored;
    const char* name = info.name ? info.name : "";
    std::snprintf(e->name, sizeof e->name, "%.49s", name);
    // Counts the terminating zero and the whole source name, so it can be larger than the text
    // kept in e->name: a name of 60 characters gives 61 here while 49 are stored.
    e->nameLength = static_cast<int>(std::strlen(name)) + 1;
    m_table->ResetStorage(*e);

    int rc = 0;
    if (info.defaultNum > 0 && !DefaultTypeFits(info.type, info.defaultType)) {
        // A default of another element type would be read past its end.
        rc = Message(QXRN_ERR_FILE, "Initialize ParameterID Error! : Set default value(id = %s) failed.\n",
                     e->name);
    } else {
        rc = m_table->SetDefaultValue(id, info.defaultValue, info.defaultNum);
        if (rc)
            Message(rc, "Initialize ParameterID Error! : Set default value(id = %s) failed.\n", e->name);
    }
    if (rc == 0) {
        rc = m_table->SetValue(id, info.defaultValue, info.defaultNum, 0);
        // A default that the record's own checks refuse means a bad index, so the out-of-range
        // code becomes a file error. Other codes go back unchanged and without a text.
        if (rc == QXRN_ERR_PARAM_OUTRANGE)
            rc = Message(QXRN_ERR_FILE, "Initialize ParameterID Error! : Set value(id = %s) failed.\n",
                         e->name);
    }
    // Only ids above 0 can be looked up from outside. ConvertParamID searches this list by
    // halving, so it relies on the entries being appended in ascending order of public id.
    if (e->publicId > 0) {
        int mapped = QxrnGuarded([&] {
            m_publicMap.emplace_back(e->publicId, id);
            return 0;
        });
        if (mapped)
            return mapped;
    }
    return rc;
}

// Compares the current table contents with kLimits and stops at the first excess. It runs after
// the table is built and again after print-mode values are stored, since either can bring in a
// larger number.
int CPRTInfoSet::CheckDataLimits()
{
    for (const Limit& l : kLimits) {
        ST_IDTABLE_ELEMENT* e = m_table->GetTableElementPtr(l.id);
        if (!e || e->paramId == 0 || e->count <= 0)
            continue;
        int v = e->count;
        // The first value is copied out as an int, so an entry with countLimit false must name a
        // parameter with 4-byte elements.
        if (!l.countLimit)
            std::memcpy(&v, e->value, sizeof v);
        if (v > l.max)
            return Message(QXRN_ERR_FILE, "PMI Error! : %s (id = %Xh) exceeds %d in this build.\n", e->name,
                           l.id, l.max);
    }
    return 0;
}

// Rebuilds the whole table from the index: clear, define the elements, apply module paths and then
// ini values, check the limits, and select the stored print mode. Later steps override earlier
// ones. A null `paths` reuses the list remembered from an earlier call; a null `values` applies no
// ini values.
int CPRTInfoSet::InitializeInternalParameter(const std::vector<ST_MODULE_PATH>* paths,
                                             const std::vector<ST_INI_VALUE>* values)
{
    if (!m_table || !m_control)
        return QXRN_ERR_UNKNOWN;
    return QxrnGuarded([&]() -> int {
        if (paths)
            m_paths = *paths;
        // Everything an earlier run left behind goes first: the index loaded by SetQmxcPath, the
        // public id list, which would otherwise collect duplicates, and the table elements.
        m_control->ClearQxmcPmIndex();
        m_publicMap.clear();
        m_table->CleanIDTable();
        int rc = m_table->SetupParamIDTable();
        if (rc)
            return Message(rc, "Initialize Parameter Error! : SetupParamIDTable() failed.\n");

        unsigned count = 0, size = 0;
        // The first call passes no buffer and only asks for the size, so the buffer-size code is
        // the expected answer here and any other code, 0 included, counts as a failure.
        rc = m_control->EnumParamIDInfo(nullptr, &count, &size);
        if (QxrnMainCode(rc) != QXRN_ERR_BUFFER_SIZE || size == 0)
            return Message(QXRN_ERR_FILE, "Initialize Parameter Error! : EnumParamIDInfo() failed.\n");
        // Allocating 64-bit words gives the records 8-byte alignment, and the size is rounded up
        // to whole words: 20 bytes need (20 + 7) / 8 = 3 words. The trailing parentheses zero the
        // memory.
        std::unique_ptr<uint64_t[]> buffer(new uint64_t[(size + 7) / 8]());
        PARAMID_INFO* records = reinterpret_cast<PARAMID_INFO*>(buffer.get());
        rc = m_control->EnumParamIDInfo(records, &count, &size);
        if (rc)
            return Message(rc, "Initialize Parameter Error! : EnumParamIDInfo() failed.\n");
        for (unsigned i = 0; i < count; ++i) {
            rc = InitializeParamIdInfo(records[i]);
            if (rc)
                return rc;
        }
        for (const ST_MODULE_PATH& p : m_paths) {
            // An empty path leaves the value from the index in place.
            if (p.path.empty())
                continue;
            // The length includes the terminating zero, because readers such as LoadFileInto and
            // SetWLParameters look for it inside the stored count.
            rc = m_table->SetValue(p.id, p.path.c_str(), static_cast<int>(p.path.size() + 1), 0);
            if (rc)
                return Message(rc, "Initialize Parameter Error! : SetValue(id=%Xh, path=%s) failed. id \n",
                               p.id, p.path.c_str());
        }
        if (values) {
            for (const ST_INI_VALUE& v : *values) {
                rc = m_table->SetValue(v.id, &v.value, 1, 0);
                if (rc)
                    return Message(rc,
                                   "Initialize Parameter Error! : SetValue(id=%Xh, value=%d) failed. id \n",
                                   v.id, v.value);
            }
        }
        // Placed after the paths and ini values so that these are held to the limits too, and
        // before a print mode is applied on top.
        rc = CheckDataLimits();
        if (rc)
            return rc;
        const int version = 2356;
        // The results of this call and of the mode count below are not examined, so a table that
        // refuses either value does not stop the setup.
        m_table->SetValue(PID_FORMAT_VERSION, &version, 1, 0);
        const int modes = m_control->GetPrintIndexNum();
        m_table->SetValue(PID_PRINT_MODE_NUM, &modes, 1, 0);
        // With no print mode to choose from, the table stays at its defaults and the setup still
        // succeeds.
        if (modes <= 0)
            return 0;
        int n = 0;
        void* mode = nullptr;
        // The mode is already the stored value at this point, so only its settings have to be
        // applied. For the same reason SetPrintModeInfo finds no other mode to go back to if this
        // fails.
        if (m_table->GetValueNum(PID_PRINT_MODE, &n, 0) == 0 && n > 0 &&
            m_table->GetValue(PID_PRINT_MODE, &mode, 0) == 0 && mode) {
            int m;
            std::memcpy(&m, mode, sizeof m);
            return SetPrintModeInfo(m);
        }
        return 0;
    });
}

// Applies the changes a print mode makes to the definitions themselves: checks, count checks and
// defaults. It has to run before SetPrintModeInfoSub, whose values are checked against these
// definitions.
int CPRTInfoSet::SetPrintModeCustomInfo(int mode)
{
    unsigned count = 0, size = 0;
    int rc = m_control->EnumCustomParamIDInfo(mode, nullptr, &count, &size);
    // Success without a buffer means there are no records, and the not-supported code, compared in
    // the low 16 bits, means the index has no such data. Neither is an error for the mode.
    if (QxrnMainCode(rc) == 0 || (rc & 0xFFFF) == TDFF_ERR_NOTSUPPORT)
        return 0;
    if (QxrnMainCode(rc) != QXRN_ERR_BUFFER_SIZE)
        return rc;
    std::unique_ptr<uint64_t[]> buffer(new uint64_t[(size + 7) / 8]());
    CUSTOM_PARAMID_INFO* records = reinterpret_cast<CUSTOM_PARAMID_INFO*>(buffer.get());
    rc = m_control->EnumCustomParamIDInfo(mode, records, &count, &size);
    if (rc)
        return rc;
    for (unsigned i = 0; i < count; ++i) {
        const CUSTOM_PARAMID_INFO& r = records[i];
        const int id = static_cast<int>(r.paramId);
        ST_IDTABLE_ELEMENT* e = m_table->GetTableElementPtr(id);
        // A record may only alter a parameter that the index has already described; an element
        // with paramId 0 has no type or checks to build on.
        if (!e || e->paramId == 0)
            return QXRN_ERR_FILE;
        // The three flags are independent. A part the record does not carry leaves the element's
        // present setting as it is.
        if (r.hasValueCheck) {
            e->checkKind = r.checkKind;
            e->ranges.clear();
            for (int k = 0; k < r.rangeNum; ++k)
                e->ranges.push_back({r.ranges[2 * k], r.ranges[2 * k + 1]});
            e->allowed.assign(r.allowed, r.allowed + std::max(r.allowedNum, 0));
        }
        if (r.hasCountCheck) {
            e->countCheckKind = r.countCheckKind;
            e->countRanges.clear();
            for (int k = 0; k < r.countRangeNum; ++k)
                e->countRanges.push_back({r.countRanges[2 * k], r.countRanges[2 * k + 1]});
            e->emptyAllowed = r.emptyAllowed;
        }
        if (r.hasDefault) {
            if (!DefaultTypeFits(e->type, r.defaultType)) {
                Message(QXRN_ERR_FILE,
                        "Initialize Custom Parameter Error! : Set default value(id = %s) failed.\n", e->name);
                return QXRN_ERR_FILE;
            }
            // The checks above are already replaced, so the new default and value are judged by
            // the new limits. Storage is reset first, then the default is set, then the current
            // value.
            m_table->ResetStorage(*e);
            rc = m_table->SetDefaultValue(id, r.defaultValue, r.defaultNum);
            if (rc) {
                Message(rc, "Initialize Custom Parameter Error! : Set default value(id = %s) failed.\n",
                        e->name);
                // Whatever code the table gave, the caller sees a file error; the original code
                // only goes to Message.
                return QXRN_ERR_FILE;
            }
            rc = m_table->SetValue(id, r.defaultValue, r.defaultNum, 0);
            if (rc) {
                Message(QXRN_ERR_FILE, "Initialize Custom Parameter Error! : Set value(id = %s) failed. \n",
                        e->name);
                return QXRN_ERR_FILE;
            }
        }
    }
    return 0;
}

// Stores a print mode's parameter values, each both as the current value and as the default, so
// that a later reset returns to the value of the mode and not to that of the general index.
int CPRTInfoSet::SetPrintModeInfoSub(int mode)
{
    int count = 0, size = 0;
    int rc = m_control->EnumPmInfoValue(mode, nullptr, &count, &size);
    if (rc != 0 && QxrnMainCode(rc) != QXRN_ERR_BUFFER_SIZE)
        return Message(rc, "PMI Error! : EnumPmInfoValue() failed.\n");
    // A mode without values leaves the table unchanged, so the limits need no new check.
    if (size <= 0)
        return 0;
    std::unique_ptr<uint64_t[]> buffer(new uint64_t[(static_cast<size_t>(size) + 7) / 8]());
    PRINTMODE_INFO* records = reinterpret_cast<PRINTMODE_INFO*>(buffer.get());
    rc = m_control->EnumPmInfoValue(mode, records, &count, &size);
    if (rc)
        return Message(rc, "PMI Error! : EnumPmInfoValue() failed.\n");
    for (int i = 0; i < count; ++i) {
        const PRINTMODE_INFO& r = records[i];
        ST_IDTABLE_ELEMENT* e = m_table->GetTableElementPtr(r.id);
        // The type is compared only for an existing element with data. An unknown id goes on to
        // SetValue, and the messages below then show its number because there is no name.
        if (e && r.count > 0 && !DefaultTypeFits(e->type, r.type))
            return Message(QXRN_ERR_FILE, "PMI Error! : Set value(id = %s) failed.\n", e->name);
        rc = m_table->SetValue(r.id, r.values, r.count, 0);
        // A value the table finds out of range comes from the index, so it is reported as a file
        // error; other codes pass through unchanged.
        if (rc == QXRN_ERR_PARAM_OUTRANGE) {
            if (e)
                return Message(QXRN_ERR_FILE, "PMI Error! : Set value(id = %s) failed.\n", e->name);
            return Message(QXRN_ERR_FILE, "PMI Error! : Set value(id = %Xh) failed.\n", r.id);
        }
        if (rc)
            return rc;
        rc = m_table->SetDefaultValue(r.id, r.values, r.count);
        if (rc) {
            if (e)
                return Message(rc, "PMI Error! : Set default value(id = %s) failed.\n", e->name);
            return Message(rc, "PMI Error! : Set default value(id = %Xh) failed.\n", r.id);
        }
    }
    return CheckDataLimits();
}

// Applies a mode but does not store its number. CPRTInfoSet::SetValue does that after success, so
// while this runs PID_PRINT_MODE still names the former mode, which the recovery below depends on.
int CPRTInfoSet::SetPrintModeInfo(int mode)
{
    if (mode < 0)
        return QXRN_ERR_PARAM_OUTRANGE;
    if (!m_table || !m_control)
        return QXRN_ERR_UNKNOWN;
    return QxrnGuarded([&]() -> int {
        int rc = SetPrintModeCustomInfo(mode);
        if (rc)
            return rc;
        rc = SetPrintModeInfoSub(mode);
        if (rc) {
            // Some values of the new mode may already be in the table when this step fails, so the
            // former mode is applied again over them. Comparing with `mode` keeps the nested call,
            // which gets the stored number, from starting another recovery.
            std::vector<int> current = ReadInts(PID_PRINT_MODE, 1);
            if (!current.empty() && current[0] != mode && current[0] >= 0) {
                // The nested call may write its own text into m_message, so the text of the first
                // failure is saved and put back.
                char kept[sizeof m_message];
                std::memcpy(kept, m_message, sizeof kept);
                SetPrintModeInfo(current[0]);
                std::memcpy(m_message, kept, sizeof kept);
            }
        }
        return rc;
    });
}

// Moves a value to the nearest end of the span reported by GetMinMaxValue: with a span of 10 to
// 200, 5 becomes 10 and 250 becomes 200. Parameters without a range check return the value
// untouched, as does a number between the ends that lies in no single range.
int CPRTInfoSet::ClampFor(int id, int value)
{
    const ST_IDTABLE_ELEMENT* e = m_table->GetTableElementPtr(id);
    int lo = 0, hi = 0;
    if (!e || e->checkKind != QXRN_CHECK_RANGE || m_table->GetMinMaxValue(id, &lo, &hi) != 0)
        return value;
    for (const ST_RANGE& r : e->ranges)
        if (value >= r.min && value <= r.max)
            return value;
    return value < lo ? lo : (value > hi ? hi : value);
}

// Derives the three summary ratios from the per-ink list. Ratio i belongs to the ink code at slot
// i of PID_INKSET_ALL, so the ink list is read with its negative slots still in place.
void CPRTInfoSet::UpdateSummary(const std::vector<int>& ratios)
{
    std::vector<int> all = ReadInts(PID_INKSET_ALL, kInkSetMax);
    std::vector<int> color = ReadInts(PID_INKSET_COLOR, kInkSetMax);
    long long sum = 0;
    // An ink set without code 218 or 219 reports 100 for it, subject to the clamp below.
    int colorInks = 0, r218 = 100, r219 = 100;
    for (size_t i = 0; i < all.size() && i < ratios.size(); ++i) {
        if (all[i] >= 0 && std::find(color.begin(), color.end(), all[i]) != color.end()) {
            sum += ratios[i];
            ++colorInks;
        }
        if (all[i] == 218)
            r218 = ratios[i];
        if (all[i] == 219)
            r219 = ratios[i];
    }
    // Without colour inks there is no colour ratio to average (no division by zero).
    if (colorInks > 0) {
        // The mean is cut to a whole number: ratios of 100 and 91 give 191 / 2 = 95.
        int v = ClampFor(PID_DUTY_COLOR, static_cast<int>(sum / colorInks));
        // Written straight to the table. Going through this class's SetValue would hand the id to
        // ApplyRatio, which would overwrite the individual ratios with the mean just computed.
        m_table->SetValue(PID_DUTY_COLOR, &v, 1, 0);
    }
    int v218 = ClampFor(PID_DUTY_218, r218), v219 = ClampFor(PID_DUTY_219, r219);
    m_table->SetValue(PID_DUTY_218, &v218, 1, 0);
    m_table->SetValue(PID_DUTY_219, &v219, 1, 0);
}

// Brings ratios and summary in line with a new raw list; the caller stores the raw list itself.
// Null values give an empty list.
int CPRTInfoSet::DutyFromRaw(const int* values, int count)
{
    std::vector<int> ratios;
    for (int i = 0; values && i < count; ++i)
        ratios.push_back(ClampFor(PID_DUTY_RATIO, CPRTInfo::ConvertMdfRaw2Ratio(values[i])));
    int rc = m_table->SetValue(PID_DUTY_RATIO, ratios.empty() ? nullptr : ratios.data(),
                               static_cast<int>(ratios.size()), 0);
    // The summary is built from the ratios the table holds now. If the store above was refused, it
    // therefore still matches the ratios that remained.
    int n = 0;
    m_table->GetValueNum(PID_DUTY_RATIO, &n, 0);
    UpdateSummary(ReadInts(PID_DUTY_RATIO, std::max(n, 1)));
    return rc;
}

// The counterpart of DutyFromRaw: derives the raw list from new ratios. The ratios are not in the
// table yet, so the summary is computed from the caller's values, and only once the raw list has
// been accepted.
int CPRTInfoSet::DutyFromRatio(const int* values, int count)
{
    std::vector<int> raw;
    for (int i = 0; values && i < count; ++i)
        raw.push_back(ClampFor(PID_DUTY_RAW, CPRTInfo::ConvertMdfRatio2Raw(values[i])));
    int rc =
        m_table->SetValue(PID_DUTY_RAW, raw.empty() ? nullptr : raw.data(), static_cast<int>(raw.size()), 0);
    if (rc)
        return rc;
    UpdateSummary(std::vector<int>(values, values + (values ? std::max(count, 0) : 0)));
    return 0;
}

// Sets one ratio for a single ink code or, with a negative inkCode, for each ink in the colour
// list, and leaves the other inks as they were. Ratio and raw lists are rebuilt together, one
// entry per ink slot.
int CPRTInfoSet::ApplyRatio(int ratio, int inkCode)
{
    std::vector<int> all = ReadInts(PID_INKSET_ALL, kInkSetMax);
    std::vector<int> color = ReadInts(PID_INKSET_COLOR, kInkSetMax);
    auto selected = [&](int code) {
        return inkCode < 0 ? std::find(color.begin(), color.end(), code) != color.end() : code == inkCode;
    };
    std::vector<int> ratios = ReadInts(PID_DUTY_RATIO, kInkSetMax);
    std::vector<int> raws = ReadInts(PID_DUTY_RAW, kInkSetMax);
    // Slots beyond the end of the stored lists start at full duty, which is 100 as a ratio and
    // 1024 as a raw value.
    std::vector<int> newRatios(all.size(), 100), newRaws(all.size(), 1024);
    for (size_t i = 0; i < all.size(); ++i) {
        if (i < ratios.size())
            newRatios[i] = ratios[i];
        if (i < raws.size())
            newRaws[i] = raws[i];
        // Slots with a negative code are skipped, even if the colour list contains the same
        // number.
        if (all[i] >= 0 && selected(all[i])) {
            newRatios[i] = ratio;
            // Scales 100 to 1024 and rounds to the nearest whole number: 50 gives 512, and 95
            // gives 972.8, stored as 973.
            newRaws[i] = static_cast<int>(static_cast<double>(ratio) * 1024.0 / 100.0 + 0.5);
        }
    }
    int rc = m_table->SetValue(PID_DUTY_RATIO, newRatios.empty() ? nullptr : newRatios.data(),
                               static_cast<int>(newRatios.size()), 0);
    if (rc)
        return rc;
    return m_table->SetValue(PID_DUTY_RAW, newRaws.empty() ? nullptr : newRaws.data(),
                             static_cast<int>(newRaws.size()), 0);
}

// Stores a parameter together with the work that depends on it. For most special ids the dependent
// work runs first and a failure there keeps the value itself from being stored; other ids go
// directly to the table.
int CPRTInfoSet::SetValue(int id, const void* values, int count, int isPublic)
{
    if (!m_table)
        return QXRN_ERR_UNKNOWN;
    return QxrnGuarded([&]() -> int {
        switch (id) {
        case PID_REINITIALIZE: {
            if (!values || count == 0)
                return QXRN_ERR_PARAM_NOT_SUPPORT;
            if (count != 1)
                return QXRN_ERR_PARAM_OUTRANGE;
            int v;
            std::memcpy(&v, values, sizeof v);
            // The value acts as a trigger and is not stored: 0 does nothing, anything else
            // rebuilds the table with the remembered module paths and without ini values.
            return v == 0 ? 0 : InitializeInternalParameter(nullptr, nullptr);
        }
        case PID_PRINT_MODE: {
            if (!values || count == 0)
                return QXRN_ERR_PARAM_NOT_SUPPORT;
            int v;
            std::memcpy(&v, values, sizeof v);
            // The number is stored only after the mode was applied, so a failed change leaves the
            // former number in place for SetPrintModeInfo to return to.
            int rc = SetPrintModeInfo(v);
            return rc ? rc : m_table->SetValue(id, values, count, isPublic);
        }
        case PID_CUSTOM_FOLDER: {
            const char* text = static_cast<const char*>(values);
            // SetQmxcPath reads the text as a C string, so its terminating zero must lie within
            // the `count` bytes. The test for a positive count comes first because memchr takes an
            // unsigned length.
            if (text && count > 0 && !std::memchr(text, 0, static_cast<size_t>(count)))
                return QXRN_ERR_PARAM_OUTRANGE;
            if (count < 0)
                return QXRN_ERR_PARAM_OUTRANGE;
            // Null or empty text stands for no folder and clears the custom index.
            int rc = SetQmxcPath(text && count > 0 ? text : nullptr);
            return rc ? rc : m_table->SetValue(id, values, count, isPublic);
        }
        case PID_INKAMOUNT_MODE: {
            // The same value goes into the companion parameter first, as an internal call. If the
            // actual store is then refused, for instance by the caller's access level, the
            // companion is set to 0 so that it does not hold the refused value.
            int rc = m_table->SetValue(PID_INKAMOUNT_STORE, values, count, 0);
            if (rc)
                return rc;
            rc = m_table->SetValue(id, values, count, isPublic);
            if (rc) {
                const int zero = 0;
                m_table->SetValue(PID_INKAMOUNT_STORE, &zero, 1, 0);
            }
            return rc;
        }
        case PID_DUTY_RAW:
            if (count < 0)
                return QXRN_ERR_PARAM_OUTRANGE;
            // Updates the derived ratios and summary; the raw list is then stored as the caller
            // gave it, without the clamping used for the ratios.
            DutyFromRaw(static_cast<const int*>(values), count);
            return m_table->SetValue(id, values, count, isPublic);
        case PID_DUTY_RATIO: {
            if (count < 0)
                return QXRN_ERR_PARAM_OUTRANGE;
            int rc = DutyFromRatio(static_cast<const int*>(values), count);
            return rc ? rc : m_table->SetValue(id, values, count, isPublic);
        }
        case PID_DUTY_COLOR:
        case PID_DUTY_218:
        case PID_DUTY_219: {
            if (!values || count == 0)
                return QXRN_ERR_PARAM_NOT_SUPPORT;
            int v;
            std::memcpy(&v, values, sizeof v);
            // -1 selects all inks of the colour list; the other two ids each address the single
            // ink code 218 or 219.
            int rc = ApplyRatio(v, id == PID_DUTY_COLOR ? -1 : (id == PID_DUTY_218 ? 218 : 219));
            return rc ? rc : m_table->SetValue(id, values, count, isPublic);
        }
        default:
            return m_table->SetValue(id, values, count, isPublic);
        }
    });
}

int CPRTInfoSet::GetValue(int id, void** value, int isPublic)
{
    return m_table ? m_table->GetValue(id, value, isPublic) : QXRN_ERR_UNKNOWN;
}

// Ink sets are returned without their negative slots, so stored codes 5, -1, 7 come back as 5, 7
// with a count of 2. Code that needs the slot positions, such as UpdateSummary, reads the table
// directly instead.
int CPRTInfoSet::GetValueWriteBack(int id, void* buffer, int* count, int isPublic)
{
    if (!m_table)
        return QXRN_ERR_UNKNOWN;
    if (!IsInkSet(id))
        return m_table->GetValueWriteBack(id, buffer, count, isPublic);
    if (!count)
        return QXRN_ERR_PARAM;
    int codes[kInkSetMax] = {};
    int n = kInkSetMax;
    int rc = m_table->GetValueWriteBack(id, codes, &n, isPublic);
    if (rc)
        return rc;
    int kept[kInkSetMax];
    int k = 0;
    for (int i = 0; i < n; ++i)
        if (codes[i] >= 0)
            kept[k++] = codes[i];
    // The caller's capacity is saved before the count is overwritten, because *count reports the
    // needed number even when the buffer is missing or too small.
    int capacity = *count;
    *count = k;
    // An ink set with nothing left succeeds even without a buffer.
    if (k == 0)
        return 0;
    if (!buffer || capacity < k)
        return QXRN_ERR_BUFFER_SIZE;
    std::memcpy(buffer, kept, sizeof(int) * static_cast<size_t>(k));
    return 0;
}

int CPRTInfoSet::GetValueNum(int id, int* count, int isPublic)
{
    if (!m_table)
        return QXRN_ERR_UNKNOWN;
    // Internal callers get the number of slots, negative ones included; public callers get the
    // number of codes that GetValueWriteBack would return.
    if (!isPublic || !IsInkSet(id))
        return m_table->GetValueNum(id, count, isPublic);
    if (!count)
        return QXRN_ERR_PARAM;
    int n = 0;
    // Without a buffer the call cannot copy anything, so the buffer-size code is the normal
    // outcome for a non-empty set and n then holds the count.
    int rc = GetValueWriteBack(id, nullptr, &n, isPublic);
    if (rc && QxrnMainCode(rc) != QXRN_ERR_BUFFER_SIZE)
        return rc;
    *count = n;
    return 0;
}

int CPRTInfoSet::CheckValue(int id, const void* values, int count)
{
    return m_table ? m_table->CheckValue(id, values, count) : QXRN_ERR_UNKNOWN;
}

// Resets the table value first, then repeats the dependent work of SetValue for the custom folder
// and the print mode, using the restored default.
int CPRTInfoSet::ResetValue(int id, int isPublic)
{
    if (!m_table)
        return QXRN_ERR_UNKNOWN;
    int rc = m_table->ResetValue(id, isPublic);
    if (rc)
        return rc;
    if (id == PID_CUSTOM_FOLDER) {
        std::vector<char> folder(1024);
        int n = static_cast<int>(folder.size());
        // A default that cannot be read into the buffer, is empty or has no terminating zero is
        // treated as no folder.
        if (m_table->GetValueWriteBack(id, folder.data(), &n, 0) != 0 || n <= 0 ||
            !std::memchr(folder.data(), 0, static_cast<size_t>(n)))
            return SetQmxcPath(nullptr);
        return SetQmxcPath(folder.data());
    }
    if (id == PID_PRINT_MODE) {
        std::vector<int> mode = ReadInts(PID_PRINT_MODE, 1);
        // The table already holds this number, so unlike in SetValue a failure here has no former
        // mode to fall back to.
        if (!mode.empty())
            return SetPrintModeInfo(mode[0]);
    }
    return 0;
}

int CPRTInfoSet::ConvertParamID(int publicId, int* paramId) const
{
    if (!paramId)
        return QXRN_ERR_PARAM;
    // With an empty list hi starts at -1 and the loop is not entered. *paramId is written only on
    // a match.
    int lo = 0, hi = static_cast<int>(m_publicMap.size()) - 1;
    while (lo <= hi) {
        int mid = lo + (hi - lo) / 2;
        if (m_publicMap[static_cast<size_t>(mid)].first == publicId) {
            *paramId = m_publicMap[static_cast<size_t>(mid)].second;
            return 0;
        }
        if (m_publicMap[static_cast<size_t>(mid)].first < publicId)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return QXRN_ERR_PARAM_OUTRANGE;
}

int CPRTInfoSet::ConvertToPublicID(int paramId, int* publicId)
{
    if (!publicId)
        return QXRN_ERR_PARAM;
    ST_IDTABLE_ELEMENT* e = m_table ? m_table->GetTableElementPtr(paramId) : nullptr;
    // Reads the element directly instead of the list. A public id of 0 is therefore returned here,
    // although ConvertParamID does not find it because only ids above 0 are listed.
    if (!e || e->publicId < 0)
        return QXRN_ERR_PARAM_OUTRANGE;
    *publicId = e->publicId;
    return 0;
}

// Tests the intent against those of the stored print mode, asking for their number first and for
// the list second.
int CPRTInfoSet::CheckIntentValue(int intent)
{
    if (!m_control || !m_table)
        return QXRN_ERR_UNKNOWN;
    int mode = 0, n = 1;
    int rc = m_table->GetValueWriteBack(PID_PRINT_MODE, &mode, &n, 0);
    if (rc)
        return rc;
    unsigned count = 0;
    rc = m_control->GetSupportIntent(mode, nullptr, 0, &count);
    // Any other answer is returned as it stands, so a plain 0 from the count query accepts the
    // intent without a list.
    if (QxrnMainCode(rc) != QXRN_ERR_BUFFER_SIZE || count == 0)
        return rc;
    return QxrnGuarded([&]() -> int {
        std::vector<int> intents(count);
        rc = m_control->GetSupportIntent(mode, intents.data(), count, &count);
        if (rc)
            return rc;
        return std::find(intents.begin(), intents.end(), intent) != intents.end() ? 0
                                                                                  : QXRN_ERR_PARAM_OUTRANGE;
    });
}

int CPRTInfoSet::SetQmxcPath(const char* folder)
{
    if (!m_control || !m_table)
        return QXRN_ERR_UNKNOWN;
    if (!folder) {
        m_control->ClearQxmcPmIndex();
    } else {
        m_qxmc.Initialize(folder);
        std::string path;
        // This fails before the index is touched, so a folder without its file leaves the loaded
        // index and the mode count as they were.
        if (!m_qxmc.GetFilePath(0, path))
            return QXRN_ERR_FILE_OPEN;
        int rc = m_control->LoadPmIndex(nullptr, path.c_str());
        if (rc)
            return rc;
    }
    // Both clearing and loading can change how many print modes exist, so the stored count is
    // renewed on either path.
    const int modes = m_control->GetPrintIndexNum();
    m_table->SetValue(PID_PRINT_MODE_NUM, &modes, 1, 0);
    return 0;
}

int CPRTInfoSet::SetWLParameters(int outGroups)
{
    if (!m_control || !m_table)
        return QXRN_ERR_UNKNOWN;
    std::vector<int> split = ReadInts(PID_HEAD_SPLIT, 1);
    const int heads = split.empty() ? 1 : split[0];
    // 0 output groups count as one, and a missing head split as 1; the two numbers have to agree
    // before anything is loaded.
    if (heads != (outGroups == 0 ? 1 : outGroups))
        return QXRN_ERR_PARAM_OUTRANGE;
    std::vector<int> on = ReadInts(PID_WEAVE_PARAM_ON, 1);
    if (on.empty() || on[0] == 0)
        return 0;
    // One group uses a fixed resource. With two or more the selected layer decides: 0 takes
    // 0x400012BD, 1 takes 0x400012BE, and any other layer is refused.
    int resource = 0x400012BC;
    if (outGroups >= 2) {
        std::vector<int> layer = ReadInts(PID_LAYER_SELECT, 1);
        if (layer.empty() || (layer[0] != 0 && layer[0] != 1))
            return QXRN_ERR_UNKNOWN;
        resource = layer[0] == 0 ? 0x400012BD : 0x400012BE;
    }
    int n = 0;
    void* p = nullptr;
    // The parameter holds a file path, which is used as a C string below, so it must be present
    // and contain its terminating zero within the stored count.
    if (m_table->GetValueNum(PID_TONE_RESOURCE, &n, 0) != 0 || n <= 0 ||
        m_table->GetValue(PID_TONE_RESOURCE, &p, 0) != 0 || !p || !std::memchr(p, 0, static_cast<size_t>(n)))
        return QXRN_ERR_UNKNOWN;
    std::string path(static_cast<const char*>(p));
    CPmIndexTdff doc;
    TDFF_ERR_CODE trc = doc.Load(path.c_str(), 0);
    if (trc)
        return ConvertHrErrorCode(trc);
    // The tag path leads from the outer tag to the resource, and -1 ends it.
    const int32_t tags[] = {0x40000019, resource, -1};
    CEntryData entry;
    trc = doc.ReadEntry(tags, nullptr, entry);
    if (trc || entry.m_ulByteSize == 0)
        return ConvertHrErrorCode(trc);
    ST_IDTABLE_ELEMENT* e = m_table->GetTableElementPtr(PID_WEAVE_PARAMS);
    const int elem = e ? CPRTInfo::ElementSize(e->type) : 0;
    // The entry must hold whole elements: with 4-byte elements 40 bytes give 10 values, while 42
    // bytes are refused. Testing elem for 0 first avoids a division by zero, and the size limit
    // keeps the cast to int in range.
    if (elem == 0 || entry.m_ulByteSize % static_cast<unsigned>(elem) != 0 || entry.m_ulByteSize > 0x7FFFFFFF)
        return QXRN_ERR_PARAM;
    return m_table->SetValue(PID_WEAVE_PARAMS, entry.m_pValue, static_cast<int>(entry.m_ulByteSize) / elem,
                             0);
}

// Fills a table parameter from the file named by another parameter. Without a path the target
// returns to its default, which is not an error.
int CPRTInfoSet::LoadFileInto(int target, int pathId)
{
    int n = 0;
    void* p = nullptr;
    if (m_table->GetValueNum(pathId, &n, 0) != 0 || n <= 0 || m_table->GetValue(pathId, &p, 0) != 0 || !p)
        return m_table->ResetValue(target, 0);
    if (!std::memchr(p, 0, static_cast<size_t>(n)))
        return QXRN_ERR_PARAM_OUTRANGE;
    const std::string path(static_cast<const char*>(p));
    COSFile file(path.c_str(), 6);
    if (!file.Open())
        return QXRN_ERR_FILE_OPEN;
    uint32_t length = COSFile::GetLength(path.c_str());
    if (length == 0)
        return QXRN_ERR_FILE_READ;
    if (length > kMaxTableFile)
        return QXRN_ERR_MEMORY;
    ST_IDTABLE_ELEMENT* e = m_table->GetTableElementPtr(target);
    const int elem = e ? CPRTInfo::ElementSize(e->type) : 0;
    if (elem == 0 || length % static_cast<uint32_t>(elem) != 0)
        return QXRN_ERR_FILE_READ;
    // The nothrow form returns null on failure, so a lack of memory is reported as a code. The
    // allocation uses new[] because SetPointer takes over buffers of that kind.
    unsigned char* buffer = new (std::nothrow) unsigned char[length];
    if (!buffer)
        return QXRN_ERR_MEMORY;
    // Until SetPointer is called the buffer belongs to this method, so a short read has to free it
    // here.
    if (file.Read(buffer, length) != length) {
        delete[] buffer;
        return QXRN_ERR_FILE_READ;
    }
    // Hands the buffer over to the table; the size is passed in elements, not bytes.
    return m_table->SetPointer(target, buffer, static_cast<int>(length / static_cast<uint32_t>(elem)));
}

// Derives the per-page parameters from the conversion tables. In each table the first entry whose
// conditions hold writes its results and ends that table. Results go into the parameter table at
// once, so conditions in later tables see them.
int CPRTInfoSet::SetInternalParameters()
{
    if (!m_table || !m_control)
        return QXRN_ERR_UNKNOWN;
    return QxrnGuarded([&]() -> int {
        CONVERT_TABLES tables;
        int rc = m_control->EnumConvInfo(tables);
        if (rc)
            return rc;
        for (const auto& table : tables) {
            for (const CONVERTTABLE_INFO& entry : table) {
                // An entry without conditions keeps this true and therefore matches whenever it is
                // reached.
                bool holds = true;
                for (size_t c = 0; c < entry.conditions.size() && holds; ++c) {
                    const CONVERT_ELEMENT& cond = entry.conditions[c];
                    std::vector<int> current(std::max<size_t>(cond.values.size(), 1));
                    int n = static_cast<int>(cond.values.size());
                    rc = m_table->GetValueWriteBack(static_cast<int>(cond.id), current.data(), &n, 0);
                    if (rc) {
                        // A condition whose parameter cannot be read is passed over, unless it is
                        // the entry's last one, in which case its code ends the whole call.
                        if (c + 1 == entry.conditions.size())
                            return rc;
                        continue;
                    }
                    // Comparison stops at -1, so a condition of 2, -1 holds for a current value of
                    // 2, 7. A parameter with fewer values than the condition asks for does not
                    // match.
                    for (size_t k = 0; k < cond.values.size() && cond.values[k] != -1; ++k) {
                        if (static_cast<int>(k) >= n || current[k] != cond.values[k]) {
                            holds = false;
                            break;
                        }
                    }
                }
                if (!holds)
                    continue;
                // Recognises the one form that gets special treatment: paper id as the only
                // condition, with the X and Y sizes as results in that order.
                const bool paper = entry.conditions.size() == 1 && entry.conditions[0].id == PID_PAPER_ID &&
                                   entry.results.size() == 2 && entry.results[0].id == PID_PAPER_X &&
                                   entry.results[1].id == PID_PAPER_Y;
                if (paper) {
                    for (const CONVERT_ELEMENT& result : entry.results) {
                        std::vector<int> cur = ReadInts(static_cast<int>(result.id), 1);
                        // A size of 1 or more that is already set takes precedence over the one
                        // from the table.
                        if (!cur.empty() && cur[0] >= 1)
                            continue;
                        if (result.values.empty())
                            continue;
                        std::vector<int> res = ReadInts(result.id == PID_PAPER_X ? PID_RES_X : PID_RES_Y, 1);
                        // Scales a size given for a resolution of 360 to the current one: a
                        // resolution of 720 and a value of 3060 give 720 * 3060 / 360 = 6120. The
                        // 64-bit product cannot overflow, and multiplying before dividing keeps
                        // the precision.
                        long long v =
                            res.empty() ? 0 : static_cast<long long>(res[0]) * result.values[0] / 360;
                        if (v < INT32_MIN || v > INT32_MAX)
                            return QXRN_ERR_FILE;
                        int value = static_cast<int>(v);
                        rc = m_table->SetValue(static_cast<int>(result.id), &value, 1, 0);
                        // The value was derived from the index, so an out-of-range size is
                        // reported as a file error.
                        if (rc == QXRN_ERR_PARAM_OUTRANGE)
                            return QXRN_ERR_FILE;
                        if (rc)
                            return rc;
                    }
                } else {
                    for (const CONVERT_ELEMENT& result : entry.results) {
                        rc = m_table->SetValue(static_cast<int>(result.id),
                                               result.values.empty() ? nullptr : result.values.data(),
                                               static_cast<int>(result.values.size()), 0);
                        if (rc)
                            return rc;
                    }
                }
                // Only the first matching entry counts, so the order of entries within a table is
                // significant.
                break;
            }
        }
        const struct
        {
            // Values set directly in `values` win; only when there are none is the file named by
            // `path` read.
            int target, values, path;
        } loads[] = {{1585, 1551, 1550}, {1586, 1553, 1552}};
        for (const auto& l : loads) {
            ST_IDTABLE_ELEMENT* target = m_table->GetTableElementPtr(l.target);
            if (!target || target->paramId == 0)
                continue; // a model without the table
            int n = 0;
            void* p = nullptr;
            if (m_table->GetValueNum(l.values, &n, 0) == 0 && n > 0 &&
                m_table->GetValue(l.values, &p, 0) == 0 && p) {
                rc = m_table->SetValue(l.target, p, n, 0);
            } else {
                rc = LoadFileInto(l.target, l.path);
            }
            if (rc)
                return rc;
        }
        return 0;
    });
}

// Uses `log` without a test, so callers must have passed TraceHead first.
void CPRTInfoSet::DumpValues(CLog* log, const char* path, int type, const void* values, int count)
{
    std::string text;
    TraceValues(text, values, count, type);
    log->DumpSTR(path, text.c_str(), 0);
}

// Writes the lines common to both API traces and returns the element, whose type is needed to
// print the values. Null means the caller should stop: either tracing is off, or the id is
// unknown, in which case the heading has already been written.
const ST_IDTABLE_ELEMENT* CPRTInfoSet::TraceHead(CLog* log, const char* path, const char* head, int publicId)
{
    if (!log || !log->IsLogLevel(QXRN_LOG_API) || !path || !path[0])
        return nullptr;
    log->DumpSTR(path, head, 0);
    int id = 0;
    if (!m_table || ConvertParamID(publicId, &id) != 0)
        return nullptr;
    const ST_IDTABLE_ELEMENT* e = m_table->GetTableElementPtr(id);
    if (!e)
        return nullptr;
    char buf[64];
    std::snprintf(buf, sizeof buf, "\t param_id = %d\n", publicId);
    log->DumpSTR(path, buf, 0);
    return e;
}

// The count is printed as the caller passed it, before any check by SetValue.
void CPRTInfoSet::DumpAPI_SetValue(CLog* log, const char* path, int publicId, const void* values, int count)
{
    const ST_IDTABLE_ELEMENT* e = TraceHead(log, path, "[QXRN_SetValue]\n", publicId);
    if (!e)
        return;
    char buf[64];
    std::snprintf(buf, sizeof buf, "\t value_num = %d\n", count);
    log->DumpSTR(path, buf, 0);
    DumpValues(log, path, e->type, values, count);
}

void CPRTInfoSet::DumpAPI_GetValue(CLog* log, const char* path, int publicId, const void* values,
                                   int capacity, const int* count)
{
    const ST_IDTABLE_ELEMENT* e = TraceHead(log, path, "[QXRN_GetValue]\n", publicId);
    if (!e)
        return;
    if (count) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "\t p_value_num = %d\n", *count);
        log->DumpSTR(path, buf, 0);
    } else {
        log->DumpSTR(path, "\t p_value_num = NULL\n", 0);
    }
    if (!values) {
        log->DumpSTR(path, "\t p_value = NULL\n", 0);
        return;
    }
    // Without a count there is no telling how many elements of the buffer were filled, so no
    // values are printed.
    if (!count)
        return;
    // Only what the caller's buffer holds is shown (the returned count may be the needed count).
    DumpValues(log, path, e->type, values, std::min(*count, capacity));
}
