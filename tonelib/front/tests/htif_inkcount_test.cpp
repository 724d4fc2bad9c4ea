// Ink sets whose LUT holds fewer inks than they output (25, 26 and 28) through the built tone library
// on a kit variant: the set-up fails with the engine's job-start code for the colour-conversion
// controller, whose detail its message names, and frees the context, for RGB and CMYK images.
#include "HtifFixture.h"
#include "InkCountVariant.h"
#include "TestFiles.h"

#include "CLog.h"

using namespace htiftest;
using namespace tnktest::inkcounts;

namespace {

TEST_F(Htif, InkSetsWhoseLutAndOutputCountsDifferFailTheSetUp)
{
    tnktest::KitTone kit;
    const std::string file = WriteVariant(kit);
    ASSERT_FALSE(file.empty());
    // A copy of the library of its own, so that its process-wide error detail starts clear.
    lwtest::TempDir dir;
    ASSERT_TRUE(lwtest::CopyTree(kLibrary, dir.File("libQXRN_DU17V.so")));
    HtifApi own;
    ASSERT_TRUE(own.Open(dir.File("libQXRN_DU17V.so"))) << dlerror();
    std::string folder = dir.Path();
    CLog log;
    ASSERT_EQ(1, log.SetDataPath(&folder[0]));

    ASSERT_EQ(0, model.Load(0));
    params.table = &model.table;
    params.OverrideBytes(264, std::vector<uint8_t>(file.c_str(), file.c_str() + file.size() + 1));
    for (const InkSet& s : InkSets())
        for (const int dataType : {1, 2}) {
            SCOPED_TRACE("ink set " + std::to_string(s.number) + ", data type " + std::to_string(dataType));
            std::vector<int> inks;
            for (size_t i = 0; i < s.output.size(); ++i)
                inks.push_back(200 + static_cast<int>(i));
            params.Override(1569, {s.number});
            params.Override(1559, {s.media});
            for (int id : {786, 1596, 518})
                params.Override(id, inks);
            page.codes = dataType == 1 ? std::vector<int>{0, 1, 2, 3} : model.Ints(516);
            page.Make(12, 2, dataType, 720, inks, kIntent, [](int x, int, uint8_t* px) {
                px[0] = px[1] = px[2] = 255; // white: the line that read past a short table
                px[3] = static_cast<uint8_t>(x * 20);
            });
            HT_INIT_PARAM_ST block = InitBlock(params, page, HTIF_MODE_HALFTONE, &log);
            void* h = nullptr;
            log.ClearErrMessage();
            EXPECT_EQ(0x7f100000 | 20206, own.Initialize(&h, &block));
            EXPECT_EQ(nullptr, h);
            EXPECT_STREQ("HT: Halftone Module StartJob Error(20206:9004)\n", log.GetErrMessagePointer());
        }
}

} // namespace
