/*
 * Binds a render plug-in bundle at run time and passes calls to the single instance created from
 * it. Init loads the bundle and fills a table of function pointers, one of the Create overloads
 * makes the instance, and the job, page and band calls then go through the table until Delete. A
 * call made without its table entry or instance returns kMissing instead of reaching the plug-in.
 * GetModuleFiles derives the bundle and ini paths from the job's printer code.
 */
#include "render/HTModule.h"

#include "JsonParameter.h"
#include "OSDepended.h"
#include "StdUtil.h"

#include <new>

namespace CI {

// The plug-in's entry points, null until Init resolves them. Each signature has to match the
// bundle's exported function exactly, since the lookup is by name alone and the compiler can't
// check it.
struct HTModule::Table
{
    int (*CreateInstance)(void**, char*, QXRN_SPOOL_FUNC, void*) = nullptr;
    int (*CreateInstance2)(void**, char*, int, void*, void*) = nullptr;
    int (*DeleteInstance)(void*) = nullptr;
    int (*StartJob)(void*) = nullptr;
    int (*EndJob)(void*) = nullptr;
    int (*StartPage)(void*, tagQXRN_BASE_INFO*, int, tagQXRN_IMAGE_INFO*, int,
                     tagQXRN_CONVERT_INFO*) = nullptr;
    int (*EndPage)(void*, int) = nullptr;
    int (*BandOut)(void*, int, tagQXRN_AREA_INFO*, int, tagQXRN_BANDBMP_INFO*) = nullptr;
    int (*StartRepeatMode)(void*) = nullptr;
    int (*DoRepeat)(void*) = nullptr;
    int (*EndRepeatMode)(void*) = nullptr;
    int (*SetValue)(void*, int, void*, int) = nullptr;
    int (*GetValue)(void*, int, void*, int*) = nullptr;
    int (*EnumPmIndex)(void*, int*, int*) = nullptr;
    int (*EnumPmInfoID)(void*, int*, int*) = nullptr;
    int (*GetPmInfoValue)(void*, int, int, void*, int*) = nullptr;
};

// If the allocation fails the table stays null, which Init reports as false and the calls as
// kMissing.
HTModule::HTModule() : table_(new (std::nothrow) Table) {}

HTModule::~HTModule()
{
    // The instance goes first, because the code of DeleteInstance lives in the bundle and can't be
    // called once that is unloaded.
    if (bundle_) {
        if (instance_ && table_ && table_->DeleteInstance)
            table_->DeleteInstance(instance_);
        instance_ = nullptr;
        FinalaizeLibrary(bundle_);
    }
}

namespace {
template <typename F> void Resolve(void* bundle, const char* name, F& slot)
{
    slot = reinterpret_cast<F>(GetFunctionPointerForName(bundle, name));
}
} // namespace

bool HTModule::Init(const std::string& bundlePath)
{
    // A second Init keeps the bundle already loaded, ignores the new path and returns true.
    // Without a table nothing is loaded.
    if (!table_ || bundle_)
        return bundle_ != nullptr && table_ != nullptr;
    bundle_ = GetLibraryHandleforName(bundlePath.c_str());
    if (!bundle_)
        return false;
    Table& t = *table_;
    // A name that resolves to null doesn't fail Init; it shows up later as kMissing from the call
    // that needs it.
    Resolve(bundle_, "QXRN_CreateInstance", t.CreateInstance);
    Resolve(bundle_, "QXRN_CreateInstance2", t.CreateInstance2);
    Resolve(bundle_, "QXRN_DeleteInstance", t.DeleteInstance);
    Resolve(bundle_, "QXRN_StartJob", t.StartJob);
    Resolve(bundle_, "QXRN_EndJob", t.EndJob);
    Resolve(bundle_, "QXRN_StartPage", t.StartPage);
    Resolve(bundle_, "QXRN_EndPage", t.EndPage);
    Resolve(bundle_, "QXRN_BandOut", t.BandOut);
    Resolve(bundle_, "QXRN_StartRepeatMode", t.StartRepeatMode);
    Resolve(bundle_, "QXRN_DoRepeat", t.DoRepeat);
    Resolve(bundle_, "QXRN_EndRepeatMode", t.EndRepeatMode);
    Resolve(bundle_, "QXRN_SetValue", t.SetValue);
    Resolve(bundle_, "QXRN_GetValue", t.GetValue);
    Resolve(bundle_, "QXRN_EnumPmIndex", t.EnumPmIndex);
    Resolve(bundle_, "QXRN_EnumPmInfoID", t.EnumPmInfoID);
    Resolve(bundle_, "QXRN_GetPmInfoValue", t.GetPmInfoValue);
    return true;
}

long HTModule::Create(const std::string& iniPath, QXRN_SPOOL_FUNC callback, void* user)
{
    // One instance at a time: a further Create is refused until Delete has cleared the pointer, so
    // the existing handle is not overwritten.
    if (!table_ || !table_->CreateInstance || instance_)
        return kMissing;
    // The entry point takes a writable char*, so it gets a local copy, which lives only until this
    // function returns.
    std::string ini = iniPath;
    return table_->CreateInstance(&instance_, &ini[0], callback, user);
}

long HTModule::Create(const std::string& iniPath, QXRN_PLANE_FUNC callback, void* user)
{
    if (!table_ || !table_->CreateInstance2 || instance_)
        return kMissing;
    std::string ini = iniPath;
    // The callback travels as an untyped pointer, so its signature is checked only by this
    // overload's parameter type.
    return table_->CreateInstance2(&instance_, &ini[0], 2, reinterpret_cast<void*>(callback), user);
}

long HTModule::Delete()
{
    if (!table_ || !table_->DeleteInstance || !instance_)
        return kMissing;
    const long rc = table_->DeleteInstance(instance_);
    // Cleared whatever rc says, so neither a second Delete nor the destructor passes the same
    // handle again.
    instance_ = nullptr;
    return rc;
}

// Forwards to entry f with the instance first; kMissing without either.
#define LW_FORWARD(f, ...)                                                                                   \
    do {                                                                                                     \
        if (!table_ || !table_->f || !instance_)                                                             \
            return kMissing;                                                                                 \
        return table_->f(instance_, ##__VA_ARGS__);                                                          \
    } while (0)

long HTModule::StartJob()
{
    // The macro returns from the enclosing function itself. With no further arguments, ## drops
    // the comma after instance_.
    LW_FORWARD(StartJob);
}
long HTModule::EndJob()
{
    LW_FORWARD(EndJob);
}
long HTModule::StartPage(const StartPageInfo& p)
{
    // Only the pointers are handed on, so the caller's arrays must stay valid during the call and
    // agree with their counts.
    LW_FORWARD(StartPage, p.base, p.imageCount, p.images, p.convertCount, p.converts);
}
long HTModule::EndPage(bool normal)
{
    LW_FORWARD(EndPage, normal ? 1 : 0);
}
long HTModule::BandOut(const BandOutInfo& b)
{
    LW_FORWARD(BandOut, b.areaCount, b.areas, b.bitmapCount, b.bitmaps);
}
long HTModule::StartRepeatMode()
{
    LW_FORWARD(StartRepeatMode);
}
long HTModule::DoRepeat()
{
    LW_FORWARD(DoRepeat);
}
long HTModule::EndRepeatMode()
{
    LW_FORWARD(EndRepeatMode);
}
long HTModule::SetValue(int id, void* value, int count)
{
    LW_FORWARD(SetValue, id, value, count);
}
long HTModule::GetValue(int id, void* value, int* count)
{
    LW_FORWARD(GetValue, id, value, count);
}
long HTModule::EnumPmIndex(int* modes, int* count)
{
    LW_FORWARD(EnumPmIndex, modes, count);
}
long HTModule::EnumPmInfoID(int* ids, int* count)
{
    LW_FORWARD(EnumPmInfoID, ids, count);
}
long HTModule::GetPmInfoValue(int pm, int id, void* value, int* count)
{
    LW_FORWARD(GetPmInfoValue, pm, id, value, count);
}

#undef LW_FORWARD

// The code becomes a folder name and part of a file name, so slashes and dots are refused: "AB-1"
// passes, "../X" does not. The explicit ranges keep the test independent of the locale.
bool IsPrinterCode(const std::string& code)
{
    if (code.empty())
        return false;
    for (char c : code) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                        c == '_' || c == '-';
        if (!ok)
            return false;
    }
    return true;
}

bool GetModuleFiles(const JsonParameter& job, std::string& bundlePath, std::string& iniPath)
{
    const std::string code = job.printerCode();
    if (!IsPrinterCode(code))
        return false;
    // No separator is put after the module directory, so GetModuleDir has to supply it. Code "K1"
    // gives "K1/QXRN_KGK1.plugin" below that directory. Whether the files exist is not checked
    // here; a missing bundle shows when Init tries to load it.
    const std::string folder = QXMosa::StdUtil::GetModuleDir() + code + "/";
    bundlePath = folder + "QXRN_KG" + code + ".plugin";
    iniPath = folder + "QXRN_MODULE_MACUB.ini";
    return true;
}

} // namespace CI
