// The trace writer's set-up block: the parameter callback reads the host's table, so without a table
// it is not called, and the block is still written.
#include "htaccess/HTDebugLog.h"

#include "TestFiles.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A host table of ink counts; the callback reads it as the render plug-in's does.
struct Counts
{
    int printer, source;
    int calls = 0;
};
int GetValue(void* table, int id, void**, int*, int*)
{
    Counts& c = *static_cast<Counts*>(table);
    ++c.calls;
    return id == 786 ? c.printer : c.source;
}

TEST(TraceSetUp, CallbackOnlyWithATableAndTheBlockEitherWay)
{
    const std::string block = "[HTIF_Initialize]\n"
                              "\t initParam\n"
                              "\t\t ht_conv_index = 2\n"
                              "\t\t ht_input_img_is_white = 0\n"
                              "\t\t cmm_subtype_proper = 1\n"
                              "\t\t ht_mode = 0\n"
                              "\t return_code = 0h(0)\n\n";
    const struct
    {
        const char* name;
        bool table, callback;
        int calls;
    } cases[] = {
        {"table and callback", true, true, 2},
        {"no table", false, true, 0},
        {"no callback", true, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        lwtest::TempDir logs;
        std::string folder = logs.Path();
        CLog log;
        ASSERT_EQ(1, log.SetDataPath(&folder[0]));
        log.SetLogLevel(QXRN_LOG_LIBRARIES);
        CHTDebugLog trace;
        trace.SetLogPtr(&log);
        Counts counts{4, 3};
        HT_INIT_PARAM_ST p{};
        p.m_getValueParam = c.table ? &counts : nullptr;
        p.m_getValueFunc = c.callback ? &GetValue : nullptr;
        p.ht_conv_index = 2;
        p.cmm_subtype_proper = 1;
        trace.DumpAPI_Initialize(&p);
        trace.DumpAPI_ReturnCode(0);
        EXPECT_EQ(c.calls, counts.calls);
        EXPECT_EQ(block, lwtest::ReadFile(std::string(log.GetLogPrefix()) + "API_HT1.log"));
    }
}

} // namespace
