// The real bundle's data dumps and log levels: the level set through the ini's log folder (its marker
// files) and its LogLevel key, for ink-amount and halftone plane callbacks and both band calls; every
// file the run writes, by name, and its bytes: band input, callback planes and the callback records;
// the parameter table written at every page start.
#include "BundleRun.h"
#include "BundleVariant.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <sstream>
#include <sys/stat.h>

namespace {

// What the plane callbacks received, as the trace and the dumps must show it.
struct Callbacks
{
    std::string records;                       // the "CallBack_..." record of every call, in order
    std::map<std::string, std::string> planes; // "_p1_g<layer>_c<ink>.dat" -> the rows of every call
    const char* head = "";
};

int RecordPlanes(void* user, signed char** planes, int ink_num, int* codes, tagQXRN_RECT* rect, int bits,
                 int line_bytes, int layer)
{
    Callbacks& c = *static_cast<Callbacks*>(user);
    char line[160];
    c.records += c.head;
    for (int i = 0; i < ink_num; ++i) {
        std::snprintf(line, sizeof line, "\t pp_data[%d] = %X\n", i,
                      static_cast<unsigned>(reinterpret_cast<uintptr_t>(planes[i])));
        c.records += line;
    }
    std::snprintf(line, sizeof line, "\t ink_num = %d\n\t p_ink_order = ", ink_num);
    c.records += line;
    for (int i = 0; i < ink_num; ++i)
        c.records += std::to_string(codes[i]) + " ";
    std::snprintf(line, sizeof line,
                  "\n\t p_data_rect = {left = %d, top = %d, right = %d, bottom = %d}\n\t bit_per_pixel = %d\n"
                  "\t bytes_for_next_line = %d\n\t layer_number = %d\n\n",
                  rect->left, rect->top, rect->right, rect->bottom, bits, line_bytes, layer);
    c.records += line;
    for (int i = 0; i < ink_num; ++i)
        c.planes["_p1_g" + std::to_string(layer) + "_c" + std::to_string(i) + ".dat"].append(
            reinterpret_cast<const char*>(planes[i]),
            static_cast<size_t>(line_bytes) * static_cast<size_t>(rect->bottom - rect->top));
    return 1;
}

// The image's channel c as a plane of one byte per pixel.
std::string Plane(const TestImage& im, int c)
{
    std::string p;
    for (size_t i = static_cast<size_t>(c); i < im.pixels.size(); i += 4)
        p += static_cast<char>(im.pixels[i]);
    return p;
}

enum Call { kBandOut, kBandOut2 };

// One page of the image in bands of 5 rows, interleaved (BandOut) or one plane per channel (BandOut2).
int RunPage(BundleRun& run, const TestImage& im, Call call)
{
    RgbPage page(im.width, im.height);
    std::vector<std::string> planes;
    if (call == kBandOut2) {
        page.info.bytes_for_next_pixel = 1;
        for (int c = 0; c < 4; ++c)
            planes.push_back(Plane(im, c));
    }
    if (int rc = page.Begin(run, 4)) // white under colour: the plane callbacks' source inks
        return rc;
    if (call == kBandOut) {
        if (int rc = SendBands(run, im, {5}))
            return rc;
    } else {
        for (int top = 0; top < im.height; top += 5) {
            const int rows = std::min(5, im.height - top);
            unsigned char* pp[4];
            for (int c = 0; c < 4; ++c)
                pp[c] = reinterpret_cast<unsigned char*>(&planes[static_cast<size_t>(c)][0]) +
                        static_cast<size_t>(top) * im.width;
            tagQXRN_AREA_INFO area = {{0, top, im.width, top + rows}, {0, 0, im.width, rows}};
            tagQXRN_BANDBMP_INFO_2 bmp = {pp, im.width, 0};
            if (int rc = run.api.BandOut2(run.handle, 1, &area, 1, &bmp, 0))
                return rc;
        }
    }
    return run.EndAll();
}

// The rows of each table dump in a table log: id -> the row after the id and its blank.
std::vector<std::map<int, std::string>> TableDumps(const std::string& text)
{
    std::vector<std::map<int, std::string>> dumps;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line == "[ParamID]") {
            dumps.emplace_back();
            continue;
        }
        if (dumps.empty() || line.size() < 5 || line[4] != ' ')
            return {};
        dumps.back()[static_cast<int>(std::stoul(line.substr(0, 4), nullptr, 16))] = line.substr(5);
    }
    return dumps;
}

TEST(BundleDumps, LevelSourcesSpoolTypesAndBandCalls)
{
    struct stat st
    {
    };
    if (stat("/tmp/qxrnlog", &st) == 0)
        GTEST_SKIP() << "/tmp/qxrnlog exists and takes precedence over the ini's log folder";
    struct Row
    {
        const char* what;
        std::vector<const char*> markers; // marker files in the log folder
        int iniLevel;                     // the ini's LogLevel, or-ed in; 0: no key
        int spoolType;                    // 2 ink amounts, 3 halftone
        Call call;
        bool trace, dumps; // what the level gives: bit 1 the trace, bit 2 the dumps
    };
    const Row rows[] = {
        {"no marker: level 1", {}, 0, 2, kBandOut, true, false},
        {"ini LogLevel 2 or-ed into 1", {}, 2, 2, kBandOut, true, true},
        {"marker 3", {"3"}, 0, 3, kBandOut2, true, true},
        {"marker 2: dumps without the trace", {"2"}, 0, 2, kBandOut2, false, true},
        {"markers 4 and 2: the higher one", {"4", "2"}, 0, 3, kBandOut, false, false},
        {"marker 4 with ini LogLevel 2", {"4"}, 2, 3, kBandOut2, false, true},
        {"marker 16: a bit nobody tests", {"16", "3"}, 0, 2, kBandOut, false, false},
    };
    const TestImage im(20, 13);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Callbacks got;
        got.head = r.spoolType == 2 ? "CallBack_InkAmount\n" : "CallBack_Halftone\n";
        BundleRun run(1);
        const std::string logs = run.dir.Path() + "/logs";
        ASSERT_EQ(0, mkdir(logs.c_str(), 0700));
        for (const char* m : r.markers)
            ASSERT_TRUE(lwtest::WriteFile(logs + "/" + m, ""));
        const std::string ini = run.folder + "QXRN_MODULE_MACUB.ini";
        ASSERT_TRUE(lwtest::WriteFile(ini, lwtest::ReadFile(ini) + "OR=" + logs + "\n"));
        if (r.iniLevel) {
            ASSERT_TRUE(lwtest::SetIniValue(ini, "LogLevel", std::to_string(r.iniLevel)));
        }
        ASSERT_EQ(0, run.Create(r.spoolType, reinterpret_cast<void*>(&RecordPlanes), &got));
        ASSERT_EQ(0, RunPage(run, im, r.call));
        ASSERT_FALSE(got.planes.empty());

        // Every file of the run is expected, with its bytes ("" for the trace and the table, which are
        // checked apart). The table is written at every page start whatever the level.
        std::map<std::string, std::string> expected;
        expected["TableInfo.log"] = "";
        if (r.trace) {
            expected["API.log"] = "";
            expected[r.spoolType == 2 ? "IKO.log" : "HTO.log"] = got.records;
        }
        if (r.dumps) {
            if (r.call == kBandOut) {
                expected["IMG_p1_i0.dat"] = std::string(im.pixels.begin(), im.pixels.end());
            } else {
                for (int c = 0; c < 4; ++c)
                    expected["IMG_p1_i0_c" + std::to_string(c) + ".dat"] = Plane(im, c);
            }
            for (const auto& p : got.planes)
                expected[(r.spoolType == 2 ? "IKO" : "HTO") + p.first] = p.second;
        }
        std::map<std::string, std::string> files;
        for (const std::string& name : lwtest::ListFolder(logs)) {
            if (std::find(r.markers.begin(), r.markers.end(), name) != r.markers.end())
                continue;
            // "ZOD2_" + month, day and hour + "_1_": the first run of the folder.
            const size_t at = name.find("h_1_");
            ASSERT_TRUE(name.rfind("ZOD2_", 0) == 0 && at == 12) << name;
            files[name.substr(at + 4)] = lwtest::ReadFile(logs + "/" + name);
        }
        std::vector<std::string> want, have;
        for (const auto& e : expected)
            want.push_back(e.first);
        for (const auto& f : files)
            have.push_back(f.first);
        ASSERT_EQ(want, have);
        for (const auto& e : expected) {
            if (e.first == "API.log") {
                const std::string& trace = files["API.log"];
                const char* band = r.call == kBandOut ? "[QXRN_BandOut]\n" : "[QXRN_BandOut2]\n";
                EXPECT_NE(std::string::npos, trace.find(band)) << trace;
                EXPECT_NE(std::string::npos, trace.find("[QXRN_DeleteInstance]\n\t return_code = 0h(0)\n"))
                    << trace;
                continue;
            }
            if (e.first == "TableInfo.log") {
                EXPECT_EQ(1u, TableDumps(files[e.first]).size()) << files[e.first];
                continue;
            }
            EXPECT_EQ(e.second.size(), files[e.first].size()) << e.first;
            EXPECT_TRUE(e.second == files[e.first]) << e.first << " differs";
        }
    }
}

// A parameter's value as QXRN_PrvGetValue reads it: its bytes and element count.
struct Value
{
    std::vector<unsigned char> bytes;
    int count = -1; // -1: unreadable
};

// The values of the print-mode index's parameters.
std::map<int, Value> Snapshot(BundleRun& run, const std::set<int>& ids)
{
    std::map<int, Value> values;
    for (int id : ids) {
        Value& v = values[id];
        v.bytes.assign(1 << 16, 0);
        int count = static_cast<int>(v.bytes.size() / 4);
        if (run.api.PrvGetValue(run.handle, id, v.bytes.data(), &count) == 0)
            v.count = count;
    }
    return values;
}

// The row a value makes, of the type the dumped row names.
std::string ExpectedRow(const Value& v, const std::string& tag)
{
    if (v.count < 0)
        return "unreadable";
    auto intAt = [&](int i) {
        int x;
        std::memcpy(&x, &v.bytes[4 * static_cast<size_t>(i)], 4);
        return x;
    };
    std::string row = tag;
    char item[64];
    if (tag == "[SINT32  ] ") {
        row += std::to_string(intAt(0));
    } else if (tag == "[BOOL    ] ") {
        row += intAt(0) == 1 ? "QX_TRUE" : "QX_FALSE";
    } else if (tag == "[STR*    ] ") {
        row +=
            std::string(reinterpret_cast<const char*>(v.bytes.data()),
                        strnlen(reinterpret_cast<const char*>(v.bytes.data()), static_cast<size_t>(v.count)));
    } else if (tag == "[UINT08* ] ") {
        for (int i = 0; i < std::min(v.count, 32); ++i) {
            std::snprintf(item, sizeof item, "%02x ", v.bytes[static_cast<size_t>(i)]);
            row += item;
        }
        if (v.count > 32)
            row += "... more data exist* [" + std::to_string(v.count) + "]";
    } else if (tag == "[SINT32* ] ") {
        for (int i = 0; i < v.count; ++i)
            row += std::to_string(intAt(i)) + " ";
    } else {
        return "unknown tag " + tag;
    }
    return row;
}

// With logging on, every page start writes the parameter table, without names, to the table log:
// one row per parameter of the print-mode index, each holding the value the page starts with. The
// values the page start itself sets (its paper size, the internal pass) are in it; those that the
// print-data stage has the command templates and the weave library write back at the job's first
// page (category 9, ids from 2304) come after it.
TEST(BundleDumps, EveryPageStartDumpsTheTable)
{
    struct stat st
    {
    };
    if (stat("/tmp/qxrnlog", &st) == 0)
        GTEST_SKIP() << "/tmp/qxrnlog exists and takes precedence over the ini's log folder";
    picojson::value description = bundletest::SampleDescription();
    std::set<int> ids;
    for (picojson::value& v : bundletest::PrintModeIndex(description)["parameters"].get<picojson::array>())
        ids.insert(static_cast<int>(v.get<picojson::object>()["id"].get<double>()));
    const TestImage im(24, 10);
    Received got;
    BundleRun run(1);
    ASSERT_NE(run.bundle, nullptr);
    const std::string logs = run.dir.Path() + "/logs";
    ASSERT_EQ(mkdir(logs.c_str(), 0700), 0);
    const std::string ini = run.folder + "QXRN_MODULE_MACUB.ini";
    ASSERT_TRUE(lwtest::WriteFile(ini, lwtest::ReadFile(ini) + "OR=" + logs + "\n"));
    ASSERT_TRUE(lwtest::SetIniValue(ini, "LogLevel", "255"));
    ASSERT_EQ(run.Create(1, reinterpret_cast<void*>(&ReceiveType1), &got), 0);
    RgbPage page(im.width, im.height);
    int mode = 0;
    ASSERT_EQ(run.api.SetValue(run.handle, 102, &mode, 1), 0);
    ASSERT_EQ(run.api.StartJob(run.handle), 0);
    const std::map<int, Value> beforeFirst = Snapshot(run, ids);
    for (int p = 0; p < 2; ++p) {
        SCOPED_TRACE("page " + std::to_string(p));
        page.base.paper_size_x = im.width + 7 * p;
        ASSERT_EQ(page.StartPage(run), 0);
        const std::map<int, Value> started = Snapshot(run, ids);
        const std::vector<std::map<int, std::string>> dumps =
            TableDumps(bundletest::ReadLogFile(logs, "TableInfo.log"));
        ASSERT_EQ(dumps.size(), static_cast<size_t>(p + 1));
        std::set<int> dumped;
        for (const auto& [id, row] : dumps.back()) {
            dumped.insert(id);
            const Value& v = p == 0 && id >= 2304 ? beforeFirst.at(id) : started.at(id);
            EXPECT_EQ(row, ExpectedRow(v, row.substr(0, 11))) << "parameter " << id;
        }
        EXPECT_EQ(dumped, ids);
        EXPECT_EQ(dumps.back().at(784), "[SINT32  ] " + std::to_string(page.base.paper_size_x));
        ASSERT_EQ(SendBands(run, im, {10}), 0);
        ASSERT_EQ(run.api.EndPage(run.handle, 1), 0);
    }
    ASSERT_EQ(run.api.EndJob(run.handle), 0);
    ASSERT_EQ(run.Delete(), 0);
}

} // namespace
