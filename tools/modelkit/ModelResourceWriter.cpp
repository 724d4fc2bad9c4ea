// Model resource writer: sections of resource 256 from the description, little-endian, with every
// count and declared size computed here.
#include "ModelResourceWriter.h"

#include <algorithm>
#include <set>

namespace modelkit {
namespace {

// Collects the bytes of one section or entry in little-endian order. The writers take int64_t and
// keep just the low bits without a range check, so callers limit values first through
// Node::Int(min, max). Nested entries are built in an Out of their own, because a parent must
// write their size before their content.
class Out
{
public:
    void U8(int64_t v) { b_.push_back(static_cast<uint8_t>(v)); }
    void I16(int64_t v)
    {
        // The low byte goes first. Negative values come out in two's complement, and unsigned
        // 16-bit flags pass through the same way: -2 gives FE FF and 0x8001 gives 01 80.
        U8(v);
        U8(v >> 8);
    }
    void I32(int64_t v)
    {
        for (int i = 0; i < 4; ++i)
            U8(v >> (8 * i));
    }
    void Append(const std::vector<uint8_t>& v) { b_.insert(b_.end(), v.begin(), v.end()); }
    const std::vector<uint8_t>& Bytes() const { return b_; }
    size_t Size() const { return b_.size(); }

private:
    std::vector<uint8_t> b_;
};

// The range applies just to a value that is present. The default is returned unchecked, so a
// caller must pass one that fits the width it writes.
int64_t OptInt(const Node& n, const char* key, int64_t def, int64_t min, int64_t max)
{
    return n.Has(key) ? n.Get(key).Int(min, max) : def;
}

// Converts the whole array before anything is written, which lets callers put the element count in
// front of the elements.
std::vector<int64_t> List(const Node& n, int64_t min, int64_t max)
{
    std::vector<int64_t> v;
    for (size_t i = 0; i < n.Size(); ++i)
        v.push_back(n.At(i).Int(min, max));
    return v;
}

// A missing key and an empty array give the same result, so a count of 0 is written in both cases.
std::vector<int64_t> OptList(const Node& n, const char* key, int64_t min, int64_t max)
{
    return n.Has(key) ? List(n.Get(key), min, max) : std::vector<int64_t>{};
}

void Shorts(Out& o, const std::vector<int64_t>& v)
{
    for (int64_t x : v)
        o.I16(x);
}

void Bytes(Out& o, const std::vector<int64_t>& v)
{
    for (int64_t x : v)
        o.U8(x);
}

// A list of exactly n elements.
std::vector<int64_t> Exactly(const Node& n, size_t count, int64_t min, int64_t max, const char* what)
{
    // The count is checked before an element is converted, so a list of the wrong length is
    // reported as such, even when its elements are also out of range.
    if (n.Size() != count)
        n.Fail(std::string("needs ") + std::to_string(count) + " elements (" + what + ")");
    return List(n, min, max);
}

constexpr int64_t S16 = 32767;

// Puts the 16-byte header in front of a finished body: version, revision and a zero byte (5
// bytes), the data size (4), the three marker bytes, two zero bytes and the serial. The body must
// be complete, because its length goes into the header.
std::vector<uint8_t> WithHeader(int16_t version, int16_t revision, int16_t serial,
                                const std::vector<uint8_t>& body)
{
    Out o;
    o.I16(version);
    o.I16(revision);
    o.U8(0);
    // The size counts everything after the size field itself: 3 + 2 + 2 header bytes plus the
    // body. A body of 1000 bytes gives 1007.
    const auto d = static_cast<uint32_t>(body.size() + 7); // AB B0 A0, two bytes, serial, body
    // The size bytes are not in little-endian order, so I32 cannot write them: bits 16-23 come
    // first, then 0-7, 24-31 and 8-15. For 1007 (0x3EF) the bytes are 00 EF 00 03.
    o.U8(d >> 16);
    o.U8(d);
    o.U8(d >> 24);
    o.U8(d >> 8);
    o.U8(0xAB);
    o.U8(0xB0);
    o.U8(0xA0);
    o.I16(0);
    o.I16(serial);
    o.Append(body);
    return o.Bytes();
}

// Structural source-flag bits: every source of a unit entry must agree on them.
constexpr uint16_t kLayoutBits = 0x8000 | 0x2000 | 0x800 | 0x400 | 0x200 | 0x100 | 0x80 | 0x40 | 0x20;

// State shared by the section builders. ModelResources sets the version fields and the logic ids,
// CommonSection fills nozzles and overlaps, and the loop over the units raises rowScale. UnitEntry
// and LogicEntry read it, so they depend on that order.
struct Model
{
    int version = 3;
    int revision = 0;
    // True for versions 2 and 3 and for version 1 from revision 2. It adds the mask group count,
    // source_mode and the mask index table to a unit entry.
    bool extended = true;
    bool v3 = true;
    // One nozzle count per head. The size of this list is the head count used for the per-head
    // tables of a unit.
    std::vector<int64_t> nozzles;
    std::vector<int64_t> overlaps;
    std::set<int64_t> logicIds; // ids defined in the logic section
    int64_t rowScale = 1;       // largest nozzle row count of a unit: split heads have that many rows
};

// Writes the fixed fields and counts, then the lists, then the flagged tables. It also stores the
// heads in the model, so it has to run before a unit or logic entry is built.
void CommonSection(const Node& d, Model& m, Out& o)
{
    const int64_t unit = d.Get("length_unit").Int(1, S16);
    m.nozzles = List(d.Get("nozzles"), 1, S16);
    if (m.nozzles.empty())
        d.Get("nozzles").Fail("at least one head");
    // Neighbouring heads overlap, so three heads need two values. No count is written for them,
    // since it follows from the head count.
    if (m.nozzles.size() > 1)
        m.overlaps = Exactly(d.Get("overlaps"), m.nozzles.size() - 1, 0, S16, "one per pair of heads");
    else if (d.Has("overlaps"))
        d.Get("overlaps").Fail("one head has no overlaps");
    const std::vector<int64_t> rates = OptList(d, "ink_position_rates", -32768, S16);
    o.I16(unit);
    o.I32(OptInt(d, "bottom_length", 0, INT32_MIN, INT32_MAX));
    o.I16(static_cast<int64_t>(m.nozzles.size()));
    o.I16(static_cast<int64_t>(rates.size()));
    o.I16(OptInt(d, "offarea_top_length", 0, -32768, S16));
    o.I16(OptInt(d, "offarea_bottom_length", 0, -32768, S16));

    // Flag-driven tables, in the section's order.
    struct Table
    {
        const char* key;
        unsigned bit;
        int kind; // 4 word, 1 byte, 8 / 9 matrix
    };
    // The row order here is the order in which table counts and contents are written. It differs
    // from the bit order: the matrices (bits 8 and 9) come between byte_table_2 (bit 4) and
    // byte_table_3 (bit 5). Reordering the rows changes the output layout.
    const Table tables[] = {
        {"word_table_1", 0, 4}, {"word_table_2", 1, 4},   {"word_table_3", 2, 4},   {"byte_table_1", 3, 1},
        {"byte_table_2", 4, 1}, {"matrix_table_1", 8, 8}, {"matrix_table_2", 9, 9}, {"byte_table_3", 5, 1},
        {"byte_table_4", 6, 1}, {"byte_table_5", 7, 1},
    };
    uint16_t flags = 0;
    // A Node with a null value stands for a missing "tables" object; the value is tested before
    // the node is used.
    Node t = d.Has("tables") ? d.Get("tables") : Node{nullptr, ""};
    if (t.value) {
        t.Only({"word_table_1", "word_table_2", "word_table_3", "byte_table_1", "byte_table_2",
                "matrix_table_1", "matrix_table_2", "byte_table_3", "byte_table_4", "byte_table_5"});
        for (const Table& x : tables) {
            // An empty table counts as absent: it sets no bit and gets no count, so a set bit
            // means at least one element.
            if (!t.Has(x.key) || t.Get(x.key).Size() == 0)
                continue;
            if (x.bit == 7 && m.version >= 3)
                t.Get(x.key).Fail("byte_table_5 exists only below version 3");
            // The shift binds tighter than the or. With just word_table_2 and matrix_table_1
            // filled, the flags become 0x0002 | 0x0100 = 0x0102.
            flags = static_cast<uint16_t>(flags | 1u << x.bit);
        }
    }
    o.I16(flags);
    o.I32(kSplitUnitId);
    o.I32(kSplitCoreId);
    o.I32(kSplitCommandId);
    Shorts(o, m.nozzles);
    Shorts(o, m.overlaps);
    Shorts(o, rates);
    // Without tables the flags written above are 0, so the section ends after the ink position
    // rates.
    if (!t.value)
        return;
    // The counts of the present tables all come before the first table's content, hence two loops
    // over the same rows. For a matrix table the count is the number of matrices, not of bytes.
    for (const Table& x : tables)
        if (flags >> x.bit & 1)
            o.I16(static_cast<int64_t>(t.Get(x.key).Size()));
    for (const Table& x : tables) {
        if (!(flags >> x.bit & 1))
            continue;
        Node n = t.Get(x.key);
        if (x.kind == 4) {
            for (int64_t v : List(n, INT32_MIN, INT32_MAX))
                o.I32(v);
        } else if (x.kind == 1) {
            Bytes(o, List(n, 0, 255));
        } else {
            for (size_t i = 0; i < n.Size(); ++i) {
                Node mx = n.At(i);
                mx.Only({"row_length", "bytes"});
                const int64_t w = mx.Get("row_length").Int(1, 127);
                const std::vector<int64_t> bytes = List(mx.Get("bytes"), 0, 255);
                // The division drops a remainder, and the product below detects it: 10 bytes in
                // rows of 4 give 2 rows, but 2 * 4 is 8, so the matrix is refused. An empty byte
                // list gives 0 rows and is refused too.
                const auto rows = static_cast<int64_t>(bytes.size()) / w;
                if (rows < 1 || rows * w != static_cast<int64_t>(bytes.size()) ||
                    rows > (x.kind == 8 ? 127 : S16))
                    mx.Get("bytes").Fail("a whole number of rows, at least one");
                o.U8(w);
                // Kind 8 stores the row count in one byte and kind 9 in two, which is why the
                // limits above are 127 and 32767.
                if (x.kind == 8)
                    o.U8(rows);
                else
                    o.I16(rows);
                Bytes(o, bytes);
            }
        }
    }
}

// Turns the list of pairs into two columns, all first codes and then all second codes. The pairs
// [1, 67] and [2, 77] become 02 00, 01 02, 43 4D.
void CoreSection(const Node& d, Out& o)
{
    Node pairs = d.Get("core_pairs");
    o.I16(static_cast<int64_t>(pairs.Size()));
    std::vector<int64_t> first, second;
    for (size_t i = 0; i < pairs.Size(); ++i) {
        const std::vector<int64_t> p = Exactly(pairs.At(i), 2, 0, 255, "code, ink code");
        first.push_back(p[0]);
        second.push_back(p[1]);
    }
    Bytes(o, first);
    Bytes(o, second);
}

// Builds one unit entry as a block without its own number or size, which Entries adds. The header
// carries the counts, masks and flags that determine the layout of the rest, so lists are read and
// checked before the first byte is written. Ids that fill logic slots are appended to usedLogics.
std::vector<uint8_t> UnitEntry(const Node& u, const Model& m, std::vector<int64_t>& usedLogics)
{
    u.Only({"unit",
            "repeat_base",
            "v_resolution",
            "bit_length",
            "mir_entry_num",
            "overlap_num",
            "unit_flags",
            "entries",
            "unit_bytes",
            "paper_sources",
            "logic_ids",
            "mask_group_num",
            "auto_bottom_range",
            "unit_values",
            "head_top_position",
            "source_mode",
            "top_skip",
            "bottom_skip",
            "minimum_length",
            "prebuffer_position",
            "source_flags",
            "ink_codes",
            "ink_code_table_rest",
            "ink_nozzle_offsets",
            "ink_pair_table",
            "cycle_table",
            "switch_record",
            "nozzle_row_table",
            "offarea_table",
            "layer_ink_table",
            "dummy_pass_mode",
            "mask_index_table",
            "switching_position",
            "switching_method",
            "switching_offset",
            "head_bytes"});
    Out o;
    const size_t heads = m.nozzles.size();
    const std::vector<int64_t> sources = List(u.Get("paper_sources"), 0, 4);
    unsigned mask = 0;
    for (int64_t s : sources) {
        // The mask has one bit per source and cannot show a repeat, while the per-source tables
        // would still get an extra element.
        if (mask >> s & 1)
            u.Get("paper_sources").Fail("paper source listed twice");
        mask |= 1u << s;
    }
    if (sources.empty())
        u.Get("paper_sources").Fail("at least one paper source");
    // Per-source tables follow the mask's bit order.
    std::vector<size_t> order;
    // Holds positions in the description, sorted by source number. Sources [4, 0] give the mask
    // 0x11 and the order {1, 0}, so the second value of each per-source list is written first. As
    // sources are distinct and lie in 0-4, each position appears exactly once.
    for (int s = 0; s < 5; ++s)
        for (size_t i = 0; i < sources.size(); ++i)
            if (sources[i] == s)
                order.push_back(i);
    const size_t S = sources.size();
    // Writes one value per paper source in mask order, while the description lists them in the
    // order of paper_sources. A missing key still takes its full space, filled with the default.
    auto perSource = [&](const char* key, int64_t def, int64_t min, int64_t max, int width) {
        std::vector<int64_t> v = u.Has(key) ? Exactly(u.Get(key), S, min, max, "one per paper source")
                                            : std::vector<int64_t>(S, def);
        for (size_t i : order) {
            if (width == 4)
                o.I32(v[i]);
            else if (width == 2)
                o.I16(v[i]);
            else
                o.U8(v[i]);
        }
        return v;
    };

    const std::vector<int64_t> inks = List(u.Get("ink_codes"), 0, 255);
    const auto K = static_cast<int64_t>(inks.size());
    // Stands in for a missing "entries" list. It is static because the Node made from it holds a
    // pointer to it.
    static const picojson::value kNone{picojson::array{}};
    const Node entries = u.Has("entries") ? u.Get("entries") : Node{&kNone, u.path + ".entries"};
    const std::vector<int64_t> unitBytes = OptList(u, "unit_bytes", 0, 255);
    if (!m.v3 && !unitBytes.empty())
        u.Get("unit_bytes").Fail("unit bytes exist only in version 3");
    const std::vector<int64_t> sourceFlags =
        u.Has("source_flags") ? Exactly(u.Get("source_flags"), S, 0, 0x7FFF, "one per paper source")
                              : std::vector<int64_t>(S, 0);
    // The first source can speak for the whole unit, because the loop below makes the others agree
    // on the layout bits. Tests on f must therefore stay within kLayoutBits.
    const auto f = static_cast<uint16_t>(sourceFlags[0]);
    for (int64_t x : sourceFlags)
        if ((x & kLayoutBits) != (f & kLayoutBits))
            u.Get("source_flags").Fail("the paper sources must agree on the layout bits");
    const int64_t overlapNum = OptInt(u, "overlap_num", 0, 0, S16);
    const int64_t repeatBase = u.Get("repeat_base").Int(1, S16);
    const Node logicIds = u.Get("logic_ids");
    if (logicIds.Size() != S)
        logicIds.Fail("one list of logic ids per paper source");
    // The first source's list sets the slot count for the unit; the lists of the other sources
    // must match it when the ids are written near the end.
    const size_t slots = logicIds.At(0).Size();
    if (slots < 1 || slots > 4)
        logicIds.At(0).Fail("1 to 4 logic slots");
    // One bit per slot from bit 0 up, so 3 slots give 7. The later tests follow from this: mask &
    // 6 means at least two slots, mask & 8 means four.
    const unsigned logicMask = (1u << slots) - 1;

    o.I32(0);
    o.I16(repeatBase);
    o.I16(u.Get("v_resolution").Int(1, S16));
    o.I16(u.Get("bit_length").Int(1, 2));
    o.I16(OptInt(u, "mir_entry_num", 0, 0, S16));
    o.I16(overlapNum);
    o.I32(OptInt(u, "unit_flags", 0, INT32_MIN, INT32_MAX));
    o.I16(static_cast<int64_t>(entries.Size()));
    if (m.v3)
        o.I16(static_cast<int64_t>(unitBytes.size()));
    o.I16(K);
    o.I16(mask);
    o.I16(logicMask);
    const int64_t groups = OptInt(u, "mask_group_num", 0, 0, S16);
    if (m.extended)
        o.I16(groups);
    for (size_t i = 0; i < entries.Size(); ++i) {
        Node e = entries.At(i);
        e.Only({"flags", "n", "values", "record_40", "record_4000", "record_200"});
        const auto ef = static_cast<uint16_t>(e.Get("flags").Int(0, 0xFFFF));
        const std::vector<int64_t> values = OptList(e, "values", -32768, S16);
        // Values can be stored only when bits 0x4000, 0x200, 8 and 4 are clear, so they never
        // share an entry with record_4000 or record_200, though record_40 may follow them.
        const bool stored = (ef & 0x420C) == 0 && !values.empty();
        o.I16(ef);
        // With stored values the number is their count; otherwise it is taken from "n". Flags
        // 0x0040 with values [5, 6] give 40 00, 02 00, 05 00, 06 00, followed by the four bytes of
        // record_40.
        o.I16(stored ? static_cast<int64_t>(values.size()) : OptInt(e, "n", 0, -32768, S16));
        if (stored)
            Shorts(o, values);
        else if (!values.empty())
            e.Get("values").Fail("values are stored only when (flags & 0x420C) is 0");
        // Ties a record to its flag bit both ways: a record without its bit fails, and a set bit
        // makes the record required. The widths give both the number of fields and the bytes each
        // one takes.
        auto record = [&](unsigned bit, const char* key, std::initializer_list<int> widths) {
            if (!(ef & bit)) {
                if (e.Has(key))
                    e.Get(key).Fail("present only with its flag");
                return;
            }
            const std::vector<int64_t> r = Exactly(e.Get(key), widths.size(), -32768, S16, "record fields");
            size_t k = 0;
            for (int w : widths) {
                if (w == 2)
                    o.I16(r[k++]);
                else
                    o.U8(r[k++]);
            }
        };
        record(0x40, "record_40", {2, 1, 1});
        record(0x4000, "record_4000", {2, 2, 2});
        record(0x200, "record_200", {2, 1});
    }
    Bytes(o, unitBytes);
    // This field takes space only with four slots. In the other case nothing is written, and a
    // given value is refused rather than dropped.
    if (logicMask & 8)
        o.I32(OptInt(u, "auto_bottom_range", 0, INT32_MIN, INT32_MAX));
    else if (u.Has("auto_bottom_range"))
        u.Get("auto_bottom_range").Fail("needs the four logic slots");
    // Stays empty with a single slot. The switch_record check below uses that to tell that no
    // values were written.
    std::vector<int64_t> unitValues;
    if (logicMask & 6) {
        unitValues = u.Has("unit_values") ? Exactly(u.Get("unit_values"), 2, INT32_MIN, INT32_MAX,
                                                    "unit_value_1, unit_value_2")
                                          : std::vector<int64_t>{0, 0};
        o.I32(unitValues[0]);
        o.I32(unitValues[1]);
    }
    // From here the fields have no tags or counts, so their order and version conditions alone fix
    // where each one lies. A field added or moved here shifts everything after it.
    perSource("head_top_position", 0, INT32_MIN, INT32_MAX, 4);
    if (m.extended)
        perSource("source_mode", 0, -128, 127, 1);
    perSource("top_skip", 0, INT32_MIN, INT32_MAX, 4);
    perSource("bottom_skip", 0, INT32_MIN, INT32_MAX, 4);
    if (m.v3)
        perSource("minimum_length", 0, INT32_MIN, INT32_MAX, 4);
    if (m.v3 && m.revision >= 3)
        perSource("prebuffer_position", -2, INT32_MIN, INT32_MAX, 4);
    perSource("source_flags", 0, 0, 0x7FFF, 2);
    Bytes(o, inks);
    if (!(f & 0x200)) {
        // The inks just written are the first head's row of a heads x inks table, and this is the
        // remainder. With 2 heads and 4 inks it is 4 bytes; with one head it is 0. Under flag
        // 0x200 the nozzle_row_table covers heads, inks and rows instead.
        const int64_t rest = static_cast<int64_t>(heads) * K - K;
        Bytes(o, u.Has("ink_code_table_rest")
                     ? Exactly(u.Get("ink_code_table_rest"), static_cast<size_t>(rest), 0, 255,
                               "(heads - 1) x inks")
                     : std::vector<int64_t>(static_cast<size_t>(rest), 0));
    }
    Shorts(o, u.Has("ink_nozzle_offsets")
                  ? Exactly(u.Get("ink_nozzle_offsets"), inks.size(), -32768, S16, "per ink")
                  : std::vector<int64_t>(inks.size(), 0));
    // Keeps flag and table in step: a table without its bit fails, and so does a bit without its
    // table. When it returns true the key is present, so the caller can read it directly. The
    // second failure names source_flags because the missing table has no node to report, and a set
    // bit proves source_flags is there.
    auto flagged = [&](unsigned bit, const char* key) {
        if (!(f & bit) && u.Has(key))
            u.Get(key).Fail("needs its source flag");
        if ((f & bit) && !u.Has(key))
            u.Get("source_flags").Fail(std::string("the flag needs ") + key);
        return (f & bit) != 0;
    };
    if (flagged(0x800, "ink_pair_table"))
        Bytes(o, Exactly(u.Get("ink_pair_table"), 8, 0, 255, "8 bytes"));
    if (flagged(0x2000, "cycle_table")) {
        Node c = u.Get("cycle_table");
        c.Only({"head", "first", "second"});
        const std::vector<int64_t> first = List(c.Get("first"), -32768, S16);
        o.I16(OptInt(c, "head", 0, -32768, S16));
        o.I16(static_cast<int64_t>(first.size()));
        Shorts(o, first);
        // The second list has overlap_num values for each value of the first: 3 values and an
        // overlap_num of 2 need 6. Its length is not stored, and with overlap_num 0 it must be
        // empty.
        Shorts(o, Exactly(c.Get("second"), first.size() * static_cast<size_t>(overlapNum), -32768, S16,
                          "m x overlap_num"));
    }
    if (flagged(0x400, "switch_record")) {
        Node s = u.Get("switch_record");
        s.Only({"values", "passes", "bytes"});
        for (int64_t v : Exactly(s.Get("values"), 3, INT32_MIN, INT32_MAX, "three values"))
            o.I32(v);
        o.I16(s.Get("passes").Int(1, S16));
        const std::vector<int64_t> bytes = OptList(s, "bytes", 0, 255);
        o.I16(static_cast<int64_t>(bytes.size()));
        Bytes(o, bytes);
        // The values come from the unit_values step above, so a switch record needs at least two
        // logic slots. Leaving unit_values out gives 0 and 0, which are equal and fail here.
        if (unitValues.size() != 2 || unitValues[0] == unitValues[1])
            s.Fail("head switching needs unit_values that differ");
    }
    if (flagged(0x200, "nozzle_row_table")) {
        Node r = u.Get("nozzle_row_table");
        r.Only({"kind", "row_count", "rows"});
        const int64_t rows = r.Get("row_count").Int(1, S16);
        o.U8(r.Get("kind").Int(0, 255));
        o.I16(rows);
        // The size follows from counts already written: 2 heads, 4 inks and 3 rows make 24 bytes.
        // ModelResources reads the same row_count to widen the nozzle range allowed in logic
        // entries.
        Bytes(o, Exactly(r.Get("rows"), heads * static_cast<size_t>(K * rows), 0, 255,
                         "heads x inks x row_count"));
    }
    if (flagged(0x100, "offarea_table")) {
        Node a = u.Get("offarea_table");
        a.Only({"value", "entries"});
        const std::vector<int64_t> e = List(a.Get("entries"), -32768, S16);
        if (e.empty())
            a.Get("entries").Fail("at least one entry");
        o.I16(a.Get("value").Int(1, S16));
        o.I16(static_cast<int64_t>(e.size()));
        Shorts(o, e);
    }
    // Kept outside the block because the size of the mask index table below depends on it.
    size_t layerInks = 0;
    if (flagged(0x40, "layer_ink_table")) {
        Node l = u.Get("layer_ink_table");
        l.Only({"value", "head_inks", "colours", "layers"});
        const std::vector<int64_t> hi = List(l.Get("head_inks"), 0, 255);
        layerInks = hi.size();
        o.I16(OptInt(l, "value", 0, -32768, S16));
        o.I16(static_cast<int64_t>(layerInks));
        Bytes(o, hi);
        Bytes(o, Exactly(l.Get("colours"), layerInks, 0, 255, "one per head ink"));
        Shorts(o, Exactly(l.Get("layers"), layerInks, -32768, S16, "one per head ink"));
    }
    if (flagged(0x20, "dummy_pass_mode"))
        o.U8(u.Get("dummy_pass_mode").Int(0, 255));
    // Without flag 0x80 there is one index per entry. With it there is one per mask group and ink,
    // where flag 0x40 replaces the unit's inks by the layer table's head inks. Three groups with 4
    // inks give 12; with 6 head inks they give 18. The count is not stored with the table.
    const size_t maskCount =
        !(f & 0x80) ? entries.Size() : static_cast<size_t>(groups) * (!(f & 0x40) ? inks.size() : layerInks);
    if (m.extended) {
        Shorts(o, u.Has("mask_index_table")
                      ? Exactly(u.Get("mask_index_table"), maskCount, -1, S16, "mask groups")
                      : std::vector<int64_t>(maskCount, 0));
    } else if (u.Has("mask_index_table")) {
        u.Get("mask_index_table").Fail("stored only in the extended forms");
    }
    if (m.v3) {
        perSource("switching_position", -1, INT32_MIN, INT32_MAX, 4);
        perSource("switching_method", 1, INT32_MIN, INT32_MAX, 4);
        perSource("switching_offset", 0, INT32_MIN, INT32_MAX, 4);
        Bytes(o, u.Has("head_bytes") ? Exactly(u.Get("head_bytes"), heads, 0, 255, "one per head")
                                     : std::vector<int64_t>(heads, 0));
    }
    // The ids are grouped by source in mask order, like the other per-source fields, and by slot
    // within a source.
    for (size_t i : order) {
        const std::vector<int64_t> ids =
            Exactly(logicIds.At(i), slots, INT32_MIN, INT32_MAX, "one per logic slot");
        for (size_t b = 0; b < 4; ++b) {
            if (!(logicMask >> b & 1))
                continue;
            const int64_t id = b < ids.size() ? ids[b] : -1;
            // -1 marks an empty slot and is written as it is. Other ids must be defined in the
            // logic section, so m.logicIds has to be complete before units are built.
            if (id != -1 && !m.logicIds.count(id))
                logicIds.At(i).Fail("logic id " + std::to_string(id) + " has no logic entry");
            o.I32(id);
            if (id != -1)
                usedLogics.push_back(id);
        }
    }
    for (size_t i = 0; i < S; ++i)
        if (logicIds.At(i).At(0).Int(INT32_MIN, INT32_MAX) == -1)
            logicIds.At(i).At(0).Fail("slot 0 (normal printing) needs a logic");
    return o.Bytes();
}

// Sections of entries {count, numbers or ids, sizes, entries}.
void Entries(Out& o, bool wideKeys, const std::vector<int64_t>& keys,
             const std::vector<std::vector<uint8_t>>& bodies)
{
    o.I16(static_cast<int64_t>(keys.size()));
    for (int64_t k : keys) {
        // Logic ids take four bytes; unit numbers, also used as keys for commands, take one.
        if (wideKeys)
            o.I32(k);
        else
            o.U8(k);
    }
    // All sizes come before the first body, so an entry's position is the sum of the sizes before
    // it. Units 1 and 5 with bodies of 60 and 70 bytes start 02 00, 01 05, 3C 00 00 00, 46 00 00
    // 00. Keys and bodies must have the same length and order.
    for (const auto& b : bodies)
        o.I32(static_cast<int64_t>(b.size()));
    for (const auto& b : bodies)
        o.Append(b);
}

// Writes the header with all counts, then the layers, the optional extra values, the offset table
// and the pattern tables. It needs the final rowScale, so it runs after the units are done.
std::vector<uint8_t> LogicEntry(const Node& l, const Model& m)
{
    l.Only({"id", "nozzle_pitch", "start_offset", "logic_flags", "zero_margin_flags", "null_passes",
            "extra_value_1", "extra_value_2", "layers", "offset_table", "pattern_a", "pattern_b",
            "pattern_c"});
    Out o;
    // With heads of 320 and 160 nozzles and a rowScale of 2 this is 960. A range may end at 960
    // itself, because its last value is exclusive.
    int64_t nozzles = 0; // nozzles of all heads: a range {first, last} prints first to last - 1
    for (int64_t n : m.nozzles)
        nozzles += n * m.rowScale;
    const Node layers = l.Get("layers");
    const std::vector<int64_t> offsets = OptList(l, "offset_table", -32768, S16);
    const auto flags = static_cast<uint16_t>(OptInt(l, "logic_flags", 0, 0, 0xFFFF));
    o.I16(l.Get("nozzle_pitch").Int(1, S16));
    o.I16(OptInt(l, "start_offset", 0, -32768, S16));
    o.I32(static_cast<int64_t>(layers.Size()));
    o.I16(static_cast<int64_t>(offsets.size()));
    o.I16(flags);
    o.I16(OptInt(l, "zero_margin_flags", 0, 0, 0xFFFF));
    if (m.v3) {
        const Node np = l.Has("null_passes") ? l.Get("null_passes") : Node{nullptr, ""};
        const size_t n = np.value ? np.Size() : 0;
        o.I32(static_cast<int64_t>(n));
        // The kinds are written at once and the numbers held back, so the output has all kinds
        // first and then all numbers.
        std::vector<int64_t> numbers;
        for (size_t i = 0; i < n; ++i) {
            const std::vector<int64_t> p = Exactly(np.At(i), 2, INT32_MIN, INT32_MAX, "kind, number");
            o.I16(p[0]);
            numbers.push_back(p[1]);
        }
        for (int64_t x : numbers)
            o.I32(x);
    } else if (l.Has("null_passes")) {
        l.Get("null_passes").Fail("null passes exist only in version 3");
    }
    const char* patterns[] = {"pattern_a", "pattern_b", "pattern_c"};
    std::vector<std::vector<int64_t>> tables[3];
    // Just the three lengths are written here; the tables are kept for the end of the entry. The
    // first table of a pattern sets the length for its others, which is why one length per pattern
    // is enough. An absent pattern writes 0 and adds no tables.
    for (int p = 0; p < 3; ++p) {
        const size_t count = p == 2 ? 3 : 4;
        size_t length = 0;
        if (l.Has(patterns[p])) {
            Node t = l.Get(patterns[p]);
            if (t.Size() != count)
                t.Fail(std::to_string(count) + " tables");
            length = t.At(0).Size();
            for (size_t k = 0; k < count; ++k)
                tables[p].push_back(Exactly(t.At(k), length, -32768, S16, "tables of one length"));
        }
        o.I16(static_cast<int64_t>(length));
    }
    for (size_t i = 0; i < layers.Size(); ++i) {
        Node y = layers.At(i);
        y.Only({"kind", "start", "end", "feeds", "ranges", "list_1", "list_2", "pol"});
        const std::vector<int64_t> feeds = List(y.Get("feeds"), -32768, S16);
        if (feeds.empty())
            y.Get("feeds").Fail("at least one step");
        // A single feed may be 0 or negative as long as the cycle moves forward: 10, -2, 8 add up
        // to 16 and pass.
        int64_t cycle = 0;
        for (int64_t x : feeds)
            cycle += x;
        if (cycle <= 0)
            y.Get("feeds").Fail("the feeds of a cycle must add up to more than 0");
        const std::vector<int64_t> list1 = OptList(y, "list_1", -32768, S16);
        const std::vector<int64_t> list2 = OptList(y, "list_2", -32768, S16);
        const bool pol = y.Has("pol");
        o.I16(y.Get("kind").Int(0, S16));
        o.I32(y.Get("start").Int(INT32_MIN, INT32_MAX));
        o.I32(y.Get("end").Int(INT32_MIN, INT32_MAX));
        o.I16(static_cast<int64_t>(feeds.size()));
        o.I16(static_cast<int64_t>(list1.size()));
        o.I16(static_cast<int64_t>(list2.size()));
        // Tells whether the pol list follows. It needs no count of its own because it has one
        // value per step, like the ranges.
        o.I16(pol ? 1 : 0);
        Shorts(o, feeds);
        Node ranges = y.Get("ranges");
        if (ranges.Size() != feeds.size())
            ranges.Fail("one nozzle range per step");
        for (size_t s = 0; s < ranges.Size(); ++s) {
            const std::vector<int64_t> r =
                Exactly(ranges.At(s), 2, 0, nozzles, "first, last inside the head");
            // Equal values are accepted and select no nozzles, since the end is exclusive.
            if (r[0] > r[1])
                ranges.At(s).Fail("first nozzle after the last");
            o.I16(r[0]);
            o.I16(r[1]);
        }
        Shorts(o, list1);
        Shorts(o, list2);
        if (pol)
            Shorts(o, Exactly(y.Get("pol"), feeds.size(), -32768, S16, "one per step"));
    }
    // Neither value leaves a gap when its condition fails. In version 3 revision 4, logic_flags
    // 0x61 writes both, 0x60 just the first, and 0x21 none.
    if (m.v3 && m.revision >= 4 && (flags & 0x40)) {
        o.I16(OptInt(l, "extra_value_1", 0, -32768, S16));
        if ((flags & 0x21) == 0x21)
            o.I16(OptInt(l, "extra_value_2", 0, -32768, S16));
    }
    Shorts(o, offsets);
    for (int p = 0; p < 3; ++p)
        for (const auto& t : tables[p])
            Shorts(o, t);
    return o.Bytes();
}

// Builds the command entry for one unit. The source count and repeat base come from that unit's
// own entry, since they limit head_heights and repeat_div.
std::vector<uint8_t> CommandEntry(const Node& c, size_t sources, int64_t repeatBase)
{
    c.Only({"unit", "head_heights", "dot_size", "print_method", "rle_param", "init_bytes", "base_resolution",
            "h_resolution", "v_resolution", "repeat_div", "command_flags", "colour_remap"});
    Out o;
    // No count is written for the heights, so their number has to match the sources of the unit.
    for (int64_t h : Exactly(c.Get("head_heights"), sources, 0, INT32_MAX, "one per paper source"))
        o.I32(h);
    const std::vector<int64_t> init = OptList(c, "init_bytes", 0, 255);
    if (init.size() > 256)
        c.Get("init_bytes").Fail("at most 256 bytes");
    // Bit 0 states that a colour_remap follows, so it is taken from the key and not from the
    // description's flags. Flags 3 without a remap become 2; flags 2 with one become 3. An empty
    // remap list still sets the bit and writes a count of 0.
    uint16_t flags = static_cast<uint16_t>(OptInt(c, "command_flags", 0, 0, 0xFFFF) & ~1u);
    if (c.Has("colour_remap"))
        flags |= 1;
    o.U8(OptInt(c, "dot_size", 0, 0, 255));
    o.U8(OptInt(c, "print_method", 0, 0, 255));
    o.U8(OptInt(c, "rle_param", 0, -128, 127));
    o.I16(static_cast<int64_t>(init.size()));
    o.I16(c.Get("base_resolution").Int(1, S16));
    o.I16(c.Get("h_resolution").Int(1, S16));
    o.I16(c.Get("v_resolution").Int(1, S16));
    o.I16(c.Get("repeat_div").Int(1, repeatBase));
    o.I16(flags);
    Bytes(o, init);
    if (flags & 1) {
        Node r = c.Get("colour_remap");
        std::vector<int64_t> from, to;
        for (size_t i = 0; i < r.Size(); ++i) {
            const std::vector<int64_t> p = Exactly(r.At(i), 2, 0, 255, "from, to");
            from.push_back(p[0]);
            to.push_back(p[1]);
        }
        o.I16(static_cast<int64_t>(from.size()));
        Bytes(o, from);
        Bytes(o, to);
    }
    return o.Bytes();
}

} // namespace

// Sections are built in the order their data depends on each other: logic ids, common section,
// units, logics, commands. Each gets its own buffer, so the single and split forms differ only in
// how the buffers are packed at the end.
std::map<int32_t, std::vector<uint8_t>> ModelResources(const Node& d)
{
    d.Only({"version", "revision", "length_unit", "bottom_length", "nozzles", "overlaps",
            "ink_position_rates", "offarea_top_length", "offarea_bottom_length", "tables", "core_pairs",
            "units", "logics", "commands"});
    Model m;
    m.version = static_cast<int>(d.Get("version").Int(1, 3));
    m.revision = static_cast<int>(OptInt(d, "revision", 0, 0, 4));
    // Int already limits the version to 1-3 and the revision to 0-4, so just the tighter limits of
    // versions 1 and 2 are left to test.
    if ((m.version == 2 && m.revision != 0) || (m.version == 1 && m.revision > 2))
        d.Get("revision")
            .Fail("version 3 takes revisions 0-4, version 2 revision 0, version 1 revisions 0-2");
    m.v3 = m.version == 3;
    m.extended = m.version >= 2 || m.revision >= 2;

    // Ids are collected in a first pass so that units can be checked against them before the logic
    // bodies exist. Ids start at 0, which keeps -1 free for empty slots.
    Node logics = d.Get("logics");
    std::vector<int64_t> logicKeys;
    for (size_t i = 0; i < logics.Size(); ++i) {
        const int64_t id = logics.At(i).Get("id").Int(0, INT32_MAX);
        if (!m.logicIds.insert(id).second)
            logics.At(i).Get("id").Fail("logic id listed twice");
        logicKeys.push_back(id);
    }

    Out common, core, units, logic, commands;
    CommonSection(d, m, common);
    CoreSection(d, core);

    Node us = d.Get("units");
    std::vector<int64_t> unitNumbers;
    std::vector<std::vector<uint8_t>> unitBodies;
    std::map<int64_t, std::pair<size_t, int64_t>> unitShape; // unit -> sources, repeat base
    std::vector<int64_t> usedLogics;
    for (size_t i = 0; i < us.Size(); ++i) {
        Node u = us.At(i);
        const int64_t n = u.Get("unit").Int(0, 255);
        if (unitShape.count(n))
            u.Get("unit").Fail("unit listed twice");
        unitShape[n] = {u.Get("paper_sources").Size(), u.Get("repeat_base").Int(1, S16)};
        unitNumbers.push_back(n);
        unitBodies.push_back(UnitEntry(u, m, usedLogics));
        // Takes the maximum over the units, because logic entries are checked against one nozzle
        // total for the model. The loop must finish before the first LogicEntry call, or ranges in
        // the further rows would be refused.
        if (u.Has("nozzle_row_table"))
            m.rowScale = std::max(m.rowScale, u.Get("nozzle_row_table").Get("row_count").Int(1, S16));
    }
    if (unitNumbers.empty())
        us.Fail("at least one unit");
    // The id of the logic resource comes before the unit count, in both the single and the split
    // form.
    units.I32(kSplitLogicId);
    Entries(units, false, unitNumbers, unitBodies);

    std::vector<std::vector<uint8_t>> logicBodies;
    for (size_t i = 0; i < logics.Size(); ++i)
        logicBodies.push_back(LogicEntry(logics.At(i), m));
    Entries(logic, true, logicKeys, logicBodies);

    Node cs = d.Get("commands");
    std::vector<int64_t> commandUnits;
    std::vector<std::vector<uint8_t>> commandBodies;
    for (size_t i = 0; i < cs.Size(); ++i) {
        Node c = cs.At(i);
        const int64_t n = c.Get("unit").Int(0, 255);
        // A command may refer only to a unit built above; the check after this loop covers the
        // other direction, a unit without a command.
        auto it = unitShape.find(n);
        if (it == unitShape.end())
            c.Get("unit").Fail("no unit entry for this unit");
        commandUnits.push_back(n);
        commandBodies.push_back(CommandEntry(c, it->second.first, it->second.second));
    }
    for (const auto& [n, shape] : unitShape)
        if (std::find(commandUnits.begin(), commandUnits.end(), n) == commandUnits.end())
            cs.Fail("no command entry for unit " + std::to_string(n));
    Entries(commands, false, commandUnits, commandBodies);

    std::map<int32_t, std::vector<uint8_t>> out;
    const auto version = static_cast<int16_t>(m.version);
    const auto revision = static_cast<int16_t>(m.revision);
    // Versions 2 and 3 join the five sections under one header, without padding or separate sizes
    // between them. Version 1 gives each section its own header, with serial 0 on resource 256 and
    // kSplitSerial on the others.
    if (m.version >= 2) {
        std::vector<uint8_t> body = common.Bytes();
        for (const Out* s : {&core, &units, &logic, &commands})
            body.insert(body.end(), s->Bytes().begin(), s->Bytes().end());
        out[256] = WithHeader(version, revision, 0, body);
    } else {
        out[256] = WithHeader(version, revision, 0, common.Bytes());
        out[kSplitCoreId] = WithHeader(version, revision, kSplitSerial, core.Bytes());
        out[kSplitUnitId] = WithHeader(version, revision, kSplitSerial, units.Bytes());
        out[kSplitLogicId] = WithHeader(version, revision, kSplitSerial, logic.Bytes());
        out[kSplitCommandId] = WithHeader(version, revision, kSplitSerial, commands.Bytes());
    }
    return out;
}

} // namespace modelkit
