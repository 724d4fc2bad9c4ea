// Every export of the real bundle with a real handle: the print-mode queries, the Prv entries and
// the reserved entries with the error details each leaves; the API trace of a small job line by
// line; model variants for the ink-set query, the capability texts and the paper size.
#include "BundleRun.h"
#include "BundleVariant.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <sstream>
#include <sys/stat.h>

namespace {

using bundletest::EraseParameters;
using bundletest::Ints;
using bundletest::Parameter;
using bundletest::PrintModeIndex;

// The entry points BundleRun does not resolve.
struct MoreApi
{
    // These signatures must match the exports exactly. The constructor casts plain addresses to
    // them, so the compiler cannot notice a difference.
    int (*EnumPmIndex)(void*, int*, int*) = nullptr;
    int (*EnumPmInfoID)(void*, int*, int*) = nullptr;
    int (*GetPmInfoValue)(void*, int, int, void*, int*) = nullptr;
    int (*HtBandOutIA)(void*, int, tagQXRN_AREA_INFO*, int, tagQXRN_BANDBMP_INFO_2*, unsigned) = nullptr;
    int (*PrvPrepareReqResource)(void*) = nullptr;
    int (*PrvReqResourece)(void*, int, unsigned char*, int*) = nullptr;
    int (*Reserved[3])() = {nullptr, nullptr, nullptr};

    // The addresses belong to the loaded bundle and are good only while the BundleRun that loaded
    // it lives.
    explicit MoreApi(void* bundle)
    {
        auto f = [&](const char* name) { return GetFunctionPointerForName(bundle, name); };
        EnumPmIndex = reinterpret_cast<decltype(EnumPmIndex)>(f("QXRN_EnumPmIndex"));
        EnumPmInfoID = reinterpret_cast<decltype(EnumPmInfoID)>(f("QXRN_EnumPmInfoID"));
        GetPmInfoValue = reinterpret_cast<decltype(GetPmInfoValue)>(f("QXRN_GetPmInfoValue"));
        HtBandOutIA = reinterpret_cast<decltype(HtBandOutIA)>(f("QXRN_HtBandOutIA"));
        PrvPrepareReqResource =
            reinterpret_cast<decltype(PrvPrepareReqResource)>(f("QXRN_PrvPrepareReqResource"));
        PrvReqResourece = reinterpret_cast<decltype(PrvReqResourece)>(f("QXRN_PrvReqResourece"));
        const char* reserved[3] = {"QXRN_SetOutputBufferIA", "QXRN_GetNozzleNoIA", "QXRN_NozzleDataOutIA"};
        for (int i = 0; i < 3; ++i)
            Reserved[i] = reinterpret_cast<int (*)()>(f(reserved[i]));
    }
    // Tests assert this before the first call, so that a missing export shows as a failed test and
    // not as a jump through a null pointer.
    bool Complete() const
    {
        return EnumPmIndex && EnumPmInfoID && GetPmInfoValue && HtBandOutIA && PrvPrepareReqResource &&
               PrvReqResourece && Reserved[0] && Reserved[1] && Reserved[2];
    }
};

// A bundle run whose instance logs into a folder of the test (unless /tmp/qxrnlog takes precedence),
// so that the last-error texts are kept.
struct LoggedRun
{
    // Has to stay declared before run: members are destroyed in reverse order, and the destructor
    // of run deletes an instance that is still open.
    Received got; // outlives the instance, which sends its delete-phase commands to it
    BundleRun run{1};
    std::string logs;
    // Prepares the files only. The instance is made later by Create, so a test can first check
    // variantError and make further changes to the ini.
    explicit LoggedRun(const std::function<void(picojson::value&)>& variant = nullptr)
    {
        // The error is kept for the test to check, since a fatal gtest assertion cannot be used in
        // a constructor.
        if (variant)
            variantError = bundletest::WriteVariant(run.folder, variant);
        // Set again because the variant was written over the model folder; the ini then asks for
        // one worker whether or not there was a variant.
        run.SetWorkers(1);
        logs = run.dir.Path() + "/logs";
        mkdir(logs.c_str(), 0700);
        const std::string ini = run.folder + "QXRN_MODULE_MACUB.ini";
        // Rewrites the ini with the log folder as an added last line. This must happen before
        // Create, which hands the ini to the new instance.
        lwtest::WriteFile(ini, lwtest::ReadFile(ini) + "OR=" + logs + "\n");
    }
    int Create() { return run.Create(1, reinterpret_cast<void*>(&ReceiveType1), &got); }
    std::string variantError;
};

struct Details
{
    // Start at -1 so that a field the query did not write cannot pass for the 0 of a successful
    // call.
    int source = -1, detail = -1;
    std::string message;
};

// Copies the kept error fields out of the instance. The query does not alter them, so it may be
// repeated. A null text becomes "(null)" to tell it from an empty one.
Details LastDetails(BundleRun& run)
{
    Details d;
    char* message = nullptr;
    EXPECT_EQ(run.api.GetErrDetails(run.handle, &d.source, &d.detail, &message), 0);
    d.message = message ? message : "(null)";
    return d;
}

// One call with everything it must leave behind: the main code it returns, then source, detail and
// text as GetErrDetails reports them. A size query, for example, may return 0x02000000 with
// 0x600000 and 0x3100.
struct Row
{
    const char* what;
    // The lambdas capture by reference and set their inputs when the row runs, not when the table
    // is built. That lets the rows share one count and one buffer.
    std::function<int()> call;
    int rc, source, detail;
    const char* message; // null: not checked (the Prv resource entries keep the last checked call's text)
    std::function<bool()> check = nullptr; // what the call delivered
};

// Runs each row after a call that leaves source 0x60 and detail 0x3200, so that every row's details
// are its own.
void RunRows(BundleRun& run, MoreApi& more, const std::vector<Row>& rows)
{
    for (const Row& r : rows) {
        int value = 0, n = 1;
        // Parameter 600 is not listed, so this call fails in a known way and leaves nonzero
        // details. A row that expects zeros then proves that its own call reset them. If this
        // fails, the remaining rows would prove nothing, so the run stops.
        ASSERT_EQ(more.GetPmInfoValue(run.handle, 0, 600, &value, &n), 0x03000000) << r.what;
        EXPECT_EQ(r.call(), r.rc) << r.what;
        // Read straight after the row's call, before another call on the instance can replace the
        // fields.
        const Details d = LastDetails(run);
        EXPECT_EQ(d.source, r.source) << r.what;
        EXPECT_EQ(d.detail, r.detail) << r.what;
        if (r.message) {
            EXPECT_EQ(d.message, r.message) << r.what;
        }
        if (r.check) {
            EXPECT_TRUE(r.check()) << r.what;
        }
    }
}

// Also the text the priming call in RunRows leaves, which is why rows for calls that touch no
// instance expect it.
const char kWrongMode[] = "QXRN_GetPmInfoValue : specified wrong PrintModeIndex or ParameterID.\n";

TEST(BundleApi, EveryExportWithARealHandle)
{
    LoggedRun logged;
    BundleRun& run = logged.run;
    ASSERT_NE(run.bundle, nullptr);
    MoreApi more(run.bundle);
    ASSERT_TRUE(more.Complete());
    ASSERT_EQ(logged.Create(), 0);
    void* h = run.handle;
    int n = 0;
    // Room for 32 entries, the capacity the fill rows pass; the assertion on modes.size() below
    // keeps the sample model within it.
    int list[32] = {};
    int value = 0;
    unsigned char buffer[8] = {};
    // Read from the model's JSON description, so the bundle's answer is compared with the source
    // of the data and not with another bundle call.
    const std::vector<int> modes = bundletest::SampleModes();
    ASSERT_LE(modes.size(), 32u);
    tagQXRN_AREA_INFO area = {{0, 0, 16, 16}, {0, 0, 16, 16}};
    // One plane pointer per channel the page's image expands to (the trace lists them).
    unsigned char* planes[20] = {buffer, buffer, buffer, buffer, buffer, buffer, buffer,
                                 buffer, buffer, buffer, buffer, buffer, buffer, buffer,
                                 buffer, buffer, buffer, buffer, buffer, buffer};
    // Every band call that gets this bitmap in the test is expected to be refused, so the small
    // shared buffer never has to stand for real band data.
    tagQXRN_BANDBMP_INFO_2 bmp2 = {planes, 2, 0};
    const std::vector<Row> rows = {
        // Size query, then fill.
        {"EnumPmIndex size",
         [&] {
             // A null buffer with room for 0 asks for the size: the call returns 0x02000000 and
             // puts the count needed into n.
             n = 0;
             return more.EnumPmIndex(h, nullptr, &n);
         },
         0x02000000, 0x600000, 0x3100, "", [&] { return n == static_cast<int>(modes.size()); }},
        {"EnumPmIndex fill",
         [&] {
             // n goes in as the room available, 32, and comes back as the number of entries
             // written, which the check uses as the end of the list.
             n = 32;
             return more.EnumPmIndex(h, list, &n);
         },
         0, 0, 0, "", [&] { return std::vector<int>(list, list + n) == modes; }},
        {"EnumPmIndex null count", [&] { return more.EnumPmIndex(h, list, nullptr); }, 0x04000000, 0, 0,
         "p_data_num = NULL\n"},
        {"EnumPmInfoID size",
         [&] {
             n = 0;
             return more.EnumPmInfoID(h, nullptr, &n);
         },
         0x02000000, 0x600000, 0x3100, "", [&] { return n == 3; }},
        {"EnumPmInfoID fill",
         [&] {
             // Exactly as much room as needed must be enough.
             n = 3;
             return more.EnumPmInfoID(h, list, &n);
         },
         0, 0, 0, "",
         [&] {
             return std::vector<int>(list, list + n) == std::vector<int>{302, 303, 632};
         }},
        {"EnumPmInfoID null count", [&] { return more.EnumPmInfoID(h, list, nullptr); }, 0x04000000, 0, 0,
         "p_data_num = QX_NULL\n"},
        // Listed public ids answer; a size query gives the count.
        {"GetPmInfoValue size",
         [&] {
             n = 0;
             return more.GetPmInfoValue(h, 2, 302, nullptr, &n);
         },
         0x02000000, 0x600000, 0x3100, "", [&] { return n == 1; }},
        {"GetPmInfoValue fill",
         [&] {
             // Mode 2 has 1440 here while mode 0 gives 720 for the same id at the end of the test,
             // so an answer from the wrong mode would show.
             n = 1;
             return more.GetPmInfoValue(h, 2, 302, &value, &n);
         },
         0, 0, 0, "", [&] { return n == 1 && value == 1440; }},
        {"GetPmInfoValue mode 0",
         [&] {
             n = 1;
             return more.GetPmInfoValue(h, 0, 303, &value, &n);
         },
         0, 0, 0, "", [&] { return value == 720; }},
        // A public id the list lacks, an ink-set id the list lacks, an id without parameter, a null count.
        {"GetPmInfoValue unlisted",
         [&] {
             n = 1;
             return more.GetPmInfoValue(h, 0, 600, &value, &n);
         },
         0x03000000, 0x600000, 0x3200, kWrongMode},
        {"GetPmInfoValue unlisted ink set",
         [&] {
             // Room for 20 values rules out a short buffer as the reason: the refusal comes from
             // the id being unlisted.
             n = 20;
             return more.GetPmInfoValue(h, 0, 206, list, &n);
         },
         0x03000000, 0x600000, 0x3200, kWrongMode},
        {"GetPmInfoValue unknown id",
         [&] {
             // An id with no parameter behind it is told apart from an unlisted one: same main
             // code, but another text and zero details.
             n = 1;
             return more.GetPmInfoValue(h, 0, 9999, &value, &n);
         },
         0x03000000, 0, 0, "QXRN_GetPmInfoValue : specified wrong ParameterID.\n"},
        {"GetPmInfoValue no mode",
         [&] {
             // A mode number the model lacks gives the same details and text as an unlisted id;
             // the text names both causes.
             n = 1;
             return more.GetPmInfoValue(h, 77, 302, &value, &n);
         },
         0x03000000, 0x600000, 0x3200, kWrongMode},
        {"GetPmInfoValue null count", [&] { return more.GetPmInfoValue(h, 0, 302, &value, nullptr); },
         0x04000000, 0, 0, "p_data_num = QX_NULL\n"},
        // Values by public and internal id.
        {"GetValue size",
         [&] {
             // Same main code as the size queries above, but GetValue leaves source and detail at
             // 0.
             n = 0;
             return run.api.GetValue(h, 102, nullptr, &n);
         },
         0x02000000, 0, 0, "", [&] { return n == 1; }},
        {"GetValue fill",
         [&] {
             n = 1;
             // A starting value that differs from the expected 0, so the check fails if the call
             // writes nothing.
             value = -1;
             return run.api.GetValue(h, 102, &value, &n);
         },
         0, 0, 0, "", [&] { return value == 0; }},
        {"GetValue unknown id",
         [&] {
             n = 1;
             return run.api.GetValue(h, 9999, &value, &n);
         },
         0x03000000, 0, 0, "ParamID convert error -> ConvertParamID()\n"},
        {"SetValue negative count", [&] { return run.api.SetValue(h, 102, &value, -1); }, 0x03000000, 0, 0,
         "SetValue num(-1) < 0\n"},
        {"SetValue",
         [&] {
             value = 0;
             return run.api.SetValue(h, 102, &value, 1);
         },
         0, 0, 0, ""},
        {"PrvSetValue null", [&] { return run.api.PrvSetValue(h, 258, nullptr, 1); }, 0x04000000, 0, 0,
         "the_value = NULL\n"},
        {"PrvSetValue count", [&] { return run.api.PrvSetValue(h, 258, &value, 0); }, 0x03000000, 0, 0,
         "num(0) < 0\n"},
        {"PrvGetValue",
         [&] {
             n = 1;
             value = -1;
             return run.api.PrvGetValue(h, 258, &value, &n);
         },
         0, 0, 0, "", [&] { return value == 0; }},
        // The Prv resource entries: their own details, no argument looked at beyond the rules.
        {"PrvPrepareReqResource", [&] { return more.PrvPrepareReqResource(h); }, 0, 0, 0, nullptr},
        {"PrvReqResourece no size", [&] { return more.PrvReqResourece(h, 0, buffer, nullptr); }, 0x04000000,
         0, 0, nullptr},
        {"PrvReqResourece negative index",
         [&] {
             // The size is valid here, so the negative index is the only thing left to refuse.
             n = 8;
             return more.PrvReqResourece(h, -1, buffer, &n);
         },
         0x03000000, 0, 0, nullptr},
        {"PrvReqResourece no buffer",
         [&] {
             // A missing buffer counts as a size query and gives 0x02000000, whereas a missing
             // size pointer gives 0x04000000.
             n = 8;
             return more.PrvReqResourece(h, 0, nullptr, &n);
         },
         0x02000000, 0, 0, nullptr},
        {"PrvReqResourece",
         [&] {
             n = 8;
             return more.PrvReqResourece(h, 3, buffer, &n);
         },
         0, 0, 0, nullptr},
        // Band calls outside a page are refused by the call order.
        {"HtBandOutIA outside a page", [&] { return more.HtBandOutIA(h, 1, &area, 1, &bmp2, 0); }, 0x01000000,
         0, 0, ""},
        {"BandOut2 outside a page", [&] { return run.api.BandOut2(h, 1, &area, 1, &bmp2, 0); }, 0x01000000, 0,
         0, ""},
        // The reserved entries never touch an instance: the previous call's details stay.
        {"SetOutputBufferIA", [&] { return more.Reserved[0](); }, 0x04000000, 0x600000, 0x3200, kWrongMode},
        {"GetNozzleNoIA", [&] { return more.Reserved[1](); }, 0x04000000, 0x600000, 0x3200, kWrongMode},
        {"NozzleDataOutIA", [&] { return more.Reserved[2](); }, 0x04000000, 0x600000, 0x3200, kWrongMode},
        {"GetErrDetails null handle", [&] { return run.api.GetErrDetails(nullptr, &n, &n, nullptr); },
         0x04000000, 0x600000, 0x3200, kWrongMode},
    };
    // Must run before a page is started, since the band rows in this table expect the refusal for
    // a wrong call order.
    RunRows(run, more, rows);

    // Inside a page: the pre-halftoned band's argument checks.
    TestImage im(16, 16);
    RgbPage job(im.width, im.height);
    ASSERT_EQ(job.Begin(run), 0);
    // With a page open the call order no longer refuses the band, so the argument checks behind it
    // are reached.
    RunRows(run, more,
            {{"HtBandOutIA no areas", [&] { return more.HtBandOutIA(h, 1, nullptr, 1, &bmp2, 0); },
              0x04000000, 0, 0, "AreaInfo = QX_NULL\n"},
             {"HtBandOutIA no bitmaps", [&] { return more.HtBandOutIA(h, 1, &area, 1, nullptr, 0); },
              0x04000000, 0, 0, "BandBmpInfo = QX_NULL\n"},
             {"HtBandOutIA two bitmaps",
              [&] {
                  // A real array of two, so that the count passed is true and only the limit of
                  // one bitmap is broken.
                  tagQXRN_BANDBMP_INFO_2 two[2] = {bmp2, bmp2};
                  return more.HtBandOutIA(h, 1, &area, 2, two, 0);
              },
              0x03000000, 0, 0, "bandbmp_info num(2) <= 1\n"},
             {"HtBandOutIA no areas counted", [&] { return more.HtBandOutIA(h, 0, &area, 1, &bmp2, 0); },
              0x03000000, 0, 0, "area_info num(0) >= 1\n"}});
    // An ordinary band after the refused ones shows that they left the page usable.
    ASSERT_EQ(SendBand(run, im.pixels.data(), im.width, im.width * 4, 0, 16), 0);
    ASSERT_EQ(run.api.EndPage(h, 1), 0);
    ASSERT_EQ(run.api.EndJob(h), 0);
    // After the job the print-mode queries still answer.
    n = 1;
    EXPECT_EQ(more.GetPmInfoValue(h, 0, 302, &value, &n), 0);
    EXPECT_EQ(value, 720);
}

// The sample model with the colour source set public, mode 0's set holding unused (negative) entries.
void InkSetVariant(picojson::value& d)
{
    picojson::object& pmi = PrintModeIndex(d);
    // The id goes into both lists: the index must hold the item, and the public list makes it
    // visible to callers. Queries then find it as 207, not as 519.
    pmi["items"].get<picojson::array>().emplace_back(519.0);
    pmi["public_items"].get<picojson::array>().emplace_back(519.0);
    picojson::array& modes = pmi["modes"].get<picojson::array>();
    modes[0].get<picojson::object>()["values"].get<picojson::object>()["519"] =
        Ints({200, -1, 201, -1, -1, 202, 203});
    // The other modes get the same four inks without gaps, so both kinds of set must lead to the
    // same answer.
    for (size_t m = 1; m < modes.size(); ++m)
        modes[m].get<picojson::object>()["values"].get<picojson::object>()["519"] =
            Ints({200, 201, 202, 203});
}

TEST(BundleApi, InkSetQueryReturnsTheNonNegativeEntries)
{
    LoggedRun logged(InkSetVariant);
    ASSERT_EQ(logged.variantError, "");
    BundleRun& run = logged.run;
    MoreApi more(run.bundle);
    ASSERT_TRUE(more.Complete());
    ASSERT_EQ(logged.Create(), 0);
    void* h = run.handle;
    int n = 0;
    int ids[8] = {};
    n = 8;
    // Room for eight, four come back: the three ids of the plain sample and the new one last, as
    // it was appended last to the public list.
    ASSERT_EQ(more.EnumPmInfoID(h, ids, &n), 0);
    EXPECT_EQ(std::vector<int>(ids, ids + n), (std::vector<int>{302, 303, 632, 207}));
    int codes[20];
    // 99 is no ink code of the set, so any write into the buffer can be seen.
    std::fill(codes, codes + 20, 99);
    // Size query: the count of the non-negative entries.
    n = 0;
    EXPECT_EQ(more.GetPmInfoValue(h, 0, 207, nullptr, &n), 0x02000000);
    // Mode 0's set has seven entries, three of them -1, which leaves four to report.
    EXPECT_EQ(n, 4);
    // One place too few. The call must give the needed count again and not a part of the list.
    n = 3;
    EXPECT_EQ(more.GetPmInfoValue(h, 0, 207, codes, &n), 0x02000000);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(codes[0], 99); // a short buffer is left alone
    n = 20;
    ASSERT_EQ(more.GetPmInfoValue(h, 0, 207, codes, &n), 0);
    // The gaps are closed and the order is kept: 200, -1, 201, -1, -1, 202, 203 comes out as 200,
    // 201, 202, 203.
    EXPECT_EQ(std::vector<int>(codes, codes + n), (std::vector<int>{200, 201, 202, 203}));
    // Another mode's set has no negative entries.
    n = 20;
    ASSERT_EQ(more.GetPmInfoValue(h, 4, 207, codes, &n), 0);
    EXPECT_EQ(std::vector<int>(codes, codes + n), (std::vector<int>{200, 201, 202, 203}));
    // The successful query has cleared what the short-buffer call left behind.
    const Details d = LastDetails(run);
    EXPECT_EQ(d.source, 0);
    EXPECT_EQ(d.detail, 0);
}

// The capability reads of a page start name what failed.
TEST(BundleApi, SupportedInkCodesTextsAndCodes)
{
    struct Case
    {
        const char* what;
        std::function<void(picojson::value&)> variant;
        int rc;
        const char* message;
    };
    const Case cases[] = {
        // The table keeps a parameter that the index does not describe, without a value.
        {"no supported ink codes", [](picojson::value& d) { EraseParameters(d, {284}); }, 0x03000000,
         "GetValue(support_ink_code num) (0) < 1\n"},
        {"an empty list",
         [](picojson::value& d) {
             // Here the parameter stays described but holds no values. Its count rule is removed
             // along with them. The outcome must equal that of the missing description: a count of
             // 0, refused as below 1.
             picojson::object& p = *Parameter(d, 284);
             p.erase("count_ranges");
             p["default"] = Ints({});
         },
         0x03000000, "GetValue(support_ink_code num) (0) < 1\n"},
    };
    for (const Case& c : cases) {
        LoggedRun logged(c.variant);
        ASSERT_EQ(logged.variantError, "") << c.what;
        BundleRun& run = logged.run;
        // Creating the instance succeeds even with these models; the lack shows only once a job is
        // begun.
        ASSERT_EQ(logged.Create(), 0) << c.what;
        RgbPage job(16, 16);
        EXPECT_EQ(job.Begin(run), c.rc) << c.what;
        EXPECT_EQ(LastDetails(run).message, c.message) << c.what;
    }
}

// Models whose pages get no paper size (784, 785): the page is refused before it starts, and the
// caller's sizes stay as they were.
TEST(BundleApi, PagesWithoutPaperSizeAreRefused)
{
    struct Case
    {
        const char* what;
        std::function<void(picojson::value&)> variant;
        int rc;
        const char* message;
    };
    const Case cases[] = {
        {"the index describes no paper size",
         [](picojson::value& d) {
             // The first conversion table goes as well, because it gives results for the two ids
             // that are being removed.
             EraseParameters(d, {784, 785});
             auto& tables = PrintModeIndex(d)["convert_tables"].get<picojson::array>();
             tables.erase(tables.begin());
         },
         0x7F000000, "base_info paper_size_x(16) is not support\n"},
        {"a conversion table empties the paper size",
         [](picojson::value& d) {
             // Marks both sizes as allowed to be empty, so that the model can be built with the
             // empty results set below.
             for (int id : {784, 785})
                 (*Parameter(d, id))["empty"] = picojson::value(true);
             // A third result, so that the table's values are set as they stand.
             auto& tables = PrintModeIndex(d)["convert_tables"].get<picojson::array>();
             picojson::object& first = tables[0].get<picojson::array>()[0].get<picojson::object>();
             picojson::object& results = first["results"].get<picojson::object>();
             results["784"] = Ints({});
             results["785"] = Ints({});
             results["1571"] = Ints({1});
         },
         0x04000000, "Internal parameter setting error\n"},
    };
    for (const Case& c : cases) {
        LoggedRun logged(c.variant);
        ASSERT_EQ(logged.variantError, "") << c.what;
        BundleRun& run = logged.run;
        ASSERT_EQ(logged.Create(), 0) << c.what;
        RgbPage job(16, 16);
        // RgbPage sets the id to 0; with 1 the page names a paper size, while the 16 by 16 from
        // the constructor stays in the size fields.
        job.base.paper_size_id = 1;
        EXPECT_EQ(job.Begin(run), c.rc) << c.what;
        EXPECT_EQ(LastDetails(run).message, c.message) << c.what;
        // The call-order refusal proves that no page was opened. It comes after the message check
        // because this call replaces the kept text.
        EXPECT_EQ(run.api.EndPage(run.handle, 1), 0x01000000) << c.what;
        EXPECT_EQ(job.base.paper_size_x, 16) << c.what;
        EXPECT_EQ(job.base.paper_size_y, 16) << c.what;
    }
}

// The ring buffer's size (parameter 300, the ini's WL_SpoolBufferSize): at job start the ring takes it
// and shrinks by 50 MiB while it cannot be had; a size of 2 GiB or more never can. Parameter 300 then
// reads the size in use, and the job prints through the ring.
TEST(BundleApi, SpoolBufferSizeReadsTheSizeInUse)
{
    struct Case
    {
        int asked;
        bool shrinks;
    };
    // 2100 lies above the 2048 MiB limit and has to shrink, 64 is to be had as asked, and 0 must
    // pass through unchanged.
    for (const Case& c : {Case{2100, true}, Case{64, false}, Case{0, false}}) {
        SCOPED_TRACE(c.asked);
        // Widens the allowed range of parameter 300 to 0 through 4095, so that 2100 gets past the
        // range check and reaches the ring itself.
        LoggedRun logged([](picojson::value& d) {
            (*Parameter(d, 300))["ranges"] = picojson::value(picojson::array{Ints({0, 4095})});
        });
        ASSERT_EQ(logged.variantError, "");
        BundleRun& run = logged.run;
        ASSERT_TRUE(lwtest::SetIniValue(run.folder + "QXRN_MODULE_MACUB.ini", "WL_SpoolBufferSize",
                                        std::to_string(c.asked)));
        ASSERT_EQ(logged.Create(), 0);
        // Reads by internal id through the Prv entry. The -1 shows a call that reported success
        // without writing a value.
        auto read = [&run](int id) {
            int value = -1, n = 1;
            EXPECT_EQ(run.api.PrvGetValue(run.handle, id, &value, &n), 0) << id;
            return value;
        };
        // Before the first job the parameter still holds the number from the ini; the ring is
        // sized at job start.
        EXPECT_EQ(read(300), c.asked);
        const TestImage im(16, 12);
        RgbPage job(im.width, im.height);
        ASSERT_EQ(job.Begin(run), 0);
        const int used = read(300);
        if (c.shrinks) {
            // Below 2 GiB, in steps of 50 MiB (0 when no ring could be had at all).
            EXPECT_GE(used, 0);
            EXPECT_LT(used, 2048);
            // From 2100 the first step gives 2050, still too large, and the next 2000, the first
            // size that can succeed. Whatever size is reached, the distance from 2100 stays a
            // multiple of 50.
            EXPECT_EQ((c.asked - used) % 50, 0) << used;
        } else {
            EXPECT_EQ(used, c.asked);
        }
        ASSERT_EQ(SendBands(run, im, {12}), 0);
        ASSERT_EQ(run.api.EndPage(run.handle, 1), 0);
        ASSERT_EQ(run.api.EndJob(run.handle), 0);
        EXPECT_EQ(logged.got.pages.size(), 1u);
        // The callback files lines by v-position, so twelve entries mean that each image row came
        // out under its own position.
        EXPECT_EQ(logged.got.pages.at(0).size(), static_cast<size_t>(im.height));
        // The next job starts from the size in use.
        ASSERT_EQ(run.api.StartJob(run.handle), 0);
        // Equality with the size in use, not with the one asked for, shows that the second job
        // does not begin again at 2100.
        EXPECT_EQ(read(300), used);
        ASSERT_EQ(run.api.EndJob(run.handle), 0);
    }
}

// Writes an address as the trace does: upper-case hex of its low 32 bits, without leading zeros.
// An address of 0x7F0012345678 becomes "12345678", so the longest result is eight digits and fits
// the buffer.
std::string Hex(const void* p)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%X", static_cast<unsigned>(reinterpret_cast<uintptr_t>(p)));
    return buf;
}

// Blank lines are kept as empty strings, but a final newline adds none: "a\n\nb\n" gives "a", ""
// and "b". Comparisons can therefore count the blank line after each trace record.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The thumbnail block (value 517) reaches the job-start commands whole up to the most one value holds;
// a longer one is refused and the block set before is what the job carries.
TEST(BundleApi, ThumbnailBlockUpToTheBoundIsWrittenWholeAndALongerOneRefused)
{
    Received got;
    BundleRun run(1);
    ASSERT_EQ(run.Create(1, reinterpret_cast<void*>(&ReceiveType1), &got), 0);
    void* h = run.handle;
    const int bound = QXRN_MAX_VALUE_BYTES;
    std::string block(static_cast<size_t>(bound), '\0');
    // The first term repeats every 256 bytes; the second adds one for each 64 KiB. Byte 0 is 0 and
    // byte 65536 would be 1, so a block copied from the wrong 64 KiB stretch does not compare
    // equal.
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<char>(i * 131 + (i >> 16));
    // One byte over the bound and filled differently, so the final comparison fails if the refused
    // block replaced the first one.
    std::string longer(static_cast<size_t>(bound) + 1, 'Z');
    ASSERT_EQ(run.api.SetValue(h, 517, block.data(), bound), 0);
    EXPECT_EQ(run.api.SetValue(h, 517, longer.data(), bound + 1), 0x03000000);
    int mode = 0;
    ASSERT_EQ(run.api.SetValue(h, 102, &mode, 1), 0);
    ASSERT_EQ(run.api.StartJob(h), 0);
    ASSERT_EQ(run.api.EndJob(h), 0);
    ASSERT_EQ(run.Delete(), 0);
    // The length is given because the text contains zero bytes, at which a plain C string would
    // end: six leading bytes and nine letters make 15.
    const std::string head("\x1B\x28\x52\x0A\x00\x00THUMBNAIL", 15);
    const size_t at = got.commands.find(head);
    ASSERT_NE(at, std::string::npos);
    // The block starts 19 bytes after the head's start: 15 for the head and 4 for the length.
    // Checking the size first keeps the reads below inside the received bytes.
    ASSERT_GE(got.commands.size(), at + 19 + block.size());
    uint32_t length = 0;
    // Copied and not read through a cast pointer, since the four bytes may lie at any alignment.
    // They are taken in the machine's own byte order.
    std::memcpy(&length, got.commands.data() + at + 15, 4);
    EXPECT_EQ(length, static_cast<uint32_t>(bound));
    // A plain truth check, so that a failure does not print the whole block.
    EXPECT_TRUE(got.commands.compare(at + 19, block.size(), block) == 0);
}

TEST(BundleApi, TraceOfASmallJob)
{
    struct stat st
    {
    };
    if (stat("/tmp/qxrnlog", &st) == 0)
        GTEST_SKIP() << "/tmp/qxrnlog exists and takes precedence over the ini's log folder";
    LoggedRun logged;
    BundleRun& run = logged.run;
    MoreApi more(run.bundle);
    ASSERT_TRUE(more.Complete());
    ASSERT_EQ(logged.Create(), 0);
    void* h = run.handle;
    int mode = 0, n = 1, value = -1;
    ASSERT_EQ(run.api.SetValue(h, 102, &mode, 1), 0);
    char job[] = "job";
    // The count of 4 includes the terminating zero; the trace is expected to show the text without
    // it.
    ASSERT_EQ(run.api.SetValue(h, 500, job, 4), 0);
    // For an id that cannot be converted the trace shows only the heading and the return code,
    // without the parameter lines.
    EXPECT_EQ(run.api.SetValue(h, 9999, &mode, 1), 0x03000000);
    ASSERT_EQ(run.api.GetValue(h, 102, &value, &n), 0);
    n = 0;
    // The room passed is 0, yet the trace shows 1, because the record is written after the call
    // has stored the needed count.
    EXPECT_EQ(run.api.GetValue(h, 102, nullptr, &n), 0x02000000);
    n = 1;
    ASSERT_EQ(more.GetPmInfoValue(h, 2, 302, &value, &n), 0);
    // Value still holds 1440 from the call before, and that is what the record of this refused
    // call lists.
    EXPECT_EQ(more.GetPmInfoValue(h, 0, 600, &value, &n), 0x03000000);
    int ids[3];
    n = 3;
    ASSERT_EQ(more.EnumPmInfoID(h, ids, &n), 0);
    n = 0;
    EXPECT_EQ(more.EnumPmIndex(h, nullptr, &n), 0x02000000);
    // The Prv entries and the detail query write nothing.
    n = 1;
    ASSERT_EQ(run.api.PrvGetValue(h, 258, &value, &n), 0);
    ASSERT_EQ(run.api.PrvSetValue(h, 258, &mode, 1), 0);
    ASSERT_EQ(more.PrvPrepareReqResource(h), 0);
    unsigned char byte = 0;
    ASSERT_EQ(more.PrvReqResourece(h, 0, &byte, &n), 0);
    LastDetails(run);
    ASSERT_EQ(run.api.StartJob(h), 0);
    TestImage im(16, 16);
    RgbPage page(im.width, im.height);
    // The page is started directly, not through RgbPage::Begin, which would add another SetValue
    // record to the trace.
    ASSERT_EQ(page.StartPage(run), 0);
    ASSERT_EQ(SendBand(run, im.pixels.data(), im.width, im.width * 4, 0, 16), 0);
    ASSERT_EQ(run.api.EndPage(h, 1), 0);
    ASSERT_EQ(run.api.EndJob(h), 0);
    // Deletes explicitly, so that the DeleteInstance record is in the log before it is read. The
    // log folder lives on with run.
    ASSERT_EQ(run.Delete(), 0);

    const std::string ini = run.folder + "QXRN_MODULE_MACUB.ini";
    const std::string ok = "\t return_code = 0h(0)";
    // The whole trace in call order, each record closed by its return code and a blank line. Codes
    // appear in hex and decimal: 0x03000000 is 50331648 and 0x02000000 is 33554432.
    const std::vector<std::string> expected = {
        "[CreateInstance2]",
        "\t p_ini_filepath = " + ini,
        "\t spool_func_type = 1",
        ok,
        "",
        "[QXRN_SetValue]",
        "\t param_id = 102",
        "\t value_num = 1",
        "\t p_value = 0 ",
        ok,
        "",
        "[QXRN_SetValue]",
        "\t param_id = 500",
        "\t value_num = 4",
        "\t p_value = job",
        ok,
        "",
        "[QXRN_SetValue]",
        "\t return_code = 3000000h(50331648)",
        "",
        "[QXRN_GetValue]",
        "\t param_id = 102",
        "\t p_value_num = 1",
        "\t p_value = 0 ",
        ok,
        "",
        "[QXRN_GetValue]",
        "\t param_id = 102",
        "\t p_value_num = 1",
        "\t p_value = NULL",
        "\t return_code = 2000000h(33554432)",
        "",
        "[QXRN_GetPmInfoValue]",
        "\t pmindex = 2",
        "\t param_id = 302",
        "\t p_data_num = 1",
        "\t p_value[0] = 1440",
        ok,
        "",
        // A refused call lists what the caller's buffer holds.
        "[QXRN_GetPmInfoValue]",
        "\t pmindex = 0",
        "\t param_id = 600",
        "\t p_data_num = 1",
        "\t p_value[0] = 1440",
        "\t return_code = 3000000h(50331648)",
        "",
        "[QXRN_EnumPmInfoID]",
        "\t p_data_num = 3",
        "\t p_param_id[0] = 302",
        "\t p_param_id[1] = 303",
        "\t p_param_id[2] = 632",
        ok,
        "",
        "[QXRN_EnumPmIndex]",
        "\t p_pm_index = NULL",
        "\t p_data_num = " + std::to_string(bundletest::SampleModes().size()),
        "\t return_code = 2000000h(33554432)",
        "",
        "[QXRN_StartJob]",
        ok,
        "",
        "[QXRN_StartPage]",
        "*", // the page description dumps, up to the return code
        ok,
        "",
        "[QXRN_BandOut]",
        "\t p_area_info[0]",
        "\t\t band_rect0 = {(0,0),(16,16)}",
        "\t\t clip_rect0 = {(0,0),(16,16)}",
        "\t p_bandbmp_info",
        "\t\t [0]",
        "\t\t\t p_bits = " + Hex(im.pixels.data()),
        "\t\t\t bytes_for_next_line0 = 64",
        "\t\t\t area_info_index0 = 0",
        ok,
        "",
        "[QXRN_EndPage]",
        "\t terminate = 1",
        ok,
        "",
        "[QXRN_EndJob]",
        ok,
        "",
        "[QXRN_DeleteInstance]",
        ok,
        "",
    };
    const std::string trace = bundletest::ReadLogFile(logged.logs, "API.log");
    const std::vector<std::string> got = Lines(trace);
    size_t g = 0;
    for (size_t e = 0; e < expected.size(); ++e, ++g) {
        // The wildcard skips to the next return-code line and then steps back one, because the
        // loop's own increment follows. If that line is at index 70, g goes to 69 and is 70 again
        // for the next expected line.
        if (expected[e] == "*") {
            while (g < got.size() && got[g].rfind("\t return_code", 0) != 0)
                ++g;
            --g;
            continue;
        }
        ASSERT_LT(g, got.size()) << "missing: " << expected[e] << "\n" << trace;
        // Stops at the first difference, since one extra or missing line would shift all later
        // ones.
        ASSERT_EQ(got[g], expected[e]) << "line " << g + 1 << "\n" << trace;
    }
    // The trace must end where the list ends; surplus records would leave g short of the size.
    EXPECT_EQ(g, got.size()) << trace;
}

// The ink amounts of every conversion go to a page image when the image-dump folder is set.
TEST(BundleApi, ColourDataDumpsOfAnInkAmountPage)
{
    struct stat st
    {
    };
    if (stat("/tmp/qxrnimg", &st) == 0)
        GTEST_SKIP() << "/tmp/qxrnimg exists and takes precedence over the ini's image folder";
    TestImage im(36, 29);
    Planes got;
    BundleRun run(3);
    const std::string images = run.dir.Path() + "/images";
    ASSERT_EQ(mkdir(images.c_str(), 0700), 0);
    const std::string ini = run.folder + "QXRN_MODULE_MACUB.ini";
    // Adds the image folder to the ini before Create, so that the instance starts with it set.
    lwtest::WriteFile(ini, lwtest::ReadFile(ini) + "IB=" + images + "\n");
    ASSERT_EQ(run.Create(2, reinterpret_cast<void*>(&ReceivePlanes), &got), 0);
    RgbPage page(im.width, im.height);
    ASSERT_EQ(page.Begin(run, 4), 0);
    // Bands of 16 rows split the 29 rows into 16 and 13, so the dump has to be put together from
    // more than one band.
    ASSERT_EQ(SendBands(run, im, {16}), 0);
    ASSERT_EQ(run.api.EndPage(run.handle, 1), 0);
    ASSERT_EQ(got.inks[0], (std::vector<int>{200, 201, 202, 203, 218}));
    std::string data, info;
    for (const std::string& name : lwtest::ListFolder(images)) {
        if (name.find("INK[0]36x29_8bit_5c_0_1p.dat") != std::string::npos)
            data = lwtest::ReadFile(images + "/" + name);
        if (name.find("INK[0]36x29_8bit_5c.ini") != std::string::npos)
            info = lwtest::ReadFile(images + "/" + name);
    }
    std::string expected;
    // The dump holds row after row, and within a row one run of bytes per ink. With 36 pixels and
    // five inks that is 180 bytes a row and 5220 in all, which agrees with the line and colour
    // steps in the info file below.
    for (int y = 0; y < im.height; ++y)
        expected += ExpectedAmounts(im, y, got.inks[0]);
    EXPECT_EQ(data.size(), expected.size());
    // Compared as a truth value to keep binary data out of the failure output.
    EXPECT_TRUE(data == expected) << "the dump differs from the callback's planes";
    EXPECT_EQ(
        info.rfind("[Information_Page_1]\n\ndata_type=1\nh_resolution=720\nv_resolution=720\nh_size=36\n"
                   "v_size=29\nhead_num=1\nbit_p_pixel=8\nbyte_p_next_color=36\nbyte_p_next_line=180\n"
                   "byte_width_p_color=36\nink_num=5\nink_code[0]=200\n",
                   0),
        0u)
        << info;
    EXPECT_NE(info.find("conv0_page1_filename="), std::string::npos) << info;

    // Without the folder value nothing is dumped.
    const std::vector<std::string> before = lwtest::ListFolder(images);
    // A second run works on its own fresh copy of the model folder, whose ini lacks the added
    // image folder line. The unchanged listing shows that it wrote nothing there.
    BundleRun quiet(1);
    Planes none;
    ASSERT_EQ(quiet.Create(2, reinterpret_cast<void*>(&ReceivePlanes), &none), 0);
    RgbPage again(im.width, im.height);
    ASSERT_EQ(again.Begin(quiet, 4), 0);
    ASSERT_EQ(SendBands(quiet, im, {16}), 0);
    ASSERT_EQ(quiet.api.EndPage(quiet.handle, 1), 0);
    EXPECT_EQ(lwtest::ListFolder(images), before);
}

} // namespace
