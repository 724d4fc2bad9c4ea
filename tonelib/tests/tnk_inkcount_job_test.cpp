// Ink sets whose LUT holds fewer inks than they output (25, 26 and 28) on a kit variant: the job
// start refuses them where the colour-conversion controller is made, before any kernel could read
// past their tables, with and without a user colour table, for three- and four-channel input.
#include "EngineJob.h"
#include "InkCountVariant.h"

#include "tnk/TnkColorCvt.h"

using namespace tnktest;
using namespace tnktest::inkcounts;

namespace {

class InkCountJob : public KitJobFixture
{
protected:
    std::string Write(KitTone& tone) override { return WriteVariant(tone); }
    void TearDown() override
    {
        TNKSetErrorInfo(0);
        KitJobFixture::TearDown();
    }
};

TEST_F(InkCountJob, JobStartRefusesInkSetsWhoseLutAndOutputCountsDiffer)
{
    for (const InkSet& s : InkSets())
        for (const int input : {3, 4})
            for (const bool user : {false, true}) {
                SCOPED_TRACE("ink set " + std::to_string(s.number) + ", input " + std::to_string(input) +
                             (user ? ", user colours" : ""));
                EngineJob job(res->cb, PrintMode{0, s.number, 3, 720, 720, 1}, kIntent, 16, input);
                job.ht.media_type = s.media;
                // Two user colours of the LUT's ink count.
                const int lutInks = s.number == 26 ? 4 : 5;
                std::vector<uint8_t> colours = {static_cast<uint8_t>(lutInks), 0, 2, 0};
                colours.resize(colours.size() + 2 * static_cast<size_t>(lutInks), 200);
                if (user) {
                    job.option.user_spec_color = colours.data();
                    job.option.user_spec_color_size = static_cast<uint32_t>(colours.size());
                }
                ASSERT_EQ(0, job.Create());
                TNKSetErrorInfo(0);
                EXPECT_EQ(20206, TNK_StartJob(job.h));
                EXPECT_EQ(TNK_CVT_ERR_INK_COUNTS, TNKGetErrorInfo(nullptr));
            }
    // The variant's other modes, whose counts agree, start.
    EngineJob plain(res->cb, kPrintModes[0], 0, 16);
    EXPECT_EQ(0, plain.Start()) << TNKGetErrorInfo(nullptr);
}

} // namespace
