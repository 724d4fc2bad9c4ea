// The device images through the engine interface: a job start with create-mode bits 1 and 2 builds
// them, keeps them in the instance, and answers a refused image with its own result.
#include "EngineJob.h"

#include "tnk/TnkDevice.h"

using namespace tnktest;

namespace {

TEST_F(JobFixture, JobStartBuildsTheDeviceImagesItIsAskedFor)
{
    // Each row gives a create mode with the job's expected start result and error detail, and says
    // which of the two images must exist afterwards. A refused row expects neither image.
    const struct
    {
        int mode, printMode, intent, result, detail;
        bool slut, rh;
    } cases[] = {
        {TNK_CREATE_HALFTONE, 0, 0, 0, 0, false, false},
        {TNK_CREATE_HALFTONE | TNK_CREATE_DEVICE_RES, 0, 0, 0, 0, true, false},
        {TNK_CREATE_HALFTONE | TNK_CREATE_DEVICE_DATA, 0, 0, 0, 0, false, true},
        {TNK_CREATE_DEVICE_RES | TNK_CREATE_DEVICE_DATA, 0, 2, 0, 0, true, true},
        {TNK_CREATE_HALFTONE | TNK_CREATE_DEVICE_RES, 4, 0, 20208, 0, false, false}, // the W ink has no tags
        {TNK_CREATE_HALFTONE | TNK_CREATE_DEVICE_DATA, 0, 7, 20209, 7213, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("create mode " + std::to_string(c.mode) + ", print mode " + std::to_string(c.printMode));
        EngineJob job(res->cb, kPrintModes[c.printMode], c.intent);
        ASSERT_EQ(0, job.Create(c.mode));
        // Clears the detail left by earlier calls, so the value read after the start belongs to
        // TNK_StartJob alone. Create still returns 0 for the refused rows, because the refusal
        // comes only at the start.
        TNKSetErrorInfo(0);
        EXPECT_EQ(c.result, TNK_StartJob(job.h));
        EXPECT_EQ(c.detail, TNKGetErrorInfo(nullptr));
        TNKSetErrorInfo(0);
        const _TnkDeviceImage* slut = TNKGetDeviceResImageForTest(job.h);
        const _TnkRHData* rh = TNKGetDeviceDataImageForTest(job.h);
        EXPECT_EQ(c.slut, slut != nullptr);
        EXPECT_EQ(c.rh, rh != nullptr);
        if (slut) {
            // The length check comes first because the last eight bytes are read below. They must
            // be zero, as the closing header has tag 0 and length 0.
            ASSERT_GE(slut->length, 8u);
            EXPECT_EQ(0x10, slut->data[0]);
            EXPECT_EQ(std::vector<uint8_t>(8, 0),
                      std::vector<uint8_t>(slut->data + slut->length - 8, slut->data + slut->length));
        }
        if (rh) {
            EXPECT_EQ(4, rh->header.ink_num);
            // 600 bytes is the size before any block is added, so a larger size means that at
            // least one block was stored.
            EXPECT_LT(600u, rh->size);
        }
    }
    EXPECT_EQ(nullptr, TNKGetDeviceResImageForTest(nullptr));
    EXPECT_EQ(nullptr, TNKGetDeviceDataImageForTest(nullptr));
}

} // namespace
