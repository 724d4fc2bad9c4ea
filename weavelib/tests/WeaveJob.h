// A weave job as the render plug-in drives it: a parameter table, a page description, a weave resource
// file and an output recorder around one handle.
#pragma once

#include "Api.h"
#include "WeaveTestKit.h"

#include "TestFiles.h"

namespace wltest {

// With the defaults a job has two one-bit planes, one per ink, of six lines with (32 + 7) / 8 = 4
// bytes each, the shape that WorkedPlanes in band_test.cpp fills.
struct JobSetup
{
    int resX = 720, resY = 720;
    int imageRes = 720;
    int widthDots = 32;  // image_size_x
    int heightLines = 6; // image_size_y
    int bits = 1;
    int layers = 1;
    int lines = 4; // L
    std::int8_t rle = 2;
    std::uint8_t form = 0;
    // The round-trip test takes colours[ink] as the printer colour, so ink 0 prints as 5 and ink 1
    // as 3.
    std::vector<signed char> inks{0, 1};
    Bytes codes{0, 1, 2, 3, 0x80, 0x81};
    Bytes colours{5, 3, 1, 4, 6, 7};
};

class WeaveJob
{
public:
    explicit WeaveJob(const JobSetup& s = JobSetup()) : setup(s)
    {
        path = dir.File("weave.tdf");
        resources[768] = BandTable(s.lines, s.rle, s.codes, s.colours);
        Configure();
    }
    ~WeaveJob()
    {
        // Runs before the members are destroyed, so params and out still exist if the library
        // calls back. After a failed initialisation handle is null and there is nothing to end.
        if (handle)
            wl::ApiTerminate(handle, 0);
    }

    // Parameters and page description from the setup.
    void Configure()
    {
        params.Text(0x10A, path);
        params.Int(0x200, 720);
        params.Int(0x203, 0);
        params.Int(0x302, setup.resX);
        params.Int(0x303, setup.resY);
        params.Int(0x306, 0);
        params.Int(0x317, setup.layers);
        params.Byte(0x32E, setup.form);
        params.Int(0x620, setup.bits);
        params.Byte(0x901, 7);
        // These two-element targets start at -1 so that a write by the library shows:
        // SharedObjectDropsIn reads 4 back from 0x91B.
        for (int id : {0x914, 0x915, 0x917, 0x919, 0x91A, 0x91B, 0x91C, 0x91D, 0x91E, 0x91F, 0x920, 0x923})
            params.Ints(id, {-1, -1});
        params.Ints(0x90F, {-1}, 1);
        params.Ints(0x910, {-1}, 1);
        image = {setup.imageRes, setup.imageRes, setup.widthDots, setup.heightLines, 8, 0, nullptr, -1};
        base = {0, 1000, 2000, setup.layers, nullptr, 0, nullptr};
        // init keeps addresses of this job's own members, so a copied job would still point into
        // the original.
        init.m_getValueParam = &params;
        init.m_getValueFunc = FakeParams::Get;
        init.leftMargin = 0;
        init.inkNum = static_cast<int>(setup.inks.size());
        // Has to come before data() is taken below, since assign may move the storage.
        hrCodes.assign(setup.inks.size(), 200);
        init.hr_inkCode = hrCodes.data();
        init.ht_inkCode = setup.inks.data();
        init.rasterOut = Recorder::Out;
        init.rasterOutParam = &out;
        init.ht_base_info = &base;
        init.ht_image_info = &image;
        init.ht_image_info_num = 1;
        init.errStr = errText;
        init.errStrSize = sizeof errText;
        init.log = log;
    }
    bool WriteFile() { return WriteWeaveResourceFile(path, resources); }
    int Initialize()
    {
        // Only the first call writes the file. A test that has called WriteFile itself sets
        // written to skip this.
        if (!written) {
            written = true;
            if (!WriteFile())
                return -1;
        }
        return wl::ApiInitialize(&handle, &init);
    }
    int Planes() const { return static_cast<int>(setup.inks.size()) * setup.layers; }
    int HSize() const { return (setup.bits * setup.widthDots + 7) / 8; }
    // Lines [first, first + n) of planes laid out as the render plug-in does: plane after plane
    // (inkOffset apart), lines size / inkNum apart.
    int Band(const std::vector<std::vector<Bytes>>& planes, int first, int n)
    {
        const int h = HSize();
        const int p = Planes();
        Bytes data(static_cast<std::size_t>(n) * p * h);
        for (int j = 0; j < p; ++j)
            for (int t = 0; t < n; ++t)
                std::memcpy(&data[static_cast<std::size_t>((j * n + t) * h)], planes[j][first + t].data(), h);
        WL_DO_PARAM_ST band{p, n * h, data.data(), p * h, n, first, 0};
        return wl::ApiDoWarpLace(handle, &band);
    }
    int EndPage()
    {
        // Null data together with a final 1 ends the page, which also pushes out lines still held
        // for an unfinished band.
        WL_DO_PARAM_ST end{0, 0, nullptr, 0, 1, 0, 1};
        return wl::ApiDoWarpLace(handle, &end);
    }

    // Changes made after construction take effect only through another Configure(), and the table
    // in resources is not rebuilt even then.
    JobSetup setup;
    lwtest::TempDir dir;
    std::string path;
    std::map<int, Bytes> resources;
    bool written = false;
    FakeParams params;
    tagQXRN_IMAGE_INFO image{};
    tagQXRN_BASE_INFO base{};
    std::vector<int> hrCodes;
    WL_INIT_PARAM_ST init{};
    char errText[2048] = {};
    CLog* log = nullptr;
    Recorder out;
    void* handle = nullptr;
};

} // namespace wltest
