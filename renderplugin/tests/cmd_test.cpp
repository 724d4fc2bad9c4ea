// Command templates: every element kind and data type, both versions, lengths and byte sums,
// damaged resources, and how a phase reaches the spooler.
#include "Cmd.h"
#include "OutputSpooler.h"
#include "PRTInfo.h"
#include "PRTInfoSet.h"
#include "PrintModeControl.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Builds command template files byte by byte, has CCmd load them, and compares the chunks that
// reach the spooler's callback with expected byte lists. Res composes a resource, WriteFile stores
// it, CCmd loads it together with a value source, and SendPhaseCommands passes the rendered
// commands through COutputSpooler to Collect. Values come either from the global g_params through
// Lookup or from a CPRTInfo table. Because g_params is shared between tests, a test that renders
// from it fills it first. A resource has to be loaded before one of its phases can be sent.
typedef std::vector<unsigned char> Bytes;

// Writes resource files field by field.
class Res
{
public:
    // The version text is written as given, even an invalid one. Anything other than "101" makes
    // Head leave out the default field.
    explicit Res(const char* version = "101") : m_v101(std::strcmp(version, "101") == 0)
    {
        Raw("COMRES_");
        Raw(version);
    }
    Res& Raw(const std::string& s)
    {
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    // Writes four bytes, lowest first, so 258 becomes 02 01 00 00. The cast to unsigned keeps the
    // shift well defined for negative values such as -1.
    Res& I(int32_t v)
    {
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<unsigned char>(static_cast<uint32_t>(v) >> (8 * i)));
        return *this;
    }
    Res& U8(unsigned char v)
    {
        b.push_back(v);
        return *this;
    }
    // Starts an element with kind, type and, in version 101, the default output. The damaged-file
    // cases call it directly to follow it with lengths that Direct and Rep would not write.
    Res& Head(int kind, int type, int def)
    {
        I(kind).I(type);
        if (m_v101)
            I(def);
        return *this;
    }
    // Kind 0: the byte count comes before the bytes, so the two agree by construction.
    Res& Direct(const Bytes& bytes, int def = 0)
    {
        Head(0, 6, def).I(static_cast<int>(bytes.size()));
        b.insert(b.end(), bytes.begin(), bytes.end());
        return *this;
    }
    // Kind 1: the id and maximum length take four bytes each, while the fixed flag and fill
    // character take one byte each.
    Res& Ref(int id, int type, int max_length, int fixed, int fill, int def = 0)
    {
        return Head(1, type, def).I(id).I(max_length).U8(fixed).U8(fill);
    }
    // Kind 2: calc 0 yields the length and calc 1 the byte sum of the elements first to last, both
    // inclusive and counted from 0 within the command.
    Res& Calc(int calc, int type, int first, int last, int def = 0)
    {
        return Head(2, type, def).I(calc).I(first).I(last);
    }
    // Kind 3: the file holds the unit once, after its size and the repeat count, and the
    // repetition happens at rendering.
    Res& Rep(const Bytes& unit, int count, int def = 0)
    {
        Head(3, 6, def).I(static_cast<int>(unit.size())).I(count);
        b.insert(b.end(), unit.begin(), unit.end());
        return *this;
    }
    Bytes b;

private:
    bool m_v101;
};

// Parameter values as the table's element reference reports them.
struct Param
{
    // Lookup hands out a pointer into this vector, so the entry must stay unchanged while a
    // command is being rendered from it.
    Bytes data;
    int element;
    int type;
    int count;
};
std::map<int, Param> g_params;

// Returns the element count, or 0 for an unknown id, in which case the three outputs are left
// untouched.
int Lookup(void*, int id, void** value, int* element, int* type)
{
    auto it = g_params.find(id);
    if (it == g_params.end())
        return 0;
    *value = it->second.data.data();
    *element = it->second.element;
    *type = it->second.type;
    return it->second.count;
}

Param IntParam(int v)
{
    Bytes d(4);
    std::memcpy(d.data(), &v, 4);
    return {d, 4, 1, 1};
}
// The count includes the terminating zero: "AB" is stored as 3 bytes, although the cases below
// expect 2 bytes of output.
Param TextParam(const std::string& s)
{
    Bytes d(s.begin(), s.end());
    d.push_back(0);
    return {d, 1, -4, static_cast<int>(d.size())};
}

struct Chunks
{
    std::vector<Bytes> calls;
    // Index of the chunk that Collect refuses; -1 refuses none.
    int fail_at = -1;
};
// Stands in for the real output. It refuses one chunk by returning 0 and clears fail_at first, so
// a later send goes through. The refused chunk is not recorded, which means calls holds exactly
// what was accepted.
int Collect(void* user, signed char* data, int length)
{
    Chunks* c = static_cast<Chunks*>(user);
    if (static_cast<int>(c->calls.size()) == c->fail_at) {
        c->fail_at = -1;
        return 0;
    }
    c->calls.emplace_back(data, data + length);
    return 1;
}

std::string WriteFile(const Bytes& bytes)
{
    // The process id and this counter keep the names apart between parallel test processes and
    // between calls. The caller removes the file.
    static int n = 0;
    const std::string path = std::string(LW_BINARY_DIR) + "/cmd_test_" + std::to_string(getpid()) + "_" +
                             std::to_string(n++) + ".bin";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    // An empty vector may have a null data pointer, so an empty file is created without calling
    // fwrite.
    if (!bytes.empty())
        std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
}

// Loads the resource and renders one phase, its values from g_params or from a table; the commands
// sent, in order.
std::vector<Bytes> Render(const Res& res, int phase, int* load = nullptr, CPRTInfo* table = nullptr)
{
    const std::string path = WriteFile(res.b);
    CCmd cmd;
    const int loaded = table ? cmd.LoadResource(path.c_str(), table, &CPRTInfo::ElementReferenceValue)
                             : cmd.LoadResource(path.c_str(), nullptr, &Lookup);
    // Removed before rendering, so the later send cannot open the file again by its path.
    std::remove(path.c_str());
    if (load)
        *load = loaded;
    Chunks out;
    // The spooler takes its callback as an untyped pointer, so the compiler does not check
    // Collect's signature; it has to be kept in step by hand.
    COutputSpooler spooler(0, reinterpret_cast<void*>(&Collect), &out);
    // Sending must return 0 even when the phase has no commands or a command is dropped for a
    // missing value.
    EXPECT_EQ(cmd.SendPhaseCommands(phase, &spooler), 0);
    return out.calls;
}

// A resource of one phase (id 2) holding one command with the given elements.
Res OneCommand(int elements, const char* version = "101")
{
    // Writes the phase count 1, the phase id 2, the command count 1 and the element count. The
    // caller must then append exactly that many elements, or the file is damaged.
    Res r(version);
    r.I(1).I(2).I(1).I(elements);
    return r;
}

TEST(CommandTemplates, ElementsRenderTheirBytes)
{
    // The expected list has one entry per command sent. An empty list therefore means that the
    // command was dropped, not that it was sent with no bytes.
    struct Case
    {
        const char* name;
        Res res;
        std::vector<Bytes> expected;
    };
    // Replaces the whole map. Id 999 is left out on purpose: the cases for a missing value depend
    // on it.
    g_params = {{258, IntParam(258)},
                {1281, TextParam("AB")},
                {600, {{1}, 1, 2, 1}},
                {601, {{0xAA, 0xBB}, 1, -3, 2}},
                {602, {{7, 0, 0, 0, 9, 0, 0, 0}, 4, -1, 2}}};
    // Types 0 and 1 give one byte, 2 and 3 two, 4 and 5 four, lowest byte first, and type 6 gives
    // the raw bytes; 258 is 0x0102, hence 02 01 for type 2. In "length over 2..4" the literal adds
    // 3, the missing value 0 and the last literal 5, giving 8, while the 9 at index 1 lies outside
    // the range. In "sum over a later sum" the last element must be worked out first: it is 0x10,
    // so the first becomes 0x10 + 0x10 = 0x20.
    std::vector<Case> cases = {
        {"literal", OneCommand(1).Direct({0x1B, 0x40}), {{0x1B, 0x40}}},
        {"repetition", OneCommand(1).Rep({'A', 'B'}, 3), {{'A', 'B', 'A', 'B', 'A', 'B'}}},
        {"int as type 0", OneCommand(1).Ref(258, 0, 0, 0, 0), {{0x02}}},
        {"int as type 1", OneCommand(1).Ref(258, 1, 0, 0, 0), {{0x02}}},
        {"int as type 2", OneCommand(1).Ref(258, 2, 0, 0, 0), {{0x02, 0x01}}},
        {"int as type 3", OneCommand(1).Ref(258, 3, 0, 0, 0), {{0x02, 0x01}}},
        {"int as type 4", OneCommand(1).Ref(258, 4, 0, 0, 0), {{0x02, 0x01, 0, 0}}},
        {"int as type 5", OneCommand(1).Ref(258, 5, 0, 0, 0), {{0x02, 0x01, 0, 0}}},
        {"int as bytes", OneCommand(1).Ref(258, 6, 0, 0, 0), {{0x02, 0x01, 0, 0}}},
        {"unknown type outputs nothing", OneCommand(1).Ref(258, 7, 0, 0, 0), {}},
        {"boolean read from its own byte only", OneCommand(1).Ref(600, 4, 0, 0, 0), {{1, 0, 0, 0}}},
        {"int array: first value", OneCommand(1).Ref(602, 2, 0, 0, 0), {{7, 0}}},
        {"byte array as a number is 0", OneCommand(1).Ref(601, 0, 0, 0, 0), {{0}}},
        {"byte array as bytes", OneCommand(1).Ref(601, 6, 0, 0, 0), {{0xAA, 0xBB}}},
        {"text, no maximum", OneCommand(1).Ref(1281, 6, 0, 0, '.'), {{'A', 'B'}}},
        {"text, maximum 4", OneCommand(1).Ref(1281, 6, 4, 0, '.'), {{'A', 'B'}}},
        {"text, fixed 4", OneCommand(1).Ref(1281, 6, 4, 1, '.'), {{'A', 'B', '.', '.'}}},
        {"text, maximum 1", OneCommand(1).Ref(1281, 6, 1, 0, '.'), {{'A'}}},
        {"text as a number is 0", OneCommand(1).Ref(1281, 2, 0, 0, 0), {{0, 0}}},
        {"missing value drops the command", OneCommand(2).Direct({1}).Ref(999, 2, 0, 0, 0), {}},
        {"missing value, default 1", OneCommand(2).Direct({1}).Ref(999, 6, 4, 0, 0, 1), {{1}}},
        {"missing value, default 1, fixed 4",
         OneCommand(2).Direct({1}).Ref(999, 6, 4, 1, 0x20, 1),
         {{1, 0x20, 0x20, 0x20, 0x20}}},
        {"missing value, default 1, fixed, type 2", OneCommand(1).Ref(999, 2, 0, 1, 0, 1), {{0, 0}}},
        {"length over 2..4",
         OneCommand(5)
             .Calc(0, 2, 2, 4)
             .Direct({9})
             .Direct({1, 2, 3})
             .Ref(999, 6, 0, 0, 0, 1)
             .Direct({4, 5, 6, 7, 8}),
         {{8, 0, 9, 1, 2, 3, 4, 5, 6, 7, 8}}},
        {"byte sum",
         OneCommand(3).Direct({0x1B, 0x28}).Direct({0x52}).Calc(1, 0, 0, 1),
         {{0x1B, 0x28, 0x52, 0x95}}},
        {"byte sum wraps at 32 bits, written as 16", OneCommand(2).Rep({0xFF}, 300).Calc(1, 2, 0, 0), {[] {
             // The 300 repeated bytes are followed by the low 16 bits of the sum, D4 then 2A; the
             // 1 above them is lost.
             Bytes b(300, 0xFF);
             b.push_back(0x2C); // 300 x 255 = 76500 = 0x12AD4
             b.back() = 0xD4;
             b.push_back(0x2A);
             return b;
         }()}},
        {"range clipped, own slot skipped",
         OneCommand(2).Direct({5, 6}).Calc(0, 4, 0, 1000),
         {{5, 6, 2, 0, 0, 0}}},
        {"sum over a later sum",
         OneCommand(3).Calc(1, 0, 1, 2).Direct({0x10}).Calc(1, 0, 1, 1),
         {{0x20, 0x10, 0x10}}},
        {"sum over a length",
         OneCommand(3).Direct({1, 2, 3}).Calc(0, 0, 0, 0).Calc(1, 0, 0, 1),
         {{1, 2, 3, 3, 9}}},
        {"calculated as bytes has no size", OneCommand(2).Direct({1}).Calc(0, 6, 0, 0), {}},
        {"empty command is not sent", OneCommand(0), {}},
        {"zero repetitions drop the command", OneCommand(2).Direct({1}).Rep({2}, 0), {}},
        {"version 100 has no default field",
         OneCommand(2, "100").Direct({1}).Ref(258, 2, 0, 0, 0),
         {{1, 2, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts at 0, so the check for 1 below shows that this load succeeded.
        int loaded = 0;
        EXPECT_EQ(Render(c.res, 2, &loaded), c.expected);
        // Loading succeeds in the dropped-command cases too, since a missing value matters at
        // rendering and does not make the resource invalid.
        EXPECT_EQ(loaded, 1);
    }
}

TEST(CommandTemplates, PhasesInFileOrder)
{
    Res r("101");
    // The phase count includes the repeated id 3 and the phase without commands.
    r.I(4);
    // Phase 3 has two commands, of one and two elements. The elements of a command are joined into
    // one chunk, but the commands stay separate chunks.
    r.I(3).I(2).I(1).Direct({'a'}).I(2).Direct({'b'}).Direct({'c'});
    r.I(4).I(1).I(1).Direct({'d'});
    r.I(3).I(1).I(1).Direct({'x'}); // same id: never rendered
    r.I(9).I(0);
    const std::vector<Bytes> p3 = {{'a'}, {'b', 'c'}};
    EXPECT_EQ(Render(r, 3), p3);
    EXPECT_EQ(Render(r, 4), std::vector<Bytes>{{'d'}});
    EXPECT_TRUE(Render(r, 9).empty());
    // An id that the file does not contain sends nothing and is no error.
    EXPECT_TRUE(Render(r, 5).empty());

    Res none("100");
    // A phase count of zero or below loads as a valid resource with no phases.
    none.I(0);
    int loaded = 0;
    EXPECT_TRUE(Render(none, 0, &loaded).empty());
    EXPECT_EQ(loaded, 1);
    Res negative("101");
    negative.I(-3);
    EXPECT_TRUE(Render(negative, 0, &loaded).empty());
    EXPECT_EQ(loaded, 1);
}

TEST(CommandTemplates, DamagedResourcesAreRefused)
{
    struct Case
    {
        const char* name;
        Bytes bytes;
        int header; // CheckFileHeader after the failed load
    };
    // Takes the resource by value, so cutting bytes off the end leaves the caller's copy whole.
    // The drop must not exceed the size.
    auto trunc = [](Res r, size_t drop) {
        r.b.resize(r.b.size() - drop);
        return r.b;
    };
    // One element of three different kinds, so the prefixes taken from it below end inside the
    // fields of each.
    const Res good = OneCommand(3).Direct({1, 2}).Ref(258, 2, 0, 0, 0).Calc(1, 0, 0, 1);
    // Each case breaks one rule. For the wrapping repetition, 65536 x 65537 is 2^32 + 65536, which
    // 32 bits would cut to 65536; for the overflowing one, 2 x 0x7FFFFFFF exceeds a signed 32-bit
    // value. In the ring, sum 0 needs sum 1, which needs sum 2, which needs sum 0, so no order of
    // calculation exists.
    std::vector<Case> cases = {
        {"empty file", {}, 0},
        {"short magic", Bytes{'C', 'O', 'M', 'R', 'E', 'S'}, 0},
        {"wrong magic",
         [] {
             Res r;
             // Index 6 is the underscore that ends the seven-byte magic.
             r.b[6] = '-';
             return r.b;
         }(),
         0},
        {"version 1-1", Res("1-1").I(0).b, 0},
        {"version 10 space", Res("10 ").I(0).b, 0},
        {"version 102", Res("102").I(0).b, 0},
        {"version -10", Res("-10").I(0).b, 0},
        {"no version", Bytes{'C', 'O', 'M', 'R', 'E', 'S', '_', '1'}, 0},
        {"no phase count", Res().b, 1},
        {"phase missing", Res().I(1).b, 1},
        {"phase id -1", Res().I(1).I(-1).I(0).b, 1},
        {"truncated in the literal", trunc(OneCommand(1).Direct({1, 2, 3}), 2), 1},
        {"literal length past the end", OneCommand(1).Head(0, 6, 0).I(1000).I(0).b, 1},
        {"literal length 0", OneCommand(1).Head(0, 6, 0).I(0).b, 1},
        {"literal length negative", OneCommand(1).Head(0, 6, 0).I(-5).U8(1).b, 1},
        {"unknown kind", OneCommand(1).Head(4, 6, 0).I(1).U8(1).b, 1},
        {"unknown calculation", OneCommand(2).Direct({1}).Calc(2, 0, 0, 0).b, 1},
        {"negative first index", OneCommand(2).Direct({1}).Calc(1, 0, -1, 0).b, 1},
        {"repetition size wraps 32 bits", OneCommand(1).Head(3, 6, 0).I(65536).I(65537).U8(1).b, 1},
        {"repetition size overflows", OneCommand(1).Head(3, 6, 0).I(2).I(0x7FFFFFFF).U8(1).U8(2).b, 1},
        {"repetition count negative", OneCommand(1).Rep({1}, -1).b, 1},
        {"repetition unit past the end", OneCommand(1).Head(3, 6, 0).I(50).I(1).U8(1).b, 1},
        {"byte sums covering each other", OneCommand(3).Direct({1}).Calc(1, 0, 0, 2).Calc(1, 0, 0, 1).b, 1},
        {"byte sums in a ring of three", OneCommand(3).Calc(1, 0, 1, 1).Calc(1, 0, 2, 2).Calc(1, 0, 0, 0).b,
         1},
        {"reference longer than any output", OneCommand(1).Ref(258, 6, 0x7FFFFFFF, 1, 0).b, 1},
        {"version 101 content labelled 100",
         [] {
             Res r = OneCommand(2).Direct({1}).Ref(258, 2, 0, 0, 0);
             // Index 9 is the last version digit. Read as version 100, the literal's default field
             // of 0 stands where its length is expected.
             r.b[9] = '0';
             return r.b;
         }(),
         1},
        {"second phase truncated",
         [&] {
             Res r("101");
             // The second phase announces one command with one element, and the file ends there.
             r.I(2).I(1).I(0).I(2).I(1).I(1);
             return r.b;
         }(),
         1},
    };
    {
        Res many = OneCommand(65);
        // Elements 70 to 80 do not exist, so the sums do not depend on one another and the number
        // of sums is what gets the command refused.
        for (int i = 0; i < 65; ++i)
            many.Calc(1, 0, 70, 80);
        cases.push_back({"more than 64 byte sums in a command", many.b, 1});
    }
    // Magic and version take 7 + 3 = 10 bytes. A shorter prefix fails the header check, while from
    // 10 bytes on the header passes and the body fails.
    for (size_t n = 0; n < good.b.size(); ++n) // every proper prefix of a good resource
        cases.push_back({"truncated", Bytes(good.b.begin(), good.b.begin() + n), n < 10 ? 0 : 1});
    // Parameter 258 is available, so a refusal cannot be put down to a missing value.
    g_params = {{258, IntParam(258)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = WriteFile(c.bytes);
        // A new object for each case keeps one header result from carrying over to the next.
        CCmd cmd;
        EXPECT_EQ(cmd.LoadResource(path.c_str(), nullptr, &Lookup), 0);
        EXPECT_EQ(cmd.CheckFileHeader(), c.header);
        std::remove(path.c_str());
    }
    CCmd missing;
    EXPECT_EQ(missing.LoadResource("/nonexistent/comres.bin", nullptr, &Lookup), 0);
    // A file that cannot be opened also leaves 1 here, so this result alone does not show that a
    // header was read.
    EXPECT_EQ(missing.CheckFileHeader(), 1);
}

TEST(CommandTemplates, RefusedCommandReachesTheCaller)
{
    Res r("101");
    // One phase with three commands of one literal each, so chunk index 1 is the second command.
    r.I(1).I(2).I(3).I(1).Direct({1}).I(1).Direct({2}).I(1).Direct({3});
    const std::string path = WriteFile(r.b);
    CCmd cmd;
    ASSERT_EQ(cmd.LoadResource(path.c_str(), nullptr, &Lookup), 1);
    std::remove(path.c_str());

    Chunks out;
    out.fail_at = 1;
    COutputSpooler spooler(0, reinterpret_cast<void*>(&Collect), &out);
    // The refusal comes back as the phase's error code, and the third command is not sent.
    EXPECT_EQ(cmd.SendPhaseCommands(2, &spooler), 0x0D000000);
    EXPECT_EQ(out.calls, std::vector<Bytes>{{1}}) << "nothing after the refused command";
    EXPECT_EQ(spooler.Flush(), 1) << "reported once, by the phase";
    // Collect cleared fail_at when it refused, so the whole phase now passes: one earlier chunk
    // plus three make four.
    EXPECT_EQ(cmd.SendPhaseCommands(2, &spooler), 0);
    EXPECT_EQ(out.calls.size(), 4u);
}

// The templates read the live parameter table through its element reference.
TEST(CommandTemplates, RenderFromTheParameterTable)
{
    CPRTInfo table;
    // The table has to be set up before its elements are fetched and given a type, an id and
    // storage, and SetValue comes after that.
    ASSERT_EQ(table.SetupParamIDTable(), 0);
    const struct
    {
        int id, type;
    } defs[] = {{1280, -4}, {774, 1}, {2334, -1}, {1288, 2}};
    for (const auto& d : defs) {
        ST_IDTABLE_ELEMENT* e = table.GetTableElementPtr(d.id);
        ASSERT_NE(e, nullptr);
        e->type = d.type;
        e->paramId = d.id;
        table.ResetStorage(*e);
    }
    int bidi = 1, paper[2] = {14400, 1}, flag = 1;
    // The count of 7 covers the six letters and the terminating zero.
    ASSERT_EQ(table.SetValue(1280, "design", 7, 0), 0);
    ASSERT_EQ(table.SetValue(774, &bidi, 1, 0), 0);
    ASSERT_EQ(table.SetValue(2334, paper, 2, 0), 0);
    ASSERT_EQ(table.SetValue(1288, &flag, 1, 0), 0);

    Res r("101");
    r.I(1).I(3).I(2);
    // Element 1 is the length of elements 2 and 3: the text padded to 8 bytes plus one byte make
    // 9. Element 4 sums the same two elements.
    r.I(5).Direct({0x1B, 'J'}).Calc(0, 2, 2, 3).Ref(1280, 6, 8, 1, 0).Ref(774, 0, 0, 0, 0).Calc(1, 0, 2, 3);
    // Type 4 takes the first of the two paper values: 14400 is 0x3840, written 40 38 00 00. The
    // second value is not output.
    r.I(3).Direct({0x1B, 'S'}).Ref(2334, 4, 0, 0, 0).Ref(1288, 0, 0, 0, 0);
    const std::string path = WriteFile(r.b);
    CCmd cmd;
    ASSERT_EQ(cmd.LoadResource(path.c_str(), &table, &CPRTInfo::ElementReferenceValue), 1);
    std::remove(path.c_str());
    Chunks out;
    COutputSpooler spooler(0, reinterpret_cast<void*>(&Collect), &out);
    ASSERT_EQ(cmd.SendPhaseCommands(3, &spooler), 0);
    // The two zero fill bytes add nothing. The letters come to 634, plus 1 is 635 or 0x27B, and
    // the cast keeps 0x7B.
    const unsigned char sum = static_cast<unsigned char>('d' + 'e' + 's' + 'i' + 'g' + 'n' + 1);
    const std::vector<Bytes> expected = {{0x1B, 'J', 9, 0, 'd', 'e', 's', 'i', 'g', 'n', 0, 0, 1, sum},
                                         {0x1B, 'S', 0x40, 0x38, 0, 0, 1}};
    EXPECT_EQ(out.calls, expected);

    // A value written through the table after loading is what the next rendering carries.
    paper[0] = 7200;
    // The resource is not loaded again, so this shows that values are fetched at rendering: 7200
    // is 0x1C20, sent as 20 1C 00 00.
    ASSERT_EQ(table.SetValue(2334, paper, 2, 0), 0);
    out.calls.clear();
    ASSERT_EQ(cmd.SendPhaseCommands(3, &spooler), 0);
    ASSERT_EQ(out.calls.size(), 2u);
    EXPECT_EQ(out.calls[1], (Bytes{0x1B, 'S', 0x20, 0x1C, 0, 0, 1}));
}

// A value of the table is rendered whole: the table holds values up to the most one element renders
// and refuses a longer one, as value and as default, keeping what it held; a longer value that reaches
// an element otherwise is left out, never cut.
TEST(CommandTemplates, ValuesRenderWholeAndTheTableRefusesLongerOnes)
{
    const int bound = QXRN_MAX_VALUE_BYTES;
    CPRTInfo table;
    ASSERT_EQ(table.SetupParamIDTable(), 0);
    for (const auto& d : {std::make_pair(1294, int(QXRN_TYPE_UINT8_ARRAY)),
                          std::make_pair(2334, int(QXRN_TYPE_SINT32_ARRAY))}) {
        ST_IDTABLE_ELEMENT* e = table.GetTableElementPtr(d.first);
        ASSERT_NE(e, nullptr);
        e->type = d.second;
        e->paramId = d.first;
        table.ResetStorage(*e);
    }
    Bytes whole(static_cast<size_t>(bound));
    // The multiplication alone repeats every 256 bytes. The shifted term changes the pattern from
    // one 64 KiB block to the next, so a misplaced or repeated block shows up.
    for (size_t i = 0; i < whole.size(); ++i)
        whole[i] = static_cast<unsigned char>(i * 131 + (i >> 16));
    const Bytes longer(static_cast<size_t>(bound) + 1, 0x5A);
    // Exactly the bound is accepted. The two refusals that follow must leave this value in place,
    // which the rendering further down confirms.
    ASSERT_EQ(table.SetValue(1294, whole.data(), bound, 0), 0);
    EXPECT_EQ(table.SetValue(1294, longer.data(), bound + 1, 0), QXRN_ERR_PARAM_OUTRANGE);
    EXPECT_EQ(table.SetDefaultValue(1294, longer.data(), bound + 1), QXRN_ERR_PARAM_OUTRANGE);
    // One int more than fits: the element count is far below the bound, but the size in bytes is 4
    // above it.
    const std::vector<int> words(static_cast<size_t>(bound / 4) + 1, 7);
    EXPECT_EQ(table.SetValue(2334, words.data(), bound / 4 + 1, 0), QXRN_ERR_PARAM_OUTRANGE)
        << "counted in bytes";
    EXPECT_EQ(table.SetValue(2334, words.data(), bound / 4, 0), 0);

    // "TN", its length and the value: the table's value whole.
    const std::vector<Bytes> calls =
        Render(OneCommand(3).Direct({'T', 'N'}).Calc(0, 4, 2, 2).Ref(1294, 6, 0, 0, 0), 2, nullptr, &table);
    ASSERT_EQ(calls.size(), 1u);
    // The length bytes 00 00 00 01 stand for 0x01000000, so the bound is 16777216 bytes.
    Bytes expected = {'T', 'N', 0, 0, 0, 1};
    expected.insert(expected.end(), whole.begin(), whole.end());
    // Compared as a plain condition so that a failure reports the size and not the contents.
    EXPECT_TRUE(calls[0] == expected) << calls[0].size() << " bytes";

    // Past the table, through the raw callback: the element is left out, with the command unless it
    // has default output 1.
    g_params = {{1294, {longer, 1, -3, bound + 1}}};
    // Without a default the oversized value takes the literal down with it; with default output 1,
    // as in the next check, the literal is still sent.
    EXPECT_EQ(Render(OneCommand(2).Direct({1}).Ref(1294, 6, 0, 0, 0), 2), std::vector<Bytes>{});
    EXPECT_EQ(Render(OneCommand(2).Direct({1}).Ref(1294, 6, 0, 0, 0, 1), 2), std::vector<Bytes>{{1}});
    // Frees the large value and keeps it from reaching other tests through the shared map.
    g_params.clear();
}

// The sample model's templates, written by the model kit, over a table built from its print-mode index.
TEST(CommandTemplates, SampleModelFramesAJob)
{
    const std::string model = std::string(LW_MODULE_DIR) + "03R/";
    CPRTInfo table;
    CPrintModeControl control;
    CPRTInfoSet set;
    ASSERT_EQ(control.LoadPmIndex((model + "QXRN_PMI_03R.tdf").c_str(), nullptr), 0);
    // The set is given pointers to the table and the control before it initializes. Both are
    // declared earlier, so they are destroyed after it.
    set.SetPRTInfo(&table);
    set.SetPrintModeControl(&control);
    std::vector<ST_MODULE_PATH> paths = {{262, model + "QXRN_PMI_03R.tdf"}, {261, model}};
    std::vector<ST_INI_VALUE> values;
    ASSERT_EQ(set.InitializeInternalParameter(&paths, &values), 0) << set.GetMessage();

    CCmd cmd;
    ASSERT_EQ(cmd.LoadResource((model + "QXRN_CR_03R.bin").c_str(), &table, &CPRTInfo::ElementReferenceValue),
              1);
    Chunks out;
    COutputSpooler spooler(0, reinterpret_cast<void*>(&Collect), &out);
    // Clears the earlier chunks and returns a copy, so a result holds one phase and survives the
    // next call.
    auto phase = [&](int id) {
        out.calls.clear();
        EXPECT_EQ(cmd.SendPhaseCommands(id, &spooler), 0);
        return out.calls;
    };
    auto cat = [](std::initializer_list<Bytes> parts) {
        Bytes b;
        for (const Bytes& p : parts)
            b.insert(b.end(), p.begin(), p.end());
        return b;
    };
    // Pads with spaces up to the width, and would cut a longer text.
    auto text = [](const std::string& s, size_t width) {
        Bytes b(s.begin(), s.end());
        b.resize(width, ' ');
        return b;
    };

    // Phase 0 sends 16 zero bytes and then a command whose two-byte length, 5, counts the
    // characters of "LW03R".
    EXPECT_EQ(phase(0), (std::vector<Bytes>{Bytes(16, 0), {0x1B, 'L', '@', 5, 0, 'L', 'W', '0', '3', 'R'}}));

    int copies = 3;
    ASSERT_EQ(set.SetValue(1292, &copies, 1, 0), 0);
    ASSERT_EQ(set.SetValue(1280, "shirt", 6, 0), 0);
    // 6 + 32 + 16 bytes give the 54 in the job command's length field.
    const Bytes settings = cat({{3, 0, 1, 0, 0, 0}, text("shirt", 32), text("", 16)});
    unsigned sum = 0;
    for (unsigned char c : settings)
        sum += c;
    // The closing byte is the low byte of the sum over the settings alone, without the five bytes
    // before them: 1934 is 0x78E, so 0x8E is sent.
    const Bytes job = cat({{0x1B, 'L', 'J', 54, 0}, settings, {static_cast<unsigned char>(sum)}});
    const Bytes copy = {0x1B, 'L', 'C', 6, 0, 'D', 'N', 5, 0, 0, 3};
    EXPECT_EQ(phase(2), (std::vector<Bytes>{job, copy})) << "no thumbnail block: no thumbnail command";

    const unsigned char thumb[] = {9, 8, 7, 6, 5};
    ASSERT_EQ(set.SetValue(1294, thumb, 5, 0), 0);
    // The length 0x0A counts the zero byte and the nine letters. The data's own size, 5, follows
    // in four bytes, and then the data.
    const Bytes thumbnail =
        cat({{0x1B, 0x28, 0x52, 0x0A, 0, 0}, text("THUMBNAIL", 9), {5, 0, 0, 0, 9, 8, 7, 6, 5}});
    // Setting parameter 1294 is enough to make the third command appear; the first two stay the
    // same.
    EXPECT_EQ(phase(2), (std::vector<Bytes>{job, copy, thumbnail}));

    // Values the weave library writes at page start: the value, then 1.
    const struct
    {
        int id, value;
    } weave[] = {{2339, 2880}, {2334, 7000}, {2335, 9000}, {2332, 120},
                 {2333, 8880}, {2336, 8760}, {2324, 1},    {2327, 2}};
    for (const auto& w : weave) {
        // Two ints are stored, but the commands below carry the first one: 2880 goes out as 40 0B,
        // with no trace of the 1.
        const int pair[2] = {w.value, 1};
        ASSERT_EQ(table.SetValue(w.id, pair, 2, 0), 0) << w.id;
    }
    EXPECT_EQ(phase(3), (std::vector<Bytes>{
                            {0x1B, 'L', 'U', 2, 0, 0x40, 0x0B},
                            {0x1B, 'L', 'S', 8, 0, 0x58, 0x1B, 0, 0, 0x28, 0x23, 0, 0},
                            {0x1B, 'L', 'M', 12, 0, 120, 0, 0, 0, 0xB0, 0x22, 0, 0, 0x38, 0x22, 0, 0}}));
    EXPECT_EQ(phase(4), (std::vector<Bytes>{{0x1B, 'L', 'P', 2, 0, 1, 2}}));
    EXPECT_EQ(phase(7), (std::vector<Bytes>{{0x0C}}));
    EXPECT_EQ(phase(9), (std::vector<Bytes>{{0x1B, 'L', 'Q', 0, 0}}));
    EXPECT_EQ(phase(12), (std::vector<Bytes>{{0x1B, 'L', 'R', 1, 0, 2}}));
    // A phase that sends nothing still returns 0, which the helper checks.
    EXPECT_TRUE(phase(5).empty());
}

} // namespace
