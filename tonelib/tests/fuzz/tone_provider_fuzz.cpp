// Fuzz target: any file as tone resource file and as override file; the providers and the engine's
// cache return resources or nothing, and every buffer handed out comes back once.
#include "htres/HTCallbacks.h"
#include "htres/HTResource.h"
#include "tnk/TnkResource.h"

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    // One private folder per run, removed at exit.
    static struct Folder
    {
        std::string path;
        Folder()
        {
            char pattern[] = "/tmp/tone_provider_fuzzXXXXXX";
            if (mkdtemp(pattern))
                path = pattern;
        }
        ~Folder()
        {
            if (path.empty())
                return;
            std::remove((path + "/tone.tdf").c_str());
            std::remove((path + "/qxmc_rsp100000001.tdf").c_str());
            rmdir(path.c_str());
        }
    } folderHolder;
    const std::string& folder = folderHolder.path;
    if (folder.empty())
        return 0;
    const std::string main = folder + "/tone.tdf", over = folder + "/qxmc_rsp100000001.tdf";
    for (const std::string& path : {main, over}) {
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!f)
            return 0;
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    for (int32_t number : {1, 100000001}) {
        CHTResourceController ctrl;
        if (ctrl.Initialize(number, main.c_str(), folder.c_str()) != 0)
            continue;
        _TNK_CALLBACK_FUNC cb = HTMakeCallbackTable(&ctrl);
        _MemoryManageInfo* mem = TNKCreateMemMgr(cb.calloc_func, cb.free_func);
        _ResMgrInfo* res = TNKCreateResMgr(cb.getres_func, cb.freeres_func, cb.user, cb.memcpy_func, mem);
        for (int32_t id : {0, 1, 2, 3, 991, 0})
            TNKGetResource(res, id, 0);
        uint32_t n = 0;
        ctrl.ReleaseResource(ctrl.GetResource(HTRES_DIR_REDUCTION, 0, &n));
        TNKDeleteMemMgr(mem);
    }
    return 0;
}
