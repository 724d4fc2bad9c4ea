// Dot counting of halftoned bands per ink, at 1 or 2 bits per pixel.
#pragma once

#include <cstdint>
#include <memory>

class CDotCountIF
{
public:
    virtual ~CDotCountIF() = default;
    // Adds the dots of every line: lines[head * line_count + line] points at ink 0 of a line.
    virtual int DoDotCount(unsigned char** lines, int heads, int ink_num, const signed char* order,
                           int line_count, int line_bytes, int ink_offset) = 0;
    // Adds the dots of one line of one ink, into the slot of the order byte.
    virtual int DoDotCount(const unsigned char* line, int line_bytes, signed char order) = 0;
    virtual void CreateByte2CountTable() = 0;

    void Setup(uint64_t* counters, const int* slot_map, int ink_num, const int* weights);

protected:
    uint64_t* m_counters = nullptr;
    int m_slot[256] = {};  // order byte (taken unsigned) -> counter slot
    int m_table[256] = {}; // byte -> dot count (packed per depth)
    int m_weight[20] = {}; // per ink of the band's list
};

class CDotCount1dot : public CDotCountIF
{
public:
    int DoDotCount(unsigned char** lines, int heads, int ink_num, const signed char* order, int line_count,
                   int line_bytes, int ink_offset) override;
    int DoDotCount(const unsigned char* line, int line_bytes, signed char order) override;
    void CreateByte2CountTable() override;
};

class CDotCount2dot : public CDotCountIF
{
public:
    int DoDotCount(unsigned char** lines, int heads, int ink_num, const signed char* order, int line_count,
                   int line_bytes, int ink_offset) override;
    int DoDotCount(const unsigned char* line, int line_bytes, signed char order) override;
    void CreateByte2CountTable() override;
};

class CDotCounter
{
public:
    int Initialize(int mode, uint64_t* counters, int bits, const int* slot_map, int ink_num,
                   const int* weights);
    int DoDotCount(unsigned char** lines, int heads, int ink_num, const signed char* order, int line_count,
                   int line_bytes, int ink_offset);

private:
    int m_mode = 0;
    uint64_t* m_counters = nullptr;
    std::unique_ptr<CDotCountIF> m_counter;
};
