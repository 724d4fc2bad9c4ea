// The engine's function interface on the sample model: call order, the copies of the option
// blocks, set values and whole jobs of every print mode through TNK_.
#include "EngineJob.h"

#include "tnk/TnkBinarizeControl.h"
#include "tnk/TnkColorCvt.h"
#include "tnk/TnkColorKernels.h"
#include "tnk/TnkHtControl.h"
#include "tnk/TnkLutMctp.h"

#include <cstring>

using namespace tnktest;

namespace {

// The subclass adds nothing to JobFixture; it gives these tests a suite name of their own while
// they keep the fixture's set-up.
class EngineApi : public JobFixture
{
};

// Counts set bits over the n planes from first on. A range that runs past the last plane is cut
// there, so planes that do not exist count as 0 dots. Two bytes 0x81 and 0x01 give 3. The sum is
// of bits rather than ink amounts, which is why the tests compare it with zero and nothing else.
int Dots(const std::vector<std::vector<uint8_t>>& planes, size_t first, size_t n)
{
    int dots = 0;
    for (size_t p = first; p < first + n && p < planes.size(); ++p)
        for (uint8_t b : planes[p])
            dots += __builtin_popcount(b);
    return dots;
}

} // namespace

TEST_F(EngineApi, NullInstancesAndCallsOutOfOrder)
{
    int duty[12] = {};
    int a = 0, b = 0, s0[12], s255[12];
    signed char order[12];
    // With a null instance the failing calls return a code of their own, so the code tells which
    // entry point refused. The colour-order query is the exception: its result is a count, and for
    // a null instance that count is 0.
    EXPECT_EQ(101, TNK_GetDefaultValue(nullptr));
    EXPECT_EQ(20101, TNK_SetValue(nullptr, TNK_CALIB_MDF, duty));
    EXPECT_EQ(20201, TNK_StartJob(nullptr));
    EXPECT_EQ(601, TNK_StartPage(nullptr, nullptr));
    EXPECT_EQ(701, TNK_Halftone(nullptr, nullptr, nullptr, nullptr, nullptr, 1, 0, 1, 0));
    EXPECT_EQ(801, TNK_ConvertColor(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1, 0, 1, 0));
    EXPECT_EQ(901, TNK_EndPage(nullptr));
    EXPECT_EQ(20301, TNK_EndJob(nullptr));
    EXPECT_EQ(1501, TNK_GetDoubleGamma(nullptr, &a, &b, s0, s255));
    EXPECT_EQ(0, TNK_GetOutputColorOrder(nullptr, order));
    TNK_DeleteInstance(nullptr);

    EngineJob job(res->cb, kPrintModes[0]);
    // Created but not started: from here to Start the page, halftone and gamma calls must refuse,
    // and the colour order still reports 0 colours.
    ASSERT_EQ(0, job.Create());
    Lines in(3, 64, 2);
    std::vector<std::vector<uint8_t>> planes;
    EXPECT_EQ(1508, TNK_GetDoubleGamma(job.h, &a, &b, s0, s255));
    EXPECT_EQ(603, TNK_StartPage(job.h, nullptr));
    EXPECT_EQ(0, TNK_GetOutputColorOrder(job.h, order));
    EXPECT_EQ(702, job.Halftone(in.Table(0, 2), 2, 0, &planes));
    // A null value is refused with 20102 while values can still be set. The same call with real
    // data gets 20105 further down, once the job has started.
    EXPECT_EQ(20102, TNK_SetValue(job.h, TNK_CALIB_MDF, nullptr));
    ASSERT_EQ(0, job.Start());
    EXPECT_EQ(1502, TNK_GetDoubleGamma(job.h, &a, nullptr, s0, s255));
    EXPECT_EQ(20105, TNK_SetValue(job.h, TNK_CALIB_MDF, duty));
    // A second start on a running job is an error, whereas ending is repeatable: the second
    // TNK_EndJob below finds nothing left to end and still returns 0.
    EXPECT_EQ(20204, TNK_StartJob(job.h));
    EXPECT_EQ(0, TNK_EndJob(job.h));
    EXPECT_EQ(0, TNK_EndJob(job.h));
}

TEST_F(EngineApi, CreationRefusesMissingPiecesAndCallbackSlots)
{
    EngineJob job(res->cb, kPrintModes[0]);
    // Any non-null pointer will do here. It stands in for a stale handle, and the calls below must
    // refuse before it matters.
    TNK_HANDLE h = reinterpret_cast<TNK_HANDLE>(&job);
    EXPECT_EQ(20001, TNK_CreateInstanceEx(nullptr, &job.image, &job.ht, nullptr, &job.cb, 1));
    EXPECT_EQ(20001, TNK_CreateInstanceEx(&h, nullptr, &job.ht, nullptr, &job.cb, 1));
    EXPECT_EQ(20001, TNK_CreateInstanceEx(&h, &job.image, nullptr, nullptr, &job.cb, 1));
    EXPECT_EQ(20001, TNK_CreateInstanceEx(&h, &job.image, &job.ht, nullptr, nullptr, 1));
    // Slots 0 and 1 share one result and detail, slots 5, 8 and 12 another, so the pair of codes
    // shows which group of callbacks lacks an entry.
    const struct
    {
        int slot, result, detail;
    } cases[] = {{0, 20003, 9022}, {1, 20003, 9022}, {5, 20002, 9021}, {8, 20002, 9021}, {12, 20002, 9021}};
    for (const auto& c : cases) {
        _TNK_CALLBACK_FUNC cb = job.cb;
        // The callback block is walked as an array of pointers so that a slot can be cleared by
        // index. This needs the struct to consist of pointer-sized members up to slot 12. The copy
        // in cb is renewed on each pass, so one slot is missing at a time.
        void** slots = reinterpret_cast<void**>(&cb);
        slots[c.slot] = nullptr;
        TNKSetErrorInfo(0);
        // Set again on each pass because the refused call before it has left null; without a
        // non-null start value the check that creation clears the handle would prove nothing.
        h = reinterpret_cast<TNK_HANDLE>(&job);
        EXPECT_EQ(c.result, TNK_CreateInstanceEx(&h, &job.image, &job.ht, nullptr, &cb, 1)) << c.slot;
        EXPECT_EQ(nullptr, h);
        EXPECT_EQ(c.detail, TNKGetErrorInfo(nullptr)) << c.slot;
    }
    TNKSetErrorInfo(0);
}

// Each block is copied by the length its header gives, and only when that length fits inside the
// caller's count.
TEST_F(EngineApi, OptionBlocksAreCopiedWithinTheCallersCount)
{
    // The lengths in the headers decide the results. The '0' form has three leading bytes and then
    // 5, so 8 are needed and a count of 7 fails; the ' ' form needs 2 + 2 = 4. The calibration
    // block's 100 is its whole length with the header counted in, so 100 passes and 99 fails.
    const std::vector<uint8_t> idZero = {'0', 5, 0, 1, 2, 3, 4, 5};
    const std::vector<uint8_t> idSpace = {' ', 2, 7, 8};
    const std::vector<uint8_t> idOther = {'X', 2, 7, 8};
    const std::vector<uint8_t> calib = {100, 0, 0, 0};
    const std::vector<uint8_t> user = {1, 0, 2, 0, 9, 9};
    const struct
    {
        const char* name;
        const std::vector<uint8_t>* block;
        int kind;
        uint32_t size;
        int result;
    } cases[] = {
        {"'0' form, whole", &idZero, 0, 8, 0},
        {"'0' form, count short", &idZero, 0, 7, 20005},
        {"'0' form, header cut", &idZero, 0, 2, 20005},
        {"' ' form", &idSpace, 0, 4, 0},
        {"' ' form, count short", &idSpace, 0, 3, 20005},
        {"other first byte", &idOther, 0, 4, 20005},
        {"no count", &idSpace, 0, 0, 20005},
        {"calibration beyond", &calib, 1, 99, 20005},
        {"calibration header cut", &calib, 1, 3, 20005},
        {"calibration whole", &calib, 1, 100, 0},
        {"user colours whole", &user, 2, 6, 0},
        {"user colours beyond", &user, 2, 5, 20005},
    };
    for (const auto& c : cases) {
        EngineJob job(res->cb, kPrintModes[0]);
        std::vector<uint8_t> bytes = *c.block;
        // The buffer is grown to the claimed count, since an accepted block is copied from it: the
        // calibration block has 4 bytes here but claims 100. Where the claim is too short the
        // buffer keeps its full size, so the refusal comes from the count alone.
        bytes.resize(std::max<size_t>(bytes.size(), c.size), 0);
        _TNK_OPTION_INFO o = job.option;
        // The kind of a case indexes both arrays, which pairs a block pointer with its count. The
        // two blocks not chosen keep the values of the job's default option.
        const uint8_t** slot[] = {&o.printer_id, &o.calib_table, &o.user_spec_color};
        uint32_t* size[] = {&o.printer_id_size, &o.calib_table_size, &o.user_spec_color_size};
        *slot[c.kind] = bytes.data();
        *size[c.kind] = c.size;
        // A non-null marker, so that the null check after a refused creation shows that the engine
        // cleared the handle.
        job.h = reinterpret_cast<TNK_HANDLE>(&job);
        EXPECT_EQ(c.result, job.Create(TNK_CREATE_HALFTONE, &o)) << c.name;
        if (c.result != 0) {
            EXPECT_EQ(nullptr, job.h) << c.name;
        }
    }
}

TEST_F(EngineApi, NullOptionBlockActsAsTheDefaults)
{
    Lines in(3, 64, 2);
    for (int x = 0; x < 64; ++x) {
        in.Fill(0, x, {x * 4, 255 - x * 4, 128});
        in.Fill(1, x, {x * 2, 60, 255 - x});
    }
    std::vector<std::vector<uint8_t>> planes[2];
    // Run 0 passes the default option block and run 1 passes null; the rest of the two jobs is the
    // same, so a difference in the planes can come from the option block alone.
    for (int k = 0; k < 2; ++k) {
        EngineJob job(res->cb, kPrintModes[1]);
        ASSERT_EQ(0,
                  TNK_CreateInstanceEx(&job.h, &job.image, &job.ht, k ? nullptr : &job.option, &job.cb, 1));
        ASSERT_EQ(0, job.Start());
        ASSERT_EQ(0, TNK_StartPage(job.h, nullptr));
        ASSERT_EQ(0, job.Halftone(in.Table(0, 2), 2, 0, &planes[k]));
    }
    // Guards the comparison that follows: two blank results would also be equal.
    EXPECT_GT(Dots(planes[0], 0, planes[0].size()), 0);
    EXPECT_EQ(planes[0], planes[1]);
}

TEST_F(EngineApi, SetValueChecksEachKind)
{
    // This job is never created. Its halftone settings supply the ink set and bit depth for a
    // colour manager, from which the test learns where each colour sits in the value arrays.
    EngineJob probe(res->cb, kPrintModes[0]);
    _ColorManageInfo* cm = TNKCreateClrMgr(probe.ht.output_type, probe.ht.bit_per_color, 0, mgr);
    ASSERT_NE(nullptr, cm);
    const int c1 = TNKGetOutputColorOrder(cm, 1), c2 = TNKGetOutputColorOrder(cm, 2),
              c3 = TNKGetOutputColorOrder(cm, 3);
    ASSERT_GE(c1, 0);
    ASSERT_GE(c3, 0);
    // The model's ink set puts code 1 at LUT position 0 and code 2 at 1, where the kernels guard
    // nothing: a value for code 2 is taken all the same (it is never read).
    ASSERT_EQ(0, TNKGetLutColorOrder(cm, 1));
    ASSERT_EQ(1, TNKGetLutColorOrder(cm, 2));
    // Builds a twelve-entry set with one value in it. A negative position, which is what a colour
    // missing from the ink set would have, leaves the set all zero instead of writing before the
    // array.
    auto twelve = [](int at, int v) {
        std::vector<int> a(12, 0);
        if (at >= 0)
            a[static_cast<size_t>(at)] = v;
        return a;
    };
    // Limits must lie in 0..255, so 100 passes while 300 and -1 are out of range. A non-zero value
    // for code 3 is refused with a different code, because the fault is then the colour and not
    // the amount.
    const std::vector<int> pdOk = twelve(c1, 100), pdRange = twelve(c1, 300), pdOther = twelve(c3, 1);
    const std::vector<int> pdNegative = twelve(c1, -1), pdUnguarded = twelve(c2, 5),
                           pdUnguardedZero = twelve(c2, 0);
    const std::vector<int> duty(12, 900);
    // For kind 258 the range is checked first: 2 and -1 give 20114. The value 1 is in range but
    // gives 20115, as this job's input does not have four channels, and 0 is accepted.
    const int two = 2, minusOne = -1, one = 1, zero = 0;
    const _TNK_W_PRINT_OUTPUT_INFO type3{3}, type1{1};
    _TNK_W_PRINT_W_INFO w{};
    w.rate = 17;
    _TNK_W_PRINT_REDUCTION_INFO red{};
    red.dimension = 2;
    const uint8_t lutBytes[4] = {1, 2, 3, 4};
    const _TNK_ADDITIONAL_LUT_INFO extra{4, lutBytes};
    // A result code is not unique to one kind: 20117 is returned both for a limit on another
    // colour (256) and for the second additional LUT (1281). The detail tells them apart, 0 for
    // the first and 20401 for the second.
    const struct
    {
        int kind;
        const void* value;
        int result, detail;
    } cases[] = {
        {256, pdOk.data(), 0, 0},
        {256, pdRange.data(), 20112, 0},
        {256, pdOther.data(), 20117, 0},
        {257, pdOk.data(), 0, 0},
        {257, pdRange.data(), 20113, 0},
        {257, pdOther.data(), 20118, 0},
        {256, pdNegative.data(), 20112, 0},
        {257, pdNegative.data(), 20113, 0},
        {256, pdUnguarded.data(), 0, 0},
        {257, pdUnguarded.data(), 0, 0},
        {256, pdUnguardedZero.data(), 0, 0},
        {257, pdUnguardedZero.data(), 0, 0},
        {258, &two, 20114, 0},
        {258, &minusOne, 20114, 0},
        {258, &one, 20115, 0},
        {258, &zero, 0, 0},
        {768, duty.data(), 0, 0},
        {769, duty.data(), 0, 0},
        {1024, &type3, 20109, 0},
        {1024, &type1, 0, 0},
        {1025, &w, 20110, 0},
        {1026, &red, 20111, 0},
        {1280, &extra, 20116, 20401},
        {1281, &extra, 20117, 20401},
        {999, &zero, 20106, 0},
    };
    // One instance serves the whole table and is left unstarted, because a started job answers
    // TNK_SetValue with 20105 whatever the value.
    EngineJob job(res->cb, kPrintModes[0]);
    ASSERT_EQ(0, job.Create());
    for (const auto& c : cases) {
        // The detail outlasts the call that set it. Without this reset the last row, which expects
        // 0, would read the 20401 left by the row before it.
        TNKSetErrorInfo(0);
        EXPECT_EQ(c.result, TNK_SetValue(job.h, c.kind, c.value)) << c.kind;
        EXPECT_EQ(c.detail, TNKGetErrorInfo(nullptr)) << c.kind;
    }
    TNKSetErrorInfo(0);
}

// A duty-factor block in the option's duty keeps both calibration sets from being set, and lets
// an additional LUT in only for an instance that builds the device data image.
TEST_F(EngineApi, DutyFactorBlockDecidesCalibrationAndAdditionalLut)
{
    _TNK_OPTION_INFO o;
    TNK_GetDefaultValue(&o);
    // The mark is 16 characters without a terminator and fills the first four integers of the duty
    // array. The entries after it, 1024 and then -1 up to index 11, complete the block.
    std::memcpy(o.multi_duty, "DUTY_FACTOR_MODE", 16);
    o.multi_duty[4] = 1024;
    for (int i = 5; i < 12; ++i)
        o.multi_duty[i] = -1;
    const std::vector<int> duty(12, 900);
    const uint8_t lutBytes[4] = {1, 2, 3, 4};
    // The empty LUT has a valid pointer but a count of 0, so it is refused even by the marked
    // instance that has just taken the full one.
    const _TNK_ADDITIONAL_LUT_INFO extra{4, lutBytes}, empty{0, lutBytes};

    EngineJob marked(res->cb, kPrintModes[0]);
    ASSERT_EQ(0, marked.Create(TNK_CREATE_HALFTONE | TNK_CREATE_DEVICE_DATA, &o));
    EXPECT_EQ(20107, TNK_SetValue(marked.h, TNK_CALIB_MDF, duty.data()));
    EXPECT_EQ(20108, TNK_SetValue(marked.h, TNK_CALIB_OTHER_MDF_1, duty.data()));
    EXPECT_EQ(0, TNK_SetValue(marked.h, TNK_ADDITIONAL_LUT, &extra));
    EXPECT_EQ(0, TNK_SetValue(marked.h, TNK_ADDITIONAL_LUT_OTHER, &extra));
    EXPECT_EQ(20116, TNK_SetValue(marked.h, TNK_ADDITIONAL_LUT, &empty));

    // Same creation flags as the marked instance, without the block in the duty. The refusal
    // therefore comes from the missing block, and its detail is 20402 instead of the 20401 seen in
    // SetValueChecksEachKind.
    EngineJob plain(res->cb, kPrintModes[0]);
    ASSERT_EQ(0, plain.Create(TNK_CREATE_HALFTONE | TNK_CREATE_DEVICE_DATA));
    TNKSetErrorInfo(0);
    EXPECT_EQ(20116, TNK_SetValue(plain.h, TNK_ADDITIONAL_LUT, &extra));
    EXPECT_EQ(20402, TNKGetErrorInfo(nullptr));
    TNKSetErrorInfo(0);
}

// Every print mode of the sample model: white prints nothing, black prints dots in every line,
// and the colours come in the ink set's order.
TEST_F(EngineApi, EveryPrintModeRunsAWholeJob)
{
    for (const PrintMode& m : kPrintModes) {
        EngineJob job(res->cb, m, 0, 48);
        // The horizontal expansion is the mode's resolution over a base of 720, so 1440 gives 2.
        // It has to be set before Start, which creates the instance from job.ht.
        job.ht.h_expansion = m.hres / 720;
        ASSERT_EQ(0, job.Start()) << m.number;
        signed char order[12];
        ASSERT_EQ(job.colours, TNK_GetOutputColorOrder(job.h, order));
        // The reported codes are the ink set's own: black keeps code 0.
        _ColorManageInfo* cm = TNKCreateClrMgr(m.inkSet, m.bits, 0, mgr);
        ASSERT_EQ(TNKGetRealOutputColorNum(cm), job.colours);
        for (int i = 0; i < job.colours; ++i)
            EXPECT_EQ(TNKGetRealOutputColorCode(cm, i), order[i]) << m.number;

        ASSERT_EQ(0, TNK_StartPage(job.h, nullptr));
        // The black lines are used as constructed, which relies on Lines starting out with zero
        // bytes; zero in three-channel input is full black.
        Lines white(3, 48, 2), black(3, 48, 2);
        for (int x = 0; x < 48; ++x) {
            white.Fill(0, x, {255, 255, 255});
            white.Fill(1, x, {255, 255, 255});
        }
        std::vector<std::vector<uint8_t>> planes;
        ASSERT_EQ(0, job.Halftone(white.Table(0, 2), 2, 0, &planes));
        EXPECT_EQ(0, Dots(planes, 0, planes.size())) << m.number;
        // The line position moves on by two per call: 0 for the white pair, then 2, 4 and 6 for
        // black, and 8 for the single line, so the page is fed from top to bottom without gaps.
        for (int pair = 1; pair < 4; ++pair) {
            ASSERT_EQ(0, job.Halftone(black.Table(0, 2), 2, 2 * pair, &planes));
            for (int l = 0; l < 2; ++l)
                EXPECT_GT(Dots(planes, static_cast<size_t>(l * job.planesPerLine),
                               static_cast<size_t>(job.planesPerLine)),
                          0)
                    << m.number << " line " << l;
        }
        // A single line: line 1's planes stay untouched.
        ASSERT_EQ(0, job.Halftone(black.Table(0, 1), 1, 8, &planes));
        EXPECT_GT(Dots(planes, 0, static_cast<size_t>(job.planesPerLine)), 0);
        EXPECT_EQ(
            0, Dots(planes, static_cast<size_t>(job.planesPerLine), static_cast<size_t>(job.planesPerLine)));
        EXPECT_EQ(0, TNK_EndPage(job.h));
        EXPECT_EQ(0, TNK_EndJob(job.h));
    }
}

// Direct input needs no noise and ordered dither keeps no state along a line: a line halftoned in
// two spans equals the whole line.
TEST_F(EngineApi, DirectInputSpansJoinToTheWholeLine)
{
    for (int m : {0, 2, 4}) {
        // Ink set 1 takes four inks and the other modes of this loop five. Adding 100 to that
        // number asks for direct input, where the channels are ink amounts and no colour
        // conversion is done.
        const int inks = kPrintModes[m].inkSet == 1 ? 4 : 5;
        EngineJob job(res->cb, kPrintModes[m], 0, 61, 100 + inks);
        // The step between pixels must equal the number of inks, because the lines below store ink
        // i of pixel x at byte x * inks + i.
        job.image.pixel_offset = inks;
        job.ht.h_expansion = kPrintModes[m].hres / 720;
        ASSERT_EQ(0, job.Start()) << m;
        ASSERT_EQ(0, TNK_StartPage(job.h, nullptr));
        Lines in(inks, 61, 2);
        for (int x = 0; x < 61; ++x)
            for (int l = 0; l < 2; ++l)
                for (int i = 0; i < inks; ++i)
                    in.line[static_cast<size_t>(l)][static_cast<size_t>(x * inks + i)] =
                        static_cast<uint8_t>((x * 37 + i * 53 + l * 11) % 256);
        std::vector<std::vector<uint8_t>> whole, left, right;
        ASSERT_EQ(0, job.Halftone(in.Table(0, 2), 2, 10, &whole));
        EXPECT_GT(Dots(whole, 0, whole.size()), 0);
        // The splits cover a span of one pixel at either end (1 and 60), a cut inside an output
        // byte (13) and one at a multiple of eight (32).
        for (int split : {1, 13, 32, 60}) {
            // The last two arguments are the width and the left edge, so the spans cover
            // 0..split-1 and split..60. All three calls use line position 10, since a dither
            // threshold depends on the line and another position would give another pattern.
            ASSERT_EQ(0, job.Halftone(in.Table(0, 2), 2, 10, &left, split, 0));
            ASSERT_EQ(0, job.Halftone(in.Table(0, 2), 2, 10, &right, 61 - split, split));
            // A byte at the cut holds dots of both spans, and each call leaves the other's bits at
            // 0, so OR puts the line together again.
            for (size_t p = 0; p < whole.size(); ++p)
                for (size_t i = 0; i < whole[p].size(); ++i)
                    ASSERT_EQ(whole[p][i], left[p][i] | right[p][i])
                        << m << " split " << split << " plane " << p;
        }
        // Three spans outside the job's limits: 62 pixels on a line of 61, a left edge of -1, and
        // three lines in one call where two are the limit.
        EXPECT_EQ(702, job.Halftone(in.Table(0, 2), 2, 10, &left, 62, 0));
        EXPECT_EQ(702, job.Halftone(in.Table(0, 2), 2, 10, &left, 10, -1));
        EXPECT_EQ(702, job.Halftone(in.Table(0, 2), 3, 10, &left));
    }
}

// White print on the sample model's white ink set: the job-start check, then white only or white
// and colour, with the model's reduction table.
TEST_F(EngineApi, WhitePrintValuesReachTheWhiteKernels)
{
    // ReadEntry hands over an array that the caller must release with delete[], so its bytes are
    // moved into a vector at once. The vector has to outlive the jobs below, because the reduction
    // block points into it.
    const std::vector<uint8_t> table = [] {
        uint32_t size = 0;
        uint8_t* raw = CHTResourceRegular::ReadEntry(ToneFile().c_str(), HTRES_DIR_REDUCTION, 0, &size);
        std::vector<uint8_t> t(raw, raw + size);
        delete[] raw;
        return t;
    }();
    ASSERT_GT(table.size(), 5u);
    _TNK_W_PRINT_W_INFO w{};
    for (int i = 0; i < 12; ++i) {
        w.reduction_rate[i] = 0x1000;
        w.reduction_w_min[i] = 0xFF000;
    }
    w.w_max = 0xFF000;
    w.w_min = 0x40000;
    w.rate = 1;
    _TNK_W_PRINT_REDUCTION_INFO red{
        3, {128, 128, 128, 0}, {10, 10, 10, 0}, 0, 0, table.data(), static_cast<uint32_t>(table.size())};
    Lines dark(3, 32, 2);
    for (int x = 0; x < 32; ++x) {
        dark.Fill(0, x, {20, 40, 60});
        dark.Fill(1, x, {20, 40, 60});
    }
    // Type 0 prints white only, 1 colour only and 2 both. Type 0 without the white amounts is
    // refused at job start with 20217, not when the type is set; type 1 starts without them
    // because no white is printed.
    const struct
    {
        int type;
        bool withW;
        int start;
        bool colourDots, whiteDots;
    } cases[] = {
        {0, false, 20217, false, false}, // white only needs the white amounts
        {0, true, 0, false, true},
        {2, true, 0, true, true},
        {1, false, 0, true, false},
    };
    for (const auto& c : cases) {
        EngineJob job(res->cb, kPrintModes[4], 0, 32);
        // The white print values have to go in between creation and start: before there is no
        // instance to hold them, and afterwards they are refused.
        ASSERT_EQ(0, job.Create());
        const _TNK_W_PRINT_OUTPUT_INFO type{c.type};
        ASSERT_EQ(0, TNK_SetValue(job.h, TNK_LUT_ADJUST_W_PRINT_OUTPUT, &type));
        if (c.withW) {
            ASSERT_EQ(0, TNK_SetValue(job.h, TNK_LUT_ADJUST_W_PRINT_CALC_W, &w));
            ASSERT_EQ(0, TNK_SetValue(job.h, TNK_LUT_ADJUST_W_PRINT_REDUCTION_INK, &red));
        }
        ASSERT_EQ(c.start, job.Start()) << c.type;
        if (c.start != 0)
            continue;
        ASSERT_EQ(0, TNK_StartPage(job.h, nullptr));
        std::vector<std::vector<uint8_t>> planes;
        ASSERT_EQ(0, job.Halftone(dark.Table(0, 2), 2, 0, &planes));
        _ColorManageInfo* cm = TNKCreateClrMgr(34, 2, 0, mgr);
        const int wIndex = TNKGetHalftoneColorOrder(cm, TNK_COLOR_W);
        ASSERT_GE(wIndex, 0);
        int colour = 0;
        for (int p = 0; p < job.planesPerLine; ++p)
            if (p != wIndex)
                colour += Dots(planes, static_cast<size_t>(p), 1);
        EXPECT_EQ(c.colourDots, colour > 0) << c.type;
        EXPECT_EQ(c.whiteDots, Dots(planes, static_cast<size_t>(wIndex), 1) > 0) << c.type;
    }
}

// Monochrome tone: one tone row converted, each colour's levels taken from its amount for the tone.
TEST_F(EngineApi, MonochromeToneJobsPrintThroughTheToneTable)
{
    for (int m : {0, 2, 4}) {
        // Intent 7 selects the monochrome tone here; the remaining set-up is that of an ordinary
        // three-channel job.
        EngineJob job(res->cb, kPrintModes[m], 7, 32);
        job.ht.h_expansion = kPrintModes[m].hres / 720;
        ASSERT_EQ(0, job.Start()) << m;
        ASSERT_EQ(0, TNK_StartPage(job.h, nullptr));
        Lines white(3, 32, 2), black(3, 32, 2);
        for (int x = 0; x < 32; ++x)
            for (int l = 0; l < 2; ++l)
                white.Fill(l, x, {255, 255, 255});
        std::vector<std::vector<uint8_t>> planes;
        ASSERT_EQ(0, job.Halftone(white.Table(0, 2), 2, 0, &planes));
        EXPECT_EQ(0, Dots(planes, 0, planes.size())) << m;
        // The sample's tone table tops out at 4080, a sixteenth of the 16-bit scale the levels are
        // looked up on, so black prints only a light tone here; the levels are checked below.
        ASSERT_EQ(0, job.Halftone(black.Table(0, 2), 2, 2, &planes));
    }
    // Error diffusion has no monochrome-tone records.
    EngineJob ed(res->cb, kPrintModes[1], 7, 32);
    EXPECT_EQ(20211, ed.Start());
}

TEST_F(EngineApi, MonochromeToneLevelsInterpolateTheColoursLevels)
{
    const _TNK_HALFTONE_INFO ht = HalftoneOf(kPrintModes[0], 7);
    _TNK_OPTION_INFO o = DefaultOption();
    _SET_VALUE_PARAM_INFO v = DefaultValues(o);
    // One job data set feeds both controllers below. They differ in the third argument, 4 for the
    // tone form and 1 for the plain one, so the plain levels can serve as the reference for the
    // tone levels.
    _PXCL2DataInfo* set = BuildJobData(*res, ht, 3, o, v);
    ASSERT_NE(nullptr, set);
    const auto* lut = static_cast<const _PXCL2LutMCTPDataInfo*>(TNKGetLutMCTPData(set, 0));
    ASSERT_NE(nullptr, lut);
    _BinarizeControlInfo* tone = TNKCreateBinarizeController(&ht, &o, 4, 32, 1, res->cm, mgr);
    _BinarizeControlInfo* plain = TNKCreateBinarizeController(&ht, &o, 1, 32, 1, res->cm, mgr);
    ASSERT_EQ(0, TNKSetBinarizeData(tone, set, res->cm, mgr));
    ASSERT_EQ(0, TNKSetBinarizeData(plain, set, res->cm, mgr));
    const int K = TNKGetLutColorNum(res->cm);
    for (int c = 0; c < TNKGetHalftoneColorNum(res->cm); ++c) {
        const int code = TNKGetHalftoneColorCode(res->cm, c);
        // A colour's place in the LUT row can differ from its halftone index c, so it is looked up
        // by code. Rows have K amounts, which puts the amount for tone tn at tn * K + g.
        const int g = TNKGetLutColorOrder(res->cm, code);
        const _PXCL2SmlDataEveryColorInfo* p =
            TNKGetRnrzSmlTable(plain->every->runtime_sml, code, 0, 0, 255, 1, nullptr, res->cm, 1);
        const _PXCL2SmlDataEveryColorInfo* t =
            TNKGetRnrzSmlTable(tone->every->runtime_sml, code, 0, 0, 255, 4, lut, res->cm, 1);
        ASSERT_NE(nullptr, p);
        ASSERT_NE(nullptr, t);
        // With one dot size the rates form a single row of 256, which the index by tone below
        // depends on.
        ASSERT_EQ(1, t->dot_num);
        for (int tn = 0; tn < 256; ++tn) {
            // The amount is held to 16 bits, then its high byte picks a level and its low byte the
            // share of the next. For 4080 that is e = 15 and f = 240, so 240/256 of the way from
            // rate 15 to rate 16. At e = 255 there is no next entry and the last rate is used as
            // it is. The tolerance of 0.5 allows for rounding to a whole rate.
            const int amount = std::min(std::max(lut->table[tn * K + g], 0), 0xFFFF);
            const int e = amount >> 8, f = amount & 0xFF;
            const double exact =
                e < 255 ? p->rate[e] + (p->rate[e + 1] - p->rate[e]) * f / 256.0 : p->rate[255];
            EXPECT_NEAR(exact, t->rate[tn], 0.5) << "colour " << code << " tone " << tn;
        }
    }
    // A tone request can come back empty. This one has no LUT record and also differs from the
    // loop's calls in its third and fifth arguments, so a caller has to test the result before
    // reading rates.
    EXPECT_EQ(nullptr, TNKGetRnrzSmlTable(tone->every->runtime_sml, TNKGetHalftoneColorCode(res->cm, 0), 1, 0,
                                          200, 4, nullptr, res->cm, 1));
}

// Ink-amount mode: the converted amounts of the span land at their own byte positions, nothing
// else is written, and direct input has no ink-amount form.
TEST_F(EngineApi, ConvertColorCopiesTheSpansAmounts)
{
    EngineJob job(res->cb, kPrintModes[4], 0, 24);
    ASSERT_EQ(0, job.Start());
    ASSERT_EQ(0, TNK_StartPage(job.h, nullptr));
    Lines in(3, 24, 2);
    for (int x = 0; x < 24; ++x) {
        // The first line is white up to pixel 11 and black from pixel 12, so the edge falls inside
        // the converted span.
        in.Fill(0, x, {x < 12 ? 255 : 0, x < 12 ? 255 : 0, x < 12 ? 255 : 0});
        in.Fill(1, x, {x * 10, 80, 160});
    }
    const int inks = job.colours;
    // The buffers are wider than the line and filled with 0xEE, so a stray write shows up. There
    // is a second set of ink buffers for a second line, which must stay as it is when one line is
    // converted.
    std::vector<std::vector<uint8_t>> planes(static_cast<size_t>(2 * inks), std::vector<uint8_t>(32, 0xEE));
    std::vector<uint8_t*> out;
    for (auto& p : planes)
        out.push_back(p.data());
    auto table = in.Table(0, 2);
    int start = -1, length = -1;
    // Converts 10 pixels from pixel 6 of one line, which is 6..15. Of these 6..11 are white and
    // must give amount 0, while 12..15 are black and are summed below; bytes 0..5 and 16..31 keep
    // their fill.
    ASSERT_EQ(0, TNK_ConvertColor(job.h, out.data(), &start, &length, table.data(), nullptr, 10, 6, 1, 0));
    EXPECT_EQ(6, start);
    EXPECT_EQ(10, length);
    for (int i = 0; i < inks; ++i)
        for (int x = 0; x < 32; ++x) {
            const uint8_t b0 = planes[static_cast<size_t>(i)][static_cast<size_t>(x)];
            if (x < 6 || x >= 16) {
                EXPECT_EQ(0xEE, b0) << i << " " << x;
            } else if (x < 12) {
                EXPECT_EQ(0, b0) << "white pixel, ink " << i << " at " << x;
            }
            EXPECT_EQ(0xEE, planes[static_cast<size_t>(inks + i)][static_cast<size_t>(x)]); // one line only
        }
    int black = 0;
    for (int i = 0; i < inks; ++i)
        for (int x = 12; x < 16; ++x)
            black += planes[static_cast<size_t>(i)][static_cast<size_t>(x)];
    EXPECT_GT(black, 0);
    // Refused with the same code for two reasons: three lines in one call, and below a null
    // pointer for the start position.
    EXPECT_EQ(802, TNK_ConvertColor(job.h, out.data(), &start, &length, table.data(), nullptr, 10, 6, 3, 0));
    EXPECT_EQ(802, TNK_ConvertColor(job.h, out.data(), nullptr, &length, table.data(), nullptr, 10, 6, 1, 0));

    // Channel count 105 means direct input with five inks. The job starts normally, and the
    // refusal comes with the conversion call.
    EngineJob direct(res->cb, kPrintModes[4], 0, 24, 105);
    direct.image.pixel_offset = 5;
    ASSERT_EQ(0, direct.Start());
    Lines inks5(5, 24, 1);
    auto t5 = inks5.Table(0, 1);
    EXPECT_EQ(802, TNK_ConvertColor(direct.h, out.data(), &start, &length, t5.data(), nullptr, 10, 0, 1, 0));
}

// Pattern-dither values pick the kernel tables at job start: any stored value in 1..255 of either set
// takes the pattern-dither pair. A set is taken entry by entry: the entries before a refused one stay
// stored, and the LUT record holds the level of code 1's value at its LUT position.
TEST_F(EngineApi, PatternDitherValuesPickTheKernelTablesAtJobStart)
{
    EngineJob probe(res->cb, kPrintModes[0]);
    _ColorManageInfo* cm = TNKCreateClrMgr(probe.ht.output_type, probe.ht.bit_per_color, 0, mgr);
    ASSERT_NE(nullptr, cm);
    const int c1 = TNKGetOutputColorOrder(cm, 1), c3 = TNKGetOutputColorOrder(cm, 3);
    const int inks = TNKGetOutputColorNum(cm);
    std::vector<int> none(12, 0), low(12, 0), high(12, 0), mixed(12, 0);
    low[static_cast<size_t>(c1)] = 1;
    high[static_cast<size_t>(c1)] = 255;
    // The engine goes through a set in index order and stops at the first bad entry. As c1 comes
    // before c3, the 100 is stored before the refusal, and the job then starts with pattern dither
    // although the call returned an error.
    mixed[static_cast<size_t>(c1)] = 100; // stored, before the refused entry
    mixed[static_cast<size_t>(c3)] = 1;
    ASSERT_LT(c1, c3);
    // Refused at code 1's entry, out of range: code 2's later entry is not stored.
    const int c2 = TNKGetOutputColorOrder(cm, 2);
    // The order decides the outcome here too: 300 at code 1's entry ends the walk before the 40 at
    // code 2's entry is reached, so nothing is stored and the plain kernels remain.
    ASSERT_LT(c1, c2);
    std::vector<int> early(12, 0);
    early[static_cast<size_t>(c1)] = 300;
    early[static_cast<size_t>(c2)] = 40;
    const struct
    {
        const char* name;
        int kind;
        const std::vector<int>* value;
        int result;
        bool pd;
    } cases[] = {
        {"no values", 0, nullptr, 0, false},
        {"set 0 all 0", 256, &none, 0, false},
        {"set 0 at 1", 256, &low, 0, true},
        {"set 1 at 255", 257, &high, 0, true},
        {"set 0 refused", 256, &mixed, 20117, true},
        {"set 1 refused", 257, &mixed, 20118, true},
        {"set 1 refused first", 257, &early, 20113, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EngineJob job(res->cb, kPrintModes[0]);
        ASSERT_EQ(0, job.Create());
        if (c.value) {
            EXPECT_EQ(c.result, TNK_SetValue(job.h, c.kind, c.value->data()));
        }
        // There is no controller before the start, so no kernel can have been chosen while the
        // values were being set.
        EXPECT_EQ(nullptr, TNKGetJobHtController(job.h));
        ASSERT_EQ(0, job.Start());
        const _HtControlInfo* ctl = TNKGetJobHtController(job.h);
        ASSERT_TRUE(ctl && ctl->cvt && ctl->cvt->converter);
        const auto* cvt = static_cast<const _ColorCvtInfo*>(ctl->cvt->converter);
        const _ColorCvtClrFuncTable* plain = c.pd ? Color3DPatternDFuncTable : Color3DFuncTable;
        const _ColorCvtClrFuncTable* user =
            c.pd ? Color3DUserSpecPatternDFuncTable : Color3DUserSpecFuncTable;
        const _ColorCvtClrFuncTable *p = plain, *u = user;
        // The tables have one row per ink count, and the search relies on a row for this ink set
        // being present in both.
        while (p->color_num != inks)
            ++p;
        while (u->color_num != inks)
            ++u;
        EXPECT_EQ(p->normal, cvt->plain[0]);
        EXPECT_EQ(u->normal, cvt->user[0]);
        // Checked for set 0 alone, as lut[0] is the record of that set; a value given to set 1
        // does not show in it.
        if (c.kind == 256) {
            EXPECT_EQ(c.pd, cvt->lut[0]->pd_upper[0] > 0);
        }
    }
}

// A limit for code 2 where the ink set puts that colour at LUT position 1 is stored and turns the
// pattern-dither kernels on, but they guard LUT positions 0 and 2 only: the job prints as without it.
TEST_F(EngineApi, AnUnguardedPatternDitherLimitLeavesThePrint)
{
    EngineJob probe(res->cb, kPrintModes[0]);
    _ColorManageInfo* cm = TNKCreateClrMgr(probe.ht.output_type, probe.ht.bit_per_color, 0, mgr);
    ASSERT_NE(nullptr, cm);
    ASSERT_EQ(1, TNKGetLutColorOrder(cm, 2));
    std::vector<int> limits(12, 0);
    // The value array is indexed by output colour order while the LUT record is indexed by LUT
    // position, so code 2 is looked up in one order here and found at index 1 of pd_upper further
    // down.
    limits[static_cast<size_t>(TNKGetOutputColorOrder(cm, 2))] = 200;
    Lines in(3, 48, 2);
    for (int x = 0; x < 48; ++x) {
        in.Fill(0, x, {x * 5, 255 - x * 3, 40 + x});
        in.Fill(1, x, {x * 2, 20 + x * 4, 250 - x * 5});
    }
    std::vector<std::vector<uint8_t>> planes[2];
    for (int k = 0; k < 2; ++k) {
        EngineJob job(res->cb, kPrintModes[0], 0, 48);
        ASSERT_EQ(0, job.Create());
        if (k == 1) {
            ASSERT_EQ(0, TNK_SetValue(job.h, TNK_PATTERN_DITHER_UPPER, limits.data()));
        }
        ASSERT_EQ(0, job.Start());
        const auto* cvt = static_cast<const _ColorCvtInfo*>(TNKGetJobHtController(job.h)->cvt->converter);
        const _ColorCvtClrFuncTable* pd = Color3DPatternDFuncTable;
        while (pd->color_num != TNKGetOutputColorNum(cm))
            ++pd;
        // Holds in both directions: run 0 must not use the pattern-dither kernel and run 1 must.
        // The equal planes at the end thus come from two different kernels.
        EXPECT_EQ(k == 1, cvt->plain[0] == pd->normal);
        EXPECT_EQ(k == 1, cvt->lut[0]->pd_upper[1] > 0); // stored at code 2's LUT position
        ASSERT_EQ(0, TNK_StartPage(job.h, nullptr));
        ASSERT_EQ(0, job.Halftone(in.Table(0, 2), 2, 0, &planes[k]));
    }
    EXPECT_GT(Dots(planes[0], 0, planes[0].size()), 0);
    EXPECT_EQ(planes[0], planes[1]);
}

// A 1-ink job has no colour of code 1 or 2, so it cannot ask for pattern dither (the 1-ink rows of
// the pattern-dither tables are empty); an under-white request needs four-channel input.
TEST_F(EngineApi, OneInkJobsRefusePatternDither)
{
    EngineJob job(res->cb, kPrintModes[0]);
    // Ink set 0 is the single-ink one. It is put in before Create, because the instance takes its
    // settings from job.ht at that point.
    job.ht.output_type = 0;
    ASSERT_EQ(0, job.Create());
    // Trying the value at each of the 12 positions shows that no index of the array stands for a
    // colour that may be limited.
    for (int at = 0; at < 12; ++at) {
        std::vector<int> v(12, 0);
        v[static_cast<size_t>(at)] = 5;
        EXPECT_EQ(20117, TNK_SetValue(job.h, TNK_PATTERN_DITHER_UPPER, v.data())) << at;
        EXPECT_EQ(20118, TNK_SetValue(job.h, TNK_PATTERN_DITHER_UPPER_OTHER, v.data())) << at;
    }
    const int one = 1;
    EXPECT_EQ(20115, TNK_SetValue(job.h, TNK_UNDER_WHITE, &one));
}

// Four-channel input through TNK_StartJob: on the intent whose LUT is the 4D CMYK table every print
// mode's converter takes the four-input kernel row of its ink count; on an intent with a 3D table the
// LUT colour data refuses the dimension (6366) and the job start fails with 20207.
TEST_F(EngineApi, FourChannelJobsTakeTheFourInputKernels)
{
    for (const PrintMode& m : kPrintModes)
        for (const int underWhite : {0, 1}) {
            SCOPED_TRACE("print mode " + std::to_string(m.number) + ", under-white " +
                         std::to_string(underWhite));
            // Intent 1 is the one with the 4D table, and the last argument asks for four input
            // channels; the job near the end of the loop changes the intent to 0 and nothing else.
            EngineJob job(res->cb, m, 1, 64, 4);
            ASSERT_EQ(0, job.Create());
            ASSERT_EQ(0, TNK_SetValue(job.h, TNK_UNDER_WHITE, &underWhite));
            ASSERT_EQ(0, job.Start());
            const _HtControlInfo* ctl = TNKGetJobHtController(job.h);
            ASSERT_TRUE(ctl && ctl->cvt && ctl->cvt->converter);
            const auto* cvt = static_cast<const _ColorCvtInfo*>(ctl->cvt->converter);
            EXPECT_EQ(4, cvt->channels);
            _ColorManageInfo* cm = TNKCreateClrMgr(job.ht.output_type, job.ht.bit_per_color, 0, mgr);
            ASSERT_NE(nullptr, cm);
            const int inks = TNKGetLutColorNum(cm);
            // The under-white value picks the under-white rows of the plain and the user table.
            const _ColorCvtClrFuncTable* p = underWhite ? Color4DUnderWhiteFuncTable : Color4DFuncTable;
            const _ColorCvtClrFuncTable* u =
                underWhite ? Color4DUserSpecUnderWhiteFuncTable : Color4DUserSpecFuncTable;
            // The search also stops at the closing row of -1, so a missing ink count fails the
            // assertion below instead of running past the table.
            while (p->color_num != inks && p->color_num != -1)
                ++p;
            while (u->color_num != inks && u->color_num != -1)
                ++u;
            ASSERT_EQ(inks, p->color_num);
            EXPECT_EQ(p->normal, cvt->plain[0]);
            // The kernel in the second place depends on the expansion: an even factor such as 2
            // has a kernel that widens the line itself, while an odd one such as 1 falls back to
            // the normal kernel.
            EXPECT_EQ(job.ht.h_expansion % 2 ? p->normal : p->expand_h2nxv2, cvt->plain[1]);
            EXPECT_EQ(u->normal, cvt->user[0]);
            EXPECT_EQ(nullptr, cvt->wprint[0]); // white print has no four-input form
            // And the job prints a line pair through them.
            ASSERT_EQ(0, TNK_StartPage(job.h, nullptr));
            Lines in(4, 64, 2);
            for (int x = 0; x < 64; ++x) {
                in.Fill(0, x, {x * 4, 255 - x * 4, 60, x});
                in.Fill(1, x, {x, 90, 255 - x * 2, 30});
            }
            std::vector<std::vector<uint8_t>> planes;
            ASSERT_EQ(0, job.Halftone(in.Table(0, 2), 2, 0, &planes));
            EXPECT_GT(Dots(planes, 0, planes.size()), 0);

            // The cause is reported in two steps: the return value names the stage of the job
            // start that failed, and the error detail names the refused dimension. The detail is
            // cleared first so that the 6366 can only come from this start.
            EngineJob three(res->cb, m, 0, 64, 4);
            TNKSetErrorInfo(0);
            EXPECT_EQ(20207, three.Start());
            EXPECT_EQ(6366, TNKGetErrorInfo(nullptr));
        }
}

namespace {

// Gives the first LUT record of a started job, or null when the controller or converter is not
// there yet. The record belongs to the job, so it must not be read after the job is destroyed.
const _PXCL2LutColorDataInfo* LutRecord(const EngineJob& job)
{
    const _HtControlInfo* ctl = TNKGetJobHtController(job.h);
    if (!ctl || !ctl->cvt || !ctl->cvt->converter)
        return nullptr;
    return static_cast<const _ColorCvtInfo*>(ctl->cvt->converter)->lut[0];
}

} // namespace

// Instances built from the same inputs (the worker contexts of one conversion) each rebuild their own
// colour table: equal bytes in blocks of their own, and one prints the same after the other is gone.
TEST_F(EngineApi, InstancesOfOneConversionEachRebuildTheirOwnColourTable)
{
    // The mode is an index into kPrintModes. The four-channel row uses intent 1, as intent 0 has a
    // 3D table and its job would not start.
    const struct
    {
        const char* name;
        int mode, intent, channels;
    } cases[] = {
        {"mode 0", 0, 0, 3},           {"mode 2", 2, 0, 3},        {"mode 5", 5, 0, 3},
        {"mode 2, intent 2", 2, 2, 3}, {"four channels", 3, 1, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PrintMode& m = kPrintModes[c.mode];
        // The jobs are held by pointer so that one can be destroyed in the middle of the test
        // while the others live on.
        auto make = [&] {
            auto job = std::make_unique<EngineJob>(res->cb, m, c.intent, 40, c.channels);
            job->ht.h_expansion = m.hres / 720;
            return job;
        };
        auto first = make(), second = make(), alone = make();
        ASSERT_EQ(0, first->Start());
        ASSERT_EQ(0, second->Start());
        const _PXCL2LutColorDataInfo* a = LutRecord(*first);
        const _PXCL2LutColorDataInfo* b = LutRecord(*second);
        ASSERT_NE(nullptr, a);
        ASSERT_NE(nullptr, b);
        EXPECT_NE(a->nodes, b->nodes);
        // The table has grid to the power of dim nodes of a fixed number of 32-bit words. With 2
        // words, a grid of 17 and 3 dimensions that is 2 * 4913 = 9826 words, and times 4 gives
        // 39304 bytes to compare.
        size_t words = static_cast<size_t>(TNKGetLutUnitSizeU32(a->ink_num));
        for (int d = 0; d < a->dim; ++d)
            words *= static_cast<size_t>(a->grid);
        EXPECT_EQ(0, std::memcmp(a->nodes, b->nodes, words * 4));

        // Comes after the comparison because a points into this job. The second job was started
        // while the first was alive and the third starts after it is gone, so a table shared with
        // the first would show up as a difference or a bad read.
        first.reset();
        ASSERT_EQ(0, alone->Start());
        ASSERT_EQ(0, TNK_StartPage(alone->h, nullptr));
        ASSERT_EQ(0, TNK_StartPage(second->h, nullptr));
        Lines in(c.channels, 40, 12);
        for (int l = 0; l < 12; ++l)
            for (int x = 0; x < 40; ++x)
                for (int ch = 0; ch < c.channels; ++ch)
                    in.line[static_cast<size_t>(l)][static_cast<size_t>(x * c.channels + ch)] =
                        static_cast<uint8_t>(x % 5 == 0 ? (x * 11 + l * 17) % 256 // grays
                                                        : (x * (7 + 5 * ch) + l * 13 + ch * 60) % 256);
        // Both jobs get the same pairs in the same order, so state carried from line to line stays
        // comparable; a difference that builds up slowly has twelve lines to appear.
        for (int pair = 0; pair < 6; ++pair) {
            std::vector<std::vector<uint8_t>> want, got;
            ASSERT_EQ(0, alone->Halftone(in.Table(2 * pair, 2), 2, 2 * pair, &want));
            ASSERT_EQ(0, second->Halftone(in.Table(2 * pair, 2), 2, 2 * pair, &got));
            EXPECT_EQ(want, got) << "pair " << pair;
            EXPECT_GT(Dots(got, 0, got.size()), 0);
        }
    }
}
