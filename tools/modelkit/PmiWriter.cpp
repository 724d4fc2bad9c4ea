// Print-mode index writer: the main index ("PMID") and the custom-media index ("QXMI") in the
// layout the render plug-in reads: print modes with their items, halftone, weave and media items,
// convert tables, parameter definitions and per-mode overrides.
#include "KitTags.h"
#include "ModelKit.h"
#include "TdffBuilder.h"

#include <algorithm>
#include <map>
#include <set>

namespace modelkit {

namespace {

// Tags that shape both indexes. PRINTMODE holds the modes, the halftone, weave and media items and
// the item lists; PARAMINFO holds the definitions under DEFS and the per-mode changes under
// OVERRIDES, and both of these use the same DEF_ tags for their entries. The numbers are part of
// the file layout, so changing one changes what a reader finds.
enum : int32_t {
    SIGNATURE = TAG_SIGNATURE,
    VERSION = TAG_VERSION,
    MODEL_CODE = TAG_MODEL_CODE,
    COUNTRY = 0x40000004,
    DATE1 = 0x40000005,
    DATE2 = 0x40000006,
    PRINTMODE = 0x40000007,
    CONVTABLE = 0x40000008,
    TEXT = 0x40000009,
    PARAMINFO = 0x4000000a,
    MODES = 0x40001001,
    HALFTONE = 0x40001002,
    WEAVE = 0x40001003,
    MEDIA = 0x40001004,
    PUBLIC_ITEMS = 0x4000100a,
    ITEMS = 0x4000100b,
    ADDMEDIA_ITEMS = 0x4000100c,
    DEFS = 0x400011f4,
    OVERRIDES = 0x400011f5,
    BASE_MODE = 0x40003001,
    MODE_COUNTRY = 0x40003002,
    HT_INDEX = 0x40003064,
    IR_INDEX = 0x40003065,
    MC_INDEX = 0x40003066,
    COND = 0x400032bc,
    RESULT = 0x400032bd,
    DEF_TYPE = 0x40003258,
    DEF_ACCESS = 0x40003259,
    DEF_CHECK = 0x4000325a,
    DEF_RANGES = 0x4000325b,
    DEF_ALLOWED = 0x4000325c,
    DEF_DEFAULT = 0x4000325d,
    DEF_NAME = 0x4000325e,
    DEF_COUNT_CHECK = 0x4000325f,
    DEF_COUNT_RANGES = 0x40003260,
    DEF_EMPTY = 0x40003261,
    DEF_PUBLIC_ID = 0x40003262,
};

// Splits the print-mode numbers between the indexes: the main index takes 0 to 99999999, the
// custom-media index starts at 100000000. The two can therefore not share a number, and a custom
// mode's "base" can only name a main mode.
constexpr int64_t kCustomBase = 99999999;

// Returns a new path and leaves the base alone, so the callers can reuse one directory path for
// each entry they write in it.
std::vector<int32_t> Append(const std::vector<int32_t>& base, int32_t tag)
{
    std::vector<int32_t> path;
    path.reserve(base.size() + 1);
    path.insert(path.end(), base.begin(), base.end());
    path.push_back(tag);
    return path;
}

// A parameter as the kit knows it, for checking defaults and item values.
struct ParamDef
{
    int32_t id;
    // The sign matters: positive codes are scalars with exactly one value, negative codes hold a
    // variable number of elements. ReadParameters relies on this when it works out "empty".
    int32_t type;      // 1, 2, -1, -3, -4
    int32_t publicId;  // effective public id, -1 when none
    int32_t checkKind; // 0 none, 1 ranges, 2 list, 3 file
    // Flat list of minimum, maximum, minimum, maximum, as Pairs builds it; countRanges has the
    // same form.
    std::vector<int32_t> ranges;
    std::vector<int32_t> allowed;
    int32_t countCheck; // 1: count ranges apply
    std::vector<int32_t> countRanges;
    bool empty; // may be empty
    // Kept so that WriteParameters can still read the name, access and default, and can report a
    // clash at the parameter's place in the model.
    Node node;
};

// Public ids of the fixed table of old ids.
int32_t FixedPublicId(int32_t id)
{
    // Entry c is the first index that is too high for category c; entry 0 only fills the place of
    // the unused category 0. Id 515 is category 2, index 3, below 9, so it gives 203. Id 260 is
    // category 1, index 4, not below 4, so it gives -1.
    static const int kIndexes[] = {0, 4, 9, 15, 20, 12, 22, 18, 11};
    // These two ids must be handled before the general rule, which would refuse them: 796 is
    // category 3, index 28, and 1570 is category 6, index 34, both past their category's limit.
    if (id == 796)
        return 322;
    if (id == 1570)
        return 622;
    int category = id >> 8, index = id & 0xFF;
    // The category is tested first, which keeps the lookup inside the nine entries of the table.
    if (category < 1 || category > 8 || index >= kIndexes[category])
        return -1;
    return category * 100 + index;
}

// Turns the type name into the code stored under DEF_TYPE. The code relies on Fail not returning,
// since the found entry is read right after it.
int32_t TypeCode(const Node& n)
{
    static const std::map<std::string, int32_t> kTypes = {
        {"int", 1}, {"bool", 2}, {"int[]", -1}, {"bytes", -3}, {"text", -4}};
    auto it = kTypes.find(n.Str());
    if (it == kTypes.end())
        n.Fail("expected one of int, bool, int[], bytes, text");
    return it->second;
}

// Turns the check name into the code stored under DEF_CHECK; CheckValue branches on the same
// numbers.
int32_t CheckCode(const Node& n)
{
    static const std::map<std::string, int32_t> kChecks = {
        {"none", 0}, {"range", 1}, {"list", 2}, {"file", 3}};
    auto it = kChecks.find(n.Str());
    if (it == kChecks.end())
        n.Fail("expected one of none, range, list, file");
    return it->second;
}

// Flattens a list of pairs, so [[0, 10], [20, 30]] becomes 0, 10, 20, 30. A pair with equal ends
// is accepted and admits one value. The pairs are neither sorted nor merged, and an empty list
// gives an empty result.
std::vector<int32_t> Pairs(const Node& n)
{
    std::vector<int32_t> out;
    for (size_t i = 0; i < n.Size(); ++i) {
        Node pair = n.At(i);
        if (!pair.IsArray() || pair.Size() != 2)
            pair.Fail("expected a pair [minimum, maximum]");
        int32_t lo = pair.At(0).Int32(), hi = pair.At(1).Int32();
        if (lo > hi)
            pair.Fail("minimum above maximum");
        out.push_back(lo);
        out.push_back(hi);
    }
    return out;
}

// Both ends count as inside. With no pairs the answer is false for every value, which is why
// callers test first whether a range check applies. The 64-bit argument lets element counts be
// compared as well as values.
bool InPairs(const std::vector<int32_t>& pairs, int64_t v)
{
    for (size_t i = 0; i + 1 < pairs.size(); i += 2)
        if (v >= pairs[i] && v <= pairs[i + 1])
            return true;
    return false;
}

// Checks a value the way the parameter table will, so a model never fails to load. A text is
// checked with its terminator, as the table counts and checks it.
void CheckValue(const ParamDef& p, const Node& where, const std::vector<int32_t>& values)
{
    const bool scalar = p.type == 1 || p.type == 2;
    if (scalar && values.size() != 1)
        where.Fail("a scalar parameter takes exactly one value");
    if (!scalar) {
        // An empty value is judged by the "empty" flag alone: count ranges and value checks are
        // not consulted. With count ranges [1, 4] and "empty" true, no elements at all still pass.
        const size_t count = values.size();
        if (count == 0) {
            if (!p.empty)
                where.Fail("the parameter may not be empty");
            return;
        }
        // For a text the count includes the terminator, so "abc" counts as 4 elements and needs a
        // count range that holds 4.
        if (p.countCheck == 1 && !InPairs(p.countRanges, static_cast<int64_t>(count)))
            where.Fail("element count " + std::to_string(count) + " outside the count ranges");
    }
    // A file check has no numbers to compare, so it ends here once the type is known to be text.
    // The count ranges above have already been applied.
    if (p.checkKind == 3) {
        if (p.type != -4)
            where.Fail("the file check applies to text parameters only");
        return;
    }
    // Each element must pass by itself. For a text that includes the closing 0, so ranges of only
    // [32, 126] would refuse any text; the ranges or the allowed list must also admit 0.
    for (int32_t v : values) {
        if (p.checkKind == 1 && !InPairs(p.ranges, v))
            where.Fail("value " + std::to_string(v) + " outside the ranges of parameter " +
                       std::to_string(p.id));
        if (p.checkKind == 2 && std::find(p.allowed.begin(), p.allowed.end(), v) == p.allowed.end())
            where.Fail("value " + std::to_string(v) + " not among the allowed values of parameter " +
                       std::to_string(p.id));
    }
}

// A parameter value from JSON: its TDFF type and bytes, checked against the parameter.
struct Encoded
{
    uint32_t type;
    std::vector<int32_t> ints;
    std::vector<unsigned char> bytes;
    // Tells Put which of the two containers holds the value: ints for integers, bools and integer
    // arrays, bytes for byte arrays and texts.
    bool isInts;
};

// Checks a JSON value against the parameter and prepares it for Put. asItem is true for values in
// mode, halftone and media directories and false for defaults, which may also be byte arrays or
// empty texts where the parameter allows it.
Encoded EncodeValue(const ParamDef& p, const Node& n, bool asItem)
{
    Encoded e{};
    switch (p.type) {
    case 1:
    case 2:
    case -1:
        e.type = TDFF_TYPE_SINT32;
        e.isInts = true;
        e.ints = n.Ints();
        CheckValue(p, n, e.ints);
        break;
    case -3: {
        if (asItem)
            n.Fail("byte-array parameters cannot be print-mode items (items are integers or texts)");
        e.type = TDFF_TYPE_UINT8;
        std::vector<int32_t> v = n.Ints();
        // The range test has to come before the assignment to bytes below, which would otherwise
        // cut 256 down to 0 without notice.
        for (int32_t b : v)
            if (b < 0 || b > 255)
                n.Fail("bytes are 0 to 255");
        CheckValue(p, n, v);
        e.bytes.assign(v.begin(), v.end());
        break;
    }
    case -4: {
        std::string text = n.Str();
        // An empty text is stored as a UINT8 entry without elements, the same form WriteParameters
        // gives a text parameter that has no default.
        e.type = text.empty() ? TDFF_TYPE_UINT8 : TDFF_TYPE_STR;
        std::vector<int32_t> chars;
        for (char c : text)
            chars.push_back(static_cast<signed char>(c));
        // The terminator is added to the checked list and to the stored bytes together, so both
        // have the same length. An empty text gets none, which sends it to the empty branch of
        // CheckValue.
        if (!text.empty()) {
            chars.push_back(0);
            e.bytes.assign(text.begin(), text.end());
            e.bytes.push_back(0);
        } else if (asItem) {
            n.Fail("a text item may not be empty");
        }
        CheckValue(p, n, chars);
        break;
    }
    }
    return e;
}

void Put(TdffBuilder& b, const std::vector<int32_t>& path, const Encoded& e)
{
    if (e.isInts)
        b.Ints(path, e.ints, e.type);
    else
        b.Bytes(path, e.type, e.bytes);
}

// Ordered by parameter id. WriteParameters relies on this order for the parameters without a
// public id.
typedef std::map<int32_t, ParamDef> ParamMap;

// Reads and validates the definitions. Defaults are not checked against their ranges here; that
// happens in WriteParameters, when they are encoded.
ParamMap ReadParameters(const Node& list)
{
    ParamMap params;
    for (size_t i = 0; i < list.Size(); ++i) {
        Node n = list.At(i);
        ParamDef p{};
        p.node = n;
        n.Only({"id", "name", "type", "access", "public_id", "check", "ranges", "allowed", "count_ranges",
                "empty", "default"});
        int64_t id = n.Get("id").Int(0, INT32_MAX);
        if (!IsValidParamId(id))
            n.Get("id").Fail("not a parameter id (category 1-9 and an index within the category)");
        p.id = static_cast<int32_t>(id);
        if (params.count(p.id))
            n.Get("id").Fail("parameter " + std::to_string(id) + " is defined twice");
        // Read only for its checks, so a bad name is reported at this stage; WriteParameters reads
        // it again when it writes the entry. The access value below is treated the same way.
        n.Get("name").Str();
        p.type = TypeCode(n.Get("type"));
        int64_t access = n.Has("access") ? n.Get("access").Int(0, 100) : 3;
        (void)access;
        // An explicit public id takes precedence over the fixed table. It must be at least 1, so
        // it cannot be mistaken for the -1 that means none.
        p.publicId = n.Has("public_id") ? static_cast<int32_t>(n.Get("public_id").Int(1, INT32_MAX))
                                        : FixedPublicId(p.id);
        p.checkKind = n.Has("check") ? CheckCode(n.Get("check")) : 0;
        if (n.Has("ranges"))
            p.ranges = Pairs(n.Get("ranges"));
        if (n.Has("allowed"))
            p.allowed = n.Get("allowed").Ints();
        // Without this test a range check with no ranges would refuse every value; the list check
        // below has the same need.
        if (p.checkKind == 1 && p.ranges.empty())
            n.Get("check").Fail("a range check needs \"ranges\"");
        if (p.checkKind == 2 && p.allowed.empty())
            n.Get("check").Fail("a list check needs \"allowed\"");
        if (n.Has("count_ranges")) {
            p.countRanges = Pairs(n.Get("count_ranges"));
            p.countCheck = 1;
        }
        // This must follow the count ranges, because the fallback depends on countCheck. Without
        // "empty", an array or text may be empty only if it has no count ranges: a plain text
        // parameter may be, one with count ranges [[1, 4]] may not. Scalars fall back to false.
        p.empty = n.Has("empty") ? n.Get("empty").value->evaluate_as_boolean() : p.type < 0 && !p.countCheck;
        if ((p.type == 1 || p.type == 2) && !n.Has("default"))
            n.Get("default"); // scalars need a default
        params[p.id] = p;
    }
    return params;
}

// Writes one directory per parameter under DEFS and refuses two parameters with the same public
// id.
void WriteParameters(TdffBuilder& b, const ParamMap& params)
{
    // Public parameters in ascending public id (the plug-in finds them by bisection), then the rest.
    std::vector<const ParamDef*> order;
    for (const auto& kv : params)
        order.push_back(&kv.second);
    // Parameters without a public id get the largest 64-bit key, above any real id, and so land at
    // the end, where the stable sort keeps them in ascending parameter id. Public ids 203, none,
    // 101 come out as 101, 203, none.
    std::stable_sort(order.begin(), order.end(), [](const ParamDef* a, const ParamDef* c) {
        int64_t ka = a->publicId > 0 ? a->publicId : INT64_MAX;
        int64_t kc = c->publicId > 0 ? c->publicId : INT64_MAX;
        return ka < kc;
    });
    // After the sort equal public ids are neighbours, so comparing each entry with the one before
    // it finds every clash. The test for a positive id keeps parameters without one from clashing
    // with each other.
    for (size_t i = 1; i < order.size(); ++i)
        if (order[i]->publicId > 0 && order[i]->publicId == order[i - 1]->publicId)
            order[i]->node.Fail("public id " + std::to_string(order[i]->publicId) +
                                " is also used by parameter " + std::to_string(order[i - 1]->id));
    // With no parameters the loop below writes nothing, so the directory is created here, empty.
    if (params.empty())
        b.Dir({PARAMINFO}, DEFS);
    for (const ParamDef* p : order) {
        const Node& n = p->node;
        std::vector<int32_t> base = {PARAMINFO, DEFS, p->id};
        auto at = [&](int32_t tag) { return Append(base, tag); };
        b.Ints(at(DEF_TYPE), {p->type});
        b.Ints(at(DEF_ACCESS), {static_cast<int32_t>(n.Has("access") ? n.Get("access").Int(0, 100) : 3)});
        b.Ints(at(DEF_CHECK), {p->checkKind});
        b.Ints(at(DEF_RANGES), p->ranges);
        b.Ints(at(DEF_ALLOWED), p->allowed);
        if (n.Has("default")) {
            Put(b, at(DEF_DEFAULT), EncodeValue(*p, n.Get("default"), false));
        } else {
            if (!p->empty)
                n.Get("default"); // a parameter that may not be empty needs a default
            // The empty default still carries the element type of its parameter: UINT8 for byte
            // arrays and texts, SINT32 for integer arrays.
            b.Ints(at(DEF_DEFAULT), {}, p->type == -3 || p->type == -4 ? TDFF_TYPE_UINT8 : TDFF_TYPE_SINT32);
        }
        b.Text(at(DEF_NAME), n.Get("name").Str());
        b.Ints(at(DEF_COUNT_CHECK), {p->countCheck});
        b.Ints(at(DEF_COUNT_RANGES), p->countRanges);
        b.Ints(at(DEF_EMPTY), {p->empty ? 1 : 0});
        // Only a public id given in the model is stored. One that came from FixedPublicId takes
        // part in the sort and the clash test but gets no entry.
        if (n.Has("public_id"))
            b.Ints(at(DEF_PUBLIC_ID), {p->publicId});
    }
}

// Items of a halftone, weave or media directory: {"index": n, "values": {...}}.
std::map<int32_t, Node> ReadItems(const Node& index, const char* key)
{
    // Keyed by index, so the items are later written in ascending order whatever their order in
    // the model. A missing key gives an empty map. Indexes start at 1 because WriteIndex takes a
    // reference of 0 or less as naming no item.
    std::map<int32_t, Node> items;
    if (!index.Has(key))
        return items;
    Node list = index.Get(key);
    for (size_t i = 0; i < list.Size(); ++i) {
        Node n = list.At(i);
        n.Only({"index", "values", "units"});
        int32_t number = static_cast<int32_t>(n.Get("index").Int(1, INT32_MAX));
        if (items.count(number))
            n.Get("index").Fail("index " + std::to_string(number) + " is used twice");
        items.emplace(number, n);
    }
    return items;
}

// Finds the definition for a JSON key, which must be a decimal number with nothing after it: "515"
// is looked up, "515x" and an empty key are refused. The returned reference points into the map
// and lives only as long as the map's entry.
const ParamDef& ParamOf(const ParamMap& params, const Node& where, const std::string& key)
{
    char* end = nullptr;
    long id = std::strtol(key.c_str(), &end, 10);
    if (key.empty() || *end != '\0')
        where.Fail("\"" + key + "\" is not a parameter id");
    auto it = params.find(static_cast<int32_t>(id));
    if (it == params.end())
        where.Fail("parameter " + key + " is not defined in \"parameters\"");
    return it->second;
}

// A parameter as an override of one mode leaves it: the override's value check and count check
// replace the definition's.
ParamDef Overridden(const Node& o, const ParamMap& params)
{
    o.Only({"mode", "id", "check", "ranges", "allowed", "count_ranges", "empty", "default"});
    // Works on a copy, so the definition stays unchanged for the other modes.
    ParamDef checked = ParamOf(params, o, std::to_string(o.Get("id").Int32()));
    if (o.Has("check")) {
        checked.checkKind = CheckCode(o.Get("check"));
        // The plug-in applies an override's check only when its kind is not 0.
        if (checked.checkKind == 0)
            o.Get("check").Fail("an override's check of none would not replace the definition's");
        // Both lists are replaced along with the check kind, even when the override leaves them
        // out, so nothing of the definition's ranges or allowed values is mixed into the new
        // check.
        checked.ranges = o.Has("ranges") ? Pairs(o.Get("ranges")) : std::vector<int32_t>{};
        checked.allowed = o.Has("allowed") ? o.Get("allowed").Ints() : std::vector<int32_t>{};
    }
    if (o.Has("empty") && !o.Has("count_ranges"))
        o.Get("empty").Fail("an override's \"empty\" goes with its \"count_ranges\"");
    if (o.Has("count_ranges")) {
        checked.countCheck = 1;
        checked.countRanges = Pairs(o.Get("count_ranges"));
        // With new count ranges "empty" starts again at false: a definition that allowed an empty
        // value does not pass that on, the override has to say so itself.
        checked.empty = o.Has("empty") && o.Get("empty").value->evaluate_as_boolean();
    }
    if (!o.Has("check") && !o.Has("count_ranges") && !o.Has("default"))
        o.Fail("an override needs \"check\", \"count_ranges\" or \"default\"");
    return checked;
}

// Per (mode, parameter id): the parameter as that mode's override leaves it.
typedef std::map<std::pair<int32_t, int32_t>, ParamDef> OverrideMap;

// Collects the overrides before the modes are read. Whether each mode number exists is not tested
// here but at the end of WriteIndex, when all numbers are known. If a pair of mode and parameter
// occurs twice, the later one is kept in the map.
OverrideMap ReadOverrides(const Node& index, const ParamMap& params)
{
    OverrideMap out;
    if (!index.Has("overrides"))
        return out;
    Node list = index.Get("overrides");
    for (size_t i = 0; i < list.Size(); ++i) {
        Node o = list.At(i);
        ParamDef checked = Overridden(o, params);
        out[{o.Get("mode").Int32(), checked.id}] = checked;
    }
    return out;
}

// Writes item values; a mode's own values are checked against its overrides, as the plug-in
// applies the overrides before the values when it selects the mode.
void WriteValues(TdffBuilder& b, const std::vector<int32_t>& dir, const Node& values, const ParamMap& params,
                 const OverrideMap* overrides = nullptr, int32_t mode = 0)
{
    for (const std::string& key : values.Keys()) {
        Node v = values.Get(key.c_str());
        const ParamDef* p = &ParamOf(params, v, key);
        // Only a mode's own values come with overrides. Halftone and media items are written
        // without them, because an item is not tied to a single mode.
        if (overrides) {
            auto it = overrides->find({mode, p->id});
            if (it != overrides->end())
                p = &it->second;
        }
        // Encoding as an item refuses byte arrays and empty texts, whatever the parameter's
        // definition allows.
        Put(b, Append(dir, p->id), EncodeValue(*p, v, true));
    }
}

// Collects the ids that an owner sets, without checking the keys; WriteValues refuses bad or
// undefined ones through ParamOf when the same values are written.
std::set<int32_t> ValueIds(const Node& owner)
{
    std::set<int32_t> ids;
    if (owner.Has("values"))
        for (const std::string& key : owner.Get("values").Keys())
            ids.insert(static_cast<int32_t>(std::strtol(key.c_str(), nullptr, 10)));
    return ids;
}

// Carries what the main index knows over to the custom-media index: its definitions, its item list
// and what each of its modes resolves.
struct IndexContext
{
    // Not owned. It points at the params of the same MainState, which must stay in place while an
    // index is written.
    const ParamMap* params;                         // definitions (from the main index)
    std::vector<int32_t> items;                     // ids a mode sets
    // Filled while the main index is written and read for the "base" of custom modes, so the main
    // index has to come first.
    std::map<int32_t, std::set<int32_t>> modeItems; // main modes: ids they resolve
};

// Writes either index. Both get the header, the modes, the halftone, weave and media items and the
// overrides; only the main index also gets the item lists, convert tables, text and definitions.
// The item maps and overrides are read before the modes, which are checked against them. ownParams
// is written only when custom is false.
void WriteIndex(const Node& index, TdffBuilder& b, const char* signature, bool custom, IndexContext& ctx,
                const ParamMap& ownParams)
{
    b.Text({SIGNATURE}, signature);
    std::vector<int32_t> version =
        index.Has("version") ? index.Get("version").Ints() : std::vector<int32_t>{1, 0};
    if (version.size() != 2)
        index.Get("version").Fail("expected two numbers");
    b.Ints({VERSION}, version, TDFF_TYPE_UINT16);
    // The cast keeps the 32 bits of a code above INT32_MAX: 4294967295 travels as -1 and is stored
    // with the UINT32 type.
    b.Ints({MODEL_CODE}, {static_cast<int32_t>(index.Get("model_code").Int(0, UINT32_MAX))},
           TDFF_TYPE_UINT32);
    if (index.Has("country"))
        b.Ints({COUNTRY}, {static_cast<int32_t>(index.Get("country").Int(0, UINT32_MAX))}, TDFF_TYPE_UINT32);
    if (index.Has("dates")) {
        Node dates = index.Get("dates");
        if (dates.Size() != 2)
            dates.Fail("expected two dates");
        for (size_t i = 0; i < 2; ++i) {
            std::vector<int32_t> d = dates.At(i).Ints();
            if (d.size() != 6)
                dates.At(i).Fail("a date has six numbers");
            b.Date({i == 0 ? DATE1 : DATE2}, d);
        }
    }

    const ParamMap& params = *ctx.params;
    auto halftone = ReadItems(index, "halftone");
    auto weave = ReadItems(index, "weave");
    auto media = ReadItems(index, "media");

    // Needed before the modes are walked: a mode's value may be valid only under its own override,
    // or only without it.
    const OverrideMap overrides = ReadOverrides(index, params);
    Node modes = index.Get("modes");
    if (modes.Size() == 0)
        modes.Fail("at least one print mode");
    std::set<int32_t> numbers;
    for (size_t i = 0; i < modes.Size(); ++i) {
        Node m = modes.At(i);
        m.Only({"number", "base", "country", "halftone", "weave", "media", "values"});
        int64_t number =
            custom ? m.Get("number").Int(kCustomBase + 1, INT32_MAX) : m.Get("number").Int(0, kCustomBase);
        // The set refuses a repeated number here and later serves to check that each override
        // names a mode of this index.
        if (!numbers.insert(static_cast<int32_t>(number)).second)
            m.Get("number").Fail("print mode " + std::to_string(number) + " is listed twice");
        std::vector<int32_t> dir = {PRINTMODE, MODES, static_cast<int32_t>(number)};
        auto at = [&](int32_t tag) { return Append(dir, tag); };
        // Gathers the ids this mode has a value for: its own, those of its base, and those of its
        // halftone and media items. The test against the item list below depends on all of them
        // having been added.
        std::set<int32_t> resolved = ValueIds(m);
        if (custom) {
            int32_t base = static_cast<int32_t>(m.Get("base").Int(0, kCustomBase));
            // The base is looked up with count first, because the subscript below would silently
            // add an empty entry for an unknown mode.
            if (!ctx.modeItems.count(base))
                m.Get("base").Fail("print mode " + std::to_string(base) + " is not in the main index");
            b.Ints(at(BASE_MODE), {base});
            resolved.insert(ctx.modeItems[base].begin(), ctx.modeItems[base].end());
        }
        if (m.Has("country"))
            b.Ints(at(MODE_COUNTRY), {static_cast<int32_t>(m.Get("country").Int(0, UINT32_MAX))},
                   TDFF_TYPE_UINT32);
        struct
        {
            const char* key;
            int32_t tag;
            // Points at the maps read above, so one loop can treat the three kinds of reference
            // alike.
            std::map<int32_t, Node>* items;
        } refs[] = {
            {"halftone", HT_INDEX, &halftone}, {"weave", IR_INDEX, &weave}, {"media", MC_INDEX, &media}};
        for (auto& r : refs) {
            if (!m.Has(r.key))
                continue;
            int32_t number2 = m.Get(r.key).Int32();
            // A number of 0 or less is stored as it is, without a lookup; only a positive one must
            // name an item of this same index.
            if (number2 > 0 && !r.items->count(number2))
                m.Get(r.key).Fail(std::string(r.key) + " item " + std::to_string(number2) +
                                  " is not defined");
            b.Ints(at(r.tag), {number2});
            // Weave items hold units instead of parameter values, so they add nothing to the
            // resolved ids.
            if (number2 > 0 && r.tag != IR_INDEX) {
                std::set<int32_t> more = ValueIds(r.items->at(number2));
                resolved.insert(more.begin(), more.end());
            }
        }
        if (m.Has("values"))
            WriteValues(b, dir, m.Get("values"), params, &overrides, static_cast<int32_t>(number));
        // Every listed item needs a value from some source. With items 515 and 516, a mode that
        // sets 515 itself and takes 516 from its media item passes; without that media item it
        // fails on 516.
        for (int32_t item : ctx.items)
            if (!resolved.count(item))
                m.Fail("print mode " + std::to_string(number) + " gives no value for item " +
                       std::to_string(item) + " (listed in \"items\")");
        // Remembered with everything the mode resolved, so a custom mode built on it inherits the
        // halftone and media ids as well as the mode's own.
        if (!custom)
            ctx.modeItems[static_cast<int32_t>(number)] = resolved;
    }
    for (auto& kv : halftone) {
        std::vector<int32_t> dir = {PRINTMODE, HALFTONE, kv.first};
        // An item without values still gets a directory, so that a mode's reference to its number
        // has something to find. Media items below follow the same rule.
        if (kv.second.Has("values") && !kv.second.Get("values").Keys().empty())
            WriteValues(b, dir, kv.second.Get("values"), params);
        else
            b.Dir({PRINTMODE, HALFTONE}, kv.first);
    }
    for (auto& kv : weave) {
        // Unlike "values" in the other two kinds, "units" is read without asking whether it is
        // there.
        Node units = kv.second.Get("units");
        if (units.Keys().empty())
            b.Dir({PRINTMODE, WEAVE}, kv.first);
        for (const std::string& key : units.Keys()) {
            Node list = units.Get(key.c_str());
            int32_t k = static_cast<int32_t>(std::strtol(key.c_str(), nullptr, 10));
            for (size_t i = 0; i < list.Size(); ++i) {
                std::vector<int32_t> v = list.At(i).Ints();
                if (v.size() < 2)
                    list.At(i).Fail("a unit entry is [limit, unit number]");
                // List entries are tagged from 1, under the unit's key. Key "2" with [[100, 1],
                // [200, 3]] gives 100, 1 at tag 1 and 200, 3 at tag 2. Numbers after the first two
                // are written too.
                b.Ints({PRINTMODE, WEAVE, kv.first, k, static_cast<int32_t>(i + 1)}, v);
            }
        }
    }
    for (auto& kv : media) {
        std::vector<int32_t> dir = {PRINTMODE, MEDIA, kv.first};
        if (kv.second.Has("values") && !kv.second.Get("values").Keys().empty())
            WriteValues(b, dir, kv.second.Get("values"), params);
        else
            b.Dir({PRINTMODE, MEDIA}, kv.first);
    }

    if (!custom) {
        std::vector<int32_t> pub = index.Get("public_items").Ints();
        // A public item must also be in the full item list and must have a public id, from the
        // model or from the fixed table.
        for (int32_t id : pub) {
            auto it = params.find(id);
            if (it == params.end() || std::find(ctx.items.begin(), ctx.items.end(), id) == ctx.items.end())
                index.Get("public_items").Fail("item " + std::to_string(id) + " is not in \"items\"");
            if (it->second.publicId <= 0)
                index.Get("public_items").Fail("item " + std::to_string(id) + " has no public id");
        }
        b.Ints({PRINTMODE, PUBLIC_ITEMS}, pub);
        b.Ints({PRINTMODE, ITEMS}, ctx.items);
        b.Ints({PRINTMODE, ADDMEDIA_ITEMS},
               index.Has("add_media_items") ? index.Get("add_media_items").Ints() : std::vector<int32_t>{});
        // Convert tables: table i has tag i; every rule has a condition and a result directory.
        Node tables = index.Get("convert_tables");
        // Created before the loop, so the directory is there even when the model lists no tables.
        b.Dir({}, CONVTABLE);
        for (size_t t = 0; t < tables.Size(); ++t) {
            Node rules = tables.At(t);
            int32_t table = static_cast<int32_t>(t);
            b.Dir({CONVTABLE}, table);
            for (size_t r = 0; r < rules.Size(); ++r) {
                Node rule = rules.At(r);
                int32_t tag = static_cast<int32_t>(r);
                // The rule's directory and both its parts are created up front, so a rule that
                // leaves out its conditions or its results still has an empty directory for them.
                // Table and rule tags count from 0, unlike the weave entries.
                b.Dir({CONVTABLE, table}, tag);
                b.Dir({CONVTABLE, table, tag}, COND);
                b.Dir({CONVTABLE, table, tag}, RESULT);
                for (const char* part : {"conditions", "results"}) {
                    if (!rule.Has(part))
                        continue;
                    Node values = rule.Get(part);
                    for (const std::string& key : values.Keys()) {
                        // Ensures that the id is defined. The numbers themselves go in as given,
                        // without the parameter's range or list check.
                        const ParamDef& p = ParamOf(params, values, key);
                        // The first letter is enough to tell "conditions" from "results", the only
                        // two names in the loop.
                        b.Ints({CONVTABLE, table, tag, part[0] == 'c' ? COND : RESULT, p.id},
                               values.Get(key.c_str()).Ints());
                    }
                }
            }
        }
        if (index.Has("text"))
            b.Text({TEXT}, index.Get("text").Str());
        WriteParameters(b, ownParams);
    }

    if (index.Has("overrides")) {
        Node list = index.Get("overrides");
        for (size_t i = 0; i < list.Size(); ++i) {
            Node o = list.At(i);
            int32_t mode = o.Get("mode").Int32();
            // Possible only now that the loop over the modes has filled the set.
            if (!numbers.count(mode))
                o.Get("mode").Fail("print mode " + std::to_string(mode) + " is not in this index");
            // Worked out again from the JSON node, because the node also tells which parts the
            // override gives. Only those parts are written, so an override of the default alone
            // leaves no check entries behind.
            const ParamDef checked = Overridden(o, params);
            std::vector<int32_t> base = {PARAMINFO, OVERRIDES, mode, checked.id};
            auto at = [&](int32_t tag) { return Append(base, tag); };
            if (o.Has("check")) {
                b.Ints(at(DEF_CHECK), {checked.checkKind});
                b.Ints(at(DEF_RANGES), checked.ranges);
                b.Ints(at(DEF_ALLOWED), checked.allowed);
            }
            if (o.Has("count_ranges")) {
                b.Ints(at(DEF_COUNT_CHECK), {1});
                b.Ints(at(DEF_COUNT_RANGES), checked.countRanges);
                b.Ints(at(DEF_EMPTY), {checked.empty ? 1 : 0});
            }
            // The new default has to pass the checks as this override leaves them, not those of
            // the definition.
            if (o.Has("default"))
                Put(b, at(DEF_DEFAULT), EncodeValue(checked, o.Get("default"), false));
        }
    }
}

// The fallback is used only when "file" is absent; a name that is given but not plain is an error
// and is not replaced.
std::string FileName(const Node& index, const char* fallback)
{
    if (!index.Has("file"))
        return fallback;
    std::string name = index.Get("file").Str();
    if (!IsPlainName(name))
        index.Get("file").Fail("a plain file name (letters, digits, \"_\", \"-\", \".\")");
    return name;
}

// The main index's definitions and item list, shared with the custom-media index.
struct MainState
{
    // Held in 64 bits so that the whole unsigned 32-bit range compares correctly with the custom
    // index's code.
    int64_t modelCode = 0;
    ParamMap params;
    IndexContext ctx;
    // Set as the last step of WritePrintModeIndex, so it stays false if anything fails on the way.
    bool built = false;
};
// One state per thread, kept between calls. The custom-media index must therefore be written on
// the same thread as its main index, and after it.
MainState& State()
{
    static thread_local MainState state;
    return state;
}

} // namespace

// Writes the main index and leaves its definitions, items and resolved modes in State for
// WriteCustomMediaIndex.
void WritePrintModeIndex(const Node& model, std::vector<OutputFile>& out)
{
    Node index = model.Get("print_mode_index");
    index.Only({"file", "model_code", "country", "version", "dates", "text", "parameters", "items",
                "public_items", "add_media_items", "halftone", "weave", "media", "modes", "overrides",
                "convert_tables"});
    MainState& s = State();
    // Clears what an earlier model left behind, including its built flag. The pointer to the
    // definitions is lost too and is set again below, before WriteIndex uses it.
    s = MainState();
    s.modelCode = index.Get("model_code").Int(0, UINT32_MAX);
    s.params = ReadParameters(index.Get("parameters"));
    s.ctx.params = &s.params;
    Node items = index.Get("items");
    s.ctx.items = items.Ints();
    for (int32_t id : s.ctx.items) {
        auto it = s.params.find(id);
        if (it == s.params.end())
            items.Fail("item " + std::to_string(id) + " is not defined in \"parameters\"");
        // Refused here, at the item list, because EncodeValue would not accept a byte array as an
        // item value in any mode.
        if (it->second.type == -3)
            items.Fail("item " + std::to_string(id) + " is a byte array; items are integers or texts");
    }
    TdffBuilder b;
    WriteIndex(index, b, "PMID", false, s.ctx, s.params);
    out.push_back({FileName(index, "QXRN_PMI.tdf"), b.Save()});
    s.built = true;
}

// Writes the custom-media index against the state of the main index. It has no definitions of its
// own: values are checked with the main index's parameters, and each mode builds on a main mode.
void WriteCustomMediaIndex(const Node& model, std::vector<OutputFile>& out)
{
    Node index = model.Get("custom_media_index");
    index.Only({"folder", "file", "model_code", "country", "version", "dates", "halftone", "weave", "media",
                "modes", "overrides"});
    MainState& s = State();
    // Without a finished main index the context has no definitions to point at and no modes to
    // serve as a base.
    if (!s.built)
        index.Fail("needs \"print_mode_index\"");
    std::string folder = index.Get("folder").Str();
    if (!IsPlainName(folder))
        index.Get("folder").Fail("a plain folder name");
    if (index.Has("file") && index.Get("file").Str() != "qxmc_pmi.tdf")
        index.Get("file").Fail("the custom-media index is always \"qxmc_pmi.tdf\"");
    if (index.Get("model_code").Int(0, UINT32_MAX) != s.modelCode)
        index.Get("model_code").Fail("must equal the main index's model code");
    if (index.Has("parameters") || index.Has("convert_tables"))
        index.Fail("definitions and convert tables come from the main index only");
    TdffBuilder b;
    WriteIndex(index, b, "QXMI", true, s.ctx, s.params);
    out.push_back({folder + "/qxmc_pmi.tdf", b.Save()});
}

} // namespace modelkit
