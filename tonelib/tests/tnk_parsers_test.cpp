// Resource parsers: every truncation and damaged field of the kit's resources, and the Parts'
// edge cases on hand-made resources.
#include "ToneModel.h"

#include "tnk/TnkDither.h"
#include "tnk/TnkIndex.h"
#include "tnk/TnkLut.h"
#include "tnk/TnkSml.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

using namespace tnktest;

namespace {

// A parser over (bytes, size): true when it built a parser.
using Parse = std::function<bool(const uint8_t*, uint32_t, _MemoryManageInfo*)>;

// The parsers take their C runtime functions as arguments, so each adapter supplies the set its
// parser wants. The built parser is not released here: its memory belongs to the manager m, which
// RunParser deletes.
const Parse kLut = [](const uint8_t* b, uint32_t n, _MemoryManageInfo* m) {
    return TNKCreateLutResParser(b, n, Strncmp, Atoi, Memcmp, m) != nullptr;
};
const Parse kSml = [](const uint8_t* b, uint32_t n, _MemoryManageInfo* m) {
    return TNKCreateSmlResParser(b, n, Strncmp, m) != nullptr;
};
const Parse kRate = [](const uint8_t* b, uint32_t n, _MemoryManageInfo* m) {
    return TNKCreateRateResParser(b, n, Strncmp, m) != nullptr;
};
const Parse kCfg = [](const uint8_t* b, uint32_t n, _MemoryManageInfo* m) {
    return TNKCreateCfgResParser(b, n, Strncmp, m) != nullptr;
};
const Parse kSwitch = [](const uint8_t* b, uint32_t n, _MemoryManageInfo* m) {
    return TNKCreateDthSwcResParser(b, n, Strncmp, m) != nullptr;
};
const Parse kDither = [](const uint8_t* b, uint32_t n, _MemoryManageInfo* m) {
    return TNKCreateDthResParser(b, n, Strncmp, m) != nullptr;
};
const Parse kOffset = [](const uint8_t* b, uint32_t n, _MemoryManageInfo* m) {
    return TNKCreateDthOffResParser(b, n, Strncmp, m) != nullptr;
};
// The index is text, hence the cast to char. Its parser also takes the manager before the
// functions, not after them as the others do.
const Parse kIndex = [](const uint8_t* b, uint32_t n, _MemoryManageInfo* m) {
    return TNKCreateIndexResParser(reinterpret_cast<const char*>(b), n, m, Strcmp, Strcpy, Atoi, Strlen) !=
           nullptr;
};

// Runs the parser on exactly these bytes (a copy of their size, so the sanitizer sees any over-read).
bool RunParser(const Parse& parse, const std::vector<uint8_t>& bytes)
{
    _MemoryManageInfo* mgr = TNKCreateMemMgr(Calloc, Free);
    std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.size() + 1]);
    if (!bytes.empty())
        std::memcpy(copy.get(), bytes.data(), bytes.size());
    // The result is reduced to a bool before the manager goes, because deleting the manager also
    // releases the parser and whatever a refused parse had allocated.
    bool ok = parse(copy.get(), static_cast<uint32_t>(bytes.size()), mgr);
    TNKDeleteMemMgr(mgr);
    return ok;
}

// Ties a resource id to the parser that must accept it whole and refuse it cut short. The parser
// is held by address, so the table does not copy the function objects above.
struct KitResource
{
    int32_t id;
    const Parse* parse;
    uint32_t slack; // trailing bytes the parser does not need
};
// Slack limits how long a cut may be and still count as damage. With slack 4, a resource of 1000
// bytes is cut to 995 bytes at most, since the parser may accept one that lacks just its last
// four.
const KitResource kKit[] = {
    {1, &kLut, 4},     {2, &kLut, 4},     {3, &kLut, 0},     {4, &kLut, 4},
    {5, &kLut, 4},     {6, &kLut, 0},     {20, &kSml, 0},    {21, &kSml, 0},
    {23, &kSml, 0},    {30, &kRate, 0},   {31, &kRate, 0},   {40, &kSwitch, 0},
    {41, &kDither, 0}, {42, &kDither, 0}, {50, &kOffset, 0}, {991, &kCfg, 0},
};

TEST(Parsers, KitResourcesParseAndEveryTruncationIsRefused)
{
    for (const KitResource& k : kKit) {
        std::vector<uint8_t> bytes = Unpacked(k.id);
        ASSERT_FALSE(bytes.empty()) << k.id;
        // The whole resource has to parse first; otherwise the refusals below would prove nothing
        // about the cuts.
        ASSERT_TRUE(RunParser(*k.parse, bytes)) << "resource " << k.id;
        // Big tables: every length near the ends and a spread in between.
        const size_t n = bytes.size();
        // Steps by 1 below 600 and within the last 600 bytes, by 97 between. For 10000 bytes and
        // no slack it tries 0 to 600 singly, then 697, 794 and so on up to 9427, and from there
        // singly to 9999.
        for (size_t len = 0; len + k.slack < n; len += (len < 600 || len + 600 > n) ? 1 : 97) {
            std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + len);
            EXPECT_FALSE(RunParser(*k.parse, cut)) << "resource " << k.id << " cut to " << len;
        }
    }
    // Refused parses can leave a detail behind, and the first non-zero one sticks, so it is
    // cleared for the tests that follow.
    TNKSetErrorInfo(0);
}

TEST(Parsers, IndexTruncationsNeverReadOutside)
{
    std::vector<uint8_t> text = Unpacked(0);
    ASSERT_TRUE(RunParser(kIndex, text));
    // Nothing is asserted about the outcome of a cut: the loop is there to run the parser over
    // every shorter text, including the empty one.
    for (size_t len = 0; len < text.size(); ++len)
        RunParser(kIndex, std::vector<uint8_t>(text.begin(), text.begin() + len));
    TNKSetErrorInfo(0);
}

// One damaged field of a kit resource and the detail code it must give.
struct Damage
{
    const char* what;
    int32_t id;
    const Parse* parse;
    // Changes the unpacked bytes in place, before the parser sees them.
    std::function<void(std::vector<uint8_t>&)> edit;
    int detail; // 0: refused without a detail
};

// Walks the LUT's chunk directory: the entry count is at byte 20, and from byte 24 each entry
// takes 8 bytes, a four-character tag and then the chunk's 32-bit offset. A missing tag gives 0,
// which the callers do not check, so they must ask for chunks the resource has.
uint32_t ChunkOffset(const std::vector<uint8_t>& lut, const char* tag)
{
    for (uint32_t i = 0, n = Reader32(lut, 20); i < n; ++i)
        if (std::memcmp(lut.data() + 24 + 8 * i, tag, 4) == 0)
            return Reader32(lut, 24 + 8 * i + 4);
    return 0;
}

// Sets grid position i of every clut axis (3D, 5 inks, 17 points).
void ClutPosition(std::vector<uint8_t>& lut, int i, uint8_t v)
{
    // After the chunk's first 7 bytes come d grid counts, n ink codes and then d lists of g
    // positions. With d 3, n 5 and g 17, position 16 of the last axis is at c + 7 + 3 + 5 + 34 +
    // 16 = c + 65.
    const uint32_t c = ChunkOffset(lut, "clut");
    // The count of the first axis serves for all axes, so this works just for tables with equal
    // grid counts.
    const int d = lut[c + 4], n = lut[c + 5], g = lut[c + 7];
    // All axes get the same value because axes that differ are refused earlier, with 4456, and the
    // order of the positions would go untested.
    for (int a = 0; a < d; ++a)
        lut[c + 7 + d + n + a * g + i] = v;
}

// Each entry damages one field of a resource that parses when whole, so the refusal comes from
// that field. Neighbouring entries separate checks: 13 switch colours break the limit and give
// 5155, while 12 pass it and fail without a detail because the area table no longer fits. The SML
// and configuration edits follow offsets stored in the resource, so they keep working if its
// tables move. The threshold entry sets the high byte of a 16-bit cell to 0x10, making it at least
// 4096.
const Damage kDamage[] = {
    {"LUT signature", 4, &kLut, [](auto& b) { b[1] = 'Y'; }, 4451},
    {"LUT version", 4, &kLut, [](auto& b) { b[16] = '6'; }, 4452},
    {"clut dimension", 4, &kLut, [](auto& b) { b[ChunkOffset(b, "clut") + 4] = 5; }, 4454},
    {"clut grid counts", 4, &kLut, [](auto& b) { b[ChunkOffset(b, "clut") + 8] = 16; }, 4455},
    {"clut positions differ", 4, &kLut, [](auto& b) { b[ChunkOffset(b, "clut") + 7 + 3 + 5 + 17 + 1] += 1; },
     4456},
    {"clut position repeated", 4, &kLut, [](auto& b) { ClutPosition(b, 1, 0); }, 4457},
    {"clut positions end below 255", 4, &kLut, [](auto& b) { ClutPosition(b, 16, 254); }, 4457},
    {"mlut position repeated", 4, &kLut, [](auto& b) { b[ChunkOffset(b, "mlut") + 9] = 0; }, 4458},
    {"clut directory count", 4, &kLut, [](auto& b) { b[23] = 0x40; }, 0},
    {"chunk offset outside", 4, &kLut, [](auto& b) { b[24 + 4 + 3] = 0x7F; }, 0},
    {"mctp dimension", 3, &kLut, [](auto& b) { b[ChunkOffset(b, "mctp") + 4] = 2; }, 4459},
    {"mctp grid negative", 3, &kLut, [](auto& b) { b[ChunkOffset(b, "mctp") + 8] = 0x80; }, 0},
    {"mctp gamma 0", 3, &kLut,
     [](auto& b) {
         // The gamma spans two bytes, and both must be cleared for the value to be 0.
         b[ChunkOffset(b, "mctp") + 9] = 0;
         b[ChunkOffset(b, "mctp") + 10] = 0;
     },
     0},
    {"inkd without 20", 3, &kLut,
     [](auto& b) { b[ChunkOffset(b, "inkd") + 5 + b[ChunkOffset(b, "inkd") + 5]] = 21; }, 0},
    {"ctcn values per entry", 3, &kLut, [](auto& b) { b[ChunkOffset(b, "ctcn") + 6] = 3; }, 0},
    {"ctcn range", 3, &kLut, [](auto& b) { b[ChunkOffset(b, "ctcn") + 11] = 76; }, 0},
    {"ctcn kind", 3, &kLut, [](auto& b) { b[ChunkOffset(b, "ctcn") + 8] = 6; }, 0},
    {"SML signature", 21, &kSml, [](auto& b) { b[4] = 0; }, 4551},
    {"SML version", 21, &kSml, [](auto& b) { b[8] = 4; }, 4552},
    {"SML descriptor end", 21, &kSml, [](auto& b) { b[Reader32(b, 21 + 3 + 1) + 1] = 0; }, 4553},
    {"SML dot counts", 21, &kSml, [](auto& b) { b[Reader32(b, 21 + 3 + 5 * 4 + 3) + 3] = 2; }, 4554},
    {"SML dot set missing", 21, &kSml, [](auto& b) { b[Reader32(b, 21 + 3 + 1)] = 9; }, 4555},
    {"SML rate element size", 21, &kSml, [](auto& b) { b[Reader32(b, 21 + 3 + 5 * 4 + 3 + 4 * 4 + 3)] = 1; },
     0},
    {"SML table kind", 21, &kSml, [](auto& b) { b[21] = 6; }, 0},
    {"SML colour count", 21, &kSml, [](auto& b) { b[22] = 13; }, 0},
    {"rate signature", 30, &kRate, [](auto& b) { b[0] = 0; }, 4651},
    {"rate version", 30, &kRate, [](auto& b) { b[8] = 2; }, 4652},
    {"rate byte 20", 30, &kRate, [](auto& b) { b[20] = 2; }, 4653},
    {"rate negative offset", 30, &kRate, [](auto& b) { b[32 + 3] = 0x80; }, 0},
    {"configuration signature", 991, &kCfg, [](auto& b) { b[0] = 'h'; }, 4751},
    {"configuration version", 991, &kCfg, [](auto& b) { b[8] = 4; }, 4752},
    {"configuration mode offset", 991, &kCfg, [](auto& b) { b[Reader32(b, 24) + 1 + 7] = 0x7F; }, 0},
    {"configuration duplicate mode", 991, &kCfg,
     [](auto& b) { std::memcpy(&b[Reader32(b, 24) + 9], &b[Reader32(b, 24) + 1], 4); }, 4755},
    {"switch signature", 40, &kSwitch, [](auto& b) { b[4] = 0; }, 5151},
    {"switch layout", 40, &kSwitch, [](auto& b) { b[8] = 3; }, 5152},
    {"switch colours", 40, &kSwitch, [](auto& b) { b[9] = 13; }, 5155},
    {"switch area table outside", 40, &kSwitch, [](auto& b) { b[9] = 12; }, 0},
    {"dither signature", 42, &kDither, [](auto& b) { b[7] = 0; }, 4951},
    {"plain bytes 8, 9", 42, &kDither, [](auto& b) { b[9] = 2; }, 4952},
    {"plain maximum", 42, &kDither, [](auto& b) { b[16] = 0; }, 4953},
    {"plain width 0", 42, &kDither, [](auto& b) { b[12] = 0; }, 4954},
    {"plain shift direction", 42, &kDither, [](auto& b) { b[26] = 2; }, 4955},
    {"plain packing", 42, &kDither, [](auto& b) { b[23] = 3; }, 4956},
    {"plain byte 27", 42, &kDither, [](auto& b) { b[27] = 1; }, 4957},
    {"plain data outside", 42, &kDither, [](auto& b) { b[14] = 9; }, 0},
    {"plain threshold above 4095", 41, &kDither, [](auto& b) { b[28 + 5] = 0x10; }, 0},
    {"offset signature", 50, &kOffset, [](auto& b) { b[7] = 0; }, 5051},
    {"offset version", 50, &kOffset, [](auto& b) { b[8] = 2; }, 5052},
    {"offset table outside", 50, &kOffset, [](auto& b) { b[16] = 12; }, 0},
};

TEST(Parsers, DamagedFieldsGiveTheirDetail)
{
    for (const Damage& d : kDamage) {
        // A new unpacked copy for each entry keeps the damage from adding up.
        std::vector<uint8_t> bytes = Unpacked(d.id);
        ASSERT_FALSE(bytes.empty());
        d.edit(bytes);
        // Cleared before each run because the first non-zero detail wins; an older one would hide
        // the code this entry expects, or break an expected 0.
        TNKSetErrorInfo(0);
        EXPECT_FALSE(RunParser(*d.parse, bytes)) << d.what;
        EXPECT_EQ(d.detail, TNKGetErrorInfo(nullptr)) << d.what;
    }
    TNKSetErrorInfo(0);
}

// ---- Hand-made cases of the Parts --------------------------------------------------------------

using ParserCases = MemFixture;

// Builds a whole index text: a free line, the // line with its number, a skipped line, the column
// names, the records, a closing //, then the lists of halftones, media, colour document types and
// mono document types. The closing // is appended directly, so records must end with their own CR
// LF.
std::string
IndexText(const std::string& records, const std::string& media = "1\tM1\tM2",
          const std::string& columns = "CMM-ID\tINK-ID\tSMB-ID\tcSMB-ID\tmSMB-ID\tbSMB-ID\tink_"
                                       "set\tHalftone\tmedia\tDocType\tsubType\tH-RES\tV-RES\tOUT_BIT")
{
    return "comment\r\n//12\r\nskipped\r\n" + columns + "\r\n" + records + "//\r\nH0 H1\r\n" + media +
           "\r\nD0 D1\r\nM0\r\n";
}

// The size leaves out the terminating zero. Some tests pass a temporary text and read the records
// afterwards, so the parsed records must not point into it.
_IndexResParseInfo* ParseIndex(const std::string& t, _MemoryManageInfo* mgr)
{
    return TNKCreateIndexResParser(t.c_str(), static_cast<uint32_t>(t.size()), mgr, Strcmp, Strcpy, Atoi,
                                   Strlen);
}

TEST_F(ParserCases, IndexFieldsAndMatching)
{
    // The first record tests a dash for a number, an overlong ink set and a document type found in
    // the colour list alone. The second tests a number too big for int, a trailing blank and a run
    // of blanks as separator. The third holds nothing but blanks.
    std::string t = IndexText("-\t2\t0\t5\t6\t0\t" + std::string(32, 'x') +
                              "\tH1\tM2\tD1\t0\t720\t720\t1\r\n"
                              "3\t99999999999\t7 \t8\t9\t4\tabc\tH0\tM1\tD0\t0\t720  720\t2\r\n"
                              "   \t  \r\n");
    _IndexResParseInfo* p = ParseIndex(t, mgr);
    ASSERT_NE(nullptr, p);
    ASSERT_EQ(3, p->count);
    EXPECT_EQ(-1, p->records[0].cmm_id);
    EXPECT_STREQ("", p->records[0].ink_set); // 32 characters: stored empty
    EXPECT_EQ(2, p->records[0].media);       // media base 1: M1 = 1, M2 = 2
    // Halftones count from 0 in their list, so H1 in "H0 H1" is 1.
    EXPECT_EQ(1, p->records[0].halftone);
    // D1 is missing from the mono list, which holds just M0, so the mono document type stays -1.
    EXPECT_EQ(-1, p->records[0].doc_mono);
    EXPECT_EQ(-1, p->records[1].ink_id); // beyond int
    EXPECT_STREQ("abc", p->records[1].ink_set);
    EXPECT_EQ(720, p->records[1].v_res); // repeated blanks are one separator
    EXPECT_EQ(-1, p->records[2].cmm_id); // a blank line is an empty record
    // The second member chooses between the colour and the mono reading of one and the same
    // record.
    _IndexRecordRef colour{&p->records[0], 1}, mono{&p->records[0], 0};
    EXPECT_EQ(5, TNKGetIndexData(colour, Atoi, 3)); // SMB-ID 0: cSMB-ID for colour
    EXPECT_EQ(6, TNKGetIndexData(mono, Atoi, 3));
    EXPECT_EQ(-1, TNKGetIndexData(colour, Atoi, 4)); // bSMB-ID 0: none
    // An item number without a meaning gives -1, the same answer as an item that has no value.
    EXPECT_EQ(-1, TNKGetIndexData(colour, Atoi, 7));
    // Only the first record fits: the second has media 1 and output bits 2, and the blank one has
    // no values to match.
    EXPECT_EQ(1, TNKCountMatchedMode(p, 1, 2, 1, 0, 1, 720, 720, 1));
    EXPECT_EQ(0, TNKCountMatchedMode(p, 0, 2, 1, 0, 1, 720, 720, 1)); // mono list has no D1
}

TEST_F(ParserCases, IndexMediaBaseAmbiguityAndEmpty)
{
    std::string rec = "1\t2\t3\t4\t5\t6\t1\tH0\tM1\tD0\t0\t360\t360\t1\r\n";
    // The media list starts at 3, so M0 is 3 and M1 is 4. The record is there twice, and the match
    // count of 2 tells the caller that the mode is ambiguous.
    _IndexResParseInfo* p = ParseIndex(IndexText(rec + rec, "3 M0 M1"), mgr);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(4, p->records[0].media);
    EXPECT_EQ(2, TNKCountMatchedMode(p, 1, 4, 0, 0, 0, 360, 360, 1));
    // Without a leading number the media count from 0, which makes M1 1. The @ ends a line whose
    // list goes on in the next.
    p = ParseIndex(IndexText(rec, "M0 M1@\r\nM2"), mgr); // continuation line
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(1, p->records[0].media);
    // An index without records is valid: it parses with a count of 0, and no mode matches it.
    p = ParseIndex(IndexText(""), mgr);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(0, p->count);
    EXPECT_EQ(0, TNKCountMatchedMode(p, 1, 1, 0, 0, 0, 360, 360, 1));
}

TEST_F(ParserCases, IndexRefusals)
{
    // Gives 64 column names, "c0 " to "c63 ", a count that the parser refuses with 4252.
    std::string many;
    for (int i = 0; i < 64; ++i)
        many += "c" + std::to_string(i) + " ";
    std::string lines;
    for (int i = 0; i < 513; ++i)
        lines += "x\r\n";
    struct
    {
        const char* what;
        std::string text;
        int detail;
    } cases[] = {
        {"bare LF", "//1\nA\r\n", 0},
        {"no // line", "a\r\nb\r\n", 0},
        {"16 digits", IndexText("").replace(9, 2, "1234567890123456"), 0},
        {"64 columns", IndexText("", "M", many), 4252},
        {"513 line ends", lines, 4251},
        {"no closing //", "//1\r\nx\r\ncols\r\nrec\r\n", 0},
        {"missing lists", "//1\r\nx\r\ncols\r\n//\r\nH\r\n", 0},
        {"36 doc types",
         "//1\r\nx\r\nc\r\n//\r\nH\r\nM\r\n" + std::string(36 * 2, 'd').replace(0, 0, "") + "\r\nM\r\n", 0},
    };
    // 36 document types, each one letter and a blank.
    std::string docs;
    for (int i = 0; i < 36; ++i)
        docs += "d ";
    // Replaces the text and detail of the last entry by its position, so an entry added before it
    // means changing the index 7 here.
    cases[7].text = "//1\r\nx\r\nc\r\n//\r\nH\r\nM\r\n" + docs + "\r\nM\r\n";
    cases[7].detail = 4254;
    for (auto& c : cases) {
        TNKSetErrorInfo(0);
        EXPECT_EQ(nullptr, ParseIndex(c.text, mgr)) << c.what;
        EXPECT_EQ(c.detail, TNKGetErrorInfo(nullptr)) << c.what;
    }
    TNKSetErrorInfo(0);
}

TEST_F(ParserCases, RateCorrectValues)
{
    // pad fills up to an absolute offset, not by a count: after it the directory starts at byte
    // 32. An entry is two 16-bit values, a colour number and the offset of its two points, so the
    // records follow at 40, 48 and 56.
    Bytes b;
    b.u8(0xA9)
        .u8(0x81)
        .u8(0x55)
        .u8(0x27)
        .u8(0x40)
        .u8(0xAA)
        .u8(0x35)
        .u8(0x4A)
        .u16(1)
        .pad(18)
        .u8(2)
        .u8(1)
        .u8(1)
        .pad(32);
    b.u16(1).u16(40).u16(2).u16(48);         // colour 1, colour 2
    b.u16(0).u16(0).u16(255).u16(255);       // (0,0)-(255,255)
    b.u16(0).u16(0x8000).u16(1).u16(0x7FFF); // steep line: 64-bit and clamped
    b.u16(5).u16(1).u16(5).u16(9);           // x0 == x1 (unused offset 56)
    _RateParseInfo* r = TNKCreateRateResParser(b.b.data(), static_cast<uint32_t>(b.size()), Strncmp, mgr);
    ASSERT_NE(nullptr, r);
    // Colour 1 runs along y = x, so 128 gives 128 * 256 + 32768 = 65536: the line's value with 8
    // fraction bits, plus a constant 0x8000.
    EXPECT_EQ(128 * 256 + 0x8000, TNKGetCorrectValue(r, 1, 0, 128));
    // The y values are signed, so the line climbs from -32768 to 32767 in one step of x. At 255 it
    // reaches -32768 + 255 * 65535 = 16678657; times 256 that is about 4.27 thousand million,
    // beyond int32, and the result is held at INT32_MAX.
    EXPECT_EQ(INT32_MAX, TNKGetCorrectValue(r, 2, 0, 255));
    EXPECT_EQ(-1, TNKGetCorrectValue(r, 1, 0, 256));
    EXPECT_EQ(-1, TNKGetCorrectValue(r, 3, 0, 1));
    // The two refusals above may have left a detail, which would win over the 4654 expected next.
    TNKSetErrorInfo(0);
    EXPECT_EQ(-1, TNKGetCorrectValue(r, 1, 1, 1));
    EXPECT_EQ(4654, TNKGetErrorInfo(nullptr));
    TNKSetErrorInfo(0);
    // The edit takes effect on a parser built earlier, so the parser reads the caller's bytes in
    // place; they must stay alive and unmoved as long as it is used.
    b.put16(32 + 6, 56); // colour 2 now points at the x0 == x1 record
    EXPECT_EQ(-1, TNKGetCorrectValue(r, 2, 0, 1));
    EXPECT_EQ(4655, TNKGetErrorInfo(nullptr));
    TNKSetErrorInfo(0);
    int pt[4];
    EXPECT_EQ(0, TNKGetRateData2Point(r, pt, 1, 0));
    // The points come back as x0, y0, x1, y1, so the last element is the y of the second point.
    EXPECT_EQ(255, pt[3]);
}

TEST_F(ParserCases, SmlWeightTruncatesTowardZero)
{
    std::vector<uint8_t> sml = Unpacked(20);
    // Each nested read follows an offset stored in the resource, ending at the record whose
    // weights start 4 bytes in.
    const uint32_t dot = Reader32(sml, 21 + 3 + 5 * 4 + 3 + 4 * 4 + 3);
    // Together the two bytes store 0xFFF1, which is -15 as a signed 16-bit value. Its scaled
    // weight must come out as -1, where rounding down would give -2.
    sml[dot + 4] = static_cast<uint8_t>(-15 & 0xFF);
    sml[dot + 5] = 0xFF;
    _SmlResParseInfo* p = TNKCreateSmlResParser(sml.data(), static_cast<uint32_t>(sml.size()), Strncmp, mgr);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(-1, TNKGetSmlDotWeight(p, 1, 0));
    EXPECT_EQ(0, TNKGetSmlDotWeight(p, 1, 1));
    EXPECT_EQ(-1, TNKGetSmlGenerateRate(p, 1, 0, 256));
    // Tone 255 gives 4080, which is 255 * 16; 256 is already outside the table and gives -1.
    EXPECT_EQ(4080, TNKGetSmlGenerateRate(p, 1, 0, 255));
    // For an unknown number the dot count is 0 but the gamma lookup says -1, so callers cannot
    // test both in the same way.
    EXPECT_EQ(0, TNKGetSmlDotNum(p, 9));
    EXPECT_EQ(-1, TNKGetSmlDoubleGamma0(p, 9));
}

TEST_F(ParserCases, CalibrationAndCorrectionIds)
{
    Bytes c;
    // Lays out a block of 640 bytes: its own size at 0, a 16-bit version at 8, the table count at
    // 24, the first table's offset and id at 32 and 36, and the 256 entries of two bytes from 128
    // on.
    c.u32(128 + 512).pad(8).u16(400).pad(16).u32(256).u32(12).u32(1).pad(32).u32(128).u32(3).pad(128);
    for (int i = 0; i < 256; ++i)
        c.u16(i == 5 ? 0xFFFF : i);
    // The parser is returned by value and takes no manager, so a refusal shows as a table count of
    // 0 and not as a null pointer.
    _ClbTblParseInfo p = TNKCreateClbTblParser(c.b.data(), static_cast<uint32_t>(c.size()));
    ASSERT_EQ(1, p.table_num);
    const uint8_t* t = TNKSearchCalibTable(&p, 3);
    ASSERT_NE(nullptr, t);
    EXPECT_EQ(7 * 16, TNKGetCalibData(t, 7));
    // Entries are signed and scaled by 16: entry 7 holds 7 and reads 112, entry 5 holds 0xFFFF,
    // that is -1, and reads -16.
    EXPECT_EQ(-16, TNKGetCalibData(t, 5));
    EXPECT_EQ(-1, TNKGetCalibData(t, 256));
    EXPECT_EQ(nullptr, TNKSearchCalibTable(&p, 4));
    // Three ways lead to 5255. A stated size of 600 cannot hold a table ending at 128 + 512 = 640,
    // a caller's size of 639 is below the stated 640, and an offset of 130 makes the table end at
    // 642.
    struct
    {
        size_t at;
        uint32_t v;
        int detail;
        uint32_t size;
    } bad[] = {
        {8, 401, 5251, 640},  {16, 255, 5252, 640}, {20, 11, 5253, 640}, {24, 13, 5254, 640},
        {0, 600, 5255, 640},  {0, 640, 5255, 639}, // the block's own size beyond what the caller has
        {32, 130, 5255, 640},                      // a table running past the block
    };
    for (auto& b : bad) {
        // Works on a copy so that the next entry starts from the valid block again.
        Bytes d = c;
        if (b.at == 8)
            d.put16(8, b.v);
        else
            d.put32(b.at, b.v);
        TNKSetErrorInfo(0);
        EXPECT_EQ(0, TNKCreateClbTblParser(d.b.data(), b.size).table_num) << b.at;
        EXPECT_EQ(b.detail, TNKGetErrorInfo(nullptr)) << b.at;
    }
    TNKSetErrorInfo(0);

    // The last three bytes, 1, 0 and 2, are the ids, so index 2 gives 2 and index 3 is past the
    // end.
    const uint8_t ids0[] = {'0', 4, 0, 0, 1, 0, 2};
    _CrctIdParseInfo ci = TNKCreateCrctIdParser(ids0, sizeof ids0);
    EXPECT_EQ(3, ci.id_num);
    EXPECT_EQ(2, TNKGetCrctId(&ci, 2));
    EXPECT_EQ(-1, TNKGetCrctId(&ci, 3));
    EXPECT_EQ(0, TNKIsCrctIdAllZero(&ci));
    // One byte less cuts off the last id, and then the whole list is refused, not shortened to
    // two. Any detail set here must not differ from the 5351 checked below, since the first one
    // wins.
    EXPECT_EQ(0, TNKCreateCrctIdParser(ids0, 6).id_num); // ids past the caller's block
    const uint8_t ids1[] = {' ', 1};
    EXPECT_EQ(0, TNKCreateCrctIdParser(ids1, 2).id_num);
    EXPECT_EQ(5351, TNKGetErrorInfo(nullptr));
    TNKSetErrorInfo(0);
    const uint8_t other[] = {'x', 5, 1, 1, 1, 1, 1};
    // An unknown first byte gives an empty list, which counts as all zero although the bytes that
    // follow are ones. A null parser gives -1 instead, so it cannot be taken for either answer.
    _CrctIdParseInfo none = TNKCreateCrctIdParser(other, sizeof other);
    EXPECT_EQ(1, TNKIsCrctIdAllZero(&none));
    EXPECT_EQ(-1, TNKIsCrctIdAllZero(nullptr));
}

TEST_F(ParserCases, UserColourTable)
{
    // Two 16-bit counts, both 2, then two entries of two inks. Entry 1 is {30, 40}; the call
    // returns the number of inks it wrote, and 0 for an entry past the end.
    const uint8_t block[] = {2, 0, 2, 0, 10, 20, 30, 40};
    _UserLutParseInfo u = TNKCreateUserLutParser(block, sizeof block);
    ASSERT_EQ(2, u.entry_num);
    int out[12];
    EXPECT_EQ(2, TNKGetUserLutData(&u, 1, out));
    EXPECT_EQ(40, out[1]);
    EXPECT_EQ(0, TNKGetUserLutData(&u, 2, out));
    EXPECT_EQ(0, TNKCreateUserLutParser(block, 7).ink_num); // entries past the caller's block
    // One of the two counts is 0, so the table would be empty: refused with its own detail, and
    // seen by the caller as an ink count of 0.
    const uint8_t zero[] = {4, 0, 0, 0};
    TNKSetErrorInfo(0);
    EXPECT_EQ(0, TNKCreateUserLutParser(zero, 4).ink_num);
    EXPECT_EQ(5451, TNKGetErrorInfo(nullptr));
    TNKSetErrorInfo(0);
}

// The sample model's colour LUTs never ink white: white print generates the W amounts.
TEST_F(ParserCases, ColourLutsOfTheWhiteInkSetLeaveWhiteEmpty)
{
    for (int id : {4, 5, 6}) {
        SCOPED_TRACE("LUT " + std::to_string(id));
        std::vector<uint8_t> lut = Unpacked(id);
        _LutResParseInfo* p =
            TNKCreateLutResParser(lut.data(), static_cast<uint32_t>(lut.size()), Strncmp, Atoi, Memcmp, mgr);
        ASSERT_NE(nullptr, p);
        const int inks = TNKGetLutColorInkNum(p), grid = TNKGetLutColorGridNum(p),
                  dim = TNKGetLutColorDimension(p);
        // Stays -1 if no ink has code 16, which the check below turns into a failure before the
        // value is used as an index.
        int white = -1;
        for (int k = 0; k < inks; ++k)
            if (TNKGetLutColorInkCode(p, k) == 16)
                white = k;
        ASSERT_GE(white, 0);
        // node has room for 12 inks, so a larger count must stop the test before the first read.
        ASSERT_LE(inks, 12);
        uint8_t node[12];
        int nonZero = 0;
        // A three-dimensional table has no fourth axis; one pass of the innermost loop then covers
        // it.
        const int last = dim == 4 ? grid : 1;
        for (int a = 0; a < grid; ++a)
            for (int b = 0; b < grid; ++b)
                for (int c = 0; c < grid; ++c)
                    for (int d = 0; d < last; ++d) {
                        const int rc = dim == 4 ? TNKGetLutColor4dLut(p, a, b, c, d, 0, 0, node)
                                                : TNKGetLutColor3dLut(p, a, b, c, 0, 0, node);
                        ASSERT_EQ(0, rc);
                        // Counts the offending nodes, so a bad table gives one failure with a
                        // total and not one for each node.
                        nonZero += node[white] != 0;
                    }
        EXPECT_EQ(0, nonZero);
        TNKDeleteLutResParser(p, mgr);
    }
}

// The whole-table read gives the nodes the node-by-node reads give, in every mode, also when the
// table has a slot past its last ink (code 255).
TEST_F(ParserCases, WholeColourTableMatchesTheNodeReads)
{
    for (int id : {4, 5, 6}) {
        int packed = 0; // inks of the table as stored
        // The order matters: the first pass stores the table's ink count in packed, and the second
        // expects one ink less.
        for (bool spare : {false, true}) {
            std::vector<uint8_t> lut = Unpacked(id);
            if (spare) { // the chunk table's "clut" entry: its last ink code becomes the end mark
                // The top byte is widened to unsigned before the shift, because shifting it as an
                // int could run into the sign bit.
                const uint32_t entries = lut[20] | lut[21] << 8 | lut[22] << 16 | uint32_t(lut[23]) << 24;
                for (uint32_t i = 0; i < entries; ++i)
                    if (std::memcmp(&lut[24 + 8 * i], "clut", 4) == 0) {
                        const uint8_t* a = &lut[24 + 8 * i + 4];
                        const uint32_t at = a[0] | a[1] << 8 | a[2] << 16 | uint32_t(a[3]) << 24;
                        // The ink codes follow 7 bytes and the grid counts, so with 3 axes and 5
                        // inks the last one is at + 14. The stored ink count stays 5, so nodes
                        // still take 5 bytes each while the parser reports 4 inks; a whole-table
                        // read has to skip the spare byte.
                        lut[at + 7 + lut[at + 4] + lut[at + 5] - 1] = 255;
                    }
            }
            _LutResParseInfo* p = TNKCreateLutResParser(lut.data(), static_cast<uint32_t>(lut.size()),
                                                        Strncmp, Atoi, Memcmp, mgr);
            ASSERT_NE(nullptr, p);
            const int inks = TNKGetLutColorInkNum(p), grid = TNKGetLutColorGridNum(p),
                      dim = TNKGetLutColorDimension(p);
            SCOPED_TRACE("LUT " + std::to_string(id) + ", inks " + std::to_string(inks));
            if (spare) {
                EXPECT_EQ(packed - 1, inks);
            }
            packed = inks;
            // One node for each combination of grid positions: 17 points on 3 axes make 4913.
            size_t nodes = 1;
            for (int a = 0; a < dim; ++a)
                nodes *= static_cast<size_t>(grid);
            for (int mode : {0, 1, 2}) {
                // Both buffers start with the same non-zero filler, so a byte that one of the
                // reads fails to write shows up as a difference and cannot pass for an ink amount
                // of 0.
                std::vector<uint8_t> whole(nodes * inks, 0xEE), one(nodes * inks, 0xEE);
                ASSERT_EQ(0, TNKGetLutColorNodes(p, mode, 1, whole.data()));
                size_t at = 0;
                // The offset advances by one node in the innermost loop. This fixes the layout the
                // whole-table read must have: the last axis runs fastest and the first slowest.
                for (int a = 0; a < grid; ++a)
                    for (int b = 0; b < grid; ++b)
                        for (int c = 0; c < grid; ++c)
                            for (int d = 0; d < (dim == 4 ? grid : 1); ++d, at += inks)
                                ASSERT_EQ(0, dim == 4 ? TNKGetLutColor4dLut(p, a, b, c, d, mode, 1, &one[at])
                                                      : TNKGetLutColor3dLut(p, a, b, c, mode, 1, &one[at]));
                EXPECT_TRUE(whole == one) << "mode " << mode;
            }
            // An unknown mode must be refused before anything is written, as the destination is
            // null.
            EXPECT_EQ(-1, TNKGetLutColorNodes(p, 3, 0, nullptr));
            TNKDeleteLutResParser(p, mgr);
        }
    }
}

TEST_F(ParserCases, LutNodesAndModes)
{
    std::vector<uint8_t> lut = Unpacked(4);
    _LutResParseInfo* p =
        TNKCreateLutResParser(lut.data(), static_cast<uint32_t>(lut.size()), Strncmp, Atoi, Memcmp, mgr);
    ASSERT_NE(nullptr, p);
    uint8_t all[5], one[5], but[5];
    // The coordinates are grid indices, not colour values. Mode 0 gives all inks, mode 2 only the
    // ink named by the next argument and mode 1 all but that one, so the last two results must add
    // up to the first.
    ASSERT_EQ(0, TNKGetLutColor3dLut(p, 3, 8, 16, 0, 0, all));
    ASSERT_EQ(0, TNKGetLutColor3dLut(p, 3, 8, 16, 2, 1, one));
    ASSERT_EQ(0, TNKGetLutColor3dLut(p, 3, 8, 16, 1, 1, but));
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(k == 1 ? all[k] : 0, one[k]);
        EXPECT_EQ(k == 1 ? 0 : all[k], but[k]);
    }
    EXPECT_EQ(255 - TNKGetLutColorGridPos(p, 3), all[0]); // cyan from red
    // Refusals: a four-axis read of a three-axis table, index 17 on an axis numbered 0 to 16, and
    // a mode above 2.
    EXPECT_EQ(-1, TNKGetLutColor4dLut(p, 0, 0, 0, 0, 0, 0, all));
    EXPECT_EQ(-1, TNKGetLutColor3dLut(p, 17, 0, 0, 0, 0, all));
    EXPECT_EQ(-1, TNKGetLutColor3dLut(p, 0, 0, 0, 3, 0, all));
    EXPECT_EQ(-1, TNKGetLut16GrayLut(p, 0, 0, 0, nullptr));
    EXPECT_EQ(220, TNKGetLutGamma(p));
    std::vector<uint8_t> mctp = Unpacked(3);
    p = TNKCreateLutResParser(mctp.data(), static_cast<uint32_t>(mctp.size()), Strncmp, Atoi, Memcmp, mgr);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(1000, TNKGetLutMCTPTotalInkDuty(p));
    EXPECT_EQ(256, TNKGetLutMCTPGridNum(p));
    int t[3][6], r[3][6];
    ASSERT_EQ(0, TNKGetLutMCTPColorControlParam(p, t[0], t[1], t[2], r[0], r[1], r[2]));
    EXPECT_EQ(-75, t[2][4]);
    EXPECT_EQ(75, t[2][5]);
    uint16_t v[12];
    ASSERT_EQ(0, TNKGetLutMCTPLut(p, 0, v));
    // 65280 is 255 * 256, so the 8-bit full amount is moved up by 8 bits and does not reach 65535.
    EXPECT_EQ(65280, v[0]); // tone 0, first ink: the full amount on the 16-bit scale
}

// ---- Dither resources ----------------------------------------------------------------------------

Bytes Plain(int w, int h, bool twelve, const std::vector<int>& cells, int shift = 0, int dir = 1)
{
    Bytes b;
    // The header is 28 bytes, and the 16-bit value at byte 10 says where the cells start. Width
    // and height are at 12 and 14, the maximum at 16 and the packing at 23, the offsets that the
    // damage table edits.
    b.u32(0).u8(0xCF).u8(0xF9).u8(0x2E).u8(0x47).u8(3).u8(3).u16(28).u16(w).u16(h).u32(4080).u16(0);
    b.u8(twelve ? 1 : 2).u8(twelve ? 4 : 0).u16(shift).u8(dir).u8(0);
    // In the 12-bit form cells are ignored and the caller has to append the packed bytes.
    if (!twelve)
        for (int v : cells)
            b.u16(v);
    return b;
}

Bytes Ubec(int w, int h, int bw, int bh, int cells, int sh, int sv, int order = 0)
{
    Bytes b;
    // The header is 80 bytes. The block count at byte 28 is derived from the sizes by integer
    // division, 8 * 8 / 16 = 4 for the valid case, so sizes that do not divide evenly give a count
    // that is rounded down.
    b.u32(0).u8(0xE7).u8(0xCB).u8(0x0D).u8(0x1E).u32(2).u32(80).u32(cells).u32(bw).u32(bh);
    b.u32(w * h / (bw * bh)).u32(w).u32(h).u32(4080).pad(52).u32(sh).u32(sv).u32(0).pad(68).u32(8).pad(80);
    for (int blk = 0; blk < w * h / (bw * bh); ++blk)
        for (int c = 0; c < cells; ++c)
            b.u16((c * 200 + blk) | (((c + order) % 16) << 12));
    return b;
}

using Dither = MemFixture;

TEST_F(Dither, TwelveBitCellsAndBlocks)
{
    Bytes b = Plain(2, 1, true, {});
    b.u8(0x12).u8(0x34).u8(0x56);
    _DthResParseInfo* p = TNKCreateDthResParser(b.b.data(), static_cast<uint32_t>(b.size()), Strncmp, mgr);
    ASSERT_NE(nullptr, p);
    // Two cells share three bytes, low bits first. The first takes 0x12 and the low half of 0x34,
    // giving 0x412; the second takes the high half, 3, below 0x56, giving 0x563.
    EXPECT_EQ(0x412, TNKGetDthThresh(p, 0, 0));
    EXPECT_EQ(0x563, TNKGetDthThresh(p, 1, 0));
    EXPECT_EQ(-1, TNKGetDthThresh(p, 2, 0));
    EXPECT_EQ(-1, TNKGetDthUBECThresh(p, 0, 0));
    // The same matrix with its last packed byte missing must be refused.
    EXPECT_EQ(nullptr, TNKCreateDthResParser(b.b.data(), static_cast<uint32_t>(b.size() - 1), Strncmp, mgr));
}

TEST_F(Dither, UbecRefusals)
{
    // A detail of -1 marks the case that must parse and leave no detail; 0 means refused without
    // one. In the last case 9 is added to the ranks, so the first cell claims rank 9 in a block of
    // 8.
    struct
    {
        const char* what;
        Bytes b;
        int detail;
    } cases[] = {
        {"valid 8x8 4x4", Ubec(8, 8, 4, 4, 16, 0, 4), -1},
        {"both shifts", Ubec(8, 8, 4, 4, 16, 4, 4), 4988},
        {"negative shift H", Ubec(8, 8, 4, 4, 16, -4, 0), 4989},
        {"negative shift V", Ubec(8, 8, 4, 4, 16, 0, -4), 4990},
        {"shift not a multiple", Ubec(8, 8, 4, 4, 16, 2, 0), 4989},
        {"cells 12", Ubec(8, 8, 4, 4, 12, 0, 0), 4984},
        {"block 4x4 with 8 cells", Ubec(8, 8, 4, 4, 8, 0, 0), 4983},
        {"width not a multiple", Ubec(6, 8, 4, 4, 16, 0, 0), 4985},
        {"order beyond the block", Ubec(8, 8, 4, 2, 8, 0, 0, 9), 0},
    };
    for (auto& c : cases) {
        TNKSetErrorInfo(0);
        _DthResParseInfo* p =
            TNKCreateDthResParser(c.b.b.data(), static_cast<uint32_t>(c.b.size()), Strncmp, mgr);
        EXPECT_EQ(c.detail == -1, p != nullptr) << c.what;
        EXPECT_EQ(c.detail == -1 ? 0 : c.detail, TNKGetErrorInfo(nullptr)) << c.what;
    }
    TNKSetErrorInfo(0);
    Bytes b = Ubec(8, 8, 4, 4, 16, 0, 4);
    // Overwrites the block count: 5 contradicts the 4 blocks of 4x4 that an 8x8 matrix has.
    b.put32(28, 5);
    EXPECT_EQ(nullptr, TNKCreateDthResParser(b.b.data(), static_cast<uint32_t>(b.size()), Strncmp, mgr));
    EXPECT_EQ(4987, TNKGetErrorInfo(nullptr));
    TNKSetErrorInfo(0);
}

// A resource manager serving hand-made resources by id.
struct Table
{
    std::map<int32_t, std::vector<uint8_t>> res;
};
void* TableGet(void* user, uint32_t* size, int32_t id, int32_t)
{
    auto& t = static_cast<Table*>(user)->res;
    auto it = t.find(id);
    if (it == t.end())
        return nullptr;
    // Hands out a copy made with malloc, which TableFree gives back. Editing the table afterwards
    // therefore leaves resources already handed out as they were.
    auto* copy = static_cast<uint8_t*>(std::malloc(it->second.size()));
    std::memcpy(copy, it->second.data(), it->second.size());
    *size = static_cast<uint32_t>(it->second.size());
    return copy;
}
void TableFree(void*, void* p)
{
    std::free(p);
}

Bytes Offsets(int colours, int num, int den, int add)
{
    Bytes b;
    b.u32(0).u8(0xE7).u8(0xCB).u8(0x0D).u8(0xFF).u32(1).u32(20).u32(colours);
    // Each colour has two triples of numerator, denominator and addend. The second uses
    // denominator 1, so the two directions give different offsets, unless den is 0, which then
    // goes into both.
    for (int c = 0; c < colours; ++c)
        b.u8(num).u8(den).u8(add).u8(num).u8(den == 0 ? 0 : 1).u8(add);
    return b;
}

TEST_F(Dither, ManagerOverPlainMatrixAndSwitchAreas)
{
    std::vector<int> cells(64);
    // 37 is odd, so i * 37 % 64 takes each value from 0 to 63 once. The cells are thus all
    // different and each has one clear rank; the largest is 63 * 60 = 3780.
    for (int i = 0; i < 64; ++i)
        cells[i] = (i * 37) % 64 * 60;
    Table t;
    t.res[5] = Plain(8, 8, false, cells).b;
    t.res[6] = Offsets(4, 1, 2, 3).b;
    Bytes sw;
    // Four colours and two areas, whose id lists start at 24 and 32. Id 7 is at order 2 in the
    // first area and at order 0 in the second; the other places hold id 5.
    sw.u32(0).u8(0xFC).u8(0xF9).u8(0x2E).u8(0xB8).u8(2).u8(4).u8(2).pad(16).u32(24).u32(32);
    sw.u16(5).u16(5).u16(7).u16(5).u16(7).u16(5).u16(5).u16(5);
    t.res[7] = Plain(4, 4, false, std::vector<int>(16, 100)).b;
    t.res[8] = sw.b;
    _ResMgrInfo* res = TNKCreateResMgr(TableGet, TableFree, &t, Memcpy, mgr);
    _ColorManageInfo* cm = TNKCreateClrMgr(1, 1, 0, mgr);
    TNKSetErrorInfo(4242); // an earlier failure's detail: cleared by the switch test
    _DthResManageInfo* m = TNKCreateDthResMgr(5, 6, cm, Strncmp, res, mgr);
    ASSERT_NE(nullptr, m);
    EXPECT_EQ(0, TNKGetErrorInfo(nullptr));
    EXPECT_EQ(1, TNKGetDthResAreaNum(m));
    EXPECT_EQ(1, TNKIsSameDth(m, 0, 0, 0, 3));
    // The offset is 8 * 1 / 2 + 3 = 7.
    EXPECT_EQ(7, TNKGetDthResMgrOffsetH(m, 0, 0)); // {1, 2, 3} over width 8
    // Block 3 of 4x4 blocks lies at x 4-7, y 4-7; the result is the sorted value at the cell.
    int order = -1;
    std::vector<int> block;
    for (int y = 4; y < 8; ++y)
        for (int x = 4; x < 8; ++x)
            block.push_back(cells[x + 8 * y]);
    std::vector<int> sorted = block;
    std::sort(sorted.begin(), sorted.end());
    // Two answers from one call. The threshold is the one of rank 5 in the block, here 25 * 60 =
    // 1500, while order receives the rank of the value stored at cell 5, which is 60, the
    // smallest, so 0.
    EXPECT_EQ(sorted[5], TNKGetDthResMgrUBECThresh(m, 0, 0, 3, 5, 4, 4, &order));
    EXPECT_EQ(std::find(sorted.begin(), sorted.end(), block[5]) - sorted.begin(), order);
    EXPECT_EQ(0, TNKDeleteDthResMgr(m, mgr));

    m = TNKCreateDthResMgr(8, 6, cm, Strncmp, res, mgr);
    ASSERT_NE(nullptr, m);
    EXPECT_EQ(2, TNKGetDthResAreaNum(m));
    EXPECT_EQ(1, TNKIsSameDth(m, 0, 0, 1, 1));   // id 5 in both areas: one parser
    EXPECT_EQ(0, TNKIsSameDth(m, 0, 0, 0, 1));   // output 1 (order 2) of area 0 is id 7
    EXPECT_EQ(4, TNKGetDthResMgrSizeH(m, 0, 1)); // output 1 has dither order 2
    EXPECT_EQ(0, TNKDeleteDthResMgr(m, mgr));    // the sanitizer sees a double release

    t.res[6] = Offsets(4, 1, 0, 3).b;
    // A new resource manager makes sure the changed offsets are fetched, whatever the earlier one
    // still holds.
    res = TNKCreateResMgr(TableGet, TableFree, &t, Memcpy, mgr);
    m = TNKCreateDthResMgr(5, 6, cm, Strncmp, res, mgr);
    ASSERT_NE(nullptr, m);
    // A zero denominator does not stop the manager from being built; it is found when an offset is
    // asked for.
    EXPECT_EQ(-1, TNKGetDthResMgrOffsetH(m, 0, 0));
    EXPECT_EQ(5054, TNKGetErrorInfo(nullptr));
    TNKSetErrorInfo(0);
    // The table covers colours 0 to 3, so 4 is refused with a detail of its own.
    EXPECT_EQ(-1, TNKGetDthOffsetH(m->offset, 0, 4, 8));
    EXPECT_EQ(5053, TNKGetErrorInfo(nullptr));
    TNKSetErrorInfo(0);
    EXPECT_EQ(4801, TNKDeleteDthResMgr(nullptr, mgr));
    EXPECT_EQ(nullptr, TNKCreateDthResMgr(9, 6, cm, Strncmp, res, mgr)); // missing resource
}

TEST(DitherOffset, PartExample)
{
    _MemoryManageInfo* mgr = TNKCreateMemMgr(Calloc, Free);
    Bytes b = Offsets(1, 1, 2, 3);
    _DthOffParseInfo* p = TNKCreateDthOffResParser(b.b.data(), static_cast<uint32_t>(b.size()), Strncmp, mgr);
    // 64 * 1 / 2 + 3 = 35.
    EXPECT_EQ(35, TNKGetDthOffsetH(p, 0, 0, 64));
    TNKDeleteMemMgr(mgr);
}

} // namespace
