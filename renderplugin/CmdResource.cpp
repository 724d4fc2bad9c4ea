// Reading and rendering of the command-template resource.
#include "CmdResource.h"

#include <lw/SafeOpen.h>

#include <cstdio>
#include <cstring>
#include <new>

namespace {

// Parses a template file into phases, commands and elements, then renders a command by letting its
// elements append their bytes in file order. Reading is all bounds checks: a bad length, kind or
// sum range ends the load, so rendering can rely on them. Each element first reports its size and
// then writes at most that many bytes; command sizes and buffer checks rest on this pair.
// References ask the callback for their value at render time, while calculated elements look at
// their neighbours through a pointer to the command's element array.
const char kMagic[] = "COMRES_";

// Writes the low n bytes of v, lowest first, and drops the rest: 0x1234 with n = 2 gives 34 12,
// with n = 1 just 34.
void PutLE(unsigned char* out, uint32_t v, int n)
{
    for (int i = 0; i < n; ++i)
        out[i] = static_cast<unsigned char>(v >> (8 * i));
}

} // namespace

int COzElementBase::SizeOfDataType(int type)
{
    static const int kSizes[] = {1, 1, 2, 2, 4, 4, 1};
    return type >= 0 && type < 7 ? kSizes[type] : 0;
}

// --- literal and repeated bytes

int COzElementDirect::OutBuffer(void* out)
{
    std::memcpy(out, m_bytes.data(), m_bytes.size());
    return static_cast<int>(m_bytes.size());
}

int COzElementRepetition::GetOutDataSize()
{
    // The reader bounds unit x count; the 64-bit product keeps that check exact.
    return static_cast<int>(static_cast<int64_t>(m_unit.size()) * m_count);
}

int COzElementRepetition::OutBuffer(void* out)
{
    unsigned char* p = static_cast<unsigned char*>(out);
    for (int i = 0; i < m_count; ++i, p += m_unit.size())
        std::memcpy(p, m_unit.data(), m_unit.size());
    return GetOutDataSize();
}

// --- parameter reference

COzElementReference::Value COzElementReference::Ask() const
{
    Value v;
    // Callers take a count below 1 as "no value", so a missing callback, a null pointer and an
    // empty answer all end in the same default handling.
    if (!m_callback)
        return v;
    void* data = nullptr;
    int element = 0, type = 0;
    const int count = m_callback(m_context, m_paramId, &data, &element, &type);
    if (count < 1 || !data || element < 1)
        return v;
    v.data = static_cast<const unsigned char*>(data);
    v.count = count;
    v.element = element;
    v.type = type;
    return v;
}

int64_t COzElementReference::StringLength(const Value& v) const
{
    // Length in bytes, not in elements. One trailing zero is dropped for type -4: the three bytes
    // 'A', 'B', 0 count as 2.
    int64_t n = v.count * v.element;
    if (n > 0 && v.type == -4 && v.data[n - 1] == 0)
        --n; // text renders without its terminator
    return n;
}

int COzElementReference::GetOutDataSize()
{
    const Value v = Ask();
    if (v.count < 1 && !(m_defaultOutput != 0 && m_fixedLength != 0))
        return 0;
    // Numeric output has a fixed width whatever the value holds, so the value's own length matters
    // for strings alone.
    if (m_dataType != TYPE_STRING)
        return SizeOfDataType(m_dataType);
    const int64_t n = StringLength(v);
    // With a maximum of 8, a 5-byte value takes 8 bytes when the length is fixed and 5 when it is
    // not; with a maximum of 3 it takes 3 either way. A maximum of 0 or less sets no limit.
    int64_t size = n;
    if (m_maxLength > 0 && (m_fixedLength == 1 || m_maxLength < n))
        size = m_maxLength;
    // The parameter table holds no longer value, so a value is never cut; one that came otherwise
    // is left out rather than cut.
    return static_cast<int>(size <= kMaxOutBytes ? size : 0);
}

int COzElementReference::OutBuffer(void* out)
{
    const Value v = Ask();
    unsigned char* p = static_cast<unsigned char*>(out);
    // A missing value still renders when both the default output and the fixed length are set:
    // strings become a run of the fill byte, numbers become zeros. Returning 0 after a positive
    // size was reported makes MakeCommand give up the whole command.
    if (v.count < 1) {
        if (m_defaultOutput == 0 || m_fixedLength == 0)
            return 0;
        if (m_dataType == TYPE_STRING) {
            if (m_defaultOutput != 1 || m_fixedLength != 1)
                return 0;
            const int size = GetOutDataSize();
            std::memset(p, m_fill, size);
            return size;
        }
        const int size = SizeOfDataType(m_dataType);
        PutLE(p, 0, size);
        return size;
    }
    if (v.type < -4 || v.type > 2 || v.type == 0)
        return 0;
    if (m_dataType == TYPE_STRING) {
        const int size = GetOutDataSize();
        const int64_t n = StringLength(v);
        for (int i = 0; i < size; ++i)
            p[i] = i < n ? v.data[i] : m_fill;
        return size;
    }
    const int size = SizeOfDataType(m_dataType);
    if (size == 0)
        return 0;
    // Types -4 and -3 keep this 0 when the output is numeric.
    uint32_t value = 0;
    if (v.type != -4 && v.type != -3) {
        // The first 32-bit word, but never past the value's own bytes.
        const int64_t avail = v.count * v.element;
        // Missing high bytes stay zero and no sign is extended: a 2-byte value FF FF written as
        // four bytes gives FF FF 00 00, that is 65535.
        for (int i = 0; i < 4 && i < avail; ++i)
            value |= static_cast<uint32_t>(v.data[i]) << (8 * i);
    }
    PutLE(p, value, size);
    return size;
}

// --- calculated elements

template <class F> void COzElementCalcBase::ForEachInRange(F f)
{
    // The range is clamped to the elements present when the command is rendered, so it may also
    // name elements that follow this one. With 4 elements, a range of 1 to 9 visits 1, 2 and 3; a
    // last index below the first visits none.
    const int64_t n = static_cast<int64_t>(m_elements->size());
    const int64_t last = m_range.last < n - 1 ? m_range.last : n - 1;
    for (int64_t i = m_range.first < 0 ? 0 : m_range.first; i <= last; ++i) {
        COzElementBase* e = (*m_elements)[i].get();
        // Skipping itself keeps a sum whose range includes its own position from calling itself.
        if (e && e != this)
            f(e);
    }
}

int COzElementCalcBase::GetOutDataSize()
{
    // The size comes from the data type alone, without evaluating the range. Length elements that
    // cover each other therefore need no cycle check.
    return m_dataType == TYPE_STRING ? 0 : SizeOfDataType(m_dataType);
}

int COzElementCalcBase::OutBuffer(void* out)
{
    const int size = GetOutDataSize();
    if (size > 0)
        PutLE(static_cast<unsigned char*>(out), GetCalcValue(), size);
    return size;
}

uint32_t COzElementCalcLength::GetCalcValue()
{
    uint32_t total = 0;
    // Adds up reported sizes without rendering anything, so a covered calculated element counts
    // with its fixed width.
    ForEachInRange([&](COzElementBase* e) { total += static_cast<uint32_t>(e->GetOutDataSize()); });
    return total;
}

uint32_t COzElementCalcSum::GetCalcValue()
{
    // A sum may be asked for again by other sums that cover it; the cached value spares rendering
    // its range each time. MakeCommand must reset it first, or the next rendering would repeat old
    // parameter values.
    if (m_cached)
        return m_value;
    uint32_t sum = 0;
    ForEachInRange([&](COzElementBase* e) {
        const int size = e->GetOutDataSize();
        if (size <= 0)
            return;
        std::unique_ptr<unsigned char[]> tmp(new (std::nothrow) unsigned char[size]);
        if (!tmp)
            return;
        const int n = e->OutBuffer(tmp.get());
        // Adds single unsigned bytes, whatever the element's type. The total is cut to the output
        // width later: bytes FF and FF give 0x1FE, which a one-byte sum writes as FE.
        for (int i = 0; i < n && i < size; ++i)
            sum += tmp[i];
    });
    m_value = sum;
    m_cached = true;
    return sum;
}

// --- commands and phases

int64_t COzCommand::GetCommandSize()
{
    // Upper bound for MakeCommand, which accepts no element that writes more than it reported.
    int64_t total = 0;
    for (auto& e : m_elements)
        total += e->GetOutDataSize();
    return total;
}

int COzCommand::MakeCommand(COzCommandBuffer* buffer)
{
    if (m_elements.empty() || !buffer || !buffer->GetBuffer())
        return 0;
    // Sums are evaluated once per command: parameter values cannot change while it is made.
    for (auto& e : m_elements)
        if (e->GetKind() == COzElementBase::KIND_CALC)
            static_cast<COzElementCalcBase*>(e.get())->ResetCache();
    for (auto& e : m_elements) {
        const int s = e->GetOutDataSize();
        if (s > 0) {
            // References ask the callback anew each time, so the size is checked here again rather
            // than relying on the earlier measurement that sized the buffer.
            if (!buffer->IsEnough(s))
                return 0;
            const int r = e->OutBuffer(buffer->GetCurrent());
            if (r < 1 || r > s)
                return 0;
            // Advances by the bytes really written, which may be fewer than reported, so no gap is
            // left before the next element.
            buffer->AddWritePosition(static_cast<unsigned>(r));
        } else if (e->GetDefaultOutputType() != 1) {
            // An element without output is tolerated only with default output type 1. Otherwise
            // the command counts as empty: bytes already written stay in the buffer, but the
            // caller sees 0 and sends none.
            return 0;
        }
    }
    return static_cast<int>(buffer->GetPosition());
}

int COzPhase::MakeupCommand(int index, COzCommandBuffer* buffer)
{
    if (index < 0 || index >= GetCommandCount())
        return 0;
    return m_commands[index]->MakeCommand(buffer);
}

int64_t COzPhase::GetCommandSizeMax()
{
    int64_t largest = 0;
    for (auto& c : m_commands) {
        const int64_t s = c->GetCommandSize();
        if (s > largest)
            largest = s;
    }
    return largest;
}

// --- reading

// Bounded cursor over the file's bytes.
class COzCommandResource::Reader
{
public:
    explicit Reader(std::vector<unsigned char> data) : m_data(std::move(data)) {}
    size_t Read(void* out, size_t n)
    {
        // Never moves past the end, which keeps m_pos <= m_data.size() and the subtraction in
        // Remaining from wrapping. Short reads show in the returned count.
        const size_t take = n < Remaining() ? n : Remaining();
        if (take > 0)
            std::memcpy(out, m_data.data() + m_pos, take);
        m_pos += take;
        return take;
    }
    bool Int(int32_t& v)
    {
        unsigned char b[4];
        if (Read(b, 4) != 4)
            return false;
        // Little-endian. The top byte is widened to unsigned first, as shifting a set high bit
        // into an int's sign would not be portable.
        v = static_cast<int32_t>(b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24);
        return true;
    }
    bool Byte(unsigned char& v) { return Read(&v, 1) == 1; }
    bool Bytes(std::vector<unsigned char>& out, int64_t n)
    {
        if (n < 0 || static_cast<uint64_t>(n) > Remaining())
            return false; // a length past the end of the file
        out.assign(m_data.begin() + m_pos, m_data.begin() + m_pos + n);
        m_pos += n;
        return true;
    }
    size_t Remaining() const { return m_data.size() - m_pos; }

private:
    std::vector<unsigned char> m_data;
    size_t m_pos = 0;
};

int COzCommandResource::ReadData(const char* path)
{
    m_phases.clear();
    if (!path)
        return 0;
    std::FILE* f = lw::OpenInputStream(path);
    if (!f)
        return 0;
    std::vector<unsigned char> data;
    unsigned char chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        // Checked before appending, so the kept data stays within the limit even for a file that
        // grows while being read.
        if (static_cast<int64_t>(data.size() + got) > kMaxFileBytes) {
            std::fclose(f);
            return 0;
        }
        data.insert(data.end(), chunk, chunk + got);
    }
    std::fclose(f);
    Reader in(std::move(data));

    m_headerOk = 1;
    char magic[7];
    if (in.Read(magic, 7) != 7 || std::memcmp(magic, kMagic, 7) != 0) {
        m_headerOk = 0;
        return 0;
    }
    char digits[3];
    if (in.Read(digits, 3) != 3) {
        m_headerOk = 0;
        return 0;
    }
    // Reads up to three characters and stops at the first that is neither digit nor minus: "101"
    // runs through 1, 10 and 101, while "10x" stays at 10 and is refused below.
    int value = 0, sign = 1;
    for (char c : digits) {
        if (c >= '0' && c <= '9')
            value = value * 10 + (c - '0');
        else if (c == '-')
            sign = -1;
        else
            break;
    }
    m_version = sign * value;
    if (m_version != 100 && m_version != 101) {
        m_headerOk = 0;
        return 0;
    }
    int32_t phases;
    if (!in.Int(phases))
        return 0;
    for (int32_t i = 0; i < phases; ++i)
        if (!ReadPhase(in))
            return 0;
    return 1;
}

bool COzCommandResource::ReadPhase(Reader& in)
{
    int32_t id, commands;
    if (!in.Int(id) || id == -1)
        return false;
    COzPhase* phase = new (std::nothrow) COzPhase(id);
    if (!phase)
        return false;
    // Handed to the list before its commands are read, so an early return leaves it owned. The raw
    // pointer stays valid when the list grows, because the list holds pointers.
    m_phases.emplace_back(phase);
    if (!in.Int(commands))
        return false;
    for (int32_t i = 0; i < commands; ++i)
        if (!ReadCommand(in, phase))
            return false;
    return true;
}

bool COzCommandResource::ReadCommand(Reader& in, COzPhase* phase)
{
    int32_t elements;
    if (!in.Int(elements))
        return false;
    COzCommand* command = new (std::nothrow) COzCommand;
    if (!command)
        return false;
    phase->AddCommand(command);
    for (int32_t i = 0; i < elements; ++i)
        if (!ReadElement(in, command))
            return false;
    // Has to wait until the last element is in, since a sum may cover elements that come after it.
    return CheckSums(command);
}

bool COzCommandResource::ReadElement(Reader& in, COzCommand* command)
{
    int32_t kind, type, def = 0;
    if (!in.Int(kind) || !in.Int(type))
        return false;
    // Only version 101 stores this field; in version 100 it stays 0, so a reference without a
    // value gets no default output.
    if (m_version == 101 && !in.Int(def))
        return false;
    COzElementBase* e = nullptr;
    switch (kind) {
    case COzElementBase::KIND_DIRECT:
        e = ReadElementDirect(in, type, def);
        break;
    case COzElementBase::KIND_REFERENCE:
        e = ReadElementReference(in, type, def);
        break;
    case COzElementBase::KIND_CALC:
        e = ReadElementCalc(in, type, def, command);
        break;
    case COzElementBase::KIND_REPETITION:
        e = ReadElementRepetition(in, type, def);
        break;
    default:
        return false;
    }
    if (!e)
        return false;
    command->AddElement(e);
    return true;
}

COzElementBase* COzCommandResource::ReadElementDirect(Reader& in, int type, int def)
{
    int32_t length;
    std::vector<unsigned char> bytes;
    if (!in.Int(length) || length < 1 || length > COzElementBase::kMaxOutBytes || !in.Bytes(bytes, length))
        return nullptr;
    return new (std::nothrow) COzElementDirect(type, def, std::move(bytes));
}

COzElementBase* COzCommandResource::ReadElementReference(Reader& in, int type, int def)
{
    int32_t id, max_length;
    unsigned char fixed, fill;
    if (!in.Int(id) || !in.Int(max_length) || !in.Byte(fixed) || !in.Byte(fill))
        return nullptr;
    if (max_length > COzElementBase::kMaxOutBytes)
        return nullptr;
    return new (std::nothrow)
        COzElementReference(type, def, m_context, m_callback, id, max_length, fixed, fill);
}

COzElementBase* COzCommandResource::ReadElementCalc(Reader& in, int type, int def, COzCommand* command)
{
    int32_t calc, first, last;
    if (!in.Int(calc) || !in.Int(first) || !in.Int(last))
        return nullptr;
    if (first < 0) // the range cannot be evaluated
        return nullptr;
    const OZ_RANGE_ST range = {first, last};
    // The element keeps the address of the command's array, not a copy, and so sees elements added
    // later. The command must outlive it and stay at its address.
    if (calc == COzElementCalcBase::CALC_LENGTH)
        return new (std::nothrow) COzElementCalcLength(type, def, calc, range, &command->GetElementArray());
    if (calc == COzElementCalcBase::CALC_SUM)
        return new (std::nothrow) COzElementCalcSum(type, def, calc, range, &command->GetElementArray());
    return nullptr;
}

COzElementBase* COzCommandResource::ReadElementRepetition(Reader& in, int type, int def)
{
    int32_t unit, count;
    std::vector<unsigned char> bytes;
    if (!in.Int(unit) || !in.Int(count) || unit < 1 || count < 0)
        return nullptr;
    // Multiplied in 64 bits: 65536 x 65536 would wrap to 0 in 32 bits and pass the limit. A count
    // of 0 is accepted and yields no bytes.
    if (static_cast<int64_t>(unit) * count > COzElementBase::kMaxOutBytes || !in.Bytes(bytes, unit))
        return nullptr;
    return new (std::nothrow) COzElementRepetition(type, def, std::move(bytes), count);
}

// Byte sums that cover each other would recurse without end; their number per command is bounded so
// that nested sums stay cheap to render.
bool COzCommandResource::CheckSums(COzCommand* command)
{
    auto& elements = command->GetElementArray();
    std::vector<int> sums;
    for (size_t i = 0; i < elements.size(); ++i) {
        auto* e = elements[i].get();
        if (e->GetKind() == COzElementBase::KIND_CALC &&
            static_cast<COzElementCalcBase*>(e)->GetCalc() == COzElementCalcBase::CALC_SUM)
            sums.push_back(static_cast<int>(i));
    }
    if (sums.empty())
        return true;
    if (static_cast<int>(sums.size()) > kMaxSumsPerCommand)
        return false;
    // Depth-first walk over "sum a covers sum b"; a sum met again on the current path is a cycle.
    std::vector<int> state(sums.size(), 0); // 0 new, 1 on the path, 2 done
    auto covers = [&](size_t a, size_t b) {
        // Must match what ForEachInRange visits, including the exclusion of itself. Here a and b
        // are positions in sums, while the range holds element indexes.
        const OZ_RANGE_ST& r = static_cast<COzElementCalcBase*>(elements[sums[a]].get())->GetRange();
        return a != b && sums[b] >= r.first && sums[b] <= r.last;
    };
    auto visit = [&](auto&& self, size_t a) -> bool {
        state[a] = 1;
        for (size_t b = 0; b < sums.size(); ++b) {
            if (!covers(a, b))
                continue;
            // For example, a sum at element 2 covering 0 to 3 and one at element 3 covering 0 to 2
            // reach each other, so the load fails. Reaching a finished sum by a second path is
            // allowed.
            if (state[b] == 1 || (state[b] == 0 && !self(self, b)))
                return false;
        }
        state[a] = 2;
        return true;
    };
    for (size_t a = 0; a < sums.size(); ++a)
        if (state[a] == 0 && !visit(visit, a))
            return false;
    return true;
}

COzPhase* COzCommandResource::GetPhase(int id) const
{
    // The first phase with this id wins when the file repeats one. The pointer is valid until the
    // next ReadData, which clears the list.
    for (auto& p : m_phases)
        if (p->GetPhaseType() == id)
            return p.get();
    return nullptr;
}
