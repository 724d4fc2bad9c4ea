// Test helper: builds TDFF byte images field by field, in either byte order, so tests can write
// exact expected files and damaged ones the library's writer would never produce.
#pragma once

#include "TestFiles.h"

#include <cstdint>
#include <string>
#include <vector>

class TdffBytes
{
public:
    explicit TdffBytes(bool bigEndian = false) : m_big(bigEndian) {}

    // "TDFF", the byte-order word (low byte first), version bytes as given, root offset, 16 zero bytes.
    TdffBytes& Header(uint32_t root = 28, uint8_t v0 = 0, uint8_t v1 = 1)
    {
        Raw("TDFF");
        uint16_t word = m_big ? 0x1111 : 0;
        U8(uint8_t(word)).U8(uint8_t(word >> 8)).U8(v0).U8(v1).U32(root);
        return Zeros(16);
    }
    TdffBytes& U8(uint8_t v)
    {
        m_bytes.push_back(v);
        return *this;
    }
    TdffBytes& U16(uint16_t v)
    {
        return m_big ? U8(uint8_t(v >> 8)).U8(uint8_t(v)) : U8(uint8_t(v)).U8(uint8_t(v >> 8));
    }
    TdffBytes& U32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            U8(uint8_t(v >> (m_big ? 24 - 8 * i : 8 * i)));
        return *this;
    }
    // One 16-byte entry.
    TdffBytes& Entry(int32_t tag, uint32_t type, uint32_t count, uint32_t value)
    {
        return U32(uint32_t(tag)).U32(type).U32(count).U32(value);
    }
    // An entry whose value field holds raw bytes (short inline values), padded with zeros to 4.
    TdffBytes& EntryBytes(int32_t tag, uint32_t type, uint32_t count, std::vector<uint8_t> field)
    {
        U32(uint32_t(tag)).U32(type).U32(count);
        field.resize(4, 0);
        return Bytes(field);
    }
    TdffBytes& Bytes(const std::vector<uint8_t>& b)
    {
        m_bytes.insert(m_bytes.end(), b.begin(), b.end());
        return *this;
    }
    TdffBytes& Raw(const std::string& s)
    {
        m_bytes.insert(m_bytes.end(), s.begin(), s.end());
        return *this;
    }
    TdffBytes& Zeros(size_t n)
    {
        m_bytes.insert(m_bytes.end(), n, 0);
        return *this;
    }
    TdffBytes& Truncate(size_t n)
    {
        if (n < m_bytes.size())
            m_bytes.resize(n);
        return *this;
    }
    size_t Size() const { return m_bytes.size(); }
    const std::vector<uint8_t>& Data() const { return m_bytes; }

private:
    bool m_big;
    std::vector<uint8_t> m_bytes;
};

// Reads a whole file; empty when it cannot be read.
inline std::vector<uint8_t> ReadFileBytes(const std::string& path)
{
    const std::string data = lwtest::ReadFile(path);
    return std::vector<uint8_t>(data.begin(), data.end());
}

inline bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    return lwtest::WriteFile(path, std::string(bytes.begin(), bytes.end()));
}
