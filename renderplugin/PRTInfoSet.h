// Parameter set: builds the parameter table from the print-mode index, applies print modes, maps
// public value ids and implements the parameters whose setting has side effects.
#pragma once

#include "PRTInfo.h"
#include "PrintModeControl.h"
#include "ZOD2Common/QXMCFilePathCtrl.h"

#include <string>
#include <utility>
#include <vector>

// A path from the ini file, kept for re-initialisation.
struct ST_MODULE_PATH
{
    int id;           // parameter id
    std::string path; // the resolved path
};

// A number from the ini file.
struct ST_INI_VALUE
{
    int id;    // parameter id
    int value; // the number
};

// Parameter ids with side effects or fixed roles.
enum : int {
    PID_REINITIALIZE = 257,
    PID_PRINT_MODE = 258,
    PID_PRINT_MODE_NUM = 259,
    PID_FORMAT_VERSION = 260,
    PID_TONE_RESOURCE = 264,
    PID_WEAVE_PARAM_ON = 277,
    PID_HEAD_SPLIT = 791,
    PID_PAPER_ID = 783,
    PID_PAPER_X = 784,
    PID_PAPER_Y = 785,
    PID_INKSET_ALL = 786,
    PID_INKSET_COLOR = 787,
    PID_RES_X = 512,
    PID_RES_Y = 513,
    PID_CUSTOM_FOLDER = 1042,
    PID_LAYER_SELECT = 1044,
    PID_INKAMOUNT_STORE = 1295,
    PID_INKAMOUNT_MODE = 1299,
    PID_DUTY_RAW = 1555,
    PID_DUTY_RATIO = 1591,
    PID_DUTY_COLOR = 1592,
    PID_DUTY_218 = 1593,
    PID_DUTY_219 = 1594,
    PID_WEAVE_PARAMS = 2314,
};

class CPRTInfoSet
{
public:
    CPRTInfoSet() { m_message[0] = '\0'; }

    void SetPRTInfo(CPRTInfo* table) { m_table = table; }
    void SetPrintModeControl(CPrintModeControl* control) { m_control = control; }
    CPRTInfo* GetPRTInfo() const { return m_table; }
    const char* GetMessage() const { return m_message; }

    int InitializeInternalParameter(const std::vector<ST_MODULE_PATH>* paths,
                                    const std::vector<ST_INI_VALUE>* values);
    int SetValue(int id, const void* values, int count, int isPublic);
    int GetValue(int id, void** value, int isPublic);
    int GetValueWriteBack(int id, void* buffer, int* count, int isPublic);
    int GetValueNum(int id, int* count, int isPublic);
    int CheckValue(int id, const void* values, int count);
    int ResetValue(int id, int isPublic);
    // Public id to parameter id (bisection over the map in the index's order).
    int ConvertParamID(int publicId, int* paramId) const;
    // Parameter id to its public id.
    int ConvertToPublicID(int paramId, int* publicId);
    int SetPrintModeInfo(int mode);
    int CheckIntentValue(int intent);
    int SetQmxcPath(const char* folder);
    int SetWLParameters(int outGroups);
    int SetInternalParameters();

    // Trace records of QXRN_SetValue and QXRN_GetValue appended to the API log at `path` when API
    // tracing is on: the entry head, then, when the public id maps, the body with the values shown
    // by the type of the parameter. GetValue shows at most `capacity` returned values of the
    // caller's buffer.
    void DumpAPI_SetValue(CLog* log, const char* path, int publicId, const void* values, int count);
    void DumpAPI_GetValue(CLog* log, const char* path, int publicId, const void* values, int capacity,
                          const int* count);

    // The ink-set parameters whose public reads return only their non-negative entries.
    static bool IsInkSetID(int id)
    {
        return id == 518 || id == 519 || id == PID_INKSET_ALL || id == PID_INKSET_COLOR;
    }
    // The public id of the fixed table of old ids for a parameter id, -1 when none.
    static int FixedPublicId(int paramId);
    const std::vector<std::pair<int, int>>& PublicIdMap() const { return m_publicMap; }

private:
    int InitializeParamIdInfo(const PARAMID_INFO& info);
    int SetPrintModeCustomInfo(int mode);
    int SetPrintModeInfoSub(int mode);
    int CheckDataLimits();
    int Message(int code, const char* format, ...) __attribute__((format(printf, 3, 4)));
    const char* NameOf(int id);
    int ClampFor(int id, int value);
    std::vector<int> ReadInts(int id, int capacity);
    int DutyFromRaw(const int* values, int count);
    int DutyFromRatio(const int* values, int count);
    void UpdateSummary(const std::vector<int>& ratios);
    int ApplyRatio(int ratio, int inkCode);
    int LoadFileInto(int target, int pathId);
    void DumpValues(CLog* log, const char* path, int type, const void* values, int count);
    // Writes the entry head and the public id line of a value trace; the traced element, or null when
    // no body follows.
    const ST_IDTABLE_ELEMENT* TraceHead(CLog* log, const char* path, const char* head, int publicId);

    char m_message[2048];                         // last initialisation or print-mode error
    CPRTInfo* m_table = nullptr;                  // the parameter table
    CPrintModeControl* m_control = nullptr;       // the print-mode control
    std::vector<ST_MODULE_PATH> m_paths;          // ini paths kept for re-initialisation
    std::vector<std::pair<int, int>> m_publicMap; // (public id, parameter id) in index order
    CQXMCFilePathCtrl m_qxmc;                     // custom-media folder
};
