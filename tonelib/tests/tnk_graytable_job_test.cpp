// Gray tables of a kit variant's LUTs at the engine's job start: a table of more than 64 points is
// refused with its detail when the job uses the table, and left unread when it does not.
#include "EngineJob.h"
#include "KitTone.h"

using namespace tnktest;

namespace {

class GrayTableJob : public MemFixture
{
};

TEST_F(GrayTableJob, GridBeyondSixtyFourPointsIsRefusedWhenUsed)
{
    KitTone kit;
    const struct
    {
        int id, grid;
    } luts[] = {{130, 64}, {131, 65}, {132, 255}};
    for (const auto& l : luts)
        kit.AddResource(R"({"id": )" + std::to_string(l.id) + R"(, "kind": "lut", "ink_set": 1, "dim": 3,
            "grid": 17, "cdbg": [2200, 1800], "mdbg": [2200, 1800], "gama": 220,
            "gray": {"grid": )" +
                        std::to_string(l.grid) + R"(, "unchecked": 1}})");
    // Media M6, M7, M8 for the three tables; each also for document type DOC4 (intent 4).
    for (int i = 0; i < 3; ++i)
        for (const char* doc : {"AUTO", "DOC4"})
            kit.AddRecord(std::string(R"({"DocType": ")") + doc + R"(", "CMM-ID": )" +
                          std::to_string(luts[i].id) + R"(, "media": "M)" + std::to_string(6 + i) +
                          R"(", "Halftone": "DITHER", "H-RES": 720,
                "V-RES": 720, "OUT_BIT": 1, "ink_set": "1", "Micro": "W720", "SMB-ID": 20, "INK-ID": -1,
                "ubec_dither": 43, "ubec_vinfo": 51, "cDbG0": 2200, "cDbG255": 1800, "mDbg0": 2200,
                "mDbg255": 1800, "subType": [0, 1]})");
    const std::string file = kit.Write();
    ASSERT_FALSE(file.empty());
    JobResources res(mgr, 0, nullptr, file);
    ASSERT_TRUE(res.ok);
    const struct
    {
        int media, intent, strength, result, detail;
    } cases[] = {
        {6, 0, 0, 0, 0},  {7, 0, 0, 20207, 6363}, {8, 0, 0, 20207, 6363},
        {7, 0, 10, 0, 0}, {7, 4, 0, 0, 0},        {8, 4, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("media " + std::to_string(c.media) + ", intent " + std::to_string(c.intent) +
                     ", strength " + std::to_string(c.strength));
        EngineJob job(res.cb, kPrintModes[0], c.intent);
        job.ht.media_type = c.media;
        job.option.color_adj.b_strength = c.strength;
        ASSERT_EQ(0, job.Create(TNK_CREATE_HALFTONE, &job.option));
        TNKSetErrorInfo(0);
        EXPECT_EQ(c.result, TNK_StartJob(job.h));
        EXPECT_EQ(c.detail, TNKGetErrorInfo(nullptr));
        TNKSetErrorInfo(0);
    }
}

} // namespace
