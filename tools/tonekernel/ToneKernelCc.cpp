// Colour-conversion cases: the table row is chosen as the controller chooses it, the white-print
// block filled through the engine's value handlers, the pattern-dither upper values and the clear
// position given as the LUT records and the intermediate record hold them, and every input checked
// before a kernel runs.
#include "ToneKernelCc.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "KernelFixture.h"

namespace tonekernel {

namespace {

// Builds what one colour-conversion kernel call needs from a JSON case, runs it and reads the ink
// and intent rows back. ColorConvertCase finds a table by name and a row by ink count, then
// chooses the kernel. The table's D and kind decide how many samples a pixel has and whether user
// recipes, a white-print block or nothing is passed along. The Build and Read helpers fill locals
// that the call only points at, so these must outlive call.Run. Helpers throw Refused at the first
// bad field.
constexpr int kMaxLine = 1 << 16; // input pixels a case may convert

// D is the number of samples per input pixel and of factors in a LUT rule before its last number.
// kind selects the table argument of the kernel: null for kPlain, packed recipes for kUser, the
// white-print block for kWp.
struct TableName
{
    const char* name;
    const _ColorCvtClrFuncTable* table;
    int D;
    enum { kPlain, kUser, kWp } kind;
};

// Matched by exact name, so the order of entries has no effect. D and kind of an entry must suit
// its kernels, because ColorConvertCase lays out the samples and picks the table argument from
// them alone.
const TableName kTables[] = {
    {"Color3DFuncTable", Color3DFuncTable, 3, TableName::kPlain},
    {"Color3DPatternDFuncTable", Color3DPatternDFuncTable, 3, TableName::kPlain},
    {"Color3DWprintFuncTable", Color3DWprintFuncTable, 3, TableName::kWp},
    {"Color3DUserSpecFuncTable", Color3DUserSpecFuncTable, 3, TableName::kUser},
    {"Color3DUserSpecPatternDFuncTable", Color3DUserSpecPatternDFuncTable, 3, TableName::kUser},
    {"Color4DFuncTable", Color4DFuncTable, 4, TableName::kPlain},
    {"Color4DPatternDFuncTable", Color4DPatternDFuncTable, 4, TableName::kPlain},
    {"Color4DUnderWhiteFuncTable", Color4DUnderWhiteFuncTable, 4, TableName::kPlain},
    {"Color4DUnderWhitePatternDFuncTable", Color4DUnderWhitePatternDFuncTable, 4, TableName::kPlain},
    {"Color4DUserSpecFuncTable", Color4DUserSpecFuncTable, 4, TableName::kUser},
    {"Color4DUserSpecPatternDFuncTable", Color4DUserSpecPatternDFuncTable, 4, TableName::kUser},
    {"Color4DUserSpecUnderWhiteFuncTable", Color4DUserSpecUnderWhiteFuncTable, 4, TableName::kUser},
    {"Color4DUserSpecUnderWhitePatternDFuncTable", Color4DUserSpecUnderWhitePatternDFuncTable, 4,
     TableName::kUser},
};

const object& Obj(const object& o, const char* key)
{
    auto it = o.find(key);
    if (it == o.end() || !it->second.is<object>())
        throw Refused(std::string("missing object: ") + key);
    return it->second.get<object>();
}

const array& Arr(const object& o, const char* key)
{
    auto it = o.find(key);
    if (it == o.end() || !it->second.is<array>())
        throw Refused(std::string("missing list: ") + key);
    return it->second.get<array>();
}

// A null counts as absent, so a case may write "it": null to say it has no intents. Obj and Arr
// would refuse the same null.
bool Has(const object& o, const char* key)
{
    auto it = o.find(key);
    return it != o.end() && !it->second.is<picojson::null>();
}

// A missing field means false, but a null or a number is refused instead of being read as false.
bool Bool(const object& o, const char* key)
{
    auto it = o.find(key);
    if (it == o.end())
        return false;
    if (!it->second.is<bool>())
        throw Refused(std::string("not true or false: ") + key);
    return it->second.get<bool>();
}

// A list of numbers given as an array value (not a field).
template <typename T>
std::vector<T> Numbers(const value& v, const char* what, long long lo, long long hi, size_t maxSize)
{
    if (!v.is<array>())
        throw Refused(std::string("not a list: ") + what);
    // List reads only named fields, so the value is wrapped in a one-field object. Its refusal
    // would name the key "x", which tells the user nothing, hence the catch that puts what in its
    // place.
    object wrap{{"x", v}};
    try {
        return List<T>(wrap, "x", lo, hi, maxSize);
    } catch (const Refused&) {
        throw Refused(std::string("bad list: ") + what);
    }
}

// LUT sets from "lut": one or two sets of n rules [a_0 .. a_{D-1}, b].
void BuildLuts(const object& o, int D, int n, cctest::KernelLut (&luts)[2], bool& second)
{
    const array& sets = Arr(o, "lut");
    if (sets.empty() || sets.size() > 2)
        throw Refused("lut needs one or two sets");
    // Both points are 100 unless the case gives dg. Only their range is checked here; whether the
    // pair fits together is left to Build, whose false becomes a refusal.
    int dg[2] = {100, 100};
    if (Has(o, "dg")) {
        const std::vector<int> g = List<int>(o, "dg", 0, 1000, 2);
        if (g.size() != 2)
            throw Refused("dg needs two points");
        dg[0] = g[0];
        dg[1] = g[1];
    }
    for (size_t s = 0; s < sets.size(); ++s) {
        if (!sets[s].is<array>() || sets[s].get<array>().size() != static_cast<size_t>(n))
            throw Refused("a lut set needs one rule per ink");
        std::vector<std::vector<long long>> rules;
        for (const value& r : sets[s].get<array>()) {
            // Five numbers are the most a rule can need, at D 4. The next test then asks for
            // exactly D + 1, so a 3D rule with five numbers is refused as well.
            const std::vector<long long> rule = Numbers<long long>(r, "lut rule", -65536, 65536, 5);
            if (rule.size() != static_cast<size_t>(D + 1))
                throw Refused("a lut rule needs D + 1 numbers");
            rules.push_back(rule);
        }
        if (!luts[s].Build(D, n, rules, dg[0], dg[1]))
            throw Refused("lut refused (double-gamma points)");
    }
    // With one set luts[1] stays unbuilt, and the caller must use luts[0] for both.
    second = sets.size() == 2;
}

// The user table: recipes of n amounts, packed like nodes; entries past the last recipe stay zero.
std::vector<uint32_t> BuildUser(const object& o, int n)
{
    const array& recipes = Arr(o, "user");
    if (recipes.empty() || recipes.size() > 256)
        throw Refused("user needs 1..256 recipes");
    // Room for 256 recipes is made however few are given. Recipe u starts at word u * WordsOf(n),
    // so with 3 words a recipe, recipe 2 would start at word 6.
    std::vector<uint32_t> table(static_cast<size_t>(256 * cctest::WordsOf(n)), 0);
    for (size_t u = 0; u < recipes.size(); ++u) {
        const std::vector<int> inks = Numbers<int>(recipes[u], "user recipe", 0, 255, 12);
        if (inks.size() != static_cast<size_t>(n))
            throw Refused("a user recipe needs one amount per ink");
        TNKRearrangeLut(&table[u * static_cast<size_t>(cctest::WordsOf(n))], inks.data(), n);
    }
    return table;
}

// The white-print block through the value handlers, then the controller's white ink and the check.
void BuildWp(const object& o, int n, _TNK_COLOR_CVT_W_PRINT_PARAM& b, _MemoryManageInfo* mem,
             std::vector<uint8_t>& tableBytes)
{
    const object& wp = Obj(o, "wp");
    // Defaults go in first, since the handlers below overwrite only what the case gives. Steps
    // that adjust or check the block have to follow the handlers.
    TNKSetTNKColorCvtWPrintParamDefaultValue(&b);
    const _TNK_W_PRINT_OUTPUT_INFO out{Int(wp, "type", -1000, 1000)};
    if (!TNKSetColorCvtWPrintOutputInfo(&b, &out))
        throw Refused("wp type refused");
    if (Has(wp, "calc")) {
        const object& c = Obj(wp, "calc");
        _TNK_W_PRINT_W_INFO w{};
        const std::vector<uint32_t> rate = List<uint32_t>(c, "reduction_rate", 0, 0xFFFFFFFFLL, 12);
        const std::vector<uint32_t> cap = List<uint32_t>(c, "reduction_w_min", 0, 0xFFFFFFFFLL, 12);
        // Twelve entries are needed whatever n is, because the copies below fill the whole fixed
        // arrays.
        if (rate.size() != 12 || cap.size() != 12)
            throw Refused("calc needs 12 weights and 12 caps");
        std::memcpy(w.reduction_rate, rate.data(), sizeof w.reduction_rate);
        std::memcpy(w.reduction_w_min, cap.data(), sizeof w.reduction_w_min);
        // These pass through Int, which returns an int, so they stop at 0x7FFFFFFF, while the
        // weights and caps above may use all 32 bits.
        w.w_max = static_cast<uint32_t>(Int(c, "w_max", 0, 0x7FFFFFFF));
        w.w_min = static_cast<uint32_t>(Int(c, "w_min", 0, 0x7FFFFFFF));
        w.rate = Int(c, "rate", -1000, 1000);
        if (!TNKSetColorCvtWPrintWInfo(&b, &w))
            throw Refused("wp calc refused");
    }
    if (Has(wp, "reduction")) {
        const object& r = Obj(wp, "reduction");
        _TNK_W_PRINT_REDUCTION_INFO ri{};
        ri.dimension = Int(r, "dimension", -1000, 1000);
        const std::vector<uint32_t> target = List<uint32_t>(r, "target_color", 0, 0xFFFFFFFFLL, 4);
        const std::vector<uint32_t> range = List<uint32_t>(r, "range_color", 0, 0xFFFFFFFFLL, 4);
        if (target.size() < 3 || range.size() < 3)
            throw Refused("reduction needs three target and range colours");
        // Three or four colours may be given. With three, the fourth entry keeps the zero from the
        // initializer.
        std::memcpy(ri.target_color, target.data(), target.size() * sizeof(uint32_t));
        std::memcpy(ri.range_color, range.data(), range.size() * sizeof(uint32_t));
        ri.reduction_color_idx = Int(r, "reduction_color_idx", -1000, 1000);
        ri.reduction_white_idx = Int(r, "reduction_white_idx", -1000, 1000);
        // The bytes go into the caller's vector, not a local one, so the pointer stored in ri
        // stays valid after this function returns, until the kernel has run. The cap is 5 + 255 *
        // 512 = 130565 bytes.
        tableBytes = List<uint8_t>(r, "table", 0, 255, 5 + 255 * 512);
        ri.reduction_table = tableBytes.data();
        ri.reduction_table_size = static_cast<uint32_t>(tableBytes.size());
        if (!TNKSetColorCvtWPrintReductionInfo(&b, &ri, mem))
            throw Refused("wp reduction refused");
    }
    const int white = Int(wp, "white", 0, n - 1);
    // White is always one of the n inks. Its own rate and cap are zeroed after the calc handler,
    // which received values for all twelve inks; done earlier, the handler could overwrite the
    // zeros. The check comes last so that it sees the final values.
    b.value[TNK_WP_WHITE_INK] = white;
    b.value[TNK_WP_REDUCTION_RATE + white] = 0;
    b.value[TNK_WP_REDUCTION_W_MIN + white] = 0;
    if (!TNKCheckColorCvtWPrintParam(&b))
        throw Refused("wp values inconsistent");
}

// "px": per line D samples a pixel, interleaved; "it": per line one intent a pixel, or null.
void ReadLines(const object& o, int D, int size, int end, bool doubled, cctest::LinePair& in)
{
    const array& px = Arr(o, "px");
    // Doubled lines are given once and read twice: the loops below take px[0] and it[0] again for
    // the second line.
    const size_t lines = doubled ? 1 : 2;
    if (px.size() != lines)
        throw Refused(doubled ? "px needs one line when doubled" : "px needs two lines");
    in.D = D;
    in.es = size;
    in.po = D;
    in.doubled = doubled;
    in.width = end;
    for (size_t l = 0; l < 2; ++l) {
        const std::vector<uint16_t> s = Numbers<uint16_t>(
            px[l < lines ? l : 0], "px line", 0, size == 1 ? 255 : 65535, static_cast<size_t>(kMaxLine) * D);
        // Samples are counted from pixel 0, so the line must reach end even when start is higher
        // than 0. Anything after end is ignored.
        if (s.size() < static_cast<size_t>(end) * D)
            throw Refused("px line shorter than end pixels");
        for (int c = 0; c < D; ++c) {
            in.s[l][c].resize(static_cast<size_t>(end));
            // Splits the interleaved samples into one row per channel. At D 3, channel 1 of pixel
            // 2 comes from index 2 * 3 + 1 = 7.
            for (int k = 0; k < end; ++k)
                in.s[l][c][static_cast<size_t>(k)] = s[static_cast<size_t>(k) * D + c];
        }
    }
    if (Has(o, "it")) {
        const array& it = Arr(o, "it");
        if (it.size() != lines)
            throw Refused("it needs one list per line of px");
        for (size_t l = 0; l < 2; ++l) {
            in.intent[l] = Numbers<uint8_t>(it[l < lines ? l : 0], "it line", 0, 255, kMaxLine);
            if (in.intent[l].size() < static_cast<size_t>(end))
                throw Refused("it line shorter than end pixels");
            // Cut to end entries, the length of the sample rows. Without an it field the intent
            // lists stay empty.
            in.intent[l].resize(static_cast<size_t>(end));
        }
    }
    // Runs last, once the layout fields, samples and intents are all in place.
    in.Lay();
}

// "upper": two sets of 12 pattern-dither upper values, one per LUT set (absent: 0, no guard).
void ReadUpper(const object& o, _PXCL2LutColorDataInfo (&recs)[2])
{
    if (!Has(o, "upper"))
        return;
    const array& sets = Arr(o, "upper");
    if (sets.size() != 2)
        throw Refused("upper needs two sets");
    for (size_t s = 0; s < 2; ++s) {
        const std::vector<int> u = Numbers<int>(sets[s], "upper set", -65536, 65536, 12);
        if (u.size() != 12)
            throw Refused("an upper set needs 12 values");
        std::copy(u.begin(), u.end(), recs[s].pd_upper);
    }
}

} // namespace

object ColorConvertCase(const object& o)
{
    auto name = o.find("table");
    if (name == o.end() || !name->second.is<std::string>())
        throw Refused("missing table name");
    const TableName* t = nullptr;
    for (const TableName& c : kTables)
        if (name->second.get<std::string>() == c.name)
            t = &c;
    if (!t)
        throw Refused("unknown table");
    const int n = Int(o, "n", 1, 12);
    const _ColorCvtClrFuncTable* row = t->table;
    // A color_num of -1 ends the table. n is at least 1, so it can't match that end mark by
    // accident.
    while (row->color_num != -1 && row->color_num != n)
        ++row;
    if (row->color_num == -1)
        throw Refused("no row for this ink count");
    const int pair = Int(o, "pair", 0, 1);
    const int h = Int(o, "h", 1, 8);
    if (h != 1 && h != 2 && h != 4 && h != 8)
        throw Refused("h must be 1, 2, 4 or 8");
    // The controller's choice: slot 0 the block kernel; slot 1 the doubled-line kernel at an even h.
    const ColorCvtClrFunc fn = pair == 1 && h % 2 == 0 ? row->expand_h2nxv2 : row->normal;
    // Either slot of a row may be empty. Pair 1 uses expand_h2nxv2 at h 2, 4 and 8 but normal at h
    // 1, so the slot tested here depends on both fields.
    if (!fn)
        throw Refused("no kernel in this row");
    const bool doubled = Bool(o, "doubled");
    // Holds at h 1 too, although the normal kernel was chosen there.
    if (pair == 1 && !doubled)
        throw Refused("the doubled-pair kernel takes doubled lines");
    const int size = Int(o, "size", 1, 2);
    const int start = Int(o, "start", 0, kMaxLine), end = Int(o, "end", start, kMaxLine);
    auto sv = o.find("seed");
    // Read by hand because Int stops at the int range, while a seed may go up to 4294967295. The
    // bounds are tested before the cast, so only a value that fits long long is converted.
    if (sv == o.end() || !sv->second.is<double>())
        throw Refused("missing number: seed");
    const double sd = sv->second.get<double>();
    if (sd < 0 || sd > 4294967295.0 || sd != static_cast<double>(static_cast<long long>(sd)))
        throw Refused("out of range: seed");

    cctest::KernelLut luts[2];
    bool second = false;
    BuildLuts(o, t->D, n, luts, second);
    cctest::LinePair in;
    ReadLines(o, t->D, size, end, doubled, in);

    cctest::Mem mem = cctest::NewMem();
    // Declared outside the branches because table points into user or wp until the kernel has run.
    // For a plain table it stays null.
    std::vector<uint32_t> user;
    _TNK_COLOR_CVT_W_PRINT_PARAM wp{};
    std::vector<uint8_t> reductionTable;
    const void* table = nullptr;
    if (t->kind == TableName::kUser) {
        user = BuildUser(o, n);
        table = user.data();
    } else if (t->kind == TableName::kWp) {
        BuildWp(o, n, wp, mem.get(), reductionTable);
        table = &wp;
    }

    // One LUT set serves both sets, each with its own upper values.
    _PXCL2LutColorDataInfo recs[2] = {luts[0].rec, second ? luts[1].rec : luts[0].rec};
    // Applied to the copies in recs, so a single LUT set can still carry different upper values in
    // its two records.
    ReadUpper(o, recs);
    // The clear position as the intermediate record holds it (-1: no clear ink).
    const int clear = Has(o, "clear") ? Int(o, "clear", -1, 11) : -1;
    // Each input pixel becomes h output positions, so end 9 at h 2 asks for 18. An end of 0 still
    // asks for h positions, which keeps the width above zero.
    _IntermediateInfo* rec =
        cctest::NewIntermediate(mem.get(), n, std::max(end, 1) * h, in.WithIntent(), clear);
    if (!rec)
        throw Refused("no intermediate record");
    cctest::Call call;
    call.luts[0] = &recs[0];
    call.luts[1] = &recs[1];
    call.table = table;
    call.seed = static_cast<uint32_t>(sd);
    call.h = h;
    call.sx = start;
    call.ex = end;
    call.Run(fn, rec, in);

    int wStart = 0, wLength = 0;
    TNKGetWrittenArea(rec, &wStart, &wLength);
    // Input pixels are turned into output positions: start 1 and end 9 at h 2 give from 2 and
    // count 16. With start equal to end the lists are empty.
    const size_t from = static_cast<size_t>(start) * h, count = static_cast<size_t>(end - start) * h;
    array ink, intents;
    // Both lines are returned even for doubled input, so the answer has the same shape in either
    // case.
    for (unsigned l = 0; l < 2; ++l) {
        array line;
        for (int j = 0; j < n; ++j)
            line.push_back(Array(TNKGetInkQuantityBuf(rec, j, l) + from, count));
        ink.push_back(value(line));
        if (in.WithIntent())
            intents.push_back(Array(TNKGetIntentBuf(rec, l) + from, count));
    }
    // The area is given as start and end, not start and length, and "it" is null when the case had
    // no intents.
    return object{{"ink", value(ink)},
                  {"it", in.WithIntent() ? value(intents) : value()},
                  {"area", value(array{value(static_cast<double>(wStart)),
                                       value(static_cast<double>(wStart + wLength))})}};
}

} // namespace tonekernel
