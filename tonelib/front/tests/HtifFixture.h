// Test fixture of the tone library: one handle over the sample model, and a band runner that
// collects the output planes of a page.
#pragma once

#include "HtifModel.h"

#include <gtest/gtest.h>

namespace htiftest {

// One handle of the library over the sample model; the library is opened once per test program.
class Htif : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        api = new HtifApi;
        ASSERT_TRUE(api->Open()) << dlerror();
    }
    static void TearDownTestSuite()
    {
        delete api;
        api = nullptr;
    }
    void TearDown() override
    {
        HT_TERM_PARAM_ST term{};
        if (handle) {
            EXPECT_EQ(0, api->Terminate(handle, &term));
        }
    }
    // Ends the handle's context, if any, so that the next Init starts a new one.
    void Close()
    {
        HT_TERM_PARAM_ST term{};
        if (handle)
            api->Terminate(handle, &term);
        handle = nullptr;
    }
    // The sample model in `mode` with an RGBA image of `width` x 4 at 720 dpi.
    void Prepare(int mode, int width = 64, int dataType = 1)
    {
        ASSERT_EQ(0, model.Load(mode));
        params.table = &model.table;
        page.Make(width, 4, dataType, 720, model.Ints(786), 0, [](int, int, uint8_t* px) {
            px[0] = 40;
            px[1] = 120;
            px[2] = 200;
            px[3] = 255;
        });
    }
    int Init(int htMode = HTIF_MODE_HALFTONE)
    {
        HT_INIT_PARAM_ST block = InitBlock(params, page, htMode);
        return api->Initialize(&handle, &block);
    }

    // Runs the page through the handle in bands of the given heights (image lines), each band
    // clipped to `clip`, collecting every output line; 0 or the first failing call's code.
    int RunPage(const std::vector<int>& bands, int yExpand, tagQXRN_RECT clip, Planes* planes,
                bool inkAmounts = false, const std::function<void(HT_DO_PARAM_ST&)>& adjust = nullptr)
    {
        if (int rc = api->StartPage(handle, nullptr))
            return rc;
        if (int rc = api->SetVPosition(handle, 0))
            return rc;
        const int inks = static_cast<int>(page.inks.size());
        const int bufferLines = 4;
        unsigned size = 0;
        const int rc = inkAmounts ? api->GetInkBufferSize(handle, &size, bufferLines, inks)
                                  : api->GetOutputBufferSize(handle, &size, bufferLines, inks);
        if (rc)
            return rc;
        std::vector<uint8_t> buffer(size);
        planes->Reset(inks, page.height * yExpand, static_cast<int>(size / bufferLines / inks));
        int first = 0;
        auto step = [&](HT_DO_PARAM_ST* p) -> int {
            for (;;) {
                HT_DO_OUTPUT_ST out{};
                out.outputData = buffer.data();
                out.bufferHeight = bufferLines;
                const int code = !p           ? api->Remaind(handle, &out)
                                 : inkAmounts ? api->DoConvertColor(handle, p, &out)
                                              : api->DoHalftone(handle, p, &out);
                if (code)
                    return code;
                if (out.outputLineNum == 0)
                    return 0;
                if (!planes->Take(out))
                    return -1;
                if (!p)
                    return 0;
            }
        };
        for (int h : bands) {
            const int top = std::max(clip.top, first),
                      bottom = std::max(top, std::min(clip.bottom, first + h));
            const std::vector<int> hres = model.Ints(1566);
            const int expansion = inkAmounts || hres.empty() ? 1 : hres[0] / page.image.image_res_x;
            HT_DO_PARAM_ST p =
                BandBlock(page, first, h, yExpand, {clip.left, top, clip.right, bottom}, expansion);
            if (adjust)
                adjust(p);
            if (int code = step(&p))
                return code;
            first += h;
        }
        int pending = 0;
        if (int code = api->GetUnprocessedLineNum(handle, &pending))
            return code;
        if (pending > 0)
            if (int code = step(nullptr))
                return code;
        return api->EndPage(handle);
    }

    static HtifApi* api;
    ModelTable model;
    ParamView params;
    Page page;
    void* handle = nullptr;
};
inline HtifApi* Htif::api = nullptr;

} // namespace htiftest
