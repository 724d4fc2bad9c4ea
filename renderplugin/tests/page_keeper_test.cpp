// Page-description checks and copies against the sample model, and the pre-halftoned bit copier.
#include "BrambleStructCTRL.h"
#include "HalftoneDirect.h"
#include "SampleModelSet.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// A valid page: one RGB image, one conversion to all inks, one layer.
struct PageDesc
{
    int rgb = 50;
    int all = 100;
    std::vector<int> inkDirect = {100, 218};
    tagQXRN_IMAGE_INFO images[2]{};
    tagQXRN_CUSTOM_PARAM custom[1]{};
    int customValue = 50;
    tagQXRN_CONVERT_INFO convs[3]{};
    int convIndex[3] = {0, 1, 2};
    int groupInks = 100;
    tagQXRN_OUT_GROUP_INFO group{};
    int cccValues[1] = {3};
    int cccConvs[1] = {0};
    tagQXRN_COLOR_CONVERT_CH_INFO ccc{};
    tagQXRN_BASE_INFO base{};
    int imageNum = 1, convNum = 1;
    // The info records point at fields of this same object (rgb, all, inkDirect, convIndex), so
    // build a PageDesc in place and edit it there: a copy would still point into the object it was
    // copied from. For the same reason a test changes a code by writing the field, as p.rgb = 60
    // does.
    PageDesc()
    {
        images[0] = {720, 720, 100, 50, 1, 1, &rgb, 4};
        images[1] = {720, 720, 100, 50, 3, 2, inkDirect.data(), 6};
        convs[0] = {0, 1, &all, 12, 0, nullptr};
        convs[1] = convs[0];
        convs[2] = convs[0];
        group = {1, &groupInks, 1, convIndex};
        base = {0, 100, 50, 0, nullptr, 0, nullptr};
    }
};

class PageKeeper : public SampleModelSet
{
protected:
    // The mode is chosen before the keeper gets the table. Mode 4 prints five inks, 200 to 203 and
    // 218, and the expanded lists and the five-value duty below rest on that.
    void SetUp() override
    {
        LoadSample({});
        Mode(4);
        keeper.SetPrtInfoSet(&set);
        keeper.SetPrintModeControl(&control);
    }
    void Mode(int mode) { ASSERT_EQ(set.SetValue(258, &mode, 1, 1), 0); }
    int Copy(PageDesc& p)
    {
        return keeper.CopyAPIStParams(&p.base, p.imageNum, p.images, p.convNum, p.convs);
    }
    CBrambleStructCTRL keeper;
};

TEST_F(PageKeeper, GroupCodesExpand)
{
    PageDesc p;
    p.imageNum = 2;
    // Code 100 alone already gives 200 to 203 and 218, so 101 adds nothing to a conversion's ink
    // list, where repeats are dropped.
    int codes[2] = {100, 101};
    p.convs[0].p_out_ink_code = codes;
    p.convs[0].out_ink_num = 2;
    p.convNum = 3;
    ASSERT_EQ(Copy(p), 0) << keeper.GetMessage();
    const tagQXRN_IMAGE_INFO* im = keeper.GetImageInfo();
    EXPECT_EQ(std::vector<int>(im[0].p_data_ch_code, im[0].p_data_ch_code + im[0].data_ch_num),
              (std::vector<int>{0, 1, 2, 3}));
    // The all-ink set, then 218 again: a channel list keeps repeats.
    EXPECT_EQ(std::vector<int>(im[1].p_data_ch_code, im[1].p_data_ch_code + im[1].data_ch_num),
              (std::vector<int>{200, 201, 202, 203, 218, 218}));
    // 100 and 101: the all-ink set once.
    const tagQXRN_CONVERT_INFO& c = keeper.GetConvInfo()[0];
    EXPECT_EQ(std::vector<int>(c.p_out_ink_code, c.p_out_ink_code + c.out_ink_num),
              (std::vector<int>{200, 201, 202, 203, 218}));
    // No out groups: one layer with all inks fed by every conversion.
    ASSERT_EQ(keeper.GetGroupNum(), 1);
    // convNum is 3 here, and convs[1] and convs[2] still name code 100. The layer holds the union
    // of their inks, so 5 and not 15.
    EXPECT_EQ(keeper.GetGroup(0).convNum, 3);
    EXPECT_EQ(keeper.GetGroup(0).convIndex[2], 2);
    EXPECT_EQ(keeper.GetGroup(0).inkNum, 5);
}

TEST_F(PageKeeper, CustomWhiteDutyBecomesTheDutyArray)
{
    PageDesc p;
    // Custom id 626 carries one percentage for the white ink. It comes back as id 619 with one
    // value per ink of the mode, where 1024 is 100 %: 50 * 1024 / 100 = 512 in the fifth place,
    // for 218, and 1024 for the four others.
    p.custom[0] = {626, 1, &p.customValue};
    p.convs[0].custom_param_num = 1;
    p.convs[0].p_custom_param = p.custom;
    ASSERT_EQ(Copy(p), 0) << keeper.GetMessage();
    const tagQXRN_CUSTOM_PARAM& c = keeper.GetConvInfo()[0].p_custom_param[0];
    EXPECT_EQ(c.id, 619);
    EXPECT_EQ(std::vector<int>(c.the_value, c.the_value + c.num),
              (std::vector<int>{1024, 1024, 1024, 1024, 512}));
}

TEST_F(PageKeeper, RefusedPagesNameTheirFault)
{
    // Each case makes one edit to a fresh valid page, so the word and the text can come from that
    // edit alone.
    struct Case
    {
        const char* name;
        std::function<void(PageDesc&)> edit;
        int code;
        const char* text;
    } cases[] = {
        {"no images", [](PageDesc& p) { p.imageNum = 0; }, 0x03000000, "image_info_num(0) >= 1\n"},
        {"zero width", [](PageDesc& p) { p.images[0].image_size_x = 0; }, 0x03000000,
         "IMAGE_INFO[0] image_size_x (0) <= 0\n"},
        {"300 dpi", [](PageDesc& p) { p.images[0].image_res_x = p.images[0].image_res_y = 300; }, 0x03000000,
         "Resolution of IMAGE_INFO[0] (300x300) is not supported\n"},
        {"unknown type", [](PageDesc& p) { p.images[0].data_type = 9; }, 0x04000000,
         "IMAGE_INFO[0] data_type (Not found support value)\n"},
        {"channel code", [](PageDesc& p) { p.rgb = 60; }, 0x04000000,
         "IMAGE_INFO[0] p_data_ch_code (Not found support value)\n"},
        {"intent", [](PageDesc& p) { p.convs[0].color_reproduction = 5; }, 0x03000000,
         "CONV_INFO[0] color_reproduction (5) is not supported by current PMI.\n"},
        {"conv image", [](PageDesc& p) { p.convs[0].image_index = 1; }, 0x03000000,
         "CONV_INFO image_index (1) => image_info_num(1)\n"},
        {"two groups",
         [](PageDesc& p) {
             // Only one record stands behind the count of 2, so the count has to be refused before
             // the records are walked.
             p.base.out_group_info_num = 2;
             p.base.p_out_group_info = &p.group;
         },
         0x03000000, "OUTGROUP num(2) != head split num(1)\n"},
        {"selector image",
         [](PageDesc& p) {
             p.base.color_conv_ch_info_num = 1;
             p.base.p_color_conv_ch_info = &p.ccc;
         },
         0x03000000, "CCC[0] image_index (0) is not include ccc data. ccc file index is (-1)\n"},
        {"null codes", [](PageDesc& p) { p.convs[0].p_out_ink_code = nullptr; }, 0x04000000,
         "CONV_INFO[0] out_ink_code == NULL\n"},
        {"paper", [](PageDesc& p) { p.base.paper_size_x = 0; }, 0x03000000,
         "BASE_INFO paper_size_x(0) < 1\n"},
    };
    for (const Case& c : cases) {
        PageDesc p;
        c.edit(p);
        EXPECT_EQ(Copy(p), c.code) << c.name;
        // The keeper is shared by the cases, and the exact match shows that a new refusal replaces
        // the earlier text instead of adding to it.
        EXPECT_STREQ(keeper.GetMessage(), c.text) << c.name;
    }
}

TEST_F(PageKeeper, SelectorValueAbove255)
{
    int limit = 2;
    ASSERT_EQ(set.SetValue(281, &limit, 1, 0), 0);
    PageDesc p;
    int sel = 17;
    p.images[1] = {720, 720, 100, 50, 4, 1, &sel, 1};
    p.imageNum = 2;
    p.ccc = {1, 1, p.cccConvs, p.cccValues};
    // p.ccc already points at cccValues, so this write reaches it. 256 is the first value past the
    // limit of 255.
    p.cccValues[0] = 256;
    p.base.color_conv_ch_info_num = 1;
    p.base.p_color_conv_ch_info = &p.ccc;
    EXPECT_EQ(Copy(p), 0x03000000);
    EXPECT_STREQ(keeper.GetMessage(), "CCC[0] p_color_conv_ch_value > 255\n");
}

TEST_F(PageKeeper, MoreImagesThanTheKeptRecordsAreRefused)
{
    // Parameter 278, the image maximum, is raised to 300 so that it cannot be what stops the page:
    // 201 images stay under it, and the refusal comes from the keeper's own room for records.
    int many = 300;
    ASSERT_EQ(set.SetValue(278, &many, 1, 0), 0);
    PageDesc p;
    std::vector<tagQXRN_IMAGE_INFO> images(201, p.images[0]);
    EXPECT_EQ(keeper.CopyAPIStParams(&p.base, 201, images.data(), 1, p.convs), 0x0A000000);
}

// Pre-halftoned bit placement.
TEST(HalftoneDirect, TwoBitShiftedClip)
{
    CHalftoneDirectLFP d;
    char err[2048];
    d.Initialize(2, err, sizeof err);
    HORIZONTAL_CLIP_INFO info;
    ASSERT_EQ(d.GetHorizontalClipInformation(3, 5, &info), 0);
    // At 2 bits a byte holds four pixels. Pixels 3 to 7 are the last pixel of byte 0, mask 0x03,
    // and the whole of byte 1, hence one middle byte and no right part.
    EXPECT_EQ(info.firstByte, 0);
    EXPECT_EQ(info.leftMask, 0x03);
    EXPECT_EQ(info.middleCount, 1);
    EXPECT_EQ(info.rightPartial, 0);
    const unsigned char src[3] = {0xC5, 0x9A, 0x00};
    unsigned char dst[3] = {};
    ASSERT_EQ(d.ShiftCopyHalftoneDataOneLine(src, 3, dst, info), 0);
    EXPECT_EQ(dst[0], 0x03 & (0xC5 >> 6)); // pixel 3 is source pixel 0
    // Three pixels of shift are 6 bits: 0x9A >> 6 is 0x02 and (0xC5 << 2) & 0xFF is 0x14, so the
    // byte is 0x16, the low bits of one source byte joined to the top bits of the next.
    EXPECT_EQ(dst[1], ((0x9A >> 6) | (0xC5 << 2)) & 0xFF);
}

TEST(HalftoneDirect, OnePixelInsideOneByte)
{
    CHalftoneDirectLFP d;
    d.Initialize(1, nullptr, 0);
    HORIZONTAL_CLIP_INFO info;
    ASSERT_EQ(d.GetHorizontalClipInformation(2, 1, &info), 0);
    // A middle count of -1 marks a clip that starts and ends in the same byte, so leftMask alone
    // limits the write. Pixel 2 at 1 bit is 0x80 >> 2 = 0x20.
    EXPECT_EQ(info.middleCount, -1);
    EXPECT_EQ(info.leftMask, 0x20);
    const unsigned char src[1] = {0xFF};
    unsigned char dst[1] = {0x00};
    d.ShiftCopyHalftoneDataOneLine(src, 0, dst, info);
    EXPECT_EQ(dst[0], 0x20);
}

TEST(HalftoneDirect, WholeBytesAndMissingInks)
{
    CHalftoneDirectLFP d;
    d.Initialize(1, nullptr, 0);
    const unsigned char plane[2] = {0xA5, 0x3C};
    const unsigned char* planes[1] = {plane};
    // Two ink lines of 3 bytes each. Ink 201 is second in outCodes, so its line starts at byte 3,
    // and a clip left of 8 skips one more byte: the plane's two bytes land at 4 and 5.
    unsigned char out[6] = {};
    const int in[1] = {201};
    const int outCodes[2] = {200, 201};
    // A band whose left is a multiple of 8 pixels: whole bytes, no shift.
    tagQXRN_RECT clip = {8, 0, 24, 1};
    ASSERT_EQ(d.AssignHalftoneDirectData(planes, out, in, 1, 8, 0, 16, 1, 2, 3, 3, 1, clip, outCodes, 2), 0);
    // The ink without an input plane keeps what the buffer holds (zero).
    EXPECT_EQ(std::vector<int>(out, out + 6), (std::vector<int>{0, 0, 0, 0, 0xA5, 0x3C}));
    EXPECT_EQ(d.AssignHalftoneDirectData(nullptr, out, in, 1, 0, 0, 16, 1, 2, 3, 3, 1, clip, outCodes, 2),
              0x0A000000);
    // A clip left of the band would read before the band's lines.
    tagQXRN_RECT left = {0, 0, 16, 1};
    EXPECT_EQ(d.AssignHalftoneDirectData(planes, out, in, 1, 8, 0, 16, 1, 2, 3, 3, 1, left, outCodes, 2),
              0x0A000000);
}

} // namespace
