// The tone library's interface through the built shared object: block layout, exported names, null
// handles and the set-up's refusals, with the sample model's parameters.
#include "ElfExports.h"
#include "HtifFixture.h"
#include "TestFiles.h"

#include <cstddef>
#include <dirent.h>
#include <fstream>
#include <sstream>

using namespace htiftest;

namespace {

// The blocks as the render plug-in lays them out (LP64).
TEST(HtifLayout, BlocksMatchTheInterface)
{
    // The expected offsets below count eight bytes for a pointer, so a build with another pointer
    // size stops here instead of failing row by row.
    static_assert(sizeof(void*) == 8, "LP64 layout");
    struct Field
    {
        // Both numbers are plain sizes in bytes, which lets one table hold member offsets and
        // whole-block sizes alike.
        size_t actual, expected;
        const char* name;
    };
    // The sizeof rows catch what offsets cannot: a member added after the last listed one, or
    // changed tail padding. In HT_INIT_PARAM_ST, ht_mode starts at 112 and the block ends at 120.
    // The gaps matter too: inputData has 160 bytes before inputChNum, room for 20 eight-byte
    // pointers. Some labels differ from the member they stand for, so go by the offsetof
    // expression.
    const Field fields[] = {
        {offsetof(HT_INIT_PARAM_ST, m_getValueParam), 0, "m_getValueParam"},
        {offsetof(HT_INIT_PARAM_ST, m_getValueFunc), 8, "m_getValueFunc"},
        {offsetof(HT_INIT_PARAM_ST, reserved0), 16, "reserved0"},
        {offsetof(HT_INIT_PARAM_ST, reserved1), 20, "reserved1"},
        {offsetof(HT_INIT_PARAM_ST, reserved2), 36, "reserved2"},
        {offsetof(HT_INIT_PARAM_ST, ht_image_info_num), 40, "image_info_num"},
        {offsetof(HT_INIT_PARAM_ST, ht_conv_info_num), 44, "conv_info_num"},
        {offsetof(HT_INIT_PARAM_ST, ht_base_info), 48, "p_base_info"},
        {offsetof(HT_INIT_PARAM_ST, ht_image_info), 56, "p_image_info"},
        {offsetof(HT_INIT_PARAM_ST, ht_conv_info), 64, "p_conv_info"},
        {offsetof(HT_INIT_PARAM_ST, ht_conv_index), 72, "ht_conv_index"},
        {offsetof(HT_INIT_PARAM_ST, ht_ccc_info_num), 76, "color_conv_ch_info_num"},
        {offsetof(HT_INIT_PARAM_ST, ht_ccc_info), 80, "p_color_conv_ch_info"},
        {offsetof(HT_INIT_PARAM_ST, ht_input_img_is_white), 88, "ht_input_img_is_white"},
        {offsetof(HT_INIT_PARAM_ST, cmm_subtype_proper), 92, "cmm_subtype_proper"},
        {offsetof(HT_INIT_PARAM_ST, ht_err_str), 96, "err_buf"},
        {offsetof(HT_INIT_PARAM_ST, ht_log), 104, "p_log"},
        {offsetof(HT_INIT_PARAM_ST, ht_mode), 112, "ht_mode"},
        {sizeof(HT_INIT_PARAM_ST), 120, "sizeof HT_INIT_PARAM_ST"},
        {offsetof(HT_DO_PARAM_ST, inputData), 0, "inputData"},
        {offsetof(HT_DO_PARAM_ST, inputChNum), 160, "inputChNum"},
        {offsetof(HT_DO_PARAM_ST, bpl), 164, "bpl"},
        {offsetof(HT_DO_PARAM_ST, h_data_size), 168, "h_data_size"},
        {offsetof(HT_DO_PARAM_ST, width), 172, "width"},
        {offsetof(HT_DO_PARAM_ST, height), 176, "height"},
        {offsetof(HT_DO_PARAM_ST, xOffset), 180, "xOffset"},
        {offsetof(HT_DO_PARAM_ST, yOffset), 184, "yOffset"},
        {offsetof(HT_DO_PARAM_ST, yExpand), 188, "yExpand"},
        {offsetof(HT_DO_PARAM_ST, clipRect), 192, "clipRect"},
        {offsetof(HT_DO_PARAM_ST, cccNum), 208, "ccc_num"},
        {offsetof(HT_DO_PARAM_ST, ccc_yOffset), 212, "ccc_yOffset"},
        {offsetof(HT_DO_PARAM_ST, cccBandBmp), 216, "ccc_input"},
        {sizeof(HT_DO_PARAM_ST), 224, "sizeof HT_DO_PARAM_ST"},
        {offsetof(HT_DO_OUTPUT_ST, outputData), 0, "outputData"},
        {offsetof(HT_DO_OUTPUT_ST, bufferHeight), 8, "bufferHeight"},
        {offsetof(HT_DO_OUTPUT_ST, outputLineNum), 12, "outputLineNum"},
        {offsetof(HT_DO_OUTPUT_ST, outputHeadNum), 16, "outputHeadNum"},
        {offsetof(HT_DO_OUTPUT_ST, outputLineSize), 20, "outputLineSize"},
        {offsetof(HT_DO_OUTPUT_ST, vPos), 24, "vPos"},
        {offsetof(HT_DO_OUTPUT_ST, inkNum), 28, "inkNum"},
        {offsetof(HT_DO_OUTPUT_ST, inkCode), 32, "inkCode"},
        {offsetof(HT_DO_OUTPUT_ST, inkOffset), 112, "inkOffset"},
        {sizeof(HT_DO_OUTPUT_ST), 120, "sizeof HT_DO_OUTPUT_ST"},
        {offsetof(tagQXRN_BANDBMP_INFO_2, pp_bits), 0, "ccc_input plane"},
        {offsetof(tagQXRN_BANDBMP_INFO_2, bytes_for_next_line), 8, "ccc_input bytes per line"},
    };
    // The check is an EXPECT, so one inserted member shows up as the whole run of displaced fields
    // with their names, not just the first.
    for (const Field& f : fields)
        EXPECT_EQ(f.actual, f.expected) << f.name;
}

// The library's dynamic symbol table holds the eighteen HTIF_ functions and nothing else.
TEST_F(Htif, ExportsOnlyTheInterface)
{
    // The names are read from the library file itself, so the test sees what the linker exported
    // and not what a header declares.
    std::vector<std::string> names;
    std::string why;
    ASSERT_TRUE(lwtest::ReadElfFunctionNames(kLibrary, &names, &why)) << why;
    // The vectors are compared element by element, so order counts. The list is alphabetical, and
    // a new export has to be entered at its sorted place.
    const std::vector<std::string> expected = {"HTIF_DoConvertColor",
                                               "HTIF_DoHalftone",
                                               "HTIF_EndPage",
                                               "HTIF_GetDoubleGamma",
                                               "HTIF_GetInkBufferSize",
                                               "HTIF_GetInkOrder",
                                               "HTIF_GetMsshtInfo",
                                               "HTIF_GetOutBufSizeInHtBuf",
                                               "HTIF_GetOutputBufferSize",
                                               "HTIF_GetProcessLine",
                                               "HTIF_GetUnprocessedLineNum",
                                               "HTIF_GetVPosition",
                                               "HTIF_Initialize",
                                               "HTIF_ReInitCheck",
                                               "HTIF_Remaind",
                                               "HTIF_SetVPosition",
                                               "HTIF_StartPage",
                                               "HTIF_Terminate"};
    // Guards the list above against an edit that drops or adds a name by mistake, before it is
    // compared with the library.
    ASSERT_EQ(18u, expected.size());
    EXPECT_EQ(expected, names);
}

// The calls get usable arguments wherever the handle is the point, so a refusal can be put down to
// the null handle. Terminate is the exception to the refusals: ending a context that does not
// exist succeeds.
TEST_F(Htif, NullHandleIsRefused)
{
    unsigned u = 0;
    int i = 0, j = 0;
    signed char* order = nullptr;
    HT_DO_PARAM_ST p{};
    HT_DO_OUTPUT_ST o{};
    HT_INIT_PARAM_ST b{};
    HT_TERM_PARAM_ST term{};
    // The calls run in the order written, since a braced initialiser is evaluated left to right.
    // The number in a failure message is therefore the position in this list, counted from 0, and
    // not a place in the symbol table.
    const int results[] = {
        api->StartPage(nullptr, nullptr),
        api->GetInkBufferSize(nullptr, &u, 2, 4),
        api->GetOutputBufferSize(nullptr, &u, 2, 4),
        api->GetVPosition(nullptr, &i),
        api->SetVPosition(nullptr, 0),
        api->GetUnprocessedLineNum(nullptr, &i),
        api->DoConvertColor(nullptr, &p, &o),
        api->DoHalftone(nullptr, &p, &o),
        api->Remaind(nullptr, &o),
        api->EndPage(nullptr),
        api->ReInitCheck(nullptr, &b, &i),
        api->GetDoubleGamma(nullptr, 4, &i, &j),
        api->GetOutBufSizeInHtBuf(nullptr, &i, &j),
        api->GetProcessLine(nullptr, &i),
        api->GetInkOrder(nullptr, &i, &order),
        api->GetMsshtInfo(nullptr, &i, &j),
    };
    for (size_t k = 0; k < sizeof results / sizeof results[0]; ++k)
        EXPECT_EQ(kParam, results[k]) << "export " << k;
    // Zero here means a caller can terminate without first checking whether its set-up ever
    // produced a handle.
    EXPECT_EQ(0, api->Terminate(nullptr, &term));
    // Initialize needs both pointers: the variable that receives the handle, and the block. With
    // the block missing, the handle variable must still be null afterwards.
    EXPECT_EQ(kParam, api->Initialize(nullptr, &b));
    void* h = nullptr;
    EXPECT_EQ(kParam, api->Initialize(&h, nullptr));
    EXPECT_EQ(nullptr, h);
}

// The ink order names every engine ink by its own colour code (C 1, M 2, Y 3, K 0, W 16): the
// plug-in hands these codes to the weave library, so black must not take another ink's code.
TEST_F(Htif, InkOrderGivesEachInkItsColourCode)
{
    // The codes stand in the order the inks are output, so black comes fourth although its code is
    // 0, and white follows it as a fifth entry in modes 4 and 5.
    const std::vector<signed char> cmyk = {1, 2, 3, 0}, cmykw = {1, 2, 3, 0, 16};
    const struct
    {
        int mode;
        std::vector<signed char> order;
    } cases[] = {{0, cmyk}, {1, cmyk}, {2, cmyk}, {3, cmyk}, {4, cmykw}, {5, cmykw}};
    for (const auto& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        // The previous mode's context is closed first, so each mode is answered by a context set
        // up from nothing and not by a re-initialised one.
        Close();
        Prepare(c.mode);
        ASSERT_EQ(0, Init());
        int inks = 0;
        signed char* order = nullptr;
        ASSERT_EQ(0, api->GetInkOrder(handle, &inks, &order));
        ASSERT_NE(nullptr, order);
        // The vector is built from the reported count, so a wrong number of inks fails here just
        // as a wrong code does. A count of 4 in mode 4 would lose the trailing 16.
        EXPECT_EQ(c.order, std::vector<signed char>(order, order + inks));
    }
}

TEST_F(Htif, InitializeAnswersTheQueries)
{
    Prepare(0);
    ASSERT_EQ(0, Init());
    ASSERT_NE(nullptr, handle);
    // The start values differ from the expected answers, so a query that returns 0 without writing
    // its result is noticed: mssht starts at -1 because 0 is a valid answer.
    int lines = 0, mssht = -1, heads = 0, inks = 0, size = 0;
    signed char* order = nullptr;
    EXPECT_EQ(0, api->GetProcessLine(handle, &lines));
    EXPECT_EQ(2, lines);
    EXPECT_EQ(0, api->GetMsshtInfo(handle, &mssht, &heads));
    EXPECT_EQ(0, mssht);
    EXPECT_EQ(1, heads);
    // A missing result pointer is refused even though the handle is good and the other pointer is
    // usable.
    EXPECT_EQ(kParam, api->GetMsshtInfo(handle, nullptr, &heads));
    ASSERT_EQ(0, api->GetInkOrder(handle, &inks, &order));
    EXPECT_EQ(static_cast<int>(model.Ints(786).size()), inks);
    ASSERT_NE(nullptr, order);
    EXPECT_EQ(kParam, api->GetInkOrder(handle, nullptr, &order));
    // 1 bit, 64 pixels, 4 inks: 8 bytes a line per ink.
    EXPECT_EQ(0, api->GetOutBufSizeInHtBuf(handle, &size, &lines));
    // Two lines of 8 bytes for each ink, 64 bytes with four inks. The 8 is 64 pixels at one bit
    // each.
    EXPECT_EQ(2 * 8 * inks, size);
    EXPECT_EQ(2, lines);
    EXPECT_EQ(kParam, api->GetVPosition(handle, nullptr));
    // Position -1 is refused, and the 7 set next must be read back. The variable still holds 2
    // from the query above, so reading 7 proves that it was written.
    EXPECT_EQ(kParam, api->SetVPosition(handle, -1));
    EXPECT_EQ(0, api->SetVPosition(handle, 7));
    EXPECT_EQ(0, api->GetVPosition(handle, &lines));
    EXPECT_EQ(7, lines);
}

TEST_F(Htif, BufferSizes)
{
    // Width 100 in ink-amount mode makes the sums easy to follow: each ink takes 100 bytes a line,
    // one per pixel.
    Prepare(0, 100);
    ASSERT_EQ(0, Init(HTIF_MODE_INK_AMOUNT));
    unsigned size = 0;
    // Three lines are asked for, but 1600 is 4 lines x 4 inks x 100 bytes: the odd count goes up
    // to the next even one, in keeping with a context that works two lines at a time.
    EXPECT_EQ(0, api->GetInkBufferSize(handle, &size, 3, 4));
    EXPECT_EQ(1600u, size);
    // Zero asks for the context's own figures: 0 lines become 2 and 0 inks become 4, giving 800
    // bytes.
    EXPECT_EQ(0, api->GetInkBufferSize(handle, &size, 0, 0));
    EXPECT_EQ(2u * 4 * 100, size);
    EXPECT_EQ(0, api->GetOutputBufferSize(handle, &size, 0, 4));
    EXPECT_EQ(2u * 4 * 100, size);
    EXPECT_EQ(kParam, api->GetOutputBufferSize(handle, nullptr, 2, 4));
    // Sizes beyond 32 bits are refused, not wrapped.
    EXPECT_EQ(0x9000000, api->GetOutputBufferSize(handle, &size, 0x7ffffff0, 20));
    // 0x7ffffff0 lines x 20 inks is already 42,949,672,640 before the width is counted, far above
    // the 32-bit limit of 4,294,967,295. The size is cleared along with the error, so the 800 of
    // the earlier call cannot be taken for an answer.
    EXPECT_EQ(0u, size);
}

// Refused set-ups: the code, and the handle variable cleared.
struct InitCase
{
    const char* name;
    // Called after the block has been built. It can edit the page, the parameter view or the
    // block, because the block refers to the first two through pointers and sees later changes to
    // them.
    std::function<void(Page&, ParamView&, HT_INIT_PARAM_ST&)> change;
    int code;
};

TEST_F(Htif, InitializeRefusals)
{
    // Each row spoils one aspect of a set-up that otherwise succeeds, so the code belongs to that
    // aspect. Overriding a parameter with an empty list makes it absent. Limits are tested at the
    // first value beyond them: 21 inks or channels where 20 are allowed, and 201 images or CCC
    // entries where 200 are.
    const InitCase cases[] = {
        {"no callback", [](Page&, ParamView&, HT_INIT_PARAM_ST& b) { b.m_getValueFunc = nullptr; }, kParam},
        {"no table", [](Page&, ParamView&, HT_INIT_PARAM_ST& b) { b.m_getValueParam = nullptr; }, kParam},
        {"no resource number", [](Page&, ParamView& v, HT_INIT_PARAM_ST&) { v.Override(258, {}); }, kParam},
        {"no printer inks", [](Page&, ParamView& v, HT_INIT_PARAM_ST&) { v.Override(786, {}); }, 0x5000000},
        {"no source inks", [](Page&, ParamView& v, HT_INIT_PARAM_ST&) { v.Override(518, {}); }, 0x5000000},
        {"no RGB codes", [](Page&, ParamView& v, HT_INIT_PARAM_ST&) { v.Override(517, {}); }, 0x5000000},
        {"output list of another size",
         [](Page&, ParamView& v, HT_INIT_PARAM_ST&) {
             // Two output inks against the longer printer ink list of the model: the two lists
             // must have the same length.
             v.Override(1596, {200, 201});
         },
         0x5000000},
        {"more than 20 printer inks",
         [](Page&, ParamView& v, HT_INIT_PARAM_ST&) { v.Override(786, std::vector<int>(21, 200)); }, kParam},
        {"no input type", [](Page&, ParamView& v, HT_INIT_PARAM_ST&) { v.Override(1574, {}); }, kParam},
        {"no ht type", [](Page&, ParamView& v, HT_INIT_PARAM_ST&) { v.Override(1536, {}); }, kParam},
        {"no media type", [](Page&, ParamView& v, HT_INIT_PARAM_ST&) { v.Override(1559, {}); }, kParam},
        {"no output resolution", [](Page&, ParamView& v, HT_INIT_PARAM_ST&) { v.Override(1566, {}); },
         kParam},
        {"no bit per colour", [](Page&, ParamView& v, HT_INIT_PARAM_ST&) { v.Override(1568, {}); }, kParam},
        {"resolution below the image's",
         [](Page&, ParamView& v, HT_INIT_PARAM_ST&) { v.Override(1566, {600}); }, 0x3000000},
        {"image resolution 0", [](Page& p, ParamView&, HT_INIT_PARAM_ST&) { p.image.image_res_x = 0; },
         0x3000000},
        {"unknown data type", [](Page& p, ParamView&, HT_INIT_PARAM_ST&) { p.image.data_type = 9; },
         0x4000000},
        {"16-bit two-channel RGB",
         [](Page& p, ParamView&, HT_INIT_PARAM_ST&) {
             // Type -1 is one of the 16-bit types, so the refusal comes from the channel count.
             // The row after this one refuses the type itself, and the one after that tests the
             // channel count with the page's usual type.
             p.image.data_type = -1;
             p.image.data_ch_num = 2;
             p.image.bytes_for_next_pixel = 8;
         },
         0x4000000},
        {"data type past the 16-bit ones",
         [](Page& p, ParamView&, HT_INIT_PARAM_ST&) { p.image.data_type = -5; }, 0x4000000},
        {"two-channel RGB", [](Page& p, ParamView&, HT_INIT_PARAM_ST&) { p.image.data_ch_num = 2; },
         0x4000000},
        {"output ink not a printer ink", [](Page& p, ParamView&, HT_INIT_PARAM_ST&) { p.inks[0] = 299; },
         kParam},
        {"unknown custom id",
         [](Page& p, ParamView&, HT_INIT_PARAM_ST&) {
             // The value is static because the block keeps its address and Initialize reads it
             // after this lambda has returned. A plain local would be gone by then.
             static int value = 1;
             p.custom = {{600, 1, &value}};
             p.conv.custom_param_num = 1;
             p.conv.p_custom_param = p.custom.data();
         },
         0x3000000},
        {"conversion index past the array",
         [](Page&, ParamView&, HT_INIT_PARAM_ST& b) { b.ht_conv_index = 1; }, kParam},
        {"image index past the array", [](Page& p, ParamView&, HT_INIT_PARAM_ST&) { p.conv.image_index = 1; },
         kParam},
        {"more than 200 images", [](Page&, ParamView&, HT_INIT_PARAM_ST& b) { b.ht_image_info_num = 201; },
         kParam},
        {"more than 20 channels", [](Page& p, ParamView&, HT_INIT_PARAM_ST&) { p.image.data_ch_num = 21; },
         kParam},
        {"more than 200 CCC entries",
         [](Page&, ParamView&, HT_INIT_PARAM_ST& b) {
             // Static for the same reason: the block keeps the pointer after the lambda ends. The
             // array has one entry while the count says 201, so the count has to be refused before
             // the entries are walked.
             static tagQXRN_COLOR_CONVERT_CH_INFO none[1] = {};
             b.ht_ccc_info_num = 201;
             b.ht_ccc_info = none;
         },
         kParam},
    };
    // Each case runs twice: first with no context, then as a re-initialisation of a working one.
    // The two paths must give the same code and both must leave the handle null.
    for (const InitCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Overrides outlive a case, so without this the parameter removed by one row would still
        // be missing in the next and hide its result.
        params.overrides.clear();
        Prepare(0);
        HT_INIT_PARAM_ST block = InitBlock(params, page);
        c.change(page, params, block);
        void* h = nullptr;
        EXPECT_EQ(c.code, api->Initialize(&h, &block));
        EXPECT_EQ(nullptr, h);
        // An existing context is destroyed by a refused re-initialisation.
        params.overrides.clear();
        // The page and overrides are restored before the second pass, as the first set-up here has
        // to succeed to leave a context that the refusal can destroy.
        Prepare(0);
        HT_INIT_PARAM_ST good = InitBlock(params, page);
        ASSERT_EQ(0, api->Initialize(&h, &good));
        // The block that has just worked is spoiled in place, so the change is the one difference
        // between the accepted call and the refused one.
        c.change(page, params, good);
        EXPECT_EQ(c.code, api->Initialize(&h, &good));
        // A null handle means the library has already freed the context, which is why the loop
        // never calls Terminate. A caller must not use or free its old handle after such a
        // failure.
        EXPECT_EQ(nullptr, h);
    }
}

TEST_F(Htif, MonochromeImageFailsCleanly)
{
    Prepare(0, 64, 4);
    void* h = nullptr;
    HT_INIT_PARAM_ST block = InitBlock(params, page);
    const int rc = api->Initialize(&h, &block);
    // The mask drops the low 20 bits, where the engine puts its own number: 0x7f100000 | 20206
    // would pass just as 0x7f100000 does. The test asks for an engine failure but not for a
    // particular one.
    EXPECT_EQ(0x7f100000, rc & 0x7ff00000) << std::hex << rc;
    EXPECT_EQ(nullptr, h);
}

TEST_F(Htif, PreHalftonedImageLeavesTheLinePathIdle)
{
    Prepare(0, 64, 8);
    ASSERT_EQ(0, Init());
    HT_DO_PARAM_ST p = BandBlock(page, 0, 4, 1, {0, 0, 64, 4});
    uint8_t buffer[64] = {};
    HT_DO_OUTPUT_ST out{};
    // The output block is filled with values that the calls would hardly write by chance, and
    // compared as a whole at the end, so a changed line count, height or pointer would show.
    out.outputData = buffer;
    out.outputLineNum = 77;
    out.bufferHeight = 5;
    const HT_DO_OUTPUT_ST before = out;
    // The calls follow the order of a real page, and each one must report success although there
    // is nothing for it to do. A caller can thus run the same sequence for this kind of image.
    EXPECT_EQ(0, api->StartPage(handle, nullptr));
    EXPECT_EQ(0, api->DoHalftone(handle, &p, &out));
    EXPECT_EQ(0, api->DoConvertColor(handle, &p, &out));
    EXPECT_EQ(0, api->Remaind(handle, &out));
    EXPECT_EQ(0, api->EndPage(handle));
    EXPECT_EQ(0, std::memcmp(&before, &out, sizeof out));
}

// The re-initialisation check: the same block keeps the engine; a new folder, resource number or
// white-print value needs a new one.
TEST_F(Htif, ReInitCheckComparesWhatTheEngineWasBuiltWith)
{
    Prepare(0);
    ASSERT_EQ(0, Init());
    HT_INIT_PARAM_ST block = InitBlock(params, page);
    // The -1 is neither of the two answers, so a check that returns 0 without setting the flag
    // fails the comparison.
    int need = -1;
    EXPECT_EQ(0, api->ReInitCheck(handle, &block, &need));
    EXPECT_EQ(0, need);
    EXPECT_EQ(kParam, api->ReInitCheck(handle, nullptr, &need));
    EXPECT_EQ(kParam, api->ReInitCheck(handle, &block, nullptr));
    struct Change
    {
        int id;
        std::vector<int> value;
    };
    // Each change is made alone and removed again, so every answer of 1 belongs to a single
    // parameter. The block itself is not rebuilt: it reaches the new values through the callback
    // when the check asks for them.
    const Change changes[] = {{258, {1}}, {1536, {6}}, {1568, {2}}, {1597, {1}}, {1598, {10, 10, 10, 10}}};
    for (const Change& c : changes) {
        params.Override(c.id, c.value);
        need = -1;
        EXPECT_EQ(0, api->ReInitCheck(handle, &block, &need));
        EXPECT_EQ(1, need) << c.id;
        params.overrides.clear();
    }
    // Colour reproduction is a field of the conversion entry and not a parameter, so it is changed
    // in the page, which the block points to. It has to go back to 0 before the last checks, which
    // expect no difference.
    page.conv.color_reproduction = 2;
    EXPECT_EQ(0, api->ReInitCheck(handle, &block, &need));
    EXPECT_EQ(1, need);
    page.conv.color_reproduction = 0;
    // A re-initialisation with the same block keeps working.
    ASSERT_EQ(0, api->Initialize(&handle, &block));
    EXPECT_EQ(0, api->ReInitCheck(handle, &block, &need));
    EXPECT_EQ(0, need);
}

TEST_F(Htif, DoubleGammaNeedsTheColourCount)
{
    Prepare(0);
    ASSERT_EQ(0, Init());
    int dg0[12], dg255[12];
    // The count has to match the four colours of the context: 3 is refused before either array
    // matters.
    EXPECT_EQ(0x3000000, api->GetDoubleGamma(handle, 3, dg0, dg255));
    EXPECT_EQ(kParam, api->GetDoubleGamma(handle, 4, nullptr, dg255));
    const int rc = api->GetDoubleGamma(handle, 4, dg0, dg255);
    // Both outcomes are accepted, a filled result or an engine error, so the test does not depend
    // on the model's data. An argument refusal such as the 0x3000000 above would not pass.
    EXPECT_TRUE(rc == 0 || (rc & 0x7ff00000) == 0x7f100000) << std::hex << rc;
}

// The colour adjustment the model's range checks admit is what the engine takes: a job at each end of
// every range runs through a page; a value beyond is refused by the parameter set, and the engine
// would refuse it too.
TEST_F(Htif, ColourAdjustmentRangesAreTheEngines)
{
    const struct
    {
        int id;
        // The taken values are the ends of the range and the beyond ones lie just outside it, some
        // with a further value well outside. Parameter 1543 has a gap: -1 is accepted by itself,
        // then 50 to 300, so both 10 and 49 are refused although they lie between accepted values.
        std::vector<int> taken, beyond;
    } cases[] = {
        {1537, {-50, 50}, {-51, 51, -100, 100}},
        {1538, {-50, 50}, {-51, 51}},
        {1539, {-50, 50}, {-51, 51}},
        {1540, {-50, 50}, {-51, 51}},
        {1541, {-50, 50}, {-51, 51}},
        {1542, {-50, 50}, {-51, 51}},
        {1543, {-1, 50, 300}, {-2, 49, 301, 10, 1000}},
    };
    for (const auto& c : cases) {
        for (int v : c.taken) {
            SCOPED_TRACE("parameter " + std::to_string(c.id) + " = " + std::to_string(v));
            Close();
            params.overrides.clear();
            Prepare(0);
            ASSERT_EQ(0, model.Set(c.id, &v, 1));
            // Read back before the set-up, so that a value clamped or dropped by the parameter set
            // is not mistaken for one the engine accepted.
            ASSERT_EQ(std::vector<int>{v}, model.Ints(c.id));
            ASSERT_EQ(0, Init());
            Planes planes;
            ASSERT_EQ(0, RunPage({4}, 2, {0, 0, page.width, page.height}, &planes));
            // Each of the eight counters must be exactly 1: a 0 would be a gap in the page, and a
            // 2 would be output delivered twice.
            EXPECT_EQ(std::vector<int>(8, 1), planes.written);
        }
        for (int v : c.beyond) {
            SCOPED_TRACE("parameter " + std::to_string(c.id) + " = " + std::to_string(v));
            Close();
            params.overrides.clear();
            Prepare(0);
            const std::vector<int> before = model.Ints(c.id);
            EXPECT_EQ(0x03000000, model.Set(c.id, &v, 1));
            // A refused value must leave the old one in place, not a clamped or half-written one.
            EXPECT_EQ(before, model.Ints(c.id));
            // The override goes round the parameter set, which has just refused the value, so that
            // the engine itself gets to judge it.
            params.Override(c.id, {v});
            void* h = nullptr;
            HT_INIT_PARAM_ST block = InitBlock(params, page);
            const int rc = api->Initialize(&h, &block);
            EXPECT_EQ(0x7f100000, rc & 0x7ff00000) << std::hex << rc;
            EXPECT_EQ(nullptr, h);
        }
    }
}

// Brightness 50 with contrast 50 turns curve entries 85 to 95 white (the curves are computed without
// bounding their cubic terms, where 32-bit products would turn them black): the grays around them take
// little ink, under an eighth of what they take unadjusted.
TEST_F(Htif, BrightnessAndContrastAtFiftyKeepMidGraysLight)
{
    // One pixel for each gray level, so the pixel position is also the gray value, and an index
    // into the ink plane below can be read as a gray.
    const int w = 256;
    std::vector<std::vector<uint8_t>> amounts;
    // The first pass gives the unadjusted amounts as a baseline, and the second the adjusted ones.
    // The comparison below relies on this order.
    for (int adjust : {0, 50}) {
        SCOPED_TRACE(adjust);
        Close();
        params.overrides.clear();
        Prepare(0, w);
        page.Make(w, 2, 1, 720, model.Ints(786), 0, [](int x, int, uint8_t* px) {
            px[0] = px[1] = px[2] = static_cast<uint8_t>(x); // a gray ramp
            px[3] = 255;
        });
        params.Override(1537, {adjust});
        params.Override(1538, {adjust});
        ASSERT_EQ(0, Init(HTIF_MODE_INK_AMOUNT));
        Planes planes;
        ASSERT_EQ(0, RunPage({2}, 1, {0, 0, w, 2}, &planes, true));
        // Stops the test before the first plane is taken from an empty list on the next line.
        ASSERT_FALSE(planes.ink.empty());
        amounts.push_back(planes.ink[0]);
    }
    // Runs from 84 to 99, which covers entries 85 to 95 and a few neighbours on both sides.
    for (int gray = 84; gray < 100; ++gray) {
        const uint8_t plain = amounts[0][static_cast<size_t>(gray)],
                      adjusted = amounts[1][static_cast<size_t>(gray)];
        // Requires a solid baseline, so that the ratio below says something: at a plain amount of
        // 160, the adjusted one may be at most 19, since 20 x 8 is no longer below 160. The
        // product is computed as int and cannot wrap at 255.
        EXPECT_GT(plain, 100) << gray;
        EXPECT_LT(adjusted * 8, plain) << gray;
    }
}

// Files of a folder whose names contain `part`.
std::vector<std::string> FilesWith(const std::string& folder, const std::string& part)
{
    // A folder that cannot be opened gives an empty list, the same as one without a match. The
    // names come in directory order, unsorted, and an empty `part` matches every entry, "." and
    // ".." included.
    std::vector<std::string> out;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name).find(part) != std::string::npos)
                out.push_back(folder + "/" + e->d_name);
        closedir(d);
    }
    return out;
}

// With the log object's level 4 the context traces its calls into "API_HT<n>.log" and dumps the
// spot-colour table it hands to the engine; without it, nothing is written.
TEST_F(Htif, TraceAndTableDumpsOnlyAtLevelFour)
{
    for (int level : {0, 4}) {
        SCOPED_TRACE("level " + std::to_string(level));
        // A writable array and not a string literal, because mkdtemp replaces the six X characters
        // in place.
        char tmpl[] = "/tmp/htif_traceXXXXXX";
        ASSERT_NE(nullptr, mkdtemp(tmpl));
        std::string folder = tmpl;
        CLog log;
        ASSERT_EQ(1, log.SetDataPath(&folder[0]));
        log.SetLogLevel(level);
        Prepare(0);
        // Eight bytes with zeros among them, which the dump must repeat unchanged at level 4.
        params.OverrideBytes(1587, {4, 0, 1, 0, 10, 20, 30, 40});
        HT_INIT_PARAM_ST block = InitBlock(params, page, HTIF_MODE_HALFTONE, &log);
        void* h = nullptr;
        ASSERT_EQ(0, api->Initialize(&h, &block));
        int lines = 0;
        EXPECT_EQ(0, api->GetProcessLine(h, &lines));
        HT_TERM_PARAM_ST term{};
        // The context is ended before the folder is read, because the trace is expected to hold
        // the Terminate call as well. It lives in a local handle, so this test has to end it
        // itself.
        EXPECT_EQ(0, api->Terminate(h, &term));
        const std::vector<std::string> traces = FilesWith(folder, "API_HT");
        const std::vector<std::string> usc = FilesWith(folder, "_USC.bin");
        if (level == 4) {
            ASSERT_FALSE(traces.empty());
            std::string text;
            // The trace may be spread over several numbered files, so they are joined before the
            // search, and the search looks for each line without regard to order.
            for (const std::string& f : traces) {
                std::ifstream in(f);
                std::stringstream ss;
                ss << in.rdbuf();
                text += ss.str();
            }
            for (const char* line : {"[HTIF_Initialize]", "[TNK_CreateInstanceEx]", "[TNK_StartJob]",
                                     "[HTIF_GetProcessLine]", "\t pLineNum = 2", "[HTIF_Terminate]"})
                EXPECT_NE(std::string::npos, text.find(line)) << line;
            ASSERT_EQ(1u, usc.size());
            std::ifstream in(usc[0], std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            // The length is given because the text contains zero bytes: without it, the string
            // would end after the first byte.
            EXPECT_EQ(std::string("\x04\x00\x01\x00\x0a\x14\x1e\x28", 8), bytes);
        } else {
            EXPECT_TRUE(traces.empty());
            EXPECT_TRUE(usc.empty());
        }
        // The files have to go first, since rmdir takes only an empty folder. The list also holds
        // "." and "..", for which remove fails without effect.
        for (const std::string& f : FilesWith(folder, ""))
            std::remove(f.c_str());
        rmdir(folder.c_str());
    }
}

// A white-ink image's duty is 1572 scaled by 1555 (or 1572 alone); a re-initialisation compares the
// duty it would keep with the kept one, so it rebuilds the engine exactly when the scaled duty
// changes: not for the same block (where 1555's raw values differ from the kept ones), and also for a
// new 1572 when 1555 is unchanged or absent. Rebuilds are counted in the engine trace.
TEST_F(Htif, WhiteInkReinitialisationRebuildsWhenTheScaledDutyChanges)
{
    lwtest::TempDir dir;
    std::string folder = dir.Path();
    CLog log;
    ASSERT_EQ(1, log.SetDataPath(&folder[0]));
    // Level 4 is needed for the count below: without the trace, there would be no engine creations
    // to find.
    log.SetLogLevel(4);
    Prepare(0);
    const int inks = static_cast<int>(model.Ints(786).size());
    auto all = [inks](int v) { return std::vector<int>(static_cast<size_t>(inks), v); };
    const struct
    {
        const char* name;
        std::vector<int> duty, white; // 1555 and 1572; empty: absent
        bool rebuild;
    } steps[] = {
        {"first", all(900), all(512), true},
        {"same block", all(900), all(512), false},
        {"white duty 1024", all(900), all(1024), true},
        {"white duty 256, raw duty as kept", all(900), all(256), true},
        {"same again", all(900), all(256), false},
        {"no duty", {}, all(256), true},
        {"no duty, new white duty", {}, all(700), true},
        {"no duty, same", {}, all(700), false},
    };
    int built = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        params.Override(1555, step.duty);
        params.Override(1572, step.white);
        HT_INIT_PARAM_ST block = InitBlock(params, page, HTIF_MODE_HALFTONE, &log);
        // Without this flag the image is not treated as white ink, and the scaled duty would not
        // be what is compared.
        block.ht_input_img_is_white = 1;
        // The first step has no context to ask. From the second on, the answer of the check must
        // agree with what Initialize then does, which the trace shows independently.
        if (handle) {
            int need = -1;
            ASSERT_EQ(0, api->ReInitCheck(handle, &block, &need));
            EXPECT_EQ(step.rebuild ? 1 : 0, need);
        }
        ASSERT_EQ(0, api->Initialize(&handle, &block));
        std::string text;
        for (const std::string& f : FilesWith(folder, "API_HT"))
            text += lwtest::ReadFile(f);
        // The trace folder is shared by the steps and its text keeps growing, so the count is a
        // total since the first step and is compared with the running total, not with 0 or 1.
        int creations = 0;
        for (size_t at = text.find("[TNK_CreateInstanceEx]"); at != std::string::npos;
             at = text.find("[TNK_CreateInstanceEx]", at + 1))
            ++creations;
        built += step.rebuild ? 1 : 0;
        EXPECT_EQ(built, creations);
    }
}

} // namespace

namespace {

// A calibration table block with one table per non-negative ink code: a 32-byte head (total size,
// format 400, 256 entries of 12-bit data, table count), the (offset, ink code) list, then per table
// 256 little-endian 16-bit values, here half the identity.
std::vector<uint8_t> CalibrationTable(const std::vector<int>& inks)
{
    // Takes at most 12 codes, because the list has 8 bytes per table from offset 32 and 32 + 12 x
    // 8 = 128, where the first table begins. A thirteenth entry would run into that table.
    // Negative codes get no table.
    std::vector<int> codes;
    for (int c : inks)
        if (c >= 0 && codes.size() < 12)
            codes.push_back(c);
    // Each table takes 256 x 2 = 512 bytes, so four inks make 128 + 2048 = 2176 bytes.
    const size_t total = 128 + 512 * codes.size();
    std::vector<uint8_t> b(total, 0);
    // Writes the low n bytes of v, lowest first, whatever the byte order of the machine: 400 as
    // two bytes becomes 0x90, 0x01.
    auto put = [&b](size_t at, uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    };
    put(0, static_cast<uint32_t>(total), 4);
    put(8, 400, 2);
    put(16, 256, 4);
    put(20, 12, 4);
    put(24, static_cast<uint32_t>(codes.size()), 4);
    for (size_t i = 0; i < codes.size(); ++i) {
        const size_t table = 128 + 512 * i;
        put(32 + 8 * i, static_cast<uint32_t>(table), 4);
        put(36 + 8 * i, static_cast<uint32_t>(codes[i]), 4);
        // The last entry is 255 x 8 = 2040, about half of the 12-bit maximum of 4095. The identity
        // would rise by 16 a step.
        for (size_t k = 0; k < 256; ++k)
            put(table + 2 * k, static_cast<uint32_t>(k * 8), 2);
    }
    return b;
}

// An item of colour control (per-ink duty, calibration table, printer id) or the spot-colour table
// that is absent from one block: the re-initialisation check compares what the engine was built
// with, an absent item included, so it asks for a new engine when the item comes back and when it
// goes away again, and each page equals the one of a new context given the same block.
TEST_F(Htif, ColourControlItemThatComesBackOrGoesAwayRebuildsTheEngine)
{
    // Another sample model than in the tests before, so the view has to point at its table before
    // the parameters are read.
    ASSERT_EQ(0, model.Load(2));
    params.table = &model.table;
    page.codes = {0, 1, 2};
    const struct
    {
        int id;
        std::vector<uint8_t> bytes; // empty: an int per ink
    } rows[] = {{1555, {}},
                {1585, CalibrationTable(model.Ints(786))},
                {1549, {' ', 3, 0, 0, 0}}, // a length-prefixed list of correction ids
                {1587, {7, 1, 250, 3, 0, 9}}};

    // The pixels vary across and down the page, so a difference in colour treatment has many
    // values to show up in, unlike on a flat area.
    page.Make(96, 9, 1, 720, model.Ints(786), 0, [](int x, int y, uint8_t* px) {
        px[0] = static_cast<uint8_t>(x * 2 + y * 9);
        px[1] = static_cast<uint8_t>(200 - x);
        px[2] = static_cast<uint8_t>(40 + x + y * 5);
    });
    const int inks = static_cast<int>(model.Ints(786).size());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.id);
        // Brightness 0 then 10; the item present, absent, present, absent.
        const struct
        {
            int brightness;
            bool present;
            int need; // after the block before; -1: a new context
        } blocks[] = {{0, true, -1}, {10, false, 1}, {10, true, 1}, {10, false, 1}, {10, false, 0}};
        // From the second block on, brightness stays at 10, so the 1 expected for the third and
        // fourth comes from the item alone. The fifth repeats the fourth and must not ask for a
        // new engine, which shows that an absent item equals an absent one.
        for (size_t b = 0; b < std::size(blocks); ++b) {
            SCOPED_TRACE(b);
            params.overrides.clear();
            params.Override(1537, {blocks[b].brightness});
            if (!row.bytes.empty())
                params.OverrideBytes(row.id, blocks[b].present ? row.bytes : std::vector<uint8_t>{});
            else
                params.Override(row.id, blocks[b].present ? std::vector<int>(static_cast<size_t>(inks), 512)
                                                          : std::vector<int>{});
            HT_INIT_PARAM_ST block = InitBlock(params, page);
            if (blocks[b].need >= 0) {
                int need = -1;
                ASSERT_EQ(0, api->ReInitCheck(handle, &block, &need));
                EXPECT_EQ(blocks[b].need, need);
            }
            ASSERT_EQ(0, api->Initialize(&handle, &block));
            Planes kept;
            ASSERT_EQ(0, RunPage({page.height}, 1, {0, 0, page.width, page.height}, &kept));
            // Init and RunPage work on the fixture's handle, so the kept context is set aside and
            // the variable cleared. Otherwise Init would not start from a new context, and the
            // page would be compared with one from the same engine.
            void* const keptHandle = handle;
            handle = nullptr;
            ASSERT_EQ(0, Init());
            Planes fresh;
            ASSERT_EQ(0, RunPage({page.height}, 1, {0, 0, page.width, page.height}, &fresh));
            // Ends the new context and puts the kept one back, so that the next block
            // re-initialises the context with the history under test. Swapping these two lines
            // would close the wrong one.
            Close();
            handle = keptHandle;
            // Compared inside EXPECT_TRUE, so a failure prints this one sentence and not the full
            // contents of the planes.
            EXPECT_TRUE(fresh.ink == kept.ink) << "the page differs from a new context's";
        }
        // Leaves no handle behind, as the next row's first block expects a new context and skips
        // the check.
        Close();
    }
}

} // namespace
