// The sample model's resources read for one print mode through the real provider and the read
// controller, for the job-data tests.
#pragma once

#include "ToneModel.h"

#include "htres/HTCallbacks.h"
#include "tnk/TnkHtData.h"
#include "tnk/TnkReadController.h"

#include <memory>

namespace tnktest {

// The engine's defaults for a job's options and its set values.
inline _TNK_OPTION_INFO DefaultOption()
{
    _TNK_OPTION_INFO o;
    TNKSetDefaultOption(&o);
    return o;
}
inline _SET_VALUE_PARAM_INFO DefaultValues(const _TNK_OPTION_INFO& o)
{
    _SET_VALUE_PARAM_INFO v;
    TNKInitSetValueParam(&v, &o);
    return v;
}

struct PrintMode
{
    int number, inkSet, ht, hres, vres, bits;
};
// The sample model's print modes as the render plug-in hands them to the engine.
constexpr PrintMode kPrintModes[] = {
    {0, 1, 3, 720, 720, 1},  {1, 1, 6, 720, 720, 2},  {2, 1, 3, 1440, 720, 2},
    {3, 1, 5, 1440, 720, 1}, {4, 34, 3, 720, 720, 2}, {5, 34, 6, 1440, 720, 2},
};
constexpr int kServedIntents[] = {0, 1, 2, 7, 12};

inline _TNK_HALFTONE_INFO HalftoneOf(const PrintMode& m, int intent, int sub = 0, int media = 1)
{
    return _TNK_HALFTONE_INFO{m.inkSet, media, intent, sub, m.ht, m.hres, m.vres, m.bits, 0, 1, 1};
}

// Provider, read controller and colour manager of one mode and intent; null members on failure.
struct JobResources
{
    explicit JobResources(_MemoryManageInfo* mem, int number = 0, const char* folder = nullptr,
                          const std::string& file = ToneFile())
        : mgr(mem)
    {
        path = file;
        ok = ctrl.Initialize(number, path.c_str(), folder) == 0;
        cb = HTMakeCallbackTable(&ctrl);
    }
    ~JobResources() { Close(); }
    JobResources(const JobResources&) = delete;
    JobResources& operator=(const JobResources&) = delete;

    // 0 or the controller's code.
    int Read(const _TNK_HALFTONE_INFO& h, const _TNK_OPTION_INFO* option = nullptr)
    {
        Close();
        ht = h;
        rc = TNKCreateResReadController(&cb, mgr);
        if (!rc)
            return -1;
        int r = TNKFindPrintMode(rc, &ht, option);
        if (r)
            return r;
        cm = TNKCreateClrMgr(ht.output_type, ht.bit_per_color, TNKGetBlackInkCode(rc), mgr);
        return cm ? TNKReadAllResource(rc, cm) : -1;
    }
    void Close()
    {
        if (rc)
            TNKDeleteResReadController(rc);
        rc = nullptr;
    }

    _MemoryManageInfo* mgr;
    std::string path;
    CHTResourceController ctrl;
    _TNK_CALLBACK_FUNC cb{};
    bool ok = false;
    _TNK_HALFTONE_INFO ht{};
    _ResourceReadInfo* rc = nullptr;
    _ColorManageInfo* cm = nullptr;
};

// The job data of one print mode and intent as the engine builds it for this input type; null when a
// step fails.
inline _PXCL2DataInfo* BuildJobData(JobResources& res, const _TNK_HALFTONE_INFO& ht, int inputType,
                                    const _TNK_OPTION_INFO& o, const _SET_VALUE_PARAM_INFO& v)
{
    _TnkHtRequest req;
    if (!res.ok || res.Read(ht, &o) != 0 || TNKGetHtRequest(inputType, ht.intent_type, &req) != 0)
        return nullptr;
    return TNKCreatePXCL2Data(res.rc, &req, &ht, &o, &v, &res.cb, res.cm, res.mgr, "DUTY_FACTOR_MODE");
}

// A memory manager and the sample model's provider per test.
class JobFixture : public MemFixture
{
protected:
    void SetUp() override
    {
        MemFixture::SetUp();
        res.reset(new JobResources(mgr));
        ASSERT_TRUE(res->ok);
    }
    void TearDown() override
    {
        res.reset();
        MemFixture::TearDown();
    }
    std::unique_ptr<JobResources> res;
};

} // namespace tnktest
