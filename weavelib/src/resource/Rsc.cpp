// Model resource module: parses resource 256 and its sub-resources, every read bounded by the
// resource's size.
#include "Rsc.h"

#include "lw/Guard.h"

#include <algorithm>
#include <memory>
#include <new>

namespace wl {

// Turns the model resource into the records of one instance, which the getters at the end hand out
// by pointer. RSC_Constructor runs Construct under a guard; Construct fetches the resource through
// Held, checks its header and lets Parser fill the work area through a Cursor. Up to version 1 the
// sections lie in sub-resources fetched in turn; from version 2 they follow one another in a
// single body. Failures travel as thrown codes, and the caller gets the instance only after a
// complete parse. The records point into one another and into tables owned here, so they live and
// die with the instance.
struct RSCS_WORKAREA
{
    QXF_COMMON common;
    IRACS_IDENTIFIER identifier;
    ICMS_RESOURCE icm;
    MLES_RESOURCE mle;
    QXCS_RESOURCE qxc;
    std::unique_ptr<RBMS_RESOURCE> rbm; // null when not kept
    // Owned here, while the mle and icm records hold plain pointers to it.
    std::unique_ptr<RSCS_LAYER_INK_TABLE> layerInk;
    std::unique_ptr<QXCS_COLOUR_REMAP> remap;
    std::uint16_t sourceFlags;
    // Taken from bit 2 of the constructor's instruction; a split resource is then read only as far
    // as its logic section.
    bool noBuffering;
};

namespace {

// Codes travel as std::int32_t so the guard returns them as they are.
[[noreturn]] void Fail(std::int32_t code)
{
    throw code;
}

// Reads little-endian values from one resource; any read past its end is a damaged resource.
class Cursor
{
public:
    // Borrows the bytes without copying them, so a cursor is dead as soon as Held releases or
    // replaces its resource.
    Cursor(const std::uint8_t* bytes, std::int64_t size, std::int64_t pos = 0)
        : p_(bytes), size_(size), pos_(pos)
    {
    }

    std::int64_t Pos() const { return pos_; }
    void Seek(std::int64_t pos)
    {
        // The end itself is a valid position, so that a section reaching exactly to the last byte
        // can be stepped over.
        if (pos < 0 || pos > size_)
            Fail(RSC_ERR_DAMAGED);
        pos_ = pos;
    }
    void Skip(std::int64_t n) { Seek(pos_ + n); }
    std::uint8_t U8()
    {
        Need(1);
        return p_[pos_++];
    }
    std::int8_t S8() { return static_cast<std::int8_t>(U8()); }
    std::uint16_t U16()
    {
        Need(2);
        // Bytes 34 12 give 0x1234.
        const auto v = static_cast<std::uint16_t>(p_[pos_] | p_[pos_ + 1] << 8);
        pos_ += 2;
        return v;
    }
    std::int16_t I16() { return static_cast<std::int16_t>(U16()); }
    std::int32_t I32()
    {
        Need(4);
        std::uint32_t v = 0;
        // Starts at the highest byte: 78 56 34 12 becomes 0x12345678. The shifts are done unsigned
        // so that a set top bit cannot overflow.
        for (int i = 3; i >= 0; --i)
            v = v << 8 | p_[pos_ + i];
        pos_ += 4;
        return static_cast<std::int32_t>(v);
    }
    // A count read from the resource: never negative.
    std::int32_t Count16()
    {
        // Stored bytes FF FF read as -1 and are refused, which leaves 0..32767 for callers to use
        // as a length.
        const std::int16_t n = I16();
        if (n < 0)
            Fail(RSC_ERR_DAMAGED);
        return n;
    }
    std::int32_t Count32()
    {
        const std::int32_t n = I32();
        if (n < 0)
            Fail(RSC_ERR_DAMAGED);
        return n;
    }
    std::vector<std::uint8_t> Bytes(std::int64_t n)
    {
        // The bound is tested before the vector is made, so a damaged count cannot cause a large
        // allocation.
        Need(n);
        std::vector<std::uint8_t> v(p_ + pos_, p_ + pos_ + n);
        pos_ += n;
        return v;
    }
    std::vector<std::int16_t> I16s(std::int64_t n)
    {
        // The byte count is formed in 64 bits, so doubling a count read from the resource cannot
        // wrap past the check.
        Need(2 * n);
        std::vector<std::int16_t> v(static_cast<std::size_t>(n));
        for (auto& x : v)
            x = I16();
        return v;
    }
    std::vector<std::int32_t> I32s(std::int64_t n)
    {
        Need(4 * n);
        std::vector<std::int32_t> v(static_cast<std::size_t>(n));
        for (auto& x : v)
            x = I32();
        return v;
    }

private:
    void Need(std::int64_t n) const
    {
        // Compares with what is left rather than adding to the position; as pos_ never passes
        // size_, the difference is never negative.
        if (n < 0 || n > size_ - pos_)
            Fail(RSC_ERR_DAMAGED);
    }
    const std::uint8_t* p_;
    std::int64_t size_;
    std::int64_t pos_;
};

// Runs one section's reads; running out of memory there reports the section's code.
template <class Body> void Section(std::int32_t code, Body&& body)
{
    try {
        body();
    } catch (const std::bad_alloc&) {
        // Only bad_alloc is translated. A code thrown by Fail passes through unchanged, and with
        // nested sections the inner one's code wins.
        throw code;
    }
}

constexpr std::int64_t kHeaderSize = 16;

// The fields used from a resource's first 16 bytes: version at offset 0, revision at 2, the
// compressed mark at 4 and the serial at 14.
struct Header
{
    std::int16_t version;
    std::int16_t revision;
    std::uint8_t compressed;
    std::int16_t serial;
};

Header ReadHeader(const std::uint8_t* bytes, std::int32_t size)
{
    Cursor c(bytes, size);
    Header h{};
    h.version = c.I16();
    h.revision = c.I16();
    h.compressed = c.U8();
    c.Seek(14);
    h.serial = c.I16();
    return h;
}

// Accepts 1.0 to 1.2, 2.0 and 3.0 to 3.4 for a sub-resource.
bool SubHeaderAccepted(const Header& h)
{
    return (h.version == 1 && h.revision >= 0 && h.revision <= 2) || (h.version == 2 && h.revision == 0) ||
           (h.version == 3 && h.revision >= 0 && h.revision <= 4);
}

int PopCount(unsigned v)
{
    int n = 0;
    // Each round clears the lowest set bit: 0x1A goes to 0x18, 0x10 and 0, which makes 3.
    for (; v; v &= v - 1)
        ++n;
    return n;
}

// One resource fetched from the table and handed back exactly once.
class Held
{
public:
    // Keeps a reference, so the table must outlive this object; Construct declares the work area
    // first for that reason.
    explicit Held(const QXF_COMMON& common) : common_(common) {}
    ~Held() { Release(); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

    // Fetches id; missingCode when the table gives nothing (or no bytes).
    void Fetch(std::int32_t id, std::int32_t missingCode)
    {
        // Gives the previous resource back first, so cursors made from it must not be used after
        // this call.
        Release();
        std::int32_t size = 0;
        if (common_.IRAC_QXF_GetResource)
            bytes_ =
                static_cast<std::uint8_t*>(common_.IRAC_QXF_GetResource(common_.resourceContext, id, &size));
        if (!bytes_)
            throw missingCode;
        size_ = size;
        // Also catches a zero or negative size. The block is already recorded here, so the
        // destructor still returns it.
        if (size_ < kHeaderSize)
            Fail(RSC_ERR_DAMAGED);
    }
    void Release()
    {
        if (bytes_ && common_.IRAC_QXF_FreeResource)
            common_.IRAC_QXF_FreeResource(common_.resourceContext, bytes_);
        // Forgetting the pointer turns a second call into a no-op, which lets explicit releases
        // and the destructor follow each other.
        bytes_ = nullptr;
        size_ = 0;
    }
    // Positions count from the resource's first byte, so the cursor starts at 16 and not at 0.
    Cursor Body() const { return Cursor(bytes_, size_, kHeaderSize); }
    Header Head() const { return ReadHeader(bytes_, size_); }

private:
    const QXF_COMMON& common_;
    std::uint8_t* bytes_ = nullptr;
    std::int32_t size_ = 0;
};

// Reads the sections in stored order: common, core table, unit, logic, command. The order matters
// beyond the layout, since later sections use what earlier ones left: head_num for table lengths,
// sources_ and rank_ for per-source tables, logicIds_ for choosing logics. One object serves one
// Run.
class Parser
{
public:
    Parser(RSCS_WORKAREA& w, Held& held, std::int16_t version, std::int16_t revision)
        : w_(w), held_(held), version_(version), revision_(revision)
    {
        // Version 1.1 is split but not extended, 1.2 is both, 2.0 is extended in one body, and 3.x
        // adds the v3_ fields to that.
        split_ = version <= 1;
        extended_ = version >= 2 || (version == 1 && revision >= 2);
        v3_ = version == 3;
    }

    void Run()
    {
        Cursor c = held_.Body();
        std::int32_t unitId = 0, coreId = 0, commandId = 0;
        // The three ids must be out of the main resource before the first sub-resource fetch
        // releases it.
        Common(c, unitId, coreId, commandId);
        if (split_)
            c = FetchSub(coreId, nullptr);
        CoreTable(c);
        // The unit's serial becomes the reference that the logic and command sub-resources must
        // match; the core table's serial is not compared.
        if (split_)
            c = FetchSub(unitId, &unitSerial_);
        // This id precedes the unit section in both layouts, so it is read even when a single-body
        // resource has no use for it.
        const std::int32_t logicId = c.I32();
        Unit(c);
        if (split_) {
            std::int16_t serial = 0;
            c = FetchSub(logicId, &serial);
            if (serial != unitSerial_)
                Fail(RSC_ERR_SERIAL);
        }
        Logic(c);
        // Leaves before the command section, so the qxc record and icm.head_height are not read
        // from the resource. No rbm record exists in this case, as Construct makes none.
        if (split_ && w_.noBuffering) {
            held_.Release();
            return;
        }
        if (split_) {
            std::int16_t serial = 0;
            c = FetchSub(commandId, &serial);
            if (serial != unitSerial_)
                Fail(RSC_ERR_SERIAL);
        }
        Command(c);
        if (split_)
            held_.Release();
    }

private:
    Cursor FetchSub(std::int32_t id, std::int16_t* serial)
    {
        held_.Fetch(id, RSC_ERR_NO_SUBRESOURCE);
        const Header h = held_.Head();
        if (!SubHeaderAccepted(h))
            Fail(RSC_ERR_HEADER);
        // A null serial means that the caller does not compare it.
        if (serial)
            *serial = h.serial;
        return held_.Body();
    }

    void Common(Cursor& c, std::int32_t& unitId, std::int32_t& coreId, std::int32_t& commandId)
    {
        MLES_RESOURCE& m = w_.mle;
        ICMS_RESOURCE& icm = w_.icm;
        m.length_unit = c.I16();
        // Zero and negative values are refused here with the divisor code; the same rule returns
        // for other fields below.
        if (m.length_unit <= 0)
            Fail(RSC_ERR_DIVISOR);
        icm.length_unit = m.length_unit;
        m.bottom_length = c.I32();
        const std::int32_t heads = c.Count16();
        // At least one head is needed, because the overlap table is read with heads - 1 values.
        if (heads < 1)
            Fail(RSC_ERR_DAMAGED);
        m.head.head_num = static_cast<std::int16_t>(heads);
        const std::int32_t rates = c.Count16();
        m.offarea_top_length = c.I16();
        m.offarea_bottom_length = c.I16();
        const std::uint16_t flags = c.U16();
        unitId = c.I32();
        coreId = c.I32();
        commandId = c.I32();
        Section(RSC_ERR_NOZZLES, [&] { m.head.nozzle_num = c.I16s(heads); });
        // Overlaps lie between neighbouring heads in count: 3 heads bring 3 nozzle numbers but 2
        // overlap numbers.
        Section(RSC_ERR_OVERLAP, [&] { m.head.overlap_nozzle_num = c.I16s(heads - 1); });
        Section(RSC_ERR_RATES, [&] { m.ink_position_rate = c.I16s(rates); });
        // Shares the mle record's head data instead of copying it, so the row scaling in UnitEntry
        // reaches icm as well.
        icm.head_info = &m.head;

        // Counts in the order of bits 0, 1, 2, 3, 4, 8, 9, 5, 6, 7, then the tables in that order.
        const bool noByteTables = flags & 0x8000;
        // With flags 0x0120 the first count read belongs to bit 8 (slot 5) and the second to bit 5
        // (slot 7). Flag 0x8000 drops bits 3, 4 and 6, and bit 7 is ignored from version 3 on.
        const struct
        {
            unsigned bit;
            bool present;
        } order[] = {
            {0, true}, {1, true}, {2, true}, {3, !noByteTables}, {4, !noByteTables},
            {8, true}, {9, true}, {5, true}, {6, !noByteTables}, {7, version_ < 3},
        };
        // A slot without its flag stays 0, and its table is then read as empty without moving the
        // cursor.
        std::int32_t counts[10] = {};
        for (int i = 0; i < 10; ++i) {
            if (order[i].present && (flags >> order[i].bit & 1))
                counts[i] = c.Count16();
        }
        // The tables carry no marks of their own, so each must be read in slot order for the next
        // one to start at the right byte.
        Section(RSC_ERR_FLAG_TABLE, [&] {
            icm.word_table_1 = c.I32s(counts[0]);
            icm.word_table_2 = c.I32s(counts[1]);
            icm.word_table_3 = c.I32s(counts[2]);
            icm.byte_table_1 = c.Bytes(counts[3]);
            icm.byte_table_2 = c.Bytes(counts[4]);
            Matrices(c, counts[5], false, icm.matrix_table_1);
            Matrices(c, counts[6], true, icm.matrix_table_2);
            icm.byte_table_3 = c.Bytes(counts[7]);
            icm.byte_table_4 = c.Bytes(counts[8]);
            icm.byte_table_5 = c.Bytes(counts[9]);
        });
    }

    static void Matrices(Cursor& c, std::int32_t count, bool wideRows, std::vector<ICMS_MATRIX>& out)
    {
        out.resize(static_cast<std::size_t>(count));
        for (ICMS_MATRIX& mx : out) {
            mx.row_length = c.S8();
            // Only the row count changes width: with wideRows a matrix can have 300 rows of 4
            // bytes, 1200 bytes in all, while the narrow form stops at 127 rows.
            mx.row_count = wideRows ? c.I16() : c.S8();
            if (mx.row_length <= 0 || mx.row_count <= 0)
                Fail(RSC_ERR_DIVISOR);
            mx.bytes = c.Bytes(std::int64_t{mx.row_length} * mx.row_count);
        }
    }

    void CoreTable(Cursor& c)
    {
        ICMS_RESOURCE& icm = w_.icm;
        // The pairs are stored as two columns of equal length, first all first bytes and then all
        // second bytes.
        Section(RSC_ERR_CORE_TABLE, [&] {
            icm.core_pair_num = static_cast<std::int16_t>(c.Count16());
            icm.core_pair_first = c.Bytes(icm.core_pair_num);
            icm.core_pair_second = c.Bytes(icm.core_pair_num);
        });
    }

    // The element at the selected source's rank of a per-source table of S elements.
    template <class Read> auto PerSource(Read read)
    {
        decltype(read()) chosen{};
        // Reads the elements of the other sources too, since the cursor must end behind the table.
        // With 3 sources and rank 1 it reads three values and keeps the second.
        for (int i = 0; i < sources_; ++i) {
            auto v = read();
            if (i == rank_)
                chosen = v;
        }
        return chosen;
    }

    // A section of per-unit entries {count, unit numbers, sizes, entries}: reads the job unit's entry
    // (the first match) with read(), checks it filled its declared size and steps past the section.
    template <class Read> void UnitEntries(Cursor& c, std::int32_t missingCode, Read read)
    {
        const std::int32_t units = c.Count16();
        const std::vector<std::uint8_t> numbers = c.Bytes(units);
        const std::vector<std::int32_t> sizes = c.I32s(units);
        int chosen = -1;
        // For units 1, 2, 3 with sizes 40, 60, 50 and job unit 2, the code skips 40 bytes, reads
        // 60 and skips 50.
        for (int i = 0; i < units && chosen < 0; ++i) {
            if (numbers[static_cast<std::size_t>(i)] == w_.identifier.unit_no)
                chosen = i;
        }
        if (chosen < 0)
            Fail(missingCode);
        // The sizes are checked before any skip, because a negative one would move the cursor
        // backwards.
        for (std::int32_t size : sizes) {
            if (size < 0)
                Fail(RSC_ERR_DAMAGED);
        }
        for (int i = 0; i < chosen; ++i)
            c.Skip(sizes[static_cast<std::size_t>(i)]);
        const std::int64_t start = c.Pos();
        read();
        // Catches a layout that was read differently from how it was stored, before wrong values
        // are taken from the next section.
        if (c.Pos() - start != sizes[static_cast<std::size_t>(chosen)])
            Fail(RSC_ERR_DAMAGED);
        for (int i = chosen + 1; i < units; ++i)
            c.Skip(sizes[static_cast<std::size_t>(i)]);
    }

    void Unit(Cursor& c)
    {
        UnitEntries(c, RSC_ERR_NO_UNIT, [&] { UnitEntry(c); });
    }

    void UnitEntry(Cursor& c)
    {
        MLES_RESOURCE& m = w_.mle;
        ICMS_RESOURCE& icm = w_.icm;
        // The entry's first 4 bytes are stepped over and not kept.
        c.I32();
        icm.repeat_base = c.I16();
        m.v_resolution = icm.v_resolution = c.I16();
        if (m.v_resolution <= 0)
            Fail(RSC_ERR_DIVISOR);
        icm.bit_length = c.I16();
        m.mir_entry_num = icm.mir_entry_num = c.I16();
        icm.overlap_num = c.I16();
        m.unit_flags = c.I32();
        const std::int32_t entries = c.Count16();
        icm.entry_num = static_cast<std::int16_t>(entries);
        // Before version 3 the count is not stored and stays 0, so the unit bytes read further
        // down are empty.
        std::int32_t unitBytes = 0;
        if (v3_)
            unitBytes = c.Count16();
        icm.unit_byte_num = static_cast<std::int16_t>(unitBytes);
        const std::int32_t inks = c.Count16();
        m.ink_num = icm.ink_num = static_cast<std::int16_t>(inks);
        // Five bits for the paper sources 0..4 and four for the logic slots; higher bits are
        // ignored.
        const unsigned sourceMask = c.U16() & 0x1F;
        const unsigned logicMask = c.U16() & 0x0F;
        std::int32_t groups = 0;
        if (extended_)
            groups = c.I16();
        const std::int32_t ps = w_.identifier.paper_source;
        // The range test comes first so that the shift by ps is valid. The set bit then ensures
        // that rank_ is below sources_, on which PerSource relies.
        if (ps < 0 || ps > 4 || !(sourceMask >> ps & 1))
            Fail(RSC_ERR_PAPER_SOURCE);
        // Tables hold one element per set bit: mask 0x15 has 3 sources, and paper source 4 has two
        // set bits below it, so its rank is 2.
        sources_ = PopCount(sourceMask);
        rank_ = PopCount(sourceMask & ((1u << ps) - 1));

        Section(RSC_ERR_ENTRIES, [&] {
            icm.entries.resize(static_cast<std::size_t>(entries));
            for (ICMS_ENTRY& e : icm.entries) {
                e.flags = c.U16();
                e.n = c.I16();
                // The list is stored only when none of the bits 0x4000, 0x200, 8 and 4 is set; n
                // is kept either way.
                if ((e.flags & 0x420C) == 0 && e.n > 0)
                    e.values = c.I16s(e.n);
                // The optional parts follow in the order 0x40, 0x4000, 0x200, which is not bit
                // order. Flags 0x240 bring 4 bytes and then 3, with no value list before them.
                if (e.flags & 0x40) {
                    e.word_40 = c.I16();
                    e.bytes_40[0] = c.U8();
                    e.bytes_40[1] = c.U8();
                }
                if (e.flags & 0x4000) {
                    for (auto& v : e.words_4000)
                        v = c.I16();
                }
                if (e.flags & 0x200) {
                    e.word_200 = c.I16();
                    e.byte_200 = c.U8();
                }
            }
        });
        Section(RSC_ERR_UNIT_BYTES, [&] { icm.unit_bytes = c.Bytes(unitBytes); });
        if (logicMask & 8)
            m.auto_bottom_range = c.I32();
        // Either of the two logic bits brings both values.
        if (logicMask & 6) {
            icm.unit_value_1 = c.I32();
            icm.unit_value_2 = c.I32();
        }
        m.head_top_position = PerSource([&] { return c.I32(); });
        // Stored as one signed byte per source, unlike the 32-bit tables around it.
        if (extended_)
            m.source_mode = PerSource([&] { return static_cast<std::int16_t>(c.S8()); });
        icm.top_skip = PerSource([&] { return c.I32(); });
        icm.bottom_skip = PerSource([&] { return c.I32(); });
        if (v3_)
            m.minimum_length = PerSource([&] { return c.I32(); });
        // Stands for resources before 3.3, which do not store this position.
        m.prebuffer_position = -2;
        if (v3_ && revision_ >= 3)
            m.prebuffer_position = PerSource([&] { return c.I32(); });
        // Only the selected source's flags are kept, and they decide which of the tables below are
        // present.
        const std::uint16_t f = PerSource([&] { return c.U16(); });
        m.source_flags = icm.source_flags = w_.sourceFlags = f;
        m.ink_correction = (f & 0x1000) ? 1 : 0;
        const std::int32_t heads = m.head.head_num;

        // The mle record gets the first ink_num codes only. The icm table continues with the other
        // heads: 2 heads and 6 inks make 12 codes, but with flag 0x200 just the first 6 are
        // stored.
        Section(RSC_ERR_INK_CODES, [&] {
            m.ink_code = c.Bytes(inks);
            icm.ink_code_table = m.ink_code;
            if (!(f & 0x200)) {
                const std::vector<std::uint8_t> more = c.Bytes(std::int64_t{heads} * inks - inks);
                icm.ink_code_table.insert(icm.ink_code_table.end(), more.begin(), more.end());
            }
        });
        Section(RSC_ERR_INK_OFFSETS, [&] { m.ink_nozzle_offset = c.I16s(inks); });
        // A source with this bit is refused with the header code, whatever the header itself said.
        if (f & 0x8000)
            Fail(RSC_ERR_HEADER);
        if (f & 0x800) {
            Section(RSC_ERR_INK_PAIR, [&] { icm.ink_pair_table = c.Bytes(8); });
            m.ink_pair_enable = 1;
        }
        if (f & 0x2000) {
            Section(RSC_ERR_CYCLE, [&] {
                ICMS_CYCLE_TABLE& t = icm.cycle_table;
                t.head = c.I16();
                t.m = static_cast<std::int16_t>(c.Count16());
                t.first = c.I16s(t.m);
                // overlap_num was read as a signed value without a check, and it sizes the second
                // table: t.m of 4 and an overlap_num of 3 give 12 values.
                if (icm.overlap_num < 0)
                    Fail(RSC_ERR_DAMAGED);
                t.second = c.I16s(std::int64_t{t.m} * icm.overlap_num);
            });
            icm.has_cycle_table = true;
        }
        if (f & 0x400) {
            Section(RSC_ERR_SWITCH, [&] {
                ICMS_SWITCH_RECORD& s = icm.switch_record;
                for (auto& v : s.values)
                    v = c.I32();
                s.passes = c.I16();
                s.q = static_cast<std::int16_t>(c.Count16());
                s.bytes = c.Bytes(s.q);
            });
            icm.has_switch_record = true;
            // Two conditions for the divisor code: passes must be positive, and the two unit
            // values must differ so that their difference is not zero.
            if (icm.switch_record.passes <= 0 || icm.unit_value_1 == icm.unit_value_2)
                Fail(RSC_ERR_DIVISOR);
        }
        if (f & 0x200) {
            Section(RSC_ERR_NOZZLE_ROWS, [&] {
                ICMS_NOZZLE_ROW_TABLE& t = icm.nozzle_row_table;
                t.kind = c.U8();
                t.row_count = c.I16();
                if (t.row_count <= 0)
                    Fail(RSC_ERR_DIVISOR);
                // One byte for each head, ink and row: 2 heads, 6 inks and 2 rows make 24 bytes.
                // The product is 64-bit and cannot wrap.
                t.rows = c.Bytes(std::int64_t{heads} * inks * t.row_count);
            });
            icm.has_nozzle_row_table = true;
            const std::int32_t r = icm.nozzle_row_table.row_count;
            // Scales nozzle numbers by the row count within int16: 180 nozzles in 2 rows become
            // 360, while 20000 would become 40000 and is refused. The values are changed in place,
            // so this must happen once per parse.
            auto times = [r](std::vector<std::int16_t>& v) {
                for (auto& x : v) {
                    const std::int32_t y = std::int32_t{x} * r;
                    if (y > INT16_MAX || y < INT16_MIN)
                        Fail(RSC_ERR_DAMAGED);
                    x = static_cast<std::int16_t>(y);
                }
            };
            times(m.head.nozzle_num);
            times(m.head.overlap_nozzle_num);
        }
        if (f & 0x100) {
            Section(RSC_ERR_OFFAREA, [&] {
                ICMS_OFFAREA_TABLE& t = icm.offarea_table;
                t.value = c.I16();
                t.count = static_cast<std::int16_t>(c.Count16());
                t.entries = c.I16s(t.count);
            });
            icm.has_offarea_table = true;
            // Checked after the section is read; an empty table or a value of zero or less is
            // refused.
            if (icm.offarea_table.count <= 0 || icm.offarea_table.value <= 0)
                Fail(RSC_ERR_DIVISOR);
        }
        // Stays 0 without a layer ink table; the mask count below uses it only when flag 0x40 is
        // set.
        std::int32_t layerInks = 0;
        if (f & 0x40) {
            Section(RSC_ERR_LAYER_INK, [&] {
                w_.layerInk.reset(new RSCS_LAYER_INK_TABLE());
                RSCS_LAYER_INK_TABLE& t = *w_.layerInk;
                t.value = c.I16();
                t.count = static_cast<std::int16_t>(c.Count16());
                t.head_ink = c.Bytes(t.count);
                t.colour = c.Bytes(t.count);
                t.layer = c.I16s(t.count);
            });
            layerInks = w_.layerInk->count;
            // Both records borrow the table; the work area stays its owner.
            m.layer_ink_table = icm.layer_ink_table = w_.layerInk.get();
        }
        if (f & 0x20) {
            m.dummy_pass_enable = 1;
            // The mode byte is stored only with flag 0x20; without it nothing is read and mode 2
            // is set.
            m.dummy_pass_mode = c.U8();
        } else {
            m.dummy_pass_enable = 0;
            m.dummy_pass_mode = 2;
        }
        // Must come before the sign test, since the stored group number does not count when flag
        // 0x80 is clear.
        if (!(f & 0x80))
            groups = entries;
        if (groups < 0)
            Fail(RSC_ERR_DAMAGED);
        icm.mask_group_num = static_cast<std::int16_t>(groups);
        // Without flag 0x80 there is one index per entry. With it, 4 groups and 6 inks give 24, or
        // 32 when a layer ink table lists 8 inks.
        const std::int64_t maskCount =
            !(f & 0x80) ? entries : std::int64_t{groups} * (!(f & 0x40) ? inks : layerInks);
        Section(RSC_ERR_MASK_INDEX, [&] {
            if (extended_) {
                icm.mask_index_table = c.I16s(maskCount);
            } else {
                // Resources before 1.2 store no index table, so each position maps to itself. The
                // cast cannot cut anything off, because the group number is 0 there and the count
                // is at most the entry count.
                icm.mask_index_table.resize(static_cast<std::size_t>(maskCount));
                for (std::size_t i = 0; i < icm.mask_index_table.size(); ++i)
                    icm.mask_index_table[i] = static_cast<std::int16_t>(i);
            }
        });
        if (v3_) {
            m.switching_position = PerSource([&] { return c.I32(); });
            m.switching_method = PerSource([&] { return c.I32(); });
            m.switching_offset = PerSource([&] { return c.I32(); });
            Section(RSC_ERR_HEAD_BYTES, [&] { icm.head_bytes = c.Bytes(heads); });
            icm.head_byte_num = heads;
        } else {
            // Values for resources before version 3, which store none of these fields.
            m.switching_position = -1;
            m.switching_method = 1;
            m.switching_offset = 0;
            icm.head_byte_num = 0;
        }
        if (m.ink_correction) {
            // The rates came with the common section and have their own count, so it is compared
            // with the unit's ink number before they are indexed by ink.
            if (m.ink_position_rate.size() < static_cast<std::size_t>(inks))
                Fail(RSC_ERR_DAMAGED);
            for (std::int32_t i = 0; i < inks; ++i) {
                if (m.ink_position_rate[static_cast<std::size_t>(i)] <= 0)
                    Fail(RSC_ERR_DIVISOR);
            }
        }

        // Logic ids of every source, one per set logic-mask bit; the selected source's build the list.
        std::int32_t slotIds[kLogicSlots] = {-1, -1, -1, -1};
        // Ids of the other sources are read and dropped. With 3 sources and logic mask 0x5 six ids
        // are stored, and the selected source's two go to slots 0 and 2.
        for (int s = 0; s < sources_; ++s) {
            for (int b = 0; b < kLogicSlots; ++b) {
                if (!(logicMask >> b & 1))
                    continue;
                const std::int32_t id = c.I32();
                if (s == rank_)
                    slotIds[b] = id;
            }
        }
        Section(RSC_ERR_LOGIC_LIST, [&] {
            // Slots with the same id share one list position: ids 7, -1, 7, 9 give the indices 0,
            // -1, 0, 1 and a list of 7 and 9.
            for (int b = 0; b < kLogicSlots; ++b) {
                m.logic_index[b] = -1;
                if (slotIds[b] == -1)
                    continue;
                std::size_t k = 0;
                while (k < logicIds_.size() && logicIds_[k] != slotIds[b])
                    ++k;
                if (k == logicIds_.size())
                    logicIds_.push_back(slotIds[b]);
                m.logic_index[b] = static_cast<std::int16_t>(k);
            }
            m.logic_num = static_cast<std::int16_t>(logicIds_.size());
        });

        // Passes on the three values known from this section; repeat_div follows in Command, after
        // the last section is read.
        if (!w_.noBuffering && w_.rbm) {
            w_.rbm->repeat_base = icm.repeat_base;
            w_.rbm->bit_length = icm.bit_length;
            w_.rbm->overlap_num = icm.overlap_num;
        }
    }

    void Logic(Cursor& c)
    {
        const std::int32_t count = c.Count16();
        const std::vector<std::int32_t> ids = c.I32s(count);
        const std::vector<std::int32_t> sizes = c.I32s(count);
        std::vector<std::int64_t> offsets(static_cast<std::size_t>(count));
        // Offsets are summed in 64 bits, so large declared sizes cannot wrap before Seek tests the
        // total.
        std::int64_t pos = c.Pos();
        for (std::int32_t i = 0; i < count; ++i) {
            if (sizes[static_cast<std::size_t>(i)] < 0)
                Fail(RSC_ERR_DAMAGED);
            offsets[static_cast<std::size_t>(i)] = pos;
            pos += sizes[static_cast<std::size_t>(i)];
        }
        c.Seek(pos); // the whole section lies inside the resource
        const std::int64_t end = pos;
        // Record k belongs to logicIds_[k], which is the position that logic_index stores for each
        // slot.
        Section(RSC_ERR_LOGICS, [&] { w_.mle.logics.resize(logicIds_.size()); });
        for (std::size_t k = 0; k < logicIds_.size(); ++k) {
            std::int32_t entry = -1;
            // The loop does not stop at a match, so with a repeated id the last entry counts;
            // UnitEntries takes the first.
            for (std::int32_t i = 0; i < count; ++i) {
                if (ids[static_cast<std::size_t>(i)] == logicIds_[k])
                    entry = i;
            }
            if (entry < 0)
                Fail(RSC_ERR_NO_LOGIC);
            c.Seek(offsets[static_cast<std::size_t>(entry)]);
            MLES_LOGIC_RESOURCE& l = w_.mle.logics[k];
            l.id = logicIds_[k];
            LogicEntry(c, l);
            // The entry must use up exactly its declared size, as in UnitEntries.
            if (c.Pos() - offsets[static_cast<std::size_t>(entry)] != sizes[static_cast<std::size_t>(entry)])
                Fail(RSC_ERR_DAMAGED);
        }
        // The entries were visited in the order of the id list, so the cursor can stand anywhere;
        // in a single-body resource the command section starts at this end.
        c.Seek(end);
    }

    void LogicEntry(Cursor& c, MLES_LOGIC_RESOURCE& l)
    {
        l.nozzle_pitch = c.I16();
        if (l.nozzle_pitch <= 0)
            Fail(RSC_ERR_DIVISOR);
        l.start_offset = c.I16();
        l.layer_num = c.Count32();
        l.offset_table_num = static_cast<std::int16_t>(c.Count16());
        l.logic_flags = c.U16();
        l.zero_margin_flags = c.U16();
        if (v3_) {
            Section(RSC_ERR_NULL_PASS, [&] {
                MLES_NULL_PASS_INFO& n = l.null_pass_info;
                n.count = c.Count32();
                n.kinds = c.I16s(n.count);
                n.numbers = c.I32s(n.count);
                // Kinds 10, 2, 10, 3 with numbers 9, 4, 9, 1 add 2 to each count and collect 9, 9
                // and 4.
                for (std::int16_t kind : n.kinds)
                    ++(kind == 10 ? n.kind10_count : n.other_count);
                for (std::size_t i = 0; i < n.kinds.size() && i < n.numbers.size(); ++i)
                    if (n.kinds[i] == 10 || n.kinds[i] == 2)
                        (n.kinds[i] == 10 ? n.kind10_numbers : n.kind2_numbers).push_back(n.numbers[i]);
                // Leaves both lists ascending and without repeats, so 9, 9 becomes 9. The counts
                // above still include repeats.
                for (std::vector<std::int32_t>* v : {&n.kind10_numbers, &n.kind2_numbers}) {
                    std::sort(v->begin(), v->end());
                    v->erase(std::unique(v->begin(), v->end()), v->end());
                }
            });
        }
        // The three lengths come before the layers, but their tables are stored after them.
        l.pattern_a.length = static_cast<std::int16_t>(c.Count16());
        l.pattern_b.length = static_cast<std::int16_t>(c.Count16());
        l.pattern_c.length = static_cast<std::int16_t>(c.Count16());
        Section(RSC_ERR_LAYERS, [&] {
            // Every layer takes at least 18 bytes, so a huge count fails at the resource's end.
            l.layers.reserve(static_cast<std::size_t>(std::min<std::int32_t>(l.layer_num, 4096)));
            for (std::int32_t i = 0; i < l.layer_num; ++i) {
                l.layers.emplace_back();
                Layer(c, l.layers.back());
            }
        });
        // Only 3.4 stores these values. Logic flags 0x60 bring the first one alone, 0x61 both,
        // since the second needs bits 0x20 and 0x01 together.
        if (v3_ && revision_ >= 4 && (l.logic_flags & 0x40)) {
            l.extra_value_1 = c.I16();
            if ((l.logic_flags & 0x21) == 0x21)
                l.extra_value_2 = c.I16();
        }
        Section(RSC_ERR_LOGIC_TABLES, [&] {
            // The offset table comes first, then four tables for a, four for b and three for c.
            // Lengths 2, 3 and 4 make 8, 12 and 12 values.
            l.offset_table = c.I16s(l.offset_table_num);
            for (int t = 0; t < 4; ++t)
                l.pattern_a.tables[t] = c.I16s(l.pattern_a.length);
            for (int t = 0; t < 4; ++t)
                l.pattern_b.tables[t] = c.I16s(l.pattern_b.length);
            for (int t = 0; t < 3; ++t)
                l.pattern_c.tables[t] = c.I16s(l.pattern_c.length);
        });
    }

    static void Layer(Cursor& c, MLES_LAYER& y)
    {
        y.kind = c.I16();
        y.start_position = c.I32();
        y.end_position = c.I32();
        y.step_num = static_cast<std::int16_t>(c.Count16());
        y.list_1_num = static_cast<std::int16_t>(c.Count16());
        y.list_2_num = static_cast<std::int16_t>(c.Count16());
        y.pol_flag = c.I16();
        // A layer without steps is refused before its arrays are read.
        if (y.step_num == 0)
            Fail(RSC_ERR_DIVISOR);
        Section(RSC_ERR_LAYER_ARRAYS, [&] {
            y.feed = c.I16s(y.step_num);
            y.nozzle_range.resize(static_cast<std::size_t>(y.step_num));
            // First and last are stored side by side for each step, so 5 steps take 20 bytes here
            // after 10 for the feeds.
            for (MLES_NOZZLE_RANGE& r : y.nozzle_range) {
                r.first = c.I16();
                r.last = c.I16();
            }
            y.list_1 = c.I16s(y.list_1_num);
            y.list_2 = c.I16s(y.list_2_num);
            // Without the flag no bytes are stored for this array and it stays as it was.
            if (y.pol_flag)
                y.pol_no = c.I16s(y.step_num);
        });
    }

    void Command(Cursor& c)
    {
        UnitEntries(c, RSC_ERR_NO_COMMAND, [&] { CommandEntry(c); });
        if (w_.rbm) {
            // Bounds the divisor to 1..repeat_base, so that dividing the base by it gives at least
            // 1. The test applies only when an rbm record exists to receive it.
            if (repeatDiv_ <= 0 || repeatDiv_ > w_.icm.repeat_base)
                Fail(RSC_ERR_DIVISOR);
            w_.rbm->repeat_div = repeatDiv_;
        }
    }

    void CommandEntry(Cursor& c)
    {
        QXCS_RESOURCE& q = w_.qxc;
        // Relies on sources_ and rank_ from the unit section, so the command section cannot be
        // read first.
        w_.icm.head_height = PerSource([&] { return c.I32(); });
        q.dot_size = c.U8();
        q.print_method = c.U8();
        q.rle_param = c.S8();
        const std::int32_t init = c.Count16();
        // init_bytes has a fixed size, unlike the vectors elsewhere, so the count is limited
        // before the copy below.
        if (init > kInitBytes)
            Fail(RSC_ERR_DAMAGED);
        q.init_byte_num = static_cast<std::int16_t>(init);
        q.base_resolution = c.I16();
        q.h_resolution = c.I16();
        q.v_resolution = c.I16();
        // Held in the parser until Command has checked it against the repeat base.
        repeatDiv_ = c.I16();
        q.command_flags = c.U16();
        w_.icm.no_compress_buffer = (q.command_flags & 4) ? 1 : 0;
        q.bit_length = static_cast<std::uint8_t>(w_.icm.bit_length & 0xFF);
        const std::vector<std::uint8_t> initBytes = c.Bytes(init);
        std::copy(initBytes.begin(), initBytes.end(), q.init_bytes);
        if (q.command_flags & 1) {
            Section(RSC_ERR_REMAP, [&] {
                w_.remap.reset(new QXCS_COLOUR_REMAP());
                w_.remap->count = static_cast<std::int16_t>(c.Count16());
                w_.remap->from = c.Bytes(w_.remap->count);
                w_.remap->to = c.Bytes(w_.remap->count);
            });
            // A borrowed pointer; the table belongs to the work area.
            q.colour_remap = w_.remap.get();
        }
        if (q.base_resolution <= 0 || q.h_resolution <= 0 || q.v_resolution <= 0)
            Fail(RSC_ERR_DIVISOR);
    }

    RSCS_WORKAREA& w_;
    Held& held_;
    std::int16_t version_;
    std::int16_t revision_;
    bool split_ = false;
    bool extended_ = false;
    bool v3_ = false;
    // Both are set in UnitEntry once the paper source is accepted, and PerSource gives meaningful
    // results only after that.
    int sources_ = 0;
    int rank_ = 0;
    std::int16_t unitSerial_ = 0;
    std::int16_t repeatDiv_ = 0;
    // The selected source's logic ids without repeats, in order of first use.
    std::vector<std::int32_t> logicIds_;
};

std::int32_t Construct(RSC_INSTANCE_DEF** out, IRACS_IDENTIFIER* identifier, QXF_COMMON* common,
                       std::int32_t instruction)
{
    std::unique_ptr<RSCS_WORKAREA> w(new (std::nothrow) RSCS_WORKAREA());
    if (!w)
        return RSC_ERR_INSTANCE;
    // Copies of the caller's structures, so the instance does not depend on how long those live.
    w->common = *common;
    w->identifier = *identifier;
    w->noBuffering = (instruction & 4) != 0;
    Held held(w->common);
    held.Fetch(IRAC_RESOURCE_MODEL, RSC_ERR_NO_MODEL);
    const Header h = held.Head();
    // From version 2 this one header covers all sections, so it is checked here; sub-resources of
    // split versions are checked in FetchSub.
    if (h.version >= 2) {
        if (!((h.version == 2 && h.revision == 0) || (h.version == 3 && h.revision >= 0 && h.revision <= 4)))
            return RSC_ERR_HEADER;
        // The body must be unpacked already; IRAC_DecompressResource sets this byte to 0 when it
        // succeeds.
        if (h.compressed != 0)
            return RSC_ERR_COMPRESSED;
    }
    Section(RSC_ERR_RECORD, [&] {
        // The record is left out only for a split resource without buffering, where the command
        // section that completes it is not read.
        if (!w->noBuffering || h.version >= 2)
            w->rbm.reset(new RBMS_RESOURCE());
    });
    Parser(*w, held, h.version, h.revision).Run();
    // The tables are copies, so the instance needs none of the resource bytes from here on.
    held.Release();
    *out = w.release();
    return 0;
}

} // namespace

std::int32_t RSC_Constructor(RSC_INSTANCE_DEF** out, IRACS_IDENTIFIER* identifier, QXF_COMMON* common,
                             std::int32_t instruction)
{
    if (!out || !identifier || !common)
        return RSC_ERR_INSTANCE;
    *out = nullptr;
    // The caller's pointer is null at this point, so a failed parse leaves null behind and the
    // unique_ptr in Construct frees the partial work area.
    return lw::Guarded<std::int32_t>({RSC_ERR_RECORD, RSC_ERR_DAMAGED},
                                     [&] { return Construct(out, identifier, common, instruction); });
}

void RSC_Destructor(RSC_INSTANCE_DEF* instance)
{
    // Ends the life of every record obtained from the getters as well; null is accepted.
    delete instance;
}

// Gives a pointer into the instance, which the caller must not free. The same holds for the other
// getters.
std::int32_t RSC_GetICMResourceData(RSC_INSTANCE_DEF* instance, ICMS_RESOURCE** out)
{
    *out = &instance->icm;
    return 0;
}

std::int32_t RSC_GetMLEResourceData(RSC_INSTANCE_DEF* instance, MLES_RESOURCE** out)
{
    *out = &instance->mle;
    return 0;
}

std::int32_t RSC_GetESCResourceData(RSC_INSTANCE_DEF* instance, QXCS_RESOURCE** out)
{
    *out = &instance->qxc;
    return 0;
}

// Returns 0 even when no record is kept, so callers must test the pointer or ask
// RSC_isPXCLBufferingResourceEnabled first.
std::int32_t RSC_GetRBMResourceData(RSC_INSTANCE_DEF* instance, RBMS_RESOURCE** out)
{
    *out = instance->rbm.get();
    return 0;
}

std::int32_t RSC_isPXCLBufferingResourceEnabled(RSC_INSTANCE_DEF* instance)
{
    return instance && instance->rbm ? 1 : 0;
}

} // namespace wl
