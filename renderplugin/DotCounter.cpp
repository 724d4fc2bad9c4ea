// Dot counters.
#include "DotCounter.h"

#include "QxrnTypes.h"

#include <new>

// Counts dots per ink by looking up each halftoned byte in a 256-entry table and adding the
// results to counters owned by the caller. CDotCounter picks the 1-bit or 2-bit counter class,
// whose shared Setup stores the slot map and weights and then has the class fill its table.
// Counting adds to the counters and never clears them, so totals run on from band to band.
// Initialize must succeed first; without a counter object DoDotCount returns an error.
void CDotCountIF::Setup(uint64_t* counters, const int* slot_map, int ink_num, const int* weights)
{
    m_counters = counters;
    for (int i = 0; i < 256; ++i)
        m_slot[i] = slot_map[i];
    for (int i = 0; i < 20; ++i)
        m_weight[i] = 1;
    // A missing, zero or negative weight leaves the 1 set above, so a weight can never drop or
    // subtract an ink.
    for (int i = 0; i < ink_num && i < 20; ++i)
        if (weights && weights[i] > 0)
            m_weight[i] = weights[i];
    CreateByte2CountTable();
}

void CDotCount1dot::CreateByte2CountTable()
{
    for (int b = 0; b < 256; ++b)
        m_table[b] = __builtin_popcount(static_cast<unsigned>(b));
}

// Packs three counts into one int, one byte for each dot value 1 to 3; zero pixels are not
// counted. For 0xE4 the pixels are 3, 2, 1, 0, which gives 0x010101. A byte holds four pixels, so
// a field stays at 4 or less and cannot carry into the next.
void CDotCount2dot::CreateByte2CountTable()
{
    for (int b = 0; b < 256; ++b) {
        int packed = 0;
        for (int s = 6; s >= 0; s -= 2) {
            const int v = (b >> s) & 3;
            if (v)
                packed += 1 << (8 * (v - 1));
        }
        m_table[b] = packed;
    }
}

int CDotCount1dot::DoDotCount(unsigned char** lines, int heads, int ink_num, const signed char* order,
                              int line_count, int line_bytes, int ink_offset)
{
    for (int i = 0; i < ink_num && i < 20; ++i) {
        uint64_t& counter = m_counters[m_slot[static_cast<unsigned char>(order[i])]];
        const uint64_t w = static_cast<uint64_t>(m_weight[i]);
        for (int l = 0; l < heads * line_count; ++l) {
            const unsigned char* p = lines[l] + static_cast<int64_t>(i) * ink_offset;
            uint64_t sum = 0;
            for (int b = 0; b < line_bytes; ++b)
                sum += static_cast<uint64_t>(m_table[p[b]]);
            counter += w * sum;
        }
    }
    return 0;
}

int CDotCount1dot::DoDotCount(const unsigned char* line, int line_bytes, signed char order)
{
    uint64_t* c = m_counters + 3 * m_slot[static_cast<unsigned char>(order)];
    for (int b = 0; b < line_bytes; ++b)
        c[0] += static_cast<uint64_t>(m_table[line[b]]);
    return 0;
}

int CDotCount2dot::DoDotCount(unsigned char** lines, int heads, int ink_num, const signed char* order,
                              int line_count, int line_bytes, int ink_offset)
{
    for (int i = 0; i < ink_num && i < 20; ++i) {
        // The three counters of a slot lie side by side, for dot values 1, 2 and 3.
        uint64_t* c = m_counters + 3 * m_slot[static_cast<unsigned char>(order[i])];
        const uint64_t w = static_cast<uint64_t>(m_weight[i]);
        for (int l = 0; l < heads * line_count; ++l) {
            const unsigned char* p = lines[l] + static_cast<int64_t>(i) * ink_offset;
            uint64_t n1 = 0, n2 = 0, n3 = 0;
            for (int b = 0; b < line_bytes; ++b) {
                const int t = m_table[p[b]];
                n1 += static_cast<uint64_t>(t & 0xFF);
                n2 += static_cast<uint64_t>((t >> 8) & 0xFF);
                n3 += static_cast<uint64_t>((t >> 16) & 0xFF);
            }
            c[0] += w * n1;
            c[1] += w * n2;
            c[2] += w * n3;
        }
    }
    return 0;
}

int CDotCount2dot::DoDotCount(const unsigned char* line, int line_bytes, signed char order)
{
    uint64_t* c = m_counters + 3 * m_slot[static_cast<unsigned char>(order)];
    for (int b = 0; b < line_bytes; ++b) {
        const int t = m_table[line[b]];
        c[0] += static_cast<uint64_t>(t & 0xFF);
        c[1] += static_cast<uint64_t>((t >> 8) & 0xFF);
        c[2] += static_cast<uint64_t>((t >> 16) & 0xFF);
    }
    return 0;
}

int CDotCounter::Initialize(int mode, uint64_t* counters, int bits, const int* slot_map, int ink_num,
                            const int* weights)
{
    if (!counters)
        return QXRN_ERR_PARAM;
    m_mode = mode;
    m_counters = counters;
    m_counter.reset();
    if (bits == 1)
        m_counter.reset(new (std::nothrow) CDotCount1dot);
    else if (bits == 2)
        m_counter.reset(new (std::nothrow) CDotCount2dot);
    // An unsupported depth ends here too: bits other than 1 or 2 leave m_counter empty and give
    // the same code as a failed allocation.
    if (!m_counter)
        return QXRN_ERR_MEMORY;
    m_counter->Setup(counters, slot_map, ink_num, weights);
    return 0;
}

int CDotCounter::DoDotCount(unsigned char** lines, int heads, int ink_num, const signed char* order,
                            int line_count, int line_bytes, int ink_offset)
{
    if (!m_counter)
        return QXRN_ERR_UNKNOWN;
    return m_counter->DoDotCount(lines, heads, ink_num, order, line_count, line_bytes, ink_offset);
}
